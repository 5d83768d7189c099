#pragma once
// The menu tree of the main window and the rules by which a post's permission rows enable its items.

#include "Database.h"

#include <QList>
#include <QString>

struct MenuEntry {
    int level;    // 1 top-level menu, 2 item
    QString name; // the key of GroupPrivilege.FormName and the action's objectName
    QString caption;
    QString window;              // objectName of the window the item opens ("" for none)
    QString windowCaption;       // that window's caption
    bool topLevelWindow = false; // a separate window rather than a child of the main window
};

// The tree in menu order.
const QList<MenuEntry> &MainMenuTree();

struct PermissionRow {
    QString formName;
    bool popedom;
};

// Rows of the privilege groups granted to the post, ordered by Popedom (disabled first). Throws DbError.
QList<PermissionRow> LoadPermissionRows(const QSqlDatabase &db, const QString &postCode);

// Step 1: every item but the always-usable ones is disabled.
bool MenuAlwaysEnabled(const QString &name);
// Steps 3 and 4 on the states of the items (same order as MainMenuTree()).
void ApplyPermissionRows(const QList<MenuEntry> &tree, QList<bool> &enabled, const QList<PermissionRow> &rows);
// The seven items of 财务处理 that every post may use.
const QStringList &ForcedFinanceItems();

// True when the department and post hold a "项目管理" row in 专项审核权限表. Throws DbError.
bool QueryProjectAuditRight(const QSqlDatabase &db, const QString &departmentCode, const QString &postCode);
