#include "WriteOffRecords.h"

#include "FlexGrid.h"
#include "RowReader.h"
#include "StockIn.h"
#include "WriteOffBooks.h"

namespace {

QString amountCell(const QVariant &v)
{
    return v.isNull() ? QStringLiteral("0") : Money::fromVariant(v).format(2);
}

// The list's conversions, each once for a value repeated from the row above.
struct RecordConversions {
    RepeatedConversion count, amount;
};

void recordCells(const ListRow &q, RowCells &out, RecordConversions &c)
{
    namespace C = WriteOffRecordColumns;
    out.number(C::Number, q.row() + 1);
    out.column(C::Record, q, 0);
    out.built(C::Date, [&q](ScratchText &t) { AppendDayText(q, 1, u'/', t); });
    // The department and the operator: the name, else the code.
    out.built(C::Department, [&q](ScratchText &t) {
        q.appendText(3, t);
        if (t.view().isEmpty())
            q.appendText(2, t);
    });
    out.built(C::Operator, [&q](ScratchText &t) {
        q.appendText(5, t);
        if (t.view().isEmpty())
            q.appendText(4, t);
    });
    out.made(C::Books, [&] { return c.count(q, 6, [](const QVariant &v) { return QString::number(v.toInt()); }); });
    out.made(C::IssuedAmount, [&] {
        return c.amount(q, 7, [](const QVariant &v) { return WriteOffAmountText(Money::fromVariant(v)); });
    });
}

GridWidening recordWidening()
{
    GridWidening how;
    how.lastCol = WriteOffRecordColumns::Operator;
    how.margin = 150;
    how.rounding = GridWidening::Rounding::Down;
    how.skipEmpty = false;
    return how;
}

} // namespace

QString WriteOffRecordListSql(const Dialect &dialect, bool byDepartment)
{
    return QStringLiteral("SELECT h.核销记录编号, h.核销日期, h.核销部门代号, f.职能部门名称, h.核销人, e.姓名,"
                          " h.核销数量, h.开票金额 FROM 票据核销记录 h"
                          " LEFT JOIN 职能部门new f ON h.核销部门代号 = f.职能部门编号"
                          " LEFT JOIN 员工档案 e ON h.核销人 = e.工号")
           + RecordListConditions(dialect, QStringLiteral("h"), QStringLiteral("核销日期"),
                                  QStringLiteral("核销部门代号"), QStringLiteral("核销记录编号"), byDepartment);
}

GridRows ReadWriteOffRecordList(const QSqlDatabase &db, const RecordListFilter &filter, ListWidths *widths,
                                const QString &find, int *foundRow)
{
    RowReader q(db, WriteOffRecordListSql(dialectOf(db), !filter.departmentCode.isEmpty()));
    ExecRecordList(q, filter);
    EachRow finding;
    ScratchText number;
    if (foundRow) {
        *foundRow = -1;
        if (!find.isEmpty())
            finding = [&](const ListRow &row) {
                if (*foundRow < 0) {
                    row.appendText(0, number.clear());
                    if (number.view() == find)
                        *foundRow = row.row();
                }
            };
    }
    return ReadListRows<RecordConversions>(q, WriteOffRecordColumns::Count_, recordCells, widths, 1, finding);
}

ListWidths WriteOffRecordListWidths(const FlexGridModel &grid, const TextWidthTwips &measure)
{
    ListWidths widths(measure, recordWidening());
    for (int c = 0; c < grid.Cols(); ++c)
        widths.noteText(c, grid.cellText(0, c));
    return widths;
}

QList<WriteOffRecordBook> QueryWriteOffRecordBooks(const QSqlDatabase &db, const QString &recordNumber)
{
    SqlQuery q(db, QStringLiteral("SELECT t.名称, k.入库单编号, b.入库时间, b.起始编号, b.终止编号, k.核销份数,"
                                  " k.开票份数, k.作废份数, k.未用份数, k.预开份数, k.预开金额合计, k.开票金额合计"
                                  " FROM 票据核销 k INNER JOIN 票据入库单 b ON k.入库单编号 = b.入库单编号"
                                  " INNER JOIN (")
                       + WriteOffTypesSql()
                       + QStringLiteral(") t ON b.票据类型编号 = t.代号 WHERE k.核销记录编号 = ?"
                                        " ORDER BY k.入库单编号"));
    q.bind(recordNumber);
    q.exec();
    QList<WriteOffRecordBook> out;
    while (q.next()) {
        WriteOffRecordBook b;
        b.typeName = q.text(0);
        b.bookNumber = q.text(1);
        b.stockInTime = ListDateText(q.value(2), true);
        b.firstNumber = q.text(3);
        b.lastNumber = q.text(4);
        b.writtenOff = q.value(5).toInt();
        b.issued = q.value(6).toInt();
        b.voided = q.value(7).toInt();
        b.unused = q.value(8).toInt();
        b.unpaid = q.value(9).toInt();
        b.unpaidAmount = amountCell(q.value(10));
        b.issuedAmount = amountCell(q.value(11));
        out << b;
    }
    return out;
}

QString WriteOffUndoQuestion(int bookCount)
{
    return QStringLiteral("您确定要撤销已核销的 ") + QString::number(bookCount)
           + QStringLiteral(" 本票据吗？\n核销时作废的票据将同时恢复为未作废。");
}

WriteOffUndoResult UndoWriteOff(const QSqlDatabase &db, const QString &recordNumber)
{
    WriteOffUndoResult result;
    Transaction tx(db);

    SqlQuery rec(db, QStringLiteral("SELECT 核销日期, 核销人, 空白作废, 预开作废, 流水号 FROM 票据核销记录"
                                    " WHERE 核销记录编号 = ?"));
    rec.bind(recordNumber);
    rec.exec();
    if (!rec.first()) {
        result.outcome = WriteOffUndoOutcome::RecordMissing;
        result.message = QStringLiteral("核销记录 ") + recordNumber + QStringLiteral(" 已不存在，请刷新列表。");
        return result;
    }
    const QDateTime day = Db::toDateTime(rec.value(0));
    const QString operatorCode = rec.text(1);
    const bool voided = Db::toBool(rec.value(2)) || Db::toBool(rec.value(3));
    const qint64 serial = rec.value(4).isNull() ? 0 : rec.value(4).toLongLong();

    SqlQuery books(db, QStringLiteral("SELECT 入库单编号 FROM 票据核销 WHERE 核销记录编号 = ? ORDER BY 入库单编号"));
    books.bind(recordNumber);
    books.exec();
    QStringList numbers;
    while (books.next())
        numbers << books.text(0);
    if (numbers.isEmpty())
        return result;

    SqlQuery later(
        db, QStringLiteral("SELECT 1 FROM 票据核销 k INNER JOIN 票据核销记录 h ON h.核销记录编号 = k.核销记录编号"
                           " WHERE k.入库单编号 = ? AND h.核销记录编号 <> ? AND (h.核销日期 > ? OR (h.核销日期 = ?"
                           " AND (COALESCE(h.流水号, 0) > ? OR (COALESCE(h.流水号, 0) = ? AND h.核销记录编号 > ?))))"));
    SqlQuery open(db, QStringLiteral("SELECT 1 FROM 票据领用清单 WHERE 入库单编号 = ? AND 核销日期 IS NULL"
                                     " AND 归还日期 IS NULL"));
    SqlQuery closed(db, QStringLiteral("SELECT ID, 归还日期 FROM 票据领用清单 WHERE 入库单编号 = ? AND 核销日期 = ?"
                                       " ORDER BY ID DESC"));
    SqlQuery state(db, QStringLiteral("SELECT 状态 FROM 票据入库单 WHERE 入库单编号 = ?"));
    QList<qint64> lineIds;
    QList<bool> returned;
    const auto refuse = [&](WriteOffUndoOutcome outcome, const QString &book, const QString &why) {
        result.outcome = outcome;
        result.book = book;
        result.message = QStringLiteral("票据本 ") + book + why;
        return result;
    };
    for (const QString &book : numbers) {
        later.bindAll({book, recordNumber, day, day, serial, serial, recordNumber});
        later.exec();
        if (later.first())
            return refuse(WriteOffUndoOutcome::LaterWriteOff, book,
                          QStringLiteral(" 在以后的核销记录中又被核销，不能撤销本次核销。"));
        open.bind(book);
        open.exec();
        if (open.first())
            return refuse(WriteOffUndoOutcome::IssuedAgain, book, QStringLiteral(" 已重新领用，不能撤销本次核销。"));
        closed.bindAll({book, day});
        closed.exec();
        if (!closed.first())
            return refuse(WriteOffUndoOutcome::StateChanged, book,
                          QStringLiteral(" 的领用记录已有变动，不能撤销本次核销。"));
        const qint64 lineId = closed.value(0).toLongLong();
        const QDateTime returnDate = Db::toDateTime(closed.value(1));
        const bool wasReturned = returnDate.isValid() && returnDate == day;
        if (returnDate.isValid() && !wasReturned)
            return refuse(WriteOffUndoOutcome::StateChanged, book,
                          QStringLiteral(" 的领用记录已有变动，不能撤销本次核销。"));
        const QString expected = (wasReturned || voided) ? QStringLiteral("核销") : QStringLiteral("在库");
        state.bind(book);
        state.exec();
        if (!state.first() || state.text(0) != expected)
            return refuse(WriteOffUndoOutcome::StateChanged, book,
                          QStringLiteral(" 的状态已不是本次核销后的状态，不能撤销本次核销。"));
        lineIds << lineId;
        returned << wasReturned;
    }

    // The bills this write-off stamped carry its number. A record written before bills carried one (none of its
    // bills does) is reverted by its date and operator, on the bills that carry no number: so the bills of
    // another write-off of the same day and operator keep their stamps either way.
    bool numbered = false;
    SqlQuery carries(db, QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 入库单编号 = ? AND 核销记录号 = ?"));
    for (const QString &book : numbers) {
        carries.bindAll({book, recordNumber});
        carries.exec();
        if (carries.first() && carries.value(0).toLongLong() > 0) {
            numbered = true;
            break;
        }
    }
    const QString stampedByThis = numbered ? QStringLiteral(" AND 核销记录号 = ?")
                                           : QStringLiteral(" AND 核销记录号 IS NULL AND 核销日期 = ? AND 核销人 = ?");
    SqlQuery unvoid(db, QStringLiteral("UPDATE 票据 SET 作废日期 = NULL, 作废原因 = NULL WHERE 入库单编号 = ?"
                                       " AND 作废原因 = ? AND 作废日期 = ?")
                            + stampedByThis);
    SqlQuery unmark(db, QStringLiteral("UPDATE 票据 SET 核销日期 = NULL, 核销人 = NULL, 核销记录号 = NULL"
                                       " WHERE 入库单编号 = ?")
                            + stampedByThis);
    SqlQuery reopen(db, QStringLiteral("UPDATE 票据领用清单 SET 核销日期 = NULL WHERE ID = ?"));
    SqlQuery reopenReturned(db,
                            QStringLiteral("UPDATE 票据领用清单 SET 核销日期 = NULL, 归还日期 = NULL WHERE ID = ?"));
    SqlQuery back(db, QStringLiteral("UPDATE 票据入库单 SET 状态 = ") + dialectOf(db).text(QStringLiteral("领用"))
                          + QStringLiteral(" WHERE 入库单编号 = ?"));
    for (int i = 0; i < numbers.size(); ++i) {
        const QString &book = numbers.at(i);
        // Voided bills first: they are found by the stamp that the next statement takes away.
        if (numbered) {
            unvoid.bindAll({book, QStringLiteral("核销时作废"), day, recordNumber});
            unmark.bindAll({book, recordNumber});
        } else {
            unvoid.bindAll({book, QStringLiteral("核销时作废"), day, day, operatorCode});
            unmark.bindAll({book, day, operatorCode});
        }
        unvoid.exec();
        unmark.exec();
        SqlQuery &line = returned.at(i) ? reopenReturned : reopen;
        line.bind(lineIds.at(i));
        line.exec();
        back.bind(book);
        back.exec();
    }
    SqlQuery del(db);
    del.exec(QStringLiteral("DELETE FROM 票据核销 WHERE 核销记录编号 = ?"), {recordNumber});
    del.exec(QStringLiteral("DELETE FROM 票据核销记录 WHERE 核销记录编号 = ?"), {recordNumber});
    tx.commit();
    result.outcome = WriteOffUndoOutcome::Undone;
    result.message = QStringLiteral("已恢复被撤销的票据本！");
    return result;
}
