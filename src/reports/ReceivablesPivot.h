#pragma once
// The receivables collection report: per owner account of the chosen buildings and per charge month, the amount
// receivable and the amount collected, with the totals per owner, a totals row and a collection-rate row. The
// database groups the charges per owner and month in one statement; the pivot is built in one forward pass.

#include "Money.h"

#include <QColor>
#include <QDate>
#include <QFont>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class FlexGridModel;

struct ReceivablesConditions {
    QString firstMonth; // "YYYYMM"
    QString lastMonth;
    QList<qint64> buildingIds;
    QStringList itemCodes;
    QString houseNature;         // empty: every house nature
    std::optional<QDate> cutoff; // payments up to the end of this day count as collected
    bool showAmounts = false;    // 显示金额: fully collected months show their amount instead of "√"
};

constexpr int kMaxReceivablesMonths = 120;

// The checks before a run, in order: the month boxes, the buildings, the fee items.
struct ReceivablesCheck {
    bool ok = true;
    QString text;
    QString title; // empty: the application's title
    bool information = false;
};
ReceivablesCheck CheckReceivablesConditions(const ReceivablesConditions &c);

// The months from first to last, both "YYYYMM" (empty when either is not a month or last is before first).
QStringList ReceivablesMonthList(const QString &first, const QString &last);

// One owner account with its sums per month of the list (zero where it has no charge) and over all its charges.
struct ReceivablesOwner {
    qint64 buildingId = 0;
    QString address;
    QString room;
    QString name;
    QString area;
    qint64 ownerId = 0;
    QString remark;
    QList<Money> receivable; // per month of the list
    QList<Money> collected;
    Money totalReceivable;
    Money totalCollected;
};
Q_DECLARE_TYPEINFO(ReceivablesOwner, Q_RELOCATABLE_TYPE);

// Runs the statement; months is the month list of the conditions. Throws DbError.
QList<ReceivablesOwner> QueryReceivables(const QSqlDatabase &db, const ReceivablesConditions &c,
                                         const QStringList &months);

// The window's own font of the report, 宋体 10.5 pt, in which its columns are fitted.
QFont ReceivablesWindowFont();

// Rebuilds the grid: header, one row per owner, the totals and rate rows when there are owners; 3 fixed columns,
// the last three columns hidden. Column widths are left to the caller's fitting.
void FillReceivablesGrid(FlexGridModel &grid, const QStringList &months, const QList<ReceivablesOwner> &owners,
                         bool showAmounts);

extern const QColor kPartlyCollectedColour; // orange, 33023
extern const QString kMovedOutMark;         // "[已迁出]"
QString ReceivablesExportSheetName(const QString &officeName);
extern const QString kReceivablesExportTitle;
// "统计完成!耗时" + seconds + "秒".
QString ReceivablesDoneText(double seconds);
