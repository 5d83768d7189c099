#pragma once
// The stock-in window 票据入库: a manager group's bill types and books, the book editor for a new or a corrected
// book, deletion, the direct issue of a tax-control book, and the hand-offs to the bill browser, the batch
// generation and the Excel export. The work itself is in StockIn.h.

#include "Money.h"
#include "WorkingWindow.h"

#include <QList>
#include <QString>
#include <QStringList>

class FlexGridView;
class FlexGridModel;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTreeWidget;
class QTreeWidgetItem;

class FrmBillStockIn : public WorkingWindow {
    Q_OBJECT
public:
    explicit FrmBillStockIn(QWidget *parent = nullptr);
    ~FrmBillStockIn() override;

    // --- window state
    qint32 ChosenManagerGroupId = 0;
    // Parallel to the type nodes: element n belongs to the n-th node (from 1); element 0 is never used.
    QStringList TypeNodeCodes;
    QList<int> TypeNodeBookSizes;
    QList<Money> TypeNodeFaceValues;
    bool WheelHooked = false;

    // --- procedures and handlers
    void Form_Load() override;
    void Form_Activate() override;
    void 获取管理人ID();
    void Combo4_Click();
    void Command7_Click();
    void Command6_Click();
    void Command8_Click();
    void RunStockInQuery();
    void MSFlexGrid1_LostFocus();

    void Command1_Click();
    void TreeView1_NodeClick(QTreeWidgetItem *node);
    void Text2_LostFocus();
    void Text3_LostFocus();
    // The digit filter of the number boxes: false drops the key.
    bool Text3_KeyPress(int keyAscii);
    bool Text4_KeyPress(int keyAscii);
    void Command2_Click();
    void 领用处理();

    void MSFlexGrid1_Click();
    void 查询();
    void Command3_Click();
    void Command10_Click();
    void Command5_Click();
    void Command9_Click();
    void Command4_Click();

    // The grid's model.
    FlexGridModel *grid() const;
    // The node selected in the type tree and its index (from 1; 0 when none).
    QTreeWidgetItem *selectedNode() const;
    int selectedNodeIndex() const;
    static bool isTaxControlNode(const QTreeWidgetItem *node);

    // --- controls (objectName as the field name; control arrays as Name_i)
    QLabel *Label1[18] = {};
    QComboBox *Combo4 = nullptr;
    QPushButton *Command4 = nullptr;
    QTreeWidget *TreeView1 = nullptr;
    FlexGridView *MSFlexGrid1 = nullptr;
    QFrame *Frame1 = nullptr;
    QLineEdit *Text1 = nullptr;
    QCheckBox *Check1 = nullptr;
    QComboBox *Combo2 = nullptr;
    QLineEdit *Text2 = nullptr;
    QDateEdit *dtDate = nullptr;
    QLineEdit *Text3 = nullptr;
    QLineEdit *Text4 = nullptr;
    QLineEdit *Text5 = nullptr;
    QPushButton *Command5 = nullptr;
    QPushButton *Command1 = nullptr;
    QPushButton *Command2 = nullptr;
    QPushButton *Command3 = nullptr;
    QPushButton *Command9 = nullptr;
    QPushButton *Command7 = nullptr;
    QPushButton *Command10 = nullptr;
    QStatusBar *StatusBar2 = nullptr;
    QLabel *Panels[8] = {}; // StatusBar2's panels 1..8 as 0..7

    QFrame *Picture1 = nullptr;
    QGroupBox *Frame2 = nullptr;
    QCheckBox *Check2[5] = {};
    QDateEdit *DTPicker1 = nullptr;
    QDateEdit *DTPicker2 = nullptr;
    QComboBox *Combo1 = nullptr;
    QLineEdit *Text6 = nullptr;
    QLineEdit *Text7 = nullptr;
    QLineEdit *Text8 = nullptr;
    QComboBox *Combo3 = nullptr;
    QGroupBox *Frame3 = nullptr;
    QRadioButton *Option1[4] = {};
    QButtonGroup *Option1Group = nullptr;
    QPushButton *Command6 = nullptr;
    QPushButton *Command8 = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls();
    void showDbError(const std::exception &e);
    void editorFocus(int field);
    // Shows a book as stored in the row, or in a new last row when row is Rows().
    void showStoredBook(int row, const QString &bookNumber, const QString &typeName);
    void selectWholeRow(int row);
    void setStatus(int panel, const QString &text);
    bool numberKey(int keyAscii, QWidget *next);
    void sayDigitsOnly();
};
