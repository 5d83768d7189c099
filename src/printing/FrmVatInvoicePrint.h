#pragma once
// The paper VAT invoice dialog 增值税发票打印: the online invoicing window fills it with one order's invoice lines,
// buyer and bill type and shows it modally. The operator exports the invoice to the tax-control software
// (automatically, waiting for its result file, or by hand), the printed number is located among the department's
// held books, skipped bills may be voided, and 打印完成 hands the located bill back (HandBack). The work is in
// VatExchange.h and VatBills.h.
//
// The wait for the result file runs on a timer with the dialog's controls locked: the dialog repaints and the
// close box is refused until the wait ends.

#include "VatExchange.h"

#include <QDialog>
#include <QPointer>

#include <optional>

class FlexGridModel;
class FlexGridView;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class FrmVatInvoicePrint : public QDialog {
    Q_OBJECT
public:
    explicit FrmVatInvoicePrint(QWidget *parent = nullptr);
    ~FrmVatInvoicePrint() override;

    // What the opener hands over: the bill type ("code name"), the invoice lines (nine cells each: item, 规格型号,
    // unit, quantity, unit price and amount without tax, rate, tax, goods code), the five buyer values and the
    // totals line. The type is selected in the type list, which then rules the configuration, the counter and
    // the books.
    void FillFromOpener(const QString &billType, const QList<QStringList> &items, const QStringList &buyer,
                        const QString &totals);

    // "book,number,id" after 打印完成; empty when nothing was printed.
    QString HandBack;

    // What became of the invoice in the tax software when the dialog ends without handing a bill back: nothing
    // went to it (or it answered that it did not print), it printed the number printedNumber(), or a document went
    // to it and whether it printed cannot be told (no answer, an unreadable one, or a manual import).
    enum class Sent { Nothing, Printed, MayHavePrinted };
    Sent sent() const { return m_sent; }
    QString printedNumber() const { return m_printedNumber; }

    void Form_Load();
    void 票据类型列表();
    void Combo1_Click();
    void VatLoadHeldBillBooks();
    void Combo2_Click();
    void VatListSkippedBills();
    void 票据定位();
    void Text1_KeyPress(int keyAscii);
    void Command1_Click();
    void Command5_Click();
    void Command6_Click();
    void Command7_Click();
    void Command8_Click();
    void Command4_Click();
    void Command2_Click();
    void Command3_Click();

    // The wait for the result file is under way.
    bool waiting() const;
    // The document number reserved in this showing (empty before the first export).
    QString documentNumber() const;
    FlexGridModel *itemGrid() const;
    FlexGridModel *buyerGrid() const;

    QLabel *Label1[11] = {};
    QComboBox *Combo1 = nullptr;
    FlexGridView *MSFlexGrid2 = nullptr;
    FlexGridView *MSFlexGrid1 = nullptr;
    QLineEdit *Text2 = nullptr;
    QPushButton *Command8 = nullptr;
    QPushButton *Command1 = nullptr;
    QPushButton *Command5 = nullptr;
    QPushButton *Command3 = nullptr;
    QFrame *Picture1 = nullptr;
    QComboBox *Combo2 = nullptr;
    QLineEdit *Text1 = nullptr; // its Tag (a dynamic property) holds the located bill's id
    QListWidget *List1 = nullptr;
    QPushButton *Command4 = nullptr;
    QPushButton *Command2 = nullptr;
    QPushButton *Command6 = nullptr;
    QPushButton *Command7 = nullptr;

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct ExportTarget {
        QString code;
        QString name;
        QString importDir; // local folders
        QString resultDir;
        QString manualDir;
    };
    void buildControls();
    QString typeCode() const;
    QString typeName() const;
    std::optional<ExportTarget> exportChecks(bool manual);
    VatDocumentInput documentInput() const;
    bool sendDocument(bool manual);
    void removeDocumentIfWaiting(bool warnWhenTaken);
    void setExportButtons(bool enabled);
    void setWaitLock(bool locked);
    void waitFinished();
    void showPanel();
    void message(const QString &text);
    bool ask(const QString &text);

    VatExchangeSettings m_settings;
    std::optional<VatDocumentReservation> m_reservation;
    ExportTarget m_target;
    QString m_documentPath; // the latest document written
    QPointer<VatResultWait> m_wait;
    Sent m_sent = Sent::Nothing;
    bool m_manualDocument = false; // the latest document went to the manual import directory
    QString m_printedNumber;
    void setSent(Sent sent);
    void tellWhyNotClosing();
};
