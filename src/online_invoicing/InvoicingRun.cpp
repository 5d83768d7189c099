#include "InvoicingRun.h"

#include "BillLists.h"
#include "Database.h"
#include "EInvoiceService.h"
#include "FlexGrid.h"
#include "OnlineOrders.h"
#include "Prompter.h"

#include <QSet>
#include <QTimer>

namespace InvoicingRunTexts {
QString ConfirmEInvoice(int n)
{
    return QStringLiteral("您确定要开具 %1 张电子发票吗？").arg(n);
}
QString ConfirmUnprinted(int n)
{
    return QStringLiteral("您确定要开具 %1 张发票\r\n并且不打印票据，只记录票据信息吗？").arg(n);
}
QString ConfirmPaper(int n)
{
    return QStringLiteral("您确定要开具 %1 张纸质发票吗？").arg(n);
}
QString ConfirmCustom(int n)
{
    return QStringLiteral("您确定要开具 %1 张自定义票据吗？").arg(n);
}
QString ConfirmPanelButton(const QString &caption)
{
    return QStringLiteral("您确定要【%1】?").arg(caption);
}
QString Progress(int row)
{
    return QStringLiteral("正在开具第【%1 】张").arg(row);
}
QString PaperTypeRefused(const QString &typeItem)
{
    return QStringLiteral("票据类型“%1”不是纸质增值税发票的票据类型，无法开具纸质发票。\r\n"
                          "请先在开票面板的“票据类型”中选择增值税发票的票据类型。")
        .arg(typeItem);
}
QString NoOpenCharges(const QString &orderNumber)
{
    return QStringLiteral("交易订单【%1】没有未开票的收费记录，不能开票！").arg(orderNumber);
}
QString NotInvoicedSummary(int issued, const QStringList &issuedNotRecorded, const QStringList &unknown,
                           const QStringList &notIssued, InvoiceRoad road)
{
    // A long list is cut, so that the message stays on the screen.
    const auto names = [](const QStringList &orders) {
        constexpr int named = 30;
        QString out = orders.mid(0, named).join(QStringLiteral("、"));
        if (orders.size() > named)
            out += QStringLiteral("、……");
        return out;
    };
    // A custom bill or one recorded without printing is a bill, not an invoice; only an e-invoice is on the
    // platform, a paper invoice is in the tax software.
    const QString bill = road == InvoiceRoad::EInvoice || road == InvoiceRoad::PaperVat ? QStringLiteral("发票")
                                                                                        : QStringLiteral("票据");
    QString lookUp = QStringLiteral("请先在开票平台查询");
    if (road == InvoiceRoad::PaperVat)
        lookUp = QStringLiteral("请先在开票软件中查询");
    else if (road != InvoiceRoad::EInvoice)
        lookUp = QStringLiteral("请先查看票据是否已经打印");
    QStringList groups;
    if (!issuedNotRecorded.isEmpty())
        groups << QStringLiteral("以下 %1 个交易订单的%2已经开具，但没有记录完整，不要重新开具：\r\n%3")
                      .arg(issuedNotRecorded.size())
                      .arg(bill, names(issuedNotRecorded));
    if (!unknown.isEmpty())
        groups << QStringLiteral("以下 %1 个交易订单无法确定是否已经开具，%2，不要直接重新开具：\r\n%3")
                      .arg(unknown.size())
                      .arg(lookUp, names(unknown));
    if (!notIssued.isEmpty())
        groups << QStringLiteral("以下 %1 个交易订单没有开具：\r\n%2").arg(notIssued.size()).arg(names(notIssued));
    return QStringLiteral("已开具 %1 张，").arg(issued) + groups.join(QStringLiteral("\r\n"));
}
QString DbErrorText(const DbError &error)
{
    return ErrorText(ErrorNumber, error);
}
QString ErrorText(const QString &lead, const std::exception &e)
{
    if (const auto *db = dynamic_cast<const DbError *>(&e)) {
        // The program's own texts (busy, full, connection lost) are said alone, without the driver's number.
        if (db->isPassing())
            return db->description();
        return QStringLiteral("%1: %2 错误描述: %3").arg(lead).arg(db->number()).arg(db->description());
    }
    return QStringLiteral("%1: 0 错误描述: %2").arg(lead, QString::fromUtf8(e.what()));
}
QString VatPrintedNamed(const QString &order, const QString &invoiceNumber)
{
    return QStringLiteral("%1（发票号码：%2）").arg(order, invoiceNumber);
}
QString VatDocumentNamed(const QString &order, const QString &documentNumber)
{
    return documentNumber.isEmpty() ? order : QStringLiteral("%1（开票软件单据 %2）").arg(order, documentNumber);
}
} // namespace InvoicingRunTexts

QList<BuyerOrder> ReadBuyerOrders(const FlexGridModel &buyers)
{
    namespace C = BuyerColumns;
    QList<BuyerOrder> orders;
    for (int r = buyers.FixedRows(); r < buyers.Rows(); ++r) {
        BuyerOrder o;
        o.row = r;
        o.address = buyers.cellText(r, C::Address);
        o.name = buyers.cellText(r, C::Name);
        o.orderNumber = buyers.cellText(r, C::OrderNumber);
        o.mobile = buyers.cellText(r, C::Mobile);
        o.email = buyers.cellText(r, C::Email);
        o.bankAccount = buyers.cellText(r, C::BankAccount);
        o.taxNumber = buyers.cellText(r, C::TaxNumber);
        o.remark = buyers.cellText(r, C::Remark);
        o.account = buyers.cellText(r, buyers.Cols() - 1);
        o.amount = buyers.cellText(r, C::Amount);
        orders << o;
    }
    return orders;
}

RunTally::RunTally(const QList<BuyerOrder> &orders, InvoiceRoad road) : m_road(road)
{
    for (const BuyerOrder &o : orders)
        m_orders << (o.orderNumber.isEmpty() ? QStringLiteral("第%1行").arg(o.row) : o.orderNumber);
    m_ends = QList<OrderEnd>(m_orders.size(), OrderEnd::NotIssued);
    m_named = m_orders;
}

void RunTally::mark(int index, OrderEnd end, const QString &named)
{
    if (index < 0 || index >= m_ends.size())
        return;
    m_ends[index] = end;
    m_named[index] = named.isEmpty() ? m_orders.at(index) : named;
}

void RunTally::markInvoiced(int index)
{
    mark(index, OrderEnd::Invoiced, {});
}

void RunTally::markIssuedNotRecorded(int index, const QString &named, const QString &why)
{
    const QString name = named.isEmpty() ? m_orders.value(index) : named;
    mark(index, OrderEnd::IssuedNotRecorded, why.isEmpty() ? name : name + QStringLiteral("：") + why);
}

void RunTally::markUnknown(int index, const QString &named)
{
    mark(index, OrderEnd::Unknown, named);
}

OrderEnd RunTally::end(int index) const
{
    return m_ends.value(index, OrderEnd::NotIssued);
}

int RunTally::invoicedCount() const
{
    return int(m_ends.count(OrderEnd::Invoiced));
}

QString RunTally::closingMessage(const QString &allDone, const QString &headline) const
{
    QStringList notRecorded, unknown, notIssued;
    for (int i = 0; i < m_ends.size(); ++i) {
        switch (m_ends.at(i)) {
        case OrderEnd::Invoiced: break;
        case OrderEnd::IssuedNotRecorded: notRecorded << m_named.at(i); break;
        case OrderEnd::Unknown: unknown << m_named.at(i); break;
        case OrderEnd::NotIssued: notIssued << m_named.at(i); break;
        }
    }
    if (notRecorded.isEmpty() && unknown.isEmpty() && notIssued.isEmpty())
        return allDone;
    return headline + QStringLiteral("\r\n")
           + InvoicingRunTexts::NotInvoicedSummary(invoicedCount() + int(notRecorded.size()), notRecorded, unknown,
                                                   notIssued, m_road);
}

void PanelDefaults::applyTo(InvoicePanel &panel) const
{
    panel.invoiceDate = invoiceDate;
    panel.issuer = issuer;
    panel.payee = payee;
    panel.officeCode = officeCode;
    panel.issuingDepartment = issuingDepartment;
}

PreparedOrder PrepareOrder(const QSqlDatabase &db, const BuyerOrder &order, const PanelDefaults &defaults,
                           const FeeItemTaxList &taxes, TaxCodes &remembered)
{
    PreparedOrder p;
    p.rows = LoadOrderFeeChargeRows(db, defaults.officeCode, order.orderNumber);
    p.charges = ToInvoiceCharges(p.rows);

    InvoicePanel &panel = p.panel;
    panel.orderNumber = order.orderNumber;
    panel.buyerName = order.name;
    panel.buyerTaxId = order.taxNumber;
    panel.buyerAddressPhone = order.address;
    panel.buyerBankAccount = order.bankAccount;
    panel.remark = order.remark;
    panel.buyerMobile = order.mobile;
    panel.buyerEmail = order.email;
    defaults.applyTo(panel);
    panel.ownerAccountId = order.account;
    for (const InvoiceCharge &c : p.charges) {
        if (panel.receiptDate.isEmpty())
            panel.receiptDate = c.paymentDate;
        if (panel.paymentMethod.isEmpty())
            panel.paymentMethod = c.paymentMethod;
    }
    panel.items = BuildOrderBillItems(p.charges, taxes.lookupFunction(), remembered);
    return p;
}

UnprintedChoice CheckUnprintedChoice(bool typeChosen, bool bookChosen, bool numberChosen, int numbersListed,
                                     int ordersLeft)
{
    if (!typeChosen)
        return UnprintedChoice::NoType;
    if (!bookChosen)
        return UnprintedChoice::NoBook;
    if (!numberChosen)
        return UnprintedChoice::NoNumber;
    if (ordersLeft > numbersListed)
        return UnprintedChoice::TooFewNumbers;
    return UnprintedChoice::Ok;
}

QString UnprintedChoiceMessage(UnprintedChoice choice)
{
    switch (choice) {
    case UnprintedChoice::NoType: return InvoicingRunTexts::ChooseType;
    case UnprintedChoice::NoBook: return InvoicingRunTexts::ChooseBook;
    case UnprintedChoice::NoNumber: return InvoicingRunTexts::ChooseNumber;
    case UnprintedChoice::TooFewNumbers: return InvoicingRunTexts::TooFewNumbers;
    case UnprintedChoice::Ok: break;
    }
    return {};
}

bool IsPaperVatBillType(int itemKind, const QString &typeItem)
{
    return itemKind == int(OnlineBillKind::NumberedType) && !typeItem.trimmed().isEmpty()
           && !typeItem.contains(QStringLiteral("电子发票"));
}

VatInvoiceHandOff BuildVatInvoiceHandOff(const InvoicePanel &panel, const QString &billTypeItem)
{
    VatInvoiceHandOff h;
    h.billType = billTypeItem;
    Money total, tax;
    for (const BillItemLine &line : panel.items.lines()) {
        h.items << QStringList{line.taxItemName,    规格型号处理(line.summary), line.unit, line.quantity,
                               line.unitPriceExTax, line.amountExTax,           line.rate, line.tax,
                               line.taxItemCode};
        total += Money::fromVariant(ValText(line.amount));
        tax += Money::fromVariant(ValText(line.tax));
    }
    h.buyer = {panel.buyerName, panel.buyerTaxId, panel.buyerAddressPhone, panel.buyerBankAccount, panel.remark};
    h.totalsLabel = QStringLiteral("价税合计：%1元     税额：%2元").arg(total.format(2), tax.format(2));
    return h;
}

// ---------------------------------------------------------------------------------------------------------------
// Electronic run

EInvoiceRun::EInvoiceRun(Setup setup, QList<BuyerOrder> orders, QObject *parent)
    : QObject(parent), m_setup(std::move(setup)), m_orders(std::move(orders))
{
    if (!m_setup.guard) {
        m_ownGuard = std::make_unique<InvoiceGuard>(m_setup.db);
        m_setup.guard = m_ownGuard.get();
    }
}

void EInvoiceRun::start()
{
    if (m_running)
        return;
    m_running = true;
    m_lastSucceeded = false;
    m_stopped = false;
    m_pause.invalidate();
    m_index = 0;
    m_stoppedBusy = false;
    m_tally = RunTally(m_orders);
    step();
}

QString EInvoiceRun::closingMessage() const
{
    // Headed by what happened to the order that ended the run: an invoice issued and kept is no failure to look
    // into again, an outcome unknown must be looked up on the platform.
    QString headline = InvoicingRunTexts::EInvoiceNotAll;
    if (m_stopped) {
        switch (m_tally.end(m_index)) {
        case OrderEnd::IssuedNotRecorded: headline = InvoicingRunTexts::EInvoiceIssuedNotRecorded; break;
        case OrderEnd::Unknown: headline = InvoicingRunTexts::EInvoiceUnknown; break;
        default: headline = InvoicingRunTexts::EInvoiceFailed; break;
        }
    }
    return m_tally.closingMessage(InvoicingRunTexts::EInvoiceDone, headline);
}

void EInvoiceRun::skip()
{
    emit orderFinished(m_index, false);
    ++m_index;
    if (m_index >= m_orders.size()) {
        finish(false);
        return;
    }
    QTimer::singleShot(0, this, &EInvoiceRun::step);
}

void EInvoiceRun::step()
{
    if (m_index >= m_orders.size()) {
        finish(false);
        return;
    }
    m_lastSucceeded = false;
    const BuyerOrder &order = m_orders[m_index];
    InvoiceGuard &guard = *m_setup.guard;
    const auto dbError = [](const DbError &e) {
        prompt(InvoicingRunTexts::DbErrorText(e), DbErrorIcon(e, PromptIcon::Information),
               OnlineInvoicingTexts::SystemTitle);
    };
    // Ends the run at this order: it is not invoiced, nor is any after it.
    const auto stop = [this] {
        emit orderFinished(m_index, false);
        finish(true);
    };
    PreparedOrder prepared;
    try {
        prepared = PrepareOrder(m_setup.db, order, m_setup.defaults, m_setup.taxes, m_setup.remembered);
    } catch (const DbError &e) {
        m_stoppedBusy = e.isPassing();
        dbError(e);
        stop();
        return;
    }
    emit orderPrepared(m_index, prepared);
    // An order whose invoice waits to be recorded, or that another workstation is invoicing, is never posted.
    bool repost = false;
    try {
        const OrderGuard state = guard.stateOf(order.orderNumber);
        // An order whose outcome was unknown goes again, on its standing mark, only once the clerk said so.
        repost = state.outcomeUnknown() && m_setup.unknownConfirmed.contains(order.orderNumber);
        if (state.blocksPosting() && !repost) {
            prompt(InvoiceGuardText::LeftOut({InvoiceGuardText::LeftOutNamed(order.orderNumber, state)}),
                   PromptIcon::Information, OnlineInvoicingTexts::SystemTitle);
            skip();
            return;
        }
    } catch (const DbError &e) {
        m_stoppedBusy = e.isPassing();
        prompt(InvoiceGuardText::MarkFailed(order.orderNumber, e.description()),
               DbErrorIcon(e, PromptIcon::Information), OnlineInvoicingTexts::SystemTitle);
        stop();
        return;
    }
    // Marked, then the last look before the post, which cannot be taken back: the order's open charges read again
    // must be those of the panel; otherwise the order is left out (its mark released) and the run goes on.
    const MarkCheck check =
        MarkAndCheckOrder(m_setup.db, m_setup.defaults.officeCode, InvoiceRoad::EInvoice, order.orderNumber,
                          order.account, order.amount, prepared.rows, repost ? &guard : nullptr);
    // The mark goes again when nothing was posted for the order; should that fail it stays, for a clerk to release.
    const auto release = [&] { ReleaseOrRestoreMark(m_setup.db, order.orderNumber, check.retaken); };
    switch (check.result) {
    case MarkCheck::Ready: break;
    case MarkCheck::Taken:
    case MarkCheck::Changed:
        prompt(check.message, PromptIcon::Information, OnlineInvoicingTexts::SystemTitle);
        skip();
        return;
    case MarkCheck::Failed:
        m_stoppedBusy = check.error && check.error->isPassing();
        prompt(check.message,
               check.error ? DbErrorIcon(*check.error, PromptIcon::Information) : PromptIcon::Information,
               OnlineInvoicingTexts::SystemTitle);
        stop();
        return;
    }
    // The answer must have a place where it is kept once it comes: nothing is posted otherwise, and the clerk reads
    // why.
    if (QString why; !guard.canKeep(order.orderNumber, &why)) {
        prompt(why, PromptIcon::Warning, OnlineInvoicingTexts::SystemTitle);
        release();
        stop();
        return;
    }
    // An order without open charges has nothing to invoice: nothing is posted for it.
    if (prepared.charges.isEmpty() || !prepared.hasLines()) {
        prompt(InvoicingRunTexts::NoOpenCharges(order.orderNumber), PromptIcon::Information,
               OnlineInvoicingTexts::SystemTitle);
        release();
        stop();
        return;
    }
    bool mayBeIssued = false;
    const std::optional<EInvoiceResult> issued = 电子发票处理(m_setup.url, prepared.panel, &mayBeIssued);
    if (!issued) {
        // No answer that says what became of the request: the order must be looked up before it is invoiced again,
        // and its mark stays until a clerk has done so.
        if (mayBeIssued) {
            m_tally.markUnknown(m_index);
            try {
                guard.noteUnknownOutcome(order.orderNumber, InvoiceRoad::EInvoice, m_setup.defaults.officeCode);
            } catch (const DbError &) {
                // The mark stays as it is: the order is not posted again until a clerk has looked it up.
            }
        } else {
            release();
        }
        stop();
        return;
    }
    // The invoice exists at the service: it is kept, then recorded with its write-back.
    IssuedInvoice invoice;
    invoice.road = InvoiceRoad::EInvoice;
    invoice.orderNumber = order.orderNumber;
    invoice.bookNumber = issued->FP_DM;
    invoice.billNumber = issued->FP_HM;
    invoice.pdfUrl = issued->PDF_URL;
    invoice.viewUrl = issued->SP_URL;
    invoice.billTypeCode = EInvoiceBillTypeCode(m_setup.billTypeItems);
    invoice.panel = prepared.panel;
    invoice.charges = prepared.charges;
    QString message, why;
    const InvoiceGuard::Kept kept = guard.keepAndRecord(invoice, &message, nullptr, &why);
    switch (kept) {
    case InvoiceGuard::Kept::Recorded:
        // A damaged journal set aside on the way is said.
        if (!message.isEmpty())
            prompt(message, PromptIcon::Warning, OnlineInvoicingTexts::SystemTitle);
        break;
    case InvoiceGuard::Kept::KeptNotRecorded:
    case InvoiceGuard::Kept::KeptRefused:
    case InvoiceGuard::Kept::KeptLasting:
    case InvoiceGuard::Kept::NotKept:
    case InvoiceGuard::Kept::Conflict:
        m_stoppedBusy = kept == InvoiceGuard::Kept::KeptNotRecorded;
        // Issued, never to be issued again: the mark stays and the journal (where it could be written) keeps it. A
        // number on another order's bill (Conflict) is looked up and settled by a finance manager.
        m_tally.markIssuedNotRecorded(m_index, invoice.named(), why);
        prompt(message, PromptIcon::Information, OnlineInvoicingTexts::SystemTitle);
        stop();
        return;
    }
    m_lastSucceeded = true;
    m_tally.markInvoiced(m_index);
    emit orderFinished(m_index, true);
    ++m_index;
    if (m_index >= m_orders.size()) {
        finish(false);
        return;
    }
    // The pause runs from here; a coarse timer may fire early, so the clock decides.
    m_pause.start();
    QTimer::singleShot(qMax(0, m_setup.pauseMs), Qt::PreciseTimer, this, &EInvoiceRun::afterPause);
}

void EInvoiceRun::afterPause()
{
    const qint64 left = m_pause.isValid() ? m_setup.pauseMs - m_pause.elapsed() : 0;
    if (left > 0) {
        QTimer::singleShot(int(left), Qt::PreciseTimer, this, &EInvoiceRun::afterPause);
        return;
    }
    step();
}

void EInvoiceRun::finish(bool stopped)
{
    m_running = false;
    m_stopped = stopped;
    emit finished(m_lastSucceeded);
}
