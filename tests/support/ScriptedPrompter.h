#pragma once
// The prompter of tests: records every prompt and dialog asked for and answers as told.

#include "Prompter.h"

#include <QList>
#include <QQueue>
#include <QString>
#include <QStringList>
#include <functional>

struct PromptRecord {
    QString text;
    PromptIcon icon = PromptIcon::None;
    QString title; // empty: the system's title
    PromptButtons buttons = PromptButtons::Ok;
};

struct FileDialogRecord {
    QString caption;
    QString dir;
    QString filter;
    bool confirmOverwrite = true; // whether choosing an existing file asks to replace it
};

struct PageSetupRecord {
    QString printerName;
    QList<QPageSize> offered;
    PageSetup shown; // the set-up the dialog opened with
};

// Records every prompt and answers from a queue (default: the default button: Ok, Yes, or No for
// YesNoDefaultNo).
class ScriptedPrompter : public Prompter {
public:
    ScriptedPrompter() { Prompter::install(this); }
    ~ScriptedPrompter() override { Prompter::install(nullptr); }

    PromptAnswer message(const QString &text, PromptIcon icon, const QString &title, PromptButtons buttons,
                         QWidget *parent) override;
    QString saveFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter,
                         bool confirmOverwrite = true) override;
    int execDialog(QDialog *dialog) override;
    bool pageSetup(const QString &printerName, const QList<QPageSize> &offered, PageSetup &setup,
                   QWidget *parent = nullptr) override;

    QList<PromptRecord> records;
    // Every file dialog that was asked for, in order.
    QList<FileDialogRecord> fileDialogs;
    QQueue<PromptAnswer> answers;
    QQueue<QString> fileNames;
    // Called with the dialog instead of exec(); returns the result code. Default: reject (0).
    std::function<int(QDialog *)> dialogHandler;
    // Every page set-up that was asked for, in order, and the set-ups chosen in answer (an empty queue cancels).
    QList<PageSetupRecord> pageSetupRequests;
    QQueue<PageSetup> pageSetups;

    QStringList texts() const;
    void clear()
    {
        records.clear();
        fileDialogs.clear();
        pageSetupRequests.clear();
    }
};
