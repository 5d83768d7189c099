#pragma once
// What the two records windows (the issue records and the write-off records) have alike: the record list with the
// books of the chosen record beside it, the date range, the manager group and the department filter under the list,
// the action buttons with 退出 last, the login's status bar, the preview of the printed list, and the opening of the
// one window of its kind in the work area with what its opener hands over.

#include "BillBooks.h"
#include "IssueRecordsQuery.h"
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
class QHBoxLayout;
class QLabel;
class QPushButton;
class QStatusBar;

// The preview of a printed list: the whole list drawn without page breaks on Picture2, scrolled in the window.
class ListPreviewWindow : public QWidget {
    Q_OBJECT
public:
    ListPreviewWindow(const QString &name, const QString &title, QWidget *parent = nullptr);
    // Draws the list afresh on an A4 page growing downwards and shows the window without waiting for it; Tag then
    // names the list shown.
    void showList(const std::function<void(PrintSurface &)> &draw, const QString &tag);

    PrintPreviewCanvas *Picture2 = nullptr;
    QString Tag;
};

class RecordsWindow : public WorkingWindow {
    Q_OBJECT
public:
    // The window's own names and texts.
    struct Texts {
        QString name, caption;          // objectName and window title
        QString records, details, from; // Label1(0), Label1(3), Label1(1)
        QString datePrefix;             // the date boxes' objectNames, without their index
        QString group, groupList;       // LabelGroup's text, the group list's objectName
        bool buttonsUnderDetails;       // Picture1 under the books (else under both grids)
        bool sameGroupReloads;          // a group set again reloads the departments
        ManagerRight right;             // the groups offered
    };

    // The group whose records are listed. Set before loading, the loading keeps it; set on a loaded window, it
    // becomes the group picked in the group list and the departments follow it.
    std::optional<qint64> 管理人ID() const { return m_groupId; }
    void set管理人ID(qint64 groupId);
    // The handed-over department (the Tag of MSFlexGrid1).
    void setHandedOverDepartment(const QString &departmentCode);

    virtual void Command1_Click() = 0;
    virtual void MSFlexGrid1_Click() = 0;
    void Command3_Click();

    // The printer for the printed list; tests put a recording surface here.
    std::function<std::unique_ptr<PrintSurface>()> createPrinterSurface;
    ListPreviewWindow *previewWindow() const { return m_preview; }

    QLabel *Label1[4] = {};
    FlexGridView *MSFlexGrid1 = nullptr;
    FlexGridView *MSFlexGrid2 = nullptr;
    QWidget *Picture2 = nullptr;
    QLabel *LabelGroup = nullptr;
    QCheckBox *Check1 = nullptr;
    QPushButton *Command1 = nullptr;
    QWidget *Picture1 = nullptr;
    QPushButton *Command3 = nullptr;
    QStatusBar *StatusBar2 = nullptr;

protected:
    RecordsWindow(const Texts &texts, QWidget *parent);

    // The departments of the group, for the department filter.
    virtual void loadDepartments() = 0;
    // The status bar, the year's range, the headings centred and the groups of the login post; a group set before
    // is picked, else the first one listed.
    void loadGroups();
    // A group picked in the list: its departments and its records.
    void groupClicked();
    // The filter of the boxes, or nothing when the user is told why not (选择部门 ticked and no department chosen, a
    // range that ends before it begins). departmentCode counts only with 选择部门 ticked.
    std::optional<RecordListFilter> chosenFilter(bool departmentChosen, const QString &departmentCode);
    // Runs a read, telling the user of a failure; false then.
    bool readOrTell(const std::function<void()> &read);
    void reportDbError(const DbError &e);
    std::unique_ptr<PrintSurface> printer(const QString &documentName) const;
    void showPreview(const QString &name, const QString &title, const std::function<void(PrintSurface &)> &draw);

    Texts m_texts;
    QDateEdit *m_dates[2] = {};
    QComboBox *m_groups = nullptr;
    QHBoxLayout *m_dateRow = nullptr;       // Label1(1), the first date, Label1(2), the last date
    QHBoxLayout *m_departmentRow = nullptr; // LabelGroup, the group list, Check1
    QHBoxLayout *m_buttonRow = nullptr;     // on Picture1, empty
    std::optional<qint64> m_groupId;
    bool m_loaded = false;
    int m_chosenRow = -1; // the record whose books are shown, while it is listed
    QPointer<ListPreviewWindow> m_preview;
};

// Opens the one window of its kind in the work area: the one open, handOver(window, false) on it; else a new one
// made by make, handOver(window, true) on it before it is loaded. A database failure is told (the window closed).
RecordsWindow *OpenRecordsWindow(RecordsWindow *open, const std::function<RecordsWindow *()> &make,
                                 const std::function<void(RecordsWindow &, bool created)> &handOver);
