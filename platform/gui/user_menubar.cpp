// The shell's soft-key menu bar and its popup menus. A bar is a top-level window
// of its owner at the bottom of the screen with two soft keys; the bar of the front
// window is the one on screen. A key sends WM_COMMAND to the owner or opens a popup
// menu of the bar's menu (RT_MENU), navigated by keys and taps.
// Sections: resources, the bar, popup menus, creation.
#include "gui/user_private.h"
#include "plat_gdi.h"

#include <algorithm>
#include <cstring>

// Turns menu and button resources, or texts handed over by the caller, into soft-key windows and
// the popups they open. Each window's state is a heap object that goes in as the creation
// parameter, hangs on kindData from WM_NCCREATE and is deleted in WM_DESTROY. Taps and F1 or F2
// end in PressButton, which posts the button's command or calls OpenPopup; a choice in the popup
// ends in Choose, which posts to the same owner. The open popup is tracked in three file-level
// variables that OpenPopup sets and UserClosePopups clears. UserRegisterInternalClasses has to run
// before a bar or popup can be created.
#define BAR_CLASS u"#softkeybar"
#define POPUP_CLASS u"#32768"
#define MF_POPUP_FLAG 0x0010
#define MF_END_FLAG 0x0080
#define MF_SEPARATOR_FLAG 0x0800
#define MF_GRAYED_FLAG 0x0001

// ---- Resources ------------------------------------------------------------------------------
struct MenuItem {
    std::u16string text;         // caption
    UINT id = 0;                 // command of a plain item
    bool separator = false;      // a line between items
    bool popup = false;          // holds items of its own
    bool grayed = false;         // shown, not chosen
    std::vector<MenuItem> items; // a popup's items
};

// When popup is set, PressButton uses popupIndex and ignores id. A button with neither a popup nor
// an id is drawn but does nothing when pressed.
struct BarButton {
    bool popup = false;  // opens a popup of the menu
    UINT id = 0;         // command sent to the owner
    int popupIndex = 0;  // which top-level popup of the menu
    std::u16string text; // caption
};

// Allocated by SHCreateMenuBar or UserCreateSoftKeys and handed to MakeBar. Once the window exists
// it owns the object, and BarProc deletes it in WM_DESTROY.
struct BarData {
    HWND owner = nullptr;       // gets the commands
    BarButton buttons[2];       // left, right
    int count = 0;              // buttons in use
    std::vector<MenuItem> menu; // the bar's menu, top-level items
    bool hasBackground = false; // SHCMBF_COLORBK
    COLORREF background = 0;
    int pressed = -1; // button under a tap in progress
};

// Reads the items of one level; false when the data runs out.
static bool ReadMenuLevel(const BYTE*& p, const BYTE* end, std::vector<MenuItem>* out) {
    // The cursor p is a reference shared with the nested calls, so after a submenu has been read
    // the parent level carries on right behind it.
    for (;;) {
        if (p + 2 > end) return false;
        WORD flags;
        // Copied out with memcpy because the resource bytes carry no promise of 16-bit alignment.
        memcpy(&flags, p, 2);
        p += 2;
        MenuItem item;
        item.popup = (flags & MF_POPUP_FLAG) != 0;
        item.grayed = (flags & MF_GRAYED_FLAG) != 0;
        // A popup entry has no id word: its caption follows the flags directly. With flags 0x0010
        // the next word is the first caption unit, with flags 0x0000 it is the command id.
        if (!item.popup) {
            if (p + 2 > end) return false;
            WORD id;
            memcpy(&id, p, 2);
            p += 2;
            item.id = id;
        }
        for (;;) {
            if (p + 2 > end) return false;
            WCHAR c;
            memcpy(&c, p, 2);
            p += 2;
            if (!c) break;
            item.text.push_back(c);
        }
        // Both spellings of a separator are accepted: the flag, or a plain item with id 0 and no
        // caption.
        item.separator = !item.popup && ((flags & MF_SEPARATOR_FLAG) || (item.id == 0 && item.text.empty()));
        if (item.popup && !ReadMenuLevel(p, end, &item.items)) return false;
        // An empty popup is written as one closing separator.
        if (!(item.separator && (flags & MF_END_FLAG) && out->empty())) out->push_back(item);
        // The end flag marks the last entry of its own level. For a closing popup, flags 0x0090,
        // the submenu has been read above by now, and its own end flag stopped just the inner
        // call.
        if (flags & MF_END_FLAG) return true;
    }
}

// Gives false for a missing resource, one under four bytes or one that breaks off early. In the
// last case out keeps the entries read before the break, so callers go by the return value.
static bool LoadMenuItems(HINSTANCE instance, UINT id, std::vector<MenuItem>* out) {
    HRSRC res = FindResourceW(instance, MAKEINTRESOURCEW(id), RT_MENU);
    if (!res) return false;
    const BYTE* data = (const BYTE*)LockResource(LoadResource(instance, res));
    DWORD size = SizeofResource(instance, res);
    if (!data || size < 4) return false;
    // Skips the four-byte header of the menu template; the items start behind it.
    const BYTE* p = data + 4;
    return ReadMenuLevel(p, data + size, out);
}

// Id 0 means no text. The buffer holds 79 units and the terminator, so longer strings are cut
// there; a missing string gives an empty one.
static std::u16string LoadText(HINSTANCE instance, UINT id) {
    if (!id) return std::u16string();
    WCHAR buf[80] = {};
    int n = LoadStringW(instance, id, buf, 80);
    return std::u16string(buf, n > 0 ? n : 0);
}

// Reads a bar resource made of 16-bit words: the menu id and the button count, then three words
// for each button, namely its kind, its command id or popup index, and the string id of its
// caption.
static bool LoadBar(HINSTANCE instance, UINT id, BarData* bar) {
    HRSRC res = FindResourceW(instance, MAKEINTRESOURCEW(id), RT_RCDATA);
    if (!res) return false;
    const BYTE* data = (const BYTE*)LockResource(LoadResource(instance, res));
    DWORD size = SizeofResource(instance, res);
    if (!data || size < 4) return false;
    WORD v[2];
    memcpy(v, data, 4);
    WORD menuId = v[0], count = v[1];
    // The size must cover all the declared buttons, even though at most two are read. Two buttons
    // need 4 + 2 * 6 = 16 bytes.
    if (size < 4u + count * 6u) return false;
    bool needsMenu = false;
    for (int i = 0; i < count && i < 2; ++i) {
        WORD b[3];
        memcpy(b, data + 4 + i * 6, 6);
        BarButton& button = bar->buttons[i];
        // Kind 1 opens a popup, and b[1] is then an index into the menu's top level. With other
        // kinds b[1] is the command id.
        button.popup = b[0] == 1;
        if (button.popup)
            button.popupIndex = b[1];
        else
            button.id = b[1];
        button.text = LoadText(instance, b[2]);
        needsMenu = needsMenu || button.popup;
    }
    bar->count = std::min<int>(count, 2);
    // A menu that fails to load is fatal only if some button opens a popup; a bar of plain
    // commands works without it.
    if (menuId && !LoadMenuItems(instance, menuId, &bar->menu) && needsMenu) return false;
    // OpenPopup indexes the menu without a check, so a popup button whose index is out of range or
    // names a plain item is refused here. This also catches a popup button on a bar whose menu id
    // is 0, since the menu is then empty.
    for (int i = 0; i < bar->count; ++i)
        if (bar->buttons[i].popup &&
            (bar->buttons[i].popupIndex >= (int)bar->menu.size() || !bar->menu[bar->buttons[i].popupIndex].popup))
            return false;
    return true;
}

// A bar from a plain menu: its first two top-level items become the keys.
static bool LoadBarFromMenu(HINSTANCE instance, UINT id, BarData* bar) {
    // Expects a fresh BarData, as count is raised from its initial 0. popupIndex is the item's own
    // position, so it needs no range check as in LoadBar.
    if (!LoadMenuItems(instance, id, &bar->menu)) return false;
    for (size_t i = 0; i < bar->menu.size() && bar->count < 2; ++i) {
        BarButton& button = bar->buttons[bar->count++];
        button.text = bar->menu[i].text;
        button.popup = bar->menu[i].popup;
        button.popupIndex = (int)i;
        button.id = bar->menu[i].id;
    }
    return true;
}

// ---- The bar -----------------------------------------------------------------------------------
static BarData* Bar(UserWindow* w) { return (w && w->kind == USER_KIND_MENUBAR) ? (BarData*)w->kindData : nullptr; }

// Matches a visible bar by its owner handle, so the bar of a window that is not in front is not
// returned. Gives nullptr when the front window has no bar on show.
UserWindow* UserCurrentBar() {
    UserWindow* front = UserFrontWindow();
    if (!front) return nullptr;
    for (UserWindow* t : U().topLevels)
        if (t->kind == USER_KIND_MENUBAR && t->visible && t->owner == front->handle) return t;
    return nullptr;
}

// Accepts a child window too, by going up to its top-level window. Unlike UserCurrentBar it also
// finds hidden bars, but it passes over those being destroyed.
HWND WINAPI SHFindMenuBar(HWND window) {
    UserWindow* w = UserTopLevel(UserFind(window));
    if (!w) return nullptr;
    for (UserWindow* t : U().topLevels)
        if (t->kind == USER_KIND_MENUBAR && t->owner == w->handle && !t->dying) return t->handle;
    return nullptr;
}

void UserPlaceBars() {
    UserState& u = U();
    int h = PlatMenuBarHeight();
    // Handles are collected first because SetWindowPos can run window procedures, which might
    // change topLevels in the middle of the walk.
    std::vector<HWND> bars;
    for (UserWindow* t : u.topLevels)
        if (t->kind == USER_KIND_MENUBAR) bars.push_back(t->handle);
    // Puts the bar flush with the bottom edge: on a screen 320 high, a bar of 26 starts at y 294.
    // Z order and activation stay as they are.
    for (HWND b : bars) SetWindowPos(b, nullptr, 0, u.height - h, u.width, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

// If the popup is destroyed by another route than UserClosePopups, PopupProc clears just this
// variable. PressButton and PaintBar therefore check for an open popup before they rely on
// popupBar and popupButton.
static HWND popupWindow = nullptr; // the one open popup menu
static HWND popupBar = nullptr;    // the bar it belongs to
static int popupButton = -1;       // and the key that opened it

static void OpenPopup(UserWindow* barWindow, int button);

// Works as a toggle: pressing the key whose popup is open closes it, while pressing the other key
// closes it and goes on to its own action. An index beyond the buttons in use is ignored, which
// covers a tap on the empty half of a one-button bar.
static void PressButton(UserWindow* w, int index) {
    BarData* bar = Bar(w);
    if (!bar || index < 0 || index >= bar->count) return;
    if (UserOpenPopup()) {
        // Has to be worked out before UserClosePopups, which resets both variables compared here.
        bool same = popupBar == w->handle && popupButton == index;
        UserClosePopups();
        if (same) return;
    }
    const BarButton& b = bar->buttons[index];
    // Commands are posted, not sent, so the owner handles them from its message loop after this
    // call has returned.
    if (b.popup)
        OpenPopup(w, index);
    else if (b.id)
        PostMessageW(bar->owner, WM_COMMAND, MAKEWPARAM(b.id, 0), 0);
}

static void FillColour(HDC dc, RECT r, COLORREF colour) {
    HBRUSH b = CreateSolidBrush(colour);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

static void PaintBar(UserWindow* w, HDC dc) {
    BarData* bar = Bar(w);
    RECT all = {0, 0, UserClientWidth(w), UserClientHeight(w)};
    COLORREF bg = bar->hasBackground ? bar->background : RGB(40, 44, 52);
    FillColour(dc, all, bg);
    // With an odd width the right key gets the extra pixel: at 241 the left key spans 0 to 120 and
    // the right one 120 to 241.
    int half = all.right / 2;
    HFONT font = UserCreateFont(12, FW_BOLD);
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    for (int i = 0; i < bar->count; ++i) {
        RECT r = {i == 0 ? 0 : half, 0, i == 0 ? half : all.right, all.bottom};
        // A key is lit while a tap holds it down and for as long as its popup is open.
        bool lit = bar->pressed == i || (popupBar == w->handle && popupButton == i && popupWindow);
        if (lit) FillColour(dc, r, RGB(0, 96, 200));
        SetTextColor(dc, RGB(255, 255, 255));
        DrawTextW(dc, bar->buttons[i].text.c_str(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    // Drawn after the keys, because a lit right key fills the column at half as well and would
    // cover the divider.
    RECT line = {half, UserScale(4), half + 1, all.bottom - UserScale(4)};
    FillColour(dc, line, RGB(120, 120, 130));
    // The old font goes back in first, since a font still selected into a device context must not
    // be deleted.
    SelectObject(dc, old);
    DeleteObject(font);
}

static LRESULT CALLBACK BarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    UserWindow* w = UserFind(window);
    switch (message) {
    // Bar() gives nullptr until kind is set here, and from then on returns the object that MakeBar
    // passed as the creation parameter.
    case WM_NCCREATE:
        w->kind = USER_KIND_MENUBAR;
        w->kindData = ((CREATESTRUCTW*)lParam)->lpCreateParams;
        return TRUE;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        PaintBar(w, dc);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_KEYDOWN:
        if (wParam == VK_F1) PressButton(w, 0);
        if (wParam == VK_F2) PressButton(w, 1);
        return 0;
    case WM_LBUTTONDOWN:
        if (BarData* bar = Bar(w)) {
            // Splits at the same half as PaintBar. The index may name a button that isn't in use;
            // PressButton sorts that out.
            bar->pressed = GET_X_LPARAM(lParam) < UserClientWidth(w) / 2 ? 0 : 1;
            InvalidateRect(window, nullptr, FALSE);
        }
        return 0;
    case WM_LBUTTONUP:
        if (BarData* bar = Bar(w)) {
            int at = GET_X_LPARAM(lParam) < UserClientWidth(w) / 2 ? 0 : 1;
            // Cleared before PressButton runs, so the highlight of the tap doesn't stay on. The
            // key acts if the release falls in the half where the tap began and within the bar's
            // height, so sliding off cancels it.
            int pressed = bar->pressed;
            bar->pressed = -1;
            InvalidateRect(window, nullptr, FALSE);
            bool inside = GET_Y_LPARAM(lParam) >= 0 && GET_Y_LPARAM(lParam) < UserClientHeight(w);
            if (pressed == at && inside) PressButton(w, at);
        }
        return 0;
    case WM_DESTROY: {
        // The popup goes first, as it belongs to this bar. The owner handle is then read before
        // the data is deleted, and kindData is cleared so that Bar() gives nullptr for later
        // messages.
        if (popupBar == window) UserClosePopups();
        BarData* bar = Bar(w);
        HWND owner = bar ? bar->owner : nullptr;
        delete bar;
        w->kindData = nullptr;
        // The owner may grow back over the bar's place, unless it goes too.
        if (UserWindow* o = UserFind(owner))
            if (!o->dying) UserRefitFullScreen(owner);
        U().screenDirty = true;
        return 0;
    }
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

// ---- Popup menus ---------------------------------------------------------------------------------
struct PopupData {
    HWND owner = nullptr;        // gets the command
    std::vector<MenuItem> items; // what it lists
    int selected = -1;           // highlighted item
};

static PopupData* Popup(UserWindow* w) {
    return (w && w->kind == USER_KIND_POPUPMENU) ? (PopupData*)w->kindData : nullptr;
}

// Looks the handle up each time, so a popup that is gone counts as none open.
UserWindow* UserOpenPopup() { return UserFind(popupWindow); }

// The variables are cleared before DestroyWindow, so code that runs during the destruction already
// sees no open popup. The bar is repainted afterwards to take the highlight off its key.
void UserClosePopups() {
    HWND p = popupWindow;
    HWND bar = popupBar;
    popupWindow = nullptr;
    popupBar = nullptr;
    popupButton = -1;
    if (UserFind(p)) DestroyWindow(p);
    if (UserFind(bar)) InvalidateRect(bar, nullptr, FALSE);
}

// OpenPopup, ItemAt and PaintPopup all add up rows with this height. If one of them used another,
// taps would land on the wrong item or rows would miss the window.
static int ItemHeight(const MenuItem& item) { return item.separator ? UserScale(7) : UserScale(24); }

// Rows start at 1, below the frame line. Unscaled, an item of 24 covers y 1 to 24 and a separator
// after it 25 to 31. Gives -1 for the frame and anything outside the rows.
static int ItemAt(UserWindow* w, int y) {
    PopupData* p = Popup(w);
    int top = 1;
    for (size_t i = 0; i < p->items.size(); ++i) {
        int h = ItemHeight(p->items[i]);
        if (y >= top && y < top + h) return (int)i;
        top += h;
    }
    return -1;
}

// Nested popups are listed but can't be chosen, so there is one level of popup on screen.
static bool Selectable(const MenuItem& item) { return !item.separator && !item.grayed && !item.popup; }

static void MoveSelection(UserWindow* w, int step) {
    PopupData* p = Popup(w);
    int n = (int)p->items.size();
    if (n == 0) return;
    int at = p->selected;
    for (int tries = 0; tries < n; ++tries) {
        // Wraps round at both ends, and with no selection starts from the edge. For five items,
        // step 1 gives (-1 + 1 + 5) % 5 = 0 and step -1 gives (0 - 1 + 5) % 5 = 4. After n tries
        // each item has been looked at, so a menu with nothing selectable leaves the selection
        // alone.
        at = ((at < 0 ? (step > 0 ? -1 : 0) : at) + step + n) % n;
        if (Selectable(p->items[at])) {
            p->selected = at;
            InvalidateRect(w->handle, nullptr, FALSE);
            return;
        }
    }
}

// An index of -1, from a tap beside the rows or Return with no selection, is ignored, and the
// popup stays open.
static void Choose(UserWindow* w, int index) {
    PopupData* p = Popup(w);
    if (index < 0 || index >= (int)p->items.size() || !Selectable(p->items[index])) return;
    // Owner and id are copied out because UserClosePopups destroys the window and with it the
    // PopupData that p points to.
    HWND owner = p->owner;
    UINT id = p->items[index].id;
    UserClosePopups();
    PostMessageW(owner, WM_COMMAND, MAKEWPARAM(id, 0), 0);
}

static void PaintPopup(UserWindow* w, HDC dc) {
    PopupData* p = Popup(w);
    int width = UserClientWidth(w);
    RECT all = {0, 0, width, UserClientHeight(w)};
    FillColour(dc, all, RGB(255, 255, 255));
    HBRUSH frame = CreateSolidBrush(RGB(0, 0, 0));
    FrameRect(dc, &all, frame);
    DeleteObject(frame);
    HFONT font = UserCreateFont(12, FW_NORMAL);
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    int top = 1;
    for (size_t i = 0; i < p->items.size(); ++i) {
        const MenuItem& item = p->items[i];
        int h = ItemHeight(item);
        RECT r = {1, top, width - 1, top + h};
        if (item.separator) {
            // A one-pixel line in the middle of the row: with top 25 and height 7 it lies at y 28.
            RECT line = {UserScale(4), top + h / 2, width - UserScale(4), top + h / 2 + 1};
            FillColour(dc, line, RGB(160, 160, 160));
        } else {
            bool lit = (int)i == p->selected;
            if (lit) FillColour(dc, r, RGB(0, 96, 200));
            SetTextColor(dc, item.grayed ? RGB(128, 128, 128) : lit ? RGB(255, 255, 255) : RGB(0, 0, 0));
            RECT t = r;
            t.left += UserScale(8);
            DrawTextW(dc, item.text.c_str(), -1, &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        }
        top += h;
    }
    SelectObject(dc, old);
    DeleteObject(font);
}

static LRESULT CALLBACK PopupProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    UserWindow* w = UserFind(window);
    switch (message) {
    case WM_NCCREATE:
        w->kind = USER_KIND_POPUPMENU;
        w->kindData = ((CREATESTRUCTW*)lParam)->lpCreateParams;
        return TRUE;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        PaintPopup(w, dc);
        EndPaint(window, &ps);
        return 0;
    }
    // RouteInput sends keys here and not to the bar while a popup is open, so F1 and F2 have to
    // close it from this side.
    case WM_KEYDOWN:
        if (wParam == VK_UP)
            MoveSelection(w, -1);
        else if (wParam == VK_DOWN)
            MoveSelection(w, 1);
        else if (wParam == VK_RETURN)
            Choose(w, Popup(w)->selected);
        else if (wParam == VK_F2 && popupButton == 1)
            UserClosePopups();
        else if (wParam == VK_F1 && popupButton == 0)
            UserClosePopups();
        else if (wParam == VK_ESCAPE || wParam == VK_F1 || wParam == VK_F2)
            UserClosePopups();
        return 0;
    case WM_LBUTTONDOWN:
    // The highlight follows the finger. Over separators, grayed items or the frame the last
    // selection stays.
    case WM_MOUSEMOVE: {
        int at = ItemAt(w, GET_Y_LPARAM(lParam));
        if (at >= 0 && Selectable(Popup(w)->items[at]) && at != Popup(w)->selected) {
            Popup(w)->selected = at;
            InvalidateRect(window, nullptr, FALSE);
        }
        return 0;
    }
    case WM_LBUTTONUP: {
        int x = GET_X_LPARAM(lParam);
        // ItemAt checks just the height, so the sideways check is made here; captured taps can end
        // outside the window.
        if (x >= 0 && x < UserClientWidth(w)) Choose(w, ItemAt(w, GET_Y_LPARAM(lParam)));
        return 0;
    }
    case WM_DESTROY:
        delete Popup(w);
        w->kindData = nullptr;
        // Already cleared when UserClosePopups started the destruction; needed when the window
        // goes by another route, such as with its owner.
        if (popupWindow == window) popupWindow = nullptr;
        U().screenDirty = true;
        return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

static void OpenPopup(UserWindow* barWindow, int button) {
    BarData* bar = Bar(barWindow);
    // The index needs no check: LoadBar refused bad ones, and LoadBarFromMenu takes it from the
    // item itself.
    const MenuItem& source = bar->menu[bar->buttons[button].popupIndex];
    auto* data = new PopupData();
    data->owner = bar->owner;
    // A copy, so the popup doesn't depend on the bar's own data while it is open.
    data->items = source.items;
    // Measure the widest caption.
    int width = UserScale(100);
    HDC dc = GetDC(nullptr);
    // Must be the font that PaintPopup uses, or the measured widths wouldn't fit the drawn
    // captions.
    HFONT font = UserCreateFont(12, FW_NORMAL);
    HGDIOBJ old = SelectObject(dc, font);
    // Two pixels for the top and bottom frame lines; a single item of 24 makes a window 26 high.
    int height = 2;
    for (const MenuItem& item : data->items) {
        SIZE size = {0, 0};
        if (!item.text.empty()) GetTextExtentPoint32W(dc, item.text.c_str(), (int)item.text.size(), &size);
        // The margin of 24 covers the inset of 8 at which PaintPopup starts the caption and leaves
        // 16 on the right, all scaled.
        width = std::max<int>(width, size.cx + UserScale(24));
        height += ItemHeight(item);
    }
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(nullptr, dc);
    UserState& u = U();
    width = std::min(width, u.width);
    // The popup lines up with the screen edge on its key's side.
    int x = button == 0 ? 0 : u.width - width;
    // Sits directly on top of the bar, 100 high above a bar at 294 giving y 194, but doesn't start
    // above the lower edge of the title strip. A menu too tall for that space extends down over
    // the bar.
    int y = std::max<int>(PlatTitleStripHeight(), barWindow->rect.top - height);
    HWND popup = CreateWindowExW(WS_EX_TOPMOST, POPUP_CLASS, nullptr, WS_POPUP, x, y, width, height, bar->owner,
                                 nullptr, nullptr, data);
    if (!popup) {
        delete data;
        return;
    }
    popupWindow = popup;
    popupBar = barWindow->handle;
    popupButton = button;
    // Starts on the first item that can be chosen, so Return works at once. The window is then
    // shown without activation, which leaves the program's window active.
    MoveSelection(UserFind(popup), 1);
    ShowWindow(popup, SW_SHOWNA);
    InvalidateRect(barWindow->handle, nullptr, FALSE);
}

// ---- Creation ------------------------------------------------------------------------------------------
void UserRegisterInternalClasses() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = BarProc;
    wc.lpszClassName = BAR_CLASS;
    RegisterClassW(&wc);
    wc.lpfnWndProc = PopupProc;
    wc.lpszClassName = POPUP_CLASS;
    RegisterClassW(&wc);
    void UserRegisterMessageBoxClass();
    UserRegisterMessageBoxClass();
}

// Takes over data in every case: the window frees it later, or it is deleted here when creation
// fails. Callers must not touch it afterwards.
static HWND MakeBar(UserWindow* owner, BarData* data, bool hidden) {
    UserState& u = U();
    int h = PlatMenuBarHeight();
    data->owner = owner->handle;
    HWND bar = CreateWindowExW(WS_EX_TOPMOST, BAR_CLASS, nullptr, WS_POPUP, 0, u.height - h, u.width, h, owner->handle,
                               nullptr, nullptr, data);
    if (!bar) {
        delete data;
        return nullptr;
    }
    if (!hidden) ShowWindow(bar, SW_SHOWNA);
    // Done once the bar exists, so that a full-screen owner is fitted again with the bar in place.
    UserRefitFullScreen(owner->handle);
    u.screenDirty = true;
    return bar;
}

BOOL WINAPI SHCreateMenuBar(SHMENUBARINFO* info) {
    UserInit();
    // Two sizes are valid, the device's own layout and the size of the structure as compiled here,
    // which can differ.
    if (!info || (info->cbSize != SHMENUBARINFO_DEVICE_SIZE && info->cbSize != sizeof(SHMENUBARINFO))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The parent may be a child window; commands go to its top-level window.
    UserWindow* owner = UserTopLevel(UserFind(info->hwndParent));
    if (!owner) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    auto* data = new BarData();
    bool ok = true;
    // An empty bar loads nothing and takes precedence over the menu flag. Without either flag the
    // id names a bar resource, read by LoadBar.
    if (info->dwFlags & SHCMBF_EMPTYBAR)
        ok = true;
    else if (info->dwFlags & SHCMBF_HMENU)
        ok = LoadBarFromMenu(info->hInstRes, info->nToolBarId, data);
    else
        ok = LoadBar(info->hInstRes, info->nToolBarId, data);
    if (!ok) {
        delete data;
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    if (info->dwFlags & SHCMBF_COLORBK) {
        data->hasBackground = true;
        data->background = info->clrBk;
    }
    HWND bar = MakeBar(owner, data, (info->dwFlags & SHCMBF_HIDDEN) != 0);
    if (!bar) return FALSE;
    info->hwndMB = bar;
    return TRUE;
}

HWND UserCreateSoftKeys(HWND owner, LPCWSTR leftText, UINT leftId, LPCWSTR rightText, UINT rightId) {
    UserWindow* o = UserTopLevel(UserFind(owner));
    if (!o) return nullptr;
    auto* data = new BarData();
    if (leftId) {
        data->buttons[0].id = leftId;
        data->buttons[0].text = leftText;
    }
    if (rightId) {
        data->buttons[1].id = rightId;
        data->buttons[1].text = rightText;
    }
    // With a right key alone the count is still 2, as buttons are drawn by position. The left one
    // then has no text and id 0, and pressing it does nothing.
    data->count = rightId ? 2 : leftId ? 1 : 0;
    return MakeBar(o, data, false);
}
