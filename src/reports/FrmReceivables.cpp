#include "FrmReceivables.h"
#include "MdiWorkArea.h"

#include "DateEntry.h"
#include "FlexGridView.h"
#include "FrmToExcel.h"
#include "GridHelpers.h"
#include "Prompter.h"
#include "ReceivablesPivot.h"
#include "ReportLists.h"
#include "Session.h"
#include "WidgetHelpers.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace {

constexpr int kKeyRole = Qt::UserRole;

const char *const kPresets[7] = {"上半年", "下半年", "全年", "第一季度", "第二季度", "第三季度", "第四季度"};
const int kPresetMonths[7][2] = {{1, 6}, {7, 12}, {1, 12}, {1, 3}, {4, 6}, {7, 9}, {10, 12}};

} // namespace

FrmReceivables::FrmReceivables(QWidget *parent) : WorkingWindow(parent)
{
    setObjectName(QStringLiteral("frm租金收缴情况"));
    setWindowTitle(QStringLiteral("应收帐销帐情况（Corvane定制）"));

    SSTab1 = named(new QTabWidget(this), QStringLiteral("SSTab1"));
    Grid1 = named(new FlexGridView, QStringLiteral("Grid1"));
    SSTab1->addTab(Grid1, QStringLiteral("收缴情况"));
    SSTab1->setUsesScrollButtons(false);

    Picture2 = named(new QWidget(this), QStringLiteral("Picture2"));
    cmdTJ = named(new QPushButton(QStringLiteral("统计")), QStringLiteral("cmdTJ"));
    cmdExcel = named(new QPushButton(QStringLiteral("输出EXCEL")), QStringLiteral("cmdExcel"));
    cmdExit = named(new QPushButton(QStringLiteral("退出")), QStringLiteral("cmdExit"));
    auto *bar = new QHBoxLayout(Picture2);
    bar->setContentsMargins(4, 2, 4, 2);
    bar->addStretch(1);
    bar->addWidget(cmdTJ);
    bar->addWidget(cmdExcel);
    bar->addWidget(cmdExit);

    StatusBar1 = MakeStatusBar(
        this, QStringLiteral("StatusBar1"), 7, QStringLiteral("Panel"), [](int n) { return n == 5 ? 1 : 0; }, Panels);
    Panels[0]->setText(QStringLiteral("部门"));
    Panels[2]->setText(QStringLiteral("岗位"));

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 2, 0, 0);
    root->setSpacing(0);
    root->addWidget(SSTab1, 1);
    root->addWidget(Picture2);
    root->addWidget(StatusBar1);

    // The conditions panel floats over the grid, centred when it is opened.
    Picture1 = named(new QFrame(this), QStringLiteral("Picture1"));
    Picture1->setFrameShape(QFrame::Box);
    Picture1->setAutoFillBackground(true);
    Picture5 = named(new QFrame(Picture1), QStringLiteral("Picture5"));
    Picture5->setStyleSheet(QStringLiteral("QFrame#Picture5 { background-color: rgb(58, 84, 158); }"));
    Picture5->setFixedHeight(21);
    auto *titleLabel = named(new QLabel(QStringLiteral("统计条件"), Picture5), QStringLiteral("Label5"));
    titleLabel->setStyleSheet(QStringLiteral("color: white;"));
    auto *titleRow = new QHBoxLayout(Picture5);
    titleRow->setContentsMargins(6, 0, 6, 0);
    titleRow->addWidget(titleLabel);
    titleRow->addStretch(1);

    Combo1 = named(new QComboBox, QStringLiteral("Combo1"));
    Combo1->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    Combo1->setMinimumContentsLength(10);
    TreeView1 = named(new QTreeWidget, QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    TreeView1->setRootIsDecorated(false);
    Check3 = named(new QCheckBox(QStringLiteral("全选")), QStringLiteral("Check3"));
    TreeView2 = named(new QTreeWidget, QStringLiteral("TreeView2"));
    TreeView2->setHeaderHidden(true);
    Combo2 = named(new QComboBox, QStringLiteral("Combo2"));
    Combo2->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    Combo2->setMinimumContentsLength(8);
    Text1 = named(new QLineEdit, QStringLiteral("Text1"));
    Text3 = named(new QLineEdit, QStringLiteral("Text3"));
    for (QLineEdit *t : {Text1, Text3})
        t->setMaxLength(6);
    Combo3 = named(new QComboBox, QStringLiteral("Combo3"));
    for (const char *p : kPresets)
        Combo3->addItem(QString::fromUtf8(p));
    Combo3->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    Combo3->setMinimumContentsLength(6);
    Check2 = named(new QCheckBox(QStringLiteral("收款截止日期 ")), QStringLiteral("Check2"));
    DTPicker1 = named(new QDateEdit, QStringLiteral("DTPicker1"));
    DTPicker1->setCalendarPopup(true);
    DTPicker1->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    MakeDateTypeable(DTPicker1);
    Check4 = named(new QCheckBox(QStringLiteral("显示金额")), QStringLiteral("Check4"));
    Command3D3 = named(new QPushButton(QStringLiteral("统计")), QStringLiteral("Command3D3"));
    Command1 = named(new QPushButton(QStringLiteral("关闭")), QStringLiteral("Command1"));

    auto *leftCol = new QVBoxLayout;
    auto *officeRow = new QHBoxLayout;
    officeRow->addWidget(named(new QLabel(QStringLiteral("管理处")), QStringLiteral("Label1")));
    officeRow->addWidget(Combo1, 1);
    leftCol->addLayout(officeRow);
    auto *doorRow = new QHBoxLayout;
    doorRow->addWidget(named(new QLabel(QStringLiteral("门牌")), QStringLiteral("Label2")));
    doorRow->addStretch(1);
    doorRow->addWidget(Check3);
    leftCol->addLayout(doorRow);
    leftCol->addWidget(TreeView1, 1);

    auto *rightCol = new QVBoxLayout;
    rightCol->addWidget(named(new QLabel(QStringLiteral("收费项目")), QStringLiteral("Label3")));
    rightCol->addWidget(TreeView2, 1);
    auto *form = new QGridLayout;
    form->addWidget(named(new QLabel(QStringLiteral("房屋性质")), QStringLiteral("Label4")), 0, 0);
    form->addWidget(Combo2, 0, 1, 1, 3);
    form->addWidget(named(new QLabel(QStringLiteral("年月范围")), QStringLiteral("Label6")), 1, 0);
    form->addWidget(Text1, 1, 1);
    form->addWidget(named(new QLabel(QStringLiteral("至")), QStringLiteral("Label7")), 1, 2);
    form->addWidget(Text3, 1, 3);
    form->addWidget(named(new QLabel(QStringLiteral("预设范围")), QStringLiteral("Label8")), 2, 0);
    form->addWidget(Combo3, 2, 1, 1, 3);
    form->addWidget(Check2, 3, 0, 1, 2);
    form->addWidget(DTPicker1, 3, 2, 1, 2);
    form->addWidget(Check4, 4, 0, 1, 2);
    form->setColumnStretch(1, 1);
    form->setColumnStretch(3, 1);
    rightCol->addLayout(form);
    auto *panelButtons = new QHBoxLayout;
    panelButtons->addStretch(1);
    panelButtons->addWidget(Command3D3);
    panelButtons->addWidget(Command1);
    rightCol->addLayout(panelButtons);

    auto *columns = new QHBoxLayout;
    columns->addLayout(leftCol, 1);
    columns->addLayout(rightCol, 1);
    auto *panel = new QVBoxLayout(Picture1);
    panel->setContentsMargins(1, 1, 1, 6);
    panel->addWidget(Picture5);
    auto *body = new QVBoxLayout;
    body->setContentsMargins(6, 4, 6, 0);
    body->addLayout(columns, 1);
    panel->addLayout(body, 1);
    Picture1->resize(560, 467); // 8100 x 7005 twips, widened for the fonts here
    Picture1->hide();

    resize(1000, 620);

    connect(cmdTJ, &QPushButton::clicked, this, [this] { cmdTJ_Click(); });
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(Command3D3, &QPushButton::clicked, this, [this] { Command3D3_Click(); });
    connect(cmdExcel, &QPushButton::clicked, this, [this] { cmdExcel_Click(); });
    connect(cmdExit, &QPushButton::clicked, this, [this] { cmdExit_Click(); });
    connect(Combo1, &QComboBox::activated, this, [this] { Combo1_Click(); });
    connect(Combo2, &QComboBox::activated, this, [this] { Combo2_Click(); });
    connect(Combo3, &QComboBox::activated, this, [this] { Combo3_Click(); });
    connect(Check3, &QCheckBox::clicked, this, [this] { Check3_Click(); });
    connect(TreeView2, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item, int) {
        if (!m_settingChecks)
            TreeView2_NodeCheck(item);
    });

    auto tick = [this] {
        const QDateTime now = QDateTime::currentDateTime();
        if (!Panels[5]->property("completion").toBool())
            Panels[5]->setText(now.date().toString(QStringLiteral("yyyy-MM-dd")));
        Panels[6]->setText(now.time().toString(QStringLiteral("HH:mm")));
    };
    auto *clock = new QTimer(this);
    connect(clock, &QTimer::timeout, this, tick);
    clock->start(1000);
    tick();
}

FrmReceivables::~FrmReceivables() = default;

void FrmReceivables::Form_Load()
{
    const LoginContext &login = session().loginContext;
    Panels[1]->setText(QLatin1Char(' ') + login.LoginDepartmentName);
    Panels[3]->setText(QLatin1Char(' ') + login.LoginPostName);
    const QSqlDatabase db = sharedDb();

    Combo1->clear();
    for (const OfficeEntry &o :
         LoadReportOffices(db, OfficeListKind::Receivables, session().ProjectAuditRight, login.LoginDepartmentCode))
        Combo1->addItem(o.text());
    Combo1->setCurrentIndex(-1);

    Combo2->clear();
    Combo2->addItem(QStringLiteral("全部(不分性质)"));
    for (const HouseNatureEntry &n : LoadHouseNatures(db))
        Combo2->addItem(n.text(), n.id);
    Combo2->setCurrentIndex(-1);

    m_settingChecks = true;
    TreeView2->clear();
    const QIcon itemIcon = StandardIcon(QStyle::SP_FileIcon);
    const QIcon categoryIcon = StandardIcon(QStyle::SP_DirIcon);
    for (const FeeCategoryEntry &category : LoadFeeItemTree(db, false)) {
        auto *node = new QTreeWidgetItem(
            TreeView2, {category.category.isEmpty() ? QStringLiteral("(未分类)") : category.category});
        node->setData(0, kKeyRole, QStringLiteral("S") + category.category);
        node->setIcon(0, categoryIcon);
        node->setCheckState(0, Qt::Unchecked);
        for (const FeeItemEntry &item : category.items) {
            auto *child = new QTreeWidgetItem(node, {item.name});
            child->setData(0, kKeyRole, QStringLiteral("X") + item.code);
            child->setIcon(0, itemIcon);
            child->setCheckState(0, Qt::Unchecked);
        }
    }
    TreeView2->expandAll();
    m_settingChecks = false;

    const QDate today = QDate::currentDate();
    Text1->setText(today.toString(QStringLiteral("yyyy")) + QStringLiteral("01"));
    Text3->setText(today.toString(QStringLiteral("yyyyMM")));
    DTPicker1->setDate(today);
    Combo3->setCurrentIndex(0);
    Combo3_Click();
    m_periodText = Text1->text() + QStringLiteral("年") + Combo3->currentText();
    m_natureText = Combo2->currentText();
    showStatusTexts();
}

void FrmReceivables::Form_Activate()
{
    ShowMaximizedInFrame(this);
}

void FrmReceivables::showStatusTexts()
{
    QString text = m_periodText;
    if (!m_natureText.isEmpty())
        text += QStringLiteral("    房屋性质：") + m_natureText;
    Panels[4]->setText(text);
}

void FrmReceivables::centrePanel()
{
    const QSize panel(qMin(Picture1->width(), width()), qMin(Picture1->height(), height()));
    Picture1->resize(panel);
    Picture1->move((width() - panel.width()) / 2, (height() - panel.height()) / 2);
}

void FrmReceivables::resizeEvent(QResizeEvent *event)
{
    WorkingWindow::resizeEvent(event);
    if (Picture1->isVisible())
        centrePanel();
}

void FrmReceivables::cmdTJ_Click()
{
    Picture1->resize(Picture1->sizeHint().expandedTo(QSize(560, 467)));
    centrePanel();
    Picture1->show();
    Picture1->raise();
}

void FrmReceivables::Command1_Click()
{
    Picture1->hide();
}

void FrmReceivables::Combo1_Click()
{
    if (Combo1->currentIndex() < 0)
        return;
    const QString code = Combo1->currentText().section(QLatin1Char(' '), 0, 0);
    QList<BuildingEntry> buildings;
    try {
        buildings = LoadOfficeBuildings(sharedDb(), code);
    } catch (const DbError &e) {
        prompt(QStringLiteral("读取门牌失败：") + e.description(), PromptIcon::Critical, QString(), PromptButtons::Ok,
               this);
        return;
    }
    TreeView1->clear();
    const QIcon icon = StandardIcon(QStyle::SP_FileIcon);
    for (const BuildingEntry &b : buildings) {
        auto *node = new QTreeWidgetItem(TreeView1, {b.address});
        node->setData(0, kKeyRole, QStringLiteral("L%1").arg(b.id));
        node->setIcon(0, icon);
        node->setCheckState(0, Qt::Unchecked);
    }
}

void FrmReceivables::Combo2_Click()
{
    m_natureText = Combo2->currentText();
    showStatusTexts();
}

void FrmReceivables::Combo3_Click()
{
    const int i = Combo3->currentIndex();
    if (i < 0 || i >= 7)
        return;
    const QString year = QDate::currentDate().toString(QStringLiteral("yyyy"));
    Text1->setText(year + QStringLiteral("%1").arg(kPresetMonths[i][0], 2, 10, QLatin1Char('0')));
    Text3->setText(year + QStringLiteral("%1").arg(kPresetMonths[i][1], 2, 10, QLatin1Char('0')));
}

void FrmReceivables::Check3_Click()
{
    const Qt::CheckState state = Check3->isChecked() ? Qt::Checked : Qt::Unchecked;
    for (int i = 0; i < TreeView1->topLevelItemCount(); ++i)
        TreeView1->topLevelItem(i)->setCheckState(0, state);
}

void FrmReceivables::TreeView2_NodeCheck(QTreeWidgetItem *node)
{
    if (!node || node->childCount() == 0)
        return;
    m_settingChecks = true;
    for (int i = 0; i < node->childCount(); ++i)
        node->child(i)->setCheckState(0, node->checkState(0));
    m_settingChecks = false;
}

ReceivablesConditions FrmReceivables::currentConditions() const
{
    ReceivablesConditions c;
    c.firstMonth = Text1->text().trimmed();
    c.lastMonth = Text3->text().trimmed();
    for (QTreeWidgetItemIterator it(TreeView1); *it; ++it) {
        const QString key = (*it)->data(0, kKeyRole).toString();
        if ((*it)->checkState(0) == Qt::Checked && key.startsWith(QLatin1Char('L')))
            c.buildingIds << key.mid(1).toLongLong();
    }
    for (QTreeWidgetItemIterator it(TreeView2); *it; ++it) {
        const QString key = (*it)->data(0, kKeyRole).toString();
        if ((*it)->checkState(0) == Qt::Checked && key.startsWith(QLatin1Char('X')))
            c.itemCodes << key.mid(1);
    }
    if (Combo2->currentIndex() > 0)
        c.houseNature = Combo2->currentText().section(QLatin1Char(' '), 0, 0);
    if (Check2->isChecked())
        c.cutoff = DTPicker1->date();
    c.showAmounts = Check4->isChecked();
    return c;
}

void FrmReceivables::Command3D3_Click()
{
    QElapsedTimer clock;
    clock.start();
    const ReceivablesConditions c = currentConditions();
    const ReceivablesCheck check = CheckReceivablesConditions(c);
    if (!check.ok) {
        prompt(check.text, check.information ? PromptIcon::Information : PromptIcon::None, check.title,
               PromptButtons::Ok, this);
        return;
    }
    const QStringList months = ReceivablesMonthList(c.firstMonth, c.lastMonth);
    std::shared_ptr<const ReceivablesList> owners;
    {
        const WaitCursor wait;
        try {
            owners = QueryReceivables(sharedDb(), c, months);
        } catch (const DbError &e) {
            prompt(QStringLiteral("发生%1号错误:\r\n").arg(e.number()) + e.description(),
                   DbErrorIcon(e, PromptIcon::Information), QStringLiteral("错误"), PromptButtons::Ok, this);
            return;
        }
        FlexGridModel &grid = *Grid1->grid();
        FlexGridModel::BulkUpdate bulk(grid);
        // The columns are measured in the window's own font of the report (its measure kept for the next run).
        FillReceivablesGrid(grid, months, owners, c.showAmounts, textWidthMeasure(ReceivablesWindowFont()));
    }
    Picture1->hide();
    Panels[5]->setProperty("completion", true);
    Panels[5]->setText(ReceivablesDoneText(clock.nsecsElapsed() / 1e9));
}

void FrmReceivables::cmdExcel_Click()
{
    const QString entry = Combo1->currentText();
    const QString office = entry.contains(QLatin1Char(' ')) ? entry.section(QLatin1Char(' '), 1) : QString();
    FrmToExcel *dialog = ExcelExportFormInstance();
    dialog->Config(Grid1, ReceivablesExportSheetName(office), kReceivablesExportTitle);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void FrmReceivables::cmdExit_Click()
{
    CloseWindowFrame(this);
}
