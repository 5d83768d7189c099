#pragma once
// Small seeders for the rows that tests of every subsystem need: staff with their posts, menu rights, bill types,
// manager groups with their members, bill types and departments, and bill books with their bills. Each writes
// only what it is given (codes and names chosen by the test), with bound values, and throws DbError when a row
// cannot be written. Departments, categories and posts that are already there are left as they are, so
// several staff may share them.

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace Seed {

// A post with the department and the categories it belongs to.
struct Post {
    QString code;
    QString name;
    QString departmentCode = QStringLiteral("D01");
    QString departmentName = QStringLiteral("财务部");
    QString departmentCategoryCode = QStringLiteral("C1");
    QString departmentCategoryName = QStringLiteral("职能部门");
    QString postCategoryCode = QStringLiteral("K1");
    QString postCategoryName = QStringLiteral("管理");
};

struct Employee {
    QString id;       // 工号, the user id of the login
    QString password; // 帐号密码
    QString name;     // 姓名
    QVariant leftOn;  // 离职日期 (a QDateTime), none for staff still employed
};

// The post with its department, department category and post category (each written when missing).
void post(const QSqlDatabase &db, const Post &post);
void employee(const QSqlDatabase &db, const Employee &employee);
// The employee holds the post, as main post or second post; leftPostOn (a QDateTime) ends it.
void holds(const QSqlDatabase &db, const QString &employeeId, const QString &postCode, bool mainPost = true,
           const QVariant &leftPostOn = {});
// Staff with a post: the three above at once.
void staffWithPost(const QSqlDatabase &db, const Employee &employee, const Post &post, bool mainPost = true);

// Menu rights: a privilege group granted (or, with granted false, listed but not granted) to a post, the menus of a
// group (FormName, Popedom), and a special right such as "项目管理" of a department and post.
void grantGroup(const QSqlDatabase &db, const QString &groupId, const QString &postCode, bool granted = true);
void groupMenu(const QSqlDatabase &db, const QString &groupId, const QString &formName, bool popedom);
void groupMenus(const QSqlDatabase &db, const QString &groupId, const QStringList &formNames, bool popedom = true);
void specialRight(const QSqlDatabase &db, const QString &type, const QString &departmentCode, const QString &postCode);

struct BillType {
    QString code;                   // 票据类型代号
    QString name;                   // 票据类型
    bool taxControl = false;        // 税控
    bool fixedDenomination = false; // 定额
    QVariant faceValue;             // 面值 (text such as "10.00"), none by default
    int billsPerBook = 0;           // 份数, 0 for none
};
void billType(const QSqlDatabase &db, const BillType &type);

// A post's membership of a manager group with its three rights; endedOn (a QDateTime) ends it.
struct ManagerMember {
    QString postCode;
    bool stockIn = true;  // 入库
    bool issue = true;    // 领用
    bool writeOff = true; // 核销
    QVariant endedOn;     // 结束日期
};
// A manager group with its members, the bill types it handles and the departments it serves; returns its 管理人ID.
int managerGroup(const QSqlDatabase &db, const QString &name, const QList<ManagerMember> &members,
                 const QStringList &billTypeCodes = {}, const QStringList &departmentCodes = {});

struct BillBook {
    QString number;                         // 入库单编号
    QVariant managerId;                     // 管理人ID
    QString billType;                       // 票据类型编号
    QString first;                          // 起始编号, digits
    QString last;                           // 终止编号, digits
    QString state = QStringLiteral("在库"); // 状态
    QVariant stockedOn;                     // 入库时间 (a QDateTime), none by default
    QVariant taxMachine;                    // 税控机编号
    QVariant billAmount;                    // 金额 of every blank bill (text such as "10.00"), Null by default
};
// The book and one blank bill for every number from first to last; the numbers keep the width of first
// ("0001" … "0050"). Returns the number of bills written. Throws DbError when the numbers are no digits or the
// range is empty or runs backwards.
int billBook(const QSqlDatabase &db, const BillBook &book);

} // namespace Seed
