#include "ReceivablesPivot.h"

#include "Database.h"
#include "FlexGrid.h"
#include "GridFit.h"
#include "MonthRanges.h"
#include "RowReader.h"

#include <QHash>

#include <optional>

const QColor kPartlyCollectedColour = QColor(255, 128, 0);
const QString kMovedOutMark = QStringLiteral("[已迁出]");
const QString kReceivablesExportTitle = QStringLiteral("应收帐款销帐情况");

QString ReceivablesExportSheetName(const QString &officeName)
{
    return officeName + QStringLiteral(" 应收帐款销帐情况");
}

QString ReceivablesDoneText(double seconds)
{
    return QStringLiteral("统计完成!耗时") + QString::number(seconds, 'g', 6) + QStringLiteral("秒");
}

QFont ReceivablesWindowFont()
{
    QFont font(QStringLiteral("宋体"));
    font.setPointSizeF(10.5);
    return font;
}

QStringList ReceivablesMonthList(const QString &first, const QString &last)
{
    int a = 0, b = 0;
    QStringList months;
    if (!ParseMonth(first, &a) || !ParseMonth(last, &b))
        return months;
    for (int i = a; i <= b; ++i)
        months << QStringLiteral("%1%2").arg(i / 12, 4, 10, QLatin1Char('0')).arg(i % 12 + 1, 2, 10, QLatin1Char('0'));
    return months;
}

ReceivablesCheck CheckReceivablesConditions(const ReceivablesConditions &c)
{
    ReceivablesCheck r;
    int a = 0, b = 0;
    if (!ParseMonth(c.firstMonth, &a) || !ParseMonth(c.lastMonth, &b)) {
        r.ok = false;
        r.text = QStringLiteral("年月范围须为有效的年月（YYYYMM，月份01至12），请核对数据！");
    } else if (b < a) {
        r.ok = false;
        r.text = QStringLiteral("起始年月不能大于截止年月，请核对数据！");
    } else if (b - a + 1 > kMaxReceivablesMonths) {
        r.ok = false;
        r.text = QStringLiteral("年月范围不能超过%1个月，请核对数据！").arg(kMaxReceivablesMonths);
    } else if (c.buildingIds.isEmpty()) {
        r.ok = false;
        r.text = QStringLiteral("请选择门牌号！");
    } else if (c.itemCodes.isEmpty()) {
        r.ok = false;
        r.text = QStringLiteral("请选择收费项目!");
        r.title = QStringLiteral("提示");
        r.information = true;
    }
    return r;
}

std::shared_ptr<const ReceivablesList> QueryReceivables(const QSqlDatabase &db, const ReceivablesConditions &c,
                                                        const QStringList &months)
{
    const Dialect d = dialectOf(db);
    const QString address = d.concat(Db::buildingAddressParts(QStringLiteral("l.")));
    QString buildings;
    QVariantList buildingValues;
    for (qsizetype i = 0; i < c.buildingIds.size(); ++i) {
        buildings += i ? QStringLiteral(", ?") : QStringLiteral("?");
        buildingValues << c.buildingIds.at(i);
    }

    // Two statements whatever the number of owners and months: the owners of the buildings in the report's
    // order, and their charges summed per owner and month.
    // Both are read through the list reader: on the embedded database Qt's driver would cost more per row than the
    // statement (each of the 5,000 owners of an office has a row per month), whatever the fee items.
    const QString ownersSql =
        QStringLiteral("SELECT l.L_ID, ") + address
        + QStringLiteral(", s.室, o.姓名, s.建筑面积, o.ZH_ID, o.说明 FROM 楼表 l"
                         " INNER JOIN 室表 s ON s.L_ID = l.L_ID INNER JOIN 业主表 o ON s.S_ID = o.S_ID"
                         " WHERE l.L_ID IN (")
        + buildings + QStringLiteral(") ORDER BY ") + d.length(address) + QStringLiteral(", ") + address
        + QStringLiteral(", ") + d.length(QStringLiteral("s.室"))
        + QStringLiteral(", s.室, o.姓名, o.ZH_ID, s.建筑面积, o.说明");

    QVariantList values = buildingValues;
    QString paid = QStringLiteral("w.ZJ_SKRQ IS NOT NULL");
    QVariantList paidValues;
    if (c.cutoff) {
        // The whole cut-off day counts, whatever the time of the payment.
        paid = QStringLiteral("w.ZJ_SKRQ < ?");
        paidValues << d.toDb(Dialect::dayStart(c.cutoff->addDays(1)));
    }
    QString sql = QStringLiteral("SELECT w.ZH_ID, w.ZJ_CNY, SUM(w.ZJ_JE), SUM(CASE WHEN ") + paid
                  + QStringLiteral(" THEN w.ZJ_JE ELSE 0 END) FROM 室表 s INNER JOIN 业主表 o ON o.S_ID = s.S_ID"
                                   " INNER JOIN WYZJ w ON w.ZH_ID = o.ZH_ID"
                                   " WHERE s.L_ID IN (")
                  + buildings + QStringLiteral(") AND w.ZJ_LX IN (");
    values = paidValues + values;
    for (qsizetype i = 0; i < c.itemCodes.size(); ++i) {
        sql += i ? QStringLiteral(", ?") : QStringLiteral("?");
        values << c.itemCodes.at(i);
    }
    // Charges of a fee item no longer in the item table do not count: a semi-join on its key, so that the charges
    // are read once per owner whatever the number of items (a join would read them once per item).
    sql += QStringLiteral(") AND w.ZJ_LX IN (SELECT f.DH FROM SETUPSFXM f) AND w.ZJ_CNY >= ? AND w.ZJ_CNY <= ?");
    values << c.firstMonth << c.lastMonth;
    if (!c.houseNature.isEmpty()) {
        sql += QStringLiteral(" AND w.FWXZ_DH = ?");
        values << c.houseNature;
    }
    sql += QStringLiteral(" GROUP BY w.ZH_ID, w.ZJ_CNY");

    QHash<QString, int> monthIndex;
    for (int k = 0; k < months.size(); ++k)
        monthIndex.insert(months.at(k), k);

    auto list = std::make_shared<ReceivablesList>();
    list->months = int(months.size());
    const qsizetype width = 2 * qsizetype(months.size()) + 2; // an owner's sums
    std::deque<Money> &sums = list->sums;
    QHash<qint64, qsizetype> sumsOf; // by owner, where its sums begin
    {
        RowReader q(db, sql);
        for (const QVariant &v : values)
            q.bind(v);
        q.exec();
        // The rows come owner by owner: an owner's months after the first find its sums at hand.
        qint64 lastOwner = 0;
        qsizetype at = -1;
        while (q.next()) {
            const qint64 owner = q.integer(0);
            if (at < 0 || owner != lastOwner) {
                auto found = sumsOf.constFind(owner);
                if (found == sumsOf.constEnd()) {
                    found = sumsOf.insert(owner, qsizetype(sums.size()));
                    sums.resize(sums.size() + size_t(width));
                }
                at = *found;
                lastOwner = owner;
            }
            const Money receivable = Money::fromVariant(q.value(2));
            const Money collected = Money::fromVariant(q.value(3));
            const auto k = monthIndex.constFind(q.textRef(1));
            if (k != monthIndex.constEnd()) {
                sums[size_t(at + 2 * *k)] += receivable;
                sums[size_t(at + 2 * *k + 1)] += collected;
            }
            sums[size_t(at + width - 2)] += receivable;
            sums[size_t(at + width - 1)] += collected;
        }
    }

    list->totals.resize(size_t(width));
    RowReader owners(db, ownersSql);
    for (const QVariant &v : buildingValues)
        owners.bind(v);
    owners.exec();
    while (owners.next()) {
        const qint64 owner = owners.integer(5);
        const auto it = sumsOf.constFind(owner);
        if (it == sumsOf.constEnd())
            continue; // no charge passes the conditions
        ReceivablesOwner o;
        o.buildingId = owners.integer(0);
        o.ownerId = owner;
        o.address = owners.text(1);
        o.room = owners.text(2);
        o.name = owners.text(3);
        o.area = owners.text(4);
        o.movedOut = owners.textRef(6) == QStringLiteral("迁出");
        o.sums = *it;
        for (qsizetype i = 0; i < width; ++i)
            list->totals[size_t(i)] += sums[size_t(*it + i)];
        list->owners.push_back(std::move(o));
    }
    return list;
}

namespace {

const QString kTick = QStringLiteral("√");
const QString kNone = QStringLiteral("-");

Money shown(Money m)
{
    return m.rounded(2);
}

// An amount as the report writes it: two decimals.
void amount(RowCells &out, int col, Money m)
{
    out.built(col, [m](ScratchText &t) {
        Money::TextRoom room;
        t.append(shown(m).format(2, room));
    });
}

// The report's rows, each one's texts made when it is first shown or read, and its widths noted by the same code.
class ReceivablesTexts {
public:
    ReceivablesTexts(std::shared_ptr<const ReceivablesList> list, bool showAmounts)
        : m_list(std::move(list)), m_showAmounts(showAmounts)
    {
    }
    int cols() const { return 2 * m_list->months + 11; }
    // The owners' rows, then the totals row and the rates row when there are owners.
    int rows() const
    {
        const int owners = int(m_list->owners.size());
        return owners > 0 ? owners + 2 : 0;
    }
    void cells(int row, RowCells &out) const
    {
        const int owners = int(m_list->owners.size());
        if (row < owners)
            ownerCells(row, out);
        else if (row == owners)
            totalCells(out);
        else
            rateCells(out);
    }

private:
    void ownerCells(int row, RowCells &out) const
    {
        const ReceivablesOwner &o = m_list->owners[size_t(row)];
        const int n = m_list->months;
        out.number(0, row + 1);
        out.text(1, o.address);
        if (o.movedOut)
            out.made(2, [&o] { return o.room + kMovedOutMark; });
        else
            out.text(2, o.room);
        out.text(3, o.name);
        out.text(4, o.area);
        for (int k = 0; k < n; ++k) {
            const Money due = shown(m_list->receivable(o, k));
            const Money got = shown(m_list->collected(o, k));
            if (due.isZero()) {
                out.text(5 + 2 * k, kNone);
                out.text(6 + 2 * k, kNone);
                continue;
            }
            amount(out, 5 + 2 * k, due);
            if (due == got && !m_showAmounts)
                out.text(6 + 2 * k, kTick);
            else if (got.isZero())
                out.text(6 + 2 * k, QString());
            else
                amount(out, 6 + 2 * k, got);
        }
        const Money receivable = m_list->sums[size_t(o.sums + 2 * n)];
        const Money collected = m_list->sums[size_t(o.sums + 2 * n + 1)];
        amount(out, 2 * n + 5, receivable);
        amount(out, 2 * n + 6, collected);
        amount(out, 2 * n + 7, receivable - collected);
        out.made(2 * n + 8, [&o] { return QString::number(o.buildingId); });
        out.made(2 * n + 9, [&o] { return QString::number(o.ownerId); });
        out.text(2 * n + 10, QString());
    }
    // 按金额统计: the month columns and the three total columns.
    void totalCells(RowCells &out) const
    {
        const std::vector<Money> &t = m_list->totals;
        out.text(1, QStringLiteral("按金额统计："));
        for (size_t i = 0; i < t.size(); ++i)
            amount(out, 5 + int(i), t[i]);
        amount(out, 5 + int(t.size()), t[t.size() - 2] - t[t.size() - 1]);
    }
    // 按金额统计收缴率: in each collected column and the total collected, collected over receivable.
    void rateCells(RowCells &out) const
    {
        const std::vector<Money> &t = m_list->totals;
        out.text(1, QStringLiteral("按金额统计收缴率："));
        for (size_t i = 0; i + 1 < t.size(); i += 2) {
            const Money due = shown(t[i]);
            if (!due.isZero())
                out.made(6 + int(i),
                         [&] { return (shown(t[i + 1]).dividedBy(due) * 100).format(2) + QLatin1Char('%'); });
        }
    }

    std::shared_ptr<const ReceivablesList> m_list;
    bool m_showAmounts;
};

} // namespace

void FillReceivablesGrid(FlexGridModel &grid, const QStringList &months, std::shared_ptr<const ReceivablesList> owners,
                         bool showAmounts, const TextWidthTwips &fitTo)
{
    const int n = int(months.size());
    auto texts = std::make_shared<const ReceivablesTexts>(owners, showAmounts);
    const int cols = texts->cols();
    FlexGridModel::BulkUpdate bulk(grid);
    // The former rows go first, their room kept for the new ones (a long report's would otherwise fault in afresh).
    FillGridRows(grid, GridRows(grid.Cols()));
    grid.setFixedCols(0);
    grid.setCols(3);
    grid.setRows(1);
    QString format = QStringLiteral("<序  |<地址                     |>室号 |<业主姓名|>建筑面积 ");
    for (const QString &m : months)
        format += QStringLiteral("|>") + m + QStringLiteral("   |>收款  ");
    format += QStringLiteral("|>合计应收  |>合计已收  |>合计欠收  |L_ID|ZH_ID|说明");
    grid.setFormatString(format);

    std::optional<ListWidths> widths;
    if (fitTo) {
        // Every shown column, its header and empty texts included, set to its widest text as FitGridColumnsToText
        // sets it.
        GridWidening how;
        how.lastCol = cols - 4;
        how.skipEmpty = false;
        how.rounding = GridWidening::Rounding::NearestEven;
        widths.emplace(fitTo, how);
        for (int c = 0; c < cols; ++c)
            widths->noteText(c, grid.TextMatrix(0, c));
    }
    FillGridRows(grid, DeferredListRows(
                           cols, texts->rows(), [texts](int row, RowCells &out) { texts->cells(row, out); },
                           widths ? &*widths : nullptr));
    grid.setFixedRows(1);
    // A month collected in part is orange; more than due stays plain.
    for (int r = 0; r < int(owners->owners.size()); ++r)
        for (int k = 0; k < n; ++k) {
            const ReceivablesOwner &o = owners->owners[size_t(r)];
            const Money due = shown(owners->receivable(o, k));
            const Money got = shown(owners->collected(o, k));
            if (!due.isZero() && !got.isZero() && got < due)
                grid.setCellBackColor(r + 1, 6 + 2 * k, kPartlyCollectedColour);
        }
    if (widths) {
        for (int c = 0; c <= cols - 4; ++c)
            grid.setColWidth(c, 0);
        widths->widen(grid);
    }
    for (int c = cols - 3; c < cols; ++c)
        grid.setColWidth(c, 0);
    grid.setFixedCols(qMin(3, cols));
}
