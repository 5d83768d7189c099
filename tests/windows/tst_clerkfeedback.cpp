// What a clerk sees while the program works or cannot go on: the hourglass from the start of a save that waits for
// another workstation's lock (the ordinary pointer on a message box meanwhile), and the workbook's place when no
// program opens it.

#include "Database.h"
#include "FlexGridView.h"
#include "FrmIssueRecords.h"
#include "FrmToExcel.h"
#include "PrinterSurface.h"
#include "Prompter.h"
#include "ScriptedOpener.h"
#include "ScriptedPrompter.h"
#include "Session.h"
#include "TestDatabase.h"
#include "WidgetPrompter.h"
#include "WindowGeometry.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QTimer>
#include <QtTest>

#include <sqlite3.h>

#include <optional>

namespace {

// One issue record of this year with one book, for the login's group.
void seedIssue(TestDatabase &t)
{
    t.exec("INSERT INTO 票据管理人组 (管理人ID, 名称) VALUES (1, '一组')");
    t.exec("INSERT INTO 票据管理人员 (管理人ID, 岗位, 领用) VALUES (1, 'P1', 1)");
    t.exec("INSERT INTO 票据管理人管理部门 (管理人ID, 部门) VALUES (1, 'D1')");
    t.exec("INSERT INTO 职能部门new (职能部门编号, 职能部门名称) VALUES ('D1', '第一处')");
    t.exec("INSERT INTO 员工档案 (工号, 姓名) VALUES ('E1', '张三')");
    t.exec("INSERT INTO 票据类型 (票据类型代号, 票据类型) VALUES ('T1', '收款收据')");
    t.exec("INSERT INTO 票据入库单 (入库单编号, 管理人ID, 票据类型编号, 份数, 起始编号, 终止编号, 入库时间, 状态)"
           " VALUES ('B1', 1, 'T1', 2, '01', '02', '2020-01-01 00:00:00', '领用')");
    t.exec("INSERT INTO 票据领用记录 (票据领用记录编号, 管理人ID, 领用日期, 领用部门代号, 领用人代号, 领用数量,"
           " 领用票面金额合计, 领用时核销, 流水号) VALUES ('PL-00000001', 1, ?, 'D1', 'E1', 1, 0, 0, 1)",
           {QDateTime(QDate(QDate::currentDate().year(), 3, 1), QTime(0, 0))});
    t.exec("INSERT INTO 票据领用清单 (领用记录编号, 入库单编号, 领用份数, 起始编号, 金额) VALUES"
           " ('PL-00000001', 'B1', 2, '1', 0)");
}

// What the waiting connection saw each time it found the database locked.
struct LockWait {
    int calls = 0;
    bool hourglassEachTime = true;
};

int noteLockWait(void *watch, int)
{
    auto *w = static_cast<LockWait *>(watch);
    ++w->calls;
    const QCursor *cursor = QGuiApplication::overrideCursor();
    w->hourglassEachTime = w->hourglassEachTime && cursor && cursor->shape() == Qt::WaitCursor;
    if (w->calls >= 3)
        return 0; // the wait is over: the save gives up
    sqlite3_sleep(20);
    return 1;
}

} // namespace

class TstClerkFeedback : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void saveWaitingForALockShowsTheHourglass();
    void messageBoxDuringAWaitShowsThePointer();
    void workbookPathIsWholeInTheMessage();
    void workbookNobodyOpensIsNamed_data();
    void workbookNobodyOpensIsNamed();
    void previewShowsThePageWithItsMargins();
};

void TstClerkFeedback::initTestCase()
{
    UseIsolatedSettings();
}

// Another workstation holds the write lock: the undo of an issue waits with the hourglass up from its start, gives
// up with the busy message (the pointer back to normal) and changes nothing.
void TstClerkFeedback::saveWaitingForALockShowsTheHourglass()
{
    TestDatabase t;
    seedIssue(t);
    t.installAsSession();
    LoginContext &login = session().loginContext;
    login.LoginEmployeeCode = QStringLiteral("E9");
    login.LoginPostCode = QStringLiteral("P1");
    ScriptedPrompter prompter;
    FrmIssueRecords w;
    w.Form_Load();
    w.Form_Activate();
    QCOMPARE(w.MSFlexGrid1->grid()->Rows(), 2);

    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other workstation"));
    other.setDatabaseName(t.path());
    QVERIFY(other.open());
    {
        QSqlQuery lock(other);
        QVERIFY(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));
        auto *handle = static_cast<sqlite3 *>(Db::sqliteHandle(sharedDb()));
        QVERIFY(handle);
        LockWait watch;
        sqlite3_busy_handler(handle, noteLockWait, &watch);
        prompter.answers.enqueue(PromptAnswer::Yes);
        w.Command7_Click();
        sqlite3_busy_timeout(handle, 30000);
        QVERIFY(watch.calls > 0);
        QVERIFY(watch.hourglassEachTime);
        QVERIFY(!QGuiApplication::overrideCursor());
        QCOMPARE(prompter.texts().size(), 2);
        QVERIFY2(prompter.texts().last().contains(DbText::Busy), qPrintable(prompter.texts().last()));
        QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
    }
    other.close();
    QCOMPARE(t.scalar("SELECT COUNT(*) FROM 票据领用记录").toInt(), 1);
    QCOMPARE(t.scalar("SELECT 状态 FROM 票据入库单 WHERE 入库单编号 = 'B1'").toString(), QStringLiteral("领用"));
    session().SharedConnection.close();
    ResetSession();
}

void TstClerkFeedback::messageBoxDuringAWaitShowsThePointer()
{
    InstallWidgetPrompter();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::optional<Qt::CursorShape> during;
    QTimer::singleShot(50, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (const QCursor *cursor = QGuiApplication::overrideCursor())
            during = cursor->shape();
        if (box)
            box->button(QMessageBox::Ok)->click();
    });
    prompt(QStringLiteral("消息"), PromptIcon::Information, QStringLiteral("系统提示"));
    QCOMPARE(during, std::optional<Qt::CursorShape>(Qt::ArrowCursor));
    QVERIFY(QGuiApplication::overrideCursor());
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QApplication::restoreOverrideCursor();
    QVERIFY(!QGuiApplication::overrideCursor());
}

// The message that names the workbook written shows its path on a line of its own, and a path too long for the box
// is broken between folders, never at a hyphen inside a name.
void TstClerkFeedback::workbookPathIsWholeInTheMessage()
{
    InstallWidgetPrompter();
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("finance-reports-2023-12-monthly-summary-checked-final"));
    QVERIFY(QDir().mkpath(folder));
    const QString typed = folder + QStringLiteral("/daily-receipts-deposit-2023-12-31-office-north-收款日报表.xls");
    const QString written = typed + QLatin1Char('x');
    QStringList lines;
    QString shown;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
            shown = label->text();
            QTextLayout layout(shown, label->font());
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(label->contentsRect().width());
                lines << shown.mid(line.textStart(), line.textLength());
            }
            layout.endLayout();
        }
        saveWindowPicture(box, QStringLiteral("工作簿已保存的消息"));
        box->button(QMessageBox::Ok)->click();
    });
    ExcelExportWritten(nullptr, typed, written, false);
    Prompter::install(nullptr);
    QVERIFY2(!lines.isEmpty(), "no message box");
    QCOMPARE(shown.remove(QChar(0x2060)),
             QStringLiteral("已保存为Excel工作簿：\n") + QDir::toNativeSeparators(written));
    QVERIFY2(lines.size() > 2, qPrintable(lines.join(u'|'))); // the path is longer than the box is wide
    for (int i = 0; i + 1 < lines.size(); ++i) {
        const QString end = lines.at(i).trimmed().remove(QChar(0x2060));
        QVERIFY2(!end.endsWith(u'-'), qPrintable(lines.join(u'|')));
    }
}

void TstClerkFeedback::workbookNobodyOpensIsNamed_data()
{
    QTest::addColumn<QString>("opener"); // the script put on PATH as xdg-open; empty: none there
    QTest::addColumn<bool>("message");
    QTest::newRow("opened") << QStringLiteral("exit 0") << false;
    QTest::newRow("no program for workbooks") << QStringLiteral("exit 3") << true;
    QTest::newRow("no opener at all") << QString() << true;
}

// "输出时启动Microsoft Excel程序" with nothing that opens a workbook: the clerk is told where it was written.
void TstClerkFeedback::workbookNobodyOpensIsNamed()
{
    QFETCH(QString, opener);
    QFETCH(bool, message);
    ScriptedPrompter prompter;
    std::optional<ScriptedOpener> bin(std::in_place, opener);
    const QString workbook = QDir(bin->folder()).filePath(QStringLiteral("收款日报表-2024-05.xlsx"));
    ExcelExportWritten(nullptr, workbook, workbook, true);
    if (!opener.isEmpty()) {
        QTRY_VERIFY(qApp->findChildren<QProcess *>().isEmpty()); // the opener has finished and is gone
        QCOMPARE(bin->seen(), workbook);
    }
    bin.reset(); // PATH as it was
    // Whether the workbook was opened is decided by now (the opener's end was handled, or the desktop refused at
    // once); a message that is still to come is among the posted events.
    QCoreApplication::sendPostedEvents();
    const QStringList expected{QStringLiteral("没有能打开工作簿的表格程序，工作簿已保存在：\n")
                               + QDir::toNativeSeparators(workbook).replace(u'-', QStringLiteral("-\u2060"))};
    QCOMPARE(prompter.texts(), message ? expected : QStringList());
}

// The issue list's preview at its size of 820 x 640: the page stands on the dark ground with its margins, and the
// clerk can scroll to every side of it.
void TstClerkFeedback::previewShowsThePageWithItsMargins()
{
    TestDatabase t;
    seedIssue(t);
    t.installAsSession();
    LoginContext &login = session().loginContext;
    login.LoginEmployeeCode = QStringLiteral("E9");
    login.LoginPostCode = QStringLiteral("P1");
    ScriptedPrompter prompter;
    FrmIssueRecords w;
    w.Form_Load();
    w.Form_Activate();
    w.Command6_Click();
    ListPreviewWindow *preview = w.previewWindow();
    QVERIFY(preview);
    QVERIFY(QTest::qWaitForWindowExposed(preview));
    QCOMPARE(preview->size(), QSize(820, 640));
    saveWindowPicture(preview, QStringLiteral("ListPreviewWindow 820x640"));
    // The sheet: the white run across the middle of the canvas. The ink (text and rules) stays a margin inside it.
    const QImage canvas = preview->Picture2->grab().toImage();
    const int middle = canvas.height() / 2;
    int sheetLeft = -1, sheetRight = -1;
    for (int x = 0; x < canvas.width(); ++x) {
        if (canvas.pixel(x, middle) == qRgb(255, 255, 255)) {
            sheetLeft = sheetLeft < 0 ? x : sheetLeft;
            sheetRight = x;
        }
    }
    QVERIFY(sheetLeft >= 0);
    int inkLeft = canvas.width(), inkRight = -1;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            if (qGray(canvas.pixel(x, y)) < 100) {
                inkLeft = qMin(inkLeft, x);
                inkRight = qMax(inkRight, x);
            }
    const int margin = qRound(10 / 25.4 * 96); // the 10 mm the paper keeps, at the preview's 96 dots per inch
    QVERIFY2(inkLeft - sheetLeft >= margin - 1,
             qPrintable(QStringLiteral("ink %1 px from the sheet's left edge").arg(inkLeft - sheetLeft)));
    QVERIFY2(sheetRight - inkRight >= margin - 1,
             qPrintable(QStringLiteral("ink %1 px from the sheet's right edge").arg(sheetRight - inkRight)));
    // Scrolled to the right, the sheet's right edge comes into view.
    auto *scroll = preview->findChild<QScrollArea *>();
    QVERIFY(scroll);
    QScrollBar *sideways = scroll->horizontalScrollBar();
    sideways->setValue(sideways->maximum());
    QTest::qWait(20);
    saveWindowPicture(preview, QStringLiteral("ListPreviewWindow 820x640 right"));
    const int rightInView = preview->Picture2->mapTo(scroll->viewport(), QPoint(sheetRight, 0)).x();
    QVERIFY2(
        rightInView < scroll->viewport()->width(),
        qPrintable(QStringLiteral("the sheet ends at %1 of %2").arg(rightInView).arg(scroll->viewport()->width())));
    delete preview;
    session().SharedConnection.close();
    ResetSession();
}

QTEST_MAIN(TstClerkFeedback)
#include "tst_clerkfeedback.moc"
