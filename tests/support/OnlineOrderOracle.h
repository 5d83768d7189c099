#pragma once
// The online order list as its rules say it, order by order from the list's statement read through SqlQuery, and
// the grid filled cell by cell and widened by measuring every text: the oracle the list read straight into the grid
// (ShowOnlineOrders) is held to.

#include "Database.h"
#include "FlexGrid.h"
#include "GridFit.h"
#include "OnlineOrders.h"

#include <QColor>

// One order per row of the list's statement: order number and owner account with uninvoiced charges.
inline QList<OnlineOrder> LoadOnlineOrders(const QSqlDatabase &db, const QString &officeCode)
{
    SqlQuery q(db, OnlineOrderListSql(db));
    q.bind(officeCode);
    q.exec();
    QList<OnlineOrder> orders;
    while (q.next()) {
        OnlineOrder o;
        o.amount = Money::fromVariant(q.value(0));
        o.orderNumber = q.text(1);
        o.name = q.text(2);
        o.address = RoomAddress(q.text(6), q.text(3), q.value(4));
        o.account = q.text(5);
        orders << o;
    }
    return orders;
}

// Replaces the list's rows with the orders, unticked: the current cell on the header, the details link blue, the
// columns from 序 to 查看 widened to their texts.
inline void FillOrderListGrid(FlexGridModel &grid, const QList<OnlineOrder> &orders)
{
    namespace C = OrderListColumns;
    FlexGridModel::BulkUpdate bulk(grid);
    if (grid.Rows() > 0)
        grid.setRow(0);
    grid.setRows(1);
    grid.setRows(1 + int(orders.size()));
    for (int i = 0; i < orders.size(); ++i) {
        const OnlineOrder &o = orders.at(i);
        const int r = i + 1;
        grid.setTextMatrix(r, C::Seq, QString::number(r));
        grid.setTextMatrix(r, C::Address, o.address);
        grid.setTextMatrix(r, C::Name, o.name);
        grid.setTextMatrix(r, C::Amount, o.amount.format(2));
        grid.setTextMatrix(r, C::OrderNumber, o.orderNumber);
        grid.setTextMatrix(r, C::Details, OnlineInvoicingTexts::Details);
        grid.setTextMatrix(r, C::Account, o.account);
    }
    if (grid.Rows() > 1)
        grid.setCellForeColor(1, C::Details, grid.Rows() - 1, C::Details, QColor(0, 0, 255));
    GridWidening how;
    how.firstRow = 1;
    how.firstCol = C::Seq;
    how.lastCol = C::Details;
    WidenGridColumnsToText(grid, gridTextWidthMeasure(grid), how);
}
