#pragma once
// Expected outputs kept as text files beside the tests (tests/<area>/data/...). A printout or a workbook is
// dumped to stable text and compared with its expected file; UPDATE_GOLDEN=1 in the environment rewrites the
// expected files instead of comparing (review the diff before committing them).

#include <QString>

// Path of an expected file below the source folder of the tests: "common/data/gridprint_two_pages.txt".
QString goldenPath(const QString &relativePath);

// True when actual equals the expected file; otherwise false and *message says where they first differ
// (line number, expected and actual line). With UPDATE_GOLDEN set, writes the file and returns true.
bool compareToGolden(const QString &actual, const QString &relativePath, QString *message);

// For QtTest functions: QVERIFY2-style check of compareToGolden.
#define COMPARE_GOLDEN(actual, relativePath)                                                                           \
    do {                                                                                                               \
        QString goldenMessage_;                                                                                        \
        if (!compareToGolden((actual), (relativePath), &goldenMessage_))                                               \
            QFAIL(qPrintable(goldenMessage_));                                                                         \
    } while (false)
