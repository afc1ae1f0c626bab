// The Today item: its module state, its constants and resource numbers, and every
// function of the plug-in: entry and item window (plugin_main.cpp), the item's line
// (item_line.cpp), drawing and the refresh test (item_draw.cpp).
#pragma once

#include "platform.h"
#include "shared/records.h"

// ---- Names and numbers ----------------------------------------------------------
#define IDS_CLASS_NAME 1  // "KelvoPlugin_PPC": class name and window text
#define IDS_DAY_LABEL 2   // "Day"
#define IDS_MONTH_LABEL 3 // "Month"
#define IDI_ITEM 101      // the item's icon, 16 x 16, 16 colours

#define PLUGIN_MODULE_NAME u"kelvoplugin_ppc.dll" // how the plug-in finds its own file
#define VIEWER_FILE_NAME u"kelvo.exe"             // started from the plug-in's directory

#define ITEM_HEIGHT 20                     // item height at 96 DPI, scaled by dpiY
#define ITEM_KEY_COLOUR RGB(100, 100, 100) // off-screen background left out in paint mode
#define ITEM_INITIAL_WIDTH 240             // the new window, before the Today screen sizes it
#define ITEM_ICON_LEFT 2                   // at 96 DPI, scaled by dpiX
#define ITEM_ICON_TOP 2                    // at 96 DPI, scaled by dpiY
#define ITEM_ICON_SIZE 16                  // drawn size at 96 DPI; loaded at 16 x 16
#define ITEM_TEXT_LEFT 28                  // at 96 DPI, scaled by dpiX
#define ITEM_TEXT_TOP 3                    // at 96 DPI, scaled by dpiY
#define ITEM_FONT_HEIGHT (-11)             // lfHeight at 96 DPI, scaled by dpiY
#define ITEM_FONT_MIN_HEIGHT (-8)          // the smallest a line too wide for the item gets

#define LABEL_BUFFER_CHARS 32 // a label of up to 31 characters
#define ITEM_LINE_CHARS 64    // the item's line: up to 63 characters

enum ComposeMode {
    COMPOSE_PAINT = 0,   // WM_PAINT: key-colour background, transparent copy
    COMPOSE_REFRESH = 1, // direct redraw: the Today background in the bitmap, plain copy
};

// ---- State --------------------------------------------------------------------
struct PluginState {
    HINSTANCE instance;                 // the plug-in's own module; NULL when not loaded
    HICON icon;                         // icon 101 at 16 x 16, load to unload
    BOOL selected;                      // the Today screen has selected the item
    int dpiX;                           // screen resolution across, 0 until read
    int dpiY;                           // screen resolution down
    WCHAR optionsPath[DATA_PATH_UNITS]; // "options" beside the plug-in
    WCHAR trafficPath[DATA_PATH_UNITS]; // "traffic.dat" beside the plug-in
    OptionsRecord options;              // the plug-in's copy of the options
    TrafficRecord traffic;              // the plug-in's copy of the figures
    TrafficTail tail;                   // and of their exact 64-bit totals, which it shows
    FILETIME seenTrafficTime;           // traffic file's last-write time at the last test
    FILETIME seenOptionsTime;           // options file's last-write time at the last test
};

extern PluginState g_plugin;

// ---- Entry and item window (plugin_main.cpp) ----------------------------------
BOOL WINAPI DllMain(HANDLE module, DWORD reason, LPVOID reserved);
void InitPlugin();
HWND InitializeCustomItem(TODAYLISTITEM* item, HWND parent);
LRESULT CALLBACK ItemWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void LaunchViewer();
// The plug-in's directory (ending in its separator) into dir (MODULE_PATH_UNITS);
// false when the module or its path cannot be had.
bool FindPluginDirectory(WCHAR* dir);

// ---- The item's line (item_line.cpp) ------------------------------------------
// "Day <today>  Month <period>[ / <volume>MB]" into line (ITEM_LINE_CHARS units),
// from the exact daily totals of the traffic file's tail.
// The labels are read up to LABEL_BUFFER_CHARS - 1 units; no platform call is made.
void FormatItemLine(const TrafficTail* tail, const OptionsRecord* options, int dayOfMonth, const WCHAR* dayLabel,
                    const WCHAR* monthLabel, WCHAR* line);

// ---- Drawing and refresh (item_draw.cpp) --------------------------------------
void ComposeItem(HWND window, HDC target, ComposeMode mode);
void ReloadItemData();
// WM_TODAYCUSTOM_QUERYREFRESHCACHE: sets the height on the first query, then rereads
// and redraws after a change of either data file. The result goes to the Today screen.
BOOL QueryRefreshCache(HWND window, TODAYLISTITEM* item);
// WM_ERASEBKGND: the Today screen's background behind the item.
void DrawItemBackground(HWND window, HDC dc);
