/*
 * Reads and writes the bill rows (票据) and their item lines (票据开票数据) for custom-layout bills. The
 * listing functions feed the dialog's book and number pickers. 更新票据信息 records into an existing
 * pre-numbered row and 获取编号 inserts a new plain-paper row; each does so inside one Transaction
 * that also calls 保存票据数据. The columns and earlier values that 更新票据信息 captures travel in
 * RecordedCustomBill, so ReleaseRecordedBill can put them back; 票据作废 and VoidFailedPlainPaperBill
 * void the row instead. Each UPDATE repeats its "not void, not written off" conditions in its
 * WHERE clause and checks numRowsAffected, so a row changed meanwhile by another workstation is
 * refused, not overwritten.
 */
#include "CustomBillRecording.h"

#include "Session.h"

#include <QSet>

namespace {

// A Null that still carries the QString type, so the bound parameter is a typed text Null rather
// than an invalid variant.
QVariant nullText()
{
    return QVariant(QMetaType::fromType<QString>());
}

// Both a null and an empty text become Null here, unlike plainText, which keeps "".
QVariant textOrNull(const QString &text)
{
    return text.isEmpty() ? nullText() : QVariant(text);
}

// Trims and parses a whole number: " 42 " gives 42. Empty text, "4.2" or "abc" gives a typed
// qlonglong Null.
QVariant wholeOrNull(const QString &text)
{
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok);
    return ok ? QVariant(v) : QVariant(QMetaType::fromType<qlonglong>());
}

// A valid day is bound as the start of that day. An invalid QDate (no day entered) becomes a typed
// QDateTime Null.
QVariant dayOrNull(const QDate &day)
{
    return day.isValid() ? QVariant(Dialect::dayStart(day)) : QVariant(QMetaType::fromType<QDateTime>());
}

// A text as the bill row keeps it: an empty text stays empty, never Null.
QVariant plainText(const QString &text)
{
    // QString() is null and would bind as Null, so it is replaced by a non-null empty string built
    // from a Latin-1 literal.
    return text.isNull() ? QVariant(QString(QLatin1String(""))) : QVariant(text);
}

} // namespace

// One SqlQuery is prepared twice. It runs first without sharedCondition for the department's own
// books, then with it, once for each lender. sharedCondition therefore narrows only the lenders'
// books.
QStringList HeldBillBooks(const QSqlDatabase &db, const QString &departmentCode, const QString &typeCode,
                          const QString &sharedCondition)
{
    const QString select =
        QStringLiteral("SELECT 票据领用清单.入库单编号 FROM 票据领用记录"
                       " INNER JOIN 票据领用清单 ON 票据领用记录.票据领用记录编号 = 票据领用清单.领用记录编号"
                       " INNER JOIN 票据入库单 ON 票据领用清单.入库单编号 = 票据入库单.入库单编号"
                       " WHERE 票据领用清单.核销日期 IS NULL AND 票据领用清单.归还日期 IS NULL"
                       " AND 票据领用记录.领用部门代号 = ? AND 票据入库单.票据类型编号 = ?");
    const QString order = QStringLiteral(" ORDER BY 票据领用清单.入库单编号");
    QStringList books;
    QSet<QString> seen; // book numbers compare without case, as the database compares them
    SqlQuery q(db);
    // Rebinds and runs whatever statement q holds at that moment, so each prepare must come before
    // its group of add calls.
    auto add = [&](const QString &department) {
        q.bind(department).bind(typeCode);
        q.exec();
        while (q.next()) {
            const QString book = q.text(0);
            // The first spelling of a book wins. An own book therefore keeps its place, and a
            // lender's copy differing only in case is dropped.
            if (!seen.contains(book.toCaseFolded())) {
                seen.insert(book.toCaseFolded());
                books << book;
            }
        }
    };
    q.prepare(select + order);
    add(departmentCode);
    const QStringList lenders = SharingLenderDepartments(db, departmentCode);
    q.prepare(select + sharedCondition + order);
    for (const QString &d : lenders)
        add(d);
    return books;
}

// The printable filter goes in as sharedCondition, so it applies only to books lent by sharing
// departments. The dialog later cuts each item at its first blank to get the book number back.
QStringList 票据簿列表(const QSqlDatabase &db, const QString &loginDepartmentCode, const QString &typeCode,
                       const QString &layoutName)
{
    // A sharing department's books of the type: a bill type that prints items, summaries, prices and
    // quantities, or a custom layout's code.
    const QString printable = QStringLiteral(" AND (EXISTS (SELECT 1 FROM 票据类型 WHERE 票据类型.票据类型代号 = "
                                             "票据入库单.票据类型编号 AND 票据类型.摘要 = 1 AND 票据类型.项目 = 1"
                                             " AND 票据类型.单价 = 1 AND 票据类型.数量 = 1)"
                                             " OR EXISTS (SELECT 1 FROM 票据自定义格式 WHERE 票据自定义格式.编号字 = "
                                             "票据入库单.票据类型编号))");
    QStringList items;
    for (const QString &book : HeldBillBooks(db, loginDepartmentCode, typeCode, printable))
        items << book + u' ' + layoutName;
    return items;
}

QList<UnusedBillNumber> ListUnusedBillNumbers(const QSqlDatabase &db, const QString &bookNumber,
                                              const std::optional<QString> &upTo)
{
    SqlQuery q(db);
    // The upTo bound compares text, not numbers: with upTo "9", a bill numbered "10" is also
    // listed. The bind order below follows the placeholders.
    q.prepare(QStringLiteral("SELECT 票据编号, ID FROM 票据 WHERE 开票日期 IS NULL AND 作废日期 IS NULL"
                             " AND 入库单编号 = ?")
              + (upTo ? QStringLiteral(" AND 票据编号 <= ?") : QString()) + QStringLiteral(" ORDER BY 票据编号"));
    q.bind(bookNumber);
    if (upTo)
        q.bind(*upTo);
    q.exec();
    QList<UnusedBillNumber> out;
    while (q.next())
        out << UnusedBillNumber{q.text(0), q.value(1).toLongLong()};
    return out;
}

// 42 gives "00000042". rightJustified does not truncate, so 123456789 stays nine digits.
QString plainPaperBillNumber(qint64 serial)
{
    return QString::number(serial).rightJustified(8, u'0');
}

void 保存票据数据(const QSqlDatabase &db, qint64 billId, const QString &bookNumber, const QString &billNumber,
                  const QList<CustomBillLine> &lines)
{
    SqlQuery q(db);
    // All old lines go first, so an empty list simply clears the bill's lines.
    q.exec(QStringLiteral("DELETE FROM 票据开票数据 WHERE 票据ID = ?"), {billId});
    if (lines.isEmpty())
        return;
    q.prepare(QStringLiteral("INSERT INTO 票据开票数据 (票据编号, 入库单编号, 项目, 科目代号, 票据ID, 数量, 单位, 单价,"
                             " 金额, 摘要, 税率, 税额, 应税科目, 收费项目代号, 非日常)"
                             " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    // The insert is prepared once and rebound for each line. Its 15 values follow the column list
    // in order, from 票据编号 to 非日常.
    for (const CustomBillLine &l : lines) {
        q.bind(billNumber).bind(bookNumber).bind(plainText(l.项目)).bind(plainText(l.科目代号)).bind(billId);
        q.bind(l.数量.toDb()).bind(plainText(l.单位)).bind(l.单价.toDb()).bind(l.金额.toDb());
        q.bind(plainText(l.摘要)).bind(l.税率.toDb()).bind(l.税额.toDb()).bind(plainText(l.应税科目));
        q.bind(plainText(l.收费项目代号)).bind(l.非日常);
        q.exec();
    }
}

RecordResult 更新票据信息(const QSqlDatabase &db, qint64 billId, const QString &bookNumber,
                          const CustomBillFormat &format, const CustomBillData &data, const CustomBillLogin &login,
                          const RecordedCustomBill &sameShowing, RecordedCustomBill *recorded, QString *error)
{
    // The columns written, with their new values; the field boxes only when the layout has them.
    QStringList columns{QStringLiteral("开票部门编号"), QStringLiteral("开票日期"), QStringLiteral("收款日期")};
    // values runs parallel to columns: entry i is written to column i, and the same order is read
    // back as `before`.
    QVariantList values{plainText(login.departmentCode), dayOrNull(data.issue.开票日期),
                        dayOrNull(data.issue.收款日期)};
    // A box is written only when the layout has that field, so a layout without 地址 leaves the
    // row's 地址 untouched.
    for (const char16_t *box : {u"付款人", u"地址", u"备注"}) {
        const QString name = QString::fromUtf16(box);
        if (const auto text = format.firstGeneralValue(name)) {
            columns << name;
            values << plainText(*text);
        }
    }
    columns << QStringLiteral("金额") << QStringLiteral("开票人") << QStringLiteral("收款人")
            << QStringLiteral("流水号") << QStringLiteral("收款方式") << QStringLiteral("管理处");
    // 开票人 and 收款人 both get the login name. 流水号 is set to a typed Null, since pre-numbered bills
    // carry no serial.
    values << data.issue.金额.toDb() << plainText(login.employeeName) << plainText(login.employeeName)
           << QVariant(QMetaType::fromType<qlonglong>()) << plainText(data.issue.收款方式)
           << textOrNull(data.issue.管理处);

    // again is true when this showing already recorded this very pre-numbered bill. The row may
    // then already carry its own 开票日期 and is still accepted.
    const bool again = sameShowing.isValid() && sameShowing.preNumbered && sameShowing.id == billId;
    try {
        Transaction transaction(db);
        SqlQuery q(db);
        // Fixed positions: 0 number, 1 book, 2 开票日期, 3 作废日期, 4 核销日期. From 5 on come the columns
        // about to be written, read inside the same transaction as their values before the write.
        q.exec(QStringLiteral("SELECT 票据编号, 入库单编号, 开票日期, 作废日期, 核销日期, ") + columns.join(u", ")
                   + QStringLiteral(" FROM 票据 WHERE ID = ?"),
               {billId});
        if (!q.first())
            return RecordResult::NotUnused;
        const QString number = q.text(0);
        // Book numbers are compared without case, matching the case-folded listing in
        // HeldBillBooks.
        if (q.text(1).compare(bookNumber, Qt::CaseInsensitive) != 0)
            return RecordResult::NotUnused;
        const bool open = q.value(3).isNull() && q.value(4).isNull();
        if (!open || (!again && !q.value(2).isNull()))
            return RecordResult::NotUnused;
        QVariantList before;
        for (int i = 0; i < columns.size(); ++i)
            before << q.value(5 + i);

        QString set;
        for (const QString &c : columns)
            set += (set.isEmpty() ? QString() : QStringLiteral(", ")) + c + QStringLiteral(" = ?");
        // The WHERE clause repeats the checks just read. A row voided, written off or issued by
        // someone else between the SELECT and here is then left alone.
        q.prepare(
            QStringLiteral("UPDATE 票据 SET ") + set
            + (again ? QStringLiteral(" WHERE ID = ? AND 作废日期 IS NULL AND 核销日期 IS NULL")
                     : QStringLiteral(" WHERE ID = ? AND 开票日期 IS NULL AND 作废日期 IS NULL AND 核销日期 IS NULL")));
        for (const QVariant &v : values)
            q.bind(v);
        q.bind(billId);
        q.exec();
        // Any count other than one returns without committing.
        if (q.numRowsAffected() != 1)
            return RecordResult::NotUnused;
        保存票据数据(db, billId, bookNumber, number, data.lines);
        transaction.commit();

        RecordedCustomBill r;
        r.id = billId;
        r.bookNumber = bookNumber;
        r.billNumber = number;
        r.preNumbered = true;
        // On a reprint with the same columns, the values from before the showing's first recording
        // are kept. A release then restores the original row, not the values the first recording
        // wrote.
        if (again && sameShowing.columns == columns) {
            r.columns = sameShowing.columns;
            r.before = sameShowing.before;
        } else {
            r.columns = columns;
            r.before = before;
        }
        if (recorded)
            *recorded = r;
        return RecordResult::Recorded;
    } catch (const DbError &e) {
        // The database's description goes back to the caller through error; nothing is thrown.
        if (error)
            *error = e.description();
        return RecordResult::Failed;
    }
}

RecordedCustomBill 获取编号(const QSqlDatabase &db, const CustomBillFormat &format, const CustomBillData &data,
                            const CustomBillLogin &login)
{
    const QString code = format.code;
    // Each attempt starts a fresh transaction. A unique-key clash is retried while attempt is
    // below 20, which allows 21 tries in all; any other DbError is rethrown at once.
    for (int attempt = 0;; ++attempt) {
        try {
            Transaction transaction(db);
            SqlQuery q(db);
            // Read under the lock that keeps a second workstation waiting until this one commits, so the two never
            // read the same maximum (the embedded database's writing transaction holds its write lock already).
            q.exec(QStringLiteral("SELECT MAX(流水号) FROM ")
                       + dialectOf(db).lockedForAllocation(QStringLiteral("票据"))
                       + QStringLiteral(" WHERE 入库单编号 = ?"),
                   {code});
            // A code with no bills yet starts at serial 1. When MAX(流水号) is 41, serial becomes 42.
            qint64 serial = 1;
            if (q.first() && !q.value(0).isNull())
                serial = q.value(0).toLongLong() + 1;
            SqlQuery exists(db);
            exists.prepare(QStringLiteral("SELECT ID FROM 票据 WHERE 入库单编号 = ? AND 票据编号 = ?"));
            // Serials whose number text already exists for the code are skipped. If "00000042" is
            // taken, the bill becomes 43.
            for (;;) {
                exists.bind(code).bind(plainPaperBillNumber(serial));
                exists.exec();
                if (!exists.first())
                    break;
                ++serial;
            }
            const QString number = plainPaperBillNumber(serial);
            // A layout without the box, or a box with empty text, both give a typed Null.
            auto boxOrNull = [&](const QString &name) {
                const auto text = format.firstGeneralValue(name);
                return text ? textOrNull(*text) : nullText();
            };
            q.prepare(
                QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号, 开票部门编号, 开票日期, 收款日期, 付款人,"
                               " 备注, 金额, 开票人, 收款人, 流水号, 收款方式, 税额, 地址, ZH_ID, DJ_ID, CW_ID, 管理处)"
                               " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
            q.bind(code).bind(number).bind(plainText(login.departmentCode));
            // The issue's 开票日期 is bound twice, filling both 开票日期 and 收款日期.
            q.bind(dayOrNull(data.issue.开票日期)).bind(dayOrNull(data.issue.开票日期));
            q.bind(boxOrNull(QStringLiteral("付款人"))).bind(boxOrNull(QStringLiteral("备注")));
            q.bind(data.issue.金额.toDb()).bind(plainText(login.employeeName)).bind(plainText(login.employeeName));
            q.bind(serial).bind(plainText(data.issue.收款方式)).bind(data.issue.税额.toDb());
            q.bind(textOrNull(data.issue.地址)).bind(wholeOrNull(data.issue.ZH_ID));
            q.bind(wholeOrNull(data.issue.DJ_ID)).bind(wholeOrNull(data.issue.CW_ID));
            q.bind(textOrNull(data.issue.管理处));
            q.exec();
            // The new ID is read back by its book and number pair. If the row is missing, the
            // DbError thrown is not a unique violation, so it is not retried.
            q.exec(QStringLiteral("SELECT ID FROM 票据 WHERE 入库单编号 = ? AND 票据编号 = ?"), {code, number});
            if (!q.first())
                throw DbError(QStringLiteral("新票据没有保存"));
            RecordedCustomBill r;
            r.id = q.value(0).toLongLong();
            r.bookNumber = code;
            r.billNumber = number;
            r.serial = serial;
            保存票据数据(db, r.id, code, number, data.lines);
            transaction.commit();
            return r;
        } catch (const DbError &e) {
            if (!e.isUniqueViolation() || attempt >= 20)
                throw;
        }
    }
}

// Each id is updated on its own, all in one transaction. Passing the pending id lets that bill be
// voided even though this showing already set its 开票日期; the dialog passes 0 when nothing is
// pending.
QList<qint64> 票据作废(const QSqlDatabase &db, const QList<qint64> &ids, qint64 pendingId, const QString &employeeCode,
                       const QDateTime &now)
{
    QList<qint64> skipped;
    Transaction transaction(db);
    SqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE 票据 SET 作废日期 = ?, 作废原因 = ?, 作废人 = ?"
                             " WHERE ID = ? AND 作废日期 IS NULL AND 核销日期 IS NULL"
                             " AND (开票日期 IS NULL OR ID = ?)"));
    for (const qint64 id : ids) {
        q.bind(now).bind(CustomBillRecordingText::VoidReason).bind(employeeCode).bind(id).bind(pendingId);
        q.exec();
        // A DbError part-way through leaves the loop before commit. A refused id is only collected
        // in skipped.
        if (q.numRowsAffected() != 1)
            skipped << id;
    }
    transaction.commit();
    return skipped;
}

bool VoidFailedPlainPaperBill(const QSqlDatabase &db, const RecordedCustomBill &bill, const QString &employeeName,
                              const QDate &today)
{
    SqlQuery q(db);
    // The row must still match the recorded book and number as well as the ID. The void date is
    // the start of the day, whereas 票据作废 stores the current time.
    q.exec(
        QStringLiteral("UPDATE 票据 SET 作废日期 = ?, 作废原因 = ?, 作废人 = ?"
                       " WHERE ID = ? AND 入库单编号 = ? AND 票据编号 = ? AND 作废日期 IS NULL AND 核销日期 IS NULL"),
        {Dialect::dayStart(today), CustomBillRecordingText::FailedReason, employeeName, bill.id, bill.bookNumber,
         bill.billNumber});
    return q.numRowsAffected() == 1;
}

bool ReleaseRecordedBill(const QSqlDatabase &db, const RecordedCustomBill &bill)
{
    // bill.before must align with bill.columns index by index; the placeholders are bound in that
    // order. No 开票日期 check is made, since this showing set it.
    Transaction transaction(db);
    QString set;
    for (const QString &c : bill.columns)
        set += (set.isEmpty() ? QString() : QStringLiteral(", ")) + c + QStringLiteral(" = ?");
    SqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE 票据 SET ") + set
              + QStringLiteral(" WHERE ID = ? AND 作废日期 IS NULL AND 核销日期 IS NULL"));
    for (const QVariant &v : bill.before)
        q.bind(v);
    q.bind(bill.id);
    q.exec();
    if (q.numRowsAffected() != 1)
        return false;
    // Item lines are deleted only after exactly one row was restored, and in the same transaction.
    q.exec(QStringLiteral("DELETE FROM 票据开票数据 WHERE 票据ID = ?"), {bill.id});
    transaction.commit();
    return true;
}
