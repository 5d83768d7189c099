#pragma once
// The work of the online invoicing window's lists, without widgets: the management offices a user may pick, the
// issuer and payee names, the uninvoiced online orders of an office, the buyer list that ticked orders go into
// and the fee charges of one order shown in the detail panel. Every value is bound.

#include "Money.h"

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

class FlexGridModel;

namespace OnlineInvoicingTexts {
inline const QString WindowName = QStringLiteral("frm线上收费开票处理");
inline const QString Caption = QStringLiteral("线上收费开票处理");
inline const QString SystemTitle = QStringLiteral("系统提示");
inline const QString Tick = QStringLiteral("√");
inline const QString Details = QStringLiteral("明细");
inline const QString BadEmail = QStringLiteral("请输入合法的电子邮箱地址!");
inline const QString AlreadyInBuyerList = QStringLiteral("该交易订单已在待开票交易订单列表中！");
// The paper road without a bill type: the invoice panel opens for it.
inline const QString ChoosePaperType =
    QStringLiteral("请在开票面板的“票据类型”中选择增值税发票的票据类型，然后按“开具纸质发票”。");
} // namespace OnlineInvoicingTexts

// ---------------------------------------------------------------------------------------------------------------
// Offices and staff

// The items of the office list: "GYD_DH GYD_Name". With the project right every office whose 商用物业 is 0 or 2,
// by code; otherwise the offices bound to the departments of the employee's current posts (neither the post nor
// the department ended), by department code, one item per post that reaches the office.
QStringList LoadOnlineManagementOffices(const QSqlDatabase &db, bool projectAuditRight, const QString &employeeCode);
// The office code of an office item: its text up to the first blank.
QString ChosenOfficeCode(const QString &officeItem);

// The names of the holders of every post of the department, by post code, one per post (ended posts and
// departed staff included); a holder without a name gives an empty text.
QStringList LoadOnlineStaffNames(const QSqlDatabase &db, const QString &departmentCode);
// The first name that, trimmed, equals the trimmed login name; -1 when none does.
int StaffNameIndex(const QStringList &names, const QString &loginName);

// ---------------------------------------------------------------------------------------------------------------
// Orders

// The room address: the building's address parts, the room number and its unit word ("室" when it has none).
QString RoomAddress(const QString &buildingAddress, const QString &room, const QVariant &unitWord);

struct OnlineOrder {
    QString address; // room address
    QString name;    // owner's name, empty when absent
    Money amount;    // sum of the order's uninvoiced charges of this owner account
    QString orderNumber;
    QString account; // ZH_ID as text
};

// The statement of the order list (one bound value: the office code). Rows by building address, then order number.
QString OnlineOrderListSql(const QSqlDatabase &db);

// Widens each column firstCol..lastCol of the grid whose text in `row`, in the grid's font, plus 90 twips is wider
// than the column. Columns never narrow.
void WidenColumnsToRow(FlexGridModel &grid, int row, int firstCol, int lastCol);

namespace OrderListColumns {
enum { Seq = 0, Address, Name, Amount, OrderNumber, Tick, Details, Account, Count_ };
inline const QString FormatString = QStringLiteral("^序|<地址|<姓名|>收费金额|<交易单号|^开票|查看|");
} // namespace OrderListColumns

// Header, one header row, free merging, centred headers, the account column hidden, columns 1 and 2 merged.
void InitOrderListGrid(FlexGridModel &grid);
// Replaces the rows with the office's orders (one row per order number and owner account with uninvoiced charges,
// of the office's buildings), all unticked, in one model reset; the details link blue, the columns up to it widened
// to their texts. Throws DbError with the grid unchanged.
void ShowOnlineOrders(FlexGridModel &grid, const QSqlDatabase &db, const QString &officeCode);

// Writes into the 开票 column of every row whose order has a text in `stateOfOrder` that text (its state:
// "已开票，待记录", "正在开票", ...) in dark orange, and empties the cell of a row whose order has none but shows a
// state; ticks stay. The column widens to the texts.
void ShowOrderStates(FlexGridModel &grid, const QHash<QString, QString> &stateOfOrder);
// The order numbers of the list's rows, in row order (an order listed on several rows once for each).
QStringList OrderListNumbers(const FlexGridModel &grid);

// ---------------------------------------------------------------------------------------------------------------
// The buyer list: one row per ticked order

namespace BuyerColumns {
enum { Seq = 0, Address, Name, Amount, OrderNumber, Mobile, Email, BankAccount, TaxNumber, Remark, Account, Count_ };
// The header format: the trailing blanks of the editable fields set their widths.
QString FormatString();
// The columns the clerk edits.
constexpr int FirstEditable = Mobile;
constexpr int LastEditable = Remark;
} // namespace BuyerColumns

void InitBuyerGrid(FlexGridModel &grid);
// Number of order rows (below the header).
int BuyerCount(const FlexGridModel &grid);
// The row holding this order of this owner account, -1 when none.
int FindBuyerRow(const FlexGridModel &grid, const QString &orderNumber, const QString &account);
// The owner's mobile number, empty when the account has none or does not exist.
QString LoadOwnerMobile(const QSqlDatabase &db, const QString &account);
// Appends the order with the owner's mobile number. Refused (false, nothing changes) when the same order of the
// same account is already listed.
bool AddOrderToBuyerGrid(FlexGridModel &grid, const QSqlDatabase &db, const OnlineOrder &order);
// Removes the row of this order of this account and renumbers the rest; false when there is none.
bool RemoveOrderFromBuyerGrid(FlexGridModel &grid, const QString &orderNumber, const QString &account);
// Back to the header row only.
void ClearBuyerGrid(FlexGridModel &grid);

// The e-mail check of the cell editor: an empty text or one holding "@" passes.
bool EmailAcceptable(const QString &text);

// Where the buyer list's cell editor goes after Enter in (row, col): the next editable column of the row, column
// 5 of the next row after column 9, or nowhere (row -1) after column 9 of the last row.
struct EditorCell {
    int row = -1;
    int col = -1;
};
EditorCell NextEditorCell(const FlexGridModel &grid, int row, int col);

// A click on the order list. Columns 4 and 5 tick an unticked order into the buyer list or untick a ticked one;
// column 6 asks for the details. A refused tick (the order is in the buyer list already) changes nothing. An order
// whose 开票 column shows its state (ShowOrderStates) is never ticked: Guarded, nothing changes.
enum class OrderClick { Nothing, Ticked, Unticked, Refused, Details, Guarded };
OrderClick OrderListClick(FlexGridModel &orders, FlexGridModel &buyers, const QSqlDatabase &db, int row, int col);

// ---------------------------------------------------------------------------------------------------------------
// The order's fee charges in the detail panel

namespace DetailColumns {
enum { Seq = 0, Address, Name, PayDate, Item, Month, Amount, OrderNumber, Count_ };
inline const QString FormatString = QStringLiteral("^序|<地址|<姓名|<缴费日期|<缴费项目|<缴费年月|>缴费金额|<交易单号");
} // namespace DetailColumns

void InitDetailGrid(FlexGridModel &grid);
// The uninvoiced charges of the order in the office's buildings, by payment date and month.
void ShowOrderFeeChargeDetails(FlexGridModel &grid, const QSqlDatabase &db, const QString &officeCode,
                               const QString &orderNumber);
