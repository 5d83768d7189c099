/*
 * Reads the bill types a manager group writes off and the books on a department's open issue lines
 * with per-book bill counts, recounts one book with the same aggregates, and keeps ticks and
 * running totals over a listed set. kAggregates is shared by the list query and WriteOffRecounter,
 * and readCounts reads its seven columns in one fixed order, so a listed book and its recount
 * compare field by field through sameCounts. WriteOffSelection holds the books, a set of ticked
 * 1-based rows and a WriteOffTotals adjusted on every tick change. WriteOffBookGridRows makes the
 * 18-column grid rows lazily from a copy of the books.
 */
#include "WriteOffBooks.h"

#include "FlexGrid.h"
#include "RowReader.h"

#include <algorithm>

namespace {

// The counts of a book's bills, over the alias p of 票据.
const QString kAggregates =
    QStringLiteral("SUM(CASE WHEN p.开票日期 IS NOT NULL AND p.作废日期 IS NULL THEN 1 ELSE 0 END) AS 开票数,"
                   " SUM(CASE WHEN p.作废日期 IS NOT NULL THEN 1 ELSE 0 END) AS 作废数,"
                   " SUM(CASE WHEN p.开票日期 IS NULL AND p.作废日期 IS NULL THEN 1 ELSE 0 END) AS 未开数,"
                   " SUM(CASE WHEN p.开票日期 IS NOT NULL AND p.作废日期 IS NULL THEN p.金额 ELSE 0 END) AS 开票金额,"
                   " SUM(CASE WHEN p.开票日期 IS NOT NULL AND p.作废日期 IS NULL AND p.预开 = 1 AND p.收款日期 IS NULL"
                   " THEN 1 ELSE 0 END) AS 预开数,"
                   " SUM(CASE WHEN p.开票日期 IS NOT NULL AND p.作废日期 IS NULL AND p.预开 = 1 AND p.收款日期 IS NULL"
                   " THEN p.金额 ELSE 0 END) AS 预开金额,"
                   " SUM(CASE WHEN p.核销日期 IS NOT NULL THEN 1 ELSE 0 END) AS 核销数");

int intOf(const QVariant &v)
{
    // A NULL column reads as 0 instead of failing conversion.
    return v.isNull() ? 0 : v.toInt();
}

// first is the column of 开票数; the next six follow kAggregates' order: voided, unused, issued
// amount, unpaid, unpaid amount, written off. The list passes 8, the recount 1.
template <typename Query>
void readCounts(const Query &q, int first, WriteOffBook &b)
{
    b.issued = intOf(q.value(first));
    b.voided = intOf(q.value(first + 1));
    b.unused = intOf(q.value(first + 2));
    b.issuedAmount = Money::fromVariant(q.value(first + 3));
    b.unpaid = intOf(q.value(first + 4));
    b.unpaidAmount = Money::fromVariant(q.value(first + 5));
    b.writtenOff = intOf(q.value(first + 6));
}

} // namespace

QString WriteOffTypesSql()
{
    // Bill types first, then custom formats managed as bills (票据管理 = 1) whose 编号字 is not already a
    // bill type code; GROUP BY with MIN(格式名称) gives each such code one name.
    return QStringLiteral("SELECT 票据类型代号 AS 代号, 票据类型 AS 名称 FROM 票据类型"
                          " UNION ALL SELECT 编号字 AS 代号, MIN(格式名称) AS 名称 FROM 票据自定义格式"
                          " WHERE 票据管理 = 1 AND 编号字 IS NOT NULL"
                          " AND NOT EXISTS (SELECT 1 FROM 票据类型 k WHERE k.票据类型代号 = 票据自定义格式.编号字)"
                          " GROUP BY 编号字");
}

QList<WriteOffBillType> LoadWriteOffBillTypes(const QSqlDatabase &db, qint64 groupId)
{
    // Keeps only codes listed for the group in 票据管理人票据类型, ordered by code.
    SqlQuery q(db, QStringLiteral("SELECT t.代号, t.名称 FROM (") + WriteOffTypesSql()
                       + QStringLiteral(") t WHERE t.代号 IN (SELECT 票据类型代号 FROM 票据管理人票据类型"
                                        " WHERE 管理人ID = ?) ORDER BY t.代号"));
    q.bind(groupId);
    q.exec();
    QList<WriteOffBillType> out;
    while (q.next())
        out.append({q.text(0), q.text(1)});
    return out;
}

QList<WriteOffBook> QueryWriteOffBooks(const QSqlDatabase &db, const WriteOffBookFilter &filter)
{
    // The counts are taken per book, over the bills of the books on the department's open lines only: the books are
    // found through the department's records, and their bills through the book's index in book order, so the counts
    // come out book after book with nothing to sort (grouping the joined lines and bills by line would sort every
    // bill of the department first). A book on two open lines is counted once and listed on both.
    const QString openLines = QStringLiteral(" AND l.归还日期 IS NULL AND l.核销日期 IS NULL");
    // COUNT(z.凭证编号) counts only bills whose voucher joined, that is approved and agreed; other
    // bills add no voucher number.
    QString counts =
        QStringLiteral("SELECT p.入库单编号 AS 入库单编号, ") + kAggregates
        + QStringLiteral(", COUNT(z.凭证编号) AS 通过数 FROM 票据 p"
                         " LEFT JOIN 收入凭证 z ON z.凭证编号 = p.收款凭证编号 AND z.审批日期 IS NOT NULL"
                         " AND z.审批同意 = 1"
                         " WHERE p.入库单编号 IN (SELECT l.入库单编号 FROM 票据领用记录 r"
                         " INNER JOIN 票据领用清单 l ON r.票据领用记录编号 = l.领用记录编号 WHERE r.领用部门代号 = ?")
        + openLines + QStringLiteral(") GROUP BY p.入库单编号");
    // With usedUpOnly, a book with even one bill neither issued nor voided is dropped.
    if (filter.usedUpOnly)
        counts +=
            QStringLiteral(" HAVING SUM(CASE WHEN p.开票日期 IS NULL AND p.作废日期 IS NULL THEN 1 ELSE 0 END) = 0");
    QString sql =
        QStringLiteral("SELECT b.入库单编号, b.票据类型编号, t.名称, r.领用日期, b.起始编号, b.终止编号, b.份数,"
                       " l.ID, a.开票数, a.作废数, a.未开数, a.开票金额, a.预开数, a.预开金额, a.核销数, a.通过数"
                       " FROM 票据领用记录 r"
                       " INNER JOIN 票据领用清单 l ON r.票据领用记录编号 = l.领用记录编号"
                       " INNER JOIN 票据入库单 b ON l.入库单编号 = b.入库单编号"
                       " INNER JOIN (")
        + WriteOffTypesSql() + QStringLiteral(") t ON b.票据类型编号 = t.代号 INNER JOIN (") + counts
        + QStringLiteral(") a ON a.入库单编号 = b.入库单编号 WHERE r.领用部门代号 = ?") + openLines
        + QStringLiteral(" AND b.状态 = ") + dialectOf(db).text(QStringLiteral("领用"))
        + QStringLiteral(" AND b.票据类型编号 IN (SELECT 票据类型代号 FROM 票据管理人票据类型 WHERE 管理人ID = ?)");
    if (filter.typeName)
        sql += QStringLiteral(" AND t.名称 = ?");
    sql += QStringLiteral(" ORDER BY b.票据类型编号, b.入库单编号, l.ID");
    RowReader q(db, sql);
    // Bound in placeholder order: the department in the counts subquery, the department in the
    // outer WHERE, the group, then the type name when given.
    q.bind(filter.departmentCode).bind(filter.departmentCode).bind(filter.groupId);
    if (filter.typeName)
        q.bind(*filter.typeName);
    q.exec();
    QList<WriteOffBook> out;
    // Books of one issue record share its date: a date the reader shares with the row above (the same text, kept
    // here so that its room cannot serve another) is converted once.
    QString lastDay;
    QDateTime lastDate;
    while (q.next()) {
        WriteOffBook b;
        b.bookNumber = q.text(0);
        b.typeCode = q.text(1);
        b.typeName = q.text(2);
        const QString &day = q.textRef(3);
        // Same data pointer and length as the previous row's text means the reader shares one
        // buffer, so the previous conversion is reused; an empty date is always converted afresh.
        if (day.isEmpty() || day.constData() != lastDay.constData() || day.size() != lastDay.size()) {
            lastDate = Db::toDateTime(q.value(3));
            lastDay = day;
        }
        b.issueDate = lastDate;
        b.firstNumber = q.text(4);
        b.lastNumber = q.text(5);
        b.billCount = intOf(q.value(6));
        b.issueLineId = q.integer(7);
        readCounts(q, 8, b);
        b.approvedVouchers = intOf(q.value(15));
        out.append(std::move(b));
    }
    return out;
}

// The LEFT JOIN grouped by book keeps a row for a book without bills, with its 份数 and zero counts.
WriteOffRecounter::WriteOffRecounter(const QSqlDatabase &db)
    : m_query(db, QStringLiteral("SELECT b.份数, ") + kAggregates
                      + QStringLiteral(" FROM 票据入库单 b LEFT JOIN 票据 p ON p.入库单编号 = b.入库单编号"
                                       " WHERE b.入库单编号 = ? GROUP BY b.入库单编号, b.份数"))
{
}

std::optional<WriteOffBook> WriteOffRecounter::recount(const QString &bookNumber)
{
    m_query.bind(bookNumber);
    m_query.exec();
    // No row means the book number is no longer in 票据入库单.
    if (!m_query.first())
        return std::nullopt;
    WriteOffBook b;
    b.bookNumber = bookNumber;
    b.billCount = intOf(m_query.value(0));
    readCounts(m_query, 1, b);
    return b;
}

// ---------------------------------------------------------------------------------------------------------------

void WriteOffTotals::add(const WriteOffBook &b, int sign)
{
    // sign is 1 to add a book and -1 to take it out again, so an untick exactly reverses its tick.
    books += sign;
    issued += sign * b.issued;
    voided += sign * b.voided;
    unused += sign * b.unused;
    unpaid += sign * b.unpaid;
    issuedAmount += b.issuedAmount * sign;
    unpaidAmount += b.unpaidAmount * sign;
}

void WriteOffSelection::setBooks(const QList<WriteOffBook> &books)
{
    // Ticks are row positions in the old list, so a new list clears them and the totals.
    m_books = books;
    m_ticked.clear();
    m_totals = {};
}

bool WriteOffSelection::toggle(int row)
{
    // A row outside 1..rowCount changes nothing and reports unticked.
    if (row < 1 || row > rowCount())
        return false;
    const WriteOffBook &b = m_books.at(row - 1);
    // remove succeeds only for a ticked row: it is unticked and its counts subtracted.
    if (m_ticked.remove(row)) {
        m_totals.add(b, -1);
        return false;
    }
    m_ticked.insert(row);
    m_totals.add(b, 1);
    return true;
}

QList<int> WriteOffSelection::tickRange(int from, int to)
{
    QList<int> added;
    // Clamped to the list: from 0 to 50 over 10 books ticks rows 1 to 10; from greater than to
    // ticks none.
    from = std::max(from, 1);
    to = std::min(to, rowCount());
    for (int row = from; row <= to; ++row) {
        if (m_ticked.contains(row))
            continue;
        m_ticked.insert(row);
        m_totals.add(m_books.at(row - 1), 1);
        added << row;
    }
    return added;
}

void WriteOffSelection::tickAll(bool ticked)
{
    // Cleared first so that ticking all after a partial tick counts each book once.
    m_ticked.clear();
    m_totals = {};
    if (ticked)
        tickRange(1, rowCount());
}

void WriteOffSelection::removeTicked()
{
    // The unticked books keep their order; setBooks renumbers them and clears ticks and totals.
    QList<WriteOffBook> kept;
    for (int row = 1; row <= rowCount(); ++row)
        if (!m_ticked.contains(row))
            kept << m_books.at(row - 1);
    setBooks(kept);
}

QList<int> WriteOffSelection::tickedRows() const
{
    // A QSet has no order, so the rows are sorted into grid order.
    QList<int> rows(m_ticked.begin(), m_ticked.end());
    std::sort(rows.begin(), rows.end());
    return rows;
}

QList<WriteOffBook> WriteOffSelection::tickedBooks() const
{
    QList<WriteOffBook> out;
    for (int row : tickedRows())
        out << m_books.at(row - 1);
    return out;
}

namespace {

// A book's texts in the book list, the `row`th (from 0).
void bookCells(const WriteOffBook &b, int row, RowCells &out)
{
    out.number(0, row + 1);
    out.text(1, QString()); // the tick, written when the book is ticked
    out.text(2, b.bookNumber);
    out.text(3, b.typeName);
    out.text(4, b.issueDate.isValid() ? b.issueDate.toString(QStringLiteral("yyyy-MM-dd")) : QString());
    out.text(5, b.firstNumber);
    out.text(6, b.lastNumber);
    out.text(7, SmallNumberText(b.billCount));
    out.text(8, SmallNumberText(b.issued));
    out.text(9, SmallNumberText(b.voided));
    out.text(10, SmallNumberText(b.unused));
    out.text(11, WriteOffAmountText(b.issuedAmount));
    out.text(12, SmallNumberText(b.unpaid));
    out.text(13, WriteOffAmountText(b.unpaidAmount));
    out.text(14, SmallNumberText(b.writtenOff));
    out.text(15, SmallNumberText(b.approvedVouchers));
    out.text(16, QStringLiteral("…"));
    // The last of the 18 columns the count passed in WriteOffBookGridRows declares.
    out.text(17, SmallNumberText(b.issueLineId));
}

} // namespace

GridRows WriteOffBookGridRows(const QList<WriteOffBook> &books, ListWidths *widths)
{
    // books is captured by value, so rows can still be made after the caller's list is gone.
    return DeferredListRows(
        18, int(books.size()), [books](int row, RowCells &out) { bookCells(books.at(row), row, out); }, widths);
}

QString WriteOffAmountText(const Money &amount)
{
    const QString text = amount.format(2);
    // A negative amount that formats to zero is shown as 0.00.
    return text == QStringLiteral("-0.00") ? QStringLiteral("0.00") : text;
}
