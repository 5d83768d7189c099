#pragma once
// Makes the windows of the online payment invoicing known to the main window; main() calls it once.
void RegisterOnlineInvoicingWindows();
