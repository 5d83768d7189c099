/*
 * Tests the main window and program start against a seeded TestDatabase. They cover menu enabling
 * from permission rows and posts, the project audit right, opening and reusing child windows in
 * the MDI work area, user switching through the login dialog, start from a host command line,
 * translated standard dialogs, the program icon, and the pure geometry helpers FitInside,
 * BannerCopies and CenterPosition. Each test gets a fresh database installed as the session in
 * init, and the session is cleared again in cleanup. A ScriptedPrompter created inside a test
 * collects every message in records and answers dialogs through dialogHandler, so tests assert on
 * what the clerk would be told. Tests that call RegisterWindow register an empty factory before
 * returning, so later tests get the default windows again.
 */
#include "AppSetup.h"
#include "AppStart.h"
#include "FrmAbout.h"
#include "FrmLogin.h"
#include "MainWindow.h"
#include "MainWindowLayout.h"
#include "MdiWorkArea.h"
#include "MenuPermissions.h"
#include "Prompter.h"
#include "ScriptedOpener.h"
#include "ScriptedPrompter.h"
#include "Seeders.h"
#include "Session.h"
#include "TestDatabase.h"
#include "WidgetPrompter.h"
#include "WorkingWindow.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <optional>

// Posts: P01 (财务部 出纳) has group G1 (everything of 财务处理 and 统计汇总) and the 项目管理 right; P02 has G2,
// which names 收款日报表 once enabled and once disabled and disables 注销; P03 has no group.
static void addStaffAndPermissions(TestDatabase &t)
{
    const QSqlDatabase db = t.db();
    // The post name is derived from the code, so P01 becomes 岗位P01.
    const auto post = [](const QString &code) {
        return Seed::Post{.code = code, .name = QStringLiteral("岗位") + code};
    };
    Seed::staffWithPost(db, {QStringLiteral("1001"), QStringLiteral("pw1"), QStringLiteral("张三")},
                        post(QStringLiteral("P01")));
    Seed::staffWithPost(db, {QStringLiteral("1002"), QStringLiteral("pw2"), QStringLiteral("李四")},
                        post(QStringLiteral("P02")));
    Seed::staffWithPost(db, {QStringLiteral("1003"), QStringLiteral("pw3"), QStringLiteral("王五")},
                        post(QStringLiteral("P03")));
    Seed::grantGroup(db, QStringLiteral("G1"), QStringLiteral("P01"));
    Seed::grantGroup(db, QStringLiteral("G2"), QStringLiteral("P02"));
    // The false flag seeds G3 for P02 as not granted; the 应收帐销帐情况 row given to G3 below must
    // therefore not reach P02, which menusForPost checks.
    Seed::grantGroup(db, QStringLiteral("G3"), QStringLiteral("P02"), false);
    Seed::groupMenus(db, QStringLiteral("G1"),
                     {QStringLiteral("财务处理"), QStringLiteral("统计汇总"), QStringLiteral("收款日报表"),
                      QStringLiteral("应收帐销帐情况")});
    Seed::groupMenus(db, QStringLiteral("G2"),
                     {QStringLiteral("财务处理"), QStringLiteral("统计汇总"), QStringLiteral("收款日报表")});
    // G2 now holds both an enabled and a disabled row for 收款日报表. menusForPost still expects it
    // enabled for P02. 票据入库 is a forced finance item, so this disabling row leaves it enabled as
    // well.
    Seed::groupMenus(db, QStringLiteral("G2"),
                     {QStringLiteral("收款日报表"), QStringLiteral("注销"), QStringLiteral("票据入库")}, false);
    // A name that matches no menu action; loading P02's menus must ignore it without any prompt.
    Seed::groupMenu(db, QStringLiteral("G2"), QStringLiteral("不存在的菜单"), true);
    // A group that is not granted (授权 = 0) would enable 应收帐销帐情况.
    Seed::groupMenu(db, QStringLiteral("G3"), QStringLiteral("应收帐销帐情况"), true);
    // Only P01 in department D01 gets the 项目管理 type. P02's row has another type and must not grant
    // the project audit right.
    Seed::specialRight(db, QStringLiteral("项目管理"), QStringLiteral("D01"), QStringLiteral("P01"));
    Seed::specialRight(db, QStringLiteral("其它"), QStringLiteral("D01"), QStringLiteral("P02"));
}

// Every context is in department D01, the department the special rights above are seeded for.
static LoginContext contextFor(const QString &code, const QString &post)
{
    LoginContext c;
    c.LoginEmployeeCode = code;
    c.LoginDepartmentCode = QStringLiteral("D01");
    c.LoginPostCode = post;
    return c;
}

// Looks up each tree entry's QAction by object name. This relies on every MainMenuTree entry
// having a QAction child whose objectName equals the entry name, and the result keeps the tree's
// order.
static QStringList enabledItems(MainWindow &w)
{
    QStringList out;
    for (const MenuEntry &e : MainMenuTree())
        if (w.findChild<QAction *>(e.name)->isEnabled())
            out << e.name;
    return out;
}

// The menu names MenuAlwaysEnabled starts out as true. A disabling permission row can still turn
// 注销 or 关于 off, as permissionRows shows, so this is the starting state and not a guarantee.
static const QStringList kAlways = {QStringLiteral("其它模块"), QStringLiteral("退出系统"), QStringLiteral("退出"),
                                    QStringLiteral("注销"),     QStringLiteral("关于"),     QStringLiteral("关于软件"),
                                    QStringLiteral("联系我们")};
// Names from ForcedFinanceItems. The tests expect them enabled for every post once the permission
// query succeeds, even against a disabling row such as the one for 票据入库.
static QStringList finance()
{
    return ForcedFinanceItems();
}

// Slots with a _data companion are table-driven: QtTest runs them once per newRow, and they read
// their columns with QFETCH.
class TstMainWindow : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the first test, so every later QSettings write made by the tests comes
    // after the isolation is in place.
    void initTestCase() { UseIsolatedSettings(); }
    void init()
    {
        // The session is cleared before the new database installs itself into it, so no test
        // inherits the previous test's login context or connection.
        ResetSession();
        m_db = std::make_unique<TestDatabase>();
        addStaffAndPermissions(*m_db);
        m_db->installAsSession();
    }
    void cleanup()
    {
        // The reverse order of init: the session is cleared first, then the database object is
        // destroyed.
        ResetSession();
        m_db.reset();
    }

    void permissionRows_data();
    void permissionRows();
    void menusForPost_data();
    void menusForPost();
    void superUserKeepsEveryMenuWithoutQuery();
    void permissionQueryFailureLeavesStepOne();
    void projectAuditRight_data();
    void projectAuditRight();
    void projectAuditRightUnreadable();
    void openingTwiceBringsSameWindowToFront();
    void menuWindowsCarryNamesAndCaptions();
    void userSwitchClosesChildrenAndAppliesNewPost();
    void userSwitchEnablesWhatThePreviousPostDisabled();
    void userSwitchToSuperUserKeepsEveryMenu();
    void userSwitchCancelEndsProgram();
    void userSwitchWithFailingConnectionKeepsTheDialog();
    void aboutBox();
    void childWindowKeepsItsSizeAndPlacesItselfOnLoad();
    void failingWindowIsReportedNotFatal();
    void chosenMenuIsOffTheScreenBeforeTheWindowLoads();
    void loginClosedByDesktopEndsProgram();
    void enterOnFocusedOkLogsIn();
    void hostStartOpensMainWindowDirectly();
    void hostStartWithEmptyConnectionUsesSettings();
    void hostStartWithBadCommandLineShowsLogin_data();
    void hostStartWithBadCommandLineShowsLogin();
    void userSwitchAfterHostStartShowsDialog();
    void standardButtonsAndDialogsAreChinese();
    void everyWindowCarriesTheProgramIcon();
    void workingWindowsOpenInsideTheWorkArea_data();
    void workingWindowsOpenInsideTheWorkArea();
    void fitInside_data();
    void fitInside();
    void contactUsReportsABrowserThatCannotOpen_data();
    void contactUsReportsABrowserThatCannotOpen();
    void bannerCopies_data();
    void bannerCopies();
    void centerPosition_data();
    void centerPosition();

private:
    // Owned for one test only and recreated in init, so drops such as DROP TABLE GroupPrivilege
    // never leak into the next test.
    std::unique_ptr<TestDatabase> m_db;
};

void TstMainWindow::permissionRows_data()
{
    // Each row pairs the permission rows to apply with the complete set of names expected to be
    // enabled afterwards.
    QTest::addColumn<QList<PermissionRow>>("rows");
    QTest::addColumn<QStringList>("enabled");
    QTest::newRow("no rows") << QList<PermissionRow>{} << kAlways + finance();
    // Two rows for the same name, disabled then enabled: the name ends up enabled.
    QTest::newRow("same name 0 then 1") << QList<PermissionRow>{{QStringLiteral("统计汇总"), false},
                                                                {QStringLiteral("统计汇总"), true}}
                                        << kAlways + finance() + QStringList{QStringLiteral("统计汇总")};
    QTest::newRow("forced finance item disabled by a row")
        << QList<PermissionRow>{{QStringLiteral("票据入库"), false}} << kAlways + finance();
    // The negative lookahead is anchored at both ends. It removes only the exact names 注销 and 关于,
    // so 关于软件 stays in the expected list.
    QTest::newRow("rows for 注销 and 关于 disable them")
        << QList<PermissionRow>{{QStringLiteral("注销"), false}, {QStringLiteral("关于"), false}}
        << (kAlways + finance()).filter(QRegularExpression(QStringLiteral("^(?!注销$|关于$).*")));
    QTest::newRow("unknown name ignored")
        << QList<PermissionRow>{{QStringLiteral("nothing"), true}} << kAlways + finance();
    // A name that matches no entry exactly, in the same case, enables nothing.
    QTest::newRow("case-sensitive names")
        << QList<PermissionRow>{{QStringLiteral("groupprivilege"), true}} << kAlways + finance();
}

// Builds the starting states from MenuAlwaysEnabled in tree order, lets ApplyPermissionRows change
// them in place, and collects the names still true. The states list must stay index-aligned with
// the tree for this to mean anything.
void TstMainWindow::permissionRows()
{
    QFETCH(QList<PermissionRow>, rows);
    QFETCH(QStringList, enabled);
    const auto &tree = MainMenuTree();
    QList<bool> states;
    for (const MenuEntry &e : tree)
        states << MenuAlwaysEnabled(e.name);
    ApplyPermissionRows(tree, states, rows);
    QStringList actual;
    for (int i = 0; i < tree.size(); ++i)
        if (states.at(i))
            actual << tree.at(i).name;
    // Both lists are sorted because the expected list is built by concatenation, not in tree
    // order.
    actual.sort();
    enabled.sort();
    QCOMPARE(actual, enabled);
}

void TstMainWindow::menusForPost_data()
{
    QTest::addColumn<QString>("post");
    QTest::addColumn<QStringList>("enabled");
    QTest::newRow("all groups") << QStringLiteral("P01")
                                << kAlways + finance()
                                       + QStringList{QStringLiteral("财务处理"), QStringLiteral("统计汇总"),
                                                     QStringLiteral("收款日报表"), QStringLiteral("应收帐销帐情况")};
    QStringList p02 =
        kAlways + finance()
        + QStringList{QStringLiteral("财务处理"), QStringLiteral("统计汇总"), QStringLiteral("收款日报表")};
    // P02's G2 has a disabling row for 注销, so it drops out of the always-enabled set.
    p02.removeAll(QStringLiteral("注销"));
    QTest::newRow("0 and 1, 注销 off, not granted group ignored") << QStringLiteral("P02") << p02;
    QTest::newRow("no group") << QStringLiteral("P03") << kAlways + finance();
    // The quoted, always-true text must match no post. It gives the same result as P03, so the
    // code is compared as one whole value.
    QTest::newRow("quote in post code") << QStringLiteral("P01' OR '1'='1") << kAlways + finance();
}

// MDIForm_Load reads the permissions for the session's post. The empty prompter records show that
// none of these posts produced a message, not even the one with a quote in its code.
void TstMainWindow::menusForPost()
{
    QFETCH(QString, post);
    QFETCH(QStringList, enabled);
    ScriptedPrompter prompter;
    session().loginContext = contextFor(QStringLiteral("1001"), post);
    MainWindow w;
    w.MDIForm_Load();
    QStringList actual = enabledItems(w);
    actual.sort();
    enabled.sort();
    QCOMPARE(actual, enabled);
    QVERIFY(prompter.records.isEmpty());
}

// The permission table is dropped first. A query against it would produce a prompt, as
// permissionQueryFailureLeavesStepOne shows, so empty records prove that the super user's menus
// come without a query. The project audit right also stays false.
void TstMainWindow::superUserKeepsEveryMenuWithoutQuery()
{
    ScriptedPrompter prompter;
    m_db->exec(QStringLiteral("DROP TABLE GroupPrivilege"));
    session().loginContext.LoginEmployeeCode = QStringLiteral("超级用户");
    MainWindow w;
    w.MDIForm_Load();
    QCOMPARE(enabledItems(w).size(), MainMenuTree().size());
    QVERIFY(prompter.records.isEmpty()); // the dropped table was never asked for
    QVERIFY(!session().ProjectAuditRight);
}

// When the permission query fails, one 提示 message carries the error number and the description on
// separate lines. Only the always-enabled items remain, so the forced finance items are added only
// after a successful query.
void TstMainWindow::permissionQueryFailureLeavesStepOne()
{
    ScriptedPrompter prompter;
    m_db->exec(QStringLiteral("DROP TABLE GroupPrivilege"));
    session().loginContext = contextFor(QStringLiteral("1001"), QStringLiteral("P01"));
    MainWindow w;
    w.ApplyMenuPermissions();
    QCOMPARE(prompter.records.size(), 1);
    QVERIFY(prompter.records.first().text.startsWith(QStringLiteral("错误号：")));
    QVERIFY(prompter.records.first().text.contains(QStringLiteral("\r\n错误描述：")));
    QCOMPARE(prompter.records.first().title, QStringLiteral("提示"));
    QCOMPARE(prompter.records.first().icon, PromptIcon::Information);
    QStringList actual = enabledItems(w);
    actual.sort();
    QStringList expected = kAlways;
    expected.sort();
    QCOMPARE(actual, expected);
}

void TstMainWindow::projectAuditRight_data()
{
    QTest::addColumn<QString>("department");
    QTest::addColumn<QString>("post");
    QTest::addColumn<bool>("right");
    // D01 with P01 is the one 项目管理 row seeded. The case-insensitive row shows that d01 and p01
    // still find it, while empty codes find nothing.
    QTest::newRow("项目管理 row") << QStringLiteral("D01") << QStringLiteral("P01") << true;
    QTest::newRow("other type") << QStringLiteral("D01") << QStringLiteral("P02") << false;
    QTest::newRow("other department") << QStringLiteral("D02") << QStringLiteral("P01") << false;
    QTest::newRow("case-insensitive codes") << QStringLiteral("d01") << QStringLiteral("p01") << true;
    QTest::newRow("empty codes") << QString() << QString() << false;
}

void TstMainWindow::projectAuditRight()
{
    QFETCH(QString, department);
    QFETCH(QString, post);
    QFETCH(bool, right);
    ScriptedPrompter prompter;
    session().loginContext.LoginDepartmentCode = department;
    session().loginContext.LoginPostCode = post;
    // Starting from the opposite value proves LoadProjectAuditRight assigns the flag both ways,
    // instead of only ever setting or only ever clearing it.
    session().ProjectAuditRight = !right;
    MainWindow w;
    w.LoadProjectAuditRight();
    QCOMPARE(session().ProjectAuditRight, right);
}

void TstMainWindow::projectAuditRightUnreadable()
{
    // A right that cannot be read is no right, and the clerk is told so under the program's one title.
    ScriptedPrompter prompter;
    m_db->exec(QStringLiteral("DROP TABLE 专项审核权限表"));
    session().loginContext.LoginDepartmentCode = QStringLiteral("D01");
    session().loginContext.LoginPostCode = QStringLiteral("P01");
    // Starting true shows that a failed read clears a right that was held before.
    session().ProjectAuditRight = true;
    MainWindow w;
    w.LoadProjectAuditRight();
    QVERIFY(!session().ProjectAuditRight);
    QCOMPARE(prompter.records.size(), 1);
    QVERIFY2(prompter.records.first().text.startsWith(QStringLiteral("读取项目管理权限失败：")),
             qPrintable(prompter.records.first().text));
    QCOMPARE(prompter.records.first().title, QStringLiteral("系统提示"));
}

void TstMainWindow::openingTwiceBringsSameWindowToFront()
{
    ScriptedPrompter prompter;
    session().loginContext.LoginEmployeeCode = QStringLiteral("超级用户");
    MainWindow w;
    w.show();
    // A second open of the same menu returns the same widget and activates it, instead of adding
    // another sub-window.
    QWidget *first = w.OpenMenuWindow(QStringLiteral("票据领用"));
    QWidget *other = w.OpenMenuWindow(QStringLiteral("票据核销"));
    QVERIFY(first && other && first != other);
    QCOMPARE(w.mdiArea()->activeSubWindow()->widget(), other);
    QWidget *again = w.OpenMenuWindow(QStringLiteral("票据领用"));
    QCOMPARE(again, first);
    // Still two sub-windows: the reopened window was raised, not duplicated.
    QCOMPARE(w.mdiArea()->subWindowList().size(), 2);
    QCOMPARE(w.mdiArea()->activeSubWindow()->widget(), first);
    // The bill browser is a separate window, opened once.
    QWidget *browser = w.OpenMenuWindow(QStringLiteral("票据详细"));
    QVERIFY(browser->isWindow());
    QCOMPARE(w.OpenMenuWindow(QStringLiteral("票据详细")), browser);
    QCOMPARE(w.mdiArea()->subWindowList().size(), 2);
}

void TstMainWindow::menuWindowsCarryNamesAndCaptions()
{
    ScriptedPrompter prompter;
    session().loginContext.LoginEmployeeCode = QStringLiteral("超级用户");
    MainWindow w;
    w.show();
    // Object names are compared exactly, including the capital F of Frm票据领用记录. A menu window whose
    // name is absent from this list fails the test, so each new menu window needs an entry here.
    const QList<std::pair<QString, QString>> expected = {
        {QStringLiteral("frm收款日报表"), QStringLiteral("收款日报表（不含预收）")},
        {QStringLiteral("frm租金收缴情况"), QStringLiteral("应收帐销帐情况（Corvane定制）")},
        {QStringLiteral("frm票据入库"), QStringLiteral("票据入库")},
        {QStringLiteral("frm票据领用"), QStringLiteral("票据领用")},
        {QStringLiteral("Frm票据领用记录"), QStringLiteral("票据领用记录")},
        {QStringLiteral("frm票据核销"), QStringLiteral("票据核销")},
        {QStringLiteral("frm票据核销记录"), QStringLiteral("票据核销记录")},
        {QStringLiteral("frm票据详细"), QStringLiteral("票据详细")},
        {QStringLiteral("frm线上收费开票处理"), QStringLiteral("线上收费开票处理")},
        {QStringLiteral("frmAbout"), QStringLiteral("关于TessoraMIS系统2011版")},
    };
    for (const MenuEntry &e : MainMenuTree()) {
        if (e.window.isEmpty())
            continue;
        // Triggering the action, rather than calling OpenMenuWindow, also exercises the action's
        // connection to its window.
        w.findChild<QAction *>(e.name)->trigger();
        QWidget *win = w.findOpenWindow(e.window);
        QVERIFY2(win, qPrintable(e.name));
        bool found = false;
        for (const auto &[name, caption] : expected)
            if (name == win->objectName()) {
                QCOMPARE(win->windowTitle(), caption);
                found = true;
            }
        QVERIFY2(found, qPrintable(win->objectName()));
    }
}

void TstMainWindow::userSwitchClosesChildrenAndAppliesNewPost()
{
    ScriptedPrompter prompter;
    session().loginContext = contextFor(QStringLiteral("1001"), QStringLiteral("P01"));
    MainWindow w;
    w.show();
    w.MDIForm_Load();
    QVERIFY(session().ProjectAuditRight);
    w.OpenMenuWindow(QStringLiteral("票据领用"));
    w.OpenMenuWindow(QStringLiteral("关于软件"));
    // QPointer becomes null if the browser is deleted, which is how the later check tells that it
    // survived the switch.
    QPointer<QWidget> browser = w.OpenMenuWindow(QStringLiteral("票据详细"));

    bool shownEmpty = false;
    QString tag;
    // The handler stands for the clerk. The switch dialog must come up with empty fields, a hidden
    // List1 and the Tag 切换. It then types 1002's credentials, clicks OK and returns the dialog's
    // result to the prompter as the answer.
    prompter.dialogHandler = [&](QDialog *d) {
        auto *login = qobject_cast<FrmLogin *>(d);
        shownEmpty =
            login->TxtUser->text().isEmpty() && login->txtPassword->text().isEmpty() && !login->List1->isVisible();
        tag = login->Tag;
        login->TxtUser->setText(QStringLiteral("1002"));
        login->txtPassword->setText(QStringLiteral("pw2"));
        login->cmdOK->click();
        return login->result();
    };
    // A successful switch must not ask the program to end.
    QSignalSpy ended(&w, &MainWindow::programEndRequested);
    w.注销_Click();
    QVERIFY(shownEmpty);
    QCOMPARE(tag, QStringLiteral("切换"));
    QCOMPARE(ended.count(), 0);
    // QTRY waits while events are processed, because the sub-windows may close only then.
    QTRY_COMPARE(w.mdiArea()->subWindowList().size(), 0);
    QVERIFY(browser); // the separate bill browser stays open
    QCOMPARE(session().loginContext.LoginEmployeeCode, QStringLiteral("1002"));
    // P02 has no 项目管理 row, so the right held under P01 is cleared by the switch.
    QVERIFY(!session().ProjectAuditRight);
    QVERIFY(!w.findChild<QAction *>(QStringLiteral("注销"))->isEnabled());
    QVERIFY(!w.findChild<QAction *>(QStringLiteral("应收帐销帐情况"))->isEnabled());
    QVERIFY(w.findChild<QAction *>(QStringLiteral("收款日报表"))->isEnabled());
}

void TstMainWindow::userSwitchEnablesWhatThePreviousPostDisabled()
{
    // 李四's post disables 注销; after a switch to 张三, whose post says nothing of it, 注销 is usable again.
    ScriptedPrompter prompter;
    session().loginContext = contextFor(QStringLiteral("1002"), QStringLiteral("P02"));
    MainWindow w;
    w.MDIForm_Load();
    QVERIFY(!w.findChild<QAction *>(QStringLiteral("注销"))->isEnabled());
    // Replaces the prompter's handler. The inner lambda copies user and password because it is
    // called after logInAs has returned.
    const auto logInAs = [&prompter](const QString &user, const QString &password) {
        prompter.dialogHandler = [user, password](QDialog *d) {
            auto *login = qobject_cast<FrmLogin *>(d);
            login->TxtUser->setText(user);
            login->txtPassword->setText(password);
            login->cmdOK->click();
            return login->result();
        };
    };
    logInAs(QStringLiteral("1001"), QStringLiteral("pw1"));
    w.注销_Click();
    QCOMPARE(session().loginContext.LoginPostCode, QStringLiteral("P01"));
    QStringList actual = enabledItems(w);
    actual.sort();
    QStringList expected = kAlways + finance()
                           + QStringList{QStringLiteral("财务处理"), QStringLiteral("统计汇总"),
                                         QStringLiteral("收款日报表"), QStringLiteral("应收帐销帐情况")};
    expected.sort();
    QCOMPARE(actual, expected);
    // And the same the other way round, twice over: the menus follow the post, never the one before it.
    logInAs(QStringLiteral("1002"), QStringLiteral("pw2"));
    w.注销_Click();
    QVERIFY(!w.findChild<QAction *>(QStringLiteral("注销"))->isEnabled());
    logInAs(QStringLiteral("1003"), QStringLiteral("pw3"));
    w.注销_Click();
    actual = enabledItems(w);
    actual.sort();
    // P03 has no group, so the menus fall back to the base set and nothing of P01's or P02's
    // states is left.
    expected = kAlways + finance();
    expected.sort();
    QCOMPARE(actual, expected);
    QVERIFY(prompter.records.isEmpty());
}

void TstMainWindow::userSwitchToSuperUserKeepsEveryMenu()
{
    ScriptedPrompter prompter;
    session().loginContext = contextFor(QStringLiteral("1003"), QStringLiteral("P03"));
    MainWindow w;
    w.MDIForm_Load();
    QVERIFY(!w.findChild<QAction *>(QStringLiteral("财务处理"))->isEnabled());
    prompter.dialogHandler = [](QDialog *d) {
        auto *login = qobject_cast<FrmLogin *>(d);
        // The name typed here differs from the employee code the session ends with, which is 超级用户.
        login->TxtUser->setText(QStringLiteral("qj"));
        login->txtPassword->setText(QStringLiteral("quartzmeadow7394"));
        login->cmdOK->click();
        return login->result();
    };
    w.注销_Click();
    QCOMPARE(session().loginContext.LoginEmployeeCode, QStringLiteral("超级用户"));
    QCOMPARE(enabledItems(w).size(), MainMenuTree().size());
}

// Cancel in the switch dialog asks the program to end, exactly once.
void TstMainWindow::userSwitchCancelEndsProgram()
{
    ScriptedPrompter prompter;
    session().loginContext = contextFor(QStringLiteral("1001"), QStringLiteral("P01"));
    MainWindow w;
    prompter.dialogHandler = [](QDialog *d) {
        qobject_cast<FrmLogin *>(d)->cmdCancel->click();
        return d->result();
    };
    QSignalSpy ended(&w, &MainWindow::programEndRequested);
    w.注销_Click();
    QCOMPARE(ended.count(), 1);
}

void TstMainWindow::userSwitchWithFailingConnectionKeepsTheDialog()
{
    ScriptedPrompter prompter;
    session().loginContext = contextFor(QStringLiteral("1001"), QStringLiteral("P01"));
    MainWindow w;
    // The settings now lead to a database that cannot be opened: its folder's parent is a file.
    QTemporaryFile blocker;
    QVERIFY(blocker.open());
    QSettings(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"))
        .setValue(QStringLiteral("Embedded/DatabaseFile"), blocker.fileName() + QStringLiteral("/x.db"));
    bool stayed = false;
    // The dialog is shown first so that isVisible means something. After the failed connection it
    // must still be visible, and Cancel then ends the program.
    prompter.dialogHandler = [&stayed](QDialog *d) {
        auto *login = qobject_cast<FrmLogin *>(d);
        login->show();
        login->TxtUser->setText(QStringLiteral("1001"));
        login->txtPassword->setText(QStringLiteral("pw1"));
        login->cmdOK->click();
        stayed = login->isVisible(); // the clerk may try again, or give up
        login->cmdCancel->click();
        return login->result();
    };
    QSignalSpy ended(&w, &MainWindow::programEndRequested);
    w.注销_Click();
    QVERIFY(stayed);
    QCOMPARE(ended.count(), 1);
    // Exactly one message, the connection failure; the cancel itself adds none.
    QCOMPARE(prompter.records.size(), 1);
    QVERIFY2(prompter.texts().last().startsWith(QStringLiteral("数据库连接失败!\n")),
             qPrintable(prompter.texts().last()));
}

void TstMainWindow::aboutBox()
{
    ScriptedPrompter prompter;
    // The version set here appears in Label7 as 1.2.3.
    QCoreApplication::setApplicationVersion(QStringLiteral("1.2.3"));
    session().loginContext.LoginEmployeeCode = QStringLiteral("超级用户");
    MainWindow w;
    w.show();
    auto *about = qobject_cast<FrmAbout *>(w.OpenMenuWindow(QStringLiteral("关于软件")));
    QVERIFY(about);
    QCOMPARE(about->Label7->text(), QStringLiteral("Tessora系统1.2.3"));
    QCOMPARE(about->lblTitle->text(), QStringLiteral("TessoraMIS系统2011版的一部分"));
    QVERIFY(!about->lblDisclaimer->text().isEmpty());
    // No system-information program is configured in the test's settings and none of the desktop tools is
    // expected on a build machine; either way the click must not fail silently.
    if (!about->StartSysInfo())
        QCOMPARE(prompter.texts().last(), QStringLiteral("此时系统信息不可用"));
    about->cmdOK->click();
    // The about box's OK closes its sub-window; QTRY allows the close to finish during event
    // processing.
    QTRY_COMPARE(w.mdiArea()->subWindowList().size(), 0);
}

// A window that centres itself when it loads, as the receivables report does.
class SelfCentringWindow : public WorkingWindow {
    Q_OBJECT
public:
    SelfCentringWindow()
    {
        setObjectName(QStringLiteral("frm租金收缴情况"));
        resize(300, 200);
    }
    void Form_Load() override { CenterFormInMdi(this); }
};

void TstMainWindow::childWindowKeepsItsSizeAndPlacesItselfOnLoad()
{
    ScriptedPrompter prompter;
    session().loginContext.LoginEmployeeCode = QStringLiteral("超级用户");
    RegisterWindow(QStringLiteral("frm租金收缴情况"), [] { return new SelfCentringWindow; });
    MainWindow w;
    w.resize(1000, 700);
    w.show();
    QWidget *placeholder = w.OpenMenuWindow(QStringLiteral("票据领用"));
    // A default menu window opens at 640x420, while a registered window keeps its own 300x200.
    QCOMPARE(placeholder->size(), QSize(640, 420));
    QWidget *report = w.OpenMenuWindow(QStringLiteral("应收帐销帐情况"));
    QVERIFY(qobject_cast<SelfCentringWindow *>(report));
    QCOMPARE(report->size(), QSize(300, 200));
    auto *sub = qobject_cast<QMdiSubWindow *>(report->parentWidget());
    QVERIFY(sub);
    // The expected position comes from the viewport size and the sub-window's frame size, with the
    // fraction rounded by toPoint.
    const QPoint expected = CenterPosition(QSizeF(w.mdiArea()->viewport()->size()), QSizeF(sub->size())).toPoint();
    QCOMPARE(sub->pos(), expected);
    RegisterWindow(QStringLiteral("frm租金收缴情况"), {});

    // The about box has a fixed frame: no system menu, no minimise or maximise button.
    QWidget *about = w.OpenMenuWindow(QStringLiteral("关于软件"));
    // The flags are read from the sub-window frame that holds the about box, not from the box
    // itself.
    const Qt::WindowFlags flags = about->parentWidget()->windowFlags();
    QVERIFY(!(flags & Qt::WindowMinMaxButtonsHint));
    QVERIFY(!(flags & Qt::WindowSystemMenuHint));
}

// A window's loading may wait long for a database another workstation holds, handling no event meanwhile: by then
// the menu it was chosen from is closed and the main window painted where the menu was.
void TstMainWindow::chosenMenuIsOffTheScreenBeforeTheWindowLoads()
{
    ScriptedPrompter prompter;
    session().loginContext.LoginEmployeeCode = QStringLiteral("超级用户");
    MainWindow w;
    w.resize(1024, 768);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    // Counts paint events on the central widget and returns false, so painting itself goes on
    // unchanged.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint)
                ++paints;
            return false;
        }
    } counter;
    w.centralWidget()->installEventFilter(&counter);

    QMenu *finance = nullptr;
    for (QAction *a : w.menuBar()->actions())
        if (a->text() == QStringLiteral("财务处理"))
            finance = a->menu();
    QVERIFY(finance);
    QAction *online = w.findChild<QAction *>(QStringLiteral("线上收费开票处理"));
    QVERIFY(online && finance->actions().contains(online));
    // The menu is popped up directly and the events are processed, so paintsWithMenuOpen is a
    // baseline taken while the menu is still on screen.
    finance->popup(w.mapToGlobal(QPoint(10, 10)));
    QVERIFY(QTest::qWaitForWindowExposed(finance));
    QTRY_COMPARE(QApplication::activePopupWidget(), finance);
    QCoreApplication::processEvents();
    const int paintsWithMenuOpen = counter.paints;

    QWidget *popupWhileLoading = finance;
    int paintsWhileLoading = -1;
    // The factory runs at the moment the window is made. It records which popup was active and how
    // many paints had happened by then.
    RegisterWindow(QStringLiteral("frm线上收费开票处理"), [&]() -> QWidget * {
        popupWhileLoading = QApplication::activePopupWidget();
        paintsWhileLoading = counter.paints;
        return new QWidget;
    });
    finance->setActiveAction(online);
    // Return on the active action triggers 线上收费开票处理, just as a clerk choosing it would.
    QTest::keyClick(finance, Qt::Key_Return);
    RegisterWindow(QStringLiteral("frm线上收费开票处理"), {});

    QVERIFY(paintsWhileLoading >= 0); // the window was made
    // By the time the window was made, no popup was active and the central widget had repainted
    // since the menu was open.
    QCOMPARE(popupWhileLoading, nullptr);
    QVERIFY(!finance->isVisible());
    QVERIFY2(paintsWhileLoading > paintsWithMenuOpen, "the window was not painted where the menu was");
}

void TstMainWindow::failingWindowIsReportedNotFatal()
{
    ScriptedPrompter prompter;
    session().loginContext.LoginEmployeeCode = QStringLiteral("超级用户");
    // The factory throws a DbError instead of making a window, as a window would whose table
    // cannot be read.
    RegisterWindow(QStringLiteral("frm收款日报表"),
                   []() -> QWidget * { throw DbError(QStringLiteral("no such table: 设置管理处")); });
    MainWindow w;
    w.show();
    w.findChild<QAction *>(QStringLiteral("收款日报表"))->trigger();
    RegisterWindow(QStringLiteral("frm收款日报表"), {});
    // Exactly one message carrying the database error text, no sub-window left behind, and no
    // override cursor.
    QCOMPARE(prompter.records.size(), 1);
    QVERIFY(prompter.records.first().text.contains(QStringLiteral("no such table")));
    QCOMPARE(w.mdiArea()->subWindowList().size(), 0);
    QVERIFY(!QApplication::overrideCursor()); // the hourglass is gone again
    // The next try works once the window can be made.
    QVERIFY(w.OpenMenuWindow(QStringLiteral("收款日报表")));
}

void TstMainWindow::loginClosedByDesktopEndsProgram()
{
    // Empty arguments make AppStart show the login window.
    AppStart start({});
    start.start();
    QVERIFY(start.loginWindow());
    QSignalSpy ended(&start, &AppStart::programEndRequested);
    // close() here corresponds to the desktop closing the window; it must still end the program
    // once.
    start.loginWindow()->close();
    QCOMPARE(ended.count(), 1);
}

void TstMainWindow::enterOnFocusedOkLogsIn()
{
    ScriptedPrompter prompter;
    // Starts with the session's shared connection closed, as at a real program start.
    session().SharedConnection.close();
    AppStart start({});
    start.start();
    FrmLogin *login = start.loginWindow();
    QVERIFY(QTest::qWaitForWindowExposed(login));
    login->activateWindow();
    login->TxtUser->setText(QStringLiteral("1002"));
    login->txtPassword->setText(QStringLiteral("pw2"));
    login->cmdOK->setFocus();
    QTRY_VERIFY(login->cmdOK->hasFocus());
    // Return is sent to the focused OK button itself; QTRY waits until the main window exists
    // after the login.
    QTest::keyClick(login->cmdOK, Qt::Key_Return);
    QTRY_VERIFY(start.mainWindow());
    QCOMPARE(session().loginContext.LoginEmployeeCode, QStringLiteral("1002"));
}

// Ten login fields joined by {}, then the connection string and the company title, the three parts
// separated by 【】. The employee field keeps its surrounding blanks, so it is " 1001 ".
static QString hostText(const QString &connection, const QString &company)
{
    return QStringLiteral(" 1001 {}张三{}D01{}财务部{}P01{}出纳{}C1{}职能部门{}K1{}管理【】") + connection
           + QStringLiteral("【】") + company;
}

void TstMainWindow::hostStartOpensMainWindowDirectly()
{
    ScriptedPrompter prompter;
    session().SharedConnection.close();
    // Splitting on spaces yields several arguments, an empty first one among them. The expected "
    // 1001 " and 示范 物业 hold only if AppStart joins the arguments again with single spaces before
    // parsing.
    const QStringList args = hostText(m_db->connectionString(), QStringLiteral("示范 物业")).split(QLatin1Char(' '));
    AppStart start(args);
    start.start();
    QVERIFY(prompter.records.isEmpty());
    QVERIFY(!start.loginWindow());
    QVERIFY(start.mainWindow());
    QVERIFY(start.mainWindow()->isVisible());
    QCOMPARE(session().loginContext.LoginEmployeeCode, QStringLiteral(" 1001 ")); // host fields keep their blanks
    QCOMPARE(session().CompanyTitle, QStringLiteral("示范 物业"));
    QCOMPARE(session().ConnectionString, m_db->connectionString());
    QVERIFY(session().ProjectAuditRight);
    QVERIFY(start.mainWindow()->findChild<QAction *>(QStringLiteral("应收帐销帐情况"))->isEnabled());
}

void TstMainWindow::hostStartWithEmptyConnectionUsesSettings()
{
    ScriptedPrompter prompter;
    session().SharedConnection.close();
    session().CompanyTitle.clear();
    // With an empty connection part, the database and company title come from elsewhere: the title
    // on the command line is not used, and the connection string points at the test database's
    // file.
    AppStart start({hostText(QString(), QStringLiteral("不用的标题"))});
    start.start();
    QVERIFY(prompter.records.isEmpty());
    QVERIFY(start.mainWindow());
    QCOMPARE(session().CompanyTitle, QStringLiteral("示范物业管理有限公司")); // not the text of the command line
    QVERIFY(session().ConnectionString.contains(m_db->path()));
    QCOMPARE(session().loginContext.LoginPostCode, QStringLiteral("P01"));
}

void TstMainWindow::hostStartWithBadCommandLineShowsLogin_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("messages");
    // Only one 【】 separator, so the connection and title parts are not both present.
    QTest::newRow("two parts") << QStringLiteral("1{}2{}3{}4{}5{}6{}7{}8{}9{}10【】conn")
                               << QStringList{
                                      QStringLiteral("启动参数不完整：应有登录信息、数据库连接和公司名称三部分。")};
    // Nine login fields instead of ten.
    QTest::newRow("nine fields") << QStringLiteral("1{}2{}3{}4{}5{}6{}7{}8{}9【】c【】t")
                                 << QStringList{QStringLiteral("启动参数不完整：登录信息应有10项。")};
    QTest::newRow("failing connection") << QStringLiteral(
        "1{}2{}3{}4{}5{}6{}7{}8{}9{}10【】Provider=SQLite;Password=s3cret;Data Source=/no/such/dir/x.db【】t")
                                        << QStringList{QStringLiteral("数据库连接失败!\n")};
    // %1: a text file beside the test's database.
    QTest::newRow("text file as database")
        << QStringLiteral("1{}2{}3{}4{}5{}6{}7{}8{}9{}10【】Provider=SQLite;Password=s3cret;Data Source=%1【】t")
        << QStringList{QStringLiteral("数据库连接失败!\n")};
}

void TstMainWindow::hostStartWithBadCommandLineShowsLogin()
{
    QFETCH(QString, text);
    QFETCH(QStringList, messages);
    ScriptedPrompter prompter;
    session().SharedConnection.close();
    // A file that exists but is not a database, used by the row whose text contains %1.
    QTemporaryDir dir;
    const QString notADatabase = dir.filePath(QStringLiteral("notes.txt"));
    QFile notes(notADatabase);
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write("这不是数据库\n");
    notes.close();
    if (text.contains(QLatin1String("%1")))
        text = text.arg(notADatabase);
    AppStart start({text});
    start.start();
    QVERIFY(start.loginWindow());
    QVERIFY(start.loginWindow()->isVisible());
    QVERIFY(!start.mainWindow());
    // Every bad command line leaves the login window visible and no main window. Each message
    // starts as the row expects and never repeats the Password value from the connection string.
    QCOMPARE(prompter.records.size(), messages.size());
    for (int i = 0; i < messages.size(); ++i) {
        QVERIFY2(prompter.records.at(i).text.startsWith(messages.at(i)), qPrintable(prompter.records.at(i).text));
        QVERIFY(!prompter.records.at(i).text.contains(QLatin1String("s3cret")));
    }
}

void TstMainWindow::userSwitchAfterHostStartShowsDialog()
{
    ScriptedPrompter prompter;
    session().SharedConnection.close();
    AppStart start({hostText(m_db->connectionString(), QStringLiteral("t"))});
    start.start();
    QVERIFY(start.mainWindow());
    // The user settings lead to another database; the switch must stay on the host's.
    QTemporaryFile blocker;
    QVERIFY(blocker.open());
    QSettings(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"))
        .setValue(QStringLiteral("Embedded/DatabaseFile"), blocker.fileName() + QStringLiteral("/x.db"));
    bool dialogShown = false;
    prompter.dialogHandler = [&](QDialog *d) {
        dialogShown = true;
        auto *login = qobject_cast<FrmLogin *>(d);
        login->TxtUser->setText(QStringLiteral("1003"));
        login->txtPassword->setText(QStringLiteral("pw3"));
        login->cmdOK->click();
        return login->result();
    };
    start.mainWindow()->注销_Click();
    QVERIFY(dialogShown);
    // No message at all: the switch stayed on the host's connection. The joined texts are printed
    // on failure.
    QVERIFY2(prompter.records.isEmpty(), qPrintable(prompter.texts().join(QLatin1Char('|'))));
    QCOMPARE(session().ConnectionString, m_db->connectionString());
    QCOMPARE(session().CompanyTitle, QStringLiteral("t"));
    QCOMPARE(session().loginContext.LoginEmployeeCode, QStringLiteral("1003"));
    QVERIFY(!start.mainWindow()->findChild<QAction *>(QStringLiteral("财务处理"))->isEnabled());
}

void TstMainWindow::standardButtonsAndDialogsAreChinese()
{
    QVERIFY(InstallQtTranslations());
    // Installing the translations twice must succeed both times.
    QVERIFY(InstallQtTranslations()); // a second call changes nothing

    // The real prompter's box, as the user sees it: found while it is shown, then answered 否.
    QStringList buttons;
    QString okText;
    QString title;
    QTimer poll;
    // Polls every 20 ms for the modal box opened by the real prompter, records its title and
    // button texts, then answers No and stops polling.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        poll.stop();
        title = box->windowTitle();
        for (QAbstractButton *b : box->buttons())
            buttons << b->text();
        box->button(QMessageBox::No)->click();
    });
    poll.start(20);
    WidgetPrompter real;
    // An empty title is passed, so the box must fall back to 系统提示.
    QCOMPARE(real.message(QStringLiteral("是否继续？"), PromptIcon::Question, QString(), PromptButtons::YesNo, nullptr),
             PromptAnswer::No);
    // A box without a title of its own carries the system's title, never the program file's name.
    QCOMPARE(title, QStringLiteral("系统提示"));
    buttons.sort();
    QStringList expected{QStringLiteral("是(&Y)"), QStringLiteral("否(&N)")};
    expected.sort();
    QCOMPARE(buttons, expected);

    QMessageBox box;
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));

    // Qt's own file dialog (the one used where the desktop offers none).
    QFileDialog dialog;
    // Forces Qt's own dialog so its button box can be found and checked for translated texts.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    auto *box2 = dialog.findChild<QDialogButtonBox *>();
    QVERIFY(box2);
    QCOMPARE(box2->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
    QCOMPARE(box2->button(QDialogButtonBox::Save)->text(), QStringLiteral("保存(&S)"));
}

void TstMainWindow::everyWindowCarriesTheProgramIcon()
{
    const QIcon icon = ProgramIcon();
    QVERIFY(!icon.isNull());
    // The program icon carries exactly the sizes 16, 32, 48 and 256.
    QCOMPARE(icon.availableSizes(), (QList<QSize>{{16, 16}, {32, 32}, {48, 48}, {256, 256}}));
    InstallProgramIcon();
    // The cache key identifies this icon; each window below must carry the very same one, not just
    // any icon.
    const qint64 key = QApplication::windowIcon().cacheKey();
    QVERIFY(!QApplication::windowIcon().isNull());

    ScriptedPrompter prompter;
    session().loginContext.LoginEmployeeCode = QStringLiteral("超级用户");
    MainWindow w;
    w.show();
    FrmLogin login;
    QList<QWidget *> windows{&w, &login};
    // Collects the main window, a login dialog, every menu window and every MDI sub-window frame.
    for (const MenuEntry &e : MainMenuTree())
        if (!e.window.isEmpty())
            windows << w.OpenMenuWindow(e.name);
    for (QMdiSubWindow *sub : w.mdiArea()->subWindowList())
        windows << sub;
    for (QWidget *window : std::as_const(windows)) {
        QVERIFY(window);
        QVERIFY2(!window->windowIcon().isNull(), qPrintable(window->objectName()));
        QVERIFY2(window->windowIcon().cacheKey() == key, qPrintable(window->objectName()));
    }
}

// A working window larger than any work area the tests use.
class OversizedWindow : public QWidget {
    Q_OBJECT
public:
    OversizedWindow()
    {
        setObjectName(QStringLiteral("frm收款日报表"));
        resize(1500, 1000);
    }
};

void TstMainWindow::workingWindowsOpenInsideTheWorkArea_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<bool>("oversized");
    QTest::newRow("1024x768") << QSize(1024, 768) << false;
    QTest::newRow("1280x800") << QSize(1280, 800) << false;
    QTest::newRow("1024x768, a window larger than the area") << QSize(1024, 768) << true;
}

void TstMainWindow::workingWindowsOpenInsideTheWorkArea()
{
    QFETCH(QSize, screen);
    QFETCH(bool, oversized);
    ScriptedPrompter prompter;
    session().loginContext.LoginEmployeeCode = QStringLiteral("超级用户");
    if (oversized)
        RegisterWindow(QStringLiteral("frm收款日报表"), [] { return new OversizedWindow; });
    MainWindow w;
    w.resize(screen);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The viewport is as wide as the main window, so the area used below has the full width.
    QCOMPARE(w.mdiArea()->viewport()->size().width(), screen.width());
    const QRect area(QPoint(0, 0), w.mdiArea()->viewport()->size());
    // Every child window in turn (two, three, … up to all of them), each wholly inside with its close button.
    int opened = 0;
    // Top-level windows are skipped because they lie outside the work area. After each new
    // sub-window, every open sub-window is checked again, so windows opened earlier must not be
    // pushed out.
    for (const MenuEntry &e : MainMenuTree()) {
        if (e.window.isEmpty() || e.topLevelWindow)
            continue;
        QWidget *window = w.OpenMenuWindow(e.name);
        QVERIFY(window);
        ++opened;
        for (QMdiSubWindow *sub : w.mdiArea()->subWindowList())
            QVERIFY2(area.contains(sub->geometry()),
                     qPrintable(QStringLiteral("%1 of %2 windows: %3 at %4,%5 %6x%7 outside %8x%9")
                                    .arg(opened)
                                    .arg(w.mdiArea()->subWindowList().size())
                                    .arg(sub->widget()->objectName())
                                    .arg(sub->x())
                                    .arg(sub->y())
                                    .arg(sub->width())
                                    .arg(sub->height())
                                    .arg(area.width())
                                    .arg(area.height())));
    }
    // At least eight sub-windows must have been checked.
    QVERIFY(opened >= 8);
    RegisterWindow(QStringLiteral("frm收款日报表"), {});
}

void TstMainWindow::fitInside_data()
{
    QTest::addColumn<QRect>("window");
    QTest::addColumn<QSize>("area");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("inside stays") << QRect(10, 20, 300, 200) << QSize(1024, 600) << QRect(10, 20, 300, 200);
    // 640 + 660 = 1300 passes 1024, so x becomes 1024 − 660 = 364 with the size unchanged.
    QTest::newRow("past the right edge") << QRect(640, 0, 660, 460) << QSize(1024, 600) << QRect(364, 0, 660, 460);
    // 500 + 200 = 700 passes 600, so y becomes 600 − 200 = 400.
    QTest::newRow("past the lower edge") << QRect(0, 500, 300, 200) << QSize(1024, 600) << QRect(0, 400, 300, 200);
    QTest::newRow("negative (centred, larger)")
        << QRect(-100, -50, 800, 500) << QSize(1024, 600) << QRect(0, 0, 800, 500);
    // A width of 1500 is cut to the area's 1024 and x becomes 0; y stays 10 because 10 + 300 fits
    // in 600.
    QTest::newRow("wider than the area") << QRect(-238, 10, 1500, 300) << QSize(1024, 600) << QRect(0, 10, 1024, 300);
    // Larger both ways: the rectangle becomes the whole area at the origin.
    QTest::newRow("larger both ways") << QRect(50, 50, 1500, 1000) << QSize(1024, 600) << QRect(0, 0, 1024, 600);
}

void TstMainWindow::fitInside()
{
    QFETCH(QRect, window);
    QFETCH(QSize, area);
    QFETCH(QRect, expected);
    QCOMPARE(FitInside(window, area), expected);
}

void TstMainWindow::contactUsReportsABrowserThatCannotOpen_data()
{
    QTest::addColumn<QString>("opener"); // the script put on PATH as xdg-open; empty: none there
    QTest::addColumn<bool>("message");
    QTest::newRow("opened") << QStringLiteral("exit 0") << false;
    QTest::newRow("no browser for the address") << QStringLiteral("exit 3") << true;
    // The opener kills itself, so the process ends by a signal and not with an exit code.
    QTest::newRow("opener killed") << QStringLiteral("kill -9 $$") << true;
    QTest::newRow("no opener at all") << QString() << true;
}

void TstMainWindow::contactUsReportsABrowserThatCannotOpen()
{
    QFETCH(QString, opener);
    QFETCH(bool, message);
    ScriptedPrompter prompter;
    const QString url = QStringLiteral("https://vendor.example/contact?a=1&b=2");
    QSettings(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"))
        .setValue(QStringLiteral("Application/VendorUrl"), url);
    // The ScriptedOpener lives in an optional so it can be destroyed at a chosen point, before the
    // assertions.
    std::optional<ScriptedOpener> bin(std::in_place, opener);
    const QByteArray browser = qgetenv("BROWSER");
    // With BROWSER and DEFAULT_BROWSER unset, the script on PATH is what opens the address.
    qunsetenv("BROWSER");
    qunsetenv("DEFAULT_BROWSER");

    MainWindow w;
    w.findChild<QAction *>(QStringLiteral("联系我们"))->trigger();
    if (!opener.isEmpty()) {
        // The opener process must have finished and been removed, and it must have received the
        // address unchanged, query string included.
        QTRY_VERIFY(w.findChildren<QProcess *>().isEmpty()); // the opener has finished and is gone
        QCOMPARE(bin->seen(), url);
    }
    // PATH, BROWSER and the settings are restored before the assertions, so a failing check does
    // not leave them changed.
    bin.reset(); // PATH as it was
    if (!browser.isNull())
        qputenv("BROWSER", browser);
    QSettings(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011")).remove(QStringLiteral("Application"));

    if (message) {
        // QTRY is used because the message may come only after the process has ended.
        QTRY_COMPARE(prompter.records.size(), 1);
        QCOMPARE(prompter.records.first().text, QStringLiteral("无法打开网页浏览器，请在浏览器中打开：") + url);
        QCOMPARE(prompter.records.first().icon, PromptIcon::Information);
    } else {
        // Gives a late message time to appear before asserting that there is none.
        QTest::qWait(50);
        QVERIFY2(prompter.records.isEmpty(), qPrintable(prompter.texts().join('|')));
    }
}

void TstMainWindow::bannerCopies_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<int>("slices");
    QTest::addColumn<double>("lastSliceX");
    // The slice count is the number of 300-wide slices needed to cover from 9150 up to width −
    // 4000. For 5000 that span is negative, so no slices.
    QTest::newRow("narrow") << 5000.0 << 0 << 0.0;
    // 13150 − 4000 = 9150 exactly, so no slices are needed.
    QTest::newRow("exactly 13150") << 13150.0 << 0 << 0.0;
    // 13151 − 4000 = 9151, one unit past 9150, so one slice at x 9150.
    QTest::newRow("13151") << 13151.0 << 1 << 9150.0;
    // 15420 − 4000 = 11420; (11420 − 9150) / 300 is about 7.57, which rounds up to 8 slices, the
    // last at 9150 + 300 × 7 = 11250.
    QTest::newRow("wide") << 15420.0 << 8 << 11250.0;
}

void TstMainWindow::bannerCopies()
{
    QFETCH(double, width);
    QFETCH(int, slices);
    QFETCH(double, lastSliceX);
    const QList<BannerCopy> c = BannerCopies(width, 810);
    QCOMPARE(c.size(), slices + 1);
    for (int i = 0; i < slices; ++i) {
        QCOMPARE(c.at(i).sourceX, 8850.0);
        QCOMPARE(c.at(i).sourceWidth, 300.0);
        QCOMPARE(c.at(i).target, QRectF(9150 + 300.0 * i, 0, 300, 810));
    }
    if (slices)
        QCOMPARE(c.at(slices - 1).target.x(), lastSliceX);
    // The final copy is always 4000 wide, ends at the full width, and is read from source x 8850
    // like the slices.
    QCOMPARE(c.last().target, QRectF(width - 4000, 0, 4000, 810));
    QCOMPARE(c.last().sourceX, 8850.0);
}

void TstMainWindow::centerPosition_data()
{
    QTest::addColumn<QSizeF>("client");
    QTest::addColumn<QSizeF>("window");
    QTest::addColumn<QPointF>("expected");
    // (10000 − 4000) / 2 = 3000 and (8000 − 3000) / 2 = 2500.
    QTest::newRow("centred") << QSizeF(10000, 8000) << QSizeF(4000, 3000) << QPointF(3000, 2500);
    // (10001 − 4000) / 2 = 3000.5; the half is kept, not rounded.
    QTest::newRow("fraction kept") << QSizeF(10001, 8000) << QSizeF(4000, 3000) << QPointF(3000.5, 2500);
    // A window larger than the client gives negative offsets, (3000 − 4000) / 2 = −500.
    QTest::newRow("larger than client") << QSizeF(3000, 2000) << QSizeF(4000, 3000) << QPointF(-500, -500);
}

void TstMainWindow::centerPosition()
{
    QFETCH(QSizeF, client);
    QFETCH(QSizeF, window);
    QFETCH(QPointF, expected);
    QCOMPARE(CenterPosition(client, window), expected);
}

// QTEST_MAIN creates the application object the widgets need. The moc include is required because
// Q_OBJECT classes are declared in this source file.
QTEST_MAIN(TstMainWindow)
#include "tst_mainwindow.moc"
