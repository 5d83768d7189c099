#pragma once
// The online invoicing window's own rules without widgets: its loading, list after list, that stops at the first
// refusal that would come again at once, and the invoice panel's text boxes as fields of the order's panel.

#include "InvoiceLines.h"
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

// The panel as the clerk completed it: the prepared `panel` with the boxes' `texts` (in PanelTextFields' order),
// what every order's panel shares and the owner account the order pane holds.
InvoicePanel CompletedPanel(InvoicePanel panel, const QStringList &texts, const PanelDefaults &defaults,
                            const QString &ownerAccount);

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
