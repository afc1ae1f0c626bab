// Resources found through the test program's own instance handle: string tables
// (truncation, the in-place form, several blocks and several scripts), custom data,
// the generated gradient bitmap, and icons drawn at their size and stretched.
#include "gdi_test_util.h"

#include <cstring>
#include <string>

namespace {

HINSTANCE Self() { return GetModuleHandleW(nullptr); }

TEST(GdiResources, LoadStringCopiesTruncatesAndTerminates) {
    struct Case {
        UINT id;
        const char16_t* text;
    } cases[] = {{1, u"One"},
                 {15, u"Fifteen"},
                 {16, u"Sixteen"},
                 {17, u"Seventeen"},
                 {40016, u"Please select the connection you wish to monitor in Options."},
                 {300, u"Gr\u00fc\u00dfe \u2713"}};
    for (const Case& k : cases) {
        WCHAR buffer[100];
        int n = LoadStringW(Self(), k.id, buffer, 100);
        EXPECT_EQ(n, (int)std::char_traits<char16_t>::length(k.text)) << k.id;
        EXPECT_TRUE(std::u16string(buffer) == k.text) << k.id;
    }
    WCHAR small[5];
    EXPECT_EQ(LoadStringW(Self(), 15, small, 5), 4);
    EXPECT_TRUE(std::u16string(small) == u"Fift");

    // Missing strings: 0 and an empty buffer, also next to existing ones.
    for (UINT id : {2u, 18u, 40017u, 65535u}) {
        WCHAR buffer[8] = u"garbage";
        EXPECT_EQ(LoadStringW(Self(), id, buffer, 8), 0) << id;
        EXPECT_EQ(buffer[0], 0) << id;
    }

    // Size 0: a pointer to the string in place.
    const WCHAR* inPlace = nullptr;
    EXPECT_EQ(LoadStringW(Self(), 16, (LPWSTR)&inPlace, 0), 7);
    ASSERT_NE(inPlace, nullptr);
    EXPECT_EQ(std::memcmp(inPlace, u"Sixteen", 14), 0);
}

TEST(GdiResources, FindResourceByNumberAndName) {
    HRSRC marker = FindResourceW(Self(), u"HI_RES_AWARE", u"CEUX");
    ASSERT_NE(marker, nullptr);
    ASSERT_EQ(SizeofResource(Self(), marker), 2u);
    const BYTE* data = (const BYTE*)LockResource(LoadResource(Self(), marker));
    EXPECT_EQ(data[0] | (data[1] << 8), 1);
    // Names compare without case, and "#n" is the number n.
    EXPECT_EQ(FindResourceW(nullptr, u"hi_res_aware", u"ceux"), marker);
    HRSRC custom = FindResourceW(Self(), MAKEINTRESOURCEW(7), u"#300");
    ASSERT_NE(custom, nullptr);
    const BYTE expected[] = {1, 3, 2, 7, 6, 5, 4};
    ASSERT_EQ(SizeofResource(Self(), custom), sizeof expected);
    EXPECT_EQ(std::memcmp(LockResource(LoadResource(Self(), custom)), expected, sizeof expected), 0);
    EXPECT_EQ(FindResourceW(Self(), MAKEINTRESOURCEW(8), u"#300"), nullptr);
    EXPECT_EQ(FindResourceW(Self(), u"HI_RES_AWARE", RT_RCDATA), nullptr);
    EXPECT_NE(FindResourceW(Self(), MAKEINTRESOURCEW(111), RT_BITMAP), nullptr);
}

TEST(GdiResources, GradientBitmapRunsBetweenItsEndColours) {
    HBITMAP bitmap = LoadBitmapW(Self(), MAKEINTRESOURCEW(111));
    ASSERT_NE(bitmap, nullptr);
    BITMAP info;
    ASSERT_EQ(GetObjectW(bitmap, sizeof info, &info), (int)sizeof info);
    EXPECT_EQ(info.bmWidth, 162);
    EXPECT_EQ(info.bmHeight, 1);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(48, 128, 216));
    EXPECT_EQ(GetPixel(dc, 161, 0), RGB(248, 252, 248));
    EXPECT_EQ(GetPixel(dc, 81, 0), RGB(149, 190, 232));
    for (int x = 1; x < 162; x++) {
        COLORREF a = GetPixel(dc, x - 1, 0), b = GetPixel(dc, x, 0);
        EXPECT_LE(GetRValue(a), GetRValue(b)) << x;
        EXPECT_LE(GetGValue(a), GetGValue(b)) << x;
        EXPECT_LE(GetBValue(a), GetBValue(b)) << x;
    }
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);

    // Rows come out top-down although the resource stores them bottom-up.
    HBITMAP column = (HBITMAP)LoadImageW(Self(), MAKEINTRESOURCEW(5), IMAGE_BITMAP, 0, 0, 0);
    ASSERT_NE(column, nullptr);
    dc = CreateCompatibleDC(nullptr);
    old = SelectObject(dc, column);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 0, 1), RGB(0, 255, 0));
    EXPECT_EQ(GetPixel(dc, 0, 2), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(dc, 1, 2), RGB(16, 32, 48));
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(column);
    EXPECT_EQ(LoadBitmapW(Self(), MAKEINTRESOURCEW(6)), nullptr);
}

TEST(GdiResources, IconDrawsTransparentAndStretchesByWholePixels) {
    HICON icon = LoadIconW(Self(), MAKEINTRESOURCEW(7));
    ASSERT_NE(icon, nullptr);
    int w = 0, h = 0;
    ASSERT_TRUE(PlatIconSize(icon, &w, &h));
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    const COLORREF GREY = RGB(100, 100, 100);
    TestCanvas c(6, 6, GREY);
    ASSERT_TRUE(DrawIconEx(c.dc, 1, 1, icon, 4, 4, 0, nullptr, DI_NORMAL));
    // 2x2 stretched to 4x4: each pixel a 2x2 block; the '.' corner keeps the target,
    // the half-transparent green is blended halfway.
    const COLORREF HALF = RGB(50, 178, 50);
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 6; x++) {
            COLORREF expected = GREY;
            if (x >= 1 && x < 5 && y >= 1 && y < 5) {
                int ix = (x - 1) / 2, iy = (y - 1) / 2;
                expected = iy == 0 ? (ix == 0 ? GREY : RGB(255, 0, 0)) : (ix == 0 ? RGB(0, 0, 255) : HALF);
            }
            COLORREF got = c.At(x, y);
            EXPECT_NEAR(GetRValue(got), GetRValue(expected), 1) << x << "," << y;
            EXPECT_NEAR(GetGValue(got), GetGValue(expected), 1) << x << "," << y;
            EXPECT_NEAR(GetBValue(got), GetBValue(expected), 1) << x << "," << y;
        }
    // Width and height 0: the icon's own size.
    c.Clear(GREY);
    DrawIconEx(c.dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL);
    EXPECT_EQ(c.At(1, 0), RGB(255, 0, 0));
    EXPECT_EQ(c.At(2, 0), GREY);
    EXPECT_TRUE(DestroyIcon(icon));
    EXPECT_FALSE(DestroyIcon(icon));
    EXPECT_EQ(LoadIconW(Self(), MAKEINTRESOURCEW(9)), nullptr);
}

TEST(GdiResources, IconSizesFromPngFiles) {
    // LoadIconW takes the largest image; LoadImageW the one nearest the size asked.
    HICON large = LoadIconW(Self(), MAKEINTRESOURCEW(8));
    HICON small = (HICON)LoadImageW(Self(), MAKEINTRESOURCEW(8), IMAGE_ICON, 16, 16, 0);
    HICON scaled = (HICON)LoadImageW(Self(), MAKEINTRESOURCEW(8), IMAGE_ICON, 24, 24, 0);
    ASSERT_NE(large, nullptr);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(scaled, nullptr);
    EXPECT_NE(large, small);
    int w, h;
    PlatIconSize(large, &w, &h);
    EXPECT_EQ(w, 32);
    PlatIconSize(small, &w, &h);
    EXPECT_EQ(w, 16);
    PlatIconSize(scaled, &w, &h);
    EXPECT_EQ(w, 24);
    EXPECT_EQ(h, 24);
    TestCanvas c(32, 32);
    DrawIcon(c.dc, 0, 0, small);
    EXPECT_EQ(c.At(15, 15), RGB(255, 0, 0));
    DrawIcon(c.dc, 0, 0, large);
    EXPECT_EQ(c.At(15, 15), RGB(0, 255, 0));
    EXPECT_EQ(c.At(20, 0), RGB(255, 255, 255)); // its transparent first row
    // Reduced from 32, the 24-pixel one keeps the green of its nearest larger image.
    DrawIcon(c.dc, 0, 0, scaled);
    EXPECT_EQ(c.At(10, 10), RGB(0, 255, 0));
    DestroyIcon(large);
    DestroyIcon(small);
    DestroyIcon(scaled);
}

} // namespace
