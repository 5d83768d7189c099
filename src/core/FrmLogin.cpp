/*
 * Builds the frameless login dialog from layout values given in twips and drives one login.
 * cmdOK_Click passes the user id and password to AttemptLogin. Depending on the kind of result, it
 * either finishes at once or shows a list of posts, and a double-click on a post then settles the
 * choice through ChoosePost. finishLogin marks the dialog finished, emits loggedIn only when Tag
 * is empty, and accepts. Cancel, Esc, or a desktop close before finishing emits
 * programEndRequested instead. An event filter on the two edits makes Enter move to the next field
 * and selects an edit's text when it gains focus.
 */
#include "FrmLogin.h"

#include "Login.h"
#include "WidgetHelpers.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace {
constexpr int Twips = 15; // twips per pixel
QRect twipRect(int l, int t, int w, int h)
{
    // Each value is divided separately and truncated. (2070, 1050, 1755, 254) becomes (138, 70,
    // 117, 16).
    return QRect(l / Twips, t / Twips, w / Twips, h / Twips);
}
} // namespace

FrmLogin::FrmLogin(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmLogin"));
    setWindowTitle(QStringLiteral("TessoraMIS系统"));
    setWindowFlag(Qt::FramelessWindowHint, true);
    // 5115 / 15 and 3420 / 15 give a dialog of 341 by 228 pixels.
    setFixedSize(5115 / Twips, 3420 / Twips);

    TxtUser = named(new QLineEdit(this), QStringLiteral("TxtUser"));
    // Adds 4 pixels to the truncated height, so the edit is 20 pixels tall instead of 16.
    TxtUser->setGeometry(twipRect(2070, 1050, 1755, 254).adjusted(0, 0, 0, 4));
    txtPassword = named(new QLineEdit(this), QStringLiteral("txtPassword"));
    txtPassword->setGeometry(twipRect(2070, 1440, 1755, 254).adjusted(0, 0, 0, 4));
    txtPassword->setEchoMode(QLineEdit::Password);
    for (QLineEdit *e : {TxtUser, txtPassword}) {
        e->setFrame(false);
        e->setStyleSheet(QStringLiteral("background: white;"));
        // The filter lets eventFilter see the edits' key presses and focus changes before the
        // edits handle them.
        e->installEventFilter(this);
    }

    cmdOK = named(new QPushButton(QStringLiteral("登录"), this), QStringLiteral("cmdOK"));
    cmdOK->setGeometry(twipRect(2130, 1860, 746, 300));
    cmdOK->setAutoDefault(true); // Enter on a focused button presses it
    cmdCancel = named(new QPushButton(QStringLiteral("取消"), this), QStringLiteral("cmdCancel"));
    cmdCancel->setGeometry(twipRect(3060, 1860, 746, 300));
    cmdCancel->setAutoDefault(true);

    Label1 = named(new QLabel(this), QStringLiteral("Label1"));
    Label1->setGeometry(twipRect(4260, 600, 750, 300));
    Label1->setStyleSheet(QStringLiteral("color: #0000FF; background: transparent;"));

    List1 = named(new QListWidget(this), QStringLiteral("List1"));
    // In pixels the list is (138, 120, 193, 62). That area covers both buttons, whose tops are at
    // y 124.
    List1->setGeometry(twipRect(2070, 1800, 2895, 930));
    // The list and Label2 stay hidden until a login returns several posts.
    List1->hide();
    Label2 = named(new QLabel(QStringLiteral("请您选择要登录的岗位"), this), QStringLiteral("Label2"));
    // The rectangle (80, 120, 59, 39) widens 6 pixels to the left and grows 8 pixels taller, so
    // the small wrapped text fits beside the list.
    Label2->setGeometry(twipRect(1200, 1800, 885, 585).adjusted(-6, 0, 0, 8));
    QFont small = Label2->font();
    small.setPixelSize(11);
    Label2->setFont(small);
    Label2->setWordWrap(true);
    Label2->setStyleSheet(QStringLiteral("color: #FF8000; background: transparent;"));
    Label2->hide();

    // The Tab order is also the path that Enter follows through focusNextChild in the event
    // filter.
    setTabOrder(TxtUser, txtPassword);
    setTabOrder(txtPassword, cmdOK);
    setTabOrder(cmdOK, cmdCancel);

    connect(cmdOK, &QPushButton::clicked, this, &FrmLogin::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &FrmLogin::cmdCancel_Click);
    connect(List1, &QListWidget::itemDoubleClicked, this, [this] { List1_DblClick(); });

    const QStringList version = QCoreApplication::applicationVersion().split(QLatin1Char('.'));
    // Only the major and minor parts are shown: version "2.3.1" reads "V2.3版".
    Label1->setText(QStringLiteral("V") + version.value(0, QStringLiteral("1")) + QLatin1Char('.')
                    + version.value(1, QStringLiteral("0")) + QStringLiteral("版"));

    // screen() can be null before the dialog is shown. When it is not, the dialog is moved so its
    // centre falls on the centre of the screen.
    if (QScreen *screen = this->screen())
        move(screen->geometry().center() - rect().center());
}

void FrmLogin::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(0x2b, 0x5c, 0x9e));
    g.setColorAt(1, QColor(0xd8, 0xe6, 0xf5));
    p.fillRect(rect(), g);
    p.setPen(Qt::white);
    QFont f = font();
    f.setPointSize(16);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(0, 8, width(), 40), Qt::AlignCenter, QStringLiteral("TessoraMIS 票据管理"));
    f.setPointSize(9);
    f.setBold(false);
    p.setFont(f);
    p.setPen(QColor(0x20, 0x20, 0x20));
    // The field captions are painted 60 pixels left of each edit, right-aligned in a 56-pixel box,
    // so they follow the edits' geometry.
    p.drawText(QRect(TxtUser->x() - 60, TxtUser->y(), 56, TxtUser->height()), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("用户名"));
    p.drawText(QRect(txtPassword->x() - 60, txtPassword->y(), 56, txtPassword->height()),
               Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("密码"));
}

bool FrmLogin::eventFilter(QObject *watched, QEvent *event)
{
    auto *edit = qobject_cast<QLineEdit *>(watched);
    // Events for other watched objects go straight to the base class.
    if (!edit)
        return QDialog::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Enter in an edit moves focus along the Tab order: from user to password, then to the
            // 登录 button. Returning true consumes the key, so the dialog does not handle it as
            // well.
            focusNextChild();
            return true;
        }
    } else if (event->type() == QEvent::FocusIn) {
        // The selection is queued until the focus change has been fully processed, rather than
        // being made inside it.
        QTimer::singleShot(0, edit, &QLineEdit::selectAll);
        // Returning to the user field hides a post list left over from a previous attempt, so
        // another user can be tried.
        if (edit == TxtUser) {
            Label2->hide();
            List1->hide();
        }
    }
    return QDialog::eventFilter(watched, event);
}

void FrmLogin::cmdOK_Click()
{
    const LoginAttempt attempt = AttemptLogin(TxtUser->text(), txtPassword->text());
    switch (attempt.kind) {
    case LoginAttempt::Refused:
    case LoginAttempt::ConnectionFailed: return; // said; the clerk may try again
    case LoginAttempt::SuperUser:
    case LoginAttempt::OnePost:
    case LoginAttempt::SeveralPosts: break;
    }
    // The list and LoginPostChoices are both rebuilt from the same attempt, so list row i is
    // always the post at index i. For the super user both are empty.
    List1->clear();
    LoginPostChoices = attempt.postChoices;
    List1->addItems(attempt.postItems);
    // SuperUser and OnePost finish at once. For OnePost, AttemptLogin has already chosen the only
    // post.
    if (attempt.kind != LoginAttempt::SeveralPosts) {
        finishLogin();
        return;
    }
    // Several posts: the list lies over the buttons until one is double-clicked.
    Label2->show();
    List1->show();
    List1->raise();
    Label2->raise();
}

void FrmLogin::List1_DblClick()
{
    const int row = List1->currentRow();
    // Nothing chosen yet: nothing to log in with.
    if (row < 0 || row >= LoginPostChoices.size() || !List1->currentItem() || !List1->currentItem()->isSelected())
        return;
    // The row is a valid index into LoginPostChoices because the items were added in the same
    // order.
    ChoosePost(LoginPostChoices.at(row));
    finishLogin();
}

void FrmLogin::finishLogin()
{
    // m_finished tells closeEvent that the login is complete, so a later close does not request
    // the program's end.
    m_finished = true;
    // With Tag "切换", loggedIn is not emitted. The caller that ran the dialog reads its result
    // instead.
    if (Tag.isEmpty())
        emit loggedIn();
    accept();
}

void FrmLogin::cmdCancel_Click()
{
    QDialog::reject();
    // The dialog is rejected first, then the end of the program is requested. A caller that ran
    // the dialog sees both the rejection and the signal.
    emit programEndRequested();
}

void FrmLogin::closeEvent(QCloseEvent *event)
{
    // Closed by the desktop before anybody logged in: the same as the cancel button.
    const bool ending = !m_finished && isVisible();
    QDialog::closeEvent(event);
    // The end is requested only if the close was actually accepted.
    if (ending && event->isAccepted())
        emit programEndRequested();
}

void FrmLogin::keyPressEvent(QKeyEvent *event)
{
    // Esc ends the program through the cancel path, rather than only dismissing the dialog.
    if (event->key() == Qt::Key_Escape) {
        cmdCancel_Click();
        return;
    }
    QDialog::keyPressEvent(event);
}
