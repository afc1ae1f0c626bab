// Drawing on 32-bit surfaces: block, stretched and transparent copies, pattern fills,
// rectangles, lines, polygons, ellipses and single pixels. Every primitive maps its
// logical coordinates to the surface once, clips once against the context, then loops.
#include "gdi_private.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Turns calls on a device context into writes to the 32-bit pixels of its surface. Coordinates get
// the context's origin added and are bounded by GdiEffectiveClip, which keeps within the surface,
// so the pixel loops index memory without further checks on the destination. Rectangular fills go
// through ToSurface to GdiFillSurface, lines through SurfaceLine, and copies through StretchCopy
// or the row loop in BitBlt. A brush handle may also be a small integer, a system colour index
// plus one, which BrushPixel turns into a colour without an object.
bool IsSmallSysBrush(HBRUSH brush) {
    ULONG_PTR value = (ULONG_PTR)brush;
    return value >= 1 && value <= COLOR_STATICTEXT + 1;
}

// The colour a brush fills with, false for a hollow or unknown brush.
bool BrushPixel(HBRUSH handle, uint32_t* pixel) {
    // Handle 1 means colour index 0. A registered object would win over this reading, and the
    // lookup compares the value with the registry before touching memory, so a small integer can
    // be passed to it.
    if (IsSmallSysBrush(handle) && GdiLookup(handle) == nullptr) {
        *pixel = GdiPixelFromColour(GdiSysColour((int)(ULONG_PTR)handle - 1));
        return true;
    }
    GdiObject* o = GdiLookup(handle);
    if (o == nullptr || o->kind != GDI_BRUSH) return false;
    GdiBrush* brush = static_cast<GdiBrush*>(o);
    if (brush->hollow) return false;
    *pixel = GdiPixelFromColour(brush->colour);
    return true;
}

// The context's own brush: still usable while a delete waits for it to be deselected.
bool DcBrushPixel(const GdiDc* dc, uint32_t* pixel) {
    if (dc->brush == nullptr || dc->brush->hollow) return false;
    *pixel = GdiPixelFromColour(dc->brush->colour);
    return true;
}

// Corners given the wrong way round describe the same rectangle.
static void OrderCorners(int* left, int* top, int* right, int* bottom) {
    if (*left > *right) {
        int t = *left;
        *left = *right;
        *right = t;
    }
    if (*top > *bottom) {
        int t = *top;
        *top = *bottom;
        *bottom = t;
    }
}

// A logical rectangle as a clipped surface rectangle; false when nothing is left.
bool ToSurface(const GdiDc* dc, int left, int top, int right, int bottom, RECT* out) {
    if (dc->surface == nullptr) return false;
    // Reversed corners are swapped here, so a caller for whom a reversed rectangle is empty must
    // test that before the call, as FillRect does.
    OrderCorners(&left, &top, &right, &bottom);
    RECT r = {left + dc->origin.x, top + dc->origin.y, right + dc->origin.x, bottom + dc->origin.y};
    return GdiIntersect(out, r, GdiEffectiveClip(dc));
}

inline void Plot(PlatSurface* s, const RECT& clip, int x, int y, uint32_t pixel) {
    if (x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom)
        s->pixels[(size_t)y * s->width + x] = pixel;
}

// A pen's dot: a square of its width centred on the point.
void PenDot(GdiDc* dc, const RECT& clip, int x, int y, uint32_t pixel) {
    int w = dc->pen->width;
    if (w <= 1) {
        Plot(dc->surface, clip, x, y, pixel);
        return;
    }
    // Width 3 at x = 10 covers 9 to 11. An even width reaches further left than right: 4 covers 8
    // to 11.
    int x0 = x - w / 2, y0 = y - w / 2;
    for (int j = 0; j < w; j++)
        for (int i = 0; i < w; i++) Plot(dc->surface, clip, x0 + i, y0 + j, pixel);
}

// A line in surface coordinates, the end point left out (as LineTo draws it).
void SurfaceLine(GdiDc* dc, int x0, int y0, int x1, int y1) {
    if (dc->pen->style == PS_NULL || dc->surface == nullptr) return;
    RECT clip = GdiEffectiveClip(dc);
    uint32_t pixel = GdiPixelFromColour(dc->pen->colour);
    int dx = x1 > x0 ? x1 - x0 : x0 - x1;
    int dy = y1 > y0 ? y1 - y0 : y0 - y1;
    int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    // err balances the two axes in whole numbers. From (0, 0) to (4, 2) it starts at 4 - 2 = 2.
    // The first pass has e2 = 4, above -2 but not below 4, so x alone advances and err becomes 0.
    // The second has e2 = 0, so both advance and err is 2 again.
    int err = dx - dy;
    int step = 0;
    // Testing before plotting leaves the end point to the segment that starts there. A line of
    // zero length therefore draws nothing, not even a dot.
    while (x0 != x1 || y0 != y1) {
        // A dashed pen draws steps 0 to 3, skips 4 to 7 and so on. The count restarts with each
        // call, so dashes don't carry over the corners of a polyline.
        if (dc->pen->style != PS_DASH || (step / 4) % 2 == 0) PenDot(dc, clip, x0, y0, pixel);
        step++;
        int e2 = 2 * err;
        if (e2 > -dy) {
            err -= dy;
            x0 += sx;
        }
        if (e2 < dx) {
            err += dx;
            y0 += sy;
        }
    }
}

// The pixel source of a copy: a context's surface and origin, or a bitmap alone.
struct Source {
    // Borrowed from the context or bitmap that SourceOf found, and usable just while that object
    // lives.
    PlatSurface* surface;
    POINT origin;
};

// Takes contexts and bare bitmaps, which TransparentImage relies on; BitBlt and StretchBlt add a
// context lookup to turn bitmaps away. A true result carries a surface pointer that isn't null.
bool SourceOf(HANDLE handle, Source* out) {
    GdiObject* o = GdiLookup(handle);
    if (o == nullptr) return false;
    if (o->kind == GDI_DC) {
        GdiDc* dc = static_cast<GdiDc*>(o);
        if (dc->surface == nullptr) return false;
        *out = {dc->surface, dc->origin};
        return true;
    }
    if (o->kind == GDI_BITMAP) {
        *out = {&static_cast<GdiBitmap*>(o)->surface, {0, 0}};
        return true;
    }
    return false;
}

enum CopyMode { COPY_PLAIN, COPY_KEYED };

// The masks clear the top byte that ~ would set: NOTSRCCOPY of 0x00FF0000 gives 0x0000FFFF.
// SRCCOPY has no case of its own and takes the default.
uint32_t ApplyRop(DWORD rop, uint32_t src, uint32_t dst) {
    switch (rop) {
    case SRCPAINT: return src | dst;
    case SRCAND: return src & dst;
    case SRCINVERT: return (src ^ dst) & 0x00FFFFFF;
    case NOTSRCCOPY: return ~src & 0x00FFFFFF;
    default: return src;
    }
}

// Separates the codes that read a source from those passed on to PatBlt. A code added here needs a
// case in ApplyRop too, or it would act as a plain copy.
bool KnownSourceRop(DWORD rop) {
    return rop == SRCCOPY || rop == SRCPAINT || rop == SRCAND || rop == SRCINVERT || rop == NOTSRCCOPY;
}

// Stretched copy from source rectangle to destination rectangle (nearest pixel).
// Source pixels outside the source surface are not copied: their destination stays.
bool StretchCopy(GdiDc* dst, int x, int y, int w, int h, const Source& src, int sx, int sy, int sw, int sh, DWORD rop,
                 CopyMode mode, uint32_t key) {
    if (dst->surface == nullptr) return false;
    // A zero size succeeds with nothing to do, while a negative one fails. The divisions below
    // rely on w and h being positive.
    if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return w >= 0 && h >= 0 && sw >= 0 && sh >= 0;
    RECT clip = GdiEffectiveClip(dst);
    int dx0 = x + dst->origin.x, dy0 = y + dst->origin.y;
    int sx0 = sx + src.origin.x, sy0 = sy + src.origin.y;
    PlatSurface* ss = src.surface;
    PlatSurface* ds = dst->surface;

    // Destination columns and rows that fall inside the clip.
    int i0 = clip.left - dx0 > 0 ? clip.left - dx0 : 0;
    // i and j count from the copy's own corner, not from the surface's. With dx0 = -5, w = 20 and
    // a clip from 0 to 10, i runs from 5 to 14.
    int i1 = clip.right - dx0 < w ? clip.right - dx0 : w;
    int j0 = clip.top - dy0 > 0 ? clip.top - dy0 : 0;
    int j1 = clip.bottom - dy0 < h ? clip.bottom - dy0 : h;
    if (i0 >= i1 || j0 >= j1) return true;

    // The same surface on both sides may overlap: read from a snapshot.
    std::vector<uint32_t> snapshot;
    const uint32_t* spix = ss->pixels;
    if (ss == ds) {
        snapshot.assign(ss->pixels, ss->pixels + (size_t)ss->width * ss->height);
        spix = snapshot.data();
    }
    std::vector<int> columns(i1 - i0);
    // Takes the source pixel under the centre of the destination pixel, (i + 0.5) * sw / w,
    // doubled to stay in integers. Stretching sw = 2 to w = 4 gives 2/8 = 0, 6/8 = 0, 10/8 = 1 and
    // 14/8 = 1. The columns don't depend on the row, so they are worked out once.
    for (int i = i0; i < i1; i++) columns[i - i0] = sx0 + (int)(((int64_t)(2 * i + 1) * sw) / (2 * (int64_t)w));
    for (int j = j0; j < j1; j++) {
        int srow = sy0 + (int)(((int64_t)(2 * j + 1) * sh) / (2 * (int64_t)h));
        if (srow < 0 || srow >= ss->height) continue;
        const uint32_t* from = spix + (size_t)srow * ss->width;
        uint32_t* to = ds->pixels + (size_t)(dy0 + j) * ds->width + dx0;
        for (int i = i0; i < i1; i++) {
            int scol = columns[i - i0];
            if (scol < 0 || scol >= ss->width) continue;
            // The top byte is dropped before the key test, so stray bits there can't hide a match.
            uint32_t p = from[scol] & 0x00FFFFFF;
            if (mode == COPY_KEYED && p == key) continue;
            to[i] = ApplyRop(rop, p, to[i]);
        }
    }
    return true;
}

} // namespace

BOOL WINAPI BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop) {
    GdiDc* dst = GdiLookupDc(dest);
    if (dst == nullptr) return FALSE;
    // Codes without a source leave before the source handle is looked at, so a fill may pass a
    // null one.
    if (!KnownSourceRop(rop)) return PatBlt(dest, x, y, width, height, rop);
    Source src;
    if (!SourceOf(source, &src) || GdiLookupDc(source) == nullptr) return FALSE;
    if (rop != SRCCOPY)
        return StretchCopy(dst, x, y, width, height, src, sourceX, sourceY, width, height, rop, COPY_PLAIN, 0);
    if (width <= 0 || height <= 0 || dst->surface == nullptr) return TRUE;

    // Plain copy: rows of memmove, clipped on both sides.
    RECT clip = GdiEffectiveClip(dst);
    int dx0 = x + dst->origin.x, dy0 = y + dst->origin.y;
    int sx0 = sourceX + src.origin.x, sy0 = sourceY + src.origin.y;
    int i0 = 0, i1 = width, j0 = 0, j1 = height;
    if (clip.left - dx0 > i0) i0 = clip.left - dx0;
    if (clip.right - dx0 < i1) i1 = clip.right - dx0;
    if (clip.top - dy0 > j0) j0 = clip.top - dy0;
    if (clip.bottom - dy0 < j1) j1 = clip.bottom - dy0;
    // The source limits are expressed in the same i and j, so both rectangles shrink together.
    // With sx0 = -3 the first three columns have no source and i0 becomes at least 3.
    if (-sx0 > i0) i0 = -sx0;
    if (src.surface->width - sx0 < i1) i1 = src.surface->width - sx0;
    if (-sy0 > j0) j0 = -sy0;
    if (src.surface->height - sy0 < j1) j1 = src.surface->height - sy0;
    if (i0 >= i1 || j0 >= j1) return TRUE;
    size_t bytes = (size_t)(i1 - i0) * 4;
    PlatSurface* ss = src.surface;
    PlatSurface* ds = dst->surface;
    // Within one surface, rows go bottom-up when the copy moves down.
    bool upward = ss == ds && dy0 > sy0;
    for (int k = 0; k < j1 - j0; k++) {
        // Moving rows 0 to 2 down by one writes rows 1 to 3; taking row 2 first keeps rows 1 and 0
        // intact until they are read. Overlap within a row is handled by memmove.
        int j = upward ? j1 - 1 - k : j0 + k;
        memmove(ds->pixels + (size_t)(dy0 + j) * ds->width + dx0 + i0,
                ss->pixels + (size_t)(sy0 + j) * ss->width + sx0 + i0, bytes);
    }
    return TRUE;
}

BOOL WINAPI StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                       int sourceWidth, int sourceHeight, DWORD rop) {
    GdiDc* dst = GdiLookupDc(dest);
    if (dst == nullptr) return FALSE;
    if (!KnownSourceRop(rop)) return PatBlt(dest, x, y, width, height, rop);
    Source src;
    if (!SourceOf(source, &src) || GdiLookupDc(source) == nullptr) return FALSE;
    return StretchCopy(dst, x, y, width, height, src, sourceX, sourceY, sourceWidth, sourceHeight, rop, COPY_PLAIN, 0);
}

BOOL WINAPI TransparentImage(HDC dest, LONG x, LONG y, LONG width, LONG height, HANDLE source, LONG sourceX,
                             LONG sourceY, LONG sourceWidth, LONG sourceHeight, COLORREF transparent) {
    GdiDc* dst = GdiLookupDc(dest);
    Source src;
    if (dst == nullptr || !SourceOf(source, &src)) return FALSE;
    // The key is converted because a COLORREF holds red in its low byte and a surface pixel holds
    // blue there.
    return StretchCopy(dst, x, y, width, height, src, sourceX, sourceY, sourceWidth, sourceHeight, SRCCOPY, COPY_KEYED,
                       GdiPixelFromColour(transparent & 0x00FFFFFF));
}

BOOL WINAPI TransparentBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                           int sourceWidth, int sourceHeight, UINT transparent) {
    return TransparentImage(dest, x, y, width, height, source, sourceX, sourceY, sourceWidth, sourceHeight,
                            transparent);
}

BOOL WINAPI PatBlt(HDC handle, int x, int y, int width, int height, DWORD rop) {
    GdiDc* dc = GdiLookupDc(handle);
    if (dc == nullptr) return FALSE;
    RECT r;
    // A negative size reaches back from the start point, since ToSurface orders the corners: x =
    // 10 with width -4 covers 6 to 9. Having nothing left inside the clip counts as success.
    if (!ToSurface(dc, x, y, x + width, y + height, &r)) return TRUE;
    switch (rop) {
    case PATCOPY: {
        uint32_t pixel;
        if (DcBrushPixel(dc, &pixel)) GdiFillSurface(dc->surface, r, pixel);
        return TRUE;
    }
    case BLACKNESS: GdiFillSurface(dc->surface, r, 0); return TRUE;
    case WHITENESS: GdiFillSurface(dc->surface, r, 0x00FFFFFF); return TRUE;
    case DSTINVERT:
        for (int yy = r.top; yy < r.bottom; yy++)
            for (int xx = r.left; xx < r.right; xx++) {
                uint32_t& p = dc->surface->pixels[(size_t)yy * dc->surface->width + xx];
                p = ~p & 0x00FFFFFF;
            }
        return TRUE;
    default: return FALSE;
    }
}

int WINAPI FillRect(HDC handle, const RECT* rect, HBRUSH brush) {
    GdiDc* dc = GdiLookupDc(handle);
    uint32_t pixel;
    if (dc == nullptr || rect == nullptr || !BrushPixel(brush, &pixel)) return 0;
    // Must come before ToSurface, which would swap reversed edges and fill an area that counts as
    // empty here.
    if (rect->left >= rect->right || rect->top >= rect->bottom) return 1;
    RECT r;
    if (ToSurface(dc, rect->left, rect->top, rect->right, rect->bottom, &r)) GdiFillSurface(dc->surface, r, pixel);
    return 1;
}

int WINAPI FrameRect(HDC handle, const RECT* rect, HBRUSH brush) {
    GdiDc* dc = GdiLookupDc(handle);
    uint32_t pixel;
    if (dc == nullptr || rect == nullptr || !BrushPixel(brush, &pixel)) return 0;
    const RECT& q = *rect;
    if (q.left >= q.right || q.top >= q.bottom) return 1;
    // Strips one pixel thick, inside the rectangle: with right = 10 the right strip is column 9.
    // They are clipped one by one, so a side outside the clip disappears instead of moving to the
    // clip's edge.
    RECT edges[4] = {{q.left, q.top, q.right, q.top + 1},
                     {q.left, q.bottom - 1, q.right, q.bottom},
                     {q.left, q.top, q.left + 1, q.bottom},
                     {q.right - 1, q.top, q.right, q.bottom}};
    for (const RECT& e : edges) {
        RECT r;
        if (ToSurface(dc, e.left, e.top, e.right, e.bottom, &r)) GdiFillSurface(dc->surface, r, pixel);
    }
    return 1;
}

BOOL WINAPI Rectangle(HDC handle, int left, int top, int right, int bottom) {
    GdiDc* dc = GdiLookupDc(handle);
    if (dc == nullptr) return FALSE;
    OrderCorners(&left, &top, &right, &bottom);
    // Outline of the pen's width inside [left, right) x [top, bottom), the rest with the brush.
    int pw = dc->pen->style == PS_NULL ? 0 : dc->pen->width;
    uint32_t fill;
    RECT r;
    // The size test is needed because ToSurface would swap edges that have crossed. With left = 0,
    // right = 4 and pw = 3 the interior runs from 3 to 1, which would come back as 1 to 3 and be
    // filled.
    if (DcBrushPixel(dc, &fill) && ToSurface(dc, left + pw, top + pw, right - pw, bottom - pw, &r) &&
        right - left > 2 * pw && bottom - top > 2 * pw)
        GdiFillSurface(dc->surface, r, fill);
    if (pw > 0) {
        uint32_t pen = GdiPixelFromColour(dc->pen->colour);
        RECT edges[4] = {{left, top, right, top + pw},
                         {left, bottom - pw, right, bottom},
                         {left, top, left + pw, bottom},
                         {right - pw, top, right, bottom}};
        for (const RECT& e : edges)
            if (e.left < e.right && e.top < e.bottom && ToSurface(dc, e.left, e.top, e.right, e.bottom, &r))
                GdiFillSurface(dc->surface, r, pen);
    }
    return TRUE;
}

BOOL WINAPI Ellipse(HDC handle, int left, int top, int right, int bottom) {
    GdiDc* dc = GdiLookupDc(handle);
    if (dc == nullptr) return FALSE;
    RECT r;
    // Leaving on an empty rectangle also keeps rx and ry from being zero in the divisions below.
    if (!ToSurface(dc, left, top, right, bottom, &r)) return TRUE;
    double cx = (left + right) / 2.0 + dc->origin.x, cy = (top + bottom) / 2.0 + dc->origin.y;
    double rx = (right - left) / 2.0, ry = (bottom - top) / 2.0;
    int pw = dc->pen->style == PS_NULL ? 0 : dc->pen->width;
    double irx = rx - pw, iry = ry - pw;
    uint32_t fill, pen = GdiPixelFromColour(dc->pen->colour);
    bool filled = DcBrushPixel(dc, &fill);
    for (int y = r.top; y < r.bottom; y++) {
        double fy = y + 0.5 - cy;
        for (int x = r.left; x < r.right; x++) {
            double fx = x + 0.5 - cx;
            if (fx * fx / (rx * rx) + fy * fy / (ry * ry) > 1.0) continue;
            // A pen as thick as a radius leaves no inner ellipse, so the whole shape takes the
            // pen's colour, and the first two tests keep zero out of the divisors. Without a pen,
            // pw is 0 and the brush gets the pixels.
            bool inner = irx > 0 && iry > 0 && fx * fx / (irx * irx) + fy * fy / (iry * iry) <= 1.0;
            uint32_t* p = &dc->surface->pixels[(size_t)y * dc->surface->width + x];
            if (!inner && pw > 0)
                *p = pen;
            else if (filled)
                *p = fill;
        }
    }
    return TRUE;
}

BOOL WINAPI MoveToEx(HDC handle, int x, int y, LPPOINT previous) {
    GdiDc* dc = GdiLookupDc(handle);
    if (dc == nullptr) return FALSE;
    if (previous != nullptr) *previous = dc->position;
    // Kept in logical coordinates. LineTo adds the origin when it draws, so the position follows a
    // context whose origin is moved.
    dc->position = {x, y};
    return TRUE;
}

BOOL WINAPI LineTo(HDC handle, int x, int y) {
    GdiDc* dc = GdiLookupDc(handle);
    if (dc == nullptr) return FALSE;
    SurfaceLine(dc, dc->position.x + dc->origin.x, dc->position.y + dc->origin.y, x + dc->origin.x, y + dc->origin.y);
    dc->position = {x, y};
    return TRUE;
}

BOOL WINAPI Polyline(HDC handle, const POINT* points, int count) {
    GdiDc* dc = GdiLookupDc(handle);
    if (dc == nullptr || points == nullptr || count < 2) return FALSE;
    // Pieces leave out their end points, so the last point gets no dot of its own. The current
    // position is neither used nor changed.
    for (int i = 1; i < count; i++)
        SurfaceLine(dc, points[i - 1].x + dc->origin.x, points[i - 1].y + dc->origin.y, points[i].x + dc->origin.x,
                    points[i].y + dc->origin.y);
    return TRUE;
}

BOOL WINAPI Polygon(HDC handle, const POINT* points, int count) {
    GdiDc* dc = GdiLookupDc(handle);
    if (dc == nullptr || points == nullptr || count < 2) return FALSE;
    uint32_t fill;
    if (DcBrushPixel(dc, &fill) && dc->surface != nullptr) {
        // Even-odd scan lines through the pixel centres.
        RECT clip = GdiEffectiveClip(dc);
        std::vector<double> xs;
        for (int y = clip.top; y < clip.bottom; y++) {
            // The row's centre lies half-way between whole numbers, so a corner can't fall exactly
            // on the scan line.
            double fy = y + 0.5 - dc->origin.y;
            xs.clear();
            for (int i = 0; i < count; i++) {
                const POINT& a = points[i];
                const POINT& b = points[(i + 1) % count];
                // The ends must lie on different sides of the line, which rules out horizontal
                // edges and with them a zero divisor. A closed outline gives an even number of
                // crossings.
                if ((a.y <= fy && b.y > fy) || (b.y <= fy && a.y > fy))
                    xs.push_back(a.x + (fy - a.y) * (b.x - a.x) / (double)(b.y - a.y));
            }
            std::sort(xs.begin(), xs.end());
            for (size_t k = 0; k + 1 < xs.size(); k += 2) {
                // The span includes from and excludes to. A crossing at 2.4 starts at pixel 2,
                // whose centre 2.5 is inside; one at 2.6 starts at pixel 3.
                int from = (int)(xs[k] + 0.5) + dc->origin.x, to = (int)(xs[k + 1] + 0.5) + dc->origin.x;
                for (int x = from; x < to; x++) Plot(dc->surface, clip, x, y, fill);
            }
        }
    }
    // Drawn after the fill so that the outline lies on top. The modulo adds the closing edge from
    // the last point to the first.
    for (int i = 0; i < count; i++) {
        const POINT& a = points[i];
        const POINT& b = points[(i + 1) % count];
        SurfaceLine(dc, a.x + dc->origin.x, a.y + dc->origin.y, b.x + dc->origin.x, b.y + dc->origin.y);
    }
    return TRUE;
}

COLORREF WINAPI SetPixel(HDC handle, int x, int y, COLORREF colour) {
    GdiDc* dc = GdiLookupDc(handle);
    RECT r;
    // A one-pixel rectangle gets the origin and the clip test from ToSurface in one call. On
    // success r.left and r.top are the pixel's place on the surface, and a pixel outside the clip
    // gives CLR_INVALID.
    if (dc == nullptr || !ToSurface(dc, x, y, x + 1, y + 1, &r)) return CLR_INVALID;
    dc->surface->pixels[(size_t)r.top * dc->surface->width + r.left] = GdiPixelFromColour(colour & 0x00FFFFFF);
    return colour & 0x00FFFFFF;
}

COLORREF WINAPI GetPixel(HDC handle, int x, int y) {
    GdiDc* dc = GdiLookupDc(handle);
    RECT r;
    if (dc == nullptr || !ToSurface(dc, x, y, x + 1, y + 1, &r)) return CLR_INVALID;
    return GdiColourFromPixel(dc->surface->pixels[(size_t)r.top * dc->surface->width + r.left]);
}
