/*
 * Shows prompts as Qt widgets: message boxes, save-file dialogs, any dialog passed in, and the
 * page set-up dialog. Each of these calls holds a KeepActiveWindow for as long as the dialog is
 * open. When that guard goes out of scope, the MDI child window that was active is brought back to
 * the front, with its focus restored. InstallWidgetPrompter makes a single program-long
 * WidgetPrompter the Prompter default.
 */
#include "WidgetPrompter.h"

#include "MdiWorkArea.h"
#include "PageSetupDialog.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPointer>

namespace {

// The child window that was in front when a box or dialog opened is in front again when it closes, with the focus
// where it was (or on the window itself when that control was disabled or hidden meanwhile). Without this the
// main window hands the focus to the first control of its focus chain, which may lie in another child window,
// and that window comes to the front.
class KeepActiveWindow {
public:
    // Records the work area, its active child window and that window's focus widget; with no
    // active child window it records the application's focus widget instead. These are QPointers,
    // so any of them closed while the box is open turns null.
    KeepActiveWindow()
        : m_area(MdiWorkArea()),
          m_active(m_area ? m_area->activeSubWindow() : nullptr),
          m_focus(m_active ? m_active->window()->focusWidget() : QApplication::focusWidget())
    {
    }
    ~KeepActiveWindow()
    {
        // Nothing is restored when the area is gone, or when the child window was closed or hidden
        // while the box was open.
        if (!m_area || !m_active || !m_active->isVisible())
            return;
        if (m_area->activeSubWindow() != m_active)
            m_area->setActiveSubWindow(m_active);
        QWidget *inside = m_active->widget();
        if (!inside)
            return;
        QWidget *focus = m_focus;
        // The stored focus is used only when it still lies inside the child window and can still
        // take the focus; otherwise the window's own widget takes it.
        if (!focus || !inside->isAncestorOf(focus) || !focus->isEnabled() || !focus->isVisible())
            focus = inside;
        // Calls setFocus only when the focus is elsewhere, so a focus already in place is not
        // disturbed again.
        if (focus->window()->focusWidget() != focus)
            focus->setFocus(Qt::ActiveWindowFocusReason);
    }

private:
    QPointer<QMdiArea> m_area;
    QPointer<QMdiSubWindow> m_active;
    QPointer<QWidget> m_focus;
};

} // namespace

// PromptIcon::None, and any value not listed, gives a box without an icon.
static QMessageBox::Icon qtIcon(PromptIcon icon)
{
    switch (icon) {
    case PromptIcon::Information: return QMessageBox::Information;
    case PromptIcon::Warning: return QMessageBox::Warning;
    case PromptIcon::Critical: return QMessageBox::Critical;
    case PromptIcon::Question: return QMessageBox::Question;
    case PromptIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

PromptAnswer WidgetPrompter::message(const QString &text, PromptIcon icon, const QString &title, PromptButtons buttons,
                                     QWidget *parent)
{
    // An empty title takes defaultTitle(), and a missing parent falls back to the active window.
    QMessageBox box(qtIcon(icon), title.isEmpty() ? defaultTitle() : title, text, QMessageBox::NoButton,
                    parent ? parent : QApplication::activeWindow());
    switch (buttons) {
    case PromptButtons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
    case PromptButtons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case PromptButtons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case PromptButtons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    case PromptButtons::RetryCancel: box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel); break;
    case PromptButtons::AbortRetryIgnore:
        box.setStandardButtons(QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore);
        break;
    // Makes No both the default button and the Escape button, so pressing Enter or Escape answers
    // No.
    case PromptButtons::YesNoDefaultNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
        break;
    }
    const KeepActiveWindow keep;
    // A box shown during a save's wait gets the ordinary pointer; the hourglass comes back after it.
    const bool waiting = QGuiApplication::overrideCursor() != nullptr;
    if (waiting)
        QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    const int answer = box.exec();
    if (waiting)
        QGuiApplication::restoreOverrideCursor();
    switch (answer) {
    case QMessageBox::Ok: return PromptAnswer::Ok;
    case QMessageBox::Yes: return PromptAnswer::Yes;
    case QMessageBox::No: return PromptAnswer::No;
    case QMessageBox::Retry: return PromptAnswer::Retry;
    case QMessageBox::Abort: return PromptAnswer::Abort;
    case QMessageBox::Ignore: return PromptAnswer::Ignore;
    // Any other result, such as Cancel or the box being closed, counts as Cancel. The exception is
    // a box whose only button is Ok, where the answer is Ok.
    default: return buttons == PromptButtons::Ok ? PromptAnswer::Ok : PromptAnswer::Cancel;
    }
}

QString WidgetPrompter::saveFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter,
                                     bool confirmOverwrite)
{
    const KeepActiveWindow keep;
    // When confirmOverwrite is false the dialog does not ask before overwriting a file, so the
    // caller must deal with a file that already exists.
    const QFileDialog::Options options = confirmOverwrite ? QFileDialog::Options() : QFileDialog::DontConfirmOverwrite;
    return QFileDialog::getSaveFileName(parent, caption, dir, filter, nullptr, options);
}

int WidgetPrompter::execDialog(QDialog *dialog)
{
    const KeepActiveWindow keep;
    return dialog->exec();
}

bool WidgetPrompter::pageSetup(const QString &printerName, const QList<QPageSize> &offered, PageSetup &setup,
                               QWidget *parent)
{
    const KeepActiveWindow keep;
    // setup is changed only when the dialog is accepted; on cancel it stays as it was and the call
    // returns false.
    PageSetupDialog dialog(printerName, offered, setup, parent ? parent : QApplication::activeWindow());
    if (dialog.exec() != QDialog::Accepted)
        return false;
    setup = dialog.setup();
    return true;
}

void InstallWidgetPrompter()
{
    // The static instance lives until the program ends, since Prompter keeps only a pointer to it.
    // A second call sets the same instance again.
    static WidgetPrompter real;
    Prompter::setDefault(&real);
}
