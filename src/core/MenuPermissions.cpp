#include "MenuPermissions.h"

const QList<MenuEntry> &MainMenuTree()
{
    static const QList<MenuEntry> tree = {
        {1, QStringLiteral("统计汇总"), QStringLiteral("定制报表(&D)"), {}, {}},
        {2, QStringLiteral("收款日报表"), QStringLiteral("收款日报表"), QStringLiteral("frm收款日报表"),
         QStringLiteral("收款日报表（不含预收）")},
        {2, QStringLiteral("应收帐销帐情况"), QStringLiteral("应收帐销帐情况"), QStringLiteral("frm租金收缴情况"),
         QStringLiteral("应收帐销帐情况（Corvane定制）")},
        {1, QStringLiteral("财务处理"), QStringLiteral("财务处理"), {}, {}},
        {2, QStringLiteral("票据入库"), QStringLiteral("票据入库"), QStringLiteral("frm票据入库"),
         QStringLiteral("票据入库")},
        {2, QStringLiteral("票据领用"), QStringLiteral("票据领用"), QStringLiteral("frm票据领用"),
         QStringLiteral("票据领用")},
        {2, QStringLiteral("票据领用记录"), QStringLiteral("票据领用记录"), QStringLiteral("Frm票据领用记录"),
         QStringLiteral("票据领用记录")},
        {2, QStringLiteral("票据核销"), QStringLiteral("票据核销"), QStringLiteral("frm票据核销"),
         QStringLiteral("票据核销")},
        {2, QStringLiteral("票据核销记录"), QStringLiteral("票据核销记录"), QStringLiteral("frm票据核销记录"),
         QStringLiteral("票据核销记录")},
        {2, QStringLiteral("票据详细"), QStringLiteral("票据详细"), QStringLiteral("frm票据详细"),
         QStringLiteral("票据详细"), true},
        {2, QStringLiteral("线上收费开票处理"), QStringLiteral("线上收费开票处理"),
         QStringLiteral("frm线上收费开票处理"), QStringLiteral("线上收费开票处理")},
        {1, QStringLiteral("其它模块"), QStringLiteral("其它模块"), {}, {}},
        {1, QStringLiteral("退出系统"), QStringLiteral("退出系统"), {}, {}},
        {2, QStringLiteral("退出"), QStringLiteral("退出"), {}, {}},
        {2, QStringLiteral("注销"), QStringLiteral("注销"), {}, {}},
        {1, QStringLiteral("关于"), QStringLiteral("关于"), {}, {}},
        {2, QStringLiteral("关于软件"), QStringLiteral("关于软件"), QStringLiteral("frmAbout"),
         QStringLiteral("关于TessoraMIS系统2011版")},
        {2, QStringLiteral("联系我们"), QStringLiteral("联系我们"), {}, {}},
    };
    return tree;
}

bool MenuAlwaysEnabled(const QString &name)
{
    static const QStringList names = {QStringLiteral("注销"),     QStringLiteral("关于"), QStringLiteral("关于软件"),
                                      QStringLiteral("联系我们"), QStringLiteral("退出"), QStringLiteral("退出系统"),
                                      QStringLiteral("其它模块")};
    return names.contains(name);
}

const QStringList &ForcedFinanceItems()
{
    static const QStringList items = {QStringLiteral("票据核销"),        QStringLiteral("票据核销记录"),
                                      QStringLiteral("票据领用"),        QStringLiteral("票据领用记录"),
                                      QStringLiteral("票据入库"),        QStringLiteral("票据详细"),
                                      QStringLiteral("线上收费开票处理")};
    return items;
}

QList<PermissionRow> LoadPermissionRows(const QSqlDatabase &db, const QString &postCode)
{
    SqlQuery q(db);
    q.exec(QStringLiteral(
               "Select DISTINCT 岗位权限设置.ID , 岗位权限设置.组代号, 岗位权限设置.岗位代号, 岗位权限设置.授权,"
               " GroupPrivilege.FormName, GroupPrivilege.Popedom"
               " From  岗位权限设置 INNER JOIN GroupPrivilege ON 岗位权限设置.组代号 = GroupPrivilege.GroupID"
               " Where 授权 = 1 AND 岗位代号 = ?"
               " Order By GroupPrivilege.Popedom"),
           {postCode});
    QList<PermissionRow> rows;
    while (q.next()) {
        const QVariant form = q.value(4);
        const QVariant pop = q.value(5);
        if (form.isNull() || pop.isNull())
            throw DbError(QStringLiteral("无效使用 Null"), 94);
        rows.append({form.toString(), Db::toBool(pop)});
    }
    return rows;
}

void ApplyPermissionRows(const QList<MenuEntry> &tree, QList<bool> &enabled, const QList<PermissionRow> &rows)
{
    for (const PermissionRow &row : rows) {
        for (int i = 0; i < tree.size(); ++i) {
            if (tree.at(i).name == row.formName) {
                enabled[i] = row.popedom;
                break;
            }
        }
    }
    for (int i = 0; i < tree.size(); ++i)
        if (ForcedFinanceItems().contains(tree.at(i).name))
            enabled[i] = true;
}

bool QueryProjectAuditRight(const QSqlDatabase &db, const QString &departmentCode, const QString &postCode)
{
    SqlQuery q(db);
    q.exec(QStringLiteral("SELECT     ID, 类型, 部门代号, 岗位代号"
                          " From 专项审核权限表"
                          " WHERE     (部门代号 = ?) AND (岗位代号 = ?) AND (类型 = ?)"),
           {departmentCode, postCode, QStringLiteral("项目管理")});
    return q.first();
}
