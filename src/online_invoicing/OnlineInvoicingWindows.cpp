/*
 * Registers the online invoicing window under its form name, with a maker that creates a new
 * FrmOnlineInvoicing each time.
 */
#include "OnlineInvoicingWindows.h"

#include "FrmOnlineInvoicing.h"
#include "WorkingWindow.h"

void RegisterOnlineInvoicingWindows()
{
    RegisterWindow(QStringLiteral("frm线上收费开票处理"), [] { return new FrmOnlineInvoicing; });
}
