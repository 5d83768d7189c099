#pragma once
// A small company for the issue tests: manager group 1 with its bill types, departments and staff, and helpers
// that stock a book with its bills.

#include "BillIssue.h"
#include "TestDatabase.h"

#include <QDate>

namespace BillIssueFixture {

constexpr qint64 kGroup = 1;
constexpr qint64 kOtherGroup = 2;

inline void seedCompany(TestDatabase &t)
{
    t.exec(QStringLiteral("INSERT INTO 票据管理人组 (管理人ID, 名称) VALUES (1, '一组'), (2, '二组')"));
    t.exec(QStringLiteral("INSERT INTO 票据管理人员 (管理人ID, 岗位, 领用) VALUES (1, 'P01', 1), (2, 'P01', 0)"));
    t.exec(QStringLiteral("INSERT INTO 票据类型 (票据类型代号, 票据类型, 类别, 税控, 定额, 面值, 份数) VALUES"
                          " ('A', '普通收据', '收据', 0, 0, NULL, 50), ('D', '定额票', '定额', 0, 1, 10, 50),"
                          " ('T', '税控发票', '发票', 1, 0, NULL, 50), ('X', '他组收据', '收据', 0, 0, NULL, 50)"));
    t.exec(QStringLiteral("INSERT INTO 票据自定义格式 (部门编号, 格式名称, 编号字, 票据管理, 份数) VALUES"
                          " ('0101', '自定义收据', 'Z1', 1, 50), ('0101', '手填收据', 'Z0', 0, 50)"));
    t.exec(QStringLiteral("INSERT INTO 票据管理人票据类型 (管理人ID, 票据类型代号) VALUES"
                          " (1, 'A'), (1, 'D'), (1, 'T'), (1, 'Z1'), (1, 'Z0'), (2, 'X')"));
    t.exec(
        QStringLiteral("INSERT INTO 职能部门new (职能部门编号, 职能部门名称) VALUES ('0101', '财务部'),"
                       " ('0102', '工程部'), ('0103', '100%_[测试]部'), ('0104', '物业''一部'), ('0201', '他组部门')"));
    // 0102 is listed twice for the group.
    t.exec(
        QStringLiteral("INSERT INTO 票据管理人管理部门 (管理人ID, 部门) VALUES (1, '0101'), (1, '0102'), (1, '0103'),"
                       " (1, '0104'), (1, '0102'), (2, '0201')"));
    t.exec(QStringLiteral(
        "INSERT INTO 票据税控机 (税控机编号, 启用日期, 使用单位) VALUES ('M1', '2020-01-01 00:00:00', '0102'),"
        " ('M2', '2020-01-01 00:00:00', '0101')"));
    t.exec(QStringLiteral(
        "INSERT INTO 员工档案 (工号, 姓名, 离职日期) VALUES ('E1', '张三', NULL), ('E2', NULL, NULL),"
        " ('E3', '李四', '2023-01-01 00:00:00'), ('E4', '王五', NULL), ('E5', '赵六', NULL), ('E6', '钱七', NULL)"));
    t.exec(QStringLiteral("INSERT INTO 岗位信息new (岗位代号, 职能部门代号, 终止日期) VALUES ('P01', '0101', NULL),"
                          " ('P02', '0101', NULL), ('P03', '0101', '2023-01-01 00:00:00'), ('P04', '0102', NULL)"));
    // E1 holds two posts of 0101; E2 has no name; E3 left the company; E4 left the post; E5 has not started;
    // E6 holds a post that ended.
    t.exec(QStringLiteral(
        "INSERT INTO 岗位员工new (员工代号, 岗位代号, 入岗日期, 离岗日期) VALUES"
        " ('E1', 'P01', '2020-01-01', NULL), ('E1', 'P02', '2020-01-01', NULL), ('E2', 'P01', '2020-01-01', NULL),"
        " ('E3', 'P01', '2020-01-01', NULL), ('E4', 'P01', '2020-01-01', '2022-01-01'), ('E5', 'P01', NULL, NULL),"
        " ('E6', 'P03', '2020-01-01', NULL), ('E4', 'P04', '2020-01-01', NULL)"));
}

// A book with `count` bills numbered from `first` (padded to the width of `first`), each worth `amount`.
inline void addBook(TestDatabase &t, const QString &book, const QString &type, qint64 group, const QString &state,
                    const QString &first, int count, const QVariant &amount, const QString &machine = {})
{
    QString last = DigitText::add(first, quint64(count - 1));
    t.exec(QStringLiteral(
               "INSERT INTO 票据入库单 (入库单编号, 管理人ID, 票据类型编号, 份数, 起始编号, 终止编号, 入库时间, 状态,"
               " 税控机编号) VALUES (?, ?, ?, ?, ?, ?, '2024-01-02 09:00:00', ?, ?)"),
           {book, group, type, count, first, last, state, machine.isEmpty() ? QVariant() : QVariant(machine)});
    QString number = first;
    for (int i = 0; i < count; ++i) {
        t.exec(QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号, 金额) VALUES (?, ?, ?)"),
               {book, number, amount});
        number = DigitText::add(number, 1);
    }
}

inline QList<CombinedBillType> groupTypes(TestDatabase &t)
{
    return LoadCombinedBillTypes(t.db(), kGroup);
}

inline IssueRequest request(const QList<IssueBook> &books, bool writeOff = false)
{
    IssueRequest r;
    r.groupId = kGroup;
    r.issueDate = QDateTime(QDate(2024, 5, 6), QTime(10, 30));
    r.departmentCode = QStringLiteral("0101");
    r.recipientCode = QStringLiteral("E1");
    r.writeOffAtIssue = writeOff;
    r.books = books;
    r.today = QDate(2024, 5, 6);
    return r;
}

} // namespace BillIssueFixture
