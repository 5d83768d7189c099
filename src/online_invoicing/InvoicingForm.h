#pragma once
// The online invoicing window's own rules without widgets: its loading, list after list, that stops at the first
// refusal that would come again at once, the invoice panel's text boxes as fields of the order's panel, and the
// run on the invoice panel from one order to the next.

#include "InvoiceLines.h"
#include "InvoicingRoads.h"
#include "InvoicingRun.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>

namespace FrmOnlineInvoicingTexts {
// The loading stopped at a busy database: the refusal, what did not load, and how to load it.
QString NotLoaded(const QString &refusal, const QStringList &what);
} // namespace FrmOnlineInvoicingTexts

// The fields of the panel's text boxes, in the order the window lists its boxes: 付款人, 税号, 地址, 账号, 备注,
// 移动电话号码, 邮箱地址, 收款日期, 收款方式.
inline constexpr std::array<QString InvoicePanel::*, 9> PanelTextFields = {
    &InvoicePanel::buyerName,        &InvoicePanel::buyerTaxId,  &InvoicePanel::buyerAddressPhone,
    &InvoicePanel::buyerBankAccount, &InvoicePanel::remark,      &InvoicePanel::buyerMobile,
    &InvoicePanel::buyerEmail,       &InvoicePanel::receiptDate, &InvoicePanel::paymentMethod};

// The panel as the clerk completed it: the prepared `panel` with the boxes' `texts` (in PanelTextFields' order) and
// what every order's panel shares.
InvoicePanel CompletedPanel(InvoicePanel panel, const QStringList &texts, const PanelDefaults &defaults);

// The window's loading, one list after the other. At the first passing refusal the lists after it are left, so that
// the window waits once, and one message names every list left unloaded and how to load it.
class LoadingSteps {
public:
    // `what` loaded by load() unless an earlier step met a passing refusal. *error: an error of its own, as `lead`
    // leads it, for the clerk to read now. true when it loaded.
    bool step(const QString &what, const QString &lead, const std::function<void()> &load, QString *error);
    // `what` was left (before finish()).
    bool left(const QString &what) const { return m_left.contains(what); }
    // The loading ends: what is said of the lists it left (nothing when none was), and the next starts afresh.
    QString finish();

private:
    QString m_refusal;
    QStringList m_left;
};

// What the window does after a step of the run on the invoice panel.
struct PanelNext {
    enum Step {
        Stay,      // the panel stays on its order for another try
        Retry,     // the number was refused: the clerk picks another one
        NextOrder, // the panel goes on to the run's next order
        End,       // the run is over
    };
    Step step = Stay;
    QString closing;    // End: the closing message; none when the road's own message ended the run
    bool reload = true; // End: the order list loaded again (not after a passing refusal: it would wait once more)
};

// The run of the invoice panel: the buyer orders it goes through, the order it is at with that order's prepared
// panel, how the last order ended. After each road's step (PanelRoads) it says what comes next.
class PanelRun {
public:
    int row = 0; // the buyer row of the order on the panel, from 1
    bool lastSucceeded = false;
    bool paperTypeChoice = false; // the panel is open for the paper run's bill type
    PreparedOrder current;
    TaxCodes remembered; // carried from one order's bill lines to the next

    // Where the run works: the window's guard, on its connection, and the chosen office.
    PanelRun &use(InvoiceGuard &guard, const QSqlDatabase &db, const QString &officeCode);
    PanelRoads &roads() { return m_roads; }
    bool paperRunning() const { return m_paperRunning; }

    void start(const QList<BuyerOrder> &orders);
    bool hasOrder() const { return row >= 1 && row <= m_orders.size(); }
    // The order at `row` and every order after it.
    int ordersLeft() const { return int(m_orders.size()) - row + 1; }
    // The order at `row` made ready for its bill; the no-print and custom roads take its owner account as a whole
    // number. Throws DbError.
    const PreparedOrder &prepare(const PanelDefaults &defaults, const FeeItemTaxList &taxes, bool wholeNumberAccount);
    // PanelRoads::markAndCheck for the order on the panel. A custom bill is tried again on the panel: only this
    // try's refusal counts.
    MarkCheck::Result markAndCheck(InvoiceRoad road);

    // The order on `panel` recorded on `number` of `book` without printing.
    PanelNext unprinted(const InvoicePanel &panel, const QString &book, const QString &number);
    // After the custom dialog handed back `handBack` (book, number; none: the order is free again).
    PanelNext customPrinted(const InvoicePanel &panel, const QStringList &handBack);
    // After the VAT invoice dialog for the order on `panel`.
    PaperEnd paperPrinted(const VatPrint &print, const InvoicePanel &panel);
    // The paper road for the order on the panel, outside a paper run, ended as `end`.
    void paperOnPanel(PaperEnd end);
    // The paper run over `orders`: each order's panel prepared and shown by `prepare` (false: it could not be read;
    // the first one already is when `firstShown`), then printed by `print`.
    PanelNext paperRun(const QList<BuyerOrder> &orders, bool firstShown, const std::function<bool()> &prepare,
                       const std::function<PaperEnd()> &print);
    // `succeeded`: the order the electronic run ended at was invoiced.
    PanelNext eInvoiceEnded(const EInvoiceRun &run, bool succeeded);

private:
    // The buyer row of the order on the panel, named as the panel names it.
    BuyerOrder order() const;

    PanelRoads m_roads;
    QSqlDatabase m_db;
    QList<BuyerOrder> m_orders;
    bool m_paperRunning = false;
};
