/*
 * Prints a custom bill layout to a PDF and checks the file with external readers: the page size
 * through pdfinfo, word positions through readPdfWords, and overlapping text through
 * pdfTextOverlaps. Each test seeds a fresh TestDatabase, loads the pre-numbered ZS01 layout, fills
 * it from an order with 获取线上收费数据, sets a bill number and prints it with 票据打印. Printing happens
 * inside a block, so the PrinterSurface is destroyed before the file is examined. initTestCase has
 * to run first because it switches printing to PDF-only output into m_dir.
 */
#include "CustomBillData.h"
#include "CustomBillFixture.h"
#include "CustomBillLayout.h"
#include "CustomBillPrintout.h"
#include "PdfTextCheck.h"
#include "PrinterSurface.h"
#include "Prompter.h"
#include "ScriptedPrompter.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QtTest>

using namespace CustomBillFixture;

class TstCustomBillPdf : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void billOnItsOwnSheet();
    void longValuesStayInsideTheirBoxes_data();
    void longValuesStayInsideTheirBoxes();

private:
    // Created with the test object, so every printout from every test function lands in this one
    // folder until the object is destroyed.
    QTemporaryDir m_dir;
};

void TstCustomBillPdf::initTestCase()
{
    // Called before the QSettings writes below, which set the two printing keys that the printout
    // reads.
    UseIsolatedSettings();
    QSettings s(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
    s.setValue(QStringLiteral("Printing/PdfOnly"), true);
    s.setValue(QStringLiteral("Printing/PdfFolder"), m_dir.path());
}

void TstCustomBillPdf::billOnItsOwnSheet()
{
    TestDatabase db;
    seedLayouts(db);
    // Passing true asks for the pre-numbered layout, which loads whichever department owns it; the
    // result is dereferenced without a check.
    CustomBillFormat f = *LoadCustomBillFormat(db.db(), "ZS01", "套打 收据", true, "D01");
    获取线上收费数据(f, order("ZS01 套打 收据"), "张会计");
    f.setGeneral("票据编号", "0001");
    ScriptedPrompter prompter;
    QString file;
    {
        PrinterSurface printer("自定义票据", QSizeF(f.width, f.height));
        QVERIFY(票据打印(printer, f));
        file = printer.pdfFile();
    }
    QVERIFY(QFile::exists(file));
    // Optional: setting CUSTOM_BILL_PDF keeps a copy of the printout outside the temporary folder.
    if (qEnvironmentVariableIsSet("CUSTOM_BILL_PDF"))
        QFile::copy(file, qEnvironmentVariable("CUSTOM_BILL_PDF"));

    // The sheet as designed, without margins.
    QProcess info;
    info.start("pdfinfo", {file});
    // pdfinfo must be on PATH; the test waits up to 30 s for it to finish.
    QVERIFY(info.waitForFinished(30000));
    const QRegularExpression sizeLine("Page size:\\s+([0-9.]+) x ([0-9.]+) pts");
    const QRegularExpressionMatch size = sizeLine.match(QString::fromUtf8(info.readAllStandardOutput()));
    QVERIFY(size.hasMatch());
    // There are 72/25.4 ≈ 2.835 points per millimetre, so the 190 × 93 mm sheet is expected at
    // about 538.6 × 263.6 pt, within 1 pt.
    const double mm = 72 / 25.4;
    QVERIFY2(qAbs(size.captured(1).toDouble() - 190 * mm) < 1 && qAbs(size.captured(2).toDouble() - 93 * mm) < 1,
             qPrintable(size.captured(0)));

    // The title caption at its layout position: left 70 mm; the line of 16 pt 宋体 starts at 6 mm with its
    // baseline 0.859 em below, and the glyph box read back holds that baseline.
    QString error;
    const QList<PdfWord> words = readPdfWords(file, &error);
    QVERIFY2(!words.isEmpty(), qPrintable(error));
    bool found = false;
    for (const PdfWord &w : words) {
        if (w.text != u"物业服务收费收据")
            continue;
        found = true;
        QVERIFY2(qAbs(w.box.left() / mm - 70) < 0.5, qPrintable(QString::number(w.box.left() / mm)));
        // 6 + 0.859 × 16 × 25.4/72 = 6 + 4.85 ≈ 10.85 mm from the sheet's top.
        const double baseline = 6 + 0.859 * 16 * 25.4 / 72;
        QVERIFY2(w.box.top() / mm < baseline && w.box.bottom() / mm > baseline,
                 qPrintable(QString("%1 %2").arg(w.box.top() / mm).arg(w.box.bottom() / mm)));
    }
    QVERIFY(found);
    const QStringList overlaps = pdfTextOverlaps(file);
    QVERIFY2(overlaps.isEmpty(), qPrintable(overlaps.join(u'\n')));
}

void TstCustomBillPdf::longValuesStayInsideTheirBoxes_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("cut"); // too long even in the smallest size: only its beginning prints
    // 40 characters of 10 pt in an 80 mm box: below the smallest size, so 6 pt and cut at the box; it would run
    // through 开票日期 and off the sheet.
    QTest::newRow("payer far too long")
        << "付款人" << QString("阳光花园物业服务中心代收业主委托缴纳费用专项账号").repeated(2).left(40) << true;
    // Shrinks to a smaller size but still fits whole, so nothing is cut.
    QTest::newRow("payer a little too long")
        << "付款人" << QString("阳光花园三期十二栋二单元一零一室业主李晓明先生及家属") << false;
    // Right-aligned in 26 mm: ends at the box's right edge and starts inside it.
    QTest::newRow("right-aligned total") << "合计金额" << QString("98765432109876.50") << false;
}

void TstCustomBillPdf::longValuesStayInsideTheirBoxes()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(bool, cut);
    TestDatabase db;
    seedLayouts(db);
    CustomBillFormat f = *LoadCustomBillFormat(db.db(), "ZS01", "套打 收据", true, "D01");
    获取线上收费数据(f, order("ZS01 套打 收据"), "张会计");
    f.setGeneral("票据编号", "00000002");
    f.setGeneral(field, value);
    // Read after the data is set, because it is the first general box of the field; its left and
    // width in millimetres give the bounds checked below.
    const CustomBillFormatField box = f.fields.at(f.generalBoxes(field).first());
    ScriptedPrompter prompter;
    QString file;
    {
        PrinterSurface printer("自定义票据", QSizeF(f.width, f.height));
        QVERIFY(票据打印(printer, f));
        file = printer.pdfFile();
    }
    if (qEnvironmentVariableIsSet("KEEP_PRINTOUTS"))
        QFile::copy(file, QDir(qEnvironmentVariable("KEEP_PRINTOUTS"))
                              .filePath(QStringLiteral("bill ") + QString::fromUtf8(QTest::currentDataTag()) + ".pdf"));

    QString error;
    const QList<PdfWord> words = readPdfWords(file, &error);
    // Unlike billOnItsOwnSheet, any error reported by the reader fails the test, even when some
    // words did come back.
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const double mm = 72 / 25.4;
    const PdfWord *printed = nullptr;
    const PdfWord *caption = nullptr;
    // The words come back NFKC-normalised.
    const QString valueRead = value.normalized(QString::NormalizationForm_KC);
    for (const PdfWord &w : words) {
        // A word counts as the printed value when it is a prefix of the value; words under three
        // characters are skipped, and the last match wins.
        if (w.text.size() >= 3 && valueRead.startsWith(w.text))
            printed = &w;
        // The 付款人 caption is the 10 pt reference for every row, including the 合计金额 one.
        if (w.text == QStringLiteral("付款人：").normalized(QString::NormalizationForm_KC))
            caption = &w;
    }
    QVERIFY(printed && caption);
    // Inside its box, in a smaller size than the 10 pt caption beside it.
    const double slack = 0.3; // mm
    QVERIFY2(printed->box.left() / mm >= box.left - slack && printed->box.right() / mm <= box.left + box.width + slack,
             qPrintable(QStringLiteral("%1..%2 mm in a box %3..%4 mm")
                            .arg(printed->box.left() / mm)
                            .arg(printed->box.right() / mm)
                            .arg(box.left)
                            .arg(box.left + box.width)));
    // A shrunk value has a glyph box more than 2 % shorter than the caption's.
    QVERIFY(printed->box.height() < caption->box.height() * 0.98);
    if (box.rightAligned)
        QVERIFY(qAbs(printed->box.right() / mm - (box.left + box.width)) < 1.0);
    // The value was cut exactly when fewer characters came back than were set.
    QCOMPARE(printed->text.size() < value.size(), cut);
    // In 6 pt an 80 mm box holds 37 characters of the 40, so at least 30 must survive.
    if (cut)
        QVERIFY2(printed->text.size() >= 30, qPrintable(printed->text));
    const QStringList overlaps = pdfTextOverlaps(file);
    QVERIFY2(overlaps.isEmpty(), qPrintable(overlaps.join(u'\n')));
}

QTEST_MAIN(TstCustomBillPdf)
#include "tst_custombillpdf.moc"
