/*
 * Collects the inputs for generating many bill books in one run and passes them to the
 * BatchGeneration functions. The constructor builds and wires the controls. On the first show,
 * Form_Activate reads the group id from Frame1's Tag. It fills Combo1 with the bill types, keeping
 * m_types in step with Combo1's items, and fills Combo2 with the group's machines. Picking a type
 * fills the count per book and a proposed first serial, and changing the book count recomputes the
 * last bill number. Command2 gathers the fields through CurrentInput and runs Check through
 * 票据编号核对; only when Check raises no refusal does it call Generate, whose callback drives the
 * progress bar.
 */
#include "FrmBatchGeneration.h"

#include "DateEntry.h"
#include "Prompter.h"
#include "Session.h"
#include "WidgetHelpers.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>

using namespace BatchGeneration;

namespace {

// The first item of Combo2, meaning no machine. CurrentInput treats index 0 as no machine, so this
// entry must stay at index 0.
const QString kNoMachine = QStringLiteral("[无]");

} // namespace

FrmBatchGeneration::FrmBatchGeneration(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frm批量生成票据"));
    setWindowTitle(QStringLiteral("批量生成票据"));
    setModal(true);

    auto *outer = new QVBoxLayout(this);
    Frame1 = named(new QFrame(this), "Frame1");
    outer->addWidget(Frame1);
    auto *grid = new QGridLayout(Frame1);

    // These caption labels get no object name, so only the named controls can be found by name.
    auto label = [this](const QString &text) { return new QLabel(text, Frame1); };

    Combo1 = named(new QComboBox(Frame1), "Combo1");
    Combo2 = named(new QComboBox(Frame1), "Combo2");
    grid->addWidget(label(QStringLiteral("票据类型")), 0, 0);
    grid->addWidget(Combo1, 0, 1, 1, 3);
    grid->addWidget(label(QStringLiteral("税控机")), 0, 4);
    grid->addWidget(Combo2, 0, 5);

    Text6 = named(new QLineEdit(Frame1), "Text6");
    grid->addWidget(label(QStringLiteral("票据本编号字")), 1, 0);
    grid->addWidget(Text6, 1, 1, 1, 3);

    Option1[0] = named(new QRadioButton(QStringLiteral("按流水号生成"), Frame1), "Option1_0");
    Option1[1] = named(new QRadioButton(QStringLiteral("按每本首张票据编号为编号"), Frame1), "Option1_1");
    // The group makes the two rule buttons exclusive. Neither button is checked at the start, so
    // CurrentInput yields Rule::None until the user picks one.
    auto *rules = new QButtonGroup(this);
    rules->addButton(Option1[0], 0);
    rules->addButton(Option1[1], 1);
    grid->addWidget(label(QStringLiteral("票据本编号规则")), 2, 0);
    grid->addWidget(Option1[0], 2, 1, 1, 2);
    grid->addWidget(Option1[1], 2, 3, 1, 3);

    Label1[0] = named(new QLabel(QStringLiteral("票据本起始编号"), Frame1), "Label1_0");
    Label1[1] = named(new QLabel(QStringLiteral("格式"), Frame1), "Label1_1");
    Text1[0] = named(new QLineEdit(Frame1), "Text1_0");
    // This starts as the default serial mask and is passed unchanged as serialMask.
    Text1[1] = named(new QLineEdit(QStringLiteral("00000000"), Frame1), "Text1_1");
    Text2 = named(new QLineEdit(Frame1), "Text2");
    grid->addWidget(Label1[0], 3, 0);
    grid->addWidget(Text1[0], 3, 1);
    grid->addWidget(Label1[1], 3, 2);
    grid->addWidget(Text1[1], 3, 3);
    grid->addWidget(label(QStringLiteral("每本份数")), 3, 4);
    grid->addWidget(Text2, 3, 5);

    Text4 = named(new QLineEdit(Frame1), "Text4");
    Text5 = named(new QLineEdit(Frame1), "Text5");
    grid->addWidget(label(QStringLiteral("票据起始号码")), 4, 0);
    grid->addWidget(Text4, 4, 1, 1, 3);
    grid->addWidget(label(QStringLiteral("本数")), 4, 4);
    grid->addWidget(Text5, 4, 5);

    Text3 = named(new QLineEdit(Frame1), "Text3");
    dtDate = named(new QDateEdit(Frame1), "dtDate");
    MakeDateTypeable(dtDate);
    dtDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    dtDate->setCalendarPopup(true);
    grid->addWidget(label(QStringLiteral("票据终止号码")), 5, 0);
    grid->addWidget(Text3, 5, 1, 1, 3);
    grid->addWidget(label(QStringLiteral("入库时间")), 5, 4);
    grid->addWidget(dtDate, 5, 5);

    auto *note1 =
        new QLabel(QStringLiteral("说明：如票选择按流水号生成，系统将按输入的票据本起始编号开始逐一编号。"), Frame1);
    auto *note2 =
        new QLabel(QStringLiteral("如果选择按每本首张票据编号为票据本编号，系统会自动用首张编号来编号"), Frame1);
    grid->addWidget(note1, 6, 0, 1, 6);
    grid->addWidget(note2, 7, 0, 1, 6);

    Label2 = named(new QLabel(QStringLiteral("进度："), this), "Label2");
    ProgressBar1 = named(new QProgressBar(this), "ProgressBar1");
    // A range of 0..1 at value 0 shows an empty bar until Command2_Click sets the maximum to the
    // book count.
    ProgressBar1->setRange(0, 1);
    ProgressBar1->setValue(0);
    outer->addWidget(Label2);
    outer->addWidget(ProgressBar1);

    auto *buttons = new QHBoxLayout;
    Command2 = named(new QPushButton(QStringLiteral("确定"), this), "Command2");
    Command4 = named(new QPushButton(QStringLiteral("取消"), this), "Command4");
    // With autoDefault off on both buttons, pressing Enter in a field does not start a generation
    // or close the window.
    Command2->setAutoDefault(false);
    Command4->setAutoDefault(false);
    buttons->addStretch();
    buttons->addWidget(Command2);
    buttons->addWidget(Command4);
    outer->addLayout(buttons);

    // currentIndexChanged also fires for changes made in code. The -1 guard skips the clear, and
    // Form_Activate blocks signals while it fills the list, so only a real pick reaches
    // Combo1_Click.
    connect(Combo1, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            Combo1_Click();
    });
    // clicked, unlike toggled, fires only on user clicks, so the enabled state changes only when
    // the user picks a rule.
    connect(Option1[0], &QRadioButton::clicked, this, [this] { Option1_Click(0); });
    connect(Option1[1], &QRadioButton::clicked, this, [this] { Option1_Click(1); });
    // textChanged fires on every keystroke and on setText, so Text3 follows Text5 as it is typed.
    connect(Text5, &QLineEdit::textChanged, this, &FrmBatchGeneration::Text5_Change);
    connect(Command2, &QPushButton::clicked, this, &FrmBatchGeneration::Command2_Click);
    connect(Command4, &QPushButton::clicked, this, &FrmBatchGeneration::Command4_Click);

    // This runs in the constructor, before the opener has set Frame1's Tag, so everything that
    // depends on the group waits for Form_Activate.
    Form_Load();
}

void FrmBatchGeneration::Form_Load()
{
    dtDate->setDate(QDate::currentDate());
}

void FrmBatchGeneration::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Later shows after a hide keep the lists and the typed entries, because Form_Activate runs
    // only once.
    if (!m_activated) {
        m_activated = true;
        Form_Activate();
    }
}

void FrmBatchGeneration::Form_Activate()
{
    // An empty or non-numeric Tag leaves ok false. The type list then stays empty and Combo2 holds
    // only the no-machine entry.
    管理人ID = Frame1->property("Tag").toString();
    bool ok = false;
    const qint64 group = 管理人ID.trimmed().toLongLong(&ok);

    {
        const QSignalBlocker block(Combo1);
        Combo1->clear();
        m_types.clear();
    }
    Combo2->clear();
    Combo2->addItem(kNoMachine);
    Combo2->setCurrentIndex(0);
    if (!ok)
        return;
    try {
        const QSqlDatabase db = sharedDb();
        const QList<CombinedBillType> types = LoadCombinedBillTypes(db, group);
        {
            const QSignalBlocker block(Combo1);
            for (const CombinedBillType &t : types) {
                // The item data (1 or 0) carries the tax-control flag, and CurrentInput reads it
                // back over the type's own field.
                Combo1->addItem(t.name, t.taxControl ? 1 : 0);
                m_types.append(t);
            }
            Combo1->setCurrentIndex(-1); // nothing chosen until the user picks a type
        }
        // Only machines valid at this moment are listed, after the no-machine entry.
        for (const TaxControlMachine &m : LoadValidMachinesForGroup(db, group, QDateTime::currentDateTime()))
            Combo2->addItem(m.code);
        Combo2->setCurrentIndex(0);
    } catch (const DbError &e) {
        prompt(NumberedDbErrorText(e), DbErrorIcon(e, PromptIcon::Information), {}, PromptButtons::Ok, this);
    }
}

void FrmBatchGeneration::Combo1_Click()
{
    const int index = Combo1->currentIndex();
    // This guards the parallel lookup in m_types against -1 and against any mismatch with Combo1's
    // items.
    if (index < 0 || index >= m_types.size())
        return;
    // The count per book is the chosen type's default and can be edited afterwards.
    Text2->setText(QString::number(m_types.at(index).defaultCount));
    try {
        // The proposed serial is read from the database alone and does not depend on the chosen
        // type.
        Text1[0]->setText(ProposedFirstSerial(sharedDb()));
    } catch (const DbError &e) {
        prompt(NumberedDbErrorText(e), DbErrorIcon(e, PromptIcon::Information), {}, PromptButtons::Ok, this);
    }
    Text4->setFocus();
}

void FrmBatchGeneration::Option1_Click(int index)
{
    // Index 0 is the serial rule. The other rule greys out the serial start and mask, but their
    // text is still passed on by CurrentInput.
    const bool serial = index == 0;
    Label1[0]->setEnabled(serial);
    Label1[1]->setEnabled(serial);
    Text1[0]->setEnabled(serial);
    Text1[1]->setEnabled(serial);
}

void FrmBatchGeneration::Text5_Change()
{
    // Without a first bill number, Text3 keeps its old value. Editing Text2 or Text4 later does
    // not recompute it until Text5 changes again.
    if (Text4->text().trimmed().isEmpty())
        return;
    Text3->setText(LastBillNumber(Text2->text(), Text4->text(), Text5->text()));
}

Input FrmBatchGeneration::CurrentInput() const
{
    Input in;
    // The group id is parsed without a check, so a non-numeric Tag gives 0 here.
    in.managerGroupId = 管理人ID.trimmed().toLongLong();
    const int index = Combo1->currentIndex();
    if (index >= 0 && index < m_types.size()) {
        in.type = m_types.at(index);
        // The item data decides whether the type needs a machine.
        in.type->taxControl = Combo1->itemData(index).toInt() != 0;
    }
    // Index 0 is kNoMachine, so in.machine stays unset unless a real machine code is chosen.
    if (Combo2->currentIndex() > 0)
        in.machine = Combo2->currentText();
    in.prefix = Text6->text();
    in.rule = Option1[0]->isChecked() ? Rule::Serial : Option1[1]->isChecked() ? Rule::FirstBillNumber : Rule::None;
    in.firstSerial = Text1[0]->text();
    in.serialMask = Text1[1]->text();
    in.billsPerBook = Text2->text();
    in.firstBillNumber = Text4->text();
    in.bookCount = Text5->text();
    in.lastBillNumber = Text3->text();
    in.stockInDate = dtDate->date();
    return in;
}

void FrmBatchGeneration::setFocusTo(Focus focus)
{
    QWidget *target = nullptr;
    // Focus::Unchanged leaves the focus where it is.
    switch (focus) {
    case Focus::Combo1: target = Combo1; break;
    case Focus::Combo2: target = Combo2; break;
    case Focus::Text2: target = Text2; break;
    case Focus::Text3: target = Text3; break;
    case Focus::Text4: target = Text4; break;
    case Focus::Text5: target = Text5; break;
    case Focus::Unchanged: break;
    }
    if (target)
        target->setFocus();
}

void FrmBatchGeneration::showRefusal(const Refusal &refusal)
{
    // The information flag picks the icon; the other branch shows no icon and an empty title.
    if (refusal.information)
        prompt(refusal.message, PromptIcon::Information, {}, PromptButtons::Ok, this);
    else
        prompt(refusal.message, PromptIcon::None, QString(), PromptButtons::Ok, this);
    setFocusTo(refusal.focus);
}

bool FrmBatchGeneration::票据编号核对()
{
    std::optional<Refusal> refusal;
    try {
        // A database error is turned into an information refusal that does not move the focus.
        refusal = Check(sharedDb(), CurrentInput());
    } catch (const DbError &e) {
        refusal = Refusal{NumberedDbErrorText(e), true, Focus::Unchanged};
    }
    // The return value is inverted: false means the checks passed and generation may start.
    if (!refusal)
        return false;
    showRefusal(*refusal);
    return true;
}

void FrmBatchGeneration::Command2_Click()
{
    if (票据编号核对())
        return;
    const Input in = CurrentInput();
    std::optional<Refusal> failure;
    {
        WaitCursor wait;
        // The book count text sets the bar's maximum; for example "5" gives 0..5, and the callback
        // reports books 1 to 5.
        const int count = int(in.bookCount.trimmed().toLongLong());
        ProgressBar1->setMaximum(count);
        ProgressBar1->setMinimum(0);
        ProgressBar1->setValue(0);
        Label2->setText(QStringLiteral("进度："));
        // repaint paints at once instead of queuing a paint, because control stays inside Generate
        // until the run ends.
        Label2->repaint();
        // The label and the bar change for every book; they are painted at most every 50 ms, so that painting
        // does not slow a long run down.
        QElapsedTimer sincePaint;
        sincePaint.start();
        failure = Generate(sharedDb(), in, [&](int book, int total) {
            Label2->setText(ProgressText(in.bookCount, book));
            ProgressBar1->setValue(book);
            // The first and the last book are always painted. For example, with 1000 books at 10
            // ms each, the bar is painted at book 1, then about every fifth book, and at book
            // 1000.
            if (book == 1 || book == total || sincePaint.elapsed() >= 50) {
                Label2->repaint();
                ProgressBar1->repaint();
                sincePaint.restart();
            }
        });
        // On success the bar is set to full whatever the last callback left, which also covers a
        // run that reported no books.
        if (!failure) {
            ProgressBar1->setValue(ProgressBar1->maximum());
            Label2->setText(QStringLiteral("票据已生成！"));
        } else {
            ProgressBar1->setValue(0);
            Label2->setText(QStringLiteral("进度："));
        }
    }
    // WaitCursor is released before any message appears, so the prompt shows with the normal
    // cursor.
    if (failure) {
        showRefusal(*failure);
        return;
    }
    // After success the dialog stays open for another run.
    prompt(QStringLiteral("票据生成完毕！"), PromptIcon::None, QStringLiteral("提示"), PromptButtons::Ok, this);
}

void FrmBatchGeneration::Command4_Click()
{
    // reject closes the modal dialog and returns nothing to the opener.
    reject();
}
