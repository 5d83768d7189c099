#include "MainWindow.h"

#include "DesktopOpener.h"
#include "FrmAbout.h"
#include "FrmLogin.h"
#include "Login.h"
#include "MainWindowLayout.h"
#include "MdiWorkArea.h"
#include "Prompter.h"
#include "Session.h"
#include "WorkingWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

namespace {
constexpr double Twips = 15.0;

QImage defaultBanner()
{
    QImage img(1028, 54, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, img.width(), 0);
    g.setColorAt(0, QColor(0x1f, 0x4e, 0x8c));
    g.setColorAt(0.6, QColor(0x4f, 0x8f, 0xd6));
    g.setColorAt(1, QColor(0xa9, 0xcb, 0xf0));
    p.fillRect(img.rect(), g);
    QFont f;
    f.setPointSize(18);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(16, 0, 560, 54), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("TessoraMIS 票据管理系统"));
    return img;
}
} // namespace

BannerWidget::BannerWidget(QWidget *parent) : QWidget(parent), picture(defaultBanner())
{
    setObjectName(QStringLiteral("Picture1"));
    setFixedHeight(int(810 / Twips));
}

void BannerWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    p.drawImage(0, 0, picture);
    const double pictureWidthTwips = picture.width() * Twips;
    for (const BannerCopy &c : BannerCopies(width() * Twips, height() * Twips)) {
        const double srcW = c.sourceWidth < 0 ? pictureWidthTwips - c.sourceX : c.sourceWidth;
        if (srcW <= 0)
            continue;
        const QRectF src(c.sourceX / Twips, 0, srcW / Twips, picture.height());
        const QRectF dst(c.target.x() / Twips, 0, c.target.width() / Twips, height());
        p.drawImage(dst, picture, src);
    }
}

// The main window's caption.
static const QString kMainCaption = QStringLiteral("Tessora");

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MDIForm1"));
    setWindowTitle(kMainCaption);
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    Picture1 = new BannerWidget(central);
    m_mdi = new QMdiArea(central);
    SetMdiWorkArea(m_mdi);
    m_mdi->setObjectName(QStringLiteral("MdiClient"));
    m_mdi->setBackground(QColor(0xC0, 0xC0, 0xC0));
    // The working windows maximise themselves when they are activated; a fixed dialog (the about box) keeps its
    // size in front of a maximised window.
    m_mdi->setOption(QMdiArea::DontMaximizeSubWindowOnActivation);
    layout->addWidget(Picture1);
    layout->addWidget(m_mdi, 1);
    setCentralWidget(central);
    buildMenus();
    resize(1024, 720);
}

MainWindow::~MainWindow()
{
    for (const auto &w : std::as_const(m_topLevel))
        if (w)
            delete w.data();
}

void MainWindow::buildMenus()
{
    QMenu *current = nullptr;
    for (const MenuEntry &e : MainMenuTree()) {
        QAction *action = nullptr;
        if (e.level == 1) {
            current = menuBar()->addMenu(e.caption);
            current->setObjectName(e.name);
            action = current->menuAction();
        } else {
            action = current->addAction(e.caption);
        }
        action->setObjectName(e.name);
        m_actions.append(action);
        if (e.level == 2) {
            const QString name = e.name;
            if (name == QStringLiteral("注销"))
                connect(action, &QAction::triggered, this, &MainWindow::注销_Click);
            else if (name == QStringLiteral("退出"))
                connect(action, &QAction::triggered, this, &MainWindow::退出_Click);
            else if (name == QStringLiteral("联系我们"))
                connect(action, &QAction::triggered, this, &MainWindow::联系我们_Click);
            else
                connect(action, &QAction::triggered, this, [this, name] { OpenMenuWindow(name); });
        }
    }
}

void MainWindow::enableAllMenus()
{
    for (QAction *a : m_actions)
        a->setEnabled(true);
}

void MainWindow::MDIForm_Load()
{
    if (session().loginContext.LoginEmployeeCode != LoginTexts::SuperUserCode)
        ApplyMenuPermissions();
    LoadProjectAuditRight();
}

void MainWindow::ApplyMenuPermissions()
{
    const auto &tree = MainMenuTree();
    QList<bool> enabled;
    for (int i = 0; i < tree.size(); ++i) {
        // The always-usable items are enabled afresh: a previous post's rows may have disabled them.
        enabled.append(MenuAlwaysEnabled(tree.at(i).name) || tree.at(i).caption == QLatin1String("-"));
        m_actions.at(i)->setEnabled(enabled.last());
    }
    try {
        const QList<PermissionRow> rows = LoadPermissionRows(sharedDb(), session().loginContext.LoginPostCode);
        ApplyPermissionRows(tree, enabled, rows);
    } catch (const DbError &e) {
        prompt(QStringLiteral("错误号：") + QString::number(e.number()) + QStringLiteral("\r\n错误描述：")
                   + e.description(),
               DbErrorIcon(e, PromptIcon::Information), QStringLiteral("提示"));
        return;
    }
    for (int i = 0; i < tree.size(); ++i)
        m_actions.at(i)->setEnabled(enabled.at(i));
}

void MainWindow::LoadProjectAuditRight()
{
    try {
        session().ProjectAuditRight = QueryProjectAuditRight(sharedDb(), session().loginContext.LoginDepartmentCode,
                                                             session().loginContext.LoginPostCode);
    } catch (const DbError &e) {
        session().ProjectAuditRight = false;
        prompt(QStringLiteral("读取项目管理权限失败：") + e.description(), DbErrorIcon(e, PromptIcon::Information),
               QStringLiteral("系统提示"));
    }
}

QWidget *MainWindow::findOpenWindow(const QString &objectName) const
{
    for (QMdiSubWindow *sub : m_mdi->subWindowList())
        if (sub->widget() && sub->widget()->objectName() == objectName)
            return sub->widget();
    const QPointer<QWidget> top = m_topLevel.value(objectName);
    return top.data();
}

namespace {
// Restores the normal pointer however the opening of a window ends.
struct WaitCursor {
    bool on;
    explicit WaitCursor(bool show) : on(show)
    {
        if (on)
            QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~WaitCursor()
    {
        if (on)
            QApplication::restoreOverrideCursor();
    }
};
} // namespace

QWidget *MainWindow::OpenMenuWindow(const QString &menuName)
{
    const MenuEntry *entry = nullptr;
    for (const MenuEntry &e : MainMenuTree())
        if (e.name == menuName)
            entry = &e;
    if (!entry || entry->window.isEmpty())
        return nullptr;
    clearMenusFromScreen();
    const WaitCursor wait(menuName == QStringLiteral("收款日报表"));

    QWidget *window = findOpenWindow(entry->window);
    if (!window) {
        try {
            window = createMenuWindow(*entry);
        } catch (const std::exception &e) {
            prompt(QStringLiteral("打开窗口“%1”失败：").arg(entry->windowCaption) + QString::fromUtf8(e.what()),
                   PromptIcon::Critical, QStringLiteral("系统提示"));
            return nullptr;
        }
    }
    if (entry->topLevelWindow || qobject_cast<QMdiSubWindow *>(window->parentWidget()))
        BringWindowToFront(window);
    return window;
}

void MainWindow::clearMenusFromScreen()
{
    // A window's loading may wait for a database another workstation holds, with no event handled meanwhile: the
    // menu it was chosen from is closed and the main window painted where the menu was before that, so that the
    // menu does not stay drawn over the window while it waits.
    for (int i = 0; i < 8; ++i) {
        QWidget *popup = QApplication::activePopupWidget();
        if (!popup)
            break;
        popup->close();
    }
    if (!isVisible())
        return;
    // Painted now, each part the menu can cover (the menu bar's own title included), not merely scheduled.
    menuBar()->repaint();
    if (QWidget *central = centralWidget())
        central->repaint();
}

QWidget *MainWindow::createMenuWindow(const MenuEntry &entry)
{
    std::unique_ptr<QWidget> window;
    if (entry.window == QLatin1String("frmAbout"))
        window = std::make_unique<FrmAbout>();
    else if (WindowFactory f = RegisteredWindow(entry.window))
        window.reset(f());
    if (!window)
        window.reset(CreatePlaceholderWindow(entry.window, entry.windowCaption));
    window->setAttribute(Qt::WA_DeleteOnClose);

    if (entry.topLevelWindow) {
        window->setParent(nullptr);
        QWidget *w = window.release();
        m_topLevel.insert(entry.window, w);
        RunFormLoad(w);
        return w;
    }
    // The child window keeps the size it was made with; the frame is added around it.
    const QSize wanted = window->size();
    const bool fixed = window->minimumSize() == window->maximumSize();
    QWidget *w = window.release();
    QMdiSubWindow *sub = m_mdi->addSubWindow(w);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    if (fixed) // a fixed dialog frame: title only, no system menu, no minimise or maximise buttons
        sub->setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    sub->show();
    if (fixed && sub->isMaximized())
        sub->showNormal();
    sub->resize(wanted + (sub->size() - w->size()));
    // A window that places itself (in the middle of the client area, say) does so once it is in its frame.
    RunFormLoad(w);
    KeepInsideWorkArea(sub);
    return w;
}

void MainWindow::注销_Click()
{
    // Child windows of the main window close, the front one first; separate windows (the bill browser) stay.
    const QList<QMdiSubWindow *> children = m_mdi->subWindowList(QMdiArea::StackingOrder);
    for (auto it = children.crbegin(); it != children.crend(); ++it)
        if (!(*it)->close())
            return; // a window refused to close; the user stays logged in
    // A window activated while the others closed maximised itself and lent the main window its caption: with no
    // child window left the main window has its own again.
    setWindowTitle(kMainCaption);
    FrmLogin login(this);
    login.Label2->hide();
    login.List1->hide();
    login.Tag = QStringLiteral("切换");
    login.txtPassword->clear();
    bool ended = false;
    connect(&login, &FrmLogin::programEndRequested, this, [&ended] { ended = true; });
    const int result = Prompter::instance().execDialog(&login);
    if (ended || result != QDialog::Accepted) {
        m_ending = true;
        emit programEndRequested();
        return;
    }
    if (session().loginContext.LoginEmployeeCode == LoginTexts::SuperUserCode)
        enableAllMenus(); // as at start-up, the super user is not subject to menu permissions
    else
        ApplyMenuPermissions();
    LoadProjectAuditRight();
}

void MainWindow::退出_Click()
{
    m_ending = true;
    emit programEndRequested();
}

void MainWindow::联系我们_Click()
{
    const QString url = UserSettings::value(QStringLiteral("Application"), QStringLiteral("VendorUrl"),
                                            QStringLiteral("https://www.tessora.example/"));
    OpenWithDesktop(QUrl(url), this, [url] {
        prompt(QStringLiteral("无法打开网页浏览器，请在浏览器中打开：") + url, PromptIcon::Information);
    });
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    MDIForm_Resize();
}

void MainWindow::MDIForm_Resize()
{
    // The background picture "MDI.BMP" from the program folder, stretched over the client area. Every failure
    // leaves the plain background.
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/MDI.BMP");
    const QSize size = m_mdi->viewport()->size();
    QImage picture;
    if (QFile::exists(path) && picture.load(path) && !size.isEmpty()) {
        m_mdi->setBackground(
            QBrush(QPixmap::fromImage(picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation))));
    } else {
        m_mdi->setBackground(QColor(0xC0, 0xC0, 0xC0));
    }
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    event->accept();
    if (!m_ending) {
        m_ending = true;
        emit programEndRequested();
    }
}
