// Device contexts and the objects they hold: handle registry, stock objects, the
// screen surface and its fallback, surface contexts for the window manager, memory
// contexts, selection and deletion, device capabilities and system colours.
#include "gdi_private.h"

#include "core/core_internal.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>

namespace {

// Keeps a registry of live graphics objects, whose addresses serve as handles, and builds
// contexts, pens, brushes and bitmaps on top of it. Handles go through GdiLookup, which refuses
// unknown addresses and objects waiting to be deleted. Selection counts keep objects alive: NewDc
// and SelectObject raise them, and Deselect lowers them and frees an object whose deletion was
// waiting. Stock objects are counted too but are not freed. EnsureScreen supplies a default screen
// until the window manager sets its own.
const uint32_t GDI_MAGIC = 0x47444931; // "GDI1"

// Never destroyed: other services' statics may still release objects at exit.
std::unordered_set<const void*>& LiveObjects() {
    static std::unordered_set<const void*>* live = new std::unordered_set<const void*>();
    return *live;
}

// ---- Stock objects ----------------------------------------------------------
GdiBrush stockBrushes[6];
// Ordered white, black, null, so that a stock index minus WHITE_PEN finds the pen.
GdiPen stockPens[3];
// The 1x1 bitmap a new memory context holds; made on first use and never freed.
GdiBitmap& StockBitmap() {
    static GdiBitmap* bitmap = new GdiBitmap();
    return *bitmap;
}
bool stockReady = false;

void InitStock() {
    if (stockReady) return;
    stockReady = true;
    static const COLORREF brushColours[6] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128),
                                             RGB(64, 64, 64),    RGB(0, 0, 0),       RGB(0, 0, 0)};
    for (int i = 0; i < 6; i++) {
        GdiRegister(&stockBrushes[i], GDI_BRUSH);
        // Set after GdiRegister, which resets the flag to false. Without it DeleteObject would try
        // to delete a static object.
        stockBrushes[i].stock = true;
        stockBrushes[i].hollow = i == NULL_BRUSH;
        stockBrushes[i].colour = brushColours[i];
    }
    static const COLORREF penColours[3] = {RGB(255, 255, 255), RGB(0, 0, 0), RGB(0, 0, 0)};
    for (int i = 0; i < 3; i++) {
        GdiRegister(&stockPens[i], GDI_PEN);
        stockPens[i].stock = true;
        stockPens[i].style = i == 2 ? PS_NULL : PS_SOLID;
        stockPens[i].width = 1;
        stockPens[i].colour = penColours[i];
    }
    GdiRegister(&StockBitmap(), GDI_BITMAP);
    StockBitmap().stock = true;
    StockBitmap().pixels = (uint32_t*)calloc(1, sizeof(uint32_t));
    StockBitmap().surface = {1, 1, StockBitmap().pixels};
}

// System colour brushes: one stock brush per index, made on first request.
GdiBrush sysBrushes[COLOR_STATICTEXT + 1];
bool sysBrushMade[COLOR_STATICTEXT + 1];

// ---- The screen ---------------------------------------------------------------
PlatSurface* screenSurface = nullptr;
void (*screenRefresh)() = nullptr; // composes the screen's pixels when they are stale
int screenDpiX = 0;
int screenDpiY = 0;
// Its pixels pointer leads into defaultScreenPixels, so the two have to be changed together, as
// EnsureScreen does.
PlatSurface defaultScreen;
std::vector<uint32_t> defaultScreenPixels;

// The simulated device's screen file holds "W H DPI" (any separators between the
// three numbers); without a device, or unreadable, the default 480 x 640 at 192 DPI.
void ReadDeviceScreen(int* width, int* height, int* dpi) {
    *width = 480;
    *height = 640;
    *dpi = 192;
    const char* dir = PlatSimDir();
    if (dir == nullptr) return;
    std::string path = std::string(dir) + "/screen";
    FILE* f = fopen(path.c_str(), "r");
    if (f == nullptr) return;
    char text[128] = {};
    size_t n = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    text[n] = 0;
    int values[3];
    int found = 0;
    for (char* p = text; *p != 0 && found < 3;) {
        // strtol moves p past the digits it read, and other characters are skipped one at a time.
        // The text 480 x 640, 192 gives 480, 640 and 192. A minus sign counts as a separator.
        if (*p >= '0' && *p <= '9') {
            values[found++] = (int)strtol(p, &p, 10);
        } else {
            p++;
        }
    }
    // The values are taken together or not at all: two numbers, a zero or a side above 8192 leave
    // the defaults in place.
    if (found == 3 && values[0] > 0 && values[1] > 0 && values[2] > 0 && values[0] <= 8192 && values[1] <= 8192) {
        *width = values[0];
        *height = values[1];
        *dpi = values[2];
    }
}

void EnsureScreen() {
    // A screen set by the window manager, or an earlier default, is kept. The device's screen file
    // is therefore read just when no screen is present.
    if (screenSurface != nullptr) return;
    int w, h, dpi;
    ReadDeviceScreen(&w, &h, &dpi);
    defaultScreenPixels.assign((size_t)w * h, 0x00FFFFFF);
    defaultScreen = {w, h, defaultScreenPixels.data()};
    screenSurface = &defaultScreen;
    screenDpiX = dpi;
    screenDpiY = dpi;
}

GdiDc* NewDc(PlatSurface* surface, bool memory) {
    // Must run first, because the pen and brush below are stock objects that have to be registered
    // before they are handed out.
    InitStock();
    GdiDc* dc = new GdiDc();
    GdiRegister(dc, GDI_DC);
    dc->surface = surface;
    dc->memory = memory;
    dc->origin = {0, 0};
    dc->clip = {0, 0, surface ? surface->width : 0, surface ? surface->height : 0};
    dc->userClipSet = false;
    dc->bitmap = nullptr;
    dc->pen = &stockPens[BLACK_PEN - WHITE_PEN];
    dc->brush = &stockBrushes[WHITE_BRUSH];
    dc->font = FontSystemFont();
    // These counts are balanced by the Deselect calls in DeleteDC. An object selected into several
    // contexts has one count for each.
    dc->pen->selections++;
    dc->brush->selections++;
    dc->font->selections++;
    dc->textColour = RGB(0, 0, 0);
    dc->bkColour = RGB(255, 255, 255);
    dc->bkMode = OPAQUE;
    dc->position = {0, 0};
    // A memory context ignores the surface argument and starts on the shared 1x1 stock bitmap. It
    // can draw one pixel until SelectObject gives it a larger bitmap.
    if (memory) {
        dc->bitmap = &StockBitmap();
        StockBitmap().selections++;
        dc->surface = &StockBitmap().surface;
        dc->clip = {0, 0, 1, 1};
    }
    return dc;
}

void FreeObject(GdiObject* object) {
    // Taken out of the registry first, so the handle is refused from here on. The casts below then
    // delete the object as its own type.
    GdiUnregister(object);
    switch (object->kind) {
    case GDI_PEN: delete static_cast<GdiPen*>(object); break;
    case GDI_BRUSH: delete static_cast<GdiBrush*>(object); break;
    case GDI_FONT: delete static_cast<GdiFont*>(object); break;
    case GDI_BITMAP: delete static_cast<GdiBitmap*>(object); break;
    case GDI_ICON: delete static_cast<GdiIcon*>(object); break;
    case GDI_DC: delete static_cast<GdiDc*>(object); break;
    }
}

// A context lets go of an object: a deletion that waited for that happens now.
void Deselect(GdiObject* object) {
    if (object == nullptr) return;
    // Stock objects are counted as well, but the last test keeps them from being freed. After this
    // call the object may be gone, so the caller must not read it.
    object->selections--;
    if (object->deletePending && object->selections <= 0 && !object->stock) FreeObject(object);
}

void ClampClip(GdiDc* dc) {
    // Keeps the clip within the surface, which the drawing loops rely on when they index pixels. A
    // clip wholly outside becomes empty.
    RECT bounds = {0, 0, dc->surface ? dc->surface->width : 0, dc->surface ? dc->surface->height : 0};
    if (!GdiIntersect(&dc->clip, dc->clip, bounds)) dc->clip = {0, 0, 0, 0};
}

} // namespace

// ---- Registry ------------------------------------------------------------------------
void GdiRegister(GdiObject* object, GdiKind kind) {
    object->magic = GDI_MAGIC;
    object->kind = kind;
    object->stock = false;
    object->deletePending = false;
    object->selections = 0;
    LiveObjects().insert(object);
}

void GdiUnregister(GdiObject* object) {
    LiveObjects().erase(object);
    object->magic = 0;
}

GdiObject* GdiLookup(const void* handle) {
    if (handle == nullptr) return nullptr;
    // The address is searched for before it is dereferenced, so a stale handle or a small integer
    // is refused without reading its memory.
    if (LiveObjects().count(handle) == 0) return nullptr;
    GdiObject* object = (GdiObject*)handle;
    // An object waiting for deletion is hidden from its handle although contexts still hold it;
    // they reach it through their own pointers.
    if (object->magic != GDI_MAGIC || object->deletePending) return nullptr;
    return object;
}

// A handle of another kind gives nullptr just like an unknown one, so callers need a single test.
// The font, icon and bitmap lookups follow the same pattern.
GdiDc* GdiLookupDc(HDC dc) {
    GdiObject* o = GdiLookup(dc);
    return o && o->kind == GDI_DC ? static_cast<GdiDc*>(o) : nullptr;
}

GdiFont* GdiLookupFont(HGDIOBJ font) {
    GdiObject* o = GdiLookup(font);
    return o && o->kind == GDI_FONT ? static_cast<GdiFont*>(o) : nullptr;
}

GdiIcon* GdiLookupIcon(HICON icon) {
    GdiObject* o = GdiLookup(icon);
    return o && o->kind == GDI_ICON ? static_cast<GdiIcon*>(o) : nullptr;
}

GdiBitmap* GdiLookupBitmap(HGDIOBJ bitmap) {
    GdiObject* o = GdiLookup(bitmap);
    return o && o->kind == GDI_BITMAP ? static_cast<GdiBitmap*>(o) : nullptr;
}

GdiBitmap* GdiNewBitmap(int width, int height) {
    if (width < 0 || height < 0) return nullptr;
    // A zero-sized bitmap is a 1x1 one, as the platform does.
    if (width == 0 || height == 0) width = height = 1;
    // The product is formed in 64 bits so that large sides can't overflow it. A bitmap of 8192 x
    // 8192 is exactly at the limit and is allowed.
    if ((int64_t)width * height > (int64_t)64 * 1024 * 1024) return nullptr;
    uint32_t* pixels = (uint32_t*)calloc((size_t)width * height, sizeof(uint32_t));
    if (pixels == nullptr) return nullptr;
    GdiBitmap* bitmap = new GdiBitmap();
    bitmap->pixels = pixels;
    bitmap->surface = {width, height, pixels};
    GdiRegister(bitmap, GDI_BITMAP);
    return bitmap;
}

bool GdiIntersect(RECT* out, const RECT& a, const RECT& b) {
    // Right and bottom are exclusive, so rectangles that just touch don't intersect: 0 to 10 and
    // 10 to 20 give left = right = 10. Working in r first lets out be the same variable as a or b,
    // which GdiEffectiveClip and ClampClip depend on.
    RECT r = {a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top, a.right < b.right ? a.right : b.right,
              a.bottom < b.bottom ? a.bottom : b.bottom};
    if (r.left >= r.right || r.top >= r.bottom) {
        *out = {0, 0, 0, 0};
        return false;
    }
    *out = r;
    return true;
}

RECT GdiEffectiveClip(const GdiDc* dc) {
    RECT clip = dc->clip;
    // If the two don't overlap, GdiIntersect leaves an empty rectangle in clip and nothing is
    // drawn; the false result needs no handling.
    if (dc->userClipSet) GdiIntersect(&clip, clip, dc->userClip);
    return clip;
}

// Does no clipping of its own. The rectangle must already lie inside the surface, as ToSurface
// leaves it; an empty one fills nothing.
void GdiFillSurface(PlatSurface* surface, const RECT& rect, uint32_t pixel) {
    for (int y = rect.top; y < rect.bottom; y++) {
        uint32_t* row = surface->pixels + (size_t)y * surface->width;
        for (int x = rect.left; x < rect.right; x++) row[x] = pixel;
    }
}

COLORREF GdiSysColour(int index) {
    index &= ~SYS_COLOR_INDEX_FLAG;
    switch (index) {
    case COLOR_SCROLLBAR: return RGB(200, 200, 200);
    case COLOR_BACKGROUND: return RGB(0, 84, 166);
    case COLOR_ACTIVECAPTION: return RGB(0, 84, 166);
    case COLOR_INACTIVECAPTION: return RGB(128, 128, 128);
    case COLOR_MENU: return RGB(255, 255, 255);
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_WINDOWFRAME: return RGB(0, 0, 0);
    case COLOR_MENUTEXT: return RGB(0, 0, 0);
    case COLOR_WINDOWTEXT: return RGB(0, 0, 0);
    case COLOR_CAPTIONTEXT: return RGB(255, 255, 255);
    case COLOR_ACTIVEBORDER: return RGB(192, 192, 192);
    case COLOR_INACTIVEBORDER: return RGB(192, 192, 192);
    case COLOR_APPWORKSPACE: return RGB(128, 128, 128);
    case COLOR_HIGHLIGHT: return RGB(0, 84, 166);
    case COLOR_HIGHLIGHTTEXT: return RGB(255, 255, 255);
    case COLOR_BTNFACE: return RGB(220, 220, 220);
    case COLOR_BTNSHADOW: return RGB(128, 128, 128);
    case COLOR_GRAYTEXT: return RGB(128, 128, 128);
    case COLOR_BTNTEXT: return RGB(0, 0, 0);
    case COLOR_INACTIVECAPTIONTEXT: return RGB(220, 220, 220);
    case COLOR_BTNHIGHLIGHT: return RGB(255, 255, 255);
    case COLOR_3DDKSHADOW: return RGB(64, 64, 64);
    case COLOR_3DLIGHT: return RGB(240, 240, 240);
    case COLOR_INFOTEXT: return RGB(0, 0, 0);
    case COLOR_INFOBK: return RGB(255, 255, 225);
    case COLOR_STATIC: return RGB(255, 255, 255);
    case COLOR_STATICTEXT: return RGB(0, 0, 0);
    default: return 0;
    }
}

// ---- The contract with the window manager ------------------------------------------------
PlatSurface* PlatBitmapSurface(HBITMAP bitmap) {
    GdiBitmap* b = GdiLookupBitmap(bitmap);
    // Points into the bitmap object itself, so it becomes invalid when the bitmap is freed.
    return b ? &b->surface : nullptr;
}

PlatSurface* PlatScreenSurface() {
    EnsureScreen();
    // Runs before the pointer is handed out, so the caller sees up-to-date pixels. The default
    // screen has no refresh function and skips this.
    if (screenRefresh != nullptr) screenRefresh();
    return screenSurface;
}

void PlatSetScreenSurface(PlatSurface* screen, int dpiX, int dpiY, void (*refresh)()) {
    screenSurface = screen;
    // The refresh function belongs to the screen and is dropped with it, so it isn't called for
    // the default one.
    screenRefresh = screen != nullptr ? refresh : nullptr;
    screenDpiX = dpiX;
    screenDpiY = dpiY;
    // Going back to the default also replaces the resolution stored just above with the default
    // screen's own, so the dpi arguments count only with a real screen.
    if (screen == nullptr) EnsureScreen();
}

int PlatScreenDpiX() {
    EnsureScreen();
    return screenDpiX;
}

int PlatScreenDpiY() {
    EnsureScreen();
    return screenDpiY;
}

HDC PlatCreateSurfaceDC(PlatSurface* surface, POINT origin, RECT clip) {
    if (surface == nullptr) return nullptr;
    GdiDc* dc = NewDc(surface, false);
    dc->origin = origin;
    dc->clip = clip;
    // The window manager's clip may reach past the surface, for a window partly off the screen for
    // instance, so it is cut here before drawing uses it.
    ClampClip(dc);
    return (HDC)dc;
}

void PlatSetSurfaceDCClip(HDC handle, POINT origin, RECT clip) {
    GdiDc* dc = GdiLookupDc(handle);
    if (dc == nullptr) return;
    dc->origin = origin;
    dc->clip = clip;
    // Drops the narrowing done by IntersectClipRect, which is held in surface coordinates and
    // belonged to the old origin and clip.
    dc->userClipSet = false;
    ClampClip(dc);
}

void PlatDeleteSurfaceDC(HDC dc) { DeleteDC(dc); }

bool PlatIconSize(HICON handle, int* width, int* height) {
    GdiIcon* icon = GdiLookupIcon(handle);
    if (icon == nullptr) return false;
    *width = icon->width;
    *height = icon->height;
    return true;
}

// ---- Contexts -----------------------------------------------------------------------------
HDC WINAPI CreateCompatibleDC(HDC) { return (HDC)NewDc(nullptr, true); }

BOOL WINAPI DeleteDC(HDC handle) {
    GdiDc* dc = GdiLookupDc(handle);
    if (dc == nullptr) return FALSE;
    // Selected objects are released before the context goes, and those with a waiting deletion are
    // freed at this point. A surface context holds no bitmap, which Deselect accepts as nullptr.
    Deselect(dc->pen);
    Deselect(dc->brush);
    Deselect(dc->font);
    Deselect(dc->bitmap);
    FreeObject(dc);
    return TRUE;
}

HGDIOBJ WINAPI SelectObject(HDC handle, HGDIOBJ object) {
    GdiDc* dc = GdiLookupDc(handle);
    GdiObject* o = GdiLookup(object);
    if (dc == nullptr || o == nullptr) return nullptr;
    GdiObject* previous = nullptr;
    switch (o->kind) {
    case GDI_PEN:
        previous = dc->pen;
        dc->pen = static_cast<GdiPen*>(o);
        break;
    case GDI_BRUSH:
        previous = dc->brush;
        dc->brush = static_cast<GdiBrush*>(o);
        break;
    case GDI_FONT:
        previous = dc->font;
        dc->font = static_cast<GdiFont*>(o);
        break;
    case GDI_BITMAP: {
        // A surface context draws where its creator decided, so its surface can't be exchanged for
        // a bitmap.
        if (!dc->memory) return nullptr;
        GdiBitmap* bitmap = static_cast<GdiBitmap*>(o);
        // A bitmap lives in one memory context at a time (the stock one excepted).
        if (!bitmap->stock && bitmap->selections > 0 && dc->bitmap != bitmap) return nullptr;
        previous = dc->bitmap;
        dc->bitmap = bitmap;
        dc->surface = &bitmap->surface;
        // The old clip was measured on the previous bitmap. Keeping it could cut off a larger one
        // or reach past the end of a smaller one.
        dc->clip = {0, 0, bitmap->surface.width, bitmap->surface.height};
        dc->userClipSet = false;
        break;
    }
    default: return nullptr;
    }
    // Selecting the same object again must not change its count, or DeleteDC would leave one count
    // behind and a waiting deletion would not happen.
    if (previous == o) return previous;
    o->selections++;
    // The previous object's handle is still returned if a delete was waiting on it;
    // it is then freed, so callers only compare it.
    Deselect(previous);
    return previous;
}

BOOL WINAPI DeleteObject(HGDIOBJ handle) {
    GdiObject* o = GdiLookup(handle);
    if (o == nullptr || o->kind == GDI_DC || o->kind == GDI_ICON) return FALSE;
    if (o->stock) return TRUE;
    if (o->selections > 0) {
        // A context still points at the object, so it is freed by the Deselect that brings the
        // count to zero. Until then its handle is refused elsewhere, and a second DeleteObject
        // returns FALSE.
        o->deletePending = true;
        return TRUE;
    }
    FreeObject(o);
    return TRUE;
}

HGDIOBJ WINAPI GetStockObject(int index) {
    InitStock();
    if (index >= WHITE_BRUSH && index <= NULL_BRUSH) return &stockBrushes[index];
    if (index >= WHITE_PEN && index <= NULL_PEN) return &stockPens[index - WHITE_PEN];
    if (index == SYSTEM_FONT || index == DEFAULT_GUI_FONT) return FontSystemFont();
    return nullptr;
}

int WINAPI GetObjectW(HGDIOBJ handle, int bufferSize, LPVOID buffer) {
    GdiObject* o = GdiLookup(handle);
    if (o == nullptr) return 0;
    switch (o->kind) {
    case GDI_FONT: {
        GdiFont* font = static_cast<GdiFont*>(o);
        // A null buffer asks for the size needed, here and in the cases below. A buffer that is
        // too small gets nothing and the result is 0.
        if (buffer == nullptr) return sizeof(LOGFONTW);
        if (bufferSize < (int)sizeof(LOGFONTW)) return 0;
        memcpy(buffer, &font->logFont, sizeof(LOGFONTW));
        return sizeof(LOGFONTW);
    }
    case GDI_BITMAP: {
        GdiBitmap* bitmap = static_cast<GdiBitmap*>(o);
        if (buffer == nullptr) return sizeof(BITMAP);
        if (bufferSize < (int)sizeof(BITMAP)) return 0;
        // A row takes width * 4 bytes without padding. The last field is the bitmap's own pixel
        // memory, not a copy, so it goes when the bitmap goes.
        BITMAP info = {0,  bitmap->surface.width, bitmap->surface.height, bitmap->surface.width * 4, 1,
                       32, bitmap->surface.pixels};
        memcpy(buffer, &info, sizeof info);
        return sizeof(BITMAP);
    }
    case GDI_PEN: {
        GdiPen* pen = static_cast<GdiPen*>(o);
        if (buffer == nullptr) return sizeof(LOGPEN);
        if (bufferSize < (int)sizeof(LOGPEN)) return 0;
        LOGPEN info = {(UINT)pen->style, {pen->width, 0}, pen->colour};
        memcpy(buffer, &info, sizeof info);
        return sizeof(LOGPEN);
    }
    case GDI_BRUSH: {
        GdiBrush* brush = static_cast<GdiBrush*>(o);
        if (buffer == nullptr) return sizeof(LOGBRUSH);
        if (bufferSize < (int)sizeof(LOGBRUSH)) return 0;
        LOGBRUSH info = {(UINT)(brush->hollow ? BS_NULL : BS_SOLID), brush->colour, 0};
        memcpy(buffer, &info, sizeof info);
        return sizeof(LOGBRUSH);
    }
    default: return 0;
    }
}

DWORD WINAPI GetObjectType(HGDIOBJ handle) {
    GdiObject* o = GdiLookup(handle);
    if (o == nullptr || o->kind == GDI_ICON) return 0;
    if (o->kind == GDI_DC) return static_cast<GdiDc*>(o)->memory ? OBJ_MEMDC : OBJ_DC;
    // The remaining kinds are returned as their own enum values, so renumbering GdiKind would
    // change what programs see.
    return o->kind;
}

HGDIOBJ WINAPI GetCurrentObject(HDC handle, UINT kind) {
    GdiDc* dc = GdiLookupDc(handle);
    if (dc == nullptr) return nullptr;
    switch (kind) {
    case OBJ_PEN: return dc->pen;
    case OBJ_BRUSH: return dc->brush;
    case OBJ_FONT: return dc->font;
    // Null for a surface context, which draws without a bitmap object.
    case OBJ_BITMAP: return dc->bitmap;
    default: return nullptr;
    }
}

int WINAPI GetDeviceCaps(HDC handle, int index) {
    // Every context reports the screen's figures, memory ones included.
    (void)handle;
    // Needed before the fields below are read, since no screen may have been asked for yet. The
    // pixels are not refreshed, because sizes alone are reported.
    EnsureScreen();
    switch (index) {
    case HORZRES: return screenSurface->width;
    case VERTRES: return screenSurface->height;
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    case NUMCOLORS: return -1;
    case LOGPIXELSX: return screenDpiX;
    case LOGPIXELSY: return screenDpiY;
    default: return 0;
    }
}

DWORD WINAPI GetSysColor(int index) { return GdiSysColour(index); }

HBRUSH WINAPI GetSysColorBrush(int index) {
    index &= ~SYS_COLOR_INDEX_FLAG;
    if (index < 0 || index > COLOR_STATICTEXT) return nullptr;
    // The brush is filled in on the first request and the same handle is returned afterwards. It
    // is marked as stock, so programs may pass it to DeleteObject without ending it for others.
    if (!sysBrushMade[index]) {
        sysBrushMade[index] = true;
        GdiRegister(&sysBrushes[index], GDI_BRUSH);
        sysBrushes[index].stock = true;
        sysBrushes[index].hollow = false;
        sysBrushes[index].colour = GdiSysColour(index);
    }
    return (HBRUSH)&sysBrushes[index];
}

COLORREF WINAPI SetTextColor(HDC handle, COLORREF colour) {
    GdiDc* dc = GdiLookupDc(handle);
    if (dc == nullptr) return CLR_INVALID;
    COLORREF previous = dc->textColour;
    dc->textColour = colour & 0x00FFFFFF;
    return previous;
}

COLORREF WINAPI GetTextColor(HDC handle) {
    GdiDc* dc = GdiLookupDc(handle);
    return dc ? dc->textColour : CLR_INVALID;
}

COLORREF WINAPI SetBkColor(HDC handle, COLORREF colour) {
    GdiDc* dc = GdiLookupDc(handle);
    if (dc == nullptr) return CLR_INVALID;
    COLORREF previous = dc->bkColour;
    dc->bkColour = colour & 0x00FFFFFF;
    return previous;
}

COLORREF WINAPI GetBkColor(HDC handle) {
    GdiDc* dc = GdiLookupDc(handle);
    return dc ? dc->bkColour : CLR_INVALID;
}

int WINAPI SetBkMode(HDC handle, int mode) {
    GdiDc* dc = GdiLookupDc(handle);
    // An unknown mode is refused with 0 and leaves the old one in force.
    if (dc == nullptr || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
    int previous = dc->bkMode;
    dc->bkMode = mode;
    return previous;
}

int WINAPI GetBkMode(HDC handle) {
    GdiDc* dc = GdiLookupDc(handle);
    return dc ? dc->bkMode : 0;
}

int WINAPI IntersectClipRect(HDC handle, int left, int top, int right, int bottom) {
    GdiDc* dc = GdiLookupDc(handle);
    if (dc == nullptr) return ERROR;
    RECT r = {left + dc->origin.x, top + dc->origin.y, right + dc->origin.x, bottom + dc->origin.y};
    // Starting from the clip in force means that repeated calls can narrow it but not widen it: 0
    // to 50 followed by 20 to 80 leaves 20 to 50. Selecting a bitmap or calling
    // PlatSetSurfaceDCClip removes the narrowing.
    RECT current = GdiEffectiveClip(dc);
    GdiIntersect(&dc->userClip, current, r);
    dc->userClipSet = true;
    // Testing the width is enough, because GdiIntersect sets all four sides to zero when nothing
    // is left, even if just the height ran out.
    return dc->userClip.right > dc->userClip.left ? SIMPLEREGION : NULLREGION;
}

int WINAPI GetClipBox(HDC handle, LPRECT rect) {
    GdiDc* dc = GdiLookupDc(handle);
    if (dc == nullptr || rect == nullptr) return ERROR;
    RECT clip = GdiEffectiveClip(dc);
    if (clip.right <= clip.left || clip.bottom <= clip.top) {
        *rect = {0, 0, 0, 0};
        return NULLREGION;
    }
    *rect = {clip.left - dc->origin.x, clip.top - dc->origin.y, clip.right - dc->origin.x, clip.bottom - dc->origin.y};
    return SIMPLEREGION;
}

// ---- Pens, brushes, bitmaps ---------------------------------------------------------------
HPEN WINAPI CreatePen(int style, int width, COLORREF colour) {
    GdiPen* pen = new GdiPen();
    GdiRegister(pen, GDI_PEN);
    // Styles other than null and dash become solid. A width below 1 is raised to 1, the thinnest
    // line PenDot draws.
    pen->style = style == PS_NULL ? PS_NULL : (style == PS_DASH ? PS_DASH : PS_SOLID);
    pen->width = width < 1 ? 1 : width;
    pen->colour = colour & 0x00FFFFFF;
    return (HPEN)pen;
}

HBRUSH WINAPI CreateSolidBrush(COLORREF colour) {
    GdiBrush* brush = new GdiBrush();
    GdiRegister(brush, GDI_BRUSH);
    brush->hollow = false;
    brush->colour = colour & 0x00FFFFFF;
    return (HBRUSH)brush;
}

HBITMAP WINAPI CreateCompatibleBitmap(HDC, int width, int height) { return (HBITMAP)GdiNewBitmap(width, height); }

HBITMAP WINAPI CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
    if (planes != 1 || (bitsPerPixel != 32 && bitsPerPixel != 1)) return nullptr;
    GdiBitmap* bitmap = GdiNewBitmap(width, height);
    // Without initial bits the bitmap keeps the zeroed pixels it was allocated with, which are
    // black.
    if (bitmap == nullptr || bits == nullptr) return (HBITMAP)bitmap;
    const BYTE* src = (const BYTE*)bits;
    int w = bitmap->surface.width, h = bitmap->surface.height;
    if (bitsPerPixel == 32) {
        // The source bytes come in the order blue, green, red, unused; the bytes 10, 20, 30, 0 in
        // hexadecimal become 0x00302010. The fourth byte is dropped.
        for (size_t i = 0; i < (size_t)w * h; i++)
            bitmap->pixels[i] = (src[i * 4 + 2] << 16) | (src[i * 4 + 1] << 8) | src[i * 4];
    } else {
        // One bit per pixel, rows padded to 16 bits: set bits are white.
        int rowBytes = ((w + 15) / 16) * 2;
        // The leftmost pixel is the highest bit of its byte, so x = 9 reads byte 1 with the mask
        // 0x40. A width of 17 needs (32 / 16) * 2 = 4 bytes for a row.
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                bitmap->pixels[(size_t)y * w + x] = (src[y * rowBytes + x / 8] & (0x80 >> (x % 8))) ? 0x00FFFFFF : 0;
    }
    return (HBITMAP)bitmap;
}

HBITMAP WINAPI CreateDIBSection(HDC, const BITMAPINFO* info, UINT, void** bits, HANDLE, DWORD) {
    if (bits != nullptr) *bits = nullptr;
    if (info == nullptr || info->bmiHeader.biBitCount != 32 || info->bmiHeader.biCompression != BI_RGB) return nullptr;
    // The sign of the height is dropped: -320 and 320 both give 320 rows.
    int height = info->bmiHeader.biHeight < 0 ? -info->bmiHeader.biHeight : info->bmiHeader.biHeight;
    GdiBitmap* bitmap = GdiNewBitmap(info->bmiHeader.biWidth, height);
    // The program writes straight into the bitmap's pixels through this pointer. The memory stays
    // with the bitmap, so the pointer is valid until the bitmap is freed.
    if (bitmap != nullptr && bits != nullptr) *bits = bitmap->pixels;
    return (HBITMAP)bitmap;
}
