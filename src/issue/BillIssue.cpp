#include "BillIssue.h"

#include <QHash>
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

// One half of the listable books: the group's in-stock books of the bill types (fixedTypes) or of the custom
// formats, with their 定额.
static QString listableHalf(const IssueBookFilter &filter, bool billTypes, QList<QVariant> &values)
{
    QString sql = QStringLiteral("SELECT b.入库单编号 AS 入库单编号, b.票据类型编号 AS 票据类型编号, b.起始编号 AS 起始编号,"
                                 " b.终止编号 AS 终止编号, b.入库时间 AS 入库时间, ");
    if (billTypes)
        sql += QStringLiteral("t.定额 AS 定额 FROM 票据入库单 b INNER JOIN 票据类型 t ON b.票据类型编号 = t.票据类型代号");
    else
        sql += QStringLiteral("0 AS 定额 FROM 票据入库单 b INNER JOIN 票据自定义格式 f ON b.票据类型编号 = f.编号字");
    sql += QStringLiteral(" WHERE b.状态 = '在库' AND b.管理人ID = ?");
    values << filter.groupId;
    if (!filter.typeCode) {
        // Every non-tax-control bill type and every custom format, whatever its 票据管理.
        if (billTypes)
            sql += QStringLiteral(" AND t.税控 = 0");
        return sql;
    }
    sql += QStringLiteral(" AND b.票据类型编号 = ?");
    values << *filter.typeCode;
    if (!billTypes)
        sql += QStringLiteral(" AND f.票据管理 = 1");
    if (filter.taxControl) {
        sql += QStringLiteral(" AND b.税控机编号 = ?");
        values << filter.machineCode;
    }
    return sql;
}

IssueBookListQuery IssueBookListSql(const QSqlDatabase &db, const IssueBookFilter &filter)
{
    IssueBookListQuery q;
    const QString first = listableHalf(filter, true, q.values);
    const QString second = listableHalf(filter, false, q.values);
    // The available bills are counted only for the group's in-stock books (of the chosen type and machine),
    // reached book by book through the index of available bills (the cross join keeps that order), one row per
    // book and number length: within one length the text order of digit strings is their numeric order, so the
    // smallest of the per-length minima is the smallest number.
    QString books = QStringLiteral("k.状态 = '在库' AND k.管理人ID = ?");
    q.values << filter.groupId;
    if (filter.typeCode) {
        books += QStringLiteral(" AND k.票据类型编号 = ?");
        q.values << *filter.typeCode;
        if (filter.taxControl) {
            books += QStringLiteral(" AND k.税控机编号 = ?");
            q.values << filter.machineCode;
        }
    }
    q.sql = QStringLiteral("SELECT L.入库单编号, L.票据类型编号, L.起始编号, L.终止编号, L.入库时间, L.定额,"
                           " A.剩余份数, A.最小编号, A.票面值 FROM (") +
            first + QStringLiteral(" UNION ") + second +
            QStringLiteral(") L INNER JOIN (SELECT k.入库单编号 AS 入库单编号, COUNT(p.ID) AS 剩余份数,"
                           " MIN(p.票据编号) AS 最小编号, SUM(p.金额) AS 票面值 FROM 票据入库单 k CROSS JOIN 票据 p"
                           " WHERE p.入库单编号 = k.入库单编号 AND ") +
            books +
            QStringLiteral(" AND p.开票部门编号 IS NULL AND p.开票日期 IS NULL AND p.作废日期 IS NULL GROUP BY k.入库单编号, ") +
            dialectOf(db).length(QStringLiteral("p.票据编号")) +
            QStringLiteral(") A ON A.入库单编号 = L.入库单编号 ORDER BY L.入库单编号, L.定额");
    return q;
}

static QString withoutLeadingZeros(const QString &number)
{
    qsizetype i = 0;
    while (i + 1 < number.size() && number.at(i) == u'0')
        ++i;
    return number.mid(i);
}

QList<IssueBook> LoadIssueBooks(const QSqlDatabase &db, const IssueBookFilter &filter,
                                const QList<CombinedBillType> &groupTypes)
{
    const IssueBookListQuery query = IssueBookListSql(db, filter);
    SqlQuery q(db, query.sql);
    for (const QVariant &v : query.values)
        q.bind(v);
    q.exec();

    QList<IssueBook> out;
    QList<QString> minima; // per-length minima of the book being read
    auto finish = [&]() {
        if (!out.isEmpty())
            out.last().firstAvailable = withoutLeadingZeros(DigitText::minimum(minima));
        minima.clear();
    };
    QHash<QString, QString> names;
    while (q.next()) {
        const QString book = q.text(0);
        const int fixed = q.value(5).isNull() ? 0 : q.value(5).toInt();
        const QVariant sum = q.value(8);
        if (out.isEmpty() || out.last().bookNumber != book || out.last().fixedDenomination != fixed) {
            finish();
            IssueBook b;
            b.bookNumber = book;
            b.typeCode = q.text(1);
            auto name = names.constFind(b.typeCode);
            if (name == names.constEnd())
                name = names.insert(b.typeCode, IssueTypeName(groupTypes, b.typeCode));
            b.typeName = *name;
            b.firstNumber = q.text(2);
            b.lastNumber = q.text(3);
            b.stockInTime = q.text(4);
            b.fixedDenomination = fixed;
            out.append(b);
        }
        IssueBook &b = out.last();
        b.availableCount += q.value(6).toInt();
        minima.append(q.text(7));
        if (!sum.isNull())
            b.amount = b.amount.value_or(Money()) + Money::fromVariant(sum);
    }
    finish();
    return out;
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
    toIssued.prepare(QStringLiteral("UPDATE 票据入库单 SET 状态 = '领用' WHERE 入库单编号 = ? AND 状态 = '在库'"));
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
        stamp.prepare(QStringLiteral("UPDATE 票据 SET 开票日期 = ?, 收款日期 = ?, 开票部门编号 = ? WHERE 入库单编号 = ?"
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
