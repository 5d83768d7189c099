#pragma once
// The real prompter: Qt message boxes and file dialogs.

#include "Prompter.h"

class WidgetPrompter : public Prompter {
public:
    PromptAnswer message(const QString &text, PromptIcon icon, const QString &title, PromptButtons buttons,
                         QWidget *parent) override;
    QString saveFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter,
                         bool confirmOverwrite = true) override;
    int execDialog(QDialog *dialog) override;
    bool pageSetup(const QString &printerName, const QList<QPageSize> &offered, PageSetup &setup,
                   QWidget *parent = nullptr) override;
};

// Makes the real dialogs the process-wide default; the program calls it once at start-up.
void InstallWidgetPrompter();
