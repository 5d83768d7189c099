#pragma once
// Makes the windows of every subsystem known to the main window (each subsystem's Register...Windows()).
// The program calls it once at start-up; the tests that open every window call it too.
void RegisterAllWindows();
