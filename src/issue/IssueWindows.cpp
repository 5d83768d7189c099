/*
 * Registers the issue and issue records windows by name, each with a factory that makes a new
 * window.
 */
#include "IssueWindows.h"

#include "FrmBillIssue.h"
#include "FrmIssueRecords.h"
#include "WorkingWindow.h"

void RegisterIssueWindows()
{
    RegisterWindow(QStringLiteral("frm票据领用"), [] { return new FrmBillIssue; });
    RegisterWindow(QStringLiteral("Frm票据领用记录"), [] { return new FrmIssueRecords; });
}
