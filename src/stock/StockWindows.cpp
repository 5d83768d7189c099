/*
 * Registers three stock windows by name, each with a factory lambda that returns a new window on
 * every call.
 */
#include "StockWindows.h"

#include "FrmBatchGeneration.h"
#include "FrmBillBrowser.h"
#include "FrmBillStockIn.h"
#include "WorkingWindow.h"

void RegisterStockWindows()
{
    RegisterWindow(QStringLiteral("frm票据入库"), [] { return new FrmBillStockIn; });
    RegisterWindow(QStringLiteral("frm批量生成票据"), [] { return new FrmBatchGeneration; });
    RegisterWindow(QStringLiteral("frm票据详细"), [] { return new FrmBillBrowser; });
}
