#include "CheckedFileWrite.h"

#include "XlsxPackage.h"

QString FileErrorReason(int errorNumber)
{
    if (errorNumber == ELOOP)
        return QStringLiteral("这是一个符号链接");
    return XlsxSystemReason(errorNumber);
}

bool SaveWholeFile(const QString &path, const QByteArray &bytes, QString *error)
{
    const int failed = SaveWholeFile(path, bytes);
    if (failed && error)
        *error = QStringLiteral("无法写入文件“%1”：%2").arg(path, FileErrorReason(failed));
    return failed == 0;
}
