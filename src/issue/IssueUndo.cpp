/*
 * Undoes one issue record in a single transaction. The record and its lines are read back from the
 * database, and each line's book is checked in turn; only once every book has passed are the books
 * put back in stock and the lines and record deleted. Every refusal returns before commit(), so
 * nothing done inside the transaction is committed, and the first failing book is the one named.
 */
#include "IssueUndo.h"

#include "IssueRecords.h"

namespace {

const QString kIssued = QStringLiteral("领用");
const QString kInStock = QStringLiteral("在库");

IssueUndoResult refused(IssueUndoOutcome outcome, const QString &book, const QString &message)
{
    return IssueUndoResult{outcome, book, message};
}

QString notHeld(const QString &book, const QString &why)
{
    return QStringLiteral("票据簿【") + book + QStringLiteral("】") + why + QStringLiteral("，不可撤销领用！");
}

} // namespace

QString IssueUndoQuestion(const QString &departmentName, const QString &recipient, const QString &issueDate,
                          const QString &bookCount)
{
    return QStringLiteral("您确定要撤销 ") + departmentName + QStringLiteral(" ") + recipient
           + QStringLiteral("\r\n在 ") + issueDate + QStringLiteral(" 领用的 ") + bookCount
           + QStringLiteral(" 本票据簿吗？");
}

IssueUndoResult UndoIssue(const QSqlDatabase &db, const QString &recordNumber)
{
    Transaction transaction(db);

    SqlQuery record(db);
    record.exec(QStringLiteral("SELECT 票据领用记录编号, 领用时核销 FROM 票据领用记录 WHERE 票据领用记录编号 = ?"),
                {recordNumber});
    if (!record.first())
        return refused(IssueUndoOutcome::RecordMissing, {},
                       QStringLiteral("领用记录【") + recordNumber + QStringLiteral("】已不存在，请刷新列表！"));
    const QString number = record.text(0); // as stored
    // The lines, and the deletes below, are keyed by this stored number rather than by
    // recordNumber as passed.
    const QList<IssueLine> lines = ReadIssueLines(db, number);
    // This is checked before the write-off flag, so a record without lines returns NoBooks with no
    // message even when it was written off at issue.
    if (lines.isEmpty())
        return refused(IssueUndoOutcome::NoBooks, {}, {});
    if (Db::toBool(record.value(1)))
        return refused(IssueUndoOutcome::WriteOffAtIssue, {},
                       QStringLiteral("领用记录【") + number + QStringLiteral("】在领用时已核销票据，不可撤销领用！"));

    const Dialect dialect = dialectOf(db);
    // Only whether the book has any bill item matters, so the statement is capped at one row by
    // the dialect's top and limit.
    SqlQuery used(db, QStringLiteral("SELECT ") + dialect.top(1)
                          + QStringLiteral("1 FROM 票据开票数据 WHERE 入库单编号 = ?") + dialect.limit(1));
    SqlQuery state(db, QStringLiteral("SELECT 状态 FROM 票据入库单 WHERE 入库单编号 = ?"));
    // A later line of the same book means that the book was issued again after this issue.
    SqlQuery later(db, QStringLiteral("SELECT 领用记录编号 FROM 票据领用清单 WHERE 入库单编号 = ? AND ID > ?"));
    // For each book the checks run in this order: bill items, the line still open, no later line,
    // the book's state 领用. The first check to fail ends the undo.
    for (const IssueLine &line : lines) {
        const QString &book = line.bookNumber;
        used.bind(book);
        used.exec();
        if (used.first())
            return refused(IssueUndoOutcome::BookUsed, book,
                           QStringLiteral("票据簿【") + book + QStringLiteral("】已经被使用，不可撤销领用！"));
        if (!line.isOpen())
            return refused(IssueUndoOutcome::BookNotHeld, book, notHeld(book, QStringLiteral("已核销或归还")));
        later.bind(book).bind(line.id);
        later.exec();
        if (later.first())
            return refused(
                IssueUndoOutcome::BookNotHeld, book,
                notHeld(book, QStringLiteral("已在领用记录【") + later.text(0) + QStringLiteral("】中再次领用")));
        state.bind(book);
        state.exec();
        const bool exists = state.first();
        const QString current = exists ? state.text(0) : QString();
        // A book whose stock row is gone, or whose state is anything other than 领用, is refused,
        // and the message tells the two cases apart.
        if (!exists || current != kIssued)
            return refused(
                IssueUndoOutcome::BookNotHeld, book,
                notHeld(book, !exists ? QStringLiteral("已不存在")
                                      : QStringLiteral("当前状态为“") + current + QStringLiteral("”，不在领用状态")));
    }

    // Each book goes back only from the issued state, so a change made meanwhile elsewhere undoes it all.
    SqlQuery back(db, QStringLiteral("UPDATE 票据入库单 SET 状态 = ? WHERE 入库单编号 = ? AND 状态 = ?"));
    // This loop runs only after every book has passed, so no state is changed while a later check
    // could still refuse.
    for (const IssueLine &line : lines) {
        back.bind(kInStock).bind(line.bookNumber).bind(kIssued);
        back.exec();
        // A count other than one means the book left 领用 after it was checked; returning here
        // leaves the transaction uncommitted.
        if (back.numRowsAffected() != 1)
            return refused(IssueUndoOutcome::BookNotHeld, line.bookNumber,
                           notHeld(line.bookNumber, QStringLiteral("已不在领用状态")));
    }
    SqlQuery del(db);
    // The lines go before the record they belong to.
    del.exec(QStringLiteral("DELETE FROM 票据领用清单 WHERE 领用记录编号 = ?"), {number});
    del.exec(QStringLiteral("DELETE FROM 票据领用记录 WHERE 票据领用记录编号 = ?"), {number});
    transaction.commit();
    return IssueUndoResult{IssueUndoOutcome::Undone, {}, QStringLiteral("票据簿领用已被撤销！")};
}
