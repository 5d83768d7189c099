// No order invoiced twice: the marks two workstations take on an order, the journal that keeps an issued invoice
// until it is recorded (a damaged one included), the recording that clears the mark, and the online invoicing
// window end to end: an order issued but not recorded is never posted again, in the same window, in a new one and
// after a restart, and its invoice is recorded once the database is free, exactly once.

#include "BillRecording.h"
#include "Database.h"
#include "FlexGrid.h"
#include "FrmOnlineInvoicing.h"
#include "InvoiceGuard.h"
#include "OnlineOrders.h"
#include "OnlineOrdersFixture.h"
#include "Prompter.h"

#include "../fakes/FakeEInvoiceService.h"

#include <QComboBox>
#include <QFile>
#include <QJsonDocument>
#include <QLineEdit>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace OnlineOrdersFixture;

namespace {

Money sixPercent(const QString &, TaxCodes &codes)
{
    codes = {QStringLiteral("YS01"), QStringLiteral("304"), QStringLiteral("物业管理服务")};
    return *Money::parse(QStringLiteral("0.06"));
}

// The issued e-invoice of order WX1: two open charges of 100.00 (ZJ_ID 1 and 2) seeded in WYZJ.
IssuedInvoice seedIssued(TestDatabase &db, const QString &number = QStringLiteral("12000002"))
{
    IssuedInvoice inv;
    inv.road = InvoiceRoad::EInvoice;
    inv.orderNumber = QStringLiteral("WX1");
    inv.bookNumber = QStringLiteral("044031900111");
    inv.billNumber = number;
    inv.pdfUrl = QStringLiteral("http://h/pdf?a=1&b='2'");
    inv.billTypeCode = QStringLiteral("DZ01");
    for (int id = 1; id <= 2; ++id) {
        InvoiceCharge c;
        c.chargeId = QString::number(id);
        c.itemName = QStringLiteral("物业费");
        c.amountText = QStringLiteral("100.00");
        c.month = QStringLiteral("20240%1").arg(id);
        c.itemCode = QStringLiteral("WYF");
        inv.charges << c;
        db.exec(QStringLiteral("INSERT INTO WYZJ (ZJ_ID, ZH_ID, ZJ_LX, ZJ_CNY, ZJ_JE, 交易订单号) "
                               "VALUES (?, 7, 'WYF', ?, 100, 'WX1')"),
                {id, c.month});
    }
    inv.panel.orderNumber = inv.orderNumber;
    inv.panel.buyerName = QStringLiteral("O'Brien & 张三");
    inv.panel.remark = QStringLiteral("备注\"；\r\n第二行");
    inv.panel.invoiceDate = QDate(2024, 5, 20);
    inv.panel.payee = QStringLiteral("李娜");
    inv.panel.officeCode = QStringLiteral("YG");
    inv.panel.ownerAccountId = QStringLiteral("7");
    TaxCodes codes;
    inv.panel.items = BuildOrderBillItems(inv.charges, sixPercent, codes);
    return inv;
}

int count(TestDatabase &db, const QString &sql)
{
    return db.scalar(sql).toInt();
}

// A second workstation on the same database file, with a short busy wait.
QSqlDatabase otherConnection(const TestDatabase &db, const QString &name, int busyMs = 300)
{
    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    other.setDatabaseName(db.path());
    other.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyMs));
    other.open();
    return other;
}

} // namespace

class TstInvoiceGuard : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void twoWorkstationsCannotBothMarkAnOrder();
    void recordingClearsTheMarkInItsTransaction();
    void journalKeepsAnEntryWhole();
    void damagedJournalIsSetAsideWithOneMessage_data();
    void damagedJournalIsSetAsideWithOneMessage();
    void busyDatabaseKeepsTheInvoiceAndRecordsItLaterOnce();
    void anInvoiceRecordedBeforeIsNotRecordedAgain();
    void aNumberOfAnotherOrderIsAConflict();

    void issuedNotRecordedIsNeverPostedAgain_data();
    void issuedNotRecordedIsNeverPostedAgain();
    void releaseQuestionDefaultsToNo();
    void unknownOutcomeIsNotPostedWithoutTheClerk();

private:
    // The window on GY01 with the e-invoice service at `url`, its journal in `journal`.
    std::unique_ptr<FrmOnlineInvoicing> openWindow(const QString &url, const QString &journal);
    static void tick(FrmOnlineInvoicing &w, const QString &order);
    static QString listState(FrmOnlineInvoicing &w, const QString &order);
    // Puts the order into the buyer list as a list read before it was marked would have, and presses 开票处理.
    static void runEInvoice(FrmOnlineInvoicing &w, const QStringList &orders, bool throughList = true);

    QTemporaryDir m_dir;
};

void TstInvoiceGuard::initTestCase()
{
    UseIsolatedSettings();
    QVERIFY(m_dir.isValid());
}

void TstInvoiceGuard::cleanup()
{
    for (const QString &name : {QStringLiteral("ws2"), QStringLiteral("locker")}) {
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
}

void TstInvoiceGuard::twoWorkstationsCannotBothMarkAnOrder()
{
    TestDatabase db;
    QSqlDatabase ws2 = otherConnection(db, QStringLiteral("ws2"));
    login();
    QCOMPARE(MarkOrder(db.db(), QStringLiteral("A001"), QStringLiteral("GY01"), InvoiceRoad::EInvoice),
             MarkResult::Marked);
    // Committed before the post: the other workstation sees it and cannot mark the order too.
    OrderMark holder;
    QCOMPARE(MarkOrder(ws2, QStringLiteral("A001"), QStringLiteral("GY01"), InvoiceRoad::PaperVat, &holder),
             MarkResult::Taken);
    QCOMPARE(holder.road, QStringLiteral("电子发票"));
    QCOMPARE(holder.operatorName, QStringLiteral("1001 张会计"));
    QCOMPARE(holder.workstation, ThisWorkstation());
    QVERIFY(holder.markedAt.isValid());
    // The key itself refuses a second row, whoever writes it.
    QVERIFY_THROWS_EXCEPTION(DbError, db.exec(QStringLiteral("INSERT INTO 线上开票标记 (交易订单号) VALUES ('a001')")));
    QCOMPARE(MarkOrder(ws2, QStringLiteral("A002"), QStringLiteral("GY01"), InvoiceRoad::EInvoice), MarkResult::Marked);
    QCOMPARE(LoadOrderMarks(db.db()).size(), 2);
    ReleaseOrderMark(db.db(), QStringLiteral("A001"));
    QCOMPARE(MarkOrder(ws2, QStringLiteral("A001"), QStringLiteral("GY01"), InvoiceRoad::EInvoice), MarkResult::Marked);
}

void TstInvoiceGuard::recordingClearsTheMarkInItsTransaction()
{
    TestDatabase db;
    IssuedInvoice inv = seedIssued(db);
    QCOMPARE(MarkOrder(db.db(), inv.orderNumber, QStringLiteral("YG"), InvoiceRoad::EInvoice), MarkResult::Marked);
    // A write-back that fails undoes the bill and keeps the mark.
    db.exec(QStringLiteral("CREATE TRIGGER failing BEFORE UPDATE ON WYZJ BEGIN SELECT RAISE(ABORT, '磁盘已满'); END"));
    QString why;
    QCOMPARE(RecordIssuedInvoice(db.db(), inv, &why), IssuedRecordResult::Failed);
    QVERIFY2(why.contains(QStringLiteral("磁盘已满")), qPrintable(why));
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 票据")), 0);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 票据入库单")), 0);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 线上开票标记")), 1);
    db.exec(QStringLiteral("DROP TRIGGER failing"));
    QCOMPARE(RecordIssuedInvoice(db.db(), inv, &why), IssuedRecordResult::Recorded);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 线上开票标记")), 0);
    QCOMPARE(
        count(db, QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 入库单编号 = '044031900111' AND 票据编号 = "
                                 "'12000002' AND 付款人 = 'O''Brien & 张三' AND PDFURL = 'http://h/pdf?a=1&b=''2'''")),
        1);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM WYZJ WHERE 发票号码 = '12000002'"
                                      " AND 票据入库单编号 = '044031900111'")),
             2);
}

void TstInvoiceGuard::journalKeepsAnEntryWhole()
{
    TestDatabase db;
    const IssuedInvoice inv = seedIssued(db);
    IssuedInvoiceJournal journal(m_dir.filePath(QStringLiteral("whole.json")));
    IssuedInvoice added;
    QString error;
    QVERIFY(journal.add(inv, &error, &added));
    QVERIFY(!added.id.isEmpty());
    QList<IssuedInvoice> entries;
    QVERIFY(journal.load(&entries, &error));
    QCOMPARE(entries.size(), 1);
    const IssuedInvoice &back = entries.first();
    QCOMPARE(back.named(), QStringLiteral("WX1（发票代码：044031900111，发票号码：12000002）"));
    QCOMPARE(back.panel.buyerName, inv.panel.buyerName);
    QCOMPARE(back.panel.remark, inv.panel.remark);
    QCOMPARE(back.panel.invoiceDate, inv.panel.invoiceDate);
    QCOMPARE(back.panel.items.rowCount(), inv.panel.items.rowCount());
    QCOMPARE(back.panel.items.totals().withTax, inv.panel.items.totals().withTax);
    QCOMPARE(back.panel.items.lines().first().amountExTax, inv.panel.items.lines().first().amountExTax);
    QCOMPARE(back.charges.size(), 2);
    QCOMPARE(back.charges.last().chargeId, QStringLiteral("2"));
    added.lastFailure = QStringLiteral("磁盘已满");
    QVERIFY(journal.update(added, &error));
    QVERIFY(journal.load(&entries, &error));
    QCOMPARE(entries.first().lastFailure, QStringLiteral("磁盘已满"));
    QVERIFY(journal.remove(added.id, &error));
    QVERIFY(journal.load(&entries, &error));
    QVERIFY(entries.isEmpty());

    // A printed paper invoice whose book was not located waits with its number: kept, never recorded blindly.
    IssuedInvoice paper = inv;
    paper.road = InvoiceRoad::PaperVat;
    paper.bookNumber.clear();
    paper.billNumber = QStringLiteral("12345611");
    QVERIFY(journal.add(paper, &error));
    QVERIFY(journal.load(&entries, &error));
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().named(), QStringLiteral("WX1（发票号码：12345611）"));
    QCOMPARE(RecordIssuedInvoice(db.db(), entries.first()), IssuedRecordResult::Failed);
}

void TstInvoiceGuard::damagedJournalIsSetAsideWithOneMessage_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("not JSON") << QByteArray("\xff\xfe{\"entries\": [");
    QTest::newRow("cut short") << QByteArray("{\"kind\": \"issued-invoices\", \"version\": 1, \"entries\": [{\"id\":");
    QTest::newRow("another file") << QByteArray("{\"kind\": \"settings\", \"version\": 1, \"entries\": []}");
    QTest::newRow("entry without its invoice")
        << QByteArray("{\"kind\": \"issued-invoices\", \"version\": 1, \"entries\": [{\"id\": \"x\"}]}");
    QTest::newRow("too big") << QByteArray(IssuedInvoiceJournal::MaxBytes + 1, ' ');
}

void TstInvoiceGuard::damagedJournalIsSetAsideWithOneMessage()
{
    QFETCH(QByteArray, content);
    TestDatabase db;
    const QString path = m_dir.filePath(QStringLiteral("damaged-%1.json").arg(QTest::currentDataTag()));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    InvoiceGuard guard(db.db(), IssuedInvoiceJournal(path));
    const InvoiceGuard::Completion c = guard.completeJournal();
    QVERIFY2(c.message().startsWith(QStringLiteral("待记录发票文件“") + path + QStringLiteral("”无法读取")),
             qPrintable(c.message()));
    QVERIFY(c.message().contains(QStringLiteral(".damaged-")));
    QVERIFY(!QFile::exists(path));
    QDir dir(m_dir.path());
    QCOMPARE(dir.entryList({QFileInfo(path).fileName() + QStringLiteral(".damaged-*")}).size(), 1);
    // New invoices are kept in a new file.
    IssuedInvoice inv = seedIssued(db);
    inv.database = DatabaseKey(db.db());
    QString error;
    QVERIFY(IssuedInvoiceJournal(path).add(inv, &error));
    QCOMPARE(guard.waiting().size(), 1);
}

void TstInvoiceGuard::busyDatabaseKeepsTheInvoiceAndRecordsItLaterOnce()
{
    TestDatabase db;
    IssuedInvoice inv = seedIssued(db);
    QSqlDatabase ws = otherConnection(db, QStringLiteral("ws2"));
    QSqlDatabase lockerDb = otherConnection(db, QStringLiteral("locker"));
    const QString path = m_dir.filePath(QStringLiteral("busy.json"));
    QCOMPARE(MarkOrder(ws, inv.orderNumber, QStringLiteral("YG"), InvoiceRoad::EInvoice), MarkResult::Marked);
    auto guard = std::make_unique<InvoiceGuard>(ws, IssuedInvoiceJournal(path));
    QString message;
    {
        // Another workstation holds the write lock while the service answers.
        QSqlQuery lock(lockerDb);
        QVERIFY(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));
        QCOMPARE(guard->keepAndRecord(inv, &message), InvoiceGuard::Kept::KeptNotRecorded);
        QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
    }
    // One message: issued, kept, to be recorded; not "try again".
    QVERIFY2(message.contains(QStringLiteral("12000002")) && message.contains(QStringLiteral("已保存在本机"))
                 && message.contains(QStringLiteral("不要重新开具")) && !message.contains(QStringLiteral("再试")),
             qPrintable(message));
    QCOMPARE(guard->stateOf(inv.orderNumber).state, OrderGuardState::Waiting);
    QCOMPARE(guard->stateOf(inv.orderNumber).listText(), QStringLiteral("已开票，待记录"));
    QCOMPARE(guard->waiting().first().lastFailure, DbText::Busy);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 票据")), 0);
    // Whatever the clerk answers, a mark with an invoice waiting is not released.
    QString why;
    QVERIFY(!guard->releaseMark(inv.orderNumber, &why));
    QCOMPARE(why, InvoiceGuardText::WaitsInJournal(inv.orderNumber));

    // A restart: another guard on another connection reads the journal and records it, once.
    guard.reset();
    InvoiceGuard restarted(db.db(), IssuedInvoiceJournal(path));
    const InvoiceGuard::Completion c = restarted.completeJournal();
    QCOMPARE(c.recorded, 1);
    QCOMPARE(c.message(), InvoiceGuardText::JournalRecorded(1));
    QVERIFY(restarted.waiting().isEmpty());
    QCOMPARE(restarted.stateOf(inv.orderNumber).state, OrderGuardState::Free);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 票据编号 = '12000002'")), 1);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 票据开票数据 WHERE 票据编号 = '12000002'")), 1);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM WYZJ WHERE 发票号码 = '12000002'")), 2);
    QCOMPARE(restarted.completeJournal().recorded, 0);
}

void TstInvoiceGuard::anInvoiceRecordedBeforeIsNotRecordedAgain()
{
    // The recording committed, and then the journal entry could not go: the next completion lets it go.
    TestDatabase db;
    IssuedInvoice inv = seedIssued(db);
    const QString path = m_dir.filePath(QStringLiteral("again.json"));
    QCOMPARE(RecordIssuedInvoice(db.db(), inv), IssuedRecordResult::Recorded);
    inv.database = DatabaseKey(db.db());
    QString error;
    QVERIFY(IssuedInvoiceJournal(path).add(inv, &error));
    InvoiceGuard guard(db.db(), IssuedInvoiceJournal(path));
    QCOMPARE(guard.completeJournal().recorded, 1);
    QVERIFY(guard.waiting().isEmpty());
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 票据")), 1);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 票据开票数据")), 1);
}

void TstInvoiceGuard::aNumberOfAnotherOrderIsAConflict()
{
    TestDatabase db;
    IssuedInvoice inv = seedIssued(db);
    db.exec(QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号, 开票日期) VALUES"
                           " ('044031900111', '12000002', '2024-05-01 00:00:00')"));
    QCOMPARE(MarkOrder(db.db(), inv.orderNumber, QStringLiteral("YG"), InvoiceRoad::EInvoice), MarkResult::Marked);
    InvoiceGuard guard(db.db(), IssuedInvoiceJournal(m_dir.filePath(QStringLiteral("conflict.json"))));
    QString message;
    QCOMPARE(guard.keepAndRecord(inv, &message), InvoiceGuard::Kept::Conflict);
    QCOMPARE(message, InvoiceGuardText::NumberTaken(inv.named()));
    // Not kept as this order's invoice; the order stays marked, its outcome unknown.
    QVERIFY(guard.waiting().isEmpty());
    const OrderGuard state = guard.stateOf(inv.orderNumber);
    QCOMPARE(state.state, OrderGuardState::Marked);
    QCOMPARE(state.listText(), QStringLiteral("结果不明"));
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM WYZJ WHERE 发票号码 IS NULL")), 2);
}

// ---------------------------------------------------------------------------------------------------------------
// The window

std::unique_ptr<FrmOnlineInvoicing> TstInvoiceGuard::openWindow(const QString &url, const QString &journal)
{
    Q_UNUSED(url);
    auto w = std::make_unique<FrmOnlineInvoicing>();
    w->JournalFile = journal;
    w->EInvoicePauseMs = 0;
    w->Form_Load();
    for (int i = 0; i < w->Combo1->count(); ++i)
        if (ChosenOfficeCode(w->Combo1->itemText(i)) == QLatin1String("GY01"))
            w->Combo1->setCurrentIndex(i);
    w->Combo1_Click();
    w->Option3[int(InvoiceMethod::EInvoice)]->setChecked(true);
    return w;
}

void TstInvoiceGuard::tick(FrmOnlineInvoicing &w, const QString &order)
{
    FlexGridModel *list = w.orderGrid();
    for (int r = 1; r < list->Rows(); ++r) {
        if (list->cellText(r, OrderListColumns::OrderNumber) == order) {
            list->setRow(r);
            list->setCol(OrderListColumns::Tick);
            w.MSFlexGrid1_Click();
            return;
        }
    }
}

QString TstInvoiceGuard::listState(FrmOnlineInvoicing &w, const QString &order)
{
    FlexGridModel *list = w.orderGrid();
    for (int r = 1; r < list->Rows(); ++r)
        if (list->cellText(r, OrderListColumns::OrderNumber) == order)
            return list->cellText(r, OrderListColumns::Tick);
    return QStringLiteral("(not listed)");
}

void TstInvoiceGuard::runEInvoice(FrmOnlineInvoicing &w, const QStringList &orders, bool throughList)
{
    for (const QString &order : orders) {
        if (throughList) {
            tick(w, order);
            continue;
        }
        // As a list read before the order was marked would have put it in.
        OnlineOrder o;
        o.orderNumber = order;
        o.account = QStringLiteral("1");
        o.amount = Money::fromVariant(QStringLiteral("300.00"));
        AddOrderToBuyerGrid(*w.buyerGrid(), sharedDb(), o);
        FlexGridModel *list = w.orderGrid();
        for (int r = 1; r < list->Rows(); ++r)
            if (list->cellText(r, OrderListColumns::OrderNumber) == order)
                list->setTextMatrix(r, OrderListColumns::Tick, OnlineInvoicingTexts::Tick);
    }
    w.Text4->setText(QString::number(BuyerCount(*w.buyerGrid())));
    w.Command3_Click();
    QTRY_VERIFY_WITH_TIMEOUT(!w.runActive(), 20000);
}

void TstInvoiceGuard::issuedNotRecordedIsNeverPostedAgain_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::newRow("database busy")
        << "CREATE TRIGGER failing BEFORE INSERT ON 票据 BEGIN SELECT RAISE(ABORT, 'database is locked'); END";
    QTest::newRow("recording refused")
        << "CREATE TRIGGER failing BEFORE INSERT ON 票据开票数据 BEGIN SELECT RAISE(ABORT, '磁盘已满'); END";
    QTest::newRow("write-back refused")
        << "CREATE TRIGGER failing BEFORE UPDATE ON WYZJ BEGIN SELECT RAISE(ABORT, '磁盘已满'); END";
}

void TstInvoiceGuard::issuedNotRecordedIsNeverPostedAgain()
{
    QFETCH(QString, trigger);
    TestDatabase db;
    db.installAsSession();
    seed(db);
    seedStaff(db);
    seedBills(db);
    login();
    FakeEInvoiceService service;
    QVERIFY(service.isListening());
    db.exec(QStringLiteral("INSERT INTO 系统设置表 (名称, 值) VALUES ('电子发票接口URL', ?)"), {service.url()});
    const QString journal = m_dir.filePath(QStringLiteral("window-%1.json").arg(QTest::currentDataTag()));
    db.exec(trigger);
    ScriptedPrompter prompter; // every question answered 是, but those whose default is 否

    auto w = openWindow(service.url(), journal);
    runEInvoice(*w, {QStringLiteral("A001")});
    QCOMPARE(service.requests().size(), 1);
    const QString named = QStringLiteral("A001（发票代码：044031900111，发票号码：12000002）");
    QCOMPARE(prompter.texts().last(), InvoicingRunTexts::EInvoiceFailed
                                          + QStringLiteral("\r\n已开具 1 张，以下 1 个交易"
                                                           "订单的发票已经开具，但没有记"
                                                           "录完整，不要重新开具：\r\n")
                                          + named);
    const QString kept = prompter.texts().at(prompter.texts().size() - 2);
    QVERIFY2(kept.contains(QStringLiteral("不要重新开具")) && !kept.contains(QStringLiteral("请稍后再试")),
             qPrintable(kept));
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 票据")), 5); // the seeded bills only

    // The same window: the list marks it, a tick is refused, and 开票处理 leaves out an order put in before.
    QCOMPARE(listState(*w, QStringLiteral("A001")), QStringLiteral("已开票，待记录"));
    tick(*w, QStringLiteral("A001"));
    QCOMPARE(BuyerCount(*w->buyerGrid()), 0);
    QVERIFY(prompter.texts().last().startsWith(InvoiceGuardText::WaitsInJournal(QStringLiteral("A001"))));
    prompter.clear();
    runEInvoice(*w, {QStringLiteral("A001")}, false);
    QCOMPARE(service.requests().size(), 1);
    QVERIFY(prompter.texts().contains(InvoiceGuardText::LeftOut({named + QStringLiteral("（已开票，待记录）")})));

    // A new window, and a restart (a fresh connection and a fresh window reading the journal): the same.
    w.reset();
    session().SharedConnection.open(session().ConnectionString);
    for (int round = 0; round < 2; ++round) {
        prompter.clear();
        w = openWindow(service.url(), journal);
        QVERIFY2(prompter.texts().value(0).startsWith(QStringLiteral("以下发票已经开具，还没有记录")),
                 qPrintable(prompter.texts().value(0)));
        QCOMPARE(listState(*w, QStringLiteral("A001")), QStringLiteral("已开票，待记录"));
        runEInvoice(*w, {QStringLiteral("A001")}, false);
        QCOMPARE(service.requests().size(), 1);
        w.reset();
        session().SharedConnection.open(session().ConnectionString);
    }

    // Once the database is free the invoice the service gave is recorded, once.
    db.exec(QStringLiteral("DROP TRIGGER failing"));
    prompter.clear();
    w = openWindow(service.url(), journal);
    QCOMPARE(prompter.texts().value(0), InvoiceGuardText::JournalRecorded(1));
    QCOMPARE(listState(*w, QStringLiteral("A001")), QStringLiteral("(not listed)"));
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 入库单编号 = '044031900111'")), 1);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM WYZJ WHERE 交易订单号 = 'A001' AND 发票号码 = '12000002'")),
             3);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 线上开票标记")), 0);
    w.reset();
    prompter.clear();
    w = openWindow(service.url(), journal);
    QVERIFY(prompter.texts().isEmpty());
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 入库单编号 = '044031900111'")), 1);
}

void TstInvoiceGuard::releaseQuestionDefaultsToNo()
{
    TestDatabase db;
    db.installAsSession();
    seed(db);
    seedStaff(db);
    login();
    // Another workstation marked A001 (its invoice issued there, or its outcome unknown).
    db.exec(QStringLiteral("INSERT INTO 线上开票标记 (交易订单号, 管理处, 开票方式, 工作站, 操作员, 标记时间) VALUES"
                           " ('A001', 'GY01', '电子发票', 'ws-2', '1002 李出纳', '2024-05-20 09:30:00')"));
    ScriptedPrompter prompter;
    auto w = openWindow(QString(), m_dir.filePath(QStringLiteral("release.json")));
    QCOMPARE(listState(*w, QStringLiteral("A001")), QStringLiteral("正在开票"));
    tick(*w, QStringLiteral("A001"));
    QCOMPARE(prompter.records.size(), 1);
    QCOMPARE(prompter.records.last().buttons, PromptButtons::YesNoDefaultNo);
    QVERIFY2(prompter.records.last().text.contains(QStringLiteral("工作站：ws-2"))
                 && prompter.records.last().text.contains(QStringLiteral("1002 李出纳")),
             qPrintable(prompter.records.last().text));
    // Left to its default the mark stays and the order is not ticked.
    QCOMPARE(BuyerCount(*w->buyerGrid()), 0);
    QCOMPARE(listState(*w, QStringLiteral("A001")), QStringLiteral("正在开票"));
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 线上开票标记")), 1);
    // 是, after checking the platform: released; the order can be ticked.
    prompter.answers.enqueue(PromptAnswer::Yes);
    tick(*w, QStringLiteral("A001"));
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 线上开票标记")), 0);
    QCOMPARE(listState(*w, QStringLiteral("A001")), QString());
    tick(*w, QStringLiteral("A001"));
    QCOMPARE(BuyerCount(*w->buyerGrid()), 1);
}

void TstInvoiceGuard::unknownOutcomeIsNotPostedWithoutTheClerk()
{
    TestDatabase db;
    db.installAsSession();
    seed(db);
    seedStaff(db);
    seedBills(db);
    login();
    FakeEInvoiceService service;
    QVERIFY(service.isListening());
    db.exec(QStringLiteral("INSERT INTO 系统设置表 (名称, 值) VALUES ('电子发票接口URL', ?)"), {service.url()});
    ScriptedPrompter prompter;
    auto w = openWindow(service.url(), m_dir.filePath(QStringLiteral("unknown.json")));
    service.script.enqueue(FakeEInvoiceService::Answer::SuccessNoContent);
    runEInvoice(*w, {QStringLiteral("A001")});
    QCOMPARE(service.requests().size(), 1);
    // The mark stays: the order is "结果不明" in this window.
    QCOMPARE(listState(*w, QStringLiteral("A001")), QStringLiteral("结果不明"));
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 线上开票标记")), 1);

    // A clerk elsewhere released the mark; this window still asks before posting it, and 否 is the default.
    db.exec(QStringLiteral("DELETE FROM 线上开票标记"));
    prompter.clear();
    runEInvoice(*w, {QStringLiteral("A001")}, false);
    QCOMPARE(service.requests().size(), 1);
    QCOMPARE(prompter.records.first().text, InvoiceGuardText::ConfirmUnknownOutcome(QStringLiteral("A001")));
    QCOMPARE(prompter.records.first().buttons, PromptButtons::YesNoDefaultNo);

    // 是: the clerk found no invoice on the platform; the order is posted and invoiced.
    prompter.clear();
    prompter.answers.enqueue(PromptAnswer::Yes);
    runEInvoice(*w, {QStringLiteral("A001")}, false);
    QCOMPARE(service.requests().size(), 2);
    QCOMPARE(prompter.texts().last(), InvoicingRunTexts::EInvoiceDone);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM WYZJ WHERE 交易订单号 = 'A001' AND 发票号码 IS NULL")), 0);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 线上开票标记")), 0);
}

QTEST_MAIN(TstInvoiceGuard)
#include "tst_invoiceguard.moc"
