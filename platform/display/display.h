// Where a process's screen goes: one small contract that each display file fills
// (display_headless.cpp keeps the screen in memory only, display_sdl.cpp shows it
// in a desktop window). Sections: input events, the contract, the displays.
#pragma once

#include "gui/gdi_internal.h"

// ---- Input events -------------------------------------------------------------
enum PlatInputKind {
    PLAT_INPUT_TAP_DOWN = 1,  // pen / left button down at (x, y) on the screen
    PLAT_INPUT_TAP_MOVE,      // moved while down
    PLAT_INPUT_TAP_UP,        // lifted
    PLAT_INPUT_KEY_DOWN,      // key: a VK_* code
    PLAT_INPUT_KEY_UP,
    PLAT_INPUT_ROTATE,        // the rotate key: the device's screen turns
    PLAT_INPUT_MINIMIZE,      // the desktop window was minimised
    PLAT_INPUT_CLOSE,         // the desktop window was closed
};

struct PlatInputEvent {
    int kind;  // PlatInputKind
    int x;     // screen pixels, for taps
    int y;
    int key;   // VK_* for keys
};

// ---- The contract ---------------------------------------------------------------
struct PlatDisplay {
    const char* name;  // "headless" or "desktop"
    // Makes the display for a screen of width x height; false when it cannot.
    bool (*open)(int width, int height, const char* title);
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

// The key words of `devicectl key` and their VK_* codes (0 for an unknown word).
int PlatKeyFromName(const char* name);
