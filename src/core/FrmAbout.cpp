#include "FrmAbout.h"

#include "MainWindow.h"
#include "MdiWorkArea.h"
#include "Prompter.h"
#include "WidgetHelpers.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>

// Builds the group as "Registry/" + root + "/" + key name. Root "HKEY_LOCAL_MACHINE", key "A\\B"
// and sub key "PATH" read the entry "Registry/HKEY_LOCAL_MACHINE/A/B/PATH".
bool SystemRegistry::GetKeyValue(const QString &keyRoot, const QString &keyName, const QString &subKeyRef,
                                 QString &keyVal)
{
    // The keys live in the program's own settings, under "Registry/<root>/<key path>".
    QSettings s(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
    QString path = QStringLiteral("Registry/") + keyRoot + QLatin1Char('/') + keyName;
    // Registry-style key names use backslashes, but QSettings separates groups with slashes, so
    // each backslash becomes one level of nesting.
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    s.beginGroup(path);
    // A missing entry clears keyVal, so a caller that ignores the return value still sees an empty
    // string rather than whatever it held before.
    if (!s.contains(subKeyRef)) {
        keyVal.clear();
        return false;
    }
    keyVal = s.value(subKeyRef).toString();
    return true;
}

FrmAbout::FrmAbout(QWidget *parent) : WorkingWindow(parent)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("关于TessoraMIS系统2011版"));
    // Together with the fixed size, this gives a window whose minimum and maximum sizes are equal.
    // The main window checks exactly that to give the sub-window a title-only frame.
    setWindowFlags(windowFlags() & ~(Qt::WindowMinMaxButtonsHint));
    setFixedSize(420, 300);
    Label7 = named(new QLabel(this), QStringLiteral("Label7"));
    Label7->setGeometry(20, 70, 380, 24);
    lblTitle = named(new QLabel(this), QStringLiteral("lblTitle"));
    lblTitle->setGeometry(20, 100, 380, 24);
    lblDisclaimer = named(new QLabel(this), QStringLiteral("lblDisclaimer"));
    lblDisclaimer->setGeometry(20, 130, 380, 80);
    lblDisclaimer->setWordWrap(true);
    cmdOK = named(new QPushButton(QStringLiteral("确定"), this), QStringLiteral("cmdOK"));
    cmdOK->setGeometry(300, 230, 100, 26);
    cmdOK->setDefault(true);
    cmdSysInfo = named(new QPushButton(QStringLiteral("系统信息"), this), QStringLiteral("cmdSysInfo"));
    cmdSysInfo->setGeometry(300, 262, 100, 26);
    connect(cmdOK, &QPushButton::clicked, this, &FrmAbout::cmdOK_Click);
    connect(cmdSysInfo, &QPushButton::clicked, this, &FrmAbout::cmdSysInfo_Click);
}

void FrmAbout::Form_Load()
{
    CenterFormInMdi(this);
    const QStringList v = QCoreApplication::applicationVersion().split(QLatin1Char('.'));
    Label7->setText(
        QStringLiteral("Tessora系统")
        + QStringList{v.value(0, QStringLiteral("1")), v.value(1, QStringLiteral("0")), v.value(2, QStringLiteral("0"))}
              .join(QLatin1Char('.')));
    lblTitle->setText(QStringLiteral("TessoraMIS系统2011版的一部分"));
    lblDisclaimer->setText(
        QStringLiteral("警告：本计算机程序受著作权法和国际条约保护。未经授权擅自复制或传播本程序的全部或部分，"
                       "将受到严厉的民事及刑事制裁，并将在法律许可的范围内受到最大可能的起诉。"));
}

// The 54-pixel banner ends above Label7 at y 70. The two lines at 220 and 222 sit between the
// disclaimer, which ends at 210, and the OK button at 230. A grey line over a white one gives the
// etched look.
void FrmAbout::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Banner at the top and an etched separator above the buttons.
    QLinearGradient g(0, 0, width(), 0);
    g.setColorAt(0, QColor(0x1f, 0x4e, 0x8c));
    g.setColorAt(1, QColor(0xa9, 0xcb, 0xf0));
    p.fillRect(QRect(0, 0, width(), 54), g);
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.drawLine(0, 220, width(), 220);
    p.setPen(QColor(0xFF, 0xFF, 0xFF));
    p.drawLine(0, 222, width(), 222);
}

void FrmAbout::keyPressEvent(QKeyEvent *event)
{
    // Esc closes the box the same way the OK button does.
    if (event->key() == Qt::Key_Escape) {
        cmdOK_Click();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter presses the button that has the focus, else the default button 确定.
        if (auto *button = qobject_cast<QPushButton *>(focusWidget()))
            button->click();
        else
            cmdOK_Click();
        return;
    }
    // Every other key goes to the ordinary widget handling.
    QWidget::keyPressEvent(event);
}

void FrmAbout::cmdOK_Click()
{
    CloseWindowFrame(this);
}

void FrmAbout::cmdSysInfo_Click()
{
    StartSysInfo();
}

// Tries the sources in order. The first key's PATH value is taken as the program itself. The
// second key's value is a folder, used only if the executable actually exists in it. Otherwise the
// first of three desktop tools found on the PATH is used.
bool FrmAbout::StartSysInfo()
{
    const QString root = QStringLiteral("HKEY_LOCAL_MACHINE");
    QString program;
    QString value;
    if (SystemRegistry::GetKeyValue(root, QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO"),
                                    QStringLiteral("PATH"), value)) {
        program = value;
    } else if (SystemRegistry::GetKeyValue(root, QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools Location"),
                                           QStringLiteral("MSINFO"), value)
               && QFileInfo::exists(value + QStringLiteral("/MSINFO32.EXE"))) {
        program = value + QStringLiteral("/MSINFO32.EXE");
    } else {
        // This desktop's own system-information tools.
        for (const char *tool : {"hardinfo", "kinfocenter", "gnome-system-monitor"}) {
            // The loop stops at the first tool found. If none is found, program stays empty and
            // the message below is shown.
            program = QStandardPaths::findExecutable(QLatin1String(tool));
            if (!program.isEmpty())
                break;
        }
    }
    // The tool is started detached with no arguments, so it keeps running after the about box
    // closes. Not finding a program and failing to start one both lead to the same message.
    if (!program.isEmpty() && QProcess::startDetached(program, {}))
        return true;
    prompt(QStringLiteral("此时系统信息不可用"));
    return false;
}
