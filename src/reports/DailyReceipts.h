#pragma once
// The daily receipts report: the receipts one management office took in on a range of collection days, from
// the item lines of its bills (issued in the range, or pre-issued and collected in it) and from the fee payments
// recorded without bill or invoice (owners, parking applicants, parking spaces), and the grid that shows them.
// No widgets: the window (FrmDailyReceipts) reads its controls into a DailyReceiptsFilter and calls these.

#include "Database.h"
#include "GridFit.h"

#include <QColor>
#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

class FlexGridModel;

// The scope of the report, as the positions of its pick list.
enum class ReceiptsScope {
    Office = 0,        // 不分部门统计: the bills of the office's department(s) and the office's payments
    Department = 1,    // 按部门统计: the login department's bills without office, no payments
    OfficeProject = 2, // 按管理项目统计: the office's bills that name the office, and its payments
};

struct DailyReceiptsFilter {
    QString officeCode;
    QDate firstDay;
    QDate lastDay;
    // Empty: every method of the payment-method list (a payment with another method is not listed).
    QString method;
    // Empty: every cashier.
    QString cashier;
    ReceiptsScope scope = ReceiptsScope::Office;
    QStringList itemCodes;
    QString loginDepartment;
};

extern const QString kNoBillNumber;   // "不记录票据信息"
extern const QString kSelectAllEntry; // "选择全部"
extern const QString kReceiptsWindowCaption;

// The checks before a run, in order; the message to show (with its title and icon), or nothing when the run
// may go on. A run without office or method is refused without a message (silent = true).
struct ReceiptsCheck {
    bool ok = true;
    bool silent = false;
    QString text;
    QString title;         // empty: the system's title
    bool critical = false; // information and critical flags together (the first-day check)
};
ReceiptsCheck CheckDailyReceiptsFilter(bool officeChosen, bool methodChosen, const QDate &firstDay,
                                       const QDate &lastDay, const QStringList &itemCodes);

// The statement of the report with its values in binding order (for tests of the SQL Server form and for the
// benchmark).
struct BoundStatement {
    QString sql;
    QVariantList values;
};
// How the embedded database's form reaches the payments without bill or invoice: through the charges of the payment
// days, or through the charges without bill or invoice (fewer than those of a long range).
enum class ChargesAccess { ByPaymentDays, ByUnbilled };
BoundStatement DailyReceiptsStatement(const DailyReceiptsFilter &filter, const Dialect &dialect,
                                      ChargesAccess access = ChargesAccess::ByPaymentDays);
// The shorter of the two on the database (counted in the indexes); always ByPaymentDays on SQL Server, whose
// form names no index, and for a range of a few days, which is not counted.
ChargesAccess ChooseChargesAccess(const QSqlDatabase &db, const DailyReceiptsFilter &filter);

// The grid: 16 columns, one fixed row and one fixed column, header format with the column widths of the
// window's design.
void SetupDailyReceiptsGrid(FlexGridModel &grid);

// Runs the report and shows its lines in the grid: one row per report line and the 合计 row (when there are lines),
// the new rows in one model reset; columns widen to their texts plus 90 twips and never narrow; columns 0 to 2 are mergeable.
// Each line's texts are written into the grid's as the rows are read, the texts measured by textWidth (the window's:
// textWidthMeasure(font)), the report run through the access ChooseChargesAccess finds. The former lines go once the statement has answered, before the new ones are
// read. Throws DbError: the grid left as it was when the statement fails, with its header alone when the reading fails
// after the statement answered.
void ShowDailyReceipts(const QSqlDatabase &db, const DailyReceiptsFilter &filter, FlexGridModel &grid,
                       const TextWidthTwips &textWidth);

// The row highlight of the report grid: previous row back to the default colour, the new one pale cyan in
// columns 1 to 15. Returns the new highlighted row (0 for none).
int HighlightDailyReceiptsRow(FlexGridModel &grid, int previousRow, int clickedRow);
extern const QColor kReceiptsHighlight;

// Titles of the printout and the export.
QString OfficeNameOf(const QString &officeEntry); // the text after the first blank, or the whole text
QString DailyReceiptsPrintTitle(const QString &officeName);
QString DailyReceiptsPrintSubtitle(const QDate &first, const QDate &last);
QString DailyReceiptsExportTitle(const QString &officeName);
QString DailyReceiptsExportTag(const QDate &first, const QDate &last);
extern const QString kDailyReceiptsSheetName; // "收款日报表"
// The printout as its page set-up is kept, whatever office its title names: "收款日报表".
extern const QString kDailyReceiptsPrintout;
