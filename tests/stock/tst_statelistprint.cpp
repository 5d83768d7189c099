// The printed bill state list on paper: a list longer than a page repeats the table's heading row at the top
// of every page, and with the real fonts no two texts run into each other.

#include "BillBrowser.h"
#include "PdfTextCheck.h"
#include "PrintSurface.h"
#include "PrinterSurface.h"
#include "RecordingSurface.h"
#include "TestDatabase.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A list as the browser shows it: plain states, a voided bill, used bills whose voucher is not decided (the
// number cell then carries two blanks and the state, too wide for one line of the cell).
BillStateList longList(int bills)
{
    const QStringList states{QStringLiteral("未使用"),           QStringLiteral("已作废"),
                             QStringLiteral("已使用未获取凭证"), QStringLiteral("已使用收款凭证未提交"),
                             QStringLiteral("已使用审批中"),     QStringLiteral("已核销")};
    BillStateList list;
    for (int i = 1; i <= bills; ++i) {
        const QString number = QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0'));
        const QString state = states.at(i % states.size());
        const bool undecided = state.startsWith(QStringLiteral("已使用"));
        list.rows << QStringList{QString::number(i), undecided ? number + QStringLiteral("  ") + state : number, state};
    }
    return list;
}

} // namespace

class TestStateListPrint : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { UseIsolatedSettings(); }
    void everyPageStartsWithTheHeadingRow();
    void realFontsPrintWithoutOverlaps();
};

void TestStateListPrint::everyPageStartsWithTheHeadingRow()
{
    const BillStateList list = longList(150);
    RecordingSurface surface(QSizeF(10772, 15704));
    QVERIFY(PrintBillStateList(list, surface));
    QVERIFY(surface.pages.size() >= 3);
    int bills = 0;
    for (int p = 0; p < surface.pages.size(); ++p) {
        const QList<RecordedText> &texts = surface.pages.at(p).texts;
        const int first = p == 0 ? 1 : 0; // the title opens the first page only
        QCOMPARE(texts.at(0).text == list.title, p == 0);
        QCOMPARE(texts.at(first).text, QStringLiteral("序"));
        QCOMPARE(texts.at(first + 1).text, QStringLiteral("票据编号"));
        QCOMPARE(texts.at(first + 2).text, QStringLiteral("票据状态"));
        // The heading row stands at the top of the table part of its page, above every bill.
        for (int i = first + 3; i < texts.size(); ++i)
            QVERIFY(texts.at(i).y > texts.at(first).y);
        QCOMPARE(surface.texts(p).count(QStringLiteral("票据编号")), 1);
        for (const RecordedText &t : texts)
            bills += t.text.size() >= 8 && t.text.startsWith(QLatin1String("00"));
    }
    QCOMPARE(bills, 150);
}

void TestStateListPrint::realFontsPrintWithoutOverlaps()
{
    QTemporaryDir folder;
    QSettings settings(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
    settings.setValue(QStringLiteral("Printing/PdfOnly"), true);
    settings.setValue(QStringLiteral("Printing/PdfFolder"), folder.path());
    const BillStateList list = longList(90);
    QString pdf;
    {
        PrinterSurface printer(BillBrowserTexts::StateListTitle);
        QVERIFY(PrintBillStateList(list, printer));
        QVERIFY(!printer.failed());
        pdf = printer.pdfFile();
    }
    settings.remove(QStringLiteral("Printing"));
    if (qEnvironmentVariableIsSet("KEEP_PRINTOUTS"))
        QFile::copy(pdf, QDir(qEnvironmentVariable("KEEP_PRINTOUTS")).filePath(QStringLiteral("statelist.pdf")));

    const QStringList overlaps = pdfTextOverlaps(pdf);
    QVERIFY2(overlaps.isEmpty(), qPrintable(overlaps.join(QLatin1Char('\n'))));

    QString error;
    const QList<PdfWord> words = readPdfWords(pdf, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    int pages = 0;
    QMap<int, int> headings; // page -> heading rows
    QSet<QString> numbers;
    for (const PdfWord &w : words) {
        pages = std::max(pages, w.page);
        headings[w.page] += w.text == QStringLiteral("票据编号");
        if (w.text.size() == 8 && w.text.startsWith(QLatin1String("00")))
            numbers << w.text;
        QVERIFY2(w.box.right() <= 595.3 && w.box.bottom() <= 841.9, qPrintable(w.text));
    }
    QVERIFY(pages >= 2);
    for (int p = 1; p <= pages; ++p)
        QCOMPARE(headings.value(p), 1);
    QCOMPARE(numbers.size(), 90);
}

QTEST_MAIN(TestStateListPrint)
#include "tst_statelistprint.moc"
