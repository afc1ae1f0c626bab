// Inside the window manager only: the records of classes, windows, timers and the
// process's screen that the user_*.cpp files share, and the calls between them.
// Sections: records, window lookup and geometry, queue and input, painting,
// screen and devices, the soft-key bar and popup menus, test seams.
#pragma once

#include "display/display.h"
#include "gui/gdi_internal.h"
#include "gui/user_internal.h"
#include "plat_core.h"
#include "plat_shell.h"
#include "plat_user.h"

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

// ---- Records -------------------------------------------------------------------------
struct UserClass {
    std::u16string name; // class name as registered
    WNDCLASSW wc;        // as given (lpszClassName points into name)
    ATOM atom;           // its atom
};

// What the window manager itself makes; ordinary windows are USER_KIND_NORMAL.
enum UserWindowKind {
    USER_KIND_NORMAL = 0,
    USER_KIND_MENUBAR,   // soft-key bar at the bottom of the screen
    USER_KIND_POPUPMENU, // a popup menu opened from the bar
    USER_KIND_MSGBOX,    // a message box
};

struct UserWindow {
    HWND handle = nullptr;             // what the programs see
    std::shared_ptr<UserClass> cls;    // the class it was made with
    WNDPROC proc = nullptr;            // GWL_WNDPROC
    DWORD style = 0;                   // GWL_STYLE
    DWORD exStyle = 0;                 // GWL_EXSTYLE
    UserWindow* parent = nullptr;      // parent of a WS_CHILD window
    HWND owner = nullptr;              // owner of a top-level window
    std::vector<UserWindow*> children; // top of the z-order first (creation order)
    RECT rect = {};                    // window rectangle: parent's client coordinates, or screen
    std::u16string text;               // window text
    HINSTANCE instance = nullptr;      // GWL_HINSTANCE
    LONG_PTR id = 0;                   // GWL_ID of a child
    LONG_PTR userData = 0;             // GWL_USERDATA
    std::map<int, LONG_PTR> extra;     // values at indexes 0 .. cbWndExtra - 1
    bool visible = false;              // WS_VISIBLE
    bool dying = false;                // DestroyWindow has begun (WM_DESTROY still reaches it)
    bool destroyed = false;            // gone: its handle no longer works
    bool invalid = false;              // part of the client area awaits WM_PAINT
    RECT invalidRect = {};             // that part, client coordinates
    bool erase = false;                // WM_ERASEBKGND before the next paint
    bool ncDirty = true;               // the non-client area must be drawn again
    SCROLLINFO vscroll = {};           // WS_VSCROLL bar
    bool vscrollShown = false;         // range exceeds the page
    bool captionOk = false;            // "ok" in the caption strip
    bool fullScreen = false;           // kept at the work area
    int kind = USER_KIND_NORMAL;       // UserWindowKind
    PlatSurface surface = {};          // top-level only: what the window shows (UserSurface)
    ~UserWindow();
    void* kindData = nullptr; // bar or popup state (user_menubar.cpp)
};

struct UserTimer {
    HWND window;    // NULL for a thread timer
    UINT_PTR id;    // WM_TIMER's wParam
    UINT elapse;    // period in device milliseconds
    int64_t due;    // next firing, PlatDeviceTickMs
    TIMERPROC proc; // called instead of the window procedure, if given
    bool pending;   // a WM_TIMER for it is queued
};

struct UserModal {
    HWND window;    // the modal window
    bool ended;     // PlatEndModalLoop was called
    INT_PTR result; // its result
};

struct UserState {
    bool ready = false;                              // UserInit ran
    std::vector<std::shared_ptr<UserClass>> classes; // registered classes, oldest first
    ATOM nextAtom = 0xC000;                          // atom of the next class
    std::map<uintptr_t, UserWindow*> windows;        // live windows by handle
    std::vector<UserWindow*> topLevels;              // top of the z-order first
    std::vector<UserWindow*> graveyard;              // destroyed, freed when no handler runs
    uint32_t nextSeq = 1;                            // handle numbering
    std::deque<MSG> posted;                          // posted messages, in order
    std::deque<PlatInputEvent> input;                // taps and keys not yet routed
    std::vector<UserTimer> timers;                   // running timers
    UINT_PTR nextThreadTimer = 0x7F00;               // id of the next timer without a window
    std::vector<UserModal> modals;                   // innermost last
    int depth = 0;                                   // window procedures running
    bool quit = false;                               // WM_QUIT queued
    int quitCode = 0;                                // its wParam
    HWND focus = nullptr;                            // takes the keys
    HWND active = nullptr;                           // the front top-level window of this program
    HWND capture = nullptr;                          // takes taps and moves until released
    bool captureNonClient = false;                   // capture belongs to a non-client drag
    bool captureImplicit = false;                    // taken by the tap itself
    bool keyDown[256] = {};                          // GetKeyState
    POINT lastTap = {};                              // MSG.pt
    DWORD messageTime = 0;                           // GetMessageTime
    // Screen.
    int width = 480; // screen size in pixels
    int height = 640;
    int dpi = 192;                        // both directions
    PlatSurface screen = {};              // what the display shows (zeroed pages from calloc)
    const PlatDisplay* display = nullptr; // headless or desktop, chosen once
    bool screenDirty = true;              // the screen's pixels are to be composed again
    bool registryDirty = true;            // rewrite this process's window list
};

UserState& U();
// Sets up the screen, the display and the control socket once per process.
void UserInit();

// ---- Window lookup and geometry -------------------------------------------------------------
UserWindow* UserFind(HWND window);       // a live window of this process, or nullptr
UserWindow* UserTopLevel(UserWindow* w); // the top-level window holding w
bool UserIsRemote(HWND window);          // a handle of another process
LRESULT UserCall(UserWindow* w, UINT message, WPARAM wParam, LPARAM lParam);
// Non-client insets of a window (border, caption strip, scroll bar).
RECT UserInsets(const UserWindow* w);
// Screen position of a window's top-left corner, and of its client area.
POINT UserWindowOrigin(const UserWindow* w);
POINT UserClientOrigin(const UserWindow* w);
int UserClientWidth(const UserWindow* w);
int UserClientHeight(const UserWindow* w);
// Visible part of the client area, in screen coordinates (clipped by the parents).
RECT UserVisibleClient(const UserWindow* w);
bool UserEnabledChain(const UserWindow* w); // it and every parent enabled
bool UserShownChain(const UserWindow* w);   // it and every parent visible
// A top-level window's pixels, made (or remade at a new size) when first drawn on.
PlatSurface* UserSurface(UserWindow* top);
void UserActivate(UserWindow* top); // bring to the front and make active
void UserBringToTop(UserWindow* top);
UserWindow* UserFrontWindow();       // the active top-level program window
void UserSizeChanged(UserWindow* w); // after the non-client area changed

// ---- Queue and input -------------------------------------------------------------------------
// The one place where a loop takes its next message; wait = sleep until there is one.
bool UserFetch(MSG* msg, HWND window, UINT minMsg, UINT maxMsg, bool remove, bool wait);
void UserInjectInput(const PlatInputEvent& event);
void UserDropWindowMessages(HWND window);
// Answers `devicectl` requests that wait for the program to be idle.
void UserIdleTurn();

// ---- Painting ---------------------------------------------------------------------------------
void UserInvalidateAll(UserWindow* w, bool erase); // client area, children too
void UserPaintNonClient(UserWindow* w);
// After a window painted its client area: its children's frames lie under that paint.
void UserAfterPaint(HWND window);
bool UserPaintPending(UserWindow* w); // w or a child is invalid
void UserComposeScreen();
// Composes and presents the screen when something changed since it was last composed.
void UserUpdateScreen();
// The "ok" of a front window without a caption strip lies at the title strip's right end.
bool UserStripOk(const UserWindow* front);
RECT UserStripOkRect();
// A font for the window manager's own texts (caption, bar, menus, message boxes).
HFONT UserCreateFont(int heightAt96, int weight);
int UserScale(int value); // 96-DPI pixels to screen pixels (vertical)
// DefWindowProcW's handling of non-client taps (scroll bar, caption "ok").
#define USER_NC_TAPDOWN 0x00A1
#define USER_NC_TAPUP 0x00A2
#define USER_NC_TAPMOVE 0x00A0
#define USER_HT_CLIENT 1
#define USER_HT_CAPTION 2
#define USER_HT_VSCROLL 7
#define USER_HT_BORDER 18
int UserHitTest(UserWindow* w, POINT screenPoint);
LRESULT UserScrollNonClient(UserWindow* w, UINT message, WPARAM hit, POINT screenPoint);
LRESULT UserCaptionTap(UserWindow* w, UINT message, WPARAM hit, POINT screenPoint);
void UserPaintScrollBar(UserWindow* w, HDC windowDC);

// ---- Screen and device ------------------------------------------------------------------------
void UserReadScreenFile(int* width, int* height, int* dpi, bool* desktop);
void UserApplyScreen(int width, int height, int dpi); // rotation: resize and notify
void UserRotateDevice();                              // the rotate key: turn and tell everyone
void UserControlPoll();                               // serve the control socket without waiting
void UserControlFds(std::vector<int>* fds);           // every descriptor to wait on
void UserRegistryWrite();                             // this process's top-level windows
void UserShowIdentity();                              // the front window's title and icon to the display
void UserSetDeviceFront(HWND window);                 // the device's front window
HWND UserFindRemoteWindow(LPCWSTR className, LPCWSTR title);
HWND UserReadDeviceFront();
int UserRotateScreenFile();            // swaps width and height in the screen file
void UserRefitFullScreen(HWND window); // a full-screen window after its bar changed

// What the device's registry tells about the programs that have windows.
struct UserRegistryWindow {
    HWND handle;       // device-wide handle
    bool visible;      // shown
    std::string cls;   // class name, UTF-8
    std::string title; // window text, UTF-8
};
struct UserProcessInfo {
    int pid;                                 // the process
    std::string program;                     // PlatProgramName() of it
    std::vector<UserRegistryWindow> windows; // its top-level windows, front first
};
bool UserListProcesses(std::vector<UserProcessInfo>* out); // live processes only, by pid
// Sends one request to a process's control socket and waits for the answer:
// 0 answered (reply empty when the process ended first), -1 cannot reach, -2 timed out.
int UserControlRequest(int pid, const std::string& request, std::string* reply, int timeoutMs);
bool UserRemoteForeground(HWND window);
bool UserRemoteIsWindow(HWND window);

// ---- Soft-key bar and popup menus -----------------------------------------------------------
UserWindow* UserCurrentBar(); // the bar on screen now, if any
UserWindow* UserOpenPopup();  // an open popup menu, if any
void UserClosePopups();
void UserPlaceBars(); // after a rotation
// A bar with two plain soft keys that send WM_COMMAND ids to owner (id 0: no key).
HWND UserCreateSoftKeys(HWND owner, LPCWSTR leftText, UINT leftId, LPCWSTR rightText, UINT rightId);
void UserRegisterInternalClasses();

// ---- Test seams -----------------------------------------------------------------------------
// A message box's button (left to right) in screen coordinates.
bool UserMessageBoxButton(HWND box, int index, RECT* screen);
