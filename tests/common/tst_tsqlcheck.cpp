// The check CI runs over the statement texts recorded in the SQL Server dialect: it passes T-SQL that SQL Server 2008
// runs, and fails a text that does not parse as T-SQL, one that uses a newer function, and a run that recorded none.
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TstTsqlCheck : public QObject {
    Q_OBJECT
private slots:
    void check_data();
    void check();
};

void TstTsqlCheck::check_data()
{
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");
    QTest::newRow("statements the program writes")
        << QStringList{QStringLiteral("SELECT TOP 1 字 FROM 票据核销记录 WHERE 字 = ? ORDER BY 核销日期 DESC"),
                       QStringLiteral("SELECT MAX(流水号) FROM 票据入库单 WITH (UPDLOCK, HOLDLOCK)"),
                       QStringLiteral("UPDATE 票据入库单 SET 状态 = N'领用' WHERE 入库单编号 = ? AND 状态 = N'在库'"),
                       QStringLiteral("SAVE TRANSACTION bills_sp1"),
                       QStringLiteral("SELECT COALESCE(l.地址1, '') + s.室 + N'室' AS DZ, LEN(s.室) FROM 楼表 l"
                                      " INNER JOIN 室表 s ON l.L_ID = s.L_ID"),
                       QStringLiteral("SELECT 'CONCAT(a)' AS x, [IIF] FROM t")}
        << 0 << QStringLiteral("6 distinct statement texts checked, 0 failed");
    QTest::newRow("STRING_AGG") << QStringList{QStringLiteral("SELECT STRING_AGG(w.ZJ_CNY, ',') FROM WYZJ w")} << 1
                                << QStringLiteral("uses STRING_AGG, which SQL Server 2008 does not have");
    QTest::newRow("CONCAT in small letters")
        << QStringList{QStringLiteral("SELECT concat (a, N'室') FROM t")} << 1 << QStringLiteral("uses CONCAT");
    QTest::newRow("IIF") << QStringList{QStringLiteral("SELECT IIF(a = 1, 'x', 'y') FROM t")} << 1
                         << QStringLiteral("uses IIF");
    QTest::newRow("TRY_CONVERT") << QStringList{QStringLiteral("SELECT TRY_CONVERT(int, a) FROM t")} << 1
                                 << QStringLiteral("uses TRY_CONVERT");
    QTest::newRow("OFFSET FETCH") << QStringList{QStringLiteral(
        "SELECT a FROM t ORDER BY a OFFSET 10 ROWS FETCH NEXT 5 ROWS ONLY")}
                                  << 1 << QStringLiteral("uses OFFSET ... FETCH");
    QTest::newRow("SQLite's join") << QStringList{QStringLiteral("SELECT 地址1 || 字1 FROM 楼表")} << 1
                                   << QStringLiteral("does not parse as T-SQL");
    QTest::newRow("SQLite's LIMIT") << QStringList{QStringLiteral("SELECT a FROM t ORDER BY a LIMIT 1")} << 1
                                    << QStringLiteral("does not parse as T-SQL");
    QTest::newRow("one bad among good ones")
        << QStringList{QStringLiteral("SELECT a FROM t"), QStringLiteral("SELEC a FROM t")} << 1
        << QStringLiteral("2 distinct statement texts checked, 1 failed");
    QTest::newRow("nothing recorded") << QStringList{} << 1 << QStringLiteral("No statement was recorded");
}

void TstTsqlCheck::check()
{
    QFETCH(QStringList, statements);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (!statements.isEmpty()) {
        QFile f(dir.filePath(QStringLiteral("run.jsonl")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        for (const QString &s : statements)
            f.write(QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact) + '\n');
        // Recorded twice (two processes ran it): checked once.
        f.write(QJsonDocument(QJsonArray{statements.first()}).toJson(QJsonDocument::Compact) + '\n');
    }
    QProcess p;
    p.start(QStringLiteral(TSQL_PYTHON), {QStringLiteral(TSQL_CHECK_SCRIPT), dir.path()});
    QVERIFY(p.waitForFinished(300000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    QVERIFY2(p.exitStatus() == QProcess::NormalExit, qPrintable(out));
    QVERIFY2(p.exitCode() == exitCode, qPrintable(out));
    QVERIFY2(out.contains(says), qPrintable(out));
}

QTEST_GUILESS_MAIN(TstTsqlCheck)
#include "tst_tsqlcheck.moc"
