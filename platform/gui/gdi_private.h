// Inside the graphics files only: the records behind the GDI handles (pens, brushes,
// fonts, bitmaps, icons, device contexts), handle checking, clipping and colour helpers,
// and the two text calls that the font service offers the rest of the GDI.
#pragma once

#include "gdi_internal.h"
#include "plat_gdi.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

enum GdiKind : uint32_t {
    GDI_PEN = OBJ_PEN,
    GDI_BRUSH = OBJ_BRUSH,
    GDI_DC = OBJ_DC,
    GDI_FONT = OBJ_FONT,
    GDI_BITMAP = OBJ_BITMAP,
    GDI_ICON = 100,
};

struct GdiObject {
    uint32_t magic;     // GDI_MAGIC while alive
    GdiKind kind;       // what the handle is
    bool stock;         // stock objects are never deleted
    bool deletePending; // DeleteObject came while it was selected somewhere
    int selections;     // device contexts that hold it
};

struct GdiPen : GdiObject {
    int style;       // PS_SOLID, PS_DASH, PS_NULL
    int width;       // in pixels, at least 1
    COLORREF colour; // 0x00bbggrr
};

struct GdiBrush : GdiObject {
    bool hollow;     // NULL_BRUSH: fills nothing
    COLORREF colour; // solid colour
};

struct FontFace;
struct GdiFont : GdiObject {
    LOGFONTW logFont; // as created
    FontFace* face;   // resolved face, valid while faceGeneration matches
    unsigned faceGeneration;
};

struct GdiBitmap : GdiObject {
    PlatSurface surface;        // its pixels are `pixels`
    uint32_t* pixels = nullptr; // 0x00RRGGBB, top-down; calloc'd (zero pages stay untouched)
    ~GdiBitmap() { free(pixels); }
};

struct GdiIcon : GdiObject {
    int width;
    int height;
    std::vector<uint32_t> argb; // 0xAARRGGBB, rows top-down; alpha 0 is transparent
};

struct GdiDc : GdiObject {
    PlatSurface* surface; // where pixels go (a bitmap's, a window's screen)
    bool memory;          // a memory context (CreateCompatibleDC)
    POINT origin;         // surface position of the context's (0, 0)
    RECT clip;            // surface coordinates; already within the surface
    bool userClipSet;     // IntersectClipRect narrowed it
    RECT userClip;        // surface coordinates
    GdiBitmap* bitmap;    // memory contexts: the selected bitmap
    GdiPen* pen;
    GdiBrush* brush;
    GdiFont* font;
    COLORREF textColour;
    COLORREF bkColour;
    int bkMode;     // TRANSPARENT or OPAQUE
    POINT position; // MoveToEx / LineTo, logical
};

// Handle checks: the record if `handle` is a live object of that kind, else nullptr.
GdiObject* GdiLookup(const void* handle);
GdiDc* GdiLookupDc(HDC dc);
GdiFont* GdiLookupFont(HGDIOBJ font);
GdiIcon* GdiLookupIcon(HICON icon);
GdiBitmap* GdiLookupBitmap(HGDIOBJ bitmap);
void GdiRegister(GdiObject* object, GdiKind kind);
void GdiUnregister(GdiObject* object);
GdiBitmap* GdiNewBitmap(int width, int height); // registered, black; nullptr if too big

// The context's effective clip rectangle in surface coordinates (may be empty).
RECT GdiEffectiveClip(const GdiDc* dc);
bool GdiIntersect(RECT* out, const RECT& a, const RECT& b);

inline uint32_t GdiPixelFromColour(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
inline COLORREF GdiColourFromPixel(uint32_t p) { return ((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16); }
COLORREF GdiSysColour(int index);

// Fills a surface rectangle (already clipped) with one pixel value.
void GdiFillSurface(PlatSurface* surface, const RECT& rect, uint32_t pixel);

// ---- Text, from the font service ------------------------------------------------
struct FontMetrics {
    int ascent;       // pixels above the baseline
    int descent;      // pixels below it
    int height;       // ascent + descent: one line
    int emPixels;     // the em square
    int aveCharWidth; // mean advance of the Latin letters; -1 until FontAverageCharWidth
    int maxCharWidth;
    int weight;     // 400 or 700 as drawn
    int overTop;    // how far glyphs may reach above the cell (hinted outlines, accents)
    int overBottom; // and below it
};
// The face of a context's selected font (the system font when none is selected).
FontFace* FontFaceOfDc(GdiDc* dc);
FontFace* FontFaceOf(GdiFont* font);
const FontMetrics* FontGetMetrics(FontFace* face);
// The face's mean letter width, measured at the first call (dialog units need it).
int FontAverageCharWidth(FontFace* face);
// Advance of one UTF-16 run in pixels; `advances` (optional) gets each unit's advance.
int FontMeasure(FontFace* face, const WCHAR* text, int length, int* advances);
// Draws a run whose cell's top-left is (x, y) in surface coordinates, clipped;
// `twoLevel`: monochrome glyphs, their pixels take the colour, the rest stay (no blending).
void FontDraw(FontFace* face, PlatSurface* surface, const RECT& clip, int x, int y, const WCHAR* text, int length,
              const int* dx, uint32_t pixel, bool twoLevel = false);
// The stock system font's record (LOGFONTW kept in step with the screen's DPI).
GdiFont* FontSystemFont();
