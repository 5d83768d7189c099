/*
 * Test prompter whose answers come from queues the test fills, each request being recorded first.
 * When a queue is empty, message falls back to a default per button set, saveFileName returns an
 * empty name and pageSetup cancels. execDialog defers to dialogHandler, or rejects with 0 when
 * none is set.
 */
#include "ScriptedPrompter.h"

PromptAnswer ScriptedPrompter::message(const QString &text, PromptIcon icon, const QString &title,
                                       PromptButtons buttons, QWidget *)
{
    // Recorded before answering, so prompts given default answers also appear in records.
    records.append({text, icon, title, buttons});
    if (!answers.isEmpty())
        return answers.dequeue();
    switch (buttons) {
    case PromptButtons::YesNo:
    case PromptButtons::YesNoCancel: return PromptAnswer::Yes;
    case PromptButtons::YesNoDefaultNo: return PromptAnswer::No;
    case PromptButtons::RetryCancel: return PromptAnswer::Retry;
    case PromptButtons::AbortRetryIgnore: return PromptAnswer::Abort;
    default: return PromptAnswer::Ok;
    }
}

QString ScriptedPrompter::saveFileName(QWidget *, const QString &caption, const QString &dir, const QString &filter,
                                       bool confirmOverwrite)
{
    fileDialogs.append({caption, dir, filter, confirmOverwrite});
    return fileNames.isEmpty() ? QString() : fileNames.dequeue();
}

int ScriptedPrompter::execDialog(QDialog *dialog)
{
    return dialogHandler ? dialogHandler(dialog) : 0;
}

bool ScriptedPrompter::pageSetup(const QString &printerName, const QList<QPageSize> &offered, PageSetup &setup,
                                 QWidget *)
{
    // Recorded before the answer overwrites setup, so shown holds what the dialog opened with.
    pageSetupRequests.append({printerName, offered, setup});
    if (pageSetups.isEmpty())
        return false;
    // setup changes only when an answer is queued; a cancel leaves the caller's set-up as it was.
    setup = pageSetups.dequeue();
    return true;
}

QStringList ScriptedPrompter::texts() const
{
    QStringList out;
    for (const auto &r : records)
        out << r.text;
    return out;
}
