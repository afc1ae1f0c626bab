// The vertical scroll bar of a WS_VSCROLL window: its values, when it shows, how
// it is drawn, and what taps and drags on it send (WM_VSCROLL). It lies in the
// window's non-client area and narrows the client area while it shows.
// Sections: values, geometry, drawing, taps and drags.
#include "gui/user_private.h"
#include "plat_gdi.h"

#include <algorithm>

// ---- Values ----------------------------------------------------------------------------------
static int MaxPos(const SCROLLINFO& s) {
    // The highest position is the one that puts the last page at the end: with nMin 0, nMax 99 and
    // nPage 10 it is 99 - 9 = 90. Without a page it is nMax itself.
    int top = s.nMax - (s.nPage ? (int)s.nPage - 1 : 0);
    // A range that shrinks while the page stays can push top below nMin. Holding it at nMin keeps
    // the bounds of the clamps in SetScrollInfo in order.
    return std::max(top, s.nMin);
}

static bool Shows(const SCROLLINFO& s) {
    // Widened first, since nMax - nMin + 1 can overflow an int. With 0 to 99 a page of 100 hides
    // the bar and a page of 99 shows it.
    long long range = (long long)s.nMax - s.nMin + 1;
    return s.nPage ? range > (long long)s.nPage : s.nMax > s.nMin;
}

// Fields outside fMask keep their values. Range, page and position are taken in this order because
// each is limited by the one before it.
int WINAPI SetScrollInfo(HWND window, int bar, LPCSCROLLINFO info, BOOL redraw) {
    UserWindow* w = UserFind(window);
    if (!w || !info || bar != SB_VERT) return 0;
    SCROLLINFO& s = w->vscroll;
    if (info->fMask & SIF_RANGE) {
        s.nMin = info->nMin;
        s.nMax = std::max(info->nMin, info->nMax);
    }
    if (info->fMask & SIF_PAGE) {
        long long range = (long long)s.nMax - s.nMin + 1;
        s.nPage = (UINT)std::min<long long>(info->nPage, range);
    }
    if (info->fMask & SIF_POS) s.nPos = info->nPos;
    // Done whatever the mask says, so a smaller range pulls the position back: with page 10 and
    // position 90, a new range of 0 to 49 gives 40.
    s.nPos = std::clamp(s.nPos, s.nMin, MaxPos(s));
    s.nTrackPos = std::clamp(s.nTrackPos, s.nMin, MaxPos(s));
    bool shows = (w->style & WS_VSCROLL) && Shows(s);
    if (shows != w->vscrollShown) {
        // Stored before UserSizeChanged, because UserInsets reads it to work out the client size
        // that WM_SIZE reports, and a nested call must see the bar's new state.
        w->vscrollShown = shows;
        HWND handle = w->handle;
        UserSizeChanged(w);
        // The WM_SIZE handler may destroy the window, so w has to be looked up again by handle.
        if (!(w = UserFind(handle))) return 0;
    } else if (redraw) {
        w->ncDirty = true;
        U().screenDirty = true;
    }
    return w->vscroll.nPos;
}

BOOL WINAPI GetScrollInfo(HWND window, int bar, LPSCROLLINFO info) {
    UserWindow* w = UserFind(window);
    if (!w || !info || bar != SB_VERT) return FALSE;
    const SCROLLINFO& s = w->vscroll;
    if (info->fMask & SIF_RANGE) {
        info->nMin = s.nMin;
        info->nMax = s.nMax;
    }
    if (info->fMask & SIF_PAGE) info->nPage = s.nPage;
    if (info->fMask & SIF_POS) info->nPos = s.nPos;
    if (info->fMask & SIF_TRACKPOS) info->nTrackPos = s.nTrackPos;
    return TRUE;
}

int WINAPI SetScrollPos(HWND window, int bar, int pos, BOOL redraw) {
    UserWindow* w = UserFind(window);
    if (!w || bar != SB_VERT) return 0;
    int old = w->vscroll.nPos;
    // The zero range and page are ignored because the mask names SIF_POS alone.
    SCROLLINFO s = {sizeof(s), SIF_POS, 0, 0, 0, pos, 0};
    SetScrollInfo(window, bar, &s, redraw);
    return old;
}

int WINAPI GetScrollPos(HWND window, int bar) {
    UserWindow* w = UserFind(window);
    return (w && bar == SB_VERT) ? w->vscroll.nPos : 0;
}

BOOL WINAPI SetScrollRange(HWND window, int bar, int minPos, int maxPos, BOOL redraw) {
    SCROLLINFO s = {sizeof(s), SIF_RANGE, minPos, maxPos, 0, 0, 0};
    // Checked here because SetScrollInfo returns a position, and its 0 for failure can also be a
    // real position.
    if (!UserFind(window) || bar != SB_VERT) return FALSE;
    SetScrollInfo(window, bar, &s, redraw);
    return TRUE;
}

BOOL WINAPI GetScrollRange(HWND window, int bar, int* minPos, int* maxPos) {
    UserWindow* w = UserFind(window);
    if (!w || bar != SB_VERT) return FALSE;
    if (minPos) *minPos = w->vscroll.nMin;
    if (maxPos) *maxPos = w->vscroll.nMax;
    return TRUE;
}

// ---- Geometry ----------------------------------------------------------------------------------
// In window coordinates.
struct BarParts {
    RECT bar; // the whole bar
    RECT up;  // arrow buttons
    RECT down;
    RECT track; // between the arrows
    RECT thumb; // inside the track
    int span;   // positions the thumb can take - 1
};

// The drag in progress, if any.
struct ScrollDrag {
    HWND window = nullptr; // whose bar
    bool thumb = false;    // dragging the thumb (else an arrow or the track was tapped)
    int grab = 0;          // tap offset inside the thumb
};
// Parts reads this to place the thumb, and UserScrollNonClient starts and ends it. One drag exists
// at a time, for all windows together.
static ScrollDrag drag;

static BarParts Parts(const UserWindow* w) {
    BarParts p;
    RECT in = UserInsets(w);
    int width = w->rect.right - w->rect.left;
    int height = w->rect.bottom - w->rect.top;
    int sbw = PlatScrollBarWidth();
    // The right inset holds the bar plus a border if there is one, so the bar starts where the
    // client area ends and leaves the border outside it.
    int left = width - in.right;
    p.bar = {left, in.top, left + sbw, height - in.bottom};
    int barHeight = p.bar.bottom - p.bar.top;
    // On a short bar the arrows share the height and the track is empty: a height of 20 with a
    // width of 16 gives two arrows of 10.
    int arrow = std::min(sbw, barHeight / 2);
    p.up = {left, p.bar.top, left + sbw, p.bar.top + arrow};
    p.down = {left, p.bar.bottom - arrow, left + sbw, p.bar.bottom};
    p.track = {left, p.up.bottom, left + sbw, p.down.top};
    const SCROLLINFO& s = w->vscroll;
    int trackLen = std::max<int>(0, p.track.bottom - p.track.top);
    long long range = (long long)s.nMax - s.nMin + 1;
    int page = s.nPage ? (int)s.nPage : 1;
    // The thumb takes the page's share of the track: a track of 200, page 10 and 100 positions
    // give 20.
    int thumbLen = range > 0 ? (int)((long long)trackLen * page / range) : trackLen;
    // A long range would shrink the thumb to nothing, hence a minimum. A track shorter than that
    // minimum lowers it, so the clamp bounds stay in order.
    thumbLen = std::clamp(thumbLen, std::min(trackLen, UserScale(8)), trackLen);
    p.span = MaxPos(s) - s.nMin;
    // During a thumb drag nPos stays put until the program sets it, so the thumb follows nTrackPos
    // instead.
    int pos = (drag.window == w->handle && drag.thumb) ? s.nTrackPos : s.nPos;
    // Spreads the positions over the room the thumb leaves: track 200, thumb 20, span 90 and
    // position 45 give 180 * 45 / 90 = 90.
    int offset = p.span > 0 ? (int)((long long)(trackLen - thumbLen) * (pos - s.nMin) / p.span) : 0;
    p.thumb = {left, p.track.top + offset, left + sbw, p.track.top + offset + thumbLen};
    return p;
}

// ---- Drawing -----------------------------------------------------------------------------------
static void Fill(HDC dc, RECT r, COLORREF colour) {
    HBRUSH b = CreateSolidBrush(colour);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

static void Arrow(HDC dc, RECT r, bool up) {
    Fill(dc, r, RGB(200, 200, 200));
    int cx = (r.left + r.right) / 2;
    int size = std::max(2, (r.right - r.left) / 4);
    int cy = (r.top + r.bottom) / 2;
    // Rows of the triangle, widest at the base.
    for (int i = 0; i < size; ++i) {
        // Row i is 2i + 1 pixels wide. The up arrow grows downwards from its tip and the down
        // arrow grows upwards from its tip; a width of 16 gives rows of 1, 3, 5 and 7.
        int y = up ? cy - size / 2 + i : cy + size / 2 - i;
        RECT row = {cx - i, y, cx + i + 1, y + 1};
        Fill(dc, row, RGB(32, 32, 32));
    }
}

void UserPaintScrollBar(UserWindow* w, HDC dc) {
    BarParts p = Parts(w);
    Fill(dc, p.track, RGB(232, 232, 232));
    Arrow(dc, p.up, true);
    Arrow(dc, p.down, false);
    Fill(dc, p.thumb, RGB(140, 140, 140));
    RECT edge = {p.bar.left, p.bar.top, p.bar.left + 1, p.bar.bottom};
    Fill(dc, edge, RGB(160, 160, 160));
}

// ---- Taps and drags ---------------------------------------------------------------------------
static void Send(UserWindow* w, int request, int pos) {
    // The message has 16 bits for the position, so 70000 arrives as 4464. GetScrollInfo with
    // SIF_TRACKPOS gives the full value during a drag.
    UserCall(w, WM_VSCROLL, MAKEWPARAM(request, (WORD)(SHORT)pos), 0);
}

LRESULT UserScrollNonClient(UserWindow* w, UINT message, WPARAM hit, POINT screen) {
    HWND handle = w->handle;
    bool mine = drag.window == handle;
    if (message == USER_NC_TAPDOWN && hit != USER_HT_VSCROLL) return UserCaptionTap(w, message, hit, screen);
    // Moves and the end of a tap go to whoever took its start, wherever the finger is now, so hit
    // is not tested for them.
    if (message != USER_NC_TAPDOWN && !mine) return UserCaptionTap(w, message, hit, screen);
    POINT o = UserWindowOrigin(w);
    int y = screen.y - o.y;
    BarParts p = Parts(w);
    SCROLLINFO& s = w->vscroll;
    if (message == USER_NC_TAPDOWN) {
        drag = ScrollDrag();
        // Set for arrows and track too, so that the end of the tap comes back here and sends
        // SB_ENDSCROLL.
        drag.window = handle;
        if (y < p.up.bottom) {
            Send(w, SB_LINEUP, 0);
        } else if (y >= p.down.top) {
            Send(w, SB_LINEDOWN, 0);
        } else if (y < p.thumb.top) {
            Send(w, SB_PAGEUP, 0);
        } else if (y >= p.thumb.bottom) {
            Send(w, SB_PAGEDOWN, 0);
        } else {
            drag.thumb = true;
            drag.grab = y - p.thumb.top;
            // Parts switches to nTrackPos from now on; starting it at nPos keeps the thumb from
            // jumping.
            s.nTrackPos = s.nPos;
        }
        return 0;
    }
    if (message == USER_NC_TAPMOVE) {
        if (!drag.thumb) return 0;
        int trackLen = p.track.bottom - p.track.top;
        int thumbLen = p.thumb.bottom - p.thumb.top;
        int room = trackLen - thumbLen;
        int top = std::clamp(y - drag.grab, (int)p.track.top, (int)p.track.top + std::max(0, room));
        // Reverses the offset formula in Parts. Adding room / 2 rounds to the nearest position:
        // room 180, span 90 and offset 91 give 8280 / 180 = 46.
        int pos = s.nMin + (room > 0 ? (int)(((long long)(top - p.track.top) * p.span + room / 2) / room) : 0);
        if (pos != s.nTrackPos) {
            // Stored before the message so that the handler can read it. The window may be gone
            // after Send, so w is not touched again.
            s.nTrackPos = pos;
            w->ncDirty = true;
            Send(w, SB_THUMBTRACK, pos);
        }
        return 0;
    }
    // The tap ends.
    bool thumb = drag.thumb;
    int pos = s.nTrackPos;
    // Position and kind are copied out and the drag cleared before any message, so handlers see
    // the bar drawn from nPos again.
    drag = ScrollDrag();
    if (thumb) Send(w, SB_THUMBPOSITION, pos);
    if (UserWindow* again = UserFind(handle)) {
        Send(again, SB_ENDSCROLL, 0);
        // The program may have ignored the new position; a repaint then moves the thumb back to
        // nPos.
        if ((again = UserFind(handle))) again->ncDirty = true;
    }
    return 0;
}
