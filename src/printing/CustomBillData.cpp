/*
 * Turns the online invoicing window's order into a bill. customBillIssueValues copies the order's
 * own values. 获取线上收费数据 makes one CustomBillLine per grid row, adds each amount into the issue
 * total, and writes texts into the layout's boxes: item boxes line by line by kind and line
 * number, then general boxes by tag. The layout is changed in place, so the caller's
 * CustomBillFormat carries the values the printout draws.
 */
#include "CustomBillData.h"

#include "AmountInCapitals.h"
#include "AppLocale.h"

namespace {

Money moneyOf(const QString &text)
{
    // A text Money::parse refuses yields a default-constructed Money instead of stopping the bill.
    if (const auto m = Money::parse(ValText(text)))
        return *m;
    return Money();
}

// The shortest decimal text of a value: no trailing zeros, no point when whole, at most four decimals.
QString customBillNumberText(Money value)
{
    return value.formatTrimmed(4);
}

// A rate as "#0.00%": 0.06 gives "6.00%".
QString customBillRateText(Money rate)
{
    return rate.times(Money::fromInt(100)).format(2) + u'%';
}

} // namespace

CustomBillIssueValues customBillIssueValues(const CustomBillSource &source)
{
    CustomBillIssueValues v;
    v.收款方式 = source.paymentMethod;
    v.开票日期 = source.invoiceDate;
    // QDate::fromString gives an invalid date for a blank or differently written text.
    v.收款日期 = QDate::fromString(source.receiptDate.trimmed(), QStringLiteral("yyyy-MM-dd"));
    v.预开 = false;
    v.地址 = source.address;
    v.ZH_ID = source.ownerAccount;
    v.税额 = moneyOf(source.totalTax);
    v.管理处 = source.officeCode;
    return v;
}

CustomBillData 获取线上收费数据(CustomBillFormat &format, const CustomBillSource &source, const QString &issuerName)
{
    CustomBillData data;
    data.issue = customBillIssueValues(source);
    // i counts from 1 because item boxes are tagged with the line number; row i - 1 is the
    // matching grid row.
    for (int i = 1; i <= source.rows.size(); ++i) {
        const CustomBillSourceRow &row = source.rows[i - 1];
        auto cell = [&](int c) { return row.cells.value(c); };
        CustomBillLine line;
        line.项目 = cell(0);
        line.摘要 = cell(1);
        line.单位 = cell(2);
        line.数量 = moneyOf(cell(3));
        line.单价 = moneyOf(cell(4));
        line.金额 = moneyOf(cell(5));
        line.税率 = moneyOf(cell(6));
        line.税额 = moneyOf(cell(7));
        line.科目代号 = cell(9);
        line.收费项目代号 = cell(10);
        line.应税科目 = cell(11);
        // A row marked 1 gives 非日常 0; any other mark gives 1.
        line.非日常 = row.rowData == 1 ? 0 : 1;
        data.lines << line;
        // The amount is added before the box check, so a line that finds no 项目 box is still in
        // lines and in the total.
        data.issue.金额 += line.金额;

        const QList<int> itemBoxes = format.itemBoxes(CustomFieldKind::Item, i);
        // Only a missing 项目 box stops the loop, and the general boxes below are still filled after
        // the break.
        if (itemBoxes.isEmpty()) {
            data.tooFewLines = true;
            break;
        }
        for (int b : itemBoxes)
            format.fields[b].value = line.项目;
        auto put = [&](CustomFieldKind kind, const QString &text) {
            for (int b : format.itemBoxes(kind, i))
                format.fields[b].value = text;
        };
        put(CustomFieldKind::Summary, line.摘要);
        put(CustomFieldKind::Unit, line.单位);
        put(CustomFieldKind::Quantity, customBillNumberText(line.数量));
        put(CustomFieldKind::Price, customBillNumberText(line.单价));
        put(CustomFieldKind::Amount, customBillNumberText(line.金额));
        put(CustomFieldKind::Tax, customBillNumberText(line.税额));
        put(CustomFieldKind::TaxRate, customBillRateText(line.税率));
    }

    // Formatted once so that 合计金额 and 大写 show the same amount.
    const QString total = data.issue.金额.format(2);
    for (CustomBillFormatField &f : format.fields) {
        if (f.kind != CustomFieldKind::General)
            continue;
        const QString &name = f.tag;
        // Both 付款人 and 户名 take the payer; a general box with any other name keeps its value.
        if (name == u"付款人" || name == u"户名")
            f.value = source.payer;
        else if (name == u"地址")
            f.value = source.address;
        else if (name == u"备注")
            f.value = source.remark;
        else if (name == u"收款方式")
            f.value = source.paymentMethod;
        else if (name == u"开票日期")
            f.value = ShortDateText(data.issue.开票日期);
        else if (name == u"开票人")
            f.value = issuerName;
        else if (name == u"票据编号")
            f.value = CustomBillDataText::NumberPlaceholder;
        else if (name == u"合计金额") {
            f.value = total;
            f.rightAligned = true;
        } else if (name == u"大写")
            f.value = AmountInCapitals(total);
        else if (name == u"开票方式")
            f.value.clear();
    }
    return data;
}
