// The page set-up the program offers for a printer: it opens on the printer's set-up, offers its papers (the
// set-up's own paper too when the list lacks it) and gives back what the clerk chose.

#include "PageSetupDialog.h"
#include "WindowGeometry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QtTest>

class TstPageSetupDialog : public QObject {
    Q_OBJECT
private slots:
    void opensOnTheSetUpAndGivesBackTheChoice();
    void ownPaperMissingFromTheListIsOffered();
};

void TstPageSetupDialog::opensOnTheSetUpAndGivesBackTheChoice()
{
    const PageSetup shown{QPageSize(QPageSize::A4), QPageLayout::Portrait, false};
    PageSetupDialog dialog(QStringLiteral("PDF文件"), standardPageSizes(), shown);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.printer->text(), QStringLiteral("PDF文件"));
    QCOMPARE(dialog.paper->count(), int(standardPageSizes().size()));
    QCOMPARE(dialog.paper->currentText(), QStringLiteral("A4（210 × 297 毫米）"));
    QVERIFY(dialog.portrait->isChecked());
    QVERIFY(!dialog.fitToWidth->isChecked());
    QVERIFY(dialog.setup() == shown);
    const QStringList problems = windowGeometryProblems(&dialog);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    QVERIFY(!saveWindowPicture(&dialog, QStringLiteral("页面设置")).isEmpty());

    dialog.paper->setCurrentIndex(dialog.paper->findText(QStringLiteral("A3（297 × 420 毫米）")));
    dialog.landscape->click();
    dialog.fitToWidth->click();
    const PageSetup chosen = dialog.setup();
    QVERIFY(chosen.pageSize.isEquivalentTo(QPageSize(QPageSize::A3)));
    QCOMPARE(chosen.orientation, QPageLayout::Landscape);
    QVERIFY(chosen.fitToWidth);
}

void TstPageSetupDialog::ownPaperMissingFromTheListIsOffered()
{
    const QPageSize own(QSizeF(241, 280), QPageSize::Millimeter, QStringLiteral("连续纸"));
    PageSetupDialog dialog(QStringLiteral("票据打印机"), {QPageSize(QPageSize::A4)},
                           PageSetup{own, QPageLayout::Landscape, true});
    QCOMPARE(dialog.paper->count(), 2);
    QCOMPARE(dialog.paper->currentIndex(), 0);
    QVERIFY(dialog.landscape->isChecked());
    QVERIFY(dialog.fitToWidth->isChecked());
    QVERIFY(dialog.setup().pageSize.isEquivalentTo(own));
}

QTEST_MAIN(TstPageSetupDialog)
#include "tst_pagesetupdialog.moc"
