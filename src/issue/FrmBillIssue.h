#pragma once
// The issue window: a bill manager hands whole in-stock books of one manager group to a department and a
// recipient. The work is done by BillIssue.h; this class owns the controls and turns events into calls.

#include "BillIssue.h"
#include "IssueListPrintout.h"
#include "WorkingWindow.h"

#include <QStringList>

#include <memory>
#include <optional>

class FlexGridView;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class ReceiptLookupPanel;

class FrmBillIssue : public WorkingWindow {
    Q_OBJECT
public:
    explicit FrmBillIssue(QWidget *parent = nullptr);
    ~FrmBillIssue() override;

    void Form_Load() override;
    void Form_Activate() override;

    // Manager groups of the login post with the issue right.
    void 获取管理人ID();
    // Rebuilds the book list for the chosen group, type and machine.
    void 发票本列表();
    // Count and face-value sum of the marked books into the count and amount boxes.
    void 合计();

    void Combo4_Click();
    void Combo1_Click();
    void Combo2_Click();
    void Check1_Click();
    void Command5_Click();
    void Command3_Click();
    void Command4_Click();
    void Command2_Click();
    void Command1_Click();
    void Command6_Click();
    void Command7_Click();
    void Command8_Click();
    // A mouse button released over the book list (button 1 left, 2 right, 4 middle; shift 1 Shift, 2 Ctrl, 4 Alt).
    void MSFlexGrid1_MouseUp(int button, int shift);
    void MSFlexGrid2_Click();
    void Text5_Change();
    void TreeView1_NodeClick(QTreeWidgetItem *node);
    void LoadIssueDepartmentTree();
    void FilterIssueDepartmentTree();

    // Window state, readable by the tests.
    qint64 groupId() const { return m_groupId; }
    const IssueLists &lists() const { return m_lists; }
    QString lastConfirmedDepartment() const { return m_lastDepartment; }
    QStringList IssueRecipientCodes;

private:
    void buildControls();
    bool newIssueMode() const;
    void startNewIssue(bool emptyIssueList);
    void showBooks();
    void showMarks();
    void showIssueList();
    void showIssueTotals();
    // Fills the book list or the issue list with these books, its columns grown to their texts.
    void fillBookGrid(FlexGridView *grid, const IssueBookList &books, bool withMark);
    void placeTree();
    void reportDbError(const DbError &e);
    IssueListData issueListData() const;

    qint64 m_groupId = 0;
    QList<CombinedBillType> m_types; // parallel to Combo1's entries before "全部"
    QString m_lastDepartment;
    // The list of the issue saved last, printed by "领用清单打印" until the next issue is begun.
    std::optional<IssueListData> m_savedIssue;
    IssueLists m_lists;
    QList<int> m_shownMarks; // the book list's rows showing a mark

    QComboBox *Combo4 = nullptr;
    QComboBox *Combo1 = nullptr;
    QComboBox *Combo2 = nullptr;
    QComboBox *Combo3 = nullptr;
    FlexGridView *MSFlexGrid1 = nullptr;
    FlexGridView *MSFlexGrid2 = nullptr;
    QPushButton *Command1 = nullptr;
    QPushButton *Command2 = nullptr;
    QPushButton *Command3 = nullptr;
    QPushButton *Command4 = nullptr;
    QPushButton *Command5 = nullptr;
    QPushButton *Command6 = nullptr;
    QPushButton *Command7 = nullptr;
    QToolButton *Command8 = nullptr;
    QPushButton *Command9 = nullptr;
    QLineEdit *Text1 = nullptr;
    QLineEdit *Text2 = nullptr;
    QLineEdit *Text3 = nullptr;
    QLineEdit *Text5 = nullptr;
    QCheckBox *Check1 = nullptr;
    QRadioButton *Option1_0 = nullptr;
    QRadioButton *Option1_1 = nullptr;
    QDateEdit *DTPicker1 = nullptr;
    QTreeWidget *TreeView1 = nullptr;
    QFrame *Frame1 = nullptr;
    ReceiptLookupPanel *Frame2 = nullptr; // the bill lookup, laid over Frame1 by 票据查询
    QStatusBar *StatusBar2 = nullptr;
    QLabel *m_panels[9] = {};
};
