// The viewer's entry point: start-up in its fixed order, then the message loop.
// Everything it calls lives in viewer_shell.cpp and the files beside it.
#include "viewer/viewer.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int showCommand)
{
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

    MSG msg = {};  // a failing first GetMessageW leaves it as it is
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    if (v.refreshTimerSet) {
        KillTimer(v.mainWindow, REFRESH_TIMER_ID);
    }
    return (int)msg.wParam;
}
