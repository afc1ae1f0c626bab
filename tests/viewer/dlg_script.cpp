// Driving a modal viewer dialog from a test; see dlg_script.h.
#include "viewer/dlg_script.h"
#include "viewer/viewer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

bool dialogWatchdogFired = false;
const UINT_PTR DIALOG_WATCHDOG_TIMER_ID = 992;
const UINT DIALOG_WATCHDOG_MS = 20000;

namespace {

const UINT_PTR SCRIPT_TIMER_ID = 991;
std::function<void(HWND)> dialogScript; // what the user does once the dialog is up
bool scriptRan = false;

// The last resort against a test that cannot end: fail loudly instead of hanging.
void GiveUp(int) {
    static const char text[] = "dialog test: no progress for 90 s, giving up\n";
    if (write(2, text, sizeof text - 1) < 0) {
    }
    _exit(1);
}

void CALLBACK RunDialogScript(HWND window, UINT, UINT_PTR id, DWORD) {
    HWND dialog = FindWindowW(WC_DIALOG, nullptr);
    if (!dialog) return; // not up yet: the next tick tries again
    KillTimer(window, id);
    scriptRan = true;
    dialogScript(dialog);
}

} // namespace

void CALLBACK EndStuckDialog(HWND window, UINT, UINT_PTR id, DWORD) {
    KillTimer(window, id);
    dialogWatchdogFired = true;
    if (HWND dialog = FindWindowW(WC_DIALOG, nullptr)) EndDialog(dialog, -2);
}

void RunViewerDialog(UINT command, std::function<void(HWND)> script) {
    dialogScript = std::move(script);
    scriptRan = false;
    dialogWatchdogFired = false;
    signal(SIGALRM, GiveUp);
    alarm(90);
    SetTimer(viewerState.mainWindow, SCRIPT_TIMER_ID, 50, RunDialogScript);
    SetTimer(viewerState.mainWindow, DIALOG_WATCHDOG_TIMER_ID, DIALOG_WATCHDOG_MS, EndStuckDialog);
    OnViewerCommand(viewerState.mainWindow, command);
    KillTimer(viewerState.mainWindow, SCRIPT_TIMER_ID);
    KillTimer(viewerState.mainWindow, DIALOG_WATCHDOG_TIMER_ID);
    alarm(0);
    EXPECT_TRUE(scriptRan) << "the dialog did not come up";
    EXPECT_FALSE(dialogWatchdogFired) << "the dialog had to be ended by the watchdog";
}
