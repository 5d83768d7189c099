/*
 * Holds the invoicing window's logic that needs no widgets. LoadingSteps runs the window's list
 * loads in order and stops at the first passing database refusal. PanelRun keeps the buyer orders
 * of a run and the 1-based row on the panel. It prepares each order, hands each road's step to
 * PanelRoads, and turns the outcome into a PanelNext that tells the window what to do next.
 */
#include "InvoicingForm.h"

#include "Database.h"

QString FrmOnlineInvoicingTexts::NotLoaded(const QString &refusal, const QStringList &what)
{
    return QStringLiteral("%1\r\n以下内容没有载入：%2。\r\n请在数据库空闲后关闭本窗口，再重新打开。")
        .arg(refusal, what.join(QStringLiteral("、")));
}

InvoicePanel CompletedPanel(InvoicePanel panel, const QStringList &texts, const PanelDefaults &defaults)
{
    // Each box text goes to the field at the same index; a missing text becomes an empty string
    // through value(). The defaults are applied after the texts.
    for (size_t i = 0; i < PanelTextFields.size(); ++i)
        panel.*PanelTextFields[i] = texts.value(qsizetype(i));
    defaults.applyTo(panel);
    return panel;
}

namespace {

// A refusal that would come again at once for the next statement: the database busy (another workstation holds its
// lock), or the connection to the server lost.
bool passingRefusal(const std::exception &e)
{
    const auto *db = dynamic_cast<const DbError *>(&e);
    // Only a DbError that is busy or has lost its connection counts; any other exception is an
    // error of its own.
    return db && (db->isBusy() || db->isConnectionLost());
}

} // namespace

bool LoadingSteps::step(const QString &what, const QString &lead, const std::function<void()> &load, QString *error)
{
    // Once a passing refusal is held, no later load runs; each later step is only named as left.
    if (!m_refusal.isEmpty()) {
        m_left << what;
        return false;
    }
    try {
        load();
        return true;
    } catch (const std::exception &e) {
        // A passing refusal names the step as left and keeps its text for finish(); any other
        // failure goes to *error and the step is not named as left.
        if (passingRefusal(e)) {
            m_left << what;
            m_refusal = InvoicingRunTexts::ErrorText(lead, e);
        } else {
            *error = InvoicingRunTexts::ErrorText(lead, e);
        }
    }
    return false;
}

QString LoadingSteps::finish()
{
    // Clearing both members lets the next loading start with no refusal and no lists left.
    const QString said = m_refusal.isEmpty() ? QString() : FrmOnlineInvoicingTexts::NotLoaded(m_refusal, m_left);
    m_refusal.clear();
    m_left.clear();
    return said;
}

PanelRun &PanelRun::use(InvoiceGuard &guard, const QSqlDatabase &db, const QString &officeCode)
{
    m_roads.use(guard, db, officeCode);
    m_db = db;
    return *this;
}

void PanelRun::start(const QList<BuyerOrder> &orders)
{
    m_orders = orders;
    row = 1;
    lastSucceeded = false;
}

const PreparedOrder &PanelRun::prepare(const PanelDefaults &defaults, const FeeItemTaxList &taxes,
                                       bool wholeNumberAccount)
{
    // Needs hasOrder(): row counts from 1, so row 1 is m_orders[0].
    const BuyerOrder &buyer = m_orders.at(row - 1);
    // remembered changes only when PrepareOrder returns; if it throws, the codes from the last
    // prepared order stay.
    TaxCodes codes = remembered;
    current = PrepareOrder(m_db, buyer, defaults, taxes, codes);
    remembered = codes;
    if (wholeNumberAccount)
        current.panel.ownerAccountId = QString::number(buyer.account.toLongLong());
    return current;
}

BuyerOrder PanelRun::order() const
{
    BuyerOrder order;
    // The row's order is used only while it is still the order on the panel; otherwise an empty
    // order carries just the panel's order number.
    if (hasOrder() && m_orders[row - 1].orderNumber == current.panel.orderNumber)
        order = m_orders[row - 1];
    order.orderNumber = current.panel.orderNumber;
    return order;
}

MarkCheck::Result PanelRun::markAndCheck(InvoiceRoad road)
{
    if (road == InvoiceRoad::Custom)
        m_roads.clearPassingRefusal();
    return m_roads.markAndCheck(road, order(), current);
}

PanelNext PanelRun::unprinted(const InvoicePanel &panel, const QString &book, const QString &number)
{
    // The run's orders, for its closing message: made anew when the run's first order is done with.
    if (row == 1)
        m_roads.startRun(m_orders, InvoiceRoad::Unprinted);
    bool retry = false;
    if (m_roads.recordUnprinted(row - 1, order(), current, panel, book, number, &retry))
        lastSucceeded = true;
    // A refused number wins over success: row stays put so the clerk can pick another number for
    // the same order.
    if (retry) {
        lastSucceeded = false;
        return {PanelNext::Retry, {}, true};
    }
    // The row moves on even when the order was left out, so one refused order does not stop the
    // run.
    ++row;
    if (hasOrder())
        return {PanelNext::NextOrder, {}, true};
    return {PanelNext::End,
            m_roads.tally().closingMessage(InvoicingRunTexts::UnprintedDone, InvoicingRunTexts::UnprintedNotAll), true};
}

PanelNext PanelRun::customPrinted(const InvoicePanel &panel, const QStringList &handBack)
{
    // A missing or empty book frees the order and returns a default PanelNext (Stay).
    if (handBack.value(0).isEmpty()) {
        // No bill: a bill the dialog recorded and did not print was voided or released there.
        m_roads.release(panel.orderNumber);
        return {};
    }
    bool recorded = false;
    const QString closing =
        m_roads.customPrinted(order(), panel, current.charges, handBack.value(0), handBack.value(1), &recorded);
    lastSucceeded = recorded;
    return {PanelNext::End, closing, !m_roads.metPassingRefusal()};
}

PaperEnd PanelRun::paperPrinted(const VatPrint &print, const InvoicePanel &panel)
{
    if (m_roads.paperPrinted(row - 1, print, panel, current.charges))
        return PaperEnd::Recorded;
    // Not recorded, but a bill came back and was kept, unlike NoBill.
    return print.handBack.isEmpty() ? PaperEnd::NoBill : PaperEnd::NotRecorded;
}

void PanelRun::paperOnPanel(PaperEnd end)
{
    lastSucceeded = end == PaperEnd::Recorded;
    if (lastSucceeded)
        ++row;
}

PanelNext PanelRun::paperRun(const QList<BuyerOrder> &orders, bool firstShown, const std::function<bool()> &prepare,
                             const std::function<PaperEnd()> &print)
{
    m_orders = orders;
    lastSucceeded = false;
    m_paperRunning = true;
    PaperSteps steps;
    // The lambdas capture by reference, so they may only be used during m_roads.paperRun(). When
    // the first order is already shown, its prepare is skipped.
    steps.prepare = [&](int index) -> const PreparedOrder * {
        row = index + 1;
        return (index == 0 && firstShown) || prepare() ? &current : nullptr;
    };
    steps.print = [&](int) { return print(); };
    const std::optional<QString> closing = m_roads.paperRun(orders, steps);
    m_paperRunning = false;
    // Succeeds only when every order was invoiced; for example, 2 of 3 gives false.
    lastSucceeded = m_roads.tally().invoicedCount() == orders.size();
    // A refused bill type has ended the run with its own message.
    return {PanelNext::End, closing.value_or(QString()), !m_roads.metPassingRefusal()};
}

PanelNext PanelRun::eInvoiceEnded(const EInvoiceRun &run, bool succeeded)
{
    lastSucceeded = succeeded;
    remembered = run.remembered();
    // No reload when the electronic run stopped at a busy database, since reloading would wait
    // again.
    return {PanelNext::End, run.closingMessage(), !run.stoppedBusy()};
}
