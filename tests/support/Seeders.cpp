#include "Seeders.h"

#include "Database.h"
#include "DialectEmulation.h"

namespace Seed {

namespace {
void exec(const QSqlDatabase &db, const QString &sql, std::initializer_list<QVariant> values)
{
    const UnrecordedStatements testsOwn;
    SqlQuery q(db);
    q.exec(sql, values);
}

QVariant text(const QString &s)
{
    return s.isNull() ? QVariant() : QVariant(s);
}
} // namespace

void post(const QSqlDatabase &db, const Post &p)
{
    exec(db, QStringLiteral("INSERT OR IGNORE INTO 职能部门类别 (部门类别代号, 部门类别名称) VALUES (?, ?)"),
         {p.departmentCategoryCode, p.departmentCategoryName});
    exec(db,
         QStringLiteral(
             "INSERT OR IGNORE INTO 职能部门new (职能部门编号, 职能部门名称, 职能部门类别代号) VALUES (?, ?, ?)"),
         {p.departmentCode, p.departmentName, p.departmentCategoryCode});
    exec(db, QStringLiteral("INSERT OR IGNORE INTO 岗位类别 (岗位类别编号, 岗位类别名称) VALUES (?, ?)"),
         {p.postCategoryCode, p.postCategoryName});
    exec(db,
         QStringLiteral(
             "INSERT OR IGNORE INTO 岗位信息new (岗位代号, 岗位名称, 职能部门代号, 岗位类别代号) VALUES (?, ?, ?, ?)"),
         {p.code, p.name, p.departmentCode, p.postCategoryCode});
}

void employee(const QSqlDatabase &db, const Employee &e)
{
    exec(db, QStringLiteral("INSERT INTO 员工档案 (工号, 帐号密码, 姓名, 离职日期) VALUES (?, ?, ?, ?)"),
         {e.id, text(e.password), text(e.name), e.leftOn});
}

void holds(const QSqlDatabase &db, const QString &employeeId, const QString &postCode, bool mainPost,
           const QVariant &leftPostOn)
{
    exec(db, QStringLiteral("INSERT INTO 岗位员工new (员工代号, 岗位代号, 主要岗位, 离岗日期) VALUES (?, ?, ?, ?)"),
         {employeeId, postCode, mainPost ? 1 : 0, leftPostOn});
}

void staffWithPost(const QSqlDatabase &db, const Employee &e, const Post &p, bool mainPost)
{
    post(db, p);
    employee(db, e);
    holds(db, e.id, p.code, mainPost);
}

void grantGroup(const QSqlDatabase &db, const QString &groupId, const QString &postCode, bool granted)
{
    exec(db, QStringLiteral("INSERT INTO 岗位权限设置 (组代号, 岗位代号, 授权) VALUES (?, ?, ?)"),
         {groupId, postCode, granted ? 1 : 0});
}

void groupMenu(const QSqlDatabase &db, const QString &groupId, const QString &formName, bool popedom)
{
    exec(db, QStringLiteral("INSERT INTO GroupPrivilege (GroupID, FormName, Popedom) VALUES (?, ?, ?)"),
         {groupId, formName, popedom ? 1 : 0});
}

void groupMenus(const QSqlDatabase &db, const QString &groupId, const QStringList &formNames, bool popedom)
{
    for (const QString &name : formNames)
        groupMenu(db, groupId, name, popedom);
}

void specialRight(const QSqlDatabase &db, const QString &type, const QString &departmentCode, const QString &postCode)
{
    exec(db, QStringLiteral("INSERT INTO 专项审核权限表 (类型, 部门代号, 岗位代号) VALUES (?, ?, ?)"),
         {type, departmentCode, postCode});
}

void billType(const QSqlDatabase &db, const BillType &t)
{
    exec(db,
         QStringLiteral(
             "INSERT INTO 票据类型 (票据类型代号, 票据类型, 税控, 定额, 面值, 份数) VALUES (?, ?, ?, ?, ?, ?)"),
         {t.code, t.name, t.taxControl ? 1 : 0, t.fixedDenomination ? 1 : 0, t.faceValue,
          t.billsPerBook > 0 ? QVariant(t.billsPerBook) : QVariant()});
}

int managerGroup(const QSqlDatabase &db, const QString &name, const QList<ManagerMember> &members,
                 const QStringList &billTypeCodes, const QStringList &departmentCodes)
{
    const UnrecordedStatements testsOwn;
    SqlQuery insert(db);
    insert.exec(QStringLiteral("INSERT INTO 票据管理人组 (名称) VALUES (?)"), {name});
    SqlQuery id(db);
    id.exec(QStringLiteral("SELECT max(管理人ID) FROM 票据管理人组"));
    id.first();
    const int groupId = id.value(0).toInt();
    for (const ManagerMember &m : members)
        exec(db,
             QStringLiteral(
                 "INSERT INTO 票据管理人员 (管理人ID, 岗位, 结束日期, 入库, 领用, 核销) VALUES (?, ?, ?, ?, ?, ?)"),
             {groupId, m.postCode, m.endedOn, m.stockIn ? 1 : 0, m.issue ? 1 : 0, m.writeOff ? 1 : 0});
    for (const QString &code : billTypeCodes)
        exec(db, QStringLiteral("INSERT INTO 票据管理人票据类型 (管理人ID, 票据类型代号) VALUES (?, ?)"),
             {groupId, code});
    for (const QString &code : departmentCodes)
        exec(db, QStringLiteral("INSERT INTO 票据管理人管理部门 (管理人ID, 部门) VALUES (?, ?)"), {groupId, code});
    return groupId;
}

int billBook(const QSqlDatabase &db, const BillBook &b)
{
    const UnrecordedStatements testsOwn;
    bool firstOk = false;
    bool lastOk = false;
    const qlonglong first = b.first.toLongLong(&firstOk);
    const qlonglong last = b.last.toLongLong(&lastOk);
    if (!firstOk || !lastOk || first < 0 || last < first)
        throw DbError(QStringLiteral("seeded bill book %1: bad range %2 to %3").arg(b.number, b.first, b.last));
    const int count = int(last - first + 1);
    Transaction tx(db);
    exec(db,
         QStringLiteral("INSERT INTO 票据入库单 (入库单编号, 管理人ID, 票据类型编号, 份数, 起始编号, 终止编号, "
                        "入库时间, 状态, 税控机编号)"
                        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
         {b.number, b.managerId, b.billType, count, b.first, b.last, b.stockedOn, text(b.state), b.taxMachine});
    SqlQuery bill(db);
    bill.prepare(QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号, 金额) VALUES (?, ?, ?)"));
    for (qlonglong n = first; n <= last; ++n) {
        bill.bind(b.number)
            .bind(QString::number(n).rightJustified(b.first.size(), QLatin1Char('0')))
            .bind(b.billAmount);
        bill.exec();
    }
    tx.commit();
    return count;
}

} // namespace Seed
