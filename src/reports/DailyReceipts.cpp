#include "DailyReceipts.h"

#include "FlexGrid.h"
#include "GridFit.h"
#include "Money.h"
#include "MonthRanges.h"
#include "RowReader.h"

#include <QHash>

#include <algorithm>

const QString kPreIssuedSuffix = QStringLiteral("(预开收款)");
const QString kNoBillNumber = QStringLiteral("不记录票据信息");
const QString kSelectAllEntry = QStringLiteral("选择全部");
const QString kReceiptsWindowCaption = QStringLiteral("收款日报表（不含预收）");
const QString kDailyReceiptsSheetName = QStringLiteral("收款日报表");
const QString kDailyReceiptsPrintout = QStringLiteral("收款日报表");
// Back colour FDFFD0 in the blue-green-red order: red D0, green FF, blue FD.
const QColor kReceiptsHighlight = QColor(0xD0, 0xFF, 0xFD);

namespace {

constexpr int kCols = 16;

// A range of fewer days than this takes the payment days without counting (ChooseChargesAccess).
constexpr int kCountedFromDays = 8;
// The first limit of the two counts (ChooseChargesAccess).
constexpr qint64 kFirstCountLimit = 4096;

// A statement built from fixed pieces of our own, the values bound in the order of their placeholders.
struct Builder {
    QString sql;
    QVariantList values;
    Builder &add(const QString &piece)
    {
        sql += piece;
        return *this;
    }
    Builder &add(const QString &piece, const QVariant &value)
    {
        sql += piece;
        values << value;
        return *this;
    }
    // "(?, ?, ?)" with one value per entry.
    Builder &list(const QStringList &entries)
    {
        QStringList marks;
        for (const QString &e : entries) {
            marks << QStringLiteral("?");
            values << e;
        }
        sql += QLatin1Char('(') + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
        return *this;
    }
    Builder &dayRange(const Dialect &d, const QString &column, const QDate &first, const QDate &last)
    {
        sql += d.dayRange(column);
        values << d.toDb(Dialect::dayStart(first)) << d.toDb(Dialect::dayStart(last.addDays(1)));
        return *this;
    }
};

// A bill of a department bound to the office: a semi-join on the office table (never a join, which would list
// each line of a department bound to two offices twice), written so that the department's index serves it.
QString officeOfDepartment(const QString &deptColumn)
{
    return QStringLiteral("%1 IN (SELECT g.对应部门代号 FROM 设置管理处 g WHERE g.GYD_DH = ?)").arg(deptColumn);
}

// Every part starts from the fewest rows that hold what it lists: the bills of the department's payment days, and
// the charges of the payment days or, when those are more (a long range), the charges without bill or invoice; so
// that the report costs what it lists, not the company's history. SQL Server's planner finds that order from its
// statistics; the embedded database keeps none (and without them cannot tell a day from a year), so its form names
// the index, chosen by counting both in the indexes, and joins the tables in the order written.
bool embedded(const Dialect &d)
{
    return d.kind() == DbKind::SQLite;
}

QString byIndex(const Dialect &d, const QString &table, const QString &index)
{
    return embedded(d) ? table + QStringLiteral(" INDEXED BY ") + index : table;
}

// The join that keeps the table written first as the outer one.
QString thenJoin(const Dialect &d)
{
    return embedded(d) ? QStringLiteral(" CROSS JOIN ") : QStringLiteral(" INNER JOIN ");
}

// The columns every part adds after the report's own: the part (0 for bill lines, then owners, parking applicants
// and parking spaces) and an owner's room. A payment part lists one row per charge; the program makes one report
// line of the charges of one payer, fee item, payment time, cashier and method (and, for an owner, address and
// room), with the months they paid.
enum Part { BillLines = 0, Owners = 1, Applicants = 2, Spaces = 3 };

// The bills collected on the days asked for, one pass for both kinds: those issued on those days, and those issued
// before or after them (pre-issued, their number marked "(预开收款)").
void billPart(Builder &b, const Dialect &d, const DailyReceiptsFilter &f)
{
    b.add(QStringLiteral("SELECT 票据.入库单编号 AS 入库单编号, ")
          + d.concat({QStringLiteral("票据.票据编号"),
                      QStringLiteral("CASE WHEN ") + d.dayRange(QStringLiteral("票据.开票日期"))
                          + QStringLiteral(" THEN ") + d.text(QString()) + QStringLiteral(" ELSE ")
                          + d.text(kPreIssuedSuffix) + QStringLiteral(" END")}));
    b.values << d.toDb(Dialect::dayStart(f.firstDay)) << d.toDb(Dialect::dayStart(f.lastDay.addDays(1)));
    b.add(QStringLiteral(" AS 票据编号, 票据.付款人 AS 付款人, 票据.地址 AS 地址, i.项目 AS 项目, i.摘要 AS 摘要,"
                         " i.金额 AS 金额, 票据.开票日期 AS 开票日期, 票据.开票人 AS 开票人, 票据.收款日期 AS 收款日期,"
                         " 票据.收款人 AS 收款人, i.税额 AS 税额, 票据.收款方式 AS 收款方式, 票据.备注 AS 备注,"
                         " 0 AS 部分, NULL AS 室 FROM ")
          + byIndex(d, QStringLiteral("票据"), QStringLiteral("ix_票据_开票部门")) + thenJoin(d)
          + QStringLiteral("票据开票数据 i ON i.票据ID = 票据.ID WHERE "));
    switch (f.scope) {
    case ReceiptsScope::Office: b.add(officeOfDepartment(QStringLiteral("票据.开票部门编号")), f.officeCode); break;
    case ReceiptsScope::Department:
        b.add(QStringLiteral("票据.开票部门编号 = ?"), f.loginDepartment)
            .add(QStringLiteral(" AND EXISTS (SELECT 1 FROM 设置管理处 g WHERE g.对应部门代号 = 票据.开票部门编号)"
                                " AND 票据.管理处 IS NULL"));
        break;
    case ReceiptsScope::OfficeProject:
        b.add(officeOfDepartment(QStringLiteral("票据.开票部门编号")), f.officeCode)
            .add(QStringLiteral(" AND 票据.管理处 = ?"), f.officeCode);
        break;
    }
    b.add(QStringLiteral(" AND ")).dayRange(d, QStringLiteral("票据.收款日期"), f.firstDay, f.lastDay);
    b.add(QStringLiteral(" AND 票据.开票日期 IS NOT NULL"));
    b.add(QStringLiteral(" AND 票据.退票日期 IS NULL AND 票据.作废日期 IS NULL"));
    // Numbers given away in an internal exchange by a bill of the office (the exchange names no book).
    b.add(
        QStringLiteral(
            " AND NOT EXISTS (SELECT 1 FROM 票据 x WHERE x.内换票据编号 IS NOT NULL AND x.内换票据编号 = 票据.票据编号"
            " AND x.内换日期 IS NOT NULL AND ")
            + officeOfDepartment(QStringLiteral("x.开票部门编号")) + QStringLiteral(")"),
        f.officeCode);
    // Bills of the office that replaced another one in an exchange (book and number are unique: the bill itself).
    if (f.scope == ReceiptsScope::Department)
        b.add(QStringLiteral(" AND (票据.被换票票据编号 IS NULL OR NOT EXISTS (SELECT 1 FROM 设置管理处 g"
                             " WHERE g.GYD_DH = ? AND g.对应部门代号 = 票据.开票部门编号))"),
              f.officeCode);
    else
        b.add(QStringLiteral(" AND 票据.被换票票据编号 IS NULL"));
    if (f.method.isEmpty())
        b.add(QStringLiteral(" AND 票据.收款方式 IN (SELECT m.收款方式 FROM 收款方式列表 m)"));
    else
        b.add(QStringLiteral(" AND 票据.收款方式 = ?"), f.method);
    b.add(QStringLiteral(" AND i.收费项目代号 IN ")).list(f.itemCodes);
    if (!f.cashier.isEmpty())
        b.add(QStringLiteral(" AND 票据.收款人 = ?"), f.cashier);
}

// A charge without bill or invoice, written so that the index of the charges' bill serves it.
const QString kNoBook = QStringLiteral("(w.票据入库单编号 IS NULL OR w.票据入库单编号 = '')");
const QString kNoInvoice = QStringLiteral("(w.发票号码 IS NULL OR w.发票号码 = '')");
// The two ways a charge has no book number, apart: the embedded database searches its index for each on its own and
// need not gather the rows of both to drop repeats (a Null book number is never an empty one).
const QString kNullBook = QStringLiteral("w.票据入库单编号 IS NULL");
const QString kEmptyBook = QStringLiteral("w.票据入库单编号 = ''");

QString buildingAddress(const Dialect &d)
{
    QStringList parts = Db::buildingAddressParts(QStringLiteral("l."));
    parts << QStringLiteral("s.室") << d.text(QStringLiteral("室"));
    return d.concat(parts);
}

// The payments of the days asked for without bill or invoice, one row per charge, each charge in one pass joined to
// whom it belongs: its owner (part 1, with the owner's room), else its parking applicant (part 2), else its parking
// space (part 3), where that one is the office's; noBook is the part of the charges without book number read here.
// On the embedded database the charges are read through the index that access names.
void paymentPart(Builder &b, const Dialect &d, const DailyReceiptsFilter &f, ChargesAccess access,
                 const QString &noBook)
{
    const QString index =
        access == ChargesAccess::ByPaymentDays ? QStringLiteral("ix_WYZJ_ZJ_SKRQ") : QStringLiteral("ix_WYZJ_票据");
    b.add(QStringLiteral("SELECT '' AS 入库单编号, ") + d.text(kNoBillNumber)
          + QStringLiteral(
              " AS 票据编号, CASE WHEN w.ZH_ID IS NOT NULL THEN o.姓名 WHEN w.DJ_ID IS NOT NULL THEN p.车主姓名"
              " ELSE c.产权人 END AS 付款人, CASE WHEN w.ZH_ID IS NOT NULL THEN ")
          + buildingAddress(d)
          + QStringLiteral(" WHEN w.DJ_ID IS NOT NULL THEN p.地址 ELSE '' END AS 地址, f.XM AS 项目, w.ZJ_CNY AS 摘要,"
                           " w.ZJ_JE AS 金额, NULL AS 开票日期, CASE WHEN w.ZH_ID IS NOT NULL THEN NULL ELSE '' END"
                           " AS 开票人, w.ZJ_SKRQ AS 收款日期, w.收款人 AS 收款人, w.ZJ_JE - w.收入 AS 税额,"
                           " w.收款方式 AS 收款方式, NULL AS 备注, ")
          + QStringLiteral("CASE WHEN w.ZH_ID IS NOT NULL THEN %1 WHEN w.DJ_ID IS NOT NULL THEN %2 ELSE %3 END")
                .arg(Owners)
                .arg(Applicants)
                .arg(Spaces)
          + QStringLiteral(" AS 部分, s.室 AS 室 FROM ") + byIndex(d, QStringLiteral("WYZJ w"), index) + thenJoin(d)
          + QStringLiteral("SETUPSFXM f ON f.DH = w.ZJ_LX"
                           " LEFT JOIN 业主表 o ON o.ZH_ID = w.ZH_ID LEFT JOIN 室表 s ON s.S_ID = o.S_ID"
                           " LEFT JOIN 楼表 l ON l.L_ID = s.L_ID"
                           // A charge of an applicant's parking space is the applicant's.
                           " LEFT JOIN 车位申请登记表 p ON w.ZH_ID IS NULL AND p.登记ID = w.DJ_ID"
                           " LEFT JOIN 车位说明表 c ON w.ZH_ID IS NULL AND w.DJ_ID IS NULL AND c.ID = w.CW_ID WHERE "));
    b.dayRange(d, QStringLiteral("w.ZJ_SKRQ"), f.firstDay, f.lastDay);
    b.add(QStringLiteral(" AND w.ZJ_LX IN ")).list(f.itemCodes);
    if (f.method.isEmpty())
        b.add(QStringLiteral(" AND w.收款方式 IN (SELECT m.收款方式 FROM 收款方式列表 m)"));
    else
        b.add(QStringLiteral(" AND w.收款方式 = ?"), f.method);
    b.add(QStringLiteral(" AND ") + noBook + QStringLiteral(" AND ") + kNoInvoice);
    if (!f.cashier.isEmpty())
        b.add(QStringLiteral(" AND w.收款人 = ?"), f.cashier);
    b.add(QStringLiteral(" AND (l.管理处 = ?"), f.officeCode)
        .add(QStringLiteral(" OR p.管理处 = ?"), f.officeCode)
        .add(QStringLiteral(" OR c.管理处 = ?)"), f.officeCode);
}

// The day of a date-time as the database gives it (the embedded one as text in the form the program stores), as
// "yyyy-MM-dd"; empty for none.
QString dayText(const QVariant &v)
{
    QDate day;
    QTime time;
    if (v.typeId() != QMetaType::QString
        || !Db::parseStoredDateTime(*static_cast<const QString *>(v.constData()), &day, &time))
        day = Db::toDateTime(v).date();
    return day.isValid() ? day.toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

QString amountText(const std::optional<Money> &m)
{
    return m ? m->format(2) : QString();
}

} // namespace

ReceiptsCheck CheckDailyReceiptsFilter(bool officeChosen, bool methodChosen, const QDate &firstDay,
                                       const QDate &lastDay, const QStringList &itemCodes)
{
    ReceiptsCheck c;
    if (!officeChosen || !methodChosen) {
        c.ok = false;
        c.silent = true;
    } else if (firstDay > lastDay) {
        c.ok = false;
        c.text = QStringLiteral("收款日期起始日期不能大于终止日期，请重新选择！");
        c.critical = true;
    } else if (itemCodes.isEmpty()) {
        c.ok = false;
        c.text = QStringLiteral("请选择收费项目！");
        c.title = QStringLiteral("提示");
    }
    return c;
}

ChargesAccess ChooseChargesAccess(const QSqlDatabase &db, const DailyReceiptsFilter &filter)
{
    const Dialect d = dialectOf(db);
    if (!embedded(d) || filter.scope == ReceiptsScope::Department)
        return ChargesAccess::ByPaymentDays;
    // A week's payments are far fewer than the charges without bill the books gather over the years: the short
    // ranges take the payment days without counting.
    if (filter.firstDay.daysTo(filter.lastDay) + 1 < kCountedFromDays)
        return ChargesAccess::ByPaymentDays;
    // Both counts read the two indexes alone, each stopping at a limit that grows fourfold until one of them falls
    // short of it: the counting costs about what the shorter way reads, never the longer one (the charges without
    // bill the books gather over the years, or a long range's payments), whatever the range.
    const auto counted = [&](const QString &rows, std::optional<qint64> atMost, bool days) {
        SqlQuery q(db, QStringLiteral("SELECT count(*) FROM (") + rows
                           + (atMost ? QStringLiteral(" LIMIT ?") : QString()) + QStringLiteral(") u"));
        if (days) {
            q.bind(d.toDb(Dialect::dayStart(filter.firstDay)));
            q.bind(d.toDb(Dialect::dayStart(filter.lastDay.addDays(1))));
        }
        if (atMost)
            q.bind(*atMost);
        q.exec();
        const qint64 n = q.next() ? q.value(0).toLongLong() : 0;
        q.finish();
        return n;
    };
    const auto count = [&](ChargesAccess which, std::optional<qint64> atMost) -> qint64 {
        if (which == ChargesAccess::ByPaymentDays)
            return counted(QStringLiteral("SELECT 1 FROM WYZJ w INDEXED BY ix_WYZJ_ZJ_SKRQ WHERE ")
                               + d.dayRange(QStringLiteral("w.ZJ_SKRQ")),
                           atMost, true);
        // The charges with a Null book number and those with an empty one, each counted in the index on its own.
        qint64 n = 0;
        for (const QString &noBook : {kNullBook, kEmptyBook}) {
            if (atMost && n >= *atMost)
                break;
            n += counted(QStringLiteral("SELECT 1 FROM WYZJ w INDEXED BY ix_WYZJ_票据 WHERE ") + noBook
                             + QStringLiteral(" AND ") + kNoInvoice,
                         atMost ? std::optional<qint64>(*atMost - n) : std::nullopt, false);
        }
        return n;
    };
    for (qint64 limit = kFirstCountLimit;; limit *= 4) {
        const qint64 paid = count(ChargesAccess::ByPaymentDays, limit);
        if (paid < limit) {
            const qint64 without = count(ChargesAccess::ByUnbilled, paid);
            return without < paid ? ChargesAccess::ByUnbilled : ChargesAccess::ByPaymentDays;
        }
        // The payments of the range are at least limit: the charges without bill win if they are fewer.
        if (count(ChargesAccess::ByUnbilled, limit) < limit)
            return ChargesAccess::ByUnbilled;
    }
}

BoundStatement DailyReceiptsStatement(const DailyReceiptsFilter &filter, const Dialect &dialect, ChargesAccess access)
{
    Builder b;
    billPart(b, dialect, filter);
    // Scope 1 lists no fee payments.
    if (filter.scope != ReceiptsScope::Department) {
        const QStringList noBook = embedded(dialect) && access == ChargesAccess::ByUnbilled
                                       ? QStringList{kNullBook, kEmptyBook}
                                       : QStringList{kNoBook};
        for (const QString &part : noBook) {
            b.add(QStringLiteral(" UNION ALL "));
            paymentPart(b, dialect, filter, access, part);
        }
    }
    b.add(QStringLiteral(" ORDER BY 入库单编号, 票据编号, 付款人, 项目, 摘要"));
    return {b.sql, b.values};
}

namespace {

// The amount or tax of a row as read (unset for a Null).
std::optional<Money> amountOf(const QVariant &v)
{
    return v.isNull() ? std::nullopt : std::optional<Money>(Money::fromVariant(v));
}

// The grid's texts of the report's lines, row after row, and the sums of the 合计 row.
class ReportTexts {
public:
    ReportTexts() : m_rows(kCols) {}

    // Reads the report's rows into its lines, in order: a bill line whole, a payment line with its first charge's
    // texts, and once every row is read, what all its charges add up to.
    void read(RowReader &q)
    {
        // A payment line by what its charges have in common: each text after its length (a Null as a mark of its own).
        struct Payment {
            qsizetype line;
            std::optional<Money> amount;
            std::optional<Money> tax;
            QStringList months;
        };
        std::vector<Payment> payments;
        QHash<QString, qsizetype> paymentOf;
        QString key;
        const auto addToKey = [&](int column) {
            if (q.isNull(column)) {
                key += QChar(0xFFFF);
                return;
            }
            const QString text = q.text(column);
            key += QChar(char16_t(std::min<qsizetype>(text.size(), 0xFFFE)));
            key += text;
        };
        const auto sum = [](std::optional<Money> &sum, const QVariant &v) {
            if (!v.isNull())
                sum = sum.value_or(Money()) + Money::fromVariant(v);
        };
        while (q.next()) {
            const qint64 part = q.integer(14);
            if (part != BillLines) {
                key = QChar(char16_t(part));
                for (const int column : {2, 3, 4, 9, 10, 12, 15}) // payer, address, item, time, cashier, method, room
                    addToKey(column);
                const auto it = paymentOf.constFind(key);
                if (it != paymentOf.constEnd()) {
                    // Another charge of the same payment: its month, amount and tax join the line.
                    Payment &p = payments[size_t(*it)];
                    p.months << q.text(5);
                    sum(p.amount, q.value(6));
                    sum(p.tax, q.value(11));
                    continue;
                }
                paymentOf.insert(key, qsizetype(payments.size()));
                Payment p{m_rows.rows(), {}, {}, {q.text(5)}};
                sum(p.amount, q.value(6));
                sum(p.tax, q.value(11));
                payments.push_back(std::move(p));
            }
            add(q, part == BillLines);
        }
        for (Payment &p : payments)
            setAmounts(m_rows.rowTexts(int(p.line)), PaidMonthsSummary(p.months.join(QLatin1Char(','))), p.amount,
                       p.tax);
    }

    // The grid's rows: these and, when there are any, the 合计 row; columns widened to their texts (measured with
    // textWidth) and merged.
    void fill(FlexGridModel &grid, const TextWidthTwips &textWidth) &&
    {
        if (m_rows.rows() > 0) {
            QString *t = m_rows.addRow();
            t[1] = QStringLiteral("合计");
            t[7] = m_sum7.format(2);
            t[8] = m_sum8.format(2);
            t[9] = m_sum9.format(2);
        }
        // Columns grow to their widest text plus 90 twips (rounded up) and never narrow.
        GridWidening how;
        how.firstRow = 1;
        how.rounding = GridWidening::Rounding::Up;
        ListWidths widths(textWidth, how);
        widths.note(m_rows.rowTexts(0), m_rows.rows(), kCols);
        FlexGridModel::BulkUpdate bulk(grid);
        FillGridRows(grid, std::move(m_rows));
        widths.widen(grid);
        grid.setMergeCells(flexMergeRestrictColumns);
        for (int c = 0; c < 3; ++c)
            grid.setMergeCol(c, true);
    }

private:
    // Adds the line of the reader's row, its texts straight from the reader; its amount, tax and income too when the
    // line is whole.
    void add(const RowReader &q, bool whole)
    {
        QString *t = m_rows.addRow();
        t[0] = SmallNumberText(m_rows.rows());
        t[1] = q.text(0);
        t[2] = q.text(1);
        t[3] = q.text(2);
        t[4] = q.text(3);
        t[5] = q.text(4);
        t[10] = m_issued(ListRow(q), 7, dayText);
        t[11] = q.text(8);
        t[12] = m_paid(ListRow(q), 9, dayText);
        t[13] = q.text(10);
        t[14] = q.text(12);
        t[15] = q.text(13);
        if (whole) // a bill line carries its own summary, tidied
            setAmounts(t, CompactMonthRanges(q.text(5)), amountOf(q.value(6)), amountOf(q.value(11)));
    }

    void setAmounts(QString *t, QString &&summary, const std::optional<Money> &amount, const std::optional<Money> &tax)
    {
        // Income is what the two cells show (both rounded to cents), an empty cell counting 0.
        const Money a = amount.value_or(Money()).rounded(2);
        const Money x = tax.value_or(Money()).rounded(2);
        m_sum7 += a;
        m_sum8 += x;
        m_sum9 += a - x;
        t[6] = std::move(summary);
        t[7] = amountText(amount);
        t[8] = amountText(tax);
        t[9] = (a - x).format(2);
    }

    // The day texts of the rows above, which the next rows mostly repeat: made again only for another date.
    RepeatedConversion m_issued, m_paid;
    GridRows m_rows;
    Money m_sum7, m_sum8, m_sum9;
};

} // namespace

void ShowDailyReceipts(const QSqlDatabase &db, const DailyReceiptsFilter &filter, FlexGridModel &grid,
                       const TextWidthTwips &textWidth)
{
    ReportTexts texts;
    if (!filter.itemCodes.isEmpty()) {
        const BoundStatement st = DailyReceiptsStatement(filter, dialectOf(db), ChooseChargesAccess(db, filter));
        RowReader q(db, st.sql);
        for (const QVariant &v : st.values)
            q.bind(v);
        q.exec();
        // The statement has answered: the former lines go before the new ones are read, so that the two are never
        // held at once and the new texts take the room the former ones leave, instead of leaving it scattered in
        // holes between them for the C library to sort out at the next allocations (a million lines' worth in the
        // first paint). The grid keeps its header.
        FillGridRows(grid, GridRows(grid.Cols(), grid.FixedRows()));
        texts.read(q);
    }
    std::move(texts).fill(grid, textWidth);
}

void SetupDailyReceiptsGrid(FlexGridModel &grid)
{
    static const struct {
        const char *header;
        char align;
        int blanks;
    } columns[kCols] = {
        {"序", '^', 3},         {"票据簿编号", '<', 2}, {"票据号码", '<', 5}, {"付款人", '<', 8},
        {"付款人地址", '<', 8}, {"收费项目", '<', 8},   {"摘要", '<', 13},    {"金额", '>', 14},
        {"税额", '>', 9},       {"收入", '>', 14},      {"开票日期", '<', 6}, {"开票人", '<', 6},
        {"收款日期", '<', 8},   {"收款人", '<', 6},     {"收款方式", '<', 6}, {"备注", '<', 10},
    };
    FlexGridModel::BulkUpdate bulk(grid);
    grid.setRows(1);
    grid.setFixedRows(1);
    grid.setCols(kCols);
    grid.setFixedCols(1);
    QStringList fields;
    for (const auto &c : columns)
        fields << QLatin1Char(c.align) + QString::fromUtf8(c.header) + QString(c.blanks, QLatin1Char(' '));
    grid.setFormatString(fields.join(QLatin1Char('|')));
    for (int c = 0; c < kCols; ++c)
        grid.setFixedAlignment(c, flexAlignCenterCenter);
}

int HighlightDailyReceiptsRow(FlexGridModel &grid, int previousRow, int clickedRow)
{
    if (grid.Rows() <= grid.FixedRows() || clickedRow < grid.FixedRows() || clickedRow >= grid.Rows())
        return previousRow;
    FlexGridModel::BulkUpdate bulk(grid);
    if (previousRow > 0 && previousRow < grid.Rows())
        for (int c = 1; c < grid.Cols(); ++c)
            grid.setCellBackColor(previousRow, c, QColor());
    for (int c = 1; c < grid.Cols(); ++c)
        grid.setCellBackColor(clickedRow, c, kReceiptsHighlight);
    return clickedRow;
}

QString OfficeNameOf(const QString &officeEntry)
{
    const qsizetype blank = officeEntry.indexOf(QLatin1Char(' '));
    return blank < 0 ? officeEntry : officeEntry.mid(blank + 1);
}

QString DailyReceiptsPrintTitle(const QString &officeName)
{
    return QStringLiteral("(") + officeName + QStringLiteral(")收款日报表");
}

QString DailyReceiptsPrintSubtitle(const QDate &first, const QDate &last)
{
    const QString f = QStringLiteral("yyyy年MM月dd日");
    return QStringLiteral("日期范围:") + first.toString(f) + QStringLiteral("-") + last.toString(f);
}

QString DailyReceiptsExportTitle(const QString &officeName)
{
    return QStringLiteral("(") + officeName + QStringLiteral(") 收款日报表");
}

QString DailyReceiptsExportTag(const QDate &first, const QDate &last)
{
    const QString f = QStringLiteral("yyyy年MM月dd日");
    return QStringLiteral("日期范围:") + first.toString(f) + QStringLiteral("至") + last.toString(f);
}
