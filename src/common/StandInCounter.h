#pragma once
// The next number a demo stand-in (the e-invoice service, the tax-control software) hands out, kept in a small
// text file from one run to the next.

#include "CheckedFileWrite.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdio>
#include <cstring>

// The number in the file; fallback when there is no file or it holds no number from 1 to 99,999,999.
inline qint64 ReadStandInNextNumber(const QString &path, qint64 fallback)
{
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly))
        return fallback;
    bool ok = false;
    const qint64 n = QString::fromLatin1(f.read(32)).trimmed().toLongLong(&ok);
    return ok && n > 0 && n < 100000000 ? n : fallback;
}

// Writes the number whole or not at all (a failure is told on the standard error); nothing without a path.
inline bool WriteStandInNextNumber(const QString &path, qint64 next)
{
    if (path.isEmpty())
        return true;
    if (const int failed = SaveWholeFile(path, QByteArray::number(next) + '\n')) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path), std::strerror(failed));
        return false;
    }
    return true;
}
