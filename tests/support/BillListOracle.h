#pragma once
// The bill browser's bill list row of one bill as its rules say it, made from the bill's values one at a time: the
// oracle the lists read and kept by the program are held to.

#include "BillBooks.h"
#include "BillBrowser.h"
#include "Database.h"
#include "FlexGrid.h"
#include "GridFit.h"

// A bill's state from its four dates; a Null or empty value counts as not set.
inline QString DeriveBillState(const QVariant &writtenOffDate, const QVariant &voidDate, const QVariant &issueDate,
                               const QVariant &paymentDate)
{
    const auto set = [](const QVariant &v) { return !Db::isBlank(v); };
    return DeriveBillState(set(writtenOffDate), set(voidDate), set(issueDate), set(paymentDate));
}

inline BillListRow BillListRowOf(qint64 id, const QString &number, const QVariant &writtenOffDate,
                                 const QVariant &voidDate, const QVariant &issueDate, const QVariant &paymentDate,
                                 const BillVoucherColumns &voucher)
{
    const auto set = [](const QVariant &v) { return !Db::isBlank(v); };
    const QString state = DeriveBillState(writtenOffDate, voidDate, issueDate, paymentDate);
    if (state == BillStates::WrittenOff)
        return {id, number, state, BillLegend::WrittenOff};
    if (state == BillStates::Voided)
        return {id, number, state, BillLegend::Voided};
    if (state != BillStates::Used)
        return {id, number, state, BillLegend::None};
    // A used bill: its voucher's state, unless the voucher is decided (approved or not).
    const QString voucherText = !set(voucher.number)      ? QStringLiteral("未获取凭证")
                                : !set(voucher.submitted) ? QStringLiteral("收款凭证未提交")
                                : !set(voucher.decided)   ? QStringLiteral("审批中")
                                                          : QString();
    if (voucherText.isEmpty())
        return {id, number, state, BillLegend::VoucherObtained};
    const QString cell = state + voucherText;
    return {id, number + QStringLiteral("  ") + cell, cell, BillLegend::None};
}

// Widens each column of the detailed list whose texts do not fit to its widest text plus 90 twips, every text
// measured in the grid's font; hidden columns (width 0) stay hidden and no column gets narrower.
inline void WidenColumnsToTexts(FlexGridModel &grid)
{
    GridWidening how;
    how.keepHidden = true;
    WidenGridColumnsToText(grid, gridTextWidthMeasure(grid), how);
}

// Fills the detailed list (header row kept) in one reset with rows made at once, then widens its columns to the
// texts by measuring every one.
inline void FillBillDetailGrid(FlexGridModel &grid, GridRows &&rows)
{
    FlexGridModel::BulkUpdate bulk(grid);
    grid.setRows(1);
    FillGridRows(grid, std::move(rows));
    WidenColumnsToTexts(grid);
}

// The detailed list of the book under the filter made at once, bill by bill through SqlQuery, each text by the rule of
// its value, into the grid below its heading, the columns then widened by measuring every text.
inline void FillBillDetailsByHand(FlexGridModel &grid, const QSqlDatabase &db, const QString &bookNumber,
                                  const BillFilterCondition &filter)
{
    SqlQuery q(db, QStringLiteral("SELECT 票据.票据编号, 票据.付款人, 票据.金额, 票据.开票日期, 票据.收款日期,"
                                  " 职能部门new.职能部门名称, 票据.收款人, 票据.退票日期, 票据.作废日期, 票据.核销日期,"
                                  " 票据.内换日期, 收入凭证.凭证编号, 收入凭证.交审日期, 收入凭证.审批日期,"
                                  " 收入凭证.审批同意, 收入凭证_1.凭证编号, 收入凭证_1.交审日期, 收入凭证_1.审批日期,"
                                  " 收入凭证_1.审批同意"
                                  " FROM 票据 LEFT JOIN 职能部门new ON 票据.开票部门编号 = 职能部门new.职能部门编号"
                                  " LEFT JOIN 收入凭证 ON 票据.收款凭证编号 = 收入凭证.凭证编号"
                                  " LEFT JOIN 收入凭证 AS 收入凭证_1 ON 票据.内换凭证编号 = 收入凭证_1.凭证编号"
                                  " WHERE (票据.入库单编号 = ?)")
                       + filter.sql + QStringLiteral(" ORDER BY 票据.票据编号"));
    q.bind(NormalizedBookNumber(bookNumber));
    for (const QVariant &v : filter.values)
        q.bind(v);
    q.exec();
    QList<QStringList> rows;
    while (q.next()) {
        const QString state = DeriveBillState(q.value(9), q.value(8), q.value(3), q.value(4));
        rows << QStringList{QString::number(rows.size() + 1),
                            q.text(0),
                            q.text(1),
                            AmountText(q.value(2)),
                            DateText(q.value(3)),
                            DateText(q.value(4)),
                            q.text(5),
                            q.text(6),
                            DateText(q.value(7)),
                            DateText(q.value(8)),
                            DetailStateText(state, {q.value(11), q.value(12), q.value(13), q.value(14)}, q.value(10),
                                            {q.value(15), q.value(16), q.value(17), q.value(18)})};
    }
    FlexGridModel::BulkUpdate bulk(grid);
    grid.setRows(1);
    grid.setRows(1 + int(rows.size()));
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows.at(r).size(); ++c)
            grid.setTextMatrix(r + 1, c, rows.at(r).at(c));
    WidenColumnsToTexts(grid);
}
