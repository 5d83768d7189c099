#pragma once
// Files and folders of the company's data that only the user who runs the program may read: the embedded database
// and its journals, the settings (which may hold the database server's password), the journal of issued invoices,
// the printouts.

#include <QString>

namespace PrivateFiles {
// Makes the folder with every missing folder on its way for the user alone (0700). The folder itself, when it was
// there already, is narrowed as well when narrowExisting is set; folders above it that were there stay as they are.
// False when the folder is not there afterwards.
bool makeFolder(const QString &path, bool narrowExisting);
// Creates an empty file readable and writable by the user alone (0600); false when it exists or cannot be made.
bool createFile(const QString &path);
// Narrows a file that exists to its owner (0600); nothing when it does not exist or is not the user's.
void narrowFile(const QString &path);
// An SQLite database file and the journal, WAL and shared-memory files beside it.
void narrowDatabaseFiles(const QString &path);
} // namespace PrivateFiles
