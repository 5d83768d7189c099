#pragma once
// The batch generation window: many bill books of one type for one manager group in one run. A modal dialog that
// only the stock-in window opens, with the group's id in the Tag of the frame Frame1; nothing is handed back.

#include "BatchGeneration.h"

#include <QDialog>

class QComboBox;
class QDateEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

class FrmBatchGeneration : public QDialog {
    Q_OBJECT
public:
    explicit FrmBatchGeneration(QWidget *parent = nullptr);

    // Runs the checks in order; true (after the check's message) when the generation must not start.
    bool 票据编号核对();

    void Form_Load();
    // Takes the group from Frame1's Tag and fills the type and machine lists; runs once, when the window is
    // first shown.
    void Form_Activate();
    void Combo1_Click();
    void Option1_Click(int index);
    void Text5_Change();
    void Command2_Click();
    void Command4_Click();

    // The inputs as the window holds them now.
    BatchGeneration::Input CurrentInput() const;

    QString 管理人ID;

    QFrame *Frame1 = nullptr; // its Tag (a dynamic property) carries the group id
    QComboBox *Combo1 = nullptr;
    QComboBox *Combo2 = nullptr;
    QLineEdit *Text6 = nullptr;
    QRadioButton *Option1[2] = {};
    QLineEdit *Text1[2] = {};
    QLabel *Label1[2] = {}; // the labels of Text1(0) and Text1(1)
    QLineEdit *Text2 = nullptr;
    QLineEdit *Text4 = nullptr;
    QLineEdit *Text5 = nullptr;
    QLineEdit *Text3 = nullptr;
    QDateEdit *dtDate = nullptr;
    QLabel *Label2 = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QPushButton *Command2 = nullptr;
    QPushButton *Command4 = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setFocusTo(BatchGeneration::Focus focus);
    void showRefusal(const BatchGeneration::Refusal &refusal);

    QList<CombinedBillType> m_types; // parallel to Combo1's items
    bool m_activated = false;
};
