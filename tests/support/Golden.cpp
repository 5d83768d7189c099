/*
 * Compares test output with expected text files kept under the tests' source folder, which
 * goldenPath roots at BILLS_TESTS_SOURCE_DIR. When UPDATE_GOLDEN is set, compareToGolden writes
 * the output as the new expected file instead of comparing. Otherwise it reports the first line
 * where the two differ.
 */
#include "Golden.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

QString goldenPath(const QString &relativePath)
{
    // The macro is a string literal, so it joins with "/" at compile time.
    return QStringLiteral(BILLS_TESTS_SOURCE_DIR "/") + relativePath;
}

bool compareToGolden(const QString &actual, const QString &relativePath, QString *message)
{
    const QString path = goldenPath(relativePath);
    // Any value, even an empty one or 0, switches to rewriting.
    if (qEnvironmentVariableIsSet("UPDATE_GOLDEN")) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            *message = QStringLiteral("cannot write %1").arg(path);
            return false;
        }
        // The file is written as UTF-8 and counts as a pass whatever it held before.
        out.write(actual.toUtf8());
        return true;
    }
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        *message = QStringLiteral("no expected file %1 (run with UPDATE_GOLDEN=1 to create it)").arg(path);
        return false;
    }
    const QString expected = QString::fromUtf8(in.readAll());
    if (expected == actual)
        return true;
    const QStringList e = expected.split(u'\n');
    const QStringList a = actual.split(u'\n');
    for (qsizetype i = 0; i < qMax(e.size(), a.size()); ++i) {
        // Past the end of the shorter text, "<end>" stands in, so an extra trailing line in actual
        // is reported as expected: <end>.
        const QString el = i < e.size() ? e.at(i) : QStringLiteral("<end>");
        const QString al = i < a.size() ? a.at(i) : QStringLiteral("<end>");
        if (el != al) {
            *message = QStringLiteral("%1 differs at line %2\n expected: %3\n   actual: %4")
                           .arg(relativePath)
                           .arg(i + 1)
                           .arg(el, al);
            return false;
        }
    }
    *message = QStringLiteral("%1 differs").arg(relativePath);
    return false;
}
