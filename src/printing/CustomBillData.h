#pragma once
// The bill's data taken from the online invoicing window for one order: the values of its own bill row, its
// item lines, and the texts written into the field boxes of the loaded layout.

#include "CustomBillLayout.h"
#include "Money.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

// What the online invoicing window holds for the order on its invoice panel.
struct CustomBillSourceRow {
    QStringList cells; // the bill-item grid's cells, columns 0 to 15
    int rowData = 1;   // the row's mark: 1 on every line made from fee charges
};

struct CustomBillSource {
    QString typeItem;      // the bill-type item: 编号字, a blank, 格式名称
    QString receiptDate;   // 收款日期 "yyyy-MM-dd"
    QString paymentMethod; // 收款方式
    QString payer;         // 付款人
    QString address;       // 地址
    QString remark;        // 备注
    QString totalTax;      // the order's total tax, as shown
    QDate invoiceDate;     // 开票日期
    QString ownerAccount;  // the order's ZH_ID as decimal text
    QString officeCode;    // the order's management office (GYD_DH)
    QList<CustomBillSourceRow> rows;
};

// The values of the bill's own row, each named after the column it is recorded into.
struct CustomBillIssueValues {
    Money 金额;
    QString 收款方式;
    QDate 开票日期;
    QDate 收款日期; // invalid when the order has no payment date
    bool 预开 = false;
    Money 税额;
    QString ZH_ID;
    QString 地址;
    QString DJ_ID;
    QString CW_ID;
    QString 管理处;
};

struct CustomBillLine {
    QString 项目;
    QString 摘要;
    QString 单位;
    Money 数量;
    Money 单价;
    Money 金额;
    Money 税率;
    Money 税额;
    QString 科目代号;
    QString 应税科目;
    QString 收费项目代号;
    int 非日常 = 0;
};

struct CustomBillData {
    CustomBillIssueValues issue;
    QList<CustomBillLine> lines;
    // The layout has fewer item lines (项目 boxes numbered 1, 2, ...) than the order: nothing may be printed.
    bool tooFewLines = false;
};

namespace CustomBillDataText {
inline const QString FormatNotFound = QStringLiteral("没有找到自定义票据格式设置");
inline const QString TooFewLines =
    QStringLiteral("您所选择的自定义票据格式的行数少于应打票据的行数，请重新选择自定义票据格式");
inline const QString NumberPlaceholder = QStringLiteral("<打印完成后自动生成>");
} // namespace CustomBillDataText

// The issue values of the order (what is captured before the layout is loaded).
CustomBillIssueValues customBillIssueValues(const CustomBillSource &source);

// Builds the item lines, sums the total, and writes the values into the layout's boxes: item line i into the
// item boxes tagged i (stopping at the first line without a 项目 box: tooFewLines), then the general boxes by
// name. 合计金额 is made right-aligned. issuerName is the login user's name.
CustomBillData 获取线上收费数据(CustomBillFormat &format, const CustomBillSource &source, const QString &issuerName);
