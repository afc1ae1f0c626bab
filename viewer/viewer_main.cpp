// The viewer's entry point: start-up in its fixed order, then the message loop.
// Everything it calls lives in viewer_shell.cpp and the files beside it.
#include "viewer/viewer.h"

PLAT_PROGRAM_USAGE("kelvo", "usage: kelvo [--help | --version]\n"
                            "The viewer: today's, the billing period's, the last period's and the lifetime\n"
                            "traffic against your monthly allowance, from the data files beside it, with\n"
                            "Menu > Options... to choose the connections, billing day and allowance.\n"
                            "It takes no arguments; a second start brings the running viewer to the front.\n"
                            "In a desktop session it opens a window (click = tap, arrows, Enter, F1/F2 the\n"
                            "soft keys, F3 turns the screen); otherwise it runs headless. See kelvo(1).\n");

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int showCommand) {
    ViewerState& v = viewerState;
    if (!CreateMainWindow(instance)) {
        return 0;
    }
    if (!LoadViewerSettings()) {
        return 0;
    }
    if (SetTimer(v.mainWindow, REFRESH_TIMER_ID, REFRESH_INTERVAL_MS, nullptr) == 0) {
        return 0;
    }
    v.refreshTimerSet = true;

    // The first refresh runs before the window is ever shown.
    SendMessageW(v.mainWindow, WM_TIMER, 0, 0);
    ShowWindow(v.mainWindow, showCommand);
    UpdateWindow(v.mainWindow);

    MSG msg = {}; // a failing first GetMessageW leaves it as it is
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    if (v.refreshTimerSet) {
        KillTimer(v.mainWindow, REFRESH_TIMER_ID);
    }
    return (int)msg.wParam;
}
