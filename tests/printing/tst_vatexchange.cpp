/*
 * Tests the exchange layer behind the VAT dialog without any window. It covers building the GBK
 * XML import document, decimal formatting, document numbers and their reservation from the
 * database counter, configuration fields and config names, and mapping Windows paths through a
 * drive table. It also covers looking up exchange files by name whatever their letter case without
 * listing directories, parsing result lines, writes that leave no partial file on a full disk,
 * refusing symbolic links, VatResultWait against a TaxProgram, and finding, voiding and rechecking
 * bills in held books. File tests run in temporary directories, and each wait is watched through a
 * QSignalSpy on finished.
 */
#include "Base64Gbk.h"
#include "CustomBillRecording.h"
#include "DirectoryOpenCounter.h"
#include "FileSizeLimit.h"
#include "Golden.h"
#include "StandInCounter.h"
#include "TestDatabase.h"
#include "VatBills.h"
#include "VatExchange.h"
#include "VatFixture.h"

#include <QtTest>

#include <sys/resource.h>

using namespace VatFixture;

// Every slot builds its own temporary directory, Exchange or TestDatabase, so the tests can run in
// any order.
class TstVatExchange : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void documentOfOneItemMatchesTheGoldenFile();
    void documentGrowsBySixteenLinesPerItem();
    void refusedValues_data();
    void refusedValues();
    void decimalTexts_data();
    void decimalTexts();
    void documentNumbers_data();
    void documentNumbers();
    void reservationReadsAndAdvancesTheCounter();
    void reservationRefusals_data();
    void reservationRefusals();
    void configFields_data();
    void configFields();
    void configNames_data();
    void configNames();
    void windowsDirectories();
    void filesFoundWithoutRegardToCase();
    void resultLines_data();
    void resultLines();
    void documentWrittenAndEarlierOnesRemoved();
    void writesOnAFullDisk_data();
    void writesOnAFullDisk();
    void aPlantedLinkIsNeitherWrittenNorRead();
    void waitAgainstTheTaxProgram_data();
    void waitAgainstTheTaxProgram();
    void aFirstLineNeverEndedIsReportedAtTheTimeOut();
    void theResultDirectoryIsNeverListed();
    void exchangeFilesLookedUpInEveryLetterCase();
    void aResultFileThatIsNotAllGbkIsNeverTaken();
    void waitUsesLittleCpu();
    void heldBooksLocateSkipAndVoid();
};

void TstVatExchange::initTestCase()
{
    // Done once before any slot, so settings read or written by the code under test stay in the
    // test's own storage.
    UseIsolatedSettings();
}

// The buyer name holds &, < and >, which the document must escape, and the other buyer fields
// carry digits and a blank.
static VatDocumentInput oneItemInput()
{
    VatDocumentInput in;
    in.number = QStringLiteral("700000000");
    in.buyer = {QStringLiteral("张三&李四<物业>有限公司"), QStringLiteral("91440300MA5DXXXX1K"),
                QStringLiteral("深圳市南山区科技园1栋 0755-12345678"),
                QStringLiteral("招商银行南山支行 6225880012345678"), QStringLiteral("订单WX20240510000001")};
    in.issuer = QStringLiteral("李娜");
    in.goodsVersion = QStringLiteral("10.0");
    in.items << VatDocumentItem{
        QStringLiteral("物业服务费"), QStringLiteral("202401-202403"), QStringLiteral("月"),
        QStringLiteral("3"),          QStringLiteral("94.3396226"),    QStringLiteral("283.018"),
        QStringLiteral("0.06"),       QStringLiteral("16.98"),         QStringLiteral("3040801010000000000")};
    return in;
}

void TstVatExchange::documentOfOneItemMatchesTheGoldenFile()
{
    QString error;
    const std::optional<QByteArray> doc = BuildVatImportDocument(oneItemInput(), &error);
    QVERIFY2(doc, qPrintable(error));
    QFile golden(goldenPath(QStringLiteral("printing/data/vat_document_one_item.xml")));
    QVERIFY(golden.open(QIODevice::ReadOnly));
    const QByteArray expected = golden.readAll();
    // Compared byte for byte with the stored file, so any change in escaping, element order,
    // encoding or line ends fails here.
    QCOMPARE(*doc, expected);
    // Forty CRLF pairs and forty line feeds mean every line ends with CRLF and none with a bare
    // LF.
    QCOMPARE(doc->count("\r\n"), 40);
    QCOMPARE(doc->count('\n'), 40);
    QVERIFY(doc->endsWith("</Kp>\r\n"));
}

void TstVatExchange::documentGrowsBySixteenLinesPerItem()
{
    VatDocumentInput in = oneItemInput();
    // Three items in all, the first copied twice.
    in.items << in.items.first() << in.items.first();
    in.items[2].name.clear(); // an empty cell is an empty element, never a skipped row
    in.goodsVersion.clear();
    QString error;
    const std::optional<QByteArray> doc = BuildVatImportDocument(in, &error);
    QVERIFY(doc);
    // Each added item adds sixteen lines: one item gives 40, three give 40 + 2 × 16 = 72.
    QCOMPARE(doc->count("\r\n"), 40 + 32);
    const QString text = AnsiBytesToString(*doc);
    // The third item keeps its number 3 and an empty name element instead of being dropped.
    QVERIFY(text.contains(QStringLiteral("<Xh>3</Xh>\r\n<Spmc></Spmc>")));
    QVERIFY(text.contains(QStringLiteral("<Spbmbbh></Spbmbbh>")));
}

void TstVatExchange::refusedValues_data()
{
    // Rows 0 to 4 are the buyer fields, name first and remark last; -1 puts the value into the
    // first item's name instead.
    QTest::addColumn<int>("row"); // buyer row, or -1 for the item name
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("named");
    QTest::newRow("CR in the name") << 0 << QStringLiteral("张三\r") << QStringLiteral("购方名称");
    QTest::newRow("LF in the remark") << 4 << QStringLiteral("第一行\n第二行") << QStringLiteral("备注");
    QTest::newRow("tab in the address") << 2 << QStringLiteral("a\tb") << QStringLiteral("购方地址、电话");
    // For a character that GBK cannot hold, the message quotes the character itself, not the
    // field.
    QTest::newRow("emoji in the name") << 0 << QStringLiteral("张三😀") << QStringLiteral("“😀”");
    QTest::newRow("not GBK in the item") << -1 << QStringLiteral("물업비") << QStringLiteral("第1行的项目名称");
}

void TstVatExchange::refusedValues()
{
    QFETCH(int, row);
    QFETCH(QString, value);
    QFETCH(QString, named);
    VatDocumentInput in = oneItemInput();
    if (row >= 0)
        in.buyer[row] = value;
    else
        in.items[0].name = value;
    QString error;
    // The builder returns no document at all, and the error names the field or character at fault.
    QVERIFY(!BuildVatImportDocument(in, &error));
    QVERIFY2(error.contains(named), qPrintable(error));
}

void TstVatExchange::decimalTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("expected");
    QTest::newRow("pad") << "12.5" << 6 << "12.500000";
    // As a double, 2.675 lies a little below 2.675, so 2.68 shows the rounding works on the
    // decimal digits of the text, half away from zero.
    QTest::newRow("round up") << "2.675" << 2 << "2.68";
    // The carry runs through every digit: 99.995 becomes 100.00.
    QTest::newRow("carry") << "99.995" << 2 << "100.00";
    QTest::newRow("round down") << "94.3396224" << 6 << "94.339622";
    QTest::newRow("negative") << "-1.005" << 2 << "-1.01";
    QTest::newRow("leading point") << ".5" << 2 << "0.50";
    // Text that is not a number, or empty text, is returned unchanged instead of being refused.
    QTest::newRow("empty stays") << "" << 2 << "";
    QTest::newRow("text stays") << "abc" << 2 << "abc";
}

void TstVatExchange::decimalTexts()
{
    QFETCH(QString, text);
    QFETCH(int, decimals);
    QFETCH(QString, expected);
    QCOMPARE(FormatDecimalText(text, decimals), expected);
}

void TstVatExchange::documentNumbers_data()
{
    QTest::addColumn<int>("prefix");
    QTest::addColumn<int>("counter");
    QTest::addColumn<QString>("expected");
    // The counter is padded to eight digits after the prefix: 7 and 0 give 7 then 00000000, and 12
    // and 345 give 12 then 00000345.
    QTest::newRow("7 and 0") << 7 << 0 << "700000000";
    QTest::newRow("12 and 345") << 12 << 345 << "1200000345";
    // A counter longer than eight digits is kept whole, not cut.
    QTest::newRow("nine digits kept") << 7 << 123456789 << "7123456789";
}

void TstVatExchange::documentNumbers()
{
    QFETCH(int, prefix);
    QFETCH(int, counter);
    QFETCH(QString, expected);
    QCOMPARE(VatDocumentNumber(prefix, counter), expected);
    // Appends the result suffix and a lower-case .txt to the document number.
    QCOMPARE(VatResultFileName(expected), expected + QStringLiteral("_开票结果.txt"));
}

void TstVatExchange::reservationReadsAndAdvancesTheCounter()
{
    TestDatabase t;
    t.exec(QStringLiteral("INSERT INTO 设置管理处 (GYD_DH, 编号字, 起始编号) VALUES ('SK01', '7', 0)"));
    QString error;
    // Reads the counter as it stands, builds the number from prefix and counter, and advances the
    // stored counter by one.
    const auto first = ReserveVatDocumentNumber(t.db(), QStringLiteral("SK01"), &error);
    QVERIFY2(first, qPrintable(error));
    QCOMPARE(first->number, QStringLiteral("700000000"));
    QCOMPARE(t.scalar(QStringLiteral("SELECT 起始编号 FROM 设置管理处 WHERE GYD_DH = 'SK01'")).toInt(), 1);

    // A second workstation on its own connection gets the next number.
    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
    other.setDatabaseName(t.path());
    QVERIFY(other.open());
    // The lower-case code still finds the SK01 row, and this reservation gets the next counter
    // value.
    const auto second = ReserveVatDocumentNumber(other, QStringLiteral("sk01"), &error);
    QVERIFY(second);
    QCOMPARE(second->number, QStringLiteral("700000001"));
    // The handle is closed and dropped before removeDatabase, which Qt otherwise warns about as a
    // connection still in use.
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
}

void TstVatExchange::reservationRefusals_data()
{
    QTest::addColumn<QVariant>("prefix");
    QTest::addColumn<QVariant>("counter");
    QTest::addColumn<QString>("message");
    // No numbering row at all, and a NULL prefix, both report that no numbering rule is set.
    QTest::newRow("no row") << QVariant() << QVariant() << VatTexts::NoNumberingRule;
    QTest::newRow("prefix Null") << QVariant(QMetaType::fromType<QString>()) << QVariant(1)
                                 << VatTexts::NoNumberingRule;
    QTest::newRow("prefix not a number") << QVariant("7A") << QVariant(1) << QStringLiteral("不是整数");
    // The prefix does not fit in an int, so it is reported as not an integer.
    QTest::newRow("prefix too big") << QVariant("99999999999") << QVariant(1) << QStringLiteral("不是整数");
    QTest::newRow("counter Null") << QVariant("7") << QVariant(QMetaType::fromType<int>())
                                  << QStringLiteral("起始编号为空");
    // The counter at the int maximum cannot be advanced, and the error quotes it.
    QTest::newRow("counter at the top") << QVariant("7") << QVariant(2147483647) << QStringLiteral("2147483647");
}

void TstVatExchange::reservationRefusals()
{
    QFETCH(QVariant, prefix);
    QFETCH(QVariant, counter);
    QFETCH(QString, message);
    TestDatabase t;
    if (prefix.isValid())
        t.exec(QStringLiteral("INSERT INTO 设置管理处 (GYD_DH, 编号字, 起始编号) VALUES ('SK01', ?, ?)"),
               {prefix, counter});
    QString error;
    QVERIFY(!ReserveVatDocumentNumber(t.db(), QStringLiteral("SK01"), &error));
    QVERIFY2(error.contains(message), qPrintable(error));
    // A refusal leaves the stored counter untouched, NULL included.
    if (prefix.isValid())
        QCOMPARE(t.scalar(QStringLiteral("SELECT 起始编号 FROM 设置管理处")).toString(),
                 counter.isNull() ? QString() : counter.toString());
}

void TstVatExchange::configFields_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("fields");
    // Fields are split on line ends and commas.
    QTest::newRow("one per line") << QByteArray("D:\\in\r\nD:\\out\r\nx\r\nD:\\manual\r\n")
                                  << QStringList{"D:\\in", "D:\\out", "x", "D:\\manual"};
    // Blanks around a field are trimmed, quotes keep a comma inside the field, and two quotes give
    // an empty field.
    QTest::newRow("quotes, blanks and commas")
        << QByteArray("  \"D:\\a, b\" , D:\\out  \r\n\"\"\r\nE:\\m") << QStringList{"D:\\a, b", "D:\\out", "", "E:\\m"};
    QTest::newRow("fewer fields") << QByteArray("D:\\in\r\n") << QStringList{"D:\\in"};
    QTest::newRow("GBK") << StringToGbkBytes(QStringLiteral("D:\\税控\\导入\r\n")).value()
                         << QStringList{QStringLiteral("D:\\税控\\导入")};
    // A last byte that starts a two-byte character without its second byte is dropped.
    QTest::newRow("cut inside a character") << QByteArray("D:\\x\xb5") << QStringList{"D:\\x"};
}

void TstVatExchange::configFields()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, fields);
    // At most four fields are read; with fewer in the text, fewer come back.
    QCOMPARE(ReadVatFields(text, 4), fields);
}

void TstVatExchange::configNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("plain") << QStringLiteral("增值税普通发票") << true;
    // A separator, .., or a leading colon (a Qt resource path) could reach a file outside the
    // settings directory, so each is refused.
    QTest::newRow("slash") << QStringLiteral("a/b") << false;
    QTest::newRow("backslash") << QStringLiteral("..\\x") << false;
    QTest::newRow("dots") << QStringLiteral("..") << false;
    QTest::newRow("resource") << QStringLiteral(":schema") << false;
    // A colon inside the name is no resource prefix and is accepted.
    QTest::newRow("colon inside") << QStringLiteral("增值税:普通发票") << true;
    QTest::newRow("empty") << QString() << false;
}

void TstVatExchange::configNames()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    const auto file = VatConfigFileName(name);
    QCOMPARE(bool(file), accepted);
    // An accepted name gets the .Cfg extension appended.
    if (file)
        QCOMPARE(*file, name + QStringLiteral(".Cfg"));
}

void TstVatExchange::windowsDirectories()
{
    QTemporaryDir root;
    QDir().mkpath(root.filePath(QStringLiteral("Tax/Import")));
    // Entries are letter=path joined by semicolons; keys come back upper case with a colon, E
    // without a colon is still read, and an entry without = is skipped.
    const QMap<QString, QString> drives =
        VatExchangeSettings::parseDrives(QStringLiteral("d:=") + root.path() + QStringLiteral(";bad;E=/x"));
    QCOMPARE(drives.keys(), QStringList({"D:", "E:"}));
    QString error;
    // Existing directories match whatever their letter case, so tax\IMPORT finds Tax/Import.
    QCOMPARE(MapWindowsDirectory(QStringLiteral("D:\\tax\\IMPORT"), drives, &error).value_or(QString()),
             root.filePath(QStringLiteral("Tax/Import")));
    // A part that does not exist yet keeps the spelling it was given.
    QCOMPARE(MapWindowsDirectory(QStringLiteral("d:/Tax/new"), drives, &error).value_or(QString()),
             root.filePath(QStringLiteral("Tax/new")));
    // An unmapped drive, a UNC share and .. climbing above the drive root are all refused, each
    // error naming the path or drive.
    QVERIFY(!MapWindowsDirectory(QStringLiteral("F:\\Tax"), drives, &error));
    QVERIFY2(error.contains(QStringLiteral("F:")), qPrintable(error));
    QVERIFY(!MapWindowsDirectory(QStringLiteral("\\\\server\\share"), drives, &error));
    QVERIFY(error.contains(QStringLiteral("\\\\server\\share")));
    QVERIFY(!MapWindowsDirectory(QStringLiteral("D:\\Tax\\..\\..\\etc"), drives, &error));
    // A part beginning with ":" would be one of the program's own resources to Qt, outside the drive.
    for (const QString &path :
         {QStringLiteral("D:\\:schema"), QStringLiteral("D:\\Tax\\:\\schema"), QStringLiteral("D::\\schema")}) {
        error.clear();
        QVERIFY2(!MapWindowsDirectory(path, drives, &error), qPrintable(path));
        QVERIFY2(error.contains(QStringLiteral("不是有效的目录名")), qPrintable(error));
    }
}

void TstVatExchange::filesFoundWithoutRegardToCase()
{
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("ZPDYPJLX.ini")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    // Found by the whole name in any letter case; a longer name that starts the same is not a
    // match.
    QCOMPARE(FindFileNoCase(dir.path(), QStringLiteral("zpdypjlx.INI")), f.fileName());
    QCOMPARE(FindFileNoCase(dir.path(), QStringLiteral("ZPDYPJLX.INI.bak")), QString());
}

void TstVatExchange::resultLines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("parses");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("invoice");
    const auto gbk = [](const QString &s) { return StringToGbkBytes(s).value(); };
    // The first line splits at the full-width colons into three pieces, and its third piece splits
    // at full-width commas into code, text and invoice number.
    QTest::newRow("success") << gbk("开票结果：700000000：1，开票成功，12345611\r\n") << true << true << "12345611";
    QTest::newRow("code 0") << gbk("开票结果：700000000：0，开票失败，\r\n") << true << false << "";
    // Any form of zero, such as 00 or 0.0, is a failure that still parses; the invoice text is
    // taken anyway.
    QTest::newRow("code 00") << gbk("a：b：00，失败，x\r\n") << true << false << "x";
    QTest::newRow("code 0.0") << gbk("a：b：0.0，失败，x\r\n") << true << false << "x";
    // A nonzero code such as 2 counts as success, items after the third are ignored, and the
    // invoice number is trimmed.
    QTest::newRow("more items") << gbk("a：b：2，成功， 123 ，more\r\n") << true << true << "123";
    QTest::newRow("CR LF and trailing blanks") << gbk("a：b：1，成功，123   \r\n第二行\r\n") << true << true << "123";
    QTest::newRow("LF alone") << gbk("a：b：1，成功，123\n") << true << true << "123";
    QTest::newRow("code not a number") << gbk("a：b：ok，成功，123\r\n") << false << false << "";
    QTest::newRow("two pieces") << gbk("a：1，成功，123\r\n") << false << false << "";
    QTest::newRow("two items") << gbk("a：b：1，123\r\n") << false << false << "";
    // ASCII colons and commas do not count as separators.
    QTest::newRow("ASCII colon and comma") << QByteArray("a:b:1,x,123\r\n") << false << false << "";
    QTest::newRow("empty") << QByteArray() << false << false << "";
    // Still being written: the line has no end yet, or the file ends inside a double-byte character.
    QTest::newRow("no line end yet") << gbk("开票结果：700000000：1，发票代码，1234") << false << false << "";
    QTest::newRow("CR without LF yet") << gbk("开票结果：700000000：1，发票代码，1234\r") << false << false << "";
    // chopped(1) removes the last byte, leaving half of a two-byte character at the end of the
    // file.
    QTest::newRow("cut inside a character")
        << gbk("开票结果：700000000：1，发票代码，12345611\r\n第二").chopped(1) << false << false << "";
    // Bytes that are no GBK character anywhere in the file: the line is not taken, even when it reads well.
    QTest::newRow("no character in the second line")
        << gbk("开票结果：700000000：1，发票代码，12345611\r\n").append("\x81\x30\r\n") << false << false << "";
    QTest::newRow("no character in the invoice number")
        << gbk("开票结果：700000000：1，发票代码，1234").append("\xff\xa1").append("5611\r\n") << false << false << "";
    QTest::newRow("a lead byte before a line end")
        << gbk("开票结果：700000000：1，发票代码，12345611").append("\xb0\r\n") << false << false << "";
}

void TstVatExchange::resultLines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, parses);
    QFETCH(bool, success);
    QFETCH(QString, invoice);
    bool damaged = false;
    const std::optional<QString> line = FirstLineOfVatResult(bytes, &damaged);
    // Parsing is only attempted when a whole first line could be read.
    const auto r = line ? ParseVatResultLine(*line) : std::nullopt;
    // Damaged, and only then: no character somewhere, not merely a file still being written.
    QCOMPARE(damaged, QByteArray(QTest::currentDataTag()).startsWith("no character")
                          || QByteArray(QTest::currentDataTag()).startsWith("a lead byte"));
    // Whether the line parsed, and then its success flag and invoice number, must match the row.
    QCOMPARE(bool(r), parses);
    if (r) {
        QCOMPARE(r->success, success);
        QCOMPARE(r->invoiceNumber, invoice);
    }
}

void TstVatExchange::documentWrittenAndEarlierOnesRemoved()
{
    QTemporaryDir dir;
    // Digits-only names with .xml in any case count as earlier documents; readme.XML, x600.XML and
    // other.txt do not.
    for (const char *name : {"600000001.xml", "600000002.XML", "readme.XML", "other.txt", "x600.XML"}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    RemoveEarlierVatDocuments(dir.path());
    QDir d(dir.path());
    QCOMPARE(d.entryList(QDir::Files, QDir::Name), QStringList({"other.txt", "readme.XML", "x600.XML"}));

    QString error;
    const auto path = WriteVatImportDocument(dir.path(), QStringLiteral("700000000"), "abc", &error);
    QVERIFY2(path, qPrintable(error));
    QCOMPARE(QFileInfo(*path).fileName(), QStringLiteral("700000000.XML"));
    // Written again: still one document, now under the new content; no temporary file left behind.
    QVERIFY(WriteVatImportDocument(dir.path(), QStringLiteral("700000000"), "abcd", &error));
    QCOMPARE(d.entryList(QDir::Files, QDir::Name),
             QStringList({"700000000.XML", "other.txt", "readme.XML", "x600.XML"}));
    // A missing target directory fails, and the error names it.
    QVERIFY(!WriteVatImportDocument(dir.filePath(QStringLiteral("missing")), QStringLiteral("1"), "x", &error));
    QVERIFY(error.contains(QStringLiteral("missing")));
}

void TstVatExchange::waitAgainstTheTaxProgram_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<bool>("success");
    // Each row gives the program mode, its delay in milliseconds, the expected outcome and, for a
    // result, its success flag.
    const int result = int(VatResultWait::Outcome::Result);
    QTest::newRow("success") << "success" << 0 << result << true;
    QTest::newRow("code 0") << "code0" << 0 << result << false;
    QTest::newRow("code 00") << "code00" << 0 << result << false;
    QTest::newRow("no answer") << "silent" << 0 << int(VatResultWait::Outcome::TimedOut) << false;
    QTest::newRow("taken, no answer") << "taken" << 0 << int(VatResultWait::Outcome::TimedOut) << false;
    QTest::newRow("stray txt first") << "stray" << 0 << result << true;
    // The program writes its answer in parts; the wait must keep polling until the line is
    // complete.
    QTest::newRow("half written") << "half" << 0 << result << true;
    // The first part, cut inside the invoice number, stands for several polls before the rest comes.
    QTest::newRow("half written, slowly") << "half" << 800 << result << true;
    QTest::newRow("upper case name") << "upper" << 0 << result << true;
    QTest::newRow("CR LF and blanks") << "crlf" << 0 << result << true;
    // An empty result file is reported as unreadable, not waited out.
    QTest::newRow("empty result file") << "empty" << 0 << int(VatResultWait::Outcome::Unreadable) << false;
}

void TstVatExchange::waitAgainstTheTaxProgram()
{
    QFETCH(QString, mode);
    QFETCH(int, delayMs);
    QFETCH(int, outcome);
    QFETCH(bool, success);
    Exchange ex;
    TaxProgram tax(ex, mode, delayMs);
    QVERIFY(tax.running());
    QString error;
    QVERIFY(WriteVatImportDocument(ex.importDir(), QStringLiteral("700000000"), "<Kp/>", &error));
    // Three seconds of waiting with a 100 ms poll; every case must finish inside the ten-second
    // spy wait.
    const int waitSeconds = 3;
    VatResultWait wait(ex.resultDir(), QStringLiteral("700000000"), waitSeconds, 100);
    QSignalSpy done(&wait, &VatResultWait::finished);
    QElapsedTimer clock;
    clock.start();
    wait.start();
    QVERIFY(done.wait(10000));
    // finished is emitted once per wait.
    QCOMPARE(done.size(), 1);
    QCOMPARE(int(wait.outcome()), outcome);
    if (wait.outcome() == VatResultWait::Outcome::Result) {
        QCOMPARE(wait.result().success, success);
        if (success)
            QCOMPARE(wait.result().invoiceNumber, QStringLiteral("12345611"));
    }
    if (wait.outcome() == VatResultWait::Outcome::Unreadable) {
        // An empty answer is told at once, not at the time-out.
        QCOMPARE(wait.message(), VatTexts::EmptyResult(wait.resultPath(), QStringLiteral("700000000")));
        QVERIFY2(clock.elapsed() < waitSeconds * 1000, qPrintable(QString::number(clock.elapsed())));
    }
}

void TstVatExchange::aFirstLineNeverEndedIsReportedAtTheTimeOut()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(VatResultFileName(QStringLiteral("700000000")));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(StringToGbkBytes(QStringLiteral("开票结果：700000000：1，发票代码，1234")).value());
    f.flush();
    // One second of waiting with a 50 ms poll.
    VatResultWait wait(dir.path(), QStringLiteral("700000000"), 1, 50);
    QSignalSpy done(&wait, &VatResultWait::finished);
    wait.start();
    QVERIFY(done.wait(5000));
    // An unended first line is not treated as damage; it is only reported as incomplete when the
    // time runs out.
    QCOMPARE(wait.outcome(), VatResultWait::Outcome::Unreadable);
    QCOMPARE(wait.message(), VatTexts::IncompleteResult(path, QStringLiteral("700000000")));

    // Finished with its line end, the same file is taken whole.
    f.write("5611\r\n");
    f.flush();
    // The same wait object can be started again, and it now reads the finished line.
    wait.start();
    QVERIFY(done.wait(5000));
    QCOMPARE(wait.outcome(), VatResultWait::Outcome::Result);
    QCOMPARE(wait.result().invoiceNumber, QStringLiteral("12345611"));
}

void TstVatExchange::theResultDirectoryIsNeverListed()
{
    QTemporaryDir dir;
    for (int i = 0; i < 50; ++i) {
        // Fifty results of other documents, named 600000000 to 600000049.
        QFile old(dir.filePath(QStringLiteral("6000000%1_开票结果.txt").arg(i, 2, 10, QLatin1Char('0'))));
        QVERIFY(old.open(QIODevice::WriteOnly));
    }
    DirectoryOpenCounter::watch(dir.path());
    VatResultWait wait(dir.path(), QStringLiteral("700000000"), 5, 20);
    QSignalSpy done(&wait, &VatResultWait::finished);
    wait.start();
    // Partway through the wait an unrelated result file appears; the wait must ignore it and keep
    // going.
    QTest::qWait(200);
    {
        QFile other(dir.filePath(QStringLiteral("其他单据_开票结果.txt")));
        QVERIFY(other.open(QIODevice::WriteOnly));
    }
    QTest::qWait(200);
    // Neither the old files nor the new unrelated one ended the wait.
    QVERIFY(done.isEmpty());
    // A name in a letter case of its own is found by its name.
    QFile result(dir.filePath(QStringLiteral("700000000_开票结果.Txt")));
    QVERIFY(result.open(QIODevice::WriteOnly));
    result.write(StringToGbkBytes(QStringLiteral("开票结果：700000000：1，开票成功，12345611\r\n")).value());
    result.close();
    QVERIFY(done.wait(5000));
    QCOMPARE(wait.outcome(), VatResultWait::Outcome::Result);
    QCOMPARE(wait.result().invoiceNumber, QStringLiteral("12345611"));
    // The reported path is the file as spelled on disk, not the lowercase name that was asked for.
    QCOMPARE(wait.resultPath(), result.fileName());
    // The file was found by its name only; the watched directory was never opened for listing.
    QCOMPARE(DirectoryOpenCounter::opens.load(), 0);
}

void TstVatExchange::exchangeFilesLookedUpInEveryLetterCase()
{
    QTemporaryDir dir;
    DirectoryOpenCounter::watch(dir.path());
    const QString name = VatResultFileName(QStringLiteral("700000000"));
    // Nothing by that name exists yet, so the result is empty.
    QCOMPARE(LookUpExchangeFile(dir.path(), name), QString());
    for (const QString &spelling : {QStringLiteral("700000000_开票结果.tXt"), QStringLiteral("700000000_开票结果.TXT"),
                                    QStringLiteral("700000000_开票结果.txt")}) {
        QFile f(dir.filePath(spelling));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // Each spelling, present alone, is found and returned as spelled on disk.
        QCOMPARE(LookUpExchangeFile(dir.path(), name), dir.filePath(spelling));
        if (spelling != name)
            QVERIFY(f.remove());
    }
    // The exact name before any other spelling.
    QFile other(dir.filePath(QStringLiteral("700000000_开票结果.TXT")));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.close();
    // When several spellings exist, the exact one wins.
    QCOMPARE(LookUpExchangeFile(dir.path(), name), dir.filePath(name));
    QCOMPARE(LookUpExchangeFile(dir.path(), QStringLiteral("700000000.XML")), QString());
    // A different number, one digit shorter, is not found.
    QCOMPARE(LookUpExchangeFile(dir.path(), QStringLiteral("70000000_开票结果.txt")), QString());
    // A link is found under its name (the readers refuse it), never followed.
    QVERIFY(QFile::link(QStringLiteral("/nonexistent"), dir.filePath(QStringLiteral("700000000.xml"))));
    // The dangling link is returned under its own spelling; the lookup does not follow it to its
    // target.
    QCOMPARE(LookUpExchangeFile(dir.path(), QStringLiteral("700000000.XML")), dir.filePath("700000000.xml"));
    QCOMPARE(DirectoryOpenCounter::opens.load(), 0);
}

void TstVatExchange::aResultFileThatIsNotAllGbkIsNeverTaken()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(VatResultFileName(QStringLiteral("700000000")));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(StringToGbkBytes(QStringLiteral("开票结果：700000000：1，开票成功，12345611\r\n")).value());
    // A second line of bytes that form no GBK character spoils the whole file, even though the
    // first line is complete.
    f.write("\x81\x30\r\n");
    f.close();
    const int waitSeconds = 5;
    VatResultWait wait(dir.path(), QStringLiteral("700000000"), waitSeconds, 50);
    QSignalSpy done(&wait, &VatResultWait::finished);
    QElapsedTimer clock;
    clock.start();
    wait.start();
    QVERIFY(done.wait(10000));
    QCOMPARE(wait.outcome(), VatResultWait::Outcome::Unreadable);
    QCOMPARE(wait.message(), VatTexts::DamagedResult(path, QStringLiteral("700000000")));
    // Told as soon as the file stands still, not at the time-out.
    QVERIFY2(clock.elapsed() < waitSeconds * 1000, qPrintable(QString::number(clock.elapsed())));
}

void TstVatExchange::writesOnAFullDisk_data()
{
    QTest::addColumn<QString>("writer");
    // Rows with existing set check that a failed write keeps the old content.
    QTest::addColumn<bool>("existing"); // a file of that name is there before
    QTest::newRow("import document") << "document" << false;
    QTest::newRow("import document over an earlier one") << "document" << true;
    QTest::newRow("remembered type") << "ini" << true;
    QTest::newRow("goods-code version") << "bbh" << false;
    QTest::newRow("stand-in counter") << "counter" << true;
}

void TstVatExchange::writesOnAFullDisk()
{
    QFETCH(QString, writer);
    QFETCH(bool, existing);
    QTemporaryDir dir;
    // Each writer gets the file name it writes in normal use, with next.txt for the counter
    // writer.
    const QString name = writer == QLatin1String("document") ? QStringLiteral("700000000.XML")
                         : writer == QLatin1String("ini")    ? QStringLiteral("ZPDYPJLX.INI")
                         : writer == QLatin1String("bbh")    ? QStringLiteral("商品编码版本号.BBH")
                                                             : QStringLiteral("next.txt");
    const QString path = dir.filePath(name);
    if (existing) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    QString error;
    bool written = true;
    {
        // Four bytes, then the disk is full: every write past them fails in the kernel.
        FileSizeLimit full(4);
        QVERIFY(full.active());
        if (writer == QLatin1String("document"))
            written =
                bool(WriteVatImportDocument(dir.path(), QStringLiteral("700000000"), "<Kp>\r\n</Kp>\r\n", &error));
        else if (writer == QLatin1String("counter"))
            written = WriteStandInNextNumber(path, 12345612);
        else
            written = WriteVatLineFile(path, QStringLiteral("SK01 增值税普通发票"), &error);
    }
    QVERIFY(!written);
    // The counter writer only reports failure, with no message, so its error text is not checked.
    if (writer != QLatin1String("counter")) {
        QVERIFY2(error.contains(path), qPrintable(error));
        QVERIFY2(error.contains(QStringLiteral("文件太大")), qPrintable(error));
    }
    // The file is as it was (or still missing), and nothing half-written is left beside it.
    QStringList expected;
    if (existing)
        expected << name;
    // Hidden files are listed so that a leftover temporary file would fail the comparison.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), expected);
    if (existing) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // A failed write leaves the earlier content as it was.
        QCOMPARE(f.readAll(), QByteArray("old"));
    }
}

void TstVatExchange::aPlantedLinkIsNeitherWrittenNorRead()
{
    QTemporaryDir outside;
    const QString victim = outside.filePath(QStringLiteral("victim.txt"));
    {
        QFile f(victim);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(StringToGbkBytes(QStringLiteral("开票结果：700000000：1，开票成功，12345611\r\n")).value());
    }
    const auto victimBytes = [&] {
        QFile f(victim);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray before = victimBytes();
    Exchange ex;
    // The import document's name, pointing at a file elsewhere and at a file not there yet.
    const QString document = QDir(ex.importDir()).filePath(QStringLiteral("700000000.XML"));
    // The document name is a link to a file outside the exchange directory.
    QVERIFY(QFile::link(victim, document));
    QString error;
    QVERIFY(!WriteVatImportDocument(ex.importDir(), QStringLiteral("700000000"), "<Kp/>", &error));
    // The write is refused with a message naming the link, the target is untouched and the link
    // stays in place.
    QCOMPARE(error, VatTexts::LinkRefused(document));
    QCOMPARE(victimBytes(), before);
    QVERIFY(QFileInfo(document).isSymLink());
    const QString dangling = QDir(ex.importDir()).filePath(QStringLiteral("700000001.XML"));
    const QString created = outside.filePath(QStringLiteral("created.txt"));
    // A dangling link: writing through it would create the target, so it is refused as well.
    QVERIFY(QFile::link(created, dangling));
    QVERIFY(!WriteVatImportDocument(ex.importDir(), QStringLiteral("700000001"), "<Kp/>", &error));
    QCOMPARE(error, VatTexts::LinkRefused(dangling));
    QVERIFY(!QFile::exists(created));
    // Only the two links remain; nothing else was created in the import directory.
    QCOMPARE(QDir(ex.importDir()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name),
             QStringList({QStringLiteral("700000000.XML"), QStringLiteral("700000001.XML")}));

    // A result file that is a link is not read, however good the line it leads to.
    const QString result = QDir(ex.resultDir()).filePath(VatResultFileName(QStringLiteral("700000000")));
    // The result name is a link to a file holding a valid success line.
    QVERIFY(QFile::link(victim, result));
    VatResultWait wait(ex.resultDir(), QStringLiteral("700000000"), 2, 50);
    QSignalSpy done(&wait, &VatResultWait::finished);
    wait.start();
    QVERIFY(done.wait(5000));
    // The link is refused at once as unreadable instead of being read.
    QCOMPARE(wait.outcome(), VatResultWait::Outcome::Unreadable);
    QCOMPARE(wait.message(), VatTexts::LinkRefused(result));
}

// User plus system CPU time of this process so far, in seconds.
static double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void TstVatExchange::waitUsesLittleCpu()
{
    QTemporaryDir dir;
    // A two-second wait polling every 250 ms in an empty directory, so it runs until it times out.
    VatResultWait wait(dir.path(), QStringLiteral("700000000"), 2, 250);
    QSignalSpy done(&wait, &VatResultWait::finished);
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = cpuSeconds();
    wait.start();
    QVERIFY(done.wait(10000));
    const double cpu = cpuSeconds() - cpu0;
    const double elapsed = wall.elapsed() / 1000.0;
    qInfo("wait of %.2f s used %.3f s of CPU (%.1f %% of one core)", elapsed, cpu, 100 * cpu / elapsed);
    QCOMPARE(wait.outcome(), VatResultWait::Outcome::TimedOut);
    QVERIFY(elapsed >= 2.0);
    // The whole wait may use less than 5% of one core; for a two-second wait that is under 0.1 s
    // of CPU.
    QVERIFY2(cpu < 0.05 * elapsed, qPrintable(QString::number(cpu)));
}

void TstVatExchange::heldBooksLocateSkipAndVoid()
{
    TestDatabase t;
    // B3 is returned (below), P1 is another type and L1 belongs to D02, so each tests a different
    // rule for held books.
    t.exec(QStringLiteral("INSERT INTO 票据入库单 (入库单编号, 票据类型编号) VALUES ('B2', 'SK01'), ('B1', 'SK01'),"
                          " ('B3', 'SK01'), ('P1', 'PJ01'), ('L1', 'SK01')"));
    t.exec(QStringLiteral(
        "INSERT INTO 票据领用记录 (票据领用记录编号, 领用部门代号) VALUES ('R1', 'D01'), ('R2', 'D02')"));
    // A return date takes B3 out; a NULL return date means the book is still held.
    t.exec(QStringLiteral("INSERT INTO 票据领用清单 (领用记录编号, 入库单编号, 归还日期) VALUES ('R1', 'B2', NULL),"
                          " ('R1', 'B1', NULL), ('R1', 'B3', '2024-01-01 00:00:00'), ('R1', 'P1', NULL),"
                          " ('R2', 'L1', NULL), ('R2', 'B1', NULL)"));
    // D02 lends its books to D01, listed twice: its books still come once.
    t.exec(QStringLiteral(
        "INSERT INTO 票据共用设置 (共用部门编号, 领用部门编号) VALUES ('D01', ' D02 '), ('D01', 'D02')"));
    // D01 gets its unreturned SK01 books plus those of D02 through sharing, blanks trimmed and
    // duplicates removed, sorted: B1, B2, L1.
    QCOMPARE(HeldBillBooks(t.db(), QStringLiteral("D01"), QStringLiteral("SK01")), QStringList({"B1", "B2", "L1"}));

    // Bills 0001 to 0005 go into B1 and into B2; L1 holds none.
    for (const char *book : {"B1", "B2"})
        for (int n = 1; n <= 5; ++n)
            t.exec(QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号) VALUES (?, ?)"),
                   {QString::fromLatin1(book), QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0'))});
    t.exec(QStringLiteral(
        "UPDATE 票据 SET 开票日期 = '2024-05-01 00:00:00' WHERE 入库单编号 = 'B2' AND 票据编号 = '0004'"));
    // 0004 is issued in B2, so only B1 still holds it unused.
    QCOMPARE(LocateVatBill(t.db(), QStringLiteral("0004"), {"B2", "B1", "L1"}), QStringList({"B1"}));
    // The books come back sorted, whatever order they were passed in.
    QCOMPARE(LocateVatBill(t.db(), QStringLiteral("0003"), {"B2", "B1"}), QStringList({"B1", "B2"}));
    // The quotes and OR are matched as part of the number text, so no bill matches.
    QCOMPARE(LocateVatBill(t.db(), QStringLiteral("0003' OR '1'='1"), {"B2", "B1"}), QStringList());
    QCOMPARE(LocateVatBill(t.db(), QStringLiteral("0009"), {"B1"}), QStringList());

    // Unused numbers in B1 up to and including 0004, so four entries end with 0004 itself.
    QList<UnusedBillNumber> upTo = ListUnusedBillNumbers(t.db(), QStringLiteral("B1"), QStringLiteral("0004"));
    QCOMPARE(upTo.size(), 4);
    QCOMPARE(upTo.last().number, QStringLiteral("0004"));
    upTo.removeLast();
    // Another workstation issues 0002 meanwhile: it is left alone and reported.
    t.exec(QStringLiteral(
        "UPDATE 票据 SET 开票日期 = '2024-05-01 00:00:00' WHERE 入库单编号 = 'B1' AND 票据编号 = '0002'"));
    QList<qint64> ids;
    for (const UnusedBillNumber &b : upTo)
        ids << b.id;
    // Only the bills still unused are voided; the one issued meanwhile is returned as skipped,
    // here the ID of 0002.
    QCOMPARE(票据作废(t.db(), ids, 0, QStringLiteral("1001"), QDateTime::currentDateTime()), QList<qint64>{upTo[1].id});
    QCOMPARE(
        t.scalar(QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 作废原因 = '打印错误' AND 作废人 = '1001'")).toInt(),
        2);
    // The skipped bill has no void date.
    QVERIFY(
        t.scalar(QStringLiteral("SELECT 作废日期 FROM 票据 WHERE 入库单编号 = 'B1' AND 票据编号 = '0002'")).isNull());

    QString error;
    // Recheck passes for a bill that is still unused; a voided bill (0001) fails with the
    // used-voided-or-cancelled text, and an unknown number fails too.
    QVERIFY(RecheckVatBill(t.db(), QStringLiteral("B1"), QStringLiteral("0004"), &error));
    QVERIFY(!RecheckVatBill(t.db(), QStringLiteral("B1"), QStringLiteral("0001"), &error));
    QVERIFY(error.contains(QStringLiteral("已经使用、作废或核销")));
    QVERIFY(!RecheckVatBill(t.db(), QStringLiteral("B1"), QStringLiteral("0099"), &error));
}

QTEST_GUILESS_MAIN(TstVatExchange)
#include "tst_vatexchange.moc"
