#include "TdsPeer.h"

#include "Database.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSqlDatabase>

#ifndef BILLS_TDS_PEER_PYTHON
#define BILLS_TDS_PEER_PYTHON "python3"
#endif

QJsonObject TdsPeer::Answer::toJson() const
{
    QJsonObject o{{QStringLiteral("match"), match}};
    if (!columns.isEmpty()) {
        QJsonArray cols;
        for (const auto &c : columns)
            cols.append(QJsonObject{{QStringLiteral("name"), c.first}, {QStringLiteral("type"), c.second}});
        o.insert(QStringLiteral("columns"), cols);
        QJsonArray rs;
        for (const QVariantList &row : rows) {
            QJsonArray r;
            for (const QVariant &v : row) {
                if (v.isNull() || !v.isValid())
                    r.append(QJsonValue::Null);
                else if (v.typeId() == QMetaType::QDateTime)
                    r.append(v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
                else
                    r.append(QJsonValue::fromVariant(v));
            }
            rs.append(r);
        }
        o.insert(QStringLiteral("rows"), rs);
    }
    if (rowCount >= 0)
        o.insert(QStringLiteral("rowcount"), rowCount);
    if (errorNumber != 0)
        o.insert(QStringLiteral("error"), QJsonObject{{QStringLiteral("number"), errorNumber},
                                                      {QStringLiteral("message"), errorMessage},
                                                      {QStringLiteral("after_rows"), errorAfterRows},
                                                      {QStringLiteral("severity"), errorSeverity},
                                                      {QStringLiteral("rollback"), errorRollsBack}});
    if (!more.isEmpty()) {
        QJsonArray following;
        for (const Answer &a : more)
            following.append(a.toJson());
        o.insert(QStringLiteral("more"), following);
    }
    if (disconnectAfterRows >= 0)
        o.insert(QStringLiteral("disconnect"), QJsonObject{{QStringLiteral("after_rows"), disconnectAfterRows},
                                                           {QStringLiteral("times"), disconnectTimes}});
    if (holdTimes > 0)
        o.insert(QStringLiteral("hold"), QJsonObject{{QStringLiteral("times"), holdTimes}});
    else if (holdTimes < 0)
        o.insert(QStringLiteral("hold"), QJsonObject{});
    if (delaySeconds > 0)
        o.insert(QStringLiteral("delay"), delaySeconds);
    return o;
}

TdsPeer::TdsPeer() : m_dir(std::make_unique<QTemporaryDir>())
{
}

TdsPeer::~TdsPeer()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.closeWriteChannel(); // the peer ends when its input closes
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
}

void TdsPeer::refuseLogin(int number, const QString &message)
{
    m_loginError = QJsonObject{{QStringLiteral("number"), number}, {QStringLiteral("message"), message}};
}

bool TdsPeer::start(quint16 port, bool browser)
{
    QJsonArray answers;
    // The login's check of the program's tables comes first, so that no answer of the test meant for its own
    // statements (one that matches every SELECT, say) answers it.
    Answer tables;
    tables.match = QStringLiteral("OBJECT_ID\\(QUOTENAME\\(");
    tables.columns = {{QStringLiteral("name"), QStringLiteral("nvarchar")}};
    for (const QString &name : m_missingTables)
        tables.rows << QVariantList{name};
    answers.append(tables.toJson());
    for (const Answer &a : m_answers)
        answers.append(a.toJson());
    QJsonObject script{{QStringLiteral("statements"), answers}};
    if (m_latin1)
        script.insert(QStringLiteral("collation"), QStringLiteral("latin1"));
    if (!m_loginError.isEmpty())
        script.insert(QStringLiteral("login_error"), m_loginError);
    if (m_hang)
        script.insert(QStringLiteral("hang"), true);
    if (m_answerAfter > 0)
        script.insert(QStringLiteral("answer_after"), m_answerAfter);
    if (!m_disconnectAt.isEmpty())
        script.insert(QStringLiteral("disconnect_at_transaction"), m_disconnectAt);
    const QString scriptPath = m_dir->filePath(QStringLiteral("script.json"));
    QFile f(scriptPath);
    if (!f.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write %1").arg(scriptPath);
        return false;
    }
    f.write(QJsonDocument(script).toJson());
    f.close();

    QStringList args{QStringLiteral(BILLS_TESTS_SOURCE_DIR "/support/tds_peer.py"),
                     QStringLiteral("--script"),
                     scriptPath,
                     QStringLiteral("--record"),
                     m_dir->filePath(QStringLiteral("record.jsonl")),
                     QStringLiteral("--port"),
                     QString::number(port)};
    if (browser)
        args << QStringLiteral("--browser");
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(BILLS_TDS_PEER_PYTHON), args);
    if (!m_process.waitForStarted(30000)) {
        m_error = QStringLiteral("the peer did not start: %1").arg(m_process.errorString());
        return false;
    }
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(30000)) {
            m_error = QStringLiteral("the peer said nothing");
            return false;
        }
    }
    const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
    if (!line.startsWith(QLatin1String("LISTENING "))) {
        m_error = line;
        m_process.closeWriteChannel();
        m_process.waitForFinished(3000);
        return false;
    }
    m_port = line.mid(10).toUShort();
    return true;
}

QList<QJsonObject> TdsPeer::events(const QString &event) const
{
    QList<QJsonObject> out;
    QFile f(m_dir->filePath(QStringLiteral("record.jsonl")));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (event.isEmpty() || o.value(QStringLiteral("event")).toString() == event)
            out.append(o);
    }
    return out;
}

QJsonObject TdsPeer::lastLogin() const
{
    const auto logins = events(QStringLiteral("login"));
    return logins.isEmpty() ? QJsonObject() : logins.last();
}

QStringList TdsPeer::batches() const
{
    QStringList out;
    for (const QJsonObject &o : events(QStringLiteral("batch")))
        out << o.value(QStringLiteral("text")).toString();
    return out;
}

QList<QJsonObject> TdsPeer::rpcs() const
{
    return events(QStringLiteral("rpc"));
}

QStringList TdsPeer::statements() const
{
    QStringList out;
    for (const QJsonObject &o : events()) {
        const QString event = o.value(QStringLiteral("event")).toString();
        if (event == QLatin1String("batch"))
            out << QStringLiteral("batch: ") + o.value(QStringLiteral("text")).toString();
        else if (event == QLatin1String("rpc"))
            out << o.value(QStringLiteral("proc")).toString() + QStringLiteral(": ")
                       + o.value(QStringLiteral("statement")).toString();
    }
    return out;
}

QString TdsPeer::missingDriver()
{
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QODBC")))
        return QStringLiteral("Qt's ODBC driver (libqt6sql6-odbc) is not installed");
    const QString driver = installedFreeTdsDriver();
    if (!QFileInfo(driver).isAbsolute() || !QFileInfo::exists(driver))
        return QStringLiteral("FreeTDS's ODBC driver (tdsodbc) is not installed");
    return QString();
}

QString TdsPeer::connectionString(const QString &user, const QString &password, const QString &database) const
{
    auto quoted = [](QString v) {
        return QLatin1Char('"') + v.replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"');
    };
    return QStringLiteral("Provider=SQLOLEDB.1;Password=%1;Persist Security Info=False;User ID=%2;Initial "
                          "Catalog=%3;Data Source='127.0.0.1,%4'")
        .arg(quoted(password), quoted(user), quoted(database))
        .arg(m_port);
}
