#pragma once
// A SQL Server stand-in on loopback (tds_peer.py beside this file) for tests that go through the real QODBC driver
// and FreeTDS: it answers the login, SQL batches, RPC calls and transaction requests from a script, and records
// everything that arrives, which the test then reads.

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class TdsPeer {
public:
    // One answer of the script: the first whose match (a Python regular expression, case ignored) is found in a
    // statement's text answers it. Column types: int, bigint, smallint, tinyint, bit, float, money, datetime,
    // decimal(p,s), nvarchar, nvarchar(max), varchar (sent in GBK), real.
    struct Answer {
        QString match;
        QList<QPair<QString, QString>> columns; // name, type
        QList<QVariantList> rows;               // QVariant() is NULL; dates as QDateTime or "yyyy-MM-dd HH:mm:ss"
        int rowCount = -1;                      // for a statement without columns; -1: none reported
        int errorNumber = 0;                    // 0: no error
        QString errorMessage;
        int errorAfterRows = 0; // the error comes after this many rows
        int errorSeverity = 16;
        bool errorRollsBack = false; // the server reports the transaction as rolled back (a deadlock victim)
        // The server goes away instead of answering: it closes the socket after this many rows (with the column list
        // when there are columns); -1: it answers. Only the first disconnectTimes statements that match are so
        // answered, the later ones as if it were -1.
        int disconnectAfterRows = -1;
        int disconnectTimes = 1;
        // The server hangs at the statement: it never answers it, nor the cancel that follows, and keeps the
        // connection open. Only the first holdTimes statements that match are held (-1: every one), later ones are
        // answered.
        int holdTimes = 0;
        // A slow server: the answer comes after that many seconds.
        double delaySeconds = 0;
        QList<Answer> more; // further results of the statement (their match unused)
        QJsonObject toJson() const;
    };

    TdsPeer();
    ~TdsPeer();
    TdsPeer(const TdsPeer &) = delete;
    TdsPeer &operator=(const TdsPeer &) = delete;

    void answer(const Answer &a) { m_answers.append(a); }
    // The server's collation: Chinese_PRC_CI_AS (code page 936), or Latin1_General_CI_AS when latin1 is true, with
    // which FreeTDS cannot send Chinese as VARCHAR.
    void setLatin1Collation(bool latin1) { m_latin1 = latin1; }
    // The tables the server says the database lacks when the program checks for its tables at a login (none: the
    // database has them all).
    void lackTables(const QStringList &tables) { m_missingTables = tables; }
    // Every login is refused with this error.
    void refuseLogin(int number, const QString &message);
    // A hung server: it takes every connection and never answers; each one is recorded as a "connect" event.
    void hang() { m_hang = true; }
    // A slow server: it takes every connection (recorded as a "connect" event) and answers only after that many
    // seconds.
    void answerAfter(double seconds) { m_answerAfter = seconds; }
    // The server goes away when the first `times` transaction requests of that kind ("commit", "rollback") arrive.
    void disconnectAtTransaction(const QString &request, int times = 1)
    {
        m_disconnectAt = QJsonObject{{QStringLiteral("request"), request}, {QStringLiteral("times"), times}};
    }

    // Starts listening on 127.0.0.1 (port 0: a free one), with the SQL Server Browser on UDP 1434 when asked.
    // False when it cannot (error() says why: the port is taken, say).
    bool start(quint16 port = 0, bool browser = false);
    quint16 port() const { return m_port; }
    QString error() const { return m_error; }

    // What arrived so far, in order; each has "event" and "connection" (see tds_peer.py).
    QList<QJsonObject> events(const QString &event = QString()) const;
    // The last login's record ("user", "password", "database", "tds_version", …); empty when none arrived.
    QJsonObject lastLogin() const;
    // The texts of the SQL batches.
    QStringList batches() const;
    // The RPC calls ("proc", "statement", "values": [{"name", "type", "declared", "value"}], …).
    QList<QJsonObject> rpcs() const;
    // Every statement text in order, batch or RPC, with what it went as: "batch: SET …", "sp_cursoropen: SET …".
    QStringList statements() const;

    // Why the wire tests cannot run here (no QODBC driver or no FreeTDS), or empty.
    static QString missingDriver();
    // A provider string for this peer's port as the program's settings build it.
    QString connectionString(const QString &user, const QString &password, const QString &database) const;

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QProcess m_process;
    QList<Answer> m_answers;
    QJsonObject m_loginError;
    QStringList m_missingTables;
    QJsonObject m_disconnectAt;
    bool m_latin1 = false;
    bool m_hang = false;
    double m_answerAfter = 0;
    quint16 m_port = 0;
    QString m_error;
};
