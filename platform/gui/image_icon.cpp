// Icons and bitmaps from resources: the icon group layout of our resource compiler
// (u16 count, then per image u16 width, u16 height and width*height 0xAARRGGBB
// values), packed 24/32-bit DIBs for bitmaps, scaling, and DrawIconEx.
#include "gdi_private.h"
#include "res_table.h"

#include <cstdint>
#include <cstring>

namespace {

// Turns icon and bitmap resources into registered GDI objects and paints icons on a context's
// surface. For an icon, the group is parsed into views of the resource bytes, one image is picked
// by width, and its pixels are copied into a new object, scaled if another size was asked. Bitmaps
// take a separate path that checks a packed DIB and converts its rows to top-down 0x00RRGGBB.
// Drawing scales again when the target size differs from the stored one, then blends by alpha
// inside the clip.
uint16_t ReadU16(const BYTE* p) { return (uint16_t)(p[0] | (p[1] << 8)); }

uint32_t ReadU32(const BYTE* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// A view only: `pixels` points into the resource data, so NewIcon copies them before the icon
// outlives the parse.
struct IconImage {
    int width;
    int height;
    const BYTE* pixels; // width * height little-endian 0xAARRGGBB
};

// The images of an icon group resource; false when the data are short or odd.
bool ReadIconGroup(const BYTE* p, DWORD size, std::vector<IconImage>* images) {
    const BYTE* end = p + size;
    if (size < 2) return false;
    int count = ReadU16(p);
    p += 2;
    for (int i = 0; i < count; i++) {
        // Comparing the bytes left, rather than moving `p` first, keeps the pointer from ever
        // passing `end`.
        if (end - p < 4) return false;
        IconImage image = {ReadU16(p), ReadU16(p + 2), p + 4};
        p += 4;
        size_t bytes = (size_t)image.width * image.height * 4;
        if (image.width == 0 || image.height == 0 || (size_t)(end - p) < bytes) return false;
        p += bytes;
        images->push_back(image);
    }
    return !images->empty();
}

// Nearest pixel for enlargements (pixel art stays crisp), the mean of the covered
// pixels for reductions; alpha is weighted so that transparent pixels add no colour.
std::vector<uint32_t> ScaleArgb(const uint32_t* src, int sw, int sh, int dw, int dh) {
    std::vector<uint32_t> out((size_t)dw * dh);
    for (int y = 0; y < dh; y++) {
        // Each target row covers source rows y0 up to but not including y1. Halving 32 to 16, row
        // 1 covers 2 and 3; doubling 16 to 32, row 2 gives 1 and 1, so the next line widens the
        // empty span to one row.
        int y0 = (int)((int64_t)y * sh / dh), y1 = (int)((int64_t)(y + 1) * sh / dh);
        if (y1 <= y0) y1 = y0 + 1;
        for (int x = 0; x < dw; x++) {
            int x0 = (int)((int64_t)x * sw / dw), x1 = (int)((int64_t)(x + 1) * sw / dw);
            if (x1 <= x0) x1 = x0 + 1;
            // One source pixel is copied unchanged, which also keeps the colour stored under alpha
            // 0.
            if (x1 - x0 == 1 && y1 - y0 == 1) {
                out[(size_t)y * dw + x] = src[(size_t)y0 * sw + x0];
                continue;
            }
            uint64_t a = 0, r = 0, g = 0, b = 0, n = 0;
            for (int yy = y0; yy < y1 && yy < sh; yy++)
                for (int xx = x0; xx < x1 && xx < sw; xx++) {
                    uint32_t p = src[(size_t)yy * sw + xx];
                    uint32_t pa = p >> 24;
                    a += pa;
                    r += ((p >> 16) & 0xFF) * pa;
                    g += ((p >> 8) & 0xFF) * pa;
                    b += (p & 0xFF) * pa;
                    n++;
                }
            uint32_t value = 0;
            // Alpha is averaged over the pixel count, but colour is divided by the alpha sum. One
            // opaque red and one transparent pixel give alpha 255 / 2 = 127 and red still 255, so
            // edges don't darken. With a zero sum the division is impossible and the pixel stays
            // 0.
            if (a > 0)
                value = ((uint32_t)(a / n) << 24) | ((uint32_t)(r / a) << 16) | ((uint32_t)(g / a) << 8) |
                        (uint32_t)(b / a);
            out[(size_t)y * dw + x] = value;
        }
    }
    return out;
}

HICON NewIcon(const IconImage& image, int width, int height) {
    GdiIcon* icon = new GdiIcon();
    GdiRegister(icon, GDI_ICON);
    std::vector<uint32_t> own((size_t)image.width * image.height);
    for (size_t i = 0; i < own.size(); i++) own[i] = ReadU32(image.pixels + i * 4);
    // A missing width or height keeps the image's own size; one given dimension alone does not
    // scale.
    if (width <= 0 || height <= 0 || (width == image.width && height == image.height)) {
        icon->width = image.width;
        icon->height = image.height;
        icon->argb = std::move(own);
    } else {
        icon->width = width;
        icon->height = height;
        icon->argb = ScaleArgb(own.data(), image.width, image.height, width, height);
    }
    return (HICON)icon;
}

// Loads an icon group: the image nearest the asked size (the largest without one).
HICON LoadIconResource(HINSTANCE instance, LPCWSTR name, int width, int height) {
    HRSRC found = FindResourceW(instance, name, RT_GROUP_ICON);
    if (found == nullptr) return nullptr;
    std::vector<IconImage> images;
    if (!ReadIconGroup((const BYTE*)LoadResource(instance, found), SizeofResource(instance, found), &images))
        return nullptr;
    size_t best = 0;
    for (size_t i = 1; i < images.size(); i++) {
        // Without a width the widest image wins; at equal widths the earlier one stays.
        if (width <= 0) {
            if (images[i].width > images[best].width) best = i;
            continue;
        }
        // Prefer an exact size, then the smallest larger one, then the largest smaller one.
        int d = images[i].width - width, bd = images[best].width - width;
        // Only widths are compared. With images of 16, 32 and 48, asking for 24 gives differences
        // of -8, 8 and 24, so 32 replaces 16 and 48 loses; asking for 64 picks 48, the closest
        // from below.
        bool better = (d >= 0 && (bd < 0 || d < bd)) || (d < 0 && bd < 0 && d > bd);
        if (better) best = i;
    }
    return NewIcon(images[best], width, height);
}

// A packed DIB (BITMAPINFOHEADER and rows of 24 or 32 bits) as a new bitmap.
HBITMAP BitmapFromDib(const BYTE* p, DWORD size) {
    if (size < 40 || ReadU32(p) < 40) return nullptr;
    int32_t width = (int32_t)ReadU32(p + 4), height = (int32_t)ReadU32(p + 8);
    int bits = ReadU16(p + 14);
    uint32_t compression = ReadU32(p + 16);
    // INT32_MIN is refused because negating it for the row count below would overflow.
    if (width <= 0 || height == 0 || height == INT32_MIN || compression != BI_RGB || (bits != 24 && bits != 32))
        return nullptr;
    bool bottomUp = height > 0;
    int rows = bottomUp ? height : -height;
    // Rows are padded to four bytes: 3 pixels of 24 bits take 9 bytes and a stride of 12.
    size_t stride = (((size_t)width * bits / 8) + 3) & ~(size_t)3;
    // Offsets, and a division rather than a product that could wrap.
    size_t offset = ReadU32(p);
    // The offset test must come first, or `size - offset` would wrap. The stride can't be zero
    // since the width is positive.
    if (offset > size || (size_t)rows > (size - offset) / stride) return nullptr;
    const BYTE* data = p + offset;
    GdiBitmap* bitmap = GdiNewBitmap(width, rows);
    if (bitmap == nullptr) return nullptr;
    for (int y = 0; y < rows; y++) {
        // A positive height means the last picture row is stored first, so reading runs backwards
        // to fill the top-down bitmap.
        const BYTE* row = data + stride * (bottomUp ? rows - 1 - y : y);
        for (int x = 0; x < width; x++) {
            const BYTE* px = row + (size_t)x * (bits / 8);
            bitmap->pixels[(size_t)y * width + x] = ((uint32_t)px[2] << 16) | ((uint32_t)px[1] << 8) | px[0];
        }
    }
    return (HBITMAP)bitmap;
}

// Mixes per channel, with 127 added so that the division rounds to nearest: 255 at alpha 128 over
// 0 gives 128. The top byte of the result is always 0, as surface pixels need.
inline uint32_t BlendArgb(uint32_t dst, uint32_t src) {
    unsigned a = src >> 24;
    if (a == 255) return src & 0x00FFFFFF;
    unsigned na = 255 - a;
    unsigned r = (((src >> 16) & 0xFF) * a + ((dst >> 16) & 0xFF) * na + 127) / 255;
    unsigned g = (((src >> 8) & 0xFF) * a + ((dst >> 8) & 0xFF) * na + 127) / 255;
    unsigned b = ((src & 0xFF) * a + (dst & 0xFF) * na + 127) / 255;
    return (r << 16) | (g << 8) | b;
}

} // namespace

HICON WINAPI LoadIconW(HINSTANCE instance, LPCWSTR name) { return LoadIconResource(instance, name, 0, 0); }

// The asked size applies to icons only; bitmaps keep the size stored in the resource.
HANDLE WINAPI LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int width, int height, UINT) {
    if (type == IMAGE_ICON) return LoadIconResource(instance, name, width, height);
    if (type == IMAGE_BITMAP) return LoadBitmapW(instance, name);
    return nullptr;
}

HBITMAP WINAPI LoadBitmapW(HINSTANCE instance, LPCWSTR name) {
    HRSRC found = FindResourceW(instance, name, RT_BITMAP);
    if (found == nullptr) return nullptr;
    return BitmapFromDib((const BYTE*)LoadResource(instance, found), SizeofResource(instance, found));
}

BOOL WINAPI DestroyIcon(HICON handle) {
    GdiIcon* icon = GdiLookupIcon(handle);
    if (icon == nullptr) return FALSE;
    // Unregistering comes before the delete, while the record can still be read.
    GdiUnregister(icon);
    delete icon;
    return TRUE;
}

BOOL WINAPI DrawIconEx(HDC handle, int x, int y, HICON iconHandle, int width, int height, UINT, HBRUSH flickerFree,
                       UINT flags) {
    GdiDc* dc = GdiLookupDc(handle);
    GdiIcon* icon = GdiLookupIcon(iconHandle);
    if (dc == nullptr || icon == nullptr || (flags & DI_NORMAL) == 0) return FALSE;
    if (width <= 0) width = icon->width;
    if (height <= 0) height = icon->height;
    // The background is filled in logical coordinates, before the context's origin is added for
    // direct pixel access.
    if (flickerFree != nullptr) {
        RECT area = {x, y, x + width, y + height};
        FillRect(handle, &area, flickerFree);
    }
    if (dc->surface == nullptr) return TRUE;
    std::vector<uint32_t> scaled;
    const uint32_t* pixels = icon->argb.data();
    if (width != icon->width || height != icon->height) {
        scaled = ScaleArgb(icon->argb.data(), icon->width, icon->height, width, height);
        pixels = scaled.data();
    }
    // The clip already lies within the surface, so the tests against it in the loops also keep
    // `row[tx]` in bounds.
    RECT clip = GdiEffectiveClip(dc);
    int sx = x + dc->origin.x, sy = y + dc->origin.y;
    bool maskOnly = (flags & DI_NORMAL) == DI_MASK, imageOnly = (flags & DI_NORMAL) == DI_IMAGE;
    for (int j = 0; j < height; j++) {
        int ty = sy + j;
        if (ty < clip.top || ty >= clip.bottom) continue;
        uint32_t* row = dc->surface->pixels + (size_t)ty * dc->surface->width;
        for (int i = 0; i < width; i++) {
            int tx = sx + i;
            if (tx < clip.left || tx >= clip.right) continue;
            uint32_t p = pixels[(size_t)j * width + i];
            // Image alone overwrites every pixel, even transparent ones; mask alone blackens
            // pixels of alpha 128 or more and leaves the others; both together blend.
            if (imageOnly)
                row[tx] = p & 0x00FFFFFF;
            else if (maskOnly)
                row[tx] = (p >> 24) >= 128 ? 0 : row[tx];
            else if ((p >> 24) != 0)
                row[tx] = BlendArgb(row[tx], p);
        }
    }
    return TRUE;
}

BOOL WINAPI DrawIcon(HDC dc, int x, int y, HICON icon) {
    // Zero sizes select the icon's stored width and height.
    return DrawIconEx(dc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL);
}
