#pragma once
// What the application needs before its first window: Qt's own Chinese texts and the program's icon.

#include <QIcon>

// Loads Qt's Chinese translations (qtbase_zh_CN from Qt's translations folder), so that standard buttons and
// dialogs read 确定, 取消, 是, 否 and the file dialogs are Chinese. Once per process; false when the file is
// missing (the texts then stay English).
bool InstallQtTranslations();

// The program's icon, in the sizes the desktop asks for.
QIcon ProgramIcon();

// Makes ProgramIcon() the icon of every window that sets none of its own.
void InstallProgramIcon();

// Both of the above; main() calls it once the QApplication exists.
void PrepareApplication();
