#pragma once
// Makes the windows of the bill write-off known to the main window; main() calls it once.
void RegisterWriteOffWindows();
