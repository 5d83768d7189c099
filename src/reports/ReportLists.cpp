#include "ReportLists.h"

#include "Database.h"

QList<OfficeEntry> LoadReportOffices(const QSqlDatabase &db, OfficeListKind kind, bool projectAuditRight,
                                     const QString &loginDepartment)
{
    const Dialect d = dialectOf(db);
    QString sql = QStringLiteral("SELECT GYD_DH, GYD_Name FROM 设置管理处 WHERE ");
    sql += kind == OfficeListKind::DailyReceipts ? QStringLiteral("(商用物业 = 0 OR 商用物业 = 2)")
                                                 : QStringLiteral("商用物业 = 0");
    if (!projectAuditRight)
        sql += QStringLiteral(" AND 对应部门代号 = ?");
    sql += kind == OfficeListKind::DailyReceipts
               ? QStringLiteral(" ORDER BY GYD_DH")
               : QStringLiteral(" ORDER BY ") + d.length(QStringLiteral("GYD_DH")) + QStringLiteral(", GYD_DH");
    SqlQuery q(db);
    q.prepare(sql);
    if (!projectAuditRight)
        q.bind(loginDepartment);
    q.exec();
    QList<OfficeEntry> list;
    while (q.next())
        list << OfficeEntry{q.text(0), q.text(1)};
    return list;
}

QList<FeeCategoryEntry> LoadFeeItemTree(const QSqlDatabase &db, bool byCodeLength)
{
    const Dialect d = dialectOf(db);
    QString sql = QStringLiteral(
        "SELECT COALESCE(收费类别, ''), DH, XM, 终止日期 FROM SETUPSFXM ORDER BY COALESCE(收费类别, ''), ");
    sql += byCodeLength ? d.length(QStringLiteral("DH")) + QStringLiteral(", DH") : QStringLiteral("DH");
    SqlQuery q(db, sql);
    q.exec();
    QList<FeeCategoryEntry> tree;
    while (q.next()) {
        const QString category = q.text(0);
        if (tree.isEmpty() || tree.last().category != category)
            tree << FeeCategoryEntry{category, {}};
        FeeItemEntry item{q.text(1), q.text(2), Db::toDateTime(q.value(3)).date()};
        tree.last().items << item;
    }
    return tree;
}

QString FeeItemNodeText(const FeeItemEntry &item)
{
    if (!item.endDate.isValid())
        return item.name;
    return item.name + QStringLiteral("【") + item.endDate.toString(QStringLiteral("yyyy-MM-dd"))
           + QStringLiteral("】");
}

QStringList LoadPaymentMethods(const QSqlDatabase &db)
{
    SqlQuery q(db, QStringLiteral("SELECT 收款方式 FROM 收款方式列表"));
    q.exec();
    QStringList list;
    while (q.next())
        list << q.text(0);
    return list;
}

QStringList LoadReportCashiers(const QSqlDatabase &db, const QString &departmentCode)
{
    SqlQuery q(db, QStringLiteral("SELECT e.姓名 FROM 岗位信息new p INNER JOIN 员工档案 e ON p.工号 = e.工号"
                                  " WHERE p.职能部门代号 = ? ORDER BY p.岗位代号"));
    q.bind(departmentCode);
    q.exec();
    QStringList list;
    while (q.next())
        list << q.text(0);
    return list;
}

QList<HouseNatureEntry> LoadHouseNatures(const QSqlDatabase &db)
{
    SqlQuery q(db, QStringLiteral("SELECT FWXZ_ID, FWXZ_dh, FWXZ_xz FROM FWXZK"));
    q.exec();
    QList<HouseNatureEntry> list;
    while (q.next()) {
        HouseNatureEntry e{q.value(0).toLongLong(), q.text(1).trimmed(), q.text(2)};
        if (q.value(1).isNull() || q.value(2).isNull() || e.code.isEmpty() || e.name.trimmed().isEmpty())
            continue;
        list << e;
    }
    return list;
}

QList<BuildingEntry> LoadOfficeBuildings(const QSqlDatabase &db, const QString &officeCode)
{
    const Dialect d = dialectOf(db);
    const QStringList parts = Db::buildingAddressParts(QString());
    QString order;
    for (int i = 1; i <= 4; ++i)
        order += (i > 1 ? QStringLiteral(", ") : QString()) + d.length(QStringLiteral("地址%1").arg(i))
                 + QStringLiteral(", 地址%1").arg(i);
    SqlQuery q(db, QStringLiteral("SELECT ") + d.concat(parts)
                       + QStringLiteral(" AS DZ, L_ID FROM 楼表 WHERE 管理处 = ? ORDER BY ") + order);
    q.bind(officeCode);
    q.exec();
    QList<BuildingEntry> list;
    while (q.next())
        list << BuildingEntry{q.value(1).toLongLong(), q.text(0)};
    return list;
}
