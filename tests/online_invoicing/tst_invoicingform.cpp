#include "Database.h"
#include "FlexGrid.h"
#include "GuardDesk.h"
#include "InvoicingForm.h"
#include "IssuedInvoiceJournal.h"
#include "OnlineOrders.h"
#include "OnlineOrdersFixture.h"

#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>

using namespace OnlineOrdersFixture;
namespace W = FrmOnlineInvoicingTexts;

// The online invoicing window's rules without a window: its loading, the panel as the clerk completed it, and the
// order list of an office.
class TstInvoicingForm : public QObject {
    Q_OBJECT
private slots:
    void theLoadingStopsAtTheFirstPassingRefusal_data();
    void theLoadingStopsAtTheFirstPassingRefusal();
    void theCompletedPanelTakesTheBoxesAndTheSharedFields();
    void anOfficeListIsWholeOrEmpty_data();
    void anOfficeListIsWholeOrEmpty();
};

void TstInvoicingForm::theLoadingStopsAtTheFirstPassingRefusal_data()
{
    QTest::addColumn<QStringList>("outcomes"); // per list: ok, busy, lost or error
    QTest::addColumn<QStringList>("loaded");
    QTest::addColumn<QStringList>("errors");
    QTest::addColumn<QString>("said");
    const QStringList lists{QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")};
    QTest::newRow("all load") << QStringList{"ok", "ok", "ok"} << lists << QStringList() << QString();
    QTest::newRow("busy first") << QStringList{"busy", "ok", "ok"} << QStringList() << QStringList()
                                << W::NotLoaded(DbText::Busy, lists);
    QTest::newRow("lost in the middle") << QStringList{"ok", "lost", "ok"} << QStringList{lists[0]} << QStringList()
                                        << W::NotLoaded(DbText::ServerNoAnswer, {lists[1], lists[2]});
    QTest::newRow("an error of its own goes on")
        << QStringList{"error", "ok", "ok"} << QStringList{lists[1], lists[2]}
        << QStringList{QStringLiteral("错误码: 7 错误描述: 坏了")} << QString();
}

void TstInvoicingForm::theLoadingStopsAtTheFirstPassingRefusal()
{
    QFETCH(QStringList, outcomes);
    QFETCH(QStringList, loaded);
    QFETCH(QStringList, errors);
    QFETCH(QString, said);
    const QStringList lists{QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")};
    LoadingSteps steps;
    // Twice: a loading after a finished one starts afresh.
    for (int round = 0; round < 2; ++round) {
        QStringList ran, gotErrors;
        for (int i = 0; i < lists.size(); ++i) {
            QString error;
            const bool ok = steps.step(
                lists[i], InvoicingRunTexts::ErrorCode,
                [&] {
                    if (outcomes[i] == QLatin1String("busy"))
                        throw DbError(DbText::Busy, 5);
                    if (outcomes[i] == QLatin1String("lost"))
                        throw DbError(DbText::ServerNoAnswer);
                    if (outcomes[i] == QLatin1String("error"))
                        throw DbError(QStringLiteral("坏了"), 7);
                    ran << lists[i];
                },
                &error);
            QCOMPARE(ok, ran.contains(lists[i]));
            QCOMPARE(steps.left(lists[i]), !ok && error.isEmpty());
            if (!error.isEmpty())
                gotErrors << error;
        }
        QCOMPARE(ran, loaded);
        QCOMPARE(gotErrors, errors);
        QCOMPARE(steps.finish(), said);
        QVERIFY(!steps.left(lists.last()));
    }
}

void TstInvoicingForm::theCompletedPanelTakesTheBoxesAndTheSharedFields()
{
    InvoicePanel prepared;
    prepared.orderNumber = QStringLiteral("A001");
    prepared.buyerName = QStringLiteral("张三");
    prepared.issuer = QStringLiteral("旧开票人");
    prepared.ownerAccountId = QStringLiteral("1");
    QStringList texts;
    for (int i = 0; i < int(PanelTextFields.size()); ++i)
        texts << QStringLiteral("框%1").arg(i);
    PanelDefaults defaults;
    defaults.invoiceDate = QDate(2024, 6, 1);
    defaults.issuer = QStringLiteral("张会计");
    defaults.payee = QStringLiteral("李出纳");
    defaults.officeCode = QStringLiteral("GY01");
    defaults.issuingDepartment = QStringLiteral("D01");

    const InvoicePanel p = CompletedPanel(prepared, texts, defaults, QStringLiteral("0001"));
    QCOMPARE(p.orderNumber, QStringLiteral("A001"));
    QCOMPARE(p.buyerName, QStringLiteral("框0"));
    QCOMPARE(p.remark, QStringLiteral("框4"));
    QCOMPARE(p.buyerMobile, QStringLiteral("框5"));
    QCOMPARE(p.paymentMethod, QStringLiteral("框8"));
    QCOMPARE(p.invoiceDate, QDate(2024, 6, 1));
    QCOMPARE(p.issuer, QStringLiteral("张会计"));
    QCOMPARE(p.payee, QStringLiteral("李出纳"));
    QCOMPARE(p.officeCode, QStringLiteral("GY01"));
    QCOMPARE(p.issuingDepartment, QStringLiteral("D01"));
    // The order pane's account as it stands: a leading zero kept.
    QCOMPARE(p.ownerAccountId, QStringLiteral("0001"));
}

void TstInvoicingForm::anOfficeListIsWholeOrEmpty_data()
{
    QTest::addColumn<QString>("dropped");
    QTest::newRow("tax settings refused") << QStringLiteral("税控盘收费项目设置");
    QTest::newRow("orders refused") << QStringLiteral("楼表");
    QTest::newRow("states refused") << QStringLiteral("线上开票标记");
}

// A refusal at any of the three reads leaves no list of the office that was shown before, and no tax settings.
void TstInvoicingForm::anOfficeListIsWholeOrEmpty()
{
    QFETCH(QString, dropped);
    TestDatabase db;
    seed(db);
    login();
    QTemporaryDir dir;
    InvoiceGuard guard(db.db(), IssuedInvoiceJournal(dir.filePath(QStringLiteral("issued-invoices.json"))));
    guard.setOffices({QStringLiteral("GY01")});
    guard.setChosenOffice(QStringLiteral("GY01"));
    const GuardDesk desk(guard, db.db(), {});
    FlexGridModel orders;
    InitOrderListGrid(orders);
    FeeItemTaxList taxes;

    desk.showOffice(orders, QStringLiteral("GY01"), taxes);
    QCOMPARE(orders.Rows(), 5);
    QVERIFY(taxes.entries().size() > 1);

    db.exec(QStringLiteral("DROP TABLE ") + dropped);
    QVERIFY_THROWS_EXCEPTION(DbError, desk.showOffice(orders, QStringLiteral("GY01"), taxes));
    QCOMPARE(orders.Rows(), 1);
    QCOMPARE(taxes.entries().size(), 1);
}

QTEST_MAIN(TstInvoicingForm)
#include "tst_invoicingform.moc"
