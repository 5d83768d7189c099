#include "EmbeddedDatabase.h"

#include "Database.h"
#include "PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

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

// Marks the file as the program's, of this version (an embedded-only statement: it goes around SqlQuery).
static void markVersion(QSqlDatabase db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA user_version = %1").arg(EmbeddedDatabase::SchemaVersion)))
        throw Db::error(q.lastError());
}

void EmbeddedDatabase::createSchema(QSqlDatabase db)
{
    runScript(db, resourceText(QStringLiteral(":/schema/schema.sql")));
    markVersion(db);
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

// ---------------------------------------------------------------- the program's files and their versions

// The tables that came with later versions: a file of an earlier one is given them (checkAndUpgrade).
static const QStringList &laterTables()
{
    static const QStringList tables{QStringLiteral("线上开票标记"), QStringLiteral("线上开票处置记录")};
    return tables;
}

QStringList EmbeddedDatabase::requiredTables()
{
    static const QStringList tables = [] {
        QStringList names;
        static const QRegularExpression create(QStringLiteral("^\\s*CREATE TABLE\\s+([^\\s(]+)"),
                                               QRegularExpression::MultilineOption
                                                   | QRegularExpression::CaseInsensitiveOption);
        auto it = create.globalMatch(resourceText(QStringLiteral(":/schema/schema.sql")));
        while (it.hasNext()) {
            const QString name = it.next().captured(1);
            if (!laterTables().contains(name))
                names << name;
        }
        return names;
    }();
    return tables;
}

// Runs an embedded-only statement of the check or the upgrade; throws DbError when it fails.
static QSqlQuery run(QSqlDatabase db, const QString &sql)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(sql))
        throw Db::error(q.lastError());
    return q;
}

static bool hasColumn(QSqlDatabase db, const QString &table, const QString &column)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT 1 FROM pragma_table_info(?) WHERE name = ?"));
    q.addBindValue(table);
    q.addBindValue(column);
    if (!q.exec())
        throw Db::error(q.lastError());
    return q.next();
}

static bool hasObject(QSqlDatabase db, const QString &type, const QString &name)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = ? AND name = ?"));
    q.addBindValue(type);
    q.addBindValue(name);
    if (!q.exec())
        throw Db::error(q.lastError());
    return q.next();
}

// The columns of the order marks that came after the table: whether the outcome is unknown, and the invoice issued
// for the order.
static const std::pair<const char *, const char *> kMarkColumns[] = {
    {"结果不明", "INTEGER NOT NULL DEFAULT 0"},
    {"条目", "TEXT"},
    {"发票代码", "TEXT"},
    {"发票号码", "TEXT"},
    {"开票金额", "TEXT"},
    {"开票时间", "TEXT"},
    {"开票内容", "TEXT"},
    {"记录失败", "TEXT"},
    {"无法记录", "INTEGER NOT NULL DEFAULT 0"},
};

// What came after the earliest version (columns, tables, indexes) and the file lacks; a file made by this version has
// it all.
static bool lacksLaterParts(QSqlDatabase db)
{
    if (!hasColumn(db, QStringLiteral("票据"), QStringLiteral("核销记录号"))
        || !hasObject(db, QStringLiteral("table"), QStringLiteral("线上开票标记"))
        || !hasObject(db, QStringLiteral("table"), QStringLiteral("线上开票处置记录"))
        || !hasObject(db, QStringLiteral("index"), QStringLiteral("ix_线上开票处置记录_订单"))
        || !hasObject(db, QStringLiteral("index"), QStringLiteral("ix_票据核销记录_组"))
        || !hasObject(db, QStringLiteral("index"), QStringLiteral("ix_票据核销记录_字")))
        return true;
    for (const auto &[name, type] : kMarkColumns)
        if (!hasColumn(db, QStringLiteral("线上开票标记"), QString::fromUtf8(name)))
            return true;
    return false;
}

// Brings a file of an earlier version to this one: the columns, tables and indexes that came later, then the mark.
static void upgrade(QSqlDatabase db)
{
    // The bills name the write-off that stamped them, so that write-offs and their undo work as on a new file.
    if (!hasColumn(db, QStringLiteral("票据"), QStringLiteral("核销记录号")))
        run(db, QStringLiteral("ALTER TABLE 票据 ADD COLUMN 核销记录号 TEXT COLLATE NOCASE"));
    // The tables that mark the online orders being invoiced (and whether an order's outcome is unknown) and keep the
    // settling of issued invoices that could never be recorded.
    run(db, QStringLiteral("CREATE TABLE IF NOT EXISTS 线上开票标记 (ID INTEGER PRIMARY KEY AUTOINCREMENT, "
                           "交易订单号 TEXT NOT NULL COLLATE NOCASE, 管理处 TEXT COLLATE NOCASE, 开票方式 TEXT, "
                           "工作站 TEXT, 操作员 TEXT, 标记时间 TEXT, 结果不明 INTEGER NOT NULL DEFAULT 0, "
                           "CONSTRAINT uq_线上开票标记_订单 UNIQUE (交易订单号))"));
    for (const auto &[name, type] : kMarkColumns) {
        const QString column = QString::fromUtf8(name);
        if (!hasColumn(db, QStringLiteral("线上开票标记"), column))
            run(db, QStringLiteral("ALTER TABLE 线上开票标记 ADD COLUMN %1 %2").arg(column, QString::fromUtf8(type)));
    }
    run(db, QStringLiteral("CREATE TABLE IF NOT EXISTS 线上开票处置记录 (ID INTEGER PRIMARY KEY AUTOINCREMENT, "
                           "交易订单号 TEXT NOT NULL COLLATE NOCASE, 条目 TEXT NOT NULL, 处置方式 TEXT NOT NULL, "
                           "发票 TEXT NOT NULL, 内容 TEXT NOT NULL, 操作员 TEXT, 工作站 TEXT, "
                           "处置时间 TEXT NOT NULL)"));
    run(db, QStringLiteral("CREATE INDEX IF NOT EXISTS ix_线上开票处置记录_订单 ON 线上开票处置记录 (交易订单号)"));
    // A group's write-off records in a period are found through the group, not among every group's records.
    run(db, QStringLiteral("CREATE INDEX IF NOT EXISTS ix_票据核销记录_组 ON 票据核销记录 (管理人ID, 核销日期)"));
    // The next write-off number of a prefix is read from the index, not from every record.
    run(db, QStringLiteral("CREATE INDEX IF NOT EXISTS ix_票据核销记录_字 ON 票据核销记录 (字, 流水号)"));
    markVersion(db);
}

void EmbeddedDatabase::checkAndUpgrade(QSqlDatabase db, const QString &path)
{
    // SQLite opens any file and reads it only at the first statement: read the catalogue now, so that a file that is
    // no database fails here, not later in every window.
    QSet<QString> present; // SQLite's names compare without case
    int version = 0;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"))) {
            const QString why = q.lastError().databaseText();
            throw DbError(QStringLiteral("文件 %1 不是有效的数据库%2")
                              .arg(path, why.isEmpty() ? QString() : QStringLiteral("（%1）").arg(why)));
        }
        while (q.next())
            present.insert(q.value(0).toString().toCaseFolded());
        if (q.lastError().isValid())
            throw DbError(QStringLiteral("文件 %1 不是有效的数据库（%2）").arg(path, q.lastError().databaseText()));
        q.finish();
        QSqlQuery v = run(db, QStringLiteral("PRAGMA user_version"));
        version = v.next() ? v.value(0).toInt() : 0;
    }
    const QString notOurs = QStringLiteral("文件 %1 不是本系统的数据库：").arg(path);
    const QString check = QStringLiteral("请检查数据库设置中的数据库文件是否选对。");
    if (present.isEmpty())
        throw DbError(notOurs + QStringLiteral("其中没有任何数据表。") + check);
    QStringList missing;
    for (const QString &table : requiredTables())
        if (!present.contains(table.toCaseFolded()))
            missing << table;
    if (missing.size() == requiredTables().size())
        throw DbError(notOurs + QStringLiteral("其中没有本系统的任何数据表（如“员工档案”“票据”）。") + check);
    if (!missing.isEmpty())
        throw DbError(notOurs
                      + QStringLiteral("其中缺少本系统需要的数据表：%1。").arg(missing.join(QStringLiteral("、")))
                      + check);
    if (version < 0)
        throw DbError(notOurs + QStringLiteral("其版本标记 %1 不是本系统所用的。").arg(version) + check);
    if (version > SchemaVersion)
        throw DbError(QStringLiteral("文件 %1 由更新版本的程序创建（数据库版本 %2，本程序只能使用版本 %3 及以前的），"
                                     "本程序不能使用它。请安装更新版本的程序后再登录。")
                          .arg(path)
                          .arg(version)
                          .arg(SchemaVersion));
    if (version == SchemaVersion && !lacksLaterParts(db))
        return;
    // An earlier version's file: brought up to date as a whole or not at all. It waits, as every writer does, for a
    // workstation that is saving.
    run(db, QStringLiteral("BEGIN IMMEDIATE"));
    try {
        upgrade(db);
        run(db, QStringLiteral("COMMIT"));
    } catch (const DbError &) {
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}
