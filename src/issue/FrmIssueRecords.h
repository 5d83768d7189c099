#pragma once
// The issue records window (票据领用记录): the issues of one bill-manager group in a date range, optionally of
// one department, with the books of the chosen issue; reprint, preview and export of the issue list, and the
// undo of an issue. Opened from the main menu, where the user picks one of his groups, or from the issue
// window, which hands over its group and department (OpenIssueRecordsWindow).

#include "IssueListPrintout.h"
#include "WorkingWindow.h"

#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class FlexGridView;
class PrintPreviewCanvas;
class PrintSurface;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QMdiSubWindow;
class QPushButton;
class QStatusBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

// The preview of an issue list: the whole list drawn without page breaks on Picture2, scrolled in the window.
class ListPreviewWindow : public QWidget {
    Q_OBJECT
public:
    explicit ListPreviewWindow(QWidget *parent = nullptr);
    // Draws the list afresh and shows the window without waiting for it.
    void showList(const IssueListData &data);

    PrintPreviewCanvas *Picture2 = nullptr;
    // Names the list shown ("票据领用记录").
    QString Tag;
};

class FrmIssueRecords : public WorkingWindow {
    Q_OBJECT
public:
    explicit FrmIssueRecords(QWidget *parent = nullptr);
    ~FrmIssueRecords() override;

    // The group whose issues are listed and whose departments fill the tree. Set before loading, it is kept by
    // the loading; set on a loaded window, it becomes the group picked in Combo1 and the tree follows it.
    std::optional<qint64> 管理人ID() const { return m_groupId; }
    void set管理人ID(qint64 groupId);
    // The handed-over department (the Tag of MSFlexGrid1): selected at every activation while the window lives.
    void setHandedOverDepartment(const QString &departmentCode);

    void Form_Load() override;
    void Form_Activate() override;
    void Form_Resize();
    void LoadManagerGroupList();
    void LoadIssueRecordDepartmentTree();
    void Combo1_Click();
    void Check1_Click();
    void Command5_Click();
    void TreeView1_NodeClick(QTreeWidgetItem *node);
    void Command1_Click();
    void MSFlexGrid1_Click();
    void Command4_Click();
    void Command7_Click();
    void Command2_Click();
    void Command6_Click();
    void Command3_Click();

    // The printer for the reprint; tests put a recording surface here.
    std::function<std::unique_ptr<PrintSurface>()> createPrinterSurface;
    // The issue list of the chosen record, as the reprint and the preview draw it.
    IssueListData issueListData(IssueListLayout layout) const;
    ListPreviewWindow *previewWindow() const { return m_preview; }

    QLabel *Label1[4] = {};
    FlexGridView *MSFlexGrid1 = nullptr;
    FlexGridView *MSFlexGrid2 = nullptr;
    QWidget *Picture2 = nullptr;
    QDateEdit *DTPicker1[2] = {};
    QPushButton *Command1 = nullptr;
    QCheckBox *Check1 = nullptr;
    QLineEdit *Text1 = nullptr;
    QToolButton *Command5 = nullptr;
    QTreeWidget *TreeView1 = nullptr;
    QLabel *LabelGroup = nullptr;
    QComboBox *Combo1 = nullptr; // the manager group
    QWidget *Picture1 = nullptr;
    QPushButton *Command7 = nullptr;
    QPushButton *Command4 = nullptr;
    QPushButton *Command6 = nullptr;
    QPushButton *Command2 = nullptr;
    QPushButton *Command3 = nullptr;
    QStatusBar *StatusBar2 = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void selectGroupInList(qint64 groupId);
    QString chosenDepartmentCode() const;

    std::optional<qint64> m_groupId;
    bool m_loaded = false;
    int m_detailsRow = -1;
    QPointer<ListPreviewWindow> m_preview;
};

// Opens the one records window of the main window's work area (creating and loading it when needed) for the
// issue window: the group is set first, then, with withDepartment, the department code is handed over and
// 选择部门 is ticked, and the window is brought to the front, which lists that department's issues.
FrmIssueRecords *OpenIssueRecordsWindow(qint64 groupId, bool withDepartment, const QString &departmentCode);
