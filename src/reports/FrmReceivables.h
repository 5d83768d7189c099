#pragma once
// The receivables collection report window (应收帐销帐情况): a conditions panel (office, buildings, fee items,
// house nature, month range with presets, cut-off date, amounts instead of ticks) over the result grid, which
// the statistics run fills (ReceivablesPivot.h) and 输出EXCEL exports.

#include "WorkingWindow.h"

#include <QElapsedTimer>

class FlexGridView;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
struct ReceivablesConditions;

class FrmReceivables : public WorkingWindow {
    Q_OBJECT
public:
    explicit FrmReceivables(QWidget *parent = nullptr);
    ~FrmReceivables() override;

    void Form_Load() override;
    void Form_Activate() override;
    void cmdTJ_Click();
    void Command1_Click();
    void Command3D3_Click();
    void cmdExcel_Click();
    void cmdExit_Click();
    void Combo1_Click();
    void Combo2_Click();
    void Combo3_Click();
    void Check3_Click();
    void TreeView2_NodeCheck(QTreeWidgetItem *node);

    ReceivablesConditions currentConditions() const;

    QTabWidget *SSTab1 = nullptr;
    FlexGridView *Grid1 = nullptr;
    QWidget *Picture2 = nullptr;
    QPushButton *cmdTJ = nullptr;
    QPushButton *cmdExcel = nullptr;
    QPushButton *cmdExit = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    QLabel *Panels[7] = {};
    QFrame *Picture1 = nullptr;
    QFrame *Picture5 = nullptr;
    QComboBox *Combo1 = nullptr;
    QTreeWidget *TreeView1 = nullptr;
    QCheckBox *Check3 = nullptr;
    QTreeWidget *TreeView2 = nullptr;
    QComboBox *Combo2 = nullptr;
    QLineEdit *Text1 = nullptr;
    QLineEdit *Text3 = nullptr;
    QComboBox *Combo3 = nullptr;
    QCheckBox *Check2 = nullptr;
    QDateEdit *DTPicker1 = nullptr;
    QCheckBox *Check4 = nullptr;
    QPushButton *Command3D3 = nullptr;
    QPushButton *Command1 = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void showStatusTexts();
    void centrePanel();

    QString m_periodText;
    QString m_natureText;
    bool m_settingChecks = false;
};
