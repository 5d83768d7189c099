#pragma once
// Layouts, books and an order for the custom bill tests.

#include "CustomBillData.h"
#include "CustomBillRecording.h"
#include "Session.h"
#include "TestDatabase.h"

namespace CustomBillFixture {

// Layout 1 "套打 收据" (a blank in its name), code ZS01, pre-numbered, 190 x 93 mm, three item lines;
// layout 2 "收款单", code YS03, plain paper of D01, 210 x 140 mm, two item lines and a 票据编号 box.
inline void seedLayouts(TestDatabase &t)
{
    t.exec(QStringLiteral("INSERT INTO 票据自定义格式 (ID, 部门编号, 格式名称, 高, 宽, 编号字, 票据管理) VALUES"
                          " (1, 'D09', '套打 收据', 93, 190, 'ZS01', 1), (2, 'D01', '收款单', 140, 210, 'YS03', 0),"
                          " (3, 'D02', '收款单', 100, 100, 'YS03', 0)"));
    t.exec(QStringLiteral("INSERT INTO 票据自定义格式线 (格式ID, X1, Y1, X2, Y2, W) VALUES"
                          " (1, 10, 22, 180, 22, 1), (1, 10, 22, 10, 62, 4), (2, 10, 12, 200, 12, 2)"));
    t.exec(QStringLiteral("INSERT INTO 票据自定义格式文字 (格式ID, 内容, L, T, 字体, 字号, 粗体) VALUES"
                          " (1, '物业服务收费收据', 70, 6, '宋体', 16, 1), (1, '付款人：', 10, 15, '宋体', 10, 0),"
                          " (2, '收款单', 90, 2, '黑体', 16, 1), (2, 'No.', 160, 16, '宋体', 10, 0)"));
    t.exec(QStringLiteral(
        "INSERT INTO 票据自定义格式内容 (格式ID, 内容, L, T, W, 行, 字体, 字号, 粗体) VALUES"
        " (1, '付款人', 26, 15, 80, NULL, '宋体', 10, 0), (1, '开票日期', 140, 15, 38, NULL, '宋体', 10, 0),"
        " (1, '项目', 12, 32, 46, 1, '宋体', 10, 0), (1, '项目', 12, 40, 46, 2, '宋体', 10, 0),"
        " (1, '项目', 12, 48, 46, 3, '宋体', 10, 0), (1, '摘要', 62, 32, 56, 1, '宋体', 9, 0),"
        " (1, '摘要', 62, 40, 30, 2, '宋体', 9, 0), (1, '金额', 152, 32, 26, 1, '宋体', 10, 0),"
        " (1, '金额', 152, 40, 26, 2, '宋体', 10, 0), (1, '税率', 130, 32, 20, 1, '宋体', 10, 0),"
        " (1, '合计金额', 152, 56, 26, NULL, '宋体', 10, 1), (1, '大写', 40, 56, 100, NULL, '宋体', 10, 0),"
        " (1, '开票人', 28, 66, 40, NULL, '宋体', 10, 0), (1, '票据编号', 150, 6, 30, NULL, '宋体', 10, 0),"
        " (2, '票据编号', 168, 16, 32, NULL, '宋体', 10, 0), (2, '付款人', 26, 16, 90, NULL, '宋体', 10, 0),"
        " (2, '备注', 26, 90, 90, NULL, '宋体', 10, 0),"
        " (2, '项目', 12, 46, 36, 1, '宋体', 12, 0), (2, '项目', 12, 54, 36, 2, '宋体', 10, 0),"
        " (2, '数量', 112, 46, 14, 1, '宋体', 10, 0), (2, '单价', 126, 46, 20, 1, '宋体', 10, 0),"
        " (2, '金额', 146, 46, 20, 1, '宋体', 10, 0), (2, '税额', 168, 46, 20, 1, '宋体', 10, 0),"
        " (2, '计量单位', 100, 46, 12, 1, '宋体', 10, 0), (2, '合计金额', 146, 70, 20, NULL, '微软雅黑', 10, 0)"));
}

// The order: two lines, the first of three months, the second of one.
inline CustomBillSource order(const QString &typeItem, int lines = 2)
{
    CustomBillSource s;
    s.typeItem = typeItem;
    s.receiptDate = QStringLiteral("2024-05-10");
    s.paymentMethod = QStringLiteral("微信支付");
    s.payer = QStringLiteral("黄晓明");
    s.address = QStringLiteral("阳光花园1栋101");
    s.remark = QStringLiteral("五月缴费");
    s.totalTax = QStringLiteral("13.59");
    s.invoiceDate = QDate(2024, 5, 20);
    s.ownerAccount = QStringLiteral("7");
    s.officeCode = QStringLiteral("GY01");
    const QStringList rows[] = {
        {QStringLiteral("物业管理费"),
         QStringLiteral("202403-202405"),
         QStringLiteral("月"),
         QStringLiteral("3"),
         QStringLiteral("120.00"),
         QStringLiteral("360.00"),
         QStringLiteral("0.06"),
         QStringLiteral("20.38"),
         {},
         QStringLiteral("6001"),
         QStringLiteral("01"),
         QStringLiteral("600101")},
        {QStringLiteral("水费"),
         QStringLiteral("202405"),
         QStringLiteral("月"),
         QStringLiteral("1"),
         QStringLiteral("35.50"),
         QStringLiteral("35.50"),
         QStringLiteral("0.03"),
         QStringLiteral("1.03"),
         {},
         QStringLiteral("2241.01"),
         QStringLiteral("03"),
         QStringLiteral("224101")},
        {QStringLiteral("停车费"),
         QStringLiteral("202405"),
         QStringLiteral("月"),
         QStringLiteral("1"),
         QStringLiteral("200.00"),
         QStringLiteral("200.00"),
         QStringLiteral("0.09"),
         QStringLiteral("16.51"),
         {},
         QStringLiteral("6003"),
         QStringLiteral("05"),
         QStringLiteral("600301")},
    };
    for (int i = 0; i < lines; ++i)
        s.rows << CustomBillSourceRow{rows[i % 3], 1};
    return s;
}

} // namespace CustomBillFixture

namespace CustomBillFixture {

// Books of ZS01: B1 (numbers 0001 to 0004) issued to D01, B2 (0001, 0002) issued to D03, which shares its books
// with D01 (listed twice), B3 returned by D01. Bill 0002 of B1 is void.
inline void seedBooks(TestDatabase &t)
{
    t.exec(QStringLiteral("INSERT INTO 票据入库单 (入库单编号, 票据类型编号, 状态) VALUES ('B1', 'ZS01', '领用'),"
                          " ('B2', 'ZS01', '领用'), ('B3', 'ZS01', '领用'), ('P1', 'PJ01', '领用')"));
    t.exec(QStringLiteral("INSERT INTO 票据领用记录 (票据领用记录编号, 领用部门代号) VALUES ('PL-1', 'D01'),"
                          " ('PL-2', 'D03')"));
    t.exec(QStringLiteral("INSERT INTO 票据领用清单 (领用记录编号, 入库单编号, 归还日期) VALUES ('PL-1', 'B1', NULL),"
                          " ('PL-2', 'B2', NULL), ('PL-1', 'B3', '2024-01-01 00:00:00'), ('PL-1', 'P1', NULL)"));
    t.exec(
        QStringLiteral("INSERT INTO 票据共用设置 (共用部门编号, 领用部门编号) VALUES ('D01', 'D03 '), ('D01', 'D03')"));
    t.exec(QStringLiteral("INSERT INTO 票据 (ID, 入库单编号, 票据编号, 付款人) VALUES (11, 'B1', '0001', '旧付款人'),"
                          " (12, 'B1', '0002', NULL), (13, 'B1', '0003', NULL), (14, 'B1', '0004', NULL),"
                          " (21, 'B2', '0001', NULL), (22, 'B2', '0002', NULL)"));
    t.exec(QStringLiteral("UPDATE 票据 SET 作废日期 = '2024-05-01 00:00:00' WHERE ID = 12"));
}

inline CustomBillLogin testLogin()
{
    return CustomBillLogin{QStringLiteral("D01"), QStringLiteral("1001"), QStringLiteral("张会计")};
}

} // namespace CustomBillFixture
