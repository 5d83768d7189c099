// The bill browser: the states and voucher states of its lists, its filters, the item columns of a book's type,
// the printed state list, and the window driven headless (when it reads the book again, modal reuse, export,
// printing).

#include "BillBooks.h"
#include "BillBrowser.h"
#include "BillListOracle.h"
#include "DateEntry.h"
#include "FileSizeLimit.h"
#include "FlexGrid.h"
#include "FlexGridView.h"
#include "FrmBillBrowser.h"
#include "FrmToExcel.h"
#include "Golden.h"
#include "GridFill.h"
#include "MainWindow.h"
#include "PrintSurface.h"
#include "Prompter.h"
#include "RecordingSurface.h"
#include "ScriptedPrompter.h"
#include "Session.h"
#include "TestDatabase.h"
#include "WindowGeometry.h"
#include "WorkingWindow.h"

#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextTable>
#include <QtTest>
#include <algorithm>
#include <functional>
#include <random>

// Registering BillLegend and BillFilter as metatypes lets the data functions declare columns of
// these types and lets QFETCH read them back. Without these lines, addColumn<BillLegend> and
// addColumn<BillFilter> would not compile.
Q_DECLARE_METATYPE(BillLegend)
Q_DECLARE_METATYPE(BillFilter)

namespace {

// Turns a C string into a bound value. A null pointer becomes a null QVariant, which the insert
// statements store as SQL NULL; this is how the Dates table below writes "not set" with nullptr.
// An empty string such as dt("") stays an empty text, not NULL, so fixtures can tell the two
// apart.
QVariant dt(const char *text)
{
    return text ? QVariant(QString::fromUtf8(text)) : QVariant();
}

// One book "B1" of type T1 with a bill in every state, and a bill of another book with a number of B1.
void addFilterFixture(TestDatabase &t)
{
    // Type T1 has its 定额 flag at 0. In bookType, a type with 定额 1 comes out as fixed-value, so
    // every book of this fixture is an ordinary, non-fixed book.
    t.exec(QStringLiteral("INSERT INTO 票据类型 (票据类型代号, 票据类型, 定额) VALUES ('T1', '收据', 0)"));
    // B2 only holds bill 0008. Every filter below expects B1's seven bills and nothing else, so a
    // condition that loses the book test shows up as an extra 0008 in the results.
    t.exec(QStringLiteral(
        "INSERT INTO 票据入库单 (入库单编号, 票据类型编号, 状态) VALUES ('B1', 'T1', '领用'), ('B2', 'T1', '领用')"));
    // Bound in the order number, issue date, payment date, void date, write-off date. The comment
    // after each row names the state those dates make.
    const QString bill = QStringLiteral(
        "INSERT INTO 票据 (入库单编号, 票据编号, 开票日期, 收款日期, 作废日期, 核销日期) VALUES ('B1', ?, ?, ?, ?, ?)");
    t.exec(bill, {"0001", {}, {}, {}, {}});                                                          // blank
    t.exec(bill, {"0002", "2024-03-05 10:00:00", "2024-03-05 10:00:00", {}, {}});                    // used
    // The last second of the 6th. The one-day filter for 2024-03-06 must still include it, so the
    // upper bound of a day has to reach 23:59:59 and not stop at midnight.
    t.exec(bill, {"0003", "2024-03-06 23:59:59", "2024-03-06 23:59:59", {}, {}});                    // used late
    // Issued and paid on the 6th but voided the same day. The one-day filter must leave it out
    // even though its issue date matches.
    t.exec(bill, {"0004", "2024-03-06 09:00:00", "2024-03-06 09:00:00", "2024-03-06 12:00:00", {}}); // voided
    // Issued with no payment date. The filters count this as pre-issued, not as issued.
    t.exec(bill, {"0005", "2024-03-07 00:00:00", {}, {}, {}});                                       // pre-issued
    t.exec(bill, {"0006", "2024-03-01 00:00:00", "2024-03-01 00:00:00", {}, "2024-03-31 00:00:00"}); // written off
    t.exec(bill, {"0007", {}, {}, "2024-03-02 00:00:00", {}});                                       // voided blank
    // Issued on the 6th like 0003 but in book B2. A date filter that forgot the book would list it
    // as well.
    t.exec(QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号, 开票日期, 收款日期) VALUES ('B2', '0008', "
                          "'2024-03-06 10:00:00', '2024-03-06 10:00:00')"));
}

// Book "B3" of type T1 (addFilterFixture's) with a bill of each combination of its dates and of its payment voucher:
// each date Null, blanks or a day; no voucher, a voucher that does not exist, one numbered with blanks, or one in
// each step of its approval with Null or blank dates. The numbers are of 4, 5 and 6 digits, one of 25 digits (the
// widest of its state, far down the list) and one of ideographs. Book "B4" has no bill.
void addEveryStateBook(TestDatabase &t)
{
    // B4 has no bill. It gives the window an empty list whose number column keeps the width its
    // format sets.
    t.exec(QStringLiteral("INSERT INTO 票据入库单 (入库单编号, 票据类型编号, 状态) VALUES ('B3', 'T1', '领用'),"
                          " ('B4', 'T1', '领用')"));
    // Vouchers at each approval step: W0 has nothing set, W1 a submit date of blanks, W2 is
    // submitted, W3 has a decision date of blanks, W4 is rejected and W5 approved. The voucher
    // numbered with blanks exists, so a bill whose voucher number is blanks does join to a row.
    t.exec(QStringLiteral("INSERT INTO 收入凭证 (凭证编号, 交审日期, 审批日期, 审批同意) VALUES"
                          " ('W0', NULL, NULL, NULL), ('W1', ' ', NULL, NULL), ('W2', '2024-03-05', NULL, NULL),"
                          " ('W3', '2024-03-05', '  ', NULL), ('W4', '2024-03-05', '2024-03-06', 0),"
                          " ('W5', '2024-03-05', '2024-03-06', 1), ('   ', '2024-03-05', '2024-03-06', 1)"));
    const QString bill = QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号, 核销日期, 作废日期, 开票日期,"
                                        " 收款日期, 收款凭证编号) VALUES ('B3', ?, ?, ?, ?, ?, ?)");
    // Three forms for each date: Null, whitespace only, and a real day. Blanks must read as "not
    // set", just as Null does.
    const QVariant dates[3] = {QVariant(), QStringLiteral(" \t"), dt("2024-03-05 10:00:00")};
    // Nine voucher choices: none, a number with no voucher row ("NONE"), blanks, and W0 to W5.
    const QVariant vouchers[] = {QVariant(),           QStringLiteral("NONE"), QStringLiteral("   "),
                                 QStringLiteral("W0"), QStringLiteral("W1"),   QStringLiteral("W2"),
                                 QStringLiteral("W3"), QStringLiteral("W4"),   QStringLiteral("W5")};
    // Four nested date loops and the voucher loop give 3 × 3 × 3 × 3 × 9 = 729 bills, numbered 1
    // to 729 in insertion order.
    int i = 0;
    for (const QVariant &writtenOff : dates)
        for (const QVariant &voided : dates)
            for (const QVariant &issued : dates)
                for (const QVariant &paid : dates)
                    for (const QVariant &voucher : vouchers) {
                        ++i;
                        // The number is zero-padded to 4 + i % 3 digits. For example, i = 1 gives
                        // "00001", i = 2 gives "000002", i = 3 gives "0003" and i = 729 gives
                        // "0729". Because the widths differ, ordering by the number text
                        // interleaves the bills instead of following i.
                        t.exec(bill, {QString::number(i).rightJustified(4 + i % 3, QLatin1Char('0')), writtenOff,
                                      voided, issued, paid, voucher});
                    }
    // All its dates are Null, so it lists as blank. Its leading 9 sorts it after every zero-padded
    // number, and its 25 digits make it the widest number, so the number column only reaches its
    // final width from a row near the end.
    t.exec(bill, {QStringLiteral("9000000000000000000000001"), {}, {}, {}, {}, {}});
    // A number made of ideographs, issued and paid without a voucher. It checks that the width
    // measure and the sort handle non-Latin numbers.
    t.exec(bill, {QStringLiteral("甲乙-7"), {}, {}, dates[2], dates[2], {}});
}

// The bill list of book B3 made at once, row by row from each bill's values (BillListRowOf), into a grid of three
// columns whose number column starts numberWidth wide and is widened to its texts (in the measure of the list's
// grid) as the list's grids are.
void fillMadeAtOnce(FlexGridModel &grid, const QSqlDatabase &db, int numberWidth,
                    const std::function<QColor(BillLegend)> &legendColor, const TextWidthTwips &measure)
{
    // The same join and order as the real list: each bill with its payment voucher, sorted by bill
    // number text. Another order would compare different bills row by row.
    QSqlQuery q(db);
    QVERIFY(q.exec(QStringLiteral("SELECT 票据.ID, 票据.票据编号, 票据.核销日期, 票据.作废日期, 票据.开票日期,"
                                  " 票据.收款日期, 收入凭证.凭证编号, 收入凭证.交审日期, 收入凭证.审批日期,"
                                  " 收入凭证.审批同意 FROM 票据 LEFT JOIN 收入凭证 ON 票据.收款凭证编号 ="
                                  " 收入凭证.凭证编号 WHERE 票据.入库单编号 = 'B3' ORDER BY 票据.票据编号")));
    // Three columns: the row number, the number cell (with any state suffix) and the state cell.
    // numberWidth is the start width of column 1, before widening.
    grid.setCols(3);
    grid.setColWidth(1, numberWidth);
    int row = 0;
    for (; q.next(); ++row) {
        const BillListRow r =
            BillListRowOf(q.value(0).toLongLong(), q.value(1).toString(), q.value(2), q.value(3), q.value(4),
                          q.value(5), BillVoucherColumns{q.value(6), q.value(7), q.value(8), q.value(9)});
        // Grows the grid one row at a time so that row + 1 always exists before it is written. The
        // header is row 0, so n bills end as n + 1 rows.
        grid.setRows(row + 2);
        grid.setTextMatrix(row + 1, 0, QString::number(row + 1));
        grid.setTextMatrix(row + 1, 1, r.numberCell);
        grid.setTextMatrix(row + 1, 2, r.stateCell);
        // The bill's ID goes into the row data, which is where the real list keeps it for lookup
        // when a row is clicked.
        grid.setRowData(row + 1, r.id);
        // Only rows with a legend get a background, and only in the number column. Every other
        // cell keeps the default QColor(), which is what the tests compare against.
        if (r.legend != BillLegend::None)
            grid.setCellBackColor(row + 1, 1, legendColor(r.legend));
    }
    // Widens column 1 from row 1 (the header does not count), rounding up. These settings must
    // match the ones the real list uses, or the ColWidth(1) comparison fails by the rounding.
    GridWidening how;
    how.firstCol = how.lastCol = 1;
    how.firstRow = 1;
    how.rounding = GridWidening::Rounding::Up;
    WidenGridColumnsToText(grid, measure, how);
}

// Keeps each number cell up to its first blank. For example, "0001  已使用未获取凭证" gives "0001", and a
// bare "0002" stays "0002". The filter tests then compare plain numbers.
QStringList numbersOf(const BillList &rows)
{
    QStringList out;
    for (int i = 0; i < rows.size(); ++i)
        out << rows.at(i).numberCell.section(QLatin1Char(' '), 0, 0);
    return out;
}

// Two decimals keep the golden dump free of floating-point noise in positions.
QString fmt(double v)
{
    return QString::number(v, 'f', 2);
}

// Every text and line of a recorded printout, page by page, in the order drawn.
QString dumpSurface(const RecordingSurface &surface)
{
    QString out;
    for (int p = 0; p < surface.pages.size(); ++p) {
        out += QStringLiteral("page %1\n").arg(p + 1);
        const RecordedPage &page = surface.pages.at(p);
        for (const RecordedText &t : page.texts)
            out += QStringLiteral("text %1 %2 %3 %4%5: %6\n")
                       .arg(fmt(t.x), fmt(t.y), t.font.name, QString::number(t.font.size),
                            t.font.bold ? QStringLiteral(" bold") : QString(), t.text);
        for (const RecordedLine &l : page.lines)
            out += QStringLiteral("line %1 %2 %3 %4 width %5\n")
                       .arg(fmt(l.x1), fmt(l.y1), fmt(l.x2), fmt(l.y2), QString::number(l.width));
    }
    return out;
}

// Finds a descendant by object name and stops the whole run with qFatal if there is none. A
// renamed widget then fails at once with its name, instead of crashing later on a null pointer.
template <typename T>
T *child(QWidget *w, const QString &name)
{
    T *c = w->findChild<T *>(name);
    if (!c)
        qFatal("no child %s", qPrintable(name));
    return c;
}

} // namespace

// Each private slot is a test; the ones ending in _data feed rows to the slot of the same name.
// cleanup runs after every test and every data row, so window tests always begin with no browser
// or export form open.
class TestBillBrowser : public QObject {
    Q_OBJECT

private slots:
    // Runs once before any test. It prepares settings and fonts for everything that follows,
    // including printDeletesOnlyItsOwnFile, which writes printing settings.
    void initTestCase();
    void cleanup();

    // The list's texts and colours.
    void listRow_data();
    void listRow();
    // The detailed list's state column.
    void detailState_data();
    void detailState();
    void parseDate_data();
    void parseDate();
    void filters_data();
    void filters();
    void boundValuesStayValues();
    void listReadsAsItsValuesSay();
    void refillLeavesNothingOfTheLongerList();
    void listMadeWhenReadEqualsListMadeAtOnce_data();
    void listMadeWhenReadEqualsListMadeAtOnce();
    void bookType_data();
    void bookType();
    void clickedBill();
    void summaryWraps_data();
    void summaryWraps();
    void detailedListOfSeed();
    void detailedListStatesAsTheirValuesSay();
    void dateTextEmptyExactlyWhenNotSet_data();
    void dateTextEmptyExactlyWhenNotSet();
    void detailedListWidthsNotedWhileRead();
    void detailedListMadeWhenReadIsTheListMadeAtOnce_data();
    void detailedListMadeWhenReadIsTheListMadeAtOnce();

    // The printed state list.
    void stateListOfOneBill();
    void stateListPagesAndDocument();
    void documentReplacesLinkWithoutWritingThroughIt();
    void documentOnAFullDiskLeavesTheOldOne();

    // The window.
    void openedWithBookReadsIt();
    void menuOpeningAndOwnMessagesDoNotRefresh();
    void refreshButtonReadsAgain();
    void statusBarClockFollowsTheTime();
    void modalOpeningReusesOpenWindow();
    void menuOpensItModelessAndAnOpenerReusesIt();
    void openerSettingText1ThenShowing();
    void exportDialogClosingRefreshes();
    void invalidDatesLeaveTheList();
    void fixedValueAndCustomFormatClicks();
    void printDeletesOnlyItsOwnFile();

private:
    void closeBrowsers();
    std::unique_ptr<TestDatabase> m_seed;
};

void TestBillBrowser::initTestCase()
{
    UseIsolatedSettings();
    EnsureChineseFontSubstitutes();
}

// Deletes every top-level FrmBillBrowser and any open export form. Otherwise ShowForBook and
// OpenMenuWindow in the next test would reuse a window left behind. topLevelWidgets returns a list
// taken before the loop, so deleting windows inside the loop does not change what it walks over.
void TestBillBrowser::closeBrowsers()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<FrmBillBrowser *>(w))
            delete w;
    if (FrmToExcel *f = ExistingExcelExportForm())
        delete f;
}

// The windows go before the database they read from, so no window outlives the session data it was
// opened on.
void TestBillBrowser::cleanup()
{
    closeBrowsers();
    m_seed.reset();
}

// ---------------------------------------------------------------------------------------------------------------

void TestBillBrowser::listRow_data()
{
    // The first four columns are the bill's dates. The next four are its voucher's number, submit
    // date, decision date and approval flag. The last three are the expected number cell, state
    // cell and legend.
    QTest::addColumn<QVariant>("writtenOff");
    QTest::addColumn<QVariant>("voided");
    QTest::addColumn<QVariant>("issued");
    QTest::addColumn<QVariant>("paid");
    QTest::addColumn<QVariant>("voucher");
    QTest::addColumn<QVariant>("submitted");
    QTest::addColumn<QVariant>("decided");
    QTest::addColumn<QVariant>("approved");
    QTest::addColumn<QString>("numberCell");
    QTest::addColumn<QString>("stateCell");
    QTest::addColumn<BillLegend>("legend");

    // One day serves for every set date; whether a value is set or Null is what decides each case.
    const QVariant d = dt("2024-03-05 00:00:00");
    const QVariant none;
    const QVariant v = QStringLiteral("PZ1");
    QTest::newRow("blank") << none << none << none << none << none << none << none << none << "0001"
                           << "未使用" << BillLegend::None;
    // With every date set and the voucher approved, the write-off date wins over the void date.
    // The number cell has no suffix.
    QTest::newRow("written off beats voided") << d << d << d << d << v << d << d << QVariant(1) << "0001"
                                              << "已核销" << BillLegend::WrittenOff;
    QTest::newRow("voided") << none << d << none << none << none << none << none << none << "0001"
                            << "已作废" << BillLegend::Voided;
    // Issued but not paid is pre-issued, whatever voucher it carries. The number cell stays bare
    // and there is no legend colour.
    QTest::newRow("pre-issued whatever its voucher") << none << none << d << none << v << d << none << none << "0001"
                                                     << "预开" << BillLegend::None;
    // A used bill without a voucher shows its state after its number, separated by two blanks, and
    // has no colour.
    QTest::newRow("used without voucher")
        << none << none << d << d << none << none << none << none << "0001  已使用未获取凭证"
        << "已使用未获取凭证" << BillLegend::None;
    QTest::newRow("used, voucher not submitted")
        << none << none << d << d << v << none << none << none << "0001  已使用收款凭证未提交"
        << "已使用收款凭证未提交" << BillLegend::None;
    // A submit date of one blank is not a submit date, so the voucher counts as not submitted.
    QTest::newRow("used, voucher date blank counts as not submitted")
        << none << none << d << d << v << QVariant(QStringLiteral(" ")) << none << none << "0001  已使用收款凭证未提交"
        << "已使用收款凭证未提交" << BillLegend::None;
    QTest::newRow("used, under approval") << none << none << d << d << v << d << none << none << "0001  已使用审批中"
                                          << "已使用审批中" << BillLegend::None;
    // Once a decision date is set the voucher counts as obtained: the number cell loses its suffix
    // and the row takes the VoucherObtained colour.
    QTest::newRow("used, approved") << none << none << d << d << v << d << d << QVariant(1) << "0001"
                                    << "已使用" << BillLegend::VoucherObtained;
    // A rejection (审批同意 0) still has a decision date, so it lists exactly like an approval.
    QTest::newRow("used, rejected still counts as obtained")
        << none << none << d << d << v << d << d << QVariant(0) << "0001"
        << "已使用" << BillLegend::VoucherObtained;
}

void TestBillBrowser::listRow()
{
    QFETCH(QVariant, writtenOff);
    QFETCH(QVariant, voided);
    QFETCH(QVariant, issued);
    QFETCH(QVariant, paid);
    QFETCH(QVariant, voucher);
    QFETCH(QVariant, submitted);
    QFETCH(QVariant, decided);
    QFETCH(QVariant, approved);
    QFETCH(QString, numberCell);
    QFETCH(QString, stateCell);
    QFETCH(BillLegend, legend);

    // The ID 7 must pass through unchanged to row.id, because the window reads the clicked bill by
    // that ID.
    const BillListRow row = BillListRowOf(7, QStringLiteral("0001"), writtenOff, voided, issued, paid,
                                          BillVoucherColumns{voucher, submitted, decided, approved});
    QCOMPARE(row.numberCell, numberCell);
    QCOMPARE(row.stateCell, stateCell);
    QCOMPARE(row.legend, legend);
    QCOMPARE(row.id, qint64(7));
}

void TestBillBrowser::detailState_data()
{
    // Voucher lists hold four values: number, submit date, decision date, approval. Each expected
    // text keeps its leading blank and parentheses.
    QTest::addColumn<QString>("state");
    QTest::addColumn<QVariantList>("payment");
    QTest::addColumn<QVariant>("exchangeDate");
    QTest::addColumn<QVariantList>("exchange");
    QTest::addColumn<QString>("text");

    const QVariant d = dt("2024-03-05 00:00:00");
    // The five voucher shapes used below: none, not submitted, under approval, decided and
    // approved, decided and rejected, and decided with a Null approval.
    const QVariantList none{QVariant(), QVariant(), QVariant(), QVariant()};
    const QVariantList notSubmitted{QStringLiteral("P"), QVariant(), QVariant(), QVariant()};
    const QVariantList underApproval{QStringLiteral("P"), d, QVariant(), QVariant()};
    const QVariantList approved{QStringLiteral("P"), d, d, 1};
    const QVariantList rejected{QStringLiteral("P"), d, d, 0};
    const QVariantList approvalNull{QStringLiteral("P"), d, d, QVariant()};

    // An unused bill with no voucher still gets its voucher text appended: " (未使用未获取凭证)".
    QTest::newRow("unused without voucher") << "未使用" << none << QVariant() << none << " (未使用未获取凭证)";
    QTest::newRow("used, under approval") << "已使用" << underApproval << QVariant() << none << " (已使用审批中)";
    QTest::newRow("used, not submitted") << "已使用" << notSubmitted << QVariant() << none << " (已使用收款凭证未提交)";
    QTest::newRow("used, approved") << "已使用" << approved << QVariant() << none << " (已使用审批通过)";
    QTest::newRow("used, rejected") << "已使用" << rejected << QVariant() << none << " (已使用审批未通过)";
    // A Null approval flag after a decision reads as not approved, like a 0.
    QTest::newRow("used, approval Null") << "已使用" << approvalNull << QVariant() << none << " (已使用审批未通过)";
    // A written-off bill's text is its state plus its voucher's text; the write-off does not
    // replace the voucher part.
    QTest::newRow("written off keeps its voucher text")
        << "已核销" << approved << QVariant() << none << " (已核销审批通过)";
    // With an exchange date set, the exchange voucher replaces the payment voucher: an approved
    // payment voucher and an exchange voucher under approval give 审批中.
    QTest::newRow("exchanged: the exchange voucher decides")
        << "已使用" << approved << d << underApproval << " (已使用审批中)";
    QTest::newRow("exchanged without exchange voucher") << "已使用" << approved << d << none << " (已使用未获取凭证)";
    // With an exchange date and no payment voucher, both voucher texts appear, the payment's 未获取凭证
    // first and then the exchange's 审批通过.
    QTest::newRow("exchanged, no payment voucher: both texts")
        << "已使用" << none << d << approved << " (已使用未获取凭证审批通过)";
    // Without an exchange date, the exchange voucher is ignored, however far its approval has
    // gone.
    QTest::newRow("exchange voucher ignored without exchange date")
        << "已使用" << approved << QVariant() << underApproval << " (已使用审批通过)";
}

void TestBillBrowser::detailState()
{
    QFETCH(QString, state);
    QFETCH(QVariantList, payment);
    QFETCH(QVariant, exchangeDate);
    QFETCH(QVariantList, exchange);
    QFETCH(QString, text);
    // The lists are unpacked into BillVoucherColumns in column order: number, submitted, decided,
    // approved.
    const BillVoucherColumns p{payment.at(0), payment.at(1), payment.at(2), payment.at(3)};
    const BillVoucherColumns x{exchange.at(0), exchange.at(1), exchange.at(2), exchange.at(3)};
    QCOMPARE(DetailStateText(state, p, exchangeDate, x), text);
}

void TestBillBrowser::parseDate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("date");
    // Accepted spellings: ISO, slashes with short month and day and surrounding blanks, dots, and
    // 年月日. Each gives the same day.
    QTest::newRow("iso") << "2024-03-05" << QDate(2024, 3, 5);
    QTest::newRow("slashes, short, blanks") << " 2024/3/5 " << QDate(2024, 3, 5);
    QTest::newRow("dots") << "2024.3.5" << QDate(2024, 3, 5);
    QTest::newRow("chinese") << "2024年3月5日" << QDate(2024, 3, 5);
    // Days and months that do not exist give a null QDate; they are not rolled over into the next
    // month.
    QTest::newRow("no such day") << "2024-02-30" << QDate();
    QTest::newRow("month 13") << "2024-13-01" << QDate();
    // Eight digits without separators, an empty text, words and trailing characters are all
    // refused with a null QDate.
    QTest::newRow("digits only") << "20240305" << QDate();
    QTest::newRow("empty") << "" << QDate();
    QTest::newRow("text") << "昨天" << QDate();
    QTest::newRow("trailing junk") << "2024-03-05x" << QDate();
}

void TestBillBrowser::parseDate()
{
    QFETCH(QString, text);
    QFETCH(QDate, date);
    QCOMPARE(ParseDateText(text), date);
}

void TestBillBrowser::filters_data()
{
    QTest::addColumn<BillFilter>("filter");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QStringList>("numbers");

    // The 全部 filter lists all seven B1 bills and never B2's 0008.
    QTest::newRow("全部") << BillFilter::All << ""
                          << "" << QStringList{"0001", "0002", "0003", "0004", "0005", "0006", "0007"};
    // Issued means issued and paid and not voided: 0006 counts even though it is written off, 0005
    // (pre-issued) does not, and neither does 0004 (voided).
    QTest::newRow("全部已开") << BillFilter::Issued << ""
                              << "" << QStringList{"0002", "0003", "0006"};
    // Only the untouched blank 0001 counts as unissued. 0007 has no issue date, but its void date
    // takes it out.
    QTest::newRow("全部未开: voided blanks not") << BillFilter::Unissued << ""
                                                 << "" << QStringList{"0001"};
    QTest::newRow("全部作废") << BillFilter::Voided << ""
                              << "" << QStringList{"0004", "0007"};
    QTest::newRow("全部预开") << BillFilter::PreIssued << ""
                              << "" << QStringList{"0005"};
    // The 6th matches 0003 at 23:59:59. 0004, issued on the 6th, is voided and left out, and B2's
    // 0008 is another book.
    QTest::newRow("one day, to its last second, voided left out") << BillFilter::ByIssueDate << "2024-03-06"
                                                                  << "2024-03-06" << QStringList{"0003"};
    // From the 5th to the 7th in two spellings: 0002, 0003, and also 0005, pre-issued at midnight
    // on the 7th. 0006 from the 1st and the voided 0004 stay out.
    QTest::newRow("days in two spellings") << BillFilter::ByIssueDate << "2024/3/5"
                                           << "2024年3月7日" << QStringList{"0002", "0003", "0005"};
    // A reversed range still builds a condition; it simply matches nothing. Refusing a reversed
    // range is left to the window, as invalidDatesLeaveTheList shows.
    QTest::newRow("from after to: nothing") << BillFilter::ByIssueDate << "2024-03-07"
                                            << "2024-03-05" << QStringList{};
}

void TestBillBrowser::filters()
{
    QFETCH(BillFilter, filter);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QStringList, numbers);

    TestDatabase t;
    addFilterFixture(t);
    // BuildBillFilter returns no condition when the dates it needs do not parse. The dialect taken
    // from the connection shapes the date comparisons for that database.
    const std::optional<BillFilterCondition> c = BuildBillFilter(filter, from, to, dialectOf(t.db()));
    QVERIFY(c);
    QCOMPARE(numbersOf(LoadBillList(t.db(), QStringLiteral("B1"), *c)), numbers);
    // The detailed list filters the same way.
    QStringList detailed;
    // Column 1 of each detailed row is the bill number; column 0 is the sequence number.
    for (const QStringList &r : GridRowsLists(LoadBillDetails(t.db(), QStringLiteral("B1"), *c)))
        detailed << r.at(1);
    QCOMPARE(detailed, numbers);

    // A filter that does not ask for dates ignores whatever the date boxes hold.
    if (filter != BillFilter::ByIssueDate)
        QVERIFY(BuildBillFilter(filter, QStringLiteral("x"), QStringLiteral("y"), dialectOf(t.db())));
    else
        QVERIFY(!BuildBillFilter(filter, from, QStringLiteral("2024-02-30"), dialectOf(t.db())));
}

void TestBillBrowser::listReadsAsItsValuesSay()
{
    // Dates and vouchers set, Null and blanks only: each listed row is the row its values make.
    TestDatabase t;
    addFilterFixture(t);
    // Voucher V1 has nothing set, V2 has a decision date of blanks, V3 is rejected, and the
    // voucher numbered with blanks is approved.
    t.exec(QStringLiteral("INSERT INTO 收入凭证 (凭证编号, 交审日期, 审批日期, 审批同意) VALUES"
                          " ('V1', NULL, NULL, NULL), ('V2', '2024-03-05', '  ', NULL), ('V3', '2024-03-05',"
                          " '2024-03-06', 0), ('   ', '2024-03-05', '2024-03-06', 1)"));
    // The columns here are in the order issue, payment, void, write-off, voucher, which differs
    // from the order used by addFilterFixture.
    const QString bill = QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号, 开票日期, 收款日期, 作废日期,"
                                        " 核销日期, 收款凭证编号) VALUES ('B1', ?, ?, ?, ?, ?, ?)");
    const QVariant day = dt("2024-03-05 10:00:00");
    // 0010 has a void date of one blank and an empty write-off date. Neither counts as set, so the
    // bill stays used, with voucher V1 not yet submitted.
    t.exec(bill, {"0010", day, day, " ", "", "V1"});
    t.exec(bill, {"0011", day, day, {}, {}, "V2"});
    t.exec(bill, {"0012", day, day, {}, {}, "V3"});
    t.exec(bill, {"0013", day, day, {}, {}, "   "});
    // 0014 has a payment date of blanks, and 0015 an issue date of blanks. The oracle loop must
    // agree with the list on what such bills are.
    t.exec(bill, {"0014", day, " \t", {}, {}, "V3"});
    t.exec(bill, {"0015", "  ", day, {}, {}, {}});
    t.exec(bill, {"0016", day, day, {}, "2024-04-01", "V3"});

    // The All filter ignores its date arguments, so empty ones are enough.
    const BillFilterCondition all = *BuildBillFilter(BillFilter::All, {}, {}, dialectOf(t.db()));
    const BillList rows = LoadBillList(t.db(), QStringLiteral("B1"), all);
    // The oracle: the same join and order as the list, each row turned into the row BillListRowOf
    // makes from its raw values.
    QSqlQuery q(t.db());
    QVERIFY(q.exec(QStringLiteral("SELECT 票据.ID, 票据.票据编号, 票据.核销日期, 票据.作废日期, 票据.开票日期,"
                                  " 票据.收款日期, 收入凭证.凭证编号, 收入凭证.交审日期, 收入凭证.审批日期,"
                                  " 收入凭证.审批同意 FROM 票据 LEFT JOIN 收入凭证 ON 票据.收款凭证编号 ="
                                  " 收入凭证.凭证编号 WHERE 票据.入库单编号 = 'B1' ORDER BY 票据.票据编号")));
    int n = 0;
    for (; q.next(); ++n) {
        // Fails before rows.at(n) could go past the end if the list had fewer rows than the query.
        QVERIFY(n < rows.size());
        const BillListRow want =
            BillListRowOf(q.value(0).toLongLong(), q.value(1).toString(), q.value(2), q.value(3), q.value(4),
                          q.value(5), BillVoucherColumns{q.value(6), q.value(7), q.value(8), q.value(9)});
        const BillListRow got = rows.at(n);
        QCOMPARE(got.id, want.id);
        QCOMPARE(got.numberCell, want.numberCell);
        QCOMPARE(got.stateCell, want.stateCell);
        QCOMPARE(got.legend, want.legend);
    }
    QCOMPARE(n, rows.size());
    // 14 rows: the fixture's seven and the seven added here. Sorted by number, 0010 to 0013 sit at
    // indexes 7 to 10.
    QCOMPARE(n, 14);
    // Blanks are not set: blank void and write-off dates leave the bill used, a blank decision leaves it under
    // approval, a voucher numbered with blanks is no voucher.
    QCOMPARE(rows.at(7).stateCell, QStringLiteral("已使用收款凭证未提交"));
    // Index 8 is 0011: V2's decision date of blanks does not count as a decision, so the voucher
    // is still under approval.
    QCOMPARE(rows.at(8).stateCell, QStringLiteral("已使用审批中"));
    // Index 9 is 0012: V3 is rejected but decided, so the row takes the obtained colour.
    QCOMPARE(rows.at(9).legend, BillLegend::VoucherObtained);
    // Index 10 is 0013: the voucher number of blanks counts as no voucher, even though a voucher
    // with that number exists.
    QCOMPARE(rows.at(10).stateCell, QStringLiteral("已使用未获取凭证"));
}

void TestBillBrowser::refillLeavesNothingOfTheLongerList()
{
    // A long list with colours and row data, then a shorter one: each row has only its own.
    TestDatabase t;
    addFilterFixture(t);
    // Three columns as in the real list: row number, number cell, state cell.
    FlexGridModel list;
    list.setCols(3);
    const BillFilterCondition all = *BuildBillFilter(BillFilter::All, {}, {}, dialectOf(t.db()));
    const BillFilterCondition used = *BuildBillFilter(BillFilter::Issued, {}, {}, dialectOf(t.db()));
    // Seven bills, so the first fill makes 1 + 7 rows.
    const int longer = LoadBillList(t.db(), QStringLiteral("B1"), all).size();
    FillBillListGrid(list, LoadBillList(t.db(), QStringLiteral("B1"), all), BillLegendColor);
    QCOMPARE(list.Rows(), 1 + longer);
    // Puts the current cell on row 5. The refill must move it back to the header row, or it would
    // point past the shorter list.
    list.setRow(5);
    list.setCol(2);
    // The Issued filter keeps three of the seven bills.
    const BillList shorter = LoadBillList(t.db(), QStringLiteral("B1"), used);
    QVERIFY(shorter.size() < longer);
    FillBillListGrid(list, LoadBillList(t.db(), QStringLiteral("B1"), used), BillLegendColor);
    QCOMPARE(list.Rows(), 1 + shorter.size());
    QCOMPARE(list.Row(), 0);
    // Every row of the shorter list must hold its own texts, ID and colour, and column 0 must have
    // no colour. Anything left over from the longer fill would show up here.
    for (int i = 0; i < shorter.size(); ++i) {
        const BillListRow r = shorter.at(i);
        QCOMPARE(list.TextMatrix(i + 1, 0), QString::number(i + 1));
        QCOMPARE(list.TextMatrix(i + 1, 1), r.numberCell);
        QCOMPARE(list.TextMatrix(i + 1, 2), r.stateCell);
        QCOMPARE(list.RowDataValue(i + 1).toLongLong(), r.id);
        QCOMPARE(list.CellBackColor(i + 1, 1), BillLegendColor(r.legend));
        QCOMPARE(list.CellBackColor(i + 1, 0), QColor());
    }
}

void TestBillBrowser::listMadeWhenReadEqualsListMadeAtOnce_data()
{
    // Ten cases: the bare grid and the real window, each read forwards, backwards, shuffled,
    // through the state list first, or after a paint.
    QTest::addColumn<bool>("window");
    QTest::addColumn<QString>("order");
    for (const bool window : {false, true})
        for (const char *order : {"forwards", "backwards", "shuffled", "state list first", "painted first"})
            QTest::addRow("%s, %s", window ? "window" : "grid", order) << window << QString::fromLatin1(order);
}

void TestBillBrowser::listMadeWhenReadEqualsListMadeAtOnce()
{
    // The list's rows are made when painted or read; whatever reads them first, in whatever order, finds the texts,
    // colours, row data and number column width of the same list made at once.
    QFETCH(bool, window);
    QFETCH(QString, order);
    // Kept in the member so that cleanup closes the window before the database goes away.
    m_seed = std::make_unique<TestDatabase>();
    addFilterFixture(*m_seed);
    addEveryStateBook(*m_seed);
    ScriptedPrompter prompter;
    // In the grid case the list is a view of its own, outside any window. In the window case, view
    // and list are switched to the window's list below.
    FlexGridView ownView; // the grid's own view, outside the window
    FlexGridView *view = &ownView;
    FlexGridModel *list = ownView.grid();
    std::function<QColor(BillLegend)> legendColor = BillLegendColor;
    // 300 twips is narrower than any number here, so the widening must happen, and the test checks
    // that it does.
    int numberWidth = 300; // narrower than any number
    if (window) {
        // Opened on a book without bills, then 刷新 on B3: the column starts as the format makes it.
        m_seed->installAsSession();
        FrmBillBrowser::ShowForBook(QStringLiteral("B4"), false);
        FrmBillBrowser *w = FrmBillBrowser::openInstance();
        QVERIFY(w);
        view = child<FlexGridView>(w, QStringLiteral("MSFlexGrid3"));
        list = view->grid();
        QCOMPARE(list->Rows(), 1);
        numberWidth = list->ColWidth(1);
        // Indexed by int(legend): index 0 is the default colour for BillLegend::None, and the rest
        // are the window's legend label backgrounds. The oracle is then coloured exactly as the
        // window shows its legend.
        const QColor colours[] = {QColor(),
                                  child<QLabel>(w, QStringLiteral("Label1_15"))->palette().color(QPalette::Window),
                                  child<QLabel>(w, QStringLiteral("Label1_16"))->palette().color(QPalette::Window),
                                  child<QLabel>(w, QStringLiteral("Label1_17"))->palette().color(QPalette::Window)};
        legendColor = [colours](BillLegend l) { return colours[int(l)]; };
        // Types B3 and presses 刷新, which reloads the list from the typed book.
        child<QLineEdit>(w, QStringLiteral("Text1"))->setText(QStringLiteral("B3"));
        child<QPushButton>(w, QStringLiteral("Command2"))->click();
    } else {
        list->setCols(3);
        list->setColWidth(1, numberWidth);
        const BillFilterCondition all = *BuildBillFilter(BillFilter::All, {}, {}, dialectOf(m_seed->db()));
        // The grid case fills directly, the same way the window fills its list.
        FillBillListGrid(*list, LoadBillList(m_seed->db(), QStringLiteral("B3"), all), BillLegendColor);
    }
    // Any message shown so far fails the test and prints its texts.
    QVERIFY2(prompter.records.isEmpty(), qPrintable(prompter.texts().join(QLatin1Char('\n'))));
    FlexGridModel want;
    // The oracle is widened with the list's own text measure, so both widths come from the same
    // font.
    fillMadeAtOnce(want, m_seed->db(), numberWidth, legendColor, gridTextWidthMeasure(*list));
    // 729 bills from the loops, the 25-digit and the ideograph bills, and the header: 3 × 3 × 3 ×
    // 3 × 9 + 3 = 732 rows.
    QCOMPARE(want.Rows(), 3 * 3 * 3 * 3 * 9 + 3);
    QCOMPARE(list->Rows(), want.Rows());
    // The width already matches before any row is read, so the widths come from the values and not
    // from rows made later.
    QCOMPARE(list->ColWidth(1), want.ColWidth(1));
    QVERIFY(list->ColWidth(1) > numberWidth);
    // Nothing has asked for a cell yet, so the rows are still waiting to be made.
    QVERIFY(list->hasDeferredRows()); // nothing has read the rows yet

    QList<int> rows;
    for (int r = 1; r < want.Rows(); ++r)
        rows << r;
    if (order == QLatin1String("backwards"))
        std::reverse(rows.begin(), rows.end());
    if (order == QLatin1String("shuffled") || order == QLatin1String("painted first")) {
        // A fixed seed shuffles the rows the same way on every run, so a failure can be repeated.
        std::mt19937 random(20240305);
        std::shuffle(rows.begin(), rows.end(), random);
    }
    if (order == QLatin1String("state list first")) {
        // Building the state list reads every row, before any cell is read one by one.
        const BillStateList got = BillStateListFromGrid(*list);
        QCOMPARE(got.rows, BillStateListFromGrid(want).rows);
    }
    if (order == QLatin1String("painted first")) {
        // Grabbing the view paints it at 600 × 300. That makes only the rows visible in that area,
        // so deferred rows remain afterwards.
        view->resize(600, 300);
        QVERIFY(!view->grab().isNull());
        QVERIFY(list->hasDeferredRows()); // the paint made the rows it shows, not every row
    }
    // Texts, colours and row data of every row, in the chosen order, must equal the oracle's.
    for (const int r : std::as_const(rows)) {
        for (int c = 0; c < 3; ++c) {
            QCOMPARE(list->TextMatrix(r, c), want.TextMatrix(r, c));
            QCOMPARE(list->CellBackColor(r, c), want.CellBackColor(r, c));
        }
        QCOMPARE(list->RowDataValue(r), want.RowDataValue(r));
    }
    // Once every row has been read, none is left deferred.
    QVERIFY(!list->hasDeferredRows());
    QCOMPARE(BillStateListFromGrid(*list).rows, BillStateListFromGrid(want).rows);
}

void TestBillBrowser::boundValuesStayValues()
{
    TestDatabase t;
    addFilterFixture(t);
    const BillFilterCondition all = *BuildBillFilter(BillFilter::All, {}, {}, dialectOf(t.db()));
    // Quotes and SQL in a typed book number are only a number that matches no book.
    for (const QString &typed : {QStringLiteral("B1' OR '1'='1"), QStringLiteral("B1'; DELETE FROM 票据; --")}) {
        QVERIFY(!LoadBrowserBookType(t.db(), typed));
        QVERIFY(LoadBillList(t.db(), typed, all).isEmpty());
        QCOMPARE(LoadBillDetails(t.db(), typed, all).rows(), 0);
    }
    // Still the fixture's eight bills, so the text with DELETE never ran as a statement.
    QCOMPARE(t.scalar(QStringLiteral("SELECT COUNT(*) FROM 票据")).toInt(), 8);
    // Trailing blanks do not count, as on the server; the letter case does not either.
    QVERIFY(LoadBrowserBookType(t.db(), QStringLiteral("b1  ")));
    QCOMPARE(LoadBillList(t.db(), QStringLiteral("B1 "), all).size(), 7);
    // Only known item columns reach the statement.
    QVERIFY_THROWS_EXCEPTION(DbError, LoadClickedBill(t.db(), 1, {QStringLiteral("品名 FROM 票据 --")}));
}

void TestBillBrowser::bookType_data()
{
    QTest::addColumn<QString>("book");
    QTest::addColumn<bool>("found");
    QTest::addColumn<bool>("fixed");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("captions");

    // Book CF's type ZS is a custom format with 票据管理 1. It gives five item columns, text columns
    // aligned left with "<" and number columns right with ">".
    QTest::newRow("custom format") << "CF" << true << false << QStringList{"项目", "摘要", "数量", "单价", "金额"}
                                   << "<项目     |<摘要     |>数量  |>单价  |>金额      |"
                                   << "";
    // For 品名, Null means shown. 单位 at 1 is shown. The other columns are 0 or Null, and for them
    // Null means hidden.
    QTest::newRow("品名 Null shows it") << "PN" << true << false << QStringList{"品名", "单位"}
                                        << "^品名                       |^单位|"
                                        << "";
    QTest::newRow("品名 0 and the rest Null") << "P0" << true << false << QStringList{} << ""
                                              << "";
    // A fixed-value type: 品名 and 金额 are its item columns. The captions combine 定额 with its
    // category, and the face value with 元.
    QTest::newRow("fixed value") << "DE" << true << true << QStringList{"品名", "金额"}
                                 << "^品名                       |>金额      |"
                                 << "定额停车/12.5元";
    // With the category and face value both Null, the captions fall back to 定额 alone and 0元.
    QTest::newRow("fixed value, face value and category Null")
        << "FN" << true << true << QStringList{"品名"} << "^品名                       |"
        << "定额/0元";
    QTest::newRow("no such book") << "XX" << false << false << QStringList{} << ""
                                  << "";
    // The book's type YS is only a custom format with 票据管理 0, and there is no type row for it, so
    // the book counts as not found.
    QTest::newRow("book of an unknown type") << "UT" << false << false << QStringList{} << ""
                                             << "";
}

void TestBillBrowser::bookType()
{
    QFETCH(QString, book);
    QFETCH(bool, found);
    QFETCH(bool, fixed);
    QFETCH(QStringList, columns);
    QFETCH(QString, format);
    QFETCH(QString, captions);

    TestDatabase t;
    // The type rows behind books PN, P0 and DE. Each item flag is 1, 0 or Null, to show how every
    // value is read.
    t.exec(
        QStringLiteral("INSERT INTO 票据类型 (票据类型代号, 票据类型, 类别, 定额, 面值, 品名, 规格, 项目, 摘要, 单位,"
                       " 数量, 单价, 金额) VALUES"
                       " ('TPN', 'a', 'x', 0, NULL, NULL, 0, 0, 0, 1, 0, NULL, NULL),"
                       " ('TP0', 'b', 'x', 0, NULL, 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL),"
                       " ('TDE', 'c', '停车', 1, 12.50, 1, 0, 0, 0, 0, 0, 0, 1)"));
    t.exec(QStringLiteral(
        "INSERT INTO 票据类型 (票据类型代号, 票据类型, 类别, 定额, 面值, 品名) VALUES ('TFN', 'd', NULL, 1, NULL, 1)"));
    // Two custom formats. ZS has 票据管理 1 and is used by book CF. YS has 0 and is used by book UT.
    t.exec(QStringLiteral(
        "INSERT INTO 票据自定义格式 (格式名称, 编号字, 票据管理) VALUES ('套打', 'ZS', 1), ('白纸', 'YS', 0)"));
    t.exec(QStringLiteral(
        "INSERT INTO 票据入库单 (入库单编号, 票据类型编号) VALUES ('CF', 'ZS'), ('PN', 'TPN'), ('P0', 'TP0'),"
        " ('DE', 'TDE'), ('FN', 'TFN'), ('UT', 'YS')"));

    const std::optional<BrowserBookType> type = LoadBrowserBookType(t.db(), book);
    QCOMPARE(bool(type), found);
    if (!type)
        return;
    QCOMPARE(type->fixedDenomination, fixed);
    QCOMPARE(type->itemColumns, columns);
    QCOMPARE(ItemGridFormat(type->itemColumns), format);
    // The two captions are compared joined by "/", and only for cases that list an expected
    // caption.
    if (!captions.isEmpty())
        QCOMPARE(FixedValueCaption(*type) + QLatin1Char('/') + FaceValueCaption(*type), captions);
    if (book == QLatin1String("CF"))
        QCOMPARE(type->category, QStringLiteral("收据"));

    // The grid the format makes: one column per item and a trailing one without header.
    FlexGridModel grid;
    // No fixed columns and one column to start; setFormatString then decides the column count from
    // the format.
    grid.setFixedCols(0);
    grid.setCols(1);
    grid.setRows(1);
    grid.setFormatString(format);
    if (!columns.isEmpty()) {
        // One column per item plus a trailing one with an empty header, which comes from the "|"
        // that ends the format.
        QCOMPARE(grid.Cols(), int(columns.size()) + 1);
        for (int c = 0; c < columns.size(); ++c)
            QCOMPARE(grid.TextMatrix(0, c), columns.at(c));
        QCOMPARE(grid.TextMatrix(0, grid.Cols() - 1), QString());
    }
}

void TestBillBrowser::clickedBill()
{
    // The demo data holds the custom-format book ZS-2024-01 and the electronic invoice book used
    // below.
    TestDatabase t(TestDatabase::DemoSeed);
    const QStringList columns{QStringLiteral("项目"), QStringLiteral("摘要"), QStringLiteral("数量"),
                              QStringLiteral("单价"), QStringLiteral("金额")};
    const qint64 id =
        t.scalar(QStringLiteral("SELECT ID FROM 票据 WHERE 入库单编号 = 'ZS-2024-01' AND 票据编号 = '0000101'"))
            .toLongLong();
    // The five item columns are passed in the grid's order; each item line comes back in that same
    // order.
    const ClickedBill bill = LoadClickedBill(t.db(), id, columns);
    QVERIFY(bill.found);
    QCOMPARE(bill.payer, QStringLiteral("梁文"));
    // The issue date is cut to the day, and the total "120" is shown without decimals.
    QCOMPARE(bill.issueDate, QStringLiteral("2024-03-07"));
    QCOMPARE(bill.department, QStringLiteral("阳光花园管理处"));
    QCOMPARE(bill.issuer, QStringLiteral("孙丽"));
    QCOMPARE(bill.total, QStringLiteral("120"));
    QCOMPARE(bill.items.size(), 1);
    QCOMPARE(bill.items.first(), (QStringList{"公共能耗费", "202401-202406", "6", "20", "120"}));

    // The electronic invoice has two lines; a bill whose department is unknown shows nothing; a blank bill neither.
    const qint64 invoice =
        t.scalar(QStringLiteral("SELECT ID FROM 票据 WHERE 入库单编号 = '044031900111'")).toLongLong();
    QCOMPARE(LoadClickedBill(t.db(), invoice, columns).items.size(), 2);
    // A department number that matches no department makes the whole bill not found, not shown
    // with an empty department.
    t.exec(QStringLiteral("UPDATE 票据 SET 开票部门编号 = 'NONE' WHERE ID = ?"), {invoice});
    QVERIFY(!LoadClickedBill(t.db(), invoice, columns).found);
    const qint64 blank =
        t.scalar(QStringLiteral("SELECT ID FROM 票据 WHERE 入库单编号 = 'ZS-2024-01' AND 票据编号 = '0000102'"))
            .toLongLong();
    // A blank bill (0000102) has nothing to show, so it is not found either.
    QVERIFY(!LoadClickedBill(t.db(), blank, columns).found);
}

void TestBillBrowser::summaryWraps_data()
{
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("taller");
    const QString longText = QStringLiteral("2024年1月,2024年2月,2024年3月,2024年4月,2024年5月,2024年6月,2024年7月");
    QString wide = longText;
    // The expected wrapped text: each ASCII comma becomes the full-width comma U+FF0C.
    wide.replace(QLatin1Char(','), QChar(0xFF0C));
    // A short summary keeps its ASCII commas and the default row height.
    QTest::newRow("fits: keeps its commas") << "1月,2月"
                                            << "1月,2月" << false;
    QTest::newRow("too wide: full-width commas, taller row") << longText << wide << true;
}

void TestBillBrowser::summaryWraps()
{
    QFETCH(QString, summary);
    QFETCH(QString, shown);
    QFETCH(bool, taller);

    FlexGridModel grid;
    grid.setFixedCols(0);
    grid.setCols(1);
    grid.setRows(1);
    // Three item columns: 项目, 摘要 and 金额, plus the trailing column.
    grid.setFormatString(ItemGridFormat({QStringLiteral("项目"), QStringLiteral("摘要"), QStringLiteral("金额")}));
    const int gridWidth = 5000;
    // The columns share a width of 5000 twips; the test expects the three columns plus 300 to add
    // up to exactly that.
    FillItemGrid(grid, {{QStringLiteral("物业管理费"), summary, QStringLiteral("120")}}, 1, gridWidth, 300);

    QCOMPARE(grid.Rows(), 2);
    QCOMPARE(grid.TextMatrix(1, 1), shown);
    QCOMPARE(grid.RowHeight(1) > grid.defaultRowHeight(), taller);
    // The summary takes the rest of the width; the other columns fit their texts; the trailing one stays hidden.
    QCOMPARE(grid.ColWidth(0) + grid.ColWidth(1) + grid.ColWidth(2) + 300, gridWidth);
    // Each text column is at least its text plus 90 twips of margin; the −1 allows for rounding.
    QVERIFY(grid.ColWidth(0) >= grid.textWidthTwips(QStringLiteral("物业管理费")) + 90 - 1);
    QCOMPARE(grid.ColWidth(3), 0);

    // No item line: one empty row.
    FillItemGrid(grid, {}, 1, gridWidth, 300);
    QCOMPARE(grid.Rows(), 2);
    QCOMPARE(grid.TextMatrix(1, 0), QString());
}

void TestBillBrowser::detailedListOfSeed()
{
    TestDatabase t(TestDatabase::DemoSeed);
    const BillFilterCondition all = *BuildBillFilter(BillFilter::All, {}, {}, dialectOf(t.db()));
    // Book 2024-00000008 of the demo data has ten bills.
    const QList<QStringList> rows = GridRowsLists(LoadBillDetails(t.db(), QStringLiteral("2024-00000008"), all));
    QCOMPARE(rows.size(), 10);
    // A full detailed row: sequence, number, payer, amount, issue date, payment date, department,
    // payee, return date, void date, and the state text in parentheses after a blank.
    QCOMPARE(rows.at(0), (QStringList{"1", "00000061", "宋佳", "420", "2024-04-08", "2024-04-08", "翠湖苑管理处",
                                      "王强", "", "", " (已使用收款凭证未提交)"}));
    // Row 1 is an exchanged bill, so its state comes from the exchange voucher.
    QCOMPARE(rows.at(1).at(10), QStringLiteral(" (已使用审批中)")); // exchanged: the exchange voucher
    QCOMPARE(rows.at(3).at(8), QStringLiteral("2024-04-18"));       // taken back
    // Row 4 is voided: its void date keeps its time, and its text is 已作废 followed by the voucher
    // part.
    QCOMPARE(rows.at(4).mid(9), (QStringList{"2024-04-16 10:05:00", " (已作废未获取凭证)"}));
    QCOMPARE(rows.at(5).at(10), QStringLiteral(" (未使用未获取凭证)"));
}

void TestBillBrowser::detailedListStatesAsTheirValuesSay()
{
    // Every payment voucher beside every exchange, in several states, in one book: each row's state text is the one
    // its own values make, however the rows before it were.
    TestDatabase t;
    addFilterFixture(t);
    // Vouchers N (nothing set), S (submitted), B (decision date of blanks), A (approved), R
    // (rejected), U (approval Null) and T (approval stored as the text 'true').
    t.exec(QStringLiteral("INSERT INTO 收入凭证 (凭证编号, 交审日期, 审批日期, 审批同意) VALUES"
                          " ('N', NULL, NULL, NULL), ('S', '2024-03-05', NULL, NULL), ('B', '2024-03-05', ' ', 1),"
                          " ('A', '2024-03-05', '2024-03-06', 1), ('R', '2024-03-05', '2024-03-06', 0),"
                          " ('U', '2024-03-05', '2024-03-06', NULL), ('T', '2024-03-05', '2024-03-06', 'true')"));
    // The voucher choices also include none, blanks, and a number with no voucher row.
    const QVariantList vouchers{QVariant(), "  ", "N", "S", "B", "A", "R", "U", "T", "missing"};
    const QVariantList exchangeDays{QVariant(), " ", dt("2024-03-07 00:00:00")};
    struct Dates {
        const char *issued, *paid, *voided, *writtenOff;
    };
    // Five date sets: blank, used, pre-issued, voided, and written off.
    const Dates states[] = {{nullptr, nullptr, nullptr, nullptr},
                            {"2024-03-05 10:00:00", "2024-03-05 10:00:00", nullptr, nullptr},
                            {"2024-03-05 10:00:00", nullptr, nullptr, nullptr},
                            {"2024-03-05 10:00:00", "2024-03-05 10:00:00", "2024-03-06 00:00:00", nullptr},
                            {"2024-03-05 10:00:00", "2024-03-05 10:00:00", nullptr, "2024-03-31 00:00:00"}};
    const QString bill =
        QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号, 开票日期, 收款日期, 作废日期, 核销日期,"
                       " 收款凭证编号, 内换日期, 内换凭证编号) VALUES ('B1', ?, ?, ?, ?, ?, ?, ?, ?)");
    // 5 × 10 × 3 × 10 = 1500 bills, inserted inside one transaction so they are committed once
    // instead of 1500 times.
    int n = 0;
    t.exec(QStringLiteral("BEGIN"));
    for (const Dates &d : states)
        for (const QVariant &payment : vouchers)
            for (const QVariant &day : exchangeDays)
                for (const QVariant &exchange : vouchers)
                    t.exec(bill, {QStringLiteral("X%1").arg(n++, 5, 10, QLatin1Char('0')), dt(d.issued), dt(d.paid),
                                  dt(d.voided), dt(d.writtenOff), payment, day, exchange});
    t.exec(QStringLiteral("COMMIT"));

    const BillFilterCondition all = *BuildBillFilter(BillFilter::All, {}, {}, dialectOf(t.db()));
    const GridRows rows = LoadBillDetails(t.db(), QStringLiteral("B1"), all);
    QSqlQuery q(t.db());
    // The oracle joins the voucher table twice: v for the payment voucher and x for the exchange
    // voucher.
    QVERIFY(q.exec(
        QStringLiteral("SELECT 票据.核销日期, 票据.作废日期, 票据.开票日期, 票据.收款日期, 票据.内换日期,"
                       " v.凭证编号, v.交审日期, v.审批日期, v.审批同意, x.凭证编号, x.交审日期, x.审批日期, x.审批同意"
                       " FROM 票据 LEFT JOIN 收入凭证 v ON 票据.收款凭证编号 = v.凭证编号"
                       " LEFT JOIN 收入凭证 x ON 票据.内换凭证编号 = x.凭证编号 WHERE 票据.入库单编号 = 'B1' ORDER BY "
                       "票据.票据编号")));
    int row = 0;
    for (; q.next(); ++row) {
        QVERIFY(row < rows.rows());
        // The bill state is derived from the four dates in the order write-off, void, issue,
        // payment, the same order DeriveBillState takes them.
        const QString state = DeriveBillState(q.value(0), q.value(1), q.value(2), q.value(3));
        const BillVoucherColumns payment{q.value(5), q.value(6), q.value(7), q.value(8)};
        const BillVoucherColumns exchange{q.value(9), q.value(10), q.value(11), q.value(12)};
        QCOMPARE(rows.text(row, 10), DetailStateText(state, payment, q.value(4), exchange));
    }
    QCOMPARE(row, rows.rows());
    // Row counts the seven fixture bills too, so it ends at 1507, above the 1500 made here.
    QVERIFY(row > n);
}

void TestBillBrowser::dateTextEmptyExactlyWhenNotSet_data()
{
    // The detailed list takes whether a day is set from its shown text.
    QTest::addColumn<QVariant>("value");
    // The detailed list decides whether a day is set from its shown text. For each value, an empty
    // text must go together with Db::isBlank, including for numbers, "x" and an invalid date-time.
    QTest::newRow("null") << QVariant();
    QTest::newRow("null text") << QVariant(QMetaType::fromType<QString>());
    QTest::newRow("empty") << QVariant(QString(""));
    QTest::newRow("blanks") << QVariant(QString(" \t "));
    QTest::newRow("day") << QVariant(QString("2024-03-05"));
    QTest::newRow("midnight") << QVariant(QString("2024-03-05 00:00:00"));
    QTest::newRow("blanks around") << QVariant(QString("  2024-03-05 10:00:00 "));
    QTest::newRow("no date") << QVariant(QString("x"));
    QTest::newRow("whole number") << QVariant(qint64(0));
    QTest::newRow("real") << QVariant(0.5);
    QTest::newRow("date-time") << QVariant(QDateTime(QDate(2024, 3, 5), QTime(10, 0)));
    QTest::newRow("no date-time") << QVariant(QDateTime());
}

void TestBillBrowser::dateTextEmptyExactlyWhenNotSet()
{
    QFETCH(QVariant, value);
    QCOMPARE(DateText(value).isEmpty(), Db::isBlank(value));
}

void TestBillBrowser::detailedListWidthsNotedWhileRead()
{
    // A book of more than a few hundred bills, its widest texts past the first batch of rows: the columns come out
    // as wide whether the widths are noted while the rows are read or measured in the filled grid, over two
    // refills (columns never narrow), and a hidden column stays hidden.
    TestDatabase t;
    addFilterFixture(t);
    // Even i are used bills with a payer, an amount and dates. Odd i are blank, with a Null payer
    // and an amount of 0.
    const QString bill = QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号, 付款人, 金额, 开票日期, 收款日期,"
                                        " 作废日期) VALUES ('B1', ?, ?, ?, ?, ?, ?)");
    t.exec(QStringLiteral("BEGIN"));
    for (int i = 0; i < 1300; ++i) {
        const bool used = i % 2 == 0;
        // The widest payers are at i = 1100 and i = 900, both even so both used, and both far past
        // the first batch of rows read.
        const QString payer = i == 1100 ? QStringLiteral("翠湖苑管理处第十二栋一单元全体业主委员会")
                              : i == 900 ? QStringLiteral("Wide Latin Payer Name, Flat 12")
                                         : QStringLiteral("业主%1").arg(i % 37);
        // i = 1200 has a number 16 digits wide, so the number column widens late as well.
        t.exec(bill, {QStringLiteral("%1").arg(1000 + i, i == 1200 ? 16 : 8, 10, QLatin1Char('0')),
                      used ? QVariant(payer) : QVariant(), used ? QVariant(120.5 + i % 3) : QVariant(0),
                      used ? dt("2024-11-05 00:00:00") : QVariant(), used ? dt("2024-11-05 08:30:00") : QVariant(),
                      i % 97 == 5 ? dt("2024-12-01 00:00:00") : QVariant()});
    }
    t.exec(QStringLiteral("COMMIT"));
    const auto detailGrid = [](FlexGridModel &grid) {
        // The detailed list's eleven columns, with widths from their padded headings.
        grid.setFormatString(QStringLiteral(
            "<序 |<票据号码  |<付款人               |>付款金额|<开票日期  |<收款日期  |<收款部门     |<收款人 |"
            "<退票日期  |<作废日期  |<票据状态            "));
        grid.setFixedRows(1);
        grid.setFixedCols(2);
        grid.setRows(1);
        // Column 7 is hidden at width 0 and must stay so. Column 8 starts at 100 and, since no
        // bill has a return date, only its heading can widen it.
        grid.setColWidth(7, 0);
        grid.setColWidth(8, 100); // no bill was taken back: the heading alone widens it
    };
    FlexGridModel measured, noted;
    detailGrid(measured);
    detailGrid(noted);
    const BillFilterCondition all = *BuildBillFilter(BillFilter::All, {}, {}, dialectOf(t.db()));
    const BillFilterCondition issued = *BuildBillFilter(BillFilter::Issued, {}, {}, dialectOf(t.db()));
    // Issued first, then All. The second refill must not narrow any column the first one widened.
    for (const BillFilterCondition &filter : {issued, all}) {
        FillBillDetailGrid(measured, LoadBillDetails(t.db(), QStringLiteral("B1"), filter));
        // Start widths are taken from the grid, noted while the rows are read, and then given to
        // the fill. The measured grid instead measures its filled cells.
        ListWidths widths = BillDetailWidths(noted);
        FillBillDetailGrid(noted, LoadBillDetails(t.db(), QStringLiteral("B1"), filter, &widths), widths);
        QCOMPARE(noted.Rows(), measured.Rows());
        // 643 issued rows plus the header, and more again for All.
        QVERIFY(noted.Rows() > 600);
        for (int c = 0; c < measured.Cols(); ++c) {
            QCOMPARE(noted.ColWidth(c), measured.ColWidth(c));
            for (int r = 0; r < measured.Rows(); ++r)
                QCOMPARE(noted.cellText(r, c), measured.cellText(r, c));
        }
    }
    QCOMPARE(noted.ColWidth(7), 0);
    QVERIFY(noted.ColWidth(8) > 100);
    QVERIFY(noted.ColWidth(2) > noted.textWidthTwips(QStringLiteral("付款人               ")));
    QVERIFY(noted.ColWidth(1) > noted.textWidthTwips(QStringLiteral("票据号码  ")));
}

void TestBillBrowser::detailedListMadeWhenReadIsTheListMadeAtOnce_data()
{
    QTest::addColumn<BillFilter>("filter");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("bills");
    // Whether each bill gets an issue time of its own instead of cycling through the shared days.
    QTest::addColumn<bool>("ownTimes"); // each bill issued at a time of its own
    QTest::newRow("every bill") << BillFilter::All << QString() << QString() << 900 << false;
    QTest::newRow("issued bills") << BillFilter::Issued << QString() << QString() << 900 << false;
    QTest::newRow("issued on some days") << BillFilter::ByIssueDate << QStringLiteral("2024-03-05")
                                         << QStringLiteral("2024-03-06") << 900 << false;
    QTest::newRow("no bill") << BillFilter::ByIssueDate << QStringLiteral("2020-01-01") << QStringLiteral("2020-01-02")
                             << 900 << false;
    // More distinct issue times than a column of the kept rows tells apart in its narrow form, the first of them
    // before it widens.
    QTest::newRow("issue times of their own") << BillFilter::All << QString() << QString() << 70000 << true;
}

void TestBillBrowser::detailedListMadeWhenReadIsTheListMadeAtOnce()
{
    // A book whose every column takes each kind of its values, the kinds cycling at different paces so that they
    // meet in many ways and a column's texts come back after several others: the list whose texts are made as its
    // rows are painted is the list made at once, cell for cell, whatever order its rows are read in, and the widths
    // noted as its rows are read are those measured in the filled grid. Every column grows past its starting width,
    // so a column whose texts were not noted stays behind.
    QFETCH(BillFilter, filter);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(int, bills);
    QFETCH(bool, ownTimes);
    TestDatabase t;
    addFilterFixture(t);
    // Departments: D3 has a Null name and D4 an empty one. Bills also use D9, which has no row.
    t.exec(QStringLiteral("INSERT INTO 职能部门new (职能部门编号, 职能部门名称) VALUES ('D1', '翠湖苑管理处'),"
                          " ('D2', 'Riverside Estate Management Office'), ('D3', NULL), ('D4', '')"));
    // Vouchers S (submitted), A (approved), R (rejected) and N (nothing set).
    t.exec(QStringLiteral("INSERT INTO 收入凭证 (凭证编号, 交审日期, 审批日期, 审批同意) VALUES"
                          " ('S', '2024-03-05', NULL, NULL), ('A', '2024-03-05', '2024-03-06', 1),"
                          " ('R', '2024-03-05', '2024-03-06', 0), ('N', NULL, NULL, NULL)"));
    const QVariantList payers{QVariant(),
                              "",
                              "宋佳",
                              "Wide Latin Payer Name, Flat 12",
                              "业主 12-3",
                              "  ",
                              "翠湖苑第十二栋一单元全体业主委员会"};
    const QVariantList amounts{QVariant(), 0, 120, 120.5, 0.05, "1234567.89", -3.5, 99999999.99, "12.50"};
    const QVariantList days{QVariant(),
                            dt("2024-03-05 00:00:00"),
                            dt("2024-03-05 10:05:00"),
                            dt("2024-03-06"),
                            dt("   "),
                            dt("2024-03-06 23:59:59"),
                            dt("")};
    const QVariantList departments{QVariant(), "D1", "D2", "D3", "D4", "D9"};
    const QVariantList payees{QVariant(), "张三", "Cashier Li Si of the Front Desk", ""};
    const QVariantList returned{QVariant(), QVariant(), dt("2024-04-18"), dt("2024-04-18 16:30:00")};
    const QVariantList voided{QVariant(), QVariant(), QVariant(), dt("2024-03-07 00:00:00"), dt("2024-03-16 10:05:00")};
    const QVariantList writtenOff{QVariant(), QVariant(), QVariant(), QVariant(), dt("2024-03-31 00:00:00")};
    const QVariantList vouchers{QVariant(), "S", "A", "R", "N", "missing", " "};
    const QVariantList exchangeDays{QVariant(), QVariant(), dt("2024-03-08 00:00:00")};
    const QString bill = QStringLiteral(
        "INSERT INTO 票据 (入库单编号, 票据编号, 付款人, 金额, 开票日期, 收款日期, 开票部门编号, 收款人, 退票日期,"
        " 作废日期, 核销日期, 收款凭证编号, 内换日期, 内换凭证编号) VALUES ('B1', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
        "?)");
    // Picks values[(i / pace) % size]. For example, amounts at pace 2 give i = 5 → (5 / 2) % 9 = 2
    // → 120. Lists of different sizes and paces meet in many combinations across the bills.
    const auto of = [](const QVariantList &values, int i, int pace) { return values.at((i / pace) % values.size()); };
    t.exec(QStringLiteral("BEGIN"));
    const QDateTime first(QDate(2024, 3, 5), QTime(0, 0));
    QSqlQuery q(t.db());
    // Prepared once and reused, so each bill only binds new values and executes.
    q.prepare(bill);
    for (int i = 0; i < bills; ++i) {
        // Bill 701 gets a 20-digit number, making the number column widen partway through the
        // list.
        q.addBindValue(QStringLiteral("%1").arg(2000 + i, i == 701 ? 20 : 8, 10, QLatin1Char('0')));
        const QVariant issued = ownTimes ? QVariant(first.addSecs(i).toString(u"yyyy-MM-dd hh:mm:ss")) : of(days, i, 1);
        // Bound in the statement's column order: payer, amount, issue, payment, department, payee,
        // return, void, write-off, voucher, exchange date, exchange voucher.
        for (const QVariant &v : {of(payers, i, 1), of(amounts, i, 2), issued, of(days, i, 3), of(departments, i, 1),
                                  of(payees, i, 2), of(returned, i, 1), of(voided, i, 1), of(writtenOff, i, 7),
                                  of(vouchers, i, 1), of(exchangeDays, i, 5), of(vouchers, i, 11)})
            q.addBindValue(v);
        // A failed insert stops the test with the database's own error text.
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }
    t.exec(QStringLiteral("COMMIT"));

    // The grids start with their columns narrower than any text and without headings, so that only the rows widen
    // them.
    const auto detailGrid = [](FlexGridModel &grid) {
        // Eleven columns at 10 twips with no headings, so any width beyond 10 can only come from
        // row texts.
        grid.setCols(11);
        grid.setFixedRows(1);
        grid.setFixedCols(2);
        grid.setRows(1);
        for (int c = 0; c < grid.Cols(); ++c)
            grid.setColWidth(c, 10);
    };
    const std::optional<BillFilterCondition> condition = BuildBillFilter(filter, from, to, dialectOf(t.db()));
    QVERIFY(condition);
    FlexGridModel atOnce, whenRead;
    detailGrid(atOnce);
    detailGrid(whenRead);
    // The oracle fills the grid by hand, in full, at once.
    FillBillDetailsByHand(atOnce, t.db(), QStringLiteral("B1"), *condition);
    // The rows-on-read list notes its widths while LoadBillDetails reads the rows.
    ListWidths widths = BillDetailWidths(whenRead);
    FillBillDetailGrid(whenRead, LoadBillDetails(t.db(), QStringLiteral("B1"), *condition, &widths), widths);

    QCOMPARE(whenRead.Rows(), atOnce.Rows());
    // The last rows first: a row's texts do not hang on the rows made before it.
    for (int r = whenRead.Rows() - 1; r >= 1; --r)
        for (int c = 0; c < whenRead.Cols(); ++c)
            QCOMPARE(whenRead.cellText(r, c), atOnce.cellText(r, c));
    for (int c = 0; c < whenRead.Cols(); ++c) {
        QCOMPARE(whenRead.ColWidth(c), atOnce.ColWidth(c));
        bool texts = false;
        for (int r = 1; r < atOnce.Rows() && !texts; ++r)
            texts = !atOnce.cellText(r, c).isEmpty();
        // A column ends wider than 10 exactly when some row has text in it; a column with no texts
        // stays at its start width.
        QCOMPARE(atOnce.ColWidth(c) > 10, texts);
    }
    // Only the full list of the cycling book is sure to hold every state. The date filters and the
    // own-times book narrow it.
    if (filter == BillFilter::All && !ownTimes) {
        // The book holds what the list must tell apart: each state and voucher text, and empty payers.
        QSet<QString> states;
        int emptyPayers = 0;
        for (int r = 1; r < atOnce.Rows(); ++r) {
            states << atOnce.cellText(r, 10);
            emptyPayers += atOnce.cellText(r, 2).isEmpty();
        }
        // A state counts as present when some state cell contains it, because each cell also
        // carries its voucher part.
        for (const char *state : {"未使用未获取凭证", "已使用收款凭证未提交", "已使用审批中", "已使用审批通过",
                                  "已使用审批未通过", "已作废未获取凭证", "已核销", "预开"})
            QVERIFY2(std::any_of(states.cbegin(), states.cend(),
                                 [state](const QString &s) { return s.contains(QString::fromUtf8(state)); }),
                     state);
        QVERIFY(emptyPayers > 0);
    }
}

// ---------------------------------------------------------------------------------------------------------------

void TestBillBrowser::stateListOfOneBill()
{
    // The demo book's bill under approval, alone in the list through the issue-day filter.
    TestDatabase t(TestDatabase::DemoSeed);
    // A one-day filter for 2024-03-08 leaves a single bill, the one under approval.
    const BillFilterCondition day = *BuildBillFilter(BillFilter::ByIssueDate, QStringLiteral("2024-03-08"),
                                                     QStringLiteral("2024-03-08"), dialectOf(t.db()));
    FlexGridModel list;
    // A sequence column, then 票据编号 padded with 36 blanks to set its width, then a trailing column.
    list.setFormatString(QStringLiteral("序  |<票据编号") + QString(36, QLatin1Char(' ')) + QStringLiteral("|"));
    FillBillListGrid(list, LoadBillList(t.db(), QStringLiteral("2024-00000003"), day), BillLegendColor);

    const BillStateList stateList = BillStateListFromGrid(list);
    QCOMPARE(stateList.rows.size(), 1);
    // A state list row holds the sequence, the number cell with its suffix, and the state.
    QCOMPARE(stateList.rows.first(), (QStringList{"1", "00000027  已使用审批中", "已使用审批中"}));

    RecordingSurface surface;
    // Printing succeeds and ends the document exactly once.
    QVERIFY(PrintBillStateList(stateList, surface));
    QCOMPARE(surface.endDocCalls, 1);
    // The whole printout must match the stored golden dump.
    COMPARE_GOLDEN(dumpSurface(surface), QStringLiteral("stock/data/bill_state_list_one_bill.txt"));
}

void TestBillBrowser::stateListPagesAndDocument()
{
    BillStateList list;
    for (int i = 1; i <= 120; ++i)
        list.rows << QStringList{QString::number(i), QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0')),
                                 QStringLiteral("未使用")};
    // A state text too wide for its cell takes two lines in a taller row.
    list.rows[0][2] = QStringLiteral("已使用收款凭证未提交已使用收款凭证未提交");

    // The page size is in twips; dividing by 20 gives the page height in points, which is the unit
    // of the recorded positions.
    RecordingSurface surface(QSizeF(10772, 15704));
    QVERIFY(PrintBillStateList(list, surface));
    const double pageHeightPt = 15704 / 20.0;
    QVERIFY(surface.pages.size() >= 2);
    int numbers = 0;
    for (const RecordedPage &page : surface.pages) {
        for (const RecordedText &text : page.texts) {
            // Every text lies within its page's height.
            QVERIFY(text.y >= 0 && text.y < pageHeightPt);
            // Counts the eight-character texts starting with "00". A total of exactly 120 means
            // each bill number was printed once over all the pages.
            numbers += text.text.size() == 8 && text.text.startsWith(QLatin1String("00"));
        }
        // Each page's part of the table is closed: its outer vertical lines reach its last row.
        QVERIFY(!page.lines.isEmpty());
    }
    QCOMPARE(numbers, 120);
    int wrapped = 0;
    for (const RecordedText &text : surface.pages.first().texts)
        wrapped += text.text.startsWith(QStringLiteral("已使用收款"));
    // The doubled text wraps into two lines, and each line starts with 已使用收款.
    QCOMPARE(wrapped, 2);

    // The document: title, then a table of a header row and one row per bill.
    const std::unique_ptr<QTextDocument> doc = BuildBillStateListDocument(list);
    QCOMPARE(doc->firstBlock().text(), QStringLiteral("票据状态列表"));
    QTextTable *table = nullptr;
    // Takes the first child frame that is a table.
    for (QTextFrame *f : doc->rootFrame()->childFrames())
        table = table ? table : qobject_cast<QTextTable *>(f);
    QVERIFY(table);
    // One header row and one row per bill: 1 + 120.
    QCOMPARE(table->rows(), 121);
    QCOMPARE(table->columns(), 3);
    QCOMPARE(table->cellAt(0, 1).firstCursorPosition().block().text(), QStringLiteral("票据编号"));
    QCOMPARE(table->cellAt(5, 1).firstCursorPosition().block().text(), QStringLiteral("00000005"));
    // Header cells are centred; the state cells of data rows are aligned left.
    QCOMPARE(table->cellAt(0, 0).firstCursorPosition().blockFormat().alignment() & Qt::AlignHorizontal_Mask,
             Qt::AlignHCenter);
    QCOMPARE(table->cellAt(5, 2).firstCursorPosition().blockFormat().alignment() & Qt::AlignHorizontal_Mask,
             Qt::AlignLeft);
}

void TestBillBrowser::documentReplacesLinkWithoutWritingThroughIt()
{
    QTemporaryDir dir;
    // A file that must keep its content "keep" after the save.
    const QString target = dir.filePath(QStringLiteral("other.txt"));
    {
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    // A link that has the state list file's name and points at the other file.
    QVERIFY(QFile::link(target, dir.filePath(BillBrowserTexts::StateListFileName)));
    BillStateList list;
    list.rows << QStringList{"1", "0001", "未使用"};
    QString error;
    const QString path = SaveBillStateListDocument(list, dir.path(), &error);
    QCOMPARE(path, QDir(dir.path()).absoluteFilePath(BillBrowserTexts::StateListFileName));
    // The save replaces the link with a file of its own and leaves the link's target untouched.
    QVERIFY(!QFileInfo(path).isSymLink());
    QFile f(target);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("keep"));
    QFile doc(path);
    QVERIFY(doc.open(QIODevice::ReadOnly));
    QTextDocument back;
    // The document is saved as HTML; read back, its plain text holds the title and the bill
    // number.
    back.setHtml(QString::fromUtf8(doc.readAll()));
    QVERIFY(back.toPlainText().contains(QStringLiteral("票据状态列表")));
    QVERIFY(back.toPlainText().contains(QStringLiteral("0001")));

    // A folder that cannot be written: no path, a reason.
    QVERIFY(SaveBillStateListDocument(list, dir.filePath(QStringLiteral("missing/deeper")), &error).isEmpty());
    QVERIFY(!error.isEmpty());
}

void TestBillBrowser::documentOnAFullDiskLeavesTheOldOne()
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).absoluteFilePath(BillBrowserTexts::StateListFileName);
    {
        // An earlier document with content "old", which must survive the failed save.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    BillStateList list;
    list.rows << QStringList{"1", "0001", "未使用"};
    QString error;
    QString written;
    {
        FileSizeLimit full(16); // the disk takes 16 bytes of the document, then no more
        // If the size limit could not be set, the test fails here instead of passing without any
        // full disk.
        QVERIFY(full.active());
        // Inside its own scope, so the limit ends before the checks below read files.
        written = SaveBillStateListDocument(list, dir.path(), &error);
    }
    QVERIFY(written.isEmpty());
    // The message names the file and says it is too large (文件太大).
    QVERIFY2(error.contains(path) && error.contains(QStringLiteral("文件太大")), qPrintable(error));
    // Hidden files are listed too, so any temporary file left behind by the failed save would show
    // up.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{BillBrowserTexts::StateListFileName});
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("old"));
}

// ---------------------------------------------------------------------------------------------------------------
// The window

void TestBillBrowser::openedWithBookReadsIt()
{
    m_seed = std::make_unique<TestDatabase>(TestDatabase::DemoSeed);
    // Makes the window's queries run against this database.
    m_seed->installAsSession();
    // Records each message instead of showing it; an empty record list means no message was shown.
    ScriptedPrompter prompter;

    // false opens the window modeless. modalOpeningReusesOpenWindow uses true for the modal
    // display.
    FrmBillBrowser::ShowForBook(QStringLiteral("2024-00000003"), false);
    FrmBillBrowser *w = FrmBillBrowser::openInstance();
    QVERIFY(w);
    QVERIFY(w->isVisible());
    QVERIFY(w->isWindow());
    QCOMPARE(w->objectName(), QStringLiteral("frm票据详细"));
    QCOMPARE(w->windowTitle(), QStringLiteral("票据详细"));
    QVERIFY2(prompter.records.isEmpty(), qPrintable(prompter.texts().join(QLatin1Char('\n'))));

    FlexGridModel &list = *child<FlexGridView>(w, QStringLiteral("MSFlexGrid3"))->grid();
    // The book's 25 bills plus the header.
    QCOMPARE(list.Rows(), 26);
    QCOMPARE(list.TextMatrix(1, 1), QStringLiteral("00000026"));
    QCOMPARE(list.TextMatrix(2, 1), QStringLiteral("00000027  已使用审批中"));
    QCOMPARE(list.TextMatrix(2, 2), QStringLiteral("已使用审批中"));
    // The state column is hidden; the state shows only as the number's suffix.
    QCOMPARE(list.ColWidth(2), 0);
    // The list's colours are the legend's.
    const QColor obtained = child<QLabel>(w, QStringLiteral("Label1_16"))->palette().color(QPalette::Window);
    const QColor voided = child<QLabel>(w, QStringLiteral("Label1_17"))->palette().color(QPalette::Window);
    QCOMPARE(list.CellBackColor(1, 1), obtained);
    QCOMPARE(list.CellBackColor(3, 1), voided);
    // The obtained colour is the light green (192, 255, 192).
    QCOMPARE(obtained, QColor(192, 255, 192));
    // For this book, Picture1 shows and Picture2 stays hidden.
    QVERIFY(!child<QFrame>(w, QStringLiteral("Picture1"))->isHidden());
    QVERIFY(child<QFrame>(w, QStringLiteral("Picture2"))->isHidden());

    // The same call with another book reuses the open window.
    FrmBillBrowser::ShowForBook(QStringLiteral("2024-00000004"), false);
    QCOMPARE(FrmBillBrowser::openInstance(), w);
    QCOMPARE(list.Rows(), 21);
    QVERIFY(child<QFrame>(w, QStringLiteral("Picture1"))->isHidden());
}

void TestBillBrowser::menuOpeningAndOwnMessagesDoNotRefresh()
{
    m_seed = std::make_unique<TestDatabase>(TestDatabase::DemoSeed);
    m_seed->installAsSession();
    ScriptedPrompter prompter;

    // As the main window opens it: made, shown, nothing in Text1.
    auto *w = new FrmBillBrowser;
    // As the main window would open it: deleted on close, top-level, shown with Text1 empty.
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setParent(nullptr);
    w->show();
    QVERIFY(w->isWindow());
    // Waits until the window is really on screen before checking that showing it read nothing.
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QVERIFY2(prompter.records.isEmpty(), qPrintable(prompter.texts().join(QLatin1Char('\n'))));
    FlexGridModel &list = *child<FlexGridView>(w, QStringLiteral("MSFlexGrid3"))->grid();
    QCOMPARE(list.Rows(), 1);

    // 刷新 with no book: the message, once.
    child<QPushButton>(w, QStringLiteral("Command2"))->click();
    QCOMPARE(prompter.texts(), QStringList{BillBrowserTexts::BookNotFound});
    QCOMPARE(prompter.records.first().icon, PromptIcon::Information);
    QCOMPARE(prompter.records.first().title, QStringLiteral("系统提示"));

    // The window becoming active again (as after the message box closes) reads nothing.
    for (int i = 0; i < 3; ++i) {
        QEvent deactivate(QEvent::WindowDeactivate);
        QApplication::sendEvent(w, &deactivate);
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(w, &activate);
        w->activateWindow();
        QApplication::processEvents();
    }
    QCOMPARE(prompter.records.size(), 1);
}

// The date and time panels show the clock, not the moment the window opened.
void TestBillBrowser::statusBarClockFollowsTheTime()
{
    m_seed = std::make_unique<TestDatabase>(TestDatabase::DemoSeed);
    m_seed->installAsSession();
    ScriptedPrompter prompter;
    FrmBillBrowser::ShowForBook(QStringLiteral("2024-00000002"), false);
    FrmBillBrowser *w = FrmBillBrowser::openInstance();
    // Four labels in the status bar: department, post, date and time.
    const QList<QLabel *> panels = child<QStatusBar>(w, QStringLiteral("StatusBar1"))->findChildren<QLabel *>();
    QCOMPARE(panels.size(), 4);
    QCOMPARE(panels.at(0)->text(), QStringLiteral("部门"));
    QCOMPARE(panels.at(1)->text(), QStringLiteral("岗位"));
    // The panels as they would stand an hour after the opening.
    panels.at(2)->setText(QStringLiteral("2000-01-01"));
    panels.at(3)->setText(QStringLiteral("99:99"));
    QTRY_COMPARE_WITH_TIMEOUT(panels.at(3)->text(), QTime::currentTime().toString(QStringLiteral("HH:mm")), 3000);
    QCOMPARE(panels.at(2)->text(), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    w->resize(1024, 768);
    // Saves a picture of the window at 1024 × 768.
    saveWindowPicture(w, QStringLiteral("frm票据详细 1024x768"));
}

void TestBillBrowser::refreshButtonReadsAgain()
{
    m_seed = std::make_unique<TestDatabase>(TestDatabase::DemoSeed);
    m_seed->installAsSession();
    ScriptedPrompter prompter;
    FrmBillBrowser::ShowForBook(QStringLiteral("2024-00000002"), false);
    FrmBillBrowser *w = FrmBillBrowser::openInstance();
    FlexGridModel &list = *child<FlexGridView>(w, QStringLiteral("MSFlexGrid3"))->grid();
    QCOMPARE(list.TextMatrix(1, 1), QStringLiteral("00000001"));

    // Voids the first bill behind the window's back.
    m_seed->exec(QStringLiteral("UPDATE 票据 SET 作废日期 = '2024-06-01 00:00:00' WHERE 入库单编号 = '2024-00000002'"
                                " AND 票据编号 = '00000001'"));
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(w, &activate);
    // Activation leaves the old state on screen; only 刷新 reads again.
    QCOMPARE(list.TextMatrix(1, 2), QStringLiteral("未使用"));

    // With Option1_3 chosen, refresh lists only the newly voided bill.
    child<QRadioButton>(w, QStringLiteral("Option1_3"))->setChecked(true);
    child<QPushButton>(w, QStringLiteral("Command2"))->click();
    QCOMPARE(list.Rows(), 2);
    QCOMPARE(list.TextMatrix(1, 2), QStringLiteral("已作废"));
    QVERIFY(prompter.records.isEmpty());

    // Another typed number, then 刷新.
    child<QRadioButton>(w, QStringLiteral("Option1_0"))->setChecked(true);
    // Back to Option1_0 with another book: its ten bills.
    child<QLineEdit>(w, QStringLiteral("Text1"))->setText(QStringLiteral("2024-00000009"));
    child<QPushButton>(w, QStringLiteral("Command2"))->click();
    QCOMPARE(list.Rows(), 11);
    QCOMPARE(list.TextMatrix(1, 1), QStringLiteral("00000051"));

    // A number of no book: the list empties, the message shows.
    child<QLineEdit>(w, QStringLiteral("Text1"))->setText(QStringLiteral("NO-SUCH-BOOK"));
    child<QPushButton>(w, QStringLiteral("Command2"))->click();
    QCOMPARE(list.Rows(), 1);
    QCOMPARE(prompter.texts(), QStringList{BillBrowserTexts::BookNotFound});
}

void TestBillBrowser::modalOpeningReusesOpenWindow()
{
    m_seed = std::make_unique<TestDatabase>(TestDatabase::DemoSeed);
    m_seed->installAsSession();
    ScriptedPrompter prompter;

    FrmBillBrowser::ShowForBook(QStringLiteral("2024-00000002"), false);
    // A QPointer, so the test can see whether the window is deleted.
    QPointer<FrmBillBrowser> open = FrmBillBrowser::openInstance();
    QVERIFY(open && open->isVisible());

    QList<QDialog *> shown;
    int rowsWhenShown = -1;
    QString bookWhenShown;
    // Called in place of running the dialog. It records the grid's row count and Text1 at the
    // moment the dialog is shown, then returns 0 as if it had closed.
    prompter.dialogHandler = [&](QDialog *d) {
        shown << d;
        rowsWhenShown = d->findChild<FlexGridView *>(QStringLiteral("MSFlexGrid3"))->grid()->Rows();
        bookWhenShown = d->findChild<QLineEdit *>(QStringLiteral("Text1"))->text();
        return 0;
    };
    // The modal request shows the window that is already open, with Text1 set and the book's five
    // bills already listed.
    FrmBillBrowser::ShowForBook(QStringLiteral("2024-00000010"), true);
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first(), static_cast<QDialog *>(open.data()));
    QCOMPARE(bookWhenShown, QStringLiteral("2024-00000010"));
    QCOMPARE(rowsWhenShown, 6);
    QVERIFY(prompter.records.isEmpty());

    // With no browser open, a new one is made for the modal display.
    delete open.data();
    shown.clear();
    FrmBillBrowser::ShowForBook(QStringLiteral("2024-00000009"), true);
    QCOMPARE(shown.size(), 1);
    QVERIFY(qobject_cast<FrmBillBrowser *>(shown.first()));
    QCOMPARE(rowsWhenShown, 11);
    QVERIFY(shown.first()->testAttribute(Qt::WA_DeleteOnClose));
}

void TestBillBrowser::menuOpensItModelessAndAnOpenerReusesIt()
{
    m_seed = std::make_unique<TestDatabase>(TestDatabase::DemoSeed);
    m_seed->installAsSession();
    ScriptedPrompter prompter;
    // The main window makes a browser through this factory, registered under the window's object
    // name.
    RegisterWindow(QStringLiteral("frm票据详细"), [] { return new FrmBillBrowser; });

    MainWindow main;
    QWidget *opened = main.OpenMenuWindow(QStringLiteral("票据详细"));
    auto *w = qobject_cast<FrmBillBrowser *>(opened);
    QVERIFY(w);
    QVERIFY(w->isWindow());
    QVERIFY(w->isVisible());
    // The menu opens it modeless.
    QVERIFY(!w->isModal());
    QVERIFY(prompter.records.isEmpty());
    // The menu again: the same window.
    QCOMPARE(main.OpenMenuWindow(QStringLiteral("票据详细")), opened);

    // The stock-in window asks for a book, modal: the window from the menu shows it.
    QDialog *shown = nullptr;
    prompter.dialogHandler = [&](QDialog *d) {
        shown = d;
        return 0;
    };
    // The stock-in window's modal request is shown by the window the menu opened, with its 25
    // bills.
    FrmBillBrowser::ShowForBook(QStringLiteral("2024-00000003"), true);
    QCOMPARE(shown, static_cast<QDialog *>(w));
    QCOMPARE(w->findChild<FlexGridView *>(QStringLiteral("MSFlexGrid3"))->grid()->Rows(), 26);
    QVERIFY(prompter.records.isEmpty());

    // Esc leaves the window like 退出; the menu then makes a new one.
    w->show();
    QPointer<FrmBillBrowser> guard(w);
    QTest::keyClick(w, Qt::Key_Escape);
    // Escape closes the window, and with delete on close it is deleted; the wait covers the
    // deferred delete.
    QTRY_VERIFY(!guard);
    QWidget *again = main.OpenMenuWindow(QStringLiteral("票据详细"));
    QVERIFY(qobject_cast<FrmBillBrowser *>(again));
    // The new window starts with Text1 empty.
    QCOMPARE(again->findChild<QLineEdit *>(QStringLiteral("Text1"))->text(), QString());
}

void TestBillBrowser::openerSettingText1ThenShowing()
{
    // An opener that only fills Text1 and shows the window gets the book read once.
    m_seed = std::make_unique<TestDatabase>(TestDatabase::DemoSeed);
    m_seed->installAsSession();
    ScriptedPrompter prompter;
    auto *w = new FrmBillBrowser;
    // Text1 is filled before the first show; that show reads it once and reports the unknown book.
    w->findChild<QLineEdit *>(QStringLiteral("Text1"))->setText(QStringLiteral("NO-SUCH-BOOK"));
    w->show();
    QCOMPARE(prompter.texts(), QStringList{BillBrowserTexts::BookNotFound});
    // Hiding and showing again reads nothing more.
    w->hide();
    w->show();
    QCOMPARE(prompter.records.size(), 1);
}

void TestBillBrowser::exportDialogClosingRefreshes()
{
    m_seed = std::make_unique<TestDatabase>(TestDatabase::DemoSeed);
    m_seed->installAsSession();
    ScriptedPrompter prompter;
    FrmBillBrowser::ShowForBook(QStringLiteral("2024-00000003"), false);
    FrmBillBrowser *w = FrmBillBrowser::openInstance();
    FlexGridModel &list = *child<FlexGridView>(w, QStringLiteral("MSFlexGrid3"))->grid();

    // Command3 shows the detailed list panel Picture3, placed where Picture1 sits.
    child<QPushButton>(w, QStringLiteral("Command3"))->click();
    QFrame *detailPanel = child<QFrame>(w, QStringLiteral("Picture3"));
    QVERIFY(!detailPanel->isHidden());
    FlexGridModel &detail = *child<FlexGridView>(w, QStringLiteral("MSFlexGrid2"))->grid();
    QCOMPARE(detail.Cols(), 11);
    QCOMPARE(detail.TextMatrix(0, 10), QStringLiteral("票据状态"));
    QCOMPARE(detail.Rows(), 26);
    QCOMPARE(detail.TextMatrix(2, 10), QStringLiteral(" (已使用审批中)"));
    QCOMPARE(detail.TextMatrix(5, 10), QStringLiteral(" (已使用审批未通过)"));
    QCOMPARE(detailPanel->pos(), child<QFrame>(w, QStringLiteral("Picture1"))->pos());
    // Dates and state texts are not cut off.
    QVERIFY(detail.ColWidth(4) >= detail.textWidthTwips(detail.TextMatrix(1, 4)) + 90 - 1);
    QVERIFY(detail.ColWidth(10) >= detail.textWidthTwips(detail.TextMatrix(4, 10)) + 90 - 1);

    QString tag, title, sheet;
    FlexGridModel *exported = nullptr;
    bool modal = false;
    // Captures the export dialog's tag, title box, sheet box and grid. While the dialog is "open",
    // it also voids bill 00000031 in the database.
    prompter.dialogHandler = [&](QDialog *d) {
        auto *dlg = qobject_cast<FrmToExcel *>(d);
        tag = dlg->Tag;
        title = dlg->Text1[1]->text();
        sheet = dlg->Text1[2]->text();
        exported = dlg->Grid;
        modal = true;
        // Meanwhile somebody voids a bill.
        m_seed->exec(
            QStringLiteral("UPDATE 票据 SET 作废日期 = '2024-06-01 00:00:00' WHERE 入库单编号 = '2024-00000003'"
                           " AND 票据编号 = '00000031'"));
        return 0;
    };
    // Command6 opens the export dialog for the detailed grid.
    child<QPushButton>(w, QStringLiteral("Command6"))->click();
    QVERIFY(modal);
    QCOMPARE(tag, QStringLiteral("票据本编号2024-00000003"));
    QCOMPARE(title, QStringLiteral("票据开票明细"));
    QCOMPARE(sheet, QStringLiteral("票据开票明细"));
    // The dialog gets the detail grid itself, not a copy.
    QCOMPARE(exported, &detail);
    // The dialog closed: the book was read again.
    QCOMPARE(list.TextMatrix(6, 2), QStringLiteral("已作废"));
    QVERIFY(prompter.records.isEmpty());

    // Command4 hides the detailed list panel again.
    child<QPushButton>(w, QStringLiteral("Command4"))->click();
    QVERIFY(detailPanel->isHidden());
}

void TestBillBrowser::invalidDatesLeaveTheList()
{
    m_seed = std::make_unique<TestDatabase>(TestDatabase::DemoSeed);
    m_seed->installAsSession();
    ScriptedPrompter prompter;
    FrmBillBrowser::ShowForBook(QStringLiteral("2024-00000003"), false);
    FrmBillBrowser *w = FrmBillBrowser::openInstance();
    FlexGridModel &list = *child<FlexGridView>(w, QStringLiteral("MSFlexGrid3"))->grid();

    // Option1_5 is the issue-day filter, which reads Text2_0 and Text2_1.
    child<QRadioButton>(w, QStringLiteral("Option1_5"))->setChecked(true);
    child<QLineEdit>(w, QStringLiteral("Text2_0"))->setText(QStringLiteral("2024-03-01"));
    child<QLineEdit>(w, QStringLiteral("Text2_1"))->setText(QStringLiteral("2024-03-32"));
    // Both refresh and the detailed list refuse 32 March, each with the same message and no title,
    // and the list keeps its 26 rows.
    child<QPushButton>(w, QStringLiteral("Command2"))->click();
    child<QPushButton>(w, QStringLiteral("Command3"))->click();
    QCOMPARE(prompter.texts(), (QStringList{BillBrowserTexts::InvalidDate, BillBrowserTexts::InvalidDate}));
    QCOMPARE(prompter.records.first().title, QString());
    QCOMPARE(list.Rows(), 26);
    QVERIFY(child<QFrame>(w, QStringLiteral("Picture3"))->isHidden());

    // A to-day before the from-day would find nothing: it is refused with a word, the list left as it was.
    prompter.clear();
    child<QLineEdit>(w, QStringLiteral("Text2_0"))->setText(QStringLiteral("2024-03-08"));
    child<QLineEdit>(w, QStringLiteral("Text2_1"))->setText(QStringLiteral("2024-03-01"));
    child<QPushButton>(w, QStringLiteral("Command2"))->click();
    child<QPushButton>(w, QStringLiteral("Command3"))->click();
    // A reversed range gives ReversedDateRangeText for both buttons and changes nothing on screen.
    QCOMPARE(prompter.texts(), (QStringList{ReversedDateRangeText, ReversedDateRangeText}));
    QCOMPARE(list.Rows(), 26);
    QVERIFY(child<QFrame>(w, QStringLiteral("Picture3"))->isHidden());

    child<QLineEdit>(w, QStringLiteral("Text2_0"))->setText(QStringLiteral("2024-03-01"));
    child<QLineEdit>(w, QStringLiteral("Text2_1"))->setText(QStringLiteral("2024-03-08"));
    child<QPushButton>(w, QStringLiteral("Command2"))->click();
    // The 1st to the 8th keeps two bills plus the header.
    QCOMPARE(list.Rows(), 3); // 00000026 and 00000027; the voided 00000028 never passes
}

void TestBillBrowser::fixedValueAndCustomFormatClicks()
{
    m_seed = std::make_unique<TestDatabase>(TestDatabase::DemoSeed);
    m_seed->installAsSession();
    ScriptedPrompter prompter;

    FrmBillBrowser::ShowForBook(QStringLiteral("ZS-2024-01"), false);
    FrmBillBrowser *w = FrmBillBrowser::openInstance();
    FlexGridView *listView = child<FlexGridView>(w, QStringLiteral("MSFlexGrid3"));
    FlexGridModel &items = *child<FlexGridView>(w, QStringLiteral("MSFlexGrid1"))->grid();
    // Five item columns and a trailing one, hidden at width 0.
    QCOMPARE(items.Cols(), 6);
    QCOMPARE(items.TextMatrix(0, 0), QStringLiteral("项目"));
    QCOMPARE(items.TextMatrix(0, 4), QStringLiteral("金额"));
    QCOMPARE(items.ColWidth(5), 0);
    QCOMPARE(listView->grid()->TextMatrix(1, 1), QStringLiteral("0000101  已使用未获取凭证"));

    // Selects row 1 and calls the click handler directly, as a click on the list would.
    listView->setRow(1);
    w->MSFlexGrid3_Click();
    QCOMPARE(child<QLineEdit>(w, QStringLiteral("Text3_0"))->text(), QStringLiteral("梁文"));
    QCOMPARE(child<QLineEdit>(w, QStringLiteral("Text3_2"))->text(), QStringLiteral("120"));
    QCOMPARE(child<QLineEdit>(w, QStringLiteral("Text3_3"))->text(), QStringLiteral("阳光花园管理处"));
    QCOMPARE(items.Rows(), 2);
    QCOMPARE(items.TextMatrix(1, 0), QStringLiteral("公共能耗费"));
    // A blank bill: boxes emptied, one empty item row.
    listView->setRow(2);
    w->MSFlexGrid3_Click();
    QCOMPARE(child<QLineEdit>(w, QStringLiteral("Text3_0"))->text(), QString());
    QCOMPARE(items.Rows(), 2);
    QCOMPARE(items.TextMatrix(1, 0), QString());

    // A fixed-value book: the other panel, the number without its state suffix.
    m_seed->exec(QStringLiteral("UPDATE 票据 SET 收款凭证编号 = 'PZ202403002' WHERE 入库单编号 = '2024-00000004'"
                                " AND 票据编号 = '0001001'"));
    // The same window switches to the fixed-value book: Picture2 shows, with the captions taken
    // from its type.
    FrmBillBrowser::ShowForBook(QStringLiteral("2024-00000004"), false);
    QVERIFY(!child<QFrame>(w, QStringLiteral("Picture2"))->isHidden());
    QCOMPARE(child<QLabel>(w, QStringLiteral("Label1_10"))->text(), QStringLiteral("定额停车"));
    QCOMPARE(child<QLabel>(w, QStringLiteral("Label1_12"))->text(), QStringLiteral("10元"));
    QCOMPARE(listView->grid()->TextMatrix(1, 1), QStringLiteral("0001001  已使用审批中"));
    listView->setRow(1);
    w->MSFlexGrid3_Click();
    // The fixed-value panel shows the bare number, without the state suffix the list adds.
    QCOMPARE(child<QLabel>(w, QStringLiteral("Label1_13"))->text(), QStringLiteral("0001001"));
    QVERIFY(prompter.records.isEmpty());
}

void TestBillBrowser::printDeletesOnlyItsOwnFile()
{
    m_seed = std::make_unique<TestDatabase>(TestDatabase::DemoSeed);
    m_seed->installAsSession();
    QTemporaryDir pdfDir;
    QTemporaryDir wordTemp;
    {
        // Printing goes to PDF files only, into pdfDir.
        QSettings s(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
        s.setValue(QStringLiteral("Printing/PdfOnly"), true);
        s.setValue(QStringLiteral("Printing/PdfFolder"), pdfDir.path());
    }
    // A file the browser did not make. It must still exist after printing.
    const QString other = wordTemp.filePath(QStringLiteral("别人的文件.doc"));
    {
        QFile f(other);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    }

    ScriptedPrompter prompter;
    auto *w = new FrmBillBrowser;
    // The browser's temporary folder, where its own state list file goes.
    w->wordTempFolder = wordTemp.path();
    w->show();
    QPushButton *print = child<QPushButton>(w, QStringLiteral("Command5"));

    // An empty list prints nothing and says nothing.
    print->click();
    QVERIFY(prompter.records.isEmpty());
    QVERIFY(QDir(pdfDir.path()).entryList(QDir::Files).isEmpty());

    w->OpenBook(QStringLiteral("2024-00000010"));
    print->click();
    // Two messages: where the PDF went, then the printed notice with the 系统提示 title.
    QCOMPARE(prompter.texts().size(), 2);
    QVERIFY(prompter.texts().first().startsWith(QStringLiteral("已打印到PDF文件")));
    QCOMPARE(prompter.texts().last(), BillBrowserTexts::StateListPrinted);
    QCOMPARE(prompter.records.last().title, QStringLiteral("系统提示"));
    QCOMPARE(QDir(pdfDir.path()).entryList(QDir::Files).size(), 1);
    // The browser's own file is gone from the temporary folder, while the other file stays.
    QVERIFY(!QFile::exists(wordTemp.filePath(BillBrowserTexts::StateListFileName)));
    QVERIFY(QFile::exists(other));
    QVERIFY(print->isVisibleTo(w));
    // After printing, the print button shows again and Label2 is hidden.
    QVERIFY(!child<QLabel>(w, QStringLiteral("Label2"))->isVisibleTo(w));

    QSettings s(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
    // Removes the printing settings so that later runs print normally.
    s.remove(QStringLiteral("Printing"));
}

// Makes the application and runs every test slot. The moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_MAIN(TestBillBrowser)
#include "tst_billbrowser.moc"
