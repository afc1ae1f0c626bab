// The viewer's one state record, its layout record, its resource numbers and every
// function of the viewer: shell (viewer_main.cpp, viewer_shell.cpp), layout, painting,
// refresh/reset/scrolling (viewer_layout, _paint, _refresh), dialogs, text composing.
#pragma once

#include "platform.h"
#include "shared/records.h"

// ---- Names and numbers ----------------------------------------------------------
#define VIEWER_CLASS_NAME u"KelvoApp" // window class and single-instance mutex

#define IDR_MAIN_MENU 101    // menu 101 and menu-bar resource 101
#define IDS_APP_TITLE 102    // "Bytora"
#define IDD_OPTIONS 103      // options dialog template
#define IDR_OPTIONS_MENU 104 // menu and menu-bar resource of the options dialog
#define IDD_ABOUT 105        // About dialog, tall screens
#define IDR_ABOUT_MENU 106   // menu and menu-bar resource of the About dialog
#define REFRESH_TIMER_ID 107 // the one timer of the main window
#define IDI_APP 108          // the application's icon
#define IDI_CONNECTED 109    // two computers with lit screens
#define IDI_DISCONNECTED 110 // the same, dark, with a red cross
#define IDB_GRADIENT 111     // 162 x 1 gradient under the headings
#define IDD_ABOUT_SHORT 112  // About dialog, short screens

#define IDS_OK 40001
#define IDS_CANCEL 40002
#define IDS_MENU 40004
#define IDM_OPTIONS 40005
#define IDM_ABOUT 40007
#define IDM_DONE 40011
#define IDS_DONE 40012
#define IDM_RESET 40013
#define IDS_HINT 40016 // no connection configured yet
#define IDS_RESET_QUESTION 40017
#define IDS_TRAFFIC 40018
#define IDS_DAY 40019
#define IDS_MONTH 40020
#define IDS_NEXT_BILLING 40021
#define IDS_LAST_MONTH 40022
#define IDS_LIFETIME 40023
#define IDS_CONNECTIONS 40024
#define IDS_IP_ADDRESS 40025
#define IDS_ABOUT 40027
#define IDS_OPTIONS 40028
#define IDS_TRY_AGAIN 40029 // a command that could not read the traffic file

#define REFRESH_INTERVAL_MS 2700
#define MENU_BAR_HEIGHT 26          // at 96 DPI; scaled with dpiY
#define SCROLL_LINE_STEP 10         // pixels on every screen
#define SETTINGCHANGE_SCREEN 0x3002 // wParam of WM_SETTINGCHANGE: the screen changed
#define VIEWER_TITLE_CHARS 50
#define LABEL_CHARS 100
#define LINE_CHARS 200
#define DATE_CHARS 20

// ---- State --------------------------------------------------------------------
// Rectangles of the lines, in pixels of the off-screen image (origin: the client
// area's top-left corner at scroll position 0).
struct MainLayout {
    RECT trafficHeading;                      // "Traffic"
    RECT trafficStrip;                        // gradient under it
    RECT dayLine;                             // today's traffic
    RECT monthLine;                           // the billing period's traffic
    RECT usageFrame;                          // usage bar; only while an allowance is set
    RECT nextBillingLine;                     // next billing date
    RECT lastMonthLine;                       // last period's total
    RECT lifetimeLine;                        // lifetime total
    RECT connectionsHeading;                  // "Connections"
    RECT connectionsStrip;                    // gradient under it
    POINT iconPos[MAX_MONITORED_CONNECTIONS]; // top-left of each slot's state icon
    RECT nameLine[MAX_MONITORED_CONNECTIONS]; // each slot's name
    RECT ipLine[MAX_MONITORED_CONNECTIONS];   // each slot's IP address line
};

struct ViewerState {
    HINSTANCE instance;                 // for every resource load
    HWND mainWindow;                    // the main window
    HWND menuBar;                       // its soft-key bar
    WCHAR title[VIEWER_TITLE_CHARS];    // string 102: title, message box caption
    int dpiX;                           // screen resolution across, 0 until read
    int dpiY;                           // screen resolution down, 0 until read
    OptionsRecord options;              // as last read or confirmed
    TrafficRecord traffic;              // the viewer's copy of the traffic file
    TrafficTail tail;                   // and of its tail: exact totals, the monitor's readings
    WCHAR optionsPath[DATA_PATH_UNITS]; // "options" in the module's directory
    WCHAR trafficPath[DATA_PATH_UNITS]; // "traffic.dat" beside it
    MainLayout mainLayout;              // result of the layout pass
    RECT contentRect;                   // extent of the picture (or of the hint)
    bool imageStale;                    // redraw the image at the next paint
    int scrollPos;                      // image row shown at the client's top
    HDC offscreenDC;                    // holds the off-screen image
    HBITMAP offscreenBitmap;            // the image itself
    HBITMAP initialBitmap;              // what offscreenDC held when created
    bool refreshTimerSet;               // timer 107 was started
};

// The process-wide state: zero at start; CreateMainWindow marks the image stale.
extern ViewerState viewerState;

// ---- Shell --------------------------------------------------------------------
BOOL CreateMainWindow(HINSTANCE instance);
BOOL CreateViewerMenuBar(HWND window);
BOOL LoadViewerSettings();
// Everything of LoadViewerSettings after the data paths are known (tests set them).
BOOL LoadViewerSettingsFromPaths();
// Success or failure; *activatedOther tells whether a running viewer was brought forward.
BOOL EnsureSingleInstance(LPCWSTR name, LPCWSTR title, bool* activatedOther);
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void OnViewerCommand(HWND window, WORD command);
// Loads a string resource of the viewer into buf (chars includes the terminator);
// buf is empty when the string is missing.
void LoadViewerString(UINT id, WCHAR* buf, int chars);
// Tells the user that a command wrote nothing and should be tried again (string 40029).
void ShowTryAgain(HWND owner);

// ---- Layout -------------------------------------------------------------------
int CountConfiguredConnections();
void ComputeLayout(LONG left, LONG top, LONG right, LONG bottom);
// Layout, scroll bar, layout again (the scroll bar can narrow the client area).
// With resetPosition the scroll position goes back to 0 and the bar is told so.
void LayoutMainWindow(bool resetPosition);

// ---- Painting -----------------------------------------------------------------
void PaintMainWindow(HWND window);
void RebuildImage(HDC paintDC);
void GradientStrip(RECT r);

// ---- Refresh, reset, scrolling ------------------------------------------------
void RefreshFromTrafficFile(HWND window);
// Writes nothing over a traffic file it could not read under the lock, and then
// says so (ShowTryAgain); a lock it could not take stays silent.
void ResetCounters();
void OnVerticalScroll(HWND window, int request, int thumbPosition);
void OnViewerKeyDown(HWND window, WPARAM key);
void ApplyScreenChange(HWND window);

// ---- Dialogs ------------------------------------------------------------------
INT_PTR CALLBACK OptionsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// The opening both dialogs share: full screen with the title-bar OK, their soft-key
// bar and their caption. On failure it has told the user and ended the dialog.
BOOL OpenFullScreenDialog(HWND dialog, int menuBarId, UINT captionId);
BOOL InitOptionsDialog(HWND dialog);
void OnOptionsCommand(HWND dialog, WORD command);
void ApplyOptions(HWND dialog);
BOOL InitAboutDialog(HWND dialog);
void OnAboutCommand(HWND dialog, WORD command);
bool IsShortScreen();
BOOL ApplyDialogTemplateLayout(HINSTANCE instance, HWND dialog, int templateId);
void RefreshControlFromTemplate(HINSTANCE instance, HWND dialog, const DLGITEMTEMPLATE* item, const BYTE* classField,
                                const BYTE* titleField, const BYTE* end);
// nullptr when the field runs past end.
const BYTE* SkipTemplateField(const BYTE* position, const BYTE* end);

// ---- Composing texts --------------------------------------------------------------
// Fields read from a file go through FieldTextLength/CopyFieldText/FieldTextEquals
// (shared/records.h), which never look past the field.
// Append to a terminated text in a buffer of dstChars, cutting what does not fit.
void AppendText(WCHAR* dst, int dstChars, const WCHAR* text);
void AppendAscii(WCHAR* dst, int dstChars, const char* text);
// The reset question's answer; MessageBoxW unless a test puts its own in place.
extern int (*viewerMessageBox)(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
