// The viewer's frame: its state record, the single-instance check, the main window
// and its menu bar, loading the settings, the window procedure and the menu commands.
// Start-up itself (WinMain and the message loop) is in viewer_main.cpp.
#include "viewer/viewer.h"

#include "shared/text.h"

// Builds the viewer's single main window, loads its settings and turns window messages into calls
// on the drawing, scrolling and traffic code. The functions share this zero-initialised record,
// and a null handle in it means "not created yet". CreateMainWindow has to succeed before
// LoadViewerSettings, which needs the window for layout and for its drawing surface. Menu commands
// that may change the picture mark the image stale and then send WM_TIMER, so they refresh by the
// same path as a timer tick. Done and minimising both end in WM_CLOSE, which frees what the
// settings load created.
ViewerState viewerState = {};
// ShowTryAgain and the reset question call through this pointer, so replacing it swaps the box for
// both; ShowSettingsError calls MessageBoxW directly.
int (*viewerMessageBox)(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) = MessageBoxW;

namespace {

void ShowSettingsError() {
    MessageBoxW(viewerState.mainWindow, u"Failed to load application settings, please try restarting the program.",
                viewerState.title, MB_ICONERROR | MB_OK);
}

} // namespace

void ShowTryAgain(HWND owner) {
    WCHAR text[LINE_CHARS];
    LoadViewerString(IDS_TRY_AGAIN, text, LINE_CHARS);
    viewerMessageBox(owner, text, viewerState.title, MB_ICONEXCLAMATION | MB_OK);
}

// Leaves a terminated string, empty if the resource can't be loaded, as long as chars is positive;
// otherwise buf is untouched. CreateMainWindow relies on the empty result to detect a missing
// title.
void LoadViewerString(UINT id, WCHAR* buf, int chars) {
    if (chars <= 0) {
        return;
    }
    buf[0] = 0;
    if (LoadStringW(viewerState.instance, id, buf, chars) <= 0) {
        buf[0] = 0;
    }
    buf[chars - 1] = 0;
}

// TRUE alone doesn't mean this is the first instance: the caller must also check activatedOther.
// FALSE means the mutex could not be created. With no window ever found, the five passes wait
// about 5 x 500 ms = 2.5 s before giving up.
BOOL EnsureSingleInstance(LPCWSTR name, LPCWSTR title, bool* activatedOther) {
    *activatedOther = false;
    for (int pass = 0; pass < 5; pass++) {
        HANDLE mutex = CreateMutexW(nullptr, FALSE, name);
        if (mutex == nullptr) {
            return FALSE;
        }
        // CreateMutexW succeeds for an existing name too, so only the last error tells the cases
        // apart; read it before any other API call can overwrite it.
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            // First instance: the handle marks us for as long as we run.
            return TRUE;
        }
        // Keeping this handle would keep the mutex alive by ourselves. Once it is closed, an owner
        // that exits meanwhile lets the next pass create the mutex afresh and become the first
        // instance.
        CloseHandle(mutex);
        HWND other = FindWindowW(name, title);
        if (other == nullptr) {
            // The other instance may still be creating its window.
            Sleep(500);
            other = FindWindowW(name, title);
        }
        if (other != nullptr) {
            // Setting the low bit of the handle is the Windows Mobile idiom for also bringing
            // forward a window owned by the other instance's main window, such as an open dialog.
            SetForegroundWindow((HWND)((ULONG_PTR)other | 1));
            *activatedOther = true;
            return TRUE;
        }
    }
    // A mutex without a window: its owner is gone or hung, so run as the first.
    return TRUE;
}

BOOL CreateViewerMenuBar(HWND window) {
    SHMENUBARINFO mbi = {};
    mbi.cbSize = sizeof(mbi);
    mbi.hwndParent = window;
    mbi.dwFlags = 0;
    mbi.nToolBarId = IDR_MAIN_MENU;
    mbi.hInstRes = viewerState.instance;
    mbi.nBmpId = 0;
    mbi.cBmpImages = 0;
    if (!SHCreateMenuBar(&mbi)) {
        return FALSE;
    }
    viewerState.menuBar = mbi.hwndMB;
    return TRUE;
}

BOOL CreateMainWindow(HINSTANCE instance) {
    viewerState.instance = instance;
    viewerState.imageStale = true; // nothing has been drawn yet
    // Must follow the instance assignment, which LoadViewerString reads, and precede the instance
    // check, which searches by this title.
    LoadViewerString(IDS_APP_TITLE, viewerState.title, VIEWER_TITLE_CHARS);
    if (viewerState.title[0] == 0) {
        return FALSE;
    }

    bool activatedOther = false;
    if (!EnsureSingleInstance(VIEWER_CLASS_NAME, viewerState.title, &activatedOther) || activatedOther) {
        return FALSE;
    }

    QueryScreenDpi(&viewerState.dpiX, &viewerState.dpiY);
    InitCommonControls();

    WNDCLASSW wc = {};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = MainWindowProc;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 0;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_APP));
    wc.hCursor = nullptr;
    wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
    wc.lpszMenuName = nullptr;
    wc.lpszClassName = VIEWER_CLASS_NAME;
    if (RegisterClassW(&wc) == 0) {
        return FALSE;
    }

    // WM_CREATE runs inside this call, before mainWindow is set, so its handler uses the window it
    // is passed. If the menu bar fails there, the handler's -1 makes this call return null.
    HWND window = CreateWindowExW(0, VIEWER_CLASS_NAME, viewerState.title, WS_VSCROLL, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) {
        return FALSE;
    }
    viewerState.mainWindow = window;

    // Leave the bottom of the screen to the menu bar.
    RECT r;
    if (GetWindowRect(window, &r)) {
        r.bottom -= ScaleToDpi(MENU_BAR_HEIGHT, viewerState.dpiY);
        MoveWindow(window, r.left, r.top, r.right - r.left + 1, r.bottom - r.top + 1, FALSE);
    }
    return TRUE;
}

BOOL LoadViewerSettings() {
    ViewerState& v = viewerState;
    if (!BuildDataPaths(nullptr, v.optionsPath, v.trafficPath)) {
        ShowSettingsError();
        return FALSE;
    }
    return LoadViewerSettingsFromPaths();
}

BOOL LoadViewerSettingsFromPaths() {
    ViewerState& v = viewerState;
    InitOptionsRecord(&v.options);
    InitTrafficRecord(&v.traffic);
    // The tail is derived from the traffic record, so that record must be initialised first.
    TrafficTailFromHead(&v.traffic, &v.tail);

    if (!ReadOptionsFile(v.optionsPath, &v.options, 5)) {
        ShowSettingsError();
        return FALSE;
    }

    LayoutMainWindow(false);

    HDC windowDC = GetDC(v.mainWindow);
    v.offscreenDC = CreateCompatibleDC(windowDC);
    // Made from the window's DC because a fresh memory DC holds a monochrome bitmap and would
    // yield another one.
    v.offscreenBitmap = CreateCompatibleBitmap(windowDC, 1, 1);
    // The DC's own bitmap is kept so that WM_CLOSE can select it back; a bitmap still selected
    // into a DC can't be deleted.
    v.initialBitmap = (HBITMAP)SelectObject(v.offscreenDC, v.offscreenBitmap);
    ReleaseDC(v.mainWindow, windowDC);
    return TRUE;
}

void OnViewerCommand(HWND window, WORD command) {
    ViewerState& v = viewerState;
    switch (command) {
    case IDM_DONE: SendMessageW(window, WM_CLOSE, 0, 0); break;
    case IDM_RESET: {
        WCHAR question[LABEL_CHARS];
        LoadViewerString(IDS_RESET_QUESTION, question, LABEL_CHARS);
        // Only a Yes resets: a box that could not be shown (0) is no consent to
        // throwing the period's figures away.
        if (viewerMessageBox(window, question, v.title, MB_YESNO | MB_ICONQUESTION) != IDYES) {
            return;
        }
        ResetCounters();
        v.imageStale = true;
        // SendMessageW returns only after the refresh has run, so the stale flag must be set
        // before it.
        SendMessageW(window, WM_TIMER, 0, 0);
        break;
    }
    case IDM_OPTIONS:
        DialogBoxParamW(v.instance, MAKEINTRESOURCEW(IDD_OPTIONS), window, OptionsDialogProc, 0);
        v.imageStale = true;
        SendMessageW(window, WM_TIMER, 0, 0);
        break;
    case IDM_ABOUT:
        DialogBoxParamW(v.instance, MAKEINTRESOURCEW(IDD_ABOUT), window, AboutDialogProc, 0);
        v.imageStale = true;
        SendMessageW(window, WM_TIMER, 0, 0);
        break;
    default: break;
    }
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    ViewerState& v = viewerState;
    switch (message) {
    case WM_CREATE: return CreateViewerMenuBar(window) ? 0 : -1;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    case WM_SIZE:
        // A minimised viewer is a closed one; other sizes keep the layout.
        if (wParam == SIZE_MINIMIZED) {
            SendMessageW(window, WM_CLOSE, 0, 0);
        }
        return 0;
    case WM_PAINT: PaintMainWindow(window); return 0;
    case WM_CLOSE:
        // Null when the window closes before the settings were loaded. Clearing the handles makes
        // a repeated WM_CLOSE skip this release.
        if (v.offscreenDC != nullptr) {
            SelectObject(v.offscreenDC, v.initialBitmap);
            DeleteObject(v.offscreenBitmap);
            DeleteDC(v.offscreenDC);
            v.offscreenDC = nullptr;
            v.offscreenBitmap = nullptr;
        }
        if (v.menuBar != nullptr) {
            DestroyWindow(v.menuBar);
            v.menuBar = nullptr;
        }
        // Sends WM_DESTROY, which posts the quit message that ends the message loop.
        DestroyWindow(window);
        return 0;
    // Reports the background as erased, so the class's white brush isn't painted first.
    case WM_ERASEBKGND: return 1;
    case WM_SETTINGCHANGE:
        if (wParam == SETTINGCHANGE_SCREEN) {
            ApplyScreenChange(window);
        }
        return 0;
    case WM_KEYDOWN: OnViewerKeyDown(window, wParam); return 0;
    case WM_COMMAND: OnViewerCommand(window, LOWORD(wParam)); return 0;
    case WM_TIMER: RefreshFromTrafficFile(window); return 0;
    // The SHORT cast keeps the sign of the 16-bit position: 0xFFFF arrives as -1, not 65535.
    case WM_VSCROLL: OnVerticalScroll(window, LOWORD(wParam), (int)(SHORT)HIWORD(wParam)); return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}
