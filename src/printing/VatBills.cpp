#include "VatBills.h"

#include "Session.h"

#include <QDateTime>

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

QStringList VatHeldBillBooks(const QSqlDatabase &db, const QString &departmentCode, const QString &typeCode)
{
    QStringList books;
    SqlQuery held(db);
    held.prepare(QStringLiteral(
        "SELECT 票据领用清单.入库单编号 FROM 票据领用记录 "
        "INNER JOIN 票据领用清单 ON 票据领用记录.票据领用记录编号 = 票据领用清单.领用记录编号 "
        "INNER JOIN 票据入库单 ON 票据领用清单.入库单编号 = 票据入库单.入库单编号 "
        "WHERE 票据领用清单.核销日期 IS NULL AND 票据领用清单.归还日期 IS NULL "
        "AND 票据领用记录.领用部门代号 = ? AND 票据入库单.票据类型编号 = ? ORDER BY 票据领用清单.入库单编号"));
    const auto add = [&](const QString &department) {
        held.bind(department).bind(typeCode);
        held.exec();
        while (held.next()) {
            const QString book = held.text(0);
            if (!books.contains(book))
                books << book;
        }
    };
    add(departmentCode);
    for (const QString &d : SharingLenderDepartments(db, departmentCode))
        add(d);
    return books;
}

QStringList LocateVatBill(const QSqlDatabase &db, const QString &number, const QStringList &books)
{
    QStringList found;
    if (books.isEmpty())
        return found;
    QStringList marks;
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

QList<VatBill> VatBillsUpTo(const QSqlDatabase &db, const QString &book, const QString &number)
{
    QList<VatBill> bills;
    SqlQuery q(db);
    q.exec(QStringLiteral("SELECT 票据编号, ID FROM 票据 WHERE 开票日期 IS NULL AND 作废日期 IS NULL "
                          "AND 入库单编号 = ? AND 票据编号 <= ? ORDER BY 票据编号"),
           {book, number});
    while (q.next())
        bills.append({q.text(0), q.value(1).toLongLong()});
    return bills;
}

QStringList VoidVatBills(const QSqlDatabase &db, const QList<VatBill> &bills, const QString &employeeCode)
{
    QStringList skipped;
    Transaction transaction(db);
    SqlQuery q(db);
    q.prepare(
        QStringLiteral("UPDATE 票据 SET 作废日期 = ?, 作废原因 = ") + dialectOf(db).text(QStringLiteral("打印错误"))
        + QStringLiteral(", 作废人 = ? WHERE ID = ? AND 开票日期 IS NULL AND 作废日期 IS NULL AND 核销日期 IS NULL"));
    const QDateTime now = QDateTime::currentDateTime();
    for (const VatBill &b : bills) {
        q.bind(now).bind(employeeCode).bind(b.id);
        q.exec();
        if (q.numRowsAffected() != 1)
            skipped << b.number;
    }
    transaction.commit();
    return skipped;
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
    const QStringList books = LocateVatBill(db, number, VatHeldBillBooks(db, departmentCode, typeCode));
    if (books.size() != 1)
        return std::nullopt;
    QString error;
    const std::optional<qint64> id = RecheckVatBill(db, books.first(), number, &error);
    if (!id)
        return std::nullopt;
    return LocatedVatBill{books.first(), *id};
}
