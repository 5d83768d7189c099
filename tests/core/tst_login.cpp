/*
 * Tests the login layer end to end: splitting the host's command line, building a connection
 * string from the user settings and turning it into a FreeTDS ODBC target, AttemptLogin's outcomes
 * against a seeded staff table, the post choice, the built-in user, failures to open the database,
 * and the FrmLogin window. All tests share the global session() (loginContext and
 * SharedConnection) and one isolated settings store, so init resets the session before each test
 * and tests that write settings remove their groups again. A ScriptedPrompter is created before
 * each login call, and its records list gathers the prompts that call raises. Login tests call
 * prepareDb first so that AttemptLogin has to reach the seeded database through the settings.
 */
#include "FrmLogin.h"
#include "Login.h"
#include "Prompter.h"
#include "ScriptedPrompter.h"
#include "Seeders.h"
#include "Session.h"
#include "TestDatabase.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QtTest>

// Staff of a small company: 张三 holds two current posts (one ended), 李四 one post, 王五 has left, 赵六 holds
// only an ended post. The department category's name carries blanks, as host data sometimes does.
static void addStaff(TestDatabase &t)
{
    // Every seed call below goes through this one handle to the test database.
    const QSqlDatabase db = t.db();
    // Builds a post in the given department. The category name always carries blanks at both ends,
    // so postFieldsTrimmedOnChoice can check that choosing a post trims them.
    const auto post = [](const char *code, const char *name, const char *department, const char *departmentName) {
        return Seed::Post{.code = QString::fromUtf8(code),
                          .name = QString::fromUtf8(name),
                          .departmentCode = QString::fromUtf8(department),
                          .departmentName = QString::fromUtf8(departmentName),
                          .departmentCategoryName = QStringLiteral(" 职能部门 ")};
    };
    // The two 财务部 posts share department D01, and 1001 holds both of them. This is how the
    // several-posts list gets two entries under one department.
    const Seed::Post cashier = post("P01", "出纳", "D01", "财务部");
    const Seed::Post accountant = post("P02", "会计", "D01", "财务部");
    const Seed::Post collector = post("P03", "收费员", "D02", "一号管理处");
    // Gives a midnight date as a QVariant. The seeds use it both as an end date for a post and as
    // an employee's leaving date.
    const auto on = [](int y, int m, int d) { return QVariant(QDateTime(QDate(y, m, d), QTime(0, 0))); };

    // 张三's name is stored with blanks at both ends; the login context is expected to hold it
    // trimmed.
    Seed::staffWithPost(db, {QStringLiteral("1001"), QStringLiteral("pw1"), QStringLiteral(" 张三 ")}, cashier);
    Seed::post(db, accountant);
    Seed::holds(db, QStringLiteral("1001"), accountant.code, false);
    Seed::post(db, collector);
    // 1001's third post is dated. The several-posts test expects only two list items, so a dated
    // post must not count as a current one.
    Seed::holds(db, QStringLiteral("1001"), collector.code, false, on(2024, 1, 1));
    Seed::staffWithPost(db, {QStringLiteral("1002"), QStringLiteral("pw2"), QStringLiteral("李四")}, collector);
    // 王五 is given a date as the fourth staff field and must be refused with the no-post message,
    // even though he holds a post.
    Seed::staffWithPost(db, {QStringLiteral("1003"), QStringLiteral("pw3"), QStringLiteral("王五"), on(2025, 6, 30)},
                        collector);
    // 赵六 is seeded without staffWithPost, so his only post is the ended one added next.
    Seed::employee(db, {QStringLiteral("1004"), QStringLiteral("pw4"), QStringLiteral("赵六")});
    Seed::holds(db, QStringLiteral("1004"), collector.code, true, on(2025, 1, 1));
    // Both the id and the password hold single quotes. This account must log in with exactly these
    // characters, which shows that quotes are matched as plain text.
    Seed::staffWithPost(db, {QStringLiteral("o'brien"), QStringLiteral("x' or '1'='1"), QStringLiteral("欧布")},
                        collector);
}

class TstLogin : public QObject {
    Q_OBJECT
private slots:
    // Runs once before all tests, so every QSettings made here reads and writes the isolated store
    // rather than a real user's settings.
    void initTestCase() { UseIsolatedSettings(); }
    // Runs before each test. A login context or open connection left by one test would otherwise
    // pass, or break, the checks of the next.
    void init() { ResetSession(); }

    void hostCommandLineSplit_data();
    void hostCommandLineSplit();
    void hostArgumentsJoinedWithBlanks();
    void connectionStringFromSettings_data();
    void connectionStringFromSettings();
    void connectionStringFromHost_data();
    void connectionStringFromHost();
    void hostWindowsAuthenticationRefused();

    void loginPaths_data();
    void loginPaths();
    void severalPostsListItemsAndChoice();
    void postFieldsTrimmedOnChoice();
    void superUserClearsPreviousName();
    void superUserPasswordComesFromSettings();
    void passwordTrimmedForDatabaseNotForSuperUser();
    void emptyFieldChecks_data();
    void emptyFieldChecks();
    void connectionFailureSaidOnceAtInteractiveLogin_data();
    void connectionFailureSaidOnceAtInteractiveLogin();
    void fileOfAnotherSchemaOrVersion_data();
    void fileOfAnotherSchemaOrVersion();

    void windowOnePostLogsInAtOnce();
    void windowSeveralPostsWaitsForDoubleClick();
    void windowDoubleClickWithoutSelectionDoesNothing();
    void windowEnterMovesFocus();
    void windowCancelEndsProgram();
    void windowSwitchTagOnlyCloses();

private:
    // A database with the staff, used by the login through the user settings.
    std::unique_ptr<TestDatabase> m_db;
    // Order matters here: the database is seeded and installed, and then the shared connection is
    // closed and its string cleared. AttemptLogin must then open the connection itself from the
    // settings the installation wrote.
    void prepareDb()
    {
        m_db = std::make_unique<TestDatabase>();
        addStaff(*m_db);
        m_db->installAsSession();
        session().SharedConnection.close();
        session().ConnectionString.clear();
    }
};

// Rows for HostCommandLine::parse. Fields are split on "{}" and the parts on "【】". A good line
// needs at least three parts and ten fields.
void TstLogin::hostCommandLineSplit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QString>("connection");
    QTest::addColumn<QString>("company");

    // Ten fields, the least a good line may have.
    const QString ten = QStringLiteral("1001{}张三{}D01{}财务部{}P01{}出纳{}C1{}职能{}K1{}管理");
    const QStringList tenFields = ten.split(QStringLiteral("{}"));
    QTest::newRow("three parts") << ten + QStringLiteral("【】Provider=SQLite;Data Source=/x.db【】示范物业") << true
                                 << tenFields << QStringLiteral("Provider=SQLite;Data Source=/x.db")
                                 << QStringLiteral("示范物业");
    // Anything past the tenth field and past the third part is dropped. The row still yields
    // exactly the ten fields, the second part as the connection and the third as the company.
    QTest::newRow("extra parts and fields") << ten + QStringLiteral("{}extra{}more【】conn【】公司【】ignored") << true
                                            << tenFields << QStringLiteral("conn") << QStringLiteral("公司");
    // An empty connection part is still a good line; the connection comes back as an empty string.
    QTest::newRow("empty connection part")
        << ten + QStringLiteral("【】【】公司") << true << tenFields << QString() << QStringLiteral("公司");
    // The fields keep their blanks, for example " 1001 " stays as it is; any trimming happens
    // later, when the context is filled.
    QTest::newRow("blanks kept") << QStringLiteral(
        " 1001 {}张三 {}D01{}财务部{}P01{}出纳{}C1{}职能{}K1{}管理【】c【】t")
                                 << true << QStringList{QStringLiteral(" 1001 "), QStringLiteral("张三 "),
                                                        QStringLiteral("D01"),    QStringLiteral("财务部"),
                                                        QStringLiteral("P01"),    QStringLiteral("出纳"),
                                                        QStringLiteral("C1"),     QStringLiteral("职能"),
                                                        QStringLiteral("K1"),     QStringLiteral("管理")}
                                 << QStringLiteral("c") << QStringLiteral("t");
    // Only two parts: parsing fails and gives no fields.
    QTest::newRow("two parts") << ten + QStringLiteral("【】conn") << false << QStringList() << QString() << QString();
    // Three parts, but only nine fields, so the line is refused.
    QTest::newRow("nine fields") << QStringLiteral("1{}2{}3{}4{}5{}6{}7{}8{}9【】c【】t") << false << QStringList()
                                 << QString() << QString();
}

void TstLogin::hostCommandLineSplit()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QString problem;
    // Returns an optional. When parsing fails, it fills problem with a reason that is not empty,
    // which the next lines require.
    const auto h = HostCommandLine::parse(text, &problem);
    QCOMPARE(h.has_value(), ok);
    if (!ok) {
        QVERIFY(!problem.isEmpty());
        return;
    }
    QTEST(h->fields, "fields");
    QTEST(h->connection, "connection");
    QTEST(h->company, "company");
}

// A blank inside a value splits it into two process arguments. joinArguments puts them back
// together with one blank between each, so "财务" and "部" become "财务 部" again, and "示范" plus "物业"
// gives the company "示范 物业".
void TstLogin::hostArgumentsJoinedWithBlanks()
{
    // The host's text "…{}财务 部{}…" arrives split at the blank.
    const QString joined =
        HostCommandLine::joinArguments({QStringLiteral("1{}2{}3{}财务"),
                                        QStringLiteral("部{}5{}6{}7{}8{}9{}10【】c【】示范"), QStringLiteral("物业")});
    const auto h = HostCommandLine::parse(joined);
    QVERIFY(h);
    QCOMPARE(h->fields.at(3), QStringLiteral("财务 部"));
    QCOMPARE(h->company, QStringLiteral("示范 物业"));
}

// Each row gives the DBConfig text as a user would write it, the TDS version that text should set,
// the OLE DB style string UserSettings builds, and the ODBC text that follows the DRIVER entry.
void TstLogin::connectionStringFromSettings_data()
{
    QTest::addColumn<QString>("settings");   // the DBConfig section of the settings file, as a user writes it
    QTest::addColumn<QString>("tdsVersion"); // the TDS version the section sets, or empty
    QTest::addColumn<QString>("connection");
    QTest::addColumn<QString>("odbc"); // after the driver
    // Unquoted values pass through as they are. Initial Catalog and Data Source are put in single
    // quotes. The ODBC side adds port 1433 and the default TDS version 7.3 when none is set.
    QTest::newRow("plain values as they stand")
        << QStringLiteral("Svr=db01\nUID=sa\nPWD=secret\nDBname=WY\n") << QString()
        << QStringLiteral("Provider=SQLOLEDB.1;Password=secret;Persist Security Info=False;User ID=sa;"
                          "Initial Catalog='WY';Data Source='db01'")
        << QStringLiteral("SERVER=db01;PORT=1433;DATABASE=WY;UID=sa;PWD=secret;TDS_Version=7.3;ClientCharset=UTF-8;");
    // The quoted password p;q stays double-quoted in the built string and is wrapped in braces for
    // ODBC. (local) becomes localhost, and TDSVersion 7.4 replaces the default.
    QTest::newRow("semicolon in the password, (local), TDS version set")
        << QStringLiteral("Svr=(local)\nUID=sa\nPWD=\"p;q\"\nDBname=物业\nTDSVersion=7.4\n") << QStringLiteral("7.4")
        << QStringLiteral("Provider=SQLOLEDB.1;Password=\"p;q\";Persist Security Info=False;User ID=sa;"
                          "Initial Catalog='物业';Data Source='(local)'")
        << QStringLiteral(
               "SERVER=localhost;PORT=1433;DATABASE=物业;UID=sa;PWD={p;q};TDS_Version=7.4;ClientCharset=UTF-8;");
    // A comma in a password is not quoted on either side.
    QTest::newRow("comma in a password not quoted")
        << QStringLiteral("Svr=db01\nUID=sa\nPWD=a,b\nDBname=WY\n") << QString()
        << QStringLiteral("Provider=SQLOLEDB.1;Password=a,b;Persist Security Info=False;User ID=sa;"
                          "Initial Catalog='WY';Data Source='db01'")
        << QStringLiteral("SERVER=db01;PORT=1433;DATABASE=WY;UID=sa;PWD=a,b;TDS_Version=7.3;ClientCharset=UTF-8;");
    // The file text decodes to the password {a"b}. The built string doubles the inner quote inside
    // double quotes. ODBC wraps the whole value in one pair of braces, which gives {{a"b}}.
    QTest::newRow("braces and a double quote")
        << QStringLiteral("Svr=db01\nUID=sa\nPWD=\"{a\\\"b}\"\nDBname=WY\n") << QString()
        << QStringLiteral("Provider=SQLOLEDB.1;Password=\"{a\"\"b}\";Persist Security Info=False;User ID=sa;"
                          "Initial Catalog='WY';Data Source='db01'")
        << QStringLiteral("SERVER=db01;PORT=1433;DATABASE=WY;UID=sa;PWD={{a\"b}};TDS_Version=7.3;ClientCharset=UTF-8;");
    // A value that starts with a quote or has blanks at its ends is quoted in the built string and
    // braced for ODBC, so the blanks survive.
    QTest::newRow("quote first, blanks at the ends")
        << QStringLiteral("Svr=db01\nUID=sa\nPWD=\" 'x \"\nDBname=WY\n") << QString()
        << QStringLiteral("Provider=SQLOLEDB.1;Password=\" 'x \";Persist Security Info=False;User ID=sa;"
                          "Initial Catalog='WY';Data Source='db01'")
        << QStringLiteral("SERVER=db01;PORT=1433;DATABASE=WY;UID=sa;PWD={ 'x };TDS_Version=7.3;ClientCharset=UTF-8;");
    // The file's escaped backslash reads as .\SQLEXPRESS. The single quote in the database name is
    // doubled only in the built string. A named instance maps to localhost\SQLEXPRESS with no PORT
    // entry, and the TDS version "auto" is passed through.
    QTest::newRow("login with semicolon, database with quote, local instance")
        << QStringLiteral("Svr=\".\\\\SQLEXPRESS\"\nUID=\"u;1\"\nPWD=x\nDBname=o'neil\nTDSVersion=auto\n")
        << QStringLiteral("auto")
        << QStringLiteral("Provider=SQLOLEDB.1;Password=x;Persist Security Info=False;User ID=\"u;1\";"
                          "Initial Catalog='o''neil';Data Source='.\\SQLEXPRESS'")
        << QStringLiteral(
               "SERVER=localhost\\SQLEXPRESS;DATABASE=o'neil;UID={u;1};PWD=x;TDS_Version=auto;ClientCharset=UTF-8;");
}

void TstLogin::connectionStringFromSettings()
{
    QFETCH(QString, settings);
    QFETCH(QString, tdsVersion);
    QFETCH(QString, connection);
    QFETCH(QString, odbc);
    QString file;
    {
        // Clears any DBConfig left in the store and gets the path of its file. The braces close
        // this QSettings before the file is edited by hand.
        QSettings s(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
        s.remove(QStringLiteral("DBConfig"));
        s.sync();
        file = s.fileName();
    }
    QString text;
    {
        // Keeps whatever the settings file already holds, so the rewrite below only adds the
        // section.
        QFile f(file);
        if (f.open(QIODevice::ReadOnly))
            text = QString::fromUtf8(f.readAll());
    }
    {
        // The section is written as raw text rather than through setValue, so quotes, backslashes
        // and semicolons reach the settings reader exactly as a user would type them.
        QDir().mkpath(QFileInfo(file).path());
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write((text + QStringLiteral("\n[DBConfig]\n") + settings).toUtf8());
    }
    const QString built = UserSettings::connectionString();
    const FreeTdsOptions options = UserSettings::freeTdsOptions();
    // The section is removed before the checks, so a failing QCOMPARE does not leave it behind for
    // later tests.
    QSettings(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011")).remove(QStringLiteral("DBConfig"));
    QCOMPARE(built, connection);
    // An empty tdsVersion column means the setting is absent and the default applies.
    QCOMPARE(options.tdsVersion, tdsVersion.isEmpty() ? DefaultTdsVersion : tdsVersion);
    const ConnectionTarget t = translateConnectionString(built, options);
    QCOMPARE(t.driver, QStringLiteral("QODBC"));
    // The driver name is whatever installedFreeTdsDriver reports on this machine, so only the text
    // after it is fixed by the row.
    QCOMPARE(t.databaseName, QStringLiteral("DRIVER={%1};").arg(installedFreeTdsDriver()) + odbc);
}

// Connection strings arrive from the host as they are, not built from settings. Only the TDS
// version still comes from the settings.
void TstLogin::connectionStringFromHost_data()
{
    QTest::addColumn<QString>("connection");
    QTest::addColumn<QString>("tdsVersion"); // the setting; empty: not set
    QTest::addColumn<QString>("odbc");       // after the driver
    // A braced password in the host string stays braced for ODBC, and (local) maps to localhost
    // with the default port.
    QTest::newRow("braces, (local)")
        << QStringLiteral("Provider=SQLOLEDB.1;Password={p;q};Persist Security Info=False;User ID=sa;"
                          "Initial Catalog='WY';Data Source='(local)'")
        << QString()
        << QStringLiteral(
               "SERVER=localhost;PORT=1433;DATABASE=WY;UID=sa;PWD={p;q};TDS_Version=7.3;ClientCharset=UTF-8;");
    // A double-quoted password turns into braces, and an unquoted catalog is accepted. The source
    // ".,1433" splits into localhost and PORT=1433, and the TDS version comes from the setting.
    QTest::newRow("double quotes, dot with port, TDS version set")
        << QStringLiteral("Provider=SQLOLEDB.1;Password=\"p;q\";User ID=sa;Initial Catalog=WY;Data Source=.,1433")
        << QStringLiteral("7.4")
        << QStringLiteral(
               "SERVER=localhost;PORT=1433;DATABASE=WY;UID=sa;PWD={p;q};TDS_Version=7.4;ClientCharset=UTF-8;");
}

void TstLogin::connectionStringFromHost()
{
    QFETCH(QString, connection);
    QFETCH(QString, tdsVersion);
    QFETCH(QString, odbc);
    // Wraps the row's string as the second part of a full host line, so it goes through the same
    // parser as a real start-up.
    const auto host =
        HostCommandLine::parse(QStringLiteral("1001{}张三{}D01{}财务部{}P01{}出纳{}C1{}职能{}K1{}管理【】") + connection
                               + QStringLiteral("【】示范物业"));
    QVERIFY(host);
    // The parser hands the connection string over exactly as it was sent.
    QCOMPARE(host->connection, connection);
    QSettings s(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
    // The TDS version is only set when the row gives one, so the other row checks the default.
    if (!tdsVersion.isEmpty())
        s.setValue(QStringLiteral("DBConfig/TDSVersion"), tdsVersion);
    s.sync();
    const FreeTdsOptions options = UserSettings::freeTdsOptions();
    // The group is removed before the translation; the options were already read into a value.
    s.remove(QStringLiteral("DBConfig"));
    const ConnectionTarget t = translateConnectionString(host->connection, options);
    QCOMPARE(t.databaseName, QStringLiteral("DRIVER={%1};").arg(installedFreeTdsDriver()) + odbc);
}

void TstLogin::hostWindowsAuthenticationRefused()
{
    // The host's string asks for the Windows login, which FreeTDS cannot do here: the user is told to use a SQL
    // Server login, and the start-up goes on to the login dialog.
    ScriptedPrompter prompter;
    // Integrated Security is refused before any connection is kept, so the call returns false.
    QVERIFY(!OpenFromSettingsOrHost(QStringLiteral("Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security "
                                                   "Info=False;Initial Catalog=WY;Data Source=(local)"),
                                    QStringLiteral("示范物业")));
    // Exactly one prompt: the refusal itself, with no second failure message after it.
    QCOMPARE(prompter.records.size(), 1);
    QVERIFY2(prompter.records.at(0).text.startsWith(QStringLiteral("数据库连接失败!\n")),
             qPrintable(prompter.records.at(0).text));
    QVERIFY2(prompter.records.at(0).text.contains(QStringLiteral("SQL Server 登录名和密码")),
             qPrintable(prompter.records.at(0).text));
    QCOMPARE(prompter.records.at(0).title, QStringLiteral("连接提示"));
    QVERIFY(!session().SharedConnection.isOpen());
}

// kind is stored as an int because QTest columns need a registered type. Rows that log in leave
// message empty, and rows that fix a post give its code.
void TstLogin::loginPaths_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("postCode");

    QTest::newRow("one post") << QStringLiteral("1002") << QStringLiteral("pw2") << int(LoginAttempt::OnePost)
                              << QString() << QStringLiteral("P03");
    QTest::newRow("several posts") << QStringLiteral("1001") << QStringLiteral("pw1") << int(LoginAttempt::SeveralPosts)
                                   << QString() << QString();
    // The password check is case-sensitive: "PW2" does not match "pw2".
    QTest::newRow("wrong password") << QStringLiteral("1002") << QStringLiteral("PW2") << int(LoginAttempt::Refused)
                                    << QStringLiteral("用户名或密码不正确,请重新输入!") << QString();
    QTest::newRow("unknown user") << QStringLiteral("9999") << QStringLiteral("pw2") << int(LoginAttempt::Refused)
                                  << QStringLiteral("用户名或密码不正确,请重新输入!") << QString();
    // An employee who has left gets the no-post message, not the wrong-password one, even with the
    // right password.
    QTest::newRow("employee who left") << QStringLiteral("1003") << QStringLiteral("pw3") << int(LoginAttempt::Refused)
                                       << QStringLiteral("对不起，您没有岗位，请选择系统管理员") << QString();
    QTest::newRow("every post ended") << QStringLiteral("1004") << QStringLiteral("pw4") << int(LoginAttempt::Refused)
                                      << QStringLiteral("对不起，您没有岗位，请选择系统管理员") << QString();
    // A quote-laden password is compared as text and fails like any other wrong password.
    QTest::newRow("quote injection in password")
        << QStringLiteral("1002") << QStringLiteral("x' or '1'='1") << int(LoginAttempt::Refused)
        << QStringLiteral("用户名或密码不正确,请重新输入!") << QString();
    QTest::newRow("quote injection in user id")
        << QStringLiteral("1002' --") << QStringLiteral("anything") << int(LoginAttempt::Refused)
        << QStringLiteral("用户名或密码不正确,请重新输入!") << QString();
    // The stored password for o'brien is this very text, so the match is exact and the login goes
    // through to the single post P03.
    QTest::newRow("quotes are plain characters") << QStringLiteral("o'brien") << QStringLiteral("x' or '1'='1")
                                                 << int(LoginAttempt::OnePost) << QString() << QStringLiteral("P03");
    // A blank before the user id makes the id fail to match, whereas
    // passwordTrimmedForDatabaseNotForSuperUser shows that a password's blanks are dropped.
    QTest::newRow("user id not trimmed for the check")
        << QStringLiteral(" 1002") << QStringLiteral("pw2") << int(LoginAttempt::Refused)
        << QStringLiteral("用户名或密码不正确,请重新输入!") << QString();
}

void TstLogin::loginPaths()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(int, kind);
    QFETCH(QString, message);
    QFETCH(QString, postCode);
    prepareDb();
    ScriptedPrompter prompter;
    // prepareDb has closed the connection, so this call has to open it from the settings before it
    // can check the staff table.
    const LoginAttempt a = AttemptLogin(user, password);
    QCOMPARE(int(a.kind), kind);
    if (message.isEmpty()) {
        QVERIFY2(prompter.records.isEmpty(), qPrintable(prompter.texts().join(QLatin1Char('|'))));
    } else {
        QCOMPARE(prompter.texts(), QStringList{message});
        // The test expects no icon for the messages that begin with "对不起" (the no-post case), and
        // the information icon for all others.
        const PromptIcon expectedIcon =
            message.startsWith(QStringLiteral("对不起")) ? PromptIcon::None : PromptIcon::Information;
        QCOMPARE(prompter.records.first().icon, expectedIcon);
        QCOMPARE(prompter.records.first().title, QString());
        // A refused login leaves the context cleared.
        QCOMPARE(session().loginContext, LoginContext());
    }
    // A row that logs in at once must store both the post and the employee id typed.
    if (!postCode.isEmpty()) {
        QCOMPARE(session().loginContext.LoginPostCode, postCode);
        QCOMPARE(session().loginContext.LoginEmployeeCode, user);
    }
}

void TstLogin::severalPostsListItemsAndChoice()
{
    prepareDb();
    ScriptedPrompter prompter;
    const LoginAttempt a = AttemptLogin(QStringLiteral("1001"), QStringLiteral("pw1"));
    QCOMPARE(a.kind, LoginAttempt::SeveralPosts);
    // The order of postItems is not fixed, so a sorted copy is compared. Each item reads
    // "department post(role)", for example "财务部 会计(兼职)".
    QStringList items = a.postItems;
    items.sort();
    QCOMPARE(items, (QStringList{QStringLiteral("财务部 会计(兼职)"), QStringLiteral("财务部 出纳(主要)")}));
    // Nothing is chosen until the user picks a post.
    QCOMPARE(session().loginContext.LoginPostCode, QString());
    // postItems and postChoices are parallel, so the index of the text shown gives the choice to
    // pass to ChoosePost.
    const int i = a.postItems.indexOf(QStringLiteral("财务部 会计(兼职)"));
    // Only ChoosePost fills the post fields; up to here the post code was empty.
    ChoosePost(a.postChoices.at(i));
    QCOMPARE(session().loginContext.LoginPostCode, QStringLiteral("P02"));
    QCOMPARE(session().loginContext.LoginPostName, QStringLiteral("会计"));
    QCOMPARE(session().loginContext.LoginDepartmentCode, QStringLiteral("D01"));
}

void TstLogin::postFieldsTrimmedOnChoice()
{
    prepareDb();
    ScriptedPrompter prompter;
    const LoginAttempt a = AttemptLogin(QStringLiteral("1001"), QStringLiteral("pw1"));
    // Takes whichever choice comes first. The fields checked below are expected to be the same for
    // both of 1001's posts.
    ChoosePost(a.postChoices.first());
    const LoginContext &c = session().loginContext;
    // The seed stored " 张三 " and " 职能部门 "; choosing a post trims both.
    QCOMPARE(c.LoginEmployeeName, QStringLiteral("张三"));
    QCOMPARE(c.LoginDepartmentCategoryName, QStringLiteral("职能部门"));
    QCOMPARE(c.LoginPostCategoryCode, QStringLiteral("K1"));
    QCOMPARE(c.LoginPostCategoryName, QStringLiteral("管理"));
    QCOMPARE(c.LoginEmployeeCode, QStringLiteral("1001"));
}

void TstLogin::superUserClearsPreviousName()
{
    prepareDb();
    ScriptedPrompter prompter;
    // Fills a stale context from an earlier user, so the check below can show that the built-in
    // login replaces all of it.
    session().loginContext =
        LoginContext::fromFields({QStringLiteral("1002"), QStringLiteral("李四"), QStringLiteral("D02"),
                                  QStringLiteral("x"), QStringLiteral("P03")},
                                 false);
    // The built-in user qj is checked before the staff table. On success the context is a fresh
    // LoginContext that only holds the employee code "超级用户".
    const LoginAttempt a = AttemptLogin(QStringLiteral("qj"), QStringLiteral("quartzmeadow7394"));
    QCOMPARE(a.kind, LoginAttempt::SuperUser);
    LoginContext expected;
    expected.LoginEmployeeCode = QStringLiteral("超级用户");
    QCOMPARE(session().loginContext, expected);
    // The built-in login still opens the shared connection.
    QVERIFY(session().SharedConnection.isOpen());
}

void TstLogin::superUserPasswordComesFromSettings()
{
    prepareDb();
    ScriptedPrompter prompter;
    // A password in Login/SuperUserPassword replaces the built-in one: after this, the built-in
    // password is refused and only the set one works.
    QSettings(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"))
        .setValue(QStringLiteral("Login/SuperUserPassword"), QStringLiteral("n3w-secret"));
    QCOMPARE(AttemptLogin(QStringLiteral("qj"), QStringLiteral("quartzmeadow7394")).kind, LoginAttempt::Refused);
    QCOMPARE(AttemptLogin(QStringLiteral("qj"), QStringLiteral("n3w-secret")).kind, LoginAttempt::SuperUser);
    // Removes the group so later tests see the built-in password again.
    QSettings(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011")).remove(QStringLiteral("Login"));
}

void TstLogin::passwordTrimmedForDatabaseNotForSuperUser()
{
    prepareDb();
    ScriptedPrompter prompter;
    // For a staff member the password is trimmed, so "  pw2 " matches "pw2".
    QCOMPARE(AttemptLogin(QStringLiteral("1002"), QStringLiteral("  pw2 ")).kind, LoginAttempt::OnePost);
    // The built-in user's password is compared exactly; with blanks it goes to the staff table and fails there.
    QCOMPARE(AttemptLogin(QStringLiteral("qj"), QStringLiteral(" quartzmeadow7394")).kind, LoginAttempt::Refused);
    // The built-in user id is case-sensitive: "QJ" is treated as a staff id and refused.
    QCOMPARE(AttemptLogin(QStringLiteral("QJ"), QStringLiteral("quartzmeadow7394")).kind, LoginAttempt::Refused);
}

// Each row leaves one field empty; the expected message names that field.
void TstLogin::emptyFieldChecks_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");
    QTest::newRow("no user") << QString() << QStringLiteral("x") << QStringLiteral("用户名不能为空!");
    QTest::newRow("no password") << QStringLiteral("1002") << QString() << QStringLiteral("密码不能为空!");
}

void TstLogin::emptyFieldChecks()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, message);
    ScriptedPrompter prompter;
    // A marker in the context. The login must not clear it when it stops at an empty field.
    session().loginContext.LoginEmployeeName = QStringLiteral("kept");
    QCOMPARE(AttemptLogin(user, password).kind, LoginAttempt::Refused);
    QCOMPARE(prompter.texts(), QStringList{message});
    QCOMPARE(prompter.records.first().icon, PromptIcon::Information);
    // The empty-field checks come before anything is cleared or opened.
    QCOMPARE(session().loginContext.LoginEmployeeName, QStringLiteral("kept"));
    // No connection is attempted either; prepareDb is not called, so none was open before.
    QVERIFY(!session().SharedConnection.isOpen());
}

// Rows for a database file path that cannot be used. "blocked" is a path under a plain file;
// "file" rows write the given bytes to the path first.
void TstLogin::connectionFailureSaidOnceAtInteractiveLogin_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("folder that cannot exist") << QStringLiteral("blocked") << QByteArray();
    QTest::newRow("text file") << QStringLiteral("file") << QByteArray("工号,姓名\n1001,张三\n");
    QTest::newRow("empty file") << QStringLiteral("file") << QByteArray();
    // 8192 bytes of one repeated value, with no database structure.
    QTest::newRow("random bytes") << QStringLiteral("file") << QByteArray(8192, '\xA5');
    // A 16-byte SQLite header followed by 4080 filler bytes, for one 4096-byte block that looks
    // like a database at first and fails past the header.
    QTest::newRow("SQLite header, damaged pages")
        << QStringLiteral("file") << QByteArray("SQLite format 3\0", 16) + QByteArray(4080, '\xFF');
}

void TstLogin::connectionFailureSaidOnceAtInteractiveLogin()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, content);
    // Isolated again so the Embedded and DBConfig values below start from a clean store.
    UseIsolatedSettings();
    QSettings s(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
    QTemporaryDir dir;
    QString path;
    if (kind == QLatin1String("blocked")) {
        // A folder that cannot exist: its parent is a file.
        QFile blocker(dir.filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        // The parent "folder" is a file, so nothing can be created at this path.
        path = blocker.fileName() + QStringLiteral("/x.db");
    } else {
        // A file that is there but is no database: not taken for one, and left as it was.
        path = dir.filePath(QStringLiteral("demo.db"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // Points the program at the file. With the server setting left empty, the message below names
    // this path, which shows the login went to the file.
    s.setValue(QStringLiteral("Embedded/DatabaseFile"), path);
    s.setValue(QStringLiteral("DBConfig/Svr"), QString());
    ScriptedPrompter prompter;
    // The password is wrong on purpose. The kind must be ConnectionFailed, which shows the failure
    // to open comes before any check of the staff table.
    QCOMPARE(AttemptLogin(QStringLiteral("1002"), QStringLiteral("wrong")).kind, LoginAttempt::ConnectionFailed);
    // One message, which says what failed; the dialog stays for another try.
    QCOMPARE(prompter.records.size(), 1);
    QVERIFY(prompter.records.at(0).text.startsWith(QStringLiteral("数据库连接失败!\n")));
    QCOMPARE(prompter.records.at(0).title, QStringLiteral("连接提示"));
    QCOMPARE(prompter.records.at(0).icon, PromptIcon::Information);
    QVERIFY(!session().SharedConnection.isOpen());
    // For an existing file, the message names the path, and the file's bytes are left as they
    // were; no repair or new database is written over it.
    if (kind == QLatin1String("file")) {
        QVERIFY2(prompter.records.at(0).text.contains(path), qPrintable(prompter.records.at(0).text));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), content);
    }
    // Removes the file setting so later tests do not pick it up.
    s.remove(QStringLiteral("Embedded"));
}

namespace {
// The states of the demo file that fileOfAnotherSchemaOrVersion prepares before logging in.
enum class FileKind { OtherProgram, OtherProgramMarked, PartOfTables, Newer, UnknownMark, Empty, Earlier };

// Runs statements on the file through a connection of the test's own (no statement of the program's).
void onFile(const QString &path, const QStringList &statements)
{
    // The test's own connection name keeps these statements apart from the program's connections.
    const QString name = QStringLiteral("tst_login-file");
    {
        // The braces end the QSqlDatabase handle before removeDatabase, which Qt needs so that no
        // handle still uses the name.
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        d.setDatabaseName(path);
        QVERIFY(d.open());
        for (const QString &sql : statements) {
            QSqlQuery q(d);
            QVERIFY2(q.exec(sql), qPrintable(sql));
        }
        d.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// Reads the first column of the first row. On any failure it returns an invalid QVariant, whose
// toInt() gives 0.
QVariant scalarOf(const QString &path, const QString &sql)
{
    const QString name = QStringLiteral("tst_login-read");
    QVariant v;
    {
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        d.setDatabaseName(path);
        if (d.open()) {
            QSqlQuery q(d);
            if (q.exec(sql) && q.next())
                v = q.value(0);
        }
        d.close();
    }
    QSqlDatabase::removeDatabase(name);
    return v;
}
} // namespace

void TstLogin::fileOfAnotherSchemaOrVersion_data()
{
    // said is the text the one prompt must contain. An empty value means the login is expected to
    // succeed.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("said"); // empty: the login goes on
    const QString notOurs = QStringLiteral("不是本系统的数据库：");
    QTest::newRow("another program's file")
        << int(FileKind::OtherProgram) << notOurs + QStringLiteral("其中没有本系统的任何数据表");
    QTest::newRow("another program's file with a version mark")
        << int(FileKind::OtherProgramMarked) << notOurs + QStringLiteral("其中没有本系统的任何数据表");
    // The message lists both dropped tables.
    QTest::newRow("tables missing") << int(FileKind::PartOfTables)
                                    << notOurs + QStringLiteral("其中缺少本系统需要的数据表：员工档案、票据核销。");
    QTest::newRow("made by a newer version") << int(FileKind::Newer) << QStringLiteral("由更新版本的程序创建");
    QTest::newRow("unknown version mark") << int(FileKind::UnknownMark) << notOurs + QStringLiteral("其版本标记 -3");
    QTest::newRow("empty file") << int(FileKind::Empty) << notOurs + QStringLiteral("其中没有任何数据表");
    // The only row that logs in: an earlier version's demo file is upgraded in place.
    QTest::newRow("demo file of an earlier version") << int(FileKind::Earlier) << QString();
}

// A file that is not the program's (another program's tables, some of the program's missing, no tables), or one of a
// version the program does not know, is said in one message naming the file and what it lacks, left as it was, and the
// login window stays; a demo file an earlier version made is brought up to date and logs in.
void TstLogin::fileOfAnotherSchemaOrVersion()
{
    QFETCH(int, kind);
    QFETCH(QString, said);
    UseIsolatedSettings();
    // Holds the demo database, so its file exists until the test ends.
    std::unique_ptr<TestDatabase> made;
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("demo.db"));
    switch (FileKind(kind)) {
    // Opening for writing creates a file of zero bytes, which SQLite reads as having no tables.
    case FileKind::Empty: {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        break;
    }
    case FileKind::OtherProgram:
    case FileKind::OtherProgramMarked: {
        // A table that is not one of the program's. With user_version set, the file must still be
        // judged by its tables rather than by the mark.
        QStringList statements{QStringLiteral("CREATE TABLE 用户 (帐号 TEXT, 帐号密码 TEXT)"),
                               QStringLiteral("INSERT INTO 用户 VALUES ('1003', 'demo1003')")};
        if (FileKind(kind) == FileKind::OtherProgramMarked)
            statements << QStringLiteral("PRAGMA user_version = 70");
        onFile(path, statements);
        break;
    }
    default: {
        // Starts from a full demo database and then breaks it in one way for each kind.
        made = std::make_unique<TestDatabase>(TestDatabase::DemoSeed);
        path = made->path();
        const QStringList change = [&]() -> QStringList {
            switch (FileKind(kind)) {
            case FileKind::PartOfTables:
                return {QStringLiteral("DROP TABLE 票据核销"), QStringLiteral("DROP TABLE 员工档案")};
            // A version mark above any the program knows is reported as coming from a newer
            // version.
            case FileKind::Newer: return {QStringLiteral("PRAGMA user_version = 999")};
            case FileKind::UnknownMark: return {QStringLiteral("PRAGMA user_version = -3")};
            default:
                // As an earlier version made it: without the tables and the column that came later, and unmarked.
                return {QStringLiteral("DROP TABLE 线上开票处置记录"), QStringLiteral("DROP TABLE 线上开票标记"),
                        QStringLiteral("ALTER TABLE 票据 DROP COLUMN 核销记录号"),
                        QStringLiteral("PRAGMA user_version = 0")};
            }
        }();
        // Goes through the test's own connection, so none of the program's statements touch the
        // file before the login.
        onFile(path, change);
        break;
    }
    }
    QFile before(path);
    QVERIFY(before.open(QIODevice::ReadOnly));
    // The exact bytes before the login, compared afterwards to show a refused file is not written
    // to.
    const QByteArray bytes = before.readAll();
    before.close();
    QSettings s(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
    s.setValue(QStringLiteral("Embedded/DatabaseFile"), path);

    ScriptedPrompter prompter;
    // Logs in through the real window, so the prompt, the signals and the visibility are checked
    // as a user would meet them.
    FrmLogin w;
    QSignalSpy logged(&w, &FrmLogin::loggedIn);
    QSignalSpy ended(&w, &FrmLogin::programEndRequested);
    w.show();
    w.TxtUser->setText(QStringLiteral("1003"));
    w.txtPassword->setText(QStringLiteral("demo1003"));
    w.cmdOK->click();

    if (said.isEmpty()) {
        QVERIFY2(prompter.records.isEmpty(), qPrintable(prompter.texts().join(QLatin1Char('|'))));
        QCOMPARE(logged.size(), 1);
        // Closes the program's connection before the file is read through scalarOf's own
        // connection.
        ResetSession();
        // After the upgrade, the mark is 1, the dropped column is back, the marking table has its
        // 无法记录 column, and the disposal table exists with no rows.
        QCOMPARE(scalarOf(path, QStringLiteral("PRAGMA user_version")).toInt(), 1);
        QCOMPARE(
            scalarOf(path, QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('票据') WHERE name = '核销记录号'"))
                .toInt(),
            1);
        QCOMPARE(scalarOf(path, QStringLiteral(
                                    "SELECT COUNT(*) FROM pragma_table_info('线上开票标记') WHERE name = '无法记录'"))
                     .toInt(),
                 1);
        QCOMPARE(scalarOf(path, QStringLiteral("SELECT COUNT(*) FROM 线上开票处置记录")).toInt(), 0);
    } else {
        QCOMPARE(prompter.records.size(), 1);
        const QString text = prompter.records.at(0).text;
        // The message starts with the failure line, then "文件 " and the path, and it contains the
        // row's reason.
        QVERIFY2(text.startsWith(QStringLiteral("数据库连接失败!\n文件 ") + path) && text.contains(said),
                 qPrintable(text));
        QCOMPARE(prompter.records.at(0).title, QStringLiteral("连接提示"));
        QCOMPARE(logged.size(), 0);
        QCOMPARE(ended.size(), 0);
        // The window stays open for another try, and neither loggedIn nor programEndRequested was
        // emitted.
        QVERIFY(w.isVisible());
        QVERIFY(!session().SharedConnection.isOpen());
        ResetSession();
        QFile after(path);
        QVERIFY(after.open(QIODevice::ReadOnly));
        // Byte for byte the same file: nothing was upgraded or created in it.
        QVERIFY(after.readAll() == bytes);
    }
    s.remove(QStringLiteral("Embedded"));
}

// With a single post, clicking OK logs in at once: loggedIn fires and the dialog is accepted. The
// window need not be shown for this.
void TstLogin::windowOnePostLogsInAtOnce()
{
    prepareDb();
    ScriptedPrompter prompter;
    FrmLogin w;
    QSignalSpy logged(&w, &FrmLogin::loggedIn);
    w.TxtUser->setText(QStringLiteral("1002"));
    w.txtPassword->setText(QStringLiteral("pw2"));
    w.cmdOK->click();
    QCOMPARE(logged.count(), 1);
    QCOMPARE(w.result(), int(QDialog::Accepted));
    QCOMPARE(session().loginContext.LoginPostCode, QStringLiteral("P03"));
}

void TstLogin::windowSeveralPostsWaitsForDoubleClick()
{
    prepareDb();
    ScriptedPrompter prompter;
    FrmLogin w;
    // Shown so that isVisible reports whether the list and its label were revealed.
    w.show();
    QSignalSpy logged(&w, &FrmLogin::loggedIn);
    w.TxtUser->setText(QStringLiteral("1001"));
    w.txtPassword->setText(QStringLiteral("pw1"));
    w.cmdOK->click();
    QCOMPARE(logged.count(), 0);
    QVERIFY(w.List1->isVisible());
    QVERIFY(w.Label2->isVisible());
    QCOMPARE(w.List1->count(), 2);
    // Finds the row of the 出纳 item; the list's order is not fixed.
    const int row = w.List1->findItems(QStringLiteral("财务部 出纳(主要)"), Qt::MatchExactly)
                        .first()
                        ->listWidget()
                        ->row(w.List1->findItems(QStringLiteral("财务部 出纳(主要)"), Qt::MatchExactly).first());
    w.List1->setCurrentRow(row);
    // Calls the double-click slot directly with the row selected; it logs in with that row's post,
    // P01.
    w.List1_DblClick();
    QCOMPARE(logged.count(), 1);
    QCOMPARE(session().loginContext.LoginPostCode, QStringLiteral("P01"));
    // Going back to the user id hides the list again.
    FrmLogin again;
    again.show();
    again.List1->show();
    again.Label2->show();
    again.TxtUser->setFocus();
    // Delivers the focus change before the wait below.
    QApplication::processEvents();
    QTRY_VERIFY(!again.List1->isVisible());
    QVERIFY(!again.Label2->isVisible());
}

void TstLogin::windowDoubleClickWithoutSelectionDoesNothing()
{
    prepareDb();
    ScriptedPrompter prompter;
    FrmLogin w;
    QSignalSpy logged(&w, &FrmLogin::loggedIn);
    w.TxtUser->setText(QStringLiteral("1001"));
    w.txtPassword->setText(QStringLiteral("pw1"));
    w.cmdOK->click();
    // Clears the selection. The double-click slot then does nothing: no login, no post and no
    // prompt.
    w.List1->setCurrentRow(-1);
    w.List1_DblClick();
    QCOMPARE(logged.count(), 0);
    QCOMPARE(session().loginContext.LoginPostCode, QString());
    QVERIFY(prompter.records.isEmpty());
}

void TstLogin::windowEnterMovesFocus()
{
    FrmLogin w;
    w.show();
    // Waits until the window is exposed, so focus and key clicks reach it.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.activateWindow();
    w.TxtUser->setFocus();
    // Return in the user id field moves focus to the password, and Return there moves it to the OK
    // button; it does not submit.
    QTest::keyClick(w.TxtUser, Qt::Key_Return);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w.txtPassword));
    QTest::keyClick(w.txtPassword, Qt::Key_Return);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w.cmdOK));
}

void TstLogin::windowCancelEndsProgram()
{
    FrmLogin w;
    QSignalSpy ended(&w, &FrmLogin::programEndRequested);
    w.show();
    // Escape and the cancel button each emit programEndRequested exactly once.
    QTest::keyClick(&w, Qt::Key_Escape);
    QCOMPARE(ended.count(), 1);
    FrmLogin w2;
    QSignalSpy ended2(&w2, &FrmLogin::programEndRequested);
    w2.cmdCancel->click();
    QCOMPARE(ended2.count(), 1);
}

void TstLogin::windowSwitchTagOnlyCloses()
{
    prepareDb();
    ScriptedPrompter prompter;
    FrmLogin w;
    // With this Tag, a good login fills the context and accepts the dialog but does not emit
    // loggedIn.
    w.Tag = QStringLiteral("切换");
    QSignalSpy logged(&w, &FrmLogin::loggedIn);
    w.TxtUser->setText(QStringLiteral("1002"));
    w.txtPassword->setText(QStringLiteral("pw2"));
    w.cmdOK->click();
    QCOMPARE(logged.count(), 0);
    QCOMPARE(w.result(), int(QDialog::Accepted));
    QCOMPARE(session().loginContext.LoginEmployeeName, QStringLiteral("李四"));
}

// QTEST_MAIN creates the QApplication the windows need. The moc include is required because
// TstLogin is declared with Q_OBJECT in this .cpp file.
QTEST_MAIN(TstLogin)
#include "tst_login.moc"
