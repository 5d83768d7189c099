/*
 * Prints VAT invoices by exchanging files with the invoicing software. The opener fills the buyer
 * and item grids through FillFromOpener, and the operator picks a bill type, which is remembered
 * in a memo file in the settings folder. An export writes an import document, under a document
 * number reserved in exportChecks, to the interface's automatic import directory or to its manual
 * directory. An automatic export then runs a VatResultWait on the result directory: a success
 * locates the returned invoice number among the department's held books and lists unused numbers
 * for voiding, and a time-out withdraws the document if it was not taken. Command2 rechecks the
 * located bill and puts "book,number,id" in HandBack; m_documentPath, m_sent and m_wait are shared
 * by export, wait and closing, and closing is refused while the wait runs.
 */
#include "FrmVatInvoicePrint.h"

#include "CustomBillRecording.h"
#include "Database.h"
#include "FlexGridView.h"
#include "Prompter.h"
#include "Session.h"
#include "VatBills.h"
#include "WidgetHelpers.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Item grid columns: the last one (index 8) has no heading and width 0, holds the goods code, and
// exportChecks rejects any row where it is empty.
constexpr int kItemCols = 9;
// The memo file keeps the Combo1 text of the remembered bill type, and the version file keeps the
// goods-code version. Both are read as their first field.
const QString kMemoFile = QStringLiteral("ZPDYPJLX.INI");
const QString kVersionFile = QStringLiteral("商品编码版本号.BBH");

// Returns the file FindFileNoCase finds under any letter case, else the name as given in the
// folder. A save therefore writes over a file that exists under another case rather than starting
// a new one.
QString settingsFile(const QString &folder, const QString &name)
{
    const QString found = FindFileNoCase(folder, name);
    return found.isEmpty() ? QDir(folder).filePath(name) : found;
}

} // namespace

FrmVatInvoicePrint::FrmVatInvoicePrint(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frm增值税发票打印"));
    setWindowTitle(QStringLiteral("增值税发票打印"));
    setModal(true);
    QFont f(QStringLiteral("微软雅黑"));
    f.setPointSize(9);
    setFont(f);
    // Loaded before Form_Load, which reads m_settings.folder for the memo and version files.
    m_settings = VatExchangeSettings::load();
    buildControls();
    // Runs in the constructor, so the bill types and the remembered type are in place before the
    // opener calls FillFromOpener.
    Form_Load();
}

FrmVatInvoicePrint::~FrmVatInvoicePrint() = default;

FlexGridModel *FrmVatInvoicePrint::itemGrid() const
{
    return MSFlexGrid1->grid();
}

FlexGridModel *FrmVatInvoicePrint::buyerGrid() const
{
    return MSFlexGrid2->grid();
}

// True only while a wait object exists and is still running. reject and closeEvent refuse to close
// while it is.
bool FrmVatInvoicePrint::waiting() const
{
    return m_wait && m_wait->isRunning();
}

// Empty until exportChecks has reserved a number in this showing.
QString FrmVatInvoicePrint::documentNumber() const
{
    return m_reservation ? m_reservation->number : QString();
}

void FrmVatInvoicePrint::message(const QString &text)
{
    prompt(text, PromptIcon::None, QString(), PromptButtons::Ok, this);
}

bool FrmVatInvoicePrint::ask(const QString &text)
{
    return prompt(text, PromptIcon::Question, QString(), PromptButtons::YesNo, this) == PromptAnswer::Yes;
}

void FrmVatInvoicePrint::buildControls()
{
    auto *outer = new QVBoxLayout(this);
    // All eleven labels are made first with the dialog as parent. Those belonging to the locate
    // panel are re-parented into Picture1 below.
    for (int i = 0; i < 11; ++i)
        Label1[i] = named(new QLabel(this), QStringLiteral("Label1_%1").arg(i));

    auto *typeRow = new QHBoxLayout;
    Label1[0]->setText(QStringLiteral("增票类型"));
    Combo1 = named(new QComboBox(this), QStringLiteral("Combo1"));
    Combo1->setMinimumWidth(260);
    typeRow->addWidget(Label1[0]);
    typeRow->addWidget(Combo1);
    typeRow->addStretch();
    outer->addLayout(typeRow);

    MSFlexGrid2 = named(new FlexGridView(this), QStringLiteral("MSFlexGrid2"));
    MSFlexGrid2->setMinimumHeight(130);
    MSFlexGrid2->setMaximumHeight(150);
    outer->addWidget(MSFlexGrid2);

    Label1[1]->setText(QStringLiteral("发票项目明细"));
    outer->addWidget(Label1[1]);
    MSFlexGrid1 = named(new FlexGridView(this), QStringLiteral("MSFlexGrid1"));
    MSFlexGrid1->setMinimumHeight(110);
    outer->addWidget(MSFlexGrid1, 1);
    Label1[2]->setText(QStringLiteral("合计："));
    Label1[2]->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));
    outer->addWidget(Label1[2]);

    // The locate panel: hidden until an export has written its document.
    Picture1 = named(new QFrame(this), QStringLiteral("Picture1"));
    Picture1->setAutoFillBackground(true);
    QPalette pal = Picture1->palette();
    pal.setColor(QPalette::Window, QColor(255, 224, 192));
    Picture1->setPalette(pal);
    Picture1->setFrameShape(QFrame::StyledPanel);
    auto *panel = new QGridLayout(Picture1);
    Label1[5]->setText(QStringLiteral("自动定位票据为："));
    Label1[8]->setText(QStringLiteral("票据入库单"));
    Combo2 = named(new QComboBox(Picture1), QStringLiteral("Combo2"));
    Combo2->setMinimumWidth(180);
    Label1[4]->setText(QStringLiteral("票据"));
    Text1 = named(new QLineEdit(Picture1), QStringLiteral("Text1"));
    // Lets eventFilter catch Enter in the bill number box and run the locate.
    Text1->installEventFilter(this);
    Label1[6]->setText(QStringLiteral("可能是废票处理"));
    List1 = named(new QListWidget(Picture1), QStringLiteral("List1"));
    // Several skipped numbers can be chosen and voided together by Command4.
    List1->setSelectionMode(QAbstractItemView::MultiSelection);
    List1->setMinimumHeight(70);
    Command4 = named(new QPushButton(QStringLiteral("标志为废票"), Picture1), QStringLiteral("Command4"));
    Label1[7]->setText(QStringLiteral("如果未能自动定位您可以输入票据编号。"));
    Command2 = named(new QPushButton(QStringLiteral("打印完成"), Picture1), QStringLiteral("Command2"));
    Command6 = named(new QPushButton(QStringLiteral("导出成功"), Picture1), QStringLiteral("Command6"));
    Command7 = named(new QPushButton(QStringLiteral("导出失败"), Picture1), QStringLiteral("Command7"));
    for (QLabel *l : {Label1[5], Label1[8], Label1[4], Label1[6], Label1[7]})
        l->setParent(Picture1);
    panel->addWidget(Label1[5], 0, 0, 1, 4);
    panel->addWidget(Label1[8], 1, 0);
    panel->addWidget(Combo2, 1, 1);
    panel->addWidget(Label1[4], 2, 0);
    panel->addWidget(Text1, 2, 1);
    panel->addWidget(Label1[7], 3, 0, 1, 2);
    panel->addWidget(Label1[6], 1, 2);
    panel->addWidget(List1, 2, 2, 3, 1);
    panel->addWidget(Command4, 1, 3);
    panel->addWidget(Command2, 2, 3);
    panel->addWidget(Command6, 3, 3);
    panel->addWidget(Command7, 4, 3);
    panel->setColumnStretch(2, 1);
    outer->addWidget(Picture1);

    auto *buttons = new QHBoxLayout;
    Label1[10]->setText(QStringLiteral("商品编码版本号"));
    Text2 = named(new QLineEdit(QStringLiteral("10.0"), this), QStringLiteral("Text2"));
    Text2->setMaximumWidth(90);
    Command8 = named(new QPushButton(QStringLiteral("保存"), this), QStringLiteral("Command8"));
    Command1 = named(new QPushButton(QStringLiteral("批量导出文件"), this), QStringLiteral("Command1"));
    Command5 = named(new QPushButton(QStringLiteral("手动导出文件"), this), QStringLiteral("Command5"));
    Command3 = named(new QPushButton(QStringLiteral("取消打印"), this), QStringLiteral("Command3"));
    // With auto-default off, Enter in a line edit presses no button. Enter in Text1 only locates
    // the bill.
    for (QPushButton *b : {Command8, Command1, Command5, Command3, Command4, Command2, Command6, Command7})
        b->setAutoDefault(false);
    buttons->addWidget(Label1[10]);
    buttons->addWidget(Text2);
    buttons->addWidget(Command8);
    buttons->addStretch();
    buttons->addWidget(Command1);
    buttons->addWidget(Command5);
    buttons->addWidget(Command3);
    outer->addLayout(buttons);
    Label1[3]->setText(QStringLiteral("自动定位票据为："));
    Label1[3]->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));
    Label1[3]->setWordWrap(true);
    outer->addWidget(Label1[3]);
    Label1[9]->hide(); // no label 9 on this dialog

    // The panel stays hidden until an export shows it. Confirm and void wait for a located bill
    // and a non-empty list, and the manual result buttons appear only after a manual export.
    Picture1->hide();
    Command2->setEnabled(false);
    Command4->setEnabled(false);
    Command6->hide();
    Command7->hide();
    resize(900, 620);

    // activated is emitted only on a user's choice, so the index changes made by 票据类型列表 and
    // FillFromOpener do not run these handlers by themselves.
    connect(Combo1, &QComboBox::activated, this, [this] { Combo1_Click(); });
    connect(Combo2, &QComboBox::activated, this, [this] { Combo2_Click(); });
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(Command5, &QPushButton::clicked, this, [this] { Command5_Click(); });
    connect(Command6, &QPushButton::clicked, this, [this] { Command6_Click(); });
    connect(Command7, &QPushButton::clicked, this, [this] { Command7_Click(); });
    connect(Command8, &QPushButton::clicked, this, [this] { Command8_Click(); });
    connect(Command4, &QPushButton::clicked, this, [this] { Command4_Click(); });
    connect(Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
    connect(Command3, &QPushButton::clicked, this, [this] { Command3_Click(); });
}

bool FrmVatInvoicePrint::eventFilter(QObject *watched, QEvent *event)
{
    // Return and Enter are consumed (true) so the dialog does not also act on them. Other keys go
    // on to the base filter.
    if (watched == Text1 && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            Text1_KeyPress(13);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void FrmVatInvoicePrint::Form_Load()
{
    FlexGridModel *buyer = buyerGrid();
    // One header row and five labelled rows. Column 1 holds the values the opener passes.
    buyer->setCols(2);
    buyer->setRows(6);
    buyer->setFixedRows(1);
    buyer->setFixedCols(1);
    buyer->setTextMatrix(0, 0, QStringLiteral("内容名称"));
    buyer->setTextMatrix(0, 1, QStringLiteral("内容"));
    const QStringList labels{QStringLiteral("名称"), QStringLiteral("纳税人税别号"), QStringLiteral("地址、电话"),
                             QStringLiteral("开户行及账号"), QStringLiteral("备注")};
    for (int r = 1; r <= 5; ++r)
        buyer->setTextMatrix(r, 0, labels[r - 1]);
    buyer->setColWidth(0, 1600);
    buyer->setColWidth(1, 9000);
    FlexGridModel *items = itemGrid();
    items->setCols(kItemCols);
    // Only the heading row until FillFromOpener adds one row per item.
    items->setRows(1);
    items->setFixedRows(1);
    items->setFixedCols(0);
    const QStringList heads{QStringLiteral("项目"), QStringLiteral("规格型号"), QStringLiteral("单位"),
                            QStringLiteral("数量"), QStringLiteral("单价"),     QStringLiteral("金额"),
                            QStringLiteral("税率"), QStringLiteral("税额"),     QString()};
    const int align[] = {flexAlignLeftCenter,  flexAlignLeftCenter,  flexAlignCenterCenter,
                         flexAlignRightCenter, flexAlignRightCenter, flexAlignRightCenter,
                         flexAlignRightCenter, flexAlignRightCenter, flexAlignLeftCenter};
    const int widths[] = {2200, 1600, 600, 700, 1300, 1200, 700, 1000, 0};
    for (int c = 0; c < kItemCols; ++c) {
        items->setTextMatrix(0, c, heads[c]);
        items->setColAlignment(c, align[c]);
        items->setFixedAlignment(c, flexAlignCenterCenter);
        items->setColWidth(c, widths[c]);
    }
    for (int c = 0; c < 2; ++c)
        buyer->setFixedAlignment(c, flexAlignCenterCenter);
    // Runs after both grids are set up, since a remembered type triggers Combo1_Click and loads
    // the books.
    票据类型列表();
    // The goods-code version saved last time, else the box keeps "10.0".
    const QString bbh = FindFileNoCase(m_settings.folder, kVersionFile);
    if (!bbh.isEmpty()) {
        // Only a file with at least one field replaces the default text.
        if (const auto fields = ReadVatFieldsFile(bbh, 1); fields && !fields->isEmpty())
            Text2->setText(fields->first());
    }
}

void FrmVatInvoicePrint::票据类型列表()
{
    Combo1->clear();
    // A database error is shown and the list stays empty. The remembered type is still read, but
    // then matches nothing.
    try {
        Combo1->addItems(VatBillTypeItems(sharedDb()));
    } catch (const DbError &e) {
        prompt(NumberedDbErrorText(e), DbErrorIcon(e, PromptIcon::Information), {}, PromptButtons::Ok, this);
    }
    Combo1->setCurrentIndex(-1);
    const QString memo = FindFileNoCase(m_settings.folder, kMemoFile);
    if (memo.isEmpty())
        return;
    const auto fields = ReadVatFieldsFile(memo, 1);
    const QString remembered = fields && !fields->isEmpty() ? fields->first() : QString();
    // The remembered text is kept as Label1[0]'s Tag, which Combo1_Click compares against.
    // Reselecting it there therefore loads the books without asking to save.
    Label1[0]->setProperty("Tag", remembered);
    const int at = Combo1->findText(remembered);
    if (at >= 0) {
        Combo1->setCurrentIndex(at);
        // Called directly because setCurrentIndex does not emit activated. As the text equals the
        // Tag, it only loads the books.
        Combo1_Click();
    }
}

void FrmVatInvoicePrint::FillFromOpener(const QString &billType, const QList<QStringList> &items,
                                        const QStringList &buyer, const QString &totals)
{
    MSFlexGrid2->setTag(billType);
    FlexGridModel *grid = itemGrid();
    {
        FlexGridModel::BulkUpdate bulk(*grid);
        // Row 0 is the heading, so n items need n+1 rows. value(c) gives an empty string for
        // missing cells, so a short row leaves the goods code empty and the export refuses it.
        grid->setRows(1 + int(items.size()));
        for (int r = 0; r < items.size(); ++r)
            for (int c = 0; c < kItemCols; ++c)
                grid->setTextMatrix(r + 1, c, items[r].value(c));
    }
    for (int r = 1; r <= 5; ++r)
        buyerGrid()->setTextMatrix(r, 1, buyer.value(r - 1));
    Label1[2]->setText(totals);
    // The dialog's own Tag names the source of the data.
    setProperty("Tag", QStringLiteral("前台收款"));
    // One bill type: the opener's, for the configuration, the counter and the books alike.
    const int at = Combo1->findText(billType);
    // The memo file is not rewritten here. When the opener's type is not in the list, the combo
    // keeps its current type and books.
    if (at >= 0 && at != Combo1->currentIndex()) {
        Combo1->setCurrentIndex(at);
        VatLoadHeldBillBooks();
    }
}

QString FrmVatInvoicePrint::typeCode() const
{
    // Text before the first space. For an item "A B C", typeCode gives "A" and typeName gives "B
    // C".
    return Combo1->currentText().section(QLatin1Char(' '), 0, 0);
}

QString FrmVatInvoicePrint::typeName() const
{
    return Combo1->currentText().section(QLatin1Char(' '), 1);
}

void FrmVatInvoicePrint::Combo1_Click()
{
    const QString chosen = Combo1->currentText();
    // The question is asked only for a type that differs from the remembered one. Answering No
    // leaves the Tag as it was, so choosing the same type again asks again.
    if (chosen != Label1[0]->property("Tag").toString()) {
        const QString q = QStringLiteral("您选择了%1这个票据类型，为增票的票据类型，是否要保存这个选择？\r\n"
                                         "(保存这个选择后，以后每次进入这个窗体时就不必选择了)\r\n\r\n"
                                         "[是] 保存     [否] 不保存")
                              .arg(chosen);
        if (ask(q)) {
            QDir().mkpath(m_settings.folder);
            QString error;
            // Tag is updated only after a successful write, so a failed save is asked again next
            // time.
            if (WriteVatLineFile(settingsFile(m_settings.folder, kMemoFile), chosen, &error))
                Label1[0]->setProperty("Tag", chosen);
            else
                message(error);
        }
    }
    // Books are reloaded whatever the answer, using the type code of the new choice.
    VatLoadHeldBillBooks();
}

void FrmVatInvoicePrint::VatLoadHeldBillBooks()
{
    // The skipped list is cleared with the books, since it belonged to the previous book.
    Combo2->clear();
    List1->clear();
    try {
        Combo2->addItems(HeldBillBooks(sharedDb(), session().loginContext.LoginDepartmentCode, typeCode()));
    } catch (const DbError &e) {
        prompt(NumberedDbErrorText(e), DbErrorIcon(e, PromptIcon::Information), {}, PromptButtons::Ok, this);
    }
    // No book is chosen until the operator picks one or a locate selects one.
    Combo2->setCurrentIndex(-1);
}

void FrmVatInvoicePrint::Combo2_Click()
{
    VatListSkippedBills();
}

void FrmVatInvoicePrint::VatListSkippedBills()
{
    List1->clear();
    try {
        QList<UnusedBillNumber> bills = ListUnusedBillNumbers(sharedDb(), Combo2->currentText(), Text1->text());
        // The last entry returned is not listed: its id is kept in Text1's Tag property. The
        // others go into the list with their ids in Qt::UserRole for Command4.
        if (!bills.isEmpty()) {
            Text1->setProperty("Tag", QString::number(bills.takeLast().id));
            for (const UnusedBillNumber &b : bills) {
                auto *item = new QListWidgetItem(b.number, List1);
                item->setData(Qt::UserRole, b.id);
            }
        }
    } catch (const DbError &e) {
        prompt(e.description(), DbErrorIcon(e, PromptIcon::None), QString(), PromptButtons::Ok, this);
    }
    // Voiding is possible only while something is listed.
    Command4->setEnabled(List1->count() > 0);
}

void FrmVatInvoicePrint::票据定位()
{
    QStringList books;
    // The search covers whatever Combo2 lists now. After a successful locate, that is only the
    // books found, until the books are reloaded.
    for (int i = 0; i < Combo2->count(); ++i)
        books << Combo2->itemText(i);
    if (books.isEmpty()) {
        message(QStringLiteral("没有领用过 %1 票据").arg(Combo1->currentText()));
        return;
    }
    QStringList found;
    try {
        found = LocateVatBill(sharedDb(), Text1->text(), books);
    } catch (const DbError &e) {
        prompt(QStringLiteral("票据定位失败：%1").arg(e.description()), DbErrorIcon(e, PromptIcon::None), QString(),
               PromptButtons::Ok, this);
        return;
    }
    if (found.isEmpty()) {
        message(QStringLiteral("票据定位失败，请核对票据的编号是否正确"));
        // Reloading the held books after a miss makes the next search cover all of them again.
        VatLoadHeldBillBooks();
        return;
    }
    Combo2->clear();
    Combo2->addItems(found);
    // With several matches the first book is chosen. The operator may pick another in Combo2,
    // which lists its own skipped numbers.
    Combo2->setCurrentIndex(0);
    VatListSkippedBills();
    // Confirmation becomes possible only once a bill has been located.
    Command2->setEnabled(true);
    // What was found comes first, then the request to check it (another book holding the number may be chosen).
    const QString where = found.size() == 1
                              ? QStringLiteral("票据 %1 在票据入库单 %2 中。").arg(Text1->text(), found.first())
                              : QStringLiteral("票据 %1 在 %2 个票据入库单中都有，已选第一个：%3。")
                                    .arg(Text1->text())
                                    .arg(found.size())
                                    .arg(found.first());
    message(where + QStringLiteral("\n") + QStringLiteral("请核对票据入库单编号"));
}

void FrmVatInvoicePrint::Text1_KeyPress(int keyAscii)
{
    if (keyAscii == 13)
        票据定位();
}

void FrmVatInvoicePrint::Command4_Click()
{
    QList<qint64> chosen;
    QHash<qint64, QString> numbers;
    // The ids are collected along with a map back to their numbers, so ids returned as not voided
    // can be shown as numbers.
    for (int i = 0; i < List1->count(); ++i) {
        const QListWidgetItem *item = List1->item(i);
        if (item->isSelected()) {
            chosen << item->data(Qt::UserRole).toLongLong();
            numbers.insert(chosen.last(), item->text());
        }
    }
    if (chosen.isEmpty()) {
        message(QStringLiteral("您没有选择任何要标志为作废的票据"));
        return;
    }
    QStringList skipped;
    try {
        const WaitCursor wait;
        // Only bills still unused: none of them is this dialog's own.
        for (const qint64 id :
             票据作废(sharedDb(), chosen, 0, session().loginContext.LoginEmployeeCode, QDateTime::currentDateTime()))
            skipped << numbers.value(id);
    } catch (const DbError &e) {
        // A database error here means nothing was voided; the list is left as it was.
        prompt(QStringLiteral("作废处理失败，没有作废任何票据：%1").arg(e.description()),
               DbErrorIcon(e, PromptIcon::None), QString(), PromptButtons::Ok, this);
        return;
    }
    // The list is refreshed before the messages, so voided numbers have already disappeared when
    // the operator reads them.
    VatListSkippedBills();
    if (!skipped.isEmpty())
        message(QStringLiteral("以下票据已经被使用、作废或核销，没有标志为废票：%1")
                    .arg(skipped.join(QStringLiteral("，"))));
    message(QStringLiteral("作废处理完成"));
}

// ---------------------------------------------------------------------------------------------------------------
// Export

std::optional<FrmVatInvoicePrint::ExportTarget> FrmVatInvoicePrint::exportChecks(bool manual)
{
    if (Combo1->currentIndex() < 0) {
        message(VatTexts::ChooseType);
        return std::nullopt;
    }
    ExportTarget t;
    t.code = typeCode();
    t.name = typeName();
    const std::optional<QString> cfgName = VatConfigFileName(t.name);
    if (!cfgName) {
        message(QStringLiteral("票据类型名称“%1”不能作为接口配置文件名，暂时无法打印").arg(t.name));
        return std::nullopt;
    }
    QString cfgPath = FindFileNoCase(m_settings.folder, *cfgName);
    if (cfgPath.isEmpty()) {
        message(VatTexts::ConfigMissing(QDir(m_settings.folder).filePath(*cfgName)));
        return std::nullopt;
    }
    // A missing or unreadable file gives an empty list, which parses to a fieldCount below 2 and
    // is refused at the next check.
    const std::optional<QStringList> fields = ReadVatFieldsFile(cfgPath, manual ? 4 : 3);
    const VatInterfaceConfig cfg = ParseVatInterfaceConfig(fields.value_or(QStringList()));
    if (cfg.fieldCount < 2 || cfg.importDir.isEmpty() || cfg.resultDir.isEmpty()) {
        message(QStringLiteral("接口配置文件“%1”中没有设置导入目录和结果目录，暂时无法打印").arg(cfgPath));
        return std::nullopt;
    }
    QString error;
    // Directories in the configuration are Windows paths, mapped to local ones through
    // m_settings.drives. A failed mapping shows its error, and the caller gives up.
    const auto mapped = [&](const QString &windowsDir) -> std::optional<QString> {
        const auto local = MapWindowsDirectory(windowsDir, m_settings.drives, &error);
        if (!local)
            message(error);
        return local;
    };
    if (manual) {
        if (cfg.manualDir.isEmpty()) {
            message(VatTexts::NoManualDirectory);
            return std::nullopt;
        }
        const auto dir = mapped(cfg.manualDir);
        if (!dir)
            return std::nullopt;
        // A manual export creates its own directory. The automatic import and result directories
        // are never created: an automatic export requires both to exist already.
        if (!QDir().mkpath(*dir)) {
            message(QStringLiteral("无法建立手动导入目录“%1”（%2），暂时无法导出文件").arg(cfg.manualDir, *dir));
            return std::nullopt;
        }
        t.manualDir = *dir;
    }
    const auto importDir = mapped(cfg.importDir);
    if (!importDir)
        return std::nullopt;
    const auto resultDir = mapped(cfg.resultDir);
    if (!resultDir)
        return std::nullopt;
    t.importDir = *importDir;
    t.resultDir = *resultDir;
    if (!manual) {
        for (const auto &[windows, local] :
             {std::pair{cfg.importDir, t.importDir}, std::pair{cfg.resultDir, t.resultDir}}) {
            if (!QFileInfo(local).isDir()) {
                message(QStringLiteral("接口目录“%1”（%2）不存在，暂时无法导出文件").arg(windows, local));
                return std::nullopt;
            }
        }
    }
    FlexGridModel *items = itemGrid();
    // Row 0 is the heading. The message names the item in column 0 of the first row without a
    // goods code.
    for (int r = 1; r < items->Rows(); ++r) {
        if (items->TextMatrix(r, kItemCols - 1).isEmpty()) {
            message(VatTexts::NoGoodsCode(items->TextMatrix(r, 0)));
            return std::nullopt;
        }
    }
    // Every value must be fit for the document before a number is taken for it.
    if (!BuildVatImportDocument(documentInput(), &error)) {
        message(error);
        return std::nullopt;
    }
    // The document number is taken once per showing; retries reuse it.
    if (!m_reservation || m_target.code.compare(t.code, Qt::CaseInsensitive) != 0) {
        const auto reserved = [&] {
            const WaitCursor wait;
            return ReserveVatDocumentNumber(sharedDb(), t.code, &error);
        }();
        if (!reserved) {
            message(error);
            return std::nullopt;
        }
        m_reservation = reserved;
    }
    return t;
}

VatDocumentInput FrmVatInvoicePrint::documentInput() const
{
    VatDocumentInput in;
    // The five buyer values in row order: name, tax number, address and phone, bank and account,
    // remark.
    for (int r = 1; r <= 5; ++r)
        in.buyer << buyerGrid()->TextMatrix(r, 1);
    in.issuer = session().loginContext.LoginEmployeeName;
    in.goodsVersion = Text2->text();
    FlexGridModel *items = itemGrid();
    // Each item row maps column by column onto the document item. The number is left unset here
    // and filled in by sendDocument.
    for (int r = 1; r < items->Rows(); ++r) {
        VatDocumentItem it;
        it.name = items->TextMatrix(r, 0);
        it.model = items->TextMatrix(r, 1);
        it.unit = items->TextMatrix(r, 2);
        it.quantity = items->TextMatrix(r, 3);
        it.price = items->TextMatrix(r, 4);
        it.amount = items->TextMatrix(r, 5);
        it.rate = items->TextMatrix(r, 6);
        it.tax = items->TextMatrix(r, 7);
        it.code = items->TextMatrix(r, 8);
        in.items << it;
    }
    return in;
}

// The checks passed, the document goes to the automatic (or the manual) import directory in place of this document's
// earlier one and its result, and the panel names it; false while a result is awaited or when a check or the writing
// failed.
bool FrmVatInvoicePrint::sendDocument(bool manual)
{
    if (waiting())
        return false;
    const std::optional<ExportTarget> t = exportChecks(manual);
    if (!t)
        return false;
    m_target = *t;
    // The export buttons stay off while the document is out. They come back on a write failure, a
    // failed result, a time-out or Command7.
    setExportButtons(false);
    if (manual)
        Command2->setEnabled(false);
    // Only this document's earlier result goes; other files in the directory may be another workstation's.
    removeDocumentIfWaiting(false);
    // The earlier result for this document number is deleted so that a wait cannot read a stale
    // answer.
    const QString old = LookUpExchangeFile(m_target.resultDir, VatResultFileName(documentNumber()));
    if (!old.isEmpty())
        QFile::remove(old);
    if (manual)
        RemoveEarlierVatDocuments(m_target.manualDir);
    VatDocumentInput in = documentInput();
    in.number = m_reservation->number;
    QString error;
    // Built again with the number: exportChecks validated the same data without one.
    const std::optional<QByteArray> doc = BuildVatImportDocument(in, &error);
    const std::optional<QString> path =
        doc ? WriteVatImportDocument(manual ? m_target.manualDir : m_target.importDir, in.number, *doc, &error)
            : std::nullopt;
    if (!path) {
        message(error);
        setExportButtons(true);
        return false;
    }
    m_documentPath = *path;
    // Remembered because a withdrawn manual document does not reset the sent state in
    // removeDocumentIfWaiting.
    m_manualDocument = manual;
    setSent(Sent::MayHavePrinted);
    Label1[3]->setText((manual ? QStringLiteral("手动导入，导入文件：") : QStringLiteral("自动导入，导入文件："))
                       + *path);
    return true;
}

// A document that the software has not taken is withdrawn, so that it can never answer a later attempt; one it
// has taken may have printed, which the operator must check before printing again.
void FrmVatInvoicePrint::setSent(Sent sent)
{
    // An invoice that printed stays printed, whatever a later export does.
    if (m_sent != Sent::Printed)
        m_sent = sent;
}

void FrmVatInvoicePrint::removeDocumentIfWaiting(bool warnWhenTaken)
{
    if (m_documentPath.isEmpty())
        return;
    // The file still being found under its name means the software has not taken it.
    const QFileInfo doc(m_documentPath);
    const QString still = LookUpExchangeFile(doc.absolutePath(), doc.fileName());
    if (!still.isEmpty()) {
        // Withdrawn before the software took it: nothing printed from it. A manual import may have been made from
        // it all the same.
        if (QFile::remove(still) && !m_manualDocument)
            setSent(Sent::Nothing);
    } else if (warnWhenTaken)
        message(VatTexts::MayHavePrinted(documentNumber()));
    // Cleared in every case, so a second call does nothing until another document is written.
    m_documentPath.clear();
}

void FrmVatInvoicePrint::setExportButtons(bool enabled)
{
    Command1->setEnabled(enabled);
    Command5->setEnabled(enabled);
    Command3->setEnabled(enabled);
}

void FrmVatInvoicePrint::setWaitLock(bool locked)
{
    for (QWidget *w : {static_cast<QWidget *>(Combo1), static_cast<QWidget *>(Text2), static_cast<QWidget *>(Command8),
                       static_cast<QWidget *>(Picture1)})
        w->setEnabled(!locked);
    // Unlocking does not re-enable the export buttons. waitFinished decides that for each outcome.
    if (locked)
        setExportButtons(false);
}

void FrmVatInvoicePrint::showPanel()
{
    Picture1->show();
    Picture1->raise();
}

void FrmVatInvoicePrint::Command1_Click()
{
    if (!sendDocument(false))
        return;
    // The hint about typing the bill number belongs to the automatic route; the manual route hides
    // it.
    Label1[7]->show();
    setWaitLock(true);
    // Any earlier wait is deleted before a new one is started for this document number, with the
    // configured time limit and polling interval.
    delete m_wait;
    m_wait =
        new VatResultWait(m_target.resultDir, documentNumber(), m_settings.resultWaitSeconds, m_settings.pollMs, this);
    connect(m_wait, &VatResultWait::finished, this, &FrmVatInvoicePrint::waitFinished);
    m_wait->start();
}

void FrmVatInvoicePrint::waitFinished()
{
    setWaitLock(false);
    switch (m_wait->outcome()) {
    case VatResultWait::Outcome::Result: {
        // A result came back, so the document is no longer withdrawn on closing.
        m_documentPath.clear(); // answered: the software has taken it
        const VatResult r = m_wait->result();
        if (!r.success) {
            setSent(Sent::Nothing);
            message(VatTexts::ExportFailed);
            Command1->setEnabled(true);
            Command5->setEnabled(true);
            return;
        }
        // Set directly to Printed. Text1 receives the returned number so that 票据定位 searches for
        // it.
        m_sent = Sent::Printed;
        m_printedNumber = r.invoiceNumber;
        Text1->setText(r.invoiceNumber);
        // The panel with the located book and the bills skipped below it is shown before anything is asked.
        showPanel();
        票据定位();
        return;
    }
    case VatResultWait::Outcome::Unreadable:
        // An unreadable result also counts as taken, so nothing is deleted, and the export may be
        // tried again.
        m_documentPath.clear();
        message(m_wait->message());
        setExportButtons(true);
        return;
    case VatResultWait::Outcome::TimedOut: break;
    }
    // On time-out, a document not taken is withdrawn. A document that was taken produces the
    // warning that it may have printed.
    removeDocumentIfWaiting(true);
    if (!ask(VatTexts::NoResponse)) {
        // Answering No to going on closes the dialog through reject, which is allowed now that the
        // wait has finished.
        reject();
        return;
    }
    if (ask(VatTexts::SwitchToManual)) {
        // The manual export reuses the reserved number, since the type has not changed.
        Command5_Click();
        return;
    }
    setExportButtons(true);
}

void FrmVatInvoicePrint::Command5_Click()
{
    if (!sendDocument(true))
        return;
    Label1[7]->hide();
    Label1[5]->setText(QStringLiteral("请定位票据"));
    Command6->show();
    Command7->show();
    showPanel();
}

void FrmVatInvoicePrint::Command6_Click()
{
    // After a manual export there is no result file. The operator types the printed number into
    // Text1, presses Enter to locate it, then confirms.
    Command2->setEnabled(true);
    message(VatTexts::EnterNumber);
}

void FrmVatInvoicePrint::Command7_Click()
{
    if (!ask(VatTexts::RetryPrint)) {
        reject();
        return;
    }
    // A failed manual export withdraws its document if still there and hides the panel, so either
    // route can be tried again.
    removeDocumentIfWaiting(false);
    Picture1->hide();
    setExportButtons(true);
}

void FrmVatInvoicePrint::Command8_Click()
{
    // An empty version is refused; otherwise the text is written to the version file as it stands,
    // unstripped.
    if (Text2->text().trimmed().isEmpty()) {
        message(VatTexts::EnterVersion);
        return;
    }
    QDir().mkpath(m_settings.folder);
    QString error;
    if (!WriteVatLineFile(settingsFile(m_settings.folder, kVersionFile), Text2->text(), &error))
        message(error);
}

void FrmVatInvoicePrint::Command2_Click()
{
    if (Combo2->currentIndex() < 0) {
        message(QStringLiteral("请定位票据"));
        return;
    }
    // The number is whatever Text1 holds now, which may differ from the number that was located.
    const QString book = Combo2->currentText();
    const QString number = Text1->text();
    QString error;
    std::optional<qint64> id;
    try {
        // Looked up again: another workstation may have used the bill since it was located.
        id = RecheckVatBill(sharedDb(), book, number, &error);
    } catch (const DbError &e) {
        error = e.description();
    }
    if (!id) {
        message(error);
        return;
    }
    // Hand-back format is "book,number,id", with the id returned by the recheck.
    HandBack = book + QLatin1Char(',') + number + QLatin1Char(',') + QString::number(*id);
    // The document is forgotten, so nothing withdraws it after the confirmation.
    m_documentPath.clear();
    accept();
}

void FrmVatInvoicePrint::Command3_Click()
{
    reject();
}

void FrmVatInvoicePrint::reject()
{
    // Escape and the cancel button both come here. Nothing closes while a result is awaited.
    if (waiting()) {
        // The controls are locked until the result or the time-out; the clerk is told why nothing closes.
        tellWhyNotClosing();
        return;
    }
    removeDocumentIfWaiting(false);
    // An empty HandBack tells the opener that no invoice was confirmed.
    HandBack.clear();
    QDialog::reject();
}

void FrmVatInvoicePrint::tellWhyNotClosing()
{
    message(QStringLiteral("正在等待税控软件返回开票结果，发票可能正在打印，现在不能关闭本窗口。\n"
                           "结果返回（或等待超过 %1 秒）后即可关闭。")
                .arg(m_settings.resultWaitSeconds));
}

void FrmVatInvoicePrint::closeEvent(QCloseEvent *event)
{
    // The window's close button is also refused during the wait.
    if (waiting()) {
        event->ignore();
        tellWhyNotClosing();
        return;
    }
    QDialog::closeEvent(event);
}
