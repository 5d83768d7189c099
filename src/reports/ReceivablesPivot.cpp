#include "ReceivablesPivot.h"

#include "Database.h"
#include "FlexGrid.h"
#include "GridFit.h"
#include "MonthRanges.h"
#include "RowReader.h"

#include <QHash>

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

QList<ReceivablesOwner> QueryReceivables(const QSqlDatabase &db, const ReceivablesConditions &c,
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

    struct Sums {
        QList<Money> receivable, collected;
        Money totalReceivable, totalCollected;
    };
    QHash<qint64, Sums> sums;
    {
        RowReader q(db, sql);
        for (const QVariant &v : values)
            q.bind(v);
        q.exec();
        // The rows come owner by owner: an owner's months after the first find its sums at hand.
        qint64 lastOwner = 0;
        Sums *at = nullptr;
        while (q.next()) {
            const qint64 owner = q.integer(0);
            if (!at || owner != lastOwner) {
                auto found = sums.find(owner);
                if (found == sums.end()) {
                    found = sums.insert(owner, Sums());
                    found->receivable.fill(Money(), months.size());
                    found->collected.fill(Money(), months.size());
                }
                at = &*found;
                lastOwner = owner;
            }
            Sums *const it = at;
            const Money receivable = Money::fromVariant(q.value(2));
            const Money collected = Money::fromVariant(q.value(3));
            const auto k = monthIndex.constFind(q.textRef(1));
            if (k != monthIndex.constEnd()) {
                it->receivable[*k] += receivable;
                it->collected[*k] += collected;
            }
            it->totalReceivable += receivable;
            it->totalCollected += collected;
        }
    }

    QList<ReceivablesOwner> list;
    RowReader owners(db, ownersSql);
    for (const QVariant &v : buildingValues)
        owners.bind(v);
    owners.exec();
    while (owners.next()) {
        const qint64 owner = owners.integer(5);
        const auto it = sums.constFind(owner);
        if (it == sums.constEnd())
            continue; // no charge passes the conditions
        ReceivablesOwner o;
        o.buildingId = owners.integer(0);
        o.address = owners.text(1);
        o.room = owners.text(2);
        o.name = owners.text(3);
        o.area = owners.text(4);
        o.ownerId = owner;
        o.remark = owners.text(6);
        o.receivable = it->receivable;
        o.collected = it->collected;
        o.totalReceivable = it->totalReceivable;
        o.totalCollected = it->totalCollected;
        list << std::move(o);
    }
    return list;
}

void FillReceivablesGrid(FlexGridModel &grid, const QStringList &months, const QList<ReceivablesOwner> &owners,
                         bool showAmounts)
{
    const int n = int(months.size());
    const int cols = 2 * n + 11;
    const int dataRows = int(owners.size());
    const int rows = 1 + dataRows + (dataRows > 0 ? 2 : 0);
    FlexGridModel::BulkUpdate bulk(grid);
    grid.setFixedCols(0);
    grid.setCols(3);
    grid.setRows(1);
    QString format = QStringLiteral("<序  |<地址                     |>室号 |<业主姓名|>建筑面积 ");
    for (const QString &m : months)
        format += QStringLiteral("|>") + m + QStringLiteral("   |>收款  ");
    format += QStringLiteral("|>合计应收  |>合计已收  |>合计欠收  |L_ID|ZH_ID|说明");
    grid.setFormatString(format);

    QList<QString> texts;
    texts.reserve(qsizetype(rows) * cols);
    for (int c = 0; c < cols; ++c)
        texts << grid.TextMatrix(0, c);
    // Running totals of the month columns and the three total columns, by grid column.
    QList<Money> totals(cols);
    QList<QPoint> orange;
    const auto shown = [](Money m) { return m.rounded(2); };
    for (int r = 0; r < dataRows; ++r) {
        const ReceivablesOwner &o = owners.at(r);
        QString room = o.room;
        if (o.remark == QStringLiteral("迁出"))
            room += kMovedOutMark;
        texts << SmallNumberText(r + 1) << o.address << room << o.name << o.area;
        for (int k = 0; k < n; ++k) {
            const Money due = shown(o.receivable.at(k));
            const Money got = shown(o.collected.at(k));
            totals[5 + 2 * k] += o.receivable.at(k);
            totals[6 + 2 * k] += o.collected.at(k);
            const QString dueText = due.isZero() ? QStringLiteral("-") : due.format(2);
            QString gotText = got.isZero() ? QString() : got.format(2);
            if (!due.isZero() && due == got) {
                if (!showAmounts)
                    gotText = QStringLiteral("√");
            } else if (due.isZero()) {
                gotText = QStringLiteral("-");
            } else if (!got.isZero() && got < due) {
                orange << QPoint(6 + 2 * k, r + 1);
            }
            texts << dueText << gotText;
        }
        const Money owed = o.totalReceivable - o.totalCollected;
        totals[cols - 6] += o.totalReceivable;
        totals[cols - 5] += o.totalCollected;
        totals[cols - 4] += owed;
        texts << shown(o.totalReceivable).format(2) << shown(o.totalCollected).format(2) << shown(owed).format(2)
              << QString::number(o.buildingId) << QString::number(o.ownerId) << QString();
    }
    if (dataRows > 0) {
        QList<QString> sums(cols);
        sums[1] = QStringLiteral("按金额统计：");
        for (int c = 5; c <= cols - 4; ++c)
            sums[c] = shown(totals[c]).format(2);
        QList<QString> rates(cols);
        rates[1] = QStringLiteral("按金额统计收缴率：");
        for (int c = 6; c <= cols - 4; c += 2) {
            const Money due = Money::parse(sums[c - 1]).value_or(Money());
            const Money got = Money::parse(sums[c]).value_or(Money());
            if (!due.isZero())
                rates[c] = (got.dividedBy(due) * 100).format(2) + QLatin1Char('%');
        }
        texts << sums << rates;
    }
    grid.setContents(rows, cols, std::move(texts));
    grid.setFixedRows(1);
    for (const QPoint &p : orange)
        grid.setCellBackColor(p.y(), p.x(), kPartlyCollectedColour);
    for (int c = cols - 3; c < cols; ++c)
        grid.setColWidth(c, 0);
    grid.setFixedCols(qMin(3, cols));
}
