// A large list's memory goes back to the system once the list is emptied or its window closed: the process comes
// back to within 100 MB of its resident size before the list was shown.

#include "FlexGrid.h"
#include "FlexGridView.h"
#include "FrmBillBrowser.h"
#include "PrintSurface.h"
#include "Prompter.h"
#include "ScriptedPrompter.h"
#include "TestDatabase.h"

#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QtTest>
#include <unistd.h>

namespace {

// A book of this many bills: its two lists make the process some 200 MB larger while they are shown.
constexpr int kBills = 800000;

double residentMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : -1;
}

// Runs what the event loop has waiting, deferred deletes included.
void runEventLoop()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

} // namespace

class TestListMemory : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void largeListsMemoryGoesBack_data();
    void largeListsMemoryGoesBack();

private:
    std::unique_ptr<TestDatabase> m_db;
};

void TestListMemory::initTestCase()
{
    UseIsolatedSettings();
    EnsureChineseFontSubstitutes();
    m_db = std::make_unique<TestDatabase>();
    m_db->exec(QStringLiteral("INSERT INTO 票据类型 (票据类型代号, 票据类型, 定额) VALUES ('PJ01', '收据', 0)"));
    m_db->exec(
        QStringLiteral("INSERT INTO 票据入库单 (入库单编号, 管理人ID, 票据类型编号, 份数, 起始编号, 终止编号, 状态)"
                       " VALUES ('BIG', 1, 'PJ01', ?, '00000001', ?, '领用')"),
        {kBills, QStringLiteral("%1").arg(kBills, 8, 10, QLatin1Char('0'))});
    // Every other bill used and paid by a payer of its own, so that the detailed list has texts of every kind.
    m_db->exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)"
                              " INSERT INTO 票据 (入库单编号, 票据编号, 金额, 付款人, 开票日期, 收款日期, 收款人)"
                              " SELECT 'BIG', printf('%08d', i), CASE WHEN i % 2 = 0 THEN 120 ELSE 0 END,"
                              " CASE WHEN i % 2 = 0 THEN '业主' || i END,"
                              " CASE WHEN i % 2 = 0 THEN '2024-11-05 00:00:00' END,"
                              " CASE WHEN i % 2 = 0 THEN '2024-11-06 00:00:00' END,"
                              " CASE WHEN i % 2 = 0 THEN '张三' END FROM n"),
               {kBills});
    m_db->installAsSession();
}

void TestListMemory::largeListsMemoryGoesBack_data()
{
    QTest::addColumn<bool>("closeWindow"); // else the lists are emptied: the window reads a book of no bills

    QTest::newRow("window closed") << true;
    QTest::newRow("lists emptied") << false;
}

void TestListMemory::largeListsMemoryGoesBack()
{
    QFETCH(bool, closeWindow);
    ScriptedPrompter prompter;
    runEventLoop();
    const double before = residentMb();
    QVERIFY(before > 0);

    QPointer<FrmBillBrowser> w = new FrmBillBrowser;
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->resize(1024, 768);
    w->show();
    FlexGridModel &list = *w->findChild<FlexGridView *>(QStringLiteral("MSFlexGrid3"))->grid();
    FlexGridModel &details = *w->findChild<FlexGridView *>(QStringLiteral("MSFlexGrid2"))->grid();
    // Shown twice, as a clerk refreshes: the room kept from the first serves the second.
    for (int i = 0; i < 2; ++i) {
        w->OpenBook(QStringLiteral("BIG"));
        w->Command3_Click();
        runEventLoop();
    }
    QCOMPARE(list.Rows() - list.FixedRows(), kBills);
    QCOMPARE(details.Rows() - details.FixedRows(), kBills);
    QCOMPARE(details.TextMatrix(details.Rows() - 1, 1), QStringLiteral("00800000"));
    const double shown = residentMb();
    // The lists are large enough to tell memory kept from memory handed back.
    QVERIFY2(shown - before > 150, qPrintable(QStringLiteral("%1 MB -> %2 MB").arg(before).arg(shown)));

    if (closeWindow) {
        w->close();
        runEventLoop();
        QVERIFY(!w);
    } else {
        w->Text1->setText(QStringLiteral("NONE"));
        w->Command2_Click();
        w->Command3_Click();
        runEventLoop();
        QCOMPARE(list.Rows() - list.FixedRows(), 0);
        QCOMPARE(details.Rows() - details.FixedRows(), 0);
    }
    const double after = residentMb();
    QVERIFY2(after - before < 100,
             qPrintable(QStringLiteral("before %1 MB, shown %2 MB, after %3 MB").arg(before).arg(shown).arg(after)));
    delete w;
}

QTEST_MAIN(TestListMemory)
#include "tst_listmemory.moc"
