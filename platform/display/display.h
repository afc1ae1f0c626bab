// Where a process's screen goes: one small contract that each display file fills
// (display_headless.cpp keeps the screen in memory only, display_sdl.cpp shows it
// in a desktop window). Sections: input events, the contract, the displays.
#pragma once

#include "gui/gdi_internal.h"

// ---- Input events -------------------------------------------------------------
enum PlatInputKind {
    PLAT_INPUT_TAP_DOWN = 1, // pen / left button down at (x, y) on the screen
    PLAT_INPUT_TAP_MOVE,     // moved while down
    PLAT_INPUT_TAP_UP,       // lifted
    PLAT_INPUT_KEY_DOWN,     // key: a VK_* code
    PLAT_INPUT_KEY_UP,
    PLAT_INPUT_ROTATE,   // the rotate key: the device's screen turns
    PLAT_INPUT_MINIMIZE, // the desktop window was minimised
    PLAT_INPUT_CLOSE,    // the desktop window was closed
    PLAT_INPUT_WHEEL,    // the wheel turned by `key` notches (up positive) at (x, y)
    PLAT_INPUT_RESIZE,   // the desktop window now shows a screen of x by y pixels
};

struct PlatInputEvent {
    int kind; // PlatInputKind
    int x;    // screen pixels, for taps
    int y;
    int key; // VK_* for keys
};

// ---- The contract ---------------------------------------------------------------
struct PlatDisplay {
    const char* name; // "headless" or "desktop"
    // Makes the display for a screen of *width x *height at *dpi for `program`;
    // false when it cannot. With `native`, the display may choose the screen
    // instead: the desktop's resolution and a size to match.
    bool (*open)(int* width, int* height, int* dpi, bool native, const char* program);
    // What the program in front shows: the window's title, and its icon (0xAARRGGBB
    // pixels; none keeps the one shown).
    void (*identify)(const char* title, const PlatSurface* icon);
    // Shows the screen surface (its size may change after a rotation).
    void (*present)(const PlatSurface* screen);
    // Sleeps until one of `fds` can be read, input arrives, or timeoutMs passes
    // (-1: no limit). Returns the number of events stored (at most maxEvents).
    int (*wait)(const int* fds, int fdCount, int timeoutMs, PlatInputEvent* events, int maxEvents);
    // Brings the display's window to the front of the desktop (nothing headless).
    void (*raise)();
    void (*close)();
};

extern const PlatDisplay PLAT_DISPLAY_HEADLESS;
extern const PlatDisplay PLAT_DISPLAY_DESKTOP;
// Why the desktop display's last open failed, in words for the user; *lasting
// is set when trying again cannot help (the display library is missing).
const char* PlatDesktopOpenError(bool* lasting);

// The key words of `devicectl key` and their VK_* codes (0 for an unknown word);
// PLAT_KEY_SHIFT marks a key pressed with Shift held.
#define PLAT_KEY_SHIFT 0x10000
int PlatKeyFromName(const char* name);
// All of them, "up|down|...", for a usage line.
const char* PlatKeyNames();
