#pragma once
// A small company for the write-off tests: manager group 1 (post P01 may write off) with its bill types and
// departments, and helpers that issue a book to a department and set the states of its bills.

#include "BillBooks.h"
#include "TestDatabase.h"
#include "WriteOffBooks.h"

#include <QSqlRecord>
#include <QStringList>

namespace WriteOffFixture {

constexpr qint64 kGroup = 1;

inline void seedCompany(TestDatabase &t)
{
    t.exec(QStringLiteral("INSERT INTO 票据管理人组 (管理人ID, 名称) VALUES (1, '一组'), (2, '二组')"));
    t.exec(QStringLiteral("INSERT INTO 票据管理人员 (管理人ID, 岗位, 核销) VALUES (1, 'P01', 1), (2, 'P01', 0)"));
    // C is both a bill type and a custom format managed as bills.
    t.exec(QStringLiteral("INSERT INTO 票据类型 (票据类型代号, 票据类型, 类别, 税控, 定额, 面值, 份数) VALUES"
                          " ('A', '普通收据', '收据', 0, 0, NULL, 50), ('C', '两表同码', '收据', 0, 0, NULL, 50),"
                          " ('X', '他组收据', '收据', 0, 0, NULL, 50)"));
    t.exec(QStringLiteral("INSERT INTO 票据自定义格式 (部门编号, 格式名称, 编号字, 票据管理, 份数) VALUES"
                          " ('0101', '自定义收据', 'Z1', 1, 50), ('0101', '同码格式', 'C', 1, 50)"));
    t.exec(QStringLiteral("INSERT INTO 票据管理人票据类型 (管理人ID, 票据类型代号) VALUES"
                          " (1, 'A'), (1, 'C'), (1, 'Z1'), (2, 'X')"));
    t.exec(QStringLiteral("INSERT INTO 职能部门new (职能部门编号, 职能部门名称) VALUES ('0101', '财务部'),"
                          " ('0102', '工程部'), ('0103', '100%_[测试]部')"));
    t.exec(
        QStringLiteral("INSERT INTO 票据管理人管理部门 (管理人ID, 部门) VALUES (1, '0101'), (1, '0102'), (1, '0103')"));
    t.exec(QStringLiteral("INSERT INTO 员工档案 (工号, 姓名) VALUES ('E1', '张三')"));
}

// A book in '领用' with `count` blank bills from `first`, issued to the department under a new issue record;
// returns the issue line's ID.
inline qint64 issueBook(TestDatabase &t, const QString &book, const QString &type, const QString &department,
                        const QString &first = QStringLiteral("0001"), int count = 50,
                        const QString &record = QString())
{
    const QString last = DigitText::add(first, quint64(count - 1));
    t.exec(QStringLiteral("INSERT INTO 票据入库单 (入库单编号, 管理人ID, 票据类型编号, 份数, 起始编号, 终止编号,"
                          " 入库时间, 状态) VALUES (?, 1, ?, ?, ?, ?, '2024-01-02 09:00:00', '领用')"),
           {book, type, count, first, last});
    QString number = first;
    for (int i = 0; i < count; ++i) {
        t.exec(QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号) VALUES (?, ?)"), {book, number});
        number = DigitText::add(number, 1);
    }
    const QString rec = record.isEmpty() ? QStringLiteral("PL-") + book : record;
    t.exec(QStringLiteral("INSERT OR IGNORE INTO 票据领用记录 (票据领用记录编号, 管理人ID, 领用日期, 领用部门代号,"
                          " 领用人代号, 领用数量) VALUES (?, 1, '2024-03-01 00:00:00', ?, 'E1', 1)"),
           {rec, department});
    t.exec(QStringLiteral("INSERT INTO 票据领用清单 (领用记录编号, 入库单编号, 领用份数) VALUES (?, ?, ?)"),
           {rec, book, count});
    return t.scalar(QStringLiteral("SELECT MAX(ID) FROM 票据领用清单")).toLongLong();
}

// Bills from..to (1-based positions in the book) issued and paid, each worth `amount`.
inline void issueBills(TestDatabase &t, const QString &book, int from, int to, const QString &amount = "10.50",
                       bool preIssuedUnpaid = false)
{
    t.exec(QStringLiteral("UPDATE 票据 SET 开票日期 = '2024-03-05 00:00:00', 开票部门编号 = '0101', 金额 = ?,"
                          " 预开 = ?, 收款日期 = ? WHERE 入库单编号 = ? AND ID IN (SELECT ID FROM 票据"
                          " WHERE 入库单编号 = ? ORDER BY 票据编号 LIMIT ? OFFSET ?)"),
           {amount, preIssuedUnpaid ? 1 : 0, preIssuedUnpaid ? QVariant() : QVariant("2024-03-05 00:00:00"), book, book,
            to - from + 1, from - 1});
}

inline void voidBills(TestDatabase &t, const QString &book, int from, int to)
{
    t.exec(QStringLiteral("UPDATE 票据 SET 作废日期 = '2024-03-06 00:00:00', 作废原因 = '打印错误', 作废人 = 'E1'"
                          " WHERE 入库单编号 = ? AND ID IN (SELECT ID FROM 票据 WHERE 入库单编号 = ?"
                          " ORDER BY 票据编号 LIMIT ? OFFSET ?)"),
           {book, book, to - from + 1, from - 1});
}

// The book of the Part's example: 50 bills, 30 issued and not voided (the last 2 of them unpaid pre-issued),
// 5 voided, 15 never issued.
inline qint64 exampleBook(TestDatabase &t, const QString &book, bool withUnpaid = true,
                          const QString &department = QStringLiteral("0101"))
{
    const qint64 line = issueBook(t, book, QStringLiteral("A"), department);
    issueBills(t, book, 1, withUnpaid ? 28 : 30);
    if (withUnpaid)
        issueBills(t, book, 29, 30, QStringLiteral("20.00"), true);
    voidBills(t, book, 31, 35);
    return line;
}

// A used-up book of `count` bills, all issued and paid at `amount`.
inline qint64 usedUpBook(TestDatabase &t, const QString &book, int count = 5,
                         const QString &department = QStringLiteral("0101"), const QString &amount = "1.10")
{
    const qint64 line = issueBook(t, book, QStringLiteral("A"), department, QStringLiteral("0001"), count);
    issueBills(t, book, 1, count, amount);
    return line;
}

// Every row of the tables a write-off and its undo touch, as text.
inline QString dumpTables(TestDatabase &t)
{
    QStringList out;
    for (const QString &table :
         {QStringLiteral("票据"), QStringLiteral("票据入库单"), QStringLiteral("票据领用清单"),
          QStringLiteral("票据领用记录"), QStringLiteral("票据核销记录"), QStringLiteral("票据核销")}) {
        QSqlQuery q(t.db());
        q.exec(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" ORDER BY rowid"));
        out << table;
        while (q.next()) {
            QStringList cells;
            for (int i = 0; i < q.record().count(); ++i)
                cells << (q.value(i).isNull() ? QStringLiteral("<null>") : q.value(i).toString());
            out << cells.join(QLatin1Char('|'));
        }
    }
    return out.join(QLatin1Char('\n'));
}

inline WriteOffBookFilter filter(const QString &department = QStringLiteral("0101"), bool usedUpOnly = false)
{
    WriteOffBookFilter f;
    f.groupId = kGroup;
    f.departmentCode = department;
    f.usedUpOnly = usedUpOnly;
    return f;
}

} // namespace WriteOffFixture
