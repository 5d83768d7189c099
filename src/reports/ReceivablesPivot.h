#pragma once
// The receivables collection report: per owner account of the chosen buildings and per charge month, the amount
// receivable and the amount collected, with the totals per owner, a totals row and a collection-rate row. The
// database groups the charges per owner and month in one statement; the pivot is built in one forward pass.

#include "GridFit.h"
#include "Money.h"

#include <QColor>
#include <QDate>
#include <QFont>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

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

// The report's owner accounts as read, in the report's order, each with its sums per month of the list (zero where
// it has no charge) and over all its charges; their rows' texts are made when the grid shows or reads them.
struct ReceivablesOwner {
    qint64 buildingId = 0;
    qint64 ownerId = 0;
    QString address;
    QString room;
    QString name;
    QString area;
    bool movedOut = false; // 说明 "迁出"
    qsizetype sums = 0;    // where its sums begin in ReceivablesList::sums
};
// Its owners and sums grow in pieces taken from the heap, none moved as they grow: a list of a million owners neither
// copies itself nor faults in fresh pages at each run.
struct ReceivablesList {
    int months = 0;
    std::deque<ReceivablesOwner> owners;
    // By owner (sums): the receivable and the collected of each month of the list, then of all its charges.
    std::deque<Money> sums;
    // The same summed over the owners listed.
    std::vector<Money> totals;
    Money receivable(const ReceivablesOwner &o, int month) const { return sums[size_t(o.sums + 2 * month)]; }
    Money collected(const ReceivablesOwner &o, int month) const { return sums[size_t(o.sums + 2 * month + 1)]; }
};

// Runs the statement; months is the month list of the conditions. Throws DbError.
std::shared_ptr<const ReceivablesList> QueryReceivables(const QSqlDatabase &db, const ReceivablesConditions &c,
                                                        const QStringList &months);

// The window's own font of the report, 宋体 10.5 pt, in which its columns are fitted.
QFont ReceivablesWindowFont();

// Rebuilds the grid: header, one row per owner, the totals and rate rows when there are owners; 3 fixed columns,
// the last three columns hidden. With a measure, each shown column is as wide as its widest text (header included)
// plus 90 twips, measured by the same code that makes the texts; without one the widths are the header's.
void FillReceivablesGrid(FlexGridModel &grid, const QStringList &months, std::shared_ptr<const ReceivablesList> owners,
                         bool showAmounts, const TextWidthTwips &fitTo = {});

QString ReceivablesExportSheetName(const QString &officeName);
extern const QString kReceivablesExportTitle;
// "统计完成!耗时" + seconds + "秒".
QString ReceivablesDoneText(double seconds);
