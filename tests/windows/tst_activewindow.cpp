// The window that runs stays the active window: an invoicing run of 线上收费开票处理, with 票据入库 open beside
// it in the main window, keeps the invoicing window in front through the run, its message boxes and its end,
// so that the clerk's next clicks go where he looks. The message boxes are the program's real ones, answered
// as a clerk would.

#include "AllWindows.h"
#include "FlexGridView.h"
#include "FrmOnlineInvoicing.h"
#include "InvoicingRun.h"
#include "MainWindow.h"
#include "OnlineOrders.h"
#include "Prompter.h"
#include "TestDatabase.h"
#include "WidgetPrompter.h"
#include "WindowGeometry.h"

#include "../fakes/FakeEInvoiceService.h"
#include "../online_invoicing/OnlineOrdersFixture.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>

using namespace OnlineOrdersFixture;

class TstActiveWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void unprintedRunKeepsItsWindowActive();
    void electronicRunKeepsItsWindowActive();
    void realMessageBoxGivesTheActiveWindowBack();
    void invoicePanelAmountsShowWhole_data();
    void invoicePanelAmountsShowWhole();

private:
    struct Box {
        QString text;
        QString activeWindow; // the active child window of the work area while the box was up
    };

    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<MainWindow> m_main;
    QList<Box> m_boxes;
    // Each Box is appended in the order the boxes came up, so index 0 is the first box of a test
    // and last() is the closing one.
    QTimer m_clerk;
    FrmOnlineInvoicing *m_window = nullptr;

    // The default 1366x768 is the screen size every test uses except the panel test, which passes
    // each of its two sizes.
    void openWindows(const QSize &screen = QSize(1366, 768));
    QString activeWindowName() const;
    static QString focusText();
    void tick(const QString &order, const QString &account);
    void clickFocused(QPushButton *button);
};

void TstActiveWindow::initTestCase()
{
    UseIsolatedSettings();
    RegisterAllWindows();
    InstallWidgetPrompter();
    // The clerk answers every message box: Yes to a question, OK to the rest, noting which window was in front.
    m_clerk.setInterval(20);
    // The timer fires every 20 ms from init to cleanup, so a box waits at most about one tick
    // before it is answered.
    connect(&m_clerk, &QTimer::timeout, this, [this] {
        // Only a visible QMessageBox is answered; any other modal dialog is left alone.
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // The active window is read before the answer is clicked, so it is the window that stood
        // in front while the box was up.
        m_boxes.append({box->text(), activeWindowName()});
        // Yes is tried first so that a question lets the run go on; a box without Yes gets Ok.
        QAbstractButton *answer = box->button(QMessageBox::Yes);
        if (!answer)
            answer = box->button(QMessageBox::Ok);
        QVERIFY(answer);
        answer->click();
        // The desktop gives the main window back its activation once the box is gone.
        QTimer::singleShot(0, this, [this] {
            if (m_main && !QApplication::activeModalWidget())
                m_main->activateWindow();
        });
    });
}

void TstActiveWindow::init()
{
    // The session is reset before the new database is installed as the session's, and login runs
    // only after staff and bills are seeded.
    ResetSession();
    m_db = std::make_unique<TestDatabase>();
    m_db->installAsSession();
    seed(*m_db);
    seedStaff(*m_db);
    seedBills(*m_db);
    login();
    // The list is cleared before the timer starts, so each test sees only its own boxes.
    m_boxes.clear();
    m_clerk.start();
}

void TstActiveWindow::cleanup()
{
    // The clerk stops first, so no answer or reactivation reaches a main window that is being
    // destroyed.
    m_clerk.stop();
    // m_window belongs to the main window's work area, so it is dropped before m_main is reset,
    // and the database goes last, after the session.
    m_window = nullptr;
    m_main.reset();
    ResetSession();
    m_db.reset();
}

QString TstActiveWindow::activeWindowName() const
{
    QMdiSubWindow *sub = m_main ? m_main->mdiArea()->activeSubWindow() : nullptr;
    // "(none)" stands for no main window or no active child, so a comparison with the invoicing
    // window's objectName fails instead of dereferencing null.
    return sub && sub->widget() ? sub->widget()->objectName() : QStringLiteral("(none)");
}

QString TstActiveWindow::focusText()
{
    QStringList path;
    // The walk goes from the focus widget up through its parents and prepends each name, so the
    // path reads outermost first; an unnamed widget shows its class name.
    for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget())
        path.prepend(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName());
    return QStringLiteral("the focus is on ") + (path.isEmpty() ? QStringLiteral("nothing") : path.join(u'/'));
}

void TstActiveWindow::openWindows(const QSize &screen)
{
    m_main = std::make_unique<MainWindow>();
    m_main->resize(screen);
    m_main->show();
    m_main->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_main.get()));
    // 票据入库 is opened first so that a second window stands in the work area, and the invoicing
    // window opened after it has to win the activation.
    QVERIFY(m_main->OpenMenuWindow(QStringLiteral("票据入库")));
    QTest::qWait(50);
    m_window = qobject_cast<FrmOnlineInvoicing *>(m_main->OpenMenuWindow(QStringLiteral("线上收费开票处理")));
    QVERIFY(m_window);
    m_window->EInvoicePauseMs = 50;
    QTest::qWait(50);
    QCOMPARE(activeWindowName(), m_window->objectName());
    // Activation alone is not enough: the keyboard focus must also lie inside the invoicing
    // window.
    QVERIFY2(m_window->isAncestorOf(QApplication::focusWidget()), qPrintable(focusText()));
    QComboBox *offices = m_window->Combo1;
    // Every office whose code is GY01 is selected in turn, so the last match wins; if none
    // matches, the current choice stays.
    for (int i = 0; i < offices->count(); ++i)
        if (ChosenOfficeCode(offices->itemText(i)) == u"GY01")
            offices->setCurrentIndex(i);
    m_window->Combo1_Click();
}

void TstActiveWindow::tick(const QString &order, const QString &account)
{
    FlexGridModel *g = m_window->orderGrid();
    // Row 0 is the heading, so the scan starts at row 1; a row counts only when both the order
    // number and the account match.
    for (int r = 1; r < g->Rows(); ++r) {
        if (g->TextMatrix(r, OrderListColumns::OrderNumber) == order
            && g->TextMatrix(r, OrderListColumns::Account) == account) {
            g->setRow(r);
            g->setCol(OrderListColumns::Tick);
            // Setting the row and the Tick column before the handler call makes it act as a click
            // in that row's tick cell.
            m_window->MSFlexGrid1_Click();
            return;
        }
    }
    QFAIL("order not listed");
}

// A click as the mouse gives it: the button takes the focus, then it is pressed.
void TstActiveWindow::clickFocused(QPushButton *button)
{
    button->setFocus(Qt::MouseFocusReason);
    QTest::mouseClick(button, Qt::LeftButton);
}

void TstActiveWindow::unprintedRunKeepsItsWindowActive()
{
    openWindows();
    tick(QStringLiteral("A001"), QStringLiteral("1"));
    QVERIFY(m_window->Option3[2]->isChecked());
    clickFocused(m_window->Command3);
    // The panel appears only after the clerk timer has answered the confirmation, so the check
    // waits rather than looking once.
    QTRY_VERIFY(m_window->Picture6->isVisible());
    QCOMPARE(m_boxes.value(0).text, InvoicingRunTexts::ConfirmUnprinted(1));
    QCOMPARE(activeWindowName(), m_window->objectName());

    m_window->Combo3->setCurrentIndex(m_window->Combo3->findText(QStringLiteral("PJ01 收据")));
    m_window->Combo3_Click();
    m_window->Combo5->setCurrentIndex(0);
    m_window->Combo5_Click();
    clickFocused(m_window->Command16);
    QTRY_VERIFY(!m_window->Picture6->isVisible());
    // Three boxes are the fewest the run gives; the last one must be the closing message.
    QTRY_VERIFY(m_boxes.size() >= 3);
    QCOMPARE(m_boxes.last().text, InvoicingRunTexts::UnprintedDone);
    // The wait lets the clerk's deferred reactivation run before activation and focus are checked.
    QTest::qWait(50);
    for (const Box &b : std::as_const(m_boxes))
        QVERIFY2(b.activeWindow == m_window->objectName(), qPrintable(b.text + QStringLiteral(": ") + b.activeWindow));
    QCOMPARE(activeWindowName(), m_window->objectName());
    QVERIFY2(m_window->isAncestorOf(QApplication::focusWidget()), qPrintable(focusText()));
}

void TstActiveWindow::electronicRunKeepsItsWindowActive()
{
    FakeEInvoiceService service;
    QVERIFY(service.isListening());
    // The service URL is written before the windows open, so the invoicing window is loaded with
    // it already present.
    m_db->exec(QStringLiteral("INSERT INTO 系统设置表 (名称, 值) VALUES ('电子发票接口URL', ?)"), {service.url()});
    openWindows();
    tick(QStringLiteral("A001"), QStringLiteral("1"));
    tick(QStringLiteral("A002"), QStringLiteral("2"));
    m_window->Option3[0]->setChecked(true);
    QStringList activeDuringRun;
    // The callback runs once per issued invoice; with A001 and A002 ticked, two entries are
    // expected, both naming the invoicing window.
    service.onIssued = [&](const QString &) { activeDuringRun << activeWindowName(); };
    clickFocused(m_window->Command3);
    // The electronic run goes through the fake service, so the wait is raised to 20000 ms, and it
    // ends only when the run is over and at least two boxes are recorded.
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->runActive() && m_boxes.size() >= 2, 20000);
    QCOMPARE(m_boxes.last().text, InvoicingRunTexts::EInvoiceDone);
    QCOMPARE(activeDuringRun, QStringList(2, m_window->objectName()));
    QTest::qWait(50);
    for (const Box &b : std::as_const(m_boxes))
        QVERIFY2(b.activeWindow == m_window->objectName(), qPrintable(b.text + QStringLiteral(": ") + b.activeWindow));
    QCOMPARE(activeWindowName(), m_window->objectName());
    QVERIFY2(m_window->isAncestorOf(QApplication::focusWidget()), qPrintable(focusText()));
}

void TstActiveWindow::realMessageBoxGivesTheActiveWindowBack()
{
    openWindows();
    // The focus is on a control that the window disables while the box is up, as a run does.
    clickFocused(m_window->Command3);
    // The zero-delay call runs inside the box's own event loop, so Picture3 is disabled while the
    // box is up; prompt returns only after the clerk has answered it.
    QTimer::singleShot(0, m_window, [this] { m_window->Picture3->setEnabled(false); });
    prompt(QStringLiteral("消息"), PromptIcon::Information, QStringLiteral("系统提示"));
    m_window->Picture3->setEnabled(true);
    QTest::qWait(50);
    QCOMPARE(activeWindowName(), m_window->objectName());
}

void TstActiveWindow::invoicePanelAmountsShowWhole_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::newRow("1024x768") << QSize(1024, 768);
    QTest::newRow("1366x768") << QSize(1366, 768);
}

// The invoice panel's item lines show every quantity, price and amount whole: three months at 420.00 make a line of
// 1260.00, as wide a text as the columns meet.
void TstActiveWindow::invoicePanelAmountsShowWhole()
{
    QFETCH(QSize, screen);
    m_db->exec(QStringLiteral("UPDATE WYZJ SET ZJ_JE = '420.00' WHERE 交易订单号 = 'A001'"));
    openWindows(screen);
    tick(QStringLiteral("A001"), QStringLiteral("1"));
    clickFocused(m_window->Command3);
    QTRY_VERIFY(m_window->Picture6->isVisible());
    QTest::qWait(50);
    saveWindowPicture(m_window->Picture6,
                      QStringLiteral("invoice panel %1x%2").arg(screen.width()).arg(screen.height()));
    const FlexGridView *view = m_window->MSFlexGrid2;
    const FlexGridModel &items = *view->grid();
    const QFontMetricsF metrics(view->font());
    QVERIFY(items.Rows() > 1);
    bool sawAmount = false;
    for (int r = 1; r < items.Rows(); ++r) {
        // Columns 3 to 7 are the item line's number columns; text and code, in columns below 3,
        // are not measured here.
        for (int c = 3; c <= 7; ++c) { // 数量, 单价, 金额, 税率, 税额
            const QString text = items.TextMatrix(r, c);
            // The flag proves that the widest value, 1260.00, was actually measured, so the width
            // check cannot pass on narrower texts alone.
            sawAmount = sawAmount || text == u"1260.00";
            // ColWidth is kept in twips and turned into pixels by dividing by kTwipsPerPixel; the
            // text must fit with 4 px to spare.
            QVERIFY2(metrics.horizontalAdvance(text) + 4 <= items.ColWidth(c) / double(kTwipsPerPixel),
                     qPrintable(QStringLiteral("row %1 col %2 \"%3\" in %4 px")
                                    .arg(r)
                                    .arg(c)
                                    .arg(text)
                                    .arg(items.ColWidth(c) / double(kTwipsPerPixel))));
        }
    }
    QVERIFY(sawAmount);
    QCOMPARE(m_window->Text1[1]->text(), QStringLiteral("1260.00"));
    // Cancelling ends the run, and the test waits for it, so no run is still active when cleanup
    // destroys the windows.
    QTest::mouseClick(m_window->Command4, Qt::LeftButton); // 取消开票
    QTRY_VERIFY(!m_window->runActive());
}

QTEST_MAIN(TstActiveWindow)
#include "tst_activewindow.moc"
