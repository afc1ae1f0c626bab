// In-process helpers of the window manager's tests: pumping the queue, injecting
// taps and keys as the displays deliver them, and a window class that records
// the messages it gets.
#pragma once

#include "platform.h"
#include "gui/user_private.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace usertest {

// Dispatches until nothing is waiting (timers that are not yet due do not count).
inline void Pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// Runs the message loop (sleeping in it) until `done` holds or timeoutMs of real time pass.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
    auto start = std::chrono::steady_clock::now();
    UINT_PTR guard = SetTimer(nullptr, 0, 5, nullptr); // wakes the loop to look at the clock
    bool ok = true;
    while (!done()) {
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timeoutMs)) {
            ok = false;
            break;
        }
        MSG m;
        if (!GetMessageW(&m, nullptr, 0, 0)) break;
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    KillTimer(nullptr, guard);
    return ok;
}

inline void Tap(int x, int y) {
    UserInjectInput({PLAT_INPUT_TAP_DOWN, x, y, 0});
    UserInjectInput({PLAT_INPUT_TAP_UP, x, y, 0});
}

inline void Key(int key) {
    UserInjectInput({PLAT_INPUT_KEY_DOWN, 0, 0, key});
    UserInjectInput({PLAT_INPUT_KEY_UP, 0, 0, key});
}

// A record of what a window was sent, as short strings ("paint", "command 5", ...).
struct Recorder {
    std::vector<std::string> seen;
    std::function<LRESULT(HWND, UINT, WPARAM, LPARAM, bool*)> hook; // may handle a message itself
};
inline Recorder& Rec() {
    static Recorder r;
    return r;
}

inline LRESULT CALLBACK RecordingProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    Recorder& r = Rec();
    if (r.hook) {
        bool handled = false;
        LRESULT result = r.hook(w, msg, wp, lp, &handled);
        if (handled) return result;
    }
    switch (msg) {
    case WM_PAINT: {
        r.seen.push_back("paint");
        PAINTSTRUCT ps;
        BeginPaint(w, &ps);
        EndPaint(w, &ps);
        return 0;
    }
    case WM_COMMAND: r.seen.push_back("command " + std::to_string(LOWORD(wp))); return 0;
    case WM_VSCROLL:
        r.seen.push_back("vscroll " + std::to_string(LOWORD(wp)) + " " + std::to_string((SHORT)HIWORD(wp)));
        return 0;
    case WM_KEYDOWN: r.seen.push_back("key " + std::to_string(wp)); return 0;
    case WM_CHAR: r.seen.push_back("char " + std::to_string(wp)); return 0;
    case WM_LBUTTONDOWN:
        r.seen.push_back("down " + std::to_string(GET_X_LPARAM(lp)) + " " + std::to_string(GET_Y_LPARAM(lp)));
        return 0;
    case WM_LBUTTONUP:
        r.seen.push_back("up " + std::to_string(GET_X_LPARAM(lp)) + " " + std::to_string(GET_Y_LPARAM(lp)));
        return 0;
    case WM_TIMER: r.seen.push_back("timer " + std::to_string(wp)); return 0;
    default: return DefWindowProcW(w, msg, wp, lp);
    }
}

inline std::vector<std::string> Taken() {
    std::vector<std::string> out;
    out.swap(Rec().seen);
    return out;
}

// Registers the recording class once and makes a window of it.
inline HWND MakeWindow(DWORD style = 0, HWND parent = nullptr, int x = CW_USEDEFAULT, int y = CW_USEDEFAULT,
                       int w = CW_USEDEFAULT, int h = CW_USEDEFAULT, LPCWSTR cls = u"Recording") {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = RecordingProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
    wc.lpszClassName = cls;
    wc.cbWndExtra = 12;
    RegisterClassW(&wc);
    return CreateWindowExW(0, cls, u"Recorded", style, x, y, w, h, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
}

} // namespace usertest
