#pragma once
// The main window: menus opening the working windows, menu permissions, user switch, background and banner.

#include "MenuPermissions.h"

#include <QHash>
#include <QImage>
#include <QMainWindow>
#include <QPointer>

class QAction;
class QMdiArea;
class QMdiSubWindow;
class FrmLogin;

class BannerWidget : public QWidget {
    Q_OBJECT
public:
    explicit BannerWidget(QWidget *parent = nullptr);
    QImage picture;

protected:
    void paintEvent(QPaintEvent *) override;
};

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // The steps of loading: permissions (not for the super user) and the office right.
    void MDIForm_Load();
    void ApplyMenuPermissions();
    void LoadProjectAuditRight();
    void 注销_Click();
    void 退出_Click();
    void 联系我们_Click();

    // Opens (or brings to the front) the window of a menu item.
    QWidget *OpenMenuWindow(const QString &menuName);
    QMdiArea *mdiArea() const { return m_mdi; }
    QWidget *findOpenWindow(const QString &objectName) const;

signals:
    void programEndRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildMenus();
    // Makes the window of a menu item and puts it in place; a failure in the window's own code throws.
    QWidget *createMenuWindow(const MenuEntry &entry);
    void MDIForm_Resize();
    void enableAllMenus();
    void clearMenusFromScreen();

    QMdiArea *m_mdi = nullptr;
    BannerWidget *Picture1 = nullptr;
    QList<QAction *> m_actions; // in the order of MainMenuTree()
    QHash<QString, QPointer<QWidget>> m_topLevel;
    bool m_ending = false;
};
