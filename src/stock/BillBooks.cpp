#include "BillBooks.h"

#include <QSet>
#include <algorithm>

// ---------------------------------------------------------------------------------------------------------------
// State

QString DeriveBillState(bool writtenOff, bool voided, bool issued, bool paid)
{
    if (writtenOff)
        return BillStates::WrittenOff;
    if (voided)
        return BillStates::Voided;
    if (!issued)
        return BillStates::Unused;
    if (!paid)
        return BillStates::PreIssued;
    return BillStates::Used;
}

// ---------------------------------------------------------------------------------------------------------------
// Digit strings

namespace DigitText {

bool isDigits(const QString &text)
{
    if (text.isEmpty())
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

static QStringView significant(const QString &s)
{
    qsizetype i = 0;
    while (i + 1 < s.size() && s.at(i) == u'0')
        ++i;
    return QStringView(s).mid(i);
}

int compare(const QString &a, const QString &b)
{
    const QStringView x = significant(a), y = significant(b);
    if (x.size() != y.size())
        return x.size() < y.size() ? -1 : 1;
    return x.compare(y);
}

QString add(const QString &a, quint64 n)
{
    QString out = a;
    qsizetype i = out.size() - 1;
    quint64 carry = n;
    while (carry > 0) {
        if (i < 0) {
            out.prepend(QChar(u'0'));
            i = 0;
        }
        const quint64 sum = quint64(out.at(i).unicode() - u'0') + carry % 10;
        carry /= 10;
        out[i] = QChar(char16_t(u'0' + sum % 10));
        carry += sum / 10;
        --i;
    }
    return out;
}

std::optional<quint64> difference(const QString &hi, const QString &lo)
{
    if (compare(hi, lo) < 0)
        return std::nullopt;
    const QStringView h = significant(hi), l = significant(lo);
    // Subtract digit by digit into a digit string, then read it if it fits in 19 digits.
    QString result(h.size(), u'0');
    int borrow = 0;
    for (qsizetype i = 0; i < h.size(); ++i) {
        const qsizetype hi_i = h.size() - 1 - i;
        const qsizetype lo_i = l.size() - 1 - i;
        int d = (h.at(hi_i).unicode() - u'0') - borrow - (lo_i >= 0 ? l.at(lo_i).unicode() - u'0' : 0);
        borrow = d < 0 ? 1 : 0;
        if (d < 0)
            d += 10;
        result[hi_i] = QChar(char16_t(u'0' + d));
    }
    const QString digits = significant(result).toString();
    if (digits.size() > 19)
        return std::nullopt;
    bool ok = false;
    const quint64 value = digits.toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

QString padded(const QString &digits, int width)
{
    return digits.size() >= width ? digits : QString(width - digits.size(), u'0') + digits;
}

QString minimum(const QList<QString> &numbers)
{
    QString best;
    for (const QString &n : numbers)
        if (best.isEmpty() || compare(n, best) < 0)
            best = n;
    return best;
}

QString withoutLeadingZeros(const QString &digits)
{
    return significant(digits).toString();
}

std::optional<QString> decrement(const QString &digits)
{
    if (significant(digits) == u"0")
        return std::nullopt;
    QString out = digits;
    for (qsizetype i = out.size() - 1; i >= 0; --i) {
        if (out.at(i) != u'0') {
            out[i] = QChar(char16_t(out.at(i).unicode() - 1));
            break;
        }
        out[i] = u'9';
    }
    return out;
}

} // namespace DigitText

// ---------------------------------------------------------------------------------------------------------------
// Bill types

QString CombinedBillTypesSql(const Dialect &dialect, bool forGroup)
{
    const QString groupTypes = QStringLiteral("SELECT 票据类型代号 FROM 票据管理人票据类型 WHERE (管理人ID = ?)");
    QString sql =
        QStringLiteral("SELECT 票据类型代号, 票据类型, 类别, 无票据编号, 税控, 定额, 面值, 份数 FROM 票据类型");
    if (forGroup)
        sql += QStringLiteral(" WHERE 票据类型代号 IN (") + groupTypes + QStringLiteral(")");
    sql += QStringLiteral(" UNION ALL SELECT 编号字 AS 票据类型代号, 格式名称 AS 票据类型, ")
           + dialect.text(QStringLiteral("Z收据"))
           + QStringLiteral(" AS 类别, 0 AS 无票据编号, 0 AS 税控, 0 AS 定额, 0 AS 面值, 份数 FROM 票据自定义格式"
                            " WHERE (票据管理 = 1)");
    if (forGroup)
        sql += QStringLiteral(" AND 编号字 IN (") + groupTypes + QStringLiteral(")");
    return sql;
}

static CombinedBillType typeFrom(const SqlQuery &q)
{
    CombinedBillType t;
    t.code = q.text(0);
    t.name = q.text(1);
    t.category = q.text(2);
    t.noNumber = Db::toBool(q.value(3));
    t.taxControl = Db::toBool(q.value(4));
    t.fixedDenomination = Db::toBool(q.value(5));
    t.faceValue = Money::fromVariant(q.value(6));
    t.defaultCount = q.value(7).isNull() ? 0 : q.value(7).toInt();
    t.customFormat = t.category == QStringLiteral("Z收据");
    return t;
}

QList<CombinedBillType> LoadCombinedBillTypes(const QSqlDatabase &db, std::optional<qint64> groupId)
{
    SqlQuery q(db, CombinedBillTypesSql(dialectOf(db), groupId.has_value()));
    if (groupId)
        q.bind(*groupId).bind(*groupId);
    q.exec();
    QList<CombinedBillType> out;
    while (q.next())
        out.append(typeFrom(q));
    return out;
}

// ---------------------------------------------------------------------------------------------------------------
// Manager groups

QList<ManagerGroup> LoadManagerGroups(const QSqlDatabase &db, const QString &postCode, ManagerRight right)
{
    QString sql =
        QStringLiteral("SELECT 票据管理人组.管理人ID, 票据管理人组.名称 FROM 票据管理人组 INNER JOIN 票据管理人员"
                       " ON 票据管理人组.管理人ID = 票据管理人员.管理人ID WHERE 票据管理人员.岗位 = ?");
    switch (right) {
    case ManagerRight::StockIn:
        sql += QStringLiteral(" AND 票据管理人员.结束日期 IS NULL AND 票据管理人员.入库 = 1");
        break;
    case ManagerRight::Issue:
        sql += QStringLiteral(" AND 票据管理人员.结束日期 IS NULL AND 票据管理人员.领用 = 1");
        break;
    case ManagerRight::WriteOff: sql += QStringLiteral(" AND 票据管理人员.核销 = 1"); break;
    }
    SqlQuery q(db, sql);
    q.bind(postCode);
    q.exec();
    QList<ManagerGroup> out;
    QSet<qint64> seen;
    while (q.next()) {
        const qint64 id = q.value(0).toLongLong();
        if (seen.contains(id))
            continue; // a post that is a member twice sees its group once
        seen.insert(id);
        out.append({id, q.text(1)});
    }
    return out;
}

ManagerGroup LoadManagerGroup(const QSqlDatabase &db, qint64 groupId)
{
    SqlQuery q(db, QStringLiteral("SELECT 名称 FROM 票据管理人组 WHERE 管理人ID = ?"));
    q.bind(groupId);
    q.exec();
    return {groupId, q.first() ? q.text(0) : QString()};
}

QStringList ManagerGroupDepartments(const QSqlDatabase &db, qint64 groupId)
{
    SqlQuery q(db, QStringLiteral("SELECT DISTINCT 部门 FROM 票据管理人管理部门 WHERE 管理人ID = ? ORDER BY 部门"));
    q.bind(groupId);
    q.exec();
    QStringList out;
    while (q.next())
        out << q.text(0);
    return out;
}

// ---------------------------------------------------------------------------------------------------------------
// Tax-control machines

static const QString kValidMachine = QStringLiteral("票据税控机.启用日期 IS NOT NULL AND 票据税控机.启用日期 <= ? AND "
                                                    "(票据税控机.终止日期 IS NULL OR 票据税控机.终止日期 > ?)");

static TaxControlMachine machineFrom(const SqlQuery &q)
{
    TaxControlMachine m;
    m.id = q.value(0).toLongLong();
    m.code = q.text(1);
    m.department = q.text(2).trimmed();
    m.start = Db::toDateTime(q.value(3));
    m.end = Db::toDateTime(q.value(4));
    return m;
}

QList<TaxControlMachine> LoadValidMachinesForGroup(const QSqlDatabase &db, qint64 groupId, const QDateTime &at)
{
    SqlQuery q(db, QStringLiteral("SELECT ID, 税控机编号, 使用单位, 启用日期, 终止日期 FROM 票据税控机 WHERE ")
                       + kValidMachine
                       + QStringLiteral(" AND 使用单位 IN (SELECT 部门 FROM 票据管理人管理部门 WHERE 管理人ID = ?)"
                                        " ORDER BY 税控机编号"));
    const QVariant t = dialectOf(db).toDb(at);
    q.bind(t).bind(t).bind(groupId);
    q.exec();
    QList<TaxControlMachine> out;
    while (q.next())
        out.append(machineFrom(q));
    return out;
}

std::optional<TaxControlMachine> FindValidMachine(const QSqlDatabase &db, const QString &code, const QDateTime &at)
{
    SqlQuery q(db, QStringLiteral(
                       "SELECT ID, 税控机编号, 使用单位, 启用日期, 终止日期 FROM 票据税控机 WHERE 税控机编号 = ? AND ")
                       + kValidMachine);
    const QVariant t = dialectOf(db).toDb(at);
    q.bind(code).bind(t).bind(t);
    q.exec();
    if (!q.first())
        return std::nullopt;
    return machineFrom(q);
}

// ---------------------------------------------------------------------------------------------------------------
// Book numbers

QString FormatAutoBookNumber(int year, qint64 serial)
{
    return QStringLiteral("%1-%2").arg(year, 4, 10, QLatin1Char('0')).arg(serial, 8, 10, QLatin1Char('0'));
}

bool BookNumberExists(const QSqlDatabase &db, const QString &bookNumber)
{
    SqlQuery q(db, QStringLiteral("SELECT 1 FROM 票据入库单 WHERE 入库单编号 = ?"));
    q.bind(bookNumber);
    q.exec();
    return q.first();
}

AutoBookNumber NextAutoBookNumber(const QSqlDatabase &db, const QDate &today)
{
    SqlQuery q(db, QStringLiteral("SELECT MAX(流水号) FROM ")
                       + dialectOf(db).lockedForAllocation(QStringLiteral("票据入库单")));
    q.exec();
    qint64 serial = 1;
    if (q.first() && !q.value(0).isNull())
        serial = q.value(0).toLongLong() + 1;
    QString number = FormatAutoBookNumber(today.year(), serial);
    while (BookNumberExists(db, number))
        number = FormatAutoBookNumber(today.year(), ++serial);
    return {number, serial};
}

// ---------------------------------------------------------------------------------------------------------------
// Blank bills

static QString blankBillsSql(int rows)
{
    QString sql = QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号, 金额) VALUES (?, ?, ?)");
    sql.reserve(sql.size() + rows * 11);
    for (int i = 1; i < rows; ++i)
        sql += QStringLiteral(", (?, ?, ?)");
    return sql;
}

BlankBillWriter::BlankBillWriter(const QSqlDatabase &db) : m_full(db), m_rest(db)
{
}

SqlQuery &BlankBillWriter::statementFor(int rows)
{
    if (rows == RowsPerStatement) {
        if (!m_fullPrepared) {
            m_full.prepare(blankBillsSql(rows));
            m_fullPrepared = true;
        }
        return m_full;
    }
    if (rows != m_restRows) {
        m_rest.prepare(blankBillsSql(rows));
        m_restRows = rows;
    }
    return m_rest;
}

void BlankBillWriter::insert(const QString &bookNumber, const QString &first, qint64 count, int width,
                             const QVariant &amount)
{
    QString number = DigitText::padded(first, width);
    for (qint64 done = 0; done < count;) {
        const int rows = int(std::min<qint64>(RowsPerStatement, count - done));
        SqlQuery &q = statementFor(rows);
        for (int i = 0; i < rows; ++i) {
            q.bind(bookNumber).bind(number).bind(amount);
            number = DigitText::add(number, 1); // keeps the width: add() never shortens a number
        }
        q.exec();
        done += rows;
    }
}
