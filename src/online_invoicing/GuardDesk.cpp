#include "GuardDesk.h"

#include "Database.h"
#include "FlexGrid.h"
#include "InvoicingRun.h"
#include "OnlineOrders.h"

namespace G = InvoiceGuardText;

GuardDesk::GuardDesk(InvoiceGuard &guard, QSqlDatabase db, ClerkVoice voice)
    : m_guard(guard), m_db(std::move(db)), m_voice(std::move(voice))
{
}

QHash<QString, QString> GuardDesk::stateTexts(const FlexGridModel &orderList) const
{
    QHash<QString, QString> texts;
    const QHash<QString, OrderGuard> states =
        m_guard.statesOf(std::function<QStringList()>([&orderList] { return OrderListNumbers(orderList); }));
    for (auto it = states.cbegin(); it != states.cend(); ++it)
        if (const QString text = it.value().listText(); !text.isEmpty())
            texts.insert(it.key(), text);
    return texts;
}

void GuardDesk::showOffice(FlexGridModel &orderList, const QString &office, FeeItemTaxList &taxes) const
{
    try {
        taxes.load(m_db, office);
        ShowOnlineOrders(orderList, m_db, office);
        // A list just filled shows no state: with none to show it stays as it is, its rows' texts made as painted.
        if (const QHash<QString, QString> states = stateTexts(orderList); !states.isEmpty())
            ShowOrderStates(orderList, states);
    } catch (...) {
        taxes.reset();
        orderList.setRows(1);
        throw;
    }
}

SettleShown GuardDesk::settleShown() const
{
    bool any = false, must = false, may = false;
    try {
        QString error;
        const QList<IssuedInvoice> entries = m_guard.toSettle(&error, InvoiceGuard::Wait::Short);
        any = !entries.isEmpty();
        for (const IssuedInvoice &e : entries)
            must = must || e.needsSettling();
        may = any && MaySettle(m_db);
    } catch (const std::exception &) {
        // Shown again at the next look.
    }
    // A clerk reads that a finance manager must act only where one must: what the database refused for no known
    // cause is tried again by itself.
    return {any && may, must && !may};
}

std::optional<InvoiceGuard::Completion> GuardDesk::record(bool quietly)
{
    InvoiceGuard::Completion completion;
    if (!quietly) {
        m_voice.wait([&] { completion = m_guard.completeJournal(InvoiceGuard::Wait::Full); });
        return completion;
    }
    try {
        if (m_guard.toRecord(InvoiceGuard::Wait::Short).isEmpty())
            return completion;
    } catch (const DbError &) {
        return std::nullopt;
    }
    return m_guard.completeJournal(InvoiceGuard::Wait::Short);
}

bool GuardDesk::orderClicked(const QString &orderNumber, const std::function<void(const QString &)> &settle)
{
    OrderGuard guard;
    try {
        guard = m_guard.stateOf(orderNumber);
    } catch (const std::exception &e) {
        m_voice.say(InvoicingRunTexts::ErrorText(InvoicingRunTexts::ErrorNumber, e));
        return false;
    }
    switch (guard.state) {
    case OrderGuardState::Free: break;
    case OrderGuardState::Waiting: {
        // An invoice that can never be recorded as it stands goes to the settling; one that waits for a free
        // database is only shown.
        const bool onMark = guard.mark && guard.mark->carriesInvoice();
        if (guard.entry && MayBeSettled(*guard.entry))
            settle(guard.entry->id);
        else if (guard.entry)
            m_voice.say((onMark ? G::CarriesInvoice(orderNumber, *guard.entry) : G::WaitsInJournal(orderNumber))
                        + QStringLiteral("\r\n") + G::WaitingDetail(*guard.entry));
        else
            m_voice.say(G::CarriesInvoice(orderNumber, IssuedInvoice{}));
        break;
    }
    case OrderGuardState::Marked: {
        // Asked only when a release can be made: what stands in its way is said instead of the question.
        if (QString why; !m_guard.mayRelease(orderNumber, &why)) {
            m_voice.say(why);
            break;
        }
        // Released only when the clerk, having looked the order up, says so; 否 is the default.
        const OrderMark mark = guard.mark.value_or(OrderMark::ofOrder(orderNumber));
        if (!m_voice.ask(G::ConfirmRelease(orderNumber, mark)))
            break;
        if (QString why; !m_guard.releaseMark(orderNumber, &why))
            m_voice.say(why);
        break;
    }
    }
    return true;
}

QStringList GuardDesk::leaveOut(FlexGridModel &buyers, FlexGridModel &orderList, QSet<QString> &unknownConfirmed)
{
    const QList<BuyerOrder> orders = ReadBuyerOrders(buyers);
    QStringList numbers;
    for (const BuyerOrder &o : orders)
        numbers << o.orderNumber;
    const QHash<QString, OrderGuard> states = m_guard.statesOf(numbers);
    QStringList named;
    QSet<QString> leftOut, asked;
    unknownConfirmed.clear();
    for (const BuyerOrder &o : orders) {
        if (leftOut.contains(o.orderNumber) || asked.contains(o.orderNumber))
            continue;
        const OrderGuard guard = states.value(o.orderNumber);
        bool leave = guard.blocksPosting();
        if (guard.outcomeUnknown()) {
            // Whether it was issued could not be told: it goes again, on its standing mark, only once the clerk
            // says there is none; 否 is the default.
            asked.insert(o.orderNumber);
            if (m_voice.ask(G::ConfirmUnknownOutcome(*guard.mark))) {
                unknownConfirmed.insert(o.orderNumber);
                leave = false;
            }
        }
        if (leave) {
            leftOut.insert(o.orderNumber);
            named << G::LeftOutNamed(o.orderNumber, guard);
        }
    }
    for (const BuyerOrder &o : orders)
        if (leftOut.contains(o.orderNumber))
            RemoveOrderFromBuyerGrid(buyers, o.orderNumber, o.account);
    // Their rows in the order list show why they were left out.
    for (int r = orderList.FixedRows(); r < orderList.Rows(); ++r)
        if (leftOut.contains(orderList.cellText(r, OrderListColumns::OrderNumber)))
            orderList.setTextMatrix(r, OrderListColumns::Tick, QString());
    return named;
}

GuardDesk::SettleEnd
GuardDesk::settle(const QString &entryId,
                  const std::function<std::optional<SettleChoice>(const QList<IssuedInvoice> &, int)> &choose,
                  bool *recorded)
{
    QString error;
    const QList<IssuedInvoice> entries = m_guard.toSettle(&error);
    if (!error.isEmpty()) {
        m_voice.say(error);
        return SettleEnd::Nothing;
    }
    if (entries.isEmpty()) {
        m_voice.say(G::NothingToSettle);
        return SettleEnd::NothingToSettle;
    }
    int shown = 0;
    for (int i = 0; i < entries.size(); ++i)
        if (entries[i].id == entryId)
            shown = i;
    bool may = false;
    try {
        may = MaySettle(m_db);
    } catch (const std::exception &e) {
        m_voice.say(InvoicingRunTexts::ErrorText(InvoicingRunTexts::ErrorNumber, e));
        return SettleEnd::Nothing;
    }
    if (!may) {
        // The clerk reads what the invoice is and what to do; a finance manager settles it.
        m_voice.say(G::WaitingDetail(entries[shown]) + QStringLiteral("\r\n") + G::MayNotSettle);
        return SettleEnd::Nothing;
    }
    const std::optional<SettleChoice> choice = choose(entries, shown);
    if (!choice)
        return SettleEnd::Nothing;
    const IssuedInvoice entry = entries.value(choice->chosen);
    QString why;
    if (choice->recordAgain) {
        // The cause of its refusal has gone: it is recorded now, as any waiting invoice is, and leaves the list.
        bool done = false;
        m_voice.wait([&] { done = m_guard.recordAgain(entry.id, &why); });
        m_voice.say(done ? G::RecordedAgain(entry) + (why.isEmpty() ? QString() : QStringLiteral("\r\n") + why) : why);
        if (recorded)
            *recorded = done;
        return SettleEnd::RecordedAgain;
    }
    if (!choice->way)
        return SettleEnd::Nothing;
    const SettleWay way = *choice->way;
    if (!m_voice.ask(G::ConfirmSettle(entry, way)))
        return SettleEnd::Nothing;
    bool settled = false;
    m_voice.wait([&] { settled = m_guard.settle(entry.id, way, &why); });
    if (settled)
        m_voice.say(G::Settled(entry.named(), SettleWayText(way, entry.road))
                    + (why.isEmpty() ? QString() : QStringLiteral("\r\n") + why));
    else if (!why.isEmpty())
        m_voice.say(why);
    return SettleEnd::Settled;
}
