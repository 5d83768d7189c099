#pragma once
// A small estate for the online invoicing tests of the order lists, the run and the window.
//
// Offices: GY01 阳光小区 (D01), GY02 with no name (D02), GY03 商铺 (商用物业 1, D01).
// Buildings of GY01: 1 "阳光小区1栋", 2 "阳光小区2栋"; of GY02: 3 "月亮湾".
// Owners: 1 张三 in 1栋 101 (no unit word, mobile 13800000001), 2 李四 in 1栋 102号 (no mobile),
//         3 without a name in 2栋 201, 4 王五 in 月亮湾 301.
// Fee items: WY 物业费 (GY01: 6 %, codes), SF 水费 (no setting anywhere), TC 停车费 (ended).
// Orders of GY01: A001 (张三, three months of 物业费 at 100.00), A002 (李四, 水费 30.50 open and 50.00
// invoiced), A003 (张三 20.00 and owner 3 40.00: one order over two accounts), A004 (all invoiced);
// of GY02: B001 (王五 88.00).

#include "Session.h"
#include "TestDatabase.h"

#include <QString>
#include <QVariant>

namespace OnlineOrdersFixture {

inline void charge(TestDatabase &t, int account, const QString &item, const QString &month, const QString &amount,
                   const QString &order, const QVariant &invoice = QVariant(),
                   const QString &paid = QStringLiteral("2024-05-06 10:00:00"),
                   const QVariant &method = QStringLiteral("微信"))
{
    t.exec(QStringLiteral("INSERT INTO WYZJ (ZH_ID, ZJ_LX, ZJ_CNY, ZJ_JE, ZJ_SKRQ, 收款方式, 交易订单号, 发票号码)"
                          " VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
           {account, item, month, amount, paid, method, order, invoice});
}

inline void seed(TestDatabase &t)
{
    t.exec(
        QStringLiteral("INSERT INTO 职能部门new (职能部门编号, 职能部门名称, 终止日期) VALUES ('D01', '财务部', NULL),"
                       " ('D02', '营业部', NULL), ('D09', '旧部门', '2020-01-01 00:00:00')"));
    t.exec(QStringLiteral("INSERT INTO 设置管理处 (GYD_DH, GYD_Name, 商用物业, 对应部门代号) VALUES"
                          " ('GY01', '阳光小区', 0, 'D01'), ('GY02', NULL, 2, 'D02'), ('GY03', '商铺', 1, 'D01'),"
                          " ('GY09', '旧小区', 0, 'D09')"));
    t.exec(QStringLiteral("INSERT INTO 楼表 (L_ID, 管理处, 地址1, 字1, 地址2, 字2) VALUES"
                          " (1, 'GY01', '阳光小区', NULL, '1', '栋'), (2, 'GY01', '阳光小区', NULL, '2', '栋'),"
                          " (3, 'GY02', '月亮湾', NULL, NULL, NULL)"));
    t.exec(QStringLiteral("INSERT INTO 室表 (S_ID, L_ID, 室, 字) VALUES (1, 1, '101', NULL), (2, 1, '102', '号'),"
                          " (3, 2, '201', NULL), (4, 3, '301', NULL)"));
    t.exec(QStringLiteral("INSERT INTO 业主表 (ZH_ID, S_ID, 姓名, 移动电话) VALUES (1, 1, '张三', '13800000001'),"
                          " (2, 2, '李四', NULL), (3, 3, NULL, '13900000003'), (4, 4, '王五', NULL)"));
    t.exec(QStringLiteral("INSERT INTO SETUPSFXM (DH, XM, 对应科目, 收费类别, 终止日期) VALUES"
                          " ('WY', '物业费', '5101', '01', NULL), ('SF', '水费', '5102', '02', NULL),"
                          " ('TC', '停车费', '5103', '03', '2023-01-01 00:00:00')"));
    t.exec(QStringLiteral("INSERT INTO 税控盘收费项目设置 (管理处, DH, 税率, 应税科目, SKDH, SKXM) VALUES"
                          " ('GY01', 'WY', 6, '应税物业', '3040801', '物业服务费'),"
                          " ('GY02', 'SF', 3, '应税水费', '1100301', '自来水')"));

    charge(t, 1, QStringLiteral("WY"), QStringLiteral("202401"), QStringLiteral("100.00"), QStringLiteral("A001"));
    charge(t, 1, QStringLiteral("WY"), QStringLiteral("202402"), QStringLiteral("100.00"), QStringLiteral("A001"));
    charge(t, 1, QStringLiteral("WY"), QStringLiteral("202403"), QStringLiteral("100.00"), QStringLiteral("A001"));
    charge(t, 2, QStringLiteral("SF"), QStringLiteral("202404"), QStringLiteral("30.50"), QStringLiteral("A002"),
           QVariant(), QStringLiteral("2024-05-07 09:00:00"), QVariant());
    charge(t, 2, QStringLiteral("SF"), QStringLiteral("202403"), QStringLiteral("50.00"), QStringLiteral("A002"),
           QStringLiteral("00001234"));
    charge(t, 1, QStringLiteral("SF"), QStringLiteral("202404"), QStringLiteral("20.00"), QStringLiteral("A003"));
    charge(t, 3, QStringLiteral("WY"), QStringLiteral("202404"), QStringLiteral("40.00"), QStringLiteral("A003"));
    charge(t, 2, QStringLiteral("WY"), QStringLiteral("202401"), QStringLiteral("60.00"), QStringLiteral("A004"),
           QStringLiteral("00001235"));
    charge(t, 4, QStringLiteral("SF"), QStringLiteral("202404"), QStringLiteral("88.00"), QStringLiteral("B001"));
    // Not online, and an online charge of a parking space: neither is an order of an owner.
    charge(t, 1, QStringLiteral("WY"), QStringLiteral("202404"), QStringLiteral("100.00"), QString());
    t.exec(QStringLiteral(
        "INSERT INTO WYZJ (CW_ID, ZJ_LX, ZJ_CNY, ZJ_JE, 交易订单号) VALUES (7, 'WY', '202404', 9, 'P001')"));
}

// Staff: 1001 张会计 holds P01 (D01); 1002 holds P02 (D02) and an ended post P03 (D01).
inline void seedStaff(TestDatabase &t)
{
    t.exec(QStringLiteral("INSERT INTO 员工档案 (工号, 姓名) VALUES ('1001', '张会计'), ('1002', '李出纳'),"
                          " ('1003', NULL)"));
    t.exec(QStringLiteral(
        "INSERT INTO 岗位信息new (岗位代号, 岗位名称, 职能部门代号, 工号, 终止日期) VALUES"
        " ('P01', '会计', 'D01', '1001', NULL), ('P02', '出纳', 'D02', '1002', NULL),"
        " ('P03', '旧岗', 'D01', '1002', '2020-01-01 00:00:00'), ('P04', '会计二', 'D01', '1001', NULL)"));
    t.exec(QStringLiteral("INSERT INTO 岗位员工new (员工代号, 岗位代号, 离岗日期) VALUES ('1001', 'P01', NULL),"
                          " ('1001', 'P04', NULL), ('1002', 'P02', NULL), ('1002', 'P03', NULL)"));
}

// Bill types and held books of D01: PJ01 收据 with book B1 (numbers 0001-0003 unused), an electronic-invoice type,
// a custom format of each kind.
inline void seedBills(TestDatabase &t)
{
    t.exec(QStringLiteral("INSERT INTO 票据类型 (票据类型代号, 票据类型, 定额, 无票据编号) VALUES"
                          " ('PJ01', '收据', 0, 0), ('DZFP', '电子发票', 0, 0), ('DE10', '定额票', 1, 0),"
                          " ('WB01', '无号 收据', 0, 1)"));
    t.exec(QStringLiteral(
        "INSERT INTO 票据自定义格式 (部门编号, 编号字, 格式名称, 票据管理) VALUES"
        " ('D02', 'ZDY', '自定义收据', 1), ('D01', 'ZD1', '本部门格式', 0), ('D02', 'ZD2', '他部门格式', 0)"));
    for (const QString &book : {QStringLiteral("B1"), QStringLiteral("B2"), QStringLiteral("B3")})
        t.exec(QStringLiteral("INSERT INTO 票据入库单 (入库单编号, 票据类型编号, 状态) VALUES (?, 'PJ01', '领用')"),
               {book});
    t.exec(QStringLiteral(
        "INSERT INTO 票据领用记录 (票据领用记录编号, 领用部门代号) VALUES ('PL-1', 'D01'), ('PL-2', 'D02')"));
    t.exec(QStringLiteral("INSERT INTO 票据领用清单 (领用记录编号, 入库单编号, 核销日期) VALUES ('PL-1', 'B1', NULL),"
                          " ('PL-2', 'B2', NULL), ('PL-1', 'B3', '2024-01-01 00:00:00')"));
    for (const QString &n : {QStringLiteral("0001"), QStringLiteral("0002"), QStringLiteral("0003")})
        t.exec(QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号) VALUES ('B1', ?)"), {n});
    t.exec(QStringLiteral(
        "INSERT INTO 票据 (入库单编号, 票据编号, 作废日期) VALUES ('B1', '0004', '2024-01-01 00:00:00')"));
    t.exec(QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号) VALUES ('B2', '0001')"));
}

inline void login(const QString &employee = QStringLiteral("1001"), const QString &name = QStringLiteral("张会计"),
                  const QString &department = QStringLiteral("D01"))
{
    session().loginContext = LoginContext();
    session().loginContext.LoginEmployeeCode = employee;
    session().loginContext.LoginEmployeeName = name;
    session().loginContext.LoginDepartmentCode = department;
    session().loginContext.LoginDepartmentName = QStringLiteral("财务部");
    session().loginContext.LoginPostName = QStringLiteral("会计");
    session().ProjectAuditRight = false;
}

// A window's database: installed as the session's, with the fixture's offices, orders and staff (and its books and
// bills unless told otherwise), and 1001 logged in.
inline void seedWindowDatabase(TestDatabase &t, bool withBills = true)
{
    t.installAsSession();
    seed(t);
    seedStaff(t);
    if (withBills)
        seedBills(t);
    login();
}

// The e-invoice service the database names.
inline void useEInvoiceService(TestDatabase &t, const QString &url)
{
    t.exec(QStringLiteral("INSERT INTO 系统设置表 (名称, 值) VALUES ('电子发票接口URL', ?)"), {url});
}

} // namespace OnlineOrdersFixture
