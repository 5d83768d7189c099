/*
 * Builds a finance manager's dialog over the issued invoices that wait to be settled. The combo
 * lists the entries by name. Each change of choice rewrites the label and the two settling buttons
 * for that entry. Command4 sets recordAgain and accepts; Command1 and Command2 set the settle way
 * and accept; Command3 rejects. After the dialog closes, the caller reads chosen(), recordAgain()
 * and way().
 */
#include "FrmSettleIssued.h"

#include "WidgetHelpers.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace W = FrmOnlineInvoicingTexts;

SettleIssuedDialog::SettleIssuedDialog(QList<IssuedInvoice> entries, int shown, QWidget *parent)
    : QDialog(parent), m_entries(std::move(entries))
{
    setObjectName(QStringLiteral("dlg处置发票"));
    setWindowTitle(W::SettleCaption);
    auto *layout = new QVBoxLayout(this);
    auto *head = new QHBoxLayout;
    head->addWidget(new QLabel(QStringLiteral("发票"), this));
    Combo1 = named(new QComboBox(this), QStringLiteral("Combo1"));
    for (const IssuedInvoice &entry : m_entries)
        Combo1->addItem(entry.named());
    head->addWidget(Combo1, 1);
    layout->addLayout(head);
    Label1 = named(new QLabel(this), QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    Label1->setMinimumWidth(480);
    layout->addWidget(Label1, 1);
    auto *buttons = new QHBoxLayout;
    Command4 = named(new QPushButton(W::RecordAgainCaption, this), QStringLiteral("Command4"));
    buttons->addWidget(Command4);
    Command1 = named(new QPushButton(this), QStringLiteral("Command1"));
    Command2 = named(new QPushButton(this), QStringLiteral("Command2"));
    Command3 = named(new QPushButton(QStringLiteral("关闭"), this), QStringLiteral("Command3"));
    buttons->addWidget(Command1);
    buttons->addWidget(Command2);
    buttons->addStretch(1);
    buttons->addWidget(Command3);
    layout->addLayout(buttons);
    // Nothing is settled by a key pressed by habit: no button is the default.
    for (QPushButton *b : {Command4, Command1, Command2, Command3})
        b->setAutoDefault(false);
    connect(Combo1, &QComboBox::currentIndexChanged, this, [this] { showEntry(); });
    connect(Command4, &QPushButton::clicked, this, [this] {
        m_recordAgain = true;
        accept();
    });
    connect(Command1, &QPushButton::clicked, this, [this] {
        m_way = SettleWay::VoidedOnPlatform;
        accept();
    });
    connect(Command2, &QPushButton::clicked, this, [this] {
        m_way = SettleWay::RecordedByHand;
        accept();
    });
    connect(Command3, &QPushButton::clicked, this, &QDialog::reject);
    // The requested entry is clamped into the list: with 3 entries, shown 5 becomes index 2 and
    // shown -1 becomes 0.
    Combo1->setCurrentIndex(qBound(0, shown, int(m_entries.size()) - 1));
    // Called directly because filling the combo already made index 0 current, so setting 0 again
    // emits no change signal.
    showEntry();
}

int SettleIssuedDialog::chosen() const
{
    return Combo1->currentIndex();
}

void SettleIssuedDialog::showEntry()
{
    const int i = chosen();
    // An empty combo gives index -1, and then nothing is shown.
    if (i < 0 || i >= m_entries.size())
        return;
    const IssuedInvoice &entry = m_entries[i];
    Label1->setText(InvoiceGuardText::WaitingDetail(entry) + QStringLiteral("\r\n") + W::RecordAgainHint);
    // The captions depend on the entry's road, so they are set per entry and not once in the
    // constructor.
    Command1->setText(SettleWayText(SettleWay::VoidedOnPlatform, entry.road));
    Command2->setText(SettleWayText(SettleWay::RecordedByHand, entry.road));
}
