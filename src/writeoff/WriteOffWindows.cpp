#include "WriteOffWindows.h"

#include "FrmWriteOff.h"
#include "FrmWriteOffRecords.h"
#include "WorkingWindow.h"

void RegisterWriteOffWindows()
{
    RegisterWindow(QStringLiteral("frm票据核销"), [] { return new FrmWriteOff; });
    RegisterWindow(QStringLiteral("frm票据核销记录"), [] { return new FrmWriteOffRecords; });
}
