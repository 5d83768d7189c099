/*
 * Turns the host's start-up text into login fields, a connection and a company title, and carries
 * out the steps of one login. The steps are: field checks, opening the shared connection from the
 * host's values or the user settings, the super-user shortcut, a credentials query, and a query of
 * the user's current posts. The result goes back to the dialog as a LoginAttempt, whose kind tells
 * it whether to stay, finish or offer postItems. ChoosePost writes a chosen post into the
 * session's login context, which AttemptLogin clears at the start of every try.
 */
#include "Login.h"

#include "Prompter.h"

#include <QCoreApplication>
#include <QFileInfo>

std::optional<HostCommandLine> HostCommandLine::parse(const QString &text, QString *problem)
{
    // "f1{}…{}f10【】conn【】title" splits into three parts. Any part after the third is ignored.
    const QStringList parts = text.split(QStringLiteral("【】"));
    if (parts.size() < 3) {
        if (problem)
            *problem = QStringLiteral("启动参数不完整：应有登录信息、数据库连接和公司名称三部分。");
        return std::nullopt;
    }
    const QStringList fields = parts.at(0).split(QStringLiteral("{}"));
    if (fields.size() < LoginContext::FieldCount) {
        if (problem)
            *problem = QStringLiteral("启动参数不完整：登录信息应有%1项。").arg(LoginContext::FieldCount);
        return std::nullopt;
    }
    HostCommandLine h;
    // Only the first FieldCount fields are kept; any further fields are dropped.
    h.fields = fields.mid(0, LoginContext::FieldCount);
    h.connection = parts.at(1);
    h.company = parts.at(2);
    return h;
}

QString HostCommandLine::joinArguments(const QStringList &arguments)
{
    // The pieces are joined with single blanks, so text that the shell split at blanks comes back
    // in its original form before parse.
    return arguments.join(QLatin1Char(' '));
}

bool OpenFromSettingsOrHost(const QString &connectionText, const QString &companyText)
{
    Session &s = session();
    // A non-empty connection takes the company from the host as well, even when the company text
    // is empty.
    if (!connectionText.isEmpty()) {
        s.ConnectionString = connectionText;
        s.CompanyTitle = companyText;
    } else {
        s.ConnectionString = UserSettings::connectionString();
        // Without the host the title comes from the settings; the demo database has a company of its own.
        if (s.CompanyTitle.isEmpty())
            s.CompanyTitle = UserSettings::companyTitle();
        if (s.CompanyTitle.isEmpty()
            && UserSettings::value(QStringLiteral("DBConfig"), QStringLiteral("Svr")).isEmpty())
            s.CompanyTitle = QStringLiteral("示范物业管理有限公司");
    }
    try {
        // Opening the connection reports failure by throwing DbError. The failure is shown once
        // here and turned into false.
        s.SharedConnection.open(s.ConnectionString);
        return true;
    } catch (const DbError &e) {
        prompt(QStringLiteral("数据库连接失败!\n") + e.description(), DbErrorIcon(e, PromptIcon::Information),
               QStringLiteral("连接提示"));
        return false;
    }
}

bool CredentialsMatch(const QSqlDatabase &db, const QString &userId, const QString &password)
{
    SqlQuery q(db);
    // The values are bound, not pasted into the SQL. The password is trimmed but the user id is
    // not, and any matching row counts as a match.
    q.exec(QStringLiteral("Select * From 员工档案 Where 工号 = ? and 帐号密码 = ?"), {userId, password.trimmed()});
    return q.first();
}

QList<std::pair<LoginContext, bool>> CurrentPosts(const QSqlDatabase &db, const QString &userId)
{
    SqlQuery q(db);
    // Only employees without a leaving date, and posts without a leaving date, are returned. The
    // inner joins also drop any post that lacks a matching department, category or post record.
    q.exec(QStringLiteral(
               "Select "
               "员工档案.姓名,职能部门类别.部门类别代号,职能部门类别.部门类别名称,岗位类别.岗位类别编号,岗位类别名称,"
               " 职能部门new.职能部门编号 , 职能部门new.职能部门名称, 岗位信息new.岗位代号, 岗位信息new.岗位名称,"
               " 岗位员工new.主要岗位 From 岗位员工new"
               " Inner joIn 岗位信息new on 岗位员工new.岗位代号 = 岗位信息new.岗位代号"
               " Inner joIn 职能部门new on 岗位信息new.职能部门代号 = 职能部门new.职能部门编号"
               " Inner joIn 岗位类别 on 岗位信息new.岗位类别代号 = 岗位类别.岗位类别编号"
               " Inner joIn 职能部门类别 on 职能部门new.职能部门类别代号 = 职能部门类别.部门类别代号"
               " Inner joIn 员工档案 on 岗位员工new.员工代号 = 员工档案.工号"
               " Where 岗位员工new.员工代号 = ? and 员工档案.离职日期 is null AND (岗位员工new.离岗日期 IS NULL)"),
           {userId});
    QList<std::pair<LoginContext, bool>> out;
    while (q.next()) {
        LoginContext c;
        c.LoginEmployeeCode = userId;
        c.LoginEmployeeName = q.text(0);
        c.LoginDepartmentCategoryCode = q.text(1);
        c.LoginDepartmentCategoryName = q.text(2);
        c.LoginPostCategoryCode = q.text(3);
        c.LoginPostCategoryName = q.text(4);
        c.LoginDepartmentCode = q.text(5);
        c.LoginDepartmentName = q.text(6);
        c.LoginPostCode = q.text(7);
        c.LoginPostName = q.text(8);
        // Column 9, 主要岗位, marks the main post and becomes the pair's second value.
        out.append({c, Db::toBool(q.value(9))});
    }
    return out;
}

QString PostItemText(const LoginContext &post, bool mainPost)
{
    // Department "工程部", post "维修工" and mainPost false give "工程部 维修工(兼职)".
    return post.LoginDepartmentName + QLatin1Char(' ') + post.LoginPostName + QLatin1Char('(')
           + (mainPost ? QStringLiteral("主要") : QStringLiteral("兼职")) + QLatin1Char(')');
}

void ChoosePost(const LoginContext &post)
{
    // The whole session context is replaced, not merged with what it held before.
    session().loginContext = LoginContext::fromFields(post.fields(), true);
}

LoginAttempt AttemptLogin(const QString &userId, const QString &password)
{
    // The kind defaults to Refused, so every early return below reports a refusal.
    LoginAttempt result;
    // The empty checks return before the context is cleared, so a rejected empty entry leaves the
    // previous login context in place.
    if (userId.isEmpty()) {
        prompt(QStringLiteral("用户名不能为空!"), PromptIcon::Information);
        return result;
    }
    // The password is checked untrimmed here, so one made only of blanks passes this check and
    // reaches the database query as an empty string.
    if (password.isEmpty()) {
        prompt(QStringLiteral("密码不能为空!"), PromptIcon::Information);
        return result;
    }
    // Every login starts from an empty context, the name included.
    session().loginContext.clear();

    // After a start by the host the user stays on the host's database and company.
    const QString hostConnection = session().HostConnectionString;
    // The host's company title is passed only when a host connection exists. Otherwise the
    // settings decide.
    if (!OpenFromSettingsOrHost(hostConnection, hostConnection.isEmpty() ? QString() : session().CompanyTitle)) {
        result.kind = LoginAttempt::ConnectionFailed;
        return result;
    }

    // The super user is checked after the connection has opened but before any query runs, with
    // the password compared untrimmed.
    if (userId == LoginTexts::SuperUserId && password == UserSettings::superUserPassword()) {
        session().loginContext.LoginEmployeeCode = LoginTexts::SuperUserCode;
        result.kind = LoginAttempt::SuperUser;
        return result;
    }

    try {
        // Both queries run inside the try. A DbError is shown with its number and the attempt
        // stays Refused.
        const QSqlDatabase db = sharedDb();
        if (!CredentialsMatch(db, userId, password)) {
            prompt(QStringLiteral("用户名或密码不正确,请重新输入!"), PromptIcon::Information);
            return result;
        }
        const auto posts = CurrentPosts(db, userId);
        // A user with valid credentials but no current post is refused.
        if (posts.isEmpty()) {
            prompt(QStringLiteral("对不起，您没有岗位，请选择系统管理员"));
            return result;
        }
        for (const auto &[post, mainPost] : posts) {
            result.postItems << PostItemText(post, mainPost);
            result.postChoices << post;
        }
    } catch (const DbError &e) {
        prompt(QString::number(e.number()) + QLatin1Char(' ') + e.description(),
               DbErrorIcon(e, PromptIcon::Information));
        return result;
    }

    // Exactly one post is chosen now. The branch below always has two or more posts, because an
    // empty list returned earlier.
    if (result.postChoices.size() == 1) {
        ChoosePost(result.postChoices.first());
        result.kind = LoginAttempt::OnePost;
    } else {
        result.kind = LoginAttempt::SeveralPosts;
    }
    return result;
}
