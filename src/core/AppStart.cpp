#include "AppStart.h"

#include "FrmLogin.h"
#include "Login.h"
#include "MainWindow.h"
#include "Prompter.h"

AppStart::AppStart(const QStringList &arguments, QObject *parent) : QObject(parent), m_arguments(arguments)
{
}

AppStart::~AppStart()
{
    delete m_login.data();
    delete m_main.data();
}

void AppStart::start()
{
    const QString text = HostCommandLine::joinArguments(m_arguments);
    if (!text.isEmpty()) {
        QString problem;
        const auto host = HostCommandLine::parse(text, &problem);
        if (!host) {
            prompt(problem, PromptIcon::Information, QStringLiteral("连接提示"));
        } else {
            session().loginContext = LoginContext::fromFields(host->fields, false);
            if (OpenFromSettingsOrHost(host->connection, host->company)) {
                // Later logins (the user switch) stay on the host's database. After a failed host connection
                // the ordinary login below uses the user settings.
                session().HostConnectionString = host->connection;
                showMain();
                return;
            }
        }
    }
    showLogin();
}

void AppStart::showLogin()
{
    m_login = new FrmLogin;
    m_login->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_login, &FrmLogin::loggedIn, this, &AppStart::showMain);
    connect(m_login, &FrmLogin::programEndRequested, this, &AppStart::end);
    m_login->show();
}

void AppStart::showMain()
{
    if (!m_main) {
        m_main = new MainWindow;
        m_main->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_main, &MainWindow::programEndRequested, this, &AppStart::end);
    }
    m_main->showMaximized();
    m_main->raise();
    m_main->activateWindow();
    m_main->MDIForm_Load();
    if (m_login) {
        disconnect(m_login, nullptr, this, nullptr);
        m_login->close();
    }
}

void AppStart::end()
{
    if (m_ended)
        return;
    m_ended = true;
    emit programEndRequested();
}
