// What the controls share: class registration, per-window state lookup, and the
// few drawing helpers they paint with (all through the ordinary GDI calls).
#include "platform.h"
#include "dlg_internal.h"

// Gives the control classes their common base: the window procedures declared here are defined
// with their controls and bound to the standard class names by the two register functions.
// Painting goes through CtrlFill and CtrlFrame, with sizes passed through CtrlScale so they follow
// the screen's dpi. The strip functions do the scrolling arithmetic without keeping state: the
// caller passes its top row in and stores the one returned. CtrlCommonMessage is the fallback a
// window procedure calls for messages it does not handle itself.
LRESULT CALLBACK StaticWindowProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ButtonWindowProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK EditWindowProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ComboWindowProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ListBoxWindowProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ListViewWindowProc(HWND, UINT, WPARAM, LPARAM);

namespace {

void Register(LPCWSTR name, WNDPROC proc) {
    WNDCLASSW wc = {};
    // A global class can be found whatever module instance the window is created with, which
    // matters as no instance is set here.
    wc.style = CS_GLOBALCLASS;
    wc.lpfnWndProc = proc;
    wc.lpszClassName = name;
    RegisterClassW(&wc); // a second registration fails quietly: the class is there
}

} // namespace

void CtrlRegisterStandardClasses() {
    static bool done = false;
    if (done) return;
    done = true;
    Register(WC_STATICW, StaticWindowProc);
    Register(WC_BUTTONW, ButtonWindowProc);
    Register(WC_EDITW, EditWindowProc);
    Register(WC_COMBOBOXW, ComboWindowProc);
    Register(WC_LISTBOXW, ListBoxWindowProc);
}

void CtrlRegisterListView() {
    static bool done = false;
    if (done) return;
    done = true;
    Register(WC_LISTVIEWW, ListViewWindowProc);
}

void CtrlFill(HDC dc, const RECT& r, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

void CtrlFrame(HDC dc, const RECT& r, COLORREF colour, int width) {
    // The frame lies wholly inside r, made of four filled bars that overlap at the corners. The
    // width is at least 1, so a frame never vanishes.
    if (width < 1) width = 1;
    RECT side;
    SetRect(&side, r.left, r.top, r.right, r.top + width);
    CtrlFill(dc, side, colour);
    SetRect(&side, r.left, r.bottom - width, r.right, r.bottom);
    CtrlFill(dc, side, colour);
    SetRect(&side, r.left, r.top, r.left + width, r.bottom);
    CtrlFill(dc, side, colour);
    SetRect(&side, r.right - width, r.top, r.right, r.bottom);
    CtrlFill(dc, side, colour);
}

int CtrlScale(int pixels96) {
    HDC dc = GetDC(nullptr);
    int dpi = GetDeviceCaps(dc, LOGPIXELSX);
    ReleaseDC(nullptr, dc);
    if (dpi <= 0) dpi = 96;
    // Adding 48 rounds to the nearest pixel: 2 at 120 dpi is 288 / 96 = 3. The result is at least
    // 1, so the function suits sizes only, not zero or negative offsets.
    int v = (pixels96 * dpi + 48) / 96;
    return v < 1 ? 1 : v;
}

HGDIOBJ CtrlSelectFont(HDC dc, HFONT font) {
    // Returns the object that was selected before; callers must select it back before they release
    // the DC.
    return SelectObject(dc, font ? (HGDIOBJ)font : GetStockObject(SYSTEM_FONT));
}

int CtrlFontHeight(HWND window, HFONT font) {
    HDC dc = GetDC(window);
    HGDIOBJ old = CtrlSelectFont(dc, font);
    TEXTMETRICW tm = {};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    return tm.tmHeight;
}

std::u16string CtrlWindowText(HWND window) {
    // Asks the default procedure directly, so the stored text is read without going through the
    // control's own window procedure.
    int n = (int)DefWindowProcW(window, WM_GETTEXTLENGTH, 0, 0);
    if (n <= 0) return std::u16string();
    // One extra unit is for the terminator WM_GETTEXT writes; the resize below cuts it off again.
    std::u16string text((size_t)n + 1, u'\0');
    int got = (int)DefWindowProcW(window, WM_GETTEXT, (WPARAM)(n + 1), (LPARAM)&text[0]);
    text.resize(got > 0 ? (size_t)got : 0);
    return text;
}

void CtrlNotifyParent(HWND control, WORD code) {
    HWND parent = GetParent(control);
    // Sent, not posted: the parent has finished handling the notification when this returns, and
    // may have changed or destroyed the control.
    if (parent) SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), code), (LPARAM)control);
}

// ---- Scroll strip -------------------------------------------------------------------

int CtrlClampTop(int top, int visible, int total) {
    // The last useful top row leaves the final page full: 20 rows with 5 visible allow 0 to 15.
    // When all rows fit, the top is 0.
    int maxTop = total - visible;
    if (maxTop < 0) maxTop = 0;
    if (top > maxTop) top = maxTop;
    if (top < 0) top = 0;
    return top;
}

int CtrlWheelRows(WPARAM wParam) {
    int delta = GET_WHEEL_DELTA_WPARAM(wParam);
    int rows = delta * 3 / WHEEL_DELTA;
    // One full notch of 120 gives 3 rows. Smaller steps would be lost in the division, 30 * 3 /
    // 120 being 0, so they move one row in their direction.
    if (rows == 0 && delta != 0) rows = delta > 0 ? 1 : -1;
    return rows;
}

int CtrlTopShowing(int top, int row, int visible, int total) {
    // A negative row means no row to show, and the top is returned as it came, without clamping.
    if (row < 0) return top;
    if (row < top) top = row;
    // Scrolls just far enough: with top 2 and 5 visible, row 9 moves the top to 5, so rows 5 to 9
    // show.
    if (row >= top + visible) top = row - visible + 1;
    return CtrlClampTop(top, visible, total);
}

int CtrlStripWidth() { return CtrlScale(13); }

namespace {

void StripParts(const RECT& strip, int top, int visible, int total, RECT* up, RECT* down, RECT* thumb) {
    int w = strip.right - strip.left;
    int arrow = w;
    // The arrows are square unless the strip is too short for two; then they share its height and
    // no track is left.
    if (2 * arrow > strip.bottom - strip.top) arrow = (strip.bottom - strip.top) / 2;
    SetRect(up, strip.left, strip.top, strip.right, strip.top + arrow);
    SetRect(down, strip.left, strip.bottom - arrow, strip.right, strip.bottom);
    int track = (down->top - up->bottom);
    // The thumb takes the visible share of the track, within a minimum size and the track itself.
    // A strip 13 wide and 100 high has a track of 74; 5 of 20 rows give a thumb of 18.
    int thumbH = total > 0 ? track * visible / total : track;
    if (thumbH < CtrlScale(6)) thumbH = CtrlScale(6);
    if (thumbH > track) thumbH = track;
    int range = total - visible;
    // Spreads top over the free part of the track, so the last position touches the lower arrow:
    // in that strip top 15 gives 13 + 56 = 69, and 69 + 18 = 87, where the arrow starts. The range
    // test avoids a division by zero when all rows fit.
    int y = up->bottom + (range > 0 ? (track - thumbH) * top / range : 0);
    SetRect(thumb, strip.left, y, strip.right, y + thumbH);
}

void Triangle(HDC dc, const RECT& box, bool pointsUp) {
    int cx = (box.left + box.right) / 2;
    int cy = (box.top + box.bottom) / 2;
    int h = (box.right - box.left) / 4;
    if (h < 2) h = 2;
    for (int row = 0; row < h; ++row) {
        int half = pointsUp ? row : h - 1 - row;
        RECT line;
        int y = cy - h / 2 + row;
        SetRect(&line, cx - half, y, cx + half + 1, y + 1);
        CtrlFill(dc, line, CTRL_COLOR_TEXT);
    }
}

} // namespace

void CtrlDrawStrip(HDC dc, const RECT& strip, int top, int visible, int total) {
    RECT up, down, thumb;
    StripParts(strip, top, visible, total, &up, &down, &thumb);
    CtrlFill(dc, strip, RGB(236, 236, 236));
    CtrlFrame(dc, up, CTRL_COLOR_GRAY, 1);
    CtrlFrame(dc, down, CTRL_COLOR_GRAY, 1);
    Triangle(dc, up, true);
    Triangle(dc, down, false);
    CtrlFill(dc, thumb, CTRL_COLOR_GRAY);
}

int CtrlStripTap(const RECT& strip, POINT p, int top, int visible, int total) {
    RECT up, down, thumb;
    StripParts(strip, top, visible, total, &up, &down, &thumb);
    // A page keeps one row of the old view in sight: 5 visible rows move by 4. A tap on the thumb
    // itself moves nothing.
    int page = visible > 1 ? visible - 1 : 1;
    if (PtInRect(&up, p))
        top -= 1;
    else if (PtInRect(&down, p))
        top += 1;
    else if (p.y < thumb.top)
        top -= page;
    else if (p.y >= thumb.bottom)
        top += page;
    return CtrlClampTop(top, visible, total);
}

// ---- Messages every control answers alike ----------------------------------------------

bool CtrlCommonMessage(CtrlStateTable& table, HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
                       LRESULT* result) {
    // True means *result is set and the caller returns it; false means the message is still the
    // caller's to handle. s must not be used once WM_NCDESTROY has removed the state.
    CtrlCommon* s = table.Find(window);
    switch (message) {
    case WM_NCCREATE:
        table.Add(window);
        *result = DefWindowProcW(window, message, wParam, lParam);
        return true;
    case WM_NCDESTROY:
        table.Remove(window);
        *result = DefWindowProcW(window, message, wParam, lParam);
        return true;
    // Claims the background is erased, which avoids flicker; in return a control's painting has to
    // cover its whole client area.
    case WM_ERASEBKGND: *result = 1; return true;
    case WM_SETFONT:
        if (s) s->font = (HFONT)wParam;
        if (lParam) InvalidateRect(window, nullptr, FALSE);
        *result = 0;
        return true;
    case WM_GETFONT: *result = s ? (LRESULT)s->font : 0; return true;
    case WM_SETTEXT:
        // Without the flag the caller deals with the message, by its own case or the default
        // procedure. WM_SETFOCUS and WM_KILLFOCUS work the same way.
        if (!(flags & CTRL_COMMON_TEXT)) return false;
        *result = DefWindowProcW(window, message, wParam, lParam);
        InvalidateRect(window, nullptr, FALSE);
        return true;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        if (!(flags & CTRL_COMMON_FOCUS)) return false;
        if (s) s->focused = message == WM_SETFOCUS;
        InvalidateRect(window, nullptr, FALSE);
        *result = 0;
        return true;
    default: return false;
    }
}
