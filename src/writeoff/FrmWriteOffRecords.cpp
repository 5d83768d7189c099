/*
 * Builds the write-off records window on the shared RecordsWindow base. It has a department combo
 * enabled by a check box, a record grid (MSFlexGrid1), a book grid (MSFlexGrid2), and preview,
 * print and undo buttons that stay disabled until a record is clicked. Command1_Click reads the
 * record list for the base's filter and reselects the remembered record. Clicking a record stores
 * its number in m_chosenRecord, loads its books and enables the buttons; listData then gathers the
 * chosen row and the book rows for preview and print. OpenWriteOffRecordsWindow either sets group
 * and department on a newly created window or hands them over to the open one.
 */
#include "FrmWriteOffRecords.h"

#include "FlexGridView.h"
#include "FrmBillBrowser.h"
#include "GridHelpers.h"
#include "IssueDepartments.h"
#include "MdiWorkArea.h"
#include "PrintSurface.h"
#include "Prompter.h"
#include "Session.h"
#include "WidgetHelpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>

namespace {
const QString kWindowName = QStringLiteral("frm票据核销记录");
const QString kTitle = QStringLiteral("系统提示");
} // namespace

FrmWriteOffRecords::FrmWriteOffRecords(QWidget *parent)
    : RecordsWindow({kWindowName, QStringLiteral("票据核销记录"), QStringLiteral("核销记录"),
                     QStringLiteral("核销记录明细"), QStringLiteral("日期范围 从"), QStringLiteral("Text1_"),
                     QStringLiteral("票据管理组"), QStringLiteral("ComboGroup"), false, false, ManagerRight::WriteOff},
                    parent)
{
    // Combo1 starts disabled; Check1_Click enables it only while Check1 is ticked, and
    // m_departmentCodes stays parallel to its items.
    Combo1 = named(new QComboBox(Picture2), QStringLiteral("Combo1"));
    Combo1->setMinimumContentsLength(10);
    Combo1->setEnabled(false);
    m_dateRow->addStretch();
    m_departmentRow->addWidget(Combo1, 1);
    m_departmentRow->addWidget(Command1);

    Command2 = named(new QPushButton(QStringLiteral("核销清单预览"), Picture1), QStringLiteral("Command2"));
    Command4 = named(new QPushButton(QStringLiteral("打印核销清单"), Picture1), QStringLiteral("Command4"));
    Command6 = named(new QPushButton(QStringLiteral("撤销已核销票据本"), Picture1), QStringLiteral("Command6"));
    // Disabled until MSFlexGrid1_Click picks a record, because all three act on the chosen record
    // or the book grid it fills.
    for (QPushButton *b : {Command2, Command4, Command6})
        b->setEnabled(false);
    m_buttonRow->addStretch();
    for (QPushButton *b : {Command2, Command4, Command6, Command3})
        m_buttonRow->addWidget(b);

    FlexGridModel &records = *MSFlexGrid1->grid();
    // Seven columns read by index elsewhere: listData takes 1 (number), 2 (date), 3 (department),
    // 4 (operator) and 6 (amount), and MSFlexGrid1_Click matches column 3 against Combo1's texts,
    // so reordering them breaks both.
    records.setFormatString(
        QStringLiteral("^序  |<编号      |<核销日期  |<核销部门      |<核销人  |>核销数量|>核销票面金额"));
    records.setFixedCols(0);
    // Only the header row, so an empty list has Rows() == 1, which the click handlers and listData
    // treat as nothing to choose.
    records.setRows(1);
    FlexGridModel &books = *MSFlexGrid2->grid();
    // Thirteen columns: column 2 holds the book number that MSFlexGrid2_Click opens, the last
    // ("…") is the clickable one, and listData copies columns 0 to 6 and 11.
    books.setFormatString(
        QStringLiteral("^序  |<票据类型    |<票据本编号  |<入库时间    |^票据号码范围      |>核销份数|"
                       ">开票份数|>作废份数|>未用份数|>预开份数|>预开金额合计|>开票金额合计|^查看"));
    books.setFixedCols(0);
    books.setRows(1);
    resize(1180, 620);

    connect(Check1, &QCheckBox::toggled, this, [this] { Check1_Click(); });
    connect(MSFlexGrid2, &FlexGridView::Click, this, [this] { MSFlexGrid2_Click(); });
    connect(Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
    connect(Command4, &QPushButton::clicked, this, [this] { Command4_Click(); });
    connect(Command6, &QPushButton::clicked, this, [this] { Command6_Click(); });
}

FrmWriteOffRecords::~FrmWriteOffRecords() = default;

void FrmWriteOffRecords::Form_Load()
{
    // Departments are loaded before the handed-over one is selected, since
    // selectHandedOverDepartment looks its code up in m_departmentCodes; the list is read last.
    loadGroups();
    LoadDepartmentList();
    m_loaded = true;
    selectHandedOverDepartment();
    Command1_Click();
}

void FrmWriteOffRecords::LoadDepartmentList()
{
    // Keeps the selected code across a reload: a code at index 2 before and at index 0 in the new
    // list stays selected at 0; a code not in the new list gives indexOf -1 and no selection.
    const QString before = Combo1->currentIndex() >= 0 ? m_departmentCodes.value(Combo1->currentIndex()) : QString();
    Combo1->clear();
    m_departmentCodes.clear();
    // Without a group the combo stays empty.
    if (!m_groupId)
        return;
    for (const IssueDepartment &d : LoadIssueDepartments(sharedDb(), *m_groupId)) {
        // A department without a name is shown by its code.
        Combo1->addItem(d.name.isEmpty() ? d.code : d.name);
        m_departmentCodes << d.code;
    }
    Combo1->setCurrentIndex(before.isEmpty() ? -1 : int(m_departmentCodes.indexOf(before)));
}

void FrmWriteOffRecords::selectHandedOverDepartment()
{
    // The handed-over department code is read from MSFlexGrid1's Tag; empty means none was handed
    // over.
    const QString handed = MSFlexGrid1->Tag();
    if (handed.isEmpty())
        return;
    const int index = int(m_departmentCodes.indexOf(handed));
    if (index >= 0)
        Combo1->setCurrentIndex(index);
    // Ticking fires toggled, so Check1_Click enables Combo1; the tick is set even when the code is
    // not in the list.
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
    // With no selection the index is -1 and value() yields an empty code; when chosenFilter gives
    // no filter nothing is read and the grid keeps its rows.
    const std::optional<RecordListFilter> filter =
        chosenFilter(Combo1->currentIndex() >= 0, m_departmentCodes.value(Combo1->currentIndex()));
    if (!filter)
        return;
    ListWidths widths = WriteOffRecordListWidths(*MSFlexGrid1->grid(), textWidthMeasure(font()));
    GridRows rows(WriteOffRecordColumns::Count_);
    int chosen = -1;
    // Without a group the read is skipped and the grid is filled with the empty rows; when
    // readOrTell returns false the old list stays.
    if (m_groupId && !readOrTell([&] {
            const WaitCursor wait;
            rows = ReadWriteOffRecordList(sharedDb(), *filter, &widths, m_chosenRecord, &chosen);
        }))
        return;
    // Reset before filling so that a record no longer listed leaves no chosen row for listData.
    m_chosenRow = -1;
    FillRecordListGrid(*MSFlexGrid1->grid(), std::move(rows), widths);
    // The chosen record keeps its books while it is still listed.
    if (chosen >= 0) {
        // chosen counts data rows from 0, and the grid's row 0 is the header: chosen 0 becomes
        // grid row 1.
        m_chosenRow = chosen + 1;
        MSFlexGrid1->grid()->setRow(m_chosenRow);
    }
}

void FrmWriteOffRecords::MSFlexGrid1_Click()
{
    FlexGridModel &g = *MSFlexGrid1->grid();
    // Ignores clicks on an empty grid or on the header row.
    if (g.Rows() <= 1 || g.Row() < 1)
        return;
    const int row = g.Row();
    m_chosenRow = row;
    // Col 0 with ColSel on the last column selects the whole row.
    g.setCol(0);
    g.setColSel(g.Cols() - 1);
    m_chosenRecord = g.TextMatrix(row, 1);
    // Moves the combo to the record's department by its shown text; a department not in the list
    // leaves the combo as it was.
    const int index = Combo1->findText(g.TextMatrix(row, 3), Qt::MatchExactly);
    if (index >= 0)
        Combo1->setCurrentIndex(index);
    for (QPushButton *b : {Command2, Command4, Command6})
        b->setEnabled(true);
    QList<WriteOffRecordBook> books;
    // When the read fails, books stays empty and showBooks clears the book grid.
    readOrTell([&] { books = QueryWriteOffRecordBooks(sharedDb(), m_chosenRecord); });
    showBooks(books);
}

void FrmWriteOffRecords::showBooks(const QList<WriteOffRecordBook> &books)
{
    QList<QStringList> cells;
    // One row of thirteen cells per book in the book grid's column order, numbered from 1.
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
    GridWidening how;
    how.margin = 120;
    how.rounding = GridWidening::Rounding::Down;
    how.skipEmpty = false;
    FillRecordBookGrid(*MSFlexGrid2->grid(), cells, textWidthMeasure(this), how);
}

void FrmWriteOffRecords::MSFlexGrid2_Click()
{
    FlexGridModel &g = *MSFlexGrid2->grid();
    if (g.Rows() <= 1 || g.Row() < 1)
        return;
    const int row = g.Row();
    // Only a click in the last ("…") column of a row that has a book number opens the bill browser
    // for that book.
    if (g.Col() == g.Cols() - 1 && !g.TextMatrix(row, 2).isEmpty())
        FrmBillBrowser::ShowForBook(g.TextMatrix(row, 2), true);
    // The whole row is selected again after every click, whether or not the browser opened.
    g.setRow(row);
    g.setCol(0);
    g.setColSel(g.Cols() - 1);
}

WriteOffListData FrmWriteOffRecords::listData() const
{
    const FlexGridModel &records = *MSFlexGrid1->grid();
    WriteOffListData d;
    // The header fields are filled only while m_chosenRow is still a data row; otherwise they stay
    // empty.
    if (m_chosenRow >= 1 && m_chosenRow < records.Rows()) {
        d.number = records.TextMatrix(m_chosenRow, 1);
        d.date = records.TextMatrix(m_chosenRow, 2);
        d.department = records.TextMatrix(m_chosenRow, 3);
        d.operatorName = records.TextMatrix(m_chosenRow, 4);
        d.amount = records.TextMatrix(m_chosenRow, 6);
    }
    const FlexGridModel &books = *MSFlexGrid2->grid();
    // Eight of the thirteen book columns: 序, type, book number, stock-in time, number range,
    // written off, issued and issued amount.
    for (int r = 1; r < books.Rows(); ++r)
        d.rows << QStringList{books.TextMatrix(r, 0), books.TextMatrix(r, 1), books.TextMatrix(r, 2),
                              books.TextMatrix(r, 3), books.TextMatrix(r, 4), books.TextMatrix(r, 5),
                              books.TextMatrix(r, 6), books.TextMatrix(r, 11)};
    return d;
}

void FrmWriteOffRecords::Command2_Click()
{
    const WriteOffListData data = listData();
    showPreview(QStringLiteral("WriteOffPreviewWindow"), QStringLiteral("票据核销清单预览"),
                [&](PrintSurface &surface) { DrawWriteOffList(surface, WriteOffListLayout::Preview, data); });
}

void FrmWriteOffRecords::Command4_Click()
{
    const WaitCursor wait;
    if (!DrawWriteOffList(*printer(QStringLiteral("票据核销清单")), WriteOffListLayout::Print, listData()))
        prompt(QStringLiteral("打印没有完成，请检查打印机。"), PromptIcon::Warning, kTitle, PromptButtons::Ok, this);
}

void FrmWriteOffRecords::Command6_Click()
{
    // The number of books is the grid's rows minus the header; with none, or no chosen record,
    // nothing is offered.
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
    // NoBooks ends quietly; every other outcome shows its message.
    if (result.outcome == WriteOffUndoOutcome::NoBooks)
        return;
    prompt(result.message, PromptIcon::Information, kTitle, PromptButtons::Ok, this);
    // Only after Undone or RecordMissing is the choice dropped: books cleared, buttons disabled
    // and the list read again.
    if (result.outcome == WriteOffUndoOutcome::Undone || result.outcome == WriteOffUndoOutcome::RecordMissing) {
        showBooks({});
        m_chosenRecord.clear();
        for (QPushButton *b : {Command2, Command4, Command6})
            b->setEnabled(false);
        Command1_Click();
    }
}

// ---------------------------------------------------------------------------------------------------------------

FrmWriteOffRecords *OpenWriteOffRecordsWindow(qint64 groupId, bool withDepartment, const QString &departmentCode)
{
    // A write-off window without a chosen group (0) hands none over: the records window keeps its own choice, or
    // offers the groups of the post as it does from the menu.
    const bool withGroup = groupId > 0;
    // A department is handed over only together with a group.
    withDepartment = withDepartment && withGroup;
    return static_cast<FrmWriteOffRecords *>(OpenRecordsWindow(
        OpenChildWindow<FrmWriteOffRecords>(), [] { return MakeRegisteredWindow<FrmWriteOffRecords>(kWindowName); },
        [&](RecordsWindow &window, bool created) {
            auto &records = static_cast<FrmWriteOffRecords &>(window);
            // An open window gets handOver, which also reads the list again; a newly created one
            // only has group and department set.
            if (!created) {
                if (withGroup)
                    records.handOver(groupId, withDepartment, departmentCode);
                return;
            }
            if (withGroup)
                records.set管理人ID(groupId);
            if (withDepartment)
                records.setHandedOverDepartment(departmentCode);
        }));
}
