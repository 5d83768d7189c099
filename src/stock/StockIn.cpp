/*
 * Does the database work of the stock-in window. It lists a group's books with their latest issue,
 * provides number helpers for the book editor, writes a new or corrected book with its blank
 * bills, deletes books and directly issues a tax-control book. The list statement is built from
 * kListColumns, a type-name column, kLatestIssueJoin, the filters and orderBy. ReadListRows then
 * calls listCells on each row. UpdateBook and DeleteBooks rely on CheckBookDeletable.
 * DirectIssueBook writes through WriteIssueRecord inside its own transaction, so the record and
 * the book's state change commit together.
 */
#include "StockIn.h"

#include "GridFit.h"
#include "IssueRecords.h"
#include "RowReader.h"

#include <QVariantList>
#include <variant>

namespace {

// Between a book's first and last number in its 票据号码范围.
constexpr QLatin1StringView kRangeBetween(" - ");

// How often a number taken by another copy between our look-up and our insert is tried again with the next one.
constexpr int kNumberRetries = 50;

// The digits a text starts with, after leading blanks (the old Val() read numbers so); empty when none.
QString leadingDigits(const QString &text)
{
    // Only blanks before the number are skipped. For "  0123abc" the result is "0123", and for
    // "abc" it is empty.
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    const qsizetype from = i;
    while (i < text.size() && text.at(i) >= u'0' && text.at(i) <= u'9')
        ++i;
    // Leading zeros are kept here, and callers strip them where needed.
    return text.mid(from, i - from);
}

using DigitText::withoutLeadingZeros;

QVariant textOrNull(const QString &text)
{
    // An empty remark or machine code is stored as a NULL of string type, not as an empty text.
    return text.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(text);
}

// ---------------------------------------------------------------------------------------------------------------
// The list's statement

// Each book joined to the lines of its latest issue, with that issue's date (BR) and the line's write-off date (B);
// two records of the same latest date give two lines, a book never issued one row without them. The lines are found
// through the book's own index, book by book (a join of all lines to all records, made first and then searched,
// would read the whole issue history for every list).
const QString kLatestIssueJoin =
    QStringLiteral(" LEFT JOIN 票据领用清单 B ON B.入库单编号 = 票据入库单.入库单编号"
                   " AND (SELECT MAX(R1.领用日期) FROM 票据领用记录 R1 WHERE R1.票据领用记录编号 = B.领用记录编号)"
                   " = (SELECT MAX(R2.领用日期) FROM 票据领用清单 L2 INNER JOIN 票据领用记录 R2"
                   " ON R2.票据领用记录编号 = L2.领用记录编号 WHERE L2.入库单编号 = 票据入库单.入库单编号)"
                   " LEFT JOIN 票据领用记录 BR ON BR.票据领用记录编号 = B.领用记录编号");

const QString kListColumns = QStringLiteral(
    "SELECT 票据入库单.入库单编号, 票据入库单.票据类型编号, 票据入库单.份数, 票据入库单.起始编号, 票据入库单.终止编号,"
    " 票据入库单.税控机编号, 票据入库单.使用, 票据入库单.入库时间, BR.领用日期, B.核销日期, 票据入库单.状态,"
    " 票据入库单.备注, 票据入库单.税务注销日期, ");

// The type name of a book's code in the combined list of types: the bill type's, else the custom format's.
const QString kCombinedTypeName = QStringLiteral(
    "COALESCE((SELECT MIN(票据类型.票据类型) FROM 票据类型 WHERE 票据类型.票据类型代号 = 票据入库单.票据类型编号),"
    " (SELECT MIN(票据自定义格式.格式名称) FROM 票据自定义格式"
    " WHERE 票据自定义格式.票据管理 = 1 AND 票据自定义格式.编号字 = 票据入库单.票据类型编号))");

// The list's date columns made into their texts, each once for a date repeated from the row above.
struct ListDates {
    // There is one converter per date column of the list statement. taxCancel serves both the
    // State and the TaxCancelDate cells through taxCancelText, so both read column 12 the same
    // way.
    RepeatedConversion stockIn, issue, writeOff, taxCancel;

    const QString &taxCancelText(const ListRow &q)
    {
        return taxCancel(q, 12, [](const QVariant &v) { return ListDateText(v); });
    }
};

// A book's 19 list texts from the list statement's row, numbered rowNumber (typeName in 票据类型 unless empty: the
// statement's then), made or noted. The statement's columns are read in their order: a kept row is read from its
// start again for a column before the one read last.
void listCells(const ListRow &q, RowCells &out, ListDates &dates, qint64 rowNumber, const QString &typeName)
{
    namespace C = BookListColumns;
    // The statement's columns are 0 book number, 1 type code, 2 count, 3 start, 4 end, 5 machine,
    // 6 used, 7 stock-in time, 8 issue date, 9 write-off date, 10 state, 11 remark, 12 tax-cancel
    // date, 13 type name and 14 ID.
    out.number(C::Number, rowNumber);
    out.column(C::BookNumber, q, 0);
    out.column(C::TypeCode, q, 1);
    // A NULL count shows as "0".
    out.made(C::Count, [&q] { return SmallNumberText(q.isNull(2) ? 0 : q.integer(2)); });
    // The range cell joins start and end, so "00000001" and "00000050" become "00000001 -
    // 00000050".
    out.built(C::Range, [&q](ScratchText &t) {
        q.appendText(3, t);
        t.append(kRangeBetween);
        q.appendText(4, t);
    });
    out.column(C::Start, q, 3);
    out.column(C::End, q, 4);
    // The machine and the type are texts the reader shares from row to row.
    out.text(C::Machine, q.textRef(5));
    // These exact texts are what ListRowDeletable compares against ("False").
    out.made(C::Used, [&q] { return Db::toBool(q.value(6)) ? QStringLiteral("True") : QStringLiteral("False"); });
    out.text(C::StockInDate, dates.stockIn(q, 7, [](const QVariant &v) { return ListDateText(v, true); }));
    out.text(C::IssueDate, dates.issue(q, 8, [](const QVariant &v) { return ListDateText(v); }));
    out.text(C::WriteOffDate, dates.writeOff(q, 9, [](const QVariant &v) { return ListDateText(v); }));
    // 税务注销 is not a stored state. A written-off book that also has a tax-cancel date is shown as
    // TaxCancelled, which matches the TaxCancelled filter in RunStockInQuery.
    out.made(C::State, [&] {
        const QString &state = q.textRef(10);
        return state == StockInTexts::WrittenOff && !dates.taxCancelText(q).isEmpty() ? StockInTexts::TaxCancelled
                                                                                      : state;
    });
    out.column(C::Remark, q, 11);
    out.made(C::TaxCancelDate, [&] { return dates.taxCancelText(q); });
    // When listing by type, column 13 is '' and the chosen type's name is used. When listing by
    // bill number, typeName is empty and the combined name from column 13 is shown.
    out.text(C::TypeName, typeName.isEmpty() ? q.textRef(13) : typeName);
    out.made(C::Id, [&q] { return SmallNumberText(q.integer(14)); });
    out.text(C::View, BookListColumns::ViewMark);
}

QString orderBy(const Dialect &d, int option)
{
    switch (option) {
    case 0:
        // Sorting first by the length of the book number puts "B9" (length 2) before "B10" (length
        // 3), which a plain text sort would reverse.
        return QStringLiteral(" ORDER BY ") + d.length(QStringLiteral("票据入库单.入库单编号"))
               + QStringLiteral(", 票据入库单.入库单编号, 票据入库单.入库时间");
    case 1: return QStringLiteral(" ORDER BY 票据入库单.入库时间, 票据入库单.入库单编号");
    case 2: return QStringLiteral(" ORDER BY BR.领用日期, 票据入库单.入库时间, 票据入库单.入库单编号");
    case 3: return QStringLiteral(" ORDER BY B.核销日期, 票据入库单.入库时间, BR.领用日期, 票据入库单.入库单编号");
    // An unknown option adds no ORDER BY at all.
    default: return {};
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Writing

StockInRefusal refusal(const QString &text, EditorField field, bool exeTitle = false, bool selectAll = false)
{
    return {text, field, exeTitle, selectAll};
}

// The checks of the number fields that a new and a corrected book share; the number of bills on success.
std::variant<qint64, StockInRefusal> checkRange(const QString &countText, const QString &start, const QString &end)
{
    // Empty fields are refused first and with exeTitle set. Only then are the digits, the order
    // and the count checked, and the first failure decides which field gets focus.
    if (start.isEmpty())
        return refusal(QStringLiteral("请输入起始编号"), EditorField::Start, true);
    if (end.isEmpty())
        return refusal(QStringLiteral("请输入终止编号"), EditorField::End, true);
    if (!DigitText::isDigits(start))
        return refusal(QStringLiteral("只能输入数字"), EditorField::Start);
    if (!DigitText::isDigits(end))
        return refusal(QStringLiteral("只能输入数字"), EditorField::End);
    if (DigitText::compare(start, end) > 0)
        return refusal(QStringLiteral("起始编号不能大于终止编号"), EditorField::Start);
    // The difference is taken only after start <= end, so it is never negative. An empty result,
    // or a span reaching kMaxBillsPerBook, refuses the book.
    const std::optional<quint64> span = DigitText::difference(end, start);
    if (!span || *span >= quint64(kMaxBillsPerBook))
        return refusal(QStringLiteral("每本份数不能超过%1份").arg(kMaxBillsPerBook), EditorField::Count);
    // Start "0001" and end "0050" give a span of 49, so 50 bills, and the typed count must then
    // equal "50".
    const qint64 bills = qint64(*span) + 1;
    const QString count = countText.trimmed();
    if (!DigitText::isDigits(count) || DigitText::compare(count, QString::number(bills)) != 0)
        return refusal(QStringLiteral("每本份数与票据号码范围不符"), EditorField::Count);
    return bills;
}

// A blank bill's amount: the type's face value, Null (of the type an amount is bound as) when it has none.
QVariant billAmount(const CombinedBillType &type)
{
    // A type with face value zero gives blank bills a NULL amount.
    return type.faceValue.isZero() ? QVariant(QMetaType::fromType<QString>()) : type.faceValue.toDb();
}

void insertBookRow(const QSqlDatabase &db, const NewBook &book, const QString &number, const QVariant &serial,
                   qint64 count, const QString &machine)
{
    SqlQuery q(db);
    q.prepare(
        QStringLiteral("INSERT INTO 票据入库单 (管理人ID, 入库单编号, 票据类型编号, 份数, 起始编号, 终止编号, 入库时间,"
                       " 备注, 税控机编号, 状态, 流水号, 税控) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    // Every new book starts in the InStock state. 税控 is stored as 1 or 0 from the type, and serial
    // is a NULL for a typed book number.
    q.bind(book.groupId)
        .bind(number)
        .bind(book.type.code)
        .bind(count)
        .bind(book.start)
        .bind(book.end)
        .bind(book.stockInDate)
        .bind(textOrNull(book.remark))
        .bind(textOrNull(machine))
        .bind(StockInTexts::InStock)
        .bind(serial)
        .bind(book.type.taxControl ? 1 : 0);
    q.exec();
}

bool machineServesGroup(const QSqlDatabase &db, const QString &code, qint64 groupId, const QDateTime &now)
{
    // The machine must be valid at `now`, have a department, and that department must be one of
    // the group's; the department comparison ignores case.
    const std::optional<TaxControlMachine> m = FindValidMachine(db, code, now);
    return m && !m->department.isEmpty()
           && ManagerGroupDepartments(db, groupId).contains(m->department, Qt::CaseInsensitive);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// The book list

QString MachineCodeOfItem(const QString &itemText)
{
    // For "T001 财务部" this gives "T001". An item without a blank gives an empty code.
    const qsizetype blank = itemText.indexOf(u' ');
    return blank < 0 ? QString() : itemText.left(blank);
}

QStringList MachineItemsForGroup(const QSqlDatabase &db, qint64 groupId, const QDateTime &now)
{
    QStringList items;
    // One prepared name query is rebound for each machine. A department that is missing or blank
    // shows as 无使用单位.
    SqlQuery name(db);
    name.prepare(QStringLiteral("SELECT 职能部门名称 FROM 职能部门new WHERE 职能部门编号 = ?"));
    for (const TaxControlMachine &m : LoadValidMachinesForGroup(db, groupId, now)) {
        name.bind(m.department);
        name.exec();
        const QString department = name.first() ? name.text(0).trimmed() : QString();
        items << m.code + u' ' + (department.isEmpty() ? QStringLiteral("无使用单位") : department);
    }
    return items;
}

bool IsStoredDateText(QStringView s)
{
    static const char shape[] = "dddd-dd-dd dd:dd:dd";
    // A text of 10 characters is checked against the first ten places of the shape only. Any other
    // length is refused before the loop, so shape is never read beyond its end.
    if (s.size() != 10 && s.size() != 19)
        return false;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (shape[i] == 'd' ? !(c >= u'0' && c <= u'9') : c != QLatin1Char(shape[i]))
            return false;
    }
    return true;
}

QString ListDateText(const QVariant &value, bool withTime)
{
    if (value.isNull())
        return {};
    if (value.typeId() == QMetaType::QString) {
        const QString s = value.toString().trimmed();
        // Stored text in the expected shape is shortened without being parsed. The time is kept
        // only when withTime is set and it is not midnight.
        if (IsStoredDateText(s)) {
            if (!withTime || s.size() == 10 || QStringView(s).mid(11) == u"00:00:00")
                return s.left(10);
            return s;
        }
    }
    // Anything else goes through Db::toDateTime, and a value it cannot turn into a valid time
    // shows as empty.
    const QDateTime at = Db::toDateTime(value);
    if (!at.isValid())
        return {};
    if (!withTime || at.time() == QTime(0, 0))
        return at.date().toString(QStringLiteral("yyyy-MM-dd"));
    return Db::dateTimeText(at);
}

bool ListRowDeletable(const QString &issueDateText, const QString &stateText, const QString &usedText)
{
    // Works on the grid's texts alone. CheckBookDeletable also looks at the book's bills in the
    // database.
    return issueDateText.isEmpty() && stateText == StockInTexts::InStock && usedText == QStringLiteral("False");
}

StockInQueryResult RunStockInQuery(const QSqlDatabase &db, const StockInQuery &query, ListWidths *widths)
{
    StockInQueryResult result;
    const Dialect dialect = dialectOf(db);
    QString sql;
    QVariantList values;

    if (query.byBillNumber) {
        // Searching by bill number without a number returns NoBillNumber and runs no statement.
        if (query.billNumber.isEmpty()) {
            result.status = StockInQueryStatus::NoBillNumber;
            return result;
        }
        // Every book of the group holding a bill of that number, whatever its type; the other filters do not apply.
        sql = kListColumns + kCombinedTypeName + QStringLiteral(" AS 票据类型, 票据入库单.ID FROM 票据入库单")
              + kLatestIssueJoin
              + QStringLiteral(" WHERE 票据入库单.管理人ID = ? AND 票据入库单.入库单编号 IN"
                               " (SELECT 票据.入库单编号 FROM 票据 WHERE 票据.票据编号 = ?)");
        values << query.groupId << query.billNumber;
    } else {
        // The '' column keeps the type name at position 13 and the ID at 14, so listCells reads
        // the same indexes for every statement.
        sql = kListColumns + QStringLiteral("'' AS 票据类型, 票据入库单.ID FROM 票据入库单") + kLatestIssueJoin
              + QStringLiteral(" WHERE 票据入库单.票据类型编号 = ? AND 票据入库单.管理人ID = ?");
        values << query.typeCode << query.groupId;
        if (query.byStockInDate) {
            sql += QStringLiteral(" AND ") + dialect.dayRange(QStringLiteral("票据入库单.入库时间"));
            // The two bound values are the start of the first day and the start of the day after
            // the last, so books stocked in at any time on the last day are included.
            values << Dialect::dayStart(query.dateFrom) << Dialect::dayStart(query.dateTo.addDays(1));
        }
        if (query.byMachine) {
            // Filtering by machine with nothing chosen returns NoMachine before querying.
            if (query.machineItem.isEmpty()) {
                result.status = StockInQueryStatus::NoMachine;
                return result;
            }
            sql += QStringLiteral(" AND 票据入库单.税控机编号 = ?");
            // Only the code before the first blank of the item is bound.
            values << MachineCodeOfItem(query.machineItem);
        }
        if (query.byRange) {
            sql += QStringLiteral(" AND 票据入库单.起始编号 = ? AND 票据入库单.终止编号 = ?");
            values << query.rangeStart << query.rangeEnd;
        }
        if (query.byState) {
            if (query.state == StockInTexts::TaxCancelled) {
                // TaxCancelled is searched as the stored WrittenOff state plus a tax-cancel date,
                // matching how listCells shows it.
                sql += QStringLiteral(" AND 票据入库单.状态 = ? AND 票据入库单.税务注销日期 IS NOT NULL");
                values << StockInTexts::WrittenOff;
            } else {
                sql += QStringLiteral(" AND 票据入库单.状态 = ?");
                values << query.state;
            }
        }
    }
    sql += orderBy(dialect, query.sortOption);

    RowReader q(db, sql);
    // The values are bound in the order their placeholders were added to sql.
    for (const QVariant &v : values)
        q.bind(v);
    q.exec();
    // Listing by type shows the chosen type's name; by bill number, each book's own.
    const QString typeName = query.byBillNumber ? QString() : query.typeName;
    // A book's texts are made when the list first paints or reads its row; the widths are noted as the rows are read.
    result.rows = ReadListRows<ListDates>(
        q, BookListColumns::Count_,
        [typeName](const ListRow &row, RowCells &out, ListDates &dates) {
            // The grid's row number counts from 1: the first row read shows 1.
            listCells(row, out, dates, row.row() + 1, typeName);
        },
        widths);
    return result;
}

std::optional<QStringList> LoadBookListRow(const QSqlDatabase &db, const QString &bookNumber, const QString &typeName,
                                           int rowNumber)
{
    // Reads one book with the same columns as the list, so its row can be shown again in place
    // after an edit.
    RowReader q(db, kListColumns + QStringLiteral("'' AS 票据类型, 票据入库单.ID FROM 票据入库单") + kLatestIssueJoin
                        + QStringLiteral(" WHERE 票据入库单.入库单编号 = ?"));
    q.bind(bookNumber);
    q.exec();
    const GridRows rows = ReadListRows<ListDates>(
        q, BookListColumns::Count_,
        [typeName, rowNumber](const ListRow &row, RowCells &out, ListDates &dates) {
            listCells(row, out, dates, rowNumber, typeName);
        },
        nullptr, 0);
    // A book that no longer exists gives nullopt. When two issues share the latest date, only the
    // first row read is used.
    if (rows.rows() == 0)
        return std::nullopt;
    return rows.row(0);
}

// ---------------------------------------------------------------------------------------------------------------
// The book editor

std::optional<QString> ComputeEndNumber(const QString &countText, const QString &startText)
{
    if (startText.isEmpty())
        return std::nullopt;
    const QString start = leadingDigits(startText);
    if (start.isEmpty())
        return std::nullopt;
    const QString countDigits = withoutLeadingZeros(leadingDigits(countText));
    // A count of more than 18 digits gives no result and is not converted.
    if (countDigits.size() > 18)
        return std::nullopt;
    const quint64 count = countDigits.isEmpty() ? 0 : countDigits.toULongLong();
    // The width is the typed start's full length, capped at 69, so the end keeps the start's
    // zero-padding.
    const int width = int(qMin<qsizetype>(startText.size(), 69));
    // A count of 0 gives the number just before start: "00000010" gives "00000009". Otherwise
    // start + count - 1 is used, so "00000001" with count 50 gives "00000050".
    if (count == 0) {
        const std::optional<QString> before = DigitText::decrement(start);
        if (!before)
            return std::nullopt;
        return DigitText::padded(withoutLeadingZeros(*before), width);
    }
    return DigitText::padded(withoutLeadingZeros(DigitText::add(start, count - 1)), width);
}

QString ProposeStartNumber(const QString &endText)
{
    // An end of "00000050" proposes "00000051". Without digits in the end text the proposal is
    // "00000001".
    const QString end = withoutLeadingZeros(leadingDigits(endText));
    if (end.isEmpty())
        return QStringLiteral("00000001");
    return DigitText::padded(DigitText::add(end, 1), 8);
}

QString ProposeTypedBookNumber(const QSqlDatabase &db)
{
    // This is only a proposal and its existence is not checked. Typed books are stored with a NULL
    // 流水号, so a typed book does not move this proposal on.
    SqlQuery q(db, QStringLiteral("SELECT MAX(流水号) FROM 票据入库单"));
    q.exec();
    const qint64 serial = (q.first() && !q.value(0).isNull()) ? q.value(0).toLongLong() + 1 : 1;
    return QStringLiteral("%1").arg(serial, 8, 10, QLatin1Char('0'));
}

std::optional<StockInRefusal> CheckEditorEntries(bool automaticNumber, const QString &typedNumber, const QString &start,
                                                 const QString &end)
{
    // The order of these checks decides which field the editor focuses when several are empty.
    if (!automaticNumber && typedNumber.isEmpty())
        return refusal(QStringLiteral("请输入入库单编号"), EditorField::BookNumber, true);
    if (start.isEmpty())
        return refusal(QStringLiteral("请输入起始编号"), EditorField::Start, true);
    if (end.isEmpty())
        return refusal(QStringLiteral("请输入终止编号"), EditorField::End, true);
    return std::nullopt;
}

StockInOutcome StockInBook(const QSqlDatabase &db, const NewBook &book, const QDateTime &now)
{
    StockInOutcome out;
    out.refusal = CheckEditorEntries(book.automaticNumber, book.typedNumber, book.start, book.end);
    if (out.refusal)
        return out;
    // A tax-control type needs a machine. A machine code given with any other type is dropped
    // below and not stored.
    if (book.type.taxControl && book.machineCode.isEmpty()) {
        out.refusal = refusal(QStringLiteral("请选择对应的税控机"), EditorField::Machine);
        return out;
    }
    const auto range = checkRange(book.countText, book.start, book.end);
    if (const auto *r = std::get_if<StockInRefusal>(&range)) {
        out.refusal = *r;
        return out;
    }
    const qint64 bills = std::get<qint64>(range);
    const QString machine = book.type.taxControl ? book.machineCode : QString();
    // The machine is checked against the group before anything is written, so a refused machine
    // leaves the database untouched.
    if (!machine.isEmpty() && !machineServesGroup(db, machine, book.groupId, now)) {
        out.refusal = refusal(QStringLiteral("请选择对应的税控机"), EditorField::Machine);
        return out;
    }

    // The outer Transaction covers the header row and its blank bills, so a failure in either
    // leaves neither.
    Transaction tx(db);
    if (book.automaticNumber) {
        AutoBookNumber number = NextAutoBookNumber(db, now.date());
        for (int attempt = 0;; ++attempt) {
            try {
                // Each attempt gets its own inner Transaction, so a failed insert is confined to
                // that attempt while the outer one continues.
                Transaction row(db);
                insertBookRow(db, book, number.number, number.serial, bills, machine);
                row.commit();
                break;
            } catch (const DbError &e) {
                // With attempt counting from 0, up to 51 inserts are tried before the
                // duplicate-key DbError is passed on.
                if (!e.isUniqueViolation() || attempt >= kNumberRetries)
                    throw;
                // Another copy took the number since it was looked up: go on with the next free one.
                do {
                    ++number.serial;
                    number.number = FormatAutoBookNumber(now.date().year(), number.serial);
                } while (BookNumberExists(db, number.number));
            }
        }
        out.bookNumber = number.number;
        out.serial = number.serial;
    } else {
        const QString taken = book.typedNumber + QStringLiteral("入库单编号已经存在，请输入新的编号");
        // A typed number is checked twice: by lookup here, and by the duplicate-key error at the
        // insert if another copy takes it in between. Both give the same refusal with the text
        // selected.
        if (BookNumberExists(db, book.typedNumber)) {
            out.refusal = refusal(taken, EditorField::BookNumber, false, true);
            return out;
        }
        try {
            Transaction row(db);
            insertBookRow(db, book, book.typedNumber, QVariant(QMetaType::fromType<qint64>()), bills, machine);
            row.commit();
        } catch (const DbError &e) {
            if (!e.isUniqueViolation())
                throw;
            out.refusal = refusal(taken, EditorField::BookNumber, false, true);
            return out;
        }
        out.bookNumber = book.typedNumber;
    }
    // The bills are made from start with the start's own length as their width, after the header
    // row exists.
    BlankBillWriter(db).insert(out.bookNumber, book.start, bills, int(book.start.size()), billAmount(book.type));
    tx.commit();
    out.billCount = bills;
    return out;
}

StockInOutcome UpdateBook(const QSqlDatabase &db, const BookEdit &edit)
{
    StockInOutcome out;
    out.bookNumber = edit.bookNumber;
    // There is no separate empty-field check here: checkRange refuses an empty start or end
    // itself.
    const auto range = checkRange(edit.countText, edit.start, edit.end);
    if (const auto *r = std::get_if<StockInRefusal>(&range)) {
        out.refusal = *r;
        return out;
    }
    const qint64 bills = std::get<qint64>(range);

    Transaction tx(db);
    SqlQuery stored(db);
    stored.exec(QStringLiteral("SELECT 起始编号, 终止编号, 票据类型编号 FROM 票据入库单 WHERE 入库单编号 = ?"),
                {edit.bookNumber});
    // Refusals after this point return with the Transaction uncommitted, and nothing has been
    // changed yet.
    if (!stored.first()) {
        out.refusal = refusal(QStringLiteral("未找到票据本") + edit.bookNumber, EditorField::None);
        return out;
    }
    const QString oldStart = stored.text(0), oldEnd = stored.text(1), oldType = stored.text(2);
    // Only a book that could still be deleted may be changed: in stock, unused, never issued and
    // with no bill touched.
    if (!CheckBookDeletable(db, edit.bookNumber).deletable) {
        out.refusal =
            refusal(QStringLiteral("票据本【") + edit.bookNumber + QStringLiteral(" 】已领用或者已经使用，不能修改!"),
                    EditorField::None);
        return out;
    }
    SqlQuery q(db);
    q.exec(QStringLiteral(
               "UPDATE 票据入库单 SET 票据类型编号 = ?, 份数 = ?, 起始编号 = ?, 终止编号 = ?, 入库时间 = ?, 备注 = ?"
               " WHERE 入库单编号 = ?"),
           {edit.type.code, bills, edit.start, edit.end, edit.stockInDate, textOrNull(edit.remark), edit.bookNumber});
    // The bills follow the header: a new range or type makes the (all blank) bills anew.
    if (oldStart != edit.start || oldEnd != edit.end || oldType.compare(edit.type.code, Qt::CaseInsensitive) != 0) {
        q.exec(QStringLiteral("DELETE FROM 票据 WHERE 入库单编号 = ?"), {edit.bookNumber});
        BlankBillWriter(db).insert(edit.bookNumber, edit.start, bills, int(edit.start.size()), billAmount(edit.type));
    }
    tx.commit();
    out.billCount = bills;
    return out;
}

// ---------------------------------------------------------------------------------------------------------------
// Deletion

BookDeletability CheckBookDeletable(const QSqlDatabase &db, const QString &bookNumber)
{
    BookDeletability d;
    const Dialect dialect = dialectOf(db);
    SqlQuery q(db);
    q.exec(QStringLiteral("SELECT 状态, 使用 FROM 票据入库单 WHERE 入库单编号 = ?"), {bookNumber});
    // A missing book returns with exists and deletable both false.
    if (!q.first())
        return d;
    d.exists = true;
    const bool inStock = q.text(0) == StockInTexts::InStock;
    const bool used = Db::toBool(q.value(1));

    SqlQuery lines(db);
    lines.exec(QStringLiteral("SELECT COUNT(*), MAX(票据领用记录.领用日期) FROM 票据领用清单 LEFT JOIN 票据领用记录"
                              " ON 票据领用记录.票据领用记录编号 = 票据领用清单.领用记录编号"
                              " WHERE 票据领用清单.入库单编号 = ?"),
               {bookNumber});
    // Any line ever written for the book counts as issued, even one already returned or written
    // off. The latest record date is reported for the refusal.
    const bool issued = lines.first() && lines.value(0).toLongLong() > 0;
    if (issued)
        d.issueDate = ListDateText(lines.value(1));

    SqlQuery bills(db);
    // Asks for at most one bill that has been invoiced, voided or written off. The dialect puts
    // the row limit either before the column or at the end.
    bills.exec(QStringLiteral("SELECT ") + dialect.top(1)
                   + QStringLiteral("1 FROM 票据 WHERE 入库单编号 = ? AND (开票日期 IS NOT NULL OR 作废日期 IS NOT NULL"
                                    " OR 核销日期 IS NOT NULL)")
                   + dialect.limit(1),
               {bookNumber});
    const bool billTouched = bills.first();
    d.deletable = inStock && !used && !issued && !billTouched;
    return d;
}

static bool deleteOne(const QSqlDatabase &db, const QString &bookNumber, DeletionOutcome &out)
{
    const BookDeletability d = CheckBookDeletable(db, bookNumber);
    // A book that no longer exists is passed over and does not stop the deletion.
    if (!d.exists)
        return true;
    if (!d.deletable) {
        out.refusedBook = bookNumber;
        out.refusedIssueDate = d.issueDate;
        return false;
    }
    SqlQuery q(db);
    // The bills are deleted before the book's header row.
    q.exec(QStringLiteral("DELETE FROM 票据 WHERE 入库单编号 = ?"), {bookNumber});
    q.exec(QStringLiteral("DELETE FROM 票据入库单 WHERE 入库单编号 = ?"), {bookNumber});
    return true;
}

DeletionOutcome DeleteBooks(const QSqlDatabase &db, const QStringList &bookNumbers)
{
    DeletionOutcome out;
    Transaction tx(db);
    // The first refused book stops the loop with the Transaction uncommitted, so no book of the
    // list is deleted. An empty list commits and reports deleted.
    for (const QString &book : bookNumbers)
        if (!deleteOne(db, book, out))
            return out;
    tx.commit();
    out.deleted = true;
    return out;
}

// ---------------------------------------------------------------------------------------------------------------
// Direct issue

DirectIssueOutcome DirectIssueBook(const QSqlDatabase &db, const DirectIssue &issue, const QDateTime &now)
{
    DirectIssueOutcome out;
    const QString noDepartment = QStringLiteral("没有设置使用单位，不能作领用处理？");
    // A missing machine code gets the same message as a machine without a department.
    if (issue.machineCode.isEmpty()) {
        out.message = noDepartment;
        return out;
    }
    Transaction tx(db);
    // The machine and the book are both checked inside the transaction that writes the issue.
    const std::optional<TaxControlMachine> machine = FindValidMachine(db, issue.machineCode, now);
    if (!machine || machine->department.isEmpty()) {
        out.message = noDepartment;
        return out;
    }
    SqlQuery book(db);
    book.exec(QStringLiteral("SELECT 状态 FROM 票据入库单 WHERE 入库单编号 = ?"), {issue.bookNumber});
    if (!book.first() || book.text(0) != StockInTexts::InStock) {
        out.message = QStringLiteral("票据本【") + issue.bookNumber + QStringLiteral(" 】不在库，不能作领用处理");
        return out;
    }

    // The record and its line, numbered "PL-" + serial inside this transaction by the issue records' writer.
    IssueRecord record;
    record.issueDate = QDateTime(issue.issueDate, QTime(0, 0));
    record.departmentCode = machine->department;
    record.recipientCode = StockInTexts::DirectIssueRecipient;
    IssueLine line;
    line.bookNumber = issue.bookNumber;
    line.billCount = int(issue.count);
    line.firstNumber = issue.start;
    // A DbError from the writer leaves this function with the Transaction uncommitted.
    const IssueRecord stored = WriteIssueRecord(db, record, {line}, IssueNumbering::Automatic);
    out.recordNumber = stored.number;
    out.serial = stored.serial;
    out.department = machine->department;

    SqlQuery q(db);
    // The update repeats the InStock condition, so it changes the book only while it is still in
    // stock.
    q.exec(QStringLiteral("UPDATE 票据入库单 SET 状态 = ? WHERE 入库单编号 = ? AND 状态 = ?"),
           {StockInTexts::Issued, issue.bookNumber, StockInTexts::InStock});
    tx.commit();
    out.issued = true;
    return out;
}
