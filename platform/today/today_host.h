// The Today screen host: its state, and the functions of its three files: the window
// and message loop (today_host.cpp), the item plug-ins (today_items.cpp), the
// background picture and the date line (today_background.cpp).
#pragma once

#include "platform.h"

#define HOST_MAX_ITEMS 8                   // plug-ins listed in the configuration
#define HOST_CONFIG_FILE u"todayhost.conf" // beside the host: one plug-in file per line
#define HOST_DEFAULT_ITEM u"kelvoplugin_ppc.dll"
#define HOST_REFRESH_TIMER 1  // asks every item whether to refresh
#define HOST_REFRESH_MS 2000  // device time
#define HOST_HEADER_HEIGHT 26 // date line at 96 DPI
#define HOST_DATE_LEFT 8      // at 96 DPI
#define HOST_DATE_FONT (-13)  // lfHeight at 96 DPI
#define HOST_PATH_UNITS 300   // host directory and a file name
#define HOST_TEXT_COLOUR RGB(0x1a, 0x2e, 0x4a)
#define HOST_RULE_COLOUR RGB(0x7f, 0x9c, 0xc0)

struct HostItem {
    TODAYLISTITEM desc; // what the item's plug-in is handed
    HMODULE module;     // the loaded plug-in
    HWND window;        // its item window, NULL when it made none
    RECT place;         // where the item lies in the host's client area
};

struct HostState {
    HINSTANCE instance; // the host program
    HWND window;        // the full-screen Today window
    RECT workArea;      // where the window lies: the screen below the title strip
    int width;          // size of the work area, follows rotation
    int height;
    int dpiX; // screen resolution
    int dpiY;
    HDC backgroundDC; // the background picture, screen-sized, lives with the window
    HBITMAP backgroundBitmap;
    HGDIOBJ backgroundOld;          // what backgroundDC held before
    WORD shownDay;                  // day of the date line, to redraw it after midnight
    HostItem items[HOST_MAX_ITEMS]; // in screen order
    int itemCount;
    int selected;                     // index of the selected item, -1 for none
    WCHAR directory[HOST_PATH_UNITS]; // the host's directory, separator kept
};

extern HostState g_host;

int HostScale(int value, int dpi);

// today_items.cpp
int ReadItemList(const WCHAR* directory, WCHAR names[][HOST_PATH_UNITS], int maxNames);
void LoadItems();
void LayoutItems();
void RefreshItems();
void MoveSelection(int direction, WPARAM key);
void ActOnSelection();
void ForwardTap(UINT message, WPARAM wParam, int x, int y);
void UnloadItems();

// today_background.cpp
void BuildBackground();
void ReleaseBackground();
void DrawWatermark(const TODAYDRAWWATERMARKINFO* info);
void PaintHost(HDC dc, const RECT* area);
