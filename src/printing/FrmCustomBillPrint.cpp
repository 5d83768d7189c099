/*
 * The modal dialog that previews a custom-layout bill, records it, prints it and settles bills not
 * confirmed on paper. Form_Activate runs once after the first show: it fills the book and number
 * pickers for a pre-numbered layout and loads the layout and its data. Command1 records the bill
 * (更新票据信息 or 获取编号) into `pending`, prints through 票据打印, then asks whether the paper came out.
 * `pending` is the state every path shares: a failed print withdraws it, and an unconfirmed
 * pre-numbered bill must be voided or released before another number is recorded or the dialog is
 * left. leave() guards 退出, Esc (reject) and closing the window. CustomBillCanvas draws the preview
 * with the DrawCustomBill used for paper.
 */
#include "FrmCustomBillPrint.h"

#include "CustomBillPrintout.h"
#include "PrinterSurface.h"
#include "Prompter.h"
#include "Session.h"
#include "WidgetHelpers.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

namespace T = CustomBillDialogText;

QString CustomBillDialogText::AskVoid(const QString &number)
{
    return QStringLiteral("确认要作废") + number + QStringLiteral(" 这张单据");
}

QString CustomBillDialogText::PaperSizeUnusable(const CustomBillFormat &format)
{
    // Widths are written with up to six significant digits, so 210.5 shows as "210.5". The limit
    // is written without decimals.
    return QStringLiteral("自定义票据格式【%1】的纸张大小不正确（宽 %2 毫米，高 %3 毫米），不能预览和打印。\n"
                          "请先修改该票据格式的纸张大小（每边不超过 %4 毫米）。")
        .arg(format.name, QString::number(format.width, 'g', 6), QString::number(format.height, 'g', 6),
             QString::number(kCustomBillLargestPaperMm, 'f', 0));
}

QString CustomBillDialogText::LayoutValueUnusable(const CustomBillFormat &format, const CustomBillUnusableValue &value)
{
    return QStringLiteral("自定义票据格式【%1】中%2的%3不正确（%4），不能预览和打印。\n"
                          "请先修改该票据格式（字号大于 0 且不超过 %5 磅，位置和宽度不超过 %6 毫米）。")
        .arg(format.name, value.element, value.what, value.value, QString::number(kCustomBillLargestFontPoints, 'f', 0),
             QString::number(kCustomBillLargestPaperMm, 'f', 0));
}

// The second phrase mirrors withdrawUnprinted's two roads: a pre-numbered bill is released, a
// plain-paper one voided. With a PDF target, the message names the folder the file was meant for.
QString CustomBillDialogText::NotPrintedWithdrawn(const RecordedCustomBill &bill, const QString &pdfFile)
{
    const QString done = bill.preNumbered ? QStringLiteral("已撤销它的开票记录") : QStringLiteral("已作废（打印失败）");
    if (!pdfFile.isEmpty())
        return QStringLiteral("票据 %1 没有打印出来：PDF文件无法写入文件夹“%2”。%3。\n"
                              "请检查该文件夹（能否写入、磁盘空间）后重新打印。")
            .arg(bill.billNumber, QDir::toNativeSeparators(QFileInfo(pdfFile).absolutePath()), done);
    return QStringLiteral("票据 %1 没有打印出来，%2，请处理好打印机后重新打印").arg(bill.billNumber, done);
}

QString CustomBillDialogText::AskPrintCut(const QStringList &fieldNames)
{
    return fieldNames.join(QStringLiteral("、")) + QStringLiteral(" 的内容超出打印位置，将被截断。是否继续打印？");
}

QString CustomBillDialogText::AskSettle(const QString &number)
{
    // The answers map onto settlePending: Yes voids the bill, No releases it, Cancel leaves it
    // pending.
    return QStringLiteral("票据 %1 已经记录为已开票，但没有确认打印正常。\r\n"
                          "选择[是]将该票据作废（打印错误）；选择[否]撤销该票据的开票记录，票据留待再用；"
                          "选择[取消]返回。")
        .arg(number);
}

// The paper canvas: the layout at paper size, drawn as the printout draws it (the same texts in the same sizes at
// the same places), the field boxes on a light ground with their texts in blue.
class CustomBillCanvas : public QWidget {
public:
    // Keeps a pointer to the dialog's format member, so each paint and measurement uses the layout
    // as it stands then, including the number just set. The ground is the palette's Base colour.
    explicit CustomBillCanvas(const CustomBillFormat *format, QWidget *parent) : QWidget(parent), m_format(format)
    {
        setObjectName(QStringLiteral("Picture2"));
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, palette().color(QPalette::Base));
        setPalette(p);
    }
    // At 96 logical dpi this is 3.78 px/mm, so a 210 mm wide paper gives ceil(793.7) = 794 px.
    double pxPerMm() const { return logicalDpiX() / 25.4; }
    void relayout()
    {
        // The layout's paper was checked when it was loaded (customBillPaperSizeUsable).
        resize(qMax(1, int(std::ceil(m_format->width * pxPerMm()))),
               qMax(1, int(std::ceil(m_format->height * pxPerMm()))));
        update();
    }
    // Returns the current size. The scroll area does not resize its widget, so the canvas stays at
    // paper size and scrolls.
    QSize sizeHint() const override { return size(); }

    // The field boxes whose text the paper will not get whole, measured as the preview draws them.
    QList<int> cutFields() const
    {
        // A 1×1 image supplies a painter to measure with. The paper size and DPI match
        // paintEvent's, so the fields found are the ones painted red.
        QImage device(1, 1, QImage::Format_RGB32);
        QPainter p(&device);
        PainterSurface surface(&p, paperTwips(), logicalDpiX());
        return CustomBillCutFields(surface, *m_format);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Base));
        PainterSurface surface(&p, paperTwips(), logicalDpiX());
        // A box whose text will be cut on paper stands out on a light red ground.
        const QList<int> cut = CustomBillCutFields(surface, *m_format);
        const double k = pxPerMm();
        for (int i = 0; i < m_format->fields.size(); ++i) {
            const CustomBillFormatField &f = m_format->fields[i];
            p.fillRect(QRectF(f.left * k, f.top * k, f.width * k, f.height * k),
                       cut.contains(i) ? kCutGround : kFieldGround);
        }
        p.setRenderHint(QPainter::Antialiasing);
        surface.textColor = palette().color(QPalette::WindowText);
        surface.lineColor = surface.textColor;
        // The hook switches the text colour to blue before each field box; lines keep the
        // WindowText colour.
        DrawCustomBill(surface, *m_format,
                       [&surface](const CustomBillFormatField &) { surface.textColor = QColor(0, 0, 255); });
    }

public:
    static inline const QColor kFieldGround{210, 234, 236};
    static inline const QColor kCutGround{255, 200, 200};

private:
    QSizeF paperTwips() const
    {
        // 1440 twips per inch over 25.4 mm; a 210 mm width is 11905.5 twips.
        const double twipsPerMm = 1440.0 / 25.4;
        return QSizeF(m_format->width * twipsPerMm, m_format->height * twipsPerMm);
    }

    const CustomBillFormat *m_format;
};

namespace {

// An OK-only prompt, used for every notice and error in the dialog.
void message(const QString &text, QWidget *parent, PromptIcon icon = PromptIcon::None)
{
    prompt(text, icon, {}, PromptButtons::Ok, parent);
}

} // namespace

FrmCustomBillPrint::FrmCustomBillPrint(QWidget *parent) : QDialog(parent)
{
    EnsureChineseFontSubstitutes();
    setObjectName(T::WindowName);
    setWindowTitle(T::Caption);
    setModal(true);
    const QFont uiFont(QStringLiteral("微软雅黑"), 9);
    setFont(uiFont);
    const LoginContext &lc = session().loginContext;
    // The login is captured once, at construction, and used for every recording and voiding of the
    // showing.
    login = CustomBillLogin{lc.LoginDepartmentCode, lc.LoginEmployeeCode, lc.LoginEmployeeName};

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The scroll area is not widget-resizable, so the canvas keeps the size relayout gives it and
    // scrollbars appear on small windows.
    Picture1 = named(new QScrollArea(this), QStringLiteral("Picture1"));
    Picture1->setBackgroundRole(QPalette::Dark);
    Picture1->setAlignment(Qt::AlignCenter);
    Picture1->setWidgetResizable(false);
    Picture1->horizontalScrollBar()->setObjectName(QStringLiteral("HScroll1"));
    Picture1->verticalScrollBar()->setObjectName(QStringLiteral("VScroll1"));
    Picture2 = new CustomBillCanvas(&format, Picture1);
    Picture1->setWidget(Picture2);
    outer->addWidget(Picture1, 1);

    Picture3 = named(new QFrame(this), QStringLiteral("Picture3"));
    auto *bar = new QHBoxLayout(Picture3);
    bar->setContentsMargins(8, 6, 8, 6);
    Command3 = named(new QPushButton(QStringLiteral("选择打印机"), Picture3), QStringLiteral("Command3"));
    Label2 = named(new QLabel(Picture3), QStringLiteral("Label2"));
    Label2->setMinimumWidth(120);
    Command4 = named(new QPushButton(QStringLiteral("票据选择"), Picture3), QStringLiteral("Command4"));
    Command1 = named(new QPushButton(T::Print, Picture3), QStringLiteral("Command1"));
    Command2 = named(new QPushButton(QStringLiteral("退出"), Picture3), QStringLiteral("Command2"));
    bar->addWidget(Command3);
    bar->addWidget(Label2, 1);
    bar->addWidget(Command4);
    bar->addWidget(Command1);
    bar->addWidget(Command2);
    Command4->hide();
    // Printing stays off until Form_Activate (plain paper) or 确定 in the number picker
    // (pre-numbered) enables it.
    Command1->setEnabled(false);
    Command1->setAutoDefault(false);
    Command2->setAutoDefault(false);
    Command3->setAutoDefault(false);
    Command4->setAutoDefault(false);
    outer->addWidget(Picture3);

    StatusBar1 = MakeStatusBar(
        this, QStringLiteral("StatusBar1"), 6, QStringLiteral("Panel"), [](int n) { return n == 6 ? 1 : 0; }, Panels);
    Panels[0]->setText(lc.LoginEmployeeName);
    Panels[1]->setText(lc.LoginDepartmentName);
    Panels[2]->setText(lc.LoginPostName);
    outer->addWidget(StatusBar1);

    // The bill-number picker, a panel over the preview above the button bar.
    Picture4 = named(new QFrame(this), QStringLiteral("Picture4"));
    Picture4->setFrameShape(QFrame::Box);
    Picture4->setAutoFillBackground(true);
    auto *grid = new QGridLayout(Picture4);
    auto *title = named(new QLabel(QStringLiteral("请选择票据编号"), Picture4), QStringLiteral("Label3"));
    title->setFont(QFont(QStringLiteral("微软雅黑"), 12));
    grid->addWidget(title, 0, 0, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("票据簿编号"), Picture4), 1, 0);
    Combo1 = named(new QComboBox(Picture4), QStringLiteral("Combo1"));
    Combo1->setMinimumContentsLength(18);
    grid->addWidget(Combo1, 1, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("票据编号"), Picture4), 2, 0);
    Combo2 = named(new QComboBox(Picture4), QStringLiteral("Combo2"));
    Combo2->setMinimumContentsLength(12);
    grid->addWidget(Combo2, 2, 1, 1, 2);
    Command6 = named(new QPushButton(QStringLiteral("作废票据"), Picture4), QStringLiteral("Command6"));
    Command5 = named(new QPushButton(QStringLiteral("确定"), Picture4), QStringLiteral("Command5"));
    Command6->setAutoDefault(false);
    Command5->setAutoDefault(false);
    grid->addWidget(Command6, 3, 1);
    grid->addWidget(Command5, 3, 2);
    // 作废票据 shows only after a pre-numbered print is not confirmed.
    Command6->hide();
    Command6->setEnabled(false);
    Picture4->adjustSize();
    Picture4->hide();

    // activated fires only on a user's choice, not on setCurrentIndex. The code that fills the
    // combos therefore calls Combo1_Click and Combo2_Click itself.
    connect(Combo1, qOverload<int>(&QComboBox::activated), this, [this] { Combo1_Click(); });
    connect(Combo2, qOverload<int>(&QComboBox::activated), this, [this] { Combo2_Click(); });
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
    connect(Command3, &QPushButton::clicked, this, [this] { Command3_Click(); });
    connect(Command4, &QPushButton::clicked, this, [this] { Command4_Click(); });
    connect(Command5, &QPushButton::clicked, this, [this] { Command5_Click(); });
    connect(Command6, &QPushButton::clicked, this, [this] { Command6_Click(); });

    updatePrinterLabel(QStringLiteral("所选打印机："));
    resize(900, 640);
}

FrmCustomBillPrint::~FrmCustomBillPrint() = default;

// Panel 6 holds the layout item. When it is not empty, Form_Activate lists books, and
// LoadCustomBillFormat is told the layout is chosen with one.
void FrmCustomBillPrint::setPanel6(const QString &text)
{
    Panels[5]->setText(text);
}

QString FrmCustomBillPrint::panel6() const
{
    return Panels[5]->text();
}

// An empty printer name means output goes to a PDF file in the configured folder, which the label
// then shows.
void FrmCustomBillPrint::updatePrinterLabel(const QString &lead)
{
    const QString name = PrintSettings::currentPrinterName();
    Label2->setText(lead
                    + (name.isEmpty()
                           ? QStringLiteral("PDF文件（%1）").arg(QDir::toNativeSeparators(PrintSettings::pdfFolder()))
                           : name));
}

// The caller reads its result from the "Tag" property: "book,number" or "code,number" after a
// confirmed print, empty after leaving.
void FrmCustomBillPrint::setHandBack(const QString &text)
{
    if (handBackTo)
        handBackTo->setProperty("Tag", text);
}

void FrmCustomBillPrint::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_activated)
        QTimer::singleShot(0, this, [this] { Form_Activate(); });
}

void FrmCustomBillPrint::Form_Activate()
{
    // Guards against a second run when the dialog is shown again. Books are listed before the
    // layout and data load; plain paper enables printing here, while pre-numbered printing waits
    // for 确定.
    if (m_activated)
        return;
    m_activated = true;
    if (!panel6().isEmpty())
        票据簿列表();
    if (Tag == T::Online)
        获取线上收费数据();
    if (panel6().isEmpty())
        Command1->setEnabled(!printingBlocked());
}

void FrmCustomBillPrint::票据簿列表()
{
    const QString item = panel6();
    Combo1->clear();
    Combo2->clear();
    try {
        // The layout code stands as the bill type code. On a DbError the pickers stay empty and
        // the number picker's buttons stay disabled.
        Combo1->addItems(
            ::票据簿列表(sharedDb(), login.departmentCode, customLayoutCodeOf(item), customLayoutNameOf(item)));
    } catch (const DbError &e) {
        message(e.description(), this, DbErrorIcon(e, PromptIcon::None));
    }
    if (Combo1->count() > 0) {
        Combo1->setCurrentIndex(0);
        Combo1_Click();
    }
}

void FrmCustomBillPrint::Combo1_Click()
{
    ListUnusedBillNumbers();
}

void FrmCustomBillPrint::ListUnusedBillNumbers()
{
    // The hourglass while the numbers are read; a message box shows the ordinary pointer (the Prompter's).
    const WaitCursor wait;
    Combo2->clear();
    try {
        // The book number is the text before the blank that 票据簿列表 put before the layout name.
        const QString book = Combo1->currentText().section(u' ', 0, 0);
        for (const UnusedBillNumber &n : ::ListUnusedBillNumbers(sharedDb(), book))
            Combo2->addItem(n.number, n.id);
    } catch (const DbError &e) {
        message(e.description(), this, DbErrorIcon(e, PromptIcon::None));
    }
    if (Combo2->count() > 0) {
        Combo2->setCurrentIndex(0);
        Combo2_Click();
    } else {
        // With no unused numbers, nothing is selected and 作废票据 is disabled.
        Combo2->setCurrentIndex(-1);
        Command6->setEnabled(false);
    }
}

void FrmCustomBillPrint::Combo2_Click()
{
    CurrentBillNumber = Combo2->currentText();
    // 作废票据 is enabled whenever a number is selected.
    Command6->setEnabled(Combo2->currentIndex() >= 0);
}

void FrmCustomBillPrint::获取线上收费数据()
{
    const QString item = source.typeItem;
    std::optional<CustomBillFormat> loaded;
    try {
        loaded = LoadCustomBillFormat(sharedDb(), customLayoutCodeOf(item), customLayoutNameOf(item),
                                      !panel6().isEmpty(), login.departmentCode);
    } catch (const DbError &e) {
        message(e.description(), this, DbErrorIcon(e, PromptIcon::None));
    }
    // data is reset and given the issue values before any early return. Each failure below returns
    // before format and formatLoaded are set.
    data = CustomBillData();
    data.issue = customBillIssueValues(source);
    if (!loaded) {
        message(CustomBillDataText::FormatNotFound, this);
        return;
    }
    if (!customBillPaperSizeUsable(*loaded)) {
        // Nothing of it reaches the canvas or the printer: printing stays blocked.
        message(T::PaperSizeUnusable(*loaded), this);
        return;
    }
    if (const std::optional<CustomBillUnusableValue> bad = customBillUnusableValue(*loaded)) {
        message(T::LayoutValueUnusable(*loaded, *bad), this);
        return;
    }
    format = *loaded;
    formatLoaded = true;
    data = ::获取线上收费数据(format, source, login.employeeName);
    // Resizes the canvas to the new layout's paper and repaints.
    Picture2->relayout();
    // A layout with too few item lines for the data keeps printing disabled for the rest of the
    // showing.
    if (data.tooFewLines) {
        layoutTooSmall = true;
        Command1->setEnabled(false);
        message(CustomBillDataText::TooFewLines, this);
    }
}

void FrmCustomBillPrint::Command4_Click()
{
    Picture4->adjustSize();
    const QPoint c4 = Command4->mapTo(this, QPoint(0, 0));
    // Aligns the panel's right edge with 打印's right edge and its bottom with the top of the button
    // bar, clamped to the dialog's top-left.
    const int left = c4.x() + Command4->width() - Picture4->width();
    const int top = Picture3->y() - Picture4->height();
    Picture4->move(qMax(0, left), qMax(0, top));
    Picture4->show();
    Picture4->raise();
}

void FrmCustomBillPrint::Command5_Click()
{
    // The picker closes only once a number is selected.
    if (Combo2->currentIndex() < 0) {
        message(T::ChooseNumber, this);
        return;
    }
    Picture4->hide();
    Command1->setEnabled(!printingBlocked());
}

void FrmCustomBillPrint::Command6_Click()
{
    if (Combo2->currentIndex() < 0)
        return;
    if (prompt(T::AskVoid(Combo2->currentText()), PromptIcon::Question, {}, PromptButtons::YesNo, this)
        == PromptAnswer::No)
        return;
    // The pending pre-numbered id is passed as well. A number this showing already recorded can
    // then be voided, and pending is cleared once it is.
    const qint64 id = Combo2->currentData().toLongLong();
    try {
        const WaitCursor wait;
        const QList<qint64> skipped =
            票据作废(sharedDb(), {id}, pending.isValid() && pending.preNumbered ? pending.id : 0, login.employeeCode,
                     QDateTime::currentDateTime());
        if (!skipped.isEmpty()) {
            message(QStringLiteral("票据 %1 已经开票、作废或核销，没有作废。").arg(Combo2->currentText()), this);
        } else if (pending.isValid() && pending.id == id) {
            pending = RecordedCustomBill(); // voided: no longer waiting for a confirmation
        }
    } catch (const DbError &e) {
        message(QStringLiteral("作废票据失败，没有作废任何票据：") + e.description(), this,
                DbErrorIcon(e, PromptIcon::None));
    }
    // The list is refreshed, since a voided number is no longer unused.
    ListUnusedBillNumbers();
}

bool FrmCustomBillPrint::settlePending()
{
    // Only a pre-numbered bill awaits settling. A plain-paper pending bill is handled by leave()
    // and withdrawUnprinted.
    if (!pending.isValid() || !pending.preNumbered)
        return true;
    const PromptAnswer a =
        prompt(T::AskSettle(pending.billNumber), PromptIcon::Question, {}, PromptButtons::YesNoCancel, this);
    if (a == PromptAnswer::Cancel)
        return false;
    try {
        const WaitCursor wait;
        if (a == PromptAnswer::Yes) {
            // pending.id is passed as the pending id as well, so the issued row may be voided.
            if (!票据作废(sharedDb(), {pending.id}, pending.id, login.employeeCode, QDateTime::currentDateTime())
                     .isEmpty())
                message(QStringLiteral("票据 %1 已经作废或核销。").arg(pending.billNumber), this);
        } else if (!ReleaseRecordedBill(sharedDb(), pending)) {
            message(QStringLiteral("票据 %1 已经作废或核销，不能撤销开票记录。").arg(pending.billNumber), this);
        }
    } catch (const DbError &e) {
        message(QStringLiteral("处理票据 %1 失败：").arg(pending.billNumber) + e.description(), this,
                DbErrorIcon(e, PromptIcon::None));
        // On a DbError pending stays, and the caller stops what it was doing.
        return false;
    }
    // Also reached after the "already void or written off" notices: the bill no longer awaits
    // anything from this showing.
    pending = RecordedCustomBill();
    return true;
}

void FrmCustomBillPrint::Command1_Click()
{
    if (printingBlocked())
        return;
    const bool pre = format.preNumbered;
    // The 打印 caption records the bill first. After an unconfirmed plain-paper print the button
    // reads 重打, and the bill already in pending is printed again without a new recording.
    if (Command1->text() == T::Print) {
        if (pre) {
            if (Combo2->currentIndex() < 0) {
                message(T::ChooseNumber, this);
                return;
            }
            const qint64 id = Combo2->currentData().toLongLong();
            // Choosing another number first settles the earlier unconfirmed one. The same number
            // is recorded again through 更新票据信息's reprint path.
            if (pending.isValid() && pending.id != id && !settlePending())
                return;
            const QString book = Combo1->currentText().section(u' ', 0, 0);
            RecordedCustomBill recorded;
            QString error;
            // The number box shows the number recorded, never the placeholder.
            format.setGeneral(QStringLiteral("票据编号"), Combo2->currentText());
            if (!cutAccepted()) {
                format.setGeneral(QStringLiteral("票据编号"), CustomBillDataText::NumberPlaceholder);
                return;
            }
            // The WaitCursor covers only the database call, so the messages that follow show the
            // normal pointer.
            const RecordResult r = [&] {
                const WaitCursor wait;
                return 更新票据信息(sharedDb(), id, book, format, data, login, pending, &recorded, &error);
            }();
            if (r != RecordResult::Recorded) {
                format.setGeneral(QStringLiteral("票据编号"), CustomBillDataText::NumberPlaceholder);
                if (r == RecordResult::NotUnused)
                    message(QStringLiteral("票据 %1 已经开票、作废或核销，不能再使用，请重新选择票据！")
                                .arg(Combo2->currentText()),
                            this);
                else
                    message(QStringLiteral("记录票据失败，没有记录任何内容：") + error, this,
                            error == DbText::Full ? PromptIcon::Critical : PromptIcon::None);
                // A refused or failed number may no longer be unused, so the list is read again.
                ListUnusedBillNumbers();
                return;
            }
            pending = recorded;
            CurrentBillNumber = recorded.billNumber;
        } else {
            // The number is made when the bill is recorded; it has eight digits (more only after 99999999 bills).
            const std::optional<QString> shown = format.firstGeneralValue(QStringLiteral("票据编号"));
            format.setGeneral(QStringLiteral("票据编号"), QStringLiteral("00000000"));
            const bool printAnyway = cutAccepted();
            format.setGeneral(QStringLiteral("票据编号"), shown.value_or(QString()));
            if (!printAnyway)
                return;
            try {
                const WaitCursor wait;
                // A DbError here means nothing was recorded and pending is untouched.
                pending = 获取编号(sharedDb(), format, data, login);
            } catch (const DbError &e) {
                message(QStringLiteral("记录票据失败，没有记录任何内容：") + e.description(), this,
                        DbErrorIcon(e, PromptIcon::None));
                return;
            }
            CurrentBillNumber = pending.billNumber;
            format.setGeneral(QStringLiteral("票据编号"), CurrentBillNumber);
        }
        Picture2->update();
    }

    bool printed = false;
    QString pdfFile;
    {
        const QSizeF sheet(format.width, format.height);
        // The surface lives only inside this block. createPrinterSurface, when set, replaces the
        // default PrinterSurface.
        const std::unique_ptr<PrinterSurface> printer = createPrinterSurface
                                                            ? createPrinterSurface(T::Caption, sheet)
                                                            : std::make_unique<PrinterSurface>(T::Caption, sheet);
        printed = 票据打印(*printer, format);
        pdfFile = printer->pdfFile();
        // Only a successful print keeps its PDF file name.
        lastPdfFile = printed ? pdfFile : QString();
    }

    // A print that failed (the printer could not be opened, the PDF file not written; the clerk was told why) put
    // nothing on paper: the bill recorded for it does not stay issued.
    if (!printed && withdrawUnprinted(pdfFile))
        return;
    // Reached with printed false only when nothing was withdrawn: no bill pending, or the
    // withdrawal failed. That case is treated like an unconfirmed print.
    if (!printed || prompt(T::AskPrinted, PromptIcon::Question, {}, PromptButtons::YesNo, this) != PromptAnswer::Yes) {
        if (pre) {
            // Pre-numbered: the picker reopens with 作废票据, and 打印 stays off until a number is
            // confirmed again with 确定.
            message(T::NotPrintedPreNumbered, this);
            Command6->show();
            Command6->setEnabled(Combo2->currentIndex() >= 0);
            Command1->setEnabled(false);
            Picture4->show();
            Picture4->raise();
        } else {
            message(T::NotPrintedPlain, this);
            // Plain paper keeps its recorded bill, and the next click reprints it.
            Command1->setText(T::Reprint);
        }
        return;
    }
    setHandBack(pre ? Combo1->currentText().section(u' ', 0, 0) + u',' + Combo2->currentText()
                    : format.code + u',' + CurrentBillNumber);
    // The bill is confirmed, so leaving must not settle it. m_leaving lets the close that follows
    // pass straight through.
    pending = RecordedCustomBill();
    m_leaving = true;
    accept();
}

bool FrmCustomBillPrint::withdrawUnprinted(const QString &pdfFile)
{
    if (!pending.isValid())
        return false;
    // A copy is made because pending is cleared below while the message still needs the bill.
    const RecordedCustomBill bill = pending;
    try {
        // Plain paper: voided as a bill given up after a failed print; pre-numbered: put back as it was, since
        // its form is still blank. The next 打印 records the bill again.
        const bool done = bill.preNumbered
                              ? ReleaseRecordedBill(sharedDb(), bill)
                              : VoidFailedPlainPaperBill(sharedDb(), bill, login.employeeName, QDate::currentDate());
        if (done)
            message(T::NotPrintedWithdrawn(bill, pdfFile), this, PromptIcon::Warning);
        else
            message(QStringLiteral("票据 %1 已经作废或核销。").arg(bill.billNumber), this);
    } catch (const DbError &e) {
        // Still recorded: the road of a print not confirmed, settled when the dialog is left.
        message(QStringLiteral("处理没有打印的票据 %1 失败：").arg(bill.billNumber) + e.description(), this,
                DbErrorIcon(e, PromptIcon::None));
        return false;
    }
    // Also reached when the row was already void or written off. Either way the next 打印 starts a
    // new recording with the placeholder number.
    pending = RecordedCustomBill();
    CurrentBillNumber.clear();
    format.setGeneral(QStringLiteral("票据编号"), CustomBillDataText::NumberPlaceholder);
    Picture2->update();
    Command1->setText(T::Print);
    return true;
}

bool FrmCustomBillPrint::cutAccepted()
{
    // The clerk is asked once per showing; a "yes" holds for every later print.
    if (m_cutAccepted)
        return true;
    QStringList names;
    for (int i : Picture2->cutFields()) {
        const QString name = customFieldDisplayName(format.fields[i]);
        // Several boxes can share a display name, and each name is listed once.
        if (!names.contains(name))
            names << name;
    }
    if (names.isEmpty())
        return true;
    if (prompt(T::AskPrintCut(names), PromptIcon::Question, {}, PromptButtons::YesNo, this) != PromptAnswer::Yes)
        return false;
    m_cutAccepted = true; // told once in a showing
    return true;
}

bool FrmCustomBillPrint::leave()
{
    // A plain-paper bill waiting for a reprint is voided, if the clerk agrees, before leaving. A
    // pre-numbered one goes through settlePending.
    if (Command1->text() == T::Reprint && pending.isValid()) {
        if (prompt(T::AskGiveUpPlain, PromptIcon::Question, {}, PromptButtons::YesNo, this) != PromptAnswer::Yes)
            return false;
        try {
            const WaitCursor wait;
            VoidFailedPlainPaperBill(sharedDb(), pending, login.employeeName, QDate::currentDate());
        } catch (const DbError &e) {
            message(QStringLiteral("作废票据失败：") + e.description(), this, DbErrorIcon(e, PromptIcon::None));
            return false;
        }
        pending = RecordedCustomBill();
    } else if (!settlePending()) {
        return false;
    }
    // Leaving without a confirmed print hands back an empty text.
    setHandBack(QString());
    return true;
}

void FrmCustomBillPrint::Command2_Click()
{
    if (!leave())
        return;
    m_leaving = true;
    QDialog::reject();
}

void FrmCustomBillPrint::reject()
{
    // Esc and other rejects go through Command2_Click and so through leave(), unless leaving is
    // already under way.
    if (m_leaving) {
        QDialog::reject();
        return;
    }
    Command2_Click();
}

void FrmCustomBillPrint::closeEvent(QCloseEvent *event)
{
    if (m_leaving) {
        QDialog::closeEvent(event);
        return;
    }
    // A refused leave() keeps the window open.
    if (!leave()) {
        event->ignore();
        return;
    }
    m_leaving = true;
    QDialog::closeEvent(event);
}

void FrmCustomBillPrint::Command3_Click()
{
    // With no printer available, output goes to PDF and there is nothing to choose.
    if (PrintSettings::printsToPdf()) {
        message(QStringLiteral("本机没有可用的打印机，票据将打印到PDF文件。"), this);
    } else {
        QPrinter printer(QPrinter::HighResolution);
        // The print dialog opens on the printer chosen before, and a new choice is stored only
        // when the dialog is accepted.
        if (!currentPrinterChoice().printerName.isEmpty())
            printer.setPrinterName(currentPrinterChoice().printerName);
        QPrintDialog dialog(&printer, this);
        if (Prompter::instance().execDialog(&dialog) == QDialog::Accepted)
            currentPrinterChoice().printerName = printer.printerName();
    }
    updatePrinterLabel(QStringLiteral("选择打印机："));
}
