// Painting: invalid areas, paint and window contexts, UpdateWindow, the non-client
// area (border, caption strip with its "ok" button, scroll bar), and composing the
// process's screen from its top-level windows, the title strip and the soft-key bar.
// Every top-level window draws into pixels of its own; the screen is put together
// from them when the program is idle and the display shows it, or when its pixels
// are read (a screenshot).
// Sections: invalid areas, contexts, painting at once, non-client area, the screen.
#include "gui/user_private.h"
#include "core/core_internal.h"
#include "plat_gdi.h"

#include <algorithm>
#include <cstring>
#include <set>

// ---- Invalid areas ----------------------------------------------------------------------
static void AddInvalid(UserWindow* w, RECT r, bool erase) {
    RECT client = {0, 0, UserClientWidth(w), UserClientHeight(w)};
    if (!IntersectRect(&r, &r, &client)) return;
    // One bounding rectangle is kept per window: {0, 0, 10, 10} and {50, 50, 60, 60} merge to {0,
    // 0, 60, 60}, including the space between.
    if (w->invalid)
        UnionRect(&w->invalidRect, &w->invalidRect, &r);
    else
        w->invalidRect = r;
    w->invalid = true;
    // A request to erase sticks until the area is painted or validated; a later call without it
    // does not withdraw it.
    if (erase) w->erase = true;
    // Children are drawn over their parent, so what the parent repaints they repaint too.
    for (UserWindow* c : w->children) {
        if (!c->visible) continue;
        RECT cr;
        if (!IntersectRect(&cr, &r, &c->rect)) continue;
        RECT in = UserInsets(c);
        c->ncDirty = true;
        // Turns the overlap into the child's client coordinates. With the child at left 20 and a
        // left inset of 1, x = 30 in the parent becomes 30 - 21 = 9.
        OffsetRect(&cr, -(c->rect.left + in.left), -(c->rect.top + in.top));
        AddInvalid(c, cr, true);
    }
}

BOOL WINAPI InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
    UserState& u = U();
    if (!window) {
        for (UserWindow* t : u.topLevels) UserInvalidateAll(t, erase != FALSE);
        return TRUE;
    }
    UserWindow* w = UserFind(window);
    if (!w) return FALSE;
    RECT r = rect ? *rect : RECT{0, 0, UserClientWidth(w), UserClientHeight(w)};
    AddInvalid(w, r, erase != FALSE);
    return TRUE;
}

void UserInvalidateAll(UserWindow* w, bool erase) {
    w->ncDirty = true;
    AddInvalid(w, {0, 0, UserClientWidth(w), UserClientHeight(w)}, erase);
}

BOOL WINAPI ValidateRect(HWND window, const RECT* rect) {
    UserWindow* w = UserFind(window);
    if (!w) return FALSE;
    if (!rect) {
        w->invalid = false;
        w->erase = false;
        return TRUE;
    }
    // Only a rectangle that covers the whole invalid area validates it.
    RECT both;
    // The union equals rect only if rect contains the invalid area. Against {0, 0, 50, 50}, {0, 0,
    // 60, 60} validates, while {0, 0, 40, 60} grows to {0, 0, 50, 60} and leaves all of it
    // invalid.
    UnionRect(&both, rect, &w->invalidRect);
    if (EqualRect(&both, rect)) {
        w->invalid = false;
        w->erase = false;
    }
    return TRUE;
}

BOOL WINAPI GetUpdateRect(HWND window, LPRECT rect, BOOL erase) {
    UserWindow* w = UserFind(window);
    if (!w) return FALSE;
    if (rect) *rect = w->invalid ? w->invalidRect : RECT{0, 0, 0, 0};
    if (erase && w->invalid && w->erase) {
        HDC dc = GetDC(window);
        // A handler that returns 0 has not erased, so the flag stays set and BeginPaint asks
        // again.
        w->erase = UserCall(w, WM_ERASEBKGND, (WPARAM)dc, 0) == 0;
        ReleaseDC(window, dc);
    }
    return w->invalid;
}

// ---- Contexts -------------------------------------------------------------------------------
static std::set<HDC>& OurContexts() {
    // Holds the contexts handed out and not yet released, so ReleaseDC can refuse one it does not
    // know or has already deleted.
    static std::set<HDC> contexts;
    return contexts;
}

// A context on the top-level window's pixels: the client area, or the whole window.
// `limit` (client coordinates, or nullptr) narrows the clip further.
static HDC MakeContext(UserWindow* w, bool whole, const RECT* limit) {
    // All windows of a tree draw into the surface of their top-level window. Positions are worked
    // out on the screen first, then shifted by that window's corner: with it at (0, 24), an origin
    // of (10, 60) becomes (10, 36).
    UserWindow* top = UserTopLevel(w);
    POINT base = {top->rect.left, top->rect.top};
    POINT origin = whole ? UserWindowOrigin(w) : UserClientOrigin(w);
    RECT clip;
    if (whole) {
        clip = {origin.x, origin.y, origin.x + (w->rect.right - w->rect.left),
                origin.y + (w->rect.bottom - w->rect.top)};
        if (w->parent) {
            RECT pc = UserVisibleClient(w->parent);
            IntersectRect(&clip, &clip, &pc);
        }
    } else {
        clip = UserVisibleClient(w);
    }
    if (limit) {
        RECT l = *limit;
        OffsetRect(&l, origin.x, origin.y);
        IntersectRect(&clip, &clip, &l);
    }
    OffsetRect(&clip, -base.x, -base.y);
    POINT at = {origin.x - base.x, origin.y - base.y};
    PlatSurface* surface = UserSurface(top);
    if (!surface->pixels) return nullptr;
    HDC dc = PlatCreateSurfaceDC(surface, at, clip);
    if (dc) OurContexts().insert(dc);
    return dc;
}

HDC WINAPI GetDC(HWND window) {
    UserInit();
    UserState& u = U();
    // A null window gives the composed screen itself. What is drawn there lasts until the next
    // UserComposeScreen paints over it.
    if (!window) {
        HDC dc = PlatCreateSurfaceDC(&u.screen, {0, 0}, {0, 0, u.screen.width, u.screen.height});
        if (dc) OurContexts().insert(dc);
        return dc;
    }
    UserWindow* w = UserFind(window);
    return w ? MakeContext(w, false, nullptr) : nullptr;
}

HDC WINAPI GetWindowDC(HWND window) {
    UserWindow* w = UserFind(window);
    if (!w) return GetDC(nullptr);
    return MakeContext(w, true, nullptr);
}

int WINAPI ReleaseDC(HWND, HDC dc) {
    auto& contexts = OurContexts();
    auto it = contexts.find(dc);
    if (it == contexts.end()) return 0;
    contexts.erase(it);
    PlatDeleteSurfaceDC(dc);
    // Whoever held the context may have drawn, so the release, not the drawing, is what schedules
    // a new screen image.
    U().screenDirty = true;
    return 1;
}

HDC WINAPI BeginPaint(HWND window, LPPAINTSTRUCT paint) {
    UserWindow* w = UserFind(window);
    if (!w || !paint) return nullptr;
    memset(paint, 0, sizeof(*paint));
    RECT area = w->invalid ? w->invalidRect : RECT{0, 0, 0, 0};
    HDC dc = MakeContext(w, false, &area);
    paint->hdc = dc;
    paint->rcPaint = area;
    bool erase = w->invalid && w->erase;
    w->invalid = false;
    w->erase = false;
    if (erase) paint->fErase = UserCall(w, WM_ERASEBKGND, (WPARAM)dc, 0) == 0;
    return dc;
}

BOOL WINAPI EndPaint(HWND window, const PAINTSTRUCT* paint) {
    if (!paint) return FALSE;
    ReleaseDC(window, paint->hdc);
    return TRUE;
}

// ---- Painting at once -------------------------------------------------------------------------
bool UserPaintPending(UserWindow* w) {
    if (!w->visible) return false;
    if (w->invalid || w->ncDirty) return true;
    for (UserWindow* c : w->children)
        if (UserPaintPending(c)) return true;
    return false;
}

// The clip made by MakeContext is a single rectangle that does not leave out children, so a
// parent's painting can cover their frames. They are marked to be drawn again; AddInvalid has
// already seen to the client areas it reached.
void UserAfterPaint(HWND window) {
    if (UserWindow* w = UserFind(window))
        for (UserWindow* c : w->children) c->ncDirty = true;
}

// Paints frame, then client area, then children, so children end up on top. It takes a handle
// rather than a pointer because a WM_PAINT handler may destroy the window, which is therefore
// looked up again afterwards.
static void PaintTree(HWND window) {
    UserWindow* w = UserFind(window);
    if (!w || !w->visible) return;
    if (w->ncDirty) UserPaintNonClient(w);
    if (w->invalid) {
        UserCall(w, WM_PAINT, 0, 0);
        // A handler that does not call BeginPaint leaves the area invalid. Validating here keeps
        // UserPaintPending from reporting the same work again and again. It also drops an area
        // invalidated during WM_PAINT.
        if ((w = UserFind(window)) && w->invalid) ValidateRect(window, nullptr);
        UserAfterPaint(window);
    }
    if (!(w = UserFind(window))) return;
    // Painting a child can change w->children, so the loop runs over a copy of the handles; one
    // that is gone by its turn is skipped by the lookup in PaintTree.
    std::vector<HWND> kids;
    for (UserWindow* c : w->children) kids.push_back(c->handle);
    for (HWND c : kids) PaintTree(c);
}

BOOL WINAPI UpdateWindow(HWND window) {
    UserWindow* w = UserFind(window);
    if (!w) return FALSE;
    PaintTree(window);
    return TRUE;
}

// ---- Non-client area ------------------------------------------------------------------------------
int UserScale(int value) {
    int dpi = U().dpi;
    long long v = (long long)value * dpi;
    // Rounds halves away from zero, alike for both signs. At 120 dpi 3 is 3.75 and gives (360 +
    // 48) / 96 = 4, and -3 gives -4; adding 48 to the negative product would give -3, as division
    // truncates.
    return (int)(v >= 0 ? (v + 48) / 96 : -((-v + 48) / 96));
}

HFONT UserCreateFont(int heightAt96, int weight) {
    LOGFONTW lf;
    memset(&lf, 0, sizeof(lf));
    // A negative height asks the GDI for the character height without internal leading, not the
    // cell height.
    lf.lfHeight = -UserScale(heightAt96);
    lf.lfWeight = weight;
    const char16_t face[] = u"Tahoma";
    memcpy(lf.lfFaceName, face, sizeof(face));
    return CreateFontIndirectW(&lf);
}

static void FillColour(HDC dc, const RECT& r, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

static void DrawLabel(HDC dc, LPCWSTR text, RECT r, COLORREF colour, int height, int weight, UINT format) {
    HFONT font = UserCreateFont(height, weight);
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, colour);
    DrawTextW(dc, text, -1, &r, format | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    SelectObject(dc, old);
    DeleteObject(font);
}

#define USER_CAPTION_COLOUR RGB(0, 72, 160)
#define USER_CAPTION_TEXT RGB(255, 255, 255)

// Where the caption's "ok" button lies, in window coordinates.
static RECT OkButtonRect(const UserWindow* w) {
    int width = w->rect.right - w->rect.left;
    int h = PlatCaptionHeight();
    return {width - UserScale(36), 0, width, h};
}

void UserPaintNonClient(UserWindow* w) {
    w->ncDirty = false;
    RECT in = UserInsets(w);
    if (!in.left && !in.top && !in.right && !in.bottom) return;
    HDC dc = MakeContext(w, true, nullptr);
    if (!dc) return;
    int width = w->rect.right - w->rect.left;
    int height = w->rect.bottom - w->rect.top;
    // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME. The comparison demands both; a
    // plain & would give a window with only a border a caption strip.
    if (!w->parent && (w->style & WS_CAPTION) == WS_CAPTION) {
        RECT cap = {0, 0, width, in.top};
        FillColour(dc, cap, USER_CAPTION_COLOUR);
        // The title stops short of the button: at 96 dpi in a 240 wide window the text ends at 200
        // and the button starts at 204.
        RECT text = {UserScale(6), 0, width - (w->captionOk ? UserScale(40) : UserScale(6)), in.top};
        DrawLabel(dc, w->text.c_str(), text, USER_CAPTION_TEXT, 12, FW_BOLD, DT_LEFT | DT_END_ELLIPSIS);
        if (w->captionOk) {
            RECT ok = OkButtonRect(w);
            InflateRect(&ok, -UserScale(3), -UserScale(3));
            HBRUSH frame = CreateSolidBrush(USER_CAPTION_TEXT);
            FrameRect(dc, &ok, frame);
            DeleteObject(frame);
            DrawLabel(dc, u"ok", ok, USER_CAPTION_TEXT, 11, FW_BOLD, DT_CENTER);
        }
    } else if (w->style & (WS_BORDER | WS_DLGFRAME)) {
        RECT all = {0, 0, width, height};
        HBRUSH frame = CreateSolidBrush(RGB(0, 0, 0));
        FrameRect(dc, &all, frame);
        DeleteObject(frame);
    }
    if ((w->style & WS_VSCROLL) && w->vscrollShown) UserPaintScrollBar(w, dc);
    ReleaseDC(w->handle, dc);
    U().screenDirty = true;
}

// Takes p in screen coordinates. The client test comes first, so for a point on the window the
// later ones deal only with the insets; USER_HT_BORDER is what is left over.
int UserHitTest(UserWindow* w, POINT p) {
    POINT o = UserWindowOrigin(w);
    int x = p.x - o.x, y = p.y - o.y;
    RECT in = UserInsets(w);
    int width = w->rect.right - w->rect.left;
    int height = w->rect.bottom - w->rect.top;
    if (x >= in.left && y >= in.top && x < width - in.right && y < height - in.bottom) return USER_HT_CLIENT;
    if ((w->style & WS_VSCROLL) && w->vscrollShown && x >= width - in.right && y >= in.top) return USER_HT_VSCROLL;
    if (y < in.top && !w->parent && (w->style & WS_CAPTION) == WS_CAPTION) return USER_HT_CAPTION;
    return USER_HT_BORDER;
}

// The caption's "ok" button: pressed on the tap, fires when the tap ends on it.
static HWND okPressed = nullptr;

static bool OnOkButton(UserWindow* w, POINT p) {
    POINT o = UserWindowOrigin(w);
    RECT ok = OkButtonRect(w);
    OffsetRect(&ok, o.x, o.y);
    return w->captionOk && PtInRect(&ok, p);
}

LRESULT UserCaptionTap(UserWindow* w, UINT message, WPARAM hit, POINT p) {
    if (message == USER_NC_TAPDOWN) {
        // A tap that begins anywhere else clears the memory, so its end on the button does not
        // fire.
        okPressed = (hit == USER_HT_CAPTION && OnOkButton(w, p)) ? w->handle : nullptr;
        return 0;
    }
    if (message == USER_NC_TAPUP) {
        bool fire = okPressed == w->handle && OnOkButton(w, p);
        okPressed = nullptr;
        // Posted rather than sent, so the window handles IDOK from its message loop after the tap
        // has been dealt with.
        if (fire) PostMessageW(w->handle, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
    }
    return 0;
}

void PlatSetCaptionOkButton(HWND window, BOOL show) {
    UserWindow* w = UserFind(window);
    if (!w) return;
    w->captionOk = show != FALSE;
    // The button may show in the caption or in the title strip. ncDirty has the first drawn again,
    // screenDirty the second.
    w->ncDirty = true;
    U().screenDirty = true;
}

// A window without a caption strip of its own shows its "ok" in the title strip.
bool UserStripOk(const UserWindow* front) {
    return front && front->captionOk && (front->style & WS_CAPTION) != WS_CAPTION;
}

RECT UserStripOkRect() { return {U().width - UserScale(36), 0, U().width, PlatTitleStripHeight()}; }

// ---- The screen ---------------------------------------------------------------------------------------
#define USER_DESKTOP_COLOUR 0xD8D8D8
#define USER_STRIP_COLOUR RGB(16, 24, 48)

// Clips to the destination before copying. At x = -5 the copy starts at column 0 of the screen and
// column 5 of the source, since x0 - x = 5. The * 4 is the size of a pixel in bytes.
static void Blit(PlatSurface* dest, const PlatSurface* src, int x, int y) {
    int x0 = std::max(0, x), y0 = std::max(0, y);
    int x1 = std::min(dest->width, x + src->width), y1 = std::min(dest->height, y + src->height);
    if (x1 <= x0 || y1 <= y0) return;
    for (int row = y0; row < y1; ++row)
        memcpy(dest->pixels + (size_t)row * dest->width + x0, src->pixels + (size_t)(row - y) * src->width + (x0 - x),
               (size_t)(x1 - x0) * 4);
}

// The title strip as last drawn, and what it showed: drawn again only when that changes.
struct StripImage {
    bool valid = false;
    bool named = false; // a front window's title is shown
    bool ok = false;
    std::u16string title;
    int width = 0, height = 0, dpi = 0;
    std::vector<uint32_t> pixels;
};

static void DrawStrip(PlatSurface* s, int strip, const UserWindow* named, bool ok) {
    // This context is not entered in OurContexts, so it is deleted directly. ReleaseDC would also
    // set screenDirty and have the screen composed again after each strip drawing.
    HDC dc = PlatCreateSurfaceDC(s, {0, 0}, {0, 0, s->width, strip});
    if (!dc) return;
    RECT r = {0, 0, s->width, strip};
    FillColour(dc, r, USER_STRIP_COLOUR);
    if (named) {
        RECT text = {UserScale(6), 0, s->width - UserScale(ok ? 40 : 6), strip};
        DrawLabel(dc, named->text.c_str(), text, RGB(255, 255, 255), 13, FW_BOLD, DT_LEFT | DT_END_ELLIPSIS);
        if (ok) {
            RECT button = UserStripOkRect();
            InflateRect(&button, -UserScale(3), -UserScale(3));
            HBRUSH frame = CreateSolidBrush(RGB(255, 255, 255));
            FrameRect(dc, &button, frame);
            DeleteObject(frame);
            DrawLabel(dc, u"ok", button, RGB(255, 255, 255), 11, FW_BOLD, DT_CENTER);
        }
    }
    PlatDeleteSurfaceDC(dc);
}

void UserComposeScreen() {
    UserState& u = U();
    PlatSurface* s = &u.screen;
    int strip = std::min(PlatTitleStripHeight(), s->height);
    UserWindow* bar = UserCurrentBar();
    std::vector<const UserWindow*> shown; // bottom first
    // topLevels runs from front to back; walking it in reverse lets windows in front overwrite
    // those behind.
    for (auto it = u.topLevels.rbegin(); it != u.topLevels.rend(); ++it) {
        UserWindow* t = *it;
        if (!t->visible || !t->surface.pixels) continue;
        if (t->kind == USER_KIND_MENUBAR && t != bar) continue;
        shown.push_back(t);
    }
    // The desktop colour only on rows that no window covers from edge to edge (the
    // strip's rows are drawn whole below).
    for (int row = strip; row < s->height;) {
        // Each pass settles a band of rows, row to next. With a strip of 24, a screen of 320 rows
        // and one full-width window on rows 24 to 293, the first pass skips to 294 and the second
        // fills 294 to 319.
        int next = s->height;
        bool covered = false;
        for (const UserWindow* t : shown) {
            int top = t->rect.top, bottom = t->rect.top + t->surface.height;
            if (t->rect.left <= 0 && t->rect.left + t->surface.width >= s->width && top <= row && bottom > row) {
                covered = true;
                next = std::min(bottom, s->height);
                break;
            }
            if (top > row) next = std::min(next, top);
        }
        if (!covered)
            std::fill(s->pixels + (size_t)row * s->width, s->pixels + (size_t)next * s->width,
                      (uint32_t)USER_DESKTOP_COLOUR);
        row = next;
    }
    for (const UserWindow* t : shown) Blit(s, &t->surface, t->rect.left, t->rect.top);

    UserWindow* named = UserFrontWindow();
    // Taken before the walk to the owner, so the button follows the front window while the title
    // may be another's.
    bool ok = UserStripOk(named);
    // A message box keeps the title of the window it belongs to.
    while (named && named->kind == USER_KIND_MSGBOX && UserFind(named->owner)) named = UserFind(named->owner);
    static StripImage last;
    size_t count = (size_t)s->width * strip;
    if (last.valid && last.named == (named != nullptr) && last.ok == ok && last.width == s->width &&
        last.height == strip && last.dpi == u.dpi && (!named || last.title == named->text)) {
        std::copy(last.pixels.begin(), last.pixels.end(), s->pixels);
        return;
    }
    DrawStrip(s, strip, named, ok);
    last.valid = true;
    last.named = named != nullptr;
    last.ok = ok;
    last.title = named ? named->text : std::u16string();
    last.width = s->width;
    last.height = strip;
    last.dpi = u.dpi;
    // Read back after drawing and before anything else touches the screen, so the copy holds just
    // the strip. It starts at pixel 0 because the strip is at the top.
    last.pixels.assign(s->pixels, s->pixels + count);
}

void UserUpdateScreen() {
    UserState& u = U();
    if (!u.screenDirty) return;
    // Cleared before composing, so a mark set while the screen is put together survives to the
    // next call.
    u.screenDirty = false;
    UserComposeScreen();
    u.display->present(&u.screen);
}
