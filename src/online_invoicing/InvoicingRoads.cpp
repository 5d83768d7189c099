#include "InvoicingRoads.h"

#include "BillRecording.h"
#include "Database.h"

namespace R = InvoicingRunTexts;

void PanelRoads::use(InvoiceGuard &guard, const QSqlDatabase &db, const QString &officeCode)
{
    m_guard = &guard;
    m_db = db;
    m_office = officeCode;
}

void PanelRoads::startRun(const QList<BuyerOrder> &orders, InvoiceRoad road)
{
    m_tally = RunTally(orders, road);
}

void PanelRoads::note(const QString &text, PromptIcon icon)
{
    if (!text.isEmpty())
        m_notes << RoadNote{text, icon};
}

QList<RoadNote> PanelRoads::takeNotes()
{
    return std::exchange(m_notes, {});
}

template <typename Step>
auto PanelRoads::spoken(bool wait, Step step) -> decltype(step())
{
    std::optional<decltype(step())> result;
    if (wait && m_voice.wait)
        m_voice.wait([&] { result.emplace(step()); });
    else
        result.emplace(step());
    // Said once the hourglass is gone, in their order.
    if (m_voice.say)
        for (const RoadNote &n : takeNotes())
            m_voice.say(n);
    return std::move(*result);
}

MarkCheck::Result PanelRoads::markAndCheck(InvoiceRoad road, const BuyerOrder &order, const PreparedOrder &prepared)
{
    return spoken(true, [&] { return check(road, order, prepared); });
}

MarkCheck::Result PanelRoads::check(InvoiceRoad road, const BuyerOrder &order, const PreparedOrder &prepared)
{
    const QString orderNumber = prepared.panel.orderNumber;
    MarkCheck check = MarkAndCheckOrder(m_db, m_office, road, orderNumber, order.account, order.amount, prepared.rows,
                                        m_unknownConfirmed.contains(orderNumber) ? m_guard : nullptr);
    // What is printed must have a place where it is kept once it is known: nothing is printed otherwise.
    if (check.ready() && road != InvoiceRoad::Unprinted && !m_guard->canKeep(orderNumber, &check.message)) {
        ReleaseOrRestoreMark(m_db, orderNumber, check.retaken);
        check.result = MarkCheck::Failed;
        check.retaken.reset();
    }
    // Issued again or not, its unknown outcome has been dealt with; a retaken mark is put back should nothing go.
    m_unknownConfirmed.remove(orderNumber);
    if (check.retaken)
        m_retaken.insert(orderNumber, *check.retaken);
    else
        m_retaken.remove(orderNumber);
    if (check.error && check.error->isPassing())
        m_metPassingRefusal = true;
    if (!check.ready())
        note(check.message, check.error ? DbErrorIcon(*check.error, PromptIcon::Information) : PromptIcon::Information);
    return check.result;
}

void PanelRoads::noteUnknown(const QString &orderNumber, InvoiceRoad road)
{
    try {
        m_guard->noteUnknownOutcome(orderNumber, road, m_office);
    } catch (const DbError &) {
        // The mark stays as it is: the order is not invoiced again until a clerk has looked it up.
    }
}

void PanelRoads::release(const QString &orderNumber)
{
    ReleaseOrRestoreMark(m_db, orderNumber,
                         m_retaken.contains(orderNumber) ? std::optional(m_retaken.take(orderNumber)) : std::nullopt);
}

IssuedInvoice PanelRoads::issued(InvoiceRoad road, const InvoicePanel &panel, const QList<InvoiceCharge> &charges,
                                 const QString &book, const QString &number, qint64 billId)
{
    IssuedInvoice invoice;
    invoice.road = road;
    // The custom dialog records its bill row itself; a paper VAT bill is filled with the write-back.
    invoice.billRecorded = road == InvoiceRoad::Custom;
    invoice.orderNumber = panel.orderNumber;
    invoice.bookNumber = book;
    invoice.billNumber = number;
    invoice.billId = billId;
    invoice.amount = panel.items.totals().withTax;
    invoice.panel = panel;
    invoice.charges = charges;
    return invoice;
}

InvoiceGuard::Kept PanelRoads::keep(const IssuedInvoice &invoice, QString *why)
{
    QString message;
    const InvoiceGuard::Kept kept = m_guard->keepAndRecord(invoice, &message, nullptr, why);
    // Recorded or not, what the guard has to say is said (a damaged journal set aside on the way, too).
    note(message, kept == InvoiceGuard::Kept::Recorded ? PromptIcon::Warning : PromptIcon::Information);
    if (kept == InvoiceGuard::Kept::KeptNotRecorded)
        m_metPassingRefusal = true;
    return kept;
}

InvoiceGuard::Kept PanelRoads::keepAndTally(int index, const IssuedInvoice &invoice, const QString &named)
{
    QString why;
    const InvoiceGuard::Kept kept = keep(invoice, &why);
    // An issued bill that is not (fully) recorded is named with why, so that nobody issues it again.
    if (kept == InvoiceGuard::Kept::Recorded)
        m_tally.markInvoiced(index);
    else
        m_tally.markIssuedNotRecorded(index, named.isEmpty() ? invoice.named() : named, why);
    return kept;
}

bool PanelRoads::paperPrinted(int index, const VatPrint &print, const InvoicePanel &panel,
                              const QList<InvoiceCharge> &charges)
{
    return spoken(true, [&] {
        const QString orderName = m_tally.orderName(index);
        if (!print.handBack.isEmpty())
            return keepAndTally(index, issued(InvoiceRoad::PaperVat, panel, charges, print.handBack.value(0),
                                              print.handBack.value(1), print.handBack.value(2).toLongLong()))
                   == InvoiceGuard::Kept::Recorded;
        switch (print.sent) {
        case VatPrint::Nothing:
            // Nothing was printed: the order is free again.
            release(panel.orderNumber);
            return false;
        case VatPrint::MayHavePrinted:
            // Whether the tax software printed cannot be told: the mark stays, noted 结果不明, until a clerk has checked.
            noteUnknown(panel.orderNumber, InvoiceRoad::PaperVat);
            m_tally.markUnknown(index, R::VatDocumentNamed(orderName, print.documentNumber));
            return false;
        case VatPrint::Printed: break;
        }
        // Printed, and the bill not handed back: the invoice is kept and recorded on the one held book that holds its
        // number unused. Without such a book it is kept all the same, and can never be recorded as it stands: the clerk
        // is told what to do, and a finance manager settles it. The clerk left the dialog: the run ends here.
        keepAndTally(index,
                     issued(InvoiceRoad::PaperVat, panel, charges, print.located ? print.located->first : QString(),
                            print.printedNumber, print.located ? print.located->second : 0),
                     R::VatPrintedNamed(orderName, print.printedNumber));
        return false;
    });
}

QString PanelRoads::paperClosing(int last, bool cancelled) const
{
    // Headed by what happened to the order that ended the run: a printed invoice kept is no cancel nor failure to
    // look into again, a print that may have happened must be looked up first.
    QString headline = cancelled ? R::PaperCancelled : R::PaperFailed;
    switch (m_tally.end(last)) {
    case OrderEnd::IssuedNotRecorded: headline = R::PaperIssuedNotRecorded; break;
    case OrderEnd::Unknown: headline = R::PaperUnknown; break;
    default: break;
    }
    return m_tally.closingMessage(R::PaperDone, headline);
}

std::optional<QString> PanelRoads::paperRun(const QList<BuyerOrder> &orders, const PaperSteps &steps)
{
    return spoken(false, [&]() -> std::optional<QString> {
        startRun(orders, InvoiceRoad::PaperVat);
        int index = 0;
        bool cancelled = false;
        for (; index < orders.size(); ++index) {
            const PreparedOrder *prepared = steps.prepare(index);
            if (!prepared)
                break;
            if (!prepared->hasLines()) {
                // Nothing to invoice: the run ends here, without a dialog.
                note(R::NoOpenCharges(prepared->panel.orderNumber));
                break;
            }
            const PaperEnd end = steps.print(index);
            if (end == PaperEnd::TypeRefused)
                return std::nullopt;
            if (end != PaperEnd::Recorded) {
                cancelled = end == PaperEnd::NoBill;
                break;
            }
        }
        return paperClosing(index, cancelled);
    });
}

bool PanelRoads::recordUnprinted(int index, const BuyerOrder &order, const PreparedOrder &prepared,
                                 const InvoicePanel &panel, const QString &book, const QString &number, bool *retry)
{
    return spoken(true, [&] {
        *retry = false;
        // Marked and checked before the bill is recorded: no other window or workstation records the order meanwhile,
        // and the bill covers what the order still owes. An order marked elsewhere or changed is left out.
        if (check(InvoiceRoad::Unprinted, order, prepared) != MarkCheck::Ready)
            return false;
        // The bill, its item lines, the write-back and the mark's clearing: all or nothing.
        if (RecordUnprintedBill(m_db, panel, book, number, prepared.charges) != RecordOutcome::Done) {
            // Nothing was written: the order is free again, and the clerk picks another number or leaves the run.
            release(panel.orderNumber);
            *retry = true;
            return false;
        }
        m_tally.markInvoiced(index);
        return true;
    });
}

QString PanelRoads::customPrinted(const BuyerOrder &order, const InvoicePanel &panel,
                                  const QList<InvoiceCharge> &charges, const QString &book, const QString &number,
                                  bool *recorded)
{
    return spoken(true, [&] {
        // The dialog recorded and printed the bill; its write-back into the charges clears the mark. What is not
        // written back now is kept and written back later: the order is never printed again.
        const IssuedInvoice invoice = issued(InvoiceRoad::Custom, panel, charges, book, number, 0);
        m_tally = RunTally({order}, InvoiceRoad::Custom);
        *recorded = keepAndTally(0, invoice) == InvoiceGuard::Kept::Recorded;
        return m_tally.closingMessage(R::CustomPrinted, R::CustomNotRecorded);
    });
}
