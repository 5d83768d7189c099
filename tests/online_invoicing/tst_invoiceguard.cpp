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
#include "ScriptedPrompter.h"
#include "WindowGeometry.h"

#include "../fakes/FakeEInvoiceService.h"

#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLockFile>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <optional>

#include <sqlite3.h>
#include <sys/stat.h>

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

// Answers 1 while the count it is given still has refusals left (taking one), then 0: a trigger's condition that
// holds a given number of times, whatever the transactions around it undo.
void refusalsLeft(sqlite3_context *context, int, sqlite3_value **)
{
    int *left = static_cast<int *>(sqlite3_user_data(context));
    sqlite3_result_int(context, *left > 0 ? ((*left)--, 1) : 0);
}

} // namespace

class TstInvoiceGuard : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void twoWorkstationsCannotBothMarkAnOrder();
    void markRaceIsRefusedByTheKey();
    void recordingClearsTheMarkInItsTransaction();
    void journalKeepsAnEntryWhole();
    void aKilledWriteLosesNoEntry();
    void aReadOfNothingKeptWaitsForNoLock();
    void statesNameOnlyTheGuardedOrders();
    void damagedJournalIsSetAsideWithOneMessage_data();
    void damagedJournalIsSetAsideWithOneMessage();
    void busyDatabaseKeepsTheInvoiceAndRecordsItLaterOnce();
    void anInvoiceNeitherRecordedNorKeptIsNamed();
    void completionStopsAtTheFirstBusyRefusal_data();
    void completionStopsAtTheFirstBusyRefusal();
    void anInvoiceRecordedBeforeIsNotRecordedAgain();
    void aNumberOfAnotherOrderIsAConflictKeptUntilSettled();
    void aRefusalThatIsNoConflictKeepsTheEntry();
    void aRefusalOfNoKnownCauseIsTriedAgainUntilItPasses_data();
    void aRefusalOfNoKnownCauseIsTriedAgainUntilItPasses();
    void aKeyRaceOnTheBookRowIsRecordedAtOnce_data();
    void aKeyRaceOnTheBookRowIsRecordedAtOnce();
    void lastingFailureIsSaidOnceAndSettledWithARecord();
    void anInvoiceToSettleIsRecordedAgainOnceItsCauseHasGone();
    void onlyTheSuperUserAndAWriteOffPostMaySettle_data();
    void onlyTheSuperUserAndAWriteOffPostMaySettle();
    void anIssuedInvoiceOnItsMarkIsRecordedByAnotherWorkstation();
    void aJournalEntryIsHandedOntoItsMark();
    void completionRecordsTheChosenOfficesMarksAndTheJournal();
    void nothingIsPostedWithoutAPlaceToKeepTheAnswer_data();
    void nothingIsPostedWithoutAPlaceToKeepTheAnswer();
    void unknownOutcomeSurvivesARetakeThatCannotGoOn_data();
    void unknownOutcomeSurvivesARetakeThatCannotGoOn();
    void recordedByHandNeedsTheBillAndItsCharges();
    void settlingAgainAfterAKillTouchesNoOtherMark();
    void releaseIsRefusedWhileTheJournalCannotTell_data();
    void releaseIsRefusedWhileTheJournalCannotTell();
    void databaseKeyIsOneSpellingPerDatabase_data();
    void databaseKeyIsOneSpellingPerDatabase();
    void outcomeUnknownOutlivesTheProcess();
    void anOlderDatabaseIsGivenTheNewColumns();

    void issuedNotRecordedIsNeverPostedAgain_data();
    void issuedNotRecordedIsNeverPostedAgain();
    void releaseQuestionDefaultsToNo();
    void releaseIsNotAskedWhenItCannotBeMade();
    void settleButtonComesAtOnceOnlyToWhoMaySettle_data();
    void settleButtonComesAtOnceOnlyToWhoMaySettle();
    void timerRecordsNothingUnderAMenuADialogOrAHiddenWindow_data();
    void timerRecordsNothingUnderAMenuADialogOrAHiddenWindow();
    void unknownOutcomeIsNotPostedWithoutTheClerk();
    void aRefusalWhoseCausePassesIsRecordedWithoutAPerson_data();
    void aRefusalWhoseCausePassesIsRecordedWithoutAPerson();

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

void TstInvoiceGuard::markRaceIsRefusedByTheKey()
{
    // Two marks at the same instant: the other workstation's row arrives after this one's look found none. A
    // trigger of this connection writes it just before this connection's own row, as a workstation racing past the
    // look would.
    TestDatabase db;
    login();
    QSqlQuery race(db.db());
    QVERIFY(race.exec(QStringLiteral(
        "CREATE TEMP TRIGGER racing BEFORE INSERT ON 线上开票标记 WHEN NEW.工作站 <> 'ws-2' BEGIN "
        "INSERT INTO 线上开票标记 (交易订单号, 开票方式, 工作站, 操作员, 结果不明) VALUES (NEW.交易订单号, '纸质发票', "
        "'ws-2', '1002 李出纳', 0); END")));
    OrderMark holder;
    QCOMPARE(MarkOrder(db.db(), QStringLiteral("A001"), QStringLiteral("GY01"), InvoiceRoad::EInvoice, &holder),
             MarkResult::Taken);
    QCOMPARE(holder.orderNumber, QStringLiteral("A001"));
    // Nothing of this workstation's mark was written.
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 线上开票标记 WHERE 工作站 <> 'ws-2'")), 0);
    QVERIFY(race.exec(QStringLiteral("DROP TRIGGER racing")));
}

void TstInvoiceGuard::recordingClearsTheMarkInItsTransaction()
{
    TestDatabase db;
    IssuedInvoice inv = seedIssued(db);
    QCOMPARE(MarkOrder(db.db(), inv.orderNumber, QStringLiteral("YG"), InvoiceRoad::EInvoice), MarkResult::Marked);
    // A write-back that fails undoes the bill and keeps the mark.
    db.exec(QStringLiteral("CREATE TRIGGER failing BEFORE UPDATE ON WYZJ BEGIN SELECT RAISE(ABORT, '磁盘已满'); END"));
    QString why;
    QCOMPARE(RecordIssuedInvoice(db.db(), inv, &why), IssuedRecordResult::Refused);
    QVERIFY2(why.contains(QStringLiteral("磁盘已满")), qPrintable(why));
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 票据")), 0);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 票据入库单")), 0);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 线上开票标记")), 1);
    db.exec(QStringLiteral("DROP TRIGGER failing"));
    qint64 billId = 0;
    QCOMPARE(RecordIssuedInvoice(db.db(), inv, &why, &billId), IssuedRecordResult::Recorded);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 线上开票标记")), 0);
    QCOMPARE(
        count(db, QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 入库单编号 = '044031900111' AND 票据编号 = "
                                 "'12000002' AND 付款人 = 'O''Brien & 张三' AND PDFURL = 'http://h/pdf?a=1&b=''2'''")),
        1);
    QCOMPARE(count(db, QStringLiteral("SELECT ID FROM 票据 WHERE 票据编号 = '12000002'")), int(billId));
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM WYZJ WHERE 发票号码 = '12000002'"
                                      " AND 票据入库单编号 = '044031900111'")),
             2);
}

void TstInvoiceGuard::journalKeepsAnEntryWhole()
{
    TestDatabase db;
    const IssuedInvoice inv = seedIssued(db);
    const QString path = m_dir.filePath(QStringLiteral("whole/issued.json"));
    IssuedInvoiceJournal journal(path);
    IssuedInvoice added;
    QString error;
    QVERIFY(journal.add(inv, &error, &added));
    QVERIFY(!added.id.isEmpty());
    // Buyers' data: the owner's alone, whatever the umask.
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0600u);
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
    QVERIFY(!back.lasting && !back.conflict && !back.lastingSaid);
    added.lastFailure = QStringLiteral("磁盘已满");
    added.lasting = true;
    added.lastingSaid = true;
    QVERIFY(journal.update(added, &error));
    QVERIFY(journal.load(&entries, &error));
    QCOMPARE(entries.first().lastFailure, QStringLiteral("磁盘已满"));
    QVERIFY(entries.first().lasting && entries.first().lastingSaid && !entries.first().conflict);
    QVERIFY(journal.remove(added.id, &error));
    QVERIFY(journal.load(&entries, &error));
    QVERIFY(entries.isEmpty());

    // A printed paper invoice whose number no held book holds is kept with its number; it can never be recorded.
    IssuedInvoice paper = inv;
    paper.road = InvoiceRoad::PaperVat;
    paper.bookNumber.clear();
    paper.billNumber = QStringLiteral("12345611");
    QVERIFY(journal.add(paper, &error));
    QVERIFY(journal.load(&entries, &error));
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().named(), QStringLiteral("WX1（发票号码：12345611）"));
    QCOMPARE(RecordIssuedInvoice(db.db(), entries.first()), IssuedRecordResult::Lasting);
    // A custom receipt is named by its layout, not as a book.
    IssuedInvoice custom = inv;
    custom.road = InvoiceRoad::Custom;
    custom.bookNumber = QStringLiteral("CW01");
    custom.billNumber = QStringLiteral("00000012");
    QCOMPARE(custom.named(), QStringLiteral("WX1（自定义票据 CW01，票据 00000012）"));
}

void TstInvoiceGuard::aKilledWriteLosesNoEntry()
{
    // A copy of the program killed between its temporary file and the rename: the temporary file holds the only
    // copy of an entry. Every read sees it; the next change takes it into the journal and removes the file.
    TestDatabase db;
    const IssuedInvoice inv = seedIssued(db);
    const QString path = m_dir.filePath(QStringLiteral("killed/issued-invoices.json"));
    IssuedInvoiceJournal journal(path);
    QString error;
    IssuedInvoice first, second;
    QVERIFY(journal.add(inv, &error, &first));
    QVERIFY(QFile::copy(path, m_dir.filePath(QStringLiteral("killed/before.json"))));
    QVERIFY(journal.add(inv, &error, &second));
    // The journal as it was before the second add, and the second add's temporary file beside it.
    const QString temp = m_dir.filePath(QStringLiteral("killed/.issued-invoices.json.0a1b2c3d.tmp"));
    QVERIFY(QFile::rename(path, temp));
    QVERIFY(QFile::rename(m_dir.filePath(QStringLiteral("killed/before.json")), path));
    // One cut short (killed while writing) is set aside whole; an empty one goes.
    const QString cut = m_dir.filePath(QStringLiteral("killed/.issued-invoices.json.00000001.tmp"));
    const QString empty = m_dir.filePath(QStringLiteral("killed/.issued-invoices.json.00000002.tmp"));
    {
        QFile f(cut);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{\"kind\": \"issued-invoices\", \"version\": 1, \"entries\": [{\"id\":");
        QFile e(empty);
        QVERIFY(e.open(QIODevice::WriteOnly));
    }
    QList<IssuedInvoice> entries;
    QVERIFY(journal.load(&entries, &error));
    QCOMPARE(entries.size(), 2);
    QVERIFY(QFile::exists(temp));
    // A change saves what the temporary file held, then removes it.
    QVERIFY(journal.remove(first.id, &error));
    QVERIFY(!QFile::exists(temp));
    QVERIFY(!QFile::exists(cut));
    QVERIFY(!QFile::exists(empty));
    QVERIFY(journal.load(&entries, &error));
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().id, second.id);
    QCOMPARE(journal.setAside().size(), 1);
}

void TstInvoiceGuard::aReadOfNothingKeptWaitsForNoLock()
{
    // Another copy of the program holds the lock, its write not begun: a list read meanwhile finds nothing kept at
    // once, without waiting for the lock.
    TestDatabase db;
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("nolock")));
    const QString path = m_dir.filePath(QStringLiteral("nolock/issued-invoices.json"));
    IssuedInvoiceJournal journal(path);
    const IssuedInvoice inv = seedIssued(db);
    QLockFile writer(path + QStringLiteral(".lock"));
    QVERIFY(writer.tryLock(0));
    QList<IssuedInvoice> entries{inv};
    QString error;
    QElapsedTimer timer;
    timer.start();
    QVERIFY2(journal.load(&entries, &error), qPrintable(error));
    QVERIFY(entries.isEmpty());
    QVERIFY(timer.elapsed() < IssuedInvoiceJournal::LockWaitMs / 2);
    writer.unlock();

    // What a killed write left is read, though the journal itself was never written.
    IssuedInvoice added;
    QVERIFY(journal.add(inv, &error, &added));
    QVERIFY(QFile::rename(path, m_dir.filePath(QStringLiteral("nolock/.issued-invoices.json.0a1b2c3d.tmp"))));
    QVERIFY(journal.load(&entries, &error));
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().id, added.id);
}

void TstInvoiceGuard::statesNameOnlyTheGuardedOrders()
{
    TestDatabase db;
    login();
    const QString path = m_dir.filePath(QStringLiteral("states/issued-invoices.json"));
    InvoiceGuard guard(db.db(), IssuedInvoiceJournal(path));
    const QStringList list{QStringLiteral("A001"), QStringLiteral("a002"), QStringLiteral("A003"),
                           QStringLiteral("A001")};
    // Nothing marked and nothing kept: every order free.
    QVERIFY(guard.statesOf(list).isEmpty());

    QCOMPARE(MarkOrder(db.db(), QStringLiteral("A001"), QStringLiteral("GY01"), InvoiceRoad::EInvoice),
             MarkResult::Marked);
    IssuedInvoice inv = seedIssued(db);
    inv.orderNumber = QStringLiteral("A002"); // kept under another spelling of the order's number
    inv.database = DatabaseKey(db.db());
    QString error;
    QVERIFY(IssuedInvoiceJournal(path).add(inv, &error));
    const QHash<QString, OrderGuard> states = guard.statesOf(list);
    QCOMPARE(states.size(), 2);
    QCOMPARE(states.value(QStringLiteral("A001")).state, OrderGuardState::Marked);
    QVERIFY(states.value(QStringLiteral("A001")).mark);
    QCOMPARE(states.value(QStringLiteral("A001")).listText(), QStringLiteral("正在开票"));
    QCOMPARE(states.value(QStringLiteral("a002")).state, OrderGuardState::Waiting);
    QCOMPARE(states.value(QStringLiteral("a002")).entry->orderNumber, QStringLiteral("A002"));
    QVERIFY(!states.contains(QStringLiteral("A003")));
    QCOMPARE(guard.stateOf(QStringLiteral("A003")).state, OrderGuardState::Free);
}

void TstInvoiceGuard::damagedJournalIsSetAsideWithOneMessage_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("metByAdd");
    const QList<QPair<const char *, QByteArray>> files{
        {"not JSON", QByteArray("\xff\xfe{\"entries\": [")},
        {"cut short", QByteArray("{\"kind\": \"issued-invoices\", \"version\": 1, \"entries\": [{\"id\":")},
        {"another file", QByteArray("{\"kind\": \"settings\", \"version\": 1, \"entries\": []}")},
        {"entry without its invoice",
         QByteArray("{\"kind\": \"issued-invoices\", \"version\": 1, \"entries\": [{\"id\": \"x\"}]}")},
        {"too big", QByteArray(IssuedInvoiceJournal::MaxBytes + 1, ' ')}};
    for (const auto &[name, content] : files) {
        QTest::addRow("%s, met by the window's opening", name) << content << false;
        QTest::addRow("%s, met by a new invoice", name) << content << true;
    }
}

void TstInvoiceGuard::damagedJournalIsSetAsideWithOneMessage()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, metByAdd);
    TestDatabase db;
    const QString path = m_dir.filePath(QStringLiteral("damaged-%1.json").arg(QTest::currentDataTag()));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    InvoiceGuard guard(db.db(), IssuedInvoiceJournal(path));
    IssuedInvoice inv = seedIssued(db);
    QString said;
    if (metByAdd) {
        // The first to meet it is the keeping of a new invoice whose mark the database refuses: it is kept in a new
        // file, and the clerk is told.
        for (const char *when : {"UPDATE", "INSERT"})
            db.exec(QStringLiteral("CREATE TRIGGER refusing_%1 BEFORE %1 ON 线上开票标记 BEGIN "
                                   "SELECT RAISE(ABORT, '触发器拒绝'); END")
                        .arg(QLatin1String(when)));
        QCOMPARE(guard.keepAndRecord(inv, &said), InvoiceGuard::Kept::Recorded);
    } else {
        said = guard.completeJournal().message();
    }
    QVERIFY2(said.startsWith(QStringLiteral("待记录发票文件“") + path + QStringLiteral("”无法读取")), qPrintable(said));
    QVERIFY(said.contains(QStringLiteral(".damaged-")));
    QDir dir(m_dir.path());
    QCOMPARE(dir.entryList({QFileInfo(path).fileName() + QStringLiteral(".damaged-*")}).size(), 1);
    if (metByAdd)
        return;
    QVERIFY(!QFile::exists(path));
    // New invoices are kept in a new file.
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
    QCOMPARE(guard->stateOf(inv.orderNumber).listText(), QStringLiteral("已开票，待记录（发票号码 12000002）"));
    QCOMPARE(guard->waiting().first().lastFailure, DbText::Busy);
    QVERIFY(!guard->waiting().first().needsSettling());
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
    QCOMPARE(c.message(), InvoiceGuardText::JournalRecorded({inv.named()}, QStringLiteral("发票")));
    QVERIFY(c.message().contains(QStringLiteral("WX1（发票代码：044031900111，发票号码：12000002）")));
    QVERIFY(restarted.waiting().isEmpty());
    QCOMPARE(restarted.stateOf(inv.orderNumber).state, OrderGuardState::Free);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 票据编号 = '12000002'")), 1);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 票据开票数据 WHERE 票据编号 = '12000002'")), 1);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM WYZJ WHERE 发票号码 = '12000002'")), 2);
    QCOMPARE(restarted.completeJournal().recorded, 0);
}

void TstInvoiceGuard::anInvoiceNeitherRecordedNorKeptIsNamed()
{
    // The journal's path is a folder and the database is busy: the clerk is told the invoice to note, and why it
    // could not be kept, in a sentence of its own.
    TestDatabase db;
    IssuedInvoice inv = seedIssued(db);
    const QString path = m_dir.filePath(QStringLiteral("a-folder.json"));
    QVERIFY(QDir().mkpath(path));
    db.exec(QStringLiteral(
        "CREATE TRIGGER failing BEFORE INSERT ON 票据 BEGIN SELECT RAISE(ABORT, 'database is locked'); END"));
    for (const char *when : {"UPDATE", "INSERT"})
        db.exec(QStringLiteral("CREATE TRIGGER refusing_%1 BEFORE %1 ON 线上开票标记 BEGIN "
                               "SELECT RAISE(ABORT, 'database is locked'); END")
                    .arg(QLatin1String(when)));
    InvoiceGuard guard(db.db(), IssuedInvoiceJournal(path));
    QString message;
    QCOMPARE(guard.keepAndRecord(inv, &message), InvoiceGuard::Kept::NotKept);
    QVERIFY2(message.startsWith(QStringLiteral("发票已经开具：") + inv.named())
                 && message.contains(QStringLiteral("也无法保存在本机。\r\n待记录发票文件“") + path
                                     + QStringLiteral("”无法读取（这是一个文件夹，不是文件）"))
                 && message.contains(QStringLiteral("请记下发票号码")),
             qPrintable(message));
}

void TstInvoiceGuard::completionStopsAtTheFirstBusyRefusal_data()
{
    QTest::addColumn<bool>("quick");
    QTest::newRow("one save's wait") << false;
    QTest::newRow("a quiet short try") << true;
}

void TstInvoiceGuard::completionStopsAtTheFirstBusyRefusal()
{
    QFETCH(bool, quick);
    TestDatabase db;
    const QString path = m_dir.filePath(QStringLiteral("stops-%1.json").arg(quick));
    // Three invoices wait; another workstation holds the write lock.
    // The full wait is long enough that three of them cannot pass for one on a loaded machine.
    const int busyMs = quick ? 30000 : 2000;
    QSqlDatabase ws = otherConnection(db, QStringLiteral("ws2"), busyMs);
    QSqlDatabase lockerDb = otherConnection(db, QStringLiteral("locker"));
    IssuedInvoice inv = seedIssued(db);
    inv.database = DatabaseKey(db.db());
    IssuedInvoiceJournal journal(path);
    QString error;
    for (int n = 0; n < 3; ++n) {
        inv.billNumber = QStringLiteral("1200000%1").arg(n);
        QVERIFY(journal.add(inv, &error));
    }
    InvoiceGuard guard(ws, IssuedInvoiceJournal(path));
    QSqlQuery lock(lockerDb);
    QVERIFY(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));
    QElapsedTimer clock;
    clock.start();
    const InvoiceGuard::Completion c =
        guard.completeJournal(quick ? InvoiceGuard::Wait::Short : InvoiceGuard::Wait::Full);
    // One wait, not one per invoice; the short try does not wait the connection's 30 s.
    QVERIFY2(clock.elapsed() < (quick ? 10000 : 3 * busyMs), qPrintable(QString::number(clock.elapsed())));
    QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
    QVERIFY(c.stoppedBusy);
    QCOMPARE(c.recorded, 0);
    QCOMPARE(c.stillWaiting.size(), 3);
    // Only the first was tried.
    const QList<IssuedInvoice> waiting = guard.waiting();
    QCOMPARE(waiting.size(), 3);
    QCOMPARE(waiting.at(0).lastFailure, DbText::Busy);
    QVERIFY(waiting.at(1).lastFailure.isEmpty() && waiting.at(2).lastFailure.isEmpty());
    // The connection's own wait is back.
    QSqlQuery timeout(ws);
    QVERIFY(timeout.exec(QStringLiteral("PRAGMA busy_timeout")) && timeout.next());
    QCOMPARE(timeout.value(0).toInt(), busyMs);
    timeout.finish();
    // Once the lock is gone, the next completion records the first one.
    const InvoiceGuard::Completion after = guard.completeJournal(InvoiceGuard::Wait::Short);
    QVERIFY(!after.stoppedBusy);
    QCOMPARE(after.recorded, 1);
}

void TstInvoiceGuard::anInvoiceRecordedBeforeIsNotRecordedAgain()
{
    // The recording committed, and then the journal entry could not go: the next completion lets it go, and says
    // nothing (it recorded nothing).
    TestDatabase db;
    IssuedInvoice inv = seedIssued(db);
    const QString path = m_dir.filePath(QStringLiteral("again.json"));
    QCOMPARE(RecordIssuedInvoice(db.db(), inv), IssuedRecordResult::Recorded);
    inv.database = DatabaseKey(db.db());
    QString error;
    QVERIFY(IssuedInvoiceJournal(path).add(inv, &error));
    QVERIFY(IssuedInvoiceJournal(path).add(inv, &error)); // a duplicate entry
    InvoiceGuard guard(db.db(), IssuedInvoiceJournal(path));
    const InvoiceGuard::Completion c = guard.completeJournal();
    QCOMPARE(c.recorded, 0);
    QCOMPARE(c.message(), QString());
    QVERIFY(guard.waiting().isEmpty());
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 票据")), 1);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 票据开票数据")), 1);
}

void TstInvoiceGuard::aNumberOfAnotherOrderIsAConflictKeptUntilSettled()
{
    TestDatabase db;
    IssuedInvoice inv = seedIssued(db);
    db.exec(QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号, 开票日期) VALUES"
                           " ('044031900111', '12000002', '2024-05-01 00:00:00')"));
    QCOMPARE(MarkOrder(db.db(), inv.orderNumber, QStringLiteral("YG"), InvoiceRoad::EInvoice), MarkResult::Marked);
    InvoiceGuard guard(db.db(), IssuedInvoiceJournal(m_dir.filePath(QStringLiteral("conflict.json"))));
    QString message;
    QCOMPARE(guard.keepAndRecord(inv, &message), InvoiceGuard::Kept::Conflict);
    // The number stands on another order's bill, which may be valid: the clerk is told to look it up first, never
    // to void it.
    QVERIFY2(message.contains(QStringLiteral("开票平台为交易订单WX1（发票代码：044031900111，发票号码：12000002）开具"))
                 && message.contains(QStringLiteral("查明该号码记录在哪个订单的哪张票据上"))
                 && !message.contains(QStringLiteral("请在开票平台作废"))
                 && !message.contains(QStringLiteral("已在平台作废")),
             qPrintable(message));
    // Kept, flagged, until a person settles it; the order stays marked and is never posted.
    const QList<IssuedInvoice> toSettle = guard.toSettle();
    QCOMPARE(toSettle.size(), 1);
    QVERIFY(toSettle.first().conflict && toSettle.first().lastingSaid);
    QCOMPARE(guard.stateOf(inv.orderNumber).state, OrderGuardState::Waiting);
    QVERIFY(guard.stateOf(inv.orderNumber).blocksPosting());
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 线上开票标记")), 1);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM WYZJ WHERE 发票号码 IS NULL")), 2);
    // Said once: the completions neither say it again nor try it, even once the other bill is gone: a known cause
    // lasts until a person has looked.
    QCOMPARE(guard.completeJournal().message(), QString());
    db.exec(QStringLiteral("DELETE FROM 票据 WHERE 票据编号 = '12000002'"));
    const InvoiceGuard::Completion c = guard.completeJournal(InvoiceGuard::Wait::Short);
    QCOMPARE(c.recorded, 0);
    QCOMPARE(c.message(), QString());
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 票据编号 = '12000002'")), 0);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM WYZJ WHERE 发票号码 IS NULL")), 2);
    QVERIFY(guard.toSettle().value(0).conflict);
}

void TstInvoiceGuard::aRefusalThatIsNoConflictKeepsTheEntry()
{
    // A unique key of the item lines refuses a line: no bill of that number is there, so it is no conflict, nor
    // anything known to last: the issued invoice stays kept, named as what it is, and is tried again.
    TestDatabase db;
    IssuedInvoice inv = seedIssued(db);
    db.exec(QStringLiteral("CREATE UNIQUE INDEX ux_item ON 票据开票数据 (项目)"));
    db.exec(QStringLiteral(
        "INSERT INTO 票据开票数据 (票据编号, 入库单编号, 票据ID, 项目) VALUES ('1', 'B', 99, '物业费')"));
    QCOMPARE(MarkOrder(db.db(), inv.orderNumber, QStringLiteral("YG"), InvoiceRoad::EInvoice), MarkResult::Marked);
    InvoiceGuard guard(db.db(), IssuedInvoiceJournal(m_dir.filePath(QStringLiteral("nokey.json"))));
    QString why;
    QCOMPARE(RecordIssuedInvoice(db.db(), inv, &why), IssuedRecordResult::Refused);
    QString message;
    QCOMPARE(guard.keepAndRecord(inv, &message), InvoiceGuard::Kept::KeptRefused);
    QVERIFY2(!message.contains(QStringLiteral("其他订单的票据")), qPrintable(message));
    QCOMPARE(guard.waiting().size(), 1);
    QVERIFY(!guard.waiting().first().needsSettling() && guard.waiting().first().lastingSaid);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 票据")), 0);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 线上开票标记")), 1);

    // Another connection recorded this very invoice at the same moment: the look before the insert missed its bill
    // (here its book code carries a trailing blank, which the key below folds), the key refuses ours, and the
    // charges carry it: recorded already, and the order's mark goes.
    db.exec(QStringLiteral("DROP INDEX ux_item"));
    QCOMPARE(RecordIssuedInvoice(db.db(), inv), IssuedRecordResult::Recorded);
    db.exec(QStringLiteral("INSERT INTO 线上开票标记 (交易订单号, 工作站) VALUES ('WX1', 'ws-2')"));
    db.exec(QStringLiteral("UPDATE 票据 SET 入库单编号 = '044031900111 ' WHERE 票据编号 = '12000002'"));
    db.exec(QStringLiteral("CREATE UNIQUE INDEX ux_bill ON 票据 (rtrim(入库单编号), 票据编号)"));
    QCOMPARE(RecordIssuedInvoice(db.db(), inv, &why), IssuedRecordResult::AlreadyRecorded);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 线上开票标记")), 0);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 票据")), 1);
}

void TstInvoiceGuard::aRefusalOfNoKnownCauseIsTriedAgainUntilItPasses_data()
{
    QTest::addColumn<QStringList>("refusal"); // what refuses the recording
    QTest::addColumn<QStringList>("passing"); // what takes the refusal away
    QTest::addColumn<bool>("onMark");         // kept on its mark; else the mark refuses it too: in the journal
    QTest::addColumn<QString>("reason");      // the refusal as the clerk reads it
    const QString drop = QStringLiteral("DROP TRIGGER failing");
    QTest::newRow("a trigger refuses the write-back")
        << QStringList{QStringLiteral("CREATE TRIGGER failing BEFORE UPDATE ON WYZJ BEGIN "
                                      "SELECT RAISE(ABORT, '收费记录已锁定'); END")}
        << QStringList{drop} << true << "收费记录已锁定";
    QTest::newRow("a trigger refuses the bill")
        << QStringList{QStringLiteral("CREATE TRIGGER failing BEFORE INSERT ON 票据 BEGIN "
                                      "SELECT RAISE(ABORT, '票据表已锁定'); END")}
        << QStringList{drop} << true << "票据表已锁定";
    QTest::newRow("a trigger refuses the new book row")
        << QStringList{QStringLiteral("CREATE TRIGGER failing BEFORE INSERT ON 票据入库单 BEGIN "
                                      "SELECT RAISE(ABORT, '入库单已锁定'); END")}
        << QStringList{drop} << true << "入库单已锁定";
    QTest::newRow("a check refuses the item lines")
        << QStringList{QStringLiteral("CREATE TRIGGER failing BEFORE INSERT ON 票据开票数据 WHEN NEW.金额 > 0 BEGIN "
                                      "SELECT RAISE(ABORT, 'CHECK constraint failed: 金额'); END")}
        << QStringList{drop} << true << "CHECK constraint failed";
    QTest::newRow("the mark refuses it too")
        << QStringList{QStringLiteral("CREATE TRIGGER failing BEFORE UPDATE ON WYZJ BEGIN "
                                      "SELECT RAISE(ABORT, '收费记录已锁定'); END"),
                       QStringLiteral("CREATE TRIGGER marking BEFORE UPDATE ON 线上开票标记 BEGIN "
                                      "SELECT RAISE(ABORT, '标记已锁定'); END")}
        << QStringList{drop, QStringLiteral("DROP TRIGGER marking")} << false << "收费记录已锁定";
}

// The database refuses the recording of an issued invoice for no cause known to last (a trigger, a check): the
// invoice is kept where it is seen, said once, and every completion tries it again without a word and without
// stopping the others, until the cause passes; then it is recorded once, without a person, and nothing is left on
// its mark or in the journal.
void TstInvoiceGuard::aRefusalOfNoKnownCauseIsTriedAgainUntilItPasses()
{
    QFETCH(QStringList, refusal);
    QFETCH(QStringList, passing);
    QFETCH(bool, onMark);
    QFETCH(QString, reason);
    TestDatabase db;
    IssuedInvoice inv = seedIssued(db);
    const QString path = m_dir.filePath(QStringLiteral("refused-%1.json").arg(QTest::currentDataTag()));
    const auto journalSize = [&path] {
        QList<IssuedInvoice> entries;
        QString error;
        return IssuedInvoiceJournal(path).load(&entries, &error) ? int(entries.size()) : -1;
    };
    QCOMPARE(MarkOrder(db.db(), inv.orderNumber, QStringLiteral("YG"), InvoiceRoad::EInvoice), MarkResult::Marked);
    for (const QString &sql : std::as_const(refusal))
        db.exec(sql);
    InvoiceGuard guard(db.db(), IssuedInvoiceJournal(path));
    QString message;
    QCOMPARE(guard.keepAndRecord(inv, &message), InvoiceGuard::Kept::KeptRefused);
    // Said whole: what was issued, the refusal, that it goes again by itself; never that it will not, nor to void it.
    QVERIFY2(message.contains(inv.named()) && message.contains(reason)
                 && message.contains(QStringLiteral("自动再次记录"))
                 && message.contains(QStringLiteral("请不要重新开具"))
                 && !message.contains(QStringLiteral("不会自动记录")) && !message.contains(QStringLiteral("作废")),
             qPrintable(message));
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 线上开票标记 WHERE 发票号码 = '12000002'")),
             onMark ? 1 : 0);
    QCOMPARE(journalSize(), onMark ? 0 : 1);
    // The order waits to be recorded: never posted again, no person asked to act, though a finance manager may.
    const OrderGuard state = guard.stateOf(inv.orderNumber);
    QCOMPARE(state.state, OrderGuardState::Waiting);
    QCOMPARE(state.listText(), QStringLiteral("已开票，待记录（发票号码 12000002）"));
    QCOMPARE(guard.toSettle().size(), 1);

    // While the cause stands, every completion (of this window or of another) tries it, says nothing and stops
    // nothing.
    for (const InvoiceGuard::Wait wait : {InvoiceGuard::Wait::Full, InvoiceGuard::Wait::Short}) {
        InvoiceGuard other(db.db(), IssuedInvoiceJournal(path));
        const InvoiceGuard::Completion c = other.completeJournal(wait);
        QCOMPARE(c.recorded, 0);
        QCOMPARE(c.message(), QString());
        QVERIFY(!c.stoppedBusy);
    }
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 票据")), 0);

    // The cause passes: the next completion records it, once, and says so.
    for (const QString &sql : std::as_const(passing))
        db.exec(sql);
    const InvoiceGuard::Completion c = guard.completeJournal(InvoiceGuard::Wait::Short);
    QCOMPARE(c.recorded, 1);
    QCOMPARE(c.message(), InvoiceGuardText::JournalRecorded({inv.named()}, QStringLiteral("发票")));
    QCOMPARE(guard.completeJournal().recorded, 0);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 线上开票标记")), 0);
    QCOMPARE(journalSize(), 0);
    QVERIFY(guard.waiting().isEmpty());
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 入库单编号 = '044031900111' AND 票据编号 = "
                                      "'12000002'")),
             1);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 票据入库单 WHERE 入库单编号 = '044031900111'")), 1);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM WYZJ WHERE 发票号码 = '12000002'")), 2);
}

void TstInvoiceGuard::aKeyRaceOnTheBookRowIsRecordedAtOnce_data()
{
    QTest::addColumn<int>("refusals"); // how many inserts of the book row the key refuses
    QTest::addColumn<bool>("recorded");
    QTest::newRow("another workstation wrote it a moment before") << 1 << true;
    // Refused again on the second try: no known cause, tried again later.
    QTest::newRow("refused again") << 2 << false;
}

// Two workstations record the first invoice of a new code at once: the key of the book row refuses the second
// insert. The row stands now, so the recording goes again at once, and records.
void TstInvoiceGuard::aKeyRaceOnTheBookRowIsRecordedAtOnce()
{
    QFETCH(int, refusals);
    QFETCH(bool, recorded);
    TestDatabase db;
    IssuedInvoice inv = seedIssued(db);
    int left = refusals;
    auto *handle = static_cast<sqlite3 *>(Db::sqliteHandle(db.db()));
    QVERIFY(handle);
    QCOMPARE(sqlite3_create_function(handle, "refusals_left", 0, SQLITE_UTF8, &left, refusalsLeft, nullptr, nullptr),
             SQLITE_OK);
    db.exec(QStringLiteral("CREATE TRIGGER racing BEFORE INSERT ON 票据入库单 WHEN refusals_left() BEGIN "
                           "SELECT RAISE(ABORT, 'UNIQUE constraint failed: 票据入库单.入库单编号'); END"));
    QCOMPARE(MarkOrder(db.db(), inv.orderNumber, QStringLiteral("YG"), InvoiceRoad::EInvoice), MarkResult::Marked);
    QString why;
    QCOMPARE(RecordIssuedInvoice(db.db(), inv, &why),
             recorded ? IssuedRecordResult::Recorded : IssuedRecordResult::Refused);
    QCOMPARE(left, 0);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 票据入库单 WHERE 入库单编号 = '044031900111'")),
             recorded ? 1 : 0);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 票据编号 = '12000002'")), recorded ? 1 : 0);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM WYZJ WHERE 发票号码 = '12000002'")), recorded ? 2 : 0);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 线上开票标记")), recorded ? 0 : 1);
    db.exec(QStringLiteral("DROP TRIGGER racing"));
}

void TstInvoiceGuard::lastingFailureIsSaidOnceAndSettledWithARecord()
{
    TestDatabase db;
    IssuedInvoice inv = seedIssued(db);
    login(QStringLiteral("1002"), QStringLiteral("李出纳"));
    session().loginContext.LoginPostCode = QStringLiteral("P02");
    const QString path = m_dir.filePath(QStringLiteral("lasting.json"));
    QCOMPARE(MarkOrder(db.db(), inv.orderNumber, QStringLiteral("YG"), InvoiceRoad::EInvoice), MarkResult::Marked);
    // A charge of the order invoiced elsewhere while the request was out.
    db.exec(QStringLiteral("UPDATE WYZJ SET 发票号码 = '77', 票据入库单编号 = 'PJ' WHERE ZJ_ID = 2"));
    InvoiceGuard guard(db.db(), IssuedInvoiceJournal(path));
    QString message;
    QCOMPARE(guard.keepAndRecord(inv, &message), InvoiceGuard::Kept::KeptLasting);
    // Said whole: what was issued, why it cannot be recorded, what to do.
    QVERIFY2(message.contains(inv.named()) && message.contains(QStringLiteral("ZJ_ID：2"))
                 && message.contains(QStringLiteral("不会自动记录")) && message.contains(QStringLiteral("已在平台作废"))
                 && message.contains(QStringLiteral("已人工补记")) && !message.contains(QStringLiteral("数据库可用时")),
             qPrintable(message));
    // Never tried again, never said again.
    db.exec(QStringLiteral("UPDATE WYZJ SET 发票号码 = NULL, 票据入库单编号 = NULL WHERE ZJ_ID = 2"));
    InvoiceGuard::Completion c = guard.completeJournal();
    QCOMPARE(c.message(), QString());
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 票据")), 0);

    // One kept before its failure was known to last is said once by the completion.
    IssuedInvoice paper = inv;
    paper.road = InvoiceRoad::PaperVat;
    paper.orderNumber = QStringLiteral("WX9");
    paper.bookNumber.clear();
    paper.billNumber = QStringLiteral("12345611");
    paper.database = DatabaseKey(db.db());
    QString error;
    QVERIFY(IssuedInvoiceJournal(path).add(paper, &error));
    c = guard.completeJournal();
    QCOMPARE(c.lasting.size(), 1);
    QVERIFY2(c.message().contains(QStringLiteral("WX9（发票号码：12345611）：打印的发票号码没有定位到票据入库单"))
                 && c.message().contains(QStringLiteral("已作废")) && !c.message().contains(QStringLiteral("平台")),
             qPrintable(c.message()));
    QCOMPARE(guard.completeJournal().message(), QString());
    QCOMPARE(guard.toSettle().size(), 2);

    // A clerk may not settle; a finance manager (a post with the write-off right) may, after the question.
    const QString entryId = guard.toSettle().first().id;
    QString why;
    QVERIFY(!MaySettle(db.db()));
    QVERIFY(!guard.settle(entryId, SettleWay::VoidedOnPlatform, &why));
    QCOMPARE(why, InvoiceGuardText::MayNotSettle);
    QCOMPARE(guard.toSettle().size(), 2);
    db.exec(QStringLiteral("INSERT INTO 票据管理人员 (管理人ID, 岗位, 结束日期, 核销) VALUES (1, 'P02', NULL, 1)"));
    QVERIFY(MaySettle(db.db()));
    const QString question = InvoiceGuardText::ConfirmSettle(guard.toSettle().first(), SettleWay::VoidedOnPlatform);
    QVERIFY2(question.contains(inv.named()) && question.contains(QStringLiteral("已在平台作废")), qPrintable(question));
    QVERIFY2(guard.settle(entryId, SettleWay::VoidedOnPlatform, &why), qPrintable(why));
    QVERIFY(why.isEmpty());
    QCOMPARE(guard.toSettle().size(), 1);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 线上开票标记 WHERE 交易订单号 = 'WX1'")), 0);
    QSqlQuery q(db.db());
    QVERIFY(q.exec(QStringLiteral("SELECT 交易订单号, 条目, 处置方式, 发票, 内容, 操作员, 工作站, 处置时间 FROM "
                                  "线上开票处置记录")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("WX1"));
    QCOMPARE(q.value(1).toString(), entryId);
    QCOMPARE(q.value(2).toString(), QStringLiteral("已在平台作废"));
    QCOMPARE(q.value(3).toString(), inv.named());
    const QJsonObject kept = QJsonDocument::fromJson(q.value(4).toString().toUtf8()).object();
    QCOMPARE(kept.value(QStringLiteral("number")).toString(), QStringLiteral("12000002"));
    QCOMPARE(q.value(5).toString(), QStringLiteral("1002 李出纳"));
    QCOMPARE(q.value(6).toString(), ThisWorkstation());
    QVERIFY(!q.value(7).isNull());
    QVERIFY(!q.next());
    q.finish();
    // Settled once: the same entry again is refused.
    QVERIFY(!guard.settle(entryId, SettleWay::RecordedByHand, &why));
    QCOMPARE(why, InvoiceGuardText::NothingToSettle);
    // A paper invoice is settled without the platform's word.
    QCOMPARE(SettleWayText(SettleWay::VoidedOnPlatform, InvoiceRoad::PaperVat), QStringLiteral("已作废"));
    QVERIFY(guard.settle(guard.toSettle().first().id, SettleWay::VoidedOnPlatform, &why));
    QVERIFY(guard.toSettle().isEmpty());
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 线上开票处置记录 WHERE 处置方式 = '已作废'")), 1);
    session().loginContext.LoginPostCode.clear();
}

void TstInvoiceGuard::anInvoiceToSettleIsRecordedAgainOnceItsCauseHasGone()
{
    TestDatabase db;
    IssuedInvoice inv = seedIssued(db);
    login(QStringLiteral("1002"), QStringLiteral("李出纳"));
    session().loginContext.LoginPostCode = QStringLiteral("P02");
    QCOMPARE(MarkOrder(db.db(), inv.orderNumber, QStringLiteral("YG"), InvoiceRoad::EInvoice), MarkResult::Marked);
    db.exec(QStringLiteral("UPDATE WYZJ SET 发票号码 = '77', 票据入库单编号 = 'PJ' WHERE ZJ_ID = 2"));
    InvoiceGuard guard(db.db(), IssuedInvoiceJournal(m_dir.filePath(QStringLiteral("again.json"))));
    QCOMPARE(guard.keepAndRecord(inv), InvoiceGuard::Kept::KeptLasting);
    const QString entryId = guard.toSettle().value(0).id;
    QVERIFY(!entryId.isEmpty());
    // Only a finance manager has it recorded again.
    QString why;
    QVERIFY(!guard.recordAgain(entryId, &why));
    QCOMPARE(why, InvoiceGuardText::MayNotSettle);
    db.exec(QStringLiteral("INSERT INTO 票据管理人员 (管理人ID, 岗位, 结束日期, 核销) VALUES (1, 'P02', NULL, 1)"));
    // The cause stands: refused again with it, and it keeps waiting.
    QVERIFY(!guard.recordAgain(entryId, &why));
    QVERIFY2(why.contains(inv.named()) && why.contains(QStringLiteral("ZJ_ID：2")), qPrintable(why));
    QCOMPARE(guard.toSettle().size(), 1);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 票据")), 0);
    // The cause has gone: recorded through the normal recording, its mark gone, nothing settled by hand.
    db.exec(QStringLiteral("UPDATE WYZJ SET 发票号码 = NULL, 票据入库单编号 = NULL WHERE ZJ_ID = 2"));
    QVERIFY2(guard.recordAgain(entryId, &why), qPrintable(why));
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM WYZJ WHERE 发票号码 = '12000002'")),
             count(db, QStringLiteral("SELECT COUNT(*) FROM WYZJ WHERE 交易订单号 = 'WX1'")));
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 票据")), 1);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 线上开票标记")), 0);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 线上开票处置记录")), 0);
    QVERIFY(guard.waiting().isEmpty());
    // Once: the same entry again finds nothing to do.
    QVERIFY(!guard.recordAgain(entryId, &why));
    QCOMPARE(why, InvoiceGuardText::NothingToSettle);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 票据")), 1);
    session().loginContext.LoginPostCode.clear();
}

void TstInvoiceGuard::onlyTheSuperUserAndAWriteOffPostMaySettle_data()
{
    QTest::addColumn<QString>("employee");
    QTest::addColumn<QString>("post");
    QTest::addColumn<bool>("may");
    QTest::newRow("super user") << LoginTexts::SuperUserCode << QString() << true;
    QTest::newRow("post with write-off") << QStringLiteral("1002") << QStringLiteral("P02") << true;
    QTest::newRow("post spelled otherwise") << QStringLiteral("1002") << QStringLiteral("p02") << true;
    QTest::newRow("post without write-off") << QStringLiteral("1003") << QStringLiteral("P03") << false;
    QTest::newRow("post that left the group") << QStringLiteral("1004") << QStringLiteral("P04") << false;
    QTest::newRow("plain clerk") << QStringLiteral("1001") << QString() << false;
}

void TstInvoiceGuard::onlyTheSuperUserAndAWriteOffPostMaySettle()
{
    QFETCH(QString, employee);
    QFETCH(QString, post);
    QFETCH(bool, may);
    TestDatabase db;
    db.exec(QStringLiteral("INSERT INTO 票据管理人员 (管理人ID, 岗位, 结束日期, 核销) VALUES (1, 'P02', NULL, 1), "
                           "(1, 'P03', NULL, 0), (1, 'P04', '2026-01-31', 1)"));
    login(employee);
    session().loginContext.LoginPostCode = post;
    QCOMPARE(MaySettle(db.db()), may);
    session().loginContext.LoginPostCode.clear();
}

// The invoice is written onto its order's mark the moment it is known; a workstation that did not issue it sees it
// there with its number, can neither release nor post it, and records it once the refusal has passed.
void TstInvoiceGuard::anIssuedInvoiceOnItsMarkIsRecordedByAnotherWorkstation()
{
    TestDatabase db;
    login();
    IssuedInvoice inv = seedIssued(db);
    QSqlDatabase other = otherConnection(db, QStringLiteral("ws2"));
    const QString journalA = m_dir.filePath(QStringLiteral("on-mark-a.json"));
    const QString journalB = m_dir.filePath(QStringLiteral("on-mark-b.json"));
    QCOMPARE(MarkOrder(db.db(), inv.orderNumber, QStringLiteral("YG"), InvoiceRoad::EInvoice), MarkResult::Marked);
    db.exec(QStringLiteral(
        "CREATE TRIGGER refusing BEFORE INSERT ON 票据 BEGIN SELECT RAISE(ABORT, 'database is locked'); END"));
    InvoiceGuard a(db.db(), IssuedInvoiceJournal(journalA));
    QString message;
    QCOMPARE(a.keepAndRecord(inv, &message), InvoiceGuard::Kept::KeptNotRecorded);
    QVERIFY2(message.contains(QStringLiteral("已记在该订单的开票标记上")) && !message.contains(QStringLiteral("本机")),
             qPrintable(message));
    // Nothing in the journal: the mark holds it, whole.
    QVERIFY(!QFile::exists(journalA));
    QSqlQuery q(db.db());
    QVERIFY(q.exec(
        QStringLiteral("SELECT 发票代码, 发票号码, 开票金额, 开票内容, 记录失败, 无法记录, 条目 FROM 线上开票标记")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("044031900111"));
    QCOMPARE(q.value(1).toString(), QStringLiteral("12000002"));
    QCOMPARE(q.value(2).toString(), QStringLiteral("200.00"));
    const std::optional<IssuedInvoice> onMark =
        IssuedInvoiceFromJson(QJsonDocument::fromJson(q.value(3).toString().toUtf8()).object());
    QVERIFY(onMark && onMark->charges.size() == 2 && onMark->panel.buyerName == inv.panel.buyerName);
    QVERIFY(!q.value(4).toString().isEmpty());
    QCOMPARE(q.value(5).toInt(), 0);
    const QString entryId = q.value(6).toString();
    q.finish();

    // The other workstation: its own journal, its own connection.
    InvoiceGuard b(other, IssuedInvoiceJournal(journalB));
    const OrderGuard seen = b.stateOf(inv.orderNumber);
    QCOMPARE(seen.state, OrderGuardState::Waiting);
    QVERIFY(seen.blocksPosting());
    QCOMPARE(seen.listText(), QStringLiteral("已开票，待记录（发票号码 12000002）"));
    QString why;
    QVERIFY(!b.mayRelease(inv.orderNumber, &why));
    QVERIFY2(why.contains(QStringLiteral("12000002")) && why.contains(QStringLiteral("不能解除标记")), qPrintable(why));
    QVERIFY(!b.releaseMark(inv.orderNumber, &why));
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 线上开票标记")), 1);
    QCOMPARE(MarkOrder(other, inv.orderNumber, QStringLiteral("YG"), InvoiceRoad::EInvoice), MarkResult::Taken);
    // Tried at every completion while the refusal lasts.
    QVERIFY(b.completeJournal().stoppedBusy);
    QCOMPARE(b.waiting().size(), 1);
    QCOMPARE(b.waiting().first().id, entryId);
    // Another office's login sees none of it.
    b.setOffices({QStringLiteral("GY09")});
    QVERIFY(b.waiting().isEmpty());
    b.setOffices({QStringLiteral("yg")});

    // The refusal passes: the other workstation records it, once.
    db.exec(QStringLiteral("DROP TRIGGER refusing"));
    const InvoiceGuard::Completion done = b.completeJournal(InvoiceGuard::Wait::Short);
    QCOMPARE(done.recorded, 1);
    QCOMPARE(b.completeJournal().recorded, 0);
    QCOMPARE(a.completeJournal().recorded, 0);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 票据编号 = '12000002'")), 1);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM WYZJ WHERE 发票号码 = '12000002'")), 2);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 线上开票标记")), 0);
    QVERIFY(a.waiting().isEmpty() && b.waiting().isEmpty());
}

// A completion records what the marks of the chosen office hold and what this user's journal holds of any of the
// login's offices; another office's marks wait for a login that chooses it (and are shown all the while).
void TstInvoiceGuard::completionRecordsTheChosenOfficesMarksAndTheJournal()
{
    TestDatabase db;
    login();
    const IssuedInvoice yg = seedIssued(db); // WX1 of office YG, charges 1 and 2
    // The same invoice lines for WX2 of office GY02 (charges 3 and 4) and WX3 of GY02 (charges 5 and 6).
    const auto another = [&db, &yg](const QString &order, const QString &number, int firstCharge) {
        IssuedInvoice inv = yg;
        inv.orderNumber = inv.panel.orderNumber = order;
        inv.billNumber = number;
        inv.panel.officeCode = QStringLiteral("GY02");
        for (int i = 0; i < inv.charges.size(); ++i) {
            inv.charges[i].chargeId = QString::number(firstCharge + i);
            db.exec(QStringLiteral("INSERT INTO WYZJ (ZJ_ID, ZH_ID, ZJ_LX, ZJ_CNY, ZJ_JE, 交易订单号) "
                                   "VALUES (?, 7, 'WYF', ?, 100, ?)"),
                    {firstCharge + i, inv.charges[i].month, order});
        }
        return inv;
    };
    const IssuedInvoice gy = another(QStringLiteral("WX2"), QStringLiteral("12000003"), 3);
    IssuedInvoice journalled = another(QStringLiteral("WX3"), QStringLiteral("12000004"), 5);
    // WX1 and WX2 were issued on another workstation, whose recording was refused: they wait on their marks.
    db.exec(QStringLiteral(
        "CREATE TRIGGER refusing BEFORE INSERT ON 票据 BEGIN SELECT RAISE(ABORT, 'database is locked'); END"));
    InvoiceGuard elsewhere(db.db(), IssuedInvoiceJournal(m_dir.filePath(QStringLiteral("chosen-elsewhere.json"))));
    for (const auto &[inv, office] : {std::pair{yg, QStringLiteral("YG")}, std::pair{gy, QStringLiteral("GY02")}}) {
        QCOMPARE(MarkOrder(db.db(), inv.orderNumber, office, InvoiceRoad::EInvoice), MarkResult::Marked);
        QCOMPARE(elsewhere.keepAndRecord(inv), InvoiceGuard::Kept::KeptNotRecorded);
    }
    // WX3 waits in this user's journal (the database refused its mark then).
    const QString path = m_dir.filePath(QStringLiteral("chosen-here.json"));
    journalled.database = DatabaseKey(db.db());
    QString error;
    QVERIFY2(IssuedInvoiceJournal(path).add(journalled, &error), qPrintable(error));
    db.exec(QStringLiteral("DROP TRIGGER refusing"));

    InvoiceGuard here(db.db(), IssuedInvoiceJournal(path));
    here.setOffices({QStringLiteral("YG"), QStringLiteral("GY02")});
    const auto orders = [](const QList<IssuedInvoice> &entries) {
        QStringList found;
        for (const IssuedInvoice &e : entries)
            found << e.orderNumber;
        found.sort();
        return found;
    };
    // No office chosen (the window just opened): the journal's entry only, whatever its office.
    here.setChosenOffice(QString());
    QCOMPARE(orders(here.toRecord()), QStringList{QStringLiteral("WX3")});
    InvoiceGuard::Completion done = here.completeJournal();
    QCOMPARE(done.recordedNamed, QStringList{journalled.named()});
    QList<IssuedInvoice> left;
    QVERIFY(IssuedInvoiceJournal(path).load(&left, &error) && left.isEmpty());
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 线上开票标记")), 2);
    // Office YG chosen (its code as the list spells it): its mark is recorded, GY02's is left and still shown.
    here.setChosenOffice(QStringLiteral("yg "));
    QCOMPARE(orders(here.toRecord()), QStringList{QStringLiteral("WX1")});
    done = here.completeJournal();
    QCOMPARE(done.recordedNamed, QStringList{yg.named()});
    QCOMPARE(orders(here.waiting()), QStringList{QStringLiteral("WX2")});
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 线上开票标记 WHERE 交易订单号 = 'WX2'")), 1);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM WYZJ WHERE 发票号码 = '12000003'")), 0);
    // GY02 chosen: WX2 too.
    here.setChosenOffice(QStringLiteral("GY02"));
    QCOMPARE(here.completeJournal().recordedNamed, QStringList{gy.named()});
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 线上开票标记")), 0);
    for (const QString number : {QStringLiteral("12000002"), QStringLiteral("12000003"), QStringLiteral("12000004")})
        QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM WYZJ WHERE 发票号码 = '%1'").arg(number)), 2);
}

// An invoice the database refused to put on its mark waits in the journal, and goes onto the mark at the next
// completion, leaving the journal.
void TstInvoiceGuard::aJournalEntryIsHandedOntoItsMark()
{
    TestDatabase db;
    login();
    IssuedInvoice inv = seedIssued(db);
    const QString path = m_dir.filePath(QStringLiteral("handed.json"));
    QCOMPARE(MarkOrder(db.db(), inv.orderNumber, QStringLiteral("YG"), InvoiceRoad::EInvoice), MarkResult::Marked);
    db.exec(QStringLiteral("CREATE TRIGGER refusing BEFORE UPDATE ON 线上开票标记 BEGIN "
                           "SELECT RAISE(ABORT, 'database is locked'); END"));
    db.exec(QStringLiteral(
        "CREATE TRIGGER failing BEFORE INSERT ON 票据 BEGIN SELECT RAISE(ABORT, 'database is locked'); END"));
    InvoiceGuard guard(db.db(), IssuedInvoiceJournal(path));
    QString message;
    QCOMPARE(guard.keepAndRecord(inv, &message), InvoiceGuard::Kept::KeptNotRecorded);
    QVERIFY2(message.contains(QStringLiteral("已保存在本机")), qPrintable(message));
    QList<IssuedInvoice> kept;
    QString error;
    QVERIFY(IssuedInvoiceJournal(path).load(&kept, &error));
    QCOMPARE(kept.size(), 1);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 线上开票标记 WHERE 条目 IS NULL")), 1);

    db.exec(QStringLiteral("DROP TRIGGER refusing"));
    guard.completeJournal();
    QVERIFY(IssuedInvoiceJournal(path).load(&kept, &error));
    QVERIFY(kept.isEmpty());
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 线上开票标记 WHERE 发票号码 = '12000002'")), 1);
    db.exec(QStringLiteral("DROP TRIGGER failing"));
    QCOMPARE(guard.completeJournal().recorded, 1);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 线上开票标记")), 0);
}

void TstInvoiceGuard::nothingIsPostedWithoutAPlaceToKeepTheAnswer_data()
{
    QTest::addColumn<bool>("markWritable");
    QTest::addColumn<QString>("journal"); // "writable", "no folder" (it cannot be made), "locked" (by another copy)
    QTest::addColumn<bool>("kept");
    QTest::newRow("mark writable") << true << "no folder" << true;
    QTest::newRow("mark writable, journal locked") << true << "locked" << true;
    QTest::newRow("journal writable") << false << "writable" << true;
    QTest::newRow("neither: no folder") << false << "no folder" << false;
    QTest::newRow("neither: journal locked") << false << "locked" << false;
}

void TstInvoiceGuard::nothingIsPostedWithoutAPlaceToKeepTheAnswer()
{
    QFETCH(bool, markWritable);
    QFETCH(QString, journal);
    QFETCH(bool, kept);
    TestDatabase db;
    login();
    QCOMPARE(MarkOrder(db.db(), QStringLiteral("A001"), QStringLiteral("GY01"), InvoiceRoad::EInvoice),
             MarkResult::Marked);
    if (!markWritable)
        db.exec(QStringLiteral("CREATE TRIGGER refusing BEFORE UPDATE ON 线上开票标记 BEGIN "
                               "SELECT RAISE(ABORT, '触发器拒绝'); END"));
    // A folder that cannot be made: its parent is a file.
    const QString blocker = m_dir.filePath(QStringLiteral("blocker-%1").arg(QTest::currentDataTag()));
    if (journal == QLatin1String("no folder")) {
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    const QString folder = journal == QLatin1String("no folder")
                               ? blocker + QStringLiteral("/sub")
                               : m_dir.filePath(QStringLiteral("place-%1").arg(QTest::currentDataTag()));
    const QString path = folder + QStringLiteral("/issued-invoices.json");
    // Another copy of the program in the middle of a change, all the while (the lock of an open file of its own, as
    // another process holds it).
    std::optional<JournalLock> other;
    if (journal == QLatin1String("locked")) {
        other.emplace(path);
        QVERIFY2(other->ok(), qPrintable(other->error()));
    }
    InvoiceGuard guard(db.db(), IssuedInvoiceJournal(path));
    QString why;
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(guard.canKeep(QStringLiteral("A001"), &why), kept);
    // The mark keeps the answer: the journal's lock is not waited for.
    if (markWritable)
        QVERIFY2(timer.elapsed() < IssuedInvoiceJournal::LockWaitMs, qPrintable(QString::number(timer.elapsed())));
    if (kept)
        return;
    QVERIFY2(why.contains(QStringLiteral("A001")) && why.contains(QStringLiteral("触发器拒绝")), qPrintable(why));
    if (journal == QLatin1String("locked"))
        QVERIFY2(why.contains(JournalLock::lockPath(path)), qPrintable(why));
    else
        QVERIFY2(why.contains(QDir::toNativeSeparators(folder)), qPrintable(why));
    // Nothing was written while asking.
    QVERIFY(!QFileInfo::exists(path));
}

void TstInvoiceGuard::unknownOutcomeSurvivesARetakeThatCannotGoOn_data()
{
    QTest::addColumn<bool>("unreadable");
    QTest::newRow("charges changed") << false;
    QTest::newRow("charges cannot be read") << true;
}

// The clerk said to post again an order whose outcome is unknown; the last look finds its charges changed (or cannot
// read them): nothing is posted, and the mark stands again as it was, its outcome still unknown.
void TstInvoiceGuard::unknownOutcomeSurvivesARetakeThatCannotGoOn()
{
    QFETCH(bool, unreadable);
    TestDatabase db;
    seed(db);
    login(QStringLiteral("1002"), QStringLiteral("李出纳"));
    InvoiceGuard guard(db.db(), IssuedInvoiceJournal(m_dir.filePath(QStringLiteral("retake.json"))));
    guard.noteUnknownOutcome(QStringLiteral("A001"), InvoiceRoad::EInvoice, QStringLiteral("GY01"));
    const OrderMark before = *FindOrderMark(db.db(), QStringLiteral("A001"));
    QVERIFY(before.outcomeUnknown);
    const QList<OrderFeeCharge> shown = LoadOrderFeeChargeRows(db.db(), QStringLiteral("GY01"), QStringLiteral("A001"));
    if (unreadable)
        db.exec(QStringLiteral("ALTER TABLE SETUPSFXM RENAME TO SETUPSFXM_gone"));
    else
        db.exec(
            QStringLiteral("INSERT INTO WYZJ (ZJ_ID, ZH_ID, ZJ_LX, ZJ_CNY, ZJ_JE, 交易订单号) "
                           "SELECT 900, ZH_ID, ZJ_LX, '202404', 100, 交易订单号 FROM WYZJ WHERE 交易订单号 = 'A001' "
                           "LIMIT 1"));
    login();
    const MarkCheck check = MarkAndCheckOrder(db.db(), QStringLiteral("GY01"), InvoiceRoad::EInvoice,
                                              QStringLiteral("A001"), {}, {}, shown, &guard);
    QCOMPARE(check.result, unreadable ? MarkCheck::Failed : MarkCheck::Changed);
    const std::optional<OrderMark> after = FindOrderMark(db.db(), QStringLiteral("A001"));
    QVERIFY(after);
    QVERIFY(after->outcomeUnknown);
    QCOMPARE(after->operatorName, before.operatorName);
    QCOMPARE(after->markedAt, before.markedAt);
    QCOMPARE(guard.stateOf(QStringLiteral("A001")).listText(), InvoiceGuardText::ListUnknown);
}

// "已人工补记" says the invoice was recorded by hand: it is taken only when a bill of that number stands and every
// charge of the order carries it; otherwise the settling is refused and says what is missing.
void TstInvoiceGuard::recordedByHandNeedsTheBillAndItsCharges()
{
    TestDatabase db;
    IssuedInvoice inv = seedIssued(db);
    login(QStringLiteral("1002"), QStringLiteral("李出纳"));
    session().loginContext.LoginPostCode = QStringLiteral("P02");
    db.exec(QStringLiteral("INSERT INTO 票据管理人员 (管理人ID, 岗位, 结束日期, 核销) VALUES (1, 'P02', NULL, 1)"));
    QCOMPARE(MarkOrder(db.db(), inv.orderNumber, QStringLiteral("YG"), InvoiceRoad::EInvoice), MarkResult::Marked);
    db.exec(QStringLiteral("UPDATE WYZJ SET 发票号码 = '77', 票据入库单编号 = 'PJ' WHERE ZJ_ID = 2"));
    InvoiceGuard guard(db.db(), IssuedInvoiceJournal(m_dir.filePath(QStringLiteral("byhand.json"))));
    QCOMPARE(guard.keepAndRecord(inv), InvoiceGuard::Kept::KeptLasting);
    const QString id = guard.toSettle().value(0).id;
    QVERIFY(!id.isEmpty());
    QString why;
    QVERIFY(!guard.settle(id, SettleWay::RecordedByHand, &why));
    QVERIFY2(why.contains(QStringLiteral("没有号码为 12000002 的票据")), qPrintable(why));
    db.exec(QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号, 开票日期) VALUES ('044031900111', '12000002', "
                           "'2024-05-20 00:00:00')"));
    QVERIFY(!guard.settle(id, SettleWay::RecordedByHand, &why));
    QVERIFY2(why.contains(QStringLiteral("ZJ_ID：1、2")), qPrintable(why));
    db.exec(QStringLiteral("UPDATE WYZJ SET 发票号码 = '12000002', 票据入库单编号 = '044031900111'"));
    QVERIFY2(guard.settle(id, SettleWay::RecordedByHand, &why), qPrintable(why));
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 线上开票处置记录 WHERE 处置方式 = '已人工补记'")), 1);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 线上开票标记")), 0);
    session().loginContext.LoginPostCode.clear();
}

// Killed between the settling's commit and the journal entry's removal: the entry is offered again; settling it
// again only removes it, and a mark another workstation has put on the order since stays.
void TstInvoiceGuard::settlingAgainAfterAKillTouchesNoOtherMark()
{
    TestDatabase db;
    IssuedInvoice inv = seedIssued(db);
    login(LoginTexts::SuperUserCode);
    const QString path = m_dir.filePath(QStringLiteral("kill-settle.json"));
    QCOMPARE(MarkOrder(db.db(), inv.orderNumber, QStringLiteral("YG"), InvoiceRoad::EInvoice), MarkResult::Marked);
    inv.database = DatabaseKey(db.db());
    inv.lasting = true;
    inv.lastingSaid = true;
    inv.lastFailure = QStringLiteral("收费记录（ZJ_ID：2）已经开过票或已不存在，收费记录没有回写。");
    QString error;
    IssuedInvoice kept;
    QVERIFY(IssuedInvoiceJournal(path).add(inv, &error, &kept));
    InvoiceGuard guard(db.db(), IssuedInvoiceJournal(path));
    QString why;
    QVERIFY2(guard.settle(kept.id, SettleWay::VoidedOnPlatform, &why), qPrintable(why));
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 线上开票标记")), 0);
    // The kill: the entry stayed behind; the order has been marked since by another workstation.
    QVERIFY(IssuedInvoiceJournal(path).add(kept, &error));
    db.exec(
        QStringLiteral("INSERT INTO 线上开票标记 (交易订单号, 工作站, 操作员) VALUES ('WX1', 'ws-2', '1003 王会计')"));
    QVERIFY2(guard.settle(kept.id, SettleWay::VoidedOnPlatform, &why), qPrintable(why));
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 线上开票标记 WHERE 工作站 = 'ws-2'")), 1);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 线上开票处置记录")), 1);
    QVERIFY(guard.toSettle().isEmpty());
}

void TstInvoiceGuard::releaseIsRefusedWhileTheJournalCannotTell_data()
{
    QTest::addColumn<QString>("journalState");
    QTest::newRow("unreadable") << "unreadable";
    QTest::newRow("damaged and set aside") << "set aside";
    QTest::newRow("held under another spelling of the database") << "other key";
    QTest::newRow("held by another database") << "other database";
}

void TstInvoiceGuard::releaseIsRefusedWhileTheJournalCannotTell()
{
    QFETCH(QString, journalState);
    TestDatabase db;
    IssuedInvoice inv = seedIssued(db);
    const QString folder = m_dir.filePath(QStringLiteral("release-%1").arg(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/issued-invoices.json");
    QCOMPARE(MarkOrder(db.db(), inv.orderNumber, QStringLiteral("YG"), InvoiceRoad::EInvoice), MarkResult::Marked);
    InvoiceGuard guard(db.db(), IssuedInvoiceJournal(path));
    QString error;
    if (journalState == QLatin1String("unreadable")) {
        QVERIFY(QDir().mkpath(path)); // a folder where the file should be
    } else if (journalState == QLatin1String("set aside")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{\"kind\": ");
        f.close();
        QVERIFY(!guard.completeJournal().journalError.isEmpty());
    } else {
        inv.database = journalState == QLatin1String("other key")
                           ? QStringLiteral("sqlserver:DB01.corp.local,1433/BILLS")
                           : QStringLiteral("sqlserver:db02/Other");
        inv.orderNumber = QStringLiteral("wx1"); // and the order as another list spelt it
        QVERIFY(IssuedInvoiceJournal(path).add(inv, &error));
        // Not this database's entry: not completed here.
        QVERIFY(guard.waiting().isEmpty());
    }
    QString why;
    QVERIFY(!guard.releaseMark(QStringLiteral("WX1"), &why));
    QVERIFY2(!why.isEmpty() && !why.contains(QStringLiteral("本机没有")), qPrintable(why));
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 线上开票标记")), 1);
}

void TstInvoiceGuard::databaseKeyIsOneSpellingPerDatabase_data()
{
    QTest::addColumn<QString>("connection");
    QTest::addColumn<QString>("defaultDatabase");
    QTest::addColumn<QString>("key");
    const QString base = QStringLiteral("DRIVER={FreeTDS};UID=sa;PWD=secret;");
    const QString key = QStringLiteral("sqlserver:db01/bills");
    QTest::newRow("as written") << base + "SERVER=db01;DATABASE=Bills"
                                << "" << key;
    QTest::newRow("database in capitals") << base + "SERVER=db01;DATABASE=BILLS"
                                          << "" << key;
    QTest::newRow("full host name") << base + "SERVER=DB01.corp.local;DATABASE=Bills"
                                    << "" << key;
    QTest::newRow("default port") << base + "SERVER=db01,1433;DATABASE=Bills"
                                  << "" << key;
    QTest::newRow("port apart") << base + "SERVER=db01;PORT=1433;DATABASE=Bills"
                                << "" << key;
    QTest::newRow("no database given") << base + "SERVER=db01.corp.local"
                                       << "Bills" << key;
    QTest::newRow("another port") << base + "SERVER=db01;PORT=1533;DATABASE=Bills"
                                  << ""
                                  << "sqlserver:db01,1533/bills";
    QTest::newRow("an instance") << base + "SERVER=DB01\\Finance;DATABASE=Bills"
                                 << ""
                                 << "sqlserver:db01\\finance/bills";
    QTest::newRow("an address") << base + "SERVER=10.0.0.5;DATABASE=Bills"
                                << ""
                                << "sqlserver:10.0.0.5/bills";
    QTest::newRow("this machine") << base + "SERVER=(local);DATABASE=Bills"
                                  << ""
                                  << "sqlserver:localhost/bills";
}

void TstInvoiceGuard::databaseKeyIsOneSpellingPerDatabase()
{
    QFETCH(QString, connection);
    QFETCH(QString, defaultDatabase);
    QFETCH(QString, key);
    QCOMPARE(SqlServerDatabaseKey(connection, defaultDatabase), key);
    // A key kept by an earlier spelling is read as this one.
    QCOMPARE(CanonicalDatabaseKey(key), key);
    QVERIFY(!SqlServerDatabaseKey(connection, defaultDatabase).contains(QStringLiteral("secret")));
}

void TstInvoiceGuard::outcomeUnknownOutlivesTheProcess()
{
    TestDatabase db;
    login();
    const QString path = m_dir.filePath(QStringLiteral("unknown-kept.json"));
    auto guard = std::make_unique<InvoiceGuard>(db.db(), IssuedInvoiceJournal(path));
    QCOMPARE(MarkOrder(db.db(), QStringLiteral("A001"), QStringLiteral("GY01"), InvoiceRoad::EInvoice),
             MarkResult::Marked);
    QCOMPARE(guard->stateOf(QStringLiteral("A001")).listText(), QStringLiteral("正在开票"));
    guard->noteUnknownOutcome(QStringLiteral("A001"));
    // An order whose mark went meanwhile is marked again, its outcome unknown.
    guard->noteUnknownOutcome(QStringLiteral("A002"), InvoiceRoad::Custom, QStringLiteral("GY01"));
    // A restart: what is known of the outcome is kept with the mark.
    guard.reset();
    InvoiceGuard restarted(db.db(), IssuedInvoiceJournal(path));
    const OrderGuard state = restarted.stateOf(QStringLiteral("A001"));
    QCOMPARE(state.state, OrderGuardState::Marked);
    QVERIFY(state.outcomeUnknown() && state.blocksPosting());
    QCOMPARE(state.listText(), QStringLiteral("结果不明"));
    QCOMPARE(restarted.stateOf(QStringLiteral("A002")).mark->road, QStringLiteral("自定义票据"));
    QVERIFY(restarted.stateOf(QStringLiteral("A002")).outcomeUnknown());
    // The question's words follow the road.
    QVERIFY(InvoiceGuardText::ConfirmUnknownOutcome(*state.mark).contains(QStringLiteral("开票平台")));
    QVERIFY(!InvoiceGuardText::ConfirmUnknownOutcome(*restarted.stateOf(QStringLiteral("A002")).mark)
                 .contains(QStringLiteral("平台")));

    // Posted again after the question: on the standing mark, which becomes this road's, its outcome no longer
    // unknown; a second taker finds it taken.
    OrderMark holder;
    QCOMPARE(restarted.retakeUnknown(QStringLiteral("A001"), QStringLiteral("GY01"), InvoiceRoad::PaperVat, &holder),
             MarkResult::Marked);
    const OrderMark retaken = *FindOrderMark(db.db(), QStringLiteral("A001"));
    QVERIFY(!retaken.outcomeUnknown);
    QCOMPARE(retaken.road, QStringLiteral("纸质发票"));
    QCOMPARE(restarted.stateOf(QStringLiteral("A001")).listText(), QStringLiteral("正在开票"));
    QCOMPARE(restarted.retakeUnknown(QStringLiteral("A001"), QStringLiteral("GY01"), InvoiceRoad::EInvoice, &holder),
             MarkResult::Taken);
    QCOMPARE(holder.road, QStringLiteral("纸质发票"));

    // An order whose invoice waits in the journal is not taken again, whatever its mark says.
    IssuedInvoice inv = seedIssued(db);
    inv.orderNumber = QStringLiteral("A002");
    inv.database = DatabaseKey(db.db());
    QString error;
    QVERIFY(IssuedInvoiceJournal(path).add(inv, &error));
    QCOMPARE(restarted.retakeUnknown(QStringLiteral("A002"), QStringLiteral("GY01"), InvoiceRoad::Custom, &holder),
             MarkResult::Taken);
    QVERIFY(FindOrderMark(db.db(), QStringLiteral("A002"))->outcomeUnknown);
}

void TstInvoiceGuard::anOlderDatabaseIsGivenTheNewColumns()
{
    TestDatabase db;
    db.exec(QStringLiteral("DROP TABLE 线上开票标记"));
    db.exec(QStringLiteral("DROP TABLE 线上开票处置记录"));
    db.exec(QStringLiteral("CREATE TABLE 线上开票标记 (ID INTEGER PRIMARY KEY AUTOINCREMENT, 交易订单号 TEXT NOT NULL "
                           "COLLATE NOCASE, 管理处 TEXT, 开票方式 TEXT, 工作站 TEXT, 操作员 TEXT, 标记时间 TEXT, "
                           "CONSTRAINT uq_线上开票标记_订单 UNIQUE (交易订单号))"));
    db.exec(QStringLiteral("INSERT INTO 线上开票标记 (交易订单号, 开票方式) VALUES ('A001', '电子发票')"));
    db.installAsSession();
    const QSqlDatabase opened = sharedDb();
    const std::optional<OrderMark> mark = FindOrderMark(opened, QStringLiteral("A001"));
    QVERIFY(mark && !mark->outcomeUnknown);
    SqlQuery q(opened);
    q.exec(QStringLiteral("SELECT COUNT(*) FROM 线上开票处置记录"));
    QVERIFY(q.first());
    QCOMPARE(q.value(0).toInt(), 0);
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
    QTest::newRow("database full at the lines") << "CREATE TRIGGER failing BEFORE INSERT ON 票据开票数据 BEGIN SELECT "
                                                   "RAISE(ABORT, 'database or disk is full'); END";
    QTest::newRow("database full at the write-back")
        << "CREATE TRIGGER failing BEFORE UPDATE ON WYZJ BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END";
}

void TstInvoiceGuard::issuedNotRecordedIsNeverPostedAgain()
{
    QFETCH(QString, trigger);
    TestDatabase db;
    seedWindowDatabase(db);
    FakeEInvoiceService service;
    QVERIFY(service.isListening());
    useEInvoiceService(db, service.url());
    const QString journal = m_dir.filePath(QStringLiteral("window-%1.json").arg(QTest::currentDataTag()));
    db.exec(trigger);
    ScriptedPrompter prompter; // every question answered 是, but those whose default is 否

    auto w = openWindow(service.url(), journal);
    runEInvoice(*w, {QStringLiteral("A001")});
    QCOMPARE(service.requests().size(), 1);
    const QString named = QStringLiteral("A001（发票代码：044031900111，发票号码：12000002）");
    const QString closing = InvoicingRunTexts::EInvoiceIssuedNotRecorded
                            + QStringLiteral("\r\n已开具 1 张，以下 1 个交易订单的发票已经开具，但没有记录完整，"
                                             "不要重新开具：\r\n")
                            + named;
    // Headed by what happened (the window may add how to load the list again).
    qsizetype closingAt = -1;
    for (qsizetype i = 0; i < prompter.texts().size(); ++i)
        if (prompter.texts().at(i).startsWith(closing))
            closingAt = i;
    QVERIFY2(closingAt > 0, qPrintable(prompter.texts().join(QStringLiteral("\n----\n"))));
    const QString kept = prompter.texts().at(closingAt - 1);
    QVERIFY2(kept.contains(QStringLiteral("不要重新开具")) && !kept.contains(QStringLiteral("请稍后再试")),
             qPrintable(kept));
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 票据")), 5); // the seeded bills only

    // The same window, its list loaded again: the list marks it, a tick is refused, and 开票处理 leaves out an
    // order put in before.
    w->Combo1_Click();
    QCOMPARE(listState(*w, QStringLiteral("A001")), QStringLiteral("已开票，待记录（发票号码 12000002）"));
    tick(*w, QStringLiteral("A001"));
    QCOMPARE(BuyerCount(*w->buyerGrid()), 0);
    QVERIFY2(prompter.texts().last().contains(QStringLiteral("12000002"))
                 && prompter.texts().last().contains(QStringLiteral("不能解除标记")),
             qPrintable(prompter.texts().last()));
    prompter.clear();
    runEInvoice(*w, {QStringLiteral("A001")}, false);
    QCOMPARE(service.requests().size(), 1);
    // Left out, or the run not started while the database is not free: the invoice is named either way.
    QVERIFY2(prompter.texts().join(QLatin1Char('\n')).contains(named),
             qPrintable(prompter.texts().join(QStringLiteral("\n----\n"))));

    // A new window, and a restart (a fresh connection and a fresh window reading the journal): the same.
    w.reset();
    session().SharedConnection.open(session().ConnectionString);
    for (int round = 0; round < 2; ++round) {
        prompter.clear();
        w = openWindow(service.url(), journal);
        QCOMPARE(listState(*w, QStringLiteral("A001")), QStringLiteral("已开票，待记录（发票号码 12000002）"));
        runEInvoice(*w, {QStringLiteral("A001")}, false);
        QCOMPARE(service.requests().size(), 1);
        // 开票处理 tried the invoice on the mark of the chosen office first, and said why it still waits.
        QVERIFY2(prompter.texts().value(0).startsWith(QStringLiteral("以下发票已经开具，还没有记录")),
                 qPrintable(prompter.texts().join(QStringLiteral("\n----\n"))));
        w.reset();
        session().SharedConnection.open(session().ConnectionString);
    }

    // Once the database is free the invoice the service gave is recorded, once: by 开票处理 of a login that chose
    // its office (the window opens with none chosen), and the list no longer shows it.
    db.exec(QStringLiteral("DROP TRIGGER failing"));
    prompter.clear();
    w = openWindow(service.url(), journal);
    QVERIFY2(prompter.texts().isEmpty(), qPrintable(prompter.texts().join(QStringLiteral("\n----\n"))));
    w->Command3_Click();
    QCOMPARE(prompter.texts().value(0), InvoiceGuardText::JournalRecorded({named}, QStringLiteral("发票")));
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
    seedWindowDatabase(db, false);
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

// The journal holds the order under another spelling: the clerk is told so, and never asked to release it.
void TstInvoiceGuard::releaseIsNotAskedWhenItCannotBeMade()
{
    TestDatabase db;
    seedWindowDatabase(db, false);
    db.exec(QStringLiteral("INSERT INTO 线上开票标记 (交易订单号, 管理处, 开票方式, 工作站, 操作员, 标记时间) VALUES"
                           " ('A001', 'GY01', '电子发票', 'ws-2', '1002 李出纳', '2024-05-20 09:30:00')"));
    const QString path = m_dir.filePath(QStringLiteral("release-spelling.json"));
    IssuedInvoice e;
    e.orderNumber = QStringLiteral("a001");
    e.bookNumber = QStringLiteral("044031900111");
    e.billNumber = QStringLiteral("12000009");
    e.database = QStringLiteral("sqlite:/elsewhere.db");
    e.panel.orderNumber = e.orderNumber;
    e.panel.invoiceDate = QDate(2024, 5, 20);
    QString error;
    QVERIFY(IssuedInvoiceJournal(path).add(e, &error));
    ScriptedPrompter prompter;
    auto w = openWindow(QString(), path);
    prompter.clear();
    prompter.answers.enqueue(PromptAnswer::Yes);
    tick(*w, QStringLiteral("A001"));
    QCOMPARE(prompter.records.size(), 1);
    QVERIFY(prompter.records.last().buttons != PromptButtons::YesNoDefaultNo);
    QCOMPARE(prompter.records.last().text, InvoiceGuardText::WaitsInJournal(QStringLiteral("A001")));
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 线上开票标记")), 1);
}

void TstInvoiceGuard::settleButtonComesAtOnceOnlyToWhoMaySettle_data()
{
    QTest::addColumn<QString>("employee");
    QTest::addColumn<bool>("may");
    QTest::newRow("super user") << LoginTexts::SuperUserCode << true;
    QTest::newRow("plain clerk") << QStringLiteral("1001") << false;
}

// A run ends at an invoice whose number is on another order's bill: the order reads that a finance manager must act,
// and at once the settle button is there for a login that may settle; another login reads a line saying so.
void TstInvoiceGuard::settleButtonComesAtOnceOnlyToWhoMaySettle()
{
    QFETCH(QString, employee);
    QFETCH(bool, may);
    TestDatabase db;
    db.installAsSession();
    seed(db);
    seedStaff(db);
    seedBills(db);
    login(employee);
    session().ProjectAuditRight = true; // the super user holds no post: every office is listed
    FakeEInvoiceService service;
    QVERIFY(service.isListening());
    useEInvoiceService(db, service.url());
    db.exec(QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号, 开票日期) VALUES"
                           " ('044031900111', '12000002', '2024-05-01 00:00:00')"));
    ScriptedPrompter prompter;
    auto w = openWindow(service.url(), m_dir.filePath(QStringLiteral("settle-button-%1.json").arg(may)));
    w->show();
    QVERIFY(!w->CommandSettle->isVisible() && !w->LabelSettle->isVisible());
    runEInvoice(*w, {QStringLiteral("A001")});
    QCOMPARE(service.requests().size(), 1);
    QCOMPARE(w->CommandSettle->isVisible(), may);
    QCOMPARE(w->LabelSettle->isVisible(), !may);
    QCOMPARE(listState(*w, QStringLiteral("A001")), QStringLiteral("已开票，待财务经理处置（发票号码 12000002）"));
    saveWindowPicture(w.get(), QStringLiteral("settle-%1").arg(QTest::currentDataTag()));
}

void TstInvoiceGuard::timerRecordsNothingUnderAMenuADialogOrAHiddenWindow_data()
{
    QTest::addColumn<QString>("cover");
    QTest::newRow("a context menu") << "menu";
    QTest::newRow("a dialog") << "dialog";
    QTest::newRow("the window hidden") << "hidden";
}

// An invoice waits on its mark; its refusal passes while a menu or a dialog is open over the window, or the window is
// hidden: the timer ticks and records nothing (nor reloads the list under the menu) until they are gone.
void TstInvoiceGuard::timerRecordsNothingUnderAMenuADialogOrAHiddenWindow()
{
    QFETCH(QString, cover);
    TestDatabase db;
    seedWindowDatabase(db);
    FakeEInvoiceService service;
    QVERIFY(service.isListening());
    useEInvoiceService(db, service.url());
    db.exec(QStringLiteral("CREATE TRIGGER failing BEFORE INSERT ON 票据开票数据 BEGIN "
                           "SELECT RAISE(ABORT, 'database is locked'); END"));
    ScriptedPrompter prompter;
    auto w = std::make_unique<FrmOnlineInvoicing>();
    w->JournalFile = m_dir.filePath(QStringLiteral("timer-%1.json").arg(cover));
    w->EInvoicePauseMs = 0;
    w->JournalRetryMs = 20;
    w->Form_Load();
    for (int i = 0; i < w->Combo1->count(); ++i)
        if (ChosenOfficeCode(w->Combo1->itemText(i)) == QLatin1String("GY01"))
            w->Combo1->setCurrentIndex(i);
    w->Combo1_Click();
    w->Option3[int(InvoiceMethod::EInvoice)]->setChecked(true);
    w->show();
    runEInvoice(*w, {QStringLiteral("A001")});
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 线上开票标记 WHERE 条目 IS NOT NULL")), 1);
    QTimer *timer = nullptr;
    for (QTimer *t : w->findChildren<QTimer *>())
        if (t->interval() == 20)
            timer = t;
    QVERIFY(timer);

    QMenu menu(w.get());
    menu.addAction(QStringLiteral("复制"));
    QDialog dialog(w.get());
    if (cover == QLatin1String("menu")) {
        menu.popup(w->mapToGlobal(QPoint(40, 40)));
        QTRY_VERIFY(QApplication::activePopupWidget() == &menu);
    } else if (cover == QLatin1String("dialog")) {
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.show();
        QTRY_VERIFY(QApplication::activeModalWidget() == &dialog);
    } else {
        w->hide();
    }
    const int rowsBefore = w->orderGrid()->Rows();
    db.exec(QStringLiteral("DROP TRIGGER failing"));
    QSignalSpy ticks(timer, &QTimer::timeout);
    QTRY_VERIFY(ticks.count() >= 5);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 票据编号 = '12000002'")), 0);
    QCOMPARE(w->orderGrid()->Rows(), rowsBefore);
    menu.close();
    dialog.close();
    w->show();
    QTRY_COMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 票据编号 = '12000002'")), 1);
    QTRY_COMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 线上开票标记")), 0);
}

void TstInvoiceGuard::unknownOutcomeIsNotPostedWithoutTheClerk()
{
    TestDatabase db;
    seedWindowDatabase(db);
    FakeEInvoiceService service;
    QVERIFY(service.isListening());
    useEInvoiceService(db, service.url());
    ScriptedPrompter prompter;
    const QString journal = m_dir.filePath(QStringLiteral("unknown.json"));
    auto w = openWindow(service.url(), journal);
    service.script.enqueue(FakeEInvoiceService::Answer::SuccessNoContent);
    runEInvoice(*w, {QStringLiteral("A001")});
    QCOMPARE(service.requests().size(), 1);
    QCOMPARE(prompter.texts().last().section(QStringLiteral("\r\n"), 0, 0), InvoicingRunTexts::EInvoiceUnknown);
    // The mark stays with the outcome unknown, also for a new window after a restart.
    QCOMPARE(listState(*w, QStringLiteral("A001")), QStringLiteral("结果不明"));
    w.reset();
    session().SharedConnection.open(session().ConnectionString);
    w = openWindow(service.url(), journal);
    QCOMPARE(listState(*w, QStringLiteral("A001")), QStringLiteral("结果不明"));
    const OrderMark mark = *FindOrderMark(sharedDb(), QStringLiteral("A001"));
    QVERIFY(mark.outcomeUnknown);

    // Not posted again without the clerk, and 否 is the default.
    prompter.clear();
    runEInvoice(*w, {QStringLiteral("A001")}, false);
    QCOMPARE(service.requests().size(), 1);
    QCOMPARE(prompter.records.first().text, InvoiceGuardText::ConfirmUnknownOutcome(mark));
    QCOMPARE(prompter.records.first().buttons, PromptButtons::YesNoDefaultNo);

    // 是: the clerk found no invoice on the platform; the order is posted on its standing mark and invoiced.
    prompter.clear();
    prompter.answers.enqueue(PromptAnswer::Yes);
    runEInvoice(*w, {QStringLiteral("A001")}, false);
    QCOMPARE(service.requests().size(), 2);
    QCOMPARE(prompter.texts().last(), InvoicingRunTexts::EInvoiceDone);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM WYZJ WHERE 交易订单号 = 'A001' AND 发票号码 IS NULL")), 0);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 线上开票标记")), 0);
}

void TstInvoiceGuard::aRefusalWhoseCausePassesIsRecordedWithoutAPerson_data()
{
    QTest::addColumn<QString>("by");
    QTest::addColumn<bool>("onMark"); // kept on its mark; else the mark refuses it too: in the journal
    // The opening records this user's journal (no office is chosen yet); the timer and 开票处理 the chosen office's
    // marks too.
    QTest::newRow("the window's opening") << "opening" << false;
    QTest::newRow("the retry timer") << "timer" << true;
    QTest::newRow("the retry timer, from the journal") << "timer" << false;
    QTest::newRow("开票处理") << "run" << true;
}

// A trigger refuses the write-back of an issued e-invoice: the clerk reads it once, the closing box counts it as
// issued, and the order reads as waiting to be recorded, not as waiting for a finance manager. While the trigger
// stands, the opening, the timer and 开票处理 try it again without a word; once it is dropped, the next of them
// records it, once, and nothing is left on the mark or in the journal.
void TstInvoiceGuard::aRefusalWhoseCausePassesIsRecordedWithoutAPerson()
{
    QFETCH(QString, by);
    QFETCH(bool, onMark);
    TestDatabase db;
    seedWindowDatabase(db);
    FakeEInvoiceService service;
    QVERIFY(service.isListening());
    useEInvoiceService(db, service.url());
    const QString journal = m_dir.filePath(QStringLiteral("refused-window-%1-%2.json").arg(by).arg(onMark));
    db.exec(QStringLiteral(
        "CREATE TRIGGER failing BEFORE UPDATE ON WYZJ BEGIN SELECT RAISE(ABORT, '收费记录已锁定'); END"));
    if (!onMark)
        db.exec(QStringLiteral(
            "CREATE TRIGGER marking BEFORE UPDATE ON 线上开票标记 BEGIN SELECT RAISE(ABORT, '标记已锁定'); END"));
    ScriptedPrompter prompter;
    auto w = openWindow(service.url(), journal);
    w->show();
    runEInvoice(*w, {QStringLiteral("A001")});
    QCOMPARE(service.requests().size(), 1);
    const QString named = QStringLiteral("A001（发票代码：044031900111，发票号码：12000002）");
    const QStringList said = prompter.texts().filter(QStringLiteral("自动再次记录"));
    QVERIFY2(said.size() == 1, qPrintable(prompter.texts().join(QStringLiteral("\n----\n"))));
    QVERIFY2(said.first().contains(named) && said.first().contains(QStringLiteral("收费记录已锁定"))
                 && !said.first().contains(QStringLiteral("作废")),
             qPrintable(said.first()));
    // The closing box counts the issued invoice as issued and names it.
    const QStringList closing = prompter.texts().filter(InvoicingRunTexts::EInvoiceIssuedNotRecorded);
    QCOMPARE(closing.size(), 1);
    QVERIFY2(closing.first().contains(QStringLiteral("已开具 1 张，")) && closing.first().contains(named),
             qPrintable(closing.first()));
    QCOMPARE(listState(*w, QStringLiteral("A001")), QStringLiteral("已开票，待记录（发票号码 12000002）"));
    QVERIFY(!w->LabelSettle->isVisible() && !w->CommandSettle->isVisible());
    if (by == QLatin1String("timer") && onMark) {
        w->resize(1200, 700);
        saveWindowPicture(w.get(), QStringLiteral("frm线上收费开票处理 待再次记录"));
    }

    // While the trigger stands: a new window's opening, its timer and 开票处理 try it again and say nothing.
    w.reset();
    prompter.clear();
    w = std::make_unique<FrmOnlineInvoicing>();
    w->JournalFile = journal;
    w->JournalRetryMs = by == QLatin1String("timer") ? 20 : 600000;
    w->Form_Load();
    for (int i = 0; i < w->Combo1->count(); ++i)
        if (ChosenOfficeCode(w->Combo1->itemText(i)) == QLatin1String("GY01"))
            w->Combo1->setCurrentIndex(i);
    w->Combo1_Click();
    w->show();
    if (by == QLatin1String("timer")) {
        QTimer *timer = nullptr;
        for (QTimer *t : w->findChildren<QTimer *>())
            if (t->interval() == 20)
                timer = t;
        QVERIFY(timer);
        QSignalSpy ticks(timer, &QTimer::timeout);
        QTRY_VERIFY(ticks.count() >= 3);
    }
    w->Command3_Click(); // nothing ticked: the journal's completion, then the request to choose an order
    QCOMPARE(prompter.texts(), QStringList{InvoicingRunTexts::ChooseOrder});
    QCOMPARE(listState(*w, QStringLiteral("A001")), QStringLiteral("已开票，待记录（发票号码 12000002）"));
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 线上开票标记 WHERE 发票号码 = '12000002'")),
             onMark ? 1 : 0);
    QCOMPARE(InvoiceGuard(sharedDb(), IssuedInvoiceJournal(journal)).waiting().size(), 1);

    // The triggers dropped: recorded once, by the opening, the timer or 开票处理, without a person.
    db.exec(QStringLiteral("DROP TRIGGER failing"));
    if (!onMark)
        db.exec(QStringLiteral("DROP TRIGGER marking"));
    prompter.clear();
    if (by == QLatin1String("opening")) {
        w.reset();
        w = openWindow(service.url(), journal);
    } else if (by == QLatin1String("timer")) {
        QTRY_COMPARE_WITH_TIMEOUT(count(db, QStringLiteral("SELECT COUNT(*) FROM 线上开票标记")), 0, 20000);
    } else {
        w->Command3_Click();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!prompter.texts().isEmpty(), 20000);
    QCOMPARE(prompter.texts().first(), InvoiceGuardText::JournalRecorded({named}, QStringLiteral("发票")));
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 线上开票标记")), 0);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 入库单编号 = '044031900111'")), 1);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM WYZJ WHERE 交易订单号 = 'A001' AND 发票号码 = '12000002'")),
             3);
    QVERIFY(InvoiceGuard(sharedDb(), IssuedInvoiceJournal(journal)).waiting().isEmpty());
    QCOMPARE(listState(*w, QStringLiteral("A001")), QStringLiteral("(not listed)"));
    // Once: nothing more to record, nothing more to say.
    w.reset();
    prompter.clear();
    w = openWindow(service.url(), journal);
    QVERIFY(prompter.texts().isEmpty());
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 入库单编号 = '044031900111'")), 1);
}

QTEST_MAIN(TstInvoiceGuard)
#include "tst_invoiceguard.moc"
