// Dialogs and common controls: modal dialogs from binary templates, the dialog
// item helpers, deferred moves, the shell's full-screen dialog setup, and the
// messages and styles of static, button, edit, combo box, list box and list view.
#pragma once

#include "plat_types.h"

// ---- Dialog templates --------------------------------------------------------
// The standard binary layout: an 18-byte header, then menu, class and caption
// fields (and point size + typeface with DS_SETFONT), then one 18-byte item header
// per control, each starting at a 4-byte boundary, followed by its class, title
// and creation-data fields.
#pragma pack(push, 2)
typedef struct {
    DWORD style;           // WS_* and DS_* bits of the dialog
    DWORD dwExtendedStyle; // WS_EX_* bits
    WORD cdit;             // number of controls that follow
    short x;               // position and size in dialog units
    short y;
    short cx;
    short cy;
} DLGTEMPLATE, *LPDLGTEMPLATEW;
typedef const DLGTEMPLATE* LPCDLGTEMPLATEW;
typedef LPCDLGTEMPLATEW LPCDLGTEMPLATE;

typedef struct {
    DWORD style;           // WS_* and class-specific bits of the control
    DWORD dwExtendedStyle; // WS_EX_* bits
    short x;               // position and size in dialog units
    short y;
    short cx;
    short cy;
    WORD id; // control id; 0xFFFF for none
} DLGITEMTEMPLATE, *LPDLGITEMTEMPLATEW;
#pragma pack(pop)
static_assert(sizeof(DLGTEMPLATE) == 18, "DLGTEMPLATE is 18 bytes");
static_assert(sizeof(DLGITEMTEMPLATE) == 18, "DLGITEMTEMPLATE is 18 bytes");

// Dialog styles.
#define DS_ABSALIGN 0x01
#define DS_SYSMODAL 0x02
#define DS_LOCALEDIT 0x20
#define DS_SETFONT 0x40
#define DS_MODALFRAME 0x80
#define DS_NOIDLEMSG 0x100
#define DS_SETFOREGROUND 0x200
#define DS_CONTROL 0x400
#define DS_CENTER 0x800

// Predefined control classes as numbered template class fields.
#define DLG_CLASS_BUTTON 0x0080
#define DLG_CLASS_EDIT 0x0081
#define DLG_CLASS_STATIC 0x0082
#define DLG_CLASS_LISTBOX 0x0083
#define DLG_CLASS_SCROLLBAR 0x0084
#define DLG_CLASS_COMBOBOX 0x0085

// ---- Dialog manager ----------------------------------------------------------
typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);

#ifndef WM_INITDIALOG
#define WM_INITDIALOG 0x0110
#endif
#ifndef WM_GETDLGCODE
#define WM_GETDLGCODE 0x0087
#endif
#ifndef WM_NEXTDLGCTL
#define WM_NEXTDLGCTL 0x0028
#endif
#ifndef WM_CTLCOLORSTATIC
#define WM_CTLCOLORSTATIC 0x0138
#endif

// Answers to WM_GETDLGCODE: which keys a control keeps for itself.
#define DLGC_WANTARROWS 0x0001
#define DLGC_WANTTAB 0x0002
#define DLGC_WANTALLKEYS 0x0004
#define DLGC_WANTMESSAGE 0x0004
#define DLGC_HASSETSEL 0x0008
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_RADIOBUTTON 0x0040
#define DLGC_WANTCHARS 0x0080
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000

// The dialog's default push button: HIWORD DC_HASDEFID and the id in the LOWORD.
#define DM_GETDEFID (WM_USER + 0)
#define DC_HASDEFID 0x534B

// The dialog's window extra bytes, read and written with Get/SetWindowLongW.
#define DWL_MSGRESULT 0
#define DWL_DLGPROC 4
#define DWL_USER 8
#define DLGWINDOWEXTRA 30

// The class of every dialog window ("#32770").
#define WC_DIALOG u"#32770"

// Runs a modal dialog from a template resource (RT_DIALOG) of `instance`; the owner
// is disabled while it runs and its messages and timers keep being dispatched.
// Returns the EndDialog result, or -1 if the dialog could not be created.
INT_PTR WINAPI DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC dialogProc,
                               LPARAM initParam);
// The same from a template in memory.
INT_PTR WINAPI DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, HWND owner,
                                       DLGPROC dialogProc, LPARAM initParam);
#define DialogBoxW(inst, name, owner, proc) DialogBoxParamW(inst, name, owner, proc, 0)
#define DialogBoxIndirectW(inst, tmpl, owner, proc) DialogBoxIndirectParamW(inst, tmpl, owner, proc, 0)
// Marks the dialog to end with `result`; the modal loop destroys it on its next turn.
BOOL WINAPI EndDialog(HWND dialog, INT_PTR result);
// Dialog units to pixels, with the base units of the dialog's font.
BOOL WINAPI MapDialogRect(HWND dialog, LPRECT rect);
// Base units of the system font: LOWORD horizontal, HIWORD vertical.
LONG WINAPI GetDialogBaseUnits(void);
// What a dialog procedure not handling a message leaves to the dialog manager.
LRESULT WINAPI DefDlgProcW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Dialog items: the child of `dialog` with that id (the first one, for a shared id).
HWND WINAPI GetDlgItem(HWND dialog, int id);
BOOL WINAPI SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
UINT WINAPI GetDlgItemTextW(HWND dialog, int id, LPWSTR text, int maxCount);
BOOL WINAPI SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
UINT WINAPI GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
LRESULT WINAPI SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
// The next (or previous) tab-stop control after `control`, wrapping around.
HWND WINAPI GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);

// ---- Deferred window moves ---------------------------------------------------
// Collects moves and applies them together at EndDeferWindowPos.
HDWP WINAPI BeginDeferWindowPos(int numWindows);
HDWP WINAPI DeferWindowPos(HDWP batch, HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL WINAPI EndDeferWindowPos(HDWP batch);

// ---- The shell's dialog setup ------------------------------------------------
typedef struct {
    DWORD dwMask;  // SHIDIM_*: which fields are valid
    HWND hDlg;     // the dialog
    DWORD dwFlags; // SHIDIF_*
} SHINITDLGINFO, *PSHINITDLGINFO;

#define SHIDIM_FLAGS 0x0001
#define SHIDIF_DONEBUTTON 0x0001
#define SHIDIF_SIZEDLG 0x0002
#define SHIDIF_SIZEDLGFULLSCREEN 0x0004
#define SHIDIF_SIPDOWN 0x0008
#define SHIDIF_FULLSCREENNOMENUBAR 0x0010

// Full screen = the work area above the dialog's soft-key bar, kept through
// rotations (WM_SIZE each time); such a dialog has no caption strip of its own, its
// title and the OK button (SHIDIF_DONEBUTTON, sends IDOK) are in the screen's title
// strip. The input panel has nothing to lower here. FALSE for a window that is no dialog.
BOOL WINAPI SHInitDialog(PSHINITDLGINFO info);

// ---- Common controls ---------------------------------------------------------
// Keys: the navigation keys up and down move the focus to the previous or next
// WS_TABSTOP control of the dialog (wrapping around) wherever the focused control has
// no use for them: statics, buttons and edit fields always pass them on; a combo box
// and a list view use them to move their selection and pass them on only at their
// first and last entry. The action key presses a button, toggles a list view's check
// box, and drops a combo box's list down (and picks the entry in the open list).
// Taps: a tap on a control gives it the focus; a combo box drops down on a tap, its
// list scrolls with the strip at its right edge and closes on a tap outside it.
// Registers the list view class; the other controls are always there.
void WINAPI InitCommonControls(void);

#define WC_BUTTONW u"BUTTON"
#define WC_EDITW u"EDIT"
#define WC_STATICW u"STATIC"
#define WC_LISTBOXW u"LISTBOX"
#define WC_COMBOBOXW u"COMBOBOX"
#define WC_LISTVIEWW u"SysListView32"
#define WC_LISTVIEW WC_LISTVIEWW

// Notifications to the parent in WM_COMMAND's high word.
#define BN_CLICKED 0
#define EN_SETFOCUS 0x0100
#define EN_KILLFOCUS 0x0200
#define EN_CHANGE 0x0300
#define EN_MAXTEXT 0x0501
#define CBN_SELCHANGE 1
#define CBN_DROPDOWN 7
#define CBN_CLOSEUP 8
#define LBN_SELCHANGE 1

// ---- Static ----
#define SS_LEFT 0x00000000
#define SS_CENTER 0x00000001
#define SS_RIGHT 0x00000002
#define SS_ICON 0x00000003
#define SS_LEFTNOWORDWRAP 0x0000000C
#define SS_BITMAP 0x0000000E
#define SS_TYPEMASK 0x0000001F
#define SS_NOPREFIX 0x00000080
#define SS_NOTIFY 0x00000100
#define SS_CENTERIMAGE 0x00000200

#define STM_SETICON 0x0170
#define STM_GETICON 0x0171
#define STM_SETIMAGE 0x0172
#define STM_GETIMAGE 0x0173

#ifndef IMAGE_BITMAP
#define IMAGE_BITMAP 0
#endif
#ifndef IMAGE_ICON
#define IMAGE_ICON 1
#endif

// ---- Button ----
#define BS_PUSHBUTTON 0x00000000
#define BS_DEFPUSHBUTTON 0x00000001
#define BS_CHECKBOX 0x00000002
#define BS_AUTOCHECKBOX 0x00000003
#define BS_TYPEMASK 0x0000000F

#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BM_GETSTATE 0x00F2
#define BM_SETSTATE 0x00F3
#define BM_CLICK 0x00F5
#define BST_UNCHECKED 0
#define BST_CHECKED 1
#define BST_PUSHED 4

// ---- Edit ----
#define ES_LEFT 0x0000
#define ES_CENTER 0x0001
#define ES_RIGHT 0x0002
#define ES_AUTOHSCROLL 0x0080
#define ES_READONLY 0x0800
#define ES_NUMBER 0x2000

#define EM_GETSEL 0x00B0
#define EM_SETSEL 0x00B1
#define EM_GETLIMITTEXT 0x00D5
#define EM_LIMITTEXT 0x00C5
#define EM_SETLIMITTEXT EM_LIMITTEXT

// ---- Combo box ----
#define CBS_SIMPLE 0x0001
#define CBS_DROPDOWN 0x0002
#define CBS_DROPDOWNLIST 0x0003

#define CB_ERR (-1)
#define CB_ERRSPACE (-2)
#define CB_ADDSTRING 0x0143
#define CB_DELETESTRING 0x0144
#define CB_GETCOUNT 0x0146
#define CB_GETCURSEL 0x0147
#define CB_GETLBTEXT 0x0148
#define CB_GETLBTEXTLEN 0x0149
#define CB_INSERTSTRING 0x014A
#define CB_RESETCONTENT 0x014B
#define CB_SETCURSEL 0x014E
#define CB_SHOWDROPDOWN 0x014F
#define CB_GETDROPPEDSTATE 0x0157

// ---- List box ----
#define LBS_NOTIFY 0x0001

#define LB_ERR (-1)
#define LB_ERRSPACE (-2)
#define LB_ADDSTRING 0x0180
#define LB_INSERTSTRING 0x0181
#define LB_DELETESTRING 0x0182
#define LB_RESETCONTENT 0x0184
#define LB_SETCURSEL 0x0186
#define LB_GETCURSEL 0x0188
#define LB_GETTEXT 0x0189
#define LB_GETTEXTLEN 0x018A
#define LB_GETCOUNT 0x018B

// ---- List view ----
#define LVS_ICON 0x0000
#define LVS_REPORT 0x0001
#define LVS_SMALLICON 0x0002
#define LVS_LIST 0x0003
#define LVS_TYPEMASK 0x0003
#define LVS_SINGLESEL 0x0004
#define LVS_SHOWSELALWAYS 0x0008
#define LVS_NOCOLUMNHEADER 0x4000

#define LVS_EX_GRIDLINES 0x00000001
#define LVS_EX_CHECKBOXES 0x00000004
#define LVS_EX_FULLROWSELECT 0x00000020

#define LVM_FIRST 0x1000
#define LVM_GETITEMCOUNT (LVM_FIRST + 4)
#define LVM_DELETEITEM (LVM_FIRST + 8)
#define LVM_DELETEALLITEMS (LVM_FIRST + 9)
#define LVM_ENSUREVISIBLE (LVM_FIRST + 19)
#define LVM_GETTOPINDEX (LVM_FIRST + 39)
#define LVM_GETCOUNTPERPAGE (LVM_FIRST + 40)
#define LVM_SETITEMSTATE (LVM_FIRST + 43)
#define LVM_GETITEMSTATE (LVM_FIRST + 44)
#define LVM_SETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 54)
#define LVM_GETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 55)
#define LVM_GETITEMW (LVM_FIRST + 75)
#define LVM_SETITEMW (LVM_FIRST + 76)
#define LVM_INSERTITEMW (LVM_FIRST + 77)
#define LVM_INSERTCOLUMNW (LVM_FIRST + 97)
#define LVM_GETITEMTEXTW (LVM_FIRST + 115)
#define LVM_SETITEMTEXTW (LVM_FIRST + 116)

#define LVIF_TEXT 0x0001
#define LVIF_IMAGE 0x0002
#define LVIF_PARAM 0x0004
#define LVIF_STATE 0x0008

#define LVIS_FOCUSED 0x0001
#define LVIS_SELECTED 0x0002
#define LVIS_STATEIMAGEMASK 0xF000
#define INDEXTOSTATEIMAGEMASK(i) ((UINT)(i) << 12)
#define STATEIMAGEMASKTOINDEX(s) (((UINT)(s)&LVIS_STATEIMAGEMASK) >> 12)

#define LVCF_FMT 0x0001
#define LVCF_WIDTH 0x0002
#define LVCF_TEXT 0x0004
#define LVCF_SUBITEM 0x0008
#define LVCFMT_LEFT 0x0000
#define LVCFMT_RIGHT 0x0001
#define LVCFMT_CENTER 0x0002

typedef struct {
    UINT mask;      // LVIF_*: which fields are valid
    int iItem;      // item index
    int iSubItem;   // column; only 0 is kept
    UINT state;     // LVIS_* bits and the state image in bits 12..15
    UINT stateMask; // which state bits to set or get
    LPWSTR pszText; // text to set, or buffer to fill
    int cchTextMax; // buffer size in units, terminator included
    int iImage;     // image index (not drawn)
    LPARAM lParam;  // the item's own value
    int iIndent;    // not used
} LVITEMW, *LPLVITEMW;
typedef LVITEMW LVITEM;

typedef struct {
    UINT mask;      // LVCF_*: which fields are valid
    int fmt;        // LVCFMT_*
    int cx;         // width in pixels
    LPWSTR pszText; // header text (no header is drawn with LVS_NOCOLUMNHEADER)
    int cchTextMax; // buffer size for reads
    int iSubItem;   // subitem shown in the column
    int iImage;     // not used
    int iOrder;     // not used
} LVCOLUMNW, *LPLVCOLUMNW;
typedef LVCOLUMNW LVCOLUMN;
