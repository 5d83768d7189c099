/*
 * Answers the bill questions of the VAT invoice dialog: non-quota bill types as "code name", the
 * given books that hold an unused copy of a number, and a recheck that one bill is still unused.
 * LocatePrintedVatBill chains these over the department's held books.
 */
#include "VatBills.h"

#include "CustomBillRecording.h"
#include "Session.h"

QStringList VatBillTypeItems(const QSqlDatabase &db)
{
    QStringList items;
    SqlQuery q(db);
    q.exec(QStringLiteral("SELECT ID, 票据类型代号, 票据类型, 无票据编号 FROM 票据类型 WHERE 定额 = 0 "
                          "ORDER BY 票据类型代号"));
    while (q.next())
        items << q.text(1) + QLatin1Char(' ') + q.text(2);
    return items;
}

QStringList LocateVatBill(const QSqlDatabase &db, const QString &number, const QStringList &books)
{
    QStringList found;
    // With no books there is nothing to match, so no empty IN () is built.
    if (books.isEmpty())
        return found;
    QStringList marks;
    // One placeholder per book: three books give IN (?,?,?), bound after the number in list order.
    for (qsizetype i = 0; i < books.size(); ++i)
        marks << QStringLiteral("?");
    SqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 入库单编号 FROM 票据 WHERE 票据编号 = ? AND 入库单编号 IN (%1) "
                             "AND 开票日期 IS NULL AND 作废日期 IS NULL AND 核销日期 IS NULL ORDER BY 入库单编号")
                  .arg(marks.join(QLatin1Char(','))));
    q.bind(number);
    for (const QString &b : books)
        q.bind(b);
    q.exec();
    while (q.next())
        found << q.text(0);
    return found;
}

std::optional<qint64> RecheckVatBill(const QSqlDatabase &db, const QString &book, const QString &number, QString *error)
{
    SqlQuery q(db);
    q.exec(QStringLiteral("SELECT ID, 开票日期, 作废日期, 核销日期 FROM 票据 WHERE 入库单编号 = ? AND 票据编号 = ?"),
           {book, number});
    if (!q.first()) {
        *error = QStringLiteral("票据入库单 %1 中没有票据 %2，请重新定位票据").arg(book, number);
        return std::nullopt;
    }
    // A set issue, void or write-off date means the bill was taken after it was located.
    if (!q.value(1).isNull() || !q.value(2).isNull() || !q.value(3).isNull()) {
        *error = QStringLiteral("票据入库单 %1 的票据 %2 已经使用、作废或核销，请重新定位票据").arg(book, number);
        return std::nullopt;
    }
    return q.value(0).toLongLong();
}

std::optional<LocatedVatBill> LocatePrintedVatBill(const QSqlDatabase &db, const QString &departmentCode,
                                                   const QString &typeCode, const QString &number)
{
    if (number.isEmpty())
        return std::nullopt;
    const QStringList books = LocateVatBill(db, number, HeldBillBooks(db, departmentCode, typeCode));
    // No match, or the number held in two books, gives no result rather than a guess.
    if (books.size() != 1)
        return std::nullopt;
    QString error;
    const std::optional<qint64> id = RecheckVatBill(db, books.first(), number, &error);
    if (!id)
        return std::nullopt;
    return LocatedVatBill{books.first(), *id};
}
