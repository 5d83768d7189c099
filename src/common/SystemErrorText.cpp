/*
 * Turns a system error number into the short reason a user reads in a message, with several
 * related numbers sharing one text.
 */
#include "SystemErrorText.h"

#include <cerrno>
#include <cstring>

QString SystemErrorReason(int e)
{
    switch (e) {
    case ENOSPC:
    // A full disk quota reads the same as a full disk.
    case EDQUOT: return QStringLiteral("磁盘空间不足");
    case EACCES:
    case EPERM: return QStringLiteral("没有权限");
    case EROFS: return QStringLiteral("磁盘是只读的");
    case ENOENT: return QStringLiteral("文件或文件夹不存在");
    case ENOTDIR: return QStringLiteral("路径中有一部分不是文件夹");
    case EISDIR: return QStringLiteral("这是一个文件夹");
    case EBUSY:
    case ETXTBSY: return QStringLiteral("文件正被使用");
    case EXDEV: return QStringLiteral("不能在不同的磁盘之间移动文件");
    case ENAMETOOLONG: return QStringLiteral("文件名太长");
    case EIO: return QStringLiteral("磁盘读写出错");
    case EMFILE:
    case ENFILE: return QStringLiteral("打开的文件太多");
    case ENOMEM: return QStringLiteral("内存不足");
    case EFBIG: return QStringLiteral("文件太大");
    // The system's own text is decoded from the locale's 8-bit encoding.
    default: return QStringLiteral("系统错误 %1（%2）").arg(e).arg(QString::fromLocal8Bit(std::strerror(e)));
    }
}
