// The shell: the soft-key menu bar at the bottom of the screen and the shell's
// notices. The full-screen dialog setup (SHInitDialog) lives with the dialogs.
#pragma once

#include "plat_types.h"

// ---- Notices ---------------------------------------------------------------------
// wParam of WM_SETTINGCHANGE sent to every top-level window when the screen's
// orientation or resolution changed.
#define SETTINGCHANGE_RESET 0x3002

// ---- Soft-key menu bar ------------------------------------------------------------
// The bar is made from a menu-bar resource (RT_RCDATA, id nToolBarId, in hInstRes):
// two soft keys, each sending WM_COMMAND to hwndParent or opening a popup of the
// bar's menu. The bar of the front top-level window is the one on screen; its keys
// are VK_F1 (left) and VK_F2 (right). DestroyWindow(hwndMB) removes it.
#define SHCMBF_EMPTYBAR 0x0001
#define SHCMBF_HIDDEN 0x0002
#define SHCMBF_HIDESIPBUTTON 0x0004
#define SHCMBF_COLORBK 0x0008
#define SHCMBF_HMENU 0x0010

// On the device the record is 36 bytes and the programs pass cbSize 36; with 64-bit
// handles it is larger here, so cbSize may be 36 or sizeof(SHMENUBARINFO).
#define SHMENUBARINFO_DEVICE_SIZE 36
typedef struct tagSHMENUBARINFO {
    DWORD cbSize;       // 36, or sizeof(SHMENUBARINFO)
    HWND hwndParent;    // the window that owns the bar and gets its commands
    DWORD dwFlags;      // SHCMBF_*
    UINT nToolBarId;    // menu-bar resource id (with SHCMBF_HMENU: a menu resource id)
    HINSTANCE hInstRes; // module holding the resources
    int nBmpId;         // bitmap for the buttons (not used)
    int cBmpImages;     // images in that bitmap (not used)
    HWND hwndMB;        // out: the bar's window
    COLORREF clrBk;     // background with SHCMBF_COLORBK
} SHMENUBARINFO, *PSHMENUBARINFO;

// FALSE when the resource is missing or malformed or the owner is no window.
BOOL WINAPI SHCreateMenuBar(SHMENUBARINFO* info);
// The bar of a window (or NULL).
HWND WINAPI SHFindMenuBar(HWND window);
