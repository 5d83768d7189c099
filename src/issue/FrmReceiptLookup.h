#pragma once
// The bill receipt lookup panel of the issue window (票据查询): the operator types a bill number or a book
// number and sees the department, the recipient and the date of the issue of the window's manager group that
// contained it.
//
// The issue window makes the panel a child of the same parent as its issue panel, tells it where the group id
// comes from, and opens it from its button 票据查询:
//     Frame2 = new ReceiptLookupPanel(Frame1->parentWidget());
//     Frame2->groupId = [this] { return std::optional<qint64>(m_groupId); };
//     connect(Command9, &QPushButton::clicked, this, [this] { Frame2->Command9_Click(Frame1); });

#include <QGroupBox>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class ReceiptLookupPanel : public QGroupBox {
    Q_OBJECT
public:
    explicit ReceiptLookupPanel(QWidget *parent = nullptr);

    // The group chosen in the issue window at the moment of the query; empty when none is chosen.
    std::function<std::optional<qint64>()> groupId;

    // Lays the panel over the issue panel (same place and size) and resets it: bill mode, empty number, empty
    // results. The issue panel stays as it is under it.
    void Command9_Click(QWidget *issuePanel);
    // Hides the panel; mode, number and results stay until it is opened again.
    void Command11_Click();
    void Option2_Click();
    void Option3_Click();
    void Text4_GotFocus();
    // Runs the lookup: nothing for an empty number; otherwise the result labels show the issue found, or stay
    // empty when none is.
    void Command10_Click();

    QGroupBox *Frame3 = nullptr;
    QRadioButton *Option2 = nullptr;
    QRadioButton *Option3 = nullptr;
    QLabel *Label6 = nullptr;
    QLineEdit *Text4 = nullptr;
    QPushButton *Command10 = nullptr;
    QPushButton *Command11 = nullptr;
    QGroupBox *Frame4 = nullptr;
    QLabel *Label7 = nullptr; // department name
    QLabel *Label8 = nullptr; // recipient name
    QLabel *Label9 = nullptr; // issue date

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
