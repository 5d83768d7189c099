#include "BillIssue.h"

#include "FlexGrid.h"
#include "RowReader.h"
#include "StockIn.h"

#include <algorithm>
#include <limits>
#include <utility>

// ---------------------------------------------------------------------------------------------------------------
// Books that can be issued

QString IssueTypeName(const QList<CombinedBillType> &groupTypes, const QString &code)
{
    for (const CombinedBillType &t : groupTypes)
        if (t.code.compare(code, Qt::CaseSensitive) == 0)
            return t.name;
    return {};
}

static const QString kAvailable =
    QStringLiteral("p.开票部门编号 IS NULL AND p.开票日期 IS NULL AND p.作废日期 IS NULL");

// The codes of the custom formats that list their books: for one type only those managed as bills.
static QString customFormatCodes(const IssueBookFilter &filter)
{
    return QStringLiteral("SELECT 编号字 FROM 票据自定义格式")
           + (filter.typeCode ? QStringLiteral(" WHERE 票据管理 = 1") : QString());
}

IssueBookListQuery IssueBookListSql(const QSqlDatabase &db, const IssueBookFilter &filter)
{
    const Dialect dialect = dialectOf(db);
    // The books of the group in stock, of the chosen type (and machine); "all" takes every type.
    auto bookConditions = [&filter, &dialect](const QString &alias, QList<QVariant> &values) {
        QString sql = alias + QStringLiteral(".状态 = ") + dialect.text(QStringLiteral("在库"))
                      + QStringLiteral(" AND ") + alias + QStringLiteral(".管理人ID = ?");
        values << filter.groupId;
        if (filter.typeCode) {
            sql += QStringLiteral(" AND ") + alias + QStringLiteral(".票据类型编号 = ?");
            values << *filter.typeCode;
            if (filter.taxControl) {
                sql += QStringLiteral(" AND ") + alias + QStringLiteral(".税控机编号 = ?");
                values << filter.machineCode;
            }
        }
        return sql;
    };
    IssueBookListQuery q;
    // A bill type of the book (for "all" only the types without tax control) gives the book with its 定额; a
    // custom format (for one type only one managed as bills) gives it with 定额 0 (see LoadIssueBooks).
    QString types = QStringLiteral(" LEFT JOIN 票据类型 t ON t.票据类型代号 = b.票据类型编号");
    if (!filter.typeCode)
        types += QStringLiteral(" AND t.税控 = 0");
    const QString listed = QStringLiteral(" AND (t.票据类型代号 IS NOT NULL OR b.票据类型编号 IN (")
                           + customFormatCodes(filter) + QStringLiteral("))");
    const QString counts =
        QStringLiteral("COUNT(p.ID) AS 剩余份数, MIN(p.票据编号) AS 最小编号, SUM(p.金额) AS 票面值, MIN(")
        + dialect.length(QStringLiteral("p.票据编号")) + QStringLiteral(") AS 最短, MAX(")
        + dialect.length(QStringLiteral("p.票据编号")) + QStringLiteral(") AS 最长");
    // The available bills are counted only for those books, reached book by book through the index of available
    // bills (the cross join keeps that order), never by aggregating the whole bill table. The shortest and
    // longest number tell whether the text minimum is the numeric one (numbers of one length) or not.
    if (dialect.kind() == DbKind::SQLite) {
        // The embedded database counts them as it goes through the books in their order, each book's type looked
        // up once before its bills (a custom format only for a book of no type of the list), and takes the book's
        // own values from its one row (a book number is unique): no list of counts is kept and joined again, and
        // nothing is sorted.
        q.sql = QStringLiteral("SELECT b.入库单编号, b.票据类型编号, b.起始编号, b.终止编号, b.入库时间,"
                               " t.票据类型代号, t.定额, ")
                + counts + QStringLiteral(" FROM 票据入库单 b") + types
                + QStringLiteral(" CROSS JOIN 票据 p WHERE p.入库单编号 = b.入库单编号 AND ")
                + bookConditions(QStringLiteral("b"), q.values) + QStringLiteral(" AND ") + kAvailable + listed
                + QStringLiteral(" GROUP BY b.入库单编号 ORDER BY b.入库单编号");
        return q;
    }
    q.sql = QStringLiteral(
                "SELECT b.入库单编号, b.票据类型编号, b.起始编号, b.终止编号, b.入库时间, t.票据类型代号, t.定额,"
                " A.剩余份数, A.最小编号, A.票面值, A.最短, A.最长 FROM 票据入库单 b INNER JOIN"
                " (SELECT k.入库单编号 AS 入库单编号, ")
            + counts + QStringLiteral(" FROM 票据入库单 k CROSS JOIN 票据 p WHERE p.入库单编号 = k.入库单编号 AND ")
            + bookConditions(QStringLiteral("k"), q.values) + QStringLiteral(" AND ") + kAvailable
            + QStringLiteral(" GROUP BY k.入库单编号) A ON A.入库单编号 = b.入库单编号") + types
            + QStringLiteral(" WHERE ") + bookConditions(QStringLiteral("b"), q.values) + listed
            + QStringLiteral(" ORDER BY b.入库单编号");
    return q;
}

// ---------------------------------------------------------------------------------------------------------------
// The books of a list as read

IssueBookList::IssueBookList() : m_rows(std::make_shared<Rows>())
{
}

IssueBookList::Rows &IssueBookList::own()
{
    if (m_rows.use_count() > 1)
        m_rows = std::make_shared<Rows>(*m_rows);
    return *m_rows;
}

QByteArrayView IssueBookList::text(const Entry &e, Text t) const
{
    qsizetype at = e.at;
    for (int i = 0; i < t; ++i)
        at += e.size[i];
    return QByteArrayView(m_rows->texts.data() + at, e.size[t]);
}

void IssueBookList::Rows::keep(Entry &e, Text t, QStringView text)
{
    // Kept as UTF-8: the numbers and dates of a list are ASCII, a byte a character.
    QVarLengthArray<char, 128> ascii;
    QByteArray other;
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            other = text.toUtf8();
            break;
        }
        ascii.append(char(c.unicode()));
    }
    QByteArrayView k = other.isNull() ? QByteArrayView(ascii.constData(), ascii.size()) : QByteArrayView(other);
    if (k.size() > std::numeric_limits<quint16>::max()) {
        // As far as a kept text can be long, never in the middle of a character.
        qsizetype n = std::numeric_limits<quint16>::max();
        while (n > 0 && (static_cast<unsigned char>(k[n]) & 0xC0) == 0x80)
            --n;
        k = k.first(n);
    }
    if (t == Number)
        e.at = qint64(texts.size());
    std::copy_n(k.data(), k.size(), texts.extend(size_t(k.size())));
    e.size[t] = quint16(k.size());
}

int IssueBookList::typeOf(Rows &rows, const QString &code, const QString &name)
{
    for (qsizetype i = rows.typeCodes.size() - 1; i >= 0; --i)
        if (rows.typeCodes.at(i) == code && rows.typeNames.at(i) == name)
            return int(i);
    rows.typeCodes << code;
    rows.typeNames << name;
    return int(rows.typeCodes.size() - 1);
}

IssueBook IssueBookList::book(int i) const
{
    const Entry &e = m_rows->entries.at(size_t(i));
    IssueBook b;
    b.typeCode = m_rows->typeCodes.at(e.type);
    b.typeName = m_rows->typeNames.at(e.type);
    b.bookNumber = QString::fromUtf8(text(e, Number));
    b.stockInTime = QString::fromUtf8(text(e, Day));
    b.firstNumber = QString::fromUtf8(text(e, First));
    b.lastNumber = QString::fromUtf8(text(e, Last));
    b.availableCount = e.available;
    b.firstAvailable = QString::fromUtf8(text(e, FirstAvailable));
    b.amount = amount(i);
    b.fixedDenomination = e.fixed;
    return b;
}

QList<IssueBook> IssueBookList::books() const
{
    QList<IssueBook> out;
    out.reserve(size());
    for (int i = 0; i < size(); ++i)
        out << book(i);
    return out;
}

std::optional<Money> IssueBookList::amount(int i) const
{
    const Entry &e = m_rows->entries.at(size_t(i));
    if (!e.hasAmount)
        return std::nullopt;
    return Money::fromUnits(e.amount);
}

void IssueBookList::append(const IssueBook &b)
{
    Rows &rows = own();
    Entry e;
    const QStringView texts[Texts] = {b.bookNumber, b.firstNumber, b.lastNumber, b.firstAvailable, b.stockInTime};
    for (int t = 0; t < Texts; ++t)
        rows.keep(e, Text(t), texts[t]);
    e.available = b.availableCount;
    e.fixed = b.fixedDenomination;
    e.type = typeOf(rows, b.typeCode, b.typeName);
    e.hasAmount = b.amount.has_value();
    e.amount = b.amount.value_or(Money()).units();
    rows.entries.push_back(e);
}

void IssueBookList::moveFlagged(const QList<bool> &flags, IssueBookList &to)
{
    std::vector<int> moved;
    for (int i = 0; i < size(); ++i)
        if (i < flags.size() && flags.at(i))
            moved.push_back(i);
    if (moved.empty())
        return;
    for (const int i : moved)
        to.append(book(i));
    Rows &rows = own();
    size_t kept = 0;
    for (size_t i = 0, m = 0; i < rows.entries.size(); ++i) {
        if (m < moved.size() && size_t(moved[m]) == i) {
            ++m;
            continue;
        }
        rows.entries[kept++] = rows.entries[i];
    }
    rows.entries.resize(kept);
}

void IssueBookList::cells(int i, bool withMark, RowCells &out) const
{
    const Entry &e = m_rows->entries[size_t(i)];
    int c = 0;
    out.number(c++, i + 1);
    if (withMark)
        out.text(c++, QString()); // the mark, written when the book is marked
    out.text(c++, m_rows->typeNames.at(e.type));
    const auto kept = [&](ScratchText &t, Text which) -> ScratchText & {
        const QByteArrayView bytes = text(e, which);
        return t.appendUtf8(bytes.data(), bytes.size());
    };
    out.built(c++, [&](ScratchText &t) { kept(t, Number); });
    out.built(c++, [&](ScratchText &t) { kept(t, Day); });
    out.built(c++, [&](ScratchText &t) {
        kept(t, First).append(QLatin1StringView("-"));
        kept(t, Last);
    });
    out.text(c++, SmallNumberText(e.available));
    out.built(c++, [&](ScratchText &t) { kept(t, FirstAvailable); });
    out.built(c++, [&](ScratchText &t) {
        Money::TextRoom room;
        t.append(Money::fromUnits(e.hasAmount ? e.amount : 0).format(2, room));
    });
}

static QStringView withoutLeadingZeros(QStringView number)
{
    qsizetype i = 0;
    while (i + 1 < number.size() && number.at(i) == u'0')
        ++i;
    return number.mid(i);
}

// The smallest available number of a book whose available numbers differ in length, on the digits.
static QString smallestAvailable(const QSqlDatabase &db, const QString &book)
{
    SqlQuery q(db, QStringLiteral("SELECT p.票据编号 FROM 票据 p WHERE p.入库单编号 = ? AND ") + kAvailable);
    q.bind(book);
    q.exec();
    QList<QString> numbers;
    while (q.next())
        numbers << q.text(0);
    return DigitText::minimum(numbers);
}

IssueBookList LoadIssueBooks(const QSqlDatabase &db, const IssueBookFilter &filter,
                             const QList<CombinedBillType> &groupTypes)
{
    const IssueBookListQuery query = IssueBookListSql(db, filter);
    RowReader q(db, query.sql);
    for (const QVariant &v : query.values)
        q.bind(v);
    q.exec();

    using Entry = IssueBookList::Entry;
    IssueBookList out;
    IssueBookList::Rows &rows = out.own();
    const ListRow row(q);
    ScratchText shown;
    QString typeCode; // the type read last, and its place among the list's types
    int lastType = -1;
    // Books whose available numbers differ in length: their entry, and their number.
    std::vector<std::pair<size_t, QString>> mixedLengths;
    while (q.next()) {
        Entry e;
        row.appendText(0, shown.clear());
        rows.keep(e, IssueBookList::Number, shown.view());
        row.appendText(2, shown.clear());
        rows.keep(e, IssueBookList::First, shown.view());
        row.appendText(3, shown.clear());
        rows.keep(e, IssueBookList::Last, shown.view());
        // Numbers of one length: the list's own smallest. Otherwise compared on the digits once the list is read
        // (the connection serves one statement at a time).
        if (q.integer(10) == q.integer(11)) {
            row.appendText(8, shown.clear());
            rows.keep(e, IssueBookList::FirstAvailable, withoutLeadingZeros(shown.view()));
        } else {
            rows.keep(e, IssueBookList::FirstAvailable, {});
            mixedLengths.emplace_back(rows.entries.size(), q.text(0));
        }
        // Shown as the date of the stock-in, as the lists and the printed issue list give it: a date stored as this
        // program stores them straight from its digits.
        row.appendText(4, shown.clear());
        const QStringView stored = shown.view().trimmed();
        if (q.isNull(4))
            rows.keep(e, IssueBookList::Day, {});
        else if (IsStoredDateText(stored))
            rows.keep(e, IssueBookList::Day, stored.first(10));
        else
            rows.keep(e, IssueBookList::Day, ListDateText(q.value(4)));
        const QString &code = q.textRef(1);
        if (lastType < 0 || code != typeCode) {
            typeCode = code;
            lastType = IssueBookList::typeOf(rows, code, IssueTypeName(groupTypes, code));
        }
        e.type = lastType;
        e.available = int(q.integer(7));
        if (!q.isNull(9)) {
            e.hasAmount = true;
            e.amount = Money::fromVariant(q.value(9)).units();
        }
        // A book of one of the list's bill types has its 定额; any other is listed by its custom format, with 0.
        e.fixed = q.isNull(5) ? 0 : int(q.integer(6));
        rows.entries.push_back(e);
    }
    for (const auto &[at, book] : mixedLengths) {
        // Its texts again, with the smallest number, after the others.
        Entry &e = rows.entries[at];
        QString texts[IssueBookList::Texts];
        for (int t = 0; t < IssueBookList::Texts; ++t)
            texts[t] = QString::fromUtf8(out.text(e, IssueBookList::Text(t)));
        texts[IssueBookList::FirstAvailable] = withoutLeadingZeros(smallestAvailable(db, book)).toString();
        for (int t = 0; t < IssueBookList::Texts; ++t)
            rows.keep(e, IssueBookList::Text(t), texts[t]);
    }
    // The two kinds of type are one list without duplicates: a book of a fixed-denomination type whose code is a
    // custom format's as well is listed by both, the custom format's (定额 0) first.
    enum Custom : char { Unknown, No, Yes };
    std::vector<Custom> alsoCustom(size_t(rows.typeCodes.size()), Unknown);
    bool any = false;
    for (const Entry &e : rows.entries) {
        if (e.fixed == 0 || alsoCustom[size_t(e.type)] != Unknown)
            continue;
        SqlQuery custom(db, QStringLiteral("SELECT COUNT(*) FROM (") + customFormatCodes(filter)
                                + QStringLiteral(") f WHERE f.编号字 = ?"));
        custom.bind(rows.typeCodes.at(e.type));
        custom.exec();
        alsoCustom[size_t(e.type)] = custom.next() && custom.value(0).toInt() > 0 ? Yes : No;
        any = any || alsoCustom[size_t(e.type)] == Yes;
    }
    if (any) {
        std::deque<Entry> both;
        for (const Entry &e : rows.entries) {
            if (e.fixed != 0 && alsoCustom[size_t(e.type)] == Yes) {
                both.push_back(e);
                both.back().fixed = 0;
            }
            both.push_back(e);
        }
        rows.entries.swap(both);
    }
    return out;
}

GridRows IssueBookGridRows(const IssueBookList &books, bool withMark, ListWidths *widths)
{
    return DeferredListRows(
        withMark ? 9 : 8, books.size(), [books, withMark](int row, RowCells &out) { books.cells(row, withMark, out); },
        widths);
}

// ---------------------------------------------------------------------------------------------------------------
// Marking and the issue list

void IssueLists::setBooks(const IssueBookList &books)
{
    m_books = books;
    m_marks = QList<bool>(books.size(), false);
    m_anchor = 0;
}

void IssueLists::clearMarks()
{
    m_marks.fill(false);
}

bool IssueLists::mouseUp(int button, int modifiers, int currentRow, int selectionEnd)
{
    const int n = m_books.size();
    if (n == 0)
        return false;
    if (button == IssueRightButton) {
        clearMarks(); // the anchor and the boxes stay
        return false;
    }
    if (button != IssueLeftButton && button != IssueMiddleButton)
        return false;
    if (modifiers != 0) {
        if (m_anchor > n)
            m_anchor = 0; // an anchor behind the last row counts as none
        const int target = std::clamp(selectionEnd, 1, n);
        if (m_anchor > target) {
            for (int r = m_anchor - 1; r >= target; --r)
                m_marks[r - 1] = true;
        } else {
            for (int r = m_anchor + 1; r <= target; ++r)
                m_marks[r - 1] = true;
        }
        return true;
    }
    if (currentRow < 1 || currentRow > n)
        return false;
    bool &mark = m_marks[currentRow - 1];
    mark = !mark;
    m_anchor = mark ? currentRow : 0;
    return true;
}

bool IssueLists::moveMarked()
{
    if (!m_marks.contains(true))
        return false;
    m_books.moveFlagged(m_marks, m_issue);
    m_marks = QList<bool>(m_books.size(), false);
    m_anchor = 0; // rows left the list: the anchor no longer names the row it was set on
    return true;
}

bool IssueLists::moveBack(int row)
{
    if (row < 1 || row > m_issue.size())
        return false;
    QList<bool> flags(m_issue.size(), false);
    flags[row - 1] = true;
    m_issue.moveFlagged(flags, m_books);
    m_marks.append(false);
    return true;
}

int IssueLists::markedCount() const
{
    return int(m_marks.count(true));
}

Money IssueLists::markedTotal() const
{
    Money sum;
    for (int i = 0; i < m_books.size(); ++i)
        if (m_marks.at(i))
            sum += m_books.amount(i).value_or(Money());
    return sum;
}

Money IssueLists::issueTotal() const
{
    Money sum;
    for (int i = 0; i < m_issue.size(); ++i)
        sum += m_issue.amount(i).value_or(Money());
    return sum;
}

// ---------------------------------------------------------------------------------------------------------------
// Issuing

std::optional<QString> IssueDepartmentCodeFromBox(const QString &box)
{
    const QString text = box.trimmed();
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    if (blank < 0)
        return std::nullopt;
    return text.left(blank);
}

QString IssueBookNotInStockMessage(const QString &book)
{
    return QStringLiteral("票据本【%1】已不是在库状态（可能已被领用），本次领用没有保存，请重新选择票据本。").arg(book);
}

QList<IssueBook> IssuedBooks(const QList<IssueBook> &books)
{
    QList<IssueBook> out;
    for (const IssueBook &b : books)
        if (!b.typeName.isEmpty())
            out.append(b);
    return out;
}

IssueRecord IssueBooks(const QSqlDatabase &db, const IssueRequest &request)
{
    const QList<IssueBook> books = IssuedBooks(request.books);

    IssueRecord record;
    record.number = request.numbering == IssueNumbering::Typed ? request.typedNumber : QString();
    record.groupId = request.groupId;
    record.issueDate = request.issueDate;
    record.departmentCode = request.departmentCode;
    record.recipientCode = request.recipientCode;
    record.faceValueTotal = Money(); // the total of the lines, "0.00" when they have none
    record.writeOffAtIssue = request.writeOffAtIssue;

    QList<IssueLine> lines;
    lines.reserve(books.size());
    for (const IssueBook &b : books) {
        IssueLine line;
        line.bookNumber = b.bookNumber;
        line.billCount = b.availableCount;
        line.firstNumber = b.firstAvailable;
        line.amount = b.amount.value_or(Money());
        lines.append(line);
    }

    Transaction tx(db);
    const IssueRecord stored = WriteIssueRecord(db, record, lines, request.numbering);

    SqlQuery toIssued(db);
    const Dialect dialect = dialectOf(db);
    toIssued.prepare(QStringLiteral("UPDATE 票据入库单 SET 状态 = ") + dialect.text(QStringLiteral("领用"))
                     + QStringLiteral(" WHERE 入库单编号 = ? AND 状态 = ") + dialect.text(QStringLiteral("在库")));
    for (const IssueBook &b : books) {
        toIssued.bind(b.bookNumber);
        toIssued.exec();
        if (toIssued.numRowsAffected() != 1)
            throw IssueBookNotInStock(b.bookNumber);
    }

    if (request.writeOffAtIssue) {
        // Only the bills still unused and not voided: a book that came back to stock keeps the dates of the
        // bills it used and its voided bills stay void.
        SqlQuery stamp(db);
        stamp.prepare(
            QStringLiteral("UPDATE 票据 SET 开票日期 = ?, 收款日期 = ?, 开票部门编号 = ? WHERE 入库单编号 = ?"
                           " AND 开票部门编号 IS NULL AND 开票日期 IS NULL AND 作废日期 IS NULL AND 核销日期 IS NULL"));
        for (const IssueBook &b : books) {
            if (b.fixedDenomination == 0)
                continue;
            stamp.bind(request.today).bind(request.today).bind(request.departmentCode).bind(b.bookNumber);
            stamp.exec();
        }
    }
    tx.commit();
    return stored;
}
