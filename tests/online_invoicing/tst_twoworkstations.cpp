// Two workstations on one database: this test is workstation B, with the real online invoicing window; workstation
// A is this test started again as a process of its own, with a data folder of its own, which issues e-invoices
// through its own window while the database refuses their recording. B sees each invoice with its number, can
// neither release nor post it again, and records it once the refusal has passed; A's journal ends empty.

#include "AnsweringPrompter.h"
#include "FlexGrid.h"
#include "FrmOnlineInvoicing.h"
#include "InvoiceGuard.h"
#include "OnlineOrders.h"
#include "OnlineOrdersFixture.h"
#include "Prompter.h"
#include "TestDatabase.h"

#include "../fakes/FakeEInvoiceService.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace OnlineOrdersFixture;

namespace {

QString listState(FrmOnlineInvoicing &w, const QString &order)
{
    FlexGridModel *list = w.orderGrid();
    for (int r = 1; r < list->Rows(); ++r)
        if (list->cellText(r, OrderListColumns::OrderNumber) == order)
            return list->cellText(r, OrderListColumns::Tick);
    return QStringLiteral("(not listed)");
}

void tick(FrmOnlineInvoicing &w, const QString &order)
{
    FlexGridModel *list = w.orderGrid();
    for (int r = 1; r < list->Rows(); ++r) {
        if (list->cellText(r, OrderListColumns::OrderNumber) != order)
            continue;
        list->setRow(r);
        list->setCol(OrderListColumns::Tick);
        w.MSFlexGrid1_Click();
        return;
    }
}

std::unique_ptr<FrmOnlineInvoicing> openWindow(const QString &journal, int retryMs)
{
    auto w = std::make_unique<FrmOnlineInvoicing>();
    w->JournalFile = journal;
    w->EInvoicePauseMs = 0;
    w->JournalRetryMs = retryMs;
    w->Form_Load();
    for (int i = 0; i < w->Combo1->count(); ++i)
        if (ChosenOfficeCode(w->Combo1->itemText(i)) == QLatin1String("GY01"))
            w->Combo1->setCurrentIndex(i);
    w->Combo1_Click();
    w->Option3[int(InvoiceMethod::EInvoice)]->setChecked(true);
    w->show();
    return w;
}

// Workstation A: "--workstation-a <database file> <order>". Its journal is the one of its user's data folder (HOME
// as the test gives it). Issues the order through the window and prints what it was told. 0 when the run ended.
int workstationA(const QStringList &args)
{
    if (args.size() != 4)
        return 2;
    UseIsolatedSettings();
    QSettings(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"))
        .setValue(QStringLiteral("Embedded/DatabaseFile"), args.at(2));
    session().ConnectionString = QStringLiteral("Provider=SQLite;Data Source='%1'").arg(args.at(2));
    session().SharedConnection.open(session().ConnectionString);
    login();
    AnsweringPrompter prompter;
    auto w = openWindow({}, 3600000);
    tick(*w, args.at(3));
    w->Text4->setText(QString::number(BuyerCount(*w->buyerGrid())));
    w->Command3_Click();
    QDeadlineTimer deadline(60000);
    while (w->runActive() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const bool ended = !w->runActive();
    w.reset();
    for (const QString &text : prompter.texts())
        printf("%s\n----\n", qPrintable(text));
    printf("journal: %s\n", qPrintable(IssuedInvoiceJournal::defaultPath()));
    fflush(stdout);
    return ended ? 0 : 1;
}

int count(TestDatabase &db, const QString &sql, std::initializer_list<QVariant> values = {})
{
    return db.scalar(sql, values).toInt();
}

} // namespace

class TstTwoWorkstations : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void anInvoiceIssuedOnOneIsRecordedOnceByTheOther_data();
    void anInvoiceIssuedOnOneIsRecordedOnceByTheOther();
    void cleanupTestCase();

private:
    QList<qint64> m_recordedAfterMs;
};

void TstTwoWorkstations::initTestCase()
{
    UseIsolatedSettings();
}

void TstTwoWorkstations::anInvoiceIssuedOnOneIsRecordedOnceByTheOther_data()
{
    QTest::addColumn<bool>("byTimer");
    for (int round = 1; round <= 3; ++round) {
        QTest::addRow("recorded by the timer, round %d", round) << true;
        QTest::addRow("recorded by the run, round %d", round) << false;
    }
}

void TstTwoWorkstations::anInvoiceIssuedOnOneIsRecordedOnceByTheOther()
{
    QFETCH(bool, byTimer);
    TestDatabase db;
    seedWindowDatabase(db);
    FakeEInvoiceService service;
    QVERIFY(service.isListening());
    useEInvoiceService(db, service.url());
    // The database refuses the recording as a busy one would: the invoice waits on its mark.
    db.exec(QStringLiteral("CREATE TRIGGER refusing BEFORE INSERT ON 票据开票数据 BEGIN "
                           "SELECT RAISE(ABORT, 'database is locked'); END"));
    QTemporaryDir homeA, folderB;
    QVERIFY(homeA.isValid() && folderB.isValid());
    const QString journalB = folderB.filePath(QStringLiteral("issued-invoices.json"));
    AnsweringPrompter prompter;
    auto w = openWindow(journalB, byTimer ? 100 : 3600000);

    // Workstation A issues A001 in a process of its own.
    QProcess a;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), homeA.path());
    env.remove(QStringLiteral("XDG_DATA_HOME"));
    a.setProcessEnvironment(env);
    a.setProcessChannelMode(QProcess::MergedChannels);
    a.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--workstation-a"), db.path(), QStringLiteral("A001")});
    QVERIFY(a.waitForStarted(30000));
    QTRY_VERIFY_WITH_TIMEOUT(a.state() == QProcess::NotRunning, 120000);
    const QString saidOnA = QString::fromUtf8(a.readAll());
    QCOMPARE(a.exitStatus(), QProcess::NormalExit);
    QVERIFY2(a.exitCode() == 0, qPrintable(saidOnA));
    QCOMPARE(service.requests().size(), 1);
    QVERIFY2(saidOnA.contains(QStringLiteral("已记在该订单的开票标记上")), qPrintable(saidOnA));
    const QString journalA = saidOnA.section(QStringLiteral("journal: "), 1).trimmed();
    QVERIFY2(!journalA.isEmpty() && journalA != journalB, qPrintable(journalA));
    const QString number =
        db.scalar(QStringLiteral("SELECT 发票号码 FROM 线上开票标记 WHERE 交易订单号 = 'A001'")).toString();
    QVERIFY(!number.isEmpty());

    // B shows it with its number; a click neither asks to release it nor ticks it.
    w->Combo1_Click();
    QCOMPARE(listState(*w, QStringLiteral("A001")), QStringLiteral("已开票，待记录（发票号码 %1）").arg(number));
    prompter.clear();
    tick(*w, QStringLiteral("A001"));
    QCOMPARE(BuyerCount(*w->buyerGrid()), 0);
    QVERIFY2(prompter.texts().join(QLatin1Char('\n')).contains(number)
                 && !prompter.texts().join(QLatin1Char('\n')).contains(QStringLiteral("解除标记吗")),
             qPrintable(prompter.texts().join(QStringLiteral("\n----\n"))));
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 线上开票标记 WHERE 交易订单号 = 'A001'")), 1);
    // Nor does B post it again, put into its buyer list as a list read before would have.
    OnlineOrder o;
    o.orderNumber = QStringLiteral("A001");
    o.account = QStringLiteral("1");
    o.amount = Money::fromVariant(QStringLiteral("300.00"));
    AddOrderToBuyerGrid(*w->buyerGrid(), sharedDb(), o);
    w->Text4->setText(QStringLiteral("1"));
    w->Command3_Click();
    QTRY_VERIFY_WITH_TIMEOUT(!w->runActive(), 20000);
    QCOMPARE(service.requests().size(), 1);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 票据编号 = ?"), {number}), 0);

    // The refusal passes: B records it by itself (its timer), or when its clerk presses 开票处理.
    db.exec(QStringLiteral("DROP TRIGGER refusing"));
    QElapsedTimer passed;
    passed.start();
    if (!byTimer) {
        ClearBuyerGrid(*w->buyerGrid());
        tick(*w, QStringLiteral("A002"));
        QCOMPARE(BuyerCount(*w->buyerGrid()), 1);
        w->Text4->setText(QStringLiteral("1"));
        w->Command3_Click();
        QTRY_VERIFY_WITH_TIMEOUT(!w->runActive(), 20000);
    }
    QTRY_VERIFY_WITH_TIMEOUT(count(db, QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 票据编号 = ?"), {number}) == 1,
                             30000);
    m_recordedAfterMs << passed.elapsed();
    // Once: one bill, its lines, every charge carrying it, the mark gone; nothing waits on either workstation.
    QTRY_COMPARE_WITH_TIMEOUT(count(db, QStringLiteral("SELECT COUNT(*) FROM 线上开票标记 WHERE 交易订单号 = 'A001'")),
                              0, 10000);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 票据编号 = ?"), {number}), 1);
    QCOMPARE(
        count(db, QStringLiteral("SELECT COUNT(*) FROM WYZJ WHERE 交易订单号 = 'A001' AND 发票号码 = ?"), {number}), 3);
    QVERIFY(count(db, QStringLiteral("SELECT COUNT(*) FROM 票据开票数据 WHERE 票据编号 = ?"), {number}) >= 1);
    QList<IssuedInvoice> left;
    QString error;
    QVERIFY(IssuedInvoiceJournal(journalA).load(&left, &error));
    QVERIFY(left.isEmpty());
    QVERIFY(IssuedInvoiceJournal(journalB).load(&left, &error));
    QVERIFY(left.isEmpty());
    QCOMPARE(service.requests().size(), byTimer ? 1 : 2);
    w.reset();
}

void TstTwoWorkstations::cleanupTestCase()
{
    if (m_recordedAfterMs.isEmpty())
        return;
    QList<qint64> ms = m_recordedAfterMs;
    std::sort(ms.begin(), ms.end());
    qInfo("recorded by the other workstation after the refusal passed: %d invoices, %lld..%lld ms (median %lld ms)",
          int(ms.size()), ms.first(), ms.last(), ms.at(ms.size() / 2));
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--workstation-a") == 0)
        return workstationA(app.arguments());
    TstTwoWorkstations test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_twoworkstations.moc"
