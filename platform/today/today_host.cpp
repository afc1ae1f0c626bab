// The Today screen host program: one full-screen window with the background
// picture and the date, the item plug-ins stacked under it, and the messages
// between the screen and its items. Start-up and message loop, then the window
// procedure.
#include "today/today_host.h"

// Carries the program from start-up through dispatch to shutdown around g_host, the one record
// that the item and painting code share. WinMain first stores the directory, screen size and DPI,
// because the window, the picture and the item layout all take their measures from there.
// HostWndProc then turns timer ticks, keys, taps and the items' requests into calls on those
// functions. A reset setting change measures the screen again and rebuilds what depends on it.
HostState g_host;

namespace {

const WCHAR HOST_CLASS[] = u"TodayScreen";
const WCHAR HOST_TITLE[] = u"Today";

void FindHostDirectory() {
    WCHAR path[HOST_PATH_UNITS] = {0};
    DWORD n = GetModuleFileNameW(NULL, path, MAX_PATH + 1);
    int cut = -1;
    for (DWORD i = 0; i < n && path[i] != 0; i++) {
        if (path[i] == u'/' || path[i] == u'\\') cut = (int)i;
    }
    // The separator is kept so that a file name can be appended directly: "/opt/app/todayhost"
    // gives cut 8 and leaves "/opt/app/". With no separator cut stays -1 and the directory becomes
    // empty.
    path[cut + 1] = 0;
    StringCchCopyW(g_host.directory, HOST_PATH_UNITS, path);
}

// The host covers the work area: the screen below the title strip.
void ReadScreen() {
    // The whole screen is preset, so there is a usable rectangle if the work area query fails.
    RECT work = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    g_host.workArea = work;
    g_host.width = work.right - work.left;
    g_host.height = work.bottom - work.top;
    HDC screen = GetDC(NULL);
    g_host.dpiX = GetDeviceCaps(screen, LOGPIXELSX);
    g_host.dpiY = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(NULL, screen);
}

LRESULT CALLBACK HostWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ERASEBKGND: return 1; // the picture is painted whole in WM_PAINT
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        PaintHost(dc, &ps.rcPaint);
        EndPaint(window, &ps);
        return 0;
    }
    // wParam selects the colour; an unknown selector gets the text colour.
    case TODAYM_GETCOLOR:
        switch ((DWORD)wParam) {
        case TODAYCOLOR_TEXT: return HOST_TEXT_COLOUR;
        case TODAYCOLOR_HIGHLIGHT: return GetSysColor(COLOR_HIGHLIGHT);
        case TODAYCOLOR_HIGHLIGHTEDTEXT: return GetSysColor(COLOR_HIGHLIGHTTEXT);
        case TODAYCOLOR_BACKGROUND: return RGB(0xdc, 0xe8, 0xf5);
        default: return HOST_TEXT_COLOUR;
        }
    case TODAYM_DRAWWATERMARK: DrawWatermark((const TODAYDRAWWATERMARKINFO*)lParam); return TRUE;
    case WM_TIMER:
        if (wParam == HOST_REFRESH_TIMER) {
            RefreshItems();
            SYSTEMTIME now;
            GetLocalTime(&now);
            // PaintHost stores the day it drew, so the repaint itself ends this condition.
            // Comparing the day of the month is enough at this interval, since 31 to 1 differs
            // too.
            if (now.wDay != g_host.shownDay) {
                RECT header = {0, 0, g_host.width, HostScale(HOST_HEADER_HEIGHT, g_host.dpiY)};
                InvalidateRect(window, &header, FALSE);
            }
        }
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_DOWN)
            MoveSelection(+1, wParam);
        else if (wParam == VK_UP)
            MoveSelection(-1, wParam);
        else if (wParam == VK_RETURN)
            ActOnSelection();
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: ForwardTap(message, wParam, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)); return 0;
    case WM_SETTINGCHANGE:
        if (wParam == SETTINGCHANGE_RESET) {
            // The order matters: BuildBackground and LayoutItems both use the size that ReadScreen
            // stores.
            ReadScreen();
            BuildBackground();
            SetWindowPos(window, NULL, g_host.workArea.left, g_host.workArea.top, g_host.width, g_host.height,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            LayoutItems();
            InvalidateRect(window, NULL, TRUE);
            // Items can copy their backdrop from the picture, so they are redrawn even where their
            // place did not change.
            for (int i = 0; i < g_host.itemCount; i++) {
                if (g_host.items[i].window != NULL) InvalidateRect(g_host.items[i].window, NULL, TRUE);
            }
        }
        return 0;
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_DESTROY:
        KillTimer(window, HOST_REFRESH_TIMER);
        // Makes GetMessageW return 0, which ends the loop in WinMain and starts the unloading.
        PostQuitMessage(0);
        return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace

PLAT_PROGRAM_USAGE("todayhost", "usage: todayhost [--help | --version]   (installed as kelvo-today)\n"
                                "The Today screen: the home screen that shows the items of the plug-ins beside\n"
                                "it (kelvoplugin_ppc.so: today's and the period's traffic); a tap on an item\n"
                                "opens its program. It takes no arguments. See kelvo-today(1).\n");

// Scales a 96 DPI measure, rounding to nearest with halves away from zero. At 120 DPI, 26 gives
// 3168 / 96 = 33. The sign is set aside because division truncates toward zero: -13 gives -16,
// while adding 48 to the negative product would give -15.
int HostScale(int value, int dpi) {
    int magnitude = value < 0 ? -value : value;
    int scaled = (magnitude * dpi + 48) / 96;
    return value < 0 ? -scaled : scaled;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE prevInstance, LPWSTR cmdLine, int showCmd) {
    (void)prevInstance;
    (void)cmdLine;
    g_host.instance = instance;
    // Zero would mean that the first item is selected.
    g_host.selected = -1;
    FindHostDirectory();
    ReadScreen();

    WNDCLASSW wc = {};
    wc.lpfnWndProc = HostWndProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1)); // what a desktop window of it shows
    wc.lpszClassName = HOST_CLASS;
    if (RegisterClassW(&wc) == 0) return 1;
    g_host.window = CreateWindowExW(0, HOST_CLASS, HOST_TITLE, WS_POPUP | WS_VISIBLE, g_host.workArea.left,
                                    g_host.workArea.top, g_host.width, g_host.height, NULL, NULL, instance, NULL);
    if (g_host.window == NULL) return 1;
    BuildBackground();
    // Needs the window, which is handed to each plug-in's entry, and comes after the picture so
    // that items can already draw from it.
    LoadItems();
    ShowWindow(g_host.window, showCmd);
    UpdateWindow(g_host.window);
    SetTimer(g_host.window, HOST_REFRESH_TIMER, HOST_REFRESH_MS, NULL);

    MSG msg;
    // The comparison with 0 also ends the loop on -1, the error result.
    while (GetMessageW(&msg, NULL, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // The item windows went with the host's window; now the plug-ins are let go.
    UnloadItems();
    ReleaseBackground();
    return 0;
}
