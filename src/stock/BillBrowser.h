#pragma once
// The bill browser's work without its window: the bill type of a book with the item columns its bills print,
// the filters of the bill list, the bill list with each bill's state and voucher state, the item lines of one
// bill, the detailed list, and the printed state list of the listed bills.

#include "Database.h"
#include "GridFit.h"
#include "Money.h"

#include <QColor>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class FlexGridModel;
class PrintSurface;
class QTextDocument;

namespace BillBrowserTexts {
inline const QString BookNotFound = QStringLiteral("未找到对应票据入库单");
inline const QString InvalidDate = QStringLiteral("你输入了非法日期");
inline const QString PromptTitle = QStringLiteral("系统提示");
inline const QString ExportTitle = QStringLiteral("票据开票明细");
inline const QString ExportSecondTitlePrefix = QStringLiteral("票据本编号");
inline const QString StateListTitle = QStringLiteral("票据状态列表");
inline const QString StateListFileName = QStringLiteral("票据列表.doc");
inline const QString StateListPrinted = QStringLiteral("票据列表打印完毕!");
inline const QString Printing = QStringLiteral("正在打印票据列表,请稍等...");
} // namespace BillBrowserTexts

// ---------------------------------------------------------------------------------------------------------------
// The book's bill type

struct BrowserBookType {
    bool fixedDenomination = false; // 定额; Null counts as false
    Money faceValue;                // 面值; Null counts as 0
    QString category;               // 类别
    // Header texts of the item columns, in the grid's order (品名 规格 项目 摘要 单位 数量 单价 金额): 品名 when
    // its flag is set or Null, the others when their flag is set.
    QStringList itemColumns;
};

// The book number as the lists compare it: trailing blanks do not count (as on the server).
QString NormalizedBookNumber(const QString &typed);
// The book's type; nullopt when no book has the number or its type is unknown. Throws DbError.
std::optional<BrowserBookType> LoadBrowserBookType(const QSqlDatabase &db, const QString &bookNumber);

// The item grid's format: one segment per item column, each ending in "|", so that the grid gets one trailing
// column without header.
QString ItemGridFormat(const QStringList &itemColumns);
// "定额" followed by the category; the face value followed by "元" (without trailing zeros: "10元", "2.5元").
QString FixedValueCaption(const BrowserBookType &type);
QString FaceValueCaption(const BrowserBookType &type);

// ---------------------------------------------------------------------------------------------------------------
// Filters

enum class BillFilter {
    All = 0,         // 全部
    Issued = 1,      // 全部已开: issued, paid, not void
    Unissued = 2,    // 全部未开
    Voided = 3,      // 全部作废
    PreIssued = 4,   // 全部预开: issued, not paid, not void
    ByIssueDate = 5, // 按开票日期: issued within the days, not void
};

// A date as typed into the from and to boxes: "2024-03-05", "2024/3/5", "2024.3.5", "2024年3月5日"; blanks
// around it are ignored. Invalid when it is none of these or no such day exists.
QDate ParseDateText(const QString &text);

struct BillFilterCondition {
    QString sql;         // appended to the WHERE clause, starting with " AND" (empty for 全部)
    QVariantList values; // bound in order after the book number
};

// The condition of a filter; nullopt for 按开票日期 when either date is not a date. The order of the two days is
// not checked here (a from-day after the to-day finds nothing); the window refuses such a range first.
std::optional<BillFilterCondition> BuildBillFilter(BillFilter filter, const QString &fromText, const QString &toText,
                                                   const Dialect &dialect);

// ---------------------------------------------------------------------------------------------------------------
// The bill list

// The legend colours; the list colours a bill's number cell with one of them.
enum class BillLegend { None, WrittenOff, VoucherObtained, Voided };
QColor BillLegendColor(BillLegend legend);

struct BillListRow {
    qint64 id = 0;
    QString numberCell; // the number; for a used bill whose voucher is not decided: number, "  已使用" and the text
    QString stateCell;  // the state; for such a bill "已使用" and the voucher text
    BillLegend legend = BillLegend::None;
};

struct BillVoucherColumns {
    QVariant number, submitted, decided, approved;
};

// The bill list as its grid shows it: 序, the number cell and the state cell of each bill (as BillListRow has
// them), with the bill's ID and its legend. A row's texts are made when the row is first read, here or in the grid
// the list fills, from the bill's number and the combination of its marks, kept as the list was read.
struct BillList {
    GridRows texts{3};
    QList<qint64> ids;
    QList<BillLegend> legends;
    // The first bill of each length of number and state, as the list was read: the bills whose number cells give the
    // column its width.
    std::vector<int> measured;

    int size() const { return texts.rows(); }
    bool isEmpty() const { return size() == 0; }
    BillListRow at(int row) const { return {ids.at(row), texts.text(row, 1), texts.text(row, 2), legends.at(row)}; }
};

// The book's bills under a filter, ordered by number. Throws DbError.
BillList LoadBillList(const QSqlDatabase &db, const QString &bookNumber, const BillFilterCondition &filter);

// Fills the bill list grid (header row kept) in one reset: 序, the number cell, the state cell, the bill's ID as row
// data; the texts are moved into the grid. Colours come from legendColor, so that the list always agrees with the
// legend on the screen.
void FillBillListGrid(FlexGridModel &grid, BillList &&list, const std::function<QColor(BillLegend)> &legendColor);

// ---------------------------------------------------------------------------------------------------------------
// The clicked bill

struct ClickedBill {
    bool found = false;
    QString payer, issueDate, department, issuer, total;
    QList<QStringList> items; // one text per item column
};

// The bill's header and item lines; not found when it has no item line or its department is unknown.
// itemColumns must be names from BrowserBookType::itemColumns. Throws DbError.
ClickedBill LoadClickedBill(const QSqlDatabase &db, qint64 billId, const QStringList &itemColumns);

// Puts the item lines into the item grid (header row kept, trailing hidden column kept at width 0), widens
// columns to their texts (text + 90 twips), gives the 摘要 column the rest of the grid's width (less 300 twips)
// and makes rows taller whose 摘要 does not fit: its "," become "，" and the row gets lineHeight x (lines + 0.5).
// One empty row is added when there is no item line.
void FillItemGrid(FlexGridModel &grid, const QList<QStringList> &items, int summaryColumn, int gridWidthTwips,
                  double lineHeightTwips);
// The 摘要 column's width: the grid's width less the other columns and 300 twips, never below 600 twips.
int SummaryColumnWidth(const FlexGridModel &grid, int summaryColumn, int gridWidthTwips);

// ---------------------------------------------------------------------------------------------------------------
// The detailed list

// The text of the detailed list's state column: " (" state, the voucher text, ")". With no payment voucher the
// state itself gets "未获取凭证"; else the voucher text is "收款凭证未提交", "审批中", "审批通过" or
// "审批未通过". An internally exchanged bill takes the voucher text from its exchange voucher instead.
QString DetailStateText(const QString &state, const BillVoucherColumns &payment, const QVariant &exchangeDate,
                        const BillVoucherColumns &exchange);

// A database value as the lists show it: dates "yyyy-MM-dd" (with " HH:mm:ss" when the time is not midnight),
// amounts without trailing zeros, Null as empty text. A date's text is empty exactly when the value is not set
// (Null or blanks).
QString DateText(const QVariant &value);
QString AmountText(const QVariant &value);

// The detailed list: one row of eleven texts per bill (序, 票据号码, 付款人, 付款金额, 开票日期, 收款日期,
// 收款部门, 收款人, 退票日期, 作废日期, 票据状态), made when a row is first painted or read. With widths, every
// column's texts are noted there as the rows are read, as wide as the made texts measure. Throws DbError.
GridRows LoadBillDetails(const QSqlDatabase &db, const QString &bookNumber, const BillFilterCondition &filter,
                         ListWidths *widths = nullptr);

// The widths the detailed list's rows are noted in as they are read (LoadBillDetails), and the list filled (header
// row kept) in one reset with them: each column whose texts do not fit is widened to its widest text plus 90 twips,
// hidden columns (width 0) stay hidden and no column gets narrower, without reading the rows again.
ListWidths BillDetailWidths(const FlexGridModel &grid);
void FillBillDetailGrid(FlexGridModel &grid, GridRows &&rows, ListWidths &widths);

// ---------------------------------------------------------------------------------------------------------------
// The printed state list

struct BillStateList {
    QString title = BillBrowserTexts::StateListTitle;
    QStringList header{QStringLiteral("序"), QStringLiteral("票据编号"), QStringLiteral("票据状态")};
    QList<QStringList> rows; // 序, the list's number cell, the list's state cell
};

// The listed bills of the bill list grid (rows below the header, columns 0 to 2).
BillStateList BillStateListFromGrid(const FlexGridModel &grid);

// The list as a text document: the title in 隶书 16 pt bold, centred; a table in 宋体 10 pt of three columns
// 50, 120 and 120 pt wide with single borders, the header cells centred, the numbers centred, the rest left.
std::unique_ptr<QTextDocument> BuildBillStateListDocument(const BillStateList &list);

// The folder where the document is kept while it is printed: "WordTemp" in the program's folder, or in the
// user's data folder when the program's folder cannot be written. Created when missing; empty when impossible.
QString WordTempFolder();
// Writes the document as "票据列表.doc" (HTML, which word processors open) into folder, replacing a file of that
// name (a link is replaced, not followed). Returns the path written; empty and *error on failure.
QString SaveBillStateListDocument(const BillStateList &list, const QString &folder, QString *error);

// Draws the list on a surface in points: the title centred on the first page, then the table, its rows 20 pt
// high (taller where a text needs more lines), continued on new pages as needed. Ends the document; false when
// the output failed.
bool PrintBillStateList(const BillStateList &list, PrintSurface &surface);
