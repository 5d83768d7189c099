#pragma once
// Makes the windows of the collection reports known to the main window; main() calls it once.
void RegisterReportsWindows();
