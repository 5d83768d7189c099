#include "FrmDailyReceipts.h"
#include "MdiWorkArea.h"

#include "DailyReceipts.h"
#include "DateEntry.h"
#include "FlexGridView.h"
#include "FrmToExcel.h"
#include "GridHelpers.h"
#include "GridPrint.h"
#include "PrinterSurface.h"
#include "Prompter.h"
#include "ReportLists.h"
#include "Session.h"
#include "WidgetHelpers.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The fee item panel's width: 3375 twips, wider where an item needs it.
constexpr int kItemPanelWidth = 225;

constexpr int kKeyRole = Qt::UserRole;

} // namespace

FrmDailyReceipts::FrmDailyReceipts(QWidget *parent) : WorkingWindow(parent)
{
    setObjectName(QStringLiteral("frm收款日报表"));
    setWindowTitle(kReceiptsWindowCaption);

    static const char *const labels[7] = {"收款日期", "至", "收费项目", "收款方式", "收款人", "统计范围", "管理处"};
    for (int i = 0; i < 7; ++i)
        Label1[i] = named(new QLabel(QString::fromUtf8(labels[i])), QStringLiteral("Label1_%1").arg(i));

    // The filter row.
    Picture1[0] = named(new QWidget(this), QStringLiteral("Picture1_0"));
    Combo1 = named(new QComboBox, QStringLiteral("Combo1"));
    DTPicker1 = named(new QDateEdit, QStringLiteral("DTPicker1"));
    DTPicker2 = named(new QDateEdit, QStringLiteral("DTPicker2"));
    for (QDateEdit *p : {DTPicker1, DTPicker2}) {
        p->setCalendarPopup(true);
        p->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        MakeDateTypeable(p);
    }
    Combo2 = named(new QComboBox, QStringLiteral("Combo2"));
    Combo3 = named(new QComboBox, QStringLiteral("Combo3"));
    Combo4 = named(new QComboBox, QStringLiteral("Combo4"));
    const struct {
        QComboBox *box;
        int chars;
    } combos[] = {{Combo1, 12}, {Combo2, 6}, {Combo3, 5}, {Combo4, 7}};
    for (const auto &c : combos) {
        c.box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        c.box->setMinimumContentsLength(c.chars);
    }
    auto *filters = new QHBoxLayout(Picture1[0]);
    filters->setContentsMargins(4, 4, 4, 4);
    const std::pair<QLabel *, QWidget *> pairs[] = {{Label1[6], Combo1}, {Label1[0], DTPicker1}, {Label1[1], DTPicker2},
                                                    {Label1[3], Combo2}, {Label1[4], Combo3},    {Label1[5], Combo4}};
    for (const auto &[label, field] : pairs) {
        filters->addWidget(label);
        filters->addWidget(field, field == Combo1 ? 2 : 1);
    }

    // The fee items on the left.
    Picture1[2] = named(new QWidget(this), QStringLiteral("Picture1_2"));
    Check2 = named(new QCheckBox(QStringLiteral("全选")), QStringLiteral("Check2"));
    TreeView1 = named(new QTreeWidget, QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    // The panel keeps its width: a long item ("装修保证金【2023-12-31】") is shown whole with a horizontal scroll
    // bar rather than cut, and its tooltip holds it too.
    TreeView1->header()->setStretchLastSection(false);
    TreeView1->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    TreeView1->setTextElideMode(Qt::ElideNone);
    auto *left = new QVBoxLayout(Picture1[2]);
    left->setContentsMargins(4, 0, 0, 0);
    auto *leftHead = new QHBoxLayout;
    leftHead->addWidget(Label1[2]);
    leftHead->addStretch(1);
    leftHead->addWidget(Check2);
    left->addLayout(leftHead);
    left->addWidget(TreeView1, 1);
    Picture1[2]->setFixedWidth(kItemPanelWidth);

    MSFlexGrid1 = named(new FlexGridView(this), QStringLiteral("MSFlexGrid1"));

    // The buttons at the bottom: 统计, 输出EXCEL, 打印, 退出.
    Picture1[1] = named(new QWidget(this), QStringLiteral("Picture1_1"));
    static const char *const captions[4] = {"统计", "输出EXCEL", "退出", "打印"};
    for (int i = 0; i < 4; ++i)
        Command1[i] = named(new QPushButton(QString::fromUtf8(captions[i])), QStringLiteral("Command1_%1").arg(i));
    auto *buttons = new QHBoxLayout(Picture1[1]);
    buttons->setContentsMargins(4, 4, 4, 4);
    for (int i : {0, 1, 3, 2})
        buttons->addWidget(Command1[i]);
    buttons->addStretch(1);

    StatusBar1 = MakeStatusBar(
        this, QStringLiteral("StatusBar1"), 9, QStringLiteral("Panel"), [](int n) { return n == 7 ? 1 : 0; }, Panels);
    Panels[0]->setText(QStringLiteral("操作员"));
    Panels[2]->setText(QStringLiteral("部门"));
    Panels[4]->setText(QStringLiteral("岗位"));
    Panels[6]->setText(QStringLiteral("收款日报表：已开票据和未开票的收款，不含预收款"));
    // On a narrow screen the caption gives way (its whole text in the tip), so that the date and the clock stay whole.
    Panels[6]->setSizePolicy(QSizePolicy::Ignored, Panels[6]->sizePolicy().verticalPolicy());
    Panels[6]->setToolTip(Panels[6]->text());

    auto *middle = new QHBoxLayout;
    middle->addWidget(Picture1[2]);
    middle->addWidget(MSFlexGrid1, 1);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(2);
    root->addWidget(Picture1[0]);
    root->addLayout(middle, 1);
    root->addWidget(Picture1[1]);
    root->addWidget(StatusBar1);

    SetupDailyReceiptsGrid(*MSFlexGrid1->grid());
    resize(1000, 640);

    connect(Check2, &QCheckBox::clicked, this, [this] { Check2_Click(); });
    connect(TreeView1, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item, int) {
        if (!m_settingChecks)
            TreeView1_NodeCheck(item);
    });
    connect(MSFlexGrid1, &FlexGridView::Click, this, [this] { MSFlexGrid1_Click(); });
    for (int i = 0; i < 4; ++i)
        connect(Command1[i], &QPushButton::clicked, this, [this, i] { Command1_Click(i); });

    StartPanelClock(Panels[7], Panels[8], QStringLiteral("HH:mm"));
}

FrmDailyReceipts::~FrmDailyReceipts() = default;

void FrmDailyReceipts::Form_Load()
{
    const QDate today = QDate::currentDate();
    DTPicker1->setDate(today);
    DTPicker2->setDate(today);
    const LoginContext &login = session().loginContext;
    Panels[1]->setText(QLatin1Char(' ') + login.LoginEmployeeName);
    Panels[3]->setText(QLatin1Char(' ') + login.LoginDepartmentName);
    Panels[5]->setText(QLatin1Char(' ') + login.LoginPostName);

    m_highlightedRow = 0;
    SetupDailyReceiptsGrid(*MSFlexGrid1->grid());

    const QSqlDatabase db = sharedDb();
    Combo1->clear();
    for (const OfficeEntry &o :
         LoadReportOffices(db, OfficeListKind::DailyReceipts, session().ProjectAuditRight, login.LoginDepartmentCode))
        Combo1->addItem(o.text());
    Combo1->setCurrentIndex(-1);

    m_settingChecks = true;
    TreeView1->clear();
    const QIcon categoryIcon = StandardIcon(QStyle::SP_DirIcon);
    const QIcon itemIcon = StandardIcon(QStyle::SP_FileIcon);
    for (const FeeCategoryEntry &category : LoadFeeItemTree(db, true)) {
        auto *node = new QTreeWidgetItem(
            TreeView1, {category.category.isEmpty() ? QStringLiteral("(未分类)") : category.category});
        node->setData(0, kKeyRole, QStringLiteral("L") + category.category);
        node->setIcon(0, categoryIcon);
        node->setCheckState(0, Qt::Unchecked);
        node->setToolTip(0, node->text(0));
        for (const FeeItemEntry &item : category.items) {
            auto *child = new QTreeWidgetItem(node, {FeeItemNodeText(item)});
            child->setToolTip(0, child->text(0));
            child->setData(0, kKeyRole, QStringLiteral("X") + item.code);
            child->setIcon(0, itemIcon);
            child->setCheckState(0, Qt::Unchecked);
        }
    }
    TreeView1->expandAll();
    m_settingChecks = false;
    // The panel is as wide as its widest item needs, within bounds; a longer one still scrolls into view.
    TreeView1->resizeColumnToContents(0);
    const int needed = TreeView1->columnWidth(0) + 2 * TreeView1->frameWidth()
                       + TreeView1->verticalScrollBar()->sizeHint().width() + 4;
    Picture1[2]->setFixedWidth(std::clamp(needed, kItemPanelWidth, 2 * kItemPanelWidth));

    Combo2->clear();
    Combo2->addItem(kSelectAllEntry);
    Combo2->addItems(LoadPaymentMethods(db));
    Combo2->setCurrentIndex(0);

    Combo3->clear();
    Combo3->addItem(kSelectAllEntry);
    Combo3->addItems(LoadReportCashiers(db, login.LoginDepartmentCode));
    Combo3->setCurrentIndex(0);

    Combo4->clear();
    Combo4->addItems({QStringLiteral("不分部门统计"), QStringLiteral("按部门统计"), QStringLiteral("按管理项目统计")});
    Combo4->setCurrentIndex(0);
}

void FrmDailyReceipts::Form_Activate()
{
    ShowMaximizedInFrame(this);
}

void FrmDailyReceipts::setNodeChecked(QTreeWidgetItem *node, bool checked)
{
    node->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    for (int i = 0; i < node->childCount(); ++i)
        setNodeChecked(node->child(i), checked);
}

void FrmDailyReceipts::Check2_Click()
{
    m_settingChecks = true;
    for (int i = 0; i < TreeView1->topLevelItemCount(); ++i)
        setNodeChecked(TreeView1->topLevelItem(i), Check2->isChecked());
    m_settingChecks = false;
}

void FrmDailyReceipts::TreeView1_NodeCheck(QTreeWidgetItem *node)
{
    if (!node || node->childCount() == 0)
        return;
    m_settingChecks = true;
    setNodeChecked(node, node->checkState(0) == Qt::Checked);
    m_settingChecks = false;
}

QStringList FrmDailyReceipts::tickedItemCodes() const
{
    QStringList codes;
    for (QTreeWidgetItemIterator it(TreeView1); *it; ++it) {
        const QString key = (*it)->data(0, kKeyRole).toString();
        if ((*it)->checkState(0) == Qt::Checked && key.startsWith(QLatin1Char('X')))
            codes << key.mid(1);
    }
    return codes;
}

DailyReceiptsFilter FrmDailyReceipts::currentFilter() const
{
    DailyReceiptsFilter f;
    const QString office = Combo1->currentText();
    f.officeCode = office.section(QLatin1Char(' '), 0, 0);
    f.firstDay = DTPicker1->date();
    f.lastDay = DTPicker2->date();
    if (Combo2->currentIndex() > 0)
        f.method = Combo2->currentText();
    if (Combo3->currentIndex() > 0)
        f.cashier = Combo3->currentText();
    f.scope = ReceiptsScope(qBound(0, Combo4->currentIndex(), 2));
    f.itemCodes = tickedItemCodes();
    f.loginDepartment = session().loginContext.LoginDepartmentCode;
    return f;
}

void FrmDailyReceipts::RunDailyReceiptsReport()
{
    const DailyReceiptsFilter filter = currentFilter();
    const ReceiptsCheck check = CheckDailyReceiptsFilter(Combo1->currentIndex() >= 0, Combo2->currentIndex() >= 0,
                                                         filter.firstDay, filter.lastDay, filter.itemCodes);
    if (!check.ok) {
        if (!check.silent)
            prompt(check.text, check.critical ? PromptIcon::Critical : PromptIcon::Information, check.title,
                   PromptButtons::Ok, this);
        return;
    }
    const WaitCursor wait;
    try {
        ShowDailyReceipts(sharedDb(), filter, *MSFlexGrid1->grid(), textWidthMeasure(font()));
    } catch (const DbError &e) {
        prompt(QStringLiteral("统计失败：") + e.description(), PromptIcon::Critical, QStringLiteral("系统提示"),
               PromptButtons::Ok, this);
        return;
    }
    // The rows are new: the old highlight does not carry over.
    m_highlightedRow = 0;
}

void FrmDailyReceipts::MSFlexGrid1_Click()
{
    FlexGridModel &grid = *MSFlexGrid1->grid();
    if (grid.Rows() <= grid.FixedRows())
        return;
    MSFlexGrid1->setRedraw(false);
    m_highlightedRow = HighlightDailyReceiptsRow(grid, m_highlightedRow, grid.Row());
    MSFlexGrid1->setRedraw(true);
}

void FrmDailyReceipts::Command1_Click(int index)
{
    switch (index) {
    case 0: RunDailyReceiptsReport(); break;
    case 1: exportToExcel(); break;
    case 2: closeWindow(); break;
    case 3: printReport(); break;
    default: break;
    }
}

void FrmDailyReceipts::exportToExcel()
{
    if (Combo1->currentText().isEmpty())
        return;
    const QString office = OfficeNameOf(Combo1->currentText());
    FrmToExcel *dialog = ExcelExportFormInstance();
    dialog->Tag = DailyReceiptsExportTag(DTPicker1->date(), DTPicker2->date());
    dialog->Config(MSFlexGrid1, kDailyReceiptsSheetName, DailyReceiptsExportTitle(office));
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void FrmDailyReceipts::printReport()
{
    const QString office = Combo1->currentText().isEmpty() ? QString() : OfficeNameOf(Combo1->currentText());
    const QString title = DailyReceiptsPrintTitle(office);
    const QString subtitle = DailyReceiptsPrintSubtitle(DTPicker1->date(), DTPicker2->date());
    const WaitCursor wait;
    std::unique_ptr<PrintSurface> surface = createPrinterSurface
                                                ? createPrinterSurface(title)
                                                : std::make_unique<PrinterSurface>(title, kDailyReceiptsPrintout);
    ::PrintGrid(*surface, *MSFlexGrid1->grid(), 1, title, subtitle, false, 0);
}

void FrmDailyReceipts::closeWindow()
{
    CloseWindowFrame(this);
}
