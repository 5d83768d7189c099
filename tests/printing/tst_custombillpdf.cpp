#include "CustomBillData.h"
#include "CustomBillFixture.h"
#include "CustomBillLayout.h"
#include "CustomBillPrintout.h"
#include "PdfTextCheck.h"
#include "PrinterSurface.h"
#include "Prompter.h"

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

private:
    QTemporaryDir m_dir;
};

void TstCustomBillPdf::initTestCase()
{
    UseIsolatedSettings();
    QSettings s(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
    s.setValue(QStringLiteral("Printing/PdfOnly"), true);
    s.setValue(QStringLiteral("Printing/PdfFolder"), m_dir.path());
}

void TstCustomBillPdf::billOnItsOwnSheet()
{
    TestDatabase db;
    seedLayouts(db);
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
    if (qEnvironmentVariableIsSet("CUSTOM_BILL_PDF"))
        QFile::copy(file, qEnvironmentVariable("CUSTOM_BILL_PDF"));

    // The sheet as designed, without margins.
    QProcess info;
    info.start("pdfinfo", {file});
    QVERIFY(info.waitForFinished(30000));
    const QRegularExpression sizeLine("Page size:\\s+([0-9.]+) x ([0-9.]+) pts");
    const QRegularExpressionMatch size = sizeLine.match(QString::fromUtf8(info.readAllStandardOutput()));
    QVERIFY(size.hasMatch());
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
        const double baseline = 6 + 0.859 * 16 * 25.4 / 72;
        QVERIFY2(w.box.top() / mm < baseline && w.box.bottom() / mm > baseline,
                 qPrintable(QString("%1 %2").arg(w.box.top() / mm).arg(w.box.bottom() / mm)));
    }
    QVERIFY(found);
    const QStringList overlaps = pdfTextOverlaps(file);
    QVERIFY2(overlaps.isEmpty(), qPrintable(overlaps.join(u'\n')));
}

QTEST_MAIN(TstCustomBillPdf)
#include "tst_custombillpdf.moc"
