#include "CustomBillFixture.h"
#include "CustomBillLayout.h"
#include "CustomBillRecording.h"
#include "Database.h"

#include <QThread>
#include <QtTest>

using namespace CustomBillFixture;

class TstCustomBillRecording : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void heldBooksOwnThenSharedOnce();
    void unusedNumbersOfABook();
    void plainPaperNumber_data();
    void plainPaperNumber();
    void plainPaperSerialSkipsTakenNumbers();
    void twoConnectionsGetDistinctNumbers();
    void preNumberedRecordingWritesRowAndLinesTogether();
    void reprintOfTheSameNumberReplacesItsLines();
    void aBillTakenMeanwhileIsRefused();
    void aFailedRecordingLeavesNothing();
    void releaseRestoresWhatTheRecordingWrote();
    void voidsSkipBillsIssuedMeanwhile();
    void plainPaperGivenUpIsVoidedAsFailed();

private:
    std::unique_ptr<TestDatabase> m_db;
    CustomBillFormat m_pre, m_plain;
    CustomBillData m_preData, m_plainData;
};

void TstCustomBillRecording::init()
{
    m_db = std::make_unique<TestDatabase>();
    seedLayouts(*m_db);
    seedBooks(*m_db);
    m_pre = *LoadCustomBillFormat(m_db->db(), "ZS01", "套打 收据", true, "D01");
    m_preData = 获取线上收费数据(m_pre, order("ZS01 套打 收据"), "张会计");
    m_plain = *LoadCustomBillFormat(m_db->db(), "YS03", "收款单", false, "D01");
    m_plainData = 获取线上收费数据(m_plain, order("YS03 收款单"), "张会计");
}

void TstCustomBillRecording::cleanup()
{
    m_db.reset();
}

void TstCustomBillRecording::heldBooksOwnThenSharedOnce()
{
    QCOMPARE(票据簿列表(m_db->db(), "D01", "ZS01", "套打 收据"), QStringList({"B1 套打 收据", "B2 套打 收据"}));
    QCOMPARE(票据簿列表(m_db->db(), "D05", "ZS01", "套打 收据"), QStringList());
}

void TstCustomBillRecording::unusedNumbersOfABook()
{
    const QList<UnusedBillNumber> n = ListUnusedBillNumbers(m_db->db(), "B1");
    QCOMPARE(n.size(), 3);
    QCOMPARE(n[0].number, QStringLiteral("0001"));
    QCOMPARE(n[0].id, 11);
    QCOMPARE(n[1].number, QStringLiteral("0003"));
}

void TstCustomBillRecording::plainPaperNumber_data()
{
    QTest::addColumn<qint64>("serial");
    QTest::addColumn<QString>("number");
    QTest::newRow("1") << qint64(1) << "00000001";
    QTest::newRow("43") << qint64(43) << "00000043";
    QTest::newRow("eight digits") << qint64(12345678) << "12345678";
    QTest::newRow("nine digits") << qint64(123456789) << "123456789";
}

void TstCustomBillRecording::plainPaperNumber()
{
    QFETCH(qint64, serial);
    QFETCH(QString, number);
    QCOMPARE(plainPaperBillNumber(serial), number);
}

void TstCustomBillRecording::plainPaperSerialSkipsTakenNumbers()
{
    const RecordedCustomBill first = 获取编号(m_db->db(), m_plain, m_plainData, testLogin());
    QCOMPARE(first.billNumber, QStringLiteral("00000001"));
    QCOMPARE(first.serial, 1);
    m_db->exec("INSERT INTO 票据 (入库单编号, 票据编号, 流水号) VALUES ('YS03', '00000041', 41), "
               "('YS03', '00000042', NULL)");
    const RecordedCustomBill r = 获取编号(m_db->db(), m_plain, m_plainData, testLogin());
    QCOMPARE(r.billNumber, QStringLiteral("00000043"));
    QCOMPARE(m_db->scalar("SELECT 流水号 FROM 票据 WHERE ID = ?", {r.id}).toInt(), 43);
    // The row as recorded: office, dates in the stored form, money exact, the order's payer account.
    QCOMPARE(m_db->scalar("SELECT 管理处 FROM 票据 WHERE ID = ?", {r.id}).toString(), QStringLiteral("GY01"));
    QCOMPARE(m_db->scalar("SELECT 开票日期 FROM 票据 WHERE ID = ?", {r.id}).toString(),
             QStringLiteral("2024-05-20 00:00:00"));
    QCOMPARE(m_db->scalar("SELECT 收款日期 FROM 票据 WHERE ID = ?", {r.id}).toString(),
             QStringLiteral("2024-05-20 00:00:00"));
    QCOMPARE(m_db->scalar("SELECT 金额 FROM 票据 WHERE ID = ?", {r.id}).toDouble(), 395.5);
    QCOMPARE(m_db->scalar("SELECT ZH_ID FROM 票据 WHERE ID = ?", {r.id}).toInt(), 7);
    QCOMPARE(m_db->scalar("SELECT 付款人 FROM 票据 WHERE ID = ?", {r.id}).toString(), QStringLiteral("黄晓明"));
    QCOMPARE(m_db->scalar("SELECT COUNT(*) FROM 票据开票数据 WHERE 票据ID = ? AND 入库单编号 = 'YS03'"
                          " AND 票据编号 = '00000043'",
                          {r.id})
                 .toInt(),
             2);
}

void TstCustomBillRecording::twoConnectionsGetDistinctNumbers()
{
    const QString path = m_db->path();
    const CustomBillFormat format = m_plain;
    const CustomBillData data = m_plainData;
    auto worker = [=](const QString &name, QStringList *numbers, QString *failure) {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
            db.setDatabaseName(path);
            db.setConnectOptions("QSQLITE_BUSY_TIMEOUT=20000");
            if (!db.open()) {
                *failure = "open";
                return;
            }
            try {
                for (int i = 0; i < 15; ++i)
                    *numbers << 获取编号(db, format, data, testLogin()).billNumber;
            } catch (const DbError &e) {
                *failure = e.description();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    };
    QStringList a, b;
    QString fa, fb;
    QThread *ta = QThread::create(worker, QStringLiteral("serial_a"), &a, &fa);
    QThread *tb = QThread::create(worker, QStringLiteral("serial_b"), &b, &fb);
    ta->start();
    tb->start();
    QVERIFY(ta->wait(60000) && tb->wait(60000));
    delete ta;
    delete tb;
    QVERIFY2(fa.isEmpty() && fb.isEmpty(), qPrintable(fa + fb));
    QSet<QString> all(a.begin(), a.end());
    all.unite(QSet<QString>(b.begin(), b.end()));
    QCOMPARE(all.size(), 30);
    QCOMPARE(m_db->scalar("SELECT MAX(流水号) FROM 票据 WHERE 入库单编号 = 'YS03'").toInt(), 30);
}

void TstCustomBillRecording::preNumberedRecordingWritesRowAndLinesTogether()
{
    RecordedCustomBill r;
    QCOMPARE(更新票据信息(m_db->db(), 11, "B1", m_pre, m_preData, testLogin(), {}, &r, nullptr),
             RecordResult::Recorded);
    QCOMPARE(r.billNumber, QStringLiteral("0001"));
    QCOMPARE(m_db->scalar("SELECT 开票日期 FROM 票据 WHERE ID = 11").toString(), QStringLiteral("2024-05-20 00:00:00"));
    QCOMPARE(m_db->scalar("SELECT 收款日期 FROM 票据 WHERE ID = 11").toString(), QStringLiteral("2024-05-10 00:00:00"));
    QCOMPARE(m_db->scalar("SELECT 管理处 FROM 票据 WHERE ID = 11").toString(), QStringLiteral("GY01"));
    QCOMPARE(m_db->scalar("SELECT 付款人 FROM 票据 WHERE ID = 11").toString(), QStringLiteral("黄晓明"));
    QCOMPARE(m_db->scalar("SELECT 开票部门编号 || 开票人 || 收款人 FROM 票据 WHERE ID = 11").toString(),
             QStringLiteral("D01张会计张会计"));
    QCOMPARE(m_db->scalar("SELECT COUNT(*) FROM 票据开票数据 WHERE 票据ID = 11 AND 入库单编号 = 'B1'"
                          " AND 票据编号 = '0001'")
                 .toInt(),
             2);
    QCOMPARE(m_db->scalar("SELECT 单价 FROM 票据开票数据 WHERE 票据ID = 11 AND 项目 = '水费'").toDouble(), 35.5);
}

void TstCustomBillRecording::reprintOfTheSameNumberReplacesItsLines()
{
    RecordedCustomBill first, again;
    QCOMPARE(更新票据信息(m_db->db(), 11, "B1", m_pre, m_preData, testLogin(), {}, &first, nullptr),
             RecordResult::Recorded);
    // Without being this showing's bill, the issued row is refused; as this showing's bill it is recorded again.
    QCOMPARE(更新票据信息(m_db->db(), 11, "B1", m_pre, m_preData, testLogin(), {}, nullptr, nullptr),
             RecordResult::NotUnused);
    QCOMPARE(更新票据信息(m_db->db(), 11, "B1", m_pre, m_preData, testLogin(), first, &again, nullptr),
             RecordResult::Recorded);
    QCOMPARE(m_db->scalar("SELECT COUNT(*) FROM 票据开票数据 WHERE 票据ID = 11").toInt(), 2);
    // What is kept for a release is still the row before the first recording.
    QCOMPARE(again.before, first.before);
    QVERIFY(ReleaseRecordedBill(m_db->db(), again));
    QVERIFY(m_db->scalar("SELECT 开票日期 FROM 票据 WHERE ID = 11").isNull());
    QCOMPARE(m_db->scalar("SELECT 付款人 FROM 票据 WHERE ID = 11").toString(), QStringLiteral("旧付款人"));
}

void TstCustomBillRecording::aBillTakenMeanwhileIsRefused()
{
    // Void, written off, issued by someone else, or not of the book chosen.
    m_db->exec("UPDATE 票据 SET 核销日期 = '2024-05-02 00:00:00' WHERE ID = 13");
    m_db->exec("UPDATE 票据 SET 开票日期 = '2024-05-02 00:00:00' WHERE ID = 14");
    for (const qint64 id : {12, 13, 14, 21, 99})
        QCOMPARE(更新票据信息(m_db->db(), id, "B1", m_pre, m_preData, testLogin(), {}, nullptr, nullptr),
                 RecordResult::NotUnused);
    QCOMPARE(m_db->scalar("SELECT COUNT(*) FROM 票据开票数据").toInt(), 0);
}

void TstCustomBillRecording::aFailedRecordingLeavesNothing()
{
    m_db->exec("CREATE TRIGGER refuse_lines BEFORE INSERT ON 票据开票数据 BEGIN SELECT RAISE(ABORT, 'refused'); END");
    QString error;
    QCOMPARE(更新票据信息(m_db->db(), 11, "B1", m_pre, m_preData, testLogin(), {}, nullptr, &error),
             RecordResult::Failed);
    QVERIFY(error.contains("refused"));
    QVERIFY(m_db->scalar("SELECT 开票日期 FROM 票据 WHERE ID = 11").isNull());
    QVERIFY_THROWS_EXCEPTION(DbError, 获取编号(m_db->db(), m_plain, m_plainData, testLogin()));
    QCOMPARE(m_db->scalar("SELECT COUNT(*) FROM 票据 WHERE 入库单编号 = 'YS03'").toInt(), 0);
}

void TstCustomBillRecording::releaseRestoresWhatTheRecordingWrote()
{
    RecordedCustomBill r;
    QCOMPARE(更新票据信息(m_db->db(), 13, "B1", m_pre, m_preData, testLogin(), {}, &r, nullptr),
             RecordResult::Recorded);
    QVERIFY(ReleaseRecordedBill(m_db->db(), r));
    QCOMPARE(m_db->scalar("SELECT COUNT(*) FROM 票据 WHERE ID = 13 AND 开票日期 IS NULL AND 收款日期 IS NULL"
                          " AND 付款人 IS NULL AND 金额 IS NULL AND 开票人 IS NULL AND 管理处 IS NULL")
                 .toInt(),
             1);
    QCOMPARE(m_db->scalar("SELECT COUNT(*) FROM 票据开票数据 WHERE 票据ID = 13").toInt(), 0);
    // Voided meanwhile: not released.
    QCOMPARE(更新票据信息(m_db->db(), 13, "B1", m_pre, m_preData, testLogin(), {}, &r, nullptr),
             RecordResult::Recorded);
    m_db->exec("UPDATE 票据 SET 作废日期 = '2024-05-03 00:00:00' WHERE ID = 13");
    QVERIFY(!ReleaseRecordedBill(m_db->db(), r));
    QCOMPARE(m_db->scalar("SELECT COUNT(*) FROM 票据开票数据 WHERE 票据ID = 13").toInt(), 2);
}

void TstCustomBillRecording::voidsSkipBillsIssuedMeanwhile()
{
    // Bill 14 issued by another connection after the list was made; 13 still unused; 11 recorded by this showing.
    RecordedCustomBill r;
    QCOMPARE(更新票据信息(m_db->db(), 11, "B1", m_pre, m_preData, testLogin(), {}, &r, nullptr),
             RecordResult::Recorded);
    m_db->exec("UPDATE 票据 SET 开票日期 = '2024-05-02 00:00:00' WHERE ID = 14");
    const QDateTime now(QDate(2024, 5, 21), QTime(9, 30));
    QCOMPARE(票据作废(m_db->db(), {13, 14, 11, 12}, 11, "1001", now), QList<qint64>({14, 12}));
    QCOMPARE(m_db->scalar("SELECT 作废原因 || 作废人 || 作废日期 FROM 票据 WHERE ID = 13").toString(),
             QStringLiteral("打印错误10012024-05-21 09:30:00"));
    QCOMPARE(m_db->scalar("SELECT 作废原因 FROM 票据 WHERE ID = 11").toString(), QStringLiteral("打印错误"));
    QVERIFY(m_db->scalar("SELECT 作废日期 FROM 票据 WHERE ID = 14").isNull());
    // The voided recorded bill keeps its issue columns and item lines.
    QCOMPARE(m_db->scalar("SELECT COUNT(*) FROM 票据开票数据 WHERE 票据ID = 11").toInt(), 2);
}

void TstCustomBillRecording::plainPaperGivenUpIsVoidedAsFailed()
{
    const RecordedCustomBill r = 获取编号(m_db->db(), m_plain, m_plainData, testLogin());
    QVERIFY(VoidFailedPlainPaperBill(m_db->db(), r, "张会计", QDate(2024, 5, 21)));
    QCOMPARE(m_db->scalar("SELECT 作废原因 || 作废人 || 作废日期 FROM 票据 WHERE ID = ?", {r.id}).toString(),
             QStringLiteral("打印失败张会计2024-05-21 00:00:00"));
    QVERIFY(!VoidFailedPlainPaperBill(m_db->db(), r, "张会计", QDate(2024, 5, 21)));
}

QTEST_MAIN(TstCustomBillRecording)
#include "tst_custombillrecording.moc"
