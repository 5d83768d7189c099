#include "FrmWriteOffRecords.h"

#include "BillBooks.h"
#include "DateEntry.h"
#include "FlexGridView.h"
#include "FrmBillBrowser.h"
#include "IssueDepartments.h"
#include "MdiWorkArea.h"
#include "PrinterSurface.h"
#include "Prompter.h"
#include "Session.h"
#include "WidgetHelpers.h"
#include "WriteOffBooks.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QVBoxLayout>

namespace {

const QString kWindowName = QStringLiteral("frm票据核销记录");
const QString kTitle = QStringLiteral("系统提示");

// Fills a grid in one model reset; columns grow to hold their texts plus the margin, never narrow.
void fillGrid(FlexGridModel &g, const QList<QStringList> &rows, int margin, int growCols,
              const std::function<double(const QString &)> &width)
{
    const int cols = g.Cols();
    QList<QString> cells;
    for (int c = 0; c < cols; ++c)
        cells << g.TextMatrix(0, c);
    for (const QStringList &row : rows)
        for (int c = 0; c < cols; ++c)
            cells << (c < row.size() ? row.at(c) : QString());
    FlexGridModel::BulkUpdate bulk(g);
    g.setContents(int(rows.size()) + 1, cols, cells);
    QHash<QString, double> measured;
    for (int c = 0; c < std::min(cols, growCols); ++c) {
        double widest = 0;
        for (int r = 0; r < g.Rows(); ++r) {
            const QString &text = g.cellText(r, c);
            auto it = measured.find(text);
            if (it == measured.end())
                it = measured.insert(text, width(text));
            widest = std::max(widest, *it);
        }
        if (int(widest) + margin > g.ColWidth(c))
            g.setColWidth(c, int(widest) + margin);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------

WriteOffPreviewWindow::WriteOffPreviewWindow(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("WriteOffPreviewWindow"));
    setWindowTitle(QStringLiteral("票据核销清单预览"));
    auto *scroll = new QScrollArea(this);
    Picture2 = named(new PrintPreviewCanvas, QStringLiteral("Picture2"));
    scroll->setWidget(Picture2);
    scroll->setBackgroundRole(QPalette::Dark);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    resize(820, 640);
}

void WriteOffPreviewWindow::showList(const WriteOffListData &data)
{
    Tag = QStringLiteral("票据核销记录");
    // An A4 page less its margins, growing downwards so that the whole list stands on one sheet.
    ImageSurface surface(QSizeF(10772, 15704), 96.0, true);
    DrawWriteOffList(surface, WriteOffListLayout::Preview, data);
    Picture2->setPages(surface);
    Picture2->resize(Picture2->sizeHint());
    show();
    raise();
    activateWindow();
}

// ---------------------------------------------------------------------------------------------------------------

FrmWriteOffRecords::FrmWriteOffRecords(QWidget *parent) : WorkingWindow(parent)
{
    setObjectName(kWindowName);
    setWindowTitle(QStringLiteral("票据核销记录"));
    Label1[0] = new QLabel(QStringLiteral("核销记录"), this);
    Label1[1] = new QLabel(QStringLiteral("日期范围 从"), this);
    Label1[2] = new QLabel(QStringLiteral("到"), this);
    Label1[3] = new QLabel(QStringLiteral("核销记录明细"), this);
    for (int i = 0; i < 4; ++i)
        Label1[i]->setObjectName(QStringLiteral("Label1_%1").arg(i));
    MSFlexGrid1 = named(new FlexGridView(this), QStringLiteral("MSFlexGrid1"));
    MSFlexGrid2 = named(new FlexGridView(this), QStringLiteral("MSFlexGrid2"));

    Picture2 = named(new QWidget(this), QStringLiteral("Picture2"));
    for (int i = 0; i < 2; ++i) {
        Text1[i] = named(new QDateEdit(Picture2), QStringLiteral("Text1_%1").arg(i));
        Text1[i]->setCalendarPopup(true);
        Text1[i]->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
        MakeDateTypeable(Text1[i]);
    }
    LabelGroup = named(new QLabel(QStringLiteral("票据管理组"), Picture2), QStringLiteral("LabelGroup"));
    ComboGroup = named(new QComboBox(Picture2), QStringLiteral("ComboGroup"));
    ComboGroup->setMinimumContentsLength(10);
    Check1 = named(new QCheckBox(QStringLiteral("选择部门"), Picture2), QStringLiteral("Check1"));
    Combo1 = named(new QComboBox(Picture2), QStringLiteral("Combo1"));
    Combo1->setMinimumContentsLength(10);
    Combo1->setEnabled(false);
    Command1 = named(new QPushButton(QStringLiteral("刷新列表"), Picture2), QStringLiteral("Command1"));
    auto *filters = new QVBoxLayout(Picture2);
    filters->setContentsMargins(0, 0, 0, 0);
    auto *dates = new QHBoxLayout;
    dates->addWidget(Label1[1]);
    dates->addWidget(Text1[0]);
    dates->addWidget(Label1[2]);
    dates->addWidget(Text1[1]);
    dates->addStretch();
    auto *department = new QHBoxLayout;
    department->addWidget(LabelGroup);
    department->addWidget(ComboGroup);
    department->addWidget(Check1);
    department->addWidget(Combo1, 1);
    department->addWidget(Command1);
    filters->addLayout(dates);
    filters->addLayout(department);

    Picture1 = named(new QWidget(this), QStringLiteral("Picture1"));
    Command2 = named(new QPushButton(QStringLiteral("核销清单预览"), Picture1), QStringLiteral("Command2"));
    Command4 = named(new QPushButton(QStringLiteral("打印核销清单"), Picture1), QStringLiteral("Command4"));
    Command6 = named(new QPushButton(QStringLiteral("撤销已核销票据本"), Picture1), QStringLiteral("Command6"));
    Command3 = named(new QPushButton(QStringLiteral("退出"), Picture1), QStringLiteral("Command3"));
    for (QPushButton *b : {Command2, Command4, Command6})
        b->setEnabled(false);
    auto *actions = new QHBoxLayout(Picture1);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->addStretch();
    for (QPushButton *b : {Command2, Command4, Command6, Command3})
        actions->addWidget(b);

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
    outer->addWidget(Picture1);
    outer->addWidget(StatusBar2);

    FlexGridModel &records = *MSFlexGrid1->grid();
    records.setFormatString(
        QStringLiteral("^序  |<编号      |<核销日期  |<核销部门      |<核销人  |>核销数量|>核销票面金额"));
    records.setFixedCols(0);
    records.setRows(1);
    FlexGridModel &books = *MSFlexGrid2->grid();
    books.setFormatString(
        QStringLiteral("^序  |<票据类型    |<票据本编号  |<入库时间    |^票据号码范围      |>核销份数|"
                       ">开票份数|>作废份数|>未用份数|>预开份数|>预开金额合计|>开票金额合计|^查看"));
    books.setFixedCols(0);
    books.setRows(1);
    resize(1180, 620);

    connect(ComboGroup, &QComboBox::activated, this, [this] { ComboGroup_Click(); });
    connect(Check1, &QCheckBox::toggled, this, [this] { Check1_Click(); });
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(MSFlexGrid1, &FlexGridView::Click, this, [this] { MSFlexGrid1_Click(); });
    connect(MSFlexGrid1->grid(), &FlexGridModel::cursorChanged, this, [this] {
        const FlexGridModel &g = *MSFlexGrid1->grid();
        if (m_chosenRow >= 0 && g.Row() >= 1 && g.Row() != m_chosenRow)
            MSFlexGrid1_Click();
    });
    connect(MSFlexGrid2, &FlexGridView::Click, this, [this] { MSFlexGrid2_Click(); });
    connect(Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
    connect(Command4, &QPushButton::clicked, this, [this] { Command4_Click(); });
    connect(Command6, &QPushButton::clicked, this, [this] { Command6_Click(); });
    connect(Command3, &QPushButton::clicked, this, [this] { Command3_Click(); });
}

FrmWriteOffRecords::~FrmWriteOffRecords() = default;

double FrmWriteOffRecords::textWidth(const QString &text) const
{
    return QFontMetricsF(font()).horizontalAdvance(text) * kTwipsPerPixel;
}

void FrmWriteOffRecords::reportDbError(const DbError &e)
{
    prompt(e.description(), PromptIcon::Critical, kTitle, PromptButtons::Ok, this);
}

void FrmWriteOffRecords::set管理人ID(qint64 groupId)
{
    const bool changed = m_groupId != groupId;
    m_groupId = groupId;
    if (!m_loaded)
        return;
    selectGroupInList(groupId);
    if (changed)
        LoadDepartmentList();
}

void FrmWriteOffRecords::setHandedOverDepartment(const QString &departmentCode)
{
    MSFlexGrid1->setTag(departmentCode);
}

void FrmWriteOffRecords::Form_Load()
{
    ShowLoginInPanels(StatusBar2, QStringLiteral("StatusBar2_Panel"));
    const int year = QDate::currentDate().year();
    Text1[0]->setDate(QDate(year, 1, 1));
    Text1[1]->setDate(QDate(year, 12, 31));
    for (FlexGridView *g : {MSFlexGrid1, MSFlexGrid2})
        for (int c = 0; c < g->grid()->Cols(); ++c)
            g->grid()->setFixedAlignment(c, flexAlignCenterCenter);

    // The groups of the login post with the write-off right; a group handed over is kept.
    ComboGroup->clear();
    for (const ManagerGroup &g :
         LoadManagerGroups(sharedDb(), session().loginContext.LoginPostCode, ManagerRight::WriteOff))
        ComboGroup->addItem(g.shown(), g.id);
    if (m_groupId)
        selectGroupInList(*m_groupId);
    else if (ComboGroup->count() > 0)
        m_groupId = ComboGroup->itemData(0).toLongLong();
    LoadDepartmentList();
    m_loaded = true;
    selectHandedOverDepartment();
    Command1_Click();
}

void FrmWriteOffRecords::selectGroupInList(qint64 groupId)
{
    SelectComboData(ComboGroup, groupId, [&] { return LoadManagerGroup(sharedDb(), groupId).shown(); });
}

void FrmWriteOffRecords::LoadDepartmentList()
{
    const QString before = Combo1->currentIndex() >= 0 ? m_departmentCodes.value(Combo1->currentIndex()) : QString();
    Combo1->clear();
    m_departmentCodes.clear();
    if (!m_groupId)
        return;
    for (const IssueDepartment &d : LoadIssueDepartments(sharedDb(), *m_groupId)) {
        Combo1->addItem(d.name.isEmpty() ? d.code : d.name);
        m_departmentCodes << d.code;
    }
    Combo1->setCurrentIndex(before.isEmpty() ? -1 : int(m_departmentCodes.indexOf(before)));
}

void FrmWriteOffRecords::ComboGroup_Click()
{
    if (ComboGroup->currentIndex() < 0)
        return;
    const qint64 chosen = ComboGroup->currentData().toLongLong();
    if (m_groupId == chosen)
        return;
    m_groupId = chosen;
    try {
        LoadDepartmentList();
    } catch (const DbError &e) {
        reportDbError(e);
        return;
    }
    Command1_Click();
}

void FrmWriteOffRecords::selectHandedOverDepartment()
{
    const QString handed = MSFlexGrid1->Tag();
    if (handed.isEmpty())
        return;
    const int index = int(m_departmentCodes.indexOf(handed));
    if (index >= 0)
        Combo1->setCurrentIndex(index);
    Check1->setChecked(true);
}

void FrmWriteOffRecords::handOver(qint64 groupId, bool withDepartment, const QString &departmentCode)
{
    set管理人ID(groupId);
    if (withDepartment) {
        setHandedOverDepartment(departmentCode);
        selectHandedOverDepartment();
    }
    Command1_Click();
}

void FrmWriteOffRecords::Check1_Click()
{
    Combo1->setEnabled(Check1->isChecked());
}

void FrmWriteOffRecords::Command1_Click()
{
    if (Check1->isChecked() && Combo1->currentIndex() < 0) {
        prompt(QStringLiteral("请选择部门"), PromptIcon::None, QString(), PromptButtons::Ok, this);
        return;
    }
    if (RefuseReversedDateRange(Text1[0]->date(), Text1[1]->date(), this))
        return;
    WriteOffRecordFilter filter;
    filter.from = Text1[0]->date();
    filter.to = Text1[1]->date();
    if (Check1->isChecked())
        filter.departmentCode = m_departmentCodes.value(Combo1->currentIndex());
    ListWidths widths = WriteOffRecordListWidths(textWidthMeasure(font()));
    GridRows rows(WriteOffRecordColumns::Count_);
    int chosen = -1;
    if (m_groupId) {
        filter.groupId = *m_groupId;
        try {
            const WaitCursor wait;
            rows = ReadWriteOffRecordList(sharedDb(), filter, &widths, m_chosenRecord, &chosen);
        } catch (const DbError &e) {
            reportDbError(e);
            return;
        }
    }
    m_chosenRow = -1;
    FillWriteOffRecordGrid(*MSFlexGrid1->grid(), std::move(rows), widths);
    // The chosen record keeps its books while it is still listed.
    if (chosen >= 0) {
        m_chosenRow = chosen + 1;
        MSFlexGrid1->grid()->setRow(m_chosenRow);
    }
}

void FrmWriteOffRecords::MSFlexGrid1_Click()
{
    FlexGridModel &g = *MSFlexGrid1->grid();
    if (g.Rows() <= 1 || g.Row() < 1)
        return;
    const int row = g.Row();
    m_chosenRow = row;
    g.setCol(0);
    g.setColSel(g.Cols() - 1);
    m_chosenRecord = g.TextMatrix(row, 1);
    const int index = Combo1->findText(g.TextMatrix(row, 3), Qt::MatchExactly);
    if (index >= 0)
        Combo1->setCurrentIndex(index);
    for (QPushButton *b : {Command2, Command4, Command6})
        b->setEnabled(true);
    QList<WriteOffRecordBook> books;
    try {
        books = QueryWriteOffRecordBooks(sharedDb(), m_chosenRecord);
    } catch (const DbError &e) {
        reportDbError(e);
    }
    showBooks(books);
}

void FrmWriteOffRecords::showBooks(const QList<WriteOffRecordBook> &books)
{
    QList<QStringList> cells;
    for (int i = 0; i < books.size(); ++i) {
        const WriteOffRecordBook &b = books.at(i);
        cells << QStringList{QString::number(i + 1),
                             b.typeName,
                             b.bookNumber,
                             b.stockInTime,
                             b.rangeText(),
                             QString::number(b.writtenOff),
                             QString::number(b.issued),
                             QString::number(b.voided),
                             QString::number(b.unused),
                             QString::number(b.unpaid),
                             b.unpaidAmount,
                             b.issuedAmount,
                             QStringLiteral("…")};
    }
    FlexGridModel &g = *MSFlexGrid2->grid();
    fillGrid(g, cells, 120, g.Cols(), [this](const QString &t) { return textWidth(t); });
}

void FrmWriteOffRecords::MSFlexGrid2_Click()
{
    FlexGridModel &g = *MSFlexGrid2->grid();
    if (g.Rows() <= 1 || g.Row() < 1)
        return;
    const int row = g.Row();
    if (g.Col() == g.Cols() - 1 && !g.TextMatrix(row, 2).isEmpty())
        FrmBillBrowser::ShowForBook(g.TextMatrix(row, 2), true);
    g.setRow(row);
    g.setCol(0);
    g.setColSel(g.Cols() - 1);
}

WriteOffListData FrmWriteOffRecords::listData() const
{
    const FlexGridModel &records = *MSFlexGrid1->grid();
    WriteOffListData d;
    if (m_chosenRow >= 1 && m_chosenRow < records.Rows()) {
        d.number = records.TextMatrix(m_chosenRow, 1);
        d.date = records.TextMatrix(m_chosenRow, 2);
        d.department = records.TextMatrix(m_chosenRow, 3);
        d.operatorName = records.TextMatrix(m_chosenRow, 4);
        d.amount = records.TextMatrix(m_chosenRow, 6);
    }
    const FlexGridModel &books = *MSFlexGrid2->grid();
    for (int r = 1; r < books.Rows(); ++r)
        d.rows << QStringList{books.TextMatrix(r, 0), books.TextMatrix(r, 1), books.TextMatrix(r, 2),
                              books.TextMatrix(r, 3), books.TextMatrix(r, 4), books.TextMatrix(r, 5),
                              books.TextMatrix(r, 6), books.TextMatrix(r, 11)};
    return d;
}

void FrmWriteOffRecords::Command2_Click()
{
    if (!m_preview)
        m_preview = new WriteOffPreviewWindow(this);
    m_preview->showList(listData());
}

void FrmWriteOffRecords::Command4_Click()
{
    const WaitCursor wait;
    std::unique_ptr<PrintSurface> surface = createPrinterSurface
                                                ? createPrinterSurface()
                                                : std::make_unique<PrinterSurface>(QStringLiteral("票据核销清单"));
    if (!DrawWriteOffList(*surface, WriteOffListLayout::Print, listData()))
        prompt(QStringLiteral("打印没有完成，请检查打印机。"), PromptIcon::Warning, kTitle, PromptButtons::Ok, this);
}

void FrmWriteOffRecords::Command6_Click()
{
    const int books = MSFlexGrid2->grid()->Rows() - 1;
    if (books <= 0 || m_chosenRecord.isEmpty())
        return;
    if (prompt(WriteOffUndoQuestion(books), PromptIcon::Warning, kTitle, PromptButtons::YesNo, this)
        != PromptAnswer::Yes)
        return;
    WriteOffUndoResult result;
    try {
        const WaitCursor wait;
        result = UndoWriteOff(sharedDb(), m_chosenRecord);
    } catch (const DbError &e) {
        prompt(QStringLiteral("撤销核销没有完成，数据未作任何改动：") + e.description(), PromptIcon::Critical, kTitle,
               PromptButtons::Ok, this);
        return;
    }
    if (result.outcome == WriteOffUndoOutcome::NoBooks)
        return;
    prompt(result.message, PromptIcon::Information, kTitle, PromptButtons::Ok, this);
    if (result.outcome == WriteOffUndoOutcome::Undone || result.outcome == WriteOffUndoOutcome::RecordMissing) {
        showBooks({});
        m_chosenRecord.clear();
        for (QPushButton *b : {Command2, Command4, Command6})
            b->setEnabled(false);
        Command1_Click();
    }
}

void FrmWriteOffRecords::Command3_Click()
{
    CloseWindowFrame(this);
}

// ---------------------------------------------------------------------------------------------------------------

FrmWriteOffRecords *OpenWriteOffRecordsWindow(qint64 groupId, bool withDepartment, const QString &departmentCode)
{
    // A write-off window without a chosen group (0) hands none over: the records window keeps its own choice, or
    // offers the groups of the post as it does from the menu.
    const bool withGroup = groupId > 0;
    withDepartment = withDepartment && withGroup;
    FrmWriteOffRecords *window = OpenChildWindow<FrmWriteOffRecords>();
    QMdiSubWindow *sub = window ? qobject_cast<QMdiSubWindow *>(window->parentWidget()) : nullptr;
    const bool created = !window;
    try {
        if (!window) {
            window = MakeRegisteredWindow<FrmWriteOffRecords>(kWindowName);
            window->setAttribute(Qt::WA_DeleteOnClose);
            if (withGroup)
                window->set管理人ID(groupId);
            if (withDepartment)
                window->setHandedOverDepartment(departmentCode);
            sub = AddToWorkArea(window);
            window->Form_Load();
        } else if (withGroup) {
            window->handOver(groupId, withDepartment, departmentCode);
        }
    } catch (const DbError &e) {
        prompt(QStringLiteral("打开窗口“票据核销记录”失败：") + e.description(), PromptIcon::Critical, kTitle);
        if (window)
            (sub ? static_cast<QWidget *>(sub) : window)->close();
        return nullptr;
    }
    if (created)
        ShowInWorkArea(sub);
    BringWindowToFront(window);
    return window;
}
