#include "EmbeddedDatabase.h"

#include "Database.h"
#include "PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// The scripts are compiled into the core library; a static library needs its resources registered by hand.
static void ensureResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(schema);
        return true;
    }();
    (void)done;
}

static QString resourceText(const QString &path)
{
    ensureResources();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw DbError(QStringLiteral("缺少资源 %1").arg(path));
    return QString::fromUtf8(f.readAll());
}

void EmbeddedDatabase::runScript(QSqlDatabase db, const QString &script)
{
    Transaction tx(db);
    QString statement;
    const QStringList lines = script.split(QLatin1Char('\n'));
    for (const QString &rawLine : lines) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1String("--")))
            continue;
        statement += rawLine + QLatin1Char('\n');
        if (line.endsWith(QLatin1Char(';'))) {
            SqlQuery q(db);
            try {
                q.exec(statement);
            } catch (const DbError &e) {
                throw DbError(e.description() + QStringLiteral("\n") + statement.left(200), e.number());
            }
            statement.clear();
        }
    }
    if (!statement.trimmed().isEmpty()) {
        SqlQuery q(db);
        q.exec(statement);
    }
    tx.commit();
}

void EmbeddedDatabase::createSchema(QSqlDatabase db)
{
    runScript(db, resourceText(QStringLiteral(":/schema/schema.sql")));
}

void EmbeddedDatabase::seedDemo(QSqlDatabase db)
{
    runScript(db, resourceText(QStringLiteral(":/schema/demo_seed.sql")));
}

void EmbeddedDatabase::createDemoFile(const QString &path)
{
    // The company's books: the file and its journals (SQLite gives them the file's mode) for the user alone.
    PrivateFiles::makeFolder(QFileInfo(path).absolutePath(), false);
    const QString temp = path + QStringLiteral(".creating");
    QFile::remove(temp);
    QFile::remove(temp + QStringLiteral("-journal"));
    if (!PrivateFiles::createFile(temp))
        throw DbError(QStringLiteral("无法创建数据库文件 %1").arg(path));
    const QString name = QStringLiteral("embedded-create");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(temp);
        if (!db.open())
            throw DbError(QStringLiteral("无法创建数据库文件 %1").arg(path));
        try {
            createSchema(db);
            seedDemo(db);
        } catch (...) {
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            QFile::remove(temp);
            throw;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (!QFile::rename(temp, path)) {
        QFile::remove(temp);
        throw DbError(QStringLiteral("无法创建数据库文件 %1").arg(path));
    }
}
