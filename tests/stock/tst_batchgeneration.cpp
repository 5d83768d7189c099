// Batch generation of bill books: the numbering rules, the checks before a run, a run that is all or nothing,
// long bill numbers, and the window driven headless.

#include "BatchGeneration.h"
#include "BillTypeLookup.h"
#include "FrmBatchGeneration.h"
#include "Money.h"
#include "Prompter.h"
#include "ScriptedPrompter.h"
#include "Session.h"
#include "TestDatabase.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

using namespace BatchGeneration;

// Tests batch generation of bill books through BatchGeneration and FrmBatchGeneration. Check
// validates an Input and returns a refusal carrying a message, an information flag and the field
// to focus. Generate refuses with the same message, or writes books to 票据入库单 and blank bills to
// 票据, reporting progress per book; a failure leaves none of the run behind. LastBillNumber,
// FormatWithMask, ProposedFirstSerial, ProgressText and BlankBillWriter are tested alone. Each
// test builds its own database, mostly through addFixture, starts from validInput, changes a few
// fields and reads the results back through books, billNumbers and count.
Q_DECLARE_METATYPE(BatchGeneration::Rule)
Q_DECLARE_METATYPE(BatchGeneration::Focus)

namespace {

// Group 1 handles a plain receipt type (face value 10, 50 bills a book), a tax-control type without face value and
// a custom format managed as bills; its department D1 uses the machine TC001, which is in service.
void addFixture(TestDatabase &t)
{
    t.exec(QStringLiteral("INSERT INTO 票据类型 (票据类型代号, 票据类型, 类别, 无票据编号, 税控, 定额, 面值, 份数)"
                          " VALUES ('01', '收据', '普通', 0, 0, 1, 10, 50)"));
    t.exec(QStringLiteral("INSERT INTO 票据类型 (票据类型代号, 票据类型, 类别, 无票据编号, 税控, 定额, 面值, 份数)"
                          " VALUES ('02', '增值税发票', '税控', 0, 1, 0, NULL, NULL)"));
    t.exec(QStringLiteral("INSERT INTO 票据自定义格式 (部门编号, 格式名称, 编号字, 票据管理, 份数) VALUES ('D1', "
                          "'停车收据', 'Z1', 1, 25)"));
    t.exec(QStringLiteral("INSERT INTO 票据管理人组 (管理人ID, 名称) VALUES (1, '财务组')"));
    for (const char *code : {"01", "02", "Z1"})
        t.exec(QStringLiteral("INSERT INTO 票据管理人票据类型 (管理人ID, 票据类型代号) VALUES (1, ?)"),
               {QString::fromLatin1(code)});
    t.exec(QStringLiteral("INSERT INTO 票据管理人管理部门 (管理人ID, 部门) VALUES (1, 'D1')"));
    t.exec(QStringLiteral("INSERT INTO 票据税控机 (税控机编号, 启用日期, 终止日期, 使用单位) VALUES ('TC001', "
                          "'2020-01-01 00:00:00', NULL, 'D1')"));
}

// Looks up a fixture bill type as Generate receives it. A missing code ends the whole test run
// through qFatal.
CombinedBillType typeOf(TestDatabase &t, const QString &code)
{
    const auto type = FindCombinedBillType(t.db(), code);
    if (!type)
        qFatal("fixture type missing");
    return *type;
}

// A valid run of the plain type: rule 1, two books of 50 from 0001.
Input validInput(TestDatabase &t)
{
    Input in;
    in.managerGroupId = 1;
    in.type = typeOf(t, QStringLiteral("01"));
    in.rule = Rule::FirstBillNumber;
    in.billsPerBook = QStringLiteral("50");
    in.firstBillNumber = QStringLiteral("0001");
    in.bookCount = QStringLiteral("2");
    in.lastBillNumber = QStringLiteral("0100");
    in.stockInDate = QDate(2026, 3, 1);
    return in;
}

// Every book in insertion order as number:first-last/count, joined by spaces. A row written with
// only a number and a state comes out as 'OLD:-/'.
QString books(TestDatabase &t)
{
    SqlQuery q(t.db());
    q.exec(QStringLiteral("SELECT 入库单编号, 起始编号, 终止编号, 份数 FROM 票据入库单 ORDER BY ID"));
    QStringList out;
    while (q.next())
        out << QStringLiteral("%1:%2-%3/%4").arg(q.text(0), q.text(1), q.text(2), q.text(3));
    return out.join(u' ');
}

// The bill numbers of one book in insertion order, joined by commas.
QString billNumbers(TestDatabase &t, const QString &book)
{
    SqlQuery q(t.db());
    q.exec(QStringLiteral("SELECT 票据编号 FROM 票据 WHERE 入库单编号 = ? ORDER BY ID"), {book});
    QStringList out;
    while (q.next())
        out << q.text(0);
    return out.join(u',');
}

// Row count of the named table.
int count(TestDatabase &t, const QString &table)
{
    return t.scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toInt();
}

} // namespace

class TstBatchGeneration : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { UseIsolatedSettings(); }

    void numberingRules_data();
    void numberingRules();
    void booksAndBillsAsWritten();
    void faceValueAndMachine_data();
    void faceValueAndMachine();
    void checks_data();
    void checks();
    void existingNumbersListedInRunOrder();
    void secondRunListsEveryNumberOfTheFirst();
    void existenceCheckCoversLongRuns();
    void failureMidRunLeavesNothing();
    void numberTakenByStrayBillsLeavesNothing();
    void blankBillWriter_data();
    void blankBillWriter();
    void lastBillNumber_data();
    void lastBillNumber();
    void formatWithMask_data();
    void formatWithMask();
    void proposedFirstSerial_data();
    void proposedFirstSerial();
    void progressText();
    void windowGeneratesAndRefusesRepeat();
    void windowOpensForTheGroupInFrameTag();
};

// ---------------------------------------------------------------------------------------------------------------

// clang-format off
void TstBatchGeneration::numberingRules_data()
{
    // Rule Serial names books as the prefix plus the serial formatted by the mask, one more per
    // book. Rule FirstBillNumber names them as the prefix plus the book's first bill number and
    // ignores serial and mask. Bill numbers keep the width of the typed first number and widen
    // when they outgrow it.
    QTest::addColumn<Rule>("rule");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("firstSerial");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("perBook");
    QTest::addColumn<QString>("firstBill");
    QTest::addColumn<QString>("bookCount");
    QTest::addColumn<QString>("expected");

    QTest::newRow("serial with prefix and mask") << Rule::Serial << "A" << "5" << "0000" << "10" << "1" << "3"
                                                 << "A0005:1-10/10 A0006:11-20/10 A0007:21-30/10";
    QTest::newRow("first bill number, no prefix") << Rule::FirstBillNumber << "" << "" << "00000000" << "50" << "0001"
                                                  << "2" << "0001:0001-0050/50 0051:0051-0100/50";
    QTest::newRow("serial typed with leading zeros") << Rule::Serial << "PJ" << "007" << "000" << "1" << "1" << "2"
                                                     << "PJ007:1-1/1 PJ008:2-2/1";
    // Mask 00 is narrower than 998, so the serial keeps all its digits and grows on to 1000.
    QTest::newRow("serial beyond the mask keeps its digits") << Rule::Serial << "" << "998" << "00" << "1" << "5" << "3"
                                                             << "998:5-5/1 999:6-6/1 1000:7-7/1";
    QTest::newRow("mask with text") << Rule::Serial << "" << "7" << "BK-0000" << "2" << "1" << "1" << "BK-0007:1-2/2";
    QTest::newRow("prefix with a quote") << Rule::FirstBillNumber << "O'K" << "" << "" << "1" << "0001" << "2"
                                         << "O'K0001:0001-0001/1 O'K0002:0002-0002/1";
    // Without a mask the serial is written bare: X9, then X10.
    QTest::newRow("empty mask") << Rule::Serial << "X" << "9" << "" << "2" << "1" << "2" << "X9:1-2/2 X10:3-4/2";
    QTest::newRow("numbers outgrow the typed width") << Rule::FirstBillNumber << "B" << "" << "" << "2" << "96" << "3"
                                                     << "B96:96-97/2 B98:98-99/2 B100:100-101/2";
    // The first book ends at 12345678901234567890 + 100 − 1 = 12345678901234567989.
    QTest::newRow("twenty digits") << Rule::FirstBillNumber << "" << "" << "" << "100" << "12345678901234567890" << "2"
                                   << "12345678901234567890:12345678901234567890-12345678901234567989/100 "
                                      "12345678901234567990:12345678901234567990-12345678901234568089/100";
    // 99999999999999999999 is above the largest 64-bit unsigned value. Adding one gives
    // 100000000000000000000, which ends the first book, and the second book starts at
    // 100000000000000000001.
    QTest::newRow("carry through twenty nines") << Rule::FirstBillNumber << "" << "" << "" << "2"
                                                << "99999999999999999999" << "2"
                                                << "99999999999999999999:99999999999999999999-100000000000000000000/2 "
                                                   "100000000000000000001:100000000000000000001-100000000000000000002/2";
    QTest::newRow("serial of twenty digits") << Rule::Serial << "" << "99999999999999999999" << "0" << "1" << "1" << "2"
                                             << "99999999999999999999:1-1/1 100000000000000000000:2-2/1";
}
// clang-format on

void TstBatchGeneration::numberingRules()
{
    QFETCH(Rule, rule);
    QFETCH(QString, prefix);
    QFETCH(QString, firstSerial);
    QFETCH(QString, mask);
    QFETCH(QString, perBook);
    QFETCH(QString, firstBill);
    QFETCH(QString, bookCount);
    QFETCH(QString, expected);

    TestDatabase t;
    addFixture(t);
    Input in = validInput(t);
    in.rule = rule;
    in.prefix = prefix;
    in.firstSerial = firstSerial;
    in.serialMask = mask;
    in.billsPerBook = perBook;
    in.firstBillNumber = firstBill;
    in.bookCount = bookCount;

    QList<int> progress;
    // The progress callback runs once per book with the total. The checks below need it to have
    // run bookCount times, ending at bookCount.
    const auto failure = Generate(t.db(), in, [&](int book, int total) {
        QCOMPARE(total, bookCount.toInt());
        progress << book;
    });
    QVERIFY2(!failure, qPrintable(failure ? failure->message : QString()));
    QCOMPARE(books(t), expected);
    QCOMPARE(progress.size(), bookCount.toInt());
    QCOMPARE(progress.last(), bookCount.toInt());
    QCOMPARE(count(t, QStringLiteral("票据")), bookCount.toInt() * perBook.toInt());
    // Every book has its own bills: from its first to its last number, one per number.
    SqlQuery q(t.db());
    // One row per book joined to its bills: first number, last number, smallest and largest bill
    // ID, and bill count. The bill with the smallest ID must carry the first number and the one
    // with the largest ID the last, so bills are written in number order.
    q.exec(QStringLiteral(
        "SELECT b.入库单编号, b.起始编号, b.终止编号, MIN(p.ID), MAX(p.ID), COUNT(p.ID) FROM 票据入库单 b"
        " JOIN 票据 p ON p.入库单编号 = b.入库单编号 GROUP BY b.ID"));
    QList<QVariantList> rows; // read whole before the bills are looked up: one statement at a time
    while (q.next())
        rows << QVariantList{q.value(1), q.value(2), q.value(3), q.value(4), q.value(5)};
    for (const QVariantList &row : std::as_const(rows)) {
        QCOMPARE(row.at(4).toInt(), perBook.toInt());
        QCOMPARE(t.scalar(QStringLiteral("SELECT 票据编号 FROM 票据 WHERE ID = ?"), {row.at(2)}).toString(),
                 row.at(0).toString());
        QCOMPARE(t.scalar(QStringLiteral("SELECT 票据编号 FROM 票据 WHERE ID = ?"), {row.at(3)}).toString(),
                 row.at(1).toString());
    }
}

// Three bills a book from 0098 with prefix P- make books P-0098 and P-0101, and the bill numbers
// keep four places. The book row gets group 1, type 01, the stock-in date at midnight, state 在库, a
// tax-control flag and 使用 of 0, and no machine, serial or note.
void TstBatchGeneration::booksAndBillsAsWritten()
{
    TestDatabase t;
    addFixture(t);
    Input in = validInput(t);
    in.billsPerBook = QStringLiteral("3");
    in.firstBillNumber = QStringLiteral("0098");
    in.prefix = QStringLiteral("P-");
    QVERIFY(!Generate(t.db(), in));

    QCOMPARE(billNumbers(t, QStringLiteral("P-0098")), QStringLiteral("0098,0099,0100"));
    QCOMPARE(billNumbers(t, QStringLiteral("P-0101")), QStringLiteral("0101,0102,0103"));
    SqlQuery q(t.db());
    q.exec(QStringLiteral(
        "SELECT 管理人ID, 票据类型编号, 入库时间, 状态, 税控机编号, 税控, 流水号, 使用, 备注 FROM 票据入库单"
        " WHERE 入库单编号 = 'P-0101'"));
    QVERIFY(q.first());
    QCOMPARE(q.value(0).toInt(), 1);
    QCOMPARE(q.text(1), QStringLiteral("01"));
    QCOMPARE(q.text(2), QStringLiteral("2026-03-01 00:00:00"));
    QCOMPARE(q.text(3), QStringLiteral("在库"));
    QVERIFY(q.value(4).isNull());
    QCOMPARE(q.value(5).toInt(), 0);
    QVERIFY(q.value(6).isNull());
    QCOMPARE(q.value(7).toInt(), 0);
    QVERIFY(q.value(8).isNull());
    // Blank bills: only book, number and amount.
    QCOMPARE(t.scalar(QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 开票日期 IS NOT NULL OR 收款日期 IS NOT NULL"
                                     " OR 作废日期 IS NOT NULL OR 核销日期 IS NOT NULL OR 开票部门编号 IS NOT NULL"))
                 .toInt(),
             0);
}

void TstBatchGeneration::faceValueAndMachine_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("machine");
    QTest::addColumn<double>("amount");
    QTest::addColumn<int>("taxControl");

    QTest::newRow("face value, no machine") << "01"
                                            << "" << 10.0 << 0;
    QTest::newRow("no face value gives 0, machine gives 1") << "02"
                                                            << "TC001" << 0.0 << 1;
    QTest::newRow("plain type with a machine chosen") << "01"
                                                      << "TC001" << 10.0 << 1;
    QTest::newRow("custom format") << "Z1"
                                   << "" << 0.0 << 0;
}

// A bill's amount is the type's face value, or 0 where the type has none. The book's 税控 flag
// follows whether a machine was chosen, not the type, and an empty machine is stored as NULL.
void TstBatchGeneration::faceValueAndMachine()
{
    QFETCH(QString, type);
    QFETCH(QString, machine);
    QFETCH(double, amount);
    QFETCH(int, taxControl);

    TestDatabase t;
    addFixture(t);
    Input in = validInput(t);
    in.type = typeOf(t, type);
    in.machine = machine;
    QVERIFY(!Generate(t.db(), in));

    // Every bill gets the same amount, never NULL.
    QCOMPARE(t.scalar(QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 金额 IS NULL")).toInt(), 0);
    QCOMPARE(t.scalar(QStringLiteral("SELECT COUNT(DISTINCT 金额) FROM 票据")).toInt(), 1);
    QCOMPARE(t.scalar(QStringLiteral("SELECT MIN(金额) FROM 票据")).toDouble(), amount);
    QCOMPARE(t.scalar(QStringLiteral("SELECT MIN(税控) FROM 票据入库单")).toInt(), taxControl);
    QCOMPARE(t.scalar(QStringLiteral("SELECT MAX(税控) FROM 票据入库单")).toInt(), taxControl);
    QCOMPARE(t.scalar(QStringLiteral("SELECT MIN(票据类型编号) FROM 票据入库单")).toString(), type);
    const QVariant stored = t.scalar(QStringLiteral("SELECT MAX(税控机编号) FROM 票据入库单"));
    if (machine.isEmpty())
        QVERIFY(stored.isNull());
    else
        QCOMPARE(stored.toString(), machine);
}

// ---------------------------------------------------------------------------------------------------------------

// clang-format off
void TstBatchGeneration::checks_data()
{
    QTest::addColumn<QString>("type"); // "" none chosen
    QTest::addColumn<QString>("machine");
    QTest::addColumn<Rule>("rule");
    QTest::addColumn<QString>("firstSerial");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("perBook");
    QTest::addColumn<QString>("firstBill");
    QTest::addColumn<QString>("lastBill");
    QTest::addColumn<QString>("bookCount");
    QTest::addColumn<QString>("message"); // "" passes
    QTest::addColumn<bool>("information");
    QTest::addColumn<Focus>("focus");

    const QString integer = QStringLiteral("请输入整数！");
    const QString tooMany = QStringLiteral("一次生成的票据过多，请分批生成！");
    const Rule r1 = Rule::FirstBillNumber, r0 = Rule::Serial;
    // row() keeps each case to one line, with the mask defaulting to 0000. A leading number in a
    // case name gives the order of the checks; with '1 before 6', where type and count are both
    // missing, the type message wins.
    auto row = [&](const char *name, const QString &type, const QString &machine, Rule rule, const QString &serial,
                   const QString &perBook, const QString &first, const QString &last, const QString &count,
                   const QString &message, bool info, Focus focus, const QString &mask = QStringLiteral("0000")) {
        QTest::newRow(name) << type << machine << rule << serial << mask << perBook << first << last << count << message
                            << info << focus;
    };

    row("valid", "01", "", r1, "", "50", "0001", "0100", "2", "", false, Focus::Unchanged);
    row("1 no type", "", "", r1, "", "50", "0001", "0100", "2", "请选择票据类型！", true, Focus::Combo1);
    row("1 before 6", "", "", r1, "", "50", "0001", "0100", "", "请选择票据类型！", true, Focus::Combo1);
    row("2 no bills per book", "01", "", r1, "", "  ", "0001", "0100", "2", "请输入每本份数！", true, Focus::Text2);
    row("3 bills per book not a number", "01", "", r1, "", "abc", "0001", "0100", "2", integer, true, Focus::Text2);
    row("3 bills per book with a point", "01", "", r1, "", "1.5", "0001", "0100", "2", integer, true, Focus::Text2);
    row("3 bills per book with an exponent", "01", "", r1, "", "1e3", "0001", "0100", "2", integer, true, Focus::Text2);
    row("bills per book zero", "01", "", r1, "", "0", "0001", "0100", "2", "每本份数必须大于0！", true, Focus::Text2);
    row("bills per book negative", "01", "", r1, "", "-5", "0001", "0100", "2", "每本份数必须大于0！", true, Focus::Text2);
    // A twenty-digit bills-per-book value is an integer but too large, so it gets the too-many
    // message rather than the integer one.
    row("bills per book huge", "01", "", r1, "", "99999999999999999999", "0001", "0100", "2", tooMany, true,
        Focus::Text2);
    row("4 no first bill", "01", "", r1, "", "50", " ", "0100", "2", "请输入起始编号！", true, Focus::Text4);
    row("first bill with a letter", "01", "", r1, "", "50", "00A1", "0100", "2", "票据起始号码只能是数字！", true,
        Focus::Text4);
    row("first bill with a sign", "01", "", r1, "", "50", "-1", "0100", "2", "票据起始号码只能是数字！", true,
        Focus::Text4);
    row("first bill with a quote", "01", "", r1, "", "50", "1' OR '1'='1", "0100", "2", "票据起始号码只能是数字！", true,
        Focus::Text4);
    row("5 no last bill", "01", "", r1, "", "50", "0001", "", "2", "请输入终止编号！", true, Focus::Text3);
    // Only whether a last bill number is present is checked, not its text.
    row("last bill is only required", "01", "", r1, "", "50", "0001", "x", "2", "", false, Focus::Unchanged);
    row("6 no count", "01", "", r1, "", "50", "0001", "0100", "", "请输入本数！", true, Focus::Text5);
    row("7 count not a number", "01", "", r1, "", "50", "0001", "0100", "two", integer, true, Focus::Text5);
    row("7 count with a point", "01", "", r1, "", "50", "0001", "0100", "2.0", integer, true, Focus::Text5);
    row("count zero", "01", "", r1, "", "50", "0001", "0100", "0", "本数必须大于0！", true, Focus::Text5);
    row("count negative", "01", "", r1, "", "50", "0001", "0100", "-2", "本数必须大于0！", true, Focus::Text5);
    // Both 100001 books of 1 bill and 1000 books of 10001 bills are refused as too many, with
    // focus on the count.
    row("too many books", "01", "", r1, "", "1", "0001", "0100", "100001", tooMany, true, Focus::Text5);
    row("too many bills", "01", "", r1, "", "10001", "0001", "0100", "1000", tooMany, true, Focus::Text5);
    // A tax-control type needs a machine. This refusal is not marked as information and focuses
    // Combo2.
    row("8 tax-control type without machine", "02", "", r1, "", "50", "0001", "0100", "2", "请选择对应的税控机", false,
        Focus::Combo2);
    row("8 tax-control type with machine", "02", "TC001", r1, "", "50", "0001", "0100", "2", "", false,
        Focus::Unchanged);
    row("9 no rule", "01", "", Rule::None, "", "50", "0001", "0100", "2", "请选择票据本编号规则", false,
        Focus::Unchanged);
    row("10 no first serial", "01", "", r0, " ", "50", "0001", "0100", "2", "请输入票据本起始编号", false,
        Focus::Unchanged);
    row("10 first serial with a letter", "01", "", r0, "1a", "50", "0001", "0100", "2", "请输入票据本起始编号", false,
        Focus::Unchanged);
    row("10 first serial negative", "01", "", r0, "-3", "50", "0001", "0100", "2", "请输入票据本起始编号", false,
        Focus::Unchanged);
    // Rule FirstBillNumber ignores the serial, so its bad text passes.
    row("serial ignored by rule 1", "01", "", r1, "abc", "50", "0001", "0100", "2", "", false, Focus::Unchanged);
    // A mask with no 0 places formats every serial as ABC, so three books share one number and the
    // refusal lists it once. A single book has nothing to repeat.
    row("mask without digit places repeats numbers", "01", "", r0, "1", "50", "0001", "0100", "3",
        "下列编号在本次生成中重复，请核对！\r\nABC", false, Focus::Unchanged, QStringLiteral("ABC"));
    row("one book with a mask without digit places", "01", "", r0, "1", "50", "0001", "0100", "1", "", false,
        Focus::Unchanged, QStringLiteral("ABC"));
}
// clang-format on

void TstBatchGeneration::checks()
{
    QFETCH(QString, type);
    QFETCH(QString, machine);
    QFETCH(Rule, rule);
    QFETCH(QString, firstSerial);
    QFETCH(QString, mask);
    QFETCH(QString, perBook);
    QFETCH(QString, firstBill);
    QFETCH(QString, lastBill);
    QFETCH(QString, bookCount);
    QFETCH(QString, message);
    QFETCH(bool, information);
    QFETCH(Focus, focus);

    TestDatabase t;
    addFixture(t);
    Input in = validInput(t);
    in.type = type.isEmpty() ? std::nullopt : std::optional(typeOf(t, type));
    in.machine = machine;
    in.rule = rule;
    in.firstSerial = firstSerial;
    in.serialMask = mask;
    in.billsPerBook = perBook;
    in.firstBillNumber = firstBill;
    in.lastBillNumber = lastBill;
    in.bookCount = bookCount;

    // Check alone must give the row's refusal. Generate must then refuse with the same message and
    // write nothing.
    const auto refusal = Check(t.db(), in);
    if (message.isEmpty()) {
        QVERIFY2(!refusal, qPrintable(refusal ? refusal->message : QString()));
        return;
    }
    QVERIFY(refusal);
    QCOMPARE(refusal->message, message);
    QCOMPARE(refusal->information, information);
    QCOMPARE(refusal->focus, focus);

    // A refused run writes nothing.
    const auto again = Generate(t.db(), in);
    QVERIFY(again);
    QCOMPARE(again->message, message);
    QCOMPARE(count(t, QStringLiteral("票据入库单")), 0);
    QCOMPARE(count(t, QStringLiteral("票据")), 0);
}

// The run makes A0005, A0006 and A0007. The existing a0007 matches A0007 regardless of case and is
// listed as stored, while A0009 lies outside the run. The list follows run order, not table order.
void TstBatchGeneration::existingNumbersListedInRunOrder()
{
    TestDatabase t;
    addFixture(t);
    // Book numbers compare without regard to case, as on the server.
    t.exec(QStringLiteral(
        "INSERT INTO 票据入库单 (入库单编号, 状态) VALUES ('a0007', '在库'), ('A0006', '在库'), ('A0009', '在库')"));
    Input in = validInput(t);
    in.rule = Rule::Serial;
    in.prefix = QStringLiteral("A");
    in.firstSerial = QStringLiteral("5");
    in.serialMask = QStringLiteral("0000");
    in.bookCount = QStringLiteral("3");

    const auto refusal = Check(t.db(), in);
    QVERIFY(refusal);
    QCOMPARE(refusal->message, QStringLiteral("下列编号已经存在，请核对！\r\nA0006\r\na0007"));
    QVERIFY(!refusal->information);
    QCOMPARE(refusal->focus, Focus::Unchanged);
    // Generate refuses too: the three seeded books remain and no bills exist.
    QVERIFY(Generate(t.db(), in));
    QCOMPARE(count(t, QStringLiteral("票据入库单")), 3);
    QCOMPARE(count(t, QStringLiteral("票据")), 0);
}

// A second identical run is refused with both book numbers of the first, and the first run's 100
// bills stay as they were.
void TstBatchGeneration::secondRunListsEveryNumberOfTheFirst()
{
    TestDatabase t;
    addFixture(t);
    const Input in = validInput(t);
    QVERIFY(!Generate(t.db(), in));
    const auto refusal = Generate(t.db(), in);
    QVERIFY(refusal);
    QCOMPARE(refusal->message, QStringLiteral("下列编号已经存在，请核对！\r\n0001\r\n0051"));
    QCOMPARE(count(t, QStringLiteral("票据")), 100);
}

void TstBatchGeneration::existenceCheckCoversLongRuns()
{
    // More numbers than one lookup statement takes: every slice is looked at, the last one shorter.
    TestDatabase t;
    addFixture(t);
    Input in = validInput(t);
    in.billsPerBook = QStringLiteral("1");
    in.firstBillNumber = QStringLiteral("00001");
    // 1201 one-bill books from 00001 give numbers 00001 to 01201, so the seeded numbers sit at the
    // start, in the middle and at the end.
    in.bookCount = QStringLiteral("1201");
    t.exec(QStringLiteral(
        "INSERT INTO 票据入库单 (入库单编号, 状态) VALUES ('00001', '在库'), ('00777', '在库'), ('01201', '在库')"));
    const auto refusal = Check(t.db(), in);
    QVERIFY(refusal);
    QCOMPARE(refusal->message, QStringLiteral("下列编号已经存在，请核对！\r\n00001\r\n00777\r\n01201"));

    t.exec(QStringLiteral("DELETE FROM 票据入库单"));
    QVERIFY(!Generate(t.db(), in));
    const auto all = Check(t.db(), in);
    QVERIFY(all);
    // Once all of them exist, Check lists every one: one \r\n before each of the 1201 numbers.
    QCOMPARE(all->message.count(QStringLiteral("\r\n")), 1201);
}

void TstBatchGeneration::failureMidRunLeavesNothing()
{
    TestDatabase t;
    addFixture(t);
    t.exec(QStringLiteral("INSERT INTO 票据入库单 (入库单编号, 状态) VALUES ('OLD', '在库')"));
    // The trigger refuses bill 0150, which lies in the third book (0101 to 0150) of four.
    t.exec(QStringLiteral("CREATE TRIGGER fail_on_0150 BEFORE INSERT ON 票据 WHEN NEW.票据编号 = '0150'"
                          " BEGIN SELECT RAISE(ABORT, 'bill 0150 refused'); END"));
    Input in = validInput(t);
    in.bookCount = QStringLiteral("4"); // the fault is in the third of four books
    int reached = 0;
    const auto failure = Generate(t.db(), in, [&](int book, int) { reached = book; });
    QVERIFY(failure);
    QVERIFY(failure->information);
    QVERIFY2(failure->message.contains(QStringLiteral("bill 0150 refused")), qPrintable(failure->message));
    QVERIFY(failure->message.endsWith(QStringLiteral("本次未生成任何票据。")));
    // Progress reached the third book, and the refusal quotes the database error and says nothing
    // was made.
    QCOMPARE(reached, 3);
    // Only the seeded OLD row remains, with no first number, last number or count, and no bills
    // exist.
    QCOMPARE(books(t), QStringLiteral("OLD:-/"));
    QCOMPARE(count(t, QStringLiteral("票据")), 0);

    // The connection is usable afterwards, and the same run goes through once the fault is gone.
    t.exec(QStringLiteral("DROP TRIGGER fail_on_0150"));
    QVERIFY(!Generate(t.db(), in));
    QCOMPARE(count(t, QStringLiteral("票据")), 200);
}

void TstBatchGeneration::numberTakenByStrayBillsLeavesNothing()
{
    // Bills kept under a number that has no book row (as the plain-paper bills of a custom format are) pass the
    // existence check; the unique key on book and bill number stops the run, which then leaves nothing.
    TestDatabase t;
    addFixture(t);
    t.exec(QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号) VALUES ('0051', '0060')"));
    const auto failure = Generate(t.db(), validInput(t));
    QVERIFY(failure);
    // The clash with the stray bill 0060 is reported as book 0051 existing. The stray bill stays,
    // and none of the run's books or bills do.
    QCOMPARE(failure->message, QStringLiteral("下列编号已经存在，请核对！\r\n0051"));
    QCOMPARE(count(t, QStringLiteral("票据入库单")), 0);
    QCOMPARE(count(t, QStringLiteral("票据")), 1);
}

// ---------------------------------------------------------------------------------------------------------------

void TstBatchGeneration::blankBillWriter_data()
{
    QTest::addColumn<QList<int>>("counts"); // books written one after another by one writer
    QTest::addColumn<QString>("first");
    QTest::addColumn<int>("width");

    // The counts sit around RowsPerStatement to cover a partial statement, an exact one and one
    // that spills into the next.
    const int full = BlankBillWriter::RowsPerStatement;
    QTest::newRow("one bill") << QList<int>{1} << "7" << 4;
    QTest::newRow("one short of a statement") << QList<int>{full - 1} << "0001" << 4;
    QTest::newRow("exactly one statement") << QList<int>{full} << "0001" << 4;
    QTest::newRow("one over") << QList<int>{full + 1} << "0001" << 4;
    // One writer serves several books. 2 × RowsPerStatement + 50 bills from 9990 run past 9999, so
    // the numbers widen beyond four places.
    QTest::newRow("books of changing sizes") << QList<int>{2 * full + 50, 50, 30, full} << "9990" << 4;
    // Starting at 99999999999999999990 with RowsPerStatement + 3 bills carries past twenty digits.
    QTest::newRow("long numbers") << QList<int>{full + 3} << "99999999999999999990" << 20;
}

void TstBatchGeneration::blankBillWriter()
{
    QFETCH(QList<int>, counts);
    QFETCH(QString, first);
    QFETCH(int, width);

    TestDatabase t;
    {
        // The writer is used inside a transaction that is committed once all books are written.
        Transaction tx(t.db());
        BlankBillWriter writer(t.db());
        QString start = first;
        for (int i = 0; i < counts.size(); ++i) {
            writer.insert(QStringLiteral("B%1").arg(i), start, counts[i], width, Money::fromInt(5).toDb());
            // Each book starts where the last one ended, so the expected numbers run on without
            // gaps across books.
            start = DigitText::add(start, quint64(counts[i]));
        }
        tx.commit();
    }
    // The first expected number is the typed start padded to the width, e.g. 7 becomes 0007; each
    // following row is one more.
    QString expected = DigitText::padded(first, width);
    for (int i = 0; i < counts.size(); ++i) {
        SqlQuery q(t.db());
        q.exec(QStringLiteral("SELECT 票据编号, 金额 FROM 票据 WHERE 入库单编号 = ? ORDER BY ID"),
               {QStringLiteral("B%1").arg(i)});
        int rows = 0;
        while (q.next()) {
            QCOMPARE(q.text(0), expected);
            QCOMPARE(q.value(1).toInt(), 5);
            expected = DigitText::add(expected, 1);
            ++rows;
        }
        QCOMPARE(rows, counts[i]);
    }
}

// clang-format off
void TstBatchGeneration::lastBillNumber_data()
{
    QTest::addColumn<QString>("perBook");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("expected");

    // The last bill is first + bills per book × books − 1, at the width of the first number's
    // text: 0001 + 50 × 2 − 1 = 0100, while 95 + 10 − 1 = 104 widens.
    QTest::newRow("two books of 50") << "50" << "0001" << "2" << "0100";
    QTest::newRow("outgrows the width") << "10" << "95" << "1" << "104";
    QTest::newRow("no first number") << "50" << "  " << "2" << "";
    // An empty count counts as 0, giving 0005 − 1 = 0004; from 0000 the result goes below zero as
    // -0001.
    QTest::newRow("empty count") << "10" << "0005" << "" << "0004";
    QTest::newRow("nothing below zero") << "5" << "0000" << "0" << "-0001";
    QTest::newRow("twenty digits") << "100" << "12345678901234567890" << "3" << "12345678901234568189";
    // 1 + 1000000 × 99999999999 − 1 = 99999999999000000 comes out exactly, with no rounding.
    QTest::newRow("large counts exactly") << "1000000" << "1" << "99999999999" << "99999999999000000";
    // Only the leading number of each text is used: 1 + 10 × 2 − 1 = 20, written five places wide
    // like the text '0001x'.
    QTest::newRow("leading number of the texts") << "10 bills" << "0001x" << "2 books" << "00020";
}
// clang-format on

void TstBatchGeneration::lastBillNumber()
{
    QFETCH(QString, perBook);
    QFETCH(QString, first);
    QFETCH(QString, count);
    QFETCH(QString, expected);
    QCOMPARE(LastBillNumber(perBook, first, count), expected);
}

// clang-format off
void TstBatchGeneration::formatWithMask_data()
{
    QTest::addColumn<QString>("digits");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("expected");

    // Each 0 in the mask takes a digit, filled from the right with zeros ahead of it, and text in
    // the mask stays: 12 in 0-0-0 gives 0-1-2. Digits beyond the places are kept whole, and #
    // places drop where no digit is left.
    QTest::newRow("zeros") << "5" << "0000" << "0005";
    QTest::newRow("more digits than places") << "12345" << "00" << "12345";
    QTest::newRow("text around places") << "7" << "BK-0000" << "BK-0007";
    QTest::newRow("places between text") << "12" << "0-0-0" << "0-1-2";
    QTest::newRow("optional places") << "7" << "##0" << "7";
    QTest::newRow("no mask") << "42" << "" << "42";
    // A mask without places comes back unchanged, which is why the ABC mask in the checks repeats
    // its number.
    QTest::newRow("no places") << "42" << "ABC" << "ABC";
    QTest::newRow("long number") << "123456789012345678901" << "00000000" << "123456789012345678901";
}
// clang-format on

void TstBatchGeneration::formatWithMask()
{
    QFETCH(QString, digits);
    QFETCH(QString, mask);
    QFETCH(QString, expected);
    QCOMPARE(FormatWithMask(digits, mask), expected);
}

// clang-format off
void TstBatchGeneration::proposedFirstSerial_data()
{
    // The proposal is the leading number of the greatest existing book number in text order, plus
    // one. It is 1 when no book exists or the greatest starts with letters.
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no book") << QStringList() << "1";
    QTest::newRow("automatic number gives the year plus one") << QStringList{"2026-00000001", "2025-00000099"}
                                                              << "2027";
    QTest::newRow("letters first") << QStringList{"ABC"} << "1";
    // '9' is greater than '10' as text, so the proposal is 9 + 1 = 10.
    QTest::newRow("greatest in text order") << QStringList{"9", "10"} << "10";
    // Twenty digits carry exactly: 12345678901234567899 + 1 = 12345678901234567900.
    QTest::newRow("long number") << QStringList{"12345678901234567899X"} << "12345678901234567900";
}
// clang-format on

void TstBatchGeneration::proposedFirstSerial()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, expected);
    TestDatabase t;
    for (const QString &n : existing)
        t.exec(QStringLiteral("INSERT INTO 票据入库单 (入库单编号) VALUES (?)"), {n});
    QCOMPARE(ProposedFirstSerial(t.db()), expected);
}

// ---------------------------------------------------------------------------------------------------------------

void TstBatchGeneration::progressText()
{
    // The count text is trimmed before it goes into the message.
    QCOMPARE(ProgressText(QStringLiteral(" 10 "), 3), QStringLiteral("共10本票据：正在生成第3本票据..."));
}

void TstBatchGeneration::windowGeneratesAndRefusesRepeat()
{
    TestDatabase t;
    addFixture(t);
    t.installAsSession();
    t.exec(QStringLiteral("INSERT INTO 票据入库单 (入库单编号, 状态) VALUES ('2026-00000003', '在库')"));
    ScriptedPrompter prompter;

    FrmBatchGeneration w;
    w.Frame1->setProperty("Tag", QStringLiteral("1"));
    w.show();
    // The window is shown and activated because the hasFocus checks below need an active window.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));

    QCOMPARE(w.objectName(), QStringLiteral("frm批量生成票据"));
    QCOMPARE(w.windowTitle(), QStringLiteral("批量生成票据"));
    // The manager group reaches the window as decimal text in Frame1's Tag and shows up as 管理人ID.
    QCOMPARE(w.管理人ID, QStringLiteral("1"));
    QCOMPARE(w.dtDate->date(), QDate::currentDate());
    QCOMPARE(w.Combo1->count(), 3);
    QCOMPARE(w.Combo1->itemText(2), QStringLiteral("停车收据"));
    QCOMPARE(w.Combo1->itemData(1).toInt(), 1);
    QCOMPARE(w.Combo1->currentIndex(), -1);
    QCOMPARE(w.Combo2->count(), 2);
    QCOMPARE(w.Combo2->itemText(0), QStringLiteral("[无]"));
    QCOMPARE(w.Combo2->itemText(1), QStringLiteral("TC001"));
    QCOMPARE(w.Combo2->currentIndex(), 0);
    QCOMPARE(w.Text1[1]->text(), QStringLiteral("00000000"));
    QVERIFY(!w.Option1[0]->isChecked() && !w.Option1[1]->isChecked());

    auto *ok = w.findChild<QPushButton *>(QStringLiteral("Command2"));
    QVERIFY(ok);
    // With no type chosen: an information prompt with the system's title, focus to Combo1, and
    // only the seeded book in the table.
    QTest::mouseClick(ok, Qt::LeftButton);
    QCOMPARE(prompter.records.size(), 1);
    QCOMPARE(prompter.records[0].text, QStringLiteral("请选择票据类型！"));
    QCOMPARE(prompter.records[0].icon, PromptIcon::Information);
    QCOMPARE(prompter.records[0].title, QString()); // the system's title
    QVERIFY(w.Combo1->hasFocus());
    QCOMPARE(count(t, QStringLiteral("票据入库单")), 1);

    // The tax-control type: its default count, the serial after the greatest book number, and no machine yet.
    w.Combo1->setCurrentIndex(1);
    QCOMPARE(w.Text2->text(), QStringLiteral("0"));
    QCOMPARE(w.Text1[0]->text(), QStringLiteral("2027"));
    w.Combo1->setCurrentIndex(0);
    QCOMPARE(w.Text2->text(), QStringLiteral("50"));

    // Typing the first number and the count fills the last number: 0001 + 50 × 2 − 1 = 0100.
    QTest::keyClicks(w.Text4, QStringLiteral("0001"));
    QTest::keyClicks(w.Text5, QStringLiteral("2"));
    QCOMPARE(w.Text3->text(), QStringLiteral("0100"));

    // Option1[1] disables the serial inputs and Option1[0] enables them. The run uses Option1[1],
    // so books are named by their first bill number.
    QTest::mouseClick(w.Option1[1], Qt::LeftButton);
    QVERIFY(!w.Text1[0]->isEnabled() && !w.Text1[1]->isEnabled());
    QVERIFY(!w.Label1[0]->isEnabled());
    QTest::mouseClick(w.Option1[0], Qt::LeftButton);
    QVERIFY(w.Text1[0]->isEnabled() && w.Text1[1]->isEnabled());
    QTest::mouseClick(w.Option1[1], Qt::LeftButton);

    prompter.clear();
    QTest::mouseClick(ok, Qt::LeftButton);
    QCOMPARE(prompter.texts(), QStringList{QStringLiteral("票据生成完毕！")});
    QCOMPARE(prompter.records[0].title, QStringLiteral("提示"));
    QCOMPARE(prompter.records[0].icon, PromptIcon::None);
    QCOMPARE(w.Label2->text(), QStringLiteral("票据已生成！"));
    QCOMPARE(w.ProgressBar1->maximum(), 2);
    QCOMPARE(w.ProgressBar1->value(), 2);
    // Success leaves the seeded book plus 0001 and 0051, with the progress bar full at 2 of 2.
    QCOMPARE(books(t), QStringLiteral("2026-00000003:-/ 0001:0001-0050/50 0051:0051-0100/50"));
    QCOMPARE(count(t, QStringLiteral("票据")), 100);
    QVERIFY(w.isVisible()); // the window stays open with its inputs

    prompter.clear();
    // Repeating the run is refused with the existence list, no icon and the system's title, and no
    // bills are added.
    QTest::mouseClick(ok, Qt::LeftButton);
    QCOMPARE(prompter.texts(), QStringList{QStringLiteral("下列编号已经存在，请核对！\r\n0001\r\n0051")});
    QCOMPARE(prompter.records[0].icon, PromptIcon::None);
    QCOMPARE(prompter.records[0].title, QString());
    QCOMPARE(count(t, QStringLiteral("票据")), 100);

    // A tax-control type needs a real machine.
    prompter.clear();
    // From 5001 with 10 bills a book and still 2 books, the run makes books 5001 and 5011. Without
    // a machine it is refused and Combo2 takes focus; once TC001 is chosen, book 5011 holds TC001
    // with 税控 1.
    w.Combo1->setCurrentIndex(1);
    w.Text2->setText(QStringLiteral("10"));
    w.Text4->setText(QStringLiteral("5001"));
    QTest::mouseClick(ok, Qt::LeftButton);
    QCOMPARE(prompter.texts(), QStringList{QStringLiteral("请选择对应的税控机")});
    QVERIFY(w.Combo2->hasFocus());
    w.Combo2->setCurrentIndex(1);
    prompter.clear();
    QTest::mouseClick(ok, Qt::LeftButton);
    QCOMPARE(prompter.texts(), QStringList{QStringLiteral("票据生成完毕！")});
    QCOMPARE(t.scalar(QStringLiteral("SELECT 税控机编号 || '/' || 税控 FROM 票据入库单 WHERE 入库单编号 = '5011'"))
                 .toString(),
             QStringLiteral("TC001/1"));

    // Command4 closes the window.
    QTest::mouseClick(w.Command4, Qt::LeftButton);
    QVERIFY(!w.isVisible());
}

// Opens the window modally for a manager group, as the stock-in window hands it one: its id in the Tag of Frame1 as
// decimal text.
static void OpenBatchGeneration(qint64 managerGroupId)
{
    FrmBatchGeneration window;
    window.Frame1->setProperty("Tag", QString::number(managerGroupId));
    // execDialog goes through the prompter, so under ScriptedPrompter the test's dialogHandler
    // receives the window.
    Prompter::instance().execDialog(&window);
}

void TstBatchGeneration::windowOpensForTheGroupInFrameTag()
{
    TestDatabase t;
    addFixture(t);
    t.installAsSession();
    ScriptedPrompter prompter;
    QString tag, name;
    int types = -1;
    // The handler records the name and Tag the window was opened with, then shows it to count its
    // types and closes it through Command4_Click. It returns 0 for any dialog.
    prompter.dialogHandler = [&](QDialog *dialog) {
        auto *w = qobject_cast<FrmBatchGeneration *>(dialog);
        if (!w)
            return 0;
        name = w->objectName();
        tag = w->Frame1->property("Tag").toString();
        w->show();
        types = w->Combo1->count();
        w->Command4_Click();
        return 0;
    };
    OpenBatchGeneration(1);
    QCOMPARE(name, QStringLiteral("frm批量生成票据"));
    QCOMPARE(tag, QStringLiteral("1"));
    QCOMPARE(types, 3);
    // Opening and closing the window prompts nothing.
    QVERIFY(prompter.records.isEmpty());
}

QTEST_MAIN(TstBatchGeneration)
#include "tst_batchgeneration.moc"
