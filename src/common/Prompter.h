#pragma once
// Every message box, question and file or printer dialog of the program goes through the Prompter. The real
// one shows Qt dialogs (WidgetPrompter.h); tests install one that records what was asked and answers as told.

#include "PageSetup.h"

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;
class QDialog;
class DbError;

enum class PromptIcon { None, Information, Warning, Critical, Question };
// YesNoDefaultNo: Yes and No with No as the default button (Enter and Escape answer No), for a question whose
// careless Yes could do harm.
enum class PromptButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore, YesNoDefaultNo };
enum class PromptAnswer { Ok, Cancel, Yes, No, Retry, Abort, Ignore };

class Prompter {
public:
    virtual ~Prompter() = default;

    // A message box. An empty title shows the system's title (defaultTitle).
    virtual PromptAnswer message(const QString &text, PromptIcon icon = PromptIcon::None, const QString &title = {},
                                 PromptButtons buttons = PromptButtons::Ok, QWidget *parent = nullptr) = 0;
    // The save dialog; an empty result means the user cancelled. It takes an existing or a new name; with
    // confirmOverwrite it asks whether an existing file may be replaced, without it the file is only chosen (for
    // a caller that adds to the file rather than replacing it).
    virtual QString saveFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter,
                                 bool confirmOverwrite = true) = 0;
    // Runs a modal dialog that one window opens from another; returns its result code.
    virtual int execDialog(QDialog *dialog) = 0;
    // The page set-up of a printer: the paper (one of those offered), its orientation and fitting the page to the
    // paper's width. setup comes in as the printer has it and goes out as chosen; false when the user cancelled
    // (setup is then left alone). Without dialogs: cancelled.
    virtual bool pageSetup(const QString &printerName, const QList<QPageSize> &offered, PageSetup &setup,
                           QWidget *parent = nullptr);

    // The process-wide prompter: the one installed (tests), else the default (the program's real dialogs,
    // InstallWidgetPrompter), else one that only logs. Neither call takes ownership; install(nullptr) restores
    // the default.
    static Prompter &instance();
    static void install(Prompter *prompter);
    static void setDefault(Prompter *prompter);

    // The system's title, which every message box without a title of its own carries: "系统提示".
    static QString defaultTitle();
};

// The icon of a message that shows a database error: the error icon when the database or its disk is full and
// nothing was saved (DbError::isFull), else the icon the place gives its errors.
PromptIcon DbErrorIcon(const DbError &error, PromptIcon usual);

// Shorthand for the common case.
inline PromptAnswer prompt(const QString &text, PromptIcon icon = PromptIcon::None, const QString &title = {},
                           PromptButtons buttons = PromptButtons::Ok, QWidget *parent = nullptr)
{
    return Prompter::instance().message(text, icon, title, buttons, parent);
}
