// The drop-down list combo box (CBS_DROPDOWNLIST): a field showing the selected
// entry and an arrow; a tap drops the list down (a "ComboLBox" popup that scrolls),
// a tap on an entry picks it. Up/down change the selection while the list is closed,
// and pass the focus on at the first and last entry; the action key drops it down.
#include "platform.h"
#include "dlg_internal.h"

#include <vector>

namespace {

// Implements a drop-down list whose entries live in the field's own state; the popup gets a copy
// of them each time it opens. OpenDropDown creates and fills the popup, and the popup's choice
// comes back as CTRL_DROPDOWN_PICK or CTRL_DROPDOWN_CANCEL. A pick closes the list first and then
// goes through Select, which updates the window text and notifies the parent. A non-null popup
// means the list is open, and key handling, painting and the dialog code depend on it. The window
// is held at one row while droppedHeight remembers the room for the list.
struct ComboState : CtrlCommon {
    std::vector<std::u16string> items; // entries, in order
    int cursel = -1;                   // selected entry, -1 for none
    int droppedHeight = 0;             // field plus list, as the template sizes it
    int fieldHeight = 0;               // the closed control's height
    bool resizing = false;             // our own resize is under way
    HWND popup = nullptr;              // the dropped-down list, while open
};

CtrlStates<ComboState> states;

// Font height plus a padding of two scaled pixels above and below: a 16-pixel font at 96 dpi gives
// a field of 20.
int FieldHeight(HWND window, ComboState* s) { return CtrlFontHeight(window, s->font) + 2 * CtrlScale(2); }

// The template's height covers the dropped list too; the field itself is one row.
void FitField(HWND window, ComboState* s) {
    s->fieldHeight = FieldHeight(window, s);
    RECT r;
    GetClientRect(window, &r);
    if (r.bottom - r.top == s->fieldHeight) return;
    // SetWindowPos sends WM_SIZE before it returns. The flag keeps that handler from taking the
    // one-row height for a new dropped height.
    s->resizing = true;
    SetWindowPos(window, nullptr, 0, 0, r.right - r.left, s->fieldHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    s->resizing = false;
}

void ShowSelectionText(HWND window, ComboState* s) {
    const char16_t* text = (s->cursel >= 0 && s->cursel < (int)s->items.size()) ? s->items[s->cursel].c_str() : u"";
    // Goes straight to the default procedure to store the text, so a WM_GETTEXT on the combo
    // returns the selected entry, or an empty text when nothing is selected.
    DefWindowProcW(window, WM_SETTEXT, 0, (LPARAM)text);
    InvalidateRect(window, nullptr, FALSE);
}

void CloseDropDown(HWND window, ComboState* s) {
    if (!s->popup) return;
    HWND popup = s->popup;
    // Cleared before the capture is released and the popup destroyed: messages sent during those
    // calls may lead back here, and then find the list already closed. It also keeps CBN_CLOSEUP
    // to one per opening.
    s->popup = nullptr;
    if (GetCapture() == popup) ReleaseCapture();
    DestroyWindow(popup);
    InvalidateRect(window, nullptr, FALSE);
    CtrlNotifyParent(window, CBN_CLOSEUP);
}

void OpenDropDown(HWND window, ComboState* s) {
    if (s->popup) return;
    CtrlRegisterComboList();
    // Sent before the entries are measured, so a parent that fills the list in its CBN_DROPDOWN
    // handler gets a popup sized for the new entries.
    CtrlNotifyParent(window, CBN_DROPDOWN);
    RECT field;
    GetClientRect(window, &field);
    POINT below = {0, field.bottom};
    ClientToScreen(window, &below);
    POINT above = {0, 0};
    ClientToScreen(window, &above);
    // Takes the field's padding off again and adds the smaller row padding: a field of 20 at 96
    // dpi gives rows of 18.
    int rowH = s->fieldHeight - 2 * CtrlScale(2) + 2 * CtrlScale(1);
    int border = CtrlScale(1);
    int want = (int)s->items.size() * rowH + 2 * border;
    // The list is as tall as its entries but no taller than the template allows, and at least one
    // row. With rows of 18, a border of 1 and a dropped height of 100 over a field of 20, room is
    // 80: three entries take 56, ten are cut to 80 and scroll, and an empty list still gets 20.
    int room = s->droppedHeight - s->fieldHeight;
    if (room < rowH + 2 * border) room = rowH + 2 * border;
    int height = want < room ? want : room;
    if (height < rowH + 2 * border) height = rowH + 2 * border;
    int screenH = GetSystemMetrics(SM_CYSCREEN);
    int y = below.y;
    // Flips only if the list fits above; otherwise it stays below and runs off the screen. On a
    // 480-pixel screen a field from 420 to 440 with a list of 80 would end at 520, so the list
    // starts at 340.
    if (y + height > screenH && above.y - height >= 0) y = above.y - height; // no room below: open upwards
    HWND owner = GetParent(window);
    s->popup = CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE, CTRL_COMBOLIST_CLASS, u"", WS_POPUP | WS_BORDER,
                               below.x, y, field.right - field.left, height, owner, nullptr, nullptr, (LPVOID)window);
    if (!s->popup) return;
    SendMessageW(s->popup, WM_SETFONT, (WPARAM)s->font, FALSE);
    for (const auto& item : s->items) SendMessageW(s->popup, LB_ADDSTRING, 0, (LPARAM)item.c_str());
    SendMessageW(s->popup, LB_SETCURSEL, (WPARAM)s->cursel, 0);
    ShowWindow(s->popup, SW_SHOWNOACTIVATE);
    SetCapture(s->popup); // a tap anywhere else closes it
    InvalidateRect(window, nullptr, FALSE);
}

void Select(HWND window, ComboState* s, int index, bool notify) {
    // Picking the current entry again is no change, so the parent hears no CBN_SELCHANGE for it.
    if (index == s->cursel) return;
    s->cursel = index;
    ShowSelectionText(window, s);
    // Notified after the index and text are updated, so a parent that asks for the selection in
    // its handler gets the new one.
    if (notify) CtrlNotifyParent(window, CBN_SELCHANGE);
}

void Paint(HWND window, ComboState* s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT r;
    GetClientRect(window, &r);
    CtrlFill(dc, r, CTRL_COLOR_FACE);
    int frame = CtrlScale(1);
    // The arrow box is a square as wide as the field is high, and the text gives up that width.
    int arrowW = r.bottom - r.top;
    RECT text = r;
    text.right -= arrowW;
    InflateRect(&text, -frame - CtrlScale(1), -frame - CtrlScale(1));
    // While the list is open the highlight is dropped from the field; only the frame colour still
    // shows the focus.
    bool hilite = s->focused && !s->popup;
    if (hilite) CtrlFill(dc, text, CTRL_COLOR_HILITE);
    HGDIOBJ old = CtrlSelectFont(dc, s->font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, hilite ? CTRL_COLOR_HILITE_TEXT : CTRL_COLOR_TEXT);
    if (s->cursel >= 0 && s->cursel < (int)s->items.size()) {
        RECT t = text;
        t.left += CtrlScale(2);
        DrawTextW(dc, (LPCWSTR)s->items[s->cursel].c_str(), (int)s->items[s->cursel].size(), &t,
                  DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    SelectObject(dc, old);
    RECT arrow;
    SetRect(&arrow, r.right - arrowW, r.top, r.right, r.bottom);
    CtrlFill(dc, arrow, CTRL_COLOR_BUTTON);
    // A downward triangle in the arrow box.
    int h = arrowW / 4 < 2 ? 2 : arrowW / 4;
    int cx = (arrow.left + arrow.right) / 2, cy = (arrow.top + arrow.bottom) / 2 - h / 2;
    for (int row = 0; row < h; ++row) {
        RECT line;
        // Each row is one pixel narrower on both sides: h of 5 draws widths 9, 7, 5, 3 and 1.
        int half = h - 1 - row;
        SetRect(&line, cx - half, cy + row, cx + half + 1, cy + row + 1);
        CtrlFill(dc, line, CTRL_COLOR_TEXT);
    }
    CtrlFrame(dc, r, s->focused ? CTRL_COLOR_HILITE : CTRL_COLOR_FRAME, frame);
    EndPaint(window, &ps);
}

LRESULT ComboMessage(HWND window, ComboState* s, UINT message, WPARAM wParam, LPARAM lParam) {
    int count = (int)s->items.size();
    int at = (int)(intptr_t)wParam;
    switch (message) {
    case CB_ADDSTRING:
        s->items.push_back(lParam ? std::u16string((const char16_t*)lParam) : std::u16string());
        // count was taken before the push, so it is the index of the new entry.
        return count;
    case CB_INSERTSTRING:
        // An index of -1 means append.
        if (at == -1) at = count;
        if (at < 0 || at > count) return CB_ERR;
        s->items.insert(s->items.begin() + at, lParam ? std::u16string((const char16_t*)lParam) : std::u16string());
        // Keeps the same entry selected when its index moves: with entry 2 selected, an insert at
        // 1 makes it 3. No selection (-1) is below any valid position and stays as it is.
        if (s->cursel >= at) ++s->cursel;
        return at;
    case CB_DELETESTRING:
        if (at < 0 || at >= count) return CB_ERR;
        s->items.erase(s->items.begin() + at);
        // Deleting the selected entry leaves nothing selected; deleting an earlier one shifts the
        // index down, so 3 becomes 2.
        if (s->cursel == at) {
            s->cursel = -1;
            ShowSelectionText(window, s);
        } else if (s->cursel > at) {
            --s->cursel;
        }
        return (LRESULT)s->items.size();
    case CB_RESETCONTENT:
        CloseDropDown(window, s);
        s->items.clear();
        s->cursel = -1;
        ShowSelectionText(window, s);
        return 0;
    case CB_SETCURSEL:
        if (at < 0 || at >= count) {
            s->cursel = -1;
            ShowSelectionText(window, s);
            return CB_ERR;
        }
        // Set directly instead of through Select: a selection made by message sends no
        // CBN_SELCHANGE.
        s->cursel = at;
        ShowSelectionText(window, s);
        return at;
    case CB_GETCURSEL: return s->cursel < 0 ? CB_ERR : s->cursel;
    case CB_GETCOUNT: return count;
    case CB_GETLBTEXTLEN: return (at < 0 || at >= count) ? CB_ERR : (LRESULT)s->items[at].size();
    case CB_GETLBTEXT: {
        if (at < 0 || at >= count || !lParam) return CB_ERR;
        // The caller's buffer must hold the length from CB_GETLBTEXTLEN plus one for the
        // terminator; no size is passed to check against.
        WCHAR* out = (WCHAR*)lParam;
        for (size_t i = 0; i < s->items[at].size(); ++i) out[i] = s->items[at][i];
        out[s->items[at].size()] = 0;
        return (LRESULT)s->items[at].size();
    }
    case CB_SHOWDROPDOWN:
        if (wParam)
            OpenDropDown(window, s);
        else
            CloseDropDown(window, s);
        return TRUE;
    case CB_GETDROPPEDSTATE: return s->popup != nullptr;
    default: return 0;
    }
}

} // namespace

LRESULT CALLBACK ComboWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    ComboState* s = states.Get(window);
    LRESULT result;
    switch (message) {
    // The requested height is saved here because FitField shrinks the window to one row at
    // WM_CREATE. The break lets the default procedure finish the creation.
    case WM_NCCREATE: states.Create(window)->droppedHeight = ((CREATESTRUCTW*)lParam)->cy; break;
    case WM_CREATE:
        if (s) FitField(window, s);
        return 0;
    case WM_NCDESTROY:
        // WM_DESTROY has normally closed the list by now. A popup still held is destroyed without
        // notifying the parent, before the state that refers to it goes.
        if (s && s->popup) DestroyWindow(s->popup);
        states.Destroy(window);
        break;
    case WM_DESTROY:
        if (s) CloseDropDown(window, s);
        return 0;
    case WM_SIZE:
        // Anyone else's size (a template layout) is the dropped height; the field stays one row.
        if (s && !s->resizing && HIWORD(lParam) != s->fieldHeight) {
            s->droppedHeight = HIWORD(lParam);
            FitField(window, s);
        }
        return 0;
    case WM_PAINT:
        if (s) Paint(window, s);
        return 0;
    case WM_SETFONT:
        if (s) {
            s->font = (HFONT)wParam;
            // The row height comes from the font, so a new font means a new field height.
            FitField(window, s);
        }
        if (lParam) InvalidateRect(window, nullptr, FALSE);
        return 0;
    case WM_KILLFOCUS:
        if (s) {
            s->focused = false;
            CloseDropDown(window, s);
        }
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case WM_LBUTTONDOWN:
        if (!s) return 0;
        SetFocus(window);
        if (s->popup)
            CloseDropDown(window, s);
        else
            OpenDropDown(window, s);
        return 0;
    case CTRL_DROPDOWN_PICK:
        if (s) {
            // Closing first means the parent gets CBN_CLOSEUP before CBN_SELCHANGE.
            CloseDropDown(window, s);
            Select(window, s, (int)wParam, true);
        }
        return 0;
    case CTRL_DROPDOWN_CANCEL:
        if (s) CloseDropDown(window, s);
        return 0;
    case WM_KEYDOWN: {
        if (!s) return 0;
        int count = (int)s->items.size();
        if (s->popup) {
            // Read before any closing, since the highlighted row is known only to the popup. Arrow
            // keys move that row alone; cursel changes when Enter takes it, and Escape leaves it
            // untouched.
            int hot = (int)SendMessageW(s->popup, LB_GETCURSEL, 0, 0);
            if (wParam == VK_UP || wParam == VK_DOWN) {
                int next = hot < 0 ? 0 : hot + (wParam == VK_UP ? -1 : 1);
                if (next >= 0 && next < count) SendMessageW(s->popup, LB_SETCURSEL, (WPARAM)next, 0);
            } else if (wParam == VK_RETURN) {
                CloseDropDown(window, s);
                if (hot >= 0) Select(window, s, hot, true);
            } else if (wParam == VK_ESCAPE) {
                CloseDropDown(window, s);
            }
            return 0;
        }
        if (wParam == VK_UP || wParam == VK_DOWN) {
            // With nothing selected either arrow goes to entry 0. With three entries and the last
            // selected, Down gives 3, which is out of range, so the key moves the focus on; an
            // empty list passes both arrows on.
            int next = s->cursel < 0 ? 0 : s->cursel + (wParam == VK_UP ? -1 : 1);
            if (next < 0 || next >= count)
                CtrlPassNavigationKey(window, wParam);
            else
                Select(window, s, next, true);
        } else if (wParam == VK_RETURN) {
            OpenDropDown(window, s);
        }
        return 0;
    }
    case WM_GETDLGCODE:
        // The action key opens the list; an open list takes Enter and Escape.
        if (wParam == VK_RETURN || (wParam == VK_ESCAPE && s && s->popup)) return DLGC_WANTARROWS | DLGC_WANTMESSAGE;
        return DLGC_WANTARROWS;
    case WM_MOUSEWHEEL:
        if (s && s->popup) SendMessageW(s->popup, message, wParam, lParam);
        return 0;
    default:
        // Codes in this range that ComboMessage has no case for return 0 and do not reach the
        // default procedure.
        if (s && message >= CB_ADDSTRING && message <= CB_GETDROPPEDSTATE)
            return ComboMessage(window, s, message, wParam, lParam);
        // Its text is the selection's, shown from the entries: setting it repaints nothing.
        if (CtrlCommonMessage(states, window, message, wParam, lParam, CTRL_COMMON_FOCUS, &result)) return result;
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
