#pragma once
// The tests' own reading of the daily receipts report, beside the window's: the report's statement read row by row,
// the charges of one payment joined into one line, and those lines written into a grid afterwards. What the window
// shows (ShowDailyReceipts) is held against it.

#include "DailyReceipts.h"
#include "FlexGrid.h"
#include "GridFit.h"
#include "Money.h"
#include "MonthRanges.h"

#include <QHash>

// One line of the report. Amounts are exact; a Null amount or tax stays unset.
struct DailyReceiptRow {
    QString bookNumber; // 入库单编号 ("" for payments without bill)
    QString billNumber; // 票据编号, with "(预开收款)" for pre-issued bills, "不记录票据信息" for payments
    QString payer;
    QString address;
    QString item;
    QString summary; // months already tidied
    std::optional<Money> amount;
    std::optional<Money> tax;
    QDate issueDate;
    QString issuer;
    QDate payDate;
    QString cashier;
    QString method;
    QString remark;
};

// The report's lines in order, through the access ChooseChargesAccess finds unless one is given. A payment's charges
// (one row each, part above 0) make one line: those of one payer, address, item, time, cashier, method and room.
inline QList<DailyReceiptRow> QueryDailyReceipts(const QSqlDatabase &db, const DailyReceiptsFilter &filter,
                                                 std::optional<ChargesAccess> access = {})
{
    QList<DailyReceiptRow> rows;
    if (filter.itemCodes.isEmpty())
        return rows;
    const BoundStatement st =
        DailyReceiptsStatement(filter, dialectOf(db), access ? *access : ChooseChargesAccess(db, filter));
    SqlQuery q(db, st.sql);
    for (const QVariant &v : st.values)
        q.bind(v);
    q.exec();
    const auto amountOf = [&q](int c) {
        return q.value(c).isNull() ? std::nullopt : std::optional<Money>(Money::fromVariant(q.value(c)));
    };
    const auto add = [](std::optional<Money> &sum, const std::optional<Money> &m) {
        if (m)
            sum = sum.value_or(Money()) + *m;
    };
    QHash<QStringList, qsizetype> paymentOf;
    QList<QStringList> monthsOf;
    while (q.next()) {
        const qint64 part = q.value(14).toLongLong();
        QStringList key{QString::number(part)};
        for (const int c : {2, 3, 4, 9, 10, 12, 15})
            key << (q.value(c).isNull() ? QStringLiteral("<null>") : QLatin1Char('=') + q.text(c));
        if (part != 0 && paymentOf.contains(key)) {
            const qsizetype line = paymentOf.value(key);
            add(rows[line].amount, amountOf(6));
            add(rows[line].tax, amountOf(11));
            monthsOf[line] << q.text(5);
            continue;
        }
        DailyReceiptRow r;
        r.bookNumber = q.text(0);
        r.billNumber = q.text(1);
        r.payer = q.text(2);
        r.address = q.text(3);
        r.item = q.text(4);
        r.amount = amountOf(6);
        r.tax = amountOf(11);
        r.issueDate = Db::toDateTime(q.value(7)).date();
        r.issuer = q.text(8);
        r.payDate = Db::toDateTime(q.value(9)).date();
        r.cashier = q.text(10);
        r.method = q.text(12);
        r.remark = q.text(13);
        if (part == 0) {
            r.summary = CompactMonthRanges(q.text(5));
        } else {
            paymentOf.insert(key, rows.size());
            monthsOf.resize(rows.size() + 1);
            monthsOf.last() << q.text(5);
        }
        rows << r;
    }
    for (qsizetype line = 0; line < monthsOf.size(); ++line)
        if (!monthsOf.at(line).isEmpty())
            rows[line].summary = PaidMonthsSummary(monthsOf.at(line).join(QLatin1Char(',')));
    return rows;
}

// The lines written into the grid as the report shows them: one row each and, when there are any, the 合计 row;
// columns widened to their texts plus 90 twips (rounded up), never narrowed; columns 0 to 2 mergeable.
inline void FillDailyReceiptsGrid(FlexGridModel &grid, const QList<DailyReceiptRow> &rows,
                                  const TextWidthTwips &textWidth)
{
    const auto day = [](const QDate &d) { return d.isValid() ? d.toString(QStringLiteral("yyyy-MM-dd")) : QString(); };
    const auto amount = [](const std::optional<Money> &m) { return m ? m->format(2) : QString(); };
    FlexGridModel::BulkUpdate bulk(grid);
    grid.setRows(1);
    grid.setRows(rows.isEmpty() ? 1 : int(rows.size()) + 2);
    Money sum, tax, income;
    for (int r = 0; r < rows.size(); ++r) {
        const DailyReceiptRow &l = rows.at(r);
        const Money a = l.amount.value_or(Money()).rounded(2);
        const Money x = l.tax.value_or(Money()).rounded(2);
        sum += a;
        tax += x;
        income += a - x;
        const QStringList texts{QString::number(r + 1),
                                l.bookNumber,
                                l.billNumber,
                                l.payer,
                                l.address,
                                l.item,
                                l.summary,
                                amount(l.amount),
                                amount(l.tax),
                                (a - x).format(2),
                                day(l.issueDate),
                                l.issuer,
                                day(l.payDate),
                                l.cashier,
                                l.method,
                                l.remark};
        for (int c = 0; c < texts.size(); ++c)
            grid.setTextMatrix(r + 1, c, texts.at(c));
    }
    if (!rows.isEmpty()) {
        const int last = grid.Rows() - 1;
        grid.setTextMatrix(last, 1, QStringLiteral("合计"));
        grid.setTextMatrix(last, 7, sum.format(2));
        grid.setTextMatrix(last, 8, tax.format(2));
        grid.setTextMatrix(last, 9, income.format(2));
    }
    GridWidening how;
    how.firstRow = 1;
    how.rounding = GridWidening::Rounding::Up;
    if (textWidth)
        WidenGridColumnsToText(grid, textWidth, how);
    grid.setMergeCells(flexMergeRestrictColumns);
    for (int c = 0; c < 3; ++c)
        grid.setMergeCol(c, true);
}
