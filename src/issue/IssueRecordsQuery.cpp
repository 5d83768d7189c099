/*
 * Reads a manager group's issue records and the books of one record, and lays out both grids.
 * ReadIssueRecordList joins its SELECT to the WHERE built by RecordListConditions and binds
 * through ExecRecordList, which must follow the same placeholder order; recordCells turns each row
 * into list cells. FillRecordListGrid then loads those cells and widens the columns.
 * QueryIssueRecordBooks turns a record's books into IssueBookRow values, which FillIssueBookGrid
 * numbers and passes to FillRecordBookGrid. Run the Setup functions first: the fill reads the
 * column count and row 0's headings from the grid.
 */
#include "IssueRecordsQuery.h"

#include "BillBooks.h"
#include "FlexGrid.h"
#include "GridFit.h"
#include "Money.h"
#include "RowReader.h"
#include "StockIn.h"

#include <cmath>

namespace {

// The records list has seven columns; the count and the face amount are right-aligned.
const QStringList kRecordHeaders = {QStringLiteral("序"),       QStringLiteral("编号"),   QStringLiteral("领用日期"),
                                    QStringLiteral("领用部门"), QStringLiteral("领用人"), QStringLiteral("数量"),
                                    QStringLiteral("票面金额")};
const QList<int> kRecordAlign = {flexAlignLeftCenter, flexAlignLeftCenter,  flexAlignLeftCenter, flexAlignLeftCenter,
                                 flexAlignLeftCenter, flexAlignRightCenter, flexAlignRightCenter};

const QStringList kBookHeaders = {QStringLiteral("序"),
                                  QStringLiteral("票据类型"),
                                  QStringLiteral("票据本编号"),
                                  QStringLiteral("入库时间"),
                                  QStringLiteral("票据号码范围"),
                                  QStringLiteral("份数"),
                                  QStringLiteral("领用票据起始号码"),
                                  QStringLiteral("金额"),
                                  QStringLiteral("状态")};

// The grid is cut to its one heading row, held fixed with no fixed column. Each column's width is
// its heading's width rounded up plus the margin. align must have an entry for every heading, or
// at() fails.
void setupGrid(FlexGridModel &grid, const QStringList &headers, const QList<int> &align,
               const TextWidthTwips &textWidth)
{
    const int cols = int(headers.size());
    grid.setContents(1, cols, QList<QString>(headers.begin(), headers.end()));
    grid.setFixedRows(1);
    grid.setFixedCols(0);
    for (int c = 0; c < cols; ++c) {
        grid.setFixedAlignment(c, flexAlignCenterCenter);
        grid.setColAlignment(c, align.at(c));
        grid.setColWidth(c, int(std::ceil(textWidth(headers.at(c)))) + kIssueRecordsColumnMargin);
    }
}

// The records list's conversion of the face value, once for a value repeated from the row above.
struct RecordConversions {
    RepeatedConversion faceValue;
};

// The query columns are: 0 record number, 1 date, 2 recipient code, 3 department name, 4 recipient
// name, 5 count and 6 face amount. The list's first cell is the 1-based row number.
void recordCells(const ListRow &q, RowCells &out, RecordConversions &c)
{
    namespace C = IssueRecordColumns;
    out.number(C::Number, q.row() + 1);
    out.column(C::Record, q, 0);
    out.built(C::Date, [&q](ScratchText &t) { AppendDayText(q, 1, u'/', t); });
    out.column(C::Department, q, 3);
    // The name, or the code when there is no name.
    out.built(C::Recipient, [&q](ScratchText &t) {
        q.appendText(4, t);
        if (t.view().isEmpty())
            q.appendText(2, t);
    });
    out.column(C::Books, q, 5);
    // A null amount leaves the cell empty, unlike the book list, which shows "0"; any other amount
    // gets two decimals.
    out.made(C::FaceValue, [&] {
        return c.faceValue(q, 6,
                           [](const QVariant &v) { return v.isNull() ? QString() : Money::fromVariant(v).format(2); });
    });
}

// Widening settings shared by both grids. FillIssueBookGrid copies them and sets lastCol to -1.
GridWidening recordWidening()
{
    GridWidening how;
    how.lastCol = IssueRecordColumns::Recipient;
    how.firstRow = 1;
    how.margin = kIssueRecordsColumnMargin;
    how.rounding = GridWidening::Rounding::Up;
    return how;
}

} // namespace

// The placeholders come in this order: the group, those of the day range, and the department only
// when byDepartment is set. ExecRecordList binds in the same order, so byDepartment must be true
// exactly when filter.departmentCode is non-empty, or the counts differ.
QString RecordListConditions(const Dialect &dialect, const QString &table, const QString &date,
                             const QString &department, const QString &number, bool byDepartment)
{
    QString sql = QStringLiteral(" WHERE ") + table + QStringLiteral(".管理人ID = ? AND ")
                  + dialect.dayRange(table + QLatin1Char('.') + date);
    if (byDepartment)
        sql += QStringLiteral(" AND ") + table + QLatin1Char('.') + department + QStringLiteral(" = ?");
    return sql + QStringLiteral(" ORDER BY ") + table + QLatin1Char('.') + number;
}

void ExecRecordList(RowReader &q, const RecordListFilter &filter)
{
    // The range ends at the start of the day after `to`, so the last day counts in full: a range
    // ending on day D binds D plus one at midnight.
    q.bind(filter.groupId).bind(Dialect::dayStart(filter.from)).bind(Dialect::dayStart(filter.to.addDays(1)));
    if (!filter.departmentCode.isEmpty())
        q.bind(filter.departmentCode);
    q.exec();
    // The former list's data rows are cleared only after exec returns. Its column count and fixed
    // rows are kept.
    if (filter.formerList)
        FillGridRows(*filter.formerList, GridRows(filter.formerList->Cols(), filter.formerList->FixedRows()));
}

GridRows ReadIssueRecordList(const QSqlDatabase &db, const RecordListFilter &filter, ListWidths *widths)
{
    RowReader q(db,
                QStringLiteral("SELECT 票据领用记录.票据领用记录编号, 票据领用记录.领用日期, 票据领用记录.领用人代号,"
                               " 职能部门new.职能部门名称, 员工档案.姓名, 票据领用记录.领用数量,"
                               " 票据领用记录.领用票面金额合计"
                               " FROM 票据领用记录 LEFT JOIN 员工档案 ON 票据领用记录.领用人代号 = 员工档案.工号"
                               " INNER JOIN 职能部门new ON 票据领用记录.领用部门代号 = 职能部门new.职能部门编号")
                    + RecordListConditions(dialectOf(db), QStringLiteral("票据领用记录"), QStringLiteral("领用日期"),
                                           QStringLiteral("领用部门代号"), QStringLiteral("票据领用记录编号"),
                                           !filter.departmentCode.isEmpty()));
    ExecRecordList(q, filter);
    // widths may be null; it is passed straight on to ReadListRows.
    return ReadListRows<RecordConversions>(q, IssueRecordColumns::Count_, recordCells, widths);
}

namespace {
// The empty text counts as no digits, so an empty stored number is left as it is.
bool allDigits(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}
} // namespace

// The stored first number gets leading zeros up to the length of the book's first number. For
// example, stored "123" with a book starting "000100" gives "000123". Non-digit text, or a stored
// number at least as long, is returned unchanged.
QString IssuedFirstNumberText(const QString &stored, const QString &bookFirstNumber)
{
    if (!allDigits(stored) || !allDigits(bookFirstNumber) || stored.size() >= bookFirstNumber.size())
        return stored;
    return stored.rightJustified(bookFirstNumber.size(), u'0');
}

QList<IssueBookRow> QueryIssueRecordBooks(const QSqlDatabase &db, const QString &recordNumber)
{
    SqlQuery q(db, QStringLiteral("SELECT 票据领用清单.ID, 票据领用清单.入库单编号, 票据领用清单.核销日期,"
                                  " 票据领用清单.归还日期, 票据领用清单.领用份数, 票据领用清单.起始编号,"
                                  " 票据领用清单.金额, 票据类型.票据类型, 票据入库单.起始编号, 票据入库单.终止编号,"
                                  " 票据入库单.入库时间"
                                  " FROM 票据领用清单 INNER JOIN 票据入库单"
                                  " ON 票据领用清单.入库单编号 = 票据入库单.入库单编号"
                                  " INNER JOIN (")
                       + CombinedBillTypesSql(dialectOf(db), false)
                       + QStringLiteral(") 票据类型 ON 票据入库单.票据类型编号 = 票据类型.票据类型代号"
                                        " WHERE 票据领用清单.领用记录编号 = ?"
                                        " ORDER BY 票据领用清单.入库单编号"));
    q.bind(recordNumber);
    q.exec();
    QList<IssueBookRow> rows;
    while (q.next()) {
        IssueBookRow r;
        r.lineId = q.value(0).toLongLong();
        r.bookNumber = q.text(1);
        // A book is in use only while both its write-off date and its return date are empty;
        // either date being set marks it written off and returned.
        const bool open = q.text(2).isEmpty() && q.text(3).isEmpty();
        r.state = open ? QStringLiteral("使用中") : QStringLiteral("已核销并归还");
        r.billCount = q.text(4);
        r.firstNumber = IssuedFirstNumberText(q.text(5), q.text(8));
        // A null amount shows as "0", so the book grid never has an empty amount.
        r.amount = q.value(6).isNull() ? QStringLiteral("0") : q.text(6);
        r.typeName = q.text(7);
        // The range comes from the stock-in's first and last numbers, not from the part that was
        // issued.
        r.numberRange = q.text(8) + QLatin1Char('-') + q.text(9);
        r.stockInTime = ListDateText(q.value(10));
        rows << r;
    }
    return rows;
}

void SetupIssueRecordGrid(FlexGridModel &grid, const TextWidthTwips &textWidth)
{
    setupGrid(grid, kRecordHeaders, kRecordAlign, textWidth);
}

void SetupIssueBookGrid(FlexGridModel &grid, const TextWidthTwips &textWidth)
{
    // Book cells are centred except the count (5) and the amount (7), which are right-aligned.
    // This assumes the heading list has at least eight entries.
    QList<int> align(kBookHeaders.size(), flexAlignCenterCenter);
    align[5] = flexAlignRightCenter;
    align[7] = flexAlignRightCenter;
    setupGrid(grid, kBookHeaders, align, textWidth);
}

ListWidths IssueRecordListWidths(const TextWidthTwips &textWidth)
{
    return ListWidths(textWidth, recordWidening());
}

void FillRecordListGrid(FlexGridModel &grid, GridRows &&rows, const ListWidths &widths)
{
    FlexGridModel::BulkUpdate bulk(grid);
    FillGridRows(grid, std::move(rows));
    widths.widen(grid);
}

void FillIssueBookGrid(FlexGridModel &grid, const QList<IssueBookRow> &rows, const TextWidthTwips &textWidth)
{
    QList<QStringList> cells;
    cells.reserve(rows.size());
    int n = 0;
    for (const IssueBookRow &r : rows)
        cells << QStringList{QString::number(++n), r.typeName,    r.bookNumber, r.stockInTime, r.numberRange,
                             r.billCount,          r.firstNumber, r.amount,     r.state};
    GridWidening how = recordWidening();
    // The book grid does not use the records list's lastCol limit.
    how.lastCol = -1;
    FillRecordBookGrid(grid, cells, textWidth, how);
}

void FillRecordBookGrid(FlexGridModel &grid, const QList<QStringList> &rows, const TextWidthTwips &textWidth,
                        const GridWidening &how)
{
    // A few books: their own texts, not the room a long list left behind.
    const int cols = grid.Cols();
    QList<QString> texts;
    texts.reserve((rows.size() + 1) * cols);
    for (int c = 0; c < cols; ++c)
        texts << grid.TextMatrix(0, c);
    for (const QStringList &row : rows)
        for (int c = 0; c < cols; ++c)
            texts << row.value(c);
    FlexGridModel::BulkUpdate bulk(grid);
    grid.setContents(int(rows.size()) + 1, cols, texts);
    WidenGridColumnsToText(grid, textWidth, how);
}
