#include "CustomBillFixture.h"
#include "FrmCustomBillPrint.h"
#include "FullDiskPrinter.h"
#include "Prompter.h"
#include "ScriptedPrompter.h"
#include "Session.h"
#include "WindowGeometry.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

#include <sys/stat.h>

using namespace CustomBillFixture;
namespace D = CustomBillDialogText;

class TstFrmCustomBillPrint : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void plainPaperReprintThenConfirm();
    void plainPaperGivenUpOnExit();
    void plainPaperLeftByTheCloseBoxIsVoided();
    void preNumberedSpoiledNumberReleasedWhenAnotherIsPrinted();
    void preNumberedLeftUnconfirmedIsVoidedOnRequest();
    void printOnAFullDiskIsNotPrinted_data();
    void printOnAFullDiskIsNotPrinted();
    void voidOfANumberIssuedMeanwhileIsReported();
    void layoutTooSmallKeepsPrintDisabled();
    void missingLayoutKeepsPrintDisabled();
    void activationRunsOncePerShowing();
    void geometry_data();
    void geometry();
    void absurdPaperSizeIsRefused_data();
    void absurdPaperSizeIsRefused();
    void previewShowsWhatThePaperGets();
    void hostileLayoutsAreRefusedPromptly_data();
    void hostileLayoutsAreRefusedPromptly();
    void aCutFieldIsMarkedAndToldBeforeRecording();
    void aPreNumberedBillNotPrintedForACutFieldIsNotRecorded();

private:
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<ScriptedPrompter> m_prompter;
    std::unique_ptr<FrmCustomBillPrint> m_dialog;
    std::unique_ptr<QObject> m_opener;
    QTemporaryDir m_pdf;

    FrmCustomBillPrint &open(const QString &typeItem, bool preNumbered, int lines = 2);
    QString handBack() const { return m_opener->property("Tag").toString(); }
    void answer(std::initializer_list<PromptAnswer> answers)
    {
        for (PromptAnswer a : answers)
            m_prompter->answers.enqueue(a);
    }
};

void TstFrmCustomBillPrint::init()
{
    m_db = std::make_unique<TestDatabase>();
    m_db->installAsSession();
    seedLayouts(*m_db);
    seedBooks(*m_db);
    session().loginContext = LoginContext();
    session().loginContext.LoginEmployeeCode = QStringLiteral("1001");
    session().loginContext.LoginEmployeeName = QStringLiteral("张会计");
    session().loginContext.LoginDepartmentCode = QStringLiteral("D01");
    QSettings s(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
    s.setValue(QStringLiteral("Printing/PdfOnly"), true);
    s.setValue(QStringLiteral("Printing/PdfFolder"), m_pdf.path());
    m_prompter = std::make_unique<ScriptedPrompter>();
    m_opener = std::make_unique<QObject>();
}

void TstFrmCustomBillPrint::cleanup()
{
    m_dialog.reset();
    m_prompter.reset();
    m_db.reset();
}

FrmCustomBillPrint &TstFrmCustomBillPrint::open(const QString &typeItem, bool preNumbered, int lines)
{
    m_opener->setProperty("Tag", QStringLiteral("old"));
    m_opener->setProperty("Tag", QString());
    m_dialog = std::make_unique<FrmCustomBillPrint>();
    FrmCustomBillPrint &d = *m_dialog;
    d.Tag = FrmCustomBillPrint::sourceWordOnline();
    d.source = order(typeItem, lines);
    d.handBackTo = m_opener.get();
    if (preNumbered) {
        d.setPanel6(typeItem);
        d.Command4->setVisible(true);
        d.Command4->setEnabled(true);
        d.Command1->setEnabled(false);
    }
    d.show();
    d.Form_Activate();
    return d;
}

void TstFrmCustomBillPrint::plainPaperReprintThenConfirm()
{
    FrmCustomBillPrint &d = open("YS03 收款单", false);
    QVERIFY(d.Command1->isEnabled());
    QVERIFY(!d.Command4->isVisible());
    // PDF message, not printed, the reprint message.
    answer({PromptAnswer::Ok, PromptAnswer::No, PromptAnswer::Ok});
    d.Command1_Click();
    QCOMPARE(d.Command1->text(), D::Reprint);
    QVERIFY(m_prompter->texts().contains(D::AskPrinted));
    QVERIFY(m_prompter->texts().contains(D::NotPrintedPlain));
    QVERIFY(QFile::exists(d.lastPdfFile));
    QCOMPARE(*d.format.firstGeneralValue("票据编号"), QStringLiteral("00000001"));
    // Reprinted twice: one bill, one set of lines; then confirmed.
    answer({PromptAnswer::Ok, PromptAnswer::No, PromptAnswer::Ok, PromptAnswer::Ok, PromptAnswer::Yes});
    d.Command1_Click();
    d.Command1_Click();
    QCOMPARE(handBack(), QStringLiteral("YS03,00000001"));
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(m_db->scalar("SELECT COUNT(*) FROM 票据 WHERE 入库单编号 = 'YS03'").toInt(), 1);
    QCOMPARE(m_db->scalar("SELECT COUNT(*) FROM 票据开票数据 WHERE 入库单编号 = 'YS03'").toInt(), 2);
    QVERIFY(m_db->scalar("SELECT 作废日期 FROM 票据 WHERE 入库单编号 = 'YS03'").isNull());
}

void TstFrmCustomBillPrint::plainPaperGivenUpOnExit()
{
    FrmCustomBillPrint &d = open("YS03 收款单", false);
    answer({PromptAnswer::Ok, PromptAnswer::No, PromptAnswer::Ok});
    d.Command1_Click();
    // The first question answered No keeps the dialog; the second, Yes, voids the bill.
    answer({PromptAnswer::No});
    d.Command2_Click();
    QVERIFY(d.isVisible());
    m_prompter->clear();
    answer({PromptAnswer::Yes});
    d.Command2_Click();
    QCOMPARE(m_prompter->texts(), QStringList{D::AskGiveUpPlain});
    QVERIFY(!d.isVisible());
    QCOMPARE(handBack(), QString());
    QCOMPARE(m_db->scalar("SELECT 作废原因 || 作废人 FROM 票据 WHERE 入库单编号 = 'YS03'").toString(),
             QStringLiteral("打印失败张会计"));
}

void TstFrmCustomBillPrint::plainPaperLeftByTheCloseBoxIsVoided()
{
    FrmCustomBillPrint &d = open("YS03 收款单", false);
    answer({PromptAnswer::Ok, PromptAnswer::No, PromptAnswer::Ok, PromptAnswer::Yes});
    d.Command1_Click();
    d.close();
    QVERIFY(!d.isVisible());
    QCOMPARE(m_db->scalar("SELECT 作废原因 FROM 票据 WHERE 入库单编号 = 'YS03'").toString(),
             QStringLiteral("打印失败"));
}

void TstFrmCustomBillPrint::preNumberedSpoiledNumberReleasedWhenAnotherIsPrinted()
{
    FrmCustomBillPrint &d = open("ZS01 套打 收据", true);
    QCOMPARE(d.Combo1->count(), 2);
    QCOMPARE(d.Combo1->itemText(0), QStringLiteral("B1 套打 收据"));
    QCOMPARE(d.Combo2->currentText(), QStringLiteral("0001"));
    QVERIFY(!d.Command1->isEnabled());
    d.Command4_Click();
    QVERIFY(d.Picture4->isVisible());
    d.Command5_Click();
    QVERIFY(!d.Picture4->isVisible());
    QVERIFY(d.Command1->isEnabled());

    answer({PromptAnswer::Ok, PromptAnswer::No, PromptAnswer::Ok});
    d.Command1_Click();
    QVERIFY(m_prompter->texts().contains(D::NotPrintedPreNumbered));
    QVERIFY(d.Picture4->isVisible() && d.Command6->isVisible() && !d.Command1->isEnabled());
    // The number box printed the recorded number, never the placeholder.
    QCOMPARE(*d.format.firstGeneralValue("票据编号"), QStringLiteral("0001"));
    QVERIFY(!m_db->scalar("SELECT 开票日期 FROM 票据 WHERE ID = 11").isNull());

    // Another number chosen and printed: the first one is released on request (No), the second confirmed.
    d.Combo2->setCurrentIndex(d.Combo2->findText("0003"));
    d.Combo2_Click();
    d.Command5_Click();
    m_prompter->clear();
    answer({PromptAnswer::No, PromptAnswer::Ok, PromptAnswer::Yes});
    d.Command1_Click();
    QCOMPARE(m_prompter->texts().first(), D::AskSettle("0001"));
    QCOMPARE(handBack(), QStringLiteral("B1,0003"));
    QVERIFY(m_db->scalar("SELECT 开票日期 FROM 票据 WHERE ID = 11").isNull());
    QCOMPARE(m_db->scalar("SELECT 付款人 FROM 票据 WHERE ID = 11").toString(), QStringLiteral("旧付款人"));
    QCOMPARE(m_db->scalar("SELECT COUNT(*) FROM 票据开票数据 WHERE 票据ID = 11").toInt(), 0);
    QCOMPARE(m_db->scalar("SELECT 付款人 FROM 票据 WHERE ID = 13").toString(), QStringLiteral("黄晓明"));
    QCOMPARE(m_db->scalar("SELECT COUNT(*) FROM 票据开票数据 WHERE 票据ID = 13").toInt(), 2);
}

void TstFrmCustomBillPrint::preNumberedLeftUnconfirmedIsVoidedOnRequest()
{
    FrmCustomBillPrint &d = open("ZS01 套打 收据", true);
    d.Command5_Click();
    answer({PromptAnswer::Ok, PromptAnswer::No, PromptAnswer::Ok});
    d.Command1_Click();
    // Cancel goes back to the dialog; Yes voids the printed number.
    answer({PromptAnswer::Cancel});
    d.Command2_Click();
    QVERIFY(d.isVisible());
    answer({PromptAnswer::Yes});
    d.Command2_Click();
    QVERIFY(!d.isVisible());
    QCOMPARE(handBack(), QString());
    QCOMPARE(m_db->scalar("SELECT 作废原因 || 作废人 FROM 票据 WHERE ID = 11").toString(),
             QStringLiteral("打印错误1001"));
    QCOMPARE(m_db->scalar("SELECT COUNT(*) FROM 票据开票数据 WHERE 票据ID = 11").toInt(), 2);
}

void TstFrmCustomBillPrint::printOnAFullDiskIsNotPrinted_data()
{
    QTest::addColumn<QString>("typeItem");
    QTest::addColumn<bool>("preNumbered");
    QTest::addColumn<bool>("readOnlyFolder"); // else a disk that takes 8 kB of the file
    QTest::addColumn<QString>("confirmed");   // handed back after the print with room on the disk

    // Plain paper: the number given up is voided, and the next print records the next one.
    QTest::newRow("plain paper, full disk")
        << QStringLiteral("YS03 收款单") << false << false << QStringLiteral("YS03,00000002");
    QTest::newRow("plain paper, read-only folder")
        << QStringLiteral("YS03 收款单") << false << true << QStringLiteral("YS03,00000002");
    // Pre-numbered: the form is still blank, so its number is put back and printed again.
    QTest::newRow("pre-numbered, full disk")
        << QStringLiteral("ZS01 套打 收据") << true << false << QStringLiteral("B1,0001");
    QTest::newRow("pre-numbered, read-only folder")
        << QStringLiteral("ZS01 套打 收据") << true << true << QStringLiteral("B1,0001");
}

void TstFrmCustomBillPrint::printOnAFullDiskIsNotPrinted()
{
    QFETCH(QString, typeItem);
    QFETCH(bool, preNumbered);
    QFETCH(bool, readOnlyFolder);
    QFETCH(QString, confirmed);

    FrmCustomBillPrint &d = open(typeItem, preNumbered);
    if (preNumbered)
        d.Command5_Click();
    const QDir folder(m_pdf.path());
    const QStringList filesBefore = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    QString pdf;
    d.createPrinterSurface = [&](const QString &name, const QSizeF &sheet) -> std::unique_ptr<PrinterSurface> {
        std::unique_ptr<PrinterSurface> printer;
        if (readOnlyFolder)
            printer = std::make_unique<PrinterSurface>(name, sheet);
        else
            printer = std::make_unique<FullDiskPrinter>(rlim_t(8192), name, sheet);
        pdf = printer->pdfFile();
        return printer;
    };
    if (readOnlyFolder)
        QCOMPARE(::chmod(QFile::encodeName(m_pdf.path()).constData(), 0555), 0);
    d.Command1_Click();
    ::chmod(QFile::encodeName(m_pdf.path()).constData(), 0700);

    // The clerk is told which file failed and why, and that the bill was not printed: no question whether it
    // printed, nothing handed back, no file left, and the bill is not left recorded as issued.
    const QString number = preNumbered ? QStringLiteral("0001") : QStringLiteral("00000001");
    const QString failed =
        readOnlyFolder ? QStringLiteral("无法写入打印文件：\n%1\n没有权限").arg(QDir::toNativeSeparators(pdf))
                       : QStringLiteral("打印失败：无法写入PDF文件“%1”：文件太大").arg(QDir::toNativeSeparators(pdf));
    RecordedCustomBill withdrawn;
    withdrawn.preNumbered = preNumbered;
    withdrawn.billNumber = number;
    QCOMPARE(m_prompter->texts(), QStringList({failed, D::NotPrintedWithdrawn(withdrawn, pdf)}));
    // The second box names the PDF folder as the cause, not the printer, with a warning icon.
    QVERIFY2(m_prompter->texts().last().contains(QDir::toNativeSeparators(m_pdf.path())),
             qPrintable(m_prompter->texts().last()));
    QVERIFY(!m_prompter->texts().last().contains(QStringLiteral("打印机")));
    QCOMPARE(m_prompter->records.last().icon, PromptIcon::Warning);
    QCOMPARE(handBack(), QString());
    QVERIFY(d.isVisible());
    QVERIFY(d.lastPdfFile.isEmpty());
    QVERIFY(!d.pending.isValid());
    QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden | QDir::System), filesBefore);
    QCOMPARE(d.Command1->text(), D::Print);
    QVERIFY(d.Command1->isEnabled());
    QCOMPARE(*d.format.firstGeneralValue("票据编号"), CustomBillDataText::NumberPlaceholder);
    if (preNumbered) {
        QVERIFY(m_db->scalar("SELECT 开票日期 FROM 票据 WHERE ID = 11").isNull());
        QVERIFY(m_db->scalar("SELECT 作废日期 FROM 票据 WHERE ID = 11").isNull());
        QCOMPARE(m_db->scalar("SELECT 付款人 FROM 票据 WHERE ID = 11").toString(), QStringLiteral("旧付款人"));
        QCOMPARE(m_db->scalar("SELECT COUNT(*) FROM 票据开票数据 WHERE 票据ID = 11").toInt(), 0);
        QCOMPARE(d.Combo2->currentText(), number);
    } else {
        QCOMPARE(
            m_db->scalar("SELECT 作废原因 || 作废人 FROM 票据 WHERE 入库单编号 = 'YS03' AND 票据编号 = ?", {number})
                .toString(),
            QStringLiteral("打印失败张会计"));
    }

    // Printed again with room on the disk and confirmed: that is the bill handed back, recorded once.
    d.createPrinterSurface = nullptr;
    m_prompter->clear();
    answer({PromptAnswer::Ok, PromptAnswer::Yes});
    d.Command1_Click();
    QVERIFY(m_prompter->texts().contains(D::AskPrinted));
    QCOMPARE(handBack(), confirmed);
    QVERIFY(QFile::exists(d.lastPdfFile));
    QCOMPARE(m_db->scalar("SELECT COUNT(*) FROM 票据开票数据 WHERE 入库单编号 = ? AND 票据编号 = ?",
                          {confirmed.section(u',', 0, 0), confirmed.section(u',', 1)})
                 .toInt(),
             2);
    QVERIFY(m_db->scalar("SELECT 作废日期 FROM 票据 WHERE 入库单编号 = ? AND 票据编号 = ?",
                         {confirmed.section(u',', 0, 0), confirmed.section(u',', 1)})
                .isNull());
}

void TstFrmCustomBillPrint::voidOfANumberIssuedMeanwhileIsReported()
{
    FrmCustomBillPrint &d = open("ZS01 套打 收据", true);
    QVERIFY(d.Command6->isEnabled());
    m_db->exec("UPDATE 票据 SET 开票日期 = '2024-05-02 00:00:00' WHERE ID = 11");
    answer({PromptAnswer::Yes, PromptAnswer::Ok});
    d.Command6_Click();
    QCOMPARE(m_prompter->texts().first(), D::AskVoid("0001"));
    QVERIFY(m_prompter->texts().value(1).contains("0001"));
    QVERIFY(m_db->scalar("SELECT 作废日期 FROM 票据 WHERE ID = 11").isNull());
    QVERIFY(d.isVisible());
    // The list now starts at the next unused number; voiding it refreshes the list again.
    QCOMPARE(d.Combo2->currentText(), QStringLiteral("0003"));
    answer({PromptAnswer::Yes});
    d.Command6_Click();
    QCOMPARE(m_db->scalar("SELECT 作废原因 FROM 票据 WHERE ID = 13").toString(), QStringLiteral("打印错误"));
    QCOMPARE(d.Combo2->currentText(), QStringLiteral("0004"));
    answer({PromptAnswer::Yes});
    d.Command6_Click();
    QCOMPARE(d.Combo2->count(), 0);
    QVERIFY(!d.Command6->isEnabled());
    m_prompter->clear();
    d.Command5_Click();
    QCOMPARE(m_prompter->texts(), QStringList{D::ChooseNumber});
}

void TstFrmCustomBillPrint::layoutTooSmallKeepsPrintDisabled()
{
    FrmCustomBillPrint &d = open("YS03 收款单", false, 3);
    QCOMPARE(m_prompter->texts(), QStringList{CustomBillDataText::TooFewLines});
    QVERIFY(!d.Command1->isEnabled());
    FrmCustomBillPrint &p = open("ZS01 套打 收据", true, 4);
    p.Command5_Click();
    QVERIFY(!p.Command1->isEnabled());
}

void TstFrmCustomBillPrint::missingLayoutKeepsPrintDisabled()
{
    // The name is taken whole after the first blank: "套打" alone is not the layout "套打 收据".
    FrmCustomBillPrint &d = open("YS03 没有的格式", false);
    QCOMPARE(m_prompter->texts(), QStringList{CustomBillDataText::FormatNotFound});
    QVERIFY(!d.Command1->isEnabled());
    m_prompter->clear();
    FrmCustomBillPrint &p = open("ZS01 套打", true);
    QCOMPARE(m_prompter->texts(), QStringList{CustomBillDataText::FormatNotFound});
    p.Command5_Click();
    QVERIFY(!p.Command1->isEnabled());
    p.Command2_Click();
    QCOMPARE(handBack(), QString());
}

void TstFrmCustomBillPrint::activationRunsOncePerShowing()
{
    FrmCustomBillPrint &d = open("YS03 收款单", false, 3);
    QCOMPARE(m_prompter->records.size(), 1);
    d.Form_Activate();
    d.hide();
    d.show();
    QTest::qWait(20);
    QCOMPARE(m_prompter->records.size(), 1);
}

void TstFrmCustomBillPrint::geometry_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("1024x768") << QSize(1024, 768);
    QTest::newRow("1366x768") << QSize(1366, 768);
}

void TstFrmCustomBillPrint::geometry()
{
    QFETCH(QSize, size);
    FrmCustomBillPrint &d = open("ZS01 套打 收据", true);
    d.resize(size);
    QTest::qWait(20);
    const QStringList problems = windowGeometryProblems(&d);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    d.Command4_Click();
    QVERIFY(!saveWindowPicture(&d, QStringLiteral("frm自定义票据打印_%1x%2").arg(size.width()).arg(size.height()))
                 .isEmpty());
}

void TstFrmCustomBillPrint::absurdPaperSizeIsRefused_data()
{
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("height");
    QTest::newRow("1e300 mm wide") << "1e300"
                                   << "140";
    QTest::newRow("3e9 mm high") << "210"
                                 << "3e9";
}

void TstFrmCustomBillPrint::absurdPaperSizeIsRefused()
{
    QFETCH(QString, width);
    QFETCH(QString, height);
    m_db->exec("UPDATE 票据自定义格式 SET 宽 = ?, 高 = ? WHERE ID = 2", {width.toDouble(), height.toDouble()});
    const QStringList pdfsBefore = QDir(m_pdf.path()).entryList(QDir::Files);
    FrmCustomBillPrint &d = open("YS03 收款单", false);
    QCOMPARE(m_prompter->records.size(), 1);
    QVERIFY2(m_prompter->texts().first().startsWith(QStringLiteral("自定义票据格式【收款单】的纸张大小不正确")),
             qPrintable(m_prompter->texts().first()));
    QVERIFY(!d.Command1->isEnabled());
    // Nothing of the layout reached the canvas.
    QVERIFY(!d.formatLoaded);
    QVERIFY(d.format.fields.isEmpty() && d.format.width == 0 && d.format.height == 0);
    const QWidget *canvas = d.findChild<QWidget *>("Picture2");
    QVERIFY(canvas && canvas->width() < 1000 && canvas->height() < 1000);
    d.Command1_Click();
    QCOMPARE(m_prompter->records.size(), 1);
    QCOMPARE(m_db->scalar("SELECT COUNT(*) FROM 票据 WHERE 入库单编号 = 'YS03'").toInt(), 0);
    QCOMPARE(QDir(m_pdf.path()).entryList(QDir::Files), pdfsBefore);
}

namespace {

// The leftmost and rightmost columns with ink (a pixel darker than the light field ground) in rows y0 to y1
// and columns x0 to x1 of an image; (-1, -1) when there is none.
QPair<int, int> inkColumns(const QImage &image, int x0, int x1, int y0, int y1)
{
    int left = -1, right = -1;
    for (int x = x0; x <= x1 && x < image.width(); ++x)
        for (int y = y0; y <= y1 && y < image.height(); ++y)
            if (qGray(image.pixel(x, y)) < 160) {
                if (left < 0)
                    left = x;
                right = x;
                break;
            }
    return {left, right};
}

} // namespace

void TstFrmCustomBillPrint::previewShowsWhatThePaperGets()
{
    // 45 characters of 10 pt for the 90 mm 付款人 box of 收款单: the paper gets them in the smallest size, cut at
    // the box, and the preview shows the same.
    m_opener->setProperty("Tag", QString());
    m_dialog = std::make_unique<FrmCustomBillPrint>();
    FrmCustomBillPrint &d = *m_dialog;
    d.Tag = FrmCustomBillPrint::sourceWordOnline();
    d.source = order("YS03 收款单");
    d.source.payer = QStringLiteral("阳光花园三期十二栋二单元一零一室业主李晓明先生").repeated(2).left(45);
    d.handBackTo = m_opener.get();
    d.show();
    d.Form_Activate();
    QVERIFY(d.Command1->isEnabled());
    QWidget *canvas = d.findChild<QWidget *>("Picture2");
    QVERIFY(canvas);
    const QImage preview = canvas->grab().toImage();
    const double dpi = canvas->logicalDpiX();
    answer({PromptAnswer::Yes, PromptAnswer::Ok, PromptAnswer::Yes});
    d.Command1_Click();
    QCOMPARE(m_prompter->texts().first(), D::AskPrintCut({"付款人"}));
    QVERIFY(QFile::exists(d.lastPdfFile));

    // The paper at the preview's resolution.
    QProcess raster;
    const QString base = m_pdf.filePath("paper");
    raster.start("pdftoppm", {"-png", "-singlefile", "-r", QString::number(dpi), d.lastPdfFile, base});
    QVERIFY(raster.waitForFinished(60000) && raster.exitCode() == 0);
    const QImage paper(base + ".png");
    QVERIFY(!paper.isNull());
    QVERIFY2(qAbs(paper.width() - preview.width()) <= 2,
             qPrintable(QString("%1 %2").arg(paper.width()).arg(preview.width())));
    if (qEnvironmentVariableIsSet("KEEP_PRINTOUTS")) {
        preview.save(QDir(qEnvironmentVariable("KEEP_PRINTOUTS")).filePath("preview 收款单.png"));
        paper.save(QDir(qEnvironmentVariable("KEEP_PRINTOUTS")).filePath("paper 收款单.png"));
    }

    // The 付款人 box's line, from the box's left edge to just before the caption "No." at 160 mm.
    const double px = dpi / 25.4;
    const int y0 = int(16 * px), y1 = int(std::ceil(20.2 * px));
    const int x0 = int(24 * px), x1 = int(159 * px);
    const QPair<int, int> onPaper = inkColumns(paper, x0, x1, y0, y1);
    const QPair<int, int> onScreen = inkColumns(preview, x0, x1, y0, y1);
    QVERIFY(onPaper.first >= 0);
    const QString where = QString("paper %1..%2 px, preview %3..%4 px, box %5..%6 px")
                              .arg(onPaper.first)
                              .arg(onPaper.second)
                              .arg(onScreen.first)
                              .arg(onScreen.second)
                              .arg(26 * px)
                              .arg(116 * px);
    QVERIFY2(qAbs(onPaper.first - onScreen.first) <= 3 && qAbs(onPaper.second - onScreen.second) <= 3,
             qPrintable(where));
    QVERIFY2(onPaper.second <= 116 * px + 1, qPrintable(where));
}

void TstFrmCustomBillPrint::hostileLayoutsAreRefusedPromptly_data()
{
    QTest::addColumn<QString>("update"); // on the layout 收款单's rows
    QTest::addColumn<QString>("named");  // in the message
    QTest::newRow("field font 1e166 pt")
        << "UPDATE 票据自定义格式内容 SET 字号 = 1e166, W = 1e160 WHERE 格式ID = 2 AND 内容 = '付款人'"
        << "内容“付款人”的字号不正确（1e+166 磅）";
    QTest::newRow("field font infinite")
        << "UPDATE 票据自定义格式内容 SET 字号 = 9e999 WHERE 格式ID = 2 AND 内容 = '备注'"
        << "内容“备注”的字号不正确（inf 磅）";
    QTest::newRow("field font not a number")
        << "UPDATE 票据自定义格式内容 SET 字号 = 'NaN' WHERE 格式ID = 2 AND 内容 = '备注'"
        << "内容“备注”的字号不正确（0 磅）";
    QTest::newRow("field font negative")
        << "UPDATE 票据自定义格式内容 SET 字号 = -10 WHERE 格式ID = 2 AND 内容 = '项目' AND 行 = 1"
        << "内容“第1行项目”的字号不正确（-10 磅）";
    QTest::newRow("field box 1e300 mm wide")
        << "UPDATE 票据自定义格式内容 SET W = 1e300 WHERE 格式ID = 2 AND 内容 = '付款人'"
        << "内容“付款人”的宽度不正确（1e+300 毫米）";
    QTest::newRow("field box far to the left")
        << "UPDATE 票据自定义格式内容 SET L = -1e200 WHERE 格式ID = 2 AND 内容 = '付款人'"
        << "内容“付款人”的位置不正确（-1e+200 毫米）";
    QTest::newRow("caption font 1e166 pt")
        << "UPDATE 票据自定义格式文字 SET 字号 = 1e166 WHERE 格式ID = 2 AND 内容 = 'No.'"
        << "文字“No.”的字号不正确（1e+166 磅）";
    QTest::newRow("line end infinite") << "UPDATE 票据自定义格式线 SET Y2 = -9e999 WHERE 格式ID = 2"
                                       << "第1条线的位置不正确（-inf 毫米）";
}

void TstFrmCustomBillPrint::hostileLayoutsAreRefusedPromptly()
{
    QFETCH(QString, update);
    QFETCH(QString, named);
    m_db->exec(update);
    QElapsedTimer clock;
    clock.start();
    FrmCustomBillPrint &d = open("YS03 收款单", false);
    d.findChild<QWidget *>("Picture2")->grab(); // the preview paints
    QCOMPARE(m_prompter->texts().size(), 1);
    QVERIFY2(m_prompter->texts().first().startsWith(QStringLiteral("自定义票据格式【收款单】中") + named),
             qPrintable(m_prompter->texts().first()));
    QVERIFY(!d.formatLoaded);
    QVERIFY(!d.Command1->isEnabled());
    d.Command1_Click();
    QCOMPARE(m_prompter->texts().size(), 1);
    QCOMPARE(m_db->scalar("SELECT COUNT(*) FROM 票据 WHERE 入库单编号 = 'YS03'").toInt(), 0);
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
}

void TstFrmCustomBillPrint::aCutFieldIsMarkedAndToldBeforeRecording()
{
    // 45 characters for the 90 mm 付款人 box: 6 pt holds 42 of them.
    m_opener->setProperty("Tag", QString());
    m_dialog = std::make_unique<FrmCustomBillPrint>();
    FrmCustomBillPrint &d = *m_dialog;
    d.Tag = FrmCustomBillPrint::sourceWordOnline();
    d.source = order("YS03 收款单");
    d.source.payer = QStringLiteral("阳光花园三期十二栋二单元一零一室业主李晓明先生").repeated(2).left(45);
    d.handBackTo = m_opener.get();
    d.show();
    d.resize(1024, 768);
    d.Form_Activate();
    QTest::qWait(20);

    // The preview: the 付款人 box on a light red ground, the 备注 box on the usual one.
    QWidget *canvas = d.findChild<QWidget *>("Picture2");
    const QImage preview = canvas->grab().toImage();
    const double px = canvas->logicalDpiX() / 25.4;
    const auto groundAt = [&](double leftMm, double topMm) {
        return QColor(preview.pixel(int(leftMm * px) + 1, int(topMm * px) + 1));
    };
    QCOMPARE(groundAt(26, 16), QColor(255, 200, 200));
    QCOMPARE(groundAt(26, 90), QColor(210, 234, 236));
    QVERIFY(!saveWindowPicture(&d, QStringLiteral("frm自定义票据打印_截断_1024x768")).isEmpty());

    // 打印 tells it before anything is recorded; No records and prints nothing.
    const QStringList pdfsBefore = QDir(m_pdf.path()).entryList(QDir::Files);
    answer({PromptAnswer::No});
    d.Command1_Click();
    QCOMPARE(m_prompter->texts(), QStringList{D::AskPrintCut({"付款人"})});
    QCOMPARE(m_prompter->records.first().buttons, PromptButtons::YesNo);
    QCOMPARE(m_db->scalar("SELECT COUNT(*) FROM 票据 WHERE 入库单编号 = 'YS03'").toInt(), 0);
    QCOMPARE(QDir(m_pdf.path()).entryList(QDir::Files), pdfsBefore);
    QCOMPARE(d.Command1->text(), D::Print);
    QCOMPARE(*d.format.firstGeneralValue("票据编号"), CustomBillDataText::NumberPlaceholder);

    // Yes: recorded and printed; a reprint does not ask again.
    m_prompter->clear();
    answer({PromptAnswer::Yes, PromptAnswer::Ok, PromptAnswer::No, PromptAnswer::Ok});
    d.Command1_Click();
    QCOMPARE(m_prompter->texts().first(), D::AskPrintCut({"付款人"}));
    QCOMPARE(m_db->scalar("SELECT 付款人 FROM 票据 WHERE 入库单编号 = 'YS03'").toString(), d.source.payer);
    m_prompter->clear();
    answer({PromptAnswer::Ok, PromptAnswer::Yes});
    d.Command1_Click();
    QVERIFY(!m_prompter->texts().contains(D::AskPrintCut({"付款人"})));
    QCOMPARE(handBack(), QStringLiteral("YS03,00000001"));
    if (qEnvironmentVariableIsSet("KEEP_PRINTOUTS"))
        QFile::copy(d.lastPdfFile, QDir(qEnvironmentVariable("KEEP_PRINTOUTS")).filePath("截断 收款单.pdf"));
}

void TstFrmCustomBillPrint::aPreNumberedBillNotPrintedForACutFieldIsNotRecorded()
{
    m_opener->setProperty("Tag", QString());
    m_dialog = std::make_unique<FrmCustomBillPrint>();
    FrmCustomBillPrint &d = *m_dialog;
    d.Tag = FrmCustomBillPrint::sourceWordOnline();
    d.source = order("ZS01 套打 收据");
    d.source.payer = QStringLiteral("阳光花园三期十二栋二单元一零一室业主李晓明先生").repeated(2).left(45);
    d.handBackTo = m_opener.get();
    d.setPanel6("ZS01 套打 收据");
    d.Command4->setVisible(true);
    d.show();
    d.Form_Activate();
    d.Command5_Click();
    answer({PromptAnswer::No});
    d.Command1_Click();
    QCOMPARE(m_prompter->texts(), QStringList{D::AskPrintCut({"付款人"})});
    QVERIFY(m_db->scalar("SELECT 开票日期 FROM 票据 WHERE ID = 11").isNull());
    QCOMPARE(m_db->scalar("SELECT 付款人 FROM 票据 WHERE ID = 11").toString(), QStringLiteral("旧付款人"));
    QCOMPARE(*d.format.firstGeneralValue("票据编号"), CustomBillDataText::NumberPlaceholder);
    QVERIFY(!d.pending.isValid());
}

QTEST_MAIN(TstFrmCustomBillPrint)
#include "tst_frmcustombillprint.moc"
