#include "CustomBillData.h"
#include "CustomBillFixture.h"
#include "CustomBillLayout.h"
#include "CustomBillPrintout.h"
#include "PrinterSurface.h"
#include "Prompter.h"

#include <QProcess>
#include <QSettings>
#include <QXmlStreamReader>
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

    QProcess p;
    p.start("pdftotext", {"-bbox-layout", file, "-"});
    QVERIFY(p.waitForFinished(30000));
    QXmlStreamReader xml(p.readAllStandardOutput());
    double pageWidth = 0, pageHeight = 0;
    struct Word {
        QString text;
        QRectF box;
    };
    QList<Word> words;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        const auto a = xml.attributes();
        if (xml.name() == u"page") {
            pageWidth = a.value("width").toDouble();
            pageHeight = a.value("height").toDouble();
        } else if (xml.name() == u"word") {
            const QRectF box(QPointF(a.value("xMin").toDouble(), a.value("yMin").toDouble()),
                             QPointF(a.value("xMax").toDouble(), a.value("yMax").toDouble()));
            words << Word{xml.readElementText().normalized(QString::NormalizationForm_KC), box};
        }
    }
    const double mm = 72 / 25.4;
    // The sheet as designed, without margins.
    QVERIFY2(qAbs(pageWidth - 190 * mm) < 1 && qAbs(pageHeight - 93 * mm) < 1,
             qPrintable(QString("%1 x %2").arg(pageWidth).arg(pageHeight)));
    // The title caption at its layout position: left 70 mm; the line of 16 pt 宋体 starts at 6 mm, its baseline
    // 0.859 em below, and the glyph box read back lies within that line.
    bool found = false;
    for (const Word &w : words) {
        if (w.text != u"物业服务收费收据")
            continue;
        found = true;
        QVERIFY2(qAbs(w.box.left() / mm - 70) < 0.5, qPrintable(QString::number(w.box.left() / mm)));
        const double baseline = 6 + 0.859 * 16 * 25.4 / 72;
        QVERIFY2(w.box.top() / mm < baseline && w.box.bottom() / mm > baseline - 0.5,
                 qPrintable(QString("%1 %2").arg(w.box.top() / mm).arg(w.box.bottom() / mm)));
    }
    QVERIFY(found);
    // No two texts overlap.
    for (int i = 0; i < words.size(); ++i)
        for (int j = i + 1; j < words.size(); ++j)
            QVERIFY2(
                !words[i].box.adjusted(0.3, 0.3, -0.3, -0.3).intersects(words[j].box.adjusted(0.3, 0.3, -0.3, -0.3)),
                qPrintable(words[i].text + " / " + words[j].text));
}

QTEST_MAIN(TstCustomBillPdf)
#include "tst_custombillpdf.moc"
