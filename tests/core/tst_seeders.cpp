// The shared seeders write rows that the schema accepts and that the windows' queries find as the tests expect.

#include "Database.h"
#include "Seeders.h"
#include "TestDatabase.h"

#include <QtTest>

class TstSeeders : public QObject {
    Q_OBJECT
private slots:
    void billBookHasOneBlankBillPerNumber();
    void billBookWithABadRangeWritesNothing_data();
    void billBookWithABadRangeWritesNothing();
    void managerGroupsKeepTheirOwnMembersTypesAndDepartments();
    void staffSharingAPostShareItsDepartment();
};

void TstSeeders::billBookHasOneBlankBillPerNumber()
{
    TestDatabase t;
    Seed::billType(t.db(), {.code = QStringLiteral("PJ01"),
                            .name = QStringLiteral("收据"),
                            .fixedDenomination = true,
                            .faceValue = QStringLiteral("10.00")});
    const int group = Seed::managerGroup(t.db(), QStringLiteral("财务部票据组"), {{.postCode = QStringLiteral("P01")}});
    QCOMPARE(Seed::billBook(t.db(), {.number = QStringLiteral("2026-00000001"),
                                     .managerId = group,
                                     .billType = QStringLiteral("PJ01"),
                                     .first = QStringLiteral("0098"),
                                     .last = QStringLiteral("0102"),
                                     .billAmount = QStringLiteral("10.00")}),
             5);
    QCOMPARE(
        t.scalar(QStringLiteral("SELECT 份数 || '/' || 状态 || '/' || 管理人ID FROM 票据入库单 WHERE 入库单编号 = ?"),
                 {QStringLiteral("2026-00000001")})
            .toString(),
        QStringLiteral("5/在库/%1").arg(group));
    QCOMPARE(t.scalar(QStringLiteral(
                          "SELECT group_concat(票据编号, ',') FROM (SELECT 票据编号 FROM 票据 ORDER BY 票据编号)"))
                 .toString(),
             QStringLiteral("0098,0099,0100,0101,0102"));
    // Blank bills: unused, with the face value as amount.
    QCOMPARE(t.scalar(QStringLiteral("SELECT count(*) FROM 票据 WHERE 开票日期 IS NULL AND 金额 = 10")).toInt(), 5);
}

void TstSeeders::billBookWithABadRangeWritesNothing_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::newRow("backwards") << QStringLiteral("0010") << QStringLiteral("0009");
    QTest::newRow("not digits") << QStringLiteral("A001") << QStringLiteral("A010");
    QTest::newRow("empty") << QString() << QString();
}

void TstSeeders::billBookWithABadRangeWritesNothing()
{
    QFETCH(QString, first);
    QFETCH(QString, last);
    TestDatabase t;
    QVERIFY_THROWS_EXCEPTION(DbError, Seed::billBook(t.db(), {.number = QStringLiteral("B1"),
                                                              .billType = QStringLiteral("PJ01"),
                                                              .first = first,
                                                              .last = last}));
    QCOMPARE(t.scalar(QStringLiteral("SELECT count(*) FROM 票据入库单")).toInt(), 0);
    QCOMPARE(t.scalar(QStringLiteral("SELECT count(*) FROM 票据")).toInt(), 0);
}

void TstSeeders::managerGroupsKeepTheirOwnMembersTypesAndDepartments()
{
    TestDatabase t;
    const int a = Seed::managerGroup(
        t.db(), QStringLiteral("甲组"),
        {{.postCode = QStringLiteral("P01")}, {.postCode = QStringLiteral("P02"), .stockIn = false, .writeOff = false}},
        {QStringLiteral("PJ01"), QStringLiteral("FP01")}, {QStringLiteral("D01")});
    const int b = Seed::managerGroup(t.db(), QStringLiteral("乙组"), {{.postCode = QStringLiteral("P02")}}, {},
                                     {QStringLiteral("D02"), QStringLiteral("D03")});
    QVERIFY(a != b);
    QCOMPARE(
        t.scalar(
             QStringLiteral(
                 "SELECT group_concat(岗位 || ':' || 入库 || 领用 || 核销, ',') FROM 票据管理人员 WHERE 管理人ID = ?"),
             {a})
            .toString(),
        QStringLiteral("P01:111,P02:010"));
    QCOMPARE(t.scalar(QStringLiteral("SELECT count(*) FROM 票据管理人票据类型 WHERE 管理人ID = ?"), {a}).toInt(), 2);
    QCOMPARE(t.scalar(QStringLiteral("SELECT count(*) FROM 票据管理人票据类型 WHERE 管理人ID = ?"), {b}).toInt(), 0);
    QCOMPARE(t.scalar(QStringLiteral("SELECT count(*) FROM 票据管理人管理部门 WHERE 管理人ID = ?"), {b}).toInt(), 2);
    QCOMPARE(t.scalar(QStringLiteral("SELECT 名称 FROM 票据管理人组 WHERE 管理人ID = ?"), {b}).toString(),
             QStringLiteral("乙组"));
}

void TstSeeders::staffSharingAPostShareItsDepartment()
{
    TestDatabase t;
    const Seed::Post cashier{.code = QStringLiteral("P01"), .name = QStringLiteral("出纳")};
    Seed::staffWithPost(t.db(), {QStringLiteral("1001"), QStringLiteral("pw"), QStringLiteral("张三")}, cashier);
    Seed::staffWithPost(t.db(), {QStringLiteral("1002"), QStringLiteral("pw"), QStringLiteral("李四")}, cashier, false);
    QCOMPARE(t.scalar(QStringLiteral("SELECT count(*) FROM 职能部门new")).toInt(), 1);
    QCOMPARE(t.scalar(QStringLiteral("SELECT count(*) FROM 岗位信息new")).toInt(), 1);
    // The rows join up as the login's post query joins them.
    QCOMPARE(t.scalar(QStringLiteral("SELECT count(*) FROM 岗位员工new e"
                                     " JOIN 岗位信息new p ON e.岗位代号 = p.岗位代号"
                                     " JOIN 职能部门new d ON p.职能部门代号 = d.职能部门编号"
                                     " JOIN 职能部门类别 c ON d.职能部门类别代号 = c.部门类别代号"
                                     " JOIN 岗位类别 k ON p.岗位类别代号 = k.岗位类别编号"))
                 .toInt(),
             2);
}

QTEST_MAIN(TstSeeders)
#include "tst_seeders.moc"
