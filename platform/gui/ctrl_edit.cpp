// The single-line edit control: typed characters (WM_CHAR) go in at the caret,
// VK_BACK deletes before it and VK_DELETE after it, left/right move it; ES_NUMBER
// admits digits only and EM_LIMITTEXT caps the length. Up/down move the focus on.
#include "platform.h"
#include "dlg_internal.h"

namespace {

// Edits one line of text that is stored as the window's own text; the state adds only the limit,
// the caret and the scroll offset. Each edit reads the text with Text, changes the copy, writes it
// back with StoreText and calls Changed to repaint and notify the parent. Paint also settles the
// scroll offset, so handlers just move the caret and invalidate. The caret is an index in UTF-16
// units from 0 to the text's length.
const int DEFAULT_LIMIT = 30000; // characters without EM_LIMITTEXT

struct EditState : CtrlCommon {
    int limit = DEFAULT_LIMIT; // most characters it takes
    int caret = 0;             // caret index in the text
    int scroll = 0;            // pixels of text hidden at the left
};

CtrlStates<EditState> states;

std::u16string Text(HWND w) { return CtrlWindowText(w); }

// Bypasses EditWindowProc on purpose: its WM_SETTEXT case would put the caret at the end and reset
// the scroll after every typed character.
void StoreText(HWND w, const std::u16string& t) { DefWindowProcW(w, WM_SETTEXT, 0, (LPARAM)t.c_str()); }

int TextWidth(HDC dc, const std::u16string& t, int n) {
    if (n <= 0) return 0;
    SIZE size = {0, 0};
    GetTextExtentPoint32W(dc, (LPCWSTR)t.c_str(), n, &size);
    return size.cx;
}

int Margin() { return CtrlScale(2); }

void Paint(HWND window, EditState* s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT r;
    GetClientRect(window, &r);
    CtrlFill(dc, r, CTRL_COLOR_FACE);
    DWORD style = (DWORD)GetWindowLongW(window, GWL_STYLE);
    if (style & WS_BORDER) CtrlFrame(dc, r, s->focused ? CTRL_COLOR_HILITE : CTRL_COLOR_FRAME, CtrlScale(1));
    std::u16string text = Text(window);
    HGDIOBJ old = CtrlSelectFont(dc, s->font);
    TEXTMETRICW tm = {};
    GetTextMetricsW(dc, &tm);
    // The width for text between the margins, less one caret width so the caret still fits at the
    // right end.
    int inner = (r.right - r.left) - 2 * Margin() - CtrlScale(1);
    if (s->caret > (int)text.size()) s->caret = (int)text.size();
    int caretX = TextWidth(dc, text, s->caret);
    // Keep the caret in view.
    if (caretX - s->scroll > inner) s->scroll = caretX - inner;
    // A caret beyond the right edge pulls the text left, one before the left edge pulls it back.
    // At 96 dpi a 100-pixel field has 95 inside, so a caret at 120 gives a scroll of 25; moved to
    // 10 later, it gives a scroll of 10.
    if (caretX < s->scroll) s->scroll = caretX;
    if (s->scroll < 0) s->scroll = 0;
    RECT textRect = r;
    InflateRect(&textRect, -Margin(), 0);
    int top = (r.bottom - r.top - tm.tmHeight) / 2;
    // Scrolled text starts left of the field, so it is clipped to keep it off the margins and the
    // border.
    IntersectClipRect(dc, textRect.left, r.top, textRect.right, r.bottom);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, CTRL_COLOR_TEXT);
    TextOutW(dc, textRect.left - s->scroll, top, (LPCWSTR)text.c_str(), (int)text.size());
    if (s->focused) {
        RECT caret;
        int x = textRect.left + caretX - s->scroll;
        SetRect(&caret, x, top, x + CtrlScale(1), top + tm.tmHeight);
        CtrlFill(dc, caret, CTRL_COLOR_TEXT);
    }
    SelectObject(dc, old);
    EndPaint(window, &ps);
}

void Changed(HWND window) {
    InvalidateRect(window, nullptr, FALSE);
    CtrlNotifyParent(window, EN_CHANGE);
}

void TypeChar(HWND window, EditState* s, WCHAR ch) {
    std::u16string text = Text(window);
    if (s->caret > (int)text.size()) s->caret = (int)text.size();
    // Handled before the digit and length checks, so deleting works in a number field and in a
    // full one. In "abc" with the caret at 2 it removes the b and leaves the caret at 1.
    if (ch == 0x08) { // VK_BACK arrives as a character
        if (s->caret > 0) {
            text.erase((size_t)s->caret - 1, 1);
            --s->caret;
            StoreText(window, text);
            Changed(window);
        }
        return;
    }
    if (ch < 0x20) return; // other control characters are not text
    DWORD style = (DWORD)GetWindowLongW(window, GWL_STYLE);
    if ((style & ES_NUMBER) && (ch < u'0' || ch > u'9')) {
        MessageBeep(0);
        return;
    }
    // The limit applies to typing: a text set with WM_SETTEXT is not measured against it, and may
    // be longer. Then further characters are refused, with EN_MAXTEXT to the parent, until enough
    // is deleted.
    if ((int)text.size() >= s->limit) {
        CtrlNotifyParent(window, EN_MAXTEXT);
        return;
    }
    text.insert((size_t)s->caret, 1, (char16_t)ch);
    ++s->caret;
    StoreText(window, text);
    Changed(window);
}

int IndexAt(HWND window, EditState* s, int x) {
    std::u16string text = Text(window);
    HDC dc = GetDC(window);
    HGDIOBJ old = CtrlSelectFont(dc, s->font);
    // Turns the client x into a distance from the start of the text, including the part scrolled
    // out of view.
    int target = x - Margin() + s->scroll;
    int best = 0;
    for (int i = 1; i <= (int)text.size(); ++i) {
        // The caret goes to the nearer side of the tapped character. With two characters 8 wide
        // the middles are 4 and 12: a tap at 3 gives 0, at 5 gives 1 and at 13 gives 2. A tap past
        // the end gives the text's length.
        int mid = (TextWidth(dc, text, i - 1) + TextWidth(dc, text, i)) / 2;
        if (target >= mid) best = i;
    }
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    return best;
}

} // namespace

LRESULT CALLBACK EditWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    EditState* s = states.Get(window);
    LRESULT result;
    switch (message) {
    case WM_PAINT:
        if (s) Paint(window, s);
        return 0;
    case WM_SETTEXT: {
        LRESULT r = DefWindowProcW(window, message, wParam, lParam);
        if (s) {
            // Measured after the default procedure has stored the new text. No EN_CHANGE is sent
            // for a text set this way.
            s->caret = (int)Text(window).size();
            s->scroll = 0;
        }
        InvalidateRect(window, nullptr, FALSE);
        return r;
    }
    case WM_SETFOCUS:
        if (s) {
            s->focused = true;
            s->caret = (int)Text(window).size();
        }
        InvalidateRect(window, nullptr, FALSE);
        CtrlNotifyParent(window, EN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        if (s) s->focused = false;
        InvalidateRect(window, nullptr, FALSE);
        CtrlNotifyParent(window, EN_KILLFOCUS);
        return 0;
    case WM_LBUTTONDOWN:
        if (!s) return 0;
        // Must come before the caret is placed, because WM_SETFOCUS moves the caret to the end of
        // the text.
        SetFocus(window);
        s->caret = IndexAt(window, s, GET_X_LPARAM(lParam));
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case WM_CHAR:
        if (s) TypeChar(window, s, (WCHAR)wParam);
        return 0;
    case WM_KEYDOWN: {
        if (!s) return 0;
        int n = (int)Text(window).size();
        switch (wParam) {
        case VK_LEFT:
            if (s->caret > 0) --s->caret;
            break;
        case VK_RIGHT:
            if (s->caret < n) ++s->caret;
            break;
        case VK_HOME: s->caret = 0; break;
        case VK_END: s->caret = n; break;
        case VK_DELETE:
            if (s->caret < n) {
                std::u16string text = Text(window);
                // Removes the character after the caret, so the caret index stays the same.
                // Deleting before the caret arrives as WM_CHAR and is done in TypeChar.
                text.erase((size_t)s->caret, 1);
                StoreText(window, text);
                Changed(window);
            }
            break;
        case VK_UP:
        case VK_DOWN: CtrlPassNavigationKey(window, wParam); return 0;
        default: return 0;
        }
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    }
    case EM_LIMITTEXT:
        // Zero stands for the largest limit, and larger values are cut to it so that the count
        // fits an int.
        if (s) s->limit = wParam == 0 ? 0x7FFFFFFE : (int)(wParam > 0x7FFFFFFE ? 0x7FFFFFFE : wParam);
        return 0;
    case EM_GETLIMITTEXT: return s ? s->limit : 0;
    case EM_GETSEL:
        if (s) {
            // There is no selected range: start and end are both the caret.
            if (wParam) *(DWORD*)wParam = (DWORD)s->caret;
            if (lParam) *(DWORD*)lParam = (DWORD)s->caret;
            return MAKELONG(s->caret, s->caret);
        }
        return 0;
    case EM_SETSEL:
        if (s) {
            int n = (int)Text(window).size();
            // Only the end of the requested range is used, and it becomes the caret. A negative
            // end, as in the usual 0 and -1 for selecting all, or one past the text goes to the
            // end.
            int end = (int)(intptr_t)lParam;
            s->caret = (end < 0 || end > n) ? n : end;
            InvalidateRect(window, nullptr, FALSE);
        }
        return 0;
    case WM_GETDLGCODE: return DLGC_WANTCHARS | DLGC_HASSETSEL;
    default:
        // Text and focus changes move the caret and notify: they are answered above.
        if (CtrlCommonMessage(states, window, message, wParam, lParam, 0, &result)) return result;
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
