#pragma once
// The window's side of the guard against invoicing an order twice, without widgets: the order list's state texts,
// the settling button's state, a click on an order the guard holds, the orders 开票处理 leaves out, and a finance
// manager's settling. What is to be said or asked goes through the window's voice, in its order.

#include "FeeCharges.h"
#include "InvoiceGuard.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class FlexGridModel;

// How the desk speaks to the clerk in the window's boxes: a message (系统提示), a question whose default is 否
// (true for 是), and the wait the clerk sees (the hourglass) around a step that writes.
struct ClerkVoice {
    std::function<void(const QString &)> say;
    std::function<bool(const QString &)> ask;
    std::function<void(const std::function<void()> &)> wait;
};

// A finance manager's choice in the settling dialog: the entry, and whether it is recorded again or settled how.
struct SettleChoice {
    int chosen = 0;
    bool recordAgain = false;
    std::optional<SettleWay> way;
};

// What the window shows of the settling: the button (there is an invoice to settle and the login may), or the line
// that tells a clerk a finance manager must act (one can never be recorded as it stands and the login may not).
struct SettleShown {
    bool button = false;
    bool line = false;
};

class GuardDesk {
public:
    GuardDesk(InvoiceGuard &guard, QSqlDatabase db, ClerkVoice voice);

    // The 开票 texts of the listed orders' states (none for a free order). Throws DbError.
    QHash<QString, QString> stateTexts(const FlexGridModel &orderList) const;
    // `orderList` filled with the orders of `office`: its tax settings into `taxes`, then its orders, then their
    // states. At the first refusal the list is emptied and the tax settings reset (never another office's orders,
    // nor orders without their tax settings or their states), and the refusal thrown on.
    void showOffice(FlexGridModel &orderList, const QString &office, FeeItemTaxList &taxes) const;
    // Nothing when the database cannot be read now (shown again at the next look).
    SettleShown settleShown() const;
    // What waits to be recorded, recorded: in full in the wait, or `quietly` (while the window is open) only when
    // something waits, without a wait for a busy database; nothing when the database cannot be read now (the next
    // try reads it again).
    std::optional<InvoiceGuard::Completion> record(bool quietly);
    // A click on a guarded order: an invoice to settle goes to `settle` (with its entry id), one that waits is shown,
    // a mark without an invoice may be released after the question. false when its state could not be read.
    bool orderClicked(const QString &orderNumber, const std::function<void(const QString &)> &settle);
    // The orders of `buyers` that may not be posted: removed from it, their ticks in `orderList` cleared, and named
    // with their state. One whose outcome is unknown goes only when the clerk says so (in `unknownConfirmed`).
    // Throws DbError before anything is asked.
    QStringList leaveOut(FlexGridModel &buyers, FlexGridModel &orderList, QSet<QString> &unknownConfirmed);

    // How a settling ended, for what the window shows again.
    enum class SettleEnd {
        Nothing,         // nothing changed
        NothingToSettle, // the list was empty: only the button is shown again
        RecordedAgain,   // tried again by the normal recording (recorded: the order may leave the list)
        Settled,         // settled, or refused with why
    };
    // A finance manager settles an issued invoice (`entryId` shown first): the way chosen in the dialog (`choose`
    // with the entries and the one shown; nothing when it was closed), then the question (default 否). *recorded:
    // an invoice recorded again.
    SettleEnd settle(const QString &entryId,
                     const std::function<std::optional<SettleChoice>(const QList<IssuedInvoice> &, int)> &choose,
                     bool *recorded = nullptr);

private:
    InvoiceGuard &m_guard;
    QSqlDatabase m_db;
    ClerkVoice m_voice;
};
