#include "WriteOffExecution.h"

#include <algorithm>

namespace {

const QString kVoidReason = QStringLiteral("核销时作废");

QString bookRefusal(const QString &book, const QString &why)
{
    return QStringLiteral("票据本 ") + book + why;
}

} // namespace

QString FormatWriteOffNumber(const QString &prefix, qint64 serial)
{
    return prefix + QStringLiteral("%1").arg(serial, 5, 10, QLatin1Char('0'));
}

WriteOffNumberParts SplitWriteOffNumber(const QString &number)
{
    qsizetype start = number.size();
    while (start > 0 && number.at(start - 1).isDigit() && number.at(start - 1).unicode() < 128)
        --start;
    WriteOffNumberParts parts;
    parts.prefix = number.left(start);
    // Only as many trailing digits as a serial can hold; the rest stay in the prefix.
    QString digits = number.mid(start);
    while (digits.size() > 18) {
        parts.prefix += digits.at(0);
        digits.remove(0, 1);
    }
    parts.serial = digits.isEmpty() ? 0 : digits.toLongLong();
    return parts;
}

// The prefix of the most recent record (highest 核销日期, then highest 流水号); empty when there is none. The records
// of the latest date are found through the date's index; only when no record has a date are all of them ordered.
static QString LatestWriteOffPrefix(const QSqlDatabase &db)
{
    const Dialect d = dialectOf(db);
    for (const QString &where :
         {QStringLiteral(" WHERE 核销日期 = (SELECT MAX(核销日期) FROM 票据核销记录)"), QString()}) {
        SqlQuery q(db, QStringLiteral("SELECT ") + d.top(1) + QStringLiteral("字 FROM 票据核销记录") + where
                           + QStringLiteral(" ORDER BY 核销日期 DESC, 流水号 DESC, 核销记录编号 DESC") + d.limit(1));
        q.exec();
        if (q.first())
            return q.text(0);
    }
    return QString();
}

// The largest serial of the prefix + 1 (Null serials are passed over); 1 when the prefix has no serial. An empty
// prefix is the records without one. Read for a proposal, it is only a guess; read for the allocation, inside the
// transaction that writes the record, the prefix's records stay locked (Dialect::lockedForAllocation) until it ends.
// Each MAX is one step down the index on (字, 流水号): the two forms of the empty prefix are read apart, as an OR of
// them (or a MAX of an expression) reads every record of the prefix.
enum class SerialRead { Proposal, Allocation };
static qint64 NextWriteOffSerial(const QSqlDatabase &db, const QString &prefix, SerialRead read)
{
    SqlQuery q(db);
    const QString table = QStringLiteral("票据核销记录");
    const QString maxOf = QStringLiteral("SELECT MAX(流水号) AS m FROM ")
                          + (read == SerialRead::Allocation ? dialectOf(db).lockedForAllocation(table) : table)
                          + QStringLiteral(" WHERE ");
    if (prefix.isEmpty()) {
        q.prepare(QStringLiteral("SELECT MAX(m) FROM (") + maxOf + QStringLiteral("字 IS NULL UNION ALL ") + maxOf
                  + QStringLiteral("字 = '') s"));
    } else {
        q.prepare(maxOf + QStringLiteral("字 = ?"));
        q.bind(prefix);
    }
    q.exec();
    return (q.first() && !q.value(0).isNull() ? q.value(0).toLongLong() : 0) + 1;
}

static bool WriteOffNumberExists(const QSqlDatabase &db, const QString &number)
{
    SqlQuery q(db, QStringLiteral("SELECT 1 FROM 票据核销记录 WHERE 核销记录编号 = ?"));
    q.bind(number);
    q.exec();
    return q.first();
}

WriteOffProposal ProposeWriteOffNumber(const QSqlDatabase &db, const QString &prefixBox, bool firstProposal)
{
    WriteOffProposal p;
    p.prefix = prefixBox;
    if (firstProposal && prefixBox.isEmpty())
        p.prefix = LatestWriteOffPrefix(db);
    p.serial = NextWriteOffSerial(db, p.prefix, SerialRead::Proposal);
    return p;
}

// The bills a book's line records as written off by this write-off (核销份数): the issued and the voided ones, and
// those the options void.
static int BillsWrittenOff(const WriteOffBook &book, const WriteOffOptions &options)
{
    return book.issued + book.voided + (options.voidUnused ? book.unused : 0) + (options.voidUnpaid ? book.unpaid : 0);
}

int FirstBookWithUnpaid(const QList<WriteOffBook> &books)
{
    for (int i = 0; i < books.size(); ++i)
        if (books.at(i).unpaid > 0)
            return i;
    return -1;
}

WriteOffResult ExecuteWriteOff(const QSqlDatabase &db, const WriteOffRequest &request)
{
    WriteOffResult result;
    if (request.books.isEmpty())
        return result;
    const WriteOffOptions &opt = request.options;
    const QDateTime day(request.date, QTime(0, 0));

    Transaction tx(db);

    // Each book again from its bills and its issue line, with the checks the window made.
    const QString issuedState = dialectOf(db).text(QStringLiteral("领用"));
    SqlQuery line(db, QStringLiteral("SELECT l.ID FROM 票据领用清单 l INNER JOIN 票据入库单 b"
                                     " ON l.入库单编号 = b.入库单编号 WHERE l.ID = ? AND l.入库单编号 = ?"
                                     " AND l.核销日期 IS NULL AND l.归还日期 IS NULL AND b.状态 = ")
                          + issuedState);
    WriteOffRecounter recounter(db);
    QList<WriteOffBook> lines; // each book as counted again, in the request's order
    for (const WriteOffBook &shown : request.books) {
        line.bindAll({shown.issueLineId, shown.bookNumber});
        line.exec();
        if (!line.first())
            throw WriteOffRefused(
                WriteOffRefused::NotIssued, shown.bookNumber,
                bookRefusal(shown.bookNumber, QStringLiteral(" 已不在领用中，不能核销，请重新查询!")));
        const std::optional<WriteOffBook> now = recounter.recount(shown.bookNumber);
        if (!now || !now->sameCounts(shown))
            throw WriteOffRefused(
                WriteOffRefused::CountsChanged, shown.bookNumber,
                bookRefusal(shown.bookNumber, QStringLiteral(" 的票据在查询后有变动，未作任何核销，请重新查询!")));
        if (!opt.voidUnpaid && now->unpaid > 0)
            throw WriteOffRefused(
                WriteOffRefused::UnpaidPreIssued, shown.bookNumber,
                bookRefusal(shown.bookNumber, QStringLiteral(" 存在未收款的预开票据，不能核销，请核对!")));
        if (opt.usedUpOnly && now->unused > 0)
            throw WriteOffRefused(
                WriteOffRefused::NotUsedUp, shown.bookNumber,
                bookRefusal(shown.bookNumber, QStringLiteral(" 还有未使用的票据，不能核销，请核对!")));
        lines << *now;
    }

    // The record: its totals are the sums of the lines written.
    WriteOffTotals totals;
    for (const WriteOffBook &v : lines)
        totals.add(v, 1);

    const bool typed = request.numberBox != request.proposal.number();
    QString prefix = request.proposal.prefix;
    qint64 serial = request.proposal.serial;
    if (typed) {
        const WriteOffNumberParts parts = SplitWriteOffNumber(request.numberBox);
        prefix = parts.prefix;
        serial = parts.serial;
    }
    // The prefix's largest serial is read again here, under its lock, inside the transaction that writes the record:
    // a second workstation waits at this read until this one commits, and then finds this number taken. The
    // proposal the window showed stands when it is still free.
    const qint64 nextFree = NextWriteOffSerial(db, prefix, SerialRead::Allocation);
    if (!typed)
        serial = std::max(serial, nextFree);
    SqlQuery header(
        db,
        QStringLiteral("INSERT INTO 票据核销记录 (核销记录编号, 管理人ID, 核销部门代号, 核销日期, 核销数量, 已开数量,"
                       " 作废数量, 未用数, 预开数量, 开票金额, 预开金额, 空白作废, 预开作废, 核销人, 流水号, 字,"
                       " 核销说明) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    QString number;
    constexpr int maxAttempts = 1000;
    for (int attempt = 1;; ++attempt) {
        number = typed ? request.numberBox : FormatWriteOffNumber(prefix, serial);
        if (!WriteOffNumberExists(db, number)) {
            Transaction attemptTx(db);
            header.bindAll(
                {number, request.groupId, request.departmentCode, day, totals.books, totals.issued, totals.voided,
                 totals.unused, totals.unpaid, totals.issuedAmount.toDb(), totals.unpaidAmount.toDb(),
                 opt.voidUnused ? 1 : 0, opt.voidUnpaid ? 1 : 0, request.operatorCode, serial,
                 prefix.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(prefix), request.reason});
            try {
                header.exec();
                attemptTx.commit();
                break;
            } catch (const DbError &e) {
                if (!e.isUniqueViolation() || attempt >= maxAttempts)
                    throw;
            }
            // Taken meanwhile by another workstation.
        }
        if (typed)
            throw WriteOffRefused(WriteOffRefused::NumberTaken, number,
                                  QStringLiteral("核销记录编号 ") + number + QStringLiteral(" 已经存在，请重新输入!"));
        ++serial; // the next one
    }

    // The statements of every book, each prepared once. Every bill stamped carries the record's number, so that
    // its undo reverts exactly these bills.
    const QString voidSet = QStringLiteral("UPDATE 票据 SET 作废日期 = ?, 作废原因 = ?, 核销日期 = ?, 核销人 = ?,"
                                           " 核销记录号 = ? WHERE 入库单编号 = ? AND 作废日期 IS NULL AND ");
    SqlQuery voidUnused(db, voidSet + QStringLiteral("开票日期 IS NULL"));
    SqlQuery voidUnpaid(db, voidSet + QStringLiteral("开票日期 IS NOT NULL AND 预开 = 1 AND 收款日期 IS NULL"));
    SqlQuery mark(db, QStringLiteral("UPDATE 票据 SET 核销日期 = ?, 核销人 = ?, 核销记录号 = ?"
                                     " WHERE 入库单编号 = ? AND 开票日期 IS NOT NULL AND 金额 IS NOT NULL"
                                     " AND 核销日期 IS NULL AND 核销人 IS NULL"));
    SqlQuery closeLine(db, opt.returnBooks
                               ? QStringLiteral("UPDATE 票据领用清单 SET 核销日期 = ?, 归还日期 = ? WHERE ID = ?")
                               : QStringLiteral("UPDATE 票据领用清单 SET 核销日期 = ? WHERE ID = ?"));
    SqlQuery state(db, QStringLiteral("UPDATE 票据入库单 SET 状态 = ? WHERE 入库单编号 = ? AND 状态 = ") + issuedState);
    SqlQuery insertLine(db,
                        QStringLiteral("INSERT INTO 票据核销 (核销记录编号, 入库单编号, 核销份数, 开票份数, 作废份数,"
                                       " 未用份数, 开票金额合计, 预开份数, 预开金额合计)"
                                       " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    const QString newState =
        (opt.returnBooks || opt.voidUnused || opt.voidUnpaid) ? QStringLiteral("核销") : QStringLiteral("在库");
    for (int i = 0; i < lines.size(); ++i) {
        const WriteOffBook &v = lines.at(i);
        const WriteOffBook &shown = request.books.at(i);
        if (opt.voidUnused && v.unused != 0) {
            voidUnused.bindAll({day, kVoidReason, day, request.operatorCode, number, v.bookNumber});
            voidUnused.exec();
        }
        if (opt.voidUnpaid && v.unpaid != 0) {
            voidUnpaid.bindAll({day, kVoidReason, day, request.operatorCode, number, v.bookNumber});
            voidUnpaid.exec();
        }
        if (shown.billCount != shown.writtenOff) {
            mark.bindAll({day, request.operatorCode, number, v.bookNumber});
            mark.exec();
        }
        if (opt.returnBooks)
            closeLine.bindAll({day, day, shown.issueLineId});
        else
            closeLine.bindAll({day, shown.issueLineId});
        closeLine.exec();
        state.bindAll({newState, v.bookNumber});
        state.exec();
        if (state.numRowsAffected() != 1)
            throw WriteOffRefused(WriteOffRefused::NotIssued, v.bookNumber,
                                  bookRefusal(v.bookNumber, QStringLiteral(" 已不在领用中，不能核销，请重新查询!")));
        insertLine.bindAll({number, v.bookNumber, BillsWrittenOff(v, opt), v.issued, v.voided, v.unused,
                            v.issuedAmount.toDb(), v.unpaid, v.unpaidAmount.toDb()});
        insertLine.exec();
    }
    tx.commit();

    result.number = number;
    result.prefix = prefix;
    result.serial = serial;
    result.books = int(lines.size());
    return result;
}
