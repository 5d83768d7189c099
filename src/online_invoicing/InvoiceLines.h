#pragma once
// The bill lines of one online order: its open fee charges folded into lines with tax (same fee item and
// same amount make one line), the month summary of each line, the totals of the invoice panel, and the
// shortening of a month summary for the VAT invoice's 规格型号 field.
//
// Every money value is worked out in exact decimals: a charge's amount, the rate and the unit price without
// tax are read as decimals and each result is rounded once, half away from zero, to the decimals of its
// pattern ("0.00", "#0.00", "0.000000"). No double arithmetic takes part.

#include "Money.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// One open fee charge of an order, as the fee-charge grid MSFlexGrid3 holds it (every cell text).
struct InvoiceCharge {
    QString paymentDate;   // col 3 缴费日期 "yyyy-MM-dd"
    QString itemName;      // col 4 缴费项目 (SETUPSFXM.XM)
    QString month;         // col 5 缴费年月 (ZJ_CNY, "YYYYMM")
    QString amountText;    // col 6 缴费金额 (ZJ_JE formatted "0.00")
    QString subject;       // col 8 对应科目
    QString paymentMethod; // col 9 收款方式
    QString itemCode;      // col 10 收费项目代号 (ZJ_LX)
    QString chargeId;      // last col WYZJ_ID (ZJ_ID)
};

// The tax codes remembered from the last successful fee-item tax lookup.
struct TaxCodes {
    QString taxableSubject; // 应税科目
    QString taxItemCode;    // SKDH
    QString taxItemName;    // SKXM: the goods name of an electronic or VAT invoice line
};

// One bill line: the cells of the line grid MSFlexGrid2, all text, by column.
struct BillItemLine {
    static constexpr int ColumnCount = 16;

    QString item;           // 0 项目: fee item name
    QString summary;        // 1 摘要: month summary
    QString unit;           // 2 单位: "月"
    QString quantity;       // 3 数量: whole number
    QString unitPrice;      // 4 单价: one charge's amount text (with tax)
    QString amount;         // 5 金额 "#0.00" (with tax)
    QString rate;           // 6 税率 "0.00" (a fraction: 0.06)
    QString tax;            // 7 税额 "0.00"
    QString marker;         // 8 empty; the cell of a new line is red
    QString subject;        // 9 对应科目
    QString itemCode;       // 10 收费项目代号
    QString taxableSubject; // 11 应税科目
    QString taxItemCode;    // 12 SKDH
    QString taxItemName;    // 13 SKXM
    QString unitPriceExTax; // 14 不含税单价 "0.000000"
    QString amountExTax;    // 15 不含税金额 "0.00"
    int rowMark = 1;        // the grid's row data: 1 on every line made from fee charges

    // Cell by grid column (0..15); an unknown column is empty / ignored.
    QString cell(int column) const;
    void setCell(int column, const QString &text);
};

// The panel's totals: Text1(1) with tax "#0.00", Text1(3) tax "#0.00", Text1(2) without tax ("合计收入",
// the total less the tax, "0.00").
struct InvoiceTotals {
    QString withTax = QStringLiteral("0");
    QString tax = QStringLiteral("0");
    QString withoutTax;
};

// The bill lines of one order. Grid rows count from 1 (row 0 is the grid's header): line i of lines() is
// grid row i + 1.
class BillItemLines {
public:
    const QList<BillItemLine> &lines() const { return m_lines; }
    QList<BillItemLine> &lines() { return m_lines; }
    int rowCount() const { return int(m_lines.size()); } // data rows, without the header
    const InvoiceTotals &totals() const { return m_totals; }

    // Adds one charge with the current rate (a fraction, four decimals) and the remembered tax codes: a line
    // with the same item name and the same amount text takes it (when merge is true; with merge false such a
    // charge changes nothing), else a new line is appended. row is set to the grid row (from 1) that holds
    // the charge. The totals are recomputed. Always true.
    bool AddFeeChargeToBillItems(const InvoiceCharge &charge, Money rate, const TaxCodes &codes, bool merge, int &row);

    // Writes into the summary of grid row `row` the months of every charge of `charges` (in their order) with
    // exactly this item name and amount text.
    void BuildBillItemMonthSummary(const QList<InvoiceCharge> &charges, const QString &name, const QString &amount,
                                   int row);

    // Recomputes the totals from the lines.
    void recomputeTotals();

private:
    QList<BillItemLine> m_lines;
    InvoiceTotals m_totals;
};

// The fee-item tax lookup of the window: given a fee item code, the rate as a fraction rounded to four
// decimals (0 when the office has no setting for the item); on a match it sets the remembered codes, without
// one it leaves them as they are.
using FeeItemTaxLookup = std::function<Money(const QString &itemCode, TaxCodes &remembered)>;

// The lines of a whole order, charge by charge in grid order: rate looked up, charge added (merging), the
// line's month summary rebuilt. `remembered` carries the remembered tax codes in and out.
BillItemLines BuildOrderBillItems(const QList<InvoiceCharge> &charges, const FeeItemTaxLookup &lookup,
                                  TaxCodes &remembered);

// The month summary of a list of month texts in their order ("201801-201803,201805"); empty for none.
QString MonthSummary(const QStringList &months);

// The text for the run of months that begins at piece k; k is moved to the last piece taken.
QString CompactMonthRun(int &k, const QStringList &pieces);

// A month summary shortened to at most 40 width units (a character of code 127 or more counts 2) for the
// VAT invoice's 规格型号 column.
QString 规格型号处理(const QString &GGXH);

// The exact computations of a line, for the lines and for anyone who must agree with them.
namespace InvoiceMath {
// The leading number of a cell text as an exact decimal with up to `decimals` decimals, scaled to an integer
// (units of 10^-decimals); the rest rounded half away from zero. No number reads as 0.
qint64 leadingUnits(const QString &text, int decimals);
// The leading number of a text written with exactly `decimals` decimals (the pattern "0.00", "0.000000").
QString formatted(const QString &text, int decimals);
// Unit price without tax, "0.000000": price / (1 + rate).
QString unitPriceExTax(const QString &priceText, Money rate);
// quantity x unit price without tax, "0.00".
QString amountExTax(qint64 quantity, const QString &unitPriceExTaxText);
// rate x quantity x unit price without tax, "0.00".
QString taxOf(Money rate, qint64 quantity, const QString &unitPriceExTaxText);
} // namespace InvoiceMath

// The invoice panel Picture6 of one order, as every kind of issue reads it: the buyer, the dates and names,
// the bill lines with their totals.
struct InvoicePanel {
    QString orderNumber;       // 交易订单号 of the order being invoiced (for messages)
    QString buyerName;         // Text5(0) 付款人
    QString buyerTaxId;        // Text5(1) 税号
    QString buyerAddressPhone; // Text5(2) 地址
    QString buyerBankAccount;  // Text5(3) 账号
    QString remark;            // Text5(4) 备注
    QString buyerMobile;       // Text1(4) 移动电话号码
    QString buyerEmail;        // Text1(5) 邮箱地址
    QString receiptDate;       // Text2(0) 收款日期 "yyyy-MM-dd"
    QString paymentMethod;     // Text2(1) 收款方式
    QDate invoiceDate;         // DTPicker3 开票日期
    QString issuer;            // Combo6 开票人
    QString payee;             // Combo7 收款人
    QString officeCode;        // Combo1 up to its first blank (GYD_DH)
    QString ownerAccountId;    // Tag of Picture2: the order's ZH_ID (text; not a whole number: Null)
    QString issuingDepartment; // LoginDepartmentCode
    BillItemLines items;       // MSFlexGrid2 with Text1(1), Text1(2), Text1(3)
};
