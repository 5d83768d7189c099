#pragma once
// The login window: user id and password, then a choice among the user's current posts.

#include "Session.h"

#include <QDialog>
#include <QList>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class FrmLogin : public QDialog {
    Q_OBJECT
public:
    explicit FrmLogin(QWidget *parent = nullptr);

    // Empty at start; "切换" when the main window shows the window again for a user switch.
    QString Tag;

    void cmdOK_Click();
    void cmdCancel_Click();
    void List1_DblClick();

    QLineEdit *TxtUser = nullptr;
    QLineEdit *txtPassword = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdCancel = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QListWidget *List1 = nullptr;
    QList<LoginContext> LoginPostChoices;

signals:
    // A login succeeded with an empty Tag: the main window is to be shown.
    void loggedIn();
    // Cancel or Esc: the program ends.
    void programEndRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void finishLogin();
    bool m_finished = false;
};
