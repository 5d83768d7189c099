#include "DailyReceipts.h"

#include "FlexGrid.h"
#include "MonthRanges.h"
#include "RowReader.h"

#include <QHash>
#include <QSet>

const QString kPreIssuedSuffix = QStringLiteral("(预开收款)");
const QString kNoBillNumber = QStringLiteral("不记录票据信息");
const QString kSelectAllEntry = QStringLiteral("选择全部");
const QString kReceiptsWindowCaption = QStringLiteral("收款日报表（不含预收）");
const QString kDailyReceiptsSheetName = QStringLiteral("收款日报表");
// Back colour FDFFD0 in the blue-green-red order: red D0, green FF, blue FD.
const QColor kReceiptsHighlight = QColor(0xD0, 0xFF, 0xFD);

namespace {

constexpr int kCols = 16;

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

void billPart(Builder &b, const Dialect &d, const DailyReceiptsFilter &f, bool preIssued)
{
    const QString number = preIssued ? d.concat({QStringLiteral("票据.票据编号"), d.text(kPreIssuedSuffix)})
                                     : QStringLiteral("票据.票据编号");
    b.add(
        QStringLiteral("SELECT 票据.入库单编号 AS 入库单编号, ") + number
        + QStringLiteral(" AS 票据编号, 票据.付款人 AS 付款人, 票据.地址 AS 地址, i.项目 AS 项目, i.摘要 AS 摘要,"
                         " i.金额 AS 金额, 票据.开票日期 AS 开票日期, 票据.开票人 AS 开票人, 票据.收款日期 AS 收款日期,"
                         " 票据.收款人 AS 收款人, i.税额 AS 税额, 票据.收款方式 AS 收款方式, 票据.备注 AS 备注"
                         " FROM 票据 INNER JOIN 票据开票数据 i ON i.票据ID = 票据.ID WHERE "));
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
    if (preIssued) {
        b.add(QStringLiteral(" AND 票据.开票日期 IS NOT NULL AND NOT ("))
            .dayRange(d, QStringLiteral("票据.开票日期"), f.firstDay, f.lastDay)
            .add(QStringLiteral(")"));
    } else {
        b.add(QStringLiteral(" AND ")).dayRange(d, QStringLiteral("票据.开票日期"), f.firstDay, f.lastDay);
    }
    b.add(QStringLiteral(" AND 票据.退票日期 IS NULL AND 票据.作废日期 IS NULL"));
    // Numbers given away in an internal exchange by a bill of the office (the exchange names no book).
    b.add(
        QStringLiteral(
            " AND NOT EXISTS (SELECT 1 FROM 票据 x WHERE x.内换票据编号 IS NOT NULL AND x.内换票据编号 = 票据.票据编号"
            " AND x.内换日期 IS NOT NULL AND ")
            + officeOfDepartment(QStringLiteral("x.开票部门编号")) + QStringLiteral(")"),
        f.officeCode);
    // Bills of the office that replaced another one in an exchange: book and number together.
    b.add(QStringLiteral(" AND NOT EXISTS (SELECT 1 FROM 票据 x WHERE x.入库单编号 = 票据.入库单编号"
                         " AND x.票据编号 = 票据.票据编号 AND x.被换票票据编号 IS NOT NULL AND ")
              + officeOfDepartment(QStringLiteral("x.开票部门编号")) + QStringLiteral(")"),
          f.officeCode);
    if (f.method.isEmpty())
        b.add(QStringLiteral(" AND 票据.收款方式 IN (SELECT m.收款方式 FROM 收款方式列表 m)"));
    else
        b.add(QStringLiteral(" AND 票据.收款方式 = ?"), f.method);
    b.add(QStringLiteral(" AND i.收费项目代号 IN ")).list(f.itemCodes);
    if (!f.cashier.isEmpty())
        b.add(QStringLiteral(" AND 票据.收款人 = ?"), f.cashier);
}

// The conditions every unbilled payment part shares (after its scope clause).
void paymentConditions(Builder &b, const Dialect &d, const DailyReceiptsFilter &f)
{
    b.add(QStringLiteral(" AND ")).dayRange(d, QStringLiteral("w.ZJ_SKRQ"), f.firstDay, f.lastDay);
    b.add(QStringLiteral(" AND w.ZJ_LX IN ")).list(f.itemCodes);
    if (f.method.isEmpty())
        b.add(QStringLiteral(" AND w.收款方式 IN (SELECT m.收款方式 FROM 收款方式列表 m)"));
    else
        b.add(QStringLiteral(" AND w.收款方式 = ?"), f.method);
    // Written as expressions so that the day range, not the (large) set of charges without bill, leads the plan.
    b.add(QStringLiteral(" AND COALESCE(w.票据入库单编号, '') = '' AND COALESCE(w.发票号码, '') = ''"));
    if (!f.cashier.isEmpty())
        b.add(QStringLiteral(" AND w.收款人 = ?"), f.cashier);
}

QString paymentColumns(const Dialect &d, const QString &payer, const QString &address, const QString &issuer)
{
    return QStringLiteral("SELECT '' AS 入库单编号, ") + d.text(kNoBillNumber) + QStringLiteral(" AS 票据编号, ")
           + payer + QStringLiteral(" AS 付款人, ") + address + QStringLiteral(" AS 地址, f.XM AS 项目, ")
           + d.groupConcat(QStringLiteral("w.ZJ_CNY"))
           + QStringLiteral(" AS 摘要, SUM(w.ZJ_JE) AS 金额, NULL AS 开票日期, ") + issuer
           + QStringLiteral(" AS 开票人, w.ZJ_SKRQ AS 收款日期, w.收款人 AS 收款人, SUM(w.ZJ_JE - w.收入) AS 税额,"
                            " w.收款方式 AS 收款方式, NULL AS 备注");
}

QString buildingAddress(const Dialect &d)
{
    QStringList parts = Db::buildingAddressParts(QStringLiteral("l."));
    parts << QStringLiteral("s.室") << d.text(QStringLiteral("室"));
    return d.concat(parts);
}

void ownerPart(Builder &b, const Dialect &d, const DailyReceiptsFilter &f)
{
    const QString address = buildingAddress(d);
    b.add(
        paymentColumns(d, QStringLiteral("o.姓名"), address, QStringLiteral("NULL"))
            + QStringLiteral(" FROM 楼表 l INNER JOIN 室表 s ON l.L_ID = s.L_ID INNER JOIN 业主表 o ON s.S_ID = o.S_ID"
                             " INNER JOIN WYZJ w ON o.ZH_ID = w.ZH_ID INNER JOIN SETUPSFXM f ON w.ZJ_LX = f.DH"
                             " WHERE l.管理处 = ?"),
        f.officeCode);
    paymentConditions(b, d, f);
    b.add(QStringLiteral(" GROUP BY ") + address
          + QStringLiteral(", s.室, o.姓名, f.XM, w.ZJ_SKRQ, w.收款人, w.收款方式"));
}

void applicantPart(Builder &b, const Dialect &d, const DailyReceiptsFilter &f)
{
    b.add(paymentColumns(d, QStringLiteral("p.车主姓名"), QStringLiteral("p.地址"), QStringLiteral("''"))
              + QStringLiteral(" FROM WYZJ w INNER JOIN 车位申请登记表 p ON w.DJ_ID = p.登记ID"
                               " INNER JOIN SETUPSFXM f ON w.ZJ_LX = f.DH WHERE p.管理处 = ? AND w.ZH_ID IS NULL"),
          f.officeCode);
    paymentConditions(b, d, f);
    b.add(QStringLiteral(" GROUP BY p.车主姓名, p.地址, f.XM, w.ZJ_SKRQ, w.收款人, w.收款方式"));
}

// A charge of an applicant's parking space is the applicant's: only charges without applicant count here.
void spacePart(Builder &b, const Dialect &d, const DailyReceiptsFilter &f)
{
    b.add(paymentColumns(d, QStringLiteral("c.产权人"), QStringLiteral("''"), QStringLiteral("''"))
              + QStringLiteral(" FROM WYZJ w INNER JOIN 车位说明表 c ON w.CW_ID = c.ID"
                               " INNER JOIN SETUPSFXM f ON w.ZJ_LX = f.DH"
                               " WHERE c.管理处 = ? AND w.ZH_ID IS NULL AND w.DJ_ID IS NULL"),
          f.officeCode);
    paymentConditions(b, d, f);
    b.add(QStringLiteral(" GROUP BY c.产权人, f.XM, w.ZJ_SKRQ, w.收款人, w.收款方式"));
}

QString dateText(const QDate &d)
{
    return d.isValid() ? d.toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

QString amountText(const std::optional<Money> &m)
{
    return m ? m->format(2) : QString();
}

} // namespace

ReceiptsCheck CheckDailyReceiptsFilter(bool officeChosen, bool methodChosen, const QDate &firstDay,
                                       const QDate &lastDay, const QStringList &itemCodes, const QString &exeName)
{
    ReceiptsCheck c;
    if (!officeChosen || !methodChosen) {
        c.ok = false;
        c.silent = true;
    } else if (firstDay > lastDay) {
        c.ok = false;
        c.text = QStringLiteral("收款日期起始日期不能大于终止日期，请重新选择！");
        c.title = exeName;
        c.critical = true;
    } else if (itemCodes.isEmpty()) {
        c.ok = false;
        c.text = QStringLiteral("请选择收费项目！");
        c.title = QStringLiteral("提示");
    }
    return c;
}

BoundStatement DailyReceiptsStatement(const DailyReceiptsFilter &filter, const Dialect &dialect)
{
    Builder b;
    billPart(b, dialect, filter, false);
    b.add(QStringLiteral(" UNION ALL "));
    billPart(b, dialect, filter, true);
    // Scope 1 lists no fee payments.
    if (filter.scope != ReceiptsScope::Department) {
        b.add(QStringLiteral(" UNION ALL "));
        ownerPart(b, dialect, filter);
        b.add(QStringLiteral(" UNION ALL "));
        applicantPart(b, dialect, filter);
        b.add(QStringLiteral(" UNION ALL "));
        spacePart(b, dialect, filter);
    }
    b.add(QStringLiteral(" ORDER BY 入库单编号, 票据编号, 付款人, 项目, 摘要"));
    return {b.sql, b.values};
}

QList<DailyReceiptRow> QueryDailyReceipts(const QSqlDatabase &db, const DailyReceiptsFilter &filter)
{
    QList<DailyReceiptRow> rows;
    if (filter.itemCodes.isEmpty())
        return rows;
    const BoundStatement st = DailyReceiptsStatement(filter, dialectOf(db));
    RowReader q(db, st.sql);
    for (const QVariant &v : st.values)
        q.bind(v);
    q.exec();
    while (q.next()) {
        DailyReceiptRow r;
        r.bookNumber = q.text(0);
        r.billNumber = q.text(1);
        r.payer = q.text(2);
        r.address = q.text(3);
        r.item = q.text(4);
        // Bill lines carry their own summary, tidied; payment groups the months they paid.
        r.summary = r.billNumber == kNoBillNumber && r.bookNumber.isEmpty() ? PaidMonthsSummary(q.text(5))
                                                                            : CompactMonthRanges(q.text(5));
        if (!q.value(6).isNull())
            r.amount = Money::fromVariant(q.value(6));
        r.issueDate = Db::toDateTime(q.value(7)).date();
        r.issuer = q.text(8);
        r.payDate = Db::toDateTime(q.value(9)).date();
        r.cashier = q.text(10);
        if (!q.value(11).isNull())
            r.tax = Money::fromVariant(q.value(11));
        r.method = q.text(12);
        r.remark = q.text(13);
        rows << r;
    }
    return rows;
}

void SetupDailyReceiptsGrid(FlexGridModel &grid, const ReportTextWidth &textWidth)
{
    Q_UNUSED(textWidth);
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

void FillDailyReceiptsGrid(FlexGridModel &grid, const QList<DailyReceiptRow> &rows, const ReportTextWidth &textWidth)
{
    const int dataRows = int(rows.size());
    const int total = 1 + dataRows + (dataRows > 0 ? 1 : 0);
    QList<QString> texts;
    texts.reserve(qsizetype(total) * kCols);
    for (int c = 0; c < kCols; ++c)
        texts << grid.TextMatrix(0, c);
    Money sum7, sum8, sum9;
    for (int i = 0; i < dataRows; ++i) {
        const DailyReceiptRow &r = rows.at(i);
        const QString amount = amountText(r.amount);
        const QString tax = amountText(r.tax);
        // Income is what the two cells show, an empty cell counting 0.
        const Money a = Money::parse(amount).value_or(Money()).rounded(2);
        const Money t = Money::parse(tax).value_or(Money()).rounded(2);
        const QString income = (a - t).format(2);
        sum7 += a;
        sum8 += t;
        sum9 += a - t;
        texts << QString::number(i + 1) << r.bookNumber << r.billNumber << r.payer << r.address << r.item << r.summary
              << amount << tax << income << dateText(r.issueDate) << r.issuer << dateText(r.payDate) << r.cashier
              << r.method << r.remark;
    }
    if (dataRows > 0) {
        texts << QString() << QStringLiteral("合计");
        for (int c = 2; c < 7; ++c)
            texts << QString();
        texts << sum7.format(2) << sum8.format(2) << sum9.format(2);
        for (int c = 10; c < kCols; ++c)
            texts << QString();
    }
    FlexGridModel::BulkUpdate bulk(grid);
    grid.setContents(total, kCols, std::move(texts));
    // Columns grow to their widest text plus 90 twips and never narrow; each distinct text measured once.
    if (textWidth) {
        for (int c = 0; c < kCols; ++c) {
            QSet<QString> seen;
            double widest = 0;
            for (int r = 1; r < total; ++r) {
                const QString &t = grid.cellText(r, c);
                if (t.isEmpty() || seen.contains(t))
                    continue;
                seen.insert(t);
                widest = qMax(widest, textWidth(t));
            }
            const int wanted = qCeil(widest + 90);
            if (!seen.isEmpty() && grid.ColWidth(c) < wanted)
                grid.setColWidth(c, wanted);
        }
    }
    grid.setMergeCells(flexMergeRestrictColumns);
    for (int c = 0; c < 3; ++c)
        grid.setMergeCol(c, true);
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
