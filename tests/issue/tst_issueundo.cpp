// Undoing an issue: the books go back into stock and the record goes with its lines, all or nothing; refused
// when a book has bill items, is no longer issued under the record (written off, returned, issued again, not
// in the issued state), or when the issue wrote its books off at issue.

#include "IssueRecords.h"
#include "IssueUndo.h"
#include "TestDatabase.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

namespace {

// PL-00000001 (serial 1): books B1, B2, B3 of group 1 to D1/E1, open lines, books '领用'.
// PL-00000002 (serial 2): book B9, to check that other issues are left alone.
void seed(TestDatabase &t, bool writeOffAtIssue = false)
{
    t.exec("INSERT INTO 职能部门new (职能部门编号, 职能部门名称) VALUES ('D1', '第一管理处')");
    t.exec("INSERT INTO 员工档案 (工号, 姓名) VALUES ('E1', '张三')");
    // All four books start in state '领用' under group 1 with leaves '01' to '02': the state an undo
    // expects to find and turns into '在库'.
    for (const char *book : {"B1", "B2", "B3", "B9"})
        t.exec("INSERT INTO 票据入库单 (入库单编号, 管理人ID, 票据类型编号, 份数, 起始编号, 终止编号, 状态)"
               " VALUES (?, 1, 'T1', 2, '01', '02', '领用')",
               {book});
    // writeOffAtIssue is bound only to the 领用时核销 column of PL-00000001, while PL-00000002 always
    // keeps 0, so only the first record can be refused for a write-off at issue.
    t.exec("INSERT INTO 票据领用记录 (票据领用记录编号, 管理人ID, 领用日期, 领用部门代号, 领用人代号, 领用数量,"
           " 领用票面金额合计, 领用时核销, 流水号) VALUES ('PL-00000001', 1, '2026-03-01 00:00:00', 'D1', 'E1', 3, 30, "
           "?, 1),"
           " ('PL-00000002', 1, '2026-03-02 00:00:00', 'D1', 'E1', 1, 10, 0, 2)",
           {writeOffAtIssue ? 1 : 0});
    // No line has a 核销日期 or 归还日期, so every book counts as still held; the refused rows set these
    // dates to make a book not held.
    t.exec("INSERT INTO 票据领用清单 (领用记录编号, 入库单编号, 领用份数, 起始编号, 金额) VALUES"
           " ('PL-00000001', 'B1', 2, '1', 10), ('PL-00000001', 'B2', 2, '1', 10), ('PL-00000001', 'B3', 2, '1', 10),"
           " ('PL-00000002', 'B9', 2, '1', 10)");
    // Two bills per book with no 开票日期, eight in all; undoRestoresStates counts these eight to show
    // that the undo leaves bills alone.
    for (const char *book : {"B1", "B2", "B3", "B9"})
        t.exec("INSERT INTO 票据 (入库单编号, 票据编号, 金额) VALUES (?, '01', 5), (?, '02', 5)", {book, book});
}

// Everything the undo may touch, as text.
QString snapshot(TestDatabase &t)
{
    QStringList out;
    // Each query has an ORDER BY, so the text is stable between calls; equal text before and after
    // an undo shows that a refusal wrote nothing to books, lines, records or bills.
    for (const char *sql : {"SELECT 入库单编号, 状态 FROM 票据入库单 ORDER BY 入库单编号",
                            "SELECT ID, 领用记录编号, 入库单编号, 核销日期, 归还日期 FROM 票据领用清单 ORDER BY ID",
                            "SELECT 票据领用记录编号, 领用数量 FROM 票据领用记录 ORDER BY 1",
                            "SELECT 入库单编号, 票据编号, 开票日期, 收款日期, 开票部门编号 FROM 票据 ORDER BY ID"}) {
        QSqlQuery q(t.db());
        if (!q.exec(QString::fromUtf8(sql)))
            return QStringLiteral("failed: ") + QString::fromUtf8(sql);
        while (q.next()) {
            QStringList row;
            // A row becomes its values joined by '|', and QVariant turns NULL into empty text, so
            // a cleared date and a date never set read the same.
            for (int i = 0; i < q.record().count(); ++i)
                row << q.value(i).toString();
            out << row.join(QLatin1Char('|'));
        }
    }
    return out.join(QLatin1Char('\n'));
}

} // namespace

class TstIssueUndo : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { UseIsolatedSettings(); }
    void undoRestoresStates();
    void refused_data();
    void refused();
    void refusedAfterWriteOffAtIssue();
    void missingRecordAndRecordWithoutLines();
    void undoingTheLastSerialFreesItsNumber();
    void question();
};

void TstIssueUndo::undoRestoresStates()
{
    TestDatabase t;
    seed(t);
    // The second record stays seeded beside the first, so the checks below show that only the
    // named record's books, lines and record change.
    const IssueUndoResult r = UndoIssue(t.db(), QStringLiteral("PL-00000001"));
    QCOMPARE(int(r.outcome), int(IssueUndoOutcome::Undone));
    QCOMPARE(r.message, QStringLiteral("票据簿领用已被撤销！"));
    for (const char *book : {"B1", "B2", "B3"})
        QCOMPARE(t.scalar("SELECT 状态 FROM 票据入库单 WHERE 入库单编号 = ?", {book}).toString(),
                 QStringLiteral("在库"));
    QCOMPARE(t.scalar("SELECT 状态 FROM 票据入库单 WHERE 入库单编号 = 'B9'").toString(), QStringLiteral("领用"));
    QCOMPARE(t.scalar("SELECT COUNT(*) FROM 票据领用清单 WHERE 领用记录编号 = 'PL-00000001'").toInt(), 0);
    QCOMPARE(t.scalar("SELECT COUNT(*) FROM 票据领用记录 WHERE 票据领用记录编号 = 'PL-00000001'").toInt(), 0);
    // A count of one in each table means only PL-00000002's line and record remain.
    QCOMPARE(t.scalar("SELECT COUNT(*) FROM 票据领用清单").toInt(), 1);
    QCOMPARE(t.scalar("SELECT COUNT(*) FROM 票据领用记录").toInt(), 1);
    // The bills stay as they were.
    QCOMPARE(t.scalar("SELECT COUNT(*) FROM 票据 WHERE 开票日期 IS NULL").toInt(), 8);
}

void TstIssueUndo::refused_data()
{
    QTest::addColumn<QStringList>("change");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("book");
    QTest::addColumn<QString>("message");
    // Outcomes travel as int, so the data column needs no registered enum type; refused compares
    // them the same way.
    const int used = int(IssueUndoOutcome::BookUsed), notHeld = int(IssueUndoOutcome::BookNotHeld);
    QTest::newRow("second book has a bill item")
        << QStringList{"INSERT INTO 票据开票数据 (票据编号, 入库单编号, 金额) VALUES ('01', 'B2', 5)"} << used << "B2"
        << "票据簿【B2】已经被使用，不可撤销领用！";
    // Bill items exist for both B3 and B2, and B3's is added first; B2 is expected, so the book
    // named follows book order, not the order of the bill items.
    QTest::newRow("first used book in book order is named")
        << QStringList{"INSERT INTO 票据开票数据 (票据编号, 入库单编号) VALUES ('02', 'B3')",
                       "INSERT INTO 票据开票数据 (票据编号, 入库单编号) VALUES ('01', 'B2')"}
        << used << "B2"
        << "票据簿【B2】已经被使用，不可撤销领用！";
    // Both dates and the book's state are changed here; whichever check fires, the expected answer
    // is the written-off-or-returned message naming B3.
    QTest::newRow("third book written off with return")
        << QStringList{"UPDATE 票据领用清单 SET 核销日期 = '2026-04-01 00:00:00', 归还日期 = '2026-04-01 00:00:00'"
                       " WHERE 入库单编号 = 'B3'",
                       "UPDATE 票据入库单 SET 状态 = '核销' WHERE 入库单编号 = 'B3'"}
        << notHeld << "B3"
        << "票据簿【B3】已核销或归还，不可撤销领用！";
    QTest::newRow("second book returned")
        << QStringList{"UPDATE 票据领用清单 SET 归还日期 = '2026-04-01 00:00:00' WHERE 入库单编号 = 'B2'"} << notHeld
        << "B2"
        << "票据簿【B2】已核销或归还，不可撤销领用！";
    // B2 gets a new open line under PL-00000003, and the message is expected to name that later
    // record.
    QTest::newRow("second book issued again under a later record")
        << QStringList{"UPDATE 票据领用清单 SET 核销日期 = NULL WHERE 入库单编号 = 'B2'",
                       "INSERT INTO 票据领用记录 (票据领用记录编号, 管理人ID, 领用日期, 领用部门代号, 领用人代号, "
                       "领用数量)"
                       " VALUES ('PL-00000003', 1, '2026-05-01 00:00:00', 'D1', 'E1', 1)",
                       "INSERT INTO 票据领用清单 (领用记录编号, 入库单编号, 领用份数, 起始编号)"
                       " VALUES ('PL-00000003', 'B2', 2, '1')"}
        << notHeld << "B2"
        << "票据簿【B2】已在领用记录【PL-00000003】中再次领用，不可撤销领用！";
    // Only the book's state changes while its line stays open, and the message quotes the state it
    // found.
    QTest::newRow("first book back in stock by other means")
        << QStringList{"UPDATE 票据入库单 SET 状态 = '在库' WHERE 入库单编号 = 'B1'"} << notHeld << "B1"
        << "票据簿【B1】当前状态为“在库”，不在领用状态，不可撤销领用！";
    // The book row is deleted while its line under PL-00000001 remains.
    QTest::newRow("book row gone") << QStringList{"DELETE FROM 票据入库单 WHERE 入库单编号 = 'B3'"} << notHeld << "B3"
                                   << "票据簿【B3】已不存在，不可撤销领用！";
}

void TstIssueUndo::refused()
{
    QFETCH(QStringList, change);
    QFETCH(int, outcome);
    QFETCH(QString, book);
    QFETCH(QString, message);
    TestDatabase t;
    seed(t);
    for (const QString &sql : change)
        t.exec(sql);
    // The snapshot is taken after the change, so a mismatch can only come from the undo's own
    // writes.
    const QString before = snapshot(t);
    const IssueUndoResult r = UndoIssue(t.db(), QStringLiteral("PL-00000001"));
    QCOMPARE(int(r.outcome), outcome);
    QCOMPARE(r.book, book);
    QCOMPARE(r.message, message);
    QCOMPARE(snapshot(t), before);
}

void TstIssueUndo::refusedAfterWriteOffAtIssue()
{
    TestDatabase t;
    seed(t, true);
    // The first record's bills are marked invoiced and paid. With the flag set, the undo refuses
    // by the record rather than by a book, even though 票据开票数据 holds no rows.
    t.exec("UPDATE 票据 SET 开票日期 = '2026-03-01 00:00:00', 收款日期 = '2026-03-01 00:00:00', 开票部门编号 = 'D1'"
           " WHERE 入库单编号 IN ('B1', 'B2', 'B3')");
    const QString before = snapshot(t);
    const IssueUndoResult r = UndoIssue(t.db(), QStringLiteral("PL-00000001"));
    QCOMPARE(int(r.outcome), int(IssueUndoOutcome::WriteOffAtIssue));
    QCOMPARE(r.message, QStringLiteral("领用记录【PL-00000001】在领用时已核销票据，不可撤销领用！"));
    QCOMPARE(snapshot(t), before);
}

void TstIssueUndo::missingRecordAndRecordWithoutLines()
{
    TestDatabase t;
    seed(t);
    const QString before = snapshot(t);
    // The number carries quotes and an OR clause. It must match as one whole value, which gives
    // RecordMissing, and it comes back unchanged inside the message.
    IssueUndoResult r = UndoIssue(t.db(), QStringLiteral("PL-00000001' OR '1'='1"));
    QCOMPARE(int(r.outcome), int(IssueUndoOutcome::RecordMissing));
    QCOMPARE(r.message, QStringLiteral("领用记录【PL-00000001' OR '1'='1】已不存在，请刷新列表！"));
    QCOMPARE(snapshot(t), before);

    // With its only line removed, PL-00000002 has no books: the undo returns NoBooks with an empty
    // message and deletes nothing, not even the record.
    t.exec("DELETE FROM 票据领用清单 WHERE 领用记录编号 = 'PL-00000002'");
    const QString withoutLines = snapshot(t);
    r = UndoIssue(t.db(), QStringLiteral("PL-00000002"));
    QCOMPARE(int(r.outcome), int(IssueUndoOutcome::NoBooks));
    QVERIFY(r.message.isEmpty());
    QCOMPARE(snapshot(t), withoutLines);
}

void TstIssueUndo::undoingTheLastSerialFreesItsNumber()
{
    TestDatabase t;
    seed(t);
    // With serials 1 and 2 stored, the next number is PL-00000003; once serial 2 is undone,
    // PL-00000002 is handed out again.
    QCOMPARE(NextIssueRecordNumber(t.db()).number, QStringLiteral("PL-00000003"));
    QCOMPARE(int(UndoIssue(t.db(), QStringLiteral("PL-00000002")).outcome), int(IssueUndoOutcome::Undone));
    QCOMPARE(NextIssueRecordNumber(t.db()).number, QStringLiteral("PL-00000002"));
}

void TstIssueUndo::question()
{
    // The count is passed as text, and a CR LF separates the name from the date.
    QCOMPARE(IssueUndoQuestion(QStringLiteral("第一管理处"), QStringLiteral("张三"), QStringLiteral("2026/03/01"),
                               QStringLiteral("3")),
             QStringLiteral("您确定要撤销 第一管理处 张三\r\n在 2026/03/01 领用的 3 本票据簿吗？"));
}

QTEST_MAIN(TstIssueUndo)
#include "tst_issueundo.moc"
