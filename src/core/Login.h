#pragma once
// Start-up from the host's command line and the interactive login against the host's staff table.
// UI-free: the login window turns its events into these calls.

#include "Session.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The host's argument text: ten login fields joined by "{}", "【】", a connection string, "【】", the title.
struct HostCommandLine {
    QStringList fields; // exactly ten, untrimmed
    QString connection;
    QString company;

    // Splits the text; extra parts and fields are ignored. Fewer than three parts or ten fields: nullopt and
    // the reason in *problem.
    static std::optional<HostCommandLine> parse(const QString &text, QString *problem = nullptr);
    // On Linux the host's text arrives as separate arguments: they are joined back with single blanks.
    static QString joinArguments(const QStringList &argumentsWithoutProgram);
};

// ConnectionString from the connection text (and CompanyTitle from the company text), or from the user
// settings when the connection text is empty; then opens the shared connection. A failure is said in one message
// ("数据库连接失败!", then what happened, naming the server, and what to check; title "连接提示").
bool OpenFromSettingsOrHost(const QString &connectionText, const QString &companyText);

// The fixed texts of the login.
namespace LoginTexts {
inline const QString SuperUserId = QStringLiteral("qj");
} // namespace LoginTexts

struct LoginAttempt {
    enum Kind {
        Refused,          // a message was shown; the dialog stays
        ConnectionFailed, // the connection could not be opened (said); the dialog stays for another try
        SuperUser,        // logged in, no post to choose
        OnePost,          // logged in with the only post
        SeveralPosts      // the user must choose one of postItems
    };
    Kind kind = Refused;
    QStringList postItems;           // "财务部 出纳(主要)"
    QList<LoginContext> postChoices; // at the same index as postItems
};

// The OK click of the login dialog: checks, connection, super user, credentials, posts. A single post is
// chosen at once (the session's login context is then filled).
LoginAttempt AttemptLogin(const QString &userId, const QString &password);

// Copies a chosen post into the session's login context (trimmed).
void ChoosePost(const LoginContext &post);

// Queries of the login (bound values). Throw DbError.
bool CredentialsMatch(const QSqlDatabase &db, const QString &userId, const QString &password);
QList<std::pair<LoginContext, bool>> CurrentPosts(const QSqlDatabase &db, const QString &userId);
QString PostItemText(const LoginContext &post, bool mainPost);
