#pragma once
// The custom-layout bill dialog 自定义票据打印: the layout of the chosen custom format previewed at paper size
// with the order's data in its boxes, the bill number (a held book and an unused number for pre-numbered
// paper, or one the program makes for plain paper), the printer, and the print with its confirmation, reprint
// and voids. The work is in CustomBillLayout.h, CustomBillData.h, CustomBillPrintout.h and CustomBillRecording.h.
//
// The opener sets the source word in Tag, the data of the order (what it reads of its own invoice panel), the
// bill type in panel 6 of the status bar for pre-numbered paper, and where the hand-back goes (the "Tag" property
// of its button); then it runs the dialog modally. The hand-back is "book,number" of the printed and confirmed
// bill, or empty.

#include "CustomBillData.h"
#include "CustomBillLayout.h"
#include "CustomBillRecording.h"

#include <QDialog>
#include <QPointer>
#include <QSizeF>

#include <functional>
#include <memory>

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QStatusBar;
class CustomBillCanvas;
class PrinterSurface;

class FrmCustomBillPrint : public QDialog {
    Q_OBJECT
public:
    explicit FrmCustomBillPrint(QWidget *parent = nullptr);
    ~FrmCustomBillPrint() override;

    // --- what the opener sets
    static QString sourceWordOnline() { return QStringLiteral("线上收费"); }
    QString Tag;                  // "线上收费"
    CustomBillSource source;      // the order on the opener's invoice panel
    QPointer<QObject> handBackTo; // its "Tag" property receives the hand-back
    void setPanel6(const QString &text);
    QString panel6() const;

    // --- state
    CustomBillFormat format; // the loaded layout (LoadedFormatCode, LoadedFormatPreNumbered)
    bool formatLoaded = false;
    bool layoutTooSmall = false;
    CustomBillData data; // CustomBillIssueValues and CustomBillLines
    QString CurrentBillNumber;
    // The bill recorded in this showing and not yet confirmed on paper (nor voided).
    RecordedCustomBill pending;
    CustomBillLogin login;

    // --- procedures
    void Form_Activate(); // once per showing
    void 票据簿列表();
    void ListUnusedBillNumbers();
    void 获取线上收费数据();
    void Combo1_Click();
    void Combo2_Click();
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    void Command4_Click();
    void Command5_Click();
    void Command6_Click();

    // --- controls
    QScrollArea *Picture1 = nullptr;
    CustomBillCanvas *Picture2 = nullptr;
    QFrame *Picture3 = nullptr;
    QPushButton *Command3 = nullptr;
    QLabel *Label2 = nullptr;
    QPushButton *Command4 = nullptr;
    QPushButton *Command1 = nullptr;
    QPushButton *Command2 = nullptr;
    QFrame *Picture4 = nullptr;
    QComboBox *Combo1 = nullptr;
    QComboBox *Combo2 = nullptr;
    QPushButton *Command6 = nullptr;
    QPushButton *Command5 = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    QLabel *Panels[6] = {};

    // The PDF file of the last print when it went to a file and was written.
    QString lastPdfFile;
    // The printer of 打印 (the report name and the sheet's size in millimetres); tests put their own here.
    std::function<std::unique_ptr<PrinterSurface>(const QString &name, const QSizeF &sheetMm)> createPrinterSurface;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    void setHandBack(const QString &text);
    void updatePrinterLabel(const QString &lead);
    // A pre-numbered bill recorded and not confirmed: void it, release it, or keep the dialog as it is.
    // Returns false when the operator chose to go back.
    bool settlePending();
    // After a print that failed: the bill recorded for it voided (plain paper, "打印失败") or put back
    // (pre-numbered). False when it could not be, and it stays recorded.
    bool withdrawUnprinted(const QString &pdfFile);
    // Leaves the dialog when the operator agrees; false when it stays open.
    bool leave();
    bool printingBlocked() const { return !formatLoaded || layoutTooSmall; }
    // Before a bill is recorded: when a field's text will be cut on paper, whether the operator prints anyway
    // (asked once in a showing).
    bool cutAccepted();

    bool m_activated = false;
    bool m_leaving = false;
    bool m_cutAccepted = false;
};

namespace CustomBillDialogText {
inline const QString WindowName = QStringLiteral("frm自定义票据打印");
inline const QString Caption = QStringLiteral("自定义票据打印");
inline const QString Online = QStringLiteral("线上收费");
inline const QString Print = QStringLiteral("打印");
inline const QString Reprint = QStringLiteral("重新打印");
inline const QString AskPrinted = QStringLiteral("是否正常打印票据了？");
inline const QString NotPrintedPreNumbered =
    QStringLiteral("请确认打印机处于正常，并处理作废的票据后，根据打印机上的票据编号选择票据，然后进行打印");
inline const QString NotPrintedPlain = QStringLiteral("请确认打印机处于正常,然后按[重新打印]按钮");
inline const QString ChooseNumber = QStringLiteral("请确定票据编号");
inline const QString AskGiveUpPlain = QStringLiteral("确认不再重新打印票据？\r\n如果您选择[是]，系统将自动作废该票据");
QString AskVoid(const QString &number);
// A layout whose paper size cannot be shown or printed.
QString PaperSizeUnusable(const CustomBillFormat &format);
// A layout with a font size, a position or a box width that cannot be shown or printed.
QString LayoutValueUnusable(const CustomBillFormat &format, const CustomBillUnusableValue &value);
// Before a bill is recorded: the field boxes whose text will be cut at the box on paper.
QString AskPrintCut(const QStringList &fieldNames);
QString AskSettle(const QString &number);
// After a print that failed, the bill recorded for it voided (plain paper) or put back (pre-numbered). pdfFile: the
// PDF file the print was to write (its folder is then the cause); empty for a printer.
QString NotPrintedWithdrawn(const RecordedCustomBill &bill, const QString &pdfFile = {});
} // namespace CustomBillDialogText
