#pragma once
// The daily receipts report window (收款日报表): office, collection days, payment method, cashier, scope and fee
// items; the report grid, its printout and its export. The work is DailyReceipts.h.

#include "WorkingWindow.h"

#include <QDate>
#include <functional>
#include <memory>

class FlexGridView;
class PrintSurface;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QStatusBar;
class QTreeWidget;
class QTreeWidgetItem;
struct DailyReceiptsFilter;

class FrmDailyReceipts : public WorkingWindow {
    Q_OBJECT
public:
    explicit FrmDailyReceipts(QWidget *parent = nullptr);
    ~FrmDailyReceipts() override;

    void Form_Load() override;
    void Form_Activate() override;
    void Check2_Click();
    void TreeView1_NodeCheck(QTreeWidgetItem *node);
    void MSFlexGrid1_Click();
    void Command1_Click(int index);
    void RunDailyReceiptsReport();

    // The filter as the controls give it (the fee items ticked in the tree, in the tree's order).
    DailyReceiptsFilter currentFilter() const;
    QStringList tickedItemCodes() const;
    int highlightedRow() const { return m_highlightedRow; }

    // The printer of 打印; tests put a recording or PDF surface here.
    std::function<std::unique_ptr<PrintSurface>(const QString &title)> createPrinterSurface;

    QWidget *Picture1[3] = {};
    QLabel *Label1[7] = {};
    QComboBox *Combo1 = nullptr;
    QDateEdit *DTPicker1 = nullptr;
    QDateEdit *DTPicker2 = nullptr;
    QComboBox *Combo2 = nullptr;
    QComboBox *Combo3 = nullptr;
    QComboBox *Combo4 = nullptr;
    QCheckBox *Check2 = nullptr;
    QTreeWidget *TreeView1 = nullptr;
    FlexGridView *MSFlexGrid1 = nullptr;
    QPushButton *Command1[4] = {};
    QStatusBar *StatusBar1 = nullptr;
    QLabel *Panels[9] = {};

private:
    void setNodeChecked(QTreeWidgetItem *node, bool checked);
    void exportToExcel();
    void printReport();
    void closeWindow();

    int m_highlightedRow = 0;
    bool m_settingChecks = false;
};
