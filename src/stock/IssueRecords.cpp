/*
 * Makes the numbers of issue records, writes a record with its lines, and reads the lines back.
 * WriteIssueRecord sets the record's count and total from the lines and opens a Transaction. For
 * automatic numbering it asks NextIssueRecordNumber for MAX(流水号) + 1, and freeNumberFrom for the
 * first unused number from there. The record row goes in before its lines, so the lines carry the
 * number that was finally accepted. A duplicate-key failure on the record starts a fresh attempt
 * with the next serial.
 */
#include "IssueRecords.h"

#include "BillBooks.h"

// With serial 42 this gives "PL-00000042": the field width pads with zeros to eight places and
// does not cut a longer serial.
QString FormatIssueRecordNumber(qint64 serial)
{
    return QStringLiteral("PL-") + QStringLiteral("%1").arg(serial, 8, 10, QLatin1Char('0'));
}

// Returns true when at least one row has that number; the query reads only the constant 1.
static bool IssueRecordNumberExists(const QSqlDatabase &db, const QString &number)
{
    SqlQuery q(db, QStringLiteral("SELECT 1 FROM 票据领用记录 WHERE 票据领用记录编号 = ?"));
    q.bind(number);
    q.exec();
    return q.first();
}

// The first serial from `atLeast` whose made number is free.
static IssueRecordNumber freeNumberFrom(const QSqlDatabase &db, qint64 atLeast)
{
    // Each step of the loop costs one lookup. If 42 and 43 are taken and 44 is free, the result is
    // "PL-00000044" with serial 44.
    qint64 serial = atLeast;
    QString number = FormatIssueRecordNumber(serial);
    while (IssueRecordNumberExists(db, number))
        number = FormatIssueRecordNumber(++serial);
    return {number, serial};
}

IssueRecordNumber NextIssueRecordNumber(const QSqlDatabase &db)
{
    SqlQuery q(db, QStringLiteral("SELECT MAX(流水号) FROM ")
                       + dialectOf(db).lockedForAllocation(QStringLiteral("票据领用记录")));
    q.exec();
    qint64 serial = 1;
    // On an empty table MAX returns NULL, so the default 1 stays. Otherwise a highest serial of 41
    // gives 42.
    if (q.first() && !q.value(0).isNull())
        serial = q.value(0).toLongLong() + 1;
    return freeNumberFrom(db, serial);
}

static QVariant optionalMoney(const std::optional<Money> &m)
{
    // An absent amount is bound as a NULL of the same string type as a present one.
    return m ? m->toDb() : QVariant(QMetaType::fromType<QString>()); // an amount is bound as its text
}

static void insertRecord(const QSqlDatabase &db, const IssueRecord &r)
{
    SqlQuery q(
        db, QStringLiteral("INSERT INTO 票据领用记录 (票据领用记录编号, 管理人ID, 领用日期, 领用部门代号, 领用人代号,"
                           " 领用数量, 领用票面金额合计, 领用时核销, 流水号) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    // An empty group or write-off flag is bound as a typed NULL rather than left out, so all nine
    // placeholders are filled in every case.
    q.bind(r.number)
        .bind(r.groupId ? QVariant(*r.groupId) : QVariant(QMetaType::fromType<qint64>()))
        .bind(r.issueDate)
        .bind(r.departmentCode)
        .bind(r.recipientCode)
        .bind(r.bookCount)
        .bind(optionalMoney(r.faceValueTotal))
        .bind(r.writeOffAtIssue ? QVariant(*r.writeOffAtIssue) : QVariant(QMetaType::fromType<bool>()))
        .bind(r.serial);
    q.exec();
}

static void insertLines(const QSqlDatabase &db, const QString &number, const QList<IssueLine> &lines)
{
    SqlQuery q(db);
    // The statement is prepared once and rebound for each line, and every line gets the same
    // record number.
    q.prepare(QStringLiteral(
        "INSERT INTO 票据领用清单 (领用记录编号, 入库单编号, 领用份数, 起始编号, 金额) VALUES (?, ?, ?, ?, ?)"));
    for (const IssueLine &line : lines) {
        q.bind(number)
            .bind(line.bookNumber)
            .bind(line.billCount)
            .bind(line.firstNumber)
            .bind(optionalMoney(line.amount));
        q.exec();
    }
}

IssueRecord WriteIssueRecord(const QSqlDatabase &db, const IssueRecord &record, const QList<IssueLine> &lines,
                             IssueNumbering numbering)
{
    IssueRecord stored = record;
    // The stored count comes from the lines, whatever record.bookCount held.
    stored.bookCount = int(lines.size());
    Money total;
    bool anyAmount = false;
    for (const IssueLine &line : lines) {
        if (line.amount) {
            total += *line.amount;
            anyAmount = true;
        }
    }
    // A direct issue leaves the total empty; an issue save always stores one ("0.00" for books without amounts).
    stored.faceValueTotal = (record.faceValueTotal || anyAmount) ? std::optional<Money>(total) : std::nullopt;

    constexpr int maxAttempts = 100;
    qint64 nextSerial = 0; // after a collision: try from here
    for (int attempt = 1;; ++attempt) {
        Transaction tx(db);
        if (numbering == IssueNumbering::Typed) {
            stored.serial = 0;
            if (IssueRecordNumberExists(db, stored.number))
                throw IssueRecordNumberTaken(stored.number);
        } else {
            IssueRecordNumber n = NextIssueRecordNumber(db);
            // Suppose a collision happens at serial 42, so nextSerial is 43. If MAX + 1 still
            // yields 42 because the other row is not yet visible here, the search restarts from
            // 43, so the same number is not tried twice.
            if (n.serial < nextSerial)
                n = freeNumberFrom(db, nextSerial);
            stored.number = n.number;
            stored.serial = n.serial;
        }
        try {
            insertRecord(db, stored);
        } catch (const DbError &e) {
            if (!e.isUniqueViolation())
                throw;
            // A typed number that collides is reported as taken and is not altered. An automatic
            // number gives up with the DbError after 100 attempts.
            if (numbering == IssueNumbering::Typed)
                throw IssueRecordNumberTaken(stored.number);
            if (attempt >= maxAttempts)
                throw;
            nextSerial = stored.serial + 1; // taken meanwhile by another workstation: the next one
            // continue leaves this scope with its Transaction uncommitted, and the next pass opens
            // a new one.
            continue;
        }
        // The lines are written only after the record row is in, so every line carries the
        // accepted number.
        insertLines(db, stored.number, lines);
        tx.commit();
        return stored;
    }
}

QList<IssueLine> ReadIssueLines(const QSqlDatabase &db, const QString &recordNumber)
{
    // Ordering by ID after the book number keeps several lines of one book in the order the
    // database numbered them.
    SqlQuery q(db, QStringLiteral("SELECT ID, 领用记录编号, 入库单编号, 领用份数, 起始编号, 金额, 核销日期, 归还日期"
                                  " FROM 票据领用清单 WHERE 领用记录编号 = ? ORDER BY 入库单编号, ID"));
    q.bind(recordNumber);
    q.exec();
    QList<IssueLine> out;
    while (q.next()) {
        IssueLine l;
        l.id = q.value(0).toLongLong();
        l.recordNumber = q.text(1);
        l.bookNumber = q.text(2);
        l.billCount = q.value(3).toInt();
        l.firstNumber = q.text(4);
        // A NULL amount leaves the optional empty, which is how the line of a direct issue reads
        // back.
        if (!q.value(5).isNull())
            l.amount = Money::fromVariant(q.value(5));
        l.writtenOffDate = Db::toDateTime(q.value(6));
        l.returnDate = Db::toDateTime(q.value(7));
        out.append(l);
    }
    return out;
}
