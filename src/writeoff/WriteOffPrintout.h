#pragma once
// The printed write-off list "票据核销清单" in its two layouts, drawn on any PrintSurface in twips:
//  - the processing sheet of the write-off window: the ticked books with the window's department, date, number
//    and totals; landscape, 宋体 9;
//  - the record list of the records window: the books of one stored record with its 合计; portrait, 宋体 12
//    (and its on-screen preview, titled "票据核销记录", without page breaks).
// A page breaks when the next row, or the closing block of rules, totals and footer, does not fit the printable
// height; the heading repeats at the top of every further page. Columns never run into each other: a column
// starts no earlier than one "中" after the end of the widest text of the column before it. A table wider than
// the paper is scaled to fit: its body font and its positions shrink by the same factor.

#include <QList>
#include <QString>
#include <QStringList>

class FlexGridModel;
class PrintSurface;

struct WriteOffSheetData {
    QString department;       // the department box: code, blank, name
    QString date;             // the write-off date, "yyyy/MM/dd"
    QString number;           // the record number box
    QStringList headings;     // the header texts of grid columns 2 to 13
    QList<double> columnLeft; // the left edge of grid columns 2 to 13 in twips, from the grid's left edge
    QList<QStringList> rows;  // the cells of grid columns 2 to 13 of the ticked rows, in grid order
    // The totals printed under the headings 6 to 11: 开票数量合计, 作废数量合计, 未用数量合计, 开票金额合计,
    // 未收款数量合计, 未收款金额合计.
    QStringList totals;
};

// The sheet's data from the book grid (ticked rows: column 1 not empty) and the boxes.
WriteOffSheetData WriteOffSheetFromGrid(const FlexGridModel &grid, const QString &department, const QString &date,
                                        const QString &number, const QStringList &totals);

struct WriteOffListData {
    QString department;   // 核销部门 (name)
    QString operatorName; // 核销人
    QString date;         // 核销日期 "yyyy/MM/dd"
    QString number;       // 编号
    QString amount;       // the record's 核销票面金额 as the list shows it
    // One entry per book: 序, 票据类型, 票据本编号, 入库时间, 票据号码范围, 核销份数, 开票份数, 开票金额合计.
    QList<QStringList> rows;
};

enum class WriteOffListLayout { Print, Preview };

// Today's date in the Chinese short form ("2026/12/14") whatever the machine's locale, for the footers.
QString WriteOffPrintDate();

// Draw and end the document; false when the output failed.
bool DrawWriteOffSheet(PrintSurface &surface, const WriteOffSheetData &data,
                       const QString &printDate = WriteOffPrintDate());
// Print ends the document; Preview leaves it open (and never breaks the page).
bool DrawWriteOffList(PrintSurface &surface, WriteOffListLayout layout, const WriteOffListData &data,
                      const QString &printDate = WriteOffPrintDate());
