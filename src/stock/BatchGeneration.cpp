#include "BatchGeneration.h"

#include <QHash>
#include <QSet>
#include <QStringList>

namespace BatchGeneration {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// A typed whole number: optional sign and digits, nothing else (blanks around it trimmed).
struct WholeNumber {
    bool isWhole = false; // the text has the form of a whole number
    bool fits = false;    // and its value fits in 64 bits
    qint64 value = 0;
};

WholeNumber parseWhole(const QString &typed)
{
    const QString t = typed.trimmed();
    WholeNumber n;
    const qsizetype start = (t.startsWith(u'+') || t.startsWith(u'-')) ? 1 : 0;
    if (!DigitText::isDigits(t.mid(start)))
        return n;
    n.isWhole = true;
    bool ok = false;
    n.value = t.toLongLong(&ok);
    n.fits = ok;
    return n;
}

using DigitText::withoutLeadingZeros;

// Sum of two digit strings.
QString addDigits(const QString &a, const QString &b)
{
    QString out;
    out.reserve(std::max(a.size(), b.size()) + 1);
    int carry = 0;
    for (qsizetype i = a.size() - 1, j = b.size() - 1; i >= 0 || j >= 0 || carry; --i, --j) {
        int d = carry;
        if (i >= 0)
            d += a.at(i).unicode() - u'0';
        if (j >= 0)
            d += b.at(j).unicode() - u'0';
        out.prepend(QChar(char16_t(u'0' + d % 10)));
        carry = d / 10;
    }
    return withoutLeadingZeros(out);
}

// Product of two digit strings (schoolbook).
QString multiplyDigits(const QString &a, const QString &b)
{
    QList<int> acc(a.size() + b.size(), 0);
    for (qsizetype i = a.size() - 1; i >= 0; --i)
        for (qsizetype j = b.size() - 1; j >= 0; --j) {
            const qsizetype k = i + j + 1;
            const int d = acc[k] + (a.at(i).unicode() - u'0') * (b.at(j).unicode() - u'0');
            acc[k] = d % 10;
            acc[k - 1] += d / 10;
        }
    QString out;
    out.reserve(acc.size());
    for (int d : acc)
        out.append(QChar(char16_t(u'0' + d)));
    return withoutLeadingZeros(out);
}

Refusal information(const QString &message, Focus focus)
{
    return {message, true, focus};
}

Refusal plain(const QString &message)
{
    return {message, false, Focus::Unchanged};
}

// Book numbers of the run that already exist, in the order of the run and the database's spelling. Looked up in
// slices so that the statement stays within the backends' limits on bound values.
QStringList existingBookNumbers(const QSqlDatabase &db, const QList<Book> &books)
{
    constexpr qsizetype Slice = 500;
    QHash<QString, QString> found; // case-folded number -> as stored
    SqlQuery q(db);
    qsizetype preparedFor = -1;
    for (qsizetype from = 0; from < books.size(); from += Slice) {
        const qsizetype n = std::min(Slice, books.size() - from);
        if (n != preparedFor) {
            QStringList marks(n, QStringLiteral("?"));
            q.prepare(QStringLiteral("SELECT 入库单编号 FROM 票据入库单 WHERE 入库单编号 IN (") + marks.join(u',')
                      + QStringLiteral(")"));
            preparedFor = n;
        }
        for (qsizetype i = from; i < from + n; ++i)
            q.bind(books.at(i).number);
        q.exec();
        while (q.next()) {
            const QString stored = q.text(0);
            found.insert(stored.toCaseFolded(), stored);
        }
    }
    QStringList existing;
    if (found.isEmpty())
        return existing;
    for (const Book &b : books) {
        const auto it = found.constFind(b.number.toCaseFolded());
        if (it != found.constEnd())
            existing << it.value();
    }
    return existing;
}

// Numbers that two or more books of the run would share (compared as the database compares them: without
// regard to case), each once, in the order of the run.
QStringList repeatedBookNumbers(const QList<Book> &books)
{
    QSet<QString> seen, reported;
    QStringList repeated;
    for (const Book &b : books) {
        const QString key = b.number.toCaseFolded();
        if (seen.contains(key)) {
            if (!reported.contains(key)) {
                reported.insert(key);
                repeated << b.number;
            }
        } else {
            seen.insert(key);
        }
    }
    return repeated;
}

QString listed(const QString &heading, const QStringList &numbers)
{
    QString text = heading;
    for (const QString &n : numbers)
        text += kCrLf + n;
    return text;
}

} // namespace

QString LeadingNumber(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && (text.at(i) == u' ' || text.at(i) == u'\t'))
        ++i;
    qsizetype end = i;
    while (end < text.size() && text.at(end) >= u'0' && text.at(end) <= u'9')
        ++end;
    if (end == i)
        return QStringLiteral("0");
    return withoutLeadingZeros(text.mid(i, end - i));
}

QString FormatWithMask(const QString &digits, const QString &mask)
{
    if (mask.isEmpty())
        return digits;
    qsizetype firstPlace = -1;
    for (qsizetype k = 0; k < mask.size(); ++k)
        if (mask.at(k) == u'0' || mask.at(k) == u'#') {
            firstPlace = k;
            break;
        }
    if (firstPlace < 0)
        return mask;
    QString out;
    qsizetype d = digits.size() - 1;
    for (qsizetype k = mask.size() - 1; k >= 0; --k) {
        const QChar c = mask.at(k);
        if (c != u'0' && c != u'#') {
            out.prepend(c);
            continue;
        }
        if (d >= 0)
            out.prepend(digits.at(d--));
        else if (c == u'0')
            out.prepend(u'0');
        if (k == firstPlace && d >= 0) {
            out.prepend(digits.left(d + 1));
            d = -1;
        }
    }
    return out;
}

QString LastBillNumber(const QString &billsPerBook, const QString &firstBillNumber, const QString &bookCount)
{
    const QString first = firstBillNumber.trimmed();
    if (first.isEmpty())
        return QString();
    const int width = int(std::min<qsizetype>(first.size(), 77));
    const QString bills = multiplyDigits(LeadingNumber(bookCount), LeadingNumber(billsPerBook));
    const QString a = LeadingNumber(first);
    if (bills != QStringLiteral("0"))
        return DigitText::padded(addDigits(a, *DigitText::decrement(bills)), width);
    if (a != QStringLiteral("0"))
        return DigitText::padded(withoutLeadingZeros(*DigitText::decrement(a)), width);
    return QStringLiteral("-") + DigitText::padded(QStringLiteral("1"), width);
}

QString ProposedFirstSerial(const QSqlDatabase &db)
{
    SqlQuery q(db, QStringLiteral("SELECT MAX(入库单编号) AS 入库单编号 FROM 票据入库单"));
    q.exec();
    if (!q.first() || q.value(0).isNull())
        return QStringLiteral("1");
    return DigitText::add(LeadingNumber(q.text(0)), 1);
}

QString ProgressText(const QString &bookCountText, int book)
{
    return QStringLiteral("共%1本票据：正在生成第%2本票据...").arg(bookCountText.trimmed()).arg(book);
}

// The books of a run of valid input (Check found nothing), in order.
static QList<Book> PlanBooks(const Input &in)
{
    const qint64 count = in.bookCount.trimmed().toLongLong();
    const qint64 perBook = in.billsPerBook.trimmed().toLongLong();
    QList<Book> books;
    if (count <= 0 || perBook <= 0)
        return books;
    books.reserve(count);
    QString first = in.firstBillNumber.trimmed(); // keeps its width: add() never shortens a number
    const QString serial = LeadingNumber(in.firstSerial);
    for (qint64 i = 0; i < count; ++i) {
        Book b;
        b.firstBill = first;
        b.lastBill = DigitText::add(first, quint64(perBook - 1));
        b.number =
            in.prefix
            + (in.rule == Rule::Serial ? FormatWithMask(DigitText::add(serial, quint64(i)), in.serialMask) : first);
        books.append(b);
        first = DigitText::add(first, quint64(perBook));
    }
    return books;
}

std::optional<Refusal> Check(const QSqlDatabase &db, const Input &in)
{
    const QString integer = QStringLiteral("请输入整数！");
    const QString tooMany = QStringLiteral("一次生成的票据过多，请分批生成！");

    if (!in.type)
        return information(QStringLiteral("请选择票据类型！"), Focus::Combo1);

    if (in.billsPerBook.trimmed().isEmpty())
        return information(QStringLiteral("请输入每本份数！"), Focus::Text2);
    const WholeNumber perBook = parseWhole(in.billsPerBook);
    if (!perBook.isWhole)
        return information(integer, Focus::Text2);
    if (in.billsPerBook.trimmed().startsWith(u'-') || (perBook.fits && perBook.value <= 0))
        return information(QStringLiteral("每本份数必须大于0！"), Focus::Text2);
    if (!perBook.fits || perBook.value > MaxBillsPerRun)
        return information(tooMany, Focus::Text2);

    const QString first = in.firstBillNumber.trimmed();
    if (first.isEmpty())
        return information(QStringLiteral("请输入起始编号！"), Focus::Text4);
    if (!DigitText::isDigits(first))
        return information(QStringLiteral("票据起始号码只能是数字！"), Focus::Text4);

    if (in.lastBillNumber.isEmpty())
        return information(QStringLiteral("请输入终止编号！"), Focus::Text3);

    if (in.bookCount.trimmed().isEmpty())
        return information(QStringLiteral("请输入本数！"), Focus::Text5);
    const WholeNumber count = parseWhole(in.bookCount);
    if (!count.isWhole)
        return information(integer, Focus::Text5);
    if (in.bookCount.trimmed().startsWith(u'-') || (count.fits && count.value <= 0))
        return information(QStringLiteral("本数必须大于0！"), Focus::Text5);
    if (!count.fits || count.value > MaxBooksPerRun || count.value * perBook.value > MaxBillsPerRun)
        return information(tooMany, Focus::Text5);

    if (in.type->taxControl && in.machine.isEmpty())
        return Refusal{QStringLiteral("请选择对应的税控机"), false, Focus::Combo2};

    if (in.rule == Rule::None)
        return plain(QStringLiteral("请选择票据本编号规则"));
    if (in.rule == Rule::Serial && !DigitText::isDigits(in.firstSerial.trimmed()))
        return plain(QStringLiteral("请输入票据本起始编号"));

    const QList<Book> books = PlanBooks(in);
    const QStringList repeated = repeatedBookNumbers(books);
    if (!repeated.isEmpty())
        return plain(listed(QStringLiteral("下列编号在本次生成中重复，请核对！"), repeated));
    const QStringList existing = existingBookNumbers(db, books);
    if (!existing.isEmpty())
        return plain(listed(QStringLiteral("下列编号已经存在，请核对！"), existing));
    return std::nullopt;
}

std::optional<Refusal> Generate(const QSqlDatabase &db, const Input &in, const Progress &progress)
{
    QString current;
    try {
        Transaction tx(db);
        // The numbers are checked again inside the transaction, right before the first insert; the unique key on
        // the book number still refuses one that another copy of the program writes meanwhile.
        if (auto refused = Check(db, in))
            return refused;
        const QList<Book> books = PlanBooks(in);
        const qint64 perBook = in.billsPerBook.trimmed().toLongLong();
        const int width = int(in.firstBillNumber.trimmed().size());
        const QVariant amount = in.type->faceValue.toDb();
        const bool withMachine = !in.machine.isEmpty();
        const QVariant machine = withMachine ? QVariant(in.machine) : QVariant(QMetaType::fromType<QString>());
        const QVariant groupId = in.managerGroupId;
        const QVariant typeCode = in.type->code;
        const QVariant billCount = perBook;
        const QVariant stockInDate = in.stockInDate;
        const QVariant inStock = QStringLiteral("在库");
        const QVariant taxControl = withMachine ? 1 : 0;

        SqlQuery book(db);
        book.prepare(
            QStringLiteral("INSERT INTO 票据入库单 (管理人ID, 入库单编号, 票据类型编号, 份数, 起始编号, 终止编号,"
                           " 入库时间, 状态, 税控机编号, 税控) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        BlankBillWriter bills(db);
        const int total = int(books.size());
        for (int i = 0; i < total; ++i) {
            const Book &b = books.at(i);
            current = b.number;
            if (progress)
                progress(i + 1, total);
            book.bind(groupId).bind(b.number).bind(typeCode).bind(billCount).bind(b.firstBill).bind(b.lastBill);
            book.bind(stockInDate).bind(inStock).bind(machine).bind(taxControl);
            book.exec();
            bills.insert(b.number, b.firstBill, perBook, width, amount);
        }
        tx.commit();
        return std::nullopt;
    } catch (const DbError &e) {
        if (e.isUniqueViolation() && !current.isEmpty())
            return plain(listed(QStringLiteral("下列编号已经存在，请核对！"), {current}));
        return information(QStringLiteral("%1 %2").arg(e.number()).arg(e.description()) + kCrLf
                               + QStringLiteral("本次未生成任何票据。"),
                           Focus::Unchanged);
    }
}

} // namespace BatchGeneration
