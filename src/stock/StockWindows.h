#pragma once
// Makes the windows of the bill stock-in and bill detail known to the main window; main() calls it once.
void RegisterStockWindows();
