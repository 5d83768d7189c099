#pragma once
// What every window that handles bill books agrees on: the derived state of a bill, exact arithmetic on bill
// numbers of any length, the combined list of bill types, the manager groups of a post, the tax-control
// machines in use, the automatic book number and the blank bills of a new book.

#include "Database.h"
#include "Money.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

// ---------------------------------------------------------------------------------------------------------------
// The state of a bill, from its columns; the first rule that matches wins.

namespace BillStates {
inline const QString WrittenOff = QStringLiteral("已核销");
inline const QString Voided = QStringLiteral("已作废");
inline const QString Unused = QStringLiteral("未使用");
inline const QString PreIssued = QStringLiteral("预开");
inline const QString Used = QStringLiteral("已使用");
} // namespace BillStates

// 核销日期 set: written off; 作废日期 set: void; 开票日期 empty: unused; 收款日期 empty: pre-issued; else used.
QString DeriveBillState(bool writtenOff, bool voided, bool issued, bool paid);

// ---------------------------------------------------------------------------------------------------------------
// Bill numbers are digit strings of any length (more than 15 digits are common on tax invoices): they are
// computed as decimal text, never through a floating-point number.

namespace DigitText {
// Non-empty and only the digits 0-9.
bool isDigits(const QString &text);
// Numeric comparison of two digit strings (leading zeros do not count): <0, 0, >0.
int compare(const QString &a, const QString &b);
// a + n, keeping at least a's length (leading zeros stay: "0009" + 1 = "0010"); a longer result keeps its digits.
QString add(const QString &a, quint64 n);
// hi - lo when hi >= lo and the difference fits; empty otherwise.
std::optional<quint64> difference(const QString &hi, const QString &lo);
// The number padded with leading zeros to width digits; a longer number keeps its digits.
QString padded(const QString &digits, int width);
// The smallest of a list of digit strings by value (empty list: empty text).
QString minimum(const QList<QString> &numbers);
// The digits without their leading zeros ("0" for zeros only).
QString withoutLeadingZeros(const QString &digits);
// digits - 1 for a positive number, keeping its length; nullopt for zero.
std::optional<QString> decrement(const QString &digits);
} // namespace DigitText

// ---------------------------------------------------------------------------------------------------------------
// Bill types: all 票据类型 rows followed by the custom formats managed as bills (票据管理 = 1), in one code space.

struct CombinedBillType {
    QString code;     // 票据类型代号, or the format's 编号字
    QString name;     // 票据类型, or 格式名称
    QString category; // 类别; "Z收据" for a custom format
    bool noNumber = false;
    bool taxControl = false;
    bool fixedDenomination = false;
    Money faceValue; // a Null face value counts as 0
    int defaultCount = 0;
    bool customFormat = false;
};

// The statement of the combined list with the eight columns 票据类型代号, 票据类型, 类别, 无票据编号, 税控,
// 定额, 面值, 份数. forGroup: both halves restricted to the types of one manager group, which is bound twice
// (bind the group id for each "?").
QString CombinedBillTypesSql(const Dialect &dialect, bool forGroup);
// The list, in the statement's order (bill types first, then custom formats).
QList<CombinedBillType> LoadCombinedBillTypes(const QSqlDatabase &db, std::optional<qint64> groupId = std::nullopt);

// ---------------------------------------------------------------------------------------------------------------
// Manager groups of the login post.

enum class ManagerRight {
    StockIn,  // 入库 = 1, current membership (结束日期 Null)
    Issue,    // 领用 = 1, current membership
    WriteOff, // 核销 = 1, whatever the end date
};

struct ManagerGroup {
    qint64 id = 0; // 管理人ID
    QString name;  // 名称
    // As the group lists show it: its name, or its number when it has none.
    QString shown() const { return name.isEmpty() ? QString::number(id) : name; }
};

QList<ManagerGroup> LoadManagerGroups(const QSqlDatabase &db, const QString &postCode, ManagerRight right);
// The group of that number, whatever the post (the name is empty when the group has none or is gone).
ManagerGroup LoadManagerGroup(const QSqlDatabase &db, qint64 groupId);
// The departments (职能部门编号) a group serves, each once.
QStringList ManagerGroupDepartments(const QSqlDatabase &db, qint64 groupId);

// ---------------------------------------------------------------------------------------------------------------
// Tax-control machines. A machine is valid at T when 启用日期 is set and not after T and 终止日期 is Null or after
// T: one that ends today at midnight is no longer valid today.

struct TaxControlMachine {
    qint64 id = 0;
    QString code;       // 税控机编号
    QString department; // 使用单位; empty when none
    QDateTime start;
    QDateTime end; // invalid when open
};

// The machines valid at `at` whose 使用单位 is one of the group's departments, by code.
QList<TaxControlMachine> LoadValidMachinesForGroup(const QSqlDatabase &db, qint64 groupId, const QDateTime &at);
// A machine by its code when it is valid at `at`.
std::optional<TaxControlMachine> FindValidMachine(const QSqlDatabase &db, const QString &code, const QDateTime &at);

// ---------------------------------------------------------------------------------------------------------------
// Book numbers.

struct AutoBookNumber {
    QString number; // "2026-00000001"
    qint64 serial = 0;
};

// The four-digit year, "-" and the serial as eight digits.
QString FormatAutoBookNumber(int year, qint64 serial);
// MAX(流水号) + 1 over all books (1 when none), increased while a book with the number exists. Call inside the
// writing transaction; the unique key on 入库单编号 still refuses a number taken meanwhile by another copy,
// and the caller then tries again from here.
AutoBookNumber NextAutoBookNumber(const QSqlDatabase &db, const QDate &today);
bool BookNumberExists(const QSqlDatabase &db, const QString &bookNumber);

// ---------------------------------------------------------------------------------------------------------------
// The blank bills of new books: the statements are prepared once for the writer's life, and the bills go in several
// rows per statement. The caller holds the transaction.
class BlankBillWriter {
public:
    explicit BlankBillWriter(const QSqlDatabase &db);
    // One 票据 row per number from `first`, `count` numbers, each padded to `width` digits; amount is bound as it is
    // (Null, or the face value as Money::toDb()).
    void insert(const QString &bookNumber, const QString &first, qint64 count, int width, const QVariant &amount);

    // Rows per statement: within the bound-value limits of both backends.
    static constexpr int RowsPerStatement = 100;

private:
    SqlQuery &statementFor(int rows);

    SqlQuery m_full;    // RowsPerStatement rows
    SqlQuery m_rest;    // the rows left over at the end of a book
    int m_restRows = 0; // rows m_rest is prepared for; 0 before the first
    bool m_fullPrepared = false;
};
