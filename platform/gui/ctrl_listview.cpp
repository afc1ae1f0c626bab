// The list view ("SysListView32") in report view: one text column, rows with an
// optional check box (state images 1 unchecked, 2 checked), full-row selection, and
// its own scroll strip. A tap on the check box or the action key toggles it; up/down
// move the focused row and pass the focus on at the first and last row.
#include "platform.h"
#include "dlg_internal.h"

#include <vector>

namespace {

// One row's data. The state image sits in the upper bits of state beside the selection and focus
// bits, so changes to one group must mask out the other.
struct ListViewItem {
    std::u16string text; // column 0
    UINT state = 0;      // LVIS_* bits and the state image
    LPARAM param = 0;    // the program's own value
};

// State of one list view window. focusItem repeats what LVIS_FOCUSED records in the rows, so that
// keys need not search for it; code that moves the focus or shifts rows has to update it too. -1
// means no row, which the key and focus handlers treat as a cue to pick a starting row.
struct ListViewState : CtrlCommon {
    std::vector<ListViewItem> items; // rows, in order
    std::vector<int> columnWidths;   // only column 0 is drawn
    DWORD exStyle = 0;               // LVS_EX_*
    int focusItem = -1;              // row with the focus mark
    int top = 0;                     // first row shown
};

CtrlStates<ListViewState> states;

// The taller of the text and the check box sets the height, whether or not check boxes are on. At
// 96 DPI a 16-pixel font gives 20 against the box's 17; a 10-pixel font gives 14, so the row is 17
// high.
int RowHeight(HWND window, ListViewState* s) {
    int h = CtrlFontHeight(window, s->font) + 2 * CtrlScale(2);
    int box = CtrlScale(13) + 2 * CtrlScale(2);
    return h > box ? h : box;
}

// The client area without the border that Paint draws inside it. Row layout, strip and hit tests
// all start from this rectangle, so they stay aligned.
RECT Inner(HWND window) {
    RECT r;
    GetClientRect(window, &r);
    if (GetWindowLongW(window, GWL_STYLE) & WS_BORDER) InflateRect(&r, -CtrlScale(1), -CtrlScale(1));
    return r;
}

// Counts whole rows within the border, and at least 1 even when the window is too low for a row.
int VisibleRows(HWND window, ListViewState* s) {
    RECT r = Inner(window);
    int rows = (r.bottom - r.top) / RowHeight(window, s);
    return rows < 1 ? 1 : rows;
}

bool NeedsStrip(HWND window, ListViewState* s) { return (int)s->items.size() > VisibleRows(window, s); }

void EnsureVisible(HWND window, ListViewState* s, int row) {
    s->top = CtrlTopShowing(s->top, row, VisibleRows(window, s), (int)s->items.size());
}

// Gives 0 for no image, 1 for unchecked and 2 for checked.
int CheckImage(const ListViewItem& item) { return (int)STATEIMAGEMASKTOINDEX(item.state); }

// The check box's square within a row.
RECT CheckBox(const RECT& row) {
    int size = CtrlScale(13);
    RECT box;
    int x = row.left + CtrlScale(3);
    int y = row.top + (row.bottom - row.top - size) / 2;
    SetRect(&box, x, y, x + size, y + size);
    return box;
}

void Paint(HWND window, ListViewState* s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT client;
    GetClientRect(window, &client);
    CtrlFill(dc, client, CTRL_COLOR_FACE);
    if (GetWindowLongW(window, GWL_STYLE) & WS_BORDER)
        CtrlFrame(dc, client, s->focused ? CTRL_COLOR_HILITE : CTRL_COLOR_FRAME, CtrlScale(1));
    RECT inner = Inner(window);
    bool strip = NeedsStrip(window, s);
    RECT rows = inner;
    if (strip) rows.right -= CtrlStripWidth();
    HGDIOBJ old = CtrlSelectFont(dc, s->font);
    SetBkMode(dc, TRANSPARENT);
    int rowH = RowHeight(window, s);
    int visible = VisibleRows(window, s);
    // The loop below also draws a partly visible row at the bottom; the clip keeps it from
    // painting over the border.
    IntersectClipRect(dc, inner.left, inner.top, inner.right, inner.bottom);
    bool checks = (s->exStyle & LVS_EX_CHECKBOXES) != 0;
    for (int i = s->top; i < (int)s->items.size() && i <= s->top + visible; ++i) {
        const ListViewItem& item = s->items[i];
        RECT row;
        SetRect(&row, rows.left, rows.top + (i - s->top) * rowH, rows.right, rows.top + (i - s->top + 1) * rowH);
        bool selected = (item.state & LVIS_SELECTED) != 0;
        RECT band = row;
        int textLeft = row.left + CtrlScale(3);
        // At 96 DPI the box starts 3 pixels in and is 13 wide, so the text starts at 3 + 13 + 4 =
        // 20 pixels from the row's left edge.
        if (checks) textLeft = CheckBox(row).right + CtrlScale(4);
        // Without full-row selection the band starts just left of the text, leaving the check box
        // outside the highlight.
        if (!(s->exStyle & LVS_EX_FULLROWSELECT)) band.left = textLeft - CtrlScale(2);
        if (selected) CtrlFill(dc, band, s->focused ? CTRL_COLOR_HILITE : CTRL_COLOR_BUTTON);
        if (checks) {
            RECT box = CheckBox(row);
            // The box gets its own background, so the tick stays readable on a highlighted row.
            CtrlFill(dc, box, CTRL_COLOR_FACE);
            CtrlFrame(dc, box, CTRL_COLOR_FRAME, CtrlScale(1));
            if (CheckImage(item) == 2) {
                // The tick: down to the lower third, then up to the far corner.
                int w = box.right - box.left;
                HPEN pen = CreatePen(PS_SOLID, CtrlScale(2), CTRL_COLOR_TEXT);
                HGDIOBJ oldPen = SelectObject(dc, pen);
                // For a 13-pixel box the tick runs from (2, 6) to (5, 9) and up to (10, 3),
                // measured from the box's corner.
                MoveToEx(dc, box.left + w / 5, box.top + w / 2, nullptr);
                LineTo(dc, box.left + w * 2 / 5, box.top + w * 3 / 4);
                LineTo(dc, box.left + w * 4 / 5, box.top + w / 4);
                // The pen must be out of the device context before it is deleted.
                SelectObject(dc, oldPen);
                DeleteObject(pen);
            }
        }
        SetTextColor(dc, selected && s->focused ? CTRL_COLOR_HILITE_TEXT : CTRL_COLOR_TEXT);
        RECT text = row;
        text.left = textLeft;
        // Without any column the text may use the rest of the row. Otherwise column 0's width,
        // counted from the text's left edge, can only narrow it: text at 20 with width 100 ends at
        // 120 in a 200-pixel row. Longer text ends in an ellipsis.
        int colW = s->columnWidths.empty() ? (row.right - textLeft) : s->columnWidths[0];
        if (text.left + colW < text.right) text.right = text.left + colW;
        DrawTextW(dc, (LPCWSTR)item.text.c_str(), (int)item.text.size(), &text,
                  DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
        // The gray frame is needed only where the focused row is not selected, which a program can
        // bring about with LVM_SETITEMSTATE; SetFocusItem sets both bits together.
        if (s->focused && i == s->focusItem && !selected) CtrlFrame(dc, band, CTRL_COLOR_GRAY, 1);
    }
    if (strip) {
        RECT sr = inner;
        sr.left = rows.right;
        CtrlDrawStrip(dc, sr, s->top, visible, (int)s->items.size());
    }
    SelectObject(dc, old);
    EndPaint(window, &ps);
}

// Moves selection and focus together to one row, for taps, arrow keys and gaining the focus. The
// bits are cleared on every row first, so this path leaves exactly one row selected. An invalid
// row changes nothing.
void SetFocusItem(HWND window, ListViewState* s, int row) {
    if (row < 0 || row >= (int)s->items.size()) return;
    for (auto& item : s->items) item.state &= ~(LVIS_SELECTED | LVIS_FOCUSED);
    s->items[row].state |= LVIS_SELECTED | LVIS_FOCUSED;
    s->focusItem = row;
    EnsureVisible(window, s, row);
    InvalidateRect(window, nullptr, FALSE);
}

void ToggleCheck(HWND window, ListViewState* s, int row) {
    // Refuses an invalid row, so the key handler can pass focusItem even when it is -1.
    if (!(s->exStyle & LVS_EX_CHECKBOXES) || row < 0 || row >= (int)s->items.size()) return;
    ListViewItem& item = s->items[row];
    // Image 2 becomes 1, and anything else becomes 2. Only the image bits are replaced: a
    // selected, focused row at 0x1003 becomes 0x2003.
    int image = CheckImage(item) == 2 ? 1 : 2;
    item.state = (item.state & ~LVIS_STATEIMAGEMASK) | INDEXTOSTATEIMAGEMASK(image);
    InvalidateRect(window, nullptr, FALSE);
}

void OnTap(HWND window, ListViewState* s, POINT p) {
    // Comes first, so a tap on the strip takes the focus too. If no row had the focus mark,
    // WM_SETFOCUS gives it to the top row for the moment, and a tap on a row then moves it.
    SetFocus(window);
    RECT inner = Inner(window);
    int visible = VisibleRows(window, s);
    if (NeedsStrip(window, s) && p.x >= inner.right - CtrlStripWidth()) {
        RECT sr = inner;
        sr.left = inner.right - CtrlStripWidth();
        s->top = CtrlStripTap(sr, p, s->top, visible, (int)s->items.size());
        InvalidateRect(window, nullptr, FALSE);
        return;
    }
    int rowH = RowHeight(window, s);
    // Needed before the division, which rounds toward zero: a tap on the top border would
    // otherwise count as the first row.
    if (p.y < inner.top) return;
    int row = s->top + (p.y - inner.top) / rowH;
    if (row < 0 || row >= (int)s->items.size()) return;
    SetFocusItem(window, s, row);
    RECT rowRect;
    // Uses s->top again after SetFocusItem, which may have scrolled to bring a partly visible row
    // into view. The rectangle is where the row lies now, not necessarily where it was tapped.
    SetRect(&rowRect, inner.left, inner.top + (row - s->top) * rowH, inner.right,
            inner.top + (row - s->top + 1) * rowH);
    RECT box = CheckBox(rowRect);
    // The box takes taps a little around it: a finger is wider than the square.
    InflateRect(&box, CtrlScale(3), rowH);
    if (PtInRect(&box, p)) ToggleCheck(window, s, row);
}

// cch counts the terminator, so at most cch - 1 characters are copied: "hello" into a buffer of 4
// gives "hel" and a zero. A null or empty buffer is left untouched.
void CopyText(const std::u16string& text, LPWSTR out, int cch) {
    if (!out || cch <= 0) return;
    int n = (int)text.size() < cch - 1 ? (int)text.size() : cch - 1;
    for (int i = 0; i < n; ++i) out[i] = text[i];
    out[n] = 0;
}

// Shared by inserting and setting an item: only the fields named in lv->mask change, and within
// the state only the bits in stateMask. Text for another subitem is ignored.
void ApplyItem(ListViewItem& item, const LVITEMW* lv, bool checks) {
    if ((lv->mask & LVIF_TEXT) && lv->iSubItem == 0)
        item.text = lv->pszText ? std::u16string((const char16_t*)lv->pszText) : std::u16string();
    if (lv->mask & LVIF_STATE) item.state = (item.state & ~lv->stateMask) | (lv->state & lv->stateMask);
    if (lv->mask & LVIF_PARAM) item.param = lv->lParam;
    // Comes after the state is applied, so a program that writes no image, or clears it, still
    // ends up with an unchecked box while check boxes are on.
    if (checks && STATEIMAGEMASKTOINDEX(item.state) == 0) item.state |= INDEXTOSTATEIMAGEMASK(1);
}

LRESULT ListViewMessage(HWND window, ListViewState* s, UINT message, WPARAM wParam, LPARAM lParam) {
    int count = (int)s->items.size();
    int at = (int)(intptr_t)wParam;
    bool checks = (s->exStyle & LVS_EX_CHECKBOXES) != 0;
    switch (message) {
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        DWORD previous = s->exStyle;
        // A zero wParam means that all bits are replaced. Otherwise only the masked ones change:
        // 0x20 with mask 0x4 and value 0x4 becomes 0x24.
        DWORD mask = wParam ? (DWORD)wParam : 0xFFFFFFFFu;
        s->exStyle = (s->exStyle & ~mask) | ((DWORD)lParam & mask);
        // Turning check boxes on gives every row the unchecked image.
        if ((s->exStyle & LVS_EX_CHECKBOXES) && !(previous & LVS_EX_CHECKBOXES))
            for (auto& item : s->items)
                if (STATEIMAGEMASKTOINDEX(item.state) == 0) item.state |= INDEXTOSTATEIMAGEMASK(1);
        InvalidateRect(window, nullptr, FALSE);
        return (LRESULT)previous;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE: return (LRESULT)s->exStyle;
    case LVM_INSERTCOLUMNW: {
        const LVCOLUMNW* col = (const LVCOLUMNW*)lParam;
        if (!col || at < 0) return -1;
        // An index past the end appends, and the index really used is returned.
        int index = at > (int)s->columnWidths.size() ? (int)s->columnWidths.size() : at;
        int width = (col->mask & LVCF_WIDTH) ? col->cx : 0;
        s->columnWidths.insert(s->columnWidths.begin() + index, width);
        InvalidateRect(window, nullptr, FALSE);
        return index;
    }
    case LVM_DELETEALLITEMS:
        s->items.clear();
        s->focusItem = -1;
        s->top = 0;
        InvalidateRect(window, nullptr, FALSE);
        return TRUE;
    case LVM_DELETEITEM:
        if (at < 0 || at >= count) return FALSE;
        s->items.erase(s->items.begin() + at);
        // Deleting the focused row leaves no focus mark and no row takes its place; deleting an
        // earlier row shifts the index down with its item.
        if (s->focusItem == at)
            s->focusItem = -1;
        else if (s->focusItem > at)
            --s->focusItem;
        s->top = CtrlClampTop(s->top, VisibleRows(window, s), (int)s->items.size());
        InvalidateRect(window, nullptr, FALSE);
        return TRUE;
    case LVM_INSERTITEMW: {
        const LVITEMW* lv = (const LVITEMW*)lParam;
        // Only whole rows can be inserted, so a subitem other than 0 is refused. An index past the
        // end is accepted and appends.
        if (!lv || lv->iItem < 0 || lv->iSubItem != 0) return -1;
        int index = lv->iItem > count ? count : lv->iItem;
        ListViewItem item;
        ApplyItem(item, lv, checks);
        s->items.insert(s->items.begin() + index, item);
        // The mark stays with its item: with focusItem 2, inserting at 1 makes it 3.
        if (s->focusItem >= index) ++s->focusItem;
        InvalidateRect(window, nullptr, FALSE);
        return index;
    }
    case LVM_GETITEMCOUNT: return count;
    case LVM_GETITEMTEXTW: {
        LVITEMW* lv = (LVITEMW*)lParam;
        if (!lv) return 0;
        if (at < 0 || at >= count || lv->iSubItem != 0) {
            // The caller's buffer still becomes an empty string when the row or subitem does not
            // exist.
            CopyText(std::u16string(), lv->pszText, lv->cchTextMax);
            return 0;
        }
        CopyText(s->items[at].text, lv->pszText, lv->cchTextMax);
        int n = (int)s->items[at].text.size();
        // The length copied, without the terminator: 3 for a 5-character text and a buffer of 4.
        return lv->cchTextMax <= 0 ? 0 : (n < lv->cchTextMax - 1 ? n : lv->cchTextMax - 1);
    }
    case LVM_SETITEMTEXTW: {
        const LVITEMW* lv = (const LVITEMW*)lParam;
        if (!lv || at < 0 || at >= count || lv->iSubItem != 0) return FALSE;
        s->items[at].text = lv->pszText ? std::u16string((const char16_t*)lv->pszText) : std::u16string();
        InvalidateRect(window, nullptr, FALSE);
        return TRUE;
    }
    case LVM_SETITEMSTATE: {
        const LVITEMW* lv = (const LVITEMW*)lParam;
        if (!lv) return FALSE;
        // An index of -1 applies the change to every row; other values must name an existing one.
        if (at != -1 && (at < 0 || at >= count)) return FALSE;
        for (int i = 0; i < count; ++i) {
            if (at != -1 && i != at) continue;
            ListViewItem& item = s->items[i];
            item.state = (item.state & ~lv->stateMask) | (lv->state & lv->stateMask);
            // Keeps focusItem in step with the bit just written. Clearing the bit on a row that
            // does not hold the mark leaves focusItem alone.
            if (lv->stateMask & LVIS_FOCUSED) {
                if (lv->state & LVIS_FOCUSED)
                    s->focusItem = i;
                else if (s->focusItem == i)
                    s->focusItem = -1;
            }
        }
        InvalidateRect(window, nullptr, FALSE);
        return TRUE;
    }
    case LVM_GETITEMSTATE:
        if (at < 0 || at >= count) return 0;
        return (LRESULT)(s->items[at].state & (UINT)lParam);
    case LVM_GETITEMW: {
        LVITEMW* lv = (LVITEMW*)lParam;
        if (!lv || lv->iItem < 0 || lv->iItem >= count) return FALSE;
        const ListViewItem& item = s->items[lv->iItem];
        if (lv->mask & LVIF_TEXT)
            CopyText(lv->iSubItem == 0 ? item.text : std::u16string(), lv->pszText, lv->cchTextMax);
        // Only the bits asked for in stateMask are returned; the others read as zero.
        if (lv->mask & LVIF_STATE) lv->state = item.state & lv->stateMask;
        if (lv->mask & LVIF_PARAM) lv->lParam = item.param;
        return TRUE;
    }
    case LVM_SETITEMW: {
        const LVITEMW* lv = (const LVITEMW*)lParam;
        if (!lv || lv->iItem < 0 || lv->iItem >= count) return FALSE;
        ApplyItem(s->items[lv->iItem], lv, checks);
        InvalidateRect(window, nullptr, FALSE);
        return TRUE;
    }
    case LVM_ENSUREVISIBLE:
        if (at < 0 || at >= count) return FALSE;
        EnsureVisible(window, s, at);
        InvalidateRect(window, nullptr, FALSE);
        return TRUE;
    case LVM_GETTOPINDEX: return s->top;
    case LVM_GETCOUNTPERPAGE: return VisibleRows(window, s);
    default: return 0;
    }
}

} // namespace

// Has no case for WM_NCCREATE or WM_NCDESTROY: CtrlCommonMessage makes and drops the state for
// them, so s is null outside that span and each use checks it.
LRESULT CALLBACK ListViewWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    ListViewState* s = states.Get(window);
    LRESULT result;
    switch (message) {
    case WM_PAINT:
        if (s) Paint(window, s);
        return 0;
    case WM_SIZE:
        // A taller window shows more rows, which can leave top beyond its new limit.
        if (s) s->top = CtrlClampTop(s->top, VisibleRows(window, s), (int)s->items.size());
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    // Handled here instead of by CtrlCommonMessage, because gaining the focus may also have to
    // choose a row. Losing it still goes through the shared code. focusItem is set to the first
    // visible row, so nothing scrolls and the arrow keys have a starting point.
    case WM_SETFOCUS:
        if (s) {
            s->focused = true;
            if (s->focusItem < 0 && !s->items.empty()) SetFocusItem(window, s, s->top);
        }
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case WM_LBUTTONDOWN:
        if (s) OnTap(window, s, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return 0;
    case WM_KEYDOWN:
        if (!s) return 0;
        if (wParam == VK_UP || wParam == VK_DOWN) {
            // Without a focus mark either arrow goes to row 0. Up from row 0 gives -1, and down
            // from the last row gives the count; both hand the key to the dialog.
            int next = s->focusItem < 0 ? 0 : s->focusItem + (wParam == VK_UP ? -1 : 1);
            if (next < 0 || next >= (int)s->items.size())
                CtrlPassNavigationKey(window, wParam);
            else
                SetFocusItem(window, s, next);
        } else if (wParam == VK_RETURN || wParam == VK_SPACE) {
            ToggleCheck(window, s, s->focusItem);
        }
        return 0;
    case WM_GETDLGCODE:
        // The action key ticks the focused row.
        return DLGC_WANTARROWS | (wParam == VK_RETURN ? DLGC_WANTMESSAGE : 0);
    case WM_MOUSEWHEEL:
        if (s) {
            // A turn upward counts as positive and must lower top, hence the subtraction.
            s->top = CtrlClampTop(s->top - CtrlWheelRows(wParam), VisibleRows(window, s), (int)s->items.size());
            InvalidateRect(window, nullptr, FALSE);
        }
        return 0;
    default:
        // List view messages without a case of their own return 0 here and go no further.
        if (s && message >= LVM_FIRST && message < LVM_FIRST + 0x100)
            return ListViewMessage(window, s, message, wParam, lParam);
        // Its own text is never shown, so setting it repaints nothing.
        if (CtrlCommonMessage(states, window, message, wParam, lParam, CTRL_COMMON_FOCUS, &result)) return result;
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
