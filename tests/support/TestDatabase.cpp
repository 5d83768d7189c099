#include "TestDatabase.h"

#include "Database.h"
#include "DialectEmulation.h"
#include "EmbeddedDatabase.h"
#include "Session.h"

#include <QSettings>
#include <QStandardPaths>
#include <QUuid>

TestDatabase::TestDatabase(Content content) : m_dir(std::make_unique<QTemporaryDir>())
{
    m_path = m_dir->filePath(QStringLiteral("test.db"));
    m_name = QStringLiteral("testdb-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    d.setDatabaseName(m_path);
    if (!d.open())
        throw DbError(QStringLiteral("cannot open test database"));
    const UnrecordedStatements embeddedOnly; // the embedded database's own schema and demo rows
    EmbeddedDatabase::createSchema(d);
    if (content == DemoSeed)
        EmbeddedDatabase::seedDemo(d);
}

TestDatabase::~TestDatabase()
{
    if (session().SharedConnection.database().databaseName() == m_path)
        session().SharedConnection.close();
    {
        QSqlDatabase d = QSqlDatabase::database(m_name, false);
        d.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

QSqlDatabase TestDatabase::db() const
{
    return QSqlDatabase::database(m_name, false);
}

QString TestDatabase::connectionString() const
{
    return QStringLiteral("Provider=SQLite;Data Source='") + m_path + QLatin1Char('\'');
}

void TestDatabase::exec(const QString &sql, std::initializer_list<QVariant> values)
{
    const UnrecordedStatements testsOwn;
    SqlQuery q(db());
    q.exec(sql, values);
}

QVariant TestDatabase::scalar(const QString &sql, std::initializer_list<QVariant> values)
{
    const UnrecordedStatements testsOwn;
    SqlQuery q(db());
    q.exec(sql, values);
    return q.first() ? q.value(0) : QVariant();
}

void TestDatabase::installAsSession()
{
    UseIsolatedSettings();
    QSettings s(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
    s.setValue(QStringLiteral("Embedded/DatabaseFile"), m_path);
    session().ConnectionString = connectionString();
    session().SharedConnection.open(session().ConnectionString);
}

void UseIsolatedSettings()
{
    // Each test process keeps its settings in a folder of its own, so tests running side by side never share them.
    static QTemporaryDir settingsDir;
    static bool once = false;
    if (!once) {
        once = true;
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    }
    QSettings s(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
    s.remove(QStringLiteral("DBConfig"));
    s.remove(QStringLiteral("Login"));
    s.remove(QStringLiteral("Embedded"));
}

void ResetSession()
{
    Session &s = session();
    s.loginContext.clear();
    s.CompanyTitle.clear();
    s.ProjectAuditRight = false;
    s.ConnectionString.clear();
    s.HostConnectionString.clear();
    s.SharedConnection.close();
}
