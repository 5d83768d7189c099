#pragma once
// The write-off records window (票据核销记录): the write-offs of one of the user's manager groups in a date
// range, optionally of one department, with the books of the chosen record; preview and print of the record
// list, the undo of a record, the bill browser. Opened from the main menu (the user picks one of his groups) or
// from the write-off window, which hands over its group and department (OpenWriteOffRecordsWindow).

#include "FrmRecordsWindow.h"
#include "WriteOffPrintout.h"
#include "WriteOffRecords.h"

class FrmWriteOffRecords : public RecordsWindow {
    Q_OBJECT
public:
    explicit FrmWriteOffRecords(QWidget *parent = nullptr);
    ~FrmWriteOffRecords() override;

    void Form_Load() override;
    void LoadDepartmentList();
    void Check1_Click();
    void Command1_Click() override;
    void MSFlexGrid1_Click() override;
    void MSFlexGrid2_Click();
    void Command2_Click();
    void Command4_Click();
    void Command6_Click();
    // A hand-over from the write-off window: the group, the department, then the list.
    void handOver(qint64 groupId, bool withDepartment, const QString &departmentCode);

    WriteOffListData listData() const;

    using DateBoxes = QDateEdit *[2];
    DateBoxes &Text1 = m_dates;
    QComboBox *&ComboGroup = m_groups;
    QComboBox *Combo1 = nullptr;
    QPushButton *Command2 = nullptr;
    QPushButton *Command4 = nullptr;
    QPushButton *Command6 = nullptr;

protected:
    void loadDepartments() override { LoadDepartmentList(); }

private:
    void selectHandedOverDepartment();
    void showBooks(const QList<WriteOffRecordBook> &books);

    QStringList m_departmentCodes; // parallel to Combo1
    QString m_chosenRecord;
};

// Opens the one records window of the main window's work area (creating and loading it when needed) for the
// write-off window, hands over the group and, with withDepartment, the department, and brings it to the front.
FrmWriteOffRecords *OpenWriteOffRecordsWindow(qint64 groupId, bool withDepartment, const QString &departmentCode);
