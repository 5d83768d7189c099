#include "BillBrowser.h"

#include "BillBooks.h"
#include "CheckedFileWrite.h"
#include "FlexGrid.h"
#include "GridFit.h"
#include "KeptRoom.h"
#include "PrintSurface.h"
#include "RowReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <exception>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <vector>

namespace {

// A date column or text counts as set when it holds anything but blanks.
bool isSet(const QVariant &v)
{
    return !Db::isBlank(v);
}

// The item columns in the order the item grid shows them, with their format segments.
struct ItemColumn {
    const char16_t *name;
    const char16_t *segment;
};
const ItemColumn kItemColumns[] = {
    {u"品名", u"^品名                       |"},
    {u"规格", u"<规格     |"},
    {u"项目", u"<项目     |"},
    {u"摘要", u"<摘要     |"},
    {u"单位", u"^单位|"},
    {u"数量", u">数量  |"},
    {u"单价", u">单价  |"},
    {u"金额", u">金额      |"},
};

bool isItemColumn(const QString &name)
{
    for (const ItemColumn &c : kItemColumns)
        if (name == QString::fromUtf16(c.name))
            return true;
    return false;
}

QString decideVoucher(const BillVoucherColumns &v)
{
    if (!isSet(v.submitted))
        return QStringLiteral("收款凭证未提交");
    if (!isSet(v.decided))
        return QStringLiteral("审批中");
    return Db::toBool(v.approved) ? QStringLiteral("审批通过") : QStringLiteral("审批未通过");
}

// The list reads only the payment voucher; the exchange voucher is the detailed list's.
const QString kBillFrom = QStringLiteral(" FROM 票据 LEFT JOIN 收入凭证 ON 票据.收款凭证编号 = 收入凭证.凭证编号");

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// The book's bill type

// The combined bill types with the item flags, as the browser reads them: 票据类型 rows, then the custom formats
// managed as bills, which print the columns 项目, 摘要, 数量, 单价 and 金额 and have the category "收据".
static QString BrowserBillTypesSql(const Dialect &dialect)
{
    return QStringLiteral(
               "SELECT 票据类型代号, 票据类型, 定额, 面值, 税控, 单位, 数量, 规格, 品名, 类别, 单价, 摘要, 金额, 项目"
               " FROM 票据类型"
               " UNION ALL"
               " SELECT 编号字 AS 票据类型代号, 格式名称 AS 票据类型, 0 AS 定额, 0 AS 面值, 0 AS 税控,"
               " 0 AS 单位, 1 AS 数量, 0 AS 规格, 0 AS 品名, ")
           + dialect.text(QStringLiteral("收据"))
           + QStringLiteral(" AS 类别, 1 AS 单价, 1 AS 摘要, 1 AS 金额, 1 AS 项目"
                            " FROM 票据自定义格式"
                            " WHERE (票据管理 = 1)");
}

QString NormalizedBookNumber(const QString &typed)
{
    QString s = typed;
    while (!s.isEmpty() && s.back().isSpace())
        s.chop(1);
    return s;
}

std::optional<BrowserBookType> LoadBrowserBookType(const QSqlDatabase &db, const QString &bookNumber)
{
    SqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 票据类型.定额, 票据类型.面值, 票据类型.类别, 票据类型.品名, 票据类型.规格,"
                             " 票据类型.项目, 票据类型.摘要, 票据类型.单位, 票据类型.数量, 票据类型.单价, 票据类型.金额"
                             " FROM 票据入库单 INNER JOIN (")
              + BrowserBillTypesSql(dialectOf(db))
              + QStringLiteral(") AS 票据类型 ON 票据入库单.票据类型编号 = 票据类型.票据类型代号"
                               " WHERE (票据入库单.入库单编号 = ?)"));
    q.bind(NormalizedBookNumber(bookNumber));
    q.exec();
    if (!q.first())
        return std::nullopt;
    BrowserBookType t;
    t.fixedDenomination = Db::toBool(q.value(0));
    t.faceValue = Money::fromVariant(q.value(1));
    t.category = q.text(2);
    for (int i = 0; i < 8; ++i) {
        const QVariant flag = q.value(3 + i);
        const bool shown = i == 0 ? (flag.isNull() || Db::toBool(flag)) : Db::toBool(flag);
        if (shown)
            t.itemColumns << QString::fromUtf16(kItemColumns[i].name);
    }
    return t;
}

QString ItemGridFormat(const QStringList &itemColumns)
{
    QString format;
    for (const ItemColumn &c : kItemColumns)
        if (itemColumns.contains(QString::fromUtf16(c.name)))
            format += QString::fromUtf16(c.segment);
    return format;
}

QString FixedValueCaption(const BrowserBookType &type)
{
    return QStringLiteral("定额") + type.category;
}

QString FaceValueCaption(const BrowserBookType &type)
{
    return type.faceValue.formatTrimmed(4) + QStringLiteral("元");
}

// ---------------------------------------------------------------------------------------------------------------
// Filters

QDate ParseDateText(const QString &text)
{
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4})\\s*(?:-|/|\\.|年)\\s*(\\d{1,2})\\s*(?:-|/|\\.|月)\\s*(\\d{1,2})\\s*日?$"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch())
        return QDate();
    return QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
}

std::optional<BillFilterCondition> BuildBillFilter(BillFilter filter, const QString &fromText, const QString &toText,
                                                   const Dialect &dialect)
{
    BillFilterCondition c;
    switch (filter) {
    case BillFilter::All: break;
    case BillFilter::Issued:
        c.sql =
            QStringLiteral(" AND 票据.开票日期 IS NOT NULL AND 票据.作废日期 IS NULL AND 票据.收款日期 IS NOT NULL");
        break;
    case BillFilter::Unissued: c.sql = QStringLiteral(" AND 票据.开票日期 IS NULL AND 票据.作废日期 IS NULL"); break;
    case BillFilter::Voided: c.sql = QStringLiteral(" AND 票据.作废日期 IS NOT NULL"); break;
    case BillFilter::PreIssued:
        c.sql = QStringLiteral(" AND 票据.开票日期 IS NOT NULL AND 票据.作废日期 IS NULL AND 票据.收款日期 IS NULL");
        break;
    case BillFilter::ByIssueDate: {
        const QDate from = ParseDateText(fromText);
        const QDate to = ParseDateText(toText);
        if (!from.isValid() || !to.isValid())
            return std::nullopt;
        c.sql = QStringLiteral(" AND ") + dialect.dayRange(QStringLiteral("票据.开票日期"))
                + QStringLiteral(" AND 票据.作废日期 IS NULL");
        c.values << Dialect::dayStart(from) << Dialect::dayStart(to.addDays(1));
        break;
    }
    }
    return c;
}

// ---------------------------------------------------------------------------------------------------------------
// The bill list

QColor BillLegendColor(BillLegend legend)
{
    switch (legend) {
    case BillLegend::WrittenOff: return QColor(255, 224, 192);
    case BillLegend::VoucherObtained: return QColor(192, 255, 192);
    case BillLegend::Voided: return QColor(255, 255, 0);
    case BillLegend::None: break;
    }
    return QColor();
}

namespace {

// Which of a bill's dates and of its payment voucher's are set.
struct BillMarks {
    bool writtenOff = false, voided = false, issued = false, paid = false;
    bool voucher = false, submitted = false, decided = false;
};

QString voucherText(bool voucher, bool submitted, bool decided)
{
    if (!voucher)
        return QStringLiteral("未获取凭证");
    if (!submitted)
        return QStringLiteral("收款凭证未提交");
    if (!decided)
        return QStringLiteral("审批中");
    return QString();
}

// What a bill's row shows besides its number: the state cell (one of a few texts, shared by every row that has it),
// whether the number cell carries it too, and the legend.
struct BillListCells {
    QString stateCell;
    bool suffixed = false; // the number cell is the number, two blanks and the state cell
    BillLegend legend = BillLegend::None;
};

BillListCells billListCells(const BillMarks &set)
{
    // A used bill's state cell with each voucher text, made once.
    static const QString usedWith[3] = {
        BillStates::Used + voucherText(false, false, false),
        BillStates::Used + voucherText(true, false, false),
        BillStates::Used + voucherText(true, true, false),
    };
    const QString state = DeriveBillState(set.writtenOff, set.voided, set.issued, set.paid);
    if (state == BillStates::WrittenOff)
        return {state, false, BillLegend::WrittenOff};
    if (state == BillStates::Voided)
        return {state, false, BillLegend::Voided};
    if (state == BillStates::Used) {
        if (set.voucher && set.submitted && set.decided)
            return {state, false, BillLegend::VoucherObtained};
        return {usedWith[!set.voucher ? 0 : !set.submitted ? 1 : 2], true, BillLegend::None};
    }
    return {state, false, BillLegend::None};
}

QString numberCell(QStringView number, const BillListCells &cells)
{
    if (!cells.suffixed)
        return number.toString();
    QString cell; // made in one piece: a list makes thousands
    cell.reserve(number.size() + 2 + cells.stateCell.size());
    return cell.append(number).append(QLatin1String("  ")).append(cells.stateCell);
}

// Texts kept one after another in one piece of room, each told by its place: the bills' own texts of a long list
// (numbers, payers), which it would take a text apiece to hold.
class PackedTexts {
public:
    void add(QStringView text)
    {
        if (m_chars.size() + size_t(text.size()) > std::numeric_limits<quint32>::max())
            throw std::length_error("a list's texts are too long");
        m_chars.insert(m_chars.end(), text.utf16(), text.utf16() + text.size());
        m_ends.push_back(quint32(m_chars.size()));
    }
    QStringView at(size_t place) const
    {
        const quint32 from = place > 0 ? m_ends[place - 1] : 0;
        return QStringView(m_chars.data() + from, qsizetype(m_ends[place] - from));
    }
    // The room kept in spare serves these texts; theirs goes back there when larger (KeptRoom.h).
    void takeRoom(PackedTexts &spare)
    {
        m_chars = TakeKeptRoom(spare.m_chars);
        m_ends = TakeKeptRoom(spare.m_ends);
    }
    void keepRoom(PackedTexts &spare)
    {
        KeepRoom(m_chars, spare.m_chars);
        KeepRoom(m_ends, spare.m_ends);
    }

private:
    std::vector<char16_t> m_chars;
    std::vector<quint32> m_ends; // where each text ends in m_chars
};

} // namespace

namespace {

// A bill list's rows as kept until they are painted or read: each bill's number (its characters in one shared room)
// and the combination of its marks, the texts of a row made from them when it is first read. A list of a million
// bills keeps a few bytes and the number's characters a bill instead of two texts made for each.
class BillListTexts {
public:
    void cells(int row, RowCells &out) const
    {
        const BillListCells &these = *m_cells[m_keys[size_t(row)]];
        out.number(0, row + 1);
        out.text(1, numberCell(m_numbers.at(size_t(row)), these));
        out.text(2, these.stateCell);
    }

    // Keeps the next bill; returns its cells.
    const BillListCells &add(unsigned key, const BillMarks &set, QStringView number)
    {
        std::optional<BillListCells> &these = m_cells[key];
        if (!these)
            these = billListCells(set);
        m_numbers.add(number);
        m_keys.push_back(quint8(key));
        return *these;
    }
    int rows() const { return int(m_keys.size()); }

private:
    std::array<std::optional<BillListCells>, 128> m_cells; // by combination of marks, made once per list
    std::vector<quint8> m_keys;
    PackedTexts m_numbers;
};

} // namespace

BillList LoadBillList(const QSqlDatabase &db, const QString &bookNumber, const BillFilterCondition &filter)
{
    RowReader q(
        db, QStringLiteral("SELECT 票据.ID, 票据.票据编号, 票据.核销日期, 票据.作废日期, 票据.开票日期, 票据.收款日期,"
                           " 收入凭证.凭证编号, 收入凭证.交审日期, 收入凭证.审批日期, 收入凭证.审批同意")
                + kBillFrom + QStringLiteral(" WHERE (票据.入库单编号 = ?)") + filter.sql
                + QStringLiteral(" ORDER BY 票据.票据编号"));
    q.bind(NormalizedBookNumber(bookNumber));
    for (const QVariant &v : filter.values)
        q.bind(v);
    q.exec();
    BillList list;
    // Each row's texts are made when it is painted or read: a row number, its number cell, its state cell.
    auto kept = std::make_shared<BillListTexts>();
    const ListRow row(q);
    ScratchText number;
    // The state cells are shared texts, so that a state is known by where its text lies.
    std::vector<std::pair<qsizetype, const QChar *>> kinds;
    std::pair<qsizetype, const QChar *> lastKind{-1, nullptr};
    while (q.next()) {
        // Only whether each date is set matters to the list ("set": not Null, not blanks), and each only where the
        // state still depends on it: a written-off bill is not looked at further, nor the vouchers of a bill not used.
        BillMarks set;
        set.writtenOff = !q.isBlank(2);
        set.voided = !set.writtenOff && !q.isBlank(3);
        set.issued = !set.writtenOff && !set.voided && !q.isBlank(4);
        set.paid = set.issued && !q.isBlank(5);
        set.voucher = set.paid && !q.isBlank(6);
        set.submitted = set.voucher && !q.isBlank(7);
        set.decided = set.submitted && !q.isBlank(8);
        const unsigned key = (set.writtenOff ? 64u : 0u) | (set.voided ? 32u : 0u) | (set.issued ? 16u : 0u)
                             | (set.paid ? 8u : 0u) | (set.voucher ? 4u : 0u) | (set.submitted ? 2u : 0u)
                             | (set.decided ? 1u : 0u);
        row.appendText(1, number.clear());
        const BillListCells &these = kept->add(key, set, number.view());
        list.ids.append(q.integer(0));
        list.legends.append(these.legend);
        // The first bill of each length and state, whose number cell FillBillListGrid measures.
        const std::pair<qsizetype, const QChar *> kind{number.view().size(), these.stateCell.constData()};
        if (kind != lastKind) {
            lastKind = kind;
            if (std::find(kinds.cbegin(), kinds.cend(), kind) == kinds.cend()) {
                kinds.push_back(kind);
                list.measured.push_back(kept->rows() - 1);
            }
        }
    }
    list.texts = DeferredListRows(3, kept->rows(), [kept](int row, RowCells &out) { kept->cells(row, out); });
    return list;
}

void FillBillListGrid(FlexGridModel &grid, BillList &&list, const std::function<QColor(BillLegend)> &legendColor)
{
    FlexGridModel::BulkUpdate bulk(grid);
    if (grid.Rows() > 0)
        grid.setRow(0); // the current cell goes back to the header, as before any refill
    // The heading's blanks give the number column its width in the font the format was made with; a font whose
    // blank is narrower (a Chinese desktop's) would cut "已使用未获取凭证". The column takes its widest text too:
    // one text of each length and state is measured, a book's numbers being as wide as their digits (the state cells
    // are shared texts, so a state is known by where its text lies). Those bills were noted as the list was read
    // (BillList::measured): only their rows are made here.
    const int rows = list.size();
    const TextWidthTwips measure = gridTextWidthMeasure(grid);
    double widest = 0;
    for (const int row : list.measured)
        widest = std::max(widest, measure(list.texts.text(row, 1)));
    FillGridRows(grid, std::move(list.texts)); // the grid keeps its columns
    qsizetype coloured = 0;
    for (const BillLegend l : std::as_const(list.legends))
        coloured += l != BillLegend::None ? 1 : 0;
    grid.reserveCellFormats(coloured);
    const QColor colours[] = {QColor(), legendColor(BillLegend::WrittenOff), legendColor(BillLegend::VoucherObtained),
                              legendColor(BillLegend::Voided)};
    for (int i = 0; i < rows; ++i) {
        grid.setRowData(i + 1, list.ids.at(i));
        const BillLegend l = list.legends.at(i);
        if (l != BillLegend::None)
            grid.setCellBackColor(i + 1, 1, colours[int(l)]);
    }
    const int wanted = int(std::ceil(widest)) + 90;
    if (rows > 0 && wanted > grid.ColWidth(1))
        grid.setColWidth(1, wanted);
}

// ---------------------------------------------------------------------------------------------------------------
// The clicked bill

QString DateText(const QVariant &value)
{
    if (!isSet(value))
        return QString();
    if (value.typeId() == QMetaType::QString) {
        // The stored form 'yyyy-MM-dd HH:mm:ss' is shown as it stands, a midnight as its day: no date-time (and no
        // time-zone lookup) for each of a long list's dates.
        const QString s = value.toString().trimmed();
        QDate date;
        QTime time;
        if (Db::parseStoredDateTime(s, &date, &time))
            return time == QTime(0, 0) ? s.left(10) : s;
    }
    const QDateTime dt = Db::toDateTime(value);
    if (!dt.isValid())
        return Db::toText(value);
    // ISO forms: the same texts as "yyyy-MM-dd" and "yyyy-MM-dd HH:mm:ss", without the format parser.
    if (dt.time() == QTime(0, 0))
        return dt.date().toString(Qt::ISODate);
    return dt.date().toString(Qt::ISODate) + QLatin1Char(' ') + dt.time().toString(Qt::ISODate);
}

QString AmountText(const QVariant &value)
{
    if (!isSet(value))
        return QString();
    return Money::fromVariant(value).formatTrimmed(4);
}

ClickedBill LoadClickedBill(const QSqlDatabase &db, qint64 billId, const QStringList &itemColumns)
{
    // Only the known item column names go into the statement text.
    QStringList select;
    for (const QString &c : itemColumns) {
        if (!isItemColumn(c))
            throw DbError(QStringLiteral("未知的票据明细列：") + c);
        select << QStringLiteral("B.") + c;
    }
    ClickedBill bill;
    SqlQuery q(db);
    q.prepare(QStringLiteral("SELECT A.付款人, A.开票日期, C.职能部门名称, A.开票人, A.金额 AS 总计")
              + (select.isEmpty() ? QString() : QStringLiteral(", ") + select.join(QStringLiteral(", ")))
              + QStringLiteral(" FROM 票据 A"
                               " INNER JOIN 票据开票数据 B ON A.票据编号 = B.票据编号 AND A.入库单编号 = B.入库单编号"
                               " INNER JOIN 职能部门new C ON A.开票部门编号 = C.职能部门编号"
                               " WHERE A.ID = ? ORDER BY B.ID"));
    q.bind(billId);
    q.exec();
    while (q.next()) {
        if (!bill.found) {
            bill.found = true;
            bill.payer = q.text(0);
            bill.issueDate = DateText(q.value(1));
            bill.department = q.text(2);
            bill.issuer = q.text(3);
            bill.total = AmountText(q.value(4));
        }
        QStringList line;
        for (int i = 0; i < itemColumns.size(); ++i)
            line << q.text(5 + i);
        bill.items << line;
    }
    return bill;
}

int SummaryColumnWidth(const FlexGridModel &grid, int summaryColumn, int gridWidthTwips)
{
    int others = 0;
    for (int c = 0; c < grid.Cols(); ++c)
        if (c != summaryColumn)
            others += grid.ColWidth(c);
    return qMax(600, gridWidthTwips - others - 300);
}

void FillItemGrid(FlexGridModel &grid, const QList<QStringList> &items, int summaryColumn, int gridWidthTwips,
                  double lineHeightTwips)
{
    FlexGridModel::BulkUpdate bulk(grid);
    const int itemCols = grid.Cols() - 1; // the last column is the hidden one
    grid.setRows(1);
    grid.setRows(1 + int(items.size()));
    for (int i = 0; i < items.size(); ++i) {
        const QStringList &line = items.at(i);
        for (int c = 0; c < itemCols && c < line.size(); ++c)
            grid.setTextMatrix(i + 1, c, line.at(c));
    }
    // The item columns grow to their texts, the summary column aside (it takes the room that is left).
    const TextWidthTwips measure = gridTextWidthMeasure(grid);
    GridWidening how;
    how.firstRow = 1;
    how.skipEmpty = false;
    how.lastCol = (summaryColumn >= 0 && summaryColumn < itemCols ? summaryColumn : itemCols) - 1;
    WidenGridColumnsToText(grid, measure, how);
    if (summaryColumn >= 0 && summaryColumn < itemCols) {
        how.firstCol = summaryColumn + 1;
        how.lastCol = itemCols - 1;
        WidenGridColumnsToText(grid, measure, how);
    }
    if (itemCols >= 0)
        grid.setColWidth(grid.Cols() - 1, 0);
    if (summaryColumn >= 0 && summaryColumn < itemCols) {
        const int width = SummaryColumnWidth(grid, summaryColumn, gridWidthTwips);
        grid.setColWidth(summaryColumn, width);
        for (int row = 1; row < grid.Rows(); ++row) {
            QString text = grid.TextMatrix(row, summaryColumn);
            if (grid.textWidthTwips(text) <= width - 90)
                continue;
            text.replace(QLatin1Char(','), QChar(0xFF0C));
            grid.setTextMatrix(row, summaryColumn, text);
            const int lines = int(std::ceil(grid.textWidthTwips(text) / width));
            if (lines > 1)
                grid.setRowHeight(row, qRound(lineHeightTwips * (lines + 0.5)));
        }
    }
    if (items.isEmpty())
        grid.setRows(2);
}

// ---------------------------------------------------------------------------------------------------------------
// The detailed list

QString DetailStateText(const QString &state, const BillVoucherColumns &payment, const QVariant &exchangeDate,
                        const BillVoucherColumns &exchange)
{
    QString stateText = state;
    QString voucher;
    if (!isSet(payment.number))
        stateText += QStringLiteral("未获取凭证");
    else
        voucher = decideVoucher(payment);
    if (isSet(exchangeDate))
        voucher = isSet(exchange.number) ? decideVoucher(exchange) : QStringLiteral("未获取凭证");
    return QStringLiteral(" (") + stateText + voucher + QStringLiteral(")");
}

namespace {

// What a voucher's text in the detailed list depends on, its columns read only as far as they matter: 0 no voucher,
// 1 not submitted, 2 under approval, 3 approved, 4 not approved (an approval's Null is no approval, as Db::toBool
// has it).
unsigned voucherFacts(const ListRow &q, int number, int submitted, int decided, int approved)
{
    if (q.isBlank(number))
        return 0;
    if (q.isBlank(submitted))
        return 1;
    if (q.isBlank(decided))
        return 2;
    return !q.isNull(approved) && Db::toBool(q.value(approved)) ? 3 : 4;
}

// The detailed list's state texts met so far, by what they depend on: the bill's state (four dates set or not), its
// payment voucher, and whether it was exchanged with the exchange voucher. A book has a few of them. Whether the
// issue, payment and void days are set is known from their shown texts: a day's text is empty exactly when the day
// is not set (DateText).
struct DetailStates {
    struct Known {
        unsigned facts;
        QString text;
    };
    QList<Known> known;

    const QString &operator()(const ListRow &q, bool issued, bool paid, bool voided)
    {
        const bool writtenOff = !q.isBlank(9);
        const unsigned exchange = q.isBlank(10) ? 5u : voucherFacts(q, 15, 16, 17, 18);
        const unsigned facts = (writtenOff ? 8u : 0u) | (voided ? 4u : 0u) | (issued ? 2u : 0u) | (paid ? 1u : 0u)
                               | voucherFacts(q, 11, 12, 13, 14) << 4 | exchange << 7;
        for (const Known &k : std::as_const(known))
            if (k.facts == facts)
                return k.text;
        const BillVoucherColumns payment{q.value(11), q.value(12), q.value(13), q.value(14)};
        const BillVoucherColumns exchanged{q.value(15), q.value(16), q.value(17), q.value(18)};
        known.append({facts, DetailStateText(DeriveBillState(writtenOff, voided, issued, paid), payment, q.value(10),
                                             exchanged)});
        return known.constLast().text;
    }
};

} // namespace

namespace {

// A book repeats its amounts, days and states from bill to bill, often alternating between a few (a used bill's
// amount and an unused one's 0): the last few of each are kept with their texts.
struct DetailRepeats {
    RepeatedConversion amount{4}, issued{4}, paid{4}, returned{4}, voided{4};
    DetailStates states;
};

// The distinct texts of one of the detailed list's columns, each kept once, and each row's text told by its place
// among them: a book repeats its amounts, days, departments, payees and states from bill to bill. A text is noted in
// the list's widths when it first comes.
class DistinctTexts {
public:
    DistinctTexts() { m_texts.append(QString()); } // 0: the empty text

    quint32 placeOf(const QString &text, ListWidths *widths, int col)
    {
        if (text.isEmpty())
            return 0;
        // The conversions and the reader share a repeated text: most rows find theirs among the last few by its
        // characters' room, which the kept copy holds (no other text can take it meanwhile).
        for (const Recent &r : m_recent)
            if (r.text.constData() == text.constData() && r.text.size() == text.size())
                return r.place;
        quint32 place = 0;
        const auto known = m_places.constFind(text);
        if (known != m_places.cend()) {
            place = *known;
        } else {
            place = quint32(m_texts.size());
            m_texts.append(text);
            m_places.insert(text, place);
            if (widths)
                widths->noteText(col, text);
        }
        m_recent[m_next] = {text, place};
        m_next = (m_next + 1) % kRecent;
        return place;
    }
    const QString &text(quint32 place) const { return m_texts.at(place); }

private:
    static constexpr int kRecent = 4;
    struct Recent {
        QString text;
        quint32 place = 0;
    };
    QList<QString> m_texts;
    QHash<QString, quint32> m_places;
    Recent m_recent[kRecent];
    int m_next = 0;
};

// The detailed list's rows as read, their texts made when first read: each bill's number and payer as characters,
// its other texts by their places among their columns' distinct texts. A row keeps some 50 bytes here (a bill of
// eight digits paid by a payer of a few ideographs), where its texts made at once took some 150 besides the grid's
// empty cells: a 序, a number and a payer of their own, and the reader's kept rows (ReadListRows) some 150 more, every
// column of the statement, the vouchers' too, with the list slower to read besides.
class DetailRows final : public DeferredRowTexts {
public:
    DetailRows()
    {
        Room &spare = spareRoom();
        m_own.takeRoom(spare.own);
        m_places = TakeKeptRoom(spare.places);
        m_widePlaces = TakeKeptRoom(spare.widePlaces);
    }
    ~DetailRows() override
    {
        Room &spare = spareRoom();
        m_own.keepRoom(spare.own);
        KeepRoom(m_places, spare.places);
        KeepRoom(m_widePlaces, spare.widePlaces);
    }
    DetailRows(const DetailRows &) = delete;
    DetailRows &operator=(const DetailRows &) = delete;

    int rows() const { return m_rows; }
    int cols() const override { return 11; }

    // Keeps the reader's current row, noting its texts' widths.
    void add(const ListRow &q, DetailRepeats &seen, ScratchText &t, ListWidths *widths)
    {
        // The number and the payer, the bill's own, one after the other (序 is noted for the whole list at once).
        q.appendText(0, t.clear());
        const qsizetype numberSize = t.view().size();
        q.appendText(1, t);
        const QStringView chars = t.view();
        if (widths) {
            widths->noteChars(1, chars.first(numberSize));
            widths->noteChars(2, chars.sliced(numberSize));
        }
        m_own.add(chars.first(numberSize));
        m_own.add(chars.sliced(numberSize));
        quint32 place[kShared];
        const auto keep = [&](int shared, const QString &text) {
            place[shared] = m_shared[shared].placeOf(text, widths, shared + 3);
        };
        keep(0, seen.amount(q.value(2), AmountText));
        // A day is told apart by its shared text, without reading its value; a day without text (Null, or an empty
        // text) is not set, and its text is empty.
        const auto day = [&q](RepeatedConversion &days, int column) -> const QString & {
            static const QString none;
            return q.textRef(column).isEmpty() ? none : days(q, column, DateText);
        };
        const QString &issued = day(seen.issued, 3);
        keep(1, issued);
        const QString &paid = day(seen.paid, 4);
        keep(2, paid);
        keep(3, q.textRef(5));
        keep(4, q.textRef(6));
        keep(5, day(seen.returned, 7));
        const QString &voided = day(seen.voided, 8);
        keep(6, voided);
        keep(7, seen.states(q, !issued.isEmpty(), !paid.isEmpty(), !voided.isEmpty()));
        if (!m_wide && *std::max_element(std::begin(place), std::end(place)) > kNarrow) {
            // More distinct texts in a column than a narrow place tells apart (days with their times, say).
            m_widePlaces.assign(m_places.cbegin(), m_places.cend());
            m_places.clear();
            m_wide = true;
        }
        if (m_wide)
            m_widePlaces.insert(m_widePlaces.end(), std::begin(place), std::end(place));
        else
            m_places.insert(m_places.end(), std::begin(place), std::end(place)); // narrowed: none is above kNarrow
        ++m_rows;
    }

    void make(int row, QString *r) const override
    {
        if (row < 0 || row >= rows())
            return;
        try {
            makeTexts(row, r);
        } catch (...) {
            // Made at paint time: a text that cannot be made stays empty (the list's reading looked at every row).
        }
    }

private:
    void makeTexts(int row, QString *r) const
    {
        const auto own = [this](size_t place) {
            const QStringView chars = m_own.at(place);
            return chars.isEmpty() ? QString() : chars.toString();
        };
        r[0] = SmallNumberText(row + 1);
        r[1] = own(size_t(row) * 2);
        r[2] = own(size_t(row) * 2 + 1);
        const size_t first = size_t(row) * kShared;
        for (int shared = 0; shared < kShared; ++shared)
            r[shared + 3] = m_shared[shared].text(m_wide ? m_widePlaces[first + shared] : m_places[first + shared]);
    }

    // 付款金额 to 票据状态: the texts a book shares from bill to bill.
    static constexpr int kShared = 8;
    struct Room {
        PackedTexts own;
        std::vector<quint16> places;
        std::vector<quint32> widePlaces;
    };
    // Lists are filled on the interface thread alone.
    static Room &spareRoom()
    {
        static Room room;
        return room;
    }
    PackedTexts m_own; // each row's number, then its payer
    int m_rows = 0;
    // By row: its places among the shared texts, narrow while every column has few enough of them.
    static constexpr quint32 kNarrow = std::numeric_limits<quint16>::max();
    std::vector<quint16> m_places;
    std::vector<quint32> m_widePlaces;
    bool m_wide = false;
    DistinctTexts m_shared[kShared];
};

} // namespace

GridRows LoadBillDetails(const QSqlDatabase &db, const QString &bookNumber, const BillFilterCondition &filter,
                         ListWidths *widths)
{
    RowReader q(
        db, QStringLiteral(
                "SELECT 票据.票据编号, 票据.付款人, 票据.金额, 票据.开票日期, 票据.收款日期, 职能部门new.职能部门名称,"
                " 票据.收款人, 票据.退票日期, 票据.作废日期, 票据.核销日期, 票据.内换日期,"
                " 收入凭证.凭证编号, 收入凭证.交审日期, 收入凭证.审批日期, 收入凭证.审批同意,"
                " 收入凭证_1.凭证编号 AS H凭证编号, 收入凭证_1.交审日期 AS H交审日期,"
                " 收入凭证_1.审批日期 AS H审批日期, 收入凭证_1.审批同意 AS H审批同意"
                " FROM 票据 LEFT JOIN 职能部门new ON 票据.开票部门编号 = 职能部门new.职能部门编号"
                " LEFT JOIN 收入凭证 ON 票据.收款凭证编号 = 收入凭证.凭证编号"
                " LEFT JOIN 收入凭证 AS 收入凭证_1 ON 票据.内换凭证编号 = 收入凭证_1.凭证编号"
                " WHERE (票据.入库单编号 = ?)")
                + filter.sql + QStringLiteral(" ORDER BY 票据.票据编号"));
    q.bind(NormalizedBookNumber(bookNumber));
    for (const QVariant &v : filter.values)
        q.bind(v);
    q.exec();
    // A bill's texts are made when the list first paints or reads its row; the widths are noted as the rows are read.
    auto kept = std::make_shared<DetailRows>();
    DetailRepeats seen;
    ScratchText scratch;
    const ListRow row(q);
    // A row that cannot be kept fails the list once the statement is read to its end, as a list made at once fails:
    // a statement that fails further on says so first.
    std::exception_ptr failed;
    while (q.next()) {
        if (failed)
            continue;
        try {
            kept->add(row, seen, scratch, widths);
        } catch (...) {
            failed = std::current_exception();
        }
    }
    if (failed)
        std::rethrow_exception(failed);
    GridRows rows(11);
    const int count = kept->rows();
    rows.addDeferredRows(count, std::move(kept));
    if (widths)
        widths->noteNumbers(0, 1, count);
    return rows;
}

namespace {
GridWidening detailWidening()
{
    GridWidening how;
    how.keepHidden = true;
    return how;
}
} // namespace

ListWidths BillDetailWidths(const FlexGridModel &grid)
{
    return ListWidths(grid, detailWidening());
}

void FillBillDetailGrid(FlexGridModel &grid, GridRows &&rows, ListWidths &widths)
{
    FlexGridModel::BulkUpdate bulk(grid);
    grid.setRows(1); // the current cell goes back to the header, as before any refill
    // The heading takes part in the widths as the rows do.
    QList<QString> heading;
    for (int c = 0; c < grid.Cols(); ++c)
        heading << grid.cellText(0, c);
    widths.note(heading.constData(), heading.isEmpty() ? 0 : 1, int(heading.size()));
    FillGridRows(grid, std::move(rows));
    widths.widen(grid);
}

// ---------------------------------------------------------------------------------------------------------------
// The printed state list

BillStateList BillStateListFromGrid(const FlexGridModel &grid)
{
    BillStateList list;
    for (int row = grid.FixedRows(); row < grid.Rows(); ++row)
        list.rows << QStringList{grid.TextMatrix(row, 0), grid.TextMatrix(row, 1), grid.TextMatrix(row, 2)};
    return list;
}

namespace {
const double kColumnWidthsPt[3] = {50, 120, 120};
const double kRowHeightPt = 20;
const double kCellPaddingPt = 5.4; // the word processors' usual left and right cell margin
const double kBorderPt = 0.5;      // a single border line
const QString kTitleFont = QStringLiteral("隶书");
const QString kTableFont = QStringLiteral("宋体");
} // namespace

std::unique_ptr<QTextDocument> BuildBillStateListDocument(const BillStateList &list)
{
    auto doc = std::make_unique<QTextDocument>();
    doc->setDocumentMargin(0);
    QTextCursor cursor(doc.get());

    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    QTextCharFormat titleFont;
    titleFont.setFontFamilies({kTitleFont});
    titleFont.setFontPointSize(16);
    titleFont.setFontWeight(QFont::Bold);
    cursor.setBlockFormat(centred);
    cursor.setBlockCharFormat(titleFont);
    cursor.insertText(list.title, titleFont);

    QTextCharFormat tableFont;
    tableFont.setFontFamilies({kTableFont});
    tableFont.setFontPointSize(10);
    tableFont.setFontWeight(QFont::Normal);
    QTextBlockFormat plain;
    plain.setAlignment(Qt::AlignLeft);
    cursor.insertBlock(plain, tableFont);

    QTextTableFormat tableFormat;
    tableFormat.setBorder(kBorderPt);
    tableFormat.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    tableFormat.setBorderBrush(Qt::black);
    tableFormat.setBorderCollapse(true);
    tableFormat.setCellSpacing(0);
    tableFormat.setCellPadding(kCellPaddingPt);
    tableFormat.setAlignment(Qt::AlignLeft);
    tableFormat.setHeaderRowCount(1); // repeated at the top of every page
    tableFormat.setColumnWidthConstraints({QTextLength(QTextLength::FixedLength, kColumnWidthsPt[0]),
                                           QTextLength(QTextLength::FixedLength, kColumnWidthsPt[1]),
                                           QTextLength(QTextLength::FixedLength, kColumnWidthsPt[2])});
    QTextTable *table = cursor.insertTable(1 + int(list.rows.size()), 3, tableFormat);

    auto fill = [&](int row, int col, const QString &text, bool centre) {
        QTextTableCell cell = table->cellAt(row, col);
        QTextTableCellFormat cellFormat = cell.format().toTableCellFormat();
        cellFormat.setVerticalAlignment(QTextCharFormat::AlignMiddle);
        cell.setFormat(cellFormat);
        QTextCursor c = cell.firstCursorPosition();
        QTextBlockFormat block;
        block.setAlignment(centre ? Qt::AlignHCenter : Qt::AlignLeft);
        block.setLineHeight(kRowHeightPt - 2 * kCellPaddingPt > 0 ? kRowHeightPt - 2 * kCellPaddingPt : 0,
                            QTextBlockFormat::MinimumHeight);
        c.setBlockFormat(block);
        c.insertText(text, tableFont);
    };
    for (int col = 0; col < 3; ++col)
        fill(0, col, list.header.value(col), true);
    for (int i = 0; i < list.rows.size(); ++i)
        for (int col = 0; col < 3; ++col)
            fill(i + 1, col, list.rows.at(i).value(col), col == 0);

    // The empty paragraph after the table.
    cursor.movePosition(QTextCursor::End);
    cursor.setBlockFormat(plain);
    cursor.setBlockCharFormat(tableFont);
    return doc;
}

QString WordTempFolder()
{
    const auto usable = [](const QString &dir) {
        return !dir.isEmpty() && QDir().mkpath(dir) && QFileInfo(dir).isDir() && QFileInfo(dir).isWritable();
    };
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("WordTemp"));
    if (usable(beside))
        return QDir(beside).absolutePath();
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (!data.isEmpty()) {
        const QString inData = QDir(data).filePath(QStringLiteral("WordTemp"));
        if (usable(inData))
            return QDir(inData).absolutePath();
    }
    return QString();
}

QString SaveBillStateListDocument(const BillStateList &list, const QString &folder, QString *error)
{
    const QString path = QDir(folder).absoluteFilePath(BillBrowserTexts::StateListFileName);
    const std::unique_ptr<QTextDocument> doc = BuildBillStateListDocument(list);
    // A link of that name is removed rather than written through (the save would follow it); the document is
    // then written beside and renamed into place.
    if (QFileInfo(path).isSymLink() && !QFile::remove(path)) {
        if (error)
            *error = QStringLiteral("无法替换文件：") + path;
        return QString();
    }
    if (!SaveWholeFile(path, doc->toHtml().toUtf8(), error))
        return QString();
    return path;
}

namespace {

// The lines a cell's text takes at the available width: broken at the last blank of a line when it has one,
// else between any two characters (at least one character per line).
QStringList wrapToWidth(const PrintSurface &surface, const QString &text, double width)
{
    QStringList lines;
    QString current;
    for (const QChar ch : text) {
        const QString next = current + ch;
        if (current.isEmpty() || surface.TextWidth(next) <= width) {
            current = next;
            continue;
        }
        const qsizetype blank = current.lastIndexOf(QLatin1Char(' '));
        if (blank > 0 && !current.left(blank).trimmed().isEmpty()) {
            lines << current.left(blank).trimmed();
            current = current.mid(blank + 1).trimmed() + ch;
        } else {
            lines << current;
            current = ch.isSpace() ? QString() : QString(ch);
        }
    }
    lines << current;
    return lines;
}

} // namespace

bool PrintBillStateList(const BillStateList &list, PrintSurface &surface)
{
    surface.setScaleMode(ScaleMode::Points);
    const double pageHeight = surface.ScaleHeight();

    surface.setFont(kTitleFont, 16, true);
    const double titleX = qMax(0.0, (surface.ScaleWidth() - surface.TextWidth(list.title)) / 2);
    surface.PrintAt(titleX, 0, list.title);
    double y = surface.TextHeight();

    surface.setFont(kTableFont, 10, false);
    const double lineHeight = surface.TextHeight();
    surface.setDrawWidth(qMax(1, qRound(surface.dotsPerInch() * kBorderPt / 72)));
    double edges[4] = {0, 0, 0, 0};
    for (int c = 0; c < 3; ++c)
        edges[c + 1] = edges[c] + kColumnWidthsPt[c];

    double segmentTop = y;
    bool rowOnPage = false;
    const auto closeSegment = [&] {
        surface.Line(edges[0], y, edges[3], y);
        for (double x : edges)
            surface.Line(x, segmentTop, x, y);
    };

    // A row's cells wrapped to their columns, and its height: one row line at least, taller where a cell
    // takes more lines.
    struct LaidOutRow {
        QList<QStringList> cells;
        double height = 0;
    };
    const auto layOut = [&](const QStringList &cells) {
        LaidOutRow row;
        int lines = 1;
        for (int c = 0; c < 3; ++c) {
            row.cells << wrapToWidth(surface, cells.value(c), kColumnWidthsPt[c] - 2 * kCellPaddingPt);
            lines = qMax(lines, int(row.cells.last().size()));
        }
        row.height = qMax(kRowHeightPt, lines * lineHeight + 4);
        return row;
    };
    const auto drawRow = [&](const LaidOutRow &row, bool header) {
        surface.Line(edges[0], y, edges[3], y);
        for (int c = 0; c < 3; ++c) {
            const QStringList &cellLines = row.cells.at(c);
            const bool centre = header || c == 0;
            double ty = y + (row.height - cellLines.size() * lineHeight) / 2;
            for (const QString &line : cellLines) {
                const double tx =
                    centre ? edges[c] + (kColumnWidthsPt[c] - surface.TextWidth(line)) / 2 : edges[c] + kCellPaddingPt;
                if (!line.isEmpty())
                    surface.PrintAt(tx, ty, line);
                ty += lineHeight;
            }
        }
        y += row.height;
    };

    // The header row, then the bills; every further page starts with the header row again, as a word
    // processor repeats a table's heading row.
    const LaidOutRow header = layOut(list.header);
    drawRow(header, true);
    for (const QStringList &cells : list.rows) {
        const LaidOutRow row = layOut(cells);
        if (rowOnPage && y + row.height > pageHeight) {
            closeSegment();
            surface.NewPage();
            y = 0;
            segmentTop = 0;
            drawRow(header, true);
            rowOnPage = false;
        }
        drawRow(row, false);
        rowOnPage = true;
    }
    closeSegment();
    return surface.EndDoc() && !surface.failed();
}
