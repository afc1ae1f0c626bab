// Window classes and windows: registration, creation and destruction, geometry and
// z-order, window values, focus, activation and capture, the default window
// procedure, and the rectangle helpers.
// Sections: handles and lookup, classes, geometry, creation and destruction,
// showing and moving, text and values, focus and activation, default procedure,
// rectangles.
#include "gui/user_private.h"
#include "core/core_internal.h"
#include "plat_core.h"
#include "plat_gdi.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

// ---- Handles and lookup ----------------------------------------------------------------
// A handle holds the process id in its upper half and an even sequence number in its
// lower half: handles are unique on the device and never have the lowest bit set.
static uintptr_t HandleBits(HWND window) { return (uintptr_t)window & ~(uintptr_t)1; }

// Process 0x1234 with sequence number 5 gives 0x000012340000000A. The shift by one keeps the
// lowest bit free, and the process half is what UserIsRemote compares.
static HWND NewHandle() {
    UserState& u = U();
    uintptr_t value = ((uintptr_t)(uint32_t)getpid() << 32) | ((uintptr_t)u.nextSeq++ << 1);
    return (HWND)value;
}

// Turns a handle into a live window of this process, or null. The lowest bit is ignored. Code that
// has sent a message must call this again before using its pointer, since the handler may have
// destroyed the window.
UserWindow* UserFind(HWND window) {
    if (!window) return nullptr;
    UserState& u = U();
    auto it = u.windows.find(HandleBits(window));
    if (it == u.windows.end() || it->second->destroyed) return nullptr;
    return it->second;
}

// Tells from the process half of the handle alone that another process made it. Whether that
// window still exists is a separate question, which IsWindow passes to UserRemoteIsWindow.
bool UserIsRemote(HWND window) {
    uintptr_t bits = HandleBits(window);
    return bits && (bits >> 32) != (uintptr_t)(uint32_t)getpid();
}

// Null goes in and comes out as null, so the result of UserFind can be passed straight in.
UserWindow* UserTopLevel(UserWindow* w) {
    while (w && w->parent) w = w->parent;
    return w;
}

// Calls the window's current procedure directly, without a queue. u.depth counts the procedures in
// progress. The call can run any program code, including the destruction of w, so callers keep the
// handle and look the window up again.
LRESULT UserCall(UserWindow* w, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!w || !w->proc) return 0;
    UserState& u = U();
    HWND handle = w->handle;
    WNDPROC proc = w->proc;
    ++u.depth;
    LRESULT result = proc(handle, message, wParam, lParam);
    --u.depth;
    return result;
}

static bool SameName(const std::u16string& a, LPCWSTR b) {
    size_t n = 0;
    while (b[n]) ++n;
    if (n != a.size()) return false;
    for (size_t i = 0; i < n; ++i) {
        char16_t x = a[i], y = b[i];
        // Folds ASCII letters alone: "Edit" equals "EDIT", while accented letters must match
        // exactly.
        if (x >= 'a' && x <= 'z') x -= 32;
        if (y >= 'a' && y <= 'z') y -= 32;
        if (x != y) return false;
    }
    return true;
}

// ---- Classes ------------------------------------------------------------------------------
static std::shared_ptr<UserClass> FindClass(LPCWSTR name, HINSTANCE instance, bool anyInstance) {
    if (!name) return nullptr;
    UserState& u = U();
    for (auto& c : u.classes) {
        // A name that is really a small integer is an atom and is compared by number; it must not
        // be read as a string.
        bool match = IS_INTRESOURCE(name) ? c->atom == (ATOM)(uintptr_t)name : SameName(c->name, name);
        // A null instance accepts a class of any instance. The class registered first wins.
        if (match && (anyInstance || c->wc.hInstance == instance || !instance)) return c;
    }
    return nullptr;
}

ATOM WINAPI RegisterClassW(const WNDCLASSW* windowClass) {
    // An atom cannot serve as the name of a new class, because the name is copied as a string
    // below.
    if (!windowClass || !windowClass->lpszClassName || IS_INTRESOURCE(windowClass->lpszClassName)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    UserState& u = U();
    // Name and instance together form the key, so two instances may each register the same name.
    for (auto& c : u.classes)
        if (SameName(c->name, windowClass->lpszClassName) && c->wc.hInstance == windowClass->hInstance) {
            SetLastError(ERROR_CLASS_ALREADY_EXISTS);
            return 0;
        }
    auto c = std::make_shared<UserClass>();
    c->name = windowClass->lpszClassName;
    c->wc = *windowClass;
    // The caller's name buffer may go away after this call, so the copy points at the string the
    // class owns. The menu name is dropped rather than kept as a pointer into the caller's memory.
    c->wc.lpszClassName = c->name.c_str();
    c->wc.lpszMenuName = nullptr;
    c->atom = u.nextAtom++;
    u.classes.push_back(c);
    return c->atom;
}

BOOL WINAPI UnregisterClassW(LPCWSTR className, HINSTANCE instance) {
    UserState& u = U();
    for (size_t i = 0; i < u.classes.size(); ++i) {
        auto& c = u.classes[i];
        bool match = IS_INTRESOURCE(className) ? c->atom == (ATOM)(uintptr_t)className
                                               : (className && SameName(c->name, className));
        if (match && (c->wc.hInstance == instance || !instance)) {
            // Windows of this class share ownership of it through cls, so they keep working. New
            // windows can no longer find it.
            u.classes.erase(u.classes.begin() + i);
            return TRUE;
        }
    }
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
}

BOOL WINAPI GetClassInfoW(HINSTANCE instance, LPCWSTR className, LPWNDCLASSW windowClass) {
    // The caller's own instance is preferred, and a class of any other instance is the fallback.
    // CreateWindowExW looks classes up in the same order.
    auto c = FindClass(className, instance, false);
    if (!c) c = FindClass(className, nullptr, true);
    if (!c || !windowClass) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    *windowClass = c->wc;
    return TRUE;
}

static int CopyOut(const std::u16string& text, LPWSTR buffer, int bufferSize) {
    if (!buffer || bufferSize <= 0) return 0;
    // Leaves room for the terminator and returns the length without it: "Window" into a buffer of
    // 5 gives "Wind" and 4.
    int n = (int)std::min<size_t>(text.size(), (size_t)bufferSize - 1);
    memcpy(buffer, text.data(), n * sizeof(WCHAR));
    buffer[n] = 0;
    return n;
}

int WINAPI GetClassNameW(HWND window, LPWSTR buffer, int bufferSize) {
    UserWindow* w = UserFind(window);
    if (!w) return 0;
    return CopyOut(w->cls->name, buffer, bufferSize);
}

// ---- Geometry -----------------------------------------------------------------------------
RECT UserInsets(const UserWindow* w) {
    RECT in = {0, 0, 0, 0};
    // WS_CAPTION consists of more than one bit, including the border bit, so all of them must be
    // set. A child with these bits gets no caption and falls through to the one-pixel border.
    if (!w->parent && (w->style & WS_CAPTION) == WS_CAPTION) {
        in.top = PlatCaptionHeight();
    } else if (w->style & (WS_BORDER | WS_DLGFRAME)) {
        in = {1, 1, 1, 1};
    }
    // Comes on top of the border: a bar of 16 beside a border of 1 makes the right inset 17. The
    // style alone reserves nothing while the bar is hidden.
    if ((w->style & WS_VSCROLL) && w->vscrollShown) in.right += PlatScrollBarWidth();
    return in;
}

// A top-level rect is in screen coordinates, a child's rect counts from its parent's client area.
// This and UserClientOrigin call each other up the chain: a window at (10, 20) with a caption of
// 30 and a child at (5, 5) give (15, 55).
POINT UserWindowOrigin(const UserWindow* w) {
    if (!w->parent) return {w->rect.left, w->rect.top};
    POINT p = UserClientOrigin(w->parent);
    return {p.x + w->rect.left, p.y + w->rect.top};
}

POINT UserClientOrigin(const UserWindow* w) {
    POINT p = UserWindowOrigin(w);
    RECT in = UserInsets(w);
    return {p.x + in.left, p.y + in.top};
}

int UserClientWidth(const UserWindow* w) {
    RECT in = UserInsets(w);
    // A window narrower than its insets has an empty client area, not a negative one.
    return std::max<int>(0, (w->rect.right - w->rect.left) - in.left - in.right);
}

int UserClientHeight(const UserWindow* w) {
    RECT in = UserInsets(w);
    return std::max<int>(0, (w->rect.bottom - w->rect.top) - in.top - in.bottom);
}

// The client area in screen coordinates, cut down to that of each ancestor. Siblings lying over it
// are not taken off, and it becomes all zeros when nothing is left.
RECT UserVisibleClient(const UserWindow* w) {
    POINT o = UserClientOrigin(w);
    RECT r = {o.x, o.y, o.x + UserClientWidth(w), o.y + UserClientHeight(w)};
    for (const UserWindow* p = w->parent; p; p = p->parent) {
        POINT po = UserClientOrigin(p);
        RECT pr = {po.x, po.y, po.x + UserClientWidth(p), po.y + UserClientHeight(p)};
        IntersectRect(&r, &r, &pr);
    }
    return r;
}

// A disabled ancestor disables everything inside it, while IsWindowEnabled looks at the window's
// own flag alone.
bool UserEnabledChain(const UserWindow* w) {
    for (; w; w = w->parent)
        if (w->style & WS_DISABLED) return false;
    return true;
}

bool UserShownChain(const UserWindow* w) {
    for (; w; w = w->parent)
        if (!w->visible) return false;
    return true;
}

UserWindow::~UserWindow() { free(surface.pixels); }

// Pages from calloc come zeroed from the kernel and cost nothing until drawn on;
// a window whose size changes before its first paint never fills one in vain.
PlatSurface* UserSurface(UserWindow* top) {
    // An empty window still gets one pixel, so the allocation is never for zero bytes.
    int width = std::max<int>(1, top->rect.right - top->rect.left);
    int height = std::max<int>(1, top->rect.bottom - top->rect.top);
    PlatSurface& s = top->surface;
    // The same size keeps the surface with its pixels. Any other size drops the drawing, so the
    // window has to be painted anew.
    if (s.pixels && s.width == width && s.height == height) return &s;
    free(s.pixels);
    s = {width, height, (uint32_t*)calloc((size_t)width * height, sizeof(uint32_t))};
    // After a failed allocation the size is zero too, so the next call does not take the surface
    // for a fitting one and tries again.
    if (!s.pixels) s = {0, 0, nullptr};
    return &s;
}

// Call this after the new rect or bar state is stored, since the client size in WM_SIZE is
// computed here. The handler may destroy w, so callers must look it up again.
void UserSizeChanged(UserWindow* w) {
    w->ncDirty = true;
    UserInvalidateAll(w, true);
    UserCall(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(UserClientWidth(w), UserClientHeight(w)));
    U().screenDirty = true;
}

BOOL WINAPI GetClientRect(HWND window, LPRECT rect) {
    UserWindow* w = UserFind(window);
    if (!w || !rect) return FALSE;
    *rect = {0, 0, UserClientWidth(w), UserClientHeight(w)};
    return TRUE;
}

BOOL WINAPI GetWindowRect(HWND window, LPRECT rect) {
    UserWindow* w = UserFind(window);
    if (!w || !rect) return FALSE;
    POINT o = UserWindowOrigin(w);
    *rect = {o.x, o.y, o.x + (w->rect.right - w->rect.left), o.y + (w->rect.bottom - w->rect.top)};
    return TRUE;
}

BOOL WINAPI ScreenToClient(HWND window, LPPOINT point) {
    UserWindow* w = UserFind(window);
    if (!w || !point) return FALSE;
    POINT o = UserClientOrigin(w);
    point->x -= o.x;
    point->y -= o.y;
    return TRUE;
}

BOOL WINAPI ClientToScreen(HWND window, LPPOINT point) {
    UserWindow* w = UserFind(window);
    if (!w || !point) return FALSE;
    POINT o = UserClientOrigin(w);
    point->x += o.x;
    point->y += o.y;
    return TRUE;
}

// A handle that is null or unknown counts as the screen, with its origin at (0, 0). From a client
// origin of (100, 50) to one of (30, 20) each point moves by (70, 30), and that shift is also
// returned, packed into 16-bit halves.
int WINAPI MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
    POINT a = {0, 0}, b = {0, 0};
    if (UserWindow* f = UserFind(from)) a = UserClientOrigin(f);
    if (UserWindow* t = UserFind(to)) b = UserClientOrigin(t);
    for (UINT i = 0; i < count; ++i) {
        points[i].x += a.x - b.x;
        points[i].y += a.y - b.y;
    }
    return MAKELONG(a.x - b.x, a.y - b.y);
}

// Compares with the whole window rect in screen coordinates, caption, border and scroll bar
// included. The right and bottom edges lie outside.
static bool ContainsScreen(const UserWindow* w, POINT p) {
    POINT o = UserWindowOrigin(w);
    return p.x >= o.x && p.y >= o.y && p.x < o.x + (w->rect.right - w->rect.left) &&
           p.y < o.y + (w->rect.bottom - w->rect.top);
}

// The deepest visible child of w under p (w itself when none).
static UserWindow* DeepestChild(UserWindow* w, POINT p) {
    for (;;) {
        UserWindow* next = nullptr;
        RECT vc = UserVisibleClient(w);
        // A point on the caption, border or scroll bar, or where an ancestor cuts w off, belongs
        // to w and not to a child underneath.
        if (!PtInRect(&vc, p)) return w;
        // Lists run from front to back, so the first hit is the one the user sees.
        for (UserWindow* c : w->children)
            if (c->visible && ContainsScreen(c, p)) {
                next = c;
                break;
            }
        if (!next) return w;
        w = next;
    }
}

HWND WINAPI WindowFromPoint(POINT point) {
    UserState& u = U();
    UserWindow* bar = UserCurrentBar();
    for (UserWindow* t : u.topLevels) {
        // Menu bars other than the current one are passed over even if they are marked visible.
        if (!t->visible || (t->kind == USER_KIND_MENUBAR && t != bar)) continue;
        if (ContainsScreen(t, point)) return DeepestChild(t, point)->handle;
    }
    return nullptr;
}

// The point is in the parent's client coordinates. Direct children alone are tested, hidden ones
// included, unlike WindowFromPoint. Without a hit the parent itself is returned inside its client
// area and null outside.
HWND WINAPI ChildWindowFromPoint(HWND parent, POINT point) {
    UserWindow* w = UserFind(parent);
    if (!w) return nullptr;
    POINT o = UserClientOrigin(w);
    POINT s = {point.x + o.x, point.y + o.y};
    for (UserWindow* c : w->children)
        if (ContainsScreen(c, s)) return c->handle;
    RECT client = {0, 0, UserClientWidth(w), UserClientHeight(w)};
    return PtInRect(&client, point) ? parent : nullptr;
}

// ---- Creation and destruction ----------------------------------------------------------------
static void InsertTopLevel(UserWindow* w) {
    UserState& u = U();
    size_t at = 0;
    // Topmost windows form the head of the list. Any other window goes in just behind them, so
    // raising it cannot cover them.
    if (!(w->exStyle & WS_EX_TOPMOST))
        while (at < u.topLevels.size() && (u.topLevels[at]->exStyle & WS_EX_TOPMOST)) ++at;
    u.topLevels.insert(u.topLevels.begin() + at, w);
}

// Takes w out of its sibling list and leaves w->parent alone, so callers can still tell which list
// to put it back into. A window that is not in the list does no harm.
static void Unlink(UserWindow* w) {
    UserState& u = U();
    std::vector<UserWindow*>& list = w->parent ? w->parent->children : u.topLevels;
    list.erase(std::remove(list.begin(), list.end(), w), list.end());
}

HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                            int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    UserInit();
    UserState& u = U();
    std::shared_ptr<UserClass> cls = FindClass(className, instance, false);
    if (!cls) cls = FindClass(className, nullptr, true);
    if (!cls) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    UserWindow* parentWindow = nullptr;
    // A child needs a live parent in this process. For other windows the parent argument merely
    // names the owner and may be null.
    if (style & WS_CHILD) {
        parentWindow = UserFind(parent);
        if (!parentWindow) {
            SetLastError(ERROR_TLW_WITH_WSCHILD);
            return nullptr;
        }
    }
    auto* w = new UserWindow();
    w->handle = NewHandle();
    w->cls = cls;
    w->proc = cls->wc.lpfnWndProc;
    // The window stays hidden while its creation messages run. ShowWindow at the end then sees a
    // real change and sends WM_SHOWWINDOW.
    w->style = style & ~WS_VISIBLE;
    w->exStyle = exStyle;
    w->instance = instance;
    w->text = windowName ? std::u16string(windowName) : std::u16string();
    w->vscroll = {sizeof(SCROLLINFO), 0, 0, 0, 0, 0, 0};
    if (parentWindow) {
        w->parent = parentWindow;
        // For a child the menu argument carries its control id, which GetDlgCtrlID returns.
        w->id = (LONG_PTR)(uintptr_t)menu;
        if (x == CW_USEDEFAULT) x = y = 0;
        if (width == CW_USEDEFAULT) width = height = 0;
    } else {
        // Owners are top-level windows, so a child given as parent is replaced by the window it
        // sits in.
        UserWindow* ownerWindow = UserTopLevel(UserFind(parent));
        w->owner = ownerWindow ? ownerWindow->handle : nullptr;
        RECT work = PlatWorkArea();
        // A default x makes y default as well, whatever y was given; width and height are paired
        // the same way below.
        if (x == CW_USEDEFAULT) {
            x = work.left;
            y = work.top;
        }
        if (width == CW_USEDEFAULT) {
            width = work.right - work.left;
            height = work.bottom - work.top;
        }
    }
    // Negative sizes become zero, so right and bottom are never less than left and top.
    w->rect = {x, y, x + std::max(0, width), y + std::max(0, height)};
    // Registered and linked before the first message, because the handlers of WM_NCCREATE and
    // WM_CREATE already use the handle.
    u.windows[HandleBits(w->handle)] = w;
    if (parentWindow)
        parentWindow->children.push_back(w);
    else
        InsertTopLevel(w);

    HWND handle = w->handle;
    // The fields follow the order of CREATESTRUCTW, with height before width and y before x.
    // Defaults are resolved by now, and the style still has the WS_VISIBLE bit the caller passed.
    CREATESTRUCTW cs = {param, instance, menu,        parent,     height,    width,
                        y,     x,        (LONG)style, windowName, className, exStyle};
    // Zero from WM_NCCREATE or -1 from WM_CREATE refuses the window. A handler may also have
    // destroyed it itself, in which case DestroyWindow finds nothing more to do.
    if (!UserCall(w, WM_NCCREATE, 0, (LPARAM)&cs) || !UserFind(handle)) {
        DestroyWindow(handle);
        return nullptr;
    }
    if (UserCall(w, WM_CREATE, 0, (LPARAM)&cs) == -1 || !UserFind(handle)) {
        DestroyWindow(handle);
        return nullptr;
    }
    UserCall(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(UserClientWidth(w), UserClientHeight(w)));
    UserCall(w, WM_MOVE, 0, MAKELPARAM(w->rect.left, w->rect.top));
    if (!UserFind(handle)) return nullptr;
    // Goes by the caller's style, because the copy in the window had the bit removed.
    if (style & WS_VISIBLE) ShowWindow(handle, SW_SHOW);
    u.registryDirty = true;
    return handle;
}

static void KillWindowTimers(HWND window) {
    UserState& u = U();
    u.timers.erase(
        std::remove_if(u.timers.begin(), u.timers.end(), [&](const UserTimer& t) { return t.window == window; }),
        u.timers.end());
}

// A window counts as within itself. A null or dead inner handle gives false.
static bool Within(HWND inner, const UserWindow* outer) {
    for (UserWindow* w = UserFind(inner); w; w = w->parent)
        if (w == outer) return true;
    return false;
}

// The front-most visible program window that can take over from `leaving`.
static UserWindow* NextActive(const UserWindow* leaving) {
    UserState& u = U();
    // The owner comes first, so closing a dialog returns to the window that opened it even when
    // another window lies in front.
    if (UserWindow* o = UserFind(leaving->owner))
        if (o->visible && o != leaving) return o;
    for (UserWindow* t : u.topLevels)
        if (t != leaving && t->visible && !t->dying && (t->kind == USER_KIND_NORMAL || t->kind == USER_KIND_MSGBOX))
            return t;
    return nullptr;
}

// Sends WM_DESTROY to w and then to its children, and unlinks them all.
static void DestroyTree(UserWindow* w) {
    UserState& u = U();
    // Set before WM_DESTROY, so a handler that calls DestroyWindow on the same window is refused
    // instead of starting over.
    w->dying = true;
    HWND handle = w->handle;
    UserCall(w, WM_DESTROY, 0, 0);
    // A copy, because the handlers may change the child list during the loop. A child that is
    // already being destroyed further up the stack is skipped.
    std::vector<UserWindow*> kids = w->children;
    for (UserWindow* c : kids)
        if (!c->dying) DestroyTree(c);
    // Comes after the children are gone, so this is the last message sent here to a window and its
    // procedure may release its data.
    UserCall(w, WM_NCDESTROY, 0, 0);
    // From here on UserFind no longer returns the window. Timers, queued messages, focus and
    // capture are cleared next so that nothing refers to the dead handle.
    w->destroyed = true;
    KillWindowTimers(handle);
    UserDropWindowMessages(handle);
    if (u.focus == handle) u.focus = nullptr;
    if (u.capture == handle) u.capture = nullptr;
    u.windows.erase(HandleBits(handle));
    // The object is parked, not freed: DestroyWindow and procedures still on the stack hold
    // pointers to it.
    u.graveyard.push_back(w);
}

BOOL WINAPI DestroyWindow(HWND window) {
    UserWindow* w = UserFind(window);
    if (!w || w->dying) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    UserState& u = U();
    if (!w->parent) {
        // Owned windows (its bar, popups, boxes) go first.
        std::vector<UserWindow*> owned;
        // Collected first, because each destruction changes u.topLevels.
        for (UserWindow* t : u.topLevels)
            if (t->owner == window && t != w) owned.push_back(t);
        for (UserWindow* t : owned)
            if (UserFind(t->handle)) DestroyWindow(t->handle);
        // A handler of an owned window may have destroyed this one too. The goal is reached then,
        // so the call succeeds.
        if (!UserFind(window)) return TRUE;
    }
    // Both questions must be asked now, since DestroyTree clears the focus and removes the handles
    // they depend on.
    bool wasActive = u.active == window;
    bool hadFocus = Within(u.focus, w);
    UserWindow* parent = w->parent;
    w->visible = false;
    DestroyTree(w);
    Unlink(w);
    if (parent) {
        UserInvalidateAll(parent, true);
        if (hadFocus) u.focus = nullptr;
    } else if (wasActive) {
        // Cleared before the next window is activated, so that WM_ACTIVATE names no window as the
        // one it takes over from.
        u.active = nullptr;
        u.focus = nullptr;
        // Reading w is still possible here because the object is in the graveyard; NextActive
        // needs its owner.
        if (UserWindow* next = NextActive(w)) UserActivate(next);
    }
    u.screenDirty = true;
    u.registryDirty = true;
    return TRUE;
}

// ---- Showing and moving -------------------------------------------------------------------------
BOOL WINAPI ShowWindow(HWND window, int command) {
    UserWindow* w = UserFind(window);
    if (!w) return FALSE;
    UserState& u = U();
    BOOL was = w->visible;
    HWND handle = w->handle;
    // Minimising is merely reported through WM_SIZE. The window keeps its size, visibility and
    // place in the order.
    if (command == SW_MINIMIZE || command == SW_SHOWMINIMIZED || command == SW_SHOWMINNOACTIVE) {
        UserCall(w, WM_SIZE, SIZE_MINIMIZED, 0);
        return was;
    }
    if (command == SW_HIDE) {
        if (!w->visible) return was;
        // Flag and style bit change together and before the message, so a handler asking for
        // either sees the new state.
        w->visible = false;
        w->style &= ~WS_VISIBLE;
        UserCall(w, WM_SHOWWINDOW, FALSE, 0);
        if (!(w = UserFind(handle))) return was;
        if (w->parent) {
            UserInvalidateAll(w->parent, true);
            // Focus must not stay in a hidden child. It is dropped without WM_KILLFOCUS.
            if (Within(u.focus, w)) u.focus = nullptr;
        } else if (u.active == handle) {
            u.active = nullptr;
            if (UserWindow* next = NextActive(w)) UserActivate(next);
        }
    } else {
        if (!w->visible) {
            w->visible = true;
            w->style |= WS_VISIBLE;
            UserCall(w, WM_SHOWWINDOW, TRUE, 0);
            if (!(w = UserFind(handle))) return was;
            w->ncDirty = true;
            UserInvalidateAll(w, true);
        }
        // Outside the visibility test on purpose: showing a window that is already visible still
        // brings it forward and activates it, unless the command, its kind or its style forbids
        // that.
        bool activate = command != SW_SHOWNA && command != SW_SHOWNOACTIVATE &&
                        (w->kind == USER_KIND_NORMAL || w->kind == USER_KIND_MSGBOX) &&
                        !(w->exStyle & WS_EX_NOACTIVATE);
        if (!w->parent && activate) UserActivate(w);
    }
    u.screenDirty = true;
    u.registryDirty = true;
    return was;
}

void UserBringToTop(UserWindow* top) {
    UserState& u = U();
    Unlink(top);
    InsertTopLevel(top);
    // Owned windows stay in front of their owner.
    std::vector<UserWindow*> owned;
    // The menu bar is left where it is. The others are collected first because the loop below
    // reorders this list.
    for (UserWindow* t : u.topLevels)
        if (t->owner == top->handle && t->kind != USER_KIND_MENUBAR) owned.push_back(t);
    // Each insertion goes to the front, so working from back to front keeps their order: owned A
    // before B becomes B inserted, then A, giving A, B, owner.
    for (auto it = owned.rbegin(); it != owned.rend(); ++it) {
        Unlink(*it);
        InsertTopLevel(*it);
    }
    u.screenDirty = true;
    u.registryDirty = true;
}

BOOL WINAPI BringWindowToTop(HWND window) {
    // A child is accepted and stands for the top-level window it sits in.
    UserWindow* w = UserTopLevel(UserFind(window));
    if (!w) return FALSE;
    UserActivate(w);
    return TRUE;
}

BOOL WINAPI SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
    UserWindow* w = UserFind(window);
    if (!w) return FALSE;
    HWND handle = w->handle;
    RECT old = w->rect;
    RECT now = old;
    // A move shifts all four edges and keeps the size. It comes before the size step, which
    // measures from the new left and top.
    if (!(flags & SWP_NOMOVE)) {
        now.right = x + (old.right - old.left);
        now.bottom = y + (old.bottom - old.top);
        now.left = x;
        now.top = y;
    }
    if (!(flags & SWP_NOSIZE)) {
        now.right = now.left + std::max(0, width);
        now.bottom = now.top + std::max(0, height);
    }
    bool moved = now.left != old.left || now.top != old.top;
    bool sized = (now.right - now.left) != (old.right - old.left) || (now.bottom - now.top) != (old.bottom - old.top);
    // Stored before any message, so handlers that ask for the geometry get the new one.
    w->rect = now;
    if (flags & SWP_FRAMECHANGED) w->ncDirty = true;
    // A new size repaints the window even with SWP_NOREDRAW; the flag matters for a pure move.
    // WM_SIZE is sent before WM_MOVE, and either handler may destroy the window.
    if (sized) {
        UserSizeChanged(w);
        if (!(w = UserFind(handle))) return TRUE;
    } else if (moved && !(flags & SWP_NOREDRAW)) {
        w->ncDirty = true;
        UserInvalidateAll(w, true);
    }
    // The parent has to redraw the area the child has left.
    if ((moved || sized) && w->parent) UserInvalidateAll(w->parent, true);
    if (moved) {
        UserCall(w, WM_MOVE, 0, MAKELPARAM(now.left, now.top));
        if (!(w = UserFind(handle))) return TRUE;
    }
    if (!(flags & SWP_NOZORDER)) {
        std::vector<UserWindow*>& list = w->parent ? w->parent->children : U().topLevels;
        // The topmost bit must be right before the window is inserted, since InsertTopLevel picks
        // the place by it.
        if (insertAfter == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
        if (insertAfter == HWND_NOTOPMOST) w->exStyle &= ~WS_EX_TOPMOST;
        if (insertAfter == HWND_BOTTOM) {
            Unlink(w);
            list.push_back(w);
        } else if (UserWindow* after = UserFind(insertAfter)) {
            Unlink(w);
            // Searched after Unlink, because erasing from the vector invalidates earlier
            // iterators. The window lands directly behind `after`, or at the end if `after` is in
            // another list.
            auto it = std::find(list.begin(), list.end(), after);
            list.insert(it == list.end() ? list.end() : it + 1, w);
        } else if (!w->parent) {
            // No real window is named here, so a top-level window goes to the front.
            // SWP_NOACTIVATE raises it alone; otherwise a visible window is activated, which
            // raises it too, and a hidden one keeps its place.
            if (flags & SWP_NOACTIVATE)
                UserBringToTop(w);
            else if (w->visible)
                UserActivate(w);
        } else {
            Unlink(w);
            list.insert(list.begin(), w);
        }
        if (w->parent) UserInvalidateAll(w->parent, true);
    }
    // Passes the handle rather than w: ShowWindow looks the window up itself, and the first call
    // may end with it destroyed.
    if (flags & SWP_SHOWWINDOW) ShowWindow(handle, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (flags & SWP_HIDEWINDOW) ShowWindow(handle, SW_HIDE);
    U().screenDirty = true;
    return TRUE;
}

BOOL WINAPI MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
    return SetWindowPos(window, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// ---- Text and values --------------------------------------------------------------------------------
BOOL WINAPI SetWindowTextW(HWND window, LPCWSTR text) {
    UserWindow* w = UserFind(window);
    if (!w) return FALSE;
    // Text goes through messages so that a control's own procedure can store it its own way;
    // DefWindowProcW keeps it in w->text. Null is sent as an empty string.
    return (BOOL)UserCall(w, WM_SETTEXT, 0, (LPARAM)(text ? text : u""));
}

int WINAPI GetWindowTextW(HWND window, LPWSTR buffer, int bufferSize) {
    UserWindow* w = UserFind(window);
    if (!w || !buffer || bufferSize <= 0) return 0;
    // A procedure that does not answer WM_GETTEXT leaves the caller with an empty string instead
    // of old bytes.
    buffer[0] = 0;
    return (int)UserCall(w, WM_GETTEXT, (WPARAM)bufferSize, (LPARAM)buffer);
}

int WINAPI GetWindowTextLengthW(HWND window) {
    UserWindow* w = UserFind(window);
    return w ? (int)UserCall(w, WM_GETTEXTLENGTH, 0, 0) : 0;
}

HWND WINAPI GetParent(HWND window) {
    UserWindow* w = UserFind(window);
    if (!w) return nullptr;
    if (w->parent) return w->parent->handle;
    // A top-level window without WS_POPUP reports no parent even when it has an owner. GetWindow
    // with GW_OWNER returns the owner in both cases.
    return (w->style & WS_POPUP) ? w->owner : nullptr;
}

HWND WINAPI SetParent(HWND child, HWND newParent) {
    UserWindow* w = UserFind(child);
    UserWindow* p = UserFind(newParent);
    // Moves existing children alone; a top-level window cannot be turned into a child this way.
    if (!w || !p || !w->parent) return nullptr;
    HWND old = w->parent->handle;
    UserInvalidateAll(w->parent, true);
    Unlink(w);
    // The rect stays as it is and now counts from the new parent's client area, so the child may
    // land elsewhere on the screen. It is put in front of its new siblings.
    w->parent = p;
    p->children.insert(p->children.begin(), w);
    UserInvalidateAll(p, true);
    return old;
}

HWND WINAPI GetWindow(HWND window, UINT relation) {
    UserWindow* w = UserFind(window);
    if (!w) return nullptr;
    if (relation == GW_CHILD) return w->children.empty() ? nullptr : w->children.front()->handle;
    if (relation == GW_OWNER) return w->parent ? nullptr : w->owner;
    // Siblings run from front to back, so GW_HWNDNEXT is the window behind this one and
    // GW_HWNDPREV the one in front.
    std::vector<UserWindow*>& list = w->parent ? w->parent->children : U().topLevels;
    if (list.empty()) return nullptr;
    auto it = std::find(list.begin(), list.end(), w);
    switch (relation) {
    case GW_HWNDFIRST: return list.front()->handle;
    case GW_HWNDLAST: return list.back()->handle;
    case GW_HWNDNEXT: return (it != list.end() && it + 1 != list.end()) ? (*(it + 1))->handle : nullptr;
    case GW_HWNDPREV: return (it != list.end() && it != list.begin()) ? (*(it - 1))->handle : nullptr;
    default: return nullptr;
    }
}

BOOL WINAPI IsChild(HWND parent, HWND window) {
    UserWindow* p = UserFind(parent);
    UserWindow* w = UserFind(window);
    if (!p || !w) return FALSE;
    // Starts at the parent, so a window is not its own child. Deeper descendants count.
    for (w = w->parent; w; w = w->parent)
        if (w == p) return TRUE;
    return FALSE;
}

HWND WINAPI GetDesktopWindow(void) { return nullptr; }

BOOL WINAPI IsWindow(HWND window) {
    if (UserFind(window)) return TRUE;
    // A handle from another process is unknown to UserFind, so the question goes out through
    // UserRemoteIsWindow.
    return UserIsRemote(window) && UserRemoteIsWindow(window);
}

BOOL WINAPI IsWindowVisible(HWND window) {
    UserWindow* w = UserFind(window);
    // True when the window and all its ancestors are shown. Being covered or outside the screen
    // does not matter.
    return w && UserShownChain(w);
}

BOOL WINAPI IsWindowEnabled(HWND window) {
    UserWindow* w = UserFind(window);
    return w && !(w->style & WS_DISABLED);
}

BOOL WINAPI EnableWindow(HWND window, BOOL enable) {
    UserWindow* w = UserFind(window);
    if (!w) return FALSE;
    BOOL wasDisabled = (w->style & WS_DISABLED) != 0;
    // No change means no WM_ENABLE: enabling an enabled window compares 0 with 0 and returns at
    // once.
    if (wasDisabled == !enable) return wasDisabled;
    if (enable)
        w->style &= ~WS_DISABLED;
    else
        w->style |= WS_DISABLED;
    UserCall(w, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled;
}

LONG_PTR WINAPI SetWindowLongW(HWND window, int index, LONG_PTR value) {
    UserWindow* w = UserFind(window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    LONG_PTR old = 0;
    switch (index) {
    case GWL_WNDPROC:
        old = (LONG_PTR)w->proc;
        // Takes effect with the next UserCall. The old procedure is returned so that the new one
        // can pass messages on to it through CallWindowProcW.
        w->proc = (WNDPROC)value;
        break;
    case GWL_HINSTANCE:
        old = (LONG_PTR)w->instance;
        w->instance = (HINSTANCE)value;
        break;
    case GWL_HWNDPARENT:
        old = (LONG_PTR)w->owner;
        // This changes the owner of a top-level window. A child is left alone, and SetParent is
        // the way to move it.
        if (!w->parent) w->owner = (HWND)value;
        break;
    case GWL_ID:
        old = w->id;
        w->id = value;
        break;
    case GWL_USERDATA:
        old = w->userData;
        w->userData = value;
        break;
    case GWL_EXSTYLE:
        old = w->exStyle;
        w->exStyle = (DWORD)value;
        break;
    case GWL_STYLE:
        old = w->style;
        // The visible bit cannot be changed here; it is copied from w->visible so that the two
        // stay equal. ShowWindow is the way to change it.
        w->style = ((DWORD)value & ~WS_VISIBLE) | (w->visible ? WS_VISIBLE : 0);
        w->ncDirty = true;
        U().screenDirty = true;
        break;
    default:
        // An index must leave 4 bytes within cbWndExtra: with 8 extra bytes, 4 is the last valid
        // index.
        if (index < 0 || index + 4 > w->cls->wc.cbWndExtra) {
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
        }
        old = w->extra[index];
        // Values are kept by index in a map and not in one block of bytes, so what is stored at 0
        // does not run into what is stored at 4.
        w->extra[index] = value;
    }
    return old;
}

LONG_PTR WINAPI GetWindowLongW(HWND window, int index) {
    UserWindow* w = UserFind(window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    switch (index) {
    case GWL_WNDPROC: return (LONG_PTR)w->proc;
    case GWL_HINSTANCE: return (LONG_PTR)w->instance;
    case GWL_HWNDPARENT: return (LONG_PTR)(w->parent ? w->parent->handle : w->owner);
    case GWL_ID: return w->id;
    case GWL_USERDATA: return w->userData;
    case GWL_EXSTYLE: return w->exStyle;
    case GWL_STYLE: return w->style;
    default:
        if (index < 0 || index + 4 > w->cls->wc.cbWndExtra) {
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
        }
        // Uses find so that reading creates no entry. An index not yet written reads as 0.
        auto it = w->extra.find(index);
        return it == w->extra.end() ? 0 : it->second;
    }
}

int WINAPI GetDlgCtrlID(HWND window) {
    UserWindow* w = UserFind(window);
    return (w && w->parent) ? (int)w->id : 0;
}

// Runs the given procedure, not the window's current one, which lets a replacement procedure reach
// the one it replaced. The depth is counted as in UserCall.
LRESULT WINAPI CallWindowProcW(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!proc) return 0;
    UserState& u = U();
    ++u.depth;
    LRESULT r = proc(window, message, wParam, lParam);
    --u.depth;
    return r;
}

// ---- Focus and activation ------------------------------------------------------------------------------
UserWindow* UserFrontWindow() {
    // The active window wins even if another lies in front of it. With none visible, the
    // front-most normal window or message box stands in.
    UserWindow* a = UserFind(U().active);
    if (a && a->visible) return a;
    for (UserWindow* t : U().topLevels)
        if (t->visible && (t->kind == USER_KIND_NORMAL || t->kind == USER_KIND_MSGBOX)) return t;
    return nullptr;
}

// The window that takes over when a disabled owner is activated: its front-most
// enabled owned window (the modal one above it).
static UserWindow* LastActivePopup(UserWindow* top) {
    // Follows chains such as a box above a dialog above a window. The limit ends the loop if
    // owners form a circle, which GWL_HWNDPARENT makes possible.
    for (int guard = 0; guard < 16 && (top->style & WS_DISABLED); ++guard) {
        UserWindow* next = nullptr;
        for (UserWindow* t : U().topLevels)
            if (t->owner == top->handle && t->visible && !t->dying &&
                (t->kind == USER_KIND_NORMAL || t->kind == USER_KIND_MSGBOX)) {
                next = t;
                break;
            }
        if (!next) break;
        top = next;
    }
    return top;
}

void UserActivate(UserWindow* top) {
    UserState& u = U();
    if (!top || top->parent) return;
    // The window asked for is raised first even when it is disabled, so it comes forward together
    // with the dialog that blocks it. The dialog is then raised above it and becomes the active
    // one.
    UserBringToTop(top);
    top = LastActivePopup(top);
    HWND handle = top->handle;
    UserBringToTop(top);
    if (u.active != handle) {
        HWND old = u.active;
        // Set before the messages: the default answer to WM_ACTIVATE calls SetFocus, which would
        // activate the window again if it were not yet recorded as active.
        u.active = handle;
        if (UserWindow* o = UserFind(old)) UserCall(o, WM_ACTIVATE, WA_INACTIVE, (LPARAM)handle);
        // Looked up by handle, since the handler of the window losing activation may have
        // destroyed this one.
        if (UserWindow* t = UserFind(handle)) UserCall(t, WM_ACTIVATE, WA_ACTIVE, (LPARAM)old);
    }
    // Runs even when the window was already active, so activating it again still closes open
    // popups.
    UserClosePopups();
    UserSetDeviceFront(handle);
    u.screenDirty = true;
}

HWND WINAPI SetFocus(HWND window) {
    UserState& u = U();
    HWND old = u.focus;
    if (window == old) return old;
    UserWindow* w = nullptr;
    if (window) {
        w = UserFind(window);
        // An unknown handle leaves the focus where it is. Null is different: it takes the focus
        // away from everyone.
        if (!w) return nullptr;
        UserWindow* top = UserTopLevel(w);
        if (top->handle != u.active && top->visible &&
            (top->kind == USER_KIND_NORMAL || top->kind == USER_KIND_MSGBOX)) {
            // Focus belongs in the active window, so its top-level window is activated first.
            UserActivate(top);
            // The WM_ACTIVATE handlers may have set the focus themselves. If it is already here
            // the messages have gone out; if it is elsewhere, that window is the one to tell.
            if (u.focus == window) return old;
            old = u.focus;
        }
    }
    // Changed before either message, so GetFocus gives the new window in both handlers. The new
    // window is looked up again afterwards because the first handler may destroy it.
    u.focus = window;
    if (UserWindow* o = UserFind(old)) UserCall(o, WM_KILLFOCUS, (WPARAM)window, 0);
    if (UserWindow* n = UserFind(window)) UserCall(n, WM_SETFOCUS, (WPARAM)old, 0);
    return old;
}

// A handle whose window is gone reads as no focus. GetActiveWindow and GetCapture check in the
// same way.
HWND WINAPI GetFocus(void) { return UserFind(U().focus) ? U().focus : nullptr; }

HWND WINAPI SetActiveWindow(HWND window) {
    HWND old = U().active;
    UserWindow* w = UserTopLevel(UserFind(window));
    if (!w) return nullptr;
    UserActivate(w);
    return old;
}

HWND WINAPI GetActiveWindow(void) { return UserFind(U().active) ? U().active : nullptr; }

HWND WINAPI GetForegroundWindow(void) { return GetActiveWindow(); }

BOOL WINAPI SetForegroundWindow(HWND window) {
    // A handle with its lowest bit set is accepted and cleaned, also for the call to another
    // process.
    HWND handle = (HWND)HandleBits(window);
    if (UserWindow* w = UserTopLevel(UserFind(handle))) {
        UserActivate(w);
        if (U().display) U().display->raise();
        return TRUE;
    }
    if (UserIsRemote(handle)) return UserRemoteForeground(handle) ? TRUE : FALSE;
    return FALSE;
}

HWND WINAPI FindWindowW(LPCWSTR className, LPCWSTR windowName) {
    UserInit();
    for (UserWindow* t : U().topLevels) {
        if (t->kind != USER_KIND_NORMAL) continue;
        // Class names match without regard to ASCII case, or by atom. The title below must match
        // exactly.
        if (className && !(IS_INTRESOURCE(className) ? t->cls->atom == (ATOM)(uintptr_t)className
                                                     : SameName(t->cls->name, className)))
            continue;
        if (windowName && t->text != std::u16string(windowName)) continue;
        return t->handle;
    }
    // Atoms are handed out by this process's own counter, so they mean nothing in another process
    // and the remote search is skipped.
    if (className && IS_INTRESOURCE(className)) return nullptr;
    return UserFindRemoteWindow(className, windowName);
}

HWND WINAPI SetCapture(HWND window) {
    UserState& u = U();
    HWND old = u.capture;
    // An unknown handle ends the capture instead of storing it. The previous window is returned
    // but gets no message here.
    u.capture = UserFind(window) ? window : nullptr;
    u.captureImplicit = false;
    u.captureNonClient = false;
    return old;
}

BOOL WINAPI ReleaseCapture(void) {
    UserState& u = U();
    HWND old = u.capture;
    // Cleared before WM_CAPTURECHANGED, so the handler already sees the capture as gone and may
    // set a new one that then stays.
    u.capture = nullptr;
    u.captureImplicit = false;
    u.captureNonClient = false;
    if (UserWindow* o = UserFind(old)) UserCall(o, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND WINAPI GetCapture(void) { return UserFind(U().capture) ? U().capture : nullptr; }

// A held key sets the top bit, which makes the result negative. Codes outside 0 to 255 count as
// not pressed.
SHORT WINAPI GetKeyState(int key) { return (key >= 0 && key < 256 && U().keyDown[key]) ? (SHORT)0x8000 : 0; }
SHORT WINAPI GetAsyncKeyState(int key) { return GetKeyState(key); }

// ---- Default procedure --------------------------------------------------------------------------------------
LRESULT WINAPI DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    UserWindow* w = UserFind(window);
    if (!w) return 0;
    UserState& u = U();
    switch (message) {
    // Zero would make CreateWindowExW give the window up. WM_CREATE needs no case, because the 0
    // of the default branch already accepts it.
    case WM_NCCREATE: return TRUE;
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_SETTEXT: {
        LPCWSTR text = (LPCWSTR)lParam;
        w->text = text ? std::u16string(text) : std::u16string();
        // The title of a top-level window shows outside its client area and is marked for the
        // registry. A child's text is stored without asking for a repaint.
        if (!w->parent) {
            w->ncDirty = true;
            u.screenDirty = true;
            u.registryDirty = true;
        }
        return TRUE;
    }
    case WM_GETTEXT: return CopyOut(w->text, (LPWSTR)lParam, (int)wParam);
    case WM_GETTEXTLENGTH: return (LRESULT)w->text.size();
    case WM_ERASEBKGND: {
        HBRUSH brush = w->cls->wc.hbrBackground;
        // Without a class brush nothing is drawn, and 0 reports that the background was not
        // erased.
        if (!brush) return 0;
        RECT r = {0, 0, UserClientWidth(w), UserClientHeight(w)};
        FillRect((HDC)wParam, &r, brush);
        return 1;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // The pair marks the window as painted even though nothing is drawn, so that WM_PAINT does
        // not keep coming back.
        BeginPaint(window, &ps);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_ACTIVATE:
        // A focus already inside the window stays, so a handler that chose a child earlier is not
        // overruled.
        if (LOWORD(wParam) != WA_INACTIVE && !Within(u.focus, w)) SetFocus(window);
        return 0;
    case WM_MOUSEWHEEL:
        // A child that does not scroll passes the turn on; a window with a vertical
        // scroll bar scrolls by lines, three a notch.
        if (w->parent) return SendMessageW(w->parent->handle, message, wParam, lParam);
        if (w->style & WS_VSCROLL) {
            int delta = GET_WHEEL_DELTA_WPARAM(wParam);
            // With WHEEL_DELTA at 120, a turn of 120 gives 3 lines and -240 gives -6. A turn of 30
            // would round to 0, so the next line makes it one line in its direction.
            int lines = delta * 3 / WHEEL_DELTA;
            if (lines == 0 && delta != 0) lines = delta > 0 ? 1 : -1;
            // A positive turn scrolls up. Sending by handle keeps the loop valid if a handler
            // destroys the window halfway.
            for (int i = 0; i < (lines < 0 ? -lines : lines); ++i)
                SendMessageW(window, WM_VSCROLL, MAKEWPARAM(lines > 0 ? SB_LINEUP : SB_LINEDOWN, 0), 0);
        }
        return 0;
    case USER_NC_TAPDOWN:
    case USER_NC_TAPUP:
    // wParam holds the hit code and lParam the screen point, whose halves are read as signed so
    // that negative coordinates survive.
    case USER_NC_TAPMOVE: return UserScrollNonClient(w, message, wParam, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    default: return 0;
    }
}

// ---- Rectangles ----------------------------------------------------------------------------------------------
BOOL WINAPI SetRect(LPRECT rect, int left, int top, int right, int bottom) {
    if (!rect) return FALSE;
    *rect = {left, top, right, bottom};
    return TRUE;
}

BOOL WINAPI SetRectEmpty(LPRECT rect) { return SetRect(rect, 0, 0, 0, 0); }

BOOL WINAPI CopyRect(LPRECT dest, const RECT* source) {
    if (!dest || !source) return FALSE;
    *dest = *source;
    return TRUE;
}

// Moves each edge by dx or dy, so the width grows by twice dx. Negative values shrink it and can
// leave left beyond right, which IsRectEmpty reports as empty.
BOOL WINAPI InflateRect(LPRECT rect, int dx, int dy) {
    if (!rect) return FALSE;
    rect->left -= dx;
    rect->right += dx;
    rect->top -= dy;
    rect->bottom += dy;
    return TRUE;
}

BOOL WINAPI OffsetRect(LPRECT rect, int dx, int dy) {
    if (!rect) return FALSE;
    rect->left += dx;
    rect->right += dx;
    rect->top += dy;
    rect->bottom += dy;
    return TRUE;
}

// Null and rectangles with reversed edges count as empty.
BOOL WINAPI IsRectEmpty(const RECT* rect) { return !rect || rect->right <= rect->left || rect->bottom <= rect->top; }

BOOL WINAPI EqualRect(const RECT* a, const RECT* b) {
    return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

BOOL WINAPI PtInRect(const RECT* rect, POINT point) {
    // Left and top belong to the rectangle, right and bottom do not, so two rectangles side by
    // side share no point.
    return rect && point.x >= rect->left && point.x < rect->right && point.y >= rect->top && point.y < rect->bottom;
}

BOOL WINAPI IntersectRect(LPRECT dest, const RECT* a, const RECT* b) {
    if (!dest || !a || !b) return FALSE;
    // Built in a local first, so dest may be the same rectangle as a or b, as in
    // UserVisibleClient. Rectangles that merely touch have no overlap and give all zeros.
    RECT r = {std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
              std::min(a->bottom, b->bottom)};
    if (r.right <= r.left || r.bottom <= r.top) {
        *dest = {0, 0, 0, 0};
        return FALSE;
    }
    *dest = r;
    return TRUE;
}

BOOL WINAPI UnionRect(LPRECT dest, const RECT* a, const RECT* b) {
    if (!dest || !a || !b) return FALSE;
    // An empty rectangle adds nothing. Merging its numbers would stretch the result, for example
    // to (0, 0) for one that is all zeros.
    if (IsRectEmpty(a)) {
        *dest = IsRectEmpty(b) ? RECT{0, 0, 0, 0} : *b;
    } else if (IsRectEmpty(b)) {
        *dest = *a;
    } else {
        *dest = {std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                 std::max(a->bottom, b->bottom)};
    }
    return !IsRectEmpty(dest);
}
