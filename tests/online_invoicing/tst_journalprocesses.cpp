// The journal of issued invoices kept through two running copies of the program: two real processes (this test
// started again as a writer) add and remove entries of one journal at the same time, and none is lost or revived.

#include "IssuedInvoiceJournal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

constexpr int PerProcess = 120;

IssuedInvoice entry(const QString &id)
{
    IssuedInvoice e;
    e.id = id;
    e.database = QStringLiteral("sqlite:/test.db");
    e.orderNumber = id;
    e.bookNumber = QStringLiteral("044031900111");
    e.billNumber = id;
    e.panel.orderNumber = id;
    e.panel.invoiceDate = QDate(2024, 5, 20);
    return e;
}

QString idOf(const QString &prefix, int n)
{
    return QStringLiteral("%1-%2").arg(prefix).arg(n);
}

// The writer: "--journal add|remove <path> <prefix> <count>". Adds (or removes) the entries <prefix>-0 ... one
// change at a time. 0 when every change was saved.
int journalWriter(const QStringList &args)
{
    if (args.size() != 6)
        return 2;
    IssuedInvoiceJournal journal(args.at(3));
    const QString prefix = args.at(4);
    const int n = args.at(5).toInt();
    for (int i = 0; i < n; ++i) {
        QString error;
        const bool ok = args.at(2) == QLatin1String("add") ? journal.add(entry(idOf(prefix, i)), &error)
                                                           : journal.remove(idOf(prefix, i), &error);
        if (!ok) {
            fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
    }
    return 0;
}

} // namespace

class TstJournalProcesses : public QObject {
    Q_OBJECT
private slots:
    void twoProcessesAddingKeepEveryEntry();
    void addsAndRemovesAtOnceLoseNothing();

private:
    // Starts the writers at once and waits for both.
    static void runWriters(const QList<QStringList> &writers);
    static QSet<QString> ids(const QString &path);
};

void TstJournalProcesses::runWriters(const QList<QStringList> &writers)
{
    QList<QProcess *> running;
    for (const QStringList &args : writers) {
        auto *p = new QProcess;
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--journal")} + args);
        running << p;
    }
    for (QProcess *p : running) {
        QVERIFY(p->waitForStarted());
        QVERIFY(p->waitForFinished(300000));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
    }
    qDeleteAll(running);
}

QSet<QString> TstJournalProcesses::ids(const QString &path)
{
    QList<IssuedInvoice> entries;
    QString error;
    if (!IssuedInvoiceJournal(path).load(&entries, &error))
        qWarning() << error;
    QSet<QString> found;
    for (const IssuedInvoice &e : entries)
        found.insert(e.id);
    if (found.size() != entries.size())
        qWarning() << "duplicate entries:" << entries.size() - found.size();
    return found;
}

void TstJournalProcesses::twoProcessesAddingKeepEveryEntry()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("issued-invoices.json"));
    const QString n = QString::number(PerProcess);
    runWriters(
        {{QStringLiteral("add"), path, QStringLiteral("a"), n}, {QStringLiteral("add"), path, QStringLiteral("b"), n}});
    QSet<QString> expected;
    for (int i = 0; i < PerProcess; ++i)
        expected << idOf(QStringLiteral("a"), i) << idOf(QStringLiteral("b"), i);
    QCOMPARE(ids(path), expected);
    // The owner's alone, and no temporary file left behind.
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0600u);
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden), QStringList());
}

void TstJournalProcesses::addsAndRemovesAtOnceLoseNothing()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("issued-invoices.json"));
    const QString n = QString::number(PerProcess);
    // Entries recorded meanwhile go while the other copy keeps new ones.
    IssuedInvoiceJournal journal(path);
    for (int i = 0; i < PerProcess; ++i) {
        QString error;
        QVERIFY2(journal.add(entry(idOf(QStringLiteral("old"), i)), &error), qPrintable(error));
    }
    runWriters({{QStringLiteral("add"), path, QStringLiteral("new"), n},
                {QStringLiteral("remove"), path, QStringLiteral("old"), n}});
    QSet<QString> expected;
    for (int i = 0; i < PerProcess; ++i)
        expected << idOf(QStringLiteral("new"), i);
    QCOMPARE(ids(path), expected);
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--journal") == 0)
        return journalWriter(app.arguments());
    TstJournalProcesses test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_journalprocesses.moc"
