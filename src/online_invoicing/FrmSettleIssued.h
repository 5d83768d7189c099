#pragma once
// A finance manager's dialog for the issued invoices that wait for a person: which one (Combo1), what it is and
// what to do (Label1), and what becomes of it: Command4 ("重新记录": recorded now through the normal recording,
// once the cause of its refusal has gone), Command1 (settled as voided: "已在平台作废", for paper and custom bills
// "已作废"), Command2 (settled as "已人工补记"), Command3 ("关闭").

#include "InvoiceGuard.h"

#include <QDialog>
#include <QList>

#include <optional>

class QComboBox;
class QLabel;
class QPushButton;

namespace FrmOnlineInvoicingTexts {
inline const QString SettleCaption = QStringLiteral("处置无法记录的发票");
inline const QString RecordAgainCaption = QStringLiteral("重新记录");
inline const QString RecordAgainHint = QStringLiteral("无法记录的原因已经消除时，单击“重新记录”即按正常方式记录。");
} // namespace FrmOnlineInvoicingTexts

class SettleIssuedDialog : public QDialog {
    Q_OBJECT
public:
    SettleIssuedDialog(QList<IssuedInvoice> entries, int shown, QWidget *parent = nullptr);
    int chosen() const;
    // How it is settled; none when it is to be recorded again (recordAgain) or the dialog was closed.
    std::optional<SettleWay> way() const { return m_way; }
    bool recordAgain() const { return m_recordAgain; }

    QComboBox *Combo1 = nullptr;
    QLabel *Label1 = nullptr;
    QPushButton *Command1 = nullptr, *Command2 = nullptr, *Command3 = nullptr, *Command4 = nullptr;

private:
    void showEntry();
    QList<IssuedInvoice> m_entries;
    std::optional<SettleWay> m_way;
    bool m_recordAgain = false;
};
