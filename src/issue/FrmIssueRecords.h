#pragma once
// The issue records window (票据领用记录): the issues of one bill-manager group in a date range, optionally of
// one department, with the books of the chosen issue; reprint, preview and export of the issue list, and the
// undo of an issue. Opened from the main menu, where the user picks one of his groups, or from the issue
// window, which hands over its group and department (OpenIssueRecordsWindow).

#include "FrmRecordsWindow.h"
#include "IssueListPrintout.h"

class QLineEdit;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

class FrmIssueRecords : public RecordsWindow {
    Q_OBJECT
public:
    explicit FrmIssueRecords(QWidget *parent = nullptr);
    ~FrmIssueRecords() override;

    void Form_Load() override;
    void Form_Activate() override;
    void Form_Resize();
    void LoadIssueRecordDepartmentTree();
    void Combo1_Click() { groupClicked(); }
    void Check1_Click();
    void Command5_Click();
    void TreeView1_NodeClick(QTreeWidgetItem *node);
    void Command1_Click() override;
    void MSFlexGrid1_Click() override;
    void Command4_Click();
    void Command7_Click();
    void Command2_Click();
    void Command6_Click();

    // The issue list of the chosen record, as the reprint and the preview draw it.
    IssueListData issueListData(IssueListLayout layout) const;

    using DateBoxes = QDateEdit *[2];
    DateBoxes &DTPicker1 = m_dates;
    QLineEdit *Text1 = nullptr;
    QToolButton *Command5 = nullptr;
    QTreeWidget *TreeView1 = nullptr;
    QComboBox *&Combo1 = m_groups; // the manager group
    QPushButton *Command7 = nullptr;
    QPushButton *Command4 = nullptr;
    QPushButton *Command6 = nullptr;
    QPushButton *Command2 = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void loadDepartments() override { LoadIssueRecordDepartmentTree(); }

private:
    QString chosenDepartmentCode() const;
};

// Opens the one records window of the main window's work area (creating and loading it when needed) for the
// issue window: the group is set first, then, with withDepartment, the department code is handed over and
// 选择部门 is ticked, and the window is brought to the front, which lists that department's issues.
FrmIssueRecords *OpenIssueRecordsWindow(qint64 groupId, bool withDepartment, const QString &departmentCode);
