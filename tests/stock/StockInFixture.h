#pragma once
// A small company for the stock-in tests: two manager groups, four bill types of group 1 (a plain receipt, a
// fixed-denomination receipt, a tax-control invoice and a custom layout managed as bills), and tax-control
// machines in and out of service.

#include "TestDatabase.h"

#include <QDate>
#include <QDateTime>
#include <QString>

namespace StockInFixture {

// Post P01 has the stock-in right in group 1 (一组); group 2 (二组) belongs to post P02.
// Group 1 serves D01 (财务部) and D03 (a department without a name); group 2 serves D02.
// Machines: SKJ001 (D01, open), SKJ002 (D01, ends today at midnight), SKJ003 (no 使用单位), SKJ004 (D02),
// SKJ005 (D03, open), SKJ006 (D01, starts tomorrow).
inline void seed(TestDatabase &t)
{
    t.exec(QStringLiteral(
        "INSERT INTO 职能部门new (职能部门编号, 职能部门名称) VALUES ('D01', '财务部'), ('D02', '营业部'),"
        " ('D03', '')"));
    t.exec(QStringLiteral("INSERT INTO 票据管理人组 (管理人ID, 名称) VALUES (1, '一组'), (2, '二组')"));
    t.exec(QStringLiteral("INSERT INTO 票据管理人员 (管理人ID, 岗位, 入库, 领用, 核销) VALUES (1, 'P01', 1, 1, 1),"
                          " (2, 'P02', 1, 0, 0)"));
    t.exec(QStringLiteral("INSERT INTO 票据类型 (票据类型代号, 票据类型, 类别, 税控, 定额, 面值, 份数) VALUES"
                          " ('PJ01', '收据', '收据', 0, 0, NULL, 25),"
                          " ('DE10', '定额票', '定额', 0, 1, 10, 20),"
                          " ('SK01', '增值税发票', '发票', 1, 0, 0, 10)"));
    t.exec(QStringLiteral(
        "INSERT INTO 票据自定义格式 (格式名称, 编号字, 票据管理, 份数) VALUES ('自定义收据', 'ZDY', 1, 50)"));
    t.exec(QStringLiteral(
        "INSERT INTO 票据管理人票据类型 (管理人ID, 票据类型代号) VALUES (1, 'PJ01'), (1, 'DE10'), (1, 'SK01'),"
        " (1, 'ZDY'), (2, 'PJ01')"));
    t.exec(QStringLiteral("INSERT INTO 票据管理人管理部门 (管理人ID, 部门) VALUES (1, 'D01'), (1, 'D03'), (2, 'D02')"));
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
    const QString tomorrow =
        QDate::currentDate().addDays(1).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
    t.exec(QStringLiteral("INSERT INTO 票据税控机 (税控机编号, 启用日期, 终止日期, 使用单位) VALUES"
                          " ('SKJ001', '2020-01-01 00:00:00', NULL, 'D01'),"
                          " ('SKJ002', '2020-01-01 00:00:00', ?, 'D01'),"
                          " ('SKJ003', '2020-01-01 00:00:00', NULL, NULL),"
                          " ('SKJ004', '2020-01-01 00:00:00', NULL, 'D02'),"
                          " ('SKJ005', '2020-01-01 00:00:00', NULL, 'D03'),"
                          " ('SKJ006', ?, NULL, 'D01')"),
           {today, tomorrow});
}

// A book row as other windows leave it; bills for its range when asked.
inline void addBook(TestDatabase &t, const QString &number, const QString &type, const QString &start,
                    const QString &end, const QString &state = QStringLiteral("在库"), qint64 group = 1,
                    const QString &stockIn = QStringLiteral("2024-03-01 00:00:00"), bool withBills = false)
{
    t.exec(QStringLiteral(
               "INSERT INTO 票据入库单 (入库单编号, 管理人ID, 票据类型编号, 份数, 起始编号, 终止编号, 入库时间, 状态)"
               " VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
           {number, group, type, end.toLongLong() - start.toLongLong() + 1, start, end, stockIn, state});
    if (withBills)
        for (qint64 n = start.toLongLong(); n <= end.toLongLong(); ++n)
            t.exec(QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号) VALUES (?, ?)"),
                   {number, QString::number(n).rightJustified(int(start.size()), QLatin1Char('0'))});
}

inline void addIssue(TestDatabase &t, const QString &record, const QString &book, const QString &date,
                     const QVariant &writeOff = QVariant(), qint64 serial = 0)
{
    if (t.scalar(QStringLiteral("SELECT COUNT(*) FROM 票据领用记录 WHERE 票据领用记录编号 = ?"), {record}).toInt() == 0)
        t.exec(QStringLiteral("INSERT INTO 票据领用记录 (票据领用记录编号, 管理人ID, 领用日期, 领用部门代号, "
                              "领用人代号, 领用数量, 流水号)"
                              " VALUES (?, 1, ?, 'D01', '1001', 1, ?)"),
               {record, date, serial});
    t.exec(QStringLiteral("INSERT INTO 票据领用清单 (领用记录编号, 入库单编号, 领用份数, 起始编号, 核销日期) VALUES "
                          "(?, ?, 1, '1', ?)"),
           {record, book, writeOff});
}

} // namespace StockInFixture
