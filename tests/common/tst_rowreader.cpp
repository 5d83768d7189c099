#include "Database.h"
#include "DeferredGridRows.h"
#include "DialectEmulation.h"
#include "FlexGrid.h"
#include "GridFill.h"
#include "GridFit.h"
#include "ReadGridRows.h"
#include "RowReader.h"
#include "TestDatabase.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QtTest>

#include <limits>
#include <malloc.h>

// The list reader against Qt's own driver: the same values, texts, Null and errors, row after row.
class TstRowReader : public QObject {
    Q_OBJECT
    // The statements here are written for the embedded database (the reader's own interface is tested), none of
    // them one the program sends.
    const UnrecordedStatements m_embeddedOnly;
private slots:
    void initTestCase() { UseIsolatedSettings(); }

    void valuesAsTheDriverGivesThem_data();
    void valuesAsTheDriverGivesThem();
    void boundValuesAsTheDriverBindsThem_data();
    void boundValuesAsTheDriverBindsThem();
    void repeatedTextsStayRight();
    void readsInsideTheConnectionsTransaction();
    void errorsBecomeDbError_data();
    void errorsBecomeDbError();
    void lockedDatabaseWaitsThenSaysBusy();
    void repeatedConversionConvertsOncePerValue();
    void repeatedConversionOfAListsRows();
    void gridRowsGoIntoTheGrid();
    void longListsReplaceEachOther();
    void longListsAreMadeInOrder_data();
    void longListsAreMadeInOrder();
    void longListFailingMidway_data();
    void longListFailingMidway();
    void widthsNotedAsMadeAreTheGridsWidths_data();
    void widthsNotedAsMadeAreTheGridsWidths();
    void widenedToTheWidestOfRepeatsAndGaps_data();
    void widenedToTheWidestOfRepeatsAndGaps();
    void smallNumberTexts();
    void deferredListsAreTheListsMadeAtOnce_data();
    void deferredListsAreTheListsMadeAtOnce();
    void deferredRowsAreMadeWhenRead();
    void deferredRowsTakeNoRoomUntilRead();
    void deferredRowsThroughGridChanges_data();
    void deferredRowsThroughGridChanges();
    void deferredRowThatCannotBeMadeStaysEmpty();
    void widthsNotedTextByTextAreTheGridsWidths_data();
    void widthsNotedTextByTextAreTheGridsWidths();
};

namespace {

struct Cell {
    QVariant value;
    QString text;
    bool null;
    bool blank;
    QString reference; // the text without a copy, as the reader last gave it
};

// Widens the filled grid to the widths noted, and a grid of the same texts and widths by measuring its texts in
// that font: the same widths.
void compareWithMeasured(FlexGridModel &noted, const ListWidths &widths, const QFont &font, const GridWidening &how)
{
    FlexGridModel measured;
    CopyGridTexts(noted, measured);
    widths.widen(noted);
    WidenGridColumnsToText(measured, textWidthMeasure(font), how);
    for (int c = 0; c < noted.Cols(); ++c)
        QCOMPARE(noted.ColWidth(c), measured.ColWidth(c));
}

// One column of one row, as Qt's driver gives it through SqlQuery.
Cell throughQt(SqlQuery &q, int column)
{
    const QVariant v = q.value(column);
    return {v, q.text(column), v.isNull(), v.isNull() || Db::toText(v).trimmed().isEmpty()};
}

Cell throughReader(const RowReader &r, int column)
{
    return {r.value(column), r.text(column), r.isNull(column), r.isBlank(column), r.textRef(column)};
}

// The same value: type, Null, and the value itself (a real compared bit for bit, so that -0 and NaN count).
bool sameValue(const QVariant &a, const QVariant &b)
{
    if (a.typeId() != b.typeId() || a.isNull() != b.isNull())
        return false;
    if (a.typeId() == QMetaType::Double)
        return std::memcmp(a.constData(), b.constData(), sizeof(double)) == 0;
    if (a.typeId() == QMetaType::QString)
        return a.toString().isNull() == b.toString().isNull() && a.toString() == b.toString();
    return a == b;
}

QString describe(const Cell &c)
{
    return QStringLiteral("%1 %2 \"%3\" null=%4 blank=%5")
        .arg(QString::fromLatin1(c.value.typeName()), c.value.toString(), c.text)
        .arg(c.null)
        .arg(c.blank);
}

void compareCells(const Cell &qt, const Cell &reader)
{
    QVERIFY2(sameValue(qt.value, reader.value), qPrintable(describe(qt) + QStringLiteral(" / ") + describe(reader)));
    QCOMPARE(reader.text, qt.text);
    QCOMPARE(reader.text.isNull(), qt.text.isNull());
    QCOMPARE(reader.reference, qt.text);
    QCOMPARE(reader.null, qt.null);
    QCOMPARE(reader.blank, qt.blank);
}

} // namespace

void TstRowReader::valuesAsTheDriverGivesThem_data()
{
    QTest::addColumn<QString>("expression");
    QTest::newRow("null") << "NULL";
    QTest::newRow("zero") << "0";
    QTest::newRow("negative") << "-17";
    QTest::newRow("largest integer") << "9223372036854775807";
    QTest::newRow("smallest integer") << "-9223372036854775807 - 1";
    QTest::newRow("real") << "1.5";
    QTest::newRow("real without exact binary form") << "0.1";
    QTest::newRow("whole real") << "CAST(3 AS REAL)";
    QTest::newRow("large real") << "1e20";
    QTest::newRow("tiny real") << "1.25e-7";
    QTest::newRow("negative zero") << "-0.0";
    QTest::newRow("money-like real") << "123456789.125";
    QTest::newRow("ascii text") << "'PJ01-00000012'";
    QTest::newRow("cjk text") << "'翠湖苑管理处 票据'";
    QTest::newRow("mixed text") << "'A栋3单元 101室'";
    QTest::newRow("empty text") << "''";
    QTest::newRow("blanks") << "'   '";
    QTest::newRow("ideographic blank") << "'　'";
    QTest::newRow("blank then text") << "' x'";
    QTest::newRow("stored date") << "'2024-03-05 10:00:00'";
    QTest::newRow("text of digits") << "'00012'";
    QTest::newRow("text with line break") << "'a' || char(10) || 'b'";
    QTest::newRow("text outside the basic plane") << "'𠀀𝄞'";
    QTest::newRow("text after a byte order mark") << "CAST(x'efbbbfe7a5a8' AS TEXT)";
    QTest::newRow("blob") << "x'00ff41'";
    QTest::newRow("empty blob") << "x''";
}

void TstRowReader::valuesAsTheDriverGivesThem()
{
    QFETCH(QString, expression);
    TestDatabase t;
    const QString sql = QStringLiteral("SELECT %1, %1 AS again").arg(expression);
    SqlQuery q(t.db());
    q.exec(sql);
    QVERIFY(q.first()); // the row kept, the connection free for the reader
    RowReader r(t.db(), sql);
    QVERIFY(r.native());
    r.exec();
    QVERIFY(r.next());
    QCOMPARE(r.columnCount(), 2);
    for (int c = 0; c < 2; ++c) // the second read of a text is the one shared from the first
        compareCells(throughQt(q, c), throughReader(r, c));
    QCOMPARE(r.integer(0), q.value(0).toLongLong());
    QVERIFY(!r.next());
    QVERIFY(!r.next());

    // The same through the row a list's texts are made from.
    RowReader kept(t.db(), sql);
    kept.exec();
    QList<Cell> cells;
    qint64 integer = 0;
    const GridRows texts = ReadGridRows<int>(kept, 1, [&](const ListRow &row, QString *out, int &) {
        for (int c = 0; c < 2; ++c)
            cells << Cell{row.value(c), row.text(c), row.isNull(c), row.isBlank(c), row.textRef(c)};
        integer = row.integer(0);
        out[0] = row.text(1);
    });
    QCOMPARE(texts.rows(), 1);
    QCOMPARE(cells.size(), 2);
    for (int c = 0; c < 2; ++c)
        compareCells(throughQt(q, c), cells.at(c));
    QCOMPARE(integer, q.value(0).toLongLong());
    QCOMPARE(texts.text(0, 0), q.text(1));

    // And through a row kept for its texts to be made later: as it is read, and when its texts are made.
    RowReader deferred(t.db(), sql);
    deferred.exec();
    auto madeCells = std::make_shared<QList<Cell>>();
    QList<Cell> seenCells;
    QString appended;
    GridRows later = ReadDeferredGridRows<int, ScratchText>(
        deferred, 1,
        [madeCells](const ListRow &row, QString *out, int &) {
            for (int c = 0; c < 2; ++c)
                *madeCells << Cell{row.value(c), row.text(c), row.isNull(c), row.isBlank(c), row.textRef(c)};
            out[0] = QString::number(row.integer(0));
        },
        [&](const ListRow &row, ScratchText &scratch) {
            for (int c = 0; c < 2; ++c)
                seenCells << Cell{row.value(c), row.text(c), row.isNull(c), row.isBlank(c), row.textRef(c)};
            row.appendText(1, scratch.clear());
            appended = scratch.view().toString();
        });
    QCOMPARE(later.rows(), 1);
    QVERIFY(madeCells->isEmpty());
    QCOMPARE(later.text(0, 0), QString::number(q.value(0).toLongLong()));
    QCOMPARE(madeCells->size(), 2);
    QCOMPARE(seenCells.size(), 2);
    for (int c = 0; c < 2; ++c) {
        compareCells(throughQt(q, c), madeCells->at(c));
        compareCells(throughQt(q, c), seenCells.at(c));
    }
    QCOMPARE(appended, q.text(1));
}

void TstRowReader::boundValuesAsTheDriverBindsThem_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::newRow("null variant") << QVariant();
    QTest::newRow("null text") << QVariant(QString());
    QTest::newRow("empty text") << QVariant(QStringLiteral(""));
    QTest::newRow("cjk text") << QVariant(QStringLiteral("票据类型"));
    QTest::newRow("int") << QVariant(42);
    QTest::newRow("large integer") << QVariant(std::numeric_limits<qint64>::max());
    QTest::newRow("unsigned large") << QVariant(std::numeric_limits<quint64>::max());
    QTest::newRow("real") << QVariant(2.75);
    QTest::newRow("bool") << QVariant(true);
    QTest::newRow("day") << QVariant(QDate(2024, 3, 5));
    QTest::newRow("date and time") << QVariant(QDateTime(QDate(2024, 3, 5), QTime(10, 0, 7)));
    QTest::newRow("bytes") << QVariant(QByteArray("\x01\x02", 2));
    QTest::newRow("null bytes") << QVariant(QByteArray());
}

void TstRowReader::boundValuesAsTheDriverBindsThem()
{
    QFETCH(QVariant, value);
    TestDatabase t;
    // The value back as it went in, with its storage class, and compared with a text column.
    const QString sql = QStringLiteral("SELECT ?, typeof(?), ? = '2024-03-05 00:00:00'");
    SqlQuery q(t.db());
    q.exec(sql, {value, value, value});
    QVERIFY(q.first());
    RowReader r(t.db(), sql);
    r.bindAll({value, value, value});
    r.exec();
    QVERIFY(r.next());
    for (int c = 0; c < 3; ++c)
        compareCells(throughQt(q, c), throughReader(r, c));
}

void TstRowReader::repeatedTextsStayRight()
{
    // Texts repeated from the row above are shared; a text that comes back after another is read anew, and an
    // empty text after Null stays an empty text.
    TestDatabase t;
    t.exec(QStringLiteral("CREATE TABLE 列 (n INTEGER, a TEXT, b)"));
    const QList<QVariantList> rows = {
        {1, QStringLiteral("阳光花园"), QVariant()},
        {2, QStringLiteral("阳光花园"), QStringLiteral("")},
        {3, QStringLiteral("阳光花"), QStringLiteral("")},
        {4, QStringLiteral("阳光花园"), 7},
        {5, QString(), QStringLiteral("7")},
        {6, QStringLiteral(""), 7.0},
    };
    for (const QVariantList &row : rows)
        t.exec(QStringLiteral("INSERT INTO 列 VALUES (?, ?, ?)"), {row[0], row[1], row[2]});
    const QString sql = QStringLiteral("SELECT n, a, b FROM 列 WHERE n >= ? ORDER BY n");
    // Qt's driver's rows first, read to the end: the connection serves one statement at a time.
    SqlQuery q(t.db());
    q.exec(sql, {1});
    QList<QList<Cell>> throughDriver;
    while (q.next()) {
        QList<Cell> row;
        for (int c = 0; c < 3; ++c)
            row << throughQt(q, c);
        throughDriver << row;
    }
    QCOMPARE(throughDriver.size(), rows.size());
    RowReader r(t.db(), sql);
    r.bind(1);
    r.exec();
    for (const QList<Cell> &row : std::as_const(throughDriver)) {
        QVERIFY(r.next());
        for (int c = 0; c < 3; ++c)
            compareCells(row.at(c), throughReader(r, c));
    }
    QVERIFY(!r.next());

    // Run again with another value: the rows start afresh.
    r.bind(5);
    r.exec();
    QVERIFY(r.next());
    QCOMPARE(r.integer(0), 5);
    QVERIFY(r.text(1).isEmpty());
    QVERIFY(r.isNull(1));
    QVERIFY(r.next());
    QCOMPARE(r.text(1), QStringLiteral(""));
    QVERIFY(!r.text(1).isNull());
    QVERIFY(!r.next());
}

void TstRowReader::readsInsideTheConnectionsTransaction()
{
    TestDatabase t;
    Transaction tx(t.db());
    t.exec(QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号) VALUES (?, ?)"),
           {QStringLiteral("B1"), QStringLiteral("0001")});
    RowReader r(t.db(), QStringLiteral("SELECT 票据编号 FROM 票据 WHERE 入库单编号 = ?"));
    r.bind(QStringLiteral("B1"));
    r.exec();
    QVERIFY(r.next());
    QCOMPARE(r.text(0), QStringLiteral("0001"));
}

void TstRowReader::errorsBecomeDbError_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("values");
    QTest::addColumn<QString>("expected");
    QTest::newRow("unknown table") << "SELECT x FROM 没有的表" << 0 << "no such table: 没有的表";
    QTest::newRow("syntax") << "SELEC 1" << 0 << "syntax error";
    QTest::newRow("too few values") << "SELECT ?, ?" << 1 << "Parameter count mismatch";
    QTest::newRow("too many values") << "SELECT ?" << 2 << "Parameter count mismatch";
    QTest::newRow("failing midway") << "SELECT CASE WHEN value > 1 THEN abs(-9223372036854775807 - 1) ELSE value END"
                                       " FROM json_each('[1, 2]')"
                                    << 0 << "integer overflow";
}

void TstRowReader::errorsBecomeDbError()
{
    QFETCH(QString, sql);
    QFETCH(int, values);
    QFETCH(QString, expected);
    TestDatabase t;
    QString said;
    try {
        RowReader r(t.db(), sql);
        for (int i = 0; i < values; ++i)
            r.bind(i);
        r.exec();
        while (r.next()) {
        }
    } catch (const DbError &e) {
        said = e.description();
    }
    QVERIFY2(said.contains(expected), qPrintable(said));
}

void TstRowReader::lockedDatabaseWaitsThenSaysBusy()
{
    TestDatabase t;
    // Another connection holds the database for itself; this one waits its busy time-out, then gets the message.
    QSqlQuery holder(t.db());
    QVERIFY(holder.exec(QStringLiteral("BEGIN EXCLUSIVE")));
    const QString name = QStringLiteral("impatient reader");
    {
        QSqlDatabase impatient = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        impatient.setDatabaseName(t.path());
        impatient.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=300"));
        QVERIFY(impatient.open());
        QElapsedTimer waited;
        waited.start();
        QString said;
        try {
            RowReader r(impatient, QStringLiteral("SELECT COUNT(*) FROM 票据"));
            r.exec();
        } catch (const DbError &e) {
            QVERIFY(e.isBusy());
            said = e.description();
        }
        QCOMPARE(said, DbText::Busy);
        QVERIFY(waited.elapsed() >= 250);
        QVERIFY(holder.exec(QStringLiteral("ROLLBACK")));
        // Once the lock is gone the same connection reads.
        RowReader again(impatient, QStringLiteral("SELECT COUNT(*) FROM 票据"));
        again.exec();
        QVERIFY(again.next());
        QCOMPARE(again.integer(0), 0);
    }
    QSqlDatabase::removeDatabase(name);
}

void TstRowReader::repeatedConversionConvertsOncePerValue()
{
    int calls = 0;
    const auto convert = [&calls](const QVariant &v) {
        ++calls;
        return QStringLiteral("<%1>").arg(v.toString());
    };
    RepeatedConversion once;
    const QString day = QStringLiteral("2024-03-05");
    QCOMPARE(once(QVariant(day), convert), QStringLiteral("<2024-03-05>"));
    QCOMPARE(once(QVariant(day), convert), QStringLiteral("<2024-03-05>"));                          // the same text
    QCOMPARE(once(QVariant(QStringLiteral("2024-03-05")), convert), QStringLiteral("<2024-03-05>")); // an equal one
    QCOMPARE(calls, 1);
    QCOMPARE(once(QVariant(QStringLiteral("2024-03-06")), convert), QStringLiteral("<2024-03-06>"));
    QCOMPARE(once(QVariant(QMetaType::fromType<QString>()), convert), QStringLiteral("<>")); // Null
    QCOMPARE(once(QVariant(QStringLiteral("")), convert), QStringLiteral("<>"));             // empty: converted anew
    QCOMPARE(calls, 4);
    QCOMPARE(once(QVariant(0.0), convert), QStringLiteral("<0>"));
    QCOMPARE(once(QVariant(-0.0), convert), QStringLiteral("<0>")); // another real, converted anew
    QCOMPARE(once(QVariant(qint64(0)), convert), QStringLiteral("<0>"));
    QCOMPARE(calls, 7);
    // A value with Nulls between its repeats: neither is converted again.
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(once(QVariant(day), convert), QStringLiteral("<2024-03-05>"));
        QCOMPARE(once(QVariant(QMetaType::fromType<QString>()), convert), QStringLiteral("<>"));
    }
    QCOMPARE(calls, 8);
    QCOMPARE(once(QVariant(qint64(120)), convert), QStringLiteral("<120>"));
    QCOMPARE(once(QVariant(qint64(120)), convert), QStringLiteral("<120>"));
    QCOMPARE(once(QVariant(qint64(121)), convert), QStringLiteral("<121>"));
    QCOMPARE(calls, 10);
}

void TstRowReader::repeatedConversionOfAListsRows()
{
    // Converted from a list's row as from the row's value: a text repeated from a row above (with Nulls between) is
    // converted once; an empty text, a whole number of the same digits and a text coming back after another are not
    // taken for the value converted before.
    TestDatabase t;
    t.exec(QStringLiteral("CREATE TABLE 日 (n INTEGER, d)"));
    const QVariantList days = {QStringLiteral("2024-03-05"),
                               QStringLiteral("2024-03-05"),
                               QVariant(),
                               QStringLiteral("2024-03-05"),
                               QStringLiteral(""),
                               QStringLiteral(""),
                               QVariant(),
                               QStringLiteral("2024-03-06"),
                               qint64(20240306),
                               QStringLiteral("20240306"),
                               QStringLiteral("2024-03-06")};
    for (int i = 0; i < days.size(); ++i)
        t.exec(QStringLiteral("INSERT INTO 日 VALUES (?, ?)"), {i, days.at(i)});
    int calls = 0;
    const auto convert = [&calls](const QVariant &v) {
        ++calls;
        return QString::fromLatin1(v.typeName()) + QLatin1Char(':') + v.toString();
    };
    RowReader r(t.db(), QStringLiteral("SELECT n, d FROM 日 ORDER BY n"));
    r.exec();
    const ListRow row(r);
    RepeatedConversion once;
    QStringList got, expected;
    while (r.next()) {
        got << once(row, 1, convert);
        const QVariant v = r.value(1);
        expected << QString::fromLatin1(v.typeName()) + QLatin1Char(':') + v.toString();
    }
    QCOMPARE(got, expected);
    QCOMPARE(calls, 7);
}

void TstRowReader::gridRowsGoIntoTheGrid()
{
    FlexGridModel grid;
    grid.setCols(3);
    grid.setFormatString(QStringLiteral("^序|<名称|<备注"));
    grid.setRows(4);
    grid.setTextMatrix(3, 1, QStringLiteral("旧"));
    grid.setRow(2);

    GridRows rows(2); // fewer columns than the grid: the third stays empty
    QCOMPARE(rows.rows(), 0);
    for (int i = 0; i < 300; ++i) {
        QString *r = rows.addRow();
        r[0] = SmallNumberText(i + 1);
        r[1] = QStringLiteral("第%1行").arg(i + 1);
    }
    QCOMPARE(rows.rows(), 300);
    QCOMPARE(rows.row(299), (QStringList{"300", "第300行"}));
    const QString kept = rows.text(0, 1);
    FillGridRows(grid, std::move(rows));
    QCOMPARE(grid.Rows(), 301);
    QCOMPARE(grid.Cols(), 3);
    QCOMPARE(grid.TextMatrix(0, 1), QStringLiteral("名称")); // the header stays
    QCOMPARE(grid.TextMatrix(1, 1), QStringLiteral("第1行"));
    QCOMPARE(grid.TextMatrix(300, 0), QStringLiteral("300"));
    QCOMPARE(grid.TextMatrix(3, 2), QString());
    QCOMPARE(grid.Row(), 2); // the current cell stays where the grid still has it
    QVERIFY(grid.TextMatrix(1, 1).constData() == kept.constData()); // moved, not copied
}

// Long lists replace each other: the texts still held elsewhere stay whole, and every list that takes the room a
// former one left holds exactly its own texts.
void TstRowReader::longListsReplaceEachOther()
{
    FlexGridModel grid;
    grid.setCols(2);
    grid.setRows(1);
    const int rowsEach = 6000;
    QStringList held; // texts of former lists, shared with them when they were let go
    for (int round = 0; round < 6; ++round) {
        GridRows rows(2);
        for (int i = 0; i < rowsEach + round; ++i) {
            QString *r = rows.addRow();
            r[0] = SmallNumberText(i + 1);
            r[1] = QStringLiteral("第%1轮第%2行").arg(round).arg(i);
        }
        FillGridRows(grid, std::move(rows));
        QCOMPARE(grid.Rows(), rowsEach + round + 1);
        for (const int r : {1, 2, rowsEach / 2, rowsEach + round})
            QCOMPARE(grid.TextMatrix(r, 1), QStringLiteral("第%1轮第%2行").arg(round).arg(r - 1));
        QCOMPARE(grid.TextMatrix(rowsEach, 0), QString::number(rowsEach));
        held << grid.cellText(rowsEach / 3, 1);
    }
    for (int round = 0; round < held.size(); ++round)
        QCOMPARE(held.at(round), QStringLiteral("第%1轮第%2行").arg(round).arg(rowsEach / 3 - 1));
}

namespace {
// Rows 1 to n: the number, a text of it, and every third a Null, else half of it.
QString countingRows(int n, const QString &numberExpression = QStringLiteral("i"))
{
    return QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1)"
                          " SELECT %2, '第' || i || '行', CASE WHEN i % 3 = 0 THEN NULL ELSE i * 0.5 END FROM n")
        .arg(n)
        .arg(numberExpression);
}

// Each row's texts: its place in the list, the number read, its text, the half (or "空") and how many rows the
// list's state had counted before it.
struct Counted {
    int before = 0;
};

GridRows madeTexts(RowReader &r)
{
    return ReadGridRows<Counted>(r, 5, [](const ListRow &row, QString *out, Counted &counted) {
        out[0] = SmallNumberText(row.row() + 1);
        out[1] = QString::number(row.integer(0));
        out[2] = row.text(1);
        out[3] = row.isNull(2) ? QStringLiteral("空") : row.text(2);
        out[4] = QString::number(counted.before++);
    });
}
} // namespace

// A long list is made while it is read: every row in its place, each with its own texts, whatever the length.
void TstRowReader::longListsAreMadeInOrder_data()
{
    QTest::addColumn<int>("rows");
    for (const int n : {0, 1, 63, 64, 65, 577, 5300, 40000})
        QTest::newRow(qPrintable(QStringLiteral("%1 rows").arg(n))) << n;
}

void TstRowReader::longListsAreMadeInOrder()
{
    QFETCH(int, rows);
    TestDatabase t;
    for (int round = 0; round < 3; ++round) { // and again on the same connection
        RowReader r(t.db(), rows == 0 ? QStringLiteral("SELECT 1, 2, 3 WHERE 0") : countingRows(rows));
        r.exec();
        const GridRows texts = madeTexts(r);
        QCOMPARE(texts.rows(), rows);
        QCOMPARE(texts.cols(), 5);
        int restarts = 0;
        for (int i = 0; i < rows; ++i) {
            const int n = i + 1;
            const QString half = n % 3 == 0 ? QStringLiteral("空") : QString::number(n * 0.5, 'g', 17);
            const QStringList expected{QString::number(n), QString::number(n), QStringLiteral("第%1行").arg(n), half};
            QStringList row = texts.row(i);
            const int before = row.takeLast().toInt();
            if (row != expected)
                QFAIL(qPrintable(QStringLiteral("row %1: %2").arg(n).arg(row.join(u'|'))));
            // One state for the whole list, carried from row to row.
            if (before == 0)
                ++restarts;
            else
                QCOMPARE(before, QStringList(texts.row(i - 1)).last().toInt() + 1);
        }
        QCOMPARE(restarts, rows > 0 ? 1 : 0);
    }
}

// The widest texts noted every few hundred rows as a list is made widen the grid's columns exactly as measuring the filled
// grid does: digits, ranges, Latin texts shaped as a whole, ideographs, empty texts, a text of two lines, repeats;
// columns past the noted ones untouched; none narrowed.
void TstRowReader::widthsNotedAsMadeAreTheGridsWidths_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("skipEmpty");
    QTest::addColumn<int>("pointSize");
    for (const int n : {0, 1, 63, 65, 577, 5300})
        QTest::newRow(qPrintable(QStringLiteral("%1 rows").arg(n))) << n << false << 9;
    QTest::newRow("5300 rows, empty texts skipped") << 5300 << true << 9;
    QTest::newRow("1999 rows, larger font") << 1999 << false << 15;
}

void TstRowReader::widthsNotedAsMadeAreTheGridsWidths()
{
    QFETCH(int, rows);
    QFETCH(bool, skipEmpty);
    QFETCH(int, pointSize);
    TestDatabase t;
    QFont font = QApplication::font();
    font.setPointSize(pointSize);
    GridWidening how;
    how.firstRow = 1;
    how.lastCol = 4;
    how.skipEmpty = skipEmpty;
    how.rounding = GridWidening::Rounding::Down;
    for (int round = 0; round < 2; ++round) { // and again, the font's measure kept from the round before
        RowReader r(t.db(),
                    QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1)"
                                   " SELECT i, 'office ' || (i % 7), '第' || (i % 40) || '行',"
                                   " CASE WHEN i % 5 = 0 THEN '' ELSE printf('%08d - %08d', i * 50, i * 50 + 49) END,"
                                   " CASE WHEN i % 997 = 0 THEN 'a' || char(10) || 'wider second line' ELSE 'x' END,"
                                   " 'never measured ' || i FROM n WHERE i <= %1")
                        .arg(rows));
        r.exec();
        ListWidths widths(font, how);
        GridRows texts = ReadGridRows<int>(
            r, 6,
            [](const ListRow &row, QString *out, int &) {
                for (int c = 0; c < 6; ++c)
                    out[c] = row.text(c);
            },
            1, &widths);
        FlexGridModel noted;
        noted.setCols(6);
        noted.setRows(1);
        noted.setFormatString(QStringLiteral("<n|<office|<第|<range|<x|<never"));
        for (int c = 0; c < 6; ++c)
            noted.setColWidth(c, c == 2 ? 3000 : 100); // one column already wider than its texts
        FillGridRows(noted, std::move(texts));
        compareWithMeasured(noted, widths, font, how);
        QCOMPARE(noted.ColWidth(5), 100);
        QCOMPARE(noted.ColWidth(2) >= 3000, true);
        QCOMPARE(noted.Rows(), rows + 1);
        QCOMPARE(noted.ColWidth(0) > 100, rows > 0);
    }
}

// A statement failing after thousands of rows, or a row whose texts cannot be made: the failure reaches the caller,
// and the connection serves the next list.
void TstRowReader::longListFailingMidway_data()
{
    QTest::addColumn<bool>("inStatement");
    QTest::addColumn<bool>("deferred");
    QTest::addColumn<QString>("expected");
    QTest::newRow("the statement") << true << false << "integer overflow";
    QTest::newRow("a row's texts") << false << false << "row 3001 cannot be shown";
    QTest::newRow("the statement, texts made later") << true << true << "integer overflow";
    QTest::newRow("a row looked at as read") << false << true << "row 3001 cannot be shown";
}

void TstRowReader::longListFailingMidway()
{
    QFETCH(bool, inStatement);
    QFETCH(bool, deferred);
    QFETCH(QString, expected);
    TestDatabase t;
    QString said;
    try {
        RowReader r(t.db(), countingRows(9000, inStatement ? QStringLiteral(
                                                   "CASE WHEN i > 7000 THEN abs(-9223372036854775807 - 1)"
                                                   " ELSE i END")
                                                           : QStringLiteral("i")));
        r.exec();
        const auto cannotBeShown = [](const ListRow &row) {
            if (row.integer(0) == 3001)
                throw DbError(QStringLiteral("row 3001 cannot be shown"));
        };
        if (deferred) {
            ReadDeferredGridRows<int, int>(
                r, 1, [](const ListRow &row, QString *out, int &) { out[0] = row.text(1); },
                [&](const ListRow &row, int &) { cannotBeShown(row); });
        } else {
            ReadGridRows<int>(r, 1, [&](const ListRow &row, QString *out, int &) {
                cannotBeShown(row);
                out[0] = row.text(1);
            });
        }
    } catch (const DbError &e) {
        said = e.description();
    }
    QVERIFY2(said.contains(expected), qPrintable(said));

    RowReader next(t.db(), countingRows(2000));
    next.exec();
    const GridRows texts = madeTexts(next);
    QCOMPARE(texts.rows(), 2000);
    QCOMPARE(texts.text(1999, 2), QStringLiteral("第2000行"));
}

// A column whose texts come back with empty cells or other texts between their repeats, shared or equal only: the
// column is as wide as its widest text, each measured on its own.
void TstRowReader::widenedToTheWidestOfRepeatsAndGaps_data()
{
    QTest::addColumn<bool>("skipEmpty");
    QTest::newRow("empty texts skipped") << true;
    QTest::newRow("empty texts measured") << false;
}

void TstRowReader::widenedToTheWidestOfRepeatsAndGaps()
{
    QFETCH(bool, skipEmpty);
    const QStringList kinds{
        QStringLiteral("(未使用)"),   QStringLiteral("(已使用审批中)"),          QStringLiteral("120"),
        QStringLiteral("2024-11-05"), QStringLiteral("Wide Latin text, shaped"), QStringLiteral("(已核销)")};
    FlexGridModel grid;
    grid.setCols(1);
    grid.setRows(1);
    GridRows rows(1);
    for (int i = 0; i < 600; ++i) {
        QString &text = rows.addRow()[0];
        if (i % 2 == 1)
            continue; // an empty cell between the texts
        const int kind = (i / 2) % 5;
        // Shared texts but for every seventh, an equal text of its own; the widest of all only once, late.
        text = i % 7 == 0 ? QString(kinds.at(kind).constData(), kinds.at(kind).size()) : kinds.at(kind);
        if (i == 590)
            text = kinds.at(1) + kinds.at(4);
    }
    FillGridRows(grid, std::move(rows));
    grid.setColWidth(0, 10);
    const TextWidthTwips measure = textWidthMeasure(QApplication::font());
    GridWidening how;
    how.skipEmpty = skipEmpty;
    how.firstRow = 1;
    WidenGridColumnsToText(grid, measure, how);
    double widest = 0;
    for (int r = 1; r < grid.Rows(); ++r)
        widest = std::max(widest, measure(grid.TextMatrix(r, 0)) + 90);
    QCOMPARE(grid.ColWidth(0), int(std::lround(widest)));
}

void TstRowReader::smallNumberTexts()
{
    for (const qint64 n : {qint64(1), qint64(9), qint64(10), qint64(19999), qint64(20000), qint64(20001), qint64(0),
                           qint64(-3), std::numeric_limits<qint64>::max()})
        QCOMPARE(SmallNumberText(n), QString::number(n));
    QVERIFY(SmallNumberText(12).constData() == SmallNumberText(12).constData()); // made once
}

namespace {
// The texts of a counting row, from the row alone (no state carried between rows: deferred rows are made in any
// order).
void countingTexts(const ListRow &row, QString *out)
{
    out[0] = SmallNumberText(row.row() + 1);
    out[1] = QString::number(row.integer(0));
    out[2] = row.text(1);
    out[3] = row.isNull(2) ? QStringLiteral("空") : row.text(2);
}

GridRows deferredCountingTexts(RowReader &r, std::shared_ptr<int> made = std::make_shared<int>())
{
    return ReadDeferredGridRows<int, int>(
        r, 4,
        [made](const ListRow &row, QString *out, int &) {
            ++*made;
            countingTexts(row, out);
        },
        [](const ListRow &, int &) {});
}

// Deferred texts of n rows: "r<row>c<column>", each making counted.
class CountedTexts : public DeferredRowTexts {
public:
    explicit CountedTexts(int cols) : m_cols(cols) {}
    int cols() const override { return m_cols; }
    void make(int row, QString *texts) const override
    {
        ++made;
        for (int c = 0; c < m_cols; ++c)
            texts[c] = QStringLiteral("r%1c%2").arg(row).arg(c);
    }
    mutable int made = 0;

private:
    int m_cols;
};

// A grid of a header row and `rows` rows of 3 columns whose texts are deferred.
std::shared_ptr<CountedTexts> fillDeferred(FlexGridModel &grid, int rows, int cols = 3)
{
    grid.setCols(3);
    grid.setRows(1);
    grid.setFormatString(QStringLiteral("<a|<b|<c"));
    auto texts = std::make_shared<CountedTexts>(cols);
    GridRows deferred(3);
    deferred.addDeferredRows(rows, texts);
    FillGridRows(grid, std::move(deferred));
    return texts;
}
} // namespace

// A list whose rows are kept as read and made into texts when read holds the very texts of the list made at once,
// at any length, read in any order.
void TstRowReader::deferredListsAreTheListsMadeAtOnce_data()
{
    QTest::addColumn<int>("rows");
    for (const int n : {0, 1, 577, 5300})
        QTest::newRow(qPrintable(QStringLiteral("%1 rows").arg(n))) << n;
}

void TstRowReader::deferredListsAreTheListsMadeAtOnce()
{
    QFETCH(int, rows);
    TestDatabase t;
    const QString sql = rows == 0 ? QStringLiteral("SELECT 1, 2, 3 WHERE 0") : countingRows(rows);
    RowReader eager(t.db(), sql);
    eager.exec();
    const GridRows atOnce =
        ReadGridRows<int>(eager, 4, [](const ListRow &row, QString *out, int &) { countingTexts(row, out); });
    for (int round = 0; round < 3; ++round) { // the room of the rows kept before serves again
        RowReader r(t.db(), sql);
        r.exec();
        auto made = std::make_shared<int>(0);
        const GridRows later = deferredCountingTexts(r, made);
        QCOMPARE(later.rows(), rows);
        QCOMPARE(*made, 0);
        for (int i = rows - 1; i >= 0; i -= 3) // from the end, skipping
            QCOMPARE(later.row(i), atOnce.row(i));
        for (int i = 0; i < rows; ++i)
            QCOMPARE(later.row(i), atOnce.row(i));
        QCOMPARE(*made, rows); // each row made once
    }
}

// In the grid, a deferred row is made when one of its cells is first read (painting, TextMatrix, merging), and only
// that row.
void TstRowReader::deferredRowsAreMadeWhenRead()
{
    TestDatabase t;
    FlexGridModel grid;
    grid.setCols(4);
    grid.setRows(1);
    grid.setFormatString(QStringLiteral("^序|<n|<第|<半"));
    RowReader r(t.db(), countingRows(5300));
    r.exec();
    auto made = std::make_shared<int>(0);
    FillGridRows(grid, deferredCountingTexts(r, made));
    QCOMPARE(grid.Rows(), 5301);
    QVERIFY(grid.hasDeferredRows());
    QCOMPARE(*made, 0);
    QCOMPARE(grid.TextMatrix(0, 2), QStringLiteral("第")); // the header stays
    QCOMPARE(*made, 0);
    QCOMPARE(grid.TextMatrix(4000, 2), QStringLiteral("第4000行"));
    QCOMPARE(grid.cellText(4000, 3), QStringLiteral("2000"));
    QCOMPARE(grid.data(grid.index(9, 0)).toString(), QStringLiteral("9"));
    QCOMPARE(*made, 2);
    // Merging looks at the cells beside a painted one.
    grid.setMergeCells(flexMergeFree);
    grid.setMergeCol(1, true);
    QCOMPARE(grid.mergedRange(20, 1, 19, 21, 0, 3), QRect(1, 20, 1, 1));
    QCOMPARE(*made, 5);
    // Every row read: nothing left to make.
    for (int row = 1; row < grid.Rows(); ++row)
        QCOMPARE(grid.cellText(row, 1), QString::number(row));
    QCOMPARE(*made, 5300);
    QVERIFY(!grid.hasDeferredRows());
}

// A deferred row takes no room for its texts before it is read: a list of 200,000 rows of 16 columns (3.2 million cells,
// some 77 MB as empty texts) grows the heap by a few bytes a row, in the rows on their way and in the grid.
void TstRowReader::deferredRowsTakeNoRoomUntilRead()
{
    const auto heapInUse = [] {
        const struct mallinfo2 m = mallinfo2();
        return qint64(m.uordblks + m.hblkhd);
    };
    constexpr qint64 kBound = 4 << 20;
    FlexGridModel grid;
    grid.setCols(16);
    grid.setRows(1);
    const qint64 before = heapInUse();
    auto texts = std::make_shared<CountedTexts>(16);
    GridRows rows(16);
    rows.addDeferredRows(200000, texts);
    QCOMPARE(rows.text(99999, 15), QStringLiteral("r99999c15"));
    QVERIFY2(heapInUse() - before < kBound, qPrintable(QString::number(heapInUse() - before)));
    FillGridRows(grid, std::move(rows));
    QCOMPARE(grid.Rows(), 200001);
    QCOMPARE(grid.TextMatrix(150001, 3), QStringLiteral("r150000c3"));
    QCOMPARE(grid.TextMatrix(100000, 15), QStringLiteral("r99999c15"));
    QCOMPARE(texts->made, 2);
    QVERIFY2(heapInUse() - before < kBound, qPrintable(QString::number(heapInUse() - before)));
}

// Changes to a grid with deferred rows: each row keeps its own texts.
void TstRowReader::deferredRowsThroughGridChanges_data()
{
    QTest::addColumn<QString>("change");
    for (const char *c : {"write", "fewer rows", "more rows", "add at end", "add inside", "remove inside",
                          "remove after", "columns", "clear", "refill", "fewer texts", "more texts", "read before"})
        QTest::newRow(c) << QString::fromLatin1(c);
}

void TstRowReader::deferredRowsThroughGridChanges()
{
    QFETCH(QString, change);
    FlexGridModel grid;
    const int textCols = change == "fewer texts" ? 2 : change == "more texts" ? 5 : 3;
    std::shared_ptr<CountedTexts> texts;
    if (change == "read before") {
        grid.setCols(3);
        grid.setRows(1);
        texts = std::make_shared<CountedTexts>(3);
        GridRows deferred(3);
        deferred.addDeferredRows(100, texts);
        QCOMPARE(deferred.text(5, 1), QStringLiteral("r5c1"));
        QCOMPARE(texts->made, 1);
        FillGridRows(grid, std::move(deferred));
        QCOMPARE(grid.TextMatrix(6, 1), QStringLiteral("r5c1"));
        QCOMPARE(texts->made, 1); // made once, in the rows before they went into the grid
    } else {
        texts = fillDeferred(grid, 100, textCols);
    }
    // What each row of the list shows (from row 1), as the change leaves it.
    QStringList first; // column 0 of each row
    for (int i = 0; i < 100; ++i)
        first << QStringLiteral("r%1c0").arg(i);
    if (change == "write") {
        QVERIFY(grid.setTextMatrix(50, 1, QStringLiteral("新")));
        QCOMPARE(grid.TextMatrix(50, 1), QStringLiteral("新"));
        QCOMPARE(grid.TextMatrix(50, 2), QStringLiteral("r49c2")); // the rest of the row made first
    } else if (change == "fewer rows") {
        QVERIFY(grid.setRows(41));
        first = first.mid(0, 40);
    } else if (change == "more rows") {
        QVERIFY(grid.setRows(111));
        for (int i = 0; i < 10; ++i)
            first << QString();
    } else if (change == "add at end") {
        QVERIFY(grid.AddItem(QStringLiteral("末\t行")));
        QCOMPARE(texts->made, 0); // the rows before are not moved
        first << QStringLiteral("末");
    } else if (change == "add inside") {
        QVERIFY(grid.AddItem(QStringLiteral("中"), 30));
        first.insert(29, QStringLiteral("中"));
    } else if (change == "remove inside") {
        QVERIFY(grid.RemoveItem(30));
        first.removeAt(29);
    } else if (change == "remove after") {
        QVERIFY(grid.setRows(102));
        QVERIFY(grid.setTextMatrix(101, 0, QStringLiteral("外")));
        QVERIFY(grid.RemoveItem(101));
        QCOMPARE(texts->made, 0);
    } else if (change == "columns") {
        QVERIFY(grid.setCols(2));
    } else if (change == "clear") {
        grid.Clear();
        QVERIFY(!grid.hasDeferredRows());
        for (QString &f : first)
            f.clear();
    } else if (change == "refill") {
        auto again = fillDeferred(grid, 100);
        QVERIFY(!texts->made);
        texts = again;
    }
    QCOMPARE(grid.Rows(), first.size() + 1);
    for (int i = 0; i < first.size(); ++i)
        QCOMPARE(grid.TextMatrix(i + 1, 0), first.at(i));
    if (change == "fewer texts")
        QCOMPARE(grid.TextMatrix(7, 2), QString());
    else if (change != "clear" && change != "columns")
        QCOMPARE(grid.TextMatrix(7, 2), QStringLiteral("r6c2"));
    QVERIFY(texts->made <= 100); // no row made twice
    QVERIFY(!grid.hasDeferredRows());
}

// A row whose texts cannot be made when it is painted: its texts stay empty, the others are made.
void TstRowReader::deferredRowThatCannotBeMadeStaysEmpty()
{
    TestDatabase t;
    RowReader r(t.db(), countingRows(10));
    r.exec();
    const GridRows rows = ReadDeferredGridRows<int, int>(
        r, 2,
        [](const ListRow &row, QString *out, int &) {
            out[0] = row.text(1);
            if (row.integer(0) == 4)
                throw DbError(QStringLiteral("row 4 cannot be shown"));
            out[1] = row.text(0);
        },
        [](const ListRow &, int &) {});
    QCOMPARE(rows.text(3, 0), QStringLiteral("第4行"));
    QCOMPARE(rows.text(3, 1), QString());
    QCOMPARE(rows.text(4, 1), QStringLiteral("5"));
}

// Widths noted text by text as a list is read, its texts made later, widen the columns exactly as measuring the
// filled grid does: texts shared from row to row, characters made for measuring alone, row numbers.
void TstRowReader::widthsNotedTextByTextAreTheGridsWidths_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("skipEmpty");
    for (const int n : {0, 1, 577, 5300})
        QTest::newRow(qPrintable(QStringLiteral("%1 rows").arg(n))) << n << false;
    QTest::newRow("5300 rows, empty texts skipped") << 5300 << true;
}

void TstRowReader::widthsNotedTextByTextAreTheGridsWidths()
{
    QFETCH(int, rows);
    QFETCH(bool, skipEmpty);
    TestDatabase t;
    const QFont font = QApplication::font();
    GridWidening how;
    how.firstRow = 1;
    how.lastCol = 5;
    how.skipEmpty = skipEmpty;
    how.rounding = GridWidening::Rounding::Down;
    RowReader r(t.db(), QStringLiteral(
                            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1)"
                            " SELECT i, 'office ' || (i % 7), '第' || (i % 40) || '行',"
                            " CASE WHEN i % 5 = 0 THEN '' ELSE printf('%08d', i * 50) END, printf('%08d', i * 50 + 49),"
                            " CASE WHEN i % 997 = 0 THEN 'a' || char(10) || 'wider second line' ELSE 'x' END"
                            " FROM n WHERE i <= %1")
                            .arg(rows));
    r.exec();
    ListWidths widths(font, how);
    GridRows texts = ReadDeferredGridRows<int, ScratchText>(
        r, 7,
        [](const ListRow &row, QString *out, int &) {
            out[0] = SmallNumberText(row.row() + 1);
            for (int c = 1; c < 3; ++c)
                out[c] = row.text(c);
            out[3] = row.text(3) + QStringLiteral(" - ") + row.text(4);
            out[4] = row.text(4);
            out[5] = row.text(5);
            out[6] = QStringLiteral("never measured");
        },
        [&widths](const ListRow &row, ScratchText &scratch) {
            widths.noteText(1, row.textRef(1));
            row.appendText(2, scratch.clear());
            widths.noteChars(2, scratch.view());
            row.appendText(3, scratch.clear());
            row.appendText(4, scratch.append(QLatin1StringView(" - ")));
            widths.noteChars(3, scratch.view());
            widths.noteText(4, row.text(4));
            widths.noteText(5, row.textRef(5));
            widths.noteText(6, QStringLiteral("never measured, ever"));
        });
    widths.noteNumbers(0, 1, texts.rows());
    FlexGridModel noted;
    noted.setCols(7);
    noted.setRows(1);
    noted.setFormatString(QStringLiteral("<n|<office|<第|<range|<end|<x|<never"));
    FillGridRows(noted, std::move(texts));
    for (int c = 0; c < 7; ++c)
        noted.setColWidth(c, 100);
    compareWithMeasured(noted, widths, font, how);
    QCOMPARE(noted.ColWidth(6), 100);
    QCOMPARE(noted.ColWidth(0) > 100, rows > 0);
}

QTEST_MAIN(TstRowReader)
#include "tst_rowreader.moc"
