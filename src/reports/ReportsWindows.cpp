#include "ReportsWindows.h"

#include "FrmDailyReceipts.h"
#include "FrmReceivables.h"
#include "WorkingWindow.h"

void RegisterReportsWindows()
{
    RegisterWindow(QStringLiteral("frm收款日报表"), [] { return new FrmDailyReceipts; });
    RegisterWindow(QStringLiteral("frm租金收缴情况"), [] { return new FrmReceivables; });
}
