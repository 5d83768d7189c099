/*
 * Shows the bills of one bill book. Command2_Click reads the book number from Text1, looks up the
 * book's type and builds a filter from the six Option1 buttons and the Text2 date range. It then
 * fills the list MSFlexGrid3, colouring rows with the legend colours. Clicking a row fills
 * whichever panel fits the type. Picture2 shows the face value and bill number for fixed-value
 * books; Picture1 shows the bill's items in MSFlexGrid1 with its payer, date, total, department
 * and issuer. Picture3 is an overlay with the full detail grid, which Command6 sends to the Excel
 * export form. Command5 saves and prints the state list. ShowForBook reuses a visible or a kept
 * hidden window of this kind, or otherwise creates one that is deleted when it closes.
 */
#include "FrmBillBrowser.h"

#include "DateEntry.h"
#include "FlexGridView.h"
#include "FrmToExcel.h"
#include "PrinterSurface.h"
#include "Prompter.h"
#include "Session.h"
#include "WidgetHelpers.h"

#include <QApplication>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QStatusBar>
#include <QTime>
#include <QTimer>

namespace {

// openInstance matches windows by this object name, so a window of this class under another name
// is never reused.
const QString kWindowName = QStringLiteral("frm票据详细");

QFont gridFont()
{
    QFont f(QStringLiteral("微软雅黑"));
    f.setPointSizeF(9);
    return f;
}

// Names a control the windows and their tests find it by and puts it in its place.
template <typename W>
W *placed(W *widget, const QString &name, const QRect &geometry)
{
    widget->setObjectName(name);
    widget->setGeometry(geometry);
    return widget;
}

QLabel *makeLabel(QWidget *parent, int index, const QString &text, const QRect &geometry)
{
    // The object name keeps the array index, so Label1[i] is found as Label1_i.
    return placed(new QLabel(text, parent), QStringLiteral("Label1_%1").arg(index), geometry);
}

QPushButton *makeButton(QWidget *parent, const QString &name, const QString &caption, const QRect &geometry)
{
    auto *b = placed(new QPushButton(caption, parent), name, geometry);
    // With autoDefault off, pressing Enter in a field does not press any of the window's buttons.
    b->setAutoDefault(false);
    return b;
}

QFrame *makePanel(QWidget *parent, const QString &name, const QRect &geometry)
{
    auto *p = placed(new QFrame(parent), name, geometry);
    // The sunken, filled panel covers whatever panel lies beneath it when it is raised; Picture1,
    // Picture2 and Picture3 share one rectangle.
    p->setFrameShape(QFrame::Panel);
    p->setFrameShadow(QFrame::Sunken);
    p->setAutoFillBackground(true);
    return p;
}

FlexGridView *makeGrid(QWidget *parent, const QString &name, const QRect &geometry)
{
    auto *g = placed(new FlexGridView(parent), name, geometry);
    g->grid()->setFont(gridFont());
    return g;
}

} // namespace

FrmBillBrowser::FrmBillBrowser(QWidget *parent) : QDialog(parent)
{
    setObjectName(kWindowName);
    setWindowTitle(QStringLiteral("票据详细"));
    // There is no maximize button, which fits the fixed size that the absolute geometries below
    // rely on.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);
    setFont(gridFont());
    setFixedSize(980, 640);

    Label1[0] = makeLabel(this, 0, QStringLiteral("票据本编号"), QRect(10, 12, 70, 22));
    Text1 = placed(new QLineEdit(this), QStringLiteral("Text1"), QRect(80, 10, 180, 24));
    Label1[1] = makeLabel(this, 1, QStringLiteral("票据列表"), QRect(10, 40, 120, 20));
    MSFlexGrid3 = makeGrid(this, QStringLiteral("MSFlexGrid3"), QRect(10, 62, 250, 520));

    Frame1 =
        placed(new QGroupBox(QStringLiteral("查询范围设置"), this), QStringLiteral("Frame1"), QRect(270, 6, 700, 92));
    // The order matters: chosenFilter converts the index of the checked button straight into a
    // BillFilter.
    const QString options[6] = {QStringLiteral("全部"),     QStringLiteral("全部已开"), QStringLiteral("全部未开"),
                                QStringLiteral("全部作废"), QStringLiteral("全部预开"), QStringLiteral("按开票日期")};
    for (int i = 0; i < 6; ++i) {
        Option1[i] = placed(new QRadioButton(options[i], Frame1), QStringLiteral("Option1_%1").arg(i),
                            QRect(10 + i * 95, 20, 92, 26));
    }
    // The from/to fields feed BuildBillFilter. Only the ByIssueDate filter is also checked for a
    // reversed range.
    Label1[2] = makeLabel(Frame1, 2, QStringLiteral("从"), QRect(300, 56, 20, 22));
    Text2[0] = placed(new QLineEdit(Frame1), QStringLiteral("Text2_0"), QRect(322, 54, 110, 24));
    Label1[3] = makeLabel(Frame1, 3, QStringLiteral("至"), QRect(440, 56, 20, 22));
    Text2[1] = placed(new QLineEdit(Frame1), QStringLiteral("Text2_1"), QRect(462, 54, 110, 24));
    Command2 = makeButton(Frame1, QStringLiteral("Command2"), QStringLiteral("刷新"), QRect(590, 14, 100, 32));
    Command3 = makeButton(Frame1, QStringLiteral("Command3"), QStringLiteral("显示票据明细"), QRect(590, 50, 100, 32));

    // One rectangle is used for all three panels; which one is seen depends on hide, show and
    // raise.
    const QRect panel(270, 104, 700, 440);
    Picture1 = makePanel(this, QStringLiteral("Picture1"), panel);
    Label1[4] = makeLabel(Picture1, 4, QStringLiteral("付款人（单位）"), QRect(10, 12, 100, 22));
    Text3[0] = placed(new QLineEdit(Picture1), QStringLiteral("Text3_0"), QRect(110, 10, 330, 24));
    Label1[5] = makeLabel(Picture1, 5, QStringLiteral("开票日期"), QRect(455, 12, 60, 22));
    Text3[1] = placed(new QLineEdit(Picture1), QStringLiteral("Text3_1"), QRect(520, 10, 170, 24));
    MSFlexGrid1 = makeGrid(Picture1, QStringLiteral("MSFlexGrid1"), QRect(10, 42, 680, 350));
    Label1[7] = makeLabel(Picture1, 7, QStringLiteral("开票部门"), QRect(10, 404, 60, 22));
    Text3[3] = placed(new QLineEdit(Picture1), QStringLiteral("Text3_3"), QRect(70, 402, 200, 24));
    Label1[8] = makeLabel(Picture1, 8, QStringLiteral("开票人"), QRect(285, 404, 50, 22));
    Text3[4] = placed(new QLineEdit(Picture1), QStringLiteral("Text3_4"), QRect(335, 402, 120, 24));
    Label1[6] = makeLabel(Picture1, 6, QStringLiteral("合计金额"), QRect(470, 404, 60, 22));
    Text3[2] = placed(new QLineEdit(Picture1), QStringLiteral("Text3_2"), QRect(530, 402, 160, 24));
    // These fields are only filled from a clicked bill in MSFlexGrid3_Click and cannot be typed
    // into.
    for (QLineEdit *t : Text3)
        t->setReadOnly(true);

    Picture2 = makePanel(this, QStringLiteral("Picture2"), panel);
    // The empty-text label serves only as the box around Label1[12] and Label1[13].
    Label1[11] = makeLabel(Picture2, 11, QString(), QRect(200, 150, 300, 170));
    Label1[11]->setFrameShape(QFrame::Box);
    // Command2_Click sets the caption above the box and the face value inside it;
    // MSFlexGrid3_Click puts the clicked bill's number in Label1[13].
    Label1[10] = makeLabel(Picture2, 10, QStringLiteral("定额"), QRect(200, 90, 300, 40));
    // The box frames the face value and the number: they lie inside it.
    Label1[12] = makeLabel(Label1[11], 12, QStringLiteral("定额"), QRect(10, 20, 280, 60));
    QFont faceFont(QStringLiteral("宋体"));
    faceFont.setPointSizeF(14.25);
    faceFont.setBold(true);
    Label1[12]->setFont(faceFont);
    Label1[13] = makeLabel(Label1[11], 13, QStringLiteral("定额"), QRect(10, 100, 280, 40));
    for (int i : {10, 12, 13})
        Label1[i]->setAlignment(Qt::AlignCenter);
    // One of the two panels shows at a time; the fixed-value panel is in front until a book says otherwise.
    Picture1->hide();

    // The detail overlay stays hidden until Command3 shows it over the panel.
    Picture3 = makePanel(this, QStringLiteral("Picture3"), panel);
    MSFlexGrid2 = makeGrid(Picture3, QStringLiteral("MSFlexGrid2"), QRect(8, 8, 684, 384));
    Command6 = makeButton(Picture3, QStringLiteral("Command6"), QStringLiteral("输出EXCEL"), QRect(470, 400, 100, 32));
    Command4 = makeButton(Picture3, QStringLiteral("Command4"), QStringLiteral("关闭"), QRect(586, 400, 100, 32));
    Picture3->hide();

    Shape1 = placed(new QFrame(this), QStringLiteral("Shape1"), QRect(270, 552, 370, 34));
    Shape1->setFrameShape(QFrame::Box);
    // The legend stands inside its frame.
    Label1[14] = makeLabel(Shape1, 14, QStringLiteral("图例："), QRect(8, 6, 50, 22));
    // Each entry gives the slot in Label1, the caption and the legend kind. legendColor later
    // reads the colour back from these labels, so the list rows take whatever colour the labels
    // carry.
    const struct {
        int index;
        const char16_t *caption;
        BillLegend legend;
    } legends[] = {{15, u"已核销", BillLegend::WrittenOff},
                   {16, u"凭证已获取", BillLegend::VoucherObtained},
                   {17, u"票据已作废", BillLegend::Voided}};
    // The legend labels sit at x = 60, 160 and 260, each 90 wide, inside the 370-wide frame.
    int x = 60;
    for (const auto &l : legends) {
        QLabel *label = makeLabel(Shape1, l.index, QString::fromUtf16(l.caption), QRect(x, 6, 90, 22));
        label->setAlignment(Qt::AlignCenter);
        label->setAutoFillBackground(true);
        QPalette pal = label->palette();
        pal.setColor(QPalette::Window, BillLegendColor(l.legend));
        label->setPalette(pal);
        Label1[l.index] = label;
        x += 100;
    }

    Command5 = makeButton(this, QStringLiteral("Command5"), QStringLiteral("打印列表"), QRect(740, 552, 110, 34));
    // While printing, this label is shown in place of Command5.
    Label2 = placed(new QLabel(BillBrowserTexts::Printing, this), QStringLiteral("Label2"), QRect(650, 590, 220, 20));
    Label2->setStyleSheet(QStringLiteral("color: red;"));
    Label2->hide();
    Command1 = makeButton(this, QStringLiteral("Command1"), QStringLiteral("退出"), QRect(860, 552, 110, 34));

    StatusBar1 = placed(new QStatusBar(this), QStringLiteral("StatusBar1"), QRect(0, 614, 980, 26));
    StatusBar1->setSizeGripEnabled(false);
    QLabel *clockPanels[2] = {};
    // The named panels stretch; the two empty ones do not, and they become the date and time
    // panels.
    for (const QString &p : {QStringLiteral("部门"), QStringLiteral("岗位"), QString(), QString()}) {
        auto *panel = new QLabel(p, StatusBar1);
        StatusBar1->addWidget(panel, p.isEmpty() ? 0 : 1);
        if (p.isEmpty())
            (clockPanels[0] ? clockPanels[1] : clockPanels[0]) = panel;
    }
    // The date and the time panels follow the clock while the window is open.
    auto tick = [date = clockPanels[0], time = clockPanels[1]] {
        const QDateTime now = QDateTime::currentDateTime();
        date->setText(now.date().toString(QStringLiteral("yyyy-MM-dd")));
        time->setText(now.time().toString(QStringLiteral("HH:mm")));
    };
    auto *clock = new QTimer(this);
    connect(clock, &QTimer::timeout, this, tick);
    // The time shows minutes only, so a one-second tick keeps it at most a second late; the call
    // below fills the panels before the first tick.
    clock->start(1000);
    tick();

    connect(Command1, &QPushButton::clicked, this, &FrmBillBrowser::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &FrmBillBrowser::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &FrmBillBrowser::Command3_Click);
    connect(Command4, &QPushButton::clicked, this, &FrmBillBrowser::Command4_Click);
    connect(Command5, &QPushButton::clicked, this, &FrmBillBrowser::Command5_Click);
    connect(Command6, &QPushButton::clicked, this, &FrmBillBrowser::Command6_Click);
    connect(MSFlexGrid3, &FlexGridView::Click, this, &FrmBillBrowser::MSFlexGrid3_Click);

    Form_Load();
}

FrmBillBrowser::~FrmBillBrowser() = default;

void FrmBillBrowser::Form_Load()
{
    // Every window starts with the first filter, showing all bills.
    Option1[0]->setChecked(true);

    FlexGridModel &list = *MSFlexGrid3->grid();
    list.setFormatString(QStringLiteral("序  |<票据编号") + QString(36, QLatin1Char(' ')) + QStringLiteral("|"));
    list.setFixedRows(1);
    list.setFixedCols(1);
    list.setRows(1);
    for (int c = 0; c < list.Cols(); ++c)
        list.setFixedAlignment(c, flexAlignCenterCenter);
    // The trailing separator in the format string yields a third column, which is given zero width
    // so it never shows.
    list.setColWidth(2, 0);

    FlexGridModel &detail = *MSFlexGrid2->grid();
    detail.setFormatString(QStringLiteral(
        "<序 |<票据号码  |<付款人               |>付款金额|<开票日期  |<收款日期  |<收款部门     |<收款人 |<退票日期  |"
        "<作废日期  |<票据状态            "));
    detail.setFixedRows(1);
    // In the detail grid, the sequence and bill-number columns are fixed.
    detail.setFixedCols(2);
    detail.setRows(1);
    detail.setRowHeightMin(300);

    FlexGridModel &items = *MSFlexGrid1->grid();
    // Word wrap lets long item text span several lines; FillItemGrid is given a line height for
    // this.
    items.setWordWrap(true);
    items.setFixedCols(0);
    items.setCols(1);
    items.setRows(1);
}

FrmBillBrowser *FrmBillBrowser::openInstance()
{
    // A visible window wins. Otherwise the first hidden window without WA_DeleteOnClose is reused,
    // because a closed window carrying that flag is awaiting deletion.
    FrmBillBrowser *hidden = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *browser = qobject_cast<FrmBillBrowser *>(w);
        if (!browser || browser->objectName() != kWindowName)
            continue;
        if (browser->isVisible())
            return browser;
        if (!hidden && !browser->testAttribute(Qt::WA_DeleteOnClose))
            hidden = browser;
    }
    return hidden;
}

void FrmBillBrowser::ShowForBook(const QString &bookNumber, bool modal)
{
    // QPointer turns null if the window is deleted during OpenBook, for example while one of its
    // prompts runs a nested event loop; the check below relies on that.
    QPointer<FrmBillBrowser> w = openInstance();
    if (!w) {
        w = new FrmBillBrowser;
        // Only windows created here delete themselves on close; windows created elsewhere stay
        // reusable.
        w->setAttribute(Qt::WA_DeleteOnClose);
    }
    w->OpenBook(bookNumber);
    if (!w)
        return;
    if (modal) {
        // An open window cannot turn modal while shown: it shows again, modal, with the new book.
        if (w->isVisible())
            w->hide();
        Prompter::instance().execDialog(w);
    } else {
        w->show();
        w->raise();
        w->activateWindow();
    }
}

void FrmBillBrowser::OpenBook(const QString &bookNumber)
{
    // Setting the text before the refresh also records the book in m_shownBook, so the later show
    // does not read it again.
    Text1->setText(bookNumber);
    Command2_Click();
}

void FrmBillBrowser::keyPressEvent(QKeyEvent *event)
{
    // Esc leaves the window as 退出 does, rather than only hiding it.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}

void FrmBillBrowser::showEvent(QShowEvent *event)
{
    // A spontaneous show, such as restoring from minimised, never rereads. A show whose text
    // already equals m_shownBook does not reread either.
    QDialog::showEvent(event);
    // An opener that put a book number into Text1 before showing the window gets that book read.
    if (!event->spontaneous() && !NormalizedBookNumber(Text1->text()).isEmpty() && Text1->text() != m_shownBook)
        Command2_Click();
}

BillFilter FrmBillBrowser::chosenFilter() const
{
    // The first checked button wins; with none checked the filter is All.
    for (int i = 0; i < 6; ++i)
        if (Option1[i]->isChecked())
            return BillFilter(i);
    return BillFilter::All;
}

std::optional<BillFilterCondition> FrmBillBrowser::filterCondition()
{
    // An empty result counts as an invalid date and gets its message. For the issue-date filter, a
    // reversed range is also refused and nullopt is returned.
    std::optional<BillFilterCondition> filter =
        BuildBillFilter(chosenFilter(), Text2[0]->text(), Text2[1]->text(), dialectOf(sharedDb()));
    if (!filter)
        prompt(BillBrowserTexts::InvalidDate, PromptIcon::None, QString(), PromptButtons::Ok, this);
    else if (chosenFilter() == BillFilter::ByIssueDate
             && RefuseReversedDateRange(ParseDateText(Text2[0]->text()), ParseDateText(Text2[1]->text()), this))
        return std::nullopt;
    return filter;
}

void FrmBillBrowser::reportFailure(const std::exception &e)
{
    QString text;
    // Database errors keep their own numbered text. Other exceptions are prefixed with "0 " so
    // that every message starts with a number.
    if (const auto *db = dynamic_cast<const DbError *>(&e))
        text = NumberedDbErrorText(*db);
    else
        text = QStringLiteral("0 ") + QString::fromUtf8(e.what());
    prompt(text, PromptIcon::Information, {}, PromptButtons::Ok, this);
}

QColor FrmBillBrowser::legendColor(BillLegend legend) const
{
    // The colours come from the legend labels' palettes; BillLegend::None gives an invalid QColor.
    switch (legend) {
    case BillLegend::WrittenOff: return Label1[15]->palette().color(QPalette::Window);
    case BillLegend::VoucherObtained: return Label1[16]->palette().color(QPalette::Window);
    case BillLegend::Voided: return Label1[17]->palette().color(QPalette::Window);
    case BillLegend::None: break;
    }
    return QColor();
}

void FrmBillBrowser::Command1_Click()
{
    close();
}

void FrmBillBrowser::Command2_Click()
{
    const QString book = Text1->text();
    // The book is recorded before loading, so a failed read is not retried by showEvent for the
    // same text.
    m_shownBook = book;
    FlexGridModel &list = *MSFlexGrid3->grid();
    try {
        const std::optional<BrowserBookType> type = LoadBrowserBookType(sharedDb(), book);
        if (!type) {
            // For an unknown book, the list drops to its header row before the message.
            list.setRows(1);
            prompt(BillBrowserTexts::BookNotFound, PromptIcon::Information, BillBrowserTexts::PromptTitle,
                   PromptButtons::Ok, this);
            return;
        }
        // The filter is built after the type is known. A refused filter leaves every grid as it
        // was.
        const std::optional<BillFilterCondition> filter = filterCondition();
        if (!filter)
            return;

        // Fixed-value books use the face-value panel; other books get an item grid built from the
        // type's item columns.
        if (type->fixedDenomination) {
            Label1[10]->setText(FixedValueCaption(*type));
            Label1[12]->setText(FaceValueCaption(*type));
            Picture1->hide();
            Picture2->show();
            Picture2->raise();
        } else {
            FlexGridModel &items = *MSFlexGrid1->grid();
            {
                FlexGridModel::BulkUpdate bulk(items);
                // The grid is reduced to one empty column before the type's format is applied, and
                // its last column is then given zero width.
                items.setFixedCols(0);
                items.setRows(1);
                items.setCols(1);
                items.setTextMatrix(0, 0, QString());
                items.setColWidth(0, -1);
                items.setFormatString(ItemGridFormat(type->itemColumns));
                for (int c = 0; c < items.Cols(); ++c)
                    items.setFixedAlignment(c, flexAlignCenterCenter);
                items.setColWidth(items.Cols() - 1, 0);
            }
            m_itemColumns = type->itemColumns;
            // indexOf gives -1 when the type has no summary column; only an existing summary
            // column is widened to fill the grid's width.
            m_summaryColumn = int(m_itemColumns.indexOf(QStringLiteral("摘要")));
            if (m_summaryColumn >= 0)
                items.setColWidth(m_summaryColumn,
                                  SummaryColumnWidth(items, m_summaryColumn, pixelsToTwips(MSFlexGrid1->width())));
            Picture2->hide();
            Picture1->show();
            Picture1->raise();
        }

        BillList rows = LoadBillList(sharedDb(), book, *filter);
        // Redraw is off while the list fills. The catch below turns it back on, so a failure never
        // leaves the grid frozen.
        MSFlexGrid3->setRedraw(false);
        FillBillListGrid(list, std::move(rows), [this](BillLegend l) { return legendColor(l); });
        MSFlexGrid3->setRedraw(true);
        // After the fill, the last item column is set to zero width once more.
        MSFlexGrid1->grid()->setColWidth(MSFlexGrid1->grid()->Cols() - 1, 0);
    } catch (const std::exception &e) {
        MSFlexGrid3->setRedraw(true);
        reportFailure(e);
    }
}

void FrmBillBrowser::MSFlexGrid3_Click()
{
    const FlexGridModel &list = *MSFlexGrid3->grid();
    const int row = list.Row();
    // Nothing happens when the list has only its header or the header row is current.
    if (list.Rows() <= 1 || row < 1)
        return;
    if (!Picture2->isHidden()) {
        // The bill number is the first space-separated part of column 1; for example "00012345
        // abc" shows "00012345".
        Label1[13]->setText(list.TextMatrix(row, 1).section(QLatin1Char(' '), 0, 0));
        return;
    }
    // The old bill's fields and rows are cleared, and the grid stays hidden while the bill loads.
    for (QLineEdit *t : Text3)
        t->clear();
    FlexGridModel &items = *MSFlexGrid1->grid();
    items.setRows(1);
    MSFlexGrid1->hide();
    ClickedBill bill;
    try {
        // RowData of the clicked row identifies the bill. On failure the grid is shown again,
        // empty.
        bill = LoadClickedBill(sharedDb(), list.RowData(row), m_itemColumns);
    } catch (const std::exception &e) {
        MSFlexGrid1->show();
        reportFailure(e);
        return;
    }
    // When no bill is found, the fields stay empty but the item grid is still filled from
    // bill.items.
    if (bill.found) {
        Text3[0]->setText(bill.payer);
        Text3[1]->setText(bill.issueDate);
        Text3[2]->setText(bill.total);
        Text3[3]->setText(bill.department);
        Text3[4]->setText(bill.issuer);
    }
    // The line height is converted from pixels to twips to match the grid width passed in twips;
    // for example, a 16-pixel line becomes 16 × kTwipsPerPixel.
    const double lineHeight = QFontMetricsF(items.Font()).height() * kTwipsPerPixel;
    FillItemGrid(items, bill.items, m_summaryColumn, pixelsToTwips(MSFlexGrid1->width()), lineHeight);
    MSFlexGrid1->show();
}

void FrmBillBrowser::Command3_Click()
{
    // An invalid date or a reversed range stops here, before anything is loaded.
    const std::optional<BillFilterCondition> filter = filterCondition();
    if (!filter)
        return;
    FlexGridModel &detail = *MSFlexGrid2->grid();
    // LoadBillDetails gets the widths by pointer and may change them; FillBillDetailGrid then
    // applies them.
    ListWidths widths = BillDetailWidths(detail);
    std::optional<GridRows> rows;
    try {
        // The optional holds rows only when loading succeeds, so a failure leaves the detail grid
        // untouched.
        rows.emplace(LoadBillDetails(sharedDb(), Text1->text(), *filter, &widths));
    } catch (const std::exception &e) {
        reportFailure(e);
        return;
    }
    FillBillDetailGrid(detail, std::move(*rows), widths);
    // The overlay is moved onto Picture1's position and raised above the other panels.
    Picture3->move(Picture1->pos());
    Picture3->show();
    Picture3->raise();
}

void FrmBillBrowser::Command4_Click()
{
    // Hiding the overlay uncovers whichever of Picture1 and Picture2 was showing.
    Picture3->hide();
}

void FrmBillBrowser::Command6_Click()
{
    try {
        // The export form is a shared instance that is configured anew for this grid on each
        // click.
        FrmToExcel *dlg = ExcelExportFormInstance();
        dlg->Text1[1]->setText(BillBrowserTexts::ExportTitle);
        dlg->Text1[2]->setText(BillBrowserTexts::ExportTitle);
        dlg->Config(MSFlexGrid2->grid(), BillBrowserTexts::ExportTitle, BillBrowserTexts::ExportTitle);
        // The form's Tag carries the second title, made of the prefix and the book number.
        dlg->Tag = BillBrowserTexts::ExportSecondTitlePrefix + Text1->text();
        // The one export dialog may be open modeless for another window: it comes back modal for this one.
        if (dlg->isVisible())
            dlg->hide();
        dlg->raise();
        Prompter::instance().execDialog(dlg);
    } catch (const std::exception &e) {
        reportFailure(e);
        return;
    }
    // The modal dialog has closed: read the book again.
    Command2_Click();
}

void FrmBillBrowser::Command5_Click()
{
    const FlexGridModel &list = *MSFlexGrid3->grid();
    // With only the header row there is nothing to print.
    if (list.Rows() <= 1)
        return;
    // Command5 is hidden while printing, so it cannot be pressed twice. restore undoes this on
    // every way out.
    Label2->show();
    Command5->hide();
    const auto restore = [this] {
        Label2->hide();
        Command5->show();
    };

    const BillStateList stateList = BillStateListFromGrid(list);
    // A set wordTempFolder overrides the default temp folder. If both are empty, the default error
    // text below is reported.
    const QString folder = wordTempFolder.isEmpty() ? WordTempFolder() : wordTempFolder;
    QString error = QStringLiteral("没有可写的文件夹");
    const QString path = folder.isEmpty() ? QString() : SaveBillStateListDocument(stateList, folder, &error);
    if (path.isEmpty()) {
        restore();
        prompt(QStringLiteral("票据列表无法保存：") + error, PromptIcon::Information, BillBrowserTexts::PromptTitle,
               PromptButtons::Ok, this);
        return;
    }
    bool printed = false;
    {
        // The printer object lives only for this block, so it is released before any message
        // appears.
        PrinterSurface printer(BillBrowserTexts::StateListTitle);
        printed = PrintBillStateList(stateList, printer);
    }
    // A message appears only when printing succeeded; in either case the saved document is deleted
    // afterwards.
    if (printed)
        prompt(BillBrowserTexts::StateListPrinted, PromptIcon::Information, BillBrowserTexts::PromptTitle,
               PromptButtons::Ok, this);
    restore();
    // Only the document this print wrote goes; anything else in the folder stays.
    QFile::remove(path);
}
