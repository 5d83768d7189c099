#pragma once

#include "WorkingWindow.h"

class QLabel;
class QPushButton;

// Where the program looks up the system-information tool (the registry's place on this platform).
namespace SystemRegistry {
// Reads a value kept under a key; false (and an empty value) when there is none.
bool GetKeyValue(const QString &keyRoot, const QString &keyName, const QString &subKeyRef, QString &keyVal);
} // namespace SystemRegistry

class FrmAbout : public WorkingWindow {
    Q_OBJECT
public:
    explicit FrmAbout(QWidget *parent = nullptr);
    void Form_Load() override;
    void cmdOK_Click();
    void cmdSysInfo_Click();
    // Starts the system-information program; false (after the message) when there is none.
    bool StartSysInfo();

    QLabel *Label7 = nullptr;
    QLabel *lblTitle = nullptr;
    QLabel *lblDisclaimer = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdSysInfo = nullptr;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};
