// The window manager: window classes and windows, messages and the message queue,
// painting, timers, scroll bars, message boxes, screen metrics and rectangle helpers.
// Sections follow that order; values are the platform's own.
#pragma once

#include "plat_types.h"

// ---- Messages -------------------------------------------------------------------
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETREDRAW 0x000B
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_SETTINGCHANGE 0x001A
#define WM_WININICHANGE WM_SETTINGCHANGE
#define WM_CANCELMODE 0x001F
#ifndef WM_NEXTDLGCTL
#define WM_NEXTDLGCTL 0x0028
#endif
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_NOTIFY 0x004E
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#ifndef WM_GETDLGCODE
#define WM_GETDLGCODE 0x0087
#endif
#define WM_KEYFIRST 0x0100
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_KEYLAST 0x0108
#ifndef WM_INITDIALOG
#define WM_INITDIALOG 0x0110
#endif
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
#define WM_CTLCOLOREDIT 0x0133
#define WM_CTLCOLORLISTBOX 0x0134
#define WM_CTLCOLORBTN 0x0135
#define WM_CTLCOLORDLG 0x0136
#ifndef WM_CTLCOLORSTATIC
#define WM_CTLCOLORSTATIC 0x0138
#endif
#define WM_MOUSEFIRST 0x0200
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_MOUSELAST 0x0209
// The wheel: HIWORD(wParam) the signed turn in WHEEL_DELTA steps (away from the
// user is positive), lParam the pointer in screen coordinates.
#define WM_MOUSEWHEEL 0x020A
#define WHEEL_DELTA 120
#define GET_WHEEL_DELTA_WPARAM(wParam) ((short)HIWORD(wParam))
#define WM_CAPTURECHANGED 0x0215
#define WM_USER 0x0400
#define WM_APP 0x8000

// WM_ACTIVATE's low word.
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2

// WM_SIZE's wParam.
#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2

// Mouse-message wParam bits.
#define MK_LBUTTON 0x0001

// ---- Virtual keys -------------------------------------------------------------------
// Navigation keys are the arrows; VK_RETURN is the action key; VK_F1 and VK_F2 are
// the left and right soft keys.
#define VK_LBUTTON 0x01
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_DELETE 0x2E
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_ACTION VK_RETURN
#define VK_TSOFT1 VK_F1
#define VK_TSOFT2 VK_F2

// ---- Window and class styles ----------------------------------------------------------
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_OVERLAPPEDWINDOW (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME)

#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_WINDOWEDGE 0x00000100L
#define WS_EX_CLIENTEDGE 0x00000200L
#define WS_EX_CONTROLPARENT 0x00010000L
#define WS_EX_NOACTIVATE 0x08000000L

#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define CS_PARENTDC 0x0080
#define CS_NOCLOSE 0x0200
#define CS_GLOBALCLASS 0x4000

// x or width of CreateWindowExW: the platform's choice (a top-level window fills
// the work area; a child window starts at 0, 0 with no size).
#define CW_USEDEFAULT ((int)0x80000000)

// ---- Window structures and procedures -------------------------------------------------
typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void(CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);

typedef struct tagWNDCLASSW {
    UINT style;            // CS_* bits
    WNDPROC lpfnWndProc;   // the class's window procedure
    int cbClsExtra;        // extra bytes per class (kept, not used)
    int cbWndExtra;        // extra bytes per window, reached with Get/SetWindowLongW
    HINSTANCE hInstance;   // the module that registers the class
    HICON hIcon;           // class icon
    HCURSOR hCursor;       // not used on the device
    HBRUSH hbrBackground;  // erases the background in DefWindowProcW's WM_ERASEBKGND
    LPCWSTR lpszMenuName;  // not used on the device
    LPCWSTR lpszClassName; // the class's name
} WNDCLASSW, *LPWNDCLASSW;
typedef WNDCLASSW WNDCLASS;

// lParam of WM_CREATE and WM_NCCREATE.
typedef struct tagCREATESTRUCTW {
    LPVOID lpCreateParams; // the creation data given to CreateWindowExW
    HINSTANCE hInstance;   // the instance given to CreateWindowExW
    HMENU hMenu;           // the menu, or a child window's id
    HWND hwndParent;       // parent (child windows) or owner
    int cy;                // size and position as the window is made
    int cx;
    int y;
    int x;
    LONG style;        // WS_* bits
    LPCWSTR lpszName;  // window text
    LPCWSTR lpszClass; // class name
    DWORD dwExStyle;   // WS_EX_* bits
} CREATESTRUCTW, *LPCREATESTRUCTW;
typedef CREATESTRUCTW CREATESTRUCT;

typedef struct tagMSG {
    HWND hwnd;    // the window the message is for (NULL for thread messages)
    UINT message; // WM_*
    WPARAM wParam;
    LPARAM lParam;
    DWORD time; // device milliseconds (GetTickCount) when it was queued
    POINT pt;   // screen position of the last tap
} MSG, *LPMSG, *PMSG;

typedef struct tagPAINTSTRUCT {
    HDC hdc;              // the paint context, clipped to rcPaint
    BOOL fErase;          // TRUE when WM_ERASEBKGND was not handled
    RECT rcPaint;         // the invalid part of the client area
    BOOL fRestore;        // reserved
    BOOL fIncUpdate;      // reserved
    BYTE rgbReserved[32]; // reserved
} PAINTSTRUCT, *LPPAINTSTRUCT;

// ---- Window classes and windows -------------------------------------------------------------
// Returns the class atom, or 0 (error 1410 when the name is taken for that instance).
ATOM WINAPI RegisterClassW(const WNDCLASSW* windowClass);
#define RegisterClass RegisterClassW
// Windows of the class that still exist keep working; new ones cannot be made.
BOOL WINAPI UnregisterClassW(LPCWSTR className, HINSTANCE instance);
#define UnregisterClass UnregisterClassW
BOOL WINAPI GetClassInfoW(HINSTANCE instance, LPCWSTR className, LPWNDCLASSW windowClass);
int WINAPI GetClassNameW(HWND window, LPWSTR buffer, int bufferSize);

// parent is the parent of a WS_CHILD window and the owner of a top-level one; menu
// is a child window's id. NULL when WM_CREATE answers -1.
HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                            int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
#define CreateWindowEx CreateWindowExW
#define CreateWindowW(cls, name, style, x, y, w, h, parent, menu, inst, param)                                         \
    CreateWindowExW(0, cls, name, style, x, y, w, h, parent, menu, inst, param)
#define CreateWindow CreateWindowW
// WM_DESTROY goes to the window, then to its children and to the windows it owns.
BOOL WINAPI DestroyWindow(HWND window);
LRESULT WINAPI DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
#define DefWindowProc DefWindowProcW
LRESULT WINAPI CallWindowProcW(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
#define CallWindowProc CallWindowProcW

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
// Returns whether the window was visible before.
BOOL WINAPI ShowWindow(HWND window, int command);
// Paints the window and its children at once if any part of them is invalid.
BOOL WINAPI UpdateWindow(HWND window);
BOOL WINAPI MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);

#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)
#define HWND_TOPMOST ((HWND)(intptr_t)-1)
#define HWND_NOTOPMOST ((HWND)(intptr_t)-2)
#define HWND_DESKTOP ((HWND)0)
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define SWP_NOOWNERZORDER 0x0200
BOOL WINAPI SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
BOOL WINAPI BringWindowToTop(HWND window);

// Client rectangles start at 0, 0; window rectangles are in screen coordinates.
BOOL WINAPI GetClientRect(HWND window, LPRECT rect);
BOOL WINAPI GetWindowRect(HWND window, LPRECT rect);
BOOL WINAPI ScreenToClient(HWND window, LPPOINT point);
BOOL WINAPI ClientToScreen(HWND window, LPPOINT point);
int WINAPI MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count);
HWND WINAPI WindowFromPoint(POINT point);
HWND WINAPI ChildWindowFromPoint(HWND parent, POINT point);

BOOL WINAPI SetWindowTextW(HWND window, LPCWSTR text);
#define SetWindowText SetWindowTextW
// Copies at most bufferSize - 1 units and a terminator; returns the units copied.
int WINAPI GetWindowTextW(HWND window, LPWSTR buffer, int bufferSize);
#define GetWindowText GetWindowTextW
int WINAPI GetWindowTextLengthW(HWND window);

#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5
HWND WINAPI GetParent(HWND window);
HWND WINAPI SetParent(HWND child, HWND newParent);
HWND WINAPI GetWindow(HWND window, UINT relation);
BOOL WINAPI IsChild(HWND parent, HWND window);
HWND WINAPI GetDesktopWindow(void);
BOOL WINAPI IsWindow(HWND window);
BOOL WINAPI IsWindowVisible(HWND window);
BOOL WINAPI IsWindowEnabled(HWND window);
// Returns whether the window was disabled before.
BOOL WINAPI EnableWindow(HWND window, BOOL enable);

// Keyboard focus: the window that receives WM_KEYDOWN and WM_CHAR.
HWND WINAPI SetFocus(HWND window);
HWND WINAPI GetFocus(void);
HWND WINAPI SetActiveWindow(HWND window);
HWND WINAPI GetActiveWindow(void);
HWND WINAPI GetForegroundWindow(void);
// Also for a window of another program on the same device; the lowest bit of the
// handle may be set (it asks to restore the window's owned windows too).
BOOL WINAPI SetForegroundWindow(HWND window);
// A top-level window by class and/or title (NULL matches any), in this program or
// another one on the same device.
HWND WINAPI FindWindowW(LPCWSTR className, LPCWSTR windowName);
#define FindWindow FindWindowW

// Mouse capture: all taps and moves go to the capturing window until it is released.
HWND WINAPI SetCapture(HWND window);
BOOL WINAPI ReleaseCapture(void);
HWND WINAPI GetCapture(void);
// Bit 0x8000 set while a key is held.
SHORT WINAPI GetKeyState(int key);
SHORT WINAPI GetAsyncKeyState(int key);

// Window values. Negative indexes are the GWL_* ones; 0 and up reach the extra
// values of the class (cbWndExtra), where dialogs keep DWL_MSGRESULT, DWL_DLGPROC and
// DWL_USER. Values are pointer-sized so that procedures and pointers fit.
#define GWL_WNDPROC (-4)
#define GWL_HINSTANCE (-6)
#define GWL_HWNDPARENT (-8)
#define GWL_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWL_USERDATA (-21)
#ifndef DWL_MSGRESULT
#define DWL_MSGRESULT 0
#define DWL_DLGPROC 4
#define DWL_USER 8
#endif
LONG_PTR WINAPI SetWindowLongW(HWND window, int index, LONG_PTR value);
LONG_PTR WINAPI GetWindowLongW(HWND window, int index);
#define SetWindowLong SetWindowLongW
#define GetWindowLong GetWindowLongW
#define SetWindowLongPtrW SetWindowLongW
#define GetWindowLongPtrW GetWindowLongW
#define GWLP_WNDPROC GWL_WNDPROC
#define GWLP_USERDATA GWL_USERDATA
#define GWLP_ID GWL_ID
// A child window's id.
int WINAPI GetDlgCtrlID(HWND window);

// ---- Messages and the queue ----------------------------------------------------------------
// Runs the window procedure at once, also from inside another handler.
LRESULT WINAPI SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
#define SendMessage SendMessageW
// Queues the message; it is dispatched after the current handler returns.
BOOL WINAPI PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
#define PostMessage PostMessageW
// 0 for WM_QUIT, -1 on a bad filter, otherwise non-zero. Sleeps until a message,
// a timer, a tap or a key arrives. window NULL and range 0, 0 take everything.
BOOL WINAPI GetMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax);
#define GetMessage GetMessageW
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
BOOL WINAPI PeekMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
#define PeekMessage PeekMessageW
BOOL WINAPI WaitMessage(void);
// Queues WM_CHAR for keys that give a character (letters, digits, space, VK_RETURN,
// VK_BACK, VK_TAB, VK_ESCAPE).
BOOL WINAPI TranslateMessage(const MSG* msg);
LRESULT WINAPI DispatchMessageW(const MSG* msg);
#define DispatchMessage DispatchMessageW
void WINAPI PostQuitMessage(int exitCode);
// Device milliseconds at which the message being handled was queued.
LONG WINAPI GetMessageTime(void);

// ---- Painting --------------------------------------------------------------------------------
// WM_PAINT comes only while part of a window is invalid, after every other message.
BOOL WINAPI InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL WINAPI ValidateRect(HWND window, const RECT* rect);
BOOL WINAPI GetUpdateRect(HWND window, LPRECT rect, BOOL erase);
// Sends WM_ERASEBKGND when erasing was asked for, and validates the invalid part.
HDC WINAPI BeginPaint(HWND window, LPPAINTSTRUCT paint);
BOOL WINAPI EndPaint(HWND window, const PAINTSTRUCT* paint);
// A context on the client area; GetDC(NULL) draws on the whole screen.
HDC WINAPI GetDC(HWND window);
// A context on the whole window, non-client area included.
HDC WINAPI GetWindowDC(HWND window);
int WINAPI ReleaseDC(HWND window, HDC dc);

// ---- Timers ------------------------------------------------------------------------------------
// WM_TIMER with the timer's id every `elapse` milliseconds of device time (or a call
// of `proc`). Setting an existing id of the window restarts it. Returns the id
// (a new one when window is NULL), 0 on failure.
UINT_PTR WINAPI SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc);
BOOL WINAPI KillTimer(HWND window, UINT_PTR id);

// ---- Scroll bars --------------------------------------------------------------------------------
// Requests in WM_VSCROLL's low word; SB_THUMBTRACK and SB_THUMBPOSITION carry the
// thumb's position in the high word.
#define SB_LINEUP 0
#define SB_LINEDOWN 1
#define SB_PAGEUP 2
#define SB_PAGEDOWN 3
#define SB_THUMBPOSITION 4
#define SB_THUMBTRACK 5
#define SB_TOP 6
#define SB_BOTTOM 7
#define SB_ENDSCROLL 8
#define SB_LINELEFT 0
#define SB_LINERIGHT 1
// Which bar.
#define SB_HORZ 0
#define SB_VERT 1
#define SB_CTL 2
#define SB_BOTH 3

#define SIF_RANGE 0x0001
#define SIF_PAGE 0x0002
#define SIF_POS 0x0004
#define SIF_DISABLENOSCROLL 0x0008
#define SIF_TRACKPOS 0x0010
#define SIF_ALL (SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS)

typedef struct tagSCROLLINFO {
    UINT cbSize; // sizeof(SCROLLINFO)
    UINT fMask;  // SIF_*: which fields to set or get
    int nMin;    // range
    int nMax;
    UINT nPage;    // page size; the bar shows while nMax - nMin + 1 > nPage
    int nPos;      // position, kept within nMin .. nMax - nPage + 1
    int nTrackPos; // the thumb's position during a drag
} SCROLLINFO, *LPSCROLLINFO;
typedef const SCROLLINFO* LPCSCROLLINFO;
static_assert(sizeof(SCROLLINFO) == 28, "SCROLLINFO is 28 bytes");

// The window's own bar (WS_VSCROLL) only: SB_VERT. Returns the new position.
int WINAPI SetScrollInfo(HWND window, int bar, LPCSCROLLINFO info, BOOL redraw);
BOOL WINAPI GetScrollInfo(HWND window, int bar, LPSCROLLINFO info);
// Returns the previous position.
int WINAPI SetScrollPos(HWND window, int bar, int pos, BOOL redraw);
int WINAPI GetScrollPos(HWND window, int bar);
BOOL WINAPI SetScrollRange(HWND window, int bar, int minPos, int maxPos, BOOL redraw);
BOOL WINAPI GetScrollRange(HWND window, int bar, int* minPos, int* maxPos);

// ---- Message boxes --------------------------------------------------------------------------------
#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_TYPEMASK 0x0000000FL
#define MB_ICONHAND 0x00000010L
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONASTERISK 0x00000040L
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_ICONMASK 0x000000F0L
#define MB_DEFBUTTON1 0x00000000L
#define MB_DEFBUTTON2 0x00000100L
#define MB_APPLMODAL 0x00000000L
#define MB_SETFOREGROUND 0x00010000L
#define MB_TOPMOST 0x00040000L
// Modal: the owner takes no input meanwhile, its messages and timers keep running.
// Answered by a tap on a button, or by keys: the left soft key (VK_F1) and the action
// key give the first button (OK / Yes), the right soft key (VK_F2) the second one
// (Cancel / No), VK_ESCAPE and a close the last one. Returns IDOK, IDCANCEL, IDYES or
// IDNO; 0 on failure.
int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
#define MessageBox MessageBoxW
BOOL WINAPI MessageBeep(UINT type);

// ---- Screen metrics and system parameters ------------------------------------------------------
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CYVTHUMB 9
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CYMENU 15
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
#define SM_CXEDGE 45
#define SM_CYEDGE 46
#define SM_CXSMICON 49
#define SM_CYSMICON 50
// Follows the screen's rotation.
int WINAPI GetSystemMetrics(int index);

#define SPI_SETWORKAREA 0x002F
#define SPI_GETWORKAREA 0x0030
#define SPIF_UPDATEINIFILE 0x0001
#define SPIF_SENDCHANGE 0x0002
// SPI_GETWORKAREA: the screen below the title strip, into the RECT at param.
BOOL WINAPI SystemParametersInfoW(UINT action, UINT uiParam, PVOID param, UINT winIni);
#define SystemParametersInfo SystemParametersInfoW

// ---- Rectangles --------------------------------------------------------------------------------
BOOL WINAPI SetRect(LPRECT rect, int left, int top, int right, int bottom);
BOOL WINAPI SetRectEmpty(LPRECT rect);
BOOL WINAPI CopyRect(LPRECT dest, const RECT* source);
BOOL WINAPI InflateRect(LPRECT rect, int dx, int dy);
BOOL WINAPI OffsetRect(LPRECT rect, int dx, int dy);
BOOL WINAPI IsRectEmpty(const RECT* rect);
BOOL WINAPI EqualRect(const RECT* a, const RECT* b);
BOOL WINAPI PtInRect(const RECT* rect, POINT point);
// FALSE (and an empty dest) when they do not meet.
BOOL WINAPI IntersectRect(LPRECT dest, const RECT* a, const RECT* b);
BOOL WINAPI UnionRect(LPRECT dest, const RECT* a, const RECT* b);
