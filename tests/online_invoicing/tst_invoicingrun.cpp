/*
 * Tests the batch e-invoice run and the pieces it is built from, against a seeded test database
 * and a local fake e-invoice service. Each test gets fresh state from init: a new database seeded
 * with orders and bills, a login, a scripted prompter whose texts() hold the messages the run
 * shows, and a listening fake service; cleanup releases them in reverse order. Run tests build an
 * EInvoiceRun from setup(), start it, wait on its finished signal, then check the service's
 * requests, the rows in 票据, 票据开票数据 and WYZJ, and the captured texts. Other tests call order
 * preparation, RunTally, the database error wording and the VAT hand-off directly, with no
 * service.
 */
#include "Database.h"
#include "EInvoiceService.h"
#include "FlexGrid.h"
#include "InvoicingRun.h"
#include "OnlineOrderOracle.h"
#include "OnlineOrders.h"
#include "OnlineOrdersFixture.h"
#include "Prompter.h"
#include "ScriptedPrompter.h"

#include "../fakes/FakeEInvoiceService.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace OnlineOrdersFixture;

// Each private slot is one Qt Test case; a slot ending in _data supplies the rows for the slot of
// the same name.
class TstInvoicingRun : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void panelOfAnOrder();
    void threeOrdersWhoseThirdFails();
    void pauseBetweenInvoicesLastsItsLength();
    void orderWithoutOpenChargesPostsNothing();
    void nothingIsPostedWhileNeitherTheMarkNorTheJournalCanKeepTheAnswer();
    void orderInvoicedAtAnotherWorkstationIsSkipped_data();
    void orderInvoicedAtAnotherWorkstationIsSkipped();
    void outcomeResetForEveryRun();
    void closingBoxSaysWhatHappened_data();
    void closingBoxSaysWhatHappened();
    void closingWordsFollowTheRoad_data();
    void closingWordsFollowTheRoad();
    void databaseErrorsInTheProgramsWords_data();
    void databaseErrorsInTheProgramsWords();
    void vatHandOffTotals();

private:
    // Replaced in every init, so rows one test writes are gone before the next test starts.
    std::unique_ptr<TestDatabase> m_db;
    // The run is never handed this prompter, yet the tests read the run's messages from its
    // texts(), so it must exist before any run starts.
    std::unique_ptr<ScriptedPrompter> m_prompter;
    std::unique_ptr<FakeEInvoiceService> m_service;

    // A pause of 0 lets most runs go straight from one order to the next; only the timing tests
    // pass a length.
    EInvoiceRun::Setup setup(int pauseMs = 0) const;
    static BuyerOrder order(const QString &number, const QString &account,
                            const QString &name = QStringLiteral("张三"));
    // A NULL 发票号码 reads back as an empty QString, so an empty result means the charge is still
    // open.
    QString invoiceOf(int chargeId) const;
};

void TstInvoicingRun::init()
{
    m_db = std::make_unique<TestDatabase>();
    seed(*m_db);
    seedBills(*m_db);
    login();
    m_prompter = std::make_unique<ScriptedPrompter>();
    m_service = std::make_unique<FakeEInvoiceService>();
    // Failing here stops the test at once if the fake service could not listen, rather than
    // letting later requests time out.
    QVERIFY(m_service->isListening());
}

void TstInvoicingRun::cleanup()
{
    // Released in reverse order of init, the database last.
    m_service.reset();
    m_prompter.reset();
    m_db.reset();
}

// A new Setup on each call, so a test can change a field (guard, defaults) without touching any
// other run.
EInvoiceRun::Setup TstInvoicingRun::setup(int pauseMs) const
{
    EInvoiceRun::Setup s;
    s.db = m_db->db();
    s.url = m_service->url();
    s.defaults.invoiceDate = QDate(2024, 6, 1);
    s.defaults.issuer = QStringLiteral("张会计");
    s.defaults.payee = QStringLiteral("李出纳");
    s.defaults.officeCode = QStringLiteral("GY01");
    s.defaults.issuingDepartment = QStringLiteral("D01");
    // Each entry is a code and a label; DZFP is the type later found on the bill register the
    // service's invoices land in.
    s.billTypeItems = {QStringLiteral("PJ01 收据"), QStringLiteral("DZFP 电子发票")};
    // Tax settings are loaded for GY01, the same office as the defaults above.
    s.taxes.load(m_db->db(), QStringLiteral("GY01"));
    s.pauseMs = pauseMs;
    return s;
}

BuyerOrder TstInvoicingRun::order(const QString &number, const QString &account, const QString &name)
{
    BuyerOrder o;
    o.orderNumber = number;
    o.account = account;
    o.name = name;
    o.address = QStringLiteral("阳光小区1栋101室");
    o.email = QStringLiteral("buyer@example.com");
    return o;
}

QString TstInvoicingRun::invoiceOf(int chargeId) const
{
    return m_db->scalar(QStringLiteral("SELECT 发票号码 FROM WYZJ WHERE ZJ_ID = ?"), {chargeId}).toString();
}

void TstInvoicingRun::panelOfAnOrder()
{
    // Seeded with "old" codes to show that PrepareOrder writes the codes it chose back into
    // remembered.
    TaxCodes remembered{QStringLiteral("old"), QStringLiteral("old"), QStringLiteral("old")};
    EInvoiceRun::Setup s = setup();
    BuyerOrder o = order(QStringLiteral("A001"), QStringLiteral("1"));
    o.taxNumber = QStringLiteral("91440300X");
    o.remark = QStringLiteral("备注 'x'");
    const PreparedOrder p = PrepareOrder(m_db->db(), o, s.defaults, s.taxes, remembered);
    // A001's three open charges become three charges but a single item line, quantity 3, spanning
    // 202401-202403.
    QCOMPARE(p.charges.size(), 3);
    QCOMPARE(p.panel.receiptDate, QStringLiteral("2024-05-06"));
    QCOMPARE(p.panel.paymentMethod, QStringLiteral("微信"));
    QCOMPARE(p.panel.buyerTaxId, QStringLiteral("91440300X"));
    QCOMPARE(p.panel.remark, QStringLiteral("备注 'x'"));
    QCOMPARE(p.panel.officeCode, QStringLiteral("GY01"));
    QCOMPARE(p.panel.ownerAccountId, QStringLiteral("1"));
    QCOMPARE(p.panel.items.rowCount(), 1);
    const BillItemLine &line = p.panel.items.lines()[0];
    QCOMPARE(line.quantity, QStringLiteral("3"));
    QCOMPARE(line.summary, QStringLiteral("202401-202403"));
    QCOMPARE(line.taxItemName, QStringLiteral("物业服务费"));
    QCOMPARE(p.panel.items.totals().withTax, QStringLiteral("300.00"));
    // 16.98 is what a 6 % rate gives: 300.00 / 1.06 = 283.02 before tax, and 300.00 − 283.02 =
    // 16.98.
    QCOMPARE(p.panel.items.totals().tax, QStringLiteral("16.98"));
    QCOMPARE(remembered.taxItemName, QStringLiteral("物业服务费"));

    // A002's only open charge is 水费 (no setting, no payment method): the codes of 物业费 do not carry over,
    // and the totals are this order's alone.
    const PreparedOrder q =
        PrepareOrder(m_db->db(), order(QStringLiteral("A002"), QStringLiteral("2")), s.defaults, s.taxes, remembered);
    QCOMPARE(q.panel.items.rowCount(), 1);
    QVERIFY(q.panel.items.lines()[0].taxItemName.isEmpty());
    QVERIFY(q.panel.paymentMethod.isEmpty());
    QCOMPARE(q.panel.items.totals().withTax, QStringLiteral("30.50"));
    QCOMPARE(q.panel.items.totals().tax, QStringLiteral("0.00"));
}

void TstInvoicingRun::threeOrdersWhoseThirdFails()
{
    // The fake service answers requests in queue order: A001 and A002 are issued, A003 is
    // rejected.
    for (auto answer :
         {FakeEInvoiceService::Answer::Issue, FakeEInvoiceService::Answer::Issue, FakeEInvoiceService::Answer::Reject})
        m_service->script.enqueue(answer);
    // A 150 ms pause follows each of the two issued orders, which is why at least 300 ms must pass
    // before finished.
    EInvoiceRun run(setup(150), {order(QStringLiteral("A001"), QStringLiteral("1")),
                                 order(QStringLiteral("A002"), QStringLiteral("2"), QStringLiteral("李四")),
                                 order(QStringLiteral("A003"), QStringLiteral("3"), QString())});
    QSignalSpy finished(&run, &EInvoiceRun::finished);
    QSignalSpy prepared(&run, &EInvoiceRun::orderPrepared);
    QElapsedTimer clock;
    clock.start();
    // start returns while the run still waits out its first pause, so finished has not been
    // emitted yet.
    run.start();
    // The first order is done and the run waits for its pause with the event loop running.
    QVERIFY(run.isRunning());
    QCOMPARE(finished.size(), 0);
    QVERIFY(finished.wait(20000));
    QVERIFY(clock.elapsed() >= 300);
    QCOMPARE(finished.size(), 1);
    // The first argument of finished is false because one order was not issued.
    QCOMPARE(finished[0][0].toBool(), false);
    QCOMPARE(prepared.size(), 3);
    // All three orders were prepared, the last at index 2, even though only two were issued.
    QCOMPARE(prepared.last().at(0).toInt(), 2);
    QCOMPARE(m_service->requests().size(), 3);

    // Orders 1 and 2: recorded with their lines and written back.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 入库单编号 = '044031900111'")).toInt(), 2);
    // The fake service hands out consecutive numbers, 12000002 for A001 and 12000003 for A002.
    QCOMPARE(
        m_db->scalar(QStringLiteral("SELECT MIN(票据编号) FROM 票据 WHERE 入库单编号 = '044031900111'")).toString(),
        QStringLiteral("12000002"));
    QCOMPARE(
        m_db->scalar(QStringLiteral("SELECT MAX(票据编号) FROM 票据 WHERE 入库单编号 = '044031900111'")).toString(),
        QStringLiteral("12000003"));
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT 票据类型编号 FROM 票据入库单 WHERE 入库单编号 = '044031900111'"))
                 .toString(),
             QStringLiteral("DZFP"));
    QCOMPARE(
        m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM 票据开票数据 WHERE 入库单编号 = '044031900111'")).toInt(), 2);
    // Charges 1 to 3 belong to A001 and share its single invoice number; charge 4 is A002's.
    for (int id : {1, 2, 3})
        QCOMPARE(invoiceOf(id), QStringLiteral("12000002"));
    QCOMPARE(invoiceOf(4), QStringLiteral("12000003"));
    QCOMPARE(invoiceOf(5), QStringLiteral("00001234")); // invoiced before, untouched
    // Order 3: nothing recorded, its charges still open.
    QVERIFY(invoiceOf(7).isEmpty());
    QCOMPARE(LoadOnlineOrders(m_db->db(), QStringLiteral("GY01")).size(), 2);
    // The service's rejection reaches the clerk as the bad-settings text.
    QVERIFY(m_prompter->texts().contains(EInvoiceText::BadSettings));
    QCOMPARE(run.closingMessage(),
             QStringLiteral("电子发票开具失败，请检查原因！\r\n已开具 2 张，以下 1 个交易订单没有开具：\r\nA003"));
}

// Measures with nsecsElapsed rather than milliseconds so the 2000 ms bound is checked without
// rounding.
void TstInvoicingRun::pauseBetweenInvoicesLastsItsLength()
{
    // From the end of one invoiced order to the panel of the next: never less than the pause, by the monotonic
    // clock (a coarse timer of 2000 ms may fire up to 5 % early).
    EInvoiceRun run(setup(2000), {order(QStringLiteral("A001"), QStringLiteral("1")),
                                  order(QStringLiteral("A002"), QStringLiteral("2"), QStringLiteral("李四")),
                                  order(QStringLiteral("A003"), QStringLiteral("3"), QString())});
    QSignalSpy finished(&run, &EInvoiceRun::finished);
    QElapsedTimer clock;
    clock.start();
    QList<qint64> doneAt, preparedAt;
    connect(&run, &EInvoiceRun::orderFinished, this, [&](int, bool invoiced) {
        QVERIFY(invoiced);
        doneAt << clock.nsecsElapsed();
    });
    connect(&run, &EInvoiceRun::orderPrepared, this,
            [&](int, const PreparedOrder &) { preparedAt << clock.nsecsElapsed(); });
    run.start();
    // QSignalSpy::wait only waits for a new emission, so a run that already finished inside
    // start() is accepted by the size check first.
    QVERIFY(finished.size() == 1 || finished.wait(30000));
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 入库单编号 = '044031900111'")).toInt(), 3);
    QCOMPARE(doneAt.size(), 3);
    QCOMPARE(preparedAt.size(), 3);
    // For orders 1 and 2, the time from the previous order's orderFinished to this order's
    // orderPrepared must be at least 2000 ms, that is 2 000 000 000 ns.
    for (int i = 1; i < 3; ++i)
        QVERIFY2(preparedAt[i] - doneAt[i - 1] >= qint64(2000) * 1000 * 1000,
                 qPrintable(QStringLiteral("%1 ns").arg(preparedAt[i] - doneAt[i - 1])));
    QCOMPARE(run.closingMessage(), InvoicingRunTexts::EInvoiceDone);
}

void TstInvoicingRun::orderWithoutOpenChargesPostsNothing()
{
    // A004 is invoiced already: the run stops at it with a message and posts nothing, not even for the next.
    EInvoiceRun run(setup(), {order(QStringLiteral("A004"), QStringLiteral("2")),
                              order(QStringLiteral("A001"), QStringLiteral("1"))});
    QSignalSpy finished(&run, &EInvoiceRun::finished);
    run.start();
    // No wait: the run stops at A004 inside start(), so finished has been emitted by the time
    // start returns.
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished[0][0].toBool(), false);
    QCOMPARE(m_service->requests().size(), 0);
    // Exactly one message, for A004; A001 after it is neither prepared for posting nor mentioned.
    QCOMPARE(m_prompter->texts(), QStringList{InvoicingRunTexts::NoOpenCharges(QStringLiteral("A004"))});
    QVERIFY(invoiceOf(1).isEmpty());
}

void TstInvoicingRun::nothingIsPostedWhileNeitherTheMarkNorTheJournalCanKeepTheAnswer()
{
    // The order's mark cannot be written, and another copy of the program holds the journal's lock all the while:
    // A001 is not posted, its mark goes, and the clerk reads why, the lock file named.
    m_db->exec(QStringLiteral("CREATE TRIGGER refusing BEFORE UPDATE ON 线上开票标记 BEGIN "
                              "SELECT RAISE(ABORT, '触发器拒绝'); END"));
    // The journal lives in a temporary directory and stays unwritten; the trigger below also makes
    // every update of 线上开票标记 fail.
    QTemporaryDir dir;
    const QString journal = dir.filePath(QStringLiteral("issued-invoices.json"));
    // Held for the whole test, so the guard below cannot take the journal's lock.
    const JournalLock other(journal);
    QVERIFY2(other.ok(), qPrintable(other.error()));
    InvoiceGuard guard(m_db->db(), IssuedInvoiceJournal(journal));
    EInvoiceRun::Setup s = setup();
    // Only this run uses a guard built on the locked journal.
    s.guard = &guard;
    EInvoiceRun run(s, {order(QStringLiteral("A001"), QStringLiteral("1"))});
    QSignalSpy finished(&run, &EInvoiceRun::finished);
    run.start();
    QVERIFY(finished.size() == 1 || finished.wait(30000));
    QCOMPARE(finished[0][0].toBool(), false);
    QCOMPARE(m_service->requests().size(), 0);
    const QString said = m_prompter->texts().join(QLatin1Char('\n'));
    // The message must name the order, the lock file's path and the trigger's refusal text.
    QVERIFY2(said.contains(QStringLiteral("交易订单【A001】没有开票")) && said.contains(JournalLock::lockPath(journal))
                 && said.contains(QStringLiteral("触发器拒绝")),
             qPrintable(said));
    QVERIFY(invoiceOf(1).isEmpty());
    // The mark for A001 is removed again, leaving no mark behind.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM 线上开票标记")).toInt(), 0);
    // With the lock held elsewhere, the journal file is never created.
    QVERIFY(!QFileInfo::exists(journal));
}

void TstInvoicingRun::orderInvoicedAtAnotherWorkstationIsSkipped_data()
{
    QTest::addColumn<bool>("beforeThePost");  // after the panel was made, else after the list was read
    QTest::addColumn<QList<int>>("invoiced"); // A001's charges the other workstation invoices

    // With beforeThePost false the other workstation writes before the run starts, so the order
    // list read earlier no longer matches.
    QTest::newRow("one charge, after the list was read") << false << QList<int>{2};
    QTest::newRow("every charge, after the list was read") << false << QList<int>{1, 2, 3};
    // With beforeThePost true the write happens inside orderPrepared for A001, after its panel
    // shows three charges but before anything is posted.
    QTest::newRow("one charge, just before the post") << true << QList<int>{3};
}

void TstInvoicingRun::orderInvoicedAtAnotherWorkstationIsSkipped()
{
    QFETCH(bool, beforeThePost);
    QFETCH(QList<int>, invoiced);

    // A second workstation on the same database invoices charges of A001 (listed at 300.00 for account 1).
    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("workstation2"));
    other.setDatabaseName(m_db->path());
    QVERIFY(other.open());
    // Gives each listed charge of A001 a number and register from the other workstation, on the
    // second connection.
    const auto invoiceElsewhere = [&] {
        for (int id : invoiced) {
            SqlQuery q(other);
            q.exec(QStringLiteral("UPDATE WYZJ SET 发票号码 = '77777777', 票据入库单编号 = 'OTHER' WHERE ZJ_ID = ?"),
                   {id});
        }
    };
    BuyerOrder first = order(QStringLiteral("A001"), QStringLiteral("1"));
    // The listed amounts are those of the order list read before any change, so a changed charge
    // shows as a mismatch.
    first.amount = QStringLiteral("300.00");
    BuyerOrder second = order(QStringLiteral("A002"), QStringLiteral("2"), QStringLiteral("李四"));
    second.amount = QStringLiteral("30.50");
    if (!beforeThePost)
        invoiceElsewhere();
    // Baseline for counting the item rows this run adds.
    const int itemsBefore = m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM 票据开票数据")).toInt();

    {
        EInvoiceRun run(setup(), {first, second});
        QSignalSpy finished(&run, &EInvoiceRun::finished);
        connect(&run, &EInvoiceRun::orderPrepared, this, [&](int index, const PreparedOrder &prepared) {
            if (beforeThePost && index == 0) {
                QCOMPARE(prepared.charges.size(), 3);
                invoiceElsewhere();
            }
        });
        run.start();
        QVERIFY(finished.size() == 1 || finished.wait(20000));

        // A001 skipped with its message and nothing posted for it; A002 issued and recorded.
        QCOMPARE(m_prompter->texts().size(), 1);
        QVERIFY2(
            m_prompter->texts().first().startsWith(QStringLiteral("交易订单【A001】的收费在开票面板显示之后有了变化")),
            qPrintable(m_prompter->texts().first()));
        QCOMPARE(m_service->requests().size(), 1);
        // The one request that was posted carries 李四 as GMF_MC, so it is A002's.
        QCOMPARE(FakeEInvoice::requestField(m_service->requestXml(0), QStringLiteral("GMF_MC")),
                 QStringLiteral("李四"));
        QVERIFY(finished.at(0).at(0).toBool());
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 入库单编号 = '044031900111'")).toInt(),
                 1);
        // A001 took no number, so A002's charge 4 gets the first number the service hands out.
        QCOMPARE(invoiceOf(4), QStringLiteral("12000002"));
        // The run went through, but A001 was not invoiced: the closing message says so.
        QCOMPARE(run.closingMessage(),
                 QStringLiteral("电子发票没有全部开具！\r\n已开具 1 张，以下 1 个交易订单没有开具：\r\nA001"));
    }
    // Only the charges the other workstation touched carry its number; the run wrote nothing to
    // A001's charges.
    for (int id : {1, 2, 3})
        QCOMPARE(invoiceOf(id), invoiced.contains(id) ? QStringLiteral("77777777") : QString());
    // Exactly one item row is added, A002's.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM 票据开票数据")).toInt(), itemsBefore + 1);

    other.close();
    // The handle is dropped before removeDatabase, which Qt warns about while a connection is
    // still referenced.
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("workstation2"));
}

void TstInvoicingRun::outcomeResetForEveryRun()
{
    {
        EInvoiceRun run(setup(), {order(QStringLiteral("A001"), QStringLiteral("1"))});
        QSignalSpy finished(&run, &EInvoiceRun::finished);
        run.start();
        QVERIFY(finished.size() == 1 || finished.wait(20000));
        QVERIFY(finished.at(0).at(0).toBool());
        QCOMPARE(m_prompter->texts(), QStringList());
    }
    // The same order again: its charges are invoiced now, so this run fails whatever the last one did.
    EInvoiceRun again(setup(), {order(QStringLiteral("A001"), QStringLiteral("1"))});
    QSignalSpy finished(&again, &EInvoiceRun::finished);
    again.start();
    QVERIFY(finished.size() == 1 || finished.wait(20000));
    QVERIFY(!finished.at(0).at(0).toBool());
    QCOMPARE(m_service->requests().size(), 1);
}

void TstInvoicingRun::closingBoxSaysWhatHappened_data()
{
    QTest::addColumn<QString>("setupSql");
    QTest::addColumn<bool>("answerUnknown");
    QTest::addColumn<QString>("headline");
    QTest::addColumn<bool>("stoppedBusy");
    // A trigger on 票据 raises the busy text: the invoice is issued but not recorded, and the run
    // reports that it stopped on a busy database.
    QTest::newRow("issued, kept while the database is busy")
        << "CREATE TRIGGER failing BEFORE INSERT ON 票据 BEGIN SELECT RAISE(ABORT, 'database is locked'); END" << false
        << InvoicingRunTexts::EInvoiceIssuedNotRecorded << true;
    // A refusal that is not a busy error: also issued but not recorded, but stoppedBusy stays
    // false.
    QTest::newRow("issued, never to be recorded as it stands")
        << "CREATE TRIGGER failing BEFORE INSERT ON 票据开票数据 BEGIN SELECT RAISE(ABORT, '约束不符'); END" << false
        << InvoicingRunTexts::EInvoiceIssuedNotRecorded << false;
    // An empty setupSql leaves the database alone; the service's empty success answer leaves the
    // outcome unknown.
    QTest::newRow("no clear answer") << "" << true << InvoicingRunTexts::EInvoiceUnknown << false;
    // A bill already holding 12000002 on the same register keeps the service's number from being
    // recorded for A001.
    QTest::newRow("a number on another order's bill") << "INSERT INTO 票据 (入库单编号, 票据编号, 开票日期) VALUES "
                                                         "('044031900111', '12000002', '2024-05-01 00:00:00')"
                                                      << false << InvoicingRunTexts::EInvoiceIssuedNotRecorded << false;
}

void TstInvoicingRun::closingBoxSaysWhatHappened()
{
    QFETCH(QString, setupSql);
    QFETCH(bool, answerUnknown);
    QFETCH(QString, headline);
    QFETCH(bool, stoppedBusy);
    if (!setupSql.isEmpty())
        m_db->exec(setupSql);
    if (answerUnknown)
        m_service->script.enqueue(FakeEInvoiceService::Answer::SuccessNoContent);
    EInvoiceRun run(setup(), {order(QStringLiteral("A001"), QStringLiteral("1")),
                              order(QStringLiteral("A002"), QStringLiteral("2"), QStringLiteral("李四"))});
    QSignalSpy finished(&run, &EInvoiceRun::finished);
    run.start();
    QVERIFY(finished.size() == 1 || finished.wait(20000));
    // Only A001 is posted: after any of these outcomes the run does not go on to A002.
    QCOMPARE(m_service->requests().size(), 1);
    const QString closing = run.closingMessage();
    // Section 0 of the \r\n-separated message is its headline.
    QCOMPARE(closing.section(QStringLiteral("\r\n"), 0, 0), headline);
    QCOMPARE(run.stoppedBusy(), stoppedBusy);
    // The number the service returned is named for A001 only where it is A001's invoice.
    const bool named = headline == InvoicingRunTexts::EInvoiceIssuedNotRecorded;
    // Code and number appear beside A001 only when the headline says the invoice was issued but
    // not recorded.
    QCOMPARE(closing.contains(QStringLiteral("A001（发票代码：044031900111，发票号码：12000002）")), named);
    QVERIFY(closing.contains(QStringLiteral("A001")));
}

void TstInvoicingRun::closingWordsFollowTheRoad_data()
{
    QTest::addColumn<InvoiceRoad>("road");
    QTest::addColumn<QString>("summary");
    // %1 is the word for what was issued, 发票 or 票据; each road also has its own advice for the
    // unknown case.
    const QString kept =
        QStringLiteral("已开具 1 张，以下 1 个交易订单的%1已经开具，但没有记录完整，不要重新开具：\r\n");
    const QString unknown = QStringLiteral("\r\n以下 1 个交易订单无法确定是否已经开具，%1，不要直接重新开具：\r\nA002");
    QTest::newRow("e-invoice") << InvoiceRoad::EInvoice
                               << kept.arg(QStringLiteral("发票"))
                                      + QStringLiteral("A001（发票代码：044，发票号码：12）")
                                      + unknown.arg(QStringLiteral("请先在开票平台查询"));
    QTest::newRow("paper VAT invoice") << InvoiceRoad::PaperVat
                                       << kept.arg(QStringLiteral("发票"))
                                              + QStringLiteral("A001（票据入库单 B1，票据 12）")
                                              + unknown.arg(QStringLiteral("请先在开票软件中查询"));
    QTest::newRow("custom bill") << InvoiceRoad::Custom
                                 << kept.arg(QStringLiteral("票据"))
                                        + QStringLiteral("A001（自定义票据 CW01，票据 12）")
                                        + unknown.arg(QStringLiteral("请先查看票据是否已经打印"));
}

void TstInvoicingRun::closingWordsFollowTheRoad()
{
    QFETCH(InvoiceRoad, road);
    QFETCH(QString, summary);
    // RunTally is tested on its own, with no database or service; the road picks the wording.
    RunTally tally(
        {order(QStringLiteral("A001"), QStringLiteral("1")), order(QStringLiteral("A002"), QStringLiteral("2"))}, road);
    QString named;
    switch (road) {
    case InvoiceRoad::EInvoice: named = QStringLiteral("A001（发票代码：044，发票号码：12）"); break;
    case InvoiceRoad::PaperVat: named = QStringLiteral("A001（票据入库单 B1，票据 12）"); break;
    default: named = QStringLiteral("A001（自定义票据 CW01，票据 12）"); break;
    }
    // One order issued but not recorded and one unknown, so the closing message uses the second
    // argument, "head", as its headline instead of "done".
    tally.markIssuedNotRecorded(0, named);
    tally.markUnknown(1);
    QCOMPARE(tally.closingMessage(QStringLiteral("done"), QStringLiteral("head")),
             QStringLiteral("head\r\n") + summary);
}

void TstInvoicingRun::databaseErrorsInTheProgramsWords_data()
{
    QTest::addColumn<QString>("driverText");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("shown");
    // SQLite's busy code 5 and SQL Server's lock time-out 1222 both read as the busy text; 13
    // reads as the disk-full text.
    QTest::newRow("busy") << "database is locked" << 5 << DbText::Busy;
    QTest::newRow("SQL Server lock time-out") << "Lock request time out period exceeded." << 1222 << DbText::Busy;
    QTest::newRow("full") << "database or disk is full" << 13 << DbText::Full;
    // Any other error shows its number and the driver's own text.
    QTest::newRow("another refusal") << "no such table: 票据" << 1 << "错误号: 1 错误描述: no such table: 票据";
}

void TstInvoicingRun::databaseErrorsInTheProgramsWords()
{
    QFETCH(QString, driverText);
    QFETCH(int, number);
    QFETCH(QString, shown);
    QCOMPARE(InvoicingRunTexts::DbErrorText(Db::error(driverText, number)), shown);
    // A DbError built with an explicit text keeps that text unchanged.
    QCOMPARE(InvoicingRunTexts::DbErrorText(DbError(DbText::ConnectionLost, 20004)), DbText::ConnectionLost);
}

void TstInvoicingRun::vatHandOffTotals()
{
    InvoicePanel panel;
    panel.buyerName = QStringLiteral("张三");
    InvoiceCharge c;
    c.itemName = QStringLiteral("物业费");
    c.month = QStringLiteral("202401");
    c.amountText = QStringLiteral("106.00");
    int row = 0;
    // 106.00 with tax at 0.06 gives 106.00 / 1.06 = 100.00 before tax and 6.00 of tax, the figures
    // checked below.
    panel.items.AddFeeChargeToBillItems(c, Money::parse(QStringLiteral("0.06")).value(), TaxCodes{}, true, row);
    const VatInvoiceHandOff h = BuildVatInvoiceHandOff(panel, QStringLiteral("SK01 增值税发票"));
    QCOMPARE(h.totalsLabel, QStringLiteral("价税合计：106.00元     税额：6.00元"));
    QCOMPARE(h.items.size(), 1);
    // Column 5 of the item holds 100.00, the amount before tax.
    QCOMPARE(h.items[0].value(5), QStringLiteral("100.00"));
    QCOMPARE(h.buyer.value(0), QStringLiteral("张三"));
}

QTEST_MAIN(TstInvoicingRun)
#include "tst_invoicingrun.moc"
