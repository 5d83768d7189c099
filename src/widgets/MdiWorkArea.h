#pragma once
// The main window's work area, where the working windows live as child windows. The main window makes itself
// known here, so that dialogs and windows can place themselves without depending on the main window.

class QMdiArea;
class QWidget;

// Set by the main window when it is made; nullptr when none is open.
void SetMdiWorkArea(QMdiArea *area);
QMdiArea *MdiWorkArea();

// Places a window in the middle of the main window's client area. A separate window (the export dialog) gets the
// same numbers counted from the client area's corner on the screen. Nothing happens without a main window.
void CenterFormInMdi(QWidget *window);
