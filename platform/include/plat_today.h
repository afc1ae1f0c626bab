// The Today screen: the description of an item that the screen hands to an item
// plug-in, the messages the screen sends its items and those the items send back.
// Sections: item description, entry of an item plug-in, messages, colours, watermark.
#pragma once

#include "plat_types.h"

// ---- Item description ----------------------------------------------------------
#define MAX_TODAYITEMNAME 32  // units of szName, terminator included
#define MAX_TODAYITEMPATH 260 // units of szDLLPath, terminator included

// What kind of item a description stands for. Items from plug-ins are custom ones;
// the others are the screen's own and never reach a plug-in.
typedef enum {
    TODAYITEM_CUSTOM = 0, // an item window made by a plug-in
    TODAYITEM_DATE = 1,   // the screen's own date line
} TODAYLISTITEMTYPE;

// One item of the Today screen. The screen keeps one per configured plug-in and
// passes it to the plug-in's entry and with WM_TODAYCUSTOM_QUERYREFRESHCACHE.
typedef struct _TODAYLISTITEM {
    WCHAR szName[MAX_TODAYITEMNAME];    // the item's name in the screen's configuration
    TODAYLISTITEMTYPE type;             // TODAYITEM_CUSTOM for plug-in items
    DWORD dwOrder;                      // position of the item, top (0) downwards
    DWORD cyp;                          // item height in pixels; 0 until the item has reported one
    BOOL fEnabled;                      // FALSE: listed but switched off by the user
    BOOL fOptions;                      // TRUE when the plug-in offers an options dialog
    DWORD grfFlags;                     // item-specific flags from the screen's configuration
    WCHAR szDLLPath[MAX_TODAYITEMPATH]; // the plug-in file the item was loaded from
    HINSTANCE hinstDLL;                 // the loaded plug-in
    HWND hwndCustom;                    // the item window the plug-in returned
    BOOL fSizeOnDraw;                   // TRUE: the screen asks for the height again before drawing
    BYTE* prgbCachedData;               // plug-in's own cache, owned by the screen (may be NULL)
    DWORD cbCachedData;                 // size of prgbCachedData in bytes
} TODAYLISTITEM;

// ---- Entry of an item plug-in --------------------------------------------------
// A plug-in exports its item entry by this ordinal and without a name. The screen
// calls it once per item with the item's description and the screen's own window
// as parent; it returns the new item window (a WS_CHILD of parent) or NULL.
#define TODAY_ORDINAL_INITIALIZEITEM 240
typedef HWND (*PFNTODAYINITIALIZEITEM)(TODAYLISTITEM* item, HWND parent);

// ---- Messages from the screen to an item window (WM_USER = 0x0400) ------------
// wParam: the TODAYLISTITEM*, lParam 0. The screen is about to drop the item: the
// item frees what it keeps in prgbCachedData.
#define WM_TODAYCUSTOM_CLEARCACHE (0x0400 + 242) // 1266
// wParam: the TODAYLISTITEM* (or NULL), lParam 0. The item sets cyp when it is 0 and
// answers TRUE when the screen is to redraw and re-measure it, FALSE otherwise.
#define WM_TODAYCUSTOM_QUERYREFRESHCACHE (0x0400 + 243) // 1267
// The item has become the selected one (wParam: the key that moved the selection, 0 for
// a tap), and has stopped being it. Both answer TRUE when handled.
#define WM_TODAYCUSTOM_RECEIVEDSELECTION (0x0400 + 244) // 1268
#define WM_TODAYCUSTOM_LOSTSELECTION (0x0400 + 245)     // 1269
// A navigation key while the item is selected (wParam: the key). TRUE keeps the
// selection inside the item; FALSE lets the screen move it on.
#define WM_TODAYCUSTOM_USERNAVIGATION (0x0400 + 246) // 1270
// The action key while the item is selected.
#define WM_TODAYCUSTOM_ACTION (0x0400 + 247) // 1271

// ---- Messages from an item window to the screen (its parent) -------------------
// wParam: one of the TODAYCOLOR_ values, lParam 0; the result is a COLORREF.
#define TODAYM_GETCOLOR (0x0400 + 100) // 1124
// wParam 0, lParam: a TODAYDRAWWATERMARKINFO*. The screen draws its background picture
// for the rectangle that the given window covers into the given context; the
// rectangle is in the window's own coordinates. The result is TRUE when drawn.
#define TODAYM_DRAWWATERMARK (0x0400 + 101) // 1125

// ---- Colours of the screen ------------------------------------------------------
#define TODAYCOLOR_TEXT 0x10000004            // ordinary item text
#define TODAYCOLOR_HIGHLIGHT 0x10000005       // background of the selected item
#define TODAYCOLOR_HIGHLIGHTEDTEXT 0x10000006 // text of the selected item
#define TODAYCOLOR_BACKGROUND 0x10000007      // plain background where no picture is drawn

// ---- Watermark request -----------------------------------------------------------
typedef struct _TODAYDRAWWATERMARKINFO {
    HDC hdc;   // where to draw the background
    RECT rc;   // the part of hwnd to cover, in hwnd's client coordinates
    HWND hwnd; // the item window whose place on the screen the picture is taken for
} TODAYDRAWWATERMARKINFO;
