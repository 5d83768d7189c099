/*
 * Keeps the process-wide prompter choice in two file-level pointers, with a logging prompter as
 * the last fallback. instance checks the installed pointer, then the default, then a
 * function-local LogPrompter built on first use. install and setDefault only store pointers, so
 * callers must keep those objects alive. LogPrompter answers without a user.
 */
#include "Prompter.h"

#include "Database.h"

#include <QtDebug>

static Prompter *g_installed = nullptr;
static Prompter *g_default = nullptr;

namespace {
// Before the program has installed its dialogs (or in a process without them): messages go to the log, questions
// get their first answer, file dialogs are cancelled and modal dialogs rejected.
class LogPrompter : public Prompter {
public:
    PromptAnswer message(const QString &text, PromptIcon, const QString &title, PromptButtons buttons,
                         QWidget *) override
    {
        qWarning().noquote() << (title.isEmpty() ? defaultTitle() : title) << ":" << text;
        switch (buttons) {
        case PromptButtons::YesNo:
        case PromptButtons::YesNoCancel: return PromptAnswer::Yes;
        // Questions whose careless Yes could do harm get No, and Retry is never chosen, so loops
        // end.
        case PromptButtons::YesNoDefaultNo: return PromptAnswer::No;
        case PromptButtons::RetryCancel: return PromptAnswer::Cancel;
        case PromptButtons::AbortRetryIgnore: return PromptAnswer::Abort;
        default: return PromptAnswer::Ok;
        }
    }
    QString saveFileName(QWidget *, const QString &, const QString &, const QString &, bool) override { return {}; }
    int execDialog(QDialog *) override { return 0; }
};
} // namespace

Prompter &Prompter::instance()
{
    static LogPrompter log;
    if (g_installed)
        return *g_installed;
    return g_default ? *g_default : log;
}

void Prompter::install(Prompter *prompter)
{
    g_installed = prompter;
}

void Prompter::setDefault(Prompter *prompter)
{
    g_default = prompter;
}

// The base has no dialogs, so page setup counts as cancelled and setup stays untouched.
bool Prompter::pageSetup(const QString &, const QList<QPageSize> &, PageSetup &, QWidget *)
{
    return false;
}

QString Prompter::defaultTitle()
{
    return QStringLiteral("系统提示");
}

PromptIcon DbErrorIcon(const DbError &error, PromptIcon usual)
{
    return error.isFull() ? PromptIcon::Critical : usual;
}
