// Every window of the program as a clerk meets it on the demo database: opened inside the real main window at
// the two common screen sizes, from its menu item or from the button of the window that hands it over, its frame
// lies inside the work area, and each visible control lies inside its window, overlaps no sibling and gets the
// size it needs. A picture of each window goes to the build folder's pictures/ so that a person can look at it.
// The windows are taken from the registry that the program itself fills, so a window added later joins.

#include "AllWindows.h"
#include "FlexGridView.h"
#include "FrmBillBrowser.h"
#include "FrmLogin.h"
#include "Login.h"
#include "MainWindow.h"
#include "MenuPermissions.h"
#include "Prompter.h"
#include "ScriptedPrompter.h"
#include "Session.h"
#include "TestDatabase.h"
#include "WindowGeometry.h"
#include "WorkingWindow.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QDialog>
#include <QFontDatabase>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QStyleOptionComboBox>
#include <QtTest>

class TstAllWindows : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void everyWindowFitsTheScreen_data();
    void everyWindowFitsTheScreen();
    void maximisedWindowsFillTheWorkArea_data();
    void maximisedWindowsFillTheWorkArea();
    void aboutBoxIsAFixedDialog();
    void userSwitchLeavesTheMainCaption();
    void datePickersTakeDigitsAfterOneClick_data();
    void datePickersTakeDigitsAfterOneClick();
    void billBrowserTextsFitTheirColumns_data();
    void billBrowserTextsFitTheirColumns();
    void receiptLookupTakesThePlaceOfTheIssuePanel_data();
    void receiptLookupTakesThePlaceOfTheIssuePanel();
    void exitButtonLeavesNoFrame_data();
    void exitButtonLeavesNoFrame();
    void emptyWriteOffGroupListSaysWhyWhole_data();
    void emptyWriteOffGroupListSaysWhyWhole();

private:
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<ScriptedPrompter> m_prompter;
};

namespace {

const MenuEntry *menuEntryOpening(const QString &window)
{
    for (const MenuEntry &e : MainMenuTree())
        if (e.level == 2 && e.window == window)
            return &e;
    return nullptr;
}

// Lets the queued activation and layout steps run.
void settle()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(10);
    }
}

QString sizeText(const QSize &s)
{
    return QStringLiteral("%1x%2").arg(s.width()).arg(s.height());
}

// The windows to look at: every menu window (the about box included) and every other registered window.
QStringList windowsToCheck()
{
    QStringList names;
    for (const MenuEntry &e : MainMenuTree())
        if (e.level == 2 && !e.window.isEmpty() && (RegisteredWindow(e.window) || e.window == u"frmAbout"))
            names << e.window;
    for (const QString &name : RegisteredWindowNames())
        if (!names.contains(name))
            names << name;
    return names;
}

struct HandOver {
    QString window;
    QString openerMenu;
    QString button;
};

// The working windows that another window opens in the work area with a button of its own.
QList<HandOver> handOvers()
{
    return {{QStringLiteral("Frm票据领用记录"), QStringLiteral("票据领用"), QStringLiteral("Command3")},
            {QStringLiteral("frm票据核销记录"), QStringLiteral("票据核销"), QStringLiteral("Command3")}};
}

// The button that leaves each working window of the work area, by the window's objectName.
const QHash<QString, QString> &exitButtons()
{
    static const QHash<QString, QString> buttons = {
        {QStringLiteral("frm收款日报表"), QStringLiteral("Command1_2")},
        {QStringLiteral("frm租金收缴情况"), QStringLiteral("cmdExit")},
        {QStringLiteral("frm票据入库"), QStringLiteral("Command4")},
        {QStringLiteral("frm票据领用"), QStringLiteral("Command4")},
        {QStringLiteral("Frm票据领用记录"), QStringLiteral("Command3")},
        {QStringLiteral("frm票据核销"), QStringLiteral("Command4")},
        {QStringLiteral("frm票据核销记录"), QStringLiteral("Command3")},
        {QStringLiteral("frm线上收费开票处理"), QStringLiteral("Command1")},
        {QStringLiteral("frmAbout"), QStringLiteral("cmdOK")},
    };
    return buttons;
}

QStringList frameTitles(const MainWindow &main)
{
    QStringList titles;
    for (const QMdiSubWindow *sub : main.mdiArea()->subWindowList())
        titles << sub->windowTitle() + QStringLiteral(" (") + (sub->widget() ? sub->widget()->objectName() : QString())
                      + u')';
    return titles;
}

} // namespace

void TstAllWindows::initTestCase()
{
    UseIsolatedSettings();
    RegisterAllWindows();
}

void TstAllWindows::init()
{
    ResetSession();
    m_db = std::make_unique<TestDatabase>(TestDatabase::DemoSeed);
    m_db->installAsSession();
    // The demo's finance manager: every menu and every office.
    const auto posts = CurrentPosts(m_db->db(), QStringLiteral("1001"));
    QVERIFY(!posts.isEmpty());
    session().loginContext = posts.first().first;
    m_prompter = std::make_unique<ScriptedPrompter>();
    // A window that opens a dialog of its own while loading gets it closed again.
    m_prompter->dialogHandler = [](QDialog *) { return int(QDialog::Rejected); };
}

void TstAllWindows::cleanup()
{
    m_prompter.reset();
    ResetSession();
    m_db.reset();
}

void TstAllWindows::everyWindowFitsTheScreen_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QString>("window");
    // Empty: the window's own menu item (or, for a window no menu opens, the window shown on its own); else the
    // menu item of the window that hands it over and that window's button.
    QTest::addColumn<QStringList>("openedBy");
    for (const QSize &screen : {QSize(1024, 768), QSize(1366, 768)}) {
        for (const QString &name : windowsToCheck())
            QTest::addRow("%s %s", qPrintable(sizeText(screen)), qPrintable(name)) << screen << name << QStringList();
        for (const auto &[name, opener, button] : handOvers())
            QTest::addRow("%s %s from %s", qPrintable(sizeText(screen)), qPrintable(name), qPrintable(opener))
                << screen << name << QStringList{opener, button};
    }
}

void TstAllWindows::everyWindowFitsTheScreen()
{
    QFETCH(QSize, screen);
    QFETCH(QString, window);
    QFETCH(QStringList, openedBy);
    MainWindow main;
    main.resize(screen);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    main.MDIForm_Load();

    QWidget *shown = nullptr;
    QWidget *frame = nullptr;
    const MenuEntry *entry = menuEntryOpening(window);
    std::unique_ptr<QWidget> separate;
    if (!openedBy.isEmpty()) {
        QWidget *opener = main.OpenMenuWindow(openedBy.at(0));
        QVERIFY2(opener, qPrintable(m_prompter->texts().join(u'\n')));
        settle();
        auto *button = opener->findChild<QPushButton *>(openedBy.at(1));
        QVERIFY(button && button->isVisible() && button->isEnabled());
        button->click();
        settle();
        shown = main.findOpenWindow(window);
        QVERIFY2(shown, qPrintable(m_prompter->texts().join(u'\n')));
        QCOMPARE(main.mdiArea()->activeSubWindow(), shown->parentWidget());
        frame = shown->parentWidget();
    } else if (entry) {
        shown = main.OpenMenuWindow(entry->name);
        QVERIFY2(shown, qPrintable(m_prompter->texts().join(u'\n')));
        settle();
        frame = entry->topLevelWindow ? shown : shown->parentWidget();
    } else {
        // A window another window opens (a dialog, a modal window): shown on its own.
        separate.reset(RegisteredWindow(window)());
        try {
            RunFormLoad(separate.get());
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
        separate->show();
        QVERIFY(QTest::qWaitForWindowExposed(separate.get()));
        settle();
        shown = frame = separate.get();
    }
    QVERIFY(frame);

    const QString picture = saveWindowPicture(
        frame,
        QStringLiteral("%1 %2%3").arg(window, sizeText(screen),
                                      openedBy.isEmpty() ? QString() : QStringLiteral(" from ") + openedBy.at(0)));
    QVERIFY(!picture.isEmpty());

    QStringList problems = windowGeometryProblems(shown);
    if (auto *sub = qobject_cast<QMdiSubWindow *>(frame)) {
        const QRect area(QPoint(0, 0), main.mdiArea()->viewport()->size());
        if (!area.contains(sub->geometry()))
            problems << QStringLiteral("%1 at (%2,%3 %4x%5) lies outside the work area %6")
                            .arg(window)
                            .arg(sub->x())
                            .arg(sub->y())
                            .arg(sub->width())
                            .arg(sub->height())
                            .arg(sizeText(area.size()));
    } else if (frame->width() > screen.width() || frame->height() > screen.height()) {
        problems << QStringLiteral("%1 (%2) is larger than the screen").arg(window, sizeText(frame->size()));
    }
    for (const QString &p : std::as_const(problems))
        qWarning().noquote() << p;
    QVERIFY2(problems.isEmpty(),
             qPrintable(QStringLiteral("%1 problems, picture: %2").arg(problems.size()).arg(picture)));
}

void TstAllWindows::maximisedWindowsFillTheWorkArea_data()
{
    QTest::addColumn<QString>("menu");
    QTest::newRow("线上收费开票处理") << QStringLiteral("线上收费开票处理");
    QTest::newRow("票据领用") << QStringLiteral("票据领用");
    QTest::newRow("票据入库") << QStringLiteral("票据入库");
    QTest::newRow("票据核销") << QStringLiteral("票据核销");
}

void TstAllWindows::maximisedWindowsFillTheWorkArea()
{
    QFETCH(QString, menu);
    MainWindow main;
    main.resize(1024, 700);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QWidget *window = main.OpenMenuWindow(menu);
    QVERIFY(window);
    settle();
    auto *sub = qobject_cast<QMdiSubWindow *>(window->parentWidget());
    QVERIFY(sub);
    QVERIFY(sub->isMaximized());
    // The desktop maximises the main window after it is shown, as a window manager does.
    for (const QSize &size : {QSize(1366, 768), QSize(1600, 900), QSize(1024, 768)}) {
        main.resize(size);
        settle();
        const QRect area(QPoint(0, 0), main.mdiArea()->viewport()->size());
        QCOMPARE(sub->geometry(), area);
        QVERIFY2(
            window->width() >= area.width() - 20,
            qPrintable(
                QStringLiteral("%1 is %2 wide in a work area of %3").arg(menu).arg(window->width()).arg(area.width())));
    }
}

// The working windows maximise themselves; after 注销 has closed them the main window has its own caption again.
void TstAllWindows::userSwitchLeavesTheMainCaption()
{
    MainWindow main;
    main.resize(1024, 768);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    main.MDIForm_Load();
    for (const QString &menu : {QStringLiteral("票据领用"), QStringLiteral("票据核销"), QStringLiteral("收款日报表")}) {
        QVERIFY(main.OpenMenuWindow(menu));
        settle();
    }
    QVERIFY(main.windowTitle() != QLatin1String("Tessora"));
    m_prompter->dialogHandler = [](QDialog *d) {
        auto *login = qobject_cast<FrmLogin *>(d);
        if (!login)
            return int(QDialog::Rejected);
        login->TxtUser->setText(QStringLiteral("1003"));
        login->txtPassword->setText(QStringLiteral("demo1003"));
        login->cmdOK->click();
        return login->result();
    };
    main.注销_Click();
    settle();
    QCOMPARE(session().loginContext.LoginEmployeeCode, QStringLiteral("1003"));
    QCOMPARE(main.windowTitle(), QStringLiteral("Tessora"));
    saveWindowPicture(&main, QStringLiteral("MDIForm1 注销之后"));
    // The next maximised window lends its caption to the main window's own.
    QVERIFY(main.OpenMenuWindow(QStringLiteral("票据领用")));
    settle();
    QCOMPARE(main.windowTitle(), QStringLiteral("Tessora - [票据领用]"));
}

void TstAllWindows::datePickersTakeDigitsAfterOneClick_data()
{
    QTest::addColumn<QString>("menu");
    for (const MenuEntry &e : MainMenuTree())
        if (e.level == 2 && RegisteredWindow(e.window) && !e.topLevelWindow)
            QTest::addRow("%s", qPrintable(e.name)) << e.name;
}

// A clerk clicks once into the day of a date picker and types two digits: the day changes to them.
void TstAllWindows::datePickersTakeDigitsAfterOneClick()
{
    QFETCH(QString, menu);
    MainWindow main;
    main.resize(1366, 768);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QWidget *window = main.OpenMenuWindow(menu);
    QVERIFY(window);
    settle();
    QStringList refused;
    for (QDateTimeEdit *picker : window->findChildren<QDateTimeEdit *>()) {
        if (!picker->isVisible() || !picker->isEnabled())
            continue;
        auto *line = picker->findChild<QLineEdit *>();
        QVERIFY(line);
        const QDate before = picker->date();
        const int day = before.day() == 7 ? 8 : 7;
        // Where the day stands: the last two characters of the text.
        line->setCursorPosition(int(line->text().size()) - 1);
        const QPoint dayPlace(line->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x(), line->height() / 2);
        line->setCursorPosition(0);
        main.setFocus();
        QTest::mouseClick(line, Qt::LeftButton, {}, dayPlace);
        settle();
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("%1").arg(day, 2, 10, QLatin1Char('0')));
        settle();
        if (picker->date() != QDate(before.year(), before.month(), day))
            refused << QStringLiteral("%1: %2 after typing %3 into %4")
                           .arg(picker->objectName(), picker->date().toString(Qt::ISODate))
                           .arg(day)
                           .arg(before.toString(Qt::ISODate));
    }
    QVERIFY2(refused.isEmpty(), qPrintable(refused.join(u'\n')));
}

void TstAllWindows::aboutBoxIsAFixedDialog()
{
    MainWindow main;
    main.resize(1366, 768);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    // Another window is open and maximised, as the working windows are.
    QWidget *issue = main.OpenMenuWindow(QStringLiteral("票据领用"));
    QVERIFY(issue);
    settle();
    QWidget *about = main.OpenMenuWindow(QStringLiteral("关于软件"));
    QVERIFY(about);
    settle();
    auto *sub = qobject_cast<QMdiSubWindow *>(about->parentWidget());
    QVERIFY(sub);
    QVERIFY(!sub->isMaximized());
    QVERIFY(!(sub->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(!(sub->windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(sub->windowFlags() & Qt::WindowSystemMenuHint));
    QCOMPARE(about->size(), about->minimumSize());
    QCOMPARE(about->size(), about->maximumSize());
    // In the middle of the work area.
    const QRect area(QPoint(0, 0), main.mdiArea()->viewport()->size());
    QVERIFY(qAbs(sub->geometry().center().x() - area.center().x()) <= 2);
    QVERIFY(qAbs(sub->geometry().center().y() - area.center().y()) <= 2);
    // The working window behind it stays maximised.
    auto *issueSub = qobject_cast<QMdiSubWindow *>(issue->parentWidget());
    QVERIFY(issueSub->isMaximized());
    saveWindowPicture(&main, QStringLiteral("about box over the issue window"));
}

void TstAllWindows::receiptLookupTakesThePlaceOfTheIssuePanel_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::newRow("1024x768") << QSize(1024, 768);
    QTest::newRow("1366x768") << QSize(1366, 768);
}

void TstAllWindows::receiptLookupTakesThePlaceOfTheIssuePanel()
{
    QFETCH(QSize, screen);
    MainWindow main;
    main.resize(screen);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QWidget *issue = main.OpenMenuWindow(QStringLiteral("票据领用"));
    QVERIFY(issue);
    settle();
    auto *issuePanel = issue->findChild<QWidget *>(QStringLiteral("Frame1"));
    auto *lookup = issue->findChild<QWidget *>(QStringLiteral("Frame2"));
    QVERIFY(issuePanel && lookup);
    const QRect issuePanelPlace(issuePanel->mapTo(issue, QPoint(0, 0)), issuePanel->size());
    issue->findChild<QPushButton *>(QStringLiteral("Command9"))->click();
    settle();
    QVERIFY(lookup->isVisible());
    QVERIFY(!issuePanel->isVisible());
    // In the issue panel's place, with its own background and every control at its full size.
    QCOMPARE(QRect(lookup->mapTo(issue, QPoint(0, 0)), lookup->size()).top(), issuePanelPlace.top());
    QVERIFY(lookup->autoFillBackground());
    for (const char *name : {"Option2", "Option3", "Text4", "Command10", "Command11", "Frame4", "Label7", "Label9"}) {
        auto *w = lookup->findChild<QWidget *>(QString::fromLatin1(name));
        QVERIFY2(w && w->isVisible() && w->height() >= w->minimumSizeHint().height(), name);
    }
    const QStringList problems = windowGeometryProblems(issue);
    saveWindowPicture(issue->parentWidget(), QStringLiteral("frm票据领用 票据查询 %1").arg(sizeText(screen)));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    // 关闭 gives the place back to the issue panel as it was.
    issue->findChild<QPushButton *>(QStringLiteral("Command11"))->click();
    settle();
    QVERIFY(!lookup->isVisible());
    QVERIFY(issuePanel->isVisible());
}

void TstAllWindows::billBrowserTextsFitTheirColumns_data()
{
    // The family the machine gives for the window's 微软雅黑: here its own choice, and a CJK family whose blank is
    // narrow (as a Chinese desktop picks it), so that a column widened by the blanks of its heading is too narrow.
    QTest::addColumn<QString>("family");
    QTest::newRow("as designed") << QString();
    QTest::newRow("Noto Sans CJK SC") << QStringLiteral("Noto Sans CJK SC");
}

// Every text of the bill list and the detailed list is as wide as its column at most, in the font the grid
// draws with: "0004  已使用未获取凭证" in the list, a void date under 作废日期.
void TstAllWindows::billBrowserTextsFitTheirColumns()
{
    QFETCH(QString, family);
    if (!family.isEmpty() && !QFontDatabase::hasFamily(family))
        QSKIP("the font family is not installed");
    MainWindow main;
    main.resize(1366, 768);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    auto *browser = qobject_cast<FrmBillBrowser *>(main.OpenMenuWindow(QStringLiteral("票据详细")));
    QVERIFY(browser);
    settle();
    if (!family.isEmpty()) {
        QFont font(family);
        font.setPointSizeF(9);
        browser->setFont(font);
        for (FlexGridView *view : {browser->MSFlexGrid3, browser->MSFlexGrid2, browser->MSFlexGrid1})
            view->grid()->setFont(font);
        browser->Form_Load(); // the lists' headings measured again in that font
    }
    browser->Text1->setText(QStringLiteral("2024-00000003"));
    browser->Command2_Click();
    browser->Command3_Click();
    settle();
    saveWindowPicture(browser, QStringLiteral("frm票据详细 2024-00000003 %1").arg(family));
    bool sawVoucherState = false;
    bool sawVoidDate = false;
    for (FlexGridView *view : {browser->MSFlexGrid3, browser->MSFlexGrid2}) {
        const FlexGridModel &g = *view->grid();
        const QFontMetricsF metrics(view->font());
        QVERIFY(g.Rows() > 1);
        for (int c = 0; c < g.Cols(); ++c) {
            if (g.ColWidth(c) == 0)
                continue;
            for (int r = 0; r < g.Rows(); ++r) {
                const QString text = g.TextMatrix(r, c);
                sawVoucherState = sawVoucherState || text.contains(QStringLiteral("未获取凭证"));
                sawVoidDate = sawVoidDate || (view == browser->MSFlexGrid2 && c == 9 && r > 0 && !text.isEmpty());
                QVERIFY2(metrics.horizontalAdvance(text) + 4 <= g.ColWidth(c) / double(kTwipsPerPixel),
                         qPrintable(QStringLiteral("%1 row %2 col %3 \"%4\" in %5 px")
                                        .arg(view->objectName())
                                        .arg(r)
                                        .arg(c)
                                        .arg(text)
                                        .arg(g.ColWidth(c) / double(kTwipsPerPixel))));
            }
        }
    }
    QVERIFY(sawVoucherState);
    QVERIFY(sawVoidDate);
}

void TstAllWindows::exitButtonLeavesNoFrame_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("window");
    for (const MenuEntry &e : MainMenuTree())
        if (e.level == 2 && !e.window.isEmpty() && !e.topLevelWindow)
            QTest::addRow("%s", qPrintable(e.name)) << e.name << e.window;
}

// Every working window of the work area leaves it whole by its exit button: no empty frame stays behind to come
// to the front when another window closes.
void TstAllWindows::exitButtonLeavesNoFrame()
{
    QFETCH(QString, menu);
    QFETCH(QString, window);
    QVERIFY2(exitButtons().contains(window), qPrintable(window + QStringLiteral(": its exit button is not listed")));
    MainWindow main;
    main.resize(1024, 768);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    main.MDIForm_Load();
    QWidget *shown = main.OpenMenuWindow(menu);
    QVERIFY2(shown, qPrintable(m_prompter->texts().join(u'\n')));
    settle();
    QCOMPARE(main.mdiArea()->subWindowList().size(), 1);
    auto *exit = shown->findChild<QPushButton *>(exitButtons().value(window));
    QVERIFY(exit);
    QVERIFY(exit->isVisible() && exit->isEnabled());
    const QPointer<QWidget> frame = shown->parentWidget();
    exit->click();
    QTRY_VERIFY2(frame.isNull(), qPrintable(frameTitles(main).join(u'|')));
    QVERIFY2(main.mdiArea()->subWindowList().isEmpty(), qPrintable(frameTitles(main).join(u'|')));
    QVERIFY(!main.findOpenWindow(window));
    // Another window opened and left by its own exit button afterwards leaves the work area empty as well: no
    // frame of either stays behind, and the exited window does not come back to the front.
    const bool about = menu == u"关于软件";
    QWidget *other = main.OpenMenuWindow(about ? QStringLiteral("票据领用") : QStringLiteral("关于软件"));
    QVERIFY(other);
    settle();
    QCOMPARE(main.mdiArea()->subWindowList().size(), 1);
    auto *otherExit = other->findChild<QPushButton *>(
        exitButtons().value(about ? QStringLiteral("frm票据领用") : QStringLiteral("frmAbout")));
    QVERIFY(otherExit && otherExit->isVisible() && otherExit->isEnabled());
    const QPointer<QWidget> otherFrame = other->parentWidget();
    otherExit->click();
    QTRY_VERIFY(otherFrame.isNull());
    QVERIFY2(main.mdiArea()->subWindowList().isEmpty(), qPrintable(frameTitles(main).join(u'|')));
    QVERIFY(!main.mdiArea()->activeSubWindow());
    QVERIFY(!main.findOpenWindow(window));
}

void TstAllWindows::emptyWriteOffGroupListSaysWhyWhole_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::newRow("1024x768") << QSize(1024, 768);
    QTest::newRow("1366x768") << QSize(1366, 768);
}

// 出纳 (demo user 1002) belongs to no group with the write-off right: the empty group list of 票据核销 says so in
// full.
void TstAllWindows::emptyWriteOffGroupListSaysWhyWhole()
{
    QFETCH(QSize, screen);
    const QString why = QStringLiteral("本岗位没有可核销的票据管理组");
    bool found = false;
    for (const auto &[post, main] : CurrentPosts(m_db->db(), QStringLiteral("1002"))) {
        if (post.LoginPostName == u"出纳") {
            session().loginContext = post;
            found = true;
        }
    }
    QVERIFY(found);
    MainWindow main;
    main.resize(screen);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QWidget *writeOff = main.OpenMenuWindow(QStringLiteral("票据核销"));
    QVERIFY(writeOff);
    settle();
    auto *groups = writeOff->findChild<QComboBox *>(QStringLiteral("Combo3"));
    QVERIFY(groups);
    QCOMPARE(groups->count(), 0);
    QCOMPARE(groups->placeholderText(), why);
    saveWindowPicture(writeOff->parentWidget(), QStringLiteral("frm票据核销 出纳 %1").arg(sizeText(screen)));
    QStyleOptionComboBox option;
    option.initFrom(groups);
    const QRect field =
        groups->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, groups);
    const int needed = QFontMetrics(groups->font()).horizontalAdvance(why);
    QVERIFY2(field.width() >= needed, qPrintable(QStringLiteral("%1 px for %2 px").arg(field.width()).arg(needed)));
    const QStringList problems = windowGeometryProblems(writeOff);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
}

QTEST_MAIN(TstAllWindows)
#include "tst_allwindows.moc"
