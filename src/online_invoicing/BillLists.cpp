/*
 * Fills the invoice panel's lists as texts of the form code, blank, name; the later lists take the
 * chosen item apart again with ItemWord to get the code and name back. The type list comes from
 * three queries run in turn on one query object, and each query tags its rows with its own kind.
 */
#include "BillLists.h"

#include "Session.h"

QList<OnlineBillTypeItem> LoadOnlineBillTypes(const QSqlDatabase &db, const QString &loginDepartmentCode)
{
    QList<OnlineBillTypeItem> items;
    SqlQuery q(db);
    q.exec(QStringLiteral("SELECT ID, 票据类型代号, 票据类型, 无票据编号 FROM 票据类型 WHERE 定额 = 0"
                          " ORDER BY 票据类型代号"));
    while (q.next())
        items << OnlineBillTypeItem{q.text(1) + u' ' + q.text(2), Db::toBool(q.value(3))
                                                                      ? OnlineBillKind::UnnumberedType
                                                                      : OnlineBillKind::NumberedType};
    q.exec(QStringLiteral("SELECT ID, 编号字, 格式名称 FROM 票据自定义格式 WHERE 票据管理 = 1 ORDER BY ID"));
    while (q.next())
        items << OnlineBillTypeItem{q.text(1) + u' ' + q.text(2), OnlineBillKind::PreNumbered};
    q.exec(QStringLiteral("SELECT ID, 编号字, 格式名称 FROM 票据自定义格式 WHERE 部门编号 = ? AND 票据管理 = 0"
                          " ORDER BY ID"),
           {loginDepartmentCode});
    while (q.next())
        items << OnlineBillTypeItem{q.text(1) + u' ' + q.text(2), OnlineBillKind::DialogNumbered};
    return items;
}

QString ItemWord(const QString &item, int index)
{
    // value() gives an empty text for a missing word: for "A01 收据", index 0 gives "A01", index 1
    // gives "收据" and index 2 gives an empty text.
    return item.split(u' ').value(index);
}

QStringList LoadOnlineHeldBillBooks(const QSqlDatabase &db, const QString &loginDepartmentCode, const QString &typeItem)
{
    const QString typeCode = ItemWord(typeItem, 0);
    // Only the type name's first word is kept, so a name with a blank inside is shortened in the
    // book items.
    const QString typeName = ItemWord(typeItem, 1);
    SqlQuery books(db);
    books.prepare(QStringLiteral("SELECT 票据领用清单.入库单编号 FROM 票据领用记录"
                                 " INNER JOIN 票据领用清单 ON 票据领用记录.票据领用记录编号 = 票据领用清单.领用记录编号"
                                 " INNER JOIN 票据入库单 ON 票据领用清单.入库单编号 = 票据入库单.入库单编号"
                                 " WHERE 票据领用清单.核销日期 IS NULL AND 票据领用清单.归还日期 IS NULL"
                                 " AND 票据领用记录.领用部门代号 = ? AND 票据入库单.票据类型编号 = ?"
                                 " ORDER BY 票据领用清单.入库单编号"));
    QStringList items;
    // The one prepared statement is rebound and rerun for each department, and its rows are
    // appended after those already listed.
    auto addBooksOf = [&](const QString &department) {
        books.bind(department).bind(typeCode);
        books.exec();
        while (books.next())
            items << books.text(0) + u' ' + typeName;
    };
    addBooksOf(loginDepartmentCode);

    for (const QString &d : SharingLenderDepartments(db, loginDepartmentCode))
        addBooksOf(d);
    return items;
}

QList<BillNumberItem> LoadOnlineBillNumbers(const QSqlDatabase &db, const QString &bookItem)
{
    const QString book = ItemWord(bookItem, 0);
    SqlQuery q(db);
    // Only bills with neither an invoice date nor a void date are listed.
    q.exec(QStringLiteral("SELECT 票据编号, ID FROM 票据 WHERE 开票日期 IS NULL AND 作废日期 IS NULL"
                          " AND 入库单编号 = ? ORDER BY 票据编号"),
           {book});
    QList<BillNumberItem> numbers;
    while (q.next())
        numbers << BillNumberItem{q.text(0), q.value(1).toLongLong()};
    return numbers;
}
