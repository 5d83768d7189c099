#pragma once
// Makes the windows of the bill issue known to the main window; main() calls it once.
void RegisterIssueWindows();
