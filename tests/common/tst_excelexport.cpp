// The Excel export: the workbook it writes (read back with openpyxl), the workbook it writes into, and the two
// export dialogs driven headless.

#include "FlexGrid.h"
#include "FlexGridView.h"
#include "FrmExportExcelFile.h"
#include "FrmToExcel.h"
#include "GridFill.h"
#include "Prompter.h"
#include "ScriptedPrompter.h"
#include "SystemErrorText.h"
#include "TestDatabase.h"
#include "XlsxExport.h"
#include "XlsxFormula.h"
#include "XlsxPackage.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The Python with openpyxl, and the script that reads and makes workbooks with it.
QString g_python;
QString g_tool;

void usePython(QProcess &p)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PYTHONIOENCODING"), QStringLiteral("utf-8"));
    p.setProcessEnvironment(env);
}

// The workbook as JSON: per sheet its name, state, merged ranges, column widths, row settings and every cell that
// has a value or a format.
QJsonObject dumpWorkbook(const QString &path)
{
    QProcess p;
    usePython(p);
    p.start(g_python, {g_tool, QStringLiteral("dump"), path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning() << p.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// "fixture": a workbook as another program leaves it, with shared strings, styles, a formula, a date, a hidden
// sheet, and a sheet "票据清单" whose cells start at B2. "handwritten": a workbook written part by part with
// namespace prefixes, rich text, an inline string with escapes, an error value and a shared formula.
bool makeFixture(const QString &path, const QString &kind = QStringLiteral("fixture"))
{
    QProcess p;
    usePython(p);
    p.start(g_python, {g_tool, kind, path});
    return p.waitForFinished(60000) && p.exitCode() == 0;
}

// A workbook of one sheet "原表" (A1 "保留" in bold blue, B1:B4 the numbers 1 to 4) holding one kind of content:
// "plain" (nothing else), "shared" (one shared formula in A2:A4), "array" (an array formula in C1:C3),
// "comment", "hyperlink", "validation", "conditional", "chart", "protection", "filter", "hiddenname" (a hidden
// defined name), "error" (the error value #N/A in C1) or "template" (saved as a template); or "splitarray": cells
// in B2:D5 of "原表" and an array formula in C4:C5.
bool makeContentFixture(const QString &path, const QString &kind)
{
    QProcess p;
    usePython(p);
    p.start(g_python, {g_tool, QStringLiteral("content"), kind, path});
    return p.waitForFinished(60000) && p.exitCode() == 0;
}

// The stored form of every member of a workbook (method, CRC, sizes, hashes of its stored and its inflated
// bytes), by name.
QJsonObject membersOf(const QString &path)
{
    QProcess p;
    usePython(p);
    p.start(g_python, {g_tool, QStringLiteral("members"), path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// The text of one member of a workbook.
QString partText(const QString &path, const QString &member)
{
    QProcess p;
    usePython(p);
    p.start(g_python, {g_tool, QStringLiteral("part"), path, member});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

bool runTool(const QStringList &args)
{
    QProcess p;
    usePython(p);
    p.start(g_python, QStringList{g_tool} + args);
    return p.waitForFinished(120000) && p.exitCode() == 0;
}

// The largest resident size of the process so far, in kilobytes.
long peakKilobytes()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

QString damagedText(const QString &file)
{
    return QStringLiteral("文件“%1”已损坏或不是有效的Excel工作簿。").arg(file);
}

GridExportWorkbookRequest simpleRequest(const QString &file, const QString &sheet)
{
    GridExportWorkbookRequest req;
    req.fileName = file;
    req.sheetName = sheet;
    req.title = QStringLiteral("标题");
    req.printDate = QDate(2020, 1, 2);
    req.columns = {0, 1};
    return req;
}

QJsonObject sheetOf(const QJsonObject &book, const QString &name)
{
    for (const QJsonValue s : book.value(QStringLiteral("sheets")).toArray()) {
        if (s.toObject().value(QStringLiteral("name")).toString() == name)
            return s.toObject();
    }
    return {};
}

QStringList sheetNames(const QJsonObject &book)
{
    QStringList names;
    for (const QJsonValue s : book.value(QStringLiteral("sheets")).toArray())
        names << s.toObject().value(QStringLiteral("name")).toString();
    return names;
}

QJsonObject cellOf(const QJsonObject &sheet, const QString &ref)
{
    return sheet.value(QStringLiteral("cells")).toObject().value(ref).toObject();
}

QVariant valueOf(const QJsonObject &sheet, const QString &ref)
{
    return cellOf(sheet, ref).value(QStringLiteral("v")).toVariant();
}

QStringList mergesOf(const QJsonObject &sheet)
{
    QStringList out;
    for (const QJsonValue m : sheet.value(QStringLiteral("merges")).toArray())
        out << m.toString();
    return out;
}

// Column width as the user sees it, from the stored width that includes the cell padding, in pixels.
int widthPixels(const QJsonObject &sheet, const QString &col)
{
    const QJsonObject c = sheet.value(QStringLiteral("cols")).toObject().value(col).toObject();
    return qRound(c.value(QStringLiteral("width")).toDouble() * 7) - 5;
}

bool columnHidden(const QJsonObject &sheet, const QString &col)
{
    return sheet.value(QStringLiteral("cols"))
        .toObject()
        .value(col)
        .toObject()
        .value(QStringLiteral("hidden"))
        .toBool();
}

// A grid from rows of tab-separated texts.
void fillGrid(FlexGridModel &grid, const QStringList &rows, int fixedRows)
{
    FillGrid(grid, rows, fixedRows);
}

QByteArray fileHash(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

} // namespace

// Records the files the export hands to the desktop instead of opening them.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};

class TestExcelExport : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void damagedWorkbookIsRefusedWithoutHarm();
    void plainNumbers_data();
    void plainNumbers();
    void sheetNameRules_data();
    void sheetNameRules();
    void shiftFormula_data();
    void shiftFormula();

    void oneFixedRowSheet();
    void headerMerge_data();
    void headerMerge();
    void widthZeroAndTooWide();
    void existingWorkbookKeepsOtherSheets();
    void reexportKeepsEarlierExport();
    void sameSheetRowsAsNewFile();
    void readsWorkbooksOfOtherWriters();
    void failuresSaveNothing_data();
    void failuresSaveNothing();
    void formulasOfOtherSheetsKept();
    void sheetSettingsAndNamesKept();

    void configBuildsPicker();
    void pickerTicksAndExportClosesGaps();
    void dialogMessages_data();
    void dialogMessages();
    void successClosesAndOpensWorkbook();
    void browseTakesExistingOrNewName_data();
    void browseTakesExistingOrNewName();
    void otherContentKeptWithoutQuestion_data();
    void otherContentKeptWithoutQuestion();
    void tagSetBeforeConfigLastsWhileOpen();
    void modalCallerGetsSheet();

    void secondDialogWritesEveryCell();
    void secondDialogMessages();

    void hostileWorkbooks_data();
    void hostileWorkbooks();
    void otherMembersStayAsTheyWere();
    void clearedSheetKeepsFormulasOutside();
    void clearedSheetKeepsCellsAroundExport_data();
    void clearedSheetKeepsCellsAroundExport();
    void readOnlyLockedAndLinkedFiles();
    void xlsNames();
    void systemReasons_data();
    void systemReasons();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ScriptedPrompter> m_prompter;
    UrlRecorder m_urls;
    QTemporaryDir m_noOpener;
};

void TestExcelExport::initTestCase()
{
    UseIsolatedSettings();
    g_tool = QFINDTESTDATA("xlsx_tool.py");
    for (const QString &candidate : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
        QProcess p;
        p.start(candidate, {QStringLiteral("-c"), QStringLiteral("import openpyxl")});
        if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) {
            g_python = candidate;
            break;
        }
    }
    if (!g_python.isEmpty() && !QFileInfo(g_python).isAbsolute())
        g_python = QStandardPaths::findExecutable(g_python);
    // No desktop opener on PATH: a workbook to be opened then goes to Qt's URL handlers, where m_urls records it
    // instead of a program being started.
    QVERIFY(m_noOpener.isValid());
    qputenv("PATH", QFile::encodeName(m_noOpener.path()));
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_urls, "open");
}

void TestExcelExport::cleanupTestCase()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

void TestExcelExport::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_prompter = std::make_unique<ScriptedPrompter>();
    m_urls.opened.clear();
    static const QByteArrayList withoutPython{"plainNumbers", "sheetNameRules", "shiftFormula",
                                              "browseTakesExistingOrNewName", "systemReasons"};
    if (!withoutPython.contains(QByteArray(QTest::currentTestFunction())) && g_python.isEmpty())
        QSKIP("python3 with openpyxl is needed to read the workbooks back");
}

void TestExcelExport::cleanup()
{
    if (FrmToExcel *f = ExistingExcelExportForm())
        f->Unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_prompter.reset();
}

// ---------------------------------------------------------------------------------------------------------------

// A damaged file chosen as the target (cut short, bytes spoilt, or no workbook at all) must fail with a message,
// never crash or hang, and never be changed.
void TestExcelExport::damagedWorkbookIsRefusedWithoutHarm()
{
    FlexGridModel grid;
    fillGrid(grid, {"甲\t乙", "1\t2", "3\t4"}, 1);
    GridExportWorkbookRequest req;
    req.sheetName = QStringLiteral("表");
    req.title = QStringLiteral("标题");
    req.printDate = QDate(2020, 1, 2);
    req.columns = {0, 1};
    QString error;
    req.fileName = path(QStringLiteral("good.xlsx"));
    QVERIFY2(WriteGridExportWorkbook(grid, req, &error), qPrintable(error));
    QFile good(req.fileName);
    QVERIFY(good.open(QIODevice::ReadOnly));
    const QByteArray bytes = good.readAll();
    good.close();

    QList<QByteArray> damaged;
    for (int cut :
         {0, 4, 30, int(bytes.size() / 3), int(bytes.size() / 2), int(bytes.size()) - 22, int(bytes.size()) - 1})
        damaged << bytes.left(cut);
    // Spoilt bytes all over the archive, with a fixed seed so that a failure can be repeated.
    QRandomGenerator random(20261214);
    for (int n = 0; n < 40; ++n) {
        QByteArray b = bytes;
        for (int k = 0; k < 8; ++k)
            b[random.bounded(int(b.size()))] = char(random.bounded(256));
        damaged << b;
    }
    damaged << QByteArray("PK\x03\x04 this is not really a workbook") << QByteArray(5000, '\xff');

    int refused = 0;
    for (int i = 0; i < damaged.size(); ++i) {
        req.fileName = path(QStringLiteral("damaged%1.xlsx").arg(i));
        QFile f(req.fileName);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(damaged.at(i));
        f.close();
        error.clear();
        if (!WriteGridExportWorkbook(grid, req, &error)) {
            ++refused;
            QVERIFY2(!error.isEmpty(), qPrintable(QString::number(i)));
            QCOMPARE(fileHash(req.fileName), QCryptographicHash::hash(damaged.at(i), QCryptographicHash::Sha256));
        }
    }
    QVERIFY(refused > 0);
}

void TestExcelExport::plainNumbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isNumber");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::newRow("integer") << "1234" << true << 1234.0 << 0;
    QTest::newRow("amount") << "12.50" << true << 12.5 << 2;
    QTest::newRow("negative") << "-3.5" << true << -3.5 << 1;
    QTest::newRow("zero") << "0" << true << 0.0 << 0;
    QTest::newRow("fraction") << "0.05" << true << 0.05 << 2;
    QTest::newRow("leading zeros stay text") << "00012345" << false << 0.0 << 0;
    QTest::newRow("15 digits") << "123456789012345" << true << 123456789012345.0 << 0;
    QTest::newRow("16 digits stay text") << "1234567890123456" << false << 0.0 << 0;
    QTest::newRow("blank around") << " 12" << false << 0.0 << 0;
    QTest::newRow("thousands") << "1,234" << false << 0.0 << 0;
    QTest::newRow("exponent") << "1e5" << false << 0.0 << 0;
    QTest::newRow("plus") << "+5" << false << 0.0 << 0;
    QTest::newRow("trailing point") << "5." << false << 0.0 << 0;
    QTest::newRow("negative zero") << "-0" << false << 0.0 << 0;
    QTest::newRow("date") << "2019-03-05" << false << 0.0 << 0;
    QTest::newRow("text") << "票据" << false << 0.0 << 0;
}

void TestExcelExport::plainNumbers()
{
    QFETCH(QString, text);
    QFETCH(bool, isNumber);
    QFETCH(double, value);
    QFETCH(int, decimals);
    double gotValue = -1;
    int gotDecimals = -1;
    QCOMPARE(XlsxPlainNumber(text, &gotValue, &gotDecimals), isNumber);
    if (isNumber) {
        QCOMPARE(gotValue, value);
        QCOMPARE(gotDecimals, decimals);
    }
}

void TestExcelExport::sheetNameRules_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("plain") << "票据清单" << true;
    QTest::newRow("31 characters") << QString(31, QLatin1Char('x')) << true;
    QTest::newRow("32 characters") << QString(32, QLatin1Char('x')) << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("slash") << "a/b" << false;
    QTest::newRow("bracket") << "a[1]" << false;
    QTest::newRow("apostrophe at start") << "'a" << false;
    QTest::newRow("apostrophe inside") << "a'b" << true;
    QTest::newRow("reserved") << "history" << false;
    QTest::newRow("same name in other case") << "SHEET1" << false;
}

void TestExcelExport::sheetNameRules()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    const QString problem = XlsxSheetNameProblem(name, {QStringLiteral("Sheet1"), QStringLiteral("数据")});
    QCOMPARE(problem.isEmpty(), accepted);
}

void TestExcelExport::shiftFormula_data()
{
    QTest::addColumn<QString>("formula");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("cols");
    QTest::addColumn<QString>("moved");
    QTest::newRow("relative") << "B2*2" << 1 << 0 << "B3*2";
    QTest::newRow("absolute parts stay") << "$B$2+B$2+$B2+B2" << 2 << 3 << "$B$2+E$2+$B4+E4";
    QTest::newRow("range") << "SUM(A1:A3)" << 1 << 1 << "SUM(B2:B4)";
    QTest::newRow("whole columns and rows") << "SUM(A:A)+SUM($1:2)" << 1 << 1 << "SUM(B:B)+SUM($1:3)";
    QTest::newRow("function named like a cell") << "LOG10(A1)" << 1 << 0 << "LOG10(A2)";
    QTest::newRow("other sheets") << "Sheet1!A1+'My Sheet'!B2+数据!C3" << 1 << 0 << "Sheet1!A2+'My Sheet'!B3+数据!C4";
    QTest::newRow("texts stay") << "\"A1\"&A1&\"x\"\"B2\"" << 1 << 0 << "\"A1\"&A2&\"x\"\"B2\"";
    QTest::newRow("structured reference stays")
        << "SUM(Table1[[#This Row],[A1]])*A1" << 1 << 0 << "SUM(Table1[[#This Row],[A1]])*A2";
    QTest::newRow("numbers, names, booleans") << "1.5E+10+A1*税率+TRUE" << 0 << 1 << "1.5E+10+B1*税率+TRUE";
    QTest::newRow("prefixed function, lower case") << "_xlfn.CONCAT(a1,Rate2x)" << 1 << 0 << "_xlfn.CONCAT(A2,Rate2x)";
    QTest::newRow("other workbook") << "[1]Sheet1!A1" << 1 << 0 << "[1]Sheet1!A2";
    QTest::newRow("error value stays") << "IFERROR(#REF!,A1)" << 1 << 0 << "IFERROR(#REF!,A2)";
    QTest::newRow("off the sheet") << "A1048576+XFD1" << 1 << 1 << "#REF!+#REF!";
    QTest::newRow("range off the sheet") << "SUM(A2:B1048576)" << 1 << 0 << "SUM(#REF!)";
}

void TestExcelExport::shiftFormula()
{
    QFETCH(QString, formula);
    QFETCH(int, rows);
    QFETCH(int, cols);
    QFETCH(QString, moved);
    QCOMPARE(XlsxShiftFormula(formula, rows, cols), moved);
}

// ---------------------------------------------------------------------------------------------------------------

void TestExcelExport::oneFixedRowSheet()
{
    FlexGridModel grid;
    fillGrid(grid, {"编号\t金额\t备注", "00012\t12.50\t现金", "00013\t3\t"}, 1);
    grid.setColWidth(0, 1500);
    grid.setColWidth(1, 1234);
    grid.setColWidth(2, 2000);

    GridExportWorkbookRequest req;
    req.fileName = path(QStringLiteral("new.xlsx"));
    req.sheetName = QStringLiteral("票据清单");
    req.title = QStringLiteral("票据清单");
    req.secondTitle = QStringLiteral("票据本编号2019-00000001");
    req.printDate = QDate(2019, 3, 5);
    req.columns = {0, 1, 2};
    QString error;
    QVERIFY2(WriteGridExportWorkbook(grid, req, &error), qPrintable(error));

    const QJsonObject book = dumpWorkbook(req.fileName);
    // A new workbook keeps its own first sheet; the export's sheet comes after it and is the active one.
    QCOMPARE(sheetNames(book), QStringList({"Sheet1", "票据清单"}));
    QCOMPARE(book.value("active").toString(), QStringLiteral("票据清单"));
    const QJsonObject s = sheetOf(book, QStringLiteral("票据清单"));

    QCOMPARE(valueOf(s, "A1").toString(), QStringLiteral("票据清单"));
    QCOMPARE(valueOf(s, "A2").toString(), QStringLiteral("票据本编号2019-00000001"));
    QCOMPARE(valueOf(s, "A3").toString(), QStringLiteral("打印日期：2019年03月05日"));
    QCOMPARE(mergesOf(s), QStringList({"A1:C1", "A2:C2", "A3:C3"}));
    QCOMPARE(cellOf(s, "A1").value("sz").toDouble(), 14.0);
    QCOMPARE(cellOf(s, "A2").value("sz").toDouble(), 10.0);
    QCOMPARE(cellOf(s, "A3").value("sz").toDouble(), 10.0);
    QCOMPARE(cellOf(s, "A1").value("h").toString(), QStringLiteral("center"));
    QCOMPARE(cellOf(s, "A3").value("h").toString(), QStringLiteral("right"));
    QCOMPARE(cellOf(s, "A1").value("vert").toString(), QStringLiteral("distributed"));
    // The alignments and sizes belong to the whole rows.
    const QJsonObject rows = s.value("rows").toObject();
    QCOMPARE(rows.value("1").toObject().value("h").toString(), QStringLiteral("center"));
    QCOMPARE(rows.value("1").toObject().value("sz").toDouble(), 14.0);
    QCOMPARE(rows.value("3").toObject().value("h").toString(), QStringLiteral("right"));
    QCOMPARE(rows.value("4").toObject().value("h").toString(), QStringLiteral("center"));

    // The grid from row 4, its header centred; every cell of the block bordered and in 10.5.
    QCOMPARE(valueOf(s, "A4").toString(), QStringLiteral("编号"));
    QCOMPARE(cellOf(s, "B4").value("h").toString(), QStringLiteral("center"));
    QCOMPARE(valueOf(s, "A5").toString(), QStringLiteral("00012"));
    QCOMPARE(valueOf(s, "B5").toDouble(), 12.5);
    QCOMPARE(cellOf(s, "B5").value("fmt").toString(), QStringLiteral("0.00"));
    QCOMPARE(valueOf(s, "B6").toDouble(), 3.0);
    QCOMPARE(valueOf(s, "C5").toString(), QStringLiteral("现金"));
    QVERIFY(cellOf(s, "A5").value("h").isNull());
    for (const char *ref : {"A4", "C4", "A5", "C6"}) {
        const QJsonObject c = cellOf(s, QString::fromLatin1(ref));
        QCOMPARE(c.value("sz").toDouble(), 10.5);
        QCOMPARE(c.value("border").toArray(), QJsonArray({"thin", "thin", "thin", "thin"}));
    }
    QVERIFY(!s.value("cells").toObject().contains("A7"));
    QVERIFY(!s.value("cells").toObject().contains("D4"));

    // Widths are the grid's widths in twips divided by 100.
    QCOMPARE(widthPixels(s, "A"), qRound(15.0 * 7));
    QCOMPARE(widthPixels(s, "B"), qRound(12.34 * 7));
    QCOMPARE(widthPixels(s, "C"), qRound(20.0 * 7));
}

void TestExcelExport::headerMerge_data()
{
    QTest::addColumn<QStringList>("grid");
    QTest::addColumn<QStringList>("merges");
    QTest::addColumn<QStringList>("row4");
    QTest::addColumn<QStringList>("row5");

    QTest::newRow("run and equal pair") << QStringList{"金额\t金额\t日期\t备注", "收\t付\t日期\t说明", "1\t2\t3\t4"}
                                        << QStringList{"A1:D1", "A2:D2", "A3:D3", "A4:B4", "C4:C5"}
                                        << QStringList{"金额", "", "日期", "备注"}
                                        << QStringList{"收", "付", "", "说明"};
    QTest::newRow("no equal headers") << QStringList{"甲\t乙", "子\t丑", "1\t2"}
                                      << QStringList{"A1:B1", "A2:B2", "A3:B3"} << QStringList{"甲", "乙"}
                                      << QStringList{"子", "丑"};
    QTest::newRow("whole row equal") << QStringList{"合计\t合计\t合计", "合计\t合计\t合计", "1\t2\t3"}
                                     << QStringList{"A1:C1", "A2:C2", "A3:C3", "A4:C4"} << QStringList{"合计", "", ""}
                                     << QStringList{"合计", "合计", "合计"};
    // The run's last column has two empty header cells, which are equal: its pair merges into the run, and the
    // merged area keeps its top-left value only.
    QTest::newRow("pair overlapping a run")
        << QStringList{"项目\t项目", "甲\t", "1\t2"} << QStringList{"A1:B1", "A2:B2", "A3:B3", "A4:B5"}
        << QStringList{"项目", ""} << QStringList{"", ""};
}

void TestExcelExport::headerMerge()
{
    QFETCH(QStringList, grid);
    QFETCH(QStringList, merges);
    QFETCH(QStringList, row4);
    QFETCH(QStringList, row5);
    FlexGridModel g;
    fillGrid(g, grid, 2);
    GridExportWorkbookRequest req;
    req.fileName = path(QStringLiteral("h.xlsx"));
    req.sheetName = QStringLiteral("表");
    req.title = QStringLiteral("标题");
    req.printDate = QDate(2020, 1, 2);
    for (int c = 0; c < g.Cols(); ++c)
        req.columns << c;
    QString error;
    QVERIFY2(WriteGridExportWorkbook(g, req, &error), qPrintable(error));
    const QJsonObject s = sheetOf(dumpWorkbook(req.fileName), QStringLiteral("表"));
    QStringList got = mergesOf(s);
    std::sort(merges.begin(), merges.end());
    QCOMPARE(got, merges);
    for (int c = 0; c < row4.size(); ++c) {
        const QString col(QChar(u'A' + c));
        QCOMPARE(valueOf(s, col + "4").toString(), row4[c]);
        QCOMPARE(valueOf(s, col + "5").toString(), row5[c]);
        QCOMPARE(cellOf(s, col + "5").value("border").toArray().at(3).toString(), QStringLiteral("thin")); // bottom
    }
    QCOMPARE(cellOf(s, "A5").value("h").toString(), QString()); // only row 4 is centred
}

void TestExcelExport::widthZeroAndTooWide()
{
    FlexGridModel grid;
    fillGrid(grid, {"甲\t隐藏\t丙", "1\t2\t3"}, 1);
    grid.setColWidth(1, 0);
    GridExportWorkbookRequest req;
    req.fileName = path(QStringLiteral("w.xlsx"));
    req.sheetName = QStringLiteral("表");
    req.title = QStringLiteral("标题");
    req.printDate = QDate(2020, 1, 2);
    req.columns = {0, 1, 2};
    QString error;
    QVERIFY2(WriteGridExportWorkbook(grid, req, &error), qPrintable(error));
    const QJsonObject s = sheetOf(dumpWorkbook(req.fileName), QStringLiteral("表"));
    QCOMPARE(valueOf(s, "B4").toString(), QStringLiteral("隐藏"));
    QVERIFY(columnHidden(s, "B"));
    QVERIFY(!columnHidden(s, "A"));
    // A column never set keeps the grid's default width.
    QCOMPARE(widthPixels(s, "C"), qRound(FlexGridModel::kDefaultColWidth / 100.0 * 7));

    // Excel refuses columns wider than 255 characters.
    grid.setColWidth(2, 25600);
    const QByteArray before = fileHash(req.fileName);
    QVERIFY(!WriteGridExportWorkbook(grid, req, &error));
    QVERIFY(error.contains(QStringLiteral("255")));
    QCOMPARE(fileHash(req.fileName), before);
}

void TestExcelExport::existingWorkbookKeepsOtherSheets()
{
    const QString file = path(QStringLiteral("old.xlsx"));
    QVERIFY(makeFixture(file));
    FlexGridModel grid;
    fillGrid(grid, {"编号\t金额", "A-1\t5"}, 1);
    GridExportWorkbookRequest req;
    req.fileName = file;
    req.sheetName = QStringLiteral("票据清单");
    req.title = QStringLiteral("新标题");
    req.printDate = QDate(2021, 12, 31);
    req.columns = {0, 1};
    QString error;
    QVERIFY2(WriteGridExportWorkbook(grid, req, &error), qPrintable(error));

    const QJsonObject book = dumpWorkbook(file);
    QCOMPARE(sheetNames(book), QStringList({"封面", "数据", "票据清单"}));
    // The workbook's active sheet stays when the export's sheet already existed.
    QCOMPARE(book.value("active").toString(), QStringLiteral("封面"));

    const QJsonObject cover = sheetOf(book, QStringLiteral("封面"));
    QCOMPARE(valueOf(cover, "A1").toString(), QStringLiteral("年度报告"));
    QVERIFY(cellOf(cover, "A1").value("b").toBool());
    QCOMPARE(cellOf(cover, "A1").value("sz").toDouble(), 16.0);
    QCOMPARE(cellOf(cover, "A1").value("color").toString(), QStringLiteral("FF0000"));
    QCOMPARE(cellOf(cover, "A1").value("h").toString(), QStringLiteral("center"));
    QCOMPARE(mergesOf(cover), QStringList({"A1:C1"}));
    QCOMPARE(valueOf(cover, "A2").toDouble(), 12.5);
    QCOMPARE(cellOf(cover, "A2").value("fmt").toString(), QStringLiteral("0.00"));
    QCOMPARE(valueOf(cover, "B2").toString(), QStringLiteral("2019-03-05T00:00:00"));
    QCOMPARE(cellOf(cover, "B2").value("fmt").toString(), QStringLiteral("yyyy-mm-dd"));
    QCOMPARE(valueOf(cover, "C2").toString(), QStringLiteral("=A2*2"));
    QCOMPARE(valueOf(cover, "A3").toString(), QStringLiteral("黄色"));
    QCOMPARE(cellOf(cover, "A3").value("fill").toString(), QStringLiteral("FFFF00"));
    const QJsonArray border = cellOf(cover, "B3").value("border").toArray();
    QCOMPARE(border.at(0).toString(), QStringLiteral("thin"));
    QCOMPARE(border.at(3).toString(), QStringLiteral("double"));
    QCOMPARE(valueOf(cover, "C3").toBool(), true);
    QCOMPARE(cellOf(cover, "C3").value("t").toString(), QStringLiteral("b"));
    QCOMPARE(widthPixels(cover, "B"), qRound(20.0 * 7) - 5);
    QCOMPARE(cover.value("rows").toObject().value("3").toObject().value("ht").toDouble(), 30.0);

    const QJsonObject hidden = sheetOf(book, QStringLiteral("数据"));
    QCOMPARE(hidden.value("state").toString(), QStringLiteral("hidden"));
    QCOMPARE(valueOf(hidden, "A1").toString(), QStringLiteral("隐藏"));

    // The old sheet held B2:E7, 6 rows and 4 columns: A1:D6 was cleared, the cells in column E and row 7 stay
    // where the export did not write; its column widths stay too.
    const QJsonObject s = sheetOf(book, QStringLiteral("票据清单"));
    QCOMPARE(valueOf(s, "A1").toString(), QStringLiteral("新标题"));
    QCOMPARE(valueOf(s, "A4").toString(), QStringLiteral("编号"));
    QCOMPARE(valueOf(s, "B5").toDouble(), 5.0);
    QCOMPARE(valueOf(s, "E2").toString(), QStringLiteral("旧2-5"));
    QCOMPARE(valueOf(s, "E7").toString(), QStringLiteral("旧7-5"));
    QCOMPARE(valueOf(s, "B7").toString(), QStringLiteral("旧7-2"));
    for (const char *gone : {"C2", "D6", "B6", "C5", "D3"})
        QVERIFY2(valueOf(s, QString::fromLatin1(gone)).isNull(), gone);
    QCOMPARE(widthPixels(s, "F"), qRound(30.0 * 7) - 5);

    // A new sheet goes after the last one; the other sheets, the workbook's active sheet among them, stay as
    // they were, and so does the sheet exported before.
    req.sheetName = QStringLiteral("新表");
    QVERIFY2(WriteGridExportWorkbook(grid, req, &error), qPrintable(error));
    const QJsonObject again = dumpWorkbook(file);
    QCOMPARE(sheetNames(again), QStringList({"封面", "数据", "票据清单", "新表"}));
    QCOMPARE(again.value("active").toString(), QStringLiteral("封面"));
    QCOMPARE(valueOf(sheetOf(again, "新表"), "A4").toString(), QStringLiteral("编号"));
    QCOMPARE(valueOf(sheetOf(again, "票据清单"), "E2").toString(), QStringLiteral("旧2-5"));
}

void TestExcelExport::reexportKeepsEarlierExport()
{
    // An exported sheet survives the export of another sheet into the same workbook with all its formats.
    FlexGridModel grid;
    fillGrid(grid, {"金额\t金额\t日期", "收\t付\t日期", "1.50\t2\t今天"}, 2);
    grid.setColWidth(0, 1800);
    GridExportWorkbookRequest req;
    req.fileName = path(QStringLiteral("twice.xlsx"));
    req.sheetName = QStringLiteral("第一");
    req.title = QStringLiteral("第一张");
    req.secondTitle = QStringLiteral("副标题");
    req.printDate = QDate(2020, 1, 2);
    req.columns = {0, 1, 2};
    QString error;
    QVERIFY2(WriteGridExportWorkbook(grid, req, &error), qPrintable(error));
    const QJsonObject first = sheetOf(dumpWorkbook(req.fileName), QStringLiteral("第一"));

    req.sheetName = QStringLiteral("第二");
    QVERIFY2(WriteGridExportWorkbook(grid, req, &error), qPrintable(error));
    const QJsonObject book = dumpWorkbook(req.fileName);
    QCOMPARE(sheetNames(book), QStringList({"Sheet1", "第一", "第二"}));
    const QJsonObject kept = sheetOf(book, QStringLiteral("第一"));
    QCOMPARE(kept.value("cells"), first.value("cells"));
    QCOMPARE(kept.value("merges"), first.value("merges"));
    QCOMPARE(kept.value("rows"), first.value("rows"));
    QCOMPARE(widthPixels(kept, "A"), qRound(18.0 * 7));

    // Exporting into the same sheet again replaces it and leaves nothing of the earlier content behind.
    fillGrid(grid, {"只有", "1"}, 1);
    req.sheetName = QStringLiteral("第一");
    req.columns = {0};
    req.secondTitle.clear();
    QVERIFY2(WriteGridExportWorkbook(grid, req, &error), qPrintable(error));
    const QJsonObject replaced = sheetOf(dumpWorkbook(req.fileName), QStringLiteral("第一"));
    QCOMPARE(mergesOf(replaced), QStringList());
    QCOMPARE(valueOf(replaced, "A4").toString(), QStringLiteral("只有"));
    QVERIFY(valueOf(replaced, "A2").isNull());
    QVERIFY(valueOf(replaced, "B4").isNull());
    QVERIFY(valueOf(replaced, "C6").isNull());
}

void TestExcelExport::sameSheetRowsAsNewFile()
{
    // The rows written over a sheet of the same name are the rows of a new file: the same texts, numbers, blanks
    // and formats, whatever the characters.
    const QString lone = QString(QChar(0xD800)) + QStringLiteral("孤");
    const QStringList texts{QStringLiteral(" 前有空格"),
                            QStringLiteral("后有制表符\t"),
                            QStringLiteral("行\n内"),
                            QStringLiteral("控制") + QChar(1) + QChar(0x1F) + QChar('\r') + QStringLiteral("符"),
                            QStringLiteral("&<>\"' 标记"),
                            QStringLiteral("x_x0041_y"),
                            QString::fromUcs4(U"扩展\U00020000字"),
                            lone,
                            QStringLiteral("0.30"),
                            QStringLiteral("0.0000001"),
                            QStringLiteral("-0"),
                            QStringLiteral("-12.5"),
                            QStringLiteral("123456789012345"),
                            QStringLiteral("1234567.89"),
                            QStringLiteral("0012"),
                            QString(),
                            QStringLiteral("中文")};
    FlexGridModel grid;
    QStringList cells{QStringLiteral("甲"), QStringLiteral("乙")};
    for (qsizetype i = 0; i < texts.size(); ++i)
        cells << texts[i] << texts[texts.size() - 1 - i];
    grid.setContents(int(texts.size()) + 1, 2, cells);
    grid.setFixedRows(1);
    grid.setFixedCols(0);

    GridExportWorkbookRequest req = simpleRequest(path(QStringLiteral("new.xlsx")), QStringLiteral("票据"));
    QString error;
    QVERIFY2(WriteGridExportWorkbook(grid, req, &error), qPrintable(error));

    // The same sheet, first filled with other texts of the same size, then written over.
    FlexGridModel other;
    QStringList otherCells;
    for (qsizetype i = 0; i < cells.size(); ++i)
        otherCells << QStringLiteral("旧%1").arg(i);
    other.setContents(grid.Rows(), 2, otherCells);
    other.setFixedRows(1);
    other.setFixedCols(0);
    req.fileName = path(QStringLiteral("again.xlsx"));
    QVERIFY2(WriteGridExportWorkbook(other, req, &error), qPrintable(error));
    QVERIFY2(WriteGridExportWorkbook(grid, req, &error), qPrintable(error));

    auto sheetData = [](const QString &text) {
        const qsizetype from = text.indexOf(QLatin1String("<sheetData"));
        const qsizetype to = text.indexOf(QLatin1String("</sheetData>"));
        // The formats have other numbers in a workbook that had formats before.
        return text.mid(from, to - from).remove(QRegularExpression(QStringLiteral(" s=\"\\d+\"")));
    };
    const QString fresh =
        sheetData(partText(path(QStringLiteral("new.xlsx")), QStringLiteral("xl/worksheets/sheet2.xml")));
    const QString over = sheetData(partText(req.fileName, QStringLiteral("xl/worksheets/sheet2.xml")));
    QVERIFY(fresh.contains(QLatin1String("_x0001_")));
    if (over != fresh) {
        qsizetype at = 0;
        while (at < over.size() && at < fresh.size() && over[at] == fresh[at])
            ++at;
        QFAIL(qPrintable(QStringLiteral("written over: …%1\nnew file:     …%2")
                             .arg(over.mid(at - 60, 160), fresh.mid(at - 60, 160))));
    }
    const QJsonObject a = sheetOf(dumpWorkbook(path(QStringLiteral("new.xlsx"))), QStringLiteral("票据"));
    const QJsonObject b = sheetOf(dumpWorkbook(req.fileName), QStringLiteral("票据"));
    QCOMPARE(b.value("cells"), a.value("cells"));
    QCOMPARE(b.value("rows"), a.value("rows"));

    // A text longer than a cell holds is refused as for a new file, and the workbook stays as it was.
    const QByteArray before = fileHash(req.fileName);
    grid.setTextMatrix(2, 1, QString(32768, QLatin1Char('x')));
    QVERIFY(!WriteGridExportWorkbook(grid, req, &error));
    QString newFileError;
    QVERIFY(!WriteGridExportWorkbook(grid, simpleRequest(path(QStringLiteral("third.xlsx")), QStringLiteral("票据")),
                                     &newFileError));
    QCOMPARE(error, newFileError);
    QCOMPARE(fileHash(req.fileName), before);
}

void TestExcelExport::readsWorkbooksOfOtherWriters()
{
    const QString file = path(QStringLiteral("hand.xlsx"));
    QVERIFY(makeFixture(file, QStringLiteral("handwritten")));
    FlexGridModel grid;
    fillGrid(grid, {"甲", "1"}, 1);
    GridExportWorkbookRequest req{file, QStringLiteral("导出"), QStringLiteral("标题"), {}, QDate(2020, 1, 1), {0}};
    // Prefixed names, an absolute target, rich text, an error value, a shared formula and no styles part: the
    // sheet goes in without a question, and the workbook's own sheet stays as it was.
    const QJsonObject before = membersOf(file);
    QString error;
    QVERIFY2(WriteGridExportWorkbook(grid, req, &error), qPrintable(error));
    const QJsonObject after = membersOf(file);
    for (const char *kept : {"xl/worksheets/sheet1.xml", "xl/sharedStrings.xml", "_rels/.rels"})
        QCOMPARE(after.value(kept), before.value(kept));
    const QJsonObject book = dumpWorkbook(file);
    QCOMPARE(sheetNames(book), QStringList({"手写", "导出"}));
    QCOMPARE(valueOf(sheetOf(book, QStringLiteral("导出")), "A4").toString(), QStringLiteral("甲"));
    const QJsonObject s = sheetOf(book, QStringLiteral("手写"));
    QCOMPARE(valueOf(s, "A1").toString(), QStringLiteral("富文本 "));
    QCOMPARE(valueOf(s, "C1").toString(), QStringLiteral("#N/A"));
    QCOMPARE(valueOf(s, "A2").toString(), QStringLiteral("=B2*2"));
    QCOMPARE(valueOf(s, "A3").toString(), QStringLiteral("=B3*2"));
    QCOMPARE(valueOf(s, "B3").toDouble(), 3.0);
    QCOMPARE(mergesOf(s), QStringList({"A5:B5"}));
}

void TestExcelExport::failuresSaveNothing_data()
{
    QTest::addColumn<QString>("existing"); // "" (no file), "fixture", "text", or a kind of makeContentFixture
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<bool>("noColumns");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QStringList>("sheetsAfter");
    const QStringList fixtureSheets{"封面", "数据", "票据清单"};
    // A missing file has been created as a new workbook before the export fails.
    QTest::newRow("no ticked column, new file") << ""
                                                << "表" << true << "没有选择要输出的列" << QStringList{"Sheet1"};
    QTest::newRow("no ticked column, existing sheet") << "fixture"
                                                      << "票据清单" << true << "没有选择要输出的列" << fixtureSheets;
    QTest::newRow("same name in other case") << ""
                                             << "SHEET1" << false << "重名" << QStringList{"Sheet1"};
    QTest::newRow("invalid name") << "fixture"
                                  << "a:b" << false << "不允许的字符" << fixtureSheets;
    QTest::newRow("not a workbook") << "text"
                                    << "表" << false << "已损坏或不是有效的Excel工作簿" << QStringList();
    // Excel opens no template whose content is that of a workbook.
    QTest::newRow("template") << "template"
                              << "表" << false << "模板" << QStringList();
    // Clearing from A1 over the size of B2:D5 would take part of the array formula in C4:C5.
    QTest::newRow("part of an array formula") << "splitarray"
                                              << "原表" << false << "数组公式" << QStringList{"原表"};
}

void TestExcelExport::failuresSaveNothing()
{
    QFETCH(QString, existing);
    QFETCH(QString, sheet);
    QFETCH(bool, noColumns);
    QFETCH(QString, reason);
    QFETCH(QStringList, sheetsAfter);
    const QString file = path(QStringLiteral("f.xlsx"));
    if (existing == QLatin1String("fixture")) {
        QVERIFY(makeFixture(file));
    } else if (existing == QLatin1String("template") || existing == QLatin1String("splitarray")) {
        QVERIFY(makeContentFixture(file, existing));
    } else if (existing == QLatin1String("text")) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a zip archive");
    }
    const QByteArray before = fileHash(file);

    FlexGridModel grid;
    fillGrid(grid, {"甲\t乙", "1\t2"}, 1);
    GridExportWorkbookRequest req;
    req.fileName = file;
    req.sheetName = sheet;
    req.title = QStringLiteral("标题");
    req.printDate = QDate(2020, 1, 1);
    if (!noColumns)
        req.columns = {0, 1};
    QString error;
    QVERIFY(!WriteGridExportWorkbook(grid, req, &error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    if (!before.isEmpty())
        QCOMPARE(fileHash(file), before);
    if (!sheetsAfter.isEmpty())
        QCOMPARE(sheetNames(dumpWorkbook(file)), sheetsAfter);
    // No temporary file is left behind.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"f.xlsx"});
}

void TestExcelExport::formulasOfOtherSheetsKept()
{
    // A shared formula is written out for each of its cells, an array formula keeps its range; neither is asked
    // about.
    FlexGridModel grid;
    fillGrid(grid, {"甲", "1"}, 1);
    for (const QString kind : {QStringLiteral("shared"), QStringLiteral("array")}) {
        const QString file = path(kind + QStringLiteral(".xlsx"));
        QVERIFY(makeContentFixture(file, kind));
        GridExportWorkbookRequest req{file, QStringLiteral("导出"), QStringLiteral("标题"), {}, QDate(2020, 1, 1), {0}};
        QString error;
        QVERIFY2(WriteGridExportWorkbook(grid, req, &error), qPrintable(error));
        const QJsonObject s = sheetOf(dumpWorkbook(file), QStringLiteral("原表"));
        if (kind == QLatin1String("shared")) {
            QCOMPARE(valueOf(s, "A2").toString(), QStringLiteral("=B2*2"));
            QCOMPARE(valueOf(s, "A3").toString(), QStringLiteral("=B3*2"));
            QCOMPARE(valueOf(s, "A4").toString(), QStringLiteral("=B4*2"));
        } else {
            QCOMPARE(valueOf(s, "C1").toString(), QStringLiteral("=B1:B3*2"));
            QCOMPARE(cellOf(s, "C1").value("array").toString(), QStringLiteral("C1:C3"));
        }
        QCOMPARE(valueOf(s, "B2").toDouble(), 2.0);
        QCOMPARE(cellOf(s, "B2").value("fmt").toString(), QStringLiteral("0.00"));
    }
}

void TestExcelExport::sheetSettingsAndNamesKept()
{
    // Frozen pane, tab colour, zoom, gridlines, grouped rows, default row height, print area and titles, page
    // setup, margins, header, footer, page break and defined names come through an export into another sheet
    // as they were, without a question.
    const QString file = path(QStringLiteral("settings.xlsx"));
    QProcess p;
    usePython(p);
    p.start(g_python, {g_tool, QStringLiteral("settings"), file});
    QVERIFY(p.waitForFinished(60000) && p.exitCode() == 0);
    const QJsonObject before = dumpWorkbook(file);
    FlexGridModel grid;
    fillGrid(grid, {"甲", "1"}, 1);
    GridExportWorkbookRequest req{file, QStringLiteral("导出"), QStringLiteral("标题"), {}, QDate(2020, 1, 1), {0}};
    QString error;
    QVERIFY2(WriteGridExportWorkbook(grid, req, &error), qPrintable(error));
    const QJsonObject after = dumpWorkbook(file);

    const QJsonObject was = sheetOf(before, QStringLiteral("设置"));
    const QJsonObject is = sheetOf(after, QStringLiteral("设置"));
    QCOMPARE(was.value("settings").toObject().value("freeze").toString(),
             QStringLiteral("B3")); // the fixture holds them
    QCOMPARE(was.value("settings").toObject().value("header").toString(), QStringLiteral("票据 &P / &N"));
    const QJsonObject wasSettings = was.value("settings").toObject();
    const QJsonObject isSettings = is.value("settings").toObject();
    for (auto it = wasSettings.begin(); it != wasSettings.end(); ++it) {
        const auto text = [&](const QJsonValue &v) {
            return QJsonDocument(QJsonObject{{it.key(), v}}).toJson(QJsonDocument::Compact);
        };
        QCOMPARE(text(isSettings.value(it.key())), text(it.value()));
    }
    for (const char *row : {"5", "6", "7"})
        QCOMPARE(is.value("rows").toObject().value(row).toObject().value("level").toInt(), 1);
    QCOMPARE(after.value("names"), before.value("names"));
    QCOMPARE(before.value("names").toArray().size(), 2);
    QCOMPARE(is.value("cells"), was.value("cells"));
}

// ---------------------------------------------------------------------------------------------------------------

void TestExcelExport::configBuildsPicker()
{
    FlexGridModel grid;
    fillGrid(grid, {"金额\t \t\t日期\t备注 ", "收\tx\ty\t日期\t 备注", "1\t2\t3\t4\t5"}, 2);
    grid.setFixedAlignment(0, flexAlignCenterCenter);
    grid.setFixedAlignment(3, flexAlignLeftCenter);
    FrmToExcel *dlg = ExcelExportFormInstance();
    QCOMPARE(dlg->objectName(), QStringLiteral("frmToExcel"));
    QCOMPARE(ExcelExportFormInstance(), dlg);
    dlg->Config(&grid, QStringLiteral("表名"), QStringLiteral("标题"));
    FlexGridModel *picker = dlg->Grid1->grid();
    QCOMPARE(picker->Cols(), 5);
    // Row 1's text is added in brackets where it differs from row 0, blanks at the ends not counting.
    QCOMPARE(picker->TextMatrix(0, 0), QStringLiteral("金额(收)"));
    QCOMPARE(picker->TextMatrix(0, 1), QStringLiteral(" (x)"));
    QCOMPARE(picker->TextMatrix(0, 2), QStringLiteral("(y)"));
    QCOMPARE(picker->TextMatrix(0, 3), QStringLiteral("日期"));
    QCOMPARE(picker->TextMatrix(0, 4), QStringLiteral("备注 "));
    for (int c = 0; c < 5; ++c)
        QCOMPARE(picker->TextMatrix(1, c), QStringLiteral("√"));
    QCOMPARE(picker->FixedAlignment(0), int(flexAlignCenterCenter));
    // Columns with an alignment other than general are fitted to their texts.
    QVERIFY(picker->ColWidth(0) > 0 && picker->ColWidth(0) != FlexGridModel::kDefaultColWidth);
    QCOMPARE(dlg->findChild<QLineEdit *>("Text1(1)")->text(), QStringLiteral("标题"));
    QCOMPARE(dlg->findChild<QLineEdit *>("Text1(2)")->text(), QStringLiteral("表名"));

    // One fixed row: an empty header hides and unticks its column; a header of blanks counts as a header.
    FlexGridModel other;
    fillGrid(other, {"甲\t\t ", "1\t2\t3"}, 1);
    dlg->Config(&other, QStringLiteral("b"), QStringLiteral("a"));
    QCOMPARE(picker->Cols(), 3);
    QCOMPARE(picker->TextMatrix(0, 0), QStringLiteral("甲"));
    QCOMPARE(picker->ColWidth(1), 0);
    QCOMPARE(picker->TextMatrix(1, 1), QString());
    QCOMPARE(picker->TextMatrix(1, 2), QStringLiteral("√"));

    // Without a grid Config reports the failure and changes nothing.
    dlg->Config(static_cast<FlexGridModel *>(nullptr), QStringLiteral("x"), QStringLiteral("y"));
    QCOMPARE(m_prompter->texts(), QStringList{QStringLiteral("91 对象变量或 With 块变量未设置")});
    QCOMPARE(m_prompter->records[0].icon, PromptIcon::Information);
    QCOMPARE(m_prompter->records[0].title, QString());
    QCOMPARE(dlg->Grid.data(), &other);
    QCOMPARE(dlg->Text1[1]->text(), QStringLiteral("a"));

    // A column hidden for one grid shows again for the next grid that has a header there.
    dlg->Config(&grid, QStringLiteral("表名"), QStringLiteral("标题"));
    QVERIFY(picker->ColWidth(1) > 0);
    QCOMPARE(picker->TextMatrix(1, 1), QStringLiteral("√"));
}

void TestExcelExport::pickerTicksAndExportClosesGaps()
{
    FlexGridModel grid;
    fillGrid(grid, {"甲\t\t丙\t丁\t戊", "1\t2\t3\t4\t5"}, 1);
    FrmToExcel *dlg = ExcelExportFormInstance();
    dlg->Config(&grid, QStringLiteral("表"), QStringLiteral("标题"));
    FlexGridModel *picker = dlg->Grid1->grid();
    // Untick 丙 by a double click (which first delivers its click), tick 丁 again after unticking it.
    picker->setCol(2);
    dlg->Grid1_Click();
    dlg->Grid1_DblClick();
    picker->setCol(3);
    dlg->Grid1_DblClick();
    QCOMPARE(picker->TextMatrix(1, 3), QString());
    dlg->Grid1_Click();
    QCOMPARE(picker->TextMatrix(1, 3), QStringLiteral("√"));
    QCOMPARE(picker->CellAlignment(1, 3), int(flexAlignCenterCenter));

    dlg->Text1[0]->setText(path(QStringLiteral("gap.xlsx")));
    dlg->Check1->setChecked(false);
    dlg->Toolbar1_ButtonClick(QStringLiteral("输出"));
    QCOMPARE(m_prompter->texts(), QStringList());
    const QJsonObject s = sheetOf(dumpWorkbook(path(QStringLiteral("gap.xlsx"))), QStringLiteral("表"));
    QCOMPARE(valueOf(s, "A4").toString(), QStringLiteral("甲"));
    QCOMPARE(valueOf(s, "B4").toString(), QStringLiteral("丁"));
    QCOMPARE(valueOf(s, "C4").toString(), QStringLiteral("戊"));
    QCOMPARE(valueOf(s, "C5").toDouble(), 5.0);
    QVERIFY(!s.value("cells").toObject().contains("D4"));
    QCOMPARE(mergesOf(s), QStringList({"A1:C1", "A2:C2", "A3:C3"}));
    QCOMPARE(valueOf(s, "A3").toString(),
             QStringLiteral("打印日期：") + QDate::currentDate().toString(QStringLiteral("yyyy年MM月dd日")));
    QCOMPARE(m_urls.opened, QList<QUrl>());
}

void TestExcelExport::dialogMessages_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("icon");
    QTest::newRow("empty title") << "x.xlsx"
                                 << ""
                                 << "表"
                                 << "请输入标题内容" << int(PromptIcon::None);
    QTest::newRow("empty sheet name") << "x.xlsx"
                                      << "标题"
                                      << ""
                                      << "请输入标题内容" << int(PromptIcon::None);
    QTest::newRow("empty file name") << ""
                                     << "标题"
                                     << "表"
                                     << "请确定输出的文件名" << int(PromptIcon::None);
    QTest::newRow("refused sheet name") << "x.xlsx"
                                        << "标题"
                                        << "a*b"
                                        << "输出到Execl失败: 工作表名称“a*b”含有不允许的字符 : \\ / ? * [ ]"
                                        << int(PromptIcon::Information);
}

void TestExcelExport::dialogMessages()
{
    QFETCH(QString, file);
    QFETCH(QString, title);
    QFETCH(QString, sheet);
    QFETCH(QString, message);
    QFETCH(int, icon);
    FlexGridModel grid;
    fillGrid(grid, {"甲", "1"}, 1);
    FrmToExcel *dlg = ExcelExportFormInstance();
    dlg->Config(&grid, QStringLiteral("表"), QStringLiteral("标题"));
    dlg->Text1[0]->setText(file.isEmpty() ? QString() : path(file));
    dlg->Text1[1]->setText(title);
    dlg->Text1[2]->setText(sheet);
    dlg->Toolbar1_ButtonClick(QStringLiteral("输出"));
    // Exactly one message, with the system's title, and the dialog stays open with its entries.
    QCOMPARE(m_prompter->texts(), QStringList{message});
    QCOMPARE(int(m_prompter->records[0].icon), icon);
    QCOMPARE(m_prompter->records[0].title, QString());
    QCOMPARE(ExistingExcelExportForm(), dlg);
    QCOMPARE(dlg->Text1[1]->text(), title);
    QVERIFY(!QFile::exists(path(QStringLiteral("x.xlsx")))
            || QByteArray(QTest::currentDataTag()) == "refused sheet name");
    QCOMPARE(m_urls.opened, QList<QUrl>());

    // Any other toolbar key does nothing.
    m_prompter->clear();
    dlg->Toolbar1_ButtonClick(QStringLiteral("其它"));
    QCOMPARE(m_prompter->texts(), QStringList());
    QCOMPARE(ExistingExcelExportForm(), dlg);
}

void TestExcelExport::successClosesAndOpensWorkbook()
{
    FlexGridModel grid;
    fillGrid(grid, {"甲", "1"}, 1);
    FrmToExcel *dlg = ExcelExportFormInstance();
    QPointer<FrmToExcel> guard(dlg);
    QVERIFY(dlg->Check1->isChecked());
    dlg->Config(&grid, QStringLiteral("表"), QStringLiteral("标题"));
    dlg->Command1_Click(); // cancelled: the file name stays
    QCOMPARE(dlg->Text1[0]->text(), QString());
    m_prompter->fileNames.enqueue(path(QStringLiteral("ok.xlsx")));
    dlg->Command1_Click();
    QCOMPARE(dlg->Text1[0]->text(), path(QStringLiteral("ok.xlsx")));
    dlg->Toolbar1_ButtonClick(QStringLiteral("输出"));
    QCOMPARE(m_prompter->texts(), QStringList());
    QCOMPARE(m_urls.opened, QList<QUrl>{QUrl::fromLocalFile(path(QStringLiteral("ok.xlsx")))});
    QVERIFY(QFile::exists(path(QStringLiteral("ok.xlsx"))));

    // The dialog is gone; the next use gets a fresh one.
    QCOMPARE(ExistingExcelExportForm(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(guard.isNull());
    FrmToExcel *fresh = ExcelExportFormInstance();
    QCOMPARE(fresh->Text1[0]->text(), QString());
    QCOMPARE(fresh->Text1[1]->text(), QString());
    QVERIFY(fresh->Check1->isChecked());
    QCOMPARE(fresh->Tag, QString());

    // 退出 closes it too.
    fresh->Toolbar1_ButtonClick(QStringLiteral("退出"));
    QCOMPARE(ExistingExcelExportForm(), nullptr);
}

void TestExcelExport::browseTakesExistingOrNewName_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("typed without a suffix") << "/data/报表"
                                            << "/data/报表.xlsx";
    QTest::newRow("workbook") << "/data/报表.xlsx"
                              << "/data/报表.xlsx";
    QTest::newRow("other suffix stays") << "/data/报表.xls"
                                        << "/data/报表.xls";
    QTest::newRow("ending in a point") << "/data/报表."
                                       << "/data/报表.xlsx";
    QTest::newRow("point in the folder only") << "/data/v1.2/报表"
                                              << "/data/v1.2/报表.xlsx";
}

void TestExcelExport::browseTakesExistingOrNewName()
{
    QFETCH(QString, chosen);
    QFETCH(QString, fileName);
    // Both dialogs choose the file the same way: an existing workbook is taken without a question about
    // replacing it, as the export keeps its other sheets.
    FrmToExcel *dlg = ExcelExportFormInstance();
    m_prompter->fileNames.enqueue(chosen);
    dlg->Command1_Click();
    QCOMPARE(dlg->Text1[0]->text(), fileName);
    QPointer<FrmExportExcelFile> second = new FrmExportExcelFile;
    m_prompter->fileNames.enqueue(chosen);
    second->Command1_Click();
    QCOMPARE(second->Text1[0]->text(), fileName);
    delete second;

    QCOMPARE(m_prompter->fileDialogs.size(), 2);
    for (const FileDialogRecord &d : std::as_const(m_prompter->fileDialogs)) {
        QVERIFY(!d.confirmOverwrite);
        QCOMPARE(d.dir, ExcelDialogStartFolder());
    }
    QCOMPARE(m_prompter->texts(), QStringList());
}

void TestExcelExport::otherContentKeptWithoutQuestion_data()
{
    QTest::addColumn<QString>("kind");
    for (const char *kind : {"plain", "comment", "hyperlink", "validation", "conditional", "chart", "protection",
                             "filter", "hiddenname", "error"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

void TestExcelExport::otherContentKeptWithoutQuestion()
{
    // Whatever the workbook holds besides, the export adds its sheet without a question, and every member of
    // the workbook that the new sheet does not concern stays as it was.
    QFETCH(QString, kind);
    const QString file = path(QStringLiteral("原有.xlsx"));
    QVERIFY(makeContentFixture(file, kind));
    const QJsonObject before = membersOf(file);
    FlexGridModel grid;
    fillGrid(grid, {"甲\t乙", "1\t2"}, 1);
    FrmToExcel *dlg = ExcelExportFormInstance();
    dlg->Config(&grid, QStringLiteral("导出"), QStringLiteral("标题"));
    dlg->Text1[0]->setText(file);
    dlg->Check1->setChecked(false);
    dlg->Toolbar1_ButtonClick(QStringLiteral("输出"));
    QCOMPARE(m_prompter->texts(), QStringList());
    QCOMPARE(ExistingExcelExportForm(), nullptr);
    const QJsonObject after = membersOf(file);
    for (auto it = before.begin(); it != before.end(); ++it) {
        if (it.key() == "xl/workbook.xml" || it.key() == "xl/_rels/workbook.xml.rels" || it.key() == "xl/styles.xml"
            || it.key() == "[Content_Types].xml" || it.key() == "docProps/app.xml")
            continue;
        QCOMPARE(after.value(it.key()), it.value());
    }
    const QJsonObject book = dumpWorkbook(file);
    QCOMPARE(sheetNames(book), QStringList({"原表", "导出"}));
    const QJsonObject kept = sheetOf(book, QStringLiteral("原表"));
    QCOMPARE(valueOf(kept, "A1").toString(), QStringLiteral("保留"));
    QVERIFY(cellOf(kept, "A1").value("b").toBool());
    QCOMPARE(cellOf(kept, "A1").value("color").toString(), QStringLiteral("0000FF"));
    QCOMPARE(valueOf(kept, "B4").toDouble(), 4.0);
    QCOMPARE(cellOf(kept, "B3").value("fill").toString(), QStringLiteral("FFFF00"));
    const QJsonObject added = sheetOf(book, QStringLiteral("导出"));
    QCOMPARE(valueOf(added, "B5").toDouble(), 2.0);
    QCOMPARE(cellOf(added, "B5").value("border").toArray(), QJsonArray({"thin", "thin", "thin", "thin"}));
    QCOMPARE(cellOf(added, "A1").value("sz").toDouble(), 14.0);
}

void TestExcelExport::tagSetBeforeConfigLastsWhileOpen()
{
    // The daily receipts report's way: the Tag first, then Config. The second title reaches A2.
    FlexGridModel grid;
    fillGrid(grid, {"甲", "1"}, 1);
    FrmToExcel *dlg = ExcelExportFormInstance();
    dlg->Tag = QStringLiteral("日期范围:2020年01月01日至2020年01月31日");
    dlg->Config(&grid, QStringLiteral("收款日报表"), QStringLiteral("(一处) 收款日报表"));
    QCOMPARE(dlg->Tag, QStringLiteral("日期范围:2020年01月01日至2020年01月31日"));
    dlg->Text1[0]->setText(path(QStringLiteral("tag.xlsx")));

    // The next caller, with the dialog still open, sets no Tag: the sheet gets the earlier one. The file stays.
    dlg->Config(&grid, QStringLiteral("票据领用记录列表"), QStringLiteral("票据领用记录列表"));
    QCOMPARE(dlg->Tag, QStringLiteral("日期范围:2020年01月01日至2020年01月31日"));
    QCOMPARE(dlg->Text1[0]->text(), path(QStringLiteral("tag.xlsx")));
    dlg->Check1->setChecked(false);
    dlg->Toolbar1_ButtonClick(QStringLiteral("输出"));
    QCOMPARE(m_prompter->texts(), QStringList());
    const QJsonObject s = sheetOf(dumpWorkbook(path(QStringLiteral("tag.xlsx"))), QStringLiteral("票据领用记录列表"));
    QCOMPARE(valueOf(s, "A1").toString(), QStringLiteral("票据领用记录列表"));
    QCOMPARE(valueOf(s, "A2").toString(), QStringLiteral("日期范围:2020年01月01日至2020年01月31日"));

    // Closed (here by the export), the dialog forgets it: the next use starts without a Tag, also when the
    // dialog is closed by 退出.
    QCOMPARE(ExistingExcelExportForm(), nullptr);
    FrmToExcel *fresh = ExcelExportFormInstance();
    QCOMPARE(fresh->Tag, QString());
    fresh->Tag = QStringLiteral("旧");
    fresh->Toolbar1_ButtonClick(QStringLiteral("退出"));
    QCOMPARE(fresh->Tag, QString());
}

void TestExcelExport::modalCallerGetsSheet()
{
    // The bill browser's way: Config, then the Tag, then a modal show; it continues when the dialog has closed.
    FlexGridModel grid;
    fillGrid(grid, {"票据编号\t金额", "00000001\t10.00"}, 1);
    FrmToExcel *dlg = ExcelExportFormInstance();
    dlg->Config(&grid, QStringLiteral("票据开票明细"), QStringLiteral("票据开票明细"));
    dlg->Tag = QStringLiteral("票据本编号2019-00000007");
    m_prompter->dialogHandler = [this](QDialog *d) {
        auto *f = qobject_cast<FrmToExcel *>(d);
        f->Text1[0]->setText(path(QStringLiteral("modal.xlsx")));
        f->Check1->setChecked(false);
        f->Toolbar1_ButtonClick(QStringLiteral("输出"));
        return f->result();
    };
    QCOMPARE(Prompter::instance().execDialog(dlg), int(QDialog::Accepted));
    const QJsonObject s = sheetOf(dumpWorkbook(path(QStringLiteral("modal.xlsx"))), QStringLiteral("票据开票明细"));
    QCOMPARE(valueOf(s, "A2").toString(), QStringLiteral("票据本编号2019-00000007"));
    QCOMPARE(valueOf(s, "A5").toString(), QStringLiteral("00000001"));
    QCOMPARE(valueOf(s, "B5").toDouble(), 10.0);
    QCOMPARE(cellOf(s, "B5").value("fmt").toString(), QStringLiteral("0.00"));
}

// ---------------------------------------------------------------------------------------------------------------

void TestExcelExport::secondDialogWritesEveryCell()
{
    FlexGridModel grid;
    fillGrid(grid, {"项目\t名称\t金额", "01\t保洁服务费用\t12.5", "02\t绿化\t"}, 1);
    grid.setCellFontItalic(1, 1, true);
    grid.setCellBackColor(1, 2, QColor(0xFF, 0xCC, 0x99));
    grid.setCellBackColor(2, 0, QColor(0, 0, 0));
    QPointer<FrmExportExcelFile> dlg = new FrmExportExcelFile;
    QCOMPARE(dlg->objectName(), QStringLiteral("frm输出到Excel文件"));
    for (int i = 1; i < 4; ++i)
        QCOMPARE(dlg->Text1[i]->text(), QStringLiteral("Text1"));
    dlg->Grid = &grid;
    dlg->Tag = QStringLiteral("维修养护项目设置");
    dlg->Text1[0]->setText(path(QStringLiteral("cells.xlsx")));
    dlg->Text1[1]->setText(QStringLiteral("主标题"));
    dlg->Text1[2]->setText(QStringLiteral("明细"));
    dlg->Text1[3]->setText(QStringLiteral("第二行"));
    dlg->Command2_Click();
    QCOMPARE(m_prompter->texts(), QStringList());
    QCOMPARE(m_urls.opened, QList<QUrl>{QUrl::fromLocalFile(path(QStringLiteral("cells.xlsx")))});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(dlg.isNull());
    // The walk over the cells leaves the grid's current cell on its last cell.
    QCOMPARE(grid.Row(), 2);
    QCOMPARE(grid.Col(), 2);

    const QJsonObject s = sheetOf(dumpWorkbook(path(QStringLiteral("cells.xlsx"))), QStringLiteral("明细"));
    QCOMPARE(valueOf(s, "A1").toString(), QStringLiteral("主标题"));
    QCOMPARE(valueOf(s, "A2").toString(), QStringLiteral("第二行"));
    QCOMPARE(mergesOf(s), QStringList({"A1:C1", "A2:C2"}));
    QCOMPARE(cellOf(s, "A1").value("sz").toDouble(), 18.0);
    QCOMPARE(cellOf(s, "A2").value("sz").toDouble(), 12.0);
    QCOMPARE(cellOf(s, "A2").value("h").toString(), QStringLiteral("center"));
    // Every cell, fixed rows without any special treatment, from row 3.
    QCOMPARE(valueOf(s, "A3").toString(), QStringLiteral("项目"));
    QVERIFY(cellOf(s, "A3").value("h").isNull());
    QCOMPARE(valueOf(s, "A4").toString(), QStringLiteral("01"));
    QCOMPARE(valueOf(s, "B4").toString(), QStringLiteral("保洁服务费用") + QChar(kMaintenanceItemsMark));
    QCOMPARE(valueOf(s, "B3").toString(), QStringLiteral("名称") + QChar(kMaintenanceItemsMark));
    QCOMPARE(valueOf(s, "C4").toDouble(), 12.5);
    QVERIFY(cellOf(s, "B4").value("i").toBool());
    QVERIFY(!cellOf(s, "A4").value("i").toBool());
    QCOMPARE(cellOf(s, "C4").value("fill").toString(), QStringLiteral("FFCC99"));
    QVERIFY(cellOf(s, "A5").value("fill").isNull()); // black: no fill
    QVERIFY(cellOf(s, "A4").value("fill").isNull());
    for (const char *ref : {"A3", "C5"}) {
        QCOMPARE(cellOf(s, QString::fromLatin1(ref)).value("sz").toDouble(), 10.5);
        QCOMPARE(cellOf(s, QString::fromLatin1(ref)).value("border").toArray(),
                 QJsonArray({"thin", "thin", "thin", "thin"}));
    }
    QVERIFY(s.value("merges").toArray().size() == 2);
    // Columns fitted to their texts: the long texts make the wider column.
    QVERIFY(widthPixels(s, "B") > widthPixels(s, "A"));
}

void TestExcelExport::secondDialogMessages()
{
    // An empty file name: one message only.
    QPointer<FrmExportExcelFile> dlg = new FrmExportExcelFile;
    FlexGridModel grid;
    fillGrid(grid, {"甲", "1"}, 1);
    dlg->Grid = &grid;
    dlg->Command2_Click();
    QCOMPARE(m_prompter->texts(), QStringList{QStringLiteral("请确定输出的文件名")});
    QCOMPARE(m_prompter->records[0].title, QString());

    // A grid without rows: the export fails without a description, and nothing is saved into the workbook.
    m_prompter->clear();
    grid.setFixedRows(0);
    grid.setRows(0);
    dlg->Text1[0]->setText(path(QStringLiteral("empty.xlsx")));
    dlg->Check1->setChecked(false);
    dlg->Command2_Click();
    QCOMPARE(m_prompter->texts(), QStringList{QStringLiteral("输出到Execl失败")});
    QCOMPARE(m_prompter->records[0].title, QString());
    QCOMPARE(m_prompter->records[0].icon, PromptIcon::None);
    QCOMPARE(sheetNames(dumpWorkbook(path(QStringLiteral("empty.xlsx")))), QStringList{"Sheet1"});
    QVERIFY(!dlg.isNull());

    // No grid at all fails the same way; 取消 closes the dialog.
    m_prompter->clear();
    dlg->Grid = nullptr;
    dlg->Command2_Click();
    QCOMPARE(m_prompter->texts(), QStringList{QStringLiteral("输出到Execl失败")});
    dlg->Command3_Click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(dlg.isNull());
    QCOMPARE(m_urls.opened, QList<QUrl>());
}

// ---------------------------------------------------------------------------------------------------------------

void TestExcelExport::hostileWorkbooks_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message"); // %1: the file; empty: the export succeeds
    const QString damaged = QStringLiteral("文件“%1”已损坏或不是有效的Excel工作簿。");
    const QString tooLarge = QStringLiteral("文件“%1”过大或含有超过允许大小的内容，无法写入。");
    QTest::newRow("target above the root") << "climbing" << damaged;
    QTest::newRow("target outside the package") << "absolute" << damaged;
    QTest::newRow("no target") << "notarget" << damaged;
    QTest::newRow("sheet part missing") << "nosheetpart" << damaged;
    QTest::newRow("declared size far above the real one") << "declared" << tooLarge;
    QTest::newRow("zip bomb") << "bomb" << tooLarge;
    QTest::newRow("zip bomb declaring a small size") << "lyingbomb" << damaged;
    QTest::newRow("truncated") << "truncated" << damaged;
    QTest::newRow("bits flipped") << "bitflip" << damaged;
    QTest::newRow("long column letters") << "longcolumn" << damaged;
    QTest::newRow("row off the sheet") << "bigrow" << damaged;
    QTest::newRow("huge width") << "hugewidth" << damaged;
    QTest::newRow("columns off the sheet") << "widecols" << damaged;
    QTest::newRow("too many members") << "manymembers" << tooLarge;
    QTest::newRow("old binary format")
        << "ole"
        << QStringLiteral("文件“%1”是旧版Excel（.xls）格式或已加密的工作簿，无法写入。请在Excel中另存为."
                          "xlsx工作簿，或选择其他文件");
    QTest::newRow("merge over the whole sheet") << "wholemerge" << QString();
    QTest::newRow("cell before the one left of it") << "cellorder" << damaged;
    QTest::newRow("row before the one above it") << "roworder" << damaged;
    QTest::newRow("entities declared in the sheet") << "entities" << damaged;
    QTest::newRow("entity never declared") << "undefinedentity" << damaged;
    QTest::newRow("sheet in another encoding") << "latin1" << damaged;
    QTest::newRow("sheet in UTF-16") << "utf16" << damaged;
    QTest::newRow("sheet cut short") << "unclosed" << damaged;
}

void TestExcelExport::hostileWorkbooks()
{
    // Each crafted or damaged workbook gets its one message, stays byte for byte as it was, and costs little
    // memory and time; the limits are set low here so that a bomb meets them early.
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QSettings settings(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
    settings.setValue(QStringLiteral("Excel/MaxPartMegabytes"), 8);
    settings.setValue(QStringLiteral("Excel/MaxMembers"), 50);
    settings.sync();
    const QString file = path(QStringLiteral("敌意.xlsx"));
    QVERIFY(runTool({QStringLiteral("hostile"), kind, file}));
    const QByteArray before = fileHash(file);
    FlexGridModel grid;
    fillGrid(grid, {"甲\t乙", "1\t2"}, 1);
    QString error;
    const long peakBefore = peakKilobytes();
    QElapsedTimer timer;
    timer.start();
    const bool written = WriteGridExportWorkbook(grid, simpleRequest(file, QStringLiteral("数据")), &error);
    const qint64 ms = timer.elapsed();
    settings.remove(QStringLiteral("Excel"));
    QVERIFY2(ms < 5000, qPrintable(QString::number(ms)));
    QVERIFY2(peakKilobytes() - peakBefore < 64 * 1024, qPrintable(QString::number(peakKilobytes() - peakBefore)));
    if (message.isEmpty()) {
        QVERIFY2(written, qPrintable(error));
        const QJsonObject s = sheetOf(dumpWorkbook(file), QStringLiteral("数据"));
        QCOMPARE(mergesOf(s), QStringList({"A1:B1", "A2:B2", "A3:B3"}));
        return;
    }
    QVERIFY(!written);
    QCOMPARE(error, message.arg(file));
    QCOMPARE(fileHash(file), before);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"敌意.xlsx"});
}

void TestExcelExport::otherMembersStayAsTheyWere()
{
    // A workbook with a chart, a comment and a formula on another sheet: a new sheet goes in, and then the same
    // sheet is exported again. Every member but the workbook's lists and styles is copied as it was stored.
    const QString file = path(QStringLiteral("rich.xlsx"));
    QVERIFY(runTool({QStringLiteral("rich"), file}));
    const QJsonObject before = membersOf(file);
    QVERIFY(before.contains("xl/charts/chart1.xml"));
    QVERIFY(before.contains("xl/comments/comment1.xml"));
    FlexGridModel grid;
    fillGrid(grid, {"编号\t金额\t金额", "编号\t收\t付", "A-1\t5\t6.50"}, 2);
    grid.setColWidth(0, 1500);
    grid.setColWidth(1, 900);
    GridExportWorkbookRequest req{
        file, QStringLiteral("导出"), QStringLiteral("标题"), QStringLiteral("副标题"), QDate(2021, 6, 30), {0, 1, 2}};
    const QStringList mayChange{"[Content_Types].xml", "xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/styles.xml",
                                "docProps/app.xml"};
    for (int round = 0; round < 2; ++round) {
        QString error;
        QVERIFY2(WriteGridExportWorkbook(grid, req, &error), qPrintable(error));
        const QJsonObject after = membersOf(file);
        for (auto it = before.begin(); it != before.end(); ++it) {
            if (!mayChange.contains(it.key()))
                QVERIFY2(after.value(it.key()) == it.value(), qPrintable(it.key()));
        }
        const QJsonObject book = dumpWorkbook(file);
        QCOMPARE(sheetNames(book), QStringList({"图表", "备注", "导出"}));
        QCOMPARE(valueOf(sheetOf(book, "备注"), "B2").toString(), QStringLiteral("=图表!B2*2"));
        const QJsonObject s = sheetOf(book, QStringLiteral("导出"));
        QCOMPARE(valueOf(s, "A1").toString(), QStringLiteral("标题"));
        QCOMPARE(valueOf(s, "A2").toString(), QStringLiteral("副标题"));
        QCOMPARE(valueOf(s, "A3").toString(), QStringLiteral("打印日期：2021年06月30日"));
        QCOMPARE(valueOf(s, "A6").toString(), QStringLiteral("A-1"));
        QCOMPARE(valueOf(s, "C6").toDouble(), 6.5);
        QCOMPARE(cellOf(s, "C6").value("fmt").toString(), QStringLiteral("0.00"));
        QCOMPARE(mergesOf(s), QStringList({"A1:C1", "A2:C2", "A3:C3", "A4:A5", "B4:C4"}));
        QCOMPARE(cellOf(s, "B5").value("border").toArray(), QJsonArray({"thin", "thin", "thin", "thin"}));
        QCOMPARE(cellOf(s, "A1").value("sz").toDouble(), 14.0);
        QCOMPARE(cellOf(s, "A3").value("h").toString(), QStringLiteral("right"));
        QCOMPARE(widthPixels(s, "A"), qRound(15.0 * 7));
        QCOMPARE(widthPixels(s, "B"), qRound(9.0 * 7));
        // The workbook's own formats are where they were.
        QCOMPARE(cellOf(sheetOf(book, "图表"), "B2").value("sz").toDouble(), 11.0);
    }
}

void TestExcelExport::clearedSheetKeepsFormulasOutside()
{
    // A sheet of the export's name: the cells in the cleared rectangle go with their formats, the cells outside
    // stay, a shared formula whose first cell is cleared stays in its other cells, merged ranges outside stay,
    // and the column widths and row heights the sheet had stay where the export sets none.
    const QString file = path(QStringLiteral("same.xlsx"));
    QVERIFY(makeContentFixture(file, QStringLiteral("shared")));
    // 原表 holds A1:B4 (A2:A4 one shared formula from A2): the rectangle A1:B4 goes; add a column of cells
    // further right through the export of a wider grid first.
    FlexGridModel wide;
    fillGrid(wide, {"甲\t乙\t丙\t丁\t戊", "1\t2\t3\t4\t5"}, 1);
    GridExportWorkbookRequest req{file, QStringLiteral("原表"), QStringLiteral("标题"),
                                  {},   QDate(2020, 1, 1),      {0, 1, 2, 3, 4}};
    QString error;
    QVERIFY2(WriteGridExportWorkbook(wide, req, &error), qPrintable(error));
    QJsonObject s = sheetOf(dumpWorkbook(file), QStringLiteral("原表"));
    QCOMPARE(valueOf(s, "E5").toDouble(), 5.0);
    QCOMPARE(mergesOf(s), QStringList({"A1:E1", "A2:E2", "A3:E3"}));

    // Now the used range is A1:E5; a narrower export clears all of it and leaves nothing of the wider one.
    FlexGridModel narrow;
    fillGrid(narrow, {"子", "9"}, 1);
    req.columns = {0};
    QVERIFY2(WriteGridExportWorkbook(narrow, req, &error), qPrintable(error));
    s = sheetOf(dumpWorkbook(file), QStringLiteral("原表"));
    QCOMPARE(valueOf(s, "A4").toString(), QStringLiteral("子"));
    QCOMPARE(valueOf(s, "A5").toDouble(), 9.0);
    QVERIFY(valueOf(s, "E5").isNull());
    QVERIFY(!s.value("cells").toObject().contains("B4"));
    QCOMPARE(mergesOf(s), QStringList());

    // A shared formula reaching beyond the cleared rectangle: its cell outside keeps the formula, moved to its
    // place, though the cell that held the formula's text is cleared.
    const QString outside = path(QStringLiteral("outside.xlsx"));
    QVERIFY(makeContentFixture(outside, QStringLiteral("sharedoutside")));
    GridExportWorkbookRequest r1{outside, QStringLiteral("原表"), QStringLiteral("标题"), {}, QDate(2020, 1, 1), {0}};
    QVERIFY2(WriteGridExportWorkbook(narrow, r1, &error), qPrintable(error));
    s = sheetOf(dumpWorkbook(outside), QStringLiteral("原表"));
    QCOMPARE(valueOf(s, "B10").toString(), QStringLiteral("=C10*2"));
    QVERIFY(valueOf(s, "B9").isNull());
    QCOMPARE(valueOf(s, "C9").toDouble(), 9.0);
    QCOMPARE(valueOf(s, "A4").toString(), QStringLiteral("子"));

    const QString shared = path(QStringLiteral("shared.xlsx"));
    QVERIFY(makeFixture(shared, QStringLiteral("handwritten")));
    // 手写 holds A1:C3 with the shared formula in A2:A3 and the merged range A5:B5 outside the cells; export a
    // single cell of one row into it: the rectangle A1:C3 is cleared, A5:B5 stays.
    FlexGridModel one;
    fillGrid(one, {"新"}, 1);
    GridExportWorkbookRequest r2{shared, QStringLiteral("手写"), QStringLiteral("标题"), {}, QDate(2020, 1, 1), {0}};
    QVERIFY2(WriteGridExportWorkbook(one, r2, &error), qPrintable(error));
    s = sheetOf(dumpWorkbook(shared), QStringLiteral("手写"));
    QCOMPARE(valueOf(s, "A4").toString(), QStringLiteral("新"));
    QVERIFY(valueOf(s, "B1").isNull());
    QVERIFY(valueOf(s, "A2").isNull());
    QCOMPARE(mergesOf(s), QStringList({"A5:B5"}));
}

void TestExcelExport::clearedSheetKeepsCellsAroundExport_data()
{
    QTest::addColumn<QString>("variant");
    QTest::newRow("dimension that holds") << "dimension";
    QTest::newRow("no dimension") << "nodimension";
    QTest::newRow("dimension that does not hold") << "wrongdimension";
    QTest::newRow("prefixed elements") << "prefixed";
}

void TestExcelExport::clearedSheetKeepsCellsAroundExport()
{
    // 原表 holds B2:G10: A1:F9 is cleared, and the export (A1:B5) goes in among the cells that stay right of it
    // in the rows it writes, in a row of its own between them and below it, whether or not the sheet's dimension
    // tells the used range.
    QFETCH(QString, variant);
    const QString file = path(QStringLiteral("interleaved.xlsx"));
    QVERIFY(runTool({QStringLiteral("interleaved"), variant, file}));
    FlexGridModel grid;
    fillGrid(grid, {"甲\t乙", "1\t2"}, 1);
    grid.setColWidth(0, 1500);
    GridExportWorkbookRequest req{file, QStringLiteral("原表"), QStringLiteral("标题"), {}, QDate(2020, 1, 1), {0, 1}};
    QString error;
    QVERIFY2(WriteGridExportWorkbook(grid, req, &error), qPrintable(error));

    const QJsonObject s = sheetOf(dumpWorkbook(file), QStringLiteral("原表"));
    QCOMPARE(valueOf(s, "A1").toString(), QStringLiteral("标题"));
    QCOMPARE(valueOf(s, "A4").toString(), QStringLiteral("甲"));
    QCOMPARE(valueOf(s, "B4").toString(), QStringLiteral("乙"));
    QCOMPARE(valueOf(s, "B5").toDouble(), 2.0);
    QCOMPARE(valueOf(s, "G2").toString(), QStringLiteral("右2"));
    QCOMPARE(valueOf(s, "G4").toString(), QStringLiteral("右4"));
    QCOMPARE(valueOf(s, "G8").toString(), QStringLiteral("右8"));
    QCOMPARE(valueOf(s, "B10").toString(), QStringLiteral("下10"));
    QCOMPARE(valueOf(s, "C10").toString(), QStringLiteral("无址"));
    QCOMPARE(valueOf(s, "D10").toString(), QStringLiteral("下10D"));
    // The shared formula's first cell is cleared; its cell that stays has the formula of its own.
    QCOMPARE(valueOf(s, "G3").toString(), QStringLiteral("=F3*2"));
    for (const char *gone : {"B2", "C3", "D4", "C6", "F8"})
        QVERIFY2(!s.value("cells").toObject().contains(QString::fromLatin1(gone)), gone);
    QCOMPARE(mergesOf(s), QStringList({"A1:B1", "A2:B2", "A3:B3", "D11:E11", "G6:H7"}));
    // Row heights stay, in the rows the export writes too; the old column range is split around the export's.
    QCOMPARE(s.value("rows").toObject().value("4").toObject().value("ht").toDouble(), 30.0);
    QCOMPARE(s.value("rows").toObject().value("6").toObject().value("ht").toDouble(), 25.0);
    QCOMPARE(widthPixels(s, "A"), qRound(15.0 * 7));
    QCOMPARE(widthPixels(s, "C"), qRound(20.0 * 7) - 5);
    QCOMPARE(s.value("cols").toObject().value("C").toObject().value("max").toInt(), 10);

    const QString x = partText(file, QStringLiteral("xl/worksheets/sheet1.xml"));
    const QString p = variant == QLatin1String("prefixed") ? QStringLiteral("x:") : QString();
    QVERIFY2(x.contains(QStringLiteral("<%1col min=\"3\" max=\"10\" width=\"20\" customWidth=\"1\"/>").arg(p)),
             qPrintable(x));
    QCOMPARE(x.count(QStringLiteral("<%1col ").arg(p)), 3);
    // A row the export writes loses its span, which no longer holds; the others keep theirs.
    QVERIFY2(x.contains(QStringLiteral("<%1row r=\"4\" ht=\"30\" customHeight=\"1\"").arg(p)), qPrintable(x));
    QVERIFY(x.contains(QStringLiteral("<%1row r=\"6\" spans=\"3:3\" ht=\"25\" customHeight=\"1\">").arg(p)));
    QVERIFY(x.contains(QStringLiteral("<%1row r=\"10\" spans=\"2:4\">").arg(p)));
    if (variant != QLatin1String("nodimension") && variant != QLatin1String("prefixed"))
        QVERIFY2(x.contains(QStringLiteral("<dimension ref=\"A1:G10\"")), qPrintable(x));
}

void TestExcelExport::readOnlyLockedAndLinkedFiles()
{
    FlexGridModel grid;
    fillGrid(grid, {"甲\t乙", "1\t2"}, 1);
    const QString file = path(QStringLiteral("用户.xlsx"));
    QVERIFY(makeFixture(file));
    const QByteArray before = fileHash(file);
    QString error;
    const QString busy = QStringLiteral("文件“%1”正被其他程序打开，请先关闭它再输出").arg(file);

    // Read-only.
    QVERIFY(::chmod(QFile::encodeName(file).constData(), 0444) == 0);
    QVERIFY(!WriteGridExportWorkbook(grid, simpleRequest(file, "表"), &error));
    QCOMPARE(error, QStringLiteral("文件“%1”是只读的或没有写入权限，无法写入").arg(file));
    QCOMPARE(fileHash(file), before);
    QVERIFY(::chmod(QFile::encodeName(file).constData(), 0640) == 0);

    // The office suite's lock file beside it.
    const QString lock = path(QStringLiteral(".~lock.用户.xlsx#"));
    QFile lockFile(lock);
    QVERIFY(lockFile.open(QIODevice::WriteOnly));
    lockFile.close();
    QVERIFY(!WriteGridExportWorkbook(grid, simpleRequest(file, "表"), &error));
    QCOMPARE(error, busy);
    QFile::remove(lock);

    // A lock on the file held by another process.
    QProcess holder;
    holder.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import fcntl,sys,time\nf=open(sys.argv[1],'r+b')\nfcntl.lockf(f,fcntl.LOCK_EX)\n"
                                 "print('locked',flush=True)\ntime.sleep(60)"),
                  file});
    QVERIFY(holder.waitForReadyRead(20000));
    QVERIFY(!WriteGridExportWorkbook(grid, simpleRequest(file, "表"), &error));
    QCOMPARE(error, busy);
    holder.kill();
    holder.waitForFinished();
    QCOMPARE(fileHash(file), before);

    // A symbolic link: the file it points to is written and keeps its mode; the link stays a link.
    const QString link = path(QStringLiteral("链接.xlsx"));
    QVERIFY(QFile::link(file, link));
    QVERIFY2(WriteGridExportWorkbook(grid, simpleRequest(link, "表"), &error), qPrintable(error));
    QVERIFY(QFileInfo(link).isSymLink());
    QVERIFY(fileHash(file) != before);
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(file).constData(), &st) == 0);
    QCOMPARE(int(st.st_mode & 07777), 0640);
    QCOMPARE(sheetNames(dumpWorkbook(file)), QStringList({"封面", "数据", "票据清单", "表"}));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList({"用户.xlsx", "链接.xlsx"}));
}

void TestExcelExport::xlsNames()
{
    // A new file typed with ".xls" is written as ".xlsx", and the dialog says so.
    FlexGridModel grid;
    fillGrid(grid, {"甲", "1"}, 1);
    FrmToExcel *dlg = ExcelExportFormInstance();
    dlg->Config(&grid, QStringLiteral("表"), QStringLiteral("标题"));
    dlg->Text1[0]->setText(path(QStringLiteral("旧格式.xls")));
    dlg->Check1->setChecked(false);
    dlg->Toolbar1_ButtonClick(QStringLiteral("输出"));
    QCOMPARE(
        m_prompter->texts(),
        QStringList{
            QStringLiteral("已保存为Excel工作簿：\n")
            + QDir::toNativeSeparators(path(QStringLiteral("旧格式.xlsx"))).replace(u'-', QStringLiteral("-\u2060"))});
    QVERIFY(!QFile::exists(path(QStringLiteral("旧格式.xls"))));
    QCOMPARE(sheetNames(dumpWorkbook(path(QStringLiteral("旧格式.xlsx")))), QStringList({"Sheet1", "表"}));
}

void TestExcelExport::systemReasons_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("reason");
    QTest::newRow("full disk") << ENOSPC << "磁盘空间不足";
    QTest::newRow("quota") << EDQUOT << "磁盘空间不足";
    QTest::newRow("permission") << EACCES << "没有权限";
    QTest::newRow("read-only file system") << EROFS << "磁盘是只读的";
    QTest::newRow("other disk") << EXDEV << "不能在不同的磁盘之间移动文件";
}

void TestExcelExport::systemReasons()
{
    QFETCH(int, error);
    QFETCH(QString, reason);
    QCOMPARE(SystemErrorReason(error), reason);
}

QTEST_MAIN(TestExcelExport)
#include "tst_excelexport.moc"
