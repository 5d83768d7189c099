#pragma once
// A system error number (errno) as the user reads it in a message.

#include <QString>

// "磁盘空间不足", "没有权限", "磁盘是只读的", ...; a number without a text of its own gives "系统错误 N（…）".
QString SystemErrorReason(int errorNumber);
