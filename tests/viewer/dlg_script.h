// Driving a modal viewer dialog from a test: a script that runs once the dialog is
// up (on a timer of the main window, which keeps running under the dialog), and a
// watchdog that ends a dialog the script could not end, so a test fails, never hangs.
#pragma once

#include "platform.h"

#include <functional>

extern bool dialogWatchdogFired; // the watchdog had to end a dialog
extern const UINT_PTR DIALOG_WATCHDOG_TIMER_ID;
extern const UINT DIALOG_WATCHDOG_MS;
void CALLBACK EndStuckDialog(HWND window, UINT, UINT_PTR id, DWORD);

// Runs the viewer's menu command that opens a dialog, lets `script` act on it once it
// is up, and checks that it came up and was ended by the script, not the watchdog.
void RunViewerDialog(UINT command, std::function<void(HWND)> script);
