// The list box: rows of text with one selection, scrolled with its own strip; also
// the popup that a combo box drops down (class "ComboLBox"), which reports the row
// tapped, or a tap outside it, back to the combo box.
#include "platform.h"
#include "dlg_internal.h"

#include <vector>

namespace {

// State of one list box window, found by its handle through states and changed by the messages,
// taps and keys below; changes show at the next WM_PAINT. The message code keeps cursel at -1 or a
// valid index, adjusting it whenever rows are inserted or removed. A non-null combo marks the
// popup: taps are then reported to that window instead of changing cursel, and keys are ignored.
struct ListBoxState : CtrlCommon {
    std::vector<std::u16string> items; // rows, in order
    int cursel = -1;                   // selected row, -1 for none
    int top = 0;                       // first row shown
    HWND combo = nullptr;              // the combo box it drops down for, if any
};

CtrlStates<ListBoxState> states;

// One scaled pixel is added above and below the font's line: a 16-pixel font gives 18-pixel rows
// at 96 DPI. Painting and hit testing both use this height, so they agree on where a row lies.
int RowHeight(HWND window, ListBoxState* s) { return CtrlFontHeight(window, s->font) + 2 * CtrlScale(1); }

// Counts whole rows only, so a client height of 100 with 18-pixel rows gives 5. The minimum of 1
// keeps paging and clamping meaningful in a window shorter than one row.
int VisibleRows(HWND window, ListBoxState* s) {
    RECT r;
    GetClientRect(window, &r);
    int rows = (r.bottom - r.top) / RowHeight(window, s);
    return rows < 1 ? 1 : rows;
}

bool NeedsStrip(HWND window, ListBoxState* s) { return (int)s->items.size() > VisibleRows(window, s); }

void EnsureVisible(HWND window, ListBoxState* s, int row) {
    s->top = CtrlTopShowing(s->top, row, VisibleRows(window, s), (int)s->items.size());
}

void Paint(HWND window, ListBoxState* s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT r;
    GetClientRect(window, &r);
    CtrlFill(dc, r, CTRL_COLOR_FACE);
    HGDIOBJ old = CtrlSelectFont(dc, s->font);
    SetBkMode(dc, TRANSPARENT);
    int rowH = RowHeight(window, s);
    int visible = VisibleRows(window, s);
    RECT rows = r;
    bool strip = NeedsStrip(window, s);
    if (strip) rows.right -= CtrlStripWidth();
    // Runs one row past the whole ones, so the leftover pixels at the bottom show part of the next
    // row instead of a blank band.
    for (int i = s->top; i < (int)s->items.size() && i < s->top + visible + 1; ++i) {
        RECT row;
        SetRect(&row, rows.left, rows.top + (i - s->top) * rowH, rows.right, rows.top + (i - s->top + 1) * rowH);
        bool selected = i == s->cursel;
        // A tap in the popup returns before SetFocus, so its selection cannot depend on focused
        // alone. With combo set, the row gets the full highlight; a plain list box without the
        // focus shows it in gray.
        if (selected) CtrlFill(dc, row, (s->focused || s->combo) ? CTRL_COLOR_HILITE : CTRL_COLOR_BUTTON);
        SetTextColor(dc, selected && (s->focused || s->combo) ? CTRL_COLOR_HILITE_TEXT : CTRL_COLOR_TEXT);
        RECT text = row;
        text.left += CtrlScale(3);
        DrawTextW(dc, (LPCWSTR)s->items[i].c_str(), (int)s->items[i].size(), &text,
                  DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    if (strip) {
        RECT sr = r;
        sr.left = rows.right;
        CtrlDrawStrip(dc, sr, s->top, visible, (int)s->items.size());
    }
    // The frame comes last because the rows and the strip use the whole client area and would
    // otherwise paint over it.
    if (GetWindowLongW(window, GWL_STYLE) & WS_BORDER) CtrlFrame(dc, r, CTRL_COLOR_FRAME, CtrlScale(1));
    SelectObject(dc, old);
    EndPaint(window, &ps);
}

void OnTap(HWND window, ListBoxState* s, POINT p) {
    RECT r;
    GetClientRect(window, &r);
    // Points outside the client area are possible here. They close the popup by way of the combo
    // box and mean nothing to a plain list box.
    if (!PtInRect(&r, p)) {
        if (s->combo) PostMessageW(s->combo, CTRL_DROPDOWN_CANCEL, 0, 0);
        return;
    }
    int visible = VisibleRows(window, s);
    // The strip is tested before the rows because it lies over their right edge; a tap there
    // scrolls and leaves the selection alone.
    if (NeedsStrip(window, s) && p.x >= r.right - CtrlStripWidth()) {
        RECT sr = r;
        sr.left = r.right - CtrlStripWidth();
        s->top = CtrlStripTap(sr, p, s->top, visible, (int)s->items.size());
        InvalidateRect(window, nullptr, FALSE);
        return;
    }
    // With top 3 and 18-pixel rows, a tap at y 40 gives 3 + 40 / 18 = row 5. The blank area below
    // the last row gives an index past the end, which the next line drops.
    int row = s->top + p.y / RowHeight(window, s);
    if (row < 0 || row >= (int)s->items.size()) return;
    if (s->combo) {
        // Posted, not sent, so the combo box acts only after this handler has returned and no
        // longer uses s. The popup's own cursel stays as it was.
        PostMessageW(s->combo, CTRL_DROPDOWN_PICK, (WPARAM)row, 0);
        return;
    }
    SetFocus(window);
    // Tapping the row that is already selected sends no LBN_SELCHANGE. cursel is stored before the
    // parent is notified, so a parent asking for LB_GETCURSEL in its handler gets the new row.
    if (row != s->cursel) {
        s->cursel = row;
        InvalidateRect(window, nullptr, FALSE);
        if (GetWindowLongW(window, GWL_STYLE) & LBS_NOTIFY) CtrlNotifyParent(window, LBN_SELCHANGE);
    }
}

LRESULT ListMessage(HWND window, ListBoxState* s, UINT message, WPARAM wParam, LPARAM lParam) {
    // Taken before any change, so LB_ADDSTRING can return it as the index of the row it has just
    // appended.
    int count = (int)s->items.size();
    switch (message) {
    case LB_ADDSTRING:
        s->items.push_back(lParam ? std::u16string((const char16_t*)lParam) : std::u16string());
        InvalidateRect(window, nullptr, FALSE);
        return count;
    case LB_INSERTSTRING: {
        int at = (int)(intptr_t)wParam;
        // An index of -1 appends; other values must lie within 0 to count.
        if (at == -1) at = count;
        if (at < 0 || at > count) return LB_ERR;
        s->items.insert(s->items.begin() + at, lParam ? std::u16string((const char16_t*)lParam) : std::u16string());
        // Keeps the same text selected: with row 2 selected, inserting at 2 or earlier moves the
        // selection to 3.
        if (s->cursel >= at) ++s->cursel;
        InvalidateRect(window, nullptr, FALSE);
        return at;
    }
    case LB_DELETESTRING: {
        int at = (int)(intptr_t)wParam;
        if (at < 0 || at >= count) return LB_ERR;
        s->items.erase(s->items.begin() + at);
        if (s->cursel == at)
            s->cursel = -1;
        else if (s->cursel > at)
            --s->cursel;
        // Fewer rows can leave top too far down. With 5 visible rows and top 5 of 10, deleting one
        // leaves 9 rows and top becomes 4.
        s->top = CtrlClampTop(s->top, VisibleRows(window, s), (int)s->items.size());
        InvalidateRect(window, nullptr, FALSE);
        return (LRESULT)s->items.size();
    }
    case LB_RESETCONTENT:
        s->items.clear();
        s->cursel = -1;
        s->top = 0;
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case LB_SETCURSEL: {
        int at = (int)(intptr_t)wParam;
        InvalidateRect(window, nullptr, FALSE);
        // An index out of range, including -1, clears the selection and returns LB_ERR. Selecting
        // by message sends no LBN_SELCHANGE.
        if (at < 0 || at >= count) {
            s->cursel = -1;
            return LB_ERR;
        }
        s->cursel = at;
        EnsureVisible(window, s, at);
        return at;
    }
    case LB_GETCURSEL: return s->cursel < 0 ? LB_ERR : s->cursel;
    case LB_GETCOUNT: return count;
    case LB_GETTEXTLEN: {
        int at = (int)(intptr_t)wParam;
        return (at < 0 || at >= count) ? LB_ERR : (LRESULT)s->items[at].size();
    }
    case LB_GETTEXT: {
        int at = (int)(intptr_t)wParam;
        if (at < 0 || at >= count || !lParam) return LB_ERR;
        WCHAR* out = (WCHAR*)lParam;
        // The caller's buffer must hold the text and its terminator, one more than LB_GETTEXTLEN
        // returns, since the message carries no buffer size.
        for (size_t i = 0; i < s->items[at].size(); ++i) out[i] = s->items[at][i];
        out[s->items[at].size()] = 0;
        return (LRESULT)s->items[at].size();
    }
    default: return 0;
    }
}

LRESULT ListProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool dropDown) {
    ListBoxState* s = states.Get(window);
    LRESULT result;
    switch (message) {
    case WM_NCCREATE: {
        ListBoxState* n = states.Create(window);
        // Only the drop-down class reads the creation parameter as its combo box's handle. A plain
        // list box leaves combo null. The state is new here, so s above was still null.
        if (dropDown) n->combo = (HWND)((CREATESTRUCTW*)lParam)->lpCreateParams;
        break;
    }
    case WM_PAINT:
        if (s) Paint(window, s);
        return 0;
    case WM_LBUTTONDOWN:
        if (s) OnTap(window, s, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return 0;
    case WM_KEYDOWN:
        if (!s || s->combo) return 0;
        if (wParam == VK_UP || wParam == VK_DOWN) {
            int next = s->cursel + (wParam == VK_UP ? -1 : 1);
            // With nothing selected, either arrow starts at row 0. In an empty list that is
            // already out of range, so the key goes on to the dialog.
            if (s->cursel < 0) next = 0;
            if (next < 0 || next >= (int)s->items.size()) {
                CtrlPassNavigationKey(window, wParam);
                return 0;
            }
            s->cursel = next;
            EnsureVisible(window, s, next);
            InvalidateRect(window, nullptr, FALSE);
            if (GetWindowLongW(window, GWL_STYLE) & LBS_NOTIFY) CtrlNotifyParent(window, LBN_SELCHANGE);
        }
        return 0;
    // Asks the dialog manager to leave the arrow keys to this window; WM_KEYDOWN gives them back
    // at either end of the list.
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_MOUSEWHEEL:
        if (s) {
            s->top = CtrlClampTop(s->top - CtrlWheelRows(wParam), VisibleRows(window, s), (int)s->items.size());
            InvalidateRect(window, nullptr, FALSE);
        }
        return 0;
    default:
        // Messages in this range that ListMessage does not handle return 0 and never reach
        // DefWindowProcW.
        if (s && message >= LB_ADDSTRING && message <= LB_GETCOUNT)
            return ListMessage(window, s, message, wParam, lParam);
        if (CtrlCommonMessage(states, window, message, wParam, lParam, CTRL_COMMON_FOCUS, &result)) return result;
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK ComboListWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return ListProc(window, message, wParam, lParam, true);
}

} // namespace

LRESULT CALLBACK ListBoxWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return ListProc(window, message, wParam, lParam, false);
}

void CtrlRegisterComboList() {
    // Makes repeated calls harmless: the class is registered on the first call only.
    static bool done = false;
    if (done) return;
    done = true;
    WNDCLASSW wc = {};
    wc.lpfnWndProc = ComboListWindowProc;
    wc.lpszClassName = CTRL_COMBOLIST_CLASS;
    RegisterClassW(&wc);
}
