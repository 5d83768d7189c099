#pragma once
// The issue list ("票据领用清单") that goes with the books of one issue: the receiving department and person,
// the issue date and record number, one row per book, the total face amount, the print date and a place to
// sign. Drawn on any PrintSurface: the printer (the issue window's print and the records window's reprint) or
// an image surface (the records window's preview). It reads nothing from the database: every value is what the
// window shows.

#include <QList>
#include <QString>
#include <QStringList>

class FlexGridModel;
class PrintSurface;

// The three ways of making the list. They differ in the heading line, the title's top and the page breaks.
// The heading line and the label line give where headings and labels stand when a blank is half a Chinese
// character wide; each value, heading and label is drawn as a text of its own, moved to the right where the
// text before it would otherwise run into it, so that nothing overlaps with whatever font prints the list.
enum class IssueListLayout {
    Issue,   // the issue window's print of the issue being prepared
    Reprint, // the records window's reprint of a recorded issue
    Preview, // the records window's preview: no page breaks, the document is not ended
};

struct IssueListData {
    QString department;   // drawn after "领用部门：" (nothing when empty)
    QString recipient;    // after "领用人："
    QString issueDate;    // after "领用日期："
    QString recordNumber; // after "编号："
    // One entry per book, the cells 0 to 7 as the grid shows them: 序, 票据类型, 票据本编号, 入库时间,
    // 票据号码范围, 份数, 领用票据起始号码, 金额. Missing cells are empty; further cells are not printed.
    QList<QStringList> rows;
    // The text after "合计             ". The reprint ignores it and adds up the rows (ReprintTotal).
    QString total;
};

// Rows after which a new page starts (not on the preview).
constexpr int kIssueListRowsPerPage = 50;

// The width of a piece of a fixed heading or label line as the layout means it: every blank half a "中" (the
// write-off printouts' layouts were drawn the same way).
double LaidOutWidth(const PrintSurface &surface, const QString &text);

// The heading line of a layout.
QString IssueListHeading(IssueListLayout layout);
// The department as the issue window prints it: its department box from the first blank on, the blank
// included (the box holds the code, a blank and the name); empty when the box holds no blank.
QString IssueListDepartmentFromBox(const QString &departmentBox);
// An amount cell as the list prints it ("#0.00"); a cell that is not a number prints as it is.
QString IssueListAmountText(const QString &cell);
// The reprint's total: each row's amount cell formatted "#0.00", added up, the sum formatted "0.00".
QString IssueListReprintTotal(const QList<QStringList> &rows);
// The data rows of a grid (rows below the fixed rows, columns 0 to 7).
QList<QStringList> IssueListRowsFromGrid(const FlexGridModel &grid);
// A stored date-time ("2026-01-05 00:00:00") as the date the list prints ("2026-01-05"); any other text as it
// is.
QString IssueListDateText(const QString &cell);
// Today's date in the Chinese short form ("2026/12/14") whatever the machine's locale, for the footer.
QString IssueListPrintDate();

// Draws the list. Issue: nothing at all (false) when there is no row. Issue and Reprint end the document and
// return false when the output failed; Preview leaves the surface open. printDate is the footer's date text.
bool DrawIssueListPrintout(PrintSurface &surface, IssueListLayout layout, const IssueListData &data,
                           const QString &printDate = IssueListPrintDate());
