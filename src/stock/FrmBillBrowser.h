#pragma once
// 票据详细: the bills of one book with their states and voucher states, the printed lines of a clicked bill, the
// detailed list with its export, and the printed state list.
//
// A separate window: the menu shows it modeless; other windows open it with a book number through ShowForBook,
// modal. It reads the book again when it is opened with a book, on 刷新, and after a window it opened modally
// (the export dialog) has closed; never merely because it became active again.

#include "BillBrowser.h"

#include <QDialog>

class FlexGridView;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStatusBar;

class FrmBillBrowser : public QDialog {
    Q_OBJECT
public:
    explicit FrmBillBrowser(QWidget *parent = nullptr);
    ~FrmBillBrowser() override;

    // Opens the browser with a book: the open browser when there is one (a modeless one opened from the menu
    // included), else a new one; it shows the book and comes to the front. modal: the call returns when the user
    // has closed it.
    static void ShowForBook(const QString &bookNumber, bool modal);
    // The open browser, if any.
    static FrmBillBrowser *openInstance();

    // Puts the book number into Text1 and reads the book.
    void OpenBook(const QString &bookNumber);

    void Form_Load();
    void Command1_Click();    // 退出
    void Command2_Click();    // 刷新
    void Command3_Click();    // 显示票据明细
    void Command4_Click();    // 关闭 the detailed list
    void Command5_Click();    // 打印列表
    void Command6_Click();    // 输出EXCEL
    void MSFlexGrid3_Click(); // a bill clicked

    // The folder the printed list's document is written to while it prints; empty: WordTempFolder().
    QString wordTempFolder;

    QLabel *Label1[18] = {};
    QLineEdit *Text1 = nullptr;
    QLineEdit *Text2[2] = {};
    QLineEdit *Text3[5] = {};
    QRadioButton *Option1[6] = {};
    QGroupBox *Frame1 = nullptr;
    QPushButton *Command1 = nullptr;
    QPushButton *Command2 = nullptr;
    QPushButton *Command3 = nullptr;
    QPushButton *Command4 = nullptr;
    QPushButton *Command5 = nullptr;
    QPushButton *Command6 = nullptr;
    QLabel *Label2 = nullptr;
    QFrame *Picture1 = nullptr;
    QFrame *Picture2 = nullptr;
    QFrame *Picture3 = nullptr;
    QFrame *Shape1 = nullptr;
    FlexGridView *MSFlexGrid1 = nullptr; // item lines of the clicked bill
    FlexGridView *MSFlexGrid2 = nullptr; // detailed list
    FlexGridView *MSFlexGrid3 = nullptr; // bill list
    QStatusBar *StatusBar1 = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    BillFilter chosenFilter() const;
    // The filter of the boxes, or nothing when the user is told why not (a date that is not one; 按开票日期 with the
    // to-day before the from-day).
    std::optional<BillFilterCondition> filterCondition();
    void reportFailure(const std::exception &e);
    QColor legendColor(BillLegend legend) const;

    QStringList m_itemColumns; // the item grid's columns, set by the refresh
    int m_summaryColumn = -1;  // the item grid's 摘要 column; -1 when it has none
    QString m_shownBook;       // the book number the last refresh read (as typed)
};
