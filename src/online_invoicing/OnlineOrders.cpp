/*
 * Reads the offices, staff, uninvoiced online orders and fee charges for the online invoicing
 * window, and fills its three grids: the order list, the buyer list and the detail panel. The
 * order list gets one row per order number and owner account from OnlineOrderListSql, with the
 * account kept in a hidden column. OrderListClick moves a row into the buyer list or back out, and
 * the order list's 开票 cell links the two grids: it holds the tick, a state from ShowOrderStates,
 * or nothing. Each grid's Init function sets its columns and format, and must run before rows are
 * shown or added.
 */
#include "OnlineOrders.h"

#include "Database.h"
#include "FeeCharges.h"
#include "FlexGrid.h"
#include "GridFit.h"
#include "RowReader.h"

#include <QColor>
#include <utility>

namespace {

// The red of a tick (OrderListClick), the dark orange of an order's state (ShowOrderStates) and
// the blue of the details link (ShowOnlineOrders).
const QColor kRed(255, 0, 0);
const QColor kStateColour(200, 100, 0);
const QColor kBlue(0, 0, 255);
// The unit word of a room that has none.
const QString kRoomWord = QStringLiteral("室");

// The building address: its four parts with their unit words, an absent part taken as empty.
QString buildingAddressSql(const Dialect &dialect, const QString &building)
{
    // Eight parts in address order. For "楼表" they are COALESCE(楼表.地址1, ''), COALESCE(楼表.字1, ''),
    // then 地址2 and 字2, and so on to 字4, all handed to the dialect's concatenation.
    QStringList parts;
    for (int i = 1; i <= 4; ++i) {
        parts << QStringLiteral("COALESCE(%1.地址%2, '')").arg(building).arg(i);
        parts << QStringLiteral("COALESCE(%1.字%2, '')").arg(building).arg(i);
    }
    return dialect.concat(parts);
}

// Sets the header, one header row, free merging and centred header cells.
void initGrid(FlexGridModel &grid, int cols, const QString &format)
{
    // All of the setup below runs under one BulkUpdate, which lasts until the function returns.
    FlexGridModel::BulkUpdate bulk(grid);
    grid.setCols(cols);
    grid.setFixedRows(1);
    grid.setFixedCols(1);
    grid.setFormatString(format);
    // Only the header row is kept, so a grid that is set up again loses its rows, and the current
    // row moves to the header.
    grid.setRows(1);
    grid.setRow(0);
    grid.setMergeCells(flexMergeFree);
    // Runs over Cols() after setCols, so every column of the new width gets a centred header.
    for (int c = 0; c < grid.Cols(); ++c)
        grid.setFixedAlignment(c, flexAlignCenterCenter);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Offices and staff

QStringList LoadOnlineManagementOffices(const QSqlDatabase &db, bool projectAuditRight, const QString &employeeCode)
{
    // With the right, offices are read without regard to the employee; without it, only offices
    // reached through the employee's current posts, and an office reached by two posts appears
    // twice.
    SqlQuery q(db);
    if (projectAuditRight) {
        q.exec(QStringLiteral("SELECT GYD_DH, GYD_Name FROM 设置管理处 WHERE 商用物业 = 0 OR 商用物业 = 2"
                              " ORDER BY GYD_DH"));
    } else {
        q.exec(QStringLiteral("SELECT 设置管理处.GYD_DH, 设置管理处.GYD_Name"
                              " FROM 岗位员工new"
                              " INNER JOIN 岗位信息new ON 岗位员工new.岗位代号 = 岗位信息new.岗位代号"
                              " INNER JOIN 职能部门new ON 岗位信息new.职能部门代号 = 职能部门new.职能部门编号"
                              " INNER JOIN 设置管理处 ON 职能部门new.职能部门编号 = 设置管理处.对应部门代号"
                              " WHERE 岗位员工new.员工代号 = ? AND 岗位员工new.离岗日期 IS NULL"
                              " AND 岗位信息new.终止日期 IS NULL AND 职能部门new.终止日期 IS NULL"
                              " ORDER BY 岗位信息new.职能部门代号"),
               {employeeCode});
    }
    // Code and name are joined by a single blank, which ChosenOfficeCode splits on to get the code
    // back.
    QStringList items;
    while (q.next())
        items << q.text(0) + u' ' + q.text(1);
    return items;
}

QString ChosenOfficeCode(const QString &officeItem)
{
    // The text before the first blank: "001 东区" gives "001"; an item with no blank is returned
    // whole.
    const qsizetype blank = officeItem.indexOf(u' ');
    return blank < 0 ? officeItem : officeItem.left(blank);
}

QStringList LoadOnlineStaffNames(const QSqlDatabase &db, const QString &departmentCode)
{
    SqlQuery q(db);
    q.exec(QStringLiteral("SELECT 岗位信息new.职能部门代号, 员工档案.姓名, 岗位信息new.岗位代号"
                          " FROM 岗位信息new INNER JOIN 员工档案 ON 岗位信息new.工号 = 员工档案.工号"
                          " WHERE 岗位信息new.职能部门代号 = ?"
                          " ORDER BY 岗位信息new.岗位代号"),
           {departmentCode});
    // Only the name column is read. Each post adds a name, so a holder of two posts is listed
    // twice.
    QStringList names;
    while (q.next())
        names << q.text(1);
    return names;
}

int StaffNameIndex(const QStringList &names, const QString &loginName)
{
    // Both sides are trimmed, so the login name " 张三" matches the list entry "张三 ".
    const QString wanted = loginName.trimmed();
    for (int i = 0; i < names.size(); ++i)
        if (names[i].trimmed() == wanted)
            return i;
    return -1;
}

// ---------------------------------------------------------------------------------------------------------------
// Orders

QString RoomAddress(const QString &buildingAddress, const QString &room, const QVariant &unitWord)
{
    // A null unit word becomes "室", but an empty non-null one adds nothing: "A栋" + "101" + null
    // gives "A栋101室".
    const QString word = unitWord.isNull() ? kRoomWord : unitWord.toString();
    QString address; // made in one piece: a list makes thousands
    address.reserve(buildingAddress.size() + room.size() + word.size());
    return address.append(buildingAddress).append(room).append(word);
}

QString OnlineOrderListSql(const QSqlDatabase &db)
{
    // The result columns are, in order: 0 the summed amount, 1 order number, 2 name, 3 room, 4
    // unit word, 5 ZH_ID, 6 DZ (the building's address only). orderCells reads them by these
    // positions. Rows are online charges (an order number is set) not yet invoiced (no invoice
    // number). Sorting by DZ keeps each building's rows together.
    const Dialect dialect = dialectOf(db);
    // The owner account decides the name, the room and the building, so a row is one order of one account. SQL
    // Server wants every column shown in the grouping; SQLite groups by the two keys alone, which spares it a
    // wide sort.
    const QString grouping = dialect.kind() == DbKind::SqlServer ? QStringLiteral(
                                 "WYZJ.交易订单号, 业主表.姓名, 室表.室, 室表.字, 楼表.地址1, 楼表.字1,"
                                 " 楼表.地址2, 楼表.字2, 楼表.地址3, 楼表.字3, 楼表.地址4, 楼表.字4, WYZJ.ZH_ID")
                                                                 : QStringLiteral("WYZJ.ZH_ID, WYZJ.交易订单号");
    // Only the open online charges are read: the partial index ix_WYZJ_线上未开票 holds them by owner account.
    return QStringLiteral("SELECT SUM(WYZJ.ZJ_JE) AS 收金额, WYZJ.交易订单号, 业主表.姓名, 室表.室, 室表.字,"
                          " WYZJ.ZH_ID, %1 AS DZ"
                          " FROM WYZJ"
                          " INNER JOIN 业主表 ON WYZJ.ZH_ID = 业主表.ZH_ID"
                          " INNER JOIN 室表 ON 业主表.S_ID = 室表.S_ID"
                          " INNER JOIN 楼表 ON 室表.L_ID = 楼表.L_ID"
                          " WHERE 楼表.管理处 = ? AND WYZJ.交易订单号 IS NOT NULL AND WYZJ.发票号码 IS NULL"
                          " GROUP BY %2"
                          " ORDER BY DZ, WYZJ.交易订单号")
        .arg(buildingAddressSql(dialect, QStringLiteral("楼表")), grouping);
}

namespace {

// An order's texts in the order list from the list statement's row, made or noted. 开票 stays empty.
void orderCells(const ListRow &q, RowCells &out, int &)
{
    namespace C = OrderListColumns;
    // Result row 0 becomes grid row 1 under the header and is shown as "1".
    out.number(C::Seq, q.row() + 1);
    // As RoomAddress has it; the list is in building order: the building's text is shared from row to row.
    out.built(C::Address, [&q](ScratchText &t) {
        // Builds the text as RoomAddress does: DZ, then the room, then the unit word or "室" when
        // column 4 is null.
        t.append(QStringView(q.textRef(6)));
        q.appendText(3, t);
        if (q.isNull(4))
            t.append(QStringView(kRoomWord));
        else
            q.appendText(4, t);
    });
    out.column(C::Name, q, 2);
    // Column 0 (the sum) is formatted with two decimals.
    out.built(C::Amount, [&q](ScratchText &t) {
        Money::TextRoom room;
        t.append(Money::fromVariant(q.value(0)).format(2, room));
    });
    out.column(C::OrderNumber, q, 1);
    out.text(C::Details, OnlineInvoicingTexts::Details);
    // ZH_ID goes into the hidden account column, which the buyer list and clicks use to tell
    // owners apart.
    out.column(C::Account, q, 5);
}

int orderListCols(const FlexGridModel &grid)
{
    // Never fewer cells than OrderListColumns has, even before the grid is set up to that width.
    return std::max(grid.Cols(), int(OrderListColumns::Count_));
}

// How the order list's columns widen to their texts below the header; they only ever widen, so the header's
// widths stay the least.
GridWidening orderListWidening()
{
    // Widening stops at Details, so the Account column keeps the zero width InitOrderListGrid
    // gives it.
    GridWidening how;
    how.firstRow = 1;
    how.firstCol = OrderListColumns::Seq;
    how.lastCol = OrderListColumns::Details;
    return how;
}

} // namespace

void WidenColumnsToRow(FlexGridModel &grid, int row, int firstCol, int lastCol)
{
    GridWidening how;
    how.firstCol = firstCol;
    how.lastCol = lastCol;
    how.firstRow = row;
    how.lastRow = row;
    WidenGridColumnsToText(grid, gridTextWidthMeasure(grid), how);
}

void InitOrderListGrid(FlexGridModel &grid)
{
    initGrid(grid, OrderListColumns::Count_, OrderListColumns::FormatString);
    // A width of zero hides the account while its text stays readable through cellText.
    grid.setColWidth(OrderListColumns::Account, 0);
    // Equal adjacent addresses and names merge. The list is sorted by building, so rows of one
    // room sit together.
    grid.setMergeCol(OrderListColumns::Address, true);
    grid.setMergeCol(OrderListColumns::Name, true);
}

void ShowOnlineOrders(FlexGridModel &grid, const QSqlDatabase &db, const QString &officeCode)
{
    namespace C = OrderListColumns;
    // Every row is read before the grid changes: a failing statement leaves the list as it was. An order's texts are
    // made when its row is first painted or read; the widths are noted as the rows are read.
    RowReader q(db, OnlineOrderListSql(db));
    // The office code fills the statement's one placeholder, 楼表.管理处.
    q.bind(officeCode);
    q.exec();
    ListWidths widths(grid, orderListWidening());
    // Reading every row here, before the BulkUpdate, is what lets a DbError leave the grid as it
    // was.
    GridRows texts = ReadListRows<int>(q, orderListCols(grid), orderCells, &widths);
    FlexGridModel::BulkUpdate bulk(grid);
    // The current cell goes back to the header, as before any refill (the rows go with the new ones at once).
    if (grid.Rows() > 0)
        grid.setRow(0);
    FillGridRows(grid, std::move(texts));
    // Colours the Details cells of rows 1 through the last, and only when there is at least one
    // order row.
    if (grid.Rows() > 1)
        grid.setCellForeColor(1, C::Details, grid.Rows() - 1, C::Details, kBlue);
    widths.widen(grid);
}

void ShowOrderStates(FlexGridModel &grid, const QHash<QString, QString> &stateOfOrder)
{
    namespace C = OrderListColumns;
    // An order listed under several accounts gets the same state on each of its rows.
    for (int r = grid.FixedRows(); r < grid.Rows(); ++r) {
        const QString state = stateOfOrder.value(grid.cellText(r, C::OrderNumber));
        const QString shown = grid.cellText(r, C::Tick);
        // A state replaces whatever the cell shows, a tick included. Only the Tick column of that
        // row is widened, and only when the text changed.
        if (!state.isEmpty()) {
            if (shown != state) {
                grid.setTextMatrix(r, C::Tick, state);
                grid.setCellForeColor(r, C::Tick, kStateColour);
                WidenColumnsToRow(grid, r, C::Tick, C::Tick);
            }
        } else if (!shown.isEmpty() && shown != OnlineInvoicingTexts::Tick) {
            grid.setTextMatrix(r, C::Tick, QString());
        }
    }
}

QStringList OrderListNumbers(const FlexGridModel &grid)
{
    QStringList numbers;
    // Clamped at zero, so a grid with no rows below the header reserves nothing.
    numbers.reserve(std::max(0, grid.Rows() - grid.FixedRows()));
    for (int r = grid.FixedRows(); r < grid.Rows(); ++r)
        numbers << grid.cellText(r, OrderListColumns::OrderNumber);
    return numbers;
}

// ---------------------------------------------------------------------------------------------------------------
// Buyer list

QString BuyerColumns::FormatString()
{
    // field("<帐号", 32) gives "<帐号" followed by 32 blanks; only the five editable columns are
    // padded this way.
    auto field = [](const char *text, int blanks) { return QString::fromUtf8(text) + QString(blanks, u' '); };
    return QStringLiteral("^序|<地址|<姓名|>收费金额|<交易单号|") + field("<移动电话", 18) + u'|'
           + field("<电子邮箱", 42) + u'|' + field("<帐号", 32) + u'|' + field("<税号", 43) + u'|' + field("<备注", 41)
           + u'|';
}

void InitBuyerGrid(FlexGridModel &grid)
{
    initGrid(grid, BuyerColumns::Count_, BuyerColumns::FormatString());
    // The account column is hidden, as in the order list.
    grid.setColWidth(BuyerColumns::Account, 0);
}

int BuyerCount(const FlexGridModel &grid)
{
    // Zero, not negative, when the grid has fewer rows than its fixed rows.
    return qMax(0, grid.Rows() - grid.FixedRows());
}

int FindBuyerRow(const FlexGridModel &grid, const QString &orderNumber, const QString &account)
{
    // Matches on both order number and account, because one order can cover several owner accounts
    // and so several rows.
    for (int r = grid.FixedRows(); r < grid.Rows(); ++r)
        if (grid.cellText(r, BuyerColumns::OrderNumber) == orderNumber
            && grid.cellText(r, BuyerColumns::Account) == account)
            return r;
    return -1;
}

QString LoadOwnerMobile(const QSqlDatabase &db, const QString &account)
{
    bool ok = false;
    const qint64 id = account.toLongLong(&ok);
    // An account that is not a whole number, such as "12a", returns empty without querying.
    if (!ok)
        return {};
    SqlQuery q(db);
    q.exec(QStringLiteral("SELECT 移动电话 FROM 业主表 WHERE ZH_ID = ?"), {id});
    // Empty when no owner has this ZH_ID.
    return q.first() ? q.text(0) : QString();
}

bool AddOrderToBuyerGrid(FlexGridModel &grid, const QSqlDatabase &db, const OnlineOrder &order)
{
    namespace C = BuyerColumns;
    // The duplicate check runs before the mobile number is read, so a refused order makes no
    // query.
    if (FindBuyerRow(grid, order.orderNumber, order.account) >= 0)
        return false;
    const QString mobile = LoadOwnerMobile(db, order.account);
    FlexGridModel::BulkUpdate bulk(grid);
    // The new row goes after the last one. With one header row its index equals its position, so
    // the third order is row 3 and is shown as "3".
    const int r = grid.Rows();
    grid.setRows(r + 1);
    grid.setTextMatrix(r, C::Seq, QString::number(r));
    grid.setTextMatrix(r, C::Address, order.address);
    grid.setTextMatrix(r, C::Name, order.name);
    grid.setTextMatrix(r, C::Amount, order.amount.format(2));
    grid.setTextMatrix(r, C::OrderNumber, order.orderNumber);
    grid.setTextMatrix(r, C::Mobile, mobile);
    grid.setTextMatrix(r, C::Account, order.account);
    // Widens only from Seq to Email for this row, so the still-empty bank, tax and remark columns
    // keep their header widths.
    WidenColumnsToRow(grid, r, C::Seq, C::Email);
    grid.setMergeCol(C::Address, true);
    grid.setMergeCol(C::Name, true);
    return true;
}

bool RemoveOrderFromBuyerGrid(FlexGridModel &grid, const QString &orderNumber, const QString &account)
{
    const int row = FindBuyerRow(grid, orderNumber, account);
    if (row < 0)
        return false;
    FlexGridModel::BulkUpdate bulk(grid);
    // When the last order row goes, the grid is cut back to its fixed rows instead of calling
    // RemoveItem.
    if (BuyerCount(grid) == 1)
        grid.setRows(grid.FixedRows());
    else
        grid.RemoveItem(row);
    // Renumbers from the top: after row 2 of 3 is removed, the rows show 1 and 2.
    for (int r = grid.FixedRows(); r < grid.Rows(); ++r)
        grid.setTextMatrix(r, BuyerColumns::Seq, QString::number(r));
    return true;
}

void ClearBuyerGrid(FlexGridModel &grid)
{
    grid.setRows(grid.FixedRows());
}

bool EmailAcceptable(const QString &text)
{
    // A minimal check: "a@" passes and "abc" fails.
    return text.isEmpty() || text.contains(u'@');
}

EditorCell NextEditorCell(const FlexGridModel &grid, int row, int col)
{
    // Columns 5 to 8 move right within the row.
    if (col >= BuyerColumns::FirstEditable && col < BuyerColumns::LastEditable)
        return {row, col + 1};
    // From column 9 (Remark) the editor wraps to column 5 of the next row: (3, 9) goes to (4, 5)
    // when row 4 exists.
    if (col == BuyerColumns::LastEditable && row + 1 < grid.Rows())
        return {row + 1, BuyerColumns::FirstEditable};
    // No next cell ({-1, -1}) after column 9 of the last row, or from any column outside 5 to 9.
    return {};
}

OrderClick OrderListClick(FlexGridModel &orders, FlexGridModel &buyers, const QSqlDatabase &db, int row, int col)
{
    namespace C = OrderListColumns;
    // The header row and rows past the end do nothing.
    if (row < orders.FixedRows() || row >= orders.Rows())
        return OrderClick::Nothing;
    if (col == C::Details)
        return OrderClick::Details;
    if (col != C::OrderNumber && col != C::Tick)
        return OrderClick::Nothing;
    OnlineOrder order;
    order.address = orders.cellText(row, C::Address);
    order.name = orders.cellText(row, C::Name);
    // The amount is parsed back from the cell's two-decimal text.
    order.amount = Money::fromVariant(orders.cellText(row, C::Amount));
    order.orderNumber = orders.cellText(row, C::OrderNumber);
    order.account = orders.cellText(row, C::Account);
    const QString tick = orders.cellText(row, C::Tick);
    // Any text other than the tick is a state, and such an order cannot be ticked or unticked.
    if (!tick.isEmpty() && tick != OnlineInvoicingTexts::Tick)
        return OrderClick::Guarded;
    if (tick != OnlineInvoicingTexts::Tick) {
        // Refused when the buyer list already holds this order and account. This happens, for
        // example, after ShowOnlineOrders refills the list without ticks while the buyer list
        // keeps its rows.
        if (!AddOrderToBuyerGrid(buyers, db, order))
            return OrderClick::Refused;
        orders.setTextMatrix(row, C::Tick, OnlineInvoicingTexts::Tick);
        orders.setCellForeColor(row, C::Tick, kRed);
        return OrderClick::Ticked;
    }
    // The tick is cleared even if the buyer list has no matching row; removing a row that is not
    // there simply returns false.
    orders.setTextMatrix(row, C::Tick, QString());
    RemoveOrderFromBuyerGrid(buyers, order.orderNumber, order.account);
    return OrderClick::Unticked;
}

// ---------------------------------------------------------------------------------------------------------------
// Details

void InitDetailGrid(FlexGridModel &grid)
{
    initGrid(grid, DetailColumns::Count_, DetailColumns::FormatString);
}

void ShowOrderFeeChargeDetails(FlexGridModel &grid, const QSqlDatabase &db, const QString &officeCode,
                               const QString &orderNumber)
{
    namespace C = DetailColumns;
    // The detail columns must match FeeChargeColumns up to Subject, with OrderNumber at the same
    // position, for FillFeeChargeGrid to fill them; the build fails if the two lists drift apart.
    static_assert(int(C::Count_) == int(FeeChargeColumns::Subject)
                  && int(C::OrderNumber) == int(FeeChargeColumns::OrderNumber));
    const QList<OrderFeeCharge> charges = LoadOrderFeeChargeRows(db, officeCode, orderNumber);
    FlexGridModel::BulkUpdate bulk(grid);
    FillFeeChargeGrid(grid, charges);
    GridWidening how;
    // Only the first row is set; the other fields keep their GridWidening defaults, and the header
    // row is not measured.
    how.firstRow = 1;
    WidenGridColumnsToText(grid, gridTextWidthMeasure(grid), how);
    grid.setMergeCells(flexMergeFree);
    // Month and Amount are left out, so they stay unmerged even when adjacent values are equal.
    for (int c : {C::Address, C::Name, C::PayDate, C::Item, C::OrderNumber})
        grid.setMergeCol(c, true);
}
