// Pixel-exact checks of the drawing calls on small bitmaps: block, stretched and
// transparent copies with their clipping, fills, rectangles and lines, surface
// contexts with origin and clip, and the bookkeeping of selected objects.
#include "gdi_test_util.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const COLORREF WHITE = RGB(255, 255, 255);
const COLORREF BLACK = RGB(0, 0, 0);
const COLORREF RED = RGB(255, 0, 0);
const COLORREF BLUE = RGB(0, 0, 255);

// A source bitmap whose pixel (x, y) is RGB(x, y, 7): every copy error shows.
void PaintCoordinates(TestCanvas& c) {
    for (int y = 0; y < c.height; y++)
        for (int x = 0; x < c.width; x++) SetPixel(c.dc, x, y, RGB(x, y, 7));
}

TEST(GdiBlit, BitBltCopiesTheRectangleExactly) {
    TestCanvas src(8, 8), dst(8, 8);
    PaintCoordinates(src);
    ASSERT_TRUE(BitBlt(dst.dc, 2, 3, 4, 2, src.dc, 1, 5, SRCCOPY));
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            bool inside = x >= 2 && x < 6 && y >= 3 && y < 5;
            EXPECT_EQ(dst.At(x, y), inside ? RGB(x - 1, y + 2, 7) : WHITE) << x << "," << y;
        }
}

TEST(GdiBlit, BitBltLeavesDestinationOfMissingSourcePixels) {
    // Source origin (-2, 6) in a 4x8 bitmap: only columns 0..1 and rows 6..7 exist.
    TestCanvas src(4, 8), dst(6, 6, BLUE);
    PaintCoordinates(src);
    ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 6, 6, src.dc, -2, 6, SRCCOPY));
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 6; x++) {
            int sx = x - 2, sy = y + 6;
            bool copied = sx >= 0 && sx < 4 && sy < 8;
            EXPECT_EQ(dst.At(x, y), copied ? RGB(sx, sy, 7) : BLUE) << x << "," << y;
        }
}

TEST(GdiBlit, BitBltClipsAtTheDestinationEdges) {
    TestCanvas src(4, 4), dst(4, 4);
    PaintCoordinates(src);
    ASSERT_TRUE(BitBlt(dst.dc, -1, 2, 4, 4, src.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(dst.At(0, 2), RGB(1, 0, 7));
    EXPECT_EQ(dst.At(2, 3), RGB(3, 1, 7));
    EXPECT_EQ(dst.At(3, 2), WHITE);
    EXPECT_EQ(dst.At(0, 1), WHITE);
}

TEST(GdiBlit, BitBltWithinOneBitmapHandlesOverlap) {
    // Scrolling a picture down and up by one row inside the same bitmap.
    TestCanvas c(3, 5);
    PaintCoordinates(c);
    ASSERT_TRUE(BitBlt(c.dc, 0, 1, 3, 4, c.dc, 0, 0, SRCCOPY));
    for (int y = 1; y < 5; y++) EXPECT_EQ(c.At(1, y), RGB(1, y - 1, 7)) << y;
    PaintCoordinates(c);
    ASSERT_TRUE(BitBlt(c.dc, 0, 0, 3, 4, c.dc, 0, 1, SRCCOPY));
    for (int y = 0; y < 4; y++) EXPECT_EQ(c.At(2, y), RGB(2, y + 1, 7)) << y;
}

TEST(GdiBlit, StretchBltDoublesEachSourcePixel) {
    TestCanvas src(3, 2), dst(6, 4);
    PaintCoordinates(src);
    ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 6, 4, src.dc, 0, 0, 3, 2, SRCCOPY));
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 6; x++) EXPECT_EQ(dst.At(x, y), RGB(x / 2, y / 2, 7)) << x << "," << y;
}

TEST(GdiBlit, StretchBltCopiesOnlyWhatTheSourceHolds) {
    // As the heading strip does it: a source rectangle wider and taller than the
    // 5x1 bitmap, enlarged twice; only the first 10 x 2 target pixels come from it.
    TestCanvas src(5, 1), dst(16, 6);
    PaintCoordinates(src);
    ASSERT_TRUE(StretchBlt(dst.dc, 1, 1, 14, 4, src.dc, 0, 0, 7, 2, SRCCOPY));
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 16; x++) {
            bool copied = x >= 1 && x < 11 && y >= 1 && y < 3;
            EXPECT_EQ(dst.At(x, y), copied ? RGB((x - 1) / 2, 0, 7) : WHITE) << x << "," << y;
        }
}

TEST(GdiBlit, StretchBltShrinks) {
    TestCanvas src(4, 4), dst(2, 2);
    PaintCoordinates(src);
    ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 2, 2, src.dc, 0, 0, 4, 4, SRCCOPY));
    // Nearest pixel: the centre of each target pixel falls on source 1 and 3.
    EXPECT_EQ(dst.At(0, 0), RGB(1, 1, 7));
    EXPECT_EQ(dst.At(1, 1), RGB(3, 3, 7));
}

TEST(GdiBlit, TransparentImageLeavesKeyColouredPixels) {
    const COLORREF KEY = RGB(100, 100, 100);
    TestCanvas src(3, 1, KEY), dst(6, 2, BLUE);
    SetPixel(src.dc, 1, 0, RED);
    ASSERT_TRUE(TransparentImage(dst.dc, 0, 0, 6, 2, src.dc, 0, 0, 3, 1, KEY));
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 6; x++) EXPECT_EQ(dst.At(x, y), x / 2 == 1 ? RED : BLUE) << x << "," << y;

    // The source may also be the bitmap itself, at the same size.
    TestCanvas dst2(3, 1, BLACK);
    ASSERT_TRUE(TransparentImage(dst2.dc, 0, 0, 3, 1, src.bitmap, 0, 0, 3, 1, KEY));
    EXPECT_EQ(dst2.At(0, 0), BLACK);
    EXPECT_EQ(dst2.At(1, 0), RED);
    EXPECT_EQ(dst2.At(2, 0), BLACK);
}

TEST(GdiFill, FillRectCoversLeftTopButNotRightBottom) {
    TestCanvas c(6, 6);
    HBRUSH red = CreateSolidBrush(RED);
    RECT r = {1, 2, 4, 5};
    EXPECT_TRUE(FillRect(c.dc, &r, red));
    RECT ink = c.Ink();
    EXPECT_EQ(ink.left, 1);
    EXPECT_EQ(ink.top, 2);
    EXPECT_EQ(ink.right, 4);
    EXPECT_EQ(ink.bottom, 5);
    EXPECT_EQ(c.At(3, 4), RED);

    // Empty and inverted rectangles fill nothing.
    c.Clear(WHITE);
    RECT empty = {3, 3, 3, 5}, inverted = {4, 4, 2, 2};
    FillRect(c.dc, &empty, red);
    FillRect(c.dc, &inverted, red);
    EXPECT_FALSE(c.HasInk());
    DeleteObject(red);
}

TEST(GdiFill, SystemColourBrushIndexAndStockBrushes) {
    TestCanvas c(2, 2, RED);
    RECT all = {0, 0, 2, 2};
    FillRect(c.dc, &all, (HBRUSH)(COLOR_WINDOW + 1));
    EXPECT_EQ(c.At(0, 0), GetSysColor(COLOR_WINDOW));
    FillRect(c.dc, &all, (HBRUSH)GetStockObject(BLACK_BRUSH));
    EXPECT_EQ(c.At(1, 1), BLACK);
    FillRect(c.dc, &all, GetSysColorBrush(COLOR_HIGHLIGHT));
    EXPECT_EQ(c.At(1, 0), GetSysColor(COLOR_HIGHLIGHT));
    // A null brush fills nothing.
    FillRect(c.dc, &all, (HBRUSH)GetStockObject(NULL_BRUSH));
    EXPECT_EQ(c.At(1, 0), GetSysColor(COLOR_HIGHLIGHT));
}

TEST(GdiShapes, RectangleOutlinesWithPenAndFillsWithBrush) {
    TestCanvas c(7, 6, BLUE);
    // A new context's defaults: black pen outline, white brush inside.
    ASSERT_TRUE(Rectangle(c.dc, 1, 1, 6, 5));
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 7; x++) {
            bool inside = x >= 1 && x < 6 && y >= 1 && y < 5;
            bool edge = inside && (x == 1 || x == 5 || y == 1 || y == 4);
            EXPECT_EQ(c.At(x, y), edge ? BLACK : inside ? WHITE : BLUE) << x << "," << y;
        }

    // A red pen of width 2 and no brush: a thicker frame, the inside left alone.
    c.Clear(BLUE);
    HPEN pen = CreatePen(PS_SOLID, 2, RED);
    HGDIOBJ oldPen = SelectObject(c.dc, pen);
    HGDIOBJ oldBrush = SelectObject(c.dc, GetStockObject(NULL_BRUSH));
    Rectangle(c.dc, 0, 0, 7, 6);
    EXPECT_EQ(c.At(1, 1), RED);
    EXPECT_EQ(c.At(5, 4), RED);
    EXPECT_EQ(c.At(2, 2), BLUE);
    EXPECT_EQ(c.At(4, 3), BLUE);
    SelectObject(c.dc, oldPen);
    SelectObject(c.dc, oldBrush);
    DeleteObject(pen);
}

TEST(GdiShapes, LineToLeavesOutTheEndPoint) {
    TestCanvas c(6, 6);
    MoveToEx(c.dc, 1, 2, nullptr);
    LineTo(c.dc, 5, 2);
    for (int x = 0; x < 6; x++) EXPECT_EQ(c.At(x, 2), x >= 1 && x < 5 ? BLACK : WHITE) << x;
    // The position moved on: the next segment starts at the old end.
    LineTo(c.dc, 5, 5);
    EXPECT_EQ(c.At(5, 2), BLACK);
    EXPECT_EQ(c.At(5, 4), BLACK);
    EXPECT_EQ(c.At(5, 5), WHITE);
    POINT previous;
    MoveToEx(c.dc, 0, 0, &previous);
    EXPECT_EQ(previous.x, 5);
    EXPECT_EQ(previous.y, 5);
}

TEST(GdiShapes, FrameRectEllipseAndPolygon) {
    TestCanvas c(9, 9, BLUE);
    HBRUSH red = CreateSolidBrush(RED);
    RECT frame = {1, 1, 8, 8};
    FrameRect(c.dc, &frame, red);
    for (int y = 0; y < 9; y++)
        for (int x = 0; x < 9; x++) {
            bool inside = x >= 1 && x < 8 && y >= 1 && y < 8;
            bool edge = inside && (x == 1 || x == 7 || y == 1 || y == 7);
            EXPECT_EQ(c.At(x, y), edge ? RED : BLUE) << x << "," << y;
        }

    // Ellipse: black outline, red inside, the corners of its box untouched.
    c.Clear(BLUE);
    HGDIOBJ old = SelectObject(c.dc, red);
    Ellipse(c.dc, 0, 0, 9, 9);
    EXPECT_EQ(c.At(4, 4), RED);
    EXPECT_EQ(c.At(4, 0), BLACK);
    EXPECT_EQ(c.At(0, 4), BLACK);
    EXPECT_EQ(c.At(8, 4), BLACK);
    EXPECT_EQ(c.At(0, 0), BLUE);
    EXPECT_EQ(c.At(8, 8), BLUE);

    // A triangle pointing up: filled inside, nothing beside its slopes.
    c.Clear(BLUE);
    POINT triangle[3] = {{4, 0}, {8, 8}, {0, 8}};
    Polygon(c.dc, triangle, 3);
    EXPECT_EQ(c.At(4, 5), RED);
    EXPECT_EQ(c.At(4, 0), BLACK);
    EXPECT_EQ(c.At(1, 1), BLUE);
    EXPECT_EQ(c.At(7, 2), BLUE);
    SelectObject(c.dc, old);
    DeleteObject(red);
}

TEST(GdiShapes, IntersectClipRectBoundsEveryPrimitive) {
    TestCanvas c(8, 8);
    EXPECT_EQ(IntersectClipRect(c.dc, 2, 2, 6, 5), SIMPLEREGION);
    RECT box;
    EXPECT_EQ(GetClipBox(c.dc, &box), SIMPLEREGION);
    EXPECT_EQ(box.left, 2);
    EXPECT_EQ(box.bottom, 5);
    RECT all = {0, 0, 8, 8};
    FillRect(c.dc, &all, (HBRUSH)GetStockObject(BLACK_BRUSH));
    MoveToEx(c.dc, 0, 6, nullptr);
    LineTo(c.dc, 8, 6);
    RECT ink = c.Ink();
    EXPECT_EQ(ink.left, 2);
    EXPECT_EQ(ink.top, 2);
    EXPECT_EQ(ink.right, 6);
    EXPECT_EQ(ink.bottom, 5);
    // A second call narrows the first; a disjoint one leaves nothing.
    EXPECT_EQ(IntersectClipRect(c.dc, 4, 0, 8, 8), SIMPLEREGION);
    GetClipBox(c.dc, &box);
    EXPECT_EQ(box.left, 4);
    EXPECT_EQ(box.right, 6);
    EXPECT_EQ(IntersectClipRect(c.dc, 0, 0, 1, 1), NULLREGION);
    c.Clear(RGB(0, 255, 0));
    EXPECT_EQ(c.At(4, 3), BLACK);
    // Reading is clipped as well.
    EXPECT_EQ(GetPixel(c.dc, 4, 3), CLR_INVALID);
}

TEST(GdiObjects, SelectObjectReturnsThePreviousAndDefaultsAreStock) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBRUSH red = CreateSolidBrush(RED);
    EXPECT_EQ(SelectObject(dc, red), GetStockObject(WHITE_BRUSH));
    EXPECT_EQ(SelectObject(dc, GetStockObject(WHITE_BRUSH)), (HGDIOBJ)red);
    HPEN pen = CreatePen(PS_SOLID, 1, RED);
    EXPECT_EQ(SelectObject(dc, pen), GetStockObject(BLACK_PEN));
    SelectObject(dc, GetStockObject(BLACK_PEN));
    EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), GetStockObject(SYSTEM_FONT));
    EXPECT_EQ(GetTextColor(dc), BLACK);
    EXPECT_EQ(GetBkMode(dc), OPAQUE);
    EXPECT_EQ(SetBkMode(dc, TRANSPARENT), OPAQUE);
    EXPECT_EQ(SetBkMode(dc, 7), 0);
    EXPECT_TRUE(DeleteObject(red));
    EXPECT_TRUE(DeleteObject(pen));
    // Stock objects survive a delete; a deleted handle is no longer accepted.
    EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_BRUSH)));
    EXPECT_NE(SelectObject(dc, GetStockObject(BLACK_BRUSH)), nullptr);
    EXPECT_EQ(SelectObject(dc, red), nullptr);
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_FALSE(DeleteDC(dc));
}

TEST(GdiObjects, DeletingASelectedObjectWaitsUntilItIsDeselected) {
    TestCanvas c(4, 4);
    HBRUSH red = CreateSolidBrush(RED);
    HGDIOBJ old = SelectObject(c.dc, red);
    EXPECT_TRUE(DeleteObject(red));
    // Still usable by the context that holds it.
    PatBlt(c.dc, 0, 0, 2, 2, PATCOPY);
    EXPECT_EQ(c.At(1, 1), RED);
    SelectObject(c.dc, old);
    EXPECT_EQ(GetObjectType(red), 0u);
}

TEST(GdiObjects, ABitmapLivesInOneContextAtATime) {
    HDC a = CreateCompatibleDC(nullptr), b = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(a, 1, 1);
    ASSERT_NE(bitmap, nullptr);
    HGDIOBJ initial = SelectObject(a, bitmap);
    EXPECT_NE(initial, nullptr);
    EXPECT_EQ(SelectObject(b, bitmap), nullptr);
    BITMAP info;
    ASSERT_EQ(GetObjectW(bitmap, sizeof info, &info), (int)sizeof info);
    EXPECT_EQ(info.bmWidth, 1);
    EXPECT_EQ(info.bmHeight, 1);
    EXPECT_EQ(info.bmBitsPixel, 32);
    // A new bitmap is black.
    EXPECT_EQ(GetPixel(a, 0, 0), BLACK);
    SelectObject(a, initial);
    EXPECT_NE(SelectObject(b, bitmap), nullptr);
    EXPECT_FALSE(CreateCompatibleBitmap(a, -1, 4));
    DeleteDC(a);
    DeleteDC(b);
    EXPECT_TRUE(DeleteObject(bitmap));
}

TEST(GdiObjects, DibSectionBitsAreThePixels) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 3;
    info.bmiHeader.biHeight = -2; // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    ASSERT_NE(bits, nullptr);
    uint32_t* pixels = (uint32_t*)bits;
    pixels[1 * 3 + 2] = 0x00112233; // row 1, column 2
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    EXPECT_EQ(GetPixel(dc, 2, 1), RGB(0x11, 0x22, 0x33));
    EXPECT_EQ(GetPixel(dc, 0, 0), BLACK);
    SetPixel(dc, 0, 1, RED);
    EXPECT_EQ(pixels[3], 0x00FF0000u);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
    info.bmiHeader.biBitCount = 24;
    EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(bits, nullptr);
}

TEST(GdiSurface, SurfaceContextDrawsAtItsOriginWithinItsClip) {
    std::vector<uint32_t> pixels(10 * 10, 0x00FFFFFF);
    PlatSurface surface = {10, 10, pixels.data()};
    // A "window" at (2, 3) whose visible part is the surface rectangle (2, 3)-(6, 6).
    HDC dc = PlatCreateSurfaceDC(&surface, {2, 3}, {2, 3, 6, 6});
    ASSERT_NE(dc, nullptr);
    HBRUSH red = CreateSolidBrush(RED);
    RECT r = {-5, -5, 20, 20};
    FillRect(dc, &r, red);
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 10; x++) {
            bool inside = x >= 2 && x < 6 && y >= 3 && y < 6;
            EXPECT_EQ(pixels[y * 10 + x], inside ? 0x00FF0000u : 0x00FFFFFFu) << x << "," << y;
        }
    EXPECT_EQ(SetPixel(dc, 0, 0, BLUE), BLUE);
    EXPECT_EQ(pixels[3 * 10 + 2], 0x000000FFu);
    EXPECT_EQ(GetPixel(dc, 10, 0), CLR_INVALID);
    RECT box;
    EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
    EXPECT_EQ(box.right, 4);
    EXPECT_EQ(box.bottom, 3);
    // Moving the window moves the origin and clip.
    PlatSetSurfaceDCClip(dc, {0, 0}, {0, 0, 1, 1});
    EXPECT_EQ(SetPixel(dc, 1, 1, BLUE), CLR_INVALID);
    EXPECT_EQ(SetPixel(dc, 0, 0, BLUE), BLUE);
    EXPECT_EQ(pixels[0], 0x000000FFu);
    PlatDeleteSurfaceDC(dc);
    DeleteObject(red);
}

// This program runs on a simulated device of its own: a 300 x 200 screen at 144 DPI,
// set before the platform reads which device it is on.
::testing::Environment* const deviceEnvironment =
    ::testing::AddGlobalTestEnvironment(new OwnDeviceEnvironment("gdi_draw", "300 200 144"));

TEST(GdiSurface, WithoutAWindowManagerTheScreenIsTheDevices) {
    // No screen was handed over (or it was taken back): the device's own size.
    PlatSetScreenSurface(nullptr, 0, 0);
    PlatSurface* screen = PlatScreenSurface();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->width, 300);
    EXPECT_EQ(screen->height, 200);
    EXPECT_EQ(PlatScreenDpiX(), 144);
    HDC dc = PlatCreateSurfaceDC(screen, {0, 0}, {0, 0, 300, 200});
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 300);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 144);
    EXPECT_EQ(SetPixel(dc, 299, 199, RED), RED);
    EXPECT_EQ(SetPixel(dc, 300, 199, RED), CLR_INVALID);
    PlatDeleteSurfaceDC(dc);
}

TEST(GdiSurface, DeviceCapsFollowTheScreen) {
    {
        TestScreen screen(240, 320, 96);
        HDC dc = CreateCompatibleDC(nullptr);
        EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 240);
        EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 320);
        EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 96);
        EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 96);
        DeleteDC(dc);
    }
    {
        TestScreen screen(640, 480, 192);
        HDC dc = CreateCompatibleDC(nullptr);
        EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 640);
        EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 192);
        DeleteDC(dc);
    }
}

} // namespace
