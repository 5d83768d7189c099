#include "InvoicingForm.h"

#include "Database.h"

QString FrmOnlineInvoicingTexts::NotLoaded(const QString &refusal, const QStringList &what)
{
    return QStringLiteral("%1\r\n以下内容没有载入：%2。\r\n请在数据库空闲后关闭本窗口，再重新打开。")
        .arg(refusal, what.join(QStringLiteral("、")));
}

InvoicePanel CompletedPanel(InvoicePanel panel, const QStringList &texts, const PanelDefaults &defaults,
                            const QString &ownerAccount)
{
    for (size_t i = 0; i < PanelTextFields.size(); ++i)
        panel.*PanelTextFields[i] = texts.value(qsizetype(i));
    defaults.applyTo(panel);
    panel.ownerAccountId = ownerAccount;
    return panel;
}

namespace {

// A refusal that would come again at once for the next statement: the database busy (another workstation holds its
// lock), or the connection to the server lost.
bool passingRefusal(const std::exception &e)
{
    const auto *db = dynamic_cast<const DbError *>(&e);
    return db && (db->isBusy() || db->isConnectionLost());
}

} // namespace

bool LoadingSteps::step(const QString &what, const QString &lead, const std::function<void()> &load, QString *error)
{
    if (!m_refusal.isEmpty()) {
        m_left << what;
        return false;
    }
    try {
        load();
        return true;
    } catch (const std::exception &e) {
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
    const QString said = m_refusal.isEmpty() ? QString() : FrmOnlineInvoicingTexts::NotLoaded(m_refusal, m_left);
    m_refusal.clear();
    m_left.clear();
    return said;
}
