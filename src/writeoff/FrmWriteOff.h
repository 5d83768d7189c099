#pragma once
// The write-off window (票据核销): a bill manager picks one of his groups with the write-off right, a department
// and a type, ticks the department's issued books, and writes them off, prints the processing sheet or opens the
// write-off records. The work is done by WriteOffBooks.h, WriteOffExecution.h and WriteOffPrintout.h; this
// class owns the controls and turns events into calls.

#include "IssueDepartments.h"
#include "WorkingWindow.h"
#include "WriteOffExecution.h"

#include <functional>
#include <memory>

class FlexGridView;
class PrintSurface;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

class FrmWriteOff : public WorkingWindow {
    Q_OBJECT
public:
    explicit FrmWriteOff(QWidget *parent = nullptr);
    ~FrmWriteOff() override;

    void Form_Load() override;
    void Form_Activate() override;

    void 获取管理人ID();
    void Combo3_Click();
    void Combo1_Click();
    void Check4_Click();
    void LoadWriteOffDepartmentTree();
    void FilterWriteOffDepartmentTree();
    void QueryWriteOffBooks();
    void 查询();
    void TreeView1_DblClick();
    void Command8_Click();
    void Command9_Click();
    void Command6_Click();
    void Text10_Change();
    void MSFlexGrid1_Click();
    // A mouse button released over the grid with the modifier keys (1 Shift, 2 Ctrl, 4 Alt).
    void MSFlexGrid1_MouseUp(int shift);
    void Check5_Click();
    void Command5_Click();
    void Command7_Click();
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    void Command4_Click();

    // The printer for the processing sheet; tests put a recording surface here.
    std::function<std::unique_ptr<PrintSurface>()> createPrinterSurface;

    // Window state, readable by the tests.
    qint64 groupId() const { return m_groupId; }
    QString departmentCode() const { return m_departmentCode; }
    const WriteOffSelection &selection() const { return m_selection; }
    const WriteOffProposal &proposal() const { return m_proposal; }

    QComboBox *Combo3 = nullptr;
    QComboBox *Combo1 = nullptr;
    QLineEdit *Text10 = nullptr;
    QToolButton *Command6 = nullptr;
    QFrame *Picture3 = nullptr;
    QTreeWidget *TreeView1 = nullptr;
    QPushButton *Command8 = nullptr;
    QPushButton *Command9 = nullptr;
    QCheckBox *Check4 = nullptr;
    QCheckBox *Check5 = nullptr;
    FlexGridView *MSFlexGrid1 = nullptr;
    QLineEdit *Text11 = nullptr;
    QLineEdit *Text12 = nullptr;
    QFrame *Frame1 = nullptr;
    QDateEdit *DTPicker1 = nullptr;
    QLineEdit *Text[8] = {}; // Text1 .. Text7 at [1] .. [7]
    QComboBox *Combo2 = nullptr;
    QLineEdit *Text8 = nullptr;
    QPushButton *Command5 = nullptr;
    QFrame *Picture1 = nullptr;
    QLineEdit *Text9 = nullptr;
    QPushButton *Command7 = nullptr;
    QCheckBox *Check1 = nullptr;
    QCheckBox *Check2 = nullptr;
    QCheckBox *Check3 = nullptr;
    QWidget *Picture2 = nullptr;
    QPushButton *Command1 = nullptr;
    QPushButton *Command2 = nullptr;
    QPushButton *Command3 = nullptr;
    QPushButton *Command4 = nullptr;
    QStatusBar *StatusBar1 = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildControls();
    void fillTree(const QList<IssueDepartment> &departments);
    void placeDropDown();
    void pick(QTreeWidgetItem *node);
    void forgetPick();
    void showBooks();
    void showTick(int row);
    void showTotals();
    void proposeNumber();
    void showProposal(); // the proposal in the number box, its serial in the box's Tag
    void reportDbError(const DbError &e);

    qint64 m_groupId = 0;
    QString m_departmentCode; // the department of the last query
    QString m_pickMarker;     // the text of the last picked node; empty while a search is typed
    bool m_ignoreNextClick = false;
    bool m_firstProposal = true;
    bool m_usedUpOnly = true; // 已使用完 as it stood for the last query
    WriteOffSelection m_selection;
    WriteOffProposal m_proposal;
};
