#pragma once
// The roads of the invoice panel without widgets: paper VAT invoices printed by the tax software, bills recorded
// without printing, and custom-layout bills. Every road takes one step before anything is issued for an order
// (the order marked, its open charges read again and compared with those the panel shows, a place found where
// what is issued is kept), keeps and records what was issued, and sorts the orders of its run for the closing
// message, in the words of what the road issues. What is to be said is collected as notes, in their order, and
// said through the window's voice at the end of each step.

#include "InvoiceGuard.h"
#include "InvoicingRun.h"
#include "Prompter.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <optional>

namespace InvoicingRunTexts {
// The closing message of a paper run that ended at an invoice printed and kept, not recorded / at a print that may
// have happened.
inline const QString PaperIssuedNotRecorded = QStringLiteral("纸质发票已经打印，但没有记录完整！");
inline const QString PaperUnknown = QStringLiteral("纸质发票打印结果不明，请先查看该发票是否已经打印！");
} // namespace InvoicingRunTexts

// A message of a road for the clerk.
struct RoadNote {
    QString text;
    PromptIcon icon = PromptIcon::Information;
};

// How the VAT invoice dialog ended for the order on the panel.
struct VatPrint {
    enum Sent { Nothing, MayHavePrinted, Printed };
    QStringList handBack; // book, number and bill ID of the bill the dialog handed back; empty when none
    Sent sent = Nothing;  // without a bill handed back: whether the tax software printed
    QString printedNumber;
    QString documentNumber;
    // The held book and bill that hold the printed number unused (a print without a bill handed back).
    std::optional<std::pair<QString, qint64>> located;
};

// How the paper road ended for one order.
enum class PaperEnd {
    Recorded,    // printed, kept, recorded and written back: the run goes on
    NotRecorded, // a bill handed back and kept, not recorded
    NoBill,      // no bill handed back: nothing printed, a print that may have happened, or printed and kept
    Refused,     // the order was not marked and checked: nothing printed
    TypeRefused, // the bill type is no paper VAT type: nothing printed, the run ends with that message alone
};

// The steps of the paper run that need the window: order `index`'s panel prepared and shown (nothing when it could
// not be read, said there), and the order on the panel handed to the VAT invoice dialog.
struct PaperSteps {
    std::function<const PreparedOrder *(int index)> prepare;
    std::function<PaperEnd(int index)> print;
};

// How the roads speak in the window: the wait the clerk sees (the hourglass) around a step that writes, then each
// note of the step in a box. Without it (tests) a step runs as it is and its notes wait for takeNotes().
struct RoadVoice {
    std::function<void(const std::function<void()> &)> wait;
    std::function<void(const RoadNote &)> say;
};

class PanelRoads {
public:
    // Where the roads work: the window's guard, on its connection, and the chosen office.
    void use(InvoiceGuard &guard, const QSqlDatabase &db, const QString &officeCode);
    void speakThrough(RoadVoice voice) { m_voice = std::move(voice); }

    // A run of `road` over `orders` starts: every order counts as not issued until it is.
    void startRun(const QList<BuyerOrder> &orders, InvoiceRoad road);
    RunTally &tally() { return m_tally; }
    // Orders whose outcome was unknown that the clerk said to issue again, each on its standing mark.
    QSet<QString> &unknownConfirmed() { return m_unknownConfirmed; }
    // A refusal that passes by itself (busy, full, the connection lost) was met since the last clear: the list is
    // not loaded again at once, which would wait for the database once more.
    bool metPassingRefusal() const { return m_metPassingRefusal; }
    void clearPassingRefusal() { m_metPassingRefusal = false; }

    // The one step before anything is issued for `order`: marked, then its open charges read again and compared
    // with those of `prepared`, then a durable place for what is issued (paper and custom). Anything but Ready: a
    // note says why and the mark is not left behind (a retaken mark of an unknown outcome is put back). Each step
    // from here on is said as it ends.
    MarkCheck::Result markAndCheck(InvoiceRoad road, const BuyerOrder &order, const PreparedOrder &prepared);
    // Notes on the order's mark that whether it was issued cannot be told; a refusal leaves the mark as it is.
    void noteUnknown(const QString &orderNumber, InvoiceRoad road);
    // Releases the mark of an order for which nothing was issued (a failure leaves it for a clerk).
    void release(const QString &orderNumber);
    // The bill issued for the order on `panel`, as it is kept.
    static IssuedInvoice issued(InvoiceRoad road, const InvoicePanel &panel, const QList<InvoiceCharge> &charges,
                                const QString &book, const QString &number, qint64 billId);
    // Keeps the issued bill and records it; what the guard says is noted (unless recorded without remark). *why:
    // why it was not recorded and what becomes of it.
    InvoiceGuard::Kept keep(const IssuedInvoice &invoice, QString *why = nullptr);

    // The paper road after the VAT invoice dialog of the run's order `index`: the invoice it printed kept and
    // recorded, a print that may have happened noted on the mark, the mark released when nothing was printed; the
    // order sorted for the closing message. true when its invoice was recorded and written back.
    bool paperPrinted(int index, const VatPrint &print, const InvoicePanel &panel, const QList<InvoiceCharge> &charges);
    // The paper run's closing message; `last` is the order it ended at, `cancelled` whether the clerk left the
    // dialog without a print.
    QString paperClosing(int last, bool cancelled) const;
    // The paper run over `orders`, one after the other: each prepared, then, when it has something to invoice,
    // printed; the run ends at the first order that is not recorded. The closing message; nothing when a refused
    // bill type ended the run.
    std::optional<QString> paperRun(const QList<BuyerOrder> &orders, const PaperSteps &steps);

    // The no-print road for the run's order `index`: marked, checked and recorded on `number` of `book` with its
    // write-back, all or nothing. Recorded: true. Nothing recorded: false, with the order left free when it was
    // refused at the recording (*retry: the clerk may pick another number) or left out when it was marked elsewhere
    // or its charges changed.
    bool recordUnprinted(int index, const BuyerOrder &order, const PreparedOrder &prepared, const InvoicePanel &panel,
                         const QString &book, const QString &number, bool *retry);

    // The custom road after its dialog printed `book`/`number` for `order`: kept and recorded; the closing
    // message, which names the bill as the rest of the road does. *recorded: recorded and written back.
    QString customPrinted(const BuyerOrder &order, const InvoicePanel &panel, const QList<InvoiceCharge> &charges,
                          const QString &book, const QString &number, bool *recorded);

    // What is to be said, in its order, since the last take.
    QList<RoadNote> takeNotes();

private:
    void note(const QString &text, PromptIcon icon = PromptIcon::Information);
    // `step` in the voice's wait, then its notes said; as it is without a voice.
    template <typename Step>
    auto spoken(bool wait, Step step) -> decltype(step());
    MarkCheck::Result check(InvoiceRoad road, const BuyerOrder &order, const PreparedOrder &prepared);
    // Keeps and records the bill `invoice` issued for order `index` (as keep()), and sorts the order by how it ended;
    // one not recorded is named `named`, by default as every message names the bill (IssuedInvoice::named).
    InvoiceGuard::Kept keepAndTally(int index, const IssuedInvoice &invoice, const QString &named = {});

    InvoiceGuard *m_guard = nullptr;
    QSqlDatabase m_db;
    QString m_office;
    RunTally m_tally;
    QSet<QString> m_unknownConfirmed;
    // Orders retaken on a mark of an unknown outcome, with the mark as it stood.
    QHash<QString, OrderMark> m_retaken;
    bool m_metPassingRefusal = false;
    QList<RoadNote> m_notes;
    RoadVoice m_voice;
};
