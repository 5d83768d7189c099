#include "BillTypeLookup.h"
#include "FlexGrid.h"
#include "GridFill.h"
#include "GridFit.h"
#include "StockIn.h"
#include "StockInFixture.h"

#include <QtTest>

using namespace StockInFixture;

namespace {

const QDateTime kNow = QDateTime::currentDateTime();

QString year()
{
    return QString::number(kNow.date().year());
}

CombinedBillType typeOf(TestDatabase &t, const QString &code)
{
    const std::optional<CombinedBillType> type = FindCombinedBillType(t.db(), code);
    if (!type)
        qFatal("unknown type");
    return *type;
}

NewBook newBook(TestDatabase &t, const QString &type, const QString &start, const QString &end, const QString &count)
{
    NewBook b;
    b.groupId = 1;
    b.type = typeOf(t, type);
    b.automaticNumber = true;
    b.countText = count;
    b.start = start;
    b.end = end;
    b.stockInDate = QDate(2024, 5, 6);
    return b;
}

QStringList column(TestDatabase &t, const QString &sql, std::initializer_list<QVariant> values = {})
{
    SqlQuery q(t.db());
    q.exec(sql, values);
    QStringList out;
    while (q.next())
        out << (q.value(0).isNull() ? QStringLiteral("<null>") : q.text(0));
    return out;
}

int count(TestDatabase &t, const QString &table)
{
    return t.scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toInt();
}

} // namespace

class TstStockIn : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { UseIsolatedSettings(); }

    void endNumber_data();
    void endNumber();
    void proposedStart_data();
    void proposedStart();
    void proposedTypedBookNumber_data();
    void proposedTypedBookNumber();

    void automaticBookNumber_data();
    void automaticBookNumber();
    void automaticNumberTakenMeanwhileIsRetried();
    void billsPaddedToTheFirstNumber_data();
    void billsPaddedToTheFirstNumber();
    void billAmountIsTheFaceValue_data();
    void billAmountIsTheFaceValue();
    void typedNumberStoredWithoutSerial();
    void typedDuplicateRefused();
    void refusedEntriesWriteNothing_data();
    void refusedEntriesWriteNothing();
    void failingBillLeavesNothing();

    void machineValidity_data();
    void machineValidity();
    void machineItemsOfTheGroup();

    void directIssueWritesRecordLineAndState_data();
    void directIssueWritesRecordLineAndState();
    void directIssueRefused_data();
    void directIssueRefused();
    void directIssueNumberTakenMeanwhileIsRetried();

    void deletionRules_data();
    void deletionRules();
    void batchDeletionIsAllOrNothing();

    void updateKeepsBillsConsistent();
    void updateRefusedForIssuedBook();

    void bookList_data();
    void bookList();
    void bookListCells();
    void bookListWidthsAsTheGridMeasuresThem();
    void bookListNeedsBillNumberAndMachine();
    void listDates_data();
    void listDates();
};

// ---------------------------------------------------------------------------------------------------------------

void TstStockIn::endNumber_data()
{
    QTest::addColumn<QString>("countText");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end"); // "-" for none

    QTest::newRow("padded to the start") << "10"
                                         << "0001"
                                         << "0010";
    QTest::newRow("no zeros") << "10"
                              << "1"
                              << "10";
    QTest::newRow("longer than the start keeps its digits") << "5"
                                                            << "9998"
                                                            << "10002";
    QTest::newRow("more than 15 digits exact") << "3"
                                               << "99999999999999999999"
                                               << "100000000000000000001";
    QTest::newRow("twenty digits") << "100"
                                   << "12345678901234567801"
                                   << "12345678901234567900";
    QTest::newRow("empty count is start - 1") << ""
                                              << "0005"
                                              << "0004";
    QTest::newRow("leading number of the count") << "12本"
                                                 << "1"
                                                 << "12";
    QTest::newRow("empty start") << "10"
                                 << ""
                                 << "-";
    QTest::newRow("zero start and no count") << "0"
                                             << "0000"
                                             << "-";
}

void TstStockIn::endNumber()
{
    QFETCH(QString, countText);
    QFETCH(QString, start);
    QFETCH(QString, end);
    const std::optional<QString> got = ComputeEndNumber(countText, start);
    QCOMPARE(got.value_or(QStringLiteral("-")), end);
}

void TstStockIn::proposedStart_data()
{
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("start");
    QTest::newRow("nothing shown") << ""
                                   << "00000001";
    QTest::newRow("after a book") << "0010"
                                  << "00000011";
    QTest::newRow("long number") << "12345678901234567899"
                                 << "12345678901234567900";
}

void TstStockIn::proposedStart()
{
    QFETCH(QString, end);
    QFETCH(QString, start);
    QCOMPARE(ProposeStartNumber(end), start);
}

void TstStockIn::proposedTypedBookNumber_data()
{
    QTest::addColumn<QStringList>("books"); // 入库单编号:流水号 ("" for none)
    QTest::addColumn<QString>("proposed");
    QTest::newRow("no book") << QStringList{} << "00000001";
    QTest::newRow("typed books only") << QStringList{"T1:", "T2:"} << "00000001";
    QTest::newRow("after the largest serial") << QStringList{"A:9", "B:41", "C:"} << "00000042";
    QTest::newRow("nine digits") << QStringList{"A:123456789"} << "123456790";
}

// The typed book number "新增" proposes: the largest serial + 1 as eight digits, books without a serial not counted.
void TstStockIn::proposedTypedBookNumber()
{
    QFETCH(QStringList, books);
    QFETCH(QString, proposed);
    TestDatabase t;
    for (const QString &b : books) {
        const QStringList parts = b.split(QLatin1Char(':'));
        t.exec(QStringLiteral("INSERT INTO 票据入库单 (入库单编号, 流水号) VALUES (?, ?)"),
               {parts.at(0), parts.at(1).isEmpty() ? QVariant(QMetaType::fromType<qlonglong>())
                                                   : QVariant(parts.at(1).toLongLong())});
    }
    QCOMPARE(ProposeTypedBookNumber(t.db()), proposed);
}

// ---------------------------------------------------------------------------------------------------------------
// Stock-in

void TstStockIn::automaticBookNumber_data()
{
    QTest::addColumn<QStringList>("existing"); // "number:serial" (serial empty for typed numbers)
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("serial");

    const QString y = year();
    QTest::newRow("first") << QStringList{} << y + "-00000001" << 1;
    QTest::newRow("after the highest serial")
        << QStringList{y + "-00000003:3", y + "-00000001:1"} << y + "-00000004" << 4;
    QTest::newRow("typed number in the way is skipped")
        << QStringList{y + "-00000001:", y + "-00000002:"} << y + "-00000003" << 3;
    QTest::newRow("serial runs on across years") << QStringList{"2019-00000007:7"} << y + "-00000008" << 8;
}

void TstStockIn::automaticBookNumber()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, expected);
    QFETCH(int, serial);
    TestDatabase t;
    seed(t);
    for (const QString &e : existing) {
        const QString number = e.section(u':', 0, 0), s = e.section(u':', 1);
        t.exec(QStringLiteral("INSERT INTO 票据入库单 (入库单编号, 管理人ID, 票据类型编号, 状态, 流水号) VALUES (?, 1, "
                              "'PJ01', '在库', ?)"),
               {number, s.isEmpty() ? QVariant() : QVariant(s.toInt())});
    }
    const StockInOutcome out = StockInBook(t.db(), newBook(t, "PJ01", "0001", "0025", "25"), kNow);
    QVERIFY(!out.refusal);
    QCOMPARE(out.bookNumber, expected);
    QCOMPARE(out.serial, qint64(serial));
    QCOMPARE(t.scalar("SELECT 流水号 FROM 票据入库单 WHERE 入库单编号 = ?", {expected}).toInt(), serial);
    QCOMPARE(t.scalar("SELECT 状态 FROM 票据入库单 WHERE 入库单编号 = ?", {expected}).toString(),
             QStringLiteral("在库"));
    QCOMPARE(t.scalar("SELECT 使用 FROM 票据入库单 WHERE 入库单编号 = ?", {expected}).toInt(), 0);
}

void TstStockIn::automaticNumberTakenMeanwhileIsRetried()
{
    // Another copy stores the looked-up number between our look-up and our insert: the key refuses ours and the
    // next number is used. The trigger plays the other copy.
    TestDatabase t;
    seed(t);
    t.exec(QStringLiteral("CREATE TRIGGER race BEFORE INSERT ON 票据入库单 WHEN NEW.入库单编号 = '%1-00000001'"
                          " BEGIN SELECT RAISE(ABORT, 'UNIQUE constraint failed: 票据入库单.入库单编号'); END")
               .arg(year()));
    const StockInOutcome out = StockInBook(t.db(), newBook(t, "PJ01", "1", "3", "3"), kNow);
    QVERIFY(!out.refusal);
    QCOMPARE(out.bookNumber, year() + "-00000002");
    QCOMPARE(out.serial, qint64(2));
    QCOMPARE(count(t, "票据入库单"), 1);
    QCOMPARE(column(t, "SELECT 入库单编号 FROM 票据 ORDER BY 票据编号"), QStringList(3, year() + "-00000002"));
}

void TstStockIn::billsPaddedToTheFirstNumber_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("countText");
    QTest::addColumn<QStringList>("bills");

    QTest::newRow("0001 + 10") << "0001"
                               << "0010"
                               << "10" << QStringList{"0001", "0002", "0003", "0004", "0005",
                                                      "0006", "0007", "0008", "0009", "0010"};
    QTest::newRow("1 + 10") << "1"
                            << "10"
                            << "10" << QStringList{"1", "10", "2", "3", "4", "5", "6", "7", "8", "9"}; // text order
    QTest::newRow("growing past the width") << "998"
                                            << "1001"
                                            << "4" << QStringList{"1000", "1001", "998", "999"};
    QTest::newRow("beyond 15 digits") << "99999999999999999998"
                                      << "100000000000000000001"
                                      << "4"
                                      << QStringList{"100000000000000000000", "100000000000000000001",
                                                     "99999999999999999998", "99999999999999999999"};
    QTest::newRow("one bill") << "000"
                              << "000"
                              << "1" << QStringList{"000"};
}

void TstStockIn::billsPaddedToTheFirstNumber()
{
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(QString, countText);
    QFETCH(QStringList, bills);
    TestDatabase t;
    seed(t);
    const StockInOutcome out = StockInBook(t.db(), newBook(t, "PJ01", start, end, countText), kNow);
    QVERIFY(!out.refusal);
    QCOMPARE(column(t, "SELECT 票据编号 FROM 票据 WHERE 入库单编号 = ? ORDER BY 票据编号", {out.bookNumber}), bills);
    QCOMPARE(t.scalar("SELECT 份数 FROM 票据入库单").toInt(), bills.size());
    QCOMPARE(t.scalar("SELECT 起始编号 || '|' || 终止编号 FROM 票据入库单").toString(), start + "|" + end);
}

void TstStockIn::billAmountIsTheFaceValue_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("amount");
    QTest::newRow("face value Null") << "PJ01"
                                     << "<null>";
    QTest::newRow("face value 10") << "DE10"
                                   << "10";
    QTest::newRow("face value 0 (tax-control)") << "SK01"
                                                << "<null>";
    QTest::newRow("custom layout") << "ZDY"
                                   << "<null>";
}

void TstStockIn::billAmountIsTheFaceValue()
{
    QFETCH(QString, type);
    QFETCH(QString, amount);
    TestDatabase t;
    seed(t);
    NewBook b = newBook(t, type, "01", "02", "2");
    b.machineCode = "SKJ001";
    const StockInOutcome out = StockInBook(t.db(), b, kNow);
    QVERIFY(!out.refusal);
    const QStringList amounts = column(t, "SELECT 金额 FROM 票据");
    QCOMPARE(amounts.size(), 2);
    QCOMPARE(amounts.at(0) == "<null>" ? amounts.at(0) : Money::fromVariant(amounts.at(0)).format(0), amount);
    QCOMPARE(t.scalar("SELECT 税控 FROM 票据入库单").toInt(), b.type.taxControl ? 1 : 0);
    QCOMPARE(t.scalar("SELECT 税控机编号 FROM 票据入库单").toString(), b.type.taxControl ? "SKJ001" : QString());
    QCOMPARE(t.scalar("SELECT 入库时间 FROM 票据入库单").toString(), QStringLiteral("2024-05-06 00:00:00"));
}

void TstStockIn::typedNumberStoredWithoutSerial()
{
    TestDatabase t;
    seed(t);
    NewBook b = newBook(t, "PJ01", "1", "2", "2");
    b.automaticNumber = false;
    b.typedNumber = "A'1; DROP TABLE 票据";
    b.remark = "备注'";
    const StockInOutcome out = StockInBook(t.db(), b, kNow);
    QVERIFY(!out.refusal);
    QCOMPARE(out.bookNumber, b.typedNumber);
    QVERIFY(t.scalar("SELECT 流水号 FROM 票据入库单").isNull());
    QCOMPARE(t.scalar("SELECT 备注 FROM 票据入库单").toString(), b.remark);
    QCOMPARE(count(t, "票据"), 2);
    // It does not advance the automatic serial.
    const StockInOutcome next = StockInBook(t.db(), newBook(t, "PJ01", "3", "3", "1"), kNow);
    QCOMPARE(next.bookNumber, year() + "-00000001");
}

void TstStockIn::typedDuplicateRefused()
{
    TestDatabase t;
    seed(t);
    addBook(t, "B-7", "PJ01", "1", "5");
    NewBook b = newBook(t, "PJ01", "6", "7", "2");
    b.automaticNumber = false;
    b.typedNumber = "b-7"; // the database compares numbers without regard to case
    const StockInOutcome out = StockInBook(t.db(), b, kNow);
    QVERIFY(out.refusal);
    QCOMPARE(out.refusal->text, QStringLiteral("b-7入库单编号已经存在，请输入新的编号"));
    QCOMPARE(out.refusal->field, EditorField::BookNumber);
    QVERIFY(out.refusal->selectAll);
    QCOMPARE(count(t, "票据入库单"), 1);
    QCOMPARE(count(t, "票据"), 0);
}

void TstStockIn::refusedEntriesWriteNothing_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("countText");
    QTest::addColumn<QString>("machine");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("field");

    const int start = int(EditorField::Start), end = int(EditorField::End), cnt = int(EditorField::Count),
              machine = int(EditorField::Machine);
    QTest::newRow("no start") << "PJ01"
                              << ""
                              << "5"
                              << "5"
                              << ""
                              << "请输入起始编号" << start;
    QTest::newRow("no end") << "PJ01"
                            << "1"
                            << ""
                            << "5"
                            << ""
                            << "请输入终止编号" << end;
    QTest::newRow("start above end") << "PJ01"
                                     << "0010"
                                     << "0001"
                                     << "10"
                                     << ""
                                     << "起始编号不能大于终止编号" << start;
    QTest::newRow("count does not match") << "PJ01"
                                          << "0001"
                                          << "0010"
                                          << "25"
                                          << ""
                                          << "每本份数与票据号码范围不符" << cnt;
    QTest::newRow("empty count") << "PJ01"
                                 << "0001"
                                 << "0010"
                                 << ""
                                 << ""
                                 << "每本份数与票据号码范围不符" << cnt;
    QTest::newRow("pasted letters") << "PJ01"
                                    << "00A1"
                                    << "0010"
                                    << "10"
                                    << ""
                                    << "只能输入数字" << start;
    QTest::newRow("huge range") << "PJ01"
                                << "1"
                                << "100000000000"
                                << "100000000000"
                                << ""
                                << "每本份数不能超过1000000份" << cnt;
    QTest::newRow("tax-control without machine") << "SK01"
                                                 << "1"
                                                 << "2"
                                                 << "2"
                                                 << ""
                                                 << "请选择对应的税控机" << machine;
    QTest::newRow("machine ended today at midnight") << "SK01"
                                                     << "1"
                                                     << "2"
                                                     << "2"
                                                     << "SKJ002"
                                                     << "请选择对应的税控机" << machine;
    QTest::newRow("machine not yet started") << "SK01"
                                             << "1"
                                             << "2"
                                             << "2"
                                             << "SKJ006"
                                             << "请选择对应的税控机" << machine;
    QTest::newRow("machine without department") << "SK01"
                                                << "1"
                                                << "2"
                                                << "2"
                                                << "SKJ003"
                                                << "请选择对应的税控机" << machine;
    QTest::newRow("machine of another group") << "SK01"
                                              << "1"
                                              << "2"
                                              << "2"
                                              << "SKJ004"
                                              << "请选择对应的税控机" << machine;
}

void TstStockIn::refusedEntriesWriteNothing()
{
    QFETCH(QString, type);
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(QString, countText);
    QFETCH(QString, machine);
    QFETCH(QString, message);
    QFETCH(int, field);
    TestDatabase t;
    seed(t);
    NewBook b = newBook(t, type, start, end, countText);
    b.machineCode = machine;
    const StockInOutcome out = StockInBook(t.db(), b, kNow);
    QVERIFY(out.refusal);
    QCOMPARE(out.refusal->text, message);
    QCOMPARE(int(out.refusal->field), field);
    QCOMPARE(count(t, "票据入库单"), 0);
    QCOMPARE(count(t, "票据"), 0);
}

void TstStockIn::failingBillLeavesNothing()
{
    TestDatabase t;
    seed(t);
    t.exec(QStringLiteral("CREATE TRIGGER bad_bill BEFORE INSERT ON 票据 WHEN NEW.票据编号 = '0005'"
                          " BEGIN SELECT RAISE(ABORT, 'bill refused'); END"));
    bool thrown = false;
    try {
        StockInBook(t.db(), newBook(t, "PJ01", "0001", "0010", "10"), kNow);
    } catch (const DbError &e) {
        thrown = true;
        QVERIFY(e.description().contains("bill refused"));
    }
    QVERIFY(thrown);
    QCOMPARE(count(t, "票据入库单"), 0);
    QCOMPARE(count(t, "票据"), 0);
    // The failed book took no serial.
    t.exec("DROP TRIGGER bad_bill");
    QCOMPARE(StockInBook(t.db(), newBook(t, "PJ01", "0001", "0010", "10"), kNow).bookNumber, year() + "-00000001");
}

// ---------------------------------------------------------------------------------------------------------------
// Machines

void TstStockIn::machineValidity_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<bool>("valid");
    const QDate today = QDate::currentDate();
    auto day = [](const QDate &d) { return d.toString("yyyy-MM-dd") + " 00:00:00"; };
    QTest::newRow("open") << day(today.addYears(-1)) << "" << true;
    QTest::newRow("starts today") << day(today) << "" << true;
    QTest::newRow("ends today at midnight") << day(today.addYears(-1)) << day(today) << false;
    QTest::newRow("ends tomorrow") << day(today.addYears(-1)) << day(today.addDays(1)) << true;
    QTest::newRow("starts tomorrow") << day(today.addDays(1)) << "" << false;
    QTest::newRow("no start") << ""
                              << "" << false;
}

void TstStockIn::machineValidity()
{
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(bool, valid);
    TestDatabase t;
    seed(t);
    t.exec("INSERT INTO 票据税控机 (税控机编号, 启用日期, 终止日期, 使用单位) VALUES ('M', ?, ?, 'D01')",
           {start.isEmpty() ? QVariant() : QVariant(start), end.isEmpty() ? QVariant() : QVariant(end)});
    const QDateTime now(QDate::currentDate(), QTime(0, 0, 1));
    QCOMPARE(FindValidMachine(t.db(), "M", now).has_value(), valid);
    QCOMPARE(MachineItemsForGroup(t.db(), 1, now).contains("M 财务部"), valid);
}

void TstStockIn::machineItemsOfTheGroup()
{
    TestDatabase t;
    seed(t);
    QCOMPARE(MachineItemsForGroup(t.db(), 1, kNow), (QStringList{"SKJ001 财务部", "SKJ005 无使用单位"}));
    QCOMPARE(MachineItemsForGroup(t.db(), 2, kNow), QStringList{"SKJ004 营业部"});
    QCOMPARE(MachineCodeOfItem("SKJ001 财务部"), QStringLiteral("SKJ001"));
    QCOMPARE(MachineCodeOfItem("[无]"), QString());
}

// ---------------------------------------------------------------------------------------------------------------
// Direct issue

void TstStockIn::directIssueWritesRecordLineAndState_data()
{
    QTest::addColumn<QStringList>("existing"); // "number:serial"
    QTest::addColumn<QString>("expected");
    QTest::newRow("first") << QStringList{} << "PL-00000001";
    QTest::newRow("after the issue window's records") << QStringList{"PL-00000007:7", "PL-00000003:3"} << "PL-00000008";
    QTest::newRow("taken number skipped") << QStringList{"PL-00000002:1", "PL-00000003:0"} << "PL-00000004";
}

void TstStockIn::directIssueWritesRecordLineAndState()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, expected);
    TestDatabase t;
    seed(t);
    for (const QString &e : existing)
        t.exec("INSERT INTO 票据领用记录 (票据领用记录编号, 管理人ID, 领用日期, 流水号) VALUES (?, 1, '2024-01-01 "
               "00:00:00', ?)",
               {e.section(u':', 0, 0), e.section(u':', 1).toInt()});
    NewBook b = newBook(t, "SK01", "12345601", "12345610", "10");
    b.machineCode = "SKJ001";
    const StockInOutcome stored = StockInBook(t.db(), b, kNow);
    QVERIFY(!stored.refusal);

    DirectIssue issue{stored.bookNumber, "SKJ001", 10, "12345601", QDate(2024, 5, 6)};
    const DirectIssueOutcome out = DirectIssueBook(t.db(), issue, kNow);
    QVERIFY2(out.issued, qPrintable(out.message));
    QCOMPARE(out.recordNumber, expected);
    QCOMPARE(out.department, QStringLiteral("D01"));
    SqlQuery r(t.db());
    r.exec("SELECT 领用日期, 领用部门代号, 领用人代号, 领用数量, 流水号, 管理人ID, 领用票面金额合计, 领用时核销"
           " FROM 票据领用记录 WHERE 票据领用记录编号 = ?",
           {expected});
    QVERIFY(r.first());
    QCOMPARE(r.text(0), QStringLiteral("2024-05-06 00:00:00")); // the stock-in date, not today
    QCOMPARE(r.text(1), QStringLiteral("D01"));
    QCOMPARE(r.text(2), QStringLiteral("电脑自动"));
    QCOMPARE(r.value(3).toInt(), 1);
    QCOMPARE(r.value(4).toInt(), expected.mid(3).toInt());
    QVERIFY(r.value(5).isNull() && r.value(6).isNull() && r.value(7).isNull());
    SqlQuery l(t.db());
    l.exec("SELECT 入库单编号, 领用份数, 起始编号, 金额, 核销日期 FROM 票据领用清单 WHERE 领用记录编号 = ?",
           {expected});
    QVERIFY(l.next());
    QCOMPARE(l.text(0), stored.bookNumber);
    QCOMPARE(l.value(1).toInt(), 10);
    QCOMPARE(l.text(2), QStringLiteral("12345601"));
    QVERIFY(l.value(3).isNull() && l.value(4).isNull());
    QVERIFY(!l.next());
    QCOMPARE(t.scalar("SELECT 状态 FROM 票据入库单 WHERE 入库单编号 = ?", {stored.bookNumber}).toString(),
             QStringLiteral("领用"));
    // The bills stay blank.
    QCOMPARE(t.scalar("SELECT COUNT(*) FROM 票据 WHERE 开票日期 IS NULL").toInt(), 10);
}

void TstStockIn::directIssueRefused_data()
{
    QTest::addColumn<QString>("machine");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("message");
    const QString none = "没有设置使用单位，不能作领用处理？";
    QTest::newRow("[无]") << ""
                          << "在库" << none;
    QTest::newRow("no department") << "SKJ003"
                                   << "在库" << none;
    QTest::newRow("ended today at midnight") << "SKJ002"
                                             << "在库" << none;
    QTest::newRow("unknown machine") << "XX"
                                     << "在库" << none;
    QTest::newRow("book issued meanwhile") << "SKJ001"
                                           << "领用"
                                           << "票据本【K1 】不在库，不能作领用处理";
}

void TstStockIn::directIssueRefused()
{
    QFETCH(QString, machine);
    QFETCH(QString, state);
    QFETCH(QString, message);
    TestDatabase t;
    seed(t);
    addBook(t, "K1", "SK01", "1", "2", state);
    const DirectIssueOutcome out = DirectIssueBook(t.db(), {"K1", machine, 2, "1", QDate(2024, 5, 6)}, kNow);
    QVERIFY(!out.issued);
    QCOMPARE(out.message, message);
    QCOMPARE(count(t, "票据领用记录"), 0);
    QCOMPARE(count(t, "票据领用清单"), 0);
    QCOMPARE(t.scalar("SELECT 状态 FROM 票据入库单").toString(), state);
}

void TstStockIn::directIssueNumberTakenMeanwhileIsRetried()
{
    TestDatabase t;
    seed(t);
    addBook(t, "K1", "SK01", "1", "2");
    t.exec("CREATE TRIGGER race BEFORE INSERT ON 票据领用记录 WHEN NEW.票据领用记录编号 = 'PL-00000001'"
           " BEGIN SELECT RAISE(ABORT, 'UNIQUE constraint failed: 票据领用记录.票据领用记录编号'); END");
    const DirectIssueOutcome out = DirectIssueBook(t.db(), {"K1", "SKJ001", 2, "1", QDate(2024, 5, 6)}, kNow);
    QVERIFY(out.issued);
    QCOMPARE(out.recordNumber, QStringLiteral("PL-00000002"));
    QCOMPARE(column(t, "SELECT 领用记录编号 FROM 票据领用清单"), QStringList{"PL-00000002"});

    // A failure after the record leaves neither record nor line nor state.
    addBook(t, "K2", "SK01", "3", "4");
    t.exec("CREATE TRIGGER bad_line BEFORE INSERT ON 票据领用清单 WHEN NEW.入库单编号 = 'K2'"
           " BEGIN SELECT RAISE(ABORT, 'line refused'); END");
    QVERIFY_THROWS_EXCEPTION(DbError, DirectIssueBook(t.db(), {"K2", "SKJ001", 2, "3", QDate(2024, 5, 6)}, kNow));
    QCOMPARE(count(t, "票据领用记录"), 1);
    QCOMPARE(t.scalar("SELECT 状态 FROM 票据入库单 WHERE 入库单编号 = 'K2'").toString(), QStringLiteral("在库"));
}

// ---------------------------------------------------------------------------------------------------------------
// Deletion

void TstStockIn::deletionRules_data()
{
    QTest::addColumn<QString>("setup"); // a statement that changes book D1 after the list showed it deletable
    QTest::addColumn<bool>("deleted");
    QTest::addColumn<QString>("issueDate");

    QTest::newRow("in stock, never issued") << "" << true << "";
    QTest::newRow("used") << "UPDATE 票据入库单 SET 使用 = 1 WHERE 入库单编号 = 'D1'" << false << "";
    QTest::newRow("issued after the list was queried")
        << "INSERT INTO 票据领用清单 (领用记录编号, 入库单编号) VALUES ('PL-00000009', 'D1')" << false << "2024-04-02";
    QTest::newRow("state issued") << "UPDATE 票据入库单 SET 状态 = '领用' WHERE 入库单编号 = 'D1'" << false << "";
    QTest::newRow("a bill issued")
        << "UPDATE 票据 SET 开票日期 = '2024-04-01 00:00:00' WHERE 入库单编号 = 'D1' AND 票据编号 = '02'" << false
        << "";
    QTest::newRow("a bill voided")
        << "UPDATE 票据 SET 作废日期 = '2024-04-01 00:00:00' WHERE 入库单编号 = 'D1' AND 票据编号 = '03'" << false
        << "";
}

void TstStockIn::deletionRules()
{
    QFETCH(QString, setup);
    QFETCH(bool, deleted);
    QFETCH(QString, issueDate);
    TestDatabase t;
    seed(t);
    addBook(t, "D1", "PJ01", "01", "05", "在库", 1, "2024-03-01 00:00:00", true);
    addBook(t, "D2", "PJ01", "01", "05", "在库", 1, "2024-03-01 00:00:00", true); // same numbers, other book
    t.exec("INSERT INTO 票据领用记录 (票据领用记录编号, 领用日期) VALUES ('PL-00000009', '2024-04-02 10:00:00')");
    if (!setup.isEmpty())
        t.exec(setup);
    const DeletionOutcome out = DeleteBooks(t.db(), {"D1"});
    QCOMPARE(out.deleted, deleted);
    QCOMPARE(out.refusedIssueDate, issueDate);
    QCOMPARE(t.scalar("SELECT COUNT(*) FROM 票据入库单 WHERE 入库单编号 = 'D1'").toInt(), deleted ? 0 : 1);
    QCOMPARE(t.scalar("SELECT COUNT(*) FROM 票据 WHERE 入库单编号 = 'D1'").toInt(), deleted ? 0 : 5);
    // Exactly that book: the other one with the same bill numbers stays.
    QCOMPARE(t.scalar("SELECT COUNT(*) FROM 票据 WHERE 入库单编号 = 'D2'").toInt(), 5);
}

void TstStockIn::batchDeletionIsAllOrNothing()
{
    TestDatabase t;
    seed(t);
    addBook(t, "A", "PJ01", "1", "3", "在库", 1, "2024-03-01 00:00:00", true);
    addBook(t, "B", "PJ01", "4", "6", "在库", 1, "2024-03-01 00:00:00", true);
    addBook(t, "C", "PJ01", "7", "9", "在库", 1, "2024-03-01 00:00:00", true);
    t.exec("UPDATE 票据入库单 SET 使用 = 1 WHERE 入库单编号 = 'B'");
    DeletionOutcome out = DeleteBooks(t.db(), {"A", "B", "C"});
    QVERIFY(!out.deleted);
    QCOMPARE(out.refusedBook, QStringLiteral("B"));
    QCOMPARE(count(t, "票据入库单"), 3);
    QCOMPARE(count(t, "票据"), 9);
    out = DeleteBooks(t.db(), {"A", "C", "gone"});
    QVERIFY(out.deleted);
    QCOMPARE(column(t, "SELECT 入库单编号 FROM 票据入库单"), QStringList{"B"});
    QCOMPARE(count(t, "票据"), 3);
}

// ---------------------------------------------------------------------------------------------------------------
// Correction

void TstStockIn::updateKeepsBillsConsistent()
{
    TestDatabase t;
    seed(t);
    const StockInOutcome stored = StockInBook(t.db(), newBook(t, "PJ01", "0001", "0005", "5"), kNow);
    const QStringList ids = column(t, "SELECT ID FROM 票据 ORDER BY ID");

    BookEdit edit{stored.bookNumber, typeOf(t, "PJ01"), "5", "0001", "0005", QDate(2024, 6, 1), "改"};
    QVERIFY(!UpdateBook(t.db(), edit).refusal);
    QCOMPARE(column(t, "SELECT ID FROM 票据 ORDER BY ID"), ids); // same range: the bills stay as they are
    QCOMPARE(t.scalar("SELECT 备注 FROM 票据入库单").toString(), QStringLiteral("改"));

    edit.type = typeOf(t, "DE10");
    edit.start = "0101";
    edit.end = "0103";
    edit.countText = "3";
    edit.remark.clear();
    QVERIFY(!UpdateBook(t.db(), edit).refusal);
    QCOMPARE(column(t, "SELECT 票据编号 FROM 票据 ORDER BY 票据编号"), (QStringList{"0101", "0102", "0103"}));
    QCOMPARE(column(t, "SELECT CAST(金额 AS INTEGER) FROM 票据"), (QStringList{"10", "10", "10"}));
    SqlQuery q(t.db());
    q.exec("SELECT 票据类型编号, 份数, 起始编号, 终止编号, 入库时间, 备注, 状态, 流水号 FROM 票据入库单");
    QVERIFY(q.first());
    QCOMPARE(q.text(0), QStringLiteral("DE10"));
    QCOMPARE(q.value(1).toInt(), 3);
    QCOMPARE(q.text(2) + q.text(3), QStringLiteral("01010103"));
    QCOMPARE(q.text(4), QStringLiteral("2024-06-01 00:00:00"));
    QVERIFY(q.value(5).isNull());
    QCOMPARE(q.text(6), QStringLiteral("在库"));
    QCOMPARE(q.value(7).toInt(), 1);

    // A correction that fails half-way leaves the book and its bills as they were.
    t.exec("CREATE TRIGGER bad_bill BEFORE INSERT ON 票据 WHEN NEW.票据编号 = '0202' BEGIN SELECT RAISE(ABORT, 'no'); "
           "END");
    edit.start = "0201";
    edit.end = "0203";
    QVERIFY_THROWS_EXCEPTION(DbError, UpdateBook(t.db(), edit));
    QCOMPARE(column(t, "SELECT 票据编号 FROM 票据 ORDER BY 票据编号"), (QStringList{"0101", "0102", "0103"}));
    QCOMPARE(t.scalar("SELECT 起始编号 FROM 票据入库单").toString(), QStringLiteral("0101"));

    // The count must match the range here too.
    edit.countText = "4";
    QCOMPARE(UpdateBook(t.db(), edit).refusal->text, QStringLiteral("每本份数与票据号码范围不符"));
}

void TstStockIn::updateRefusedForIssuedBook()
{
    TestDatabase t;
    seed(t);
    addBook(t, "U1", "PJ01", "1", "3", "在库", 1, "2024-03-01 00:00:00", true);
    addIssue(t, "PL-00000001", "U1", "2024-03-02 00:00:00");
    const StockInOutcome out = UpdateBook(t.db(), {"U1", typeOf(t, "PJ01"), "5", "1", "5", QDate(2024, 6, 1), ""});
    QVERIFY(out.refusal);
    QCOMPARE(out.refusal->text, QStringLiteral("票据本【U1 】已领用或者已经使用，不能修改!"));
    QCOMPARE(count(t, "票据"), 3);
    QCOMPARE(t.scalar("SELECT 终止编号 FROM 票据入库单").toString(), QStringLiteral("3"));
}

// ---------------------------------------------------------------------------------------------------------------
// The book list

static void listBooks(TestDatabase &t)
{
    addBook(t, "2024-00000001", "PJ01", "0001", "0010", "在库", 1, "2024-03-01 00:00:00", true);
    addBook(t, "X-2", "PJ01", "0011", "0020", "领用", 1, "2024-03-05 00:00:00");
    addIssue(t, "PL-00000001", "X-2", "2024-03-06 00:00:00", "2024-03-08 00:00:00");
    addIssue(t, "PL-00000002", "X-2", "2024-03-10 00:00:00", "2024-04-01 00:00:00");
    addBook(t, "2024-00000003", "PJ01", "0021", "0030", "核销", 1, "2024-02-01 00:00:00");
    t.exec("UPDATE 票据入库单 SET 税务注销日期 = '2024-05-01 00:00:00' WHERE 入库单编号 = '2024-00000003'");
    addIssue(t, "PL-00000003", "2024-00000003", "2024-02-02 00:00:00", "2024-02-20 00:00:00");
    addBook(t, "2024-00000004", "PJ01", "0031", "0040", "核销", 1, "2024-03-06 00:00:00");
    addIssue(t, "PL-00000004", "2024-00000004", "2024-03-07 00:00:00", "2024-03-09 00:00:00");
    addBook(t, "2024-00000005", "SK01", "1", "2", "在库", 1, "2024-03-02 00:00:00");
    t.exec("UPDATE 票据入库单 SET 税控机编号 = 'SKJ001' WHERE 入库单编号 = '2024-00000005'");
    addBook(t, "2024-00000006", "ZDY", "0005", "0008", "在库", 1, "2024-03-03 00:00:00", true);
    addBook(t, "2024-00000007", "PJ01", "0001", "0010", "在库", 2, "2024-03-01 00:00:00", true); // group 2
}

void TstStockIn::bookList_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("filters"); // date:from:to, machine:item, range:a:b, bill:n, state:s, sort:n
    QTest::addColumn<QStringList>("books");

    QTest::newRow("by number: length first")
        << "PJ01" << QStringList{} << QStringList{"X-2", "2024-00000001", "2024-00000003", "2024-00000004"};
    QTest::newRow("by stock-in date") << "PJ01" << QStringList{"sort:1"}
                                      << QStringList{"2024-00000003", "2024-00000001", "X-2", "2024-00000004"};
    QTest::newRow("by issue date") << "PJ01" << QStringList{"sort:2"}
                                   << QStringList{"2024-00000001", "2024-00000003", "2024-00000004", "X-2"};
    QTest::newRow("by write-off date") << "PJ01" << QStringList{"sort:3"}
                                       << QStringList{"2024-00000001", "2024-00000003", "2024-00000004", "X-2"};
    QTest::newRow("date filter includes both days")
        << "PJ01" << QStringList{"date:2024-03-01:2024-03-05"} << QStringList{"X-2", "2024-00000001"};
    QTest::newRow("state written off") << "PJ01" << QStringList{"state:核销"}
                                       << QStringList{"2024-00000003", "2024-00000004"};
    QTest::newRow("state tax cancelled") << "PJ01" << QStringList{"state:税务注销"} << QStringList{"2024-00000003"};
    QTest::newRow("state none chosen") << "PJ01" << QStringList{"state:"} << QStringList{};
    QTest::newRow("range exact") << "PJ01" << QStringList{"range:0001:0010"} << QStringList{"2024-00000001"};
    QTest::newRow("range without zeros") << "PJ01" << QStringList{"range:1:10"} << QStringList{};
    QTest::newRow("range with a quote") << "PJ01" << QStringList{"range:0001' OR '1'='1:x"} << QStringList{};
    QTest::newRow("machine") << "SK01" << QStringList{"machine:SKJ001 财务部"} << QStringList{"2024-00000005"};
    QTest::newRow("other machine") << "SK01" << QStringList{"machine:SKJ005 无使用单位"} << QStringList{};
    QTest::newRow("bill number over all types, custom layouts too")
        << "SK01" << QStringList{"bill:0007", "state:领用"} << QStringList{"2024-00000001", "2024-00000006"};
    QTest::newRow("bill number nowhere") << "PJ01" << QStringList{"bill:0099"} << QStringList{};
}

void TstStockIn::bookList()
{
    QFETCH(QString, type);
    QFETCH(QStringList, filters);
    QFETCH(QStringList, books);
    TestDatabase t;
    seed(t);
    listBooks(t);
    StockInQuery q;
    q.groupId = 1;
    q.typeCode = type;
    q.typeName = "名";
    for (const QString &f : filters) {
        const QString kind = f.section(u':', 0, 0), a = f.section(u':', 1, 1), b = f.section(u':', 2);
        if (kind == "date") {
            q.byStockInDate = true;
            q.dateFrom = QDate::fromString(a, Qt::ISODate);
            q.dateTo = QDate::fromString(b, Qt::ISODate);
        } else if (kind == "machine") {
            q.byMachine = true;
            q.machineItem = a;
        } else if (kind == "range") {
            q.byRange = true;
            q.rangeStart = a;
            q.rangeEnd = b;
        } else if (kind == "bill") {
            q.byBillNumber = true;
            q.billNumber = a;
        } else if (kind == "state") {
            q.byState = true;
            q.state = a;
        } else if (kind == "sort") {
            q.sortOption = a.toInt();
        }
    }
    const StockInQueryResult result = RunStockInQuery(t.db(), q);
    QCOMPARE(result.status, StockInQueryStatus::Listed);
    QStringList got;
    for (int r = 0; r < result.rows.rows(); ++r)
        got << result.rows.text(r, BookListColumns::BookNumber);
    QCOMPARE(got, books);
}

void TstStockIn::bookListCells()
{
    TestDatabase t;
    seed(t);
    listBooks(t);
    StockInQuery q;
    q.groupId = 1;
    q.typeCode = "PJ01";
    q.typeName = "收据";
    const StockInQueryResult result = RunStockInQuery(t.db(), q);
    QCOMPARE(result.rows.rows(), 4);
    QCOMPARE(result.rows.row(0),
             (QStringList{"1", "收据", "X-2", "", "10", "0011 - 0020", "2024-03-05", "2024-03-10", "2024-04-01", "",
                          "…", "", "领用", "", "False", "0011", "0020", "PJ01", result.rows.row(0).last()}));
    QCOMPARE(result.rows.text(2, BookListColumns::Number), QStringLiteral("3"));
    QCOMPARE(result.rows.text(2, BookListColumns::State), QStringLiteral("税务注销"));
    QCOMPARE(result.rows.text(2, BookListColumns::TaxCancelDate), QStringLiteral("2024-05-01"));
    QCOMPARE(result.rows.text(3, BookListColumns::State), QStringLiteral("核销"));
    const auto deletable = [&result](int r) {
        return ListRowDeletable(result.rows.text(r, BookListColumns::IssueDate),
                                result.rows.text(r, BookListColumns::State),
                                result.rows.text(r, BookListColumns::Used));
    };
    QVERIFY(deletable(1));
    QVERIFY(!deletable(0));
    // One book alone, as the list shows it after a change.
    const std::optional<QStringList> one = LoadBookListRow(t.db(), QStringLiteral("X-2"), QStringLiteral("收据"), 7);
    QVERIFY(one);
    QCOMPARE(one->mid(1), result.rows.row(0).mid(1));
    QCOMPARE(one->at(BookListColumns::Number), QStringLiteral("7"));

    // The latest issue date shared by two records: the book is listed once per line.
    addIssue(t, "PL-00000005", "X-2", "2024-03-10 00:00:00");
    QCOMPARE(RunStockInQuery(t.db(), q).rows.rows(), 5);

    // Listing by bill number shows each book's own type name, custom layouts included.
    q.byBillNumber = true;
    q.billNumber = "0007";
    QStringList names;
    const StockInQueryResult byBill = RunStockInQuery(t.db(), q);
    for (int r = 0; r < byBill.rows.rows(); ++r)
        names << byBill.rows.text(r, BookListColumns::TypeName);
    QCOMPARE(names, (QStringList{"收据", "自定义收据"}));
}

// The list's widths, noted as its rows are read (their texts made only when read), are those of its texts: the
// columns the window widens (序 to 核销时间), by type and by bill number, with every kind of row of the fixture.
void TstStockIn::bookListWidthsAsTheGridMeasuresThem()
{
    TestDatabase t;
    seed(t);
    listBooks(t);
    addIssue(t, "PL-00000005", "X-2", "2024-03-10 00:00:00");
    for (const bool byBill : {false, true}) {
        StockInQuery q;
        q.groupId = 1;
        q.typeCode = "PJ01";
        q.typeName = "收据";
        q.byBillNumber = byBill;
        q.billNumber = "0007";
        FlexGridModel grid;
        grid.setCols(BookListColumns::Count_);
        grid.setRows(1);
        grid.setFormatString(BookListColumns::FormatString);
        GridWidening how;
        how.lastCol = BookListColumns::WriteOffDate;
        how.firstRow = 1;
        how.rounding = GridWidening::Rounding::Down;
        how.skipEmpty = false;
        ListWidths widths(grid, how);
        StockInQueryResult result = RunStockInQuery(t.db(), q, &widths);
        QVERIFY(result.rows.rows() >= 2);
        for (int c = 0; c < grid.Cols(); ++c)
            grid.setColWidth(c, 10);
        FillGridRows(grid, std::move(result.rows));
        widths.widen(grid);
        FlexGridModel measured;
        CopyGridTexts(grid, measured);
        for (int c = 0; c < grid.Cols(); ++c)
            measured.setColWidth(c, 10);
        WidenGridColumnsToText(measured, gridTextWidthMeasure(measured), how);
        for (int c = 0; c < grid.Cols(); ++c)
            QCOMPARE(grid.ColWidth(c), measured.ColWidth(c));
        QVERIFY(grid.ColWidth(BookListColumns::Range) > 10);
        QCOMPARE(grid.ColWidth(BookListColumns::Remark), 10);
        // Each row is the book as the list shows it alone.
        for (int r = 1; r < grid.Rows(); ++r) {
            const QString book = grid.TextMatrix(r, BookListColumns::BookNumber);
            const std::optional<QStringList> one =
                LoadBookListRow(t.db(), book, byBill ? grid.TextMatrix(r, BookListColumns::TypeName) : q.typeName, r);
            QVERIFY(one);
            QStringList shown;
            for (int c = 0; c < grid.Cols(); ++c)
                shown << grid.TextMatrix(r, c);
            if (shown != *one && book == grid.TextMatrix(r - 1, BookListColumns::BookNumber))
                continue; // a book listed twice (two latest issues): LoadBookListRow shows its first line
            QCOMPARE(shown, *one);
        }
    }
}

void TstStockIn::bookListNeedsBillNumberAndMachine()
{
    TestDatabase t;
    seed(t);
    StockInQuery q;
    q.groupId = 1;
    q.typeCode = "PJ01";
    q.byBillNumber = true;
    QCOMPARE(RunStockInQuery(t.db(), q).status, StockInQueryStatus::NoBillNumber);
    q.byBillNumber = false;
    q.byMachine = true;
    QCOMPARE(RunStockInQuery(t.db(), q).status, StockInQueryStatus::NoMachine);
}

void TstStockIn::listDates_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("withTime");
    QTest::addColumn<QString>("text");
    QTest::newRow("null") << QVariant() << true << "";
    QTest::newRow("stored midnight") << QVariant("2024-03-01 00:00:00") << true << "2024-03-01";
    QTest::newRow("stored with time") << QVariant("2024-03-01 10:11:12") << true << "2024-03-01 10:11:12";
    QTest::newRow("stored with time, day only") << QVariant("2024-03-01 10:11:12") << false << "2024-03-01";
    QTest::newRow("date text") << QVariant("2024-03-01") << true << "2024-03-01";
    QTest::newRow("driver date-time") << QVariant(QDateTime(QDate(2024, 3, 1), QTime(8, 0))) << true
                                      << "2024-03-01 08:00:00";
    QTest::newRow("other text form") << QVariant("2024/03/01") << false << "2024-03-01";
    QTest::newRow("not a date") << QVariant("abc") << false << "";
}

void TstStockIn::listDates()
{
    QFETCH(QVariant, value);
    QFETCH(bool, withTime);
    QFETCH(QString, text);
    QCOMPARE(ListDateText(value, withTime), text);
}

QTEST_GUILESS_MAIN(TstStockIn)
#include "tst_stockin.moc"
