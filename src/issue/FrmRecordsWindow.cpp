#include "FrmRecordsWindow.h"

#include "DateEntry.h"
#include "FlexGridView.h"
#include "MdiWorkArea.h"
#include "PrinterSurface.h"
#include "Prompter.h"
#include "Session.h"
#include "WidgetHelpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QVBoxLayout>

namespace {
const QString kTitle = QStringLiteral("系统提示");
}

ListPreviewWindow::ListPreviewWindow(const QString &name, const QString &title, QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(name);
    setWindowTitle(title);
    auto *scroll = new QScrollArea(this);
    Picture2 = named(new PrintPreviewCanvas, QStringLiteral("Picture2"));
    scroll->setWidget(Picture2);
    scroll->setBackgroundRole(QPalette::Dark);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    resize(820, 640);
}

void ListPreviewWindow::showList(const std::function<void(PrintSurface &)> &draw, const QString &tag)
{
    // An A4 page less its margins, growing downwards so that the whole list stands on one sheet.
    ImageSurface surface(QSizeF(10772, 15704), 96.0, true);
    draw(surface);
    Picture2->setPages(surface);
    Picture2->resize(Picture2->sizeHint());
    show();
    raise();
    activateWindow();
    Tag = tag;
}

// ---------------------------------------------------------------------------------------------------------------

RecordsWindow::RecordsWindow(const Texts &texts, QWidget *parent) : WorkingWindow(parent), m_texts(texts)
{
    setObjectName(texts.name);
    setWindowTitle(texts.caption);
    const QString labels[4] = {texts.records, texts.from, QStringLiteral("到"), texts.details};
    for (int i = 0; i < 4; ++i)
        Label1[i] = named(new QLabel(labels[i], this), QStringLiteral("Label1_%1").arg(i));
    MSFlexGrid1 = named(new FlexGridView(this), QStringLiteral("MSFlexGrid1"));
    MSFlexGrid2 = named(new FlexGridView(this), QStringLiteral("MSFlexGrid2"));

    Picture2 = named(new QWidget(this), QStringLiteral("Picture2"));
    for (int i = 0; i < 2; ++i) {
        m_dates[i] = named(new QDateEdit(Picture2), texts.datePrefix + QString::number(i));
        MakeDateTypeable(m_dates[i]);
        m_dates[i]->setCalendarPopup(true);
        m_dates[i]->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    }
    Command1 = named(new QPushButton(QStringLiteral("刷新列表"), Picture2), QStringLiteral("Command1"));
    Check1 = named(new QCheckBox(QStringLiteral("选择部门"), Picture2), QStringLiteral("Check1"));
    LabelGroup = named(new QLabel(texts.group, Picture2), QStringLiteral("LabelGroup"));
    m_groups = named(new QComboBox(Picture2), texts.groupList);
    m_groups->setMinimumContentsLength(10);
    auto *query = new QVBoxLayout(Picture2);
    query->setContentsMargins(0, 0, 0, 0);
    m_dateRow = new QHBoxLayout;
    for (QWidget *w : {static_cast<QWidget *>(Label1[1]), static_cast<QWidget *>(m_dates[0]),
                       static_cast<QWidget *>(Label1[2]), static_cast<QWidget *>(m_dates[1])})
        m_dateRow->addWidget(w);
    m_departmentRow = new QHBoxLayout;
    for (QWidget *w :
         {static_cast<QWidget *>(LabelGroup), static_cast<QWidget *>(m_groups), static_cast<QWidget *>(Check1)})
        m_departmentRow->addWidget(w);
    query->addLayout(m_dateRow);
    query->addLayout(m_departmentRow);

    Picture1 = named(new QWidget(this), QStringLiteral("Picture1"));
    Command3 = named(new QPushButton(QStringLiteral("退出"), Picture1), QStringLiteral("Command3"));
    m_buttonRow = new QHBoxLayout(Picture1);
    m_buttonRow->setContentsMargins(0, 0, 0, 0);
    StatusBar2 = MakeStatusBar(this, QStringLiteral("StatusBar2"), 6, QStringLiteral("StatusBar2_Panel"),
                               [](int n) { return n % 2 == 0 ? 1 : 0; });

    auto *left = new QVBoxLayout;
    left->addWidget(Label1[0]);
    left->addWidget(MSFlexGrid1, 1);
    left->addWidget(Picture2);
    auto *right = new QVBoxLayout;
    right->addWidget(Label1[3]);
    right->addWidget(MSFlexGrid2, 1);
    auto *grids = new QHBoxLayout;
    grids->addLayout(left, 2);
    grids->addLayout(right, 3);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(3, 3, 3, 0);
    outer->addLayout(grids, 1);
    if (texts.buttonsUnderDetails)
        right->addWidget(Picture1, 0, Qt::AlignHCenter);
    else
        outer->addWidget(Picture1);
    outer->addWidget(StatusBar2);

    connect(m_groups, &QComboBox::activated, this, [this] { groupClicked(); });
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(MSFlexGrid1, &FlexGridView::Click, this, [this] { MSFlexGrid1_Click(); });
    // The books always belong to the current record, also when the keyboard moves the current row.
    connect(MSFlexGrid1->grid(), &FlexGridModel::cursorChanged, this, [this] {
        const FlexGridModel &g = *MSFlexGrid1->grid();
        if (m_chosenRow >= 0 && g.Row() >= g.FixedRows() && g.Row() != m_chosenRow)
            MSFlexGrid1_Click();
    });
    connect(Command3, &QPushButton::clicked, this, [this] { Command3_Click(); });
}

void RecordsWindow::set管理人ID(qint64 groupId)
{
    const bool changed = m_groupId != groupId;
    m_groupId = groupId;
    if (!m_loaded)
        return; // the loading keeps it
    // A group handed over may be one this post does not list (its membership ended meanwhile).
    SelectComboData(m_groups, groupId, [&] { return LoadManagerGroup(sharedDb(), groupId).shown(); });
    if (changed || m_texts.sameGroupReloads)
        loadDepartments();
}

void RecordsWindow::setHandedOverDepartment(const QString &departmentCode)
{
    MSFlexGrid1->setTag(departmentCode);
}

void RecordsWindow::loadGroups()
{
    ShowLoginInPanels(StatusBar2, QStringLiteral("StatusBar2_Panel"));
    const int year = QDate::currentDate().year();
    m_dates[0]->setDate(QDate(year, 1, 1));
    m_dates[1]->setDate(QDate(year, 12, 31));
    for (FlexGridView *g : {MSFlexGrid1, MSFlexGrid2})
        for (int c = 0; c < g->grid()->Cols(); ++c)
            g->grid()->setFixedAlignment(c, flexAlignCenterCenter);
    m_groups->clear();
    for (const ManagerGroup &g : LoadManagerGroups(sharedDb(), session().loginContext.LoginPostCode, m_texts.right))
        m_groups->addItem(g.shown(), g.id);
    if (m_groupId)
        SelectComboData(m_groups, *m_groupId, [&] { return LoadManagerGroup(sharedDb(), *m_groupId).shown(); });
    else if (m_groups->count() > 0)
        m_groupId = m_groups->itemData(0).toLongLong();
}

void RecordsWindow::groupClicked()
{
    if (m_groups->currentIndex() < 0)
        return;
    const qint64 chosen = m_groups->currentData().toLongLong();
    if (m_groupId == chosen)
        return;
    m_groupId = chosen;
    if (readOrTell([this] { loadDepartments(); }))
        Command1_Click();
}

std::optional<RecordListFilter> RecordsWindow::chosenFilter(bool departmentChosen, const QString &departmentCode)
{
    if (Check1->isChecked() && !departmentChosen) {
        prompt(QStringLiteral("请选择部门"), PromptIcon::None, QString(), PromptButtons::Ok, this);
        return std::nullopt;
    }
    if (RefuseReversedDateRange(m_dates[0]->date(), m_dates[1]->date(), this))
        return std::nullopt;
    return RecordListFilter{m_groupId.value_or(0), m_dates[0]->date(), m_dates[1]->date(),
                            Check1->isChecked() ? departmentCode : QString(), MSFlexGrid1->grid()};
}

bool RecordsWindow::readOrTell(const std::function<void()> &read)
{
    try {
        read();
        return true;
    } catch (const DbError &e) {
        reportDbError(e);
        return false;
    }
}

void RecordsWindow::reportDbError(const DbError &e)
{
    prompt(e.description(), PromptIcon::Critical, kTitle, PromptButtons::Ok, this);
}

std::unique_ptr<PrintSurface> RecordsWindow::printer(const QString &documentName) const
{
    return createPrinterSurface ? createPrinterSurface() : std::make_unique<PrinterSurface>(documentName);
}

void RecordsWindow::showPreview(const QString &name, const QString &title,
                                const std::function<void(PrintSurface &)> &draw)
{
    if (!m_preview)
        m_preview = new ListPreviewWindow(name, title, this);
    m_preview->showList(draw, m_texts.caption);
}

void RecordsWindow::Command3_Click()
{
    CloseWindowFrame(this);
}

RecordsWindow *OpenRecordsWindow(RecordsWindow *open, const std::function<RecordsWindow *()> &make,
                                 const std::function<void(RecordsWindow &, bool created)> &handOver)
{
    RecordsWindow *window = open;
    QMdiSubWindow *sub = window ? qobject_cast<QMdiSubWindow *>(window->parentWidget()) : nullptr;
    const bool created = !window;
    try {
        if (window) {
            handOver(*window, false);
        } else {
            window = make();
            window->setAttribute(Qt::WA_DeleteOnClose);
            handOver(*window, true);
            sub = AddToWorkArea(window);
            // Loaded before it is shown: its first activation finds what was handed over.
            window->Form_Load();
        }
    } catch (const DbError &e) {
        prompt(QStringLiteral("打开窗口“") + window->windowTitle() + QStringLiteral("”失败：") + e.description(),
               PromptIcon::Critical, kTitle);
        (sub ? static_cast<QWidget *>(sub) : window)->close();
        return nullptr;
    }
    if (created)
        ShowInWorkArea(sub);
    BringWindowToFront(window);
    return window;
}
