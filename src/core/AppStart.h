#pragma once
// The start of the process: from the host's command line straight to the main window, or the login dialog.

#include <QObject>
#include <QPointer>
#include <QStringList>

#include "FrmLogin.h"
#include "MainWindow.h"

class AppStart : public QObject {
    Q_OBJECT
public:
    // arguments: the process's arguments without the program itself.
    explicit AppStart(const QStringList &arguments, QObject *parent = nullptr);
    ~AppStart() override;

    // Runs the start-up steps; shows the main window or the login dialog.
    void start();

    FrmLogin *loginWindow() const { return m_login; }
    MainWindow *mainWindow() const { return m_main; }
    bool ended() const { return m_ended; }

signals:
    void programEndRequested();

private:
    void showLogin();
    void showMain();
    void end();

    QStringList m_arguments;
    QPointer<FrmLogin> m_login;
    QPointer<MainWindow> m_main;
    bool m_ended = false;
};
