#pragma once
// The write-off records window (票据核销记录): the write-offs of one of the user's manager groups in a date
// range, optionally of one department, with the books of the chosen record; preview and print of the record
// list, the undo of a record, the bill browser. Opened from the main menu (the user picks one of his groups) or
// from the write-off window, which hands over its group and department (OpenWriteOffRecordsWindow).

#include "WorkingWindow.h"
#include "WriteOffPrintout.h"
#include "WriteOffRecords.h"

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
class QPushButton;
class QStatusBar;

// The preview of a record list: the whole list drawn without page breaks on Picture2, scrolled in the window.
class WriteOffPreviewWindow : public QWidget {
    Q_OBJECT
public:
    explicit WriteOffPreviewWindow(QWidget *parent = nullptr);
    void showList(const WriteOffListData &data);

    PrintPreviewCanvas *Picture2 = nullptr;
    QString Tag; // names the window that asked for the preview ("票据核销记录")
};

class FrmWriteOffRecords : public WorkingWindow {
    Q_OBJECT
public:
    explicit FrmWriteOffRecords(QWidget *parent = nullptr);
    ~FrmWriteOffRecords() override;

    // The group whose records are listed. Set before loading, the loading keeps it; set on a loaded window, it
    // becomes the group picked in ComboGroup and the department list follows it.
    std::optional<qint64> 管理人ID() const { return m_groupId; }
    void set管理人ID(qint64 groupId);
    // The handed-over department (the Tag of MSFlexGrid1): selected at each hand-over.
    void setHandedOverDepartment(const QString &departmentCode);

    void Form_Load() override;
    void LoadDepartmentList();
    void ComboGroup_Click();
    void Check1_Click();
    void Command1_Click();
    void MSFlexGrid1_Click();
    void MSFlexGrid2_Click();
    void Command2_Click();
    void Command4_Click();
    void Command6_Click();
    void Command3_Click();
    // A hand-over from the write-off window: the group, the department, then the list.
    void handOver(qint64 groupId, bool withDepartment, const QString &departmentCode);

    // The printer for the record list; tests put a recording surface here.
    std::function<std::unique_ptr<PrintSurface>()> createPrinterSurface;
    WriteOffListData listData() const;
    WriteOffPreviewWindow *previewWindow() const { return m_preview; }
    QString chosenRecord() const { return m_chosenRecord; }
    QStringList departmentCodes() const { return m_departmentCodes; }

    QLabel *Label1[4] = {};
    FlexGridView *MSFlexGrid1 = nullptr;
    FlexGridView *MSFlexGrid2 = nullptr;
    QWidget *Picture2 = nullptr;
    QDateEdit *Text1[2] = {};
    QLabel *LabelGroup = nullptr;
    QComboBox *ComboGroup = nullptr;
    QCheckBox *Check1 = nullptr;
    QComboBox *Combo1 = nullptr;
    QPushButton *Command1 = nullptr;
    QWidget *Picture1 = nullptr;
    QPushButton *Command2 = nullptr;
    QPushButton *Command4 = nullptr;
    QPushButton *Command6 = nullptr;
    QPushButton *Command3 = nullptr;
    QStatusBar *StatusBar2 = nullptr;

private:
    void selectGroupInList(qint64 groupId);
    void selectHandedOverDepartment();
    void showBooks(const QList<WriteOffRecordBook> &books);
    double textWidth(const QString &text) const;
    void reportDbError(const DbError &e);

    std::optional<qint64> m_groupId;
    bool m_loaded = false;
    QStringList m_departmentCodes; // parallel to Combo1
    QString m_chosenRecord;
    int m_chosenRow = -1;
    QPointer<WriteOffPreviewWindow> m_preview;
};

// Opens the one records window of the main window's work area (creating and loading it when needed) for the
// write-off window, hands over the group and, with withDepartment, the department, and brings it to the front.
FrmWriteOffRecords *OpenWriteOffRecordsWindow(qint64 groupId, bool withDepartment, const QString &departmentCode);
