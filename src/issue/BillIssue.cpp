#include "BillIssue.h"

#include "FlexGrid.h"
#include "RowReader.h"
#include "StockIn.h"

#include <QHash>
#include <QSet>
#include <algorithm>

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
    // The available bills are counted only for those books, reached book by book through the index of available
    // bills (the cross join keeps that order), never by aggregating the whole bill table. The shortest and
    // longest number tell whether the text minimum is the numeric one (numbers of one length) or not.
    q.sql = QStringLiteral(
                "SELECT b.入库单编号, b.票据类型编号, b.起始编号, b.终止编号, b.入库时间, t.票据类型代号, t.定额,"
                " f.编号字, A.剩余份数, A.最小编号, A.票面值, A.最短, A.最长 FROM 票据入库单 b INNER JOIN"
                " (SELECT k.入库单编号 AS 入库单编号, COUNT(p.ID) AS 剩余份数, MIN(p.票据编号) AS 最小编号,"
                " SUM(p.金额) AS 票面值, MIN(")
            + dialect.length(QStringLiteral("p.票据编号")) + QStringLiteral(") AS 最短, MAX(")
            + dialect.length(QStringLiteral("p.票据编号"))
            + QStringLiteral(") AS 最长 FROM 票据入库单 k CROSS JOIN 票据 p WHERE p.入库单编号 = k.入库单编号 AND ")
            + bookConditions(QStringLiteral("k"), q.values) + QStringLiteral(" AND ") + kAvailable
            + QStringLiteral(" GROUP BY k.入库单编号) A ON A.入库单编号 = b.入库单编号");
    // A bill type of the book (for "all" only the types without tax control) gives the book with its 定额; a
    // custom format (for one type only one managed as bills) gives it with 定额 0.
    q.sql += QStringLiteral(" LEFT JOIN 票据类型 t ON t.票据类型代号 = b.票据类型编号");
    if (!filter.typeCode)
        q.sql += QStringLiteral(" AND t.税控 = 0");
    q.sql += QStringLiteral(" LEFT JOIN (SELECT DISTINCT 编号字 FROM 票据自定义格式");
    if (filter.typeCode)
        q.sql += QStringLiteral(" WHERE 票据管理 = 1");
    q.sql += QStringLiteral(") f ON f.编号字 = b.票据类型编号 WHERE ") + bookConditions(QStringLiteral("b"), q.values)
             + QStringLiteral(" AND (t.票据类型代号 IS NOT NULL OR f.编号字 IS NOT NULL) ORDER BY b.入库单编号");
    return q;
}

static QString withoutLeadingZeros(const QString &number)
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

QList<IssueBook> LoadIssueBooks(const QSqlDatabase &db, const IssueBookFilter &filter,
                                const QList<CombinedBillType> &groupTypes)
{
    const IssueBookListQuery query = IssueBookListSql(db, filter);
    RowReader q(db, query.sql);
    for (const QVariant &v : query.values)
        q.bind(v);
    q.exec();

    QList<IssueBook> out;
    QHash<QString, QString> names;
    QList<int> fixedValues; // the 定额 values the current book is listed with
    IssueBook current;
    bool started = false;
    QSet<QString> mixedLengths; // books whose available numbers differ in length
    auto flush = [&]() {
        std::sort(fixedValues.begin(), fixedValues.end());
        for (int fixed : fixedValues) {
            current.fixedDenomination = fixed;
            out.append(current);
        }
        fixedValues.clear();
    };
    while (q.next()) {
        const QString book = q.text(0);
        if (!started || book != current.bookNumber) {
            flush();
            started = true;
            current = IssueBook();
            current.bookNumber = book;
            current.typeCode = q.text(1);
            auto name = names.constFind(current.typeCode);
            if (name == names.constEnd())
                name = names.insert(current.typeCode, IssueTypeName(groupTypes, current.typeCode));
            current.typeName = *name;
            current.firstNumber = q.text(2);
            current.lastNumber = q.text(3);
            // Shown as the date of the stock-in, as the lists and the printed issue list give it.
            current.stockInTime = ListDateText(q.value(4));
            current.availableCount = q.value(8).toInt();
            // Numbers of one length: the list's own smallest. Otherwise compared on the digits once the list is
            // read (the connection serves one statement at a time).
            if (q.value(11) == q.value(12))
                current.firstAvailable = withoutLeadingZeros(q.text(9));
            else
                mixedLengths.insert(book);
            if (!q.value(10).isNull())
                current.amount = Money::fromVariant(q.value(10));
        }
        // The two kinds of type are one list without duplicates: a book listed by both with the same 定额 once.
        auto addFixed = [&fixedValues](int v) {
            if (!fixedValues.contains(v))
                fixedValues.append(v);
        };
        if (!q.value(5).isNull())
            addFixed(q.value(6).isNull() ? 0 : q.value(6).toInt());
        if (!q.value(7).isNull())
            addFixed(0);
    }
    flush();
    if (!mixedLengths.isEmpty()) {
        QHash<QString, QString> smallest;
        for (const QString &book : std::as_const(mixedLengths))
            smallest.insert(book, withoutLeadingZeros(smallestAvailable(db, book)));
        for (IssueBook &b : out) {
            const auto found = smallest.constFind(b.bookNumber);
            if (found != smallest.constEnd())
                b.firstAvailable = *found;
        }
    }
    return out;
}

namespace {

// A book's texts in the book list or the issue list, the `row`th (from 0).
void bookCells(const IssueBook &b, int row, bool withMark, RowCells &out)
{
    int c = 0;
    out.number(c++, row + 1);
    if (withMark)
        out.text(c++, QString()); // the mark, written when the book is marked
    out.text(c++, b.typeName);
    out.text(c++, b.bookNumber);
    out.text(c++, b.stockInTime);
    out.built(c++,
              [&b](ScratchText &t) { t.append(b.firstNumber).append(QLatin1StringView("-")).append(b.lastNumber); });
    out.text(c++, SmallNumberText(b.availableCount));
    out.text(c++, b.firstAvailable);
    out.built(c++, [&b](ScratchText &t) {
        Money::TextRoom room;
        t.append(b.amount.value_or(Money()).format(2, room));
    });
}

// The books' rows, their texts made from the books (shared with the list that holds them) when first read.
class IssueBookTexts final : public DeferredRowTexts {
public:
    IssueBookTexts(const QList<IssueBook> &books, bool withMark) : m_books(books), m_withMark(withMark) {}
    int cols() const override { return m_withMark ? 9 : 8; }
    void make(int row, QString *texts) const override
    {
        RowCells out(texts);
        bookCells(m_books.at(row), row, m_withMark, out);
    }

private:
    QList<IssueBook> m_books;
    bool m_withMark;
};

} // namespace

GridRows IssueBookGridRows(const QList<IssueBook> &books, bool withMark, ListWidths *widths)
{
    auto texts = std::make_shared<IssueBookTexts>(books, withMark);
    GridRows rows(texts->cols());
    if (widths) {
        RowCells::Notes notes(*widths);
        for (int i = 0; i < books.size(); ++i) {
            RowCells out(notes);
            bookCells(books.at(i), i, withMark, out);
        }
        notes.finish();
    }
    rows.addDeferredRows(int(books.size()), std::move(texts));
    return rows;
}

// ---------------------------------------------------------------------------------------------------------------
// Marking and the issue list

void IssueLists::setBooks(const QList<IssueBook> &books)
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
    const int n = int(m_books.size());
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
    bool moved = false;
    for (qsizetype i = 0; i < m_books.size();) {
        if (!m_marks.at(i)) {
            ++i;
            continue;
        }
        m_issue.append(m_books.takeAt(i));
        m_marks.removeAt(i);
        moved = true;
    }
    if (moved)
        m_anchor = 0; // rows left the list: the anchor no longer names the row it was set on
    return moved;
}

bool IssueLists::moveBack(int row)
{
    if (row < 1 || row > m_issue.size())
        return false;
    m_books.append(m_issue.takeAt(row - 1));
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
    for (qsizetype i = 0; i < m_books.size(); ++i)
        if (m_marks.at(i))
            sum += m_books.at(i).amount.value_or(Money());
    return sum;
}

Money IssueLists::issueTotal() const
{
    Money sum;
    for (const IssueBook &b : m_issue)
        sum += b.amount.value_or(Money());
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
