#pragma once
// The bill browser's bill list row of one bill as its rules say it, made from the bill's values one at a time: the
// oracle the lists read and kept by the program are held to.

#include "BillBooks.h"
#include "BillBrowser.h"
#include "Database.h"

inline BillListRow BillListRowOf(qint64 id, const QString &number, const QVariant &writtenOffDate,
                                 const QVariant &voidDate, const QVariant &issueDate, const QVariant &paymentDate,
                                 const BillVoucherColumns &voucher)
{
    const auto set = [](const QVariant &v) { return !Db::isBlank(v); };
    const QString state = DeriveBillState(set(writtenOffDate), set(voidDate), set(issueDate), set(paymentDate));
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
