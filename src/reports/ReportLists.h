#pragma once
// The pick lists of the two report windows: offices, fee categories with their items, payment methods, the
// staff of a department, house natures and the buildings of an office. Every value bound.

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

struct OfficeEntry {
    QString code;
    QString name;
    QString text() const { return code + QLatin1Char(' ') + name; }
};

// The offices of the daily receipts report (kinds 0 and 2) or of the receivables report (kind 0 only): every
// such office with the project right, else those bound to the user's department.
enum class OfficeListKind { DailyReceipts, Receivables };
QList<OfficeEntry> LoadReportOffices(const QSqlDatabase &db, OfficeListKind kind, bool projectAuditRight,
                                     const QString &loginDepartment);

struct FeeItemEntry {
    QString code;
    QString name;
    QDate endDate; // invalid while the item is current
};
struct FeeCategoryEntry {
    QString category; // may be empty: items without a category
    QList<FeeItemEntry> items;
};
// Categories in order, each with its items ordered by the length of the code, then the code (byCodeLength), or
// by the code alone.
QList<FeeCategoryEntry> LoadFeeItemTree(const QSqlDatabase &db, bool byCodeLength);
// The caption of an item node of the daily report: its name, and "【date】" after it when it has ended.
QString FeeItemNodeText(const FeeItemEntry &item);

QStringList LoadPaymentMethods(const QSqlDatabase &db);
// The names of the holders of the posts of a department, by post code (a person with two posts twice).
QStringList LoadReportCashiers(const QSqlDatabase &db, const QString &departmentCode);

struct HouseNatureEntry {
    qint64 id = 0;
    QString code;
    QString name;
    QString text() const { return code + QLatin1Char(' ') + name; }
};
// Every house nature that has a code and a name (a row missing either cannot be picked and is skipped).
QList<HouseNatureEntry> LoadHouseNatures(const QSqlDatabase &db);

struct BuildingEntry {
    qint64 id = 0;
    QString address;
};
QList<BuildingEntry> LoadOfficeBuildings(const QSqlDatabase &db, const QString &officeCode);
