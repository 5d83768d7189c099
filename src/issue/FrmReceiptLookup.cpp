#include "FrmReceiptLookup.h"

#include "Prompter.h"
#include "ReceiptLookup.h"
#include "Session.h"
#include "WidgetHelpers.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

ReceiptLookupPanel::ReceiptLookupPanel(QWidget *parent) : QGroupBox(QStringLiteral("票据查询"), parent)
{
    setObjectName(QStringLiteral("Frame2"));
    Frame3 = named(new QGroupBox(QStringLiteral("查询方式："), this), QStringLiteral("Frame3"));
    Option2 = named(new QRadioButton(QStringLiteral("按票据查询"), Frame3), QStringLiteral("Option2"));
    Option3 = named(new QRadioButton(QStringLiteral("按票据本查询"), Frame3), QStringLiteral("Option3"));
    auto *modes = new QVBoxLayout(Frame3);
    modes->addWidget(Option2);
    modes->addWidget(Option3);

    Label6 = named(new QLabel(QStringLiteral("票据编号"), this), QStringLiteral("Label6"));
    // Wide enough for either caption, so that the box does not move when the mode changes.
    Label6->setMinimumWidth(Label6->fontMetrics().horizontalAdvance(QStringLiteral("票据簿编号")) + 4);
    Text4 = named(new QLineEdit(this), QStringLiteral("Text4"));
    Text4->setMinimumWidth(160);
    Text4->installEventFilter(this);
    Command10 = named(new QPushButton(QStringLiteral("查询确定"), this), QStringLiteral("Command10"));
    Command11 = named(new QPushButton(QStringLiteral("关闭"), this), QStringLiteral("Command11"));
    auto *number = new QGridLayout;
    number->addWidget(Label6, 0, 0);
    number->addWidget(Text4, 0, 1, 1, 2);
    number->addWidget(Command10, 1, 1);
    number->addWidget(Command11, 1, 2);

    Frame4 = named(new QGroupBox(QStringLiteral("领用信息显示"), this), QStringLiteral("Frame4"));
    Label7 = named(new QLabel(Frame4), QStringLiteral("Label7"));
    Label8 = named(new QLabel(Frame4), QStringLiteral("Label8"));
    Label9 = named(new QLabel(Frame4), QStringLiteral("Label9"));
    auto *results = new QGridLayout(Frame4);
    results->addWidget(new QLabel(QStringLiteral("领用部门："), Frame4), 0, 0);
    results->addWidget(Label7, 0, 1);
    results->addWidget(new QLabel(QStringLiteral("领用人："), Frame4), 0, 2);
    results->addWidget(Label8, 0, 3);
    results->addWidget(new QLabel(QStringLiteral("领用时间："), Frame4), 1, 0);
    results->addWidget(Label9, 1, 1);
    results->setColumnStretch(1, 2);
    results->setColumnStretch(3, 1);
    for (QLabel *l : {Label7, Label8, Label9})
        l->setMinimumWidth(120);

    // Side by side, so that the panel needs no more height than the issue panel it covers.
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(Frame3);
    layout->addLayout(number);
    layout->addWidget(Frame4, 1);
    // Drawn over the issue panel: its own background, never see-through.
    setAutoFillBackground(true);

    connect(Option2, &QRadioButton::clicked, this, [this] { Option2_Click(); });
    connect(Option3, &QRadioButton::clicked, this, [this] { Option3_Click(); });
    connect(Command10, &QPushButton::clicked, this, [this] { Command10_Click(); });
    connect(Command11, &QPushButton::clicked, this, [this] { Command11_Click(); });
    connect(Text4, &QLineEdit::returnPressed, this, [this] { Command10_Click(); });
    hide();
}

void ReceiptLookupPanel::Command9_Click(QWidget *issuePanel)
{
    if (auto *stack = qobject_cast<QStackedWidget *>(parentWidget())) {
        // The issue panel and the lookup share one place in the window's layout: the lookup takes it.
        stack->setCurrentWidget(this);
    } else if (issuePanel) {
        const QPoint at = parentWidget() ? issuePanel->mapTo(parentWidget(), QPoint(0, 0)) : issuePanel->pos();
        setGeometry(QRect(at, issuePanel->size()));
    }
    show();
    raise();
    Option2->setChecked(true);
    Option2_Click();
    Label6->setText(QStringLiteral("票据编号"));
    Text4->clear();
    Label7->clear();
    Label8->clear();
    Label9->clear();
}

void ReceiptLookupPanel::Command11_Click()
{
    if (auto *stack = qobject_cast<QStackedWidget *>(parentWidget())) {
        for (int i = 0; i < stack->count(); ++i)
            if (stack->widget(i) != this) {
                stack->setCurrentIndex(i);
                return;
            }
    }
    hide();
}

void ReceiptLookupPanel::Option2_Click()
{
    Label6->setText(QStringLiteral("票据编号"));
    Text4->selectAll();
    Text4->setFocus();
}

void ReceiptLookupPanel::Option3_Click()
{
    Label6->setText(QStringLiteral("票据簿编号"));
    Text4->selectAll();
    Text4->setFocus();
}

void ReceiptLookupPanel::Text4_GotFocus()
{
    // After the click that gave the focus has placed the cursor, so that typing replaces the whole number.
    QTimer::singleShot(0, Text4, &QLineEdit::selectAll);
    Text4->selectAll();
}

bool ReceiptLookupPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Text4 && event->type() == QEvent::FocusIn)
        Text4_GotFocus();
    return QGroupBox::eventFilter(watched, event);
}

void ReceiptLookupPanel::Command10_Click()
{
    const QString number = Text4->text();
    if (number.isEmpty())
        return;
    const std::optional<qint64> group = groupId ? groupId() : std::nullopt;
    std::optional<ReceiptLookupResult> found;
    if (group) {
        try {
            found = LookupReceipt(sharedDb(), Option3->isChecked() ? ReceiptLookupMode::Book : ReceiptLookupMode::Bill,
                                  number, *group);
        } catch (const DbError &e) {
            prompt(e.description(), PromptIcon::Critical, QStringLiteral("系统提示"), PromptButtons::Ok, this);
            return;
        }
    }
    Label7->setText(found ? found->departmentName : QString());
    Label8->setText(found ? found->recipientName : QString());
    Label9->setText(found ? ReceiptDateText(found->issueDate) : QString());
}
