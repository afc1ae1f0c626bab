// A small windowed program for the window manager's tests. Its command line picks
// what it does; it writes one line per message of interest to a log file, so a
// test driving it through devicectl can see what arrived and in which order.
// Words: LOGFILE first, then class=NAME title=TEXT timer=MS scroll=MAX,PAGE
// menubar colour=RRGGBB find (bring an existing window to the front and end).
#include "platform.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// WinMain turns the command line into the one global demo, which Paint and DemoProc then read, so
// parsing must come first: even Log takes its path from there. In find mode the program only looks
// up another window and ends. Otherwise it registers a class, creates the window and pumps
// messages until WM_DESTROY posts the quit. Everything runs on one thread, so demo needs no
// locking.
struct DemoState {
    std::string logPath;      // where the lines go
    std::u16string className; // window class
    std::u16string title;     // window text
    UINT timerMs;             // 0: no timer
    int scrollMax;            // 0: no scroll bar values
    int scrollPage;
    bool menubar;    // make the soft-key bar
    bool find;       // only look for the window
    COLORREF colour; // background
    POINT lastTap;   // drawn as a small black square
    bool tapped;
    HWND window;
};
static DemoState demo;

static void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Opens, appends and closes for every line, so a reader in another process sees each line as soon
// as the call returns. If the file can't be opened the line is dropped silently.
static void Log(const char* format, ...) {
    FILE* f = fopen(demo.logPath.c_str(), "a");
    if (!f) return;
    va_list args;
    va_start(args, format);
    vfprintf(f, format, args);
    va_end(args);
    fputc('\n', f);
    fclose(f);
}

// Widens unit by unit without decoding, so only ASCII text comes through unchanged.
static std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Splits at single spaces with no quoting, so a title can't contain one. Fields not given a
// default here start at zero because demo is static; unknown words are ignored.
static void ParseWords(const std::string& line) {
    demo.className = u"UserDemo";
    demo.title = u"Demo";
    demo.colour = RGB(255, 255, 255);
    size_t at = 0;
    int index = 0;
    while (at < line.size()) {
        size_t space = line.find(' ', at);
        std::string word = line.substr(at, space == std::string::npos ? std::string::npos : space - at);
        at = space == std::string::npos ? line.size() : space + 1;
        if (word.empty()) continue;
        // Empty words from doubled spaces were skipped above and don't count, so the first real
        // word is the log path whatever it looks like.
        if (index++ == 0) {
            demo.logPath = word;
        } else if (word.rfind("class=", 0) == 0) {
            demo.className = Wide(word.substr(6));
        } else if (word.rfind("title=", 0) == 0) {
            demo.title = Wide(word.substr(6));
        } else if (word.rfind("timer=", 0) == 0) {
            demo.timerMs = (UINT)atoi(word.c_str() + 6);
        } else if (word.rfind("scroll=", 0) == 0) {
            // With "2000" alone only scrollMax is set and the page stays 0.
            sscanf(word.c_str() + 7, "%d,%d", &demo.scrollMax, &demo.scrollPage);
        } else if (word.rfind("colour=", 0) == 0) {
            unsigned v = (unsigned)strtoul(word.c_str() + 7, nullptr, 16);
            // COLORREF keeps red in the low byte, so the channels are taken apart: 3060C0 gives
            // 0x30, 0x60, 0xC0 and is stored as 0x00C06030.
            demo.colour = RGB((v >> 16) & 255, (v >> 8) & 255, v & 255);
        } else if (word == "menubar") {
            demo.menubar = true;
        } else if (word == "find") {
            demo.find = true;
        }
    }
}

static void Paint(HWND window) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT client;
    GetClientRect(window, &client);
    HBRUSH brush = CreateSolidBrush(demo.colour);
    FillRect(dc, &client, brush);
    DeleteObject(brush);
    if (demo.tapped) {
        // FillRect leaves out the right and bottom edges, so -4 and +5 make a 9 by 9 square
        // centred on the tap: x = 100 covers 96 to 104.
        RECT mark = {demo.lastTap.x - 4, demo.lastTap.y - 4, demo.lastTap.x + 5, demo.lastTap.y + 5};
        FillRect(dc, &mark, (HBRUSH)GetStockObject(BLACK_BRUSH));
    }
    EndPaint(window, &ps);
}

static LRESULT CALLBACK DemoProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        Log("create");
        if (demo.menubar) {
            SHMENUBARINFO info = {};
            info.cbSize = sizeof(info);
            info.hwndParent = window;
            info.nToolBarId = 101;
            info.hInstRes = GetModuleHandleW(nullptr);
            // Returning -1 from WM_CREATE makes CreateWindowExW return null, and WinMain then ends
            // with 1.
            if (!SHCreateMenuBar(&info)) return -1;
            Log("menubar");
        }
        return 0;
    case WM_PAINT: Paint(window); return 0;
    // Claims the erase is done, since Paint fills the whole client area itself.
    case WM_ERASEBKGND: return 1;
    case WM_KEYDOWN: Log("key %d", (int)wParam); return 0;
    case WM_CHAR: Log("char %d", (int)wParam); return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
        Log("%s %d %d", message == WM_LBUTTONDOWN ? "down" : "up", GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        demo.lastTap = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        demo.tapped = true;
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case WM_MOUSEMOVE: Log("move %d %d", GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)); return 0;
    case WM_VSCROLL:
        Log("vscroll %d %d", (int)LOWORD(wParam), (int)(SHORT)HIWORD(wParam));
        // The thumb follows a drag only because of this call; the other scroll requests are logged
        // and leave the position alone.
        if (LOWORD(wParam) == SB_THUMBTRACK) SetScrollPos(window, SB_VERT, (SHORT)HIWORD(wParam), TRUE);
        return 0;
    case WM_TIMER: Log("timer %d %lu", (int)wParam, (unsigned long)GetTickCount()); return 0;
    case WM_COMMAND: {
        int id = LOWORD(wParam);
        Log("command %d", id);
        if (id == 40011) DestroyWindow(window);
        // The box runs its own message loop, so DemoProc can be entered again before this line is
        // logged. "command 40013" comes first, "msgbox 6" only after Yes.
        if (id == 40013) Log("msgbox %d", MessageBoxW(window, u"Are you sure?", u"Demo", MB_YESNO | MB_ICONQUESTION));
        if (id == 40005) Log("msgbox %d", MessageBoxW(window, u"It failed.", u"Demo", MB_OK | MB_ICONERROR));
        return 0;
    }
    case WM_SIZE: Log("size %d %d %d", (int)wParam, (int)LOWORD(lParam), (int)HIWORD(lParam)); return 0;
    case WM_SETTINGCHANGE: {
        RECT work;
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        Log("settingchange %d %d %d %ld %ld", (int)wParam, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
            (long)work.right, (long)work.bottom);
        return 0;
    }
    // The default handling gives the window the keyboard focus, so it must still run after the
    // logging.
    case WM_ACTIVATE: Log("activate %d", (int)LOWORD(wParam)); return DefWindowProcW(window, message, wParam, lParam);
    case WM_CLOSE:
        Log("close");
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        Log("destroy");
        PostQuitMessage(0);
        return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int show) {
    std::u16string line16 = commandLine;
    ParseWords(std::string(line16.begin(), line16.end()));
    if (demo.find) {
        HWND other = FindWindowW(demo.className.c_str(), demo.title.c_str());
        Log("found %d", other ? 1 : 0);
        // The set low bit is the Pocket PC convention for also bringing forward windows owned by
        // this one. The exit code is 0 either way; only the log tells the outcome.
        if (other) Log("foreground %d", SetForegroundWindow((HWND)((ULONG_PTR)other | 1)) ? 1 : 0);
        return 0;
    }
    WNDCLASSW wc = {};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = DemoProc;
    wc.hInstance = instance;
    wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
    wc.lpszClassName = demo.className.c_str();
    if (!RegisterClassW(&wc)) return 1;
    DWORD style = demo.scrollMax ? WS_VSCROLL : 0;
    demo.window = CreateWindowExW(0, demo.className.c_str(), demo.title.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
    if (!demo.window) return 1;
    if (demo.scrollMax) {
        // The mask leaves out the position, so the zeros at the end are ignored. With 2000,500 the
        // thumb's highest position is 2000 - 500 + 1 = 1501.
        SCROLLINFO si = {sizeof(si), SIF_RANGE | SIF_PAGE, 0, demo.scrollMax, (UINT)demo.scrollPage, 0, 0};
        SetScrollInfo(demo.window, SB_VERT, &si, TRUE);
    }
    if (demo.timerMs) SetTimer(demo.window, 107, demo.timerMs, nullptr);
    ShowWindow(demo.window, show);
    // Paints a visible window at once instead of waiting for the loop, so "ready" is logged after
    // the first paint.
    UpdateWindow(demo.window);
    Log("ready");
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0)) {
        // Makes WM_CHAR out of key presses: Enter logs "key 13" and then "char 13".
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    Log("exit %d", (int)msg.wParam);
    return (int)msg.wParam;
}
