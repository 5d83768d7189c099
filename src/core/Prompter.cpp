#include "Prompter.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

static Prompter *g_installed = nullptr;

Prompter &Prompter::instance()
{
    static WidgetPrompter real;
    return g_installed ? *g_installed : real;
}

void Prompter::install(Prompter *prompter)
{
    g_installed = prompter;
}

QString Prompter::defaultTitle()
{
    // The old platform titled untitled boxes with the program's name.
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QFileInfo(QCoreApplication::applicationFilePath()).baseName() : name;
}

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
    }
    switch (box.exec()) {
    case QMessageBox::Ok: return PromptAnswer::Ok;
    case QMessageBox::Yes: return PromptAnswer::Yes;
    case QMessageBox::No: return PromptAnswer::No;
    case QMessageBox::Retry: return PromptAnswer::Retry;
    case QMessageBox::Abort: return PromptAnswer::Abort;
    case QMessageBox::Ignore: return PromptAnswer::Ignore;
    default: return buttons == PromptButtons::Ok ? PromptAnswer::Ok : PromptAnswer::Cancel;
    }
}

QString WidgetPrompter::openFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter)
{
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString WidgetPrompter::saveFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter,
                                     bool confirmOverwrite)
{
    const QFileDialog::Options options = confirmOverwrite ? QFileDialog::Options() : QFileDialog::DontConfirmOverwrite;
    return QFileDialog::getSaveFileName(parent, caption, dir, filter, nullptr, options);
}

int WidgetPrompter::execDialog(QDialog *dialog)
{
    return dialog->exec();
}

PromptAnswer ScriptedPrompter::message(const QString &text, PromptIcon icon, const QString &title,
                                       PromptButtons buttons, QWidget *)
{
    records.append({text, icon, title, buttons});
    if (!answers.isEmpty())
        return answers.dequeue();
    switch (buttons) {
    case PromptButtons::YesNo:
    case PromptButtons::YesNoCancel: return PromptAnswer::Yes;
    case PromptButtons::RetryCancel: return PromptAnswer::Retry;
    case PromptButtons::AbortRetryIgnore: return PromptAnswer::Abort;
    default: return PromptAnswer::Ok;
    }
}

QString ScriptedPrompter::openFileName(QWidget *, const QString &caption, const QString &dir, const QString &filter)
{
    fileDialogs.append({false, caption, dir, filter, false});
    return fileNames.isEmpty() ? QString() : fileNames.dequeue();
}

QString ScriptedPrompter::saveFileName(QWidget *, const QString &caption, const QString &dir, const QString &filter,
                                       bool confirmOverwrite)
{
    fileDialogs.append({true, caption, dir, filter, confirmOverwrite});
    return fileNames.isEmpty() ? QString() : fileNames.dequeue();
}

int ScriptedPrompter::execDialog(QDialog *dialog)
{
    return dialogHandler ? dialogHandler(dialog) : 0;
}

QStringList ScriptedPrompter::texts() const
{
    QStringList out;
    for (const auto &r : records)
        out << r.text;
    return out;
}
