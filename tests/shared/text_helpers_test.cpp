// The text and scale helpers: byte counts as text and 96-DPI scaling for every
// listed value, the once-only resolution query, the scaled font's request, and
// what DrawTextInFont leaves behind in the device context.
#include "shared/text.h"
#include "platform/gui/gdi_internal.h"
#include "platform/gui/gdi_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <string>
#include <vector>

namespace {

// The buffer starts full of # marks, so the text ends correctly only if FormatByteCount writes its
// own terminator.
std::u16string ByteText(DWORD bytes) {
    WCHAR out[BYTE_COUNT_TEXT_SIZE];
    for (WCHAR& c : out) c = u'#';
    FormatByteCount(bytes, out);
    return std::u16string(out);
}

// The unit changes just above 1048576: that value still reads 1024.00KB, one byte more reads
// 1.00MB. Two decimals are rounded, not cut, so 1023 bytes (0.999 KB) show as 1.00KB and the
// largest 32-bit count as 4096.00MB.
TEST(TextHelpers, FormatByteCount) {
    struct Case {
        DWORD bytes;
        const char16_t* text;
    } cases[] = {
        {0, u"0.00KB"},
        {5, u"0.00KB"},
        {1023, u"1.00KB"},
        {1048575, u"1024.00KB"},
        {1048576, u"1024.00KB"},
        {1048577, u"1.00MB"},
        {1572864, u"1.50MB"},
        {4294967295u, u"4096.00MB"},
        {2147483648u, u"2048.00MB"},
        {1234567, u"1.18MB"},
        {45678901, u"43.56MB"},
        {512, u"0.50KB"},
    };
    for (const Case& k : cases) EXPECT_TRUE(ByteText(k.bytes) == k.text) << k.bytes;
}

// Four marked units behind the nominal buffer reveal a write past its end. The longest texts here,
// such as 4096.00MB, have 9 characters and a terminator.
TEST(TextHelpers, FormatByteCountNeverPassesTenUnits) {
    for (DWORD bytes : {0u, 1048576u, 999999999u, 4294967295u}) {
        WCHAR out[BYTE_COUNT_TEXT_SIZE + 4];
        for (WCHAR& c : out) c = u'#';
        FormatByteCount(bytes, out);
        for (int i = BYTE_COUNT_TEXT_SIZE; i < BYTE_COUNT_TEXT_SIZE + 4; i++) EXPECT_EQ(out[i], u'#') << bytes;
    }
}

// The exact totals beyond 32 bits: the same two units, every byte in the figure.
TEST(TextHelpers, FormatByteCount64) {
    struct Case {
        ULONG64 bytes;
        const char16_t* text;
    } cases[] = {
        {0, u"0.00KB"},
        {1048576, u"1024.00KB"},
        {1048577, u"1.00MB"},
        {4294967295ull, u"4096.00MB"},
        {4294967296ull, u"4096.00MB"},
        {4294967296ull + 5ull * 1048576, u"4101.00MB"}, // the 32-bit form would read 5.00MB
        {6ull << 30, u"6144.00MB"},
        {11ull << 30, u"11264.00MB"},
        {40ull << 30, u"40960.00MB"},
        {(40ull << 30) + 524288, u"40960.50MB"},
        {~0ull, u"17592186044416.00MB"}, // the longest text: 19 characters
    };
    for (const Case& k : cases) {
        WCHAR out[BYTE_COUNT64_TEXT_SIZE + 4];
        for (WCHAR& c : out) c = u'#';
        FormatByteCount64(k.bytes, out);
        EXPECT_TRUE(std::u16string(out) == k.text) << k.bytes;
        for (int i = BYTE_COUNT64_TEXT_SIZE; i < BYTE_COUNT64_TEXT_SIZE + 4; i++) EXPECT_EQ(out[i], u'#') << k.bytes;
    }
    // Below 2^32 both forms agree.
    for (DWORD bytes : {0u, 5u, 1048576u, 1572864u, 45678901u, 4294967295u}) {
        WCHAR out[BYTE_COUNT64_TEXT_SIZE];
        FormatByteCount64(bytes, out);
        EXPECT_TRUE(std::u16string(out) == ByteText(bytes)) << bytes;
    }
}

// The result is value * dpi / 96, rounded to the nearest whole number with halves going away from
// zero: 1 at 144 is 1.5 and becomes 2, -11 at 144 is -16.5 and becomes -17, while 26 at 131 is
// 35.48 and becomes 35.
TEST(TextHelpers, ScaleToDpi) {
    struct Case {
        int value, dpi, expected;
    } cases[] = {
        {26, 192, 52}, {26, 131, 35}, {200, 131, 273}, {1, 144, 2},    {-12, 131, -16}, {-11, 144, -17},
        {-1, 144, -2}, {16, 192, 32}, {20, 128, 27},   {320, 96, 320}, {0, 192, 0},
    };
    for (const Case& k : cases) EXPECT_EQ(ScaleToDpi(k.value, k.dpi), k.expected) << k.value << " at " << k.dpi;
    // 96 DPI must return every value unchanged, and a DPI of 0 gives 0 whatever the value.
    for (int v : {-320, -12, -1, 0, 1, 7, 26, 200, 640}) {
        EXPECT_EQ(ScaleToDpi(v, 96), v) << v;
        EXPECT_EQ(ScaleToDpi(v, 0), 0) << v;
    }
}

// Installs a screen of its own for one scope. The platform is given the address of surface, so the
// object has to outlive its use as the screen.
struct Screen {
    std::vector<uint32_t> pixels;
    PlatSurface surface;
    // Members are initialised in the order they are declared, so pixels must stay ahead of
    // surface, which takes its data pointer.
    Screen(int w, int h, int dpiX, int dpiY) : pixels((size_t)w * h), surface{w, h, pixels.data()} {
        PlatSetScreenSurface(&surface, dpiX, dpiY);
    }
    // Runs before the members are destroyed, so the platform lets go of the surface while its
    // pixels still exist.
    ~Screen() { PlatSetScreenSurface(nullptr, 0, 0); }
};

// The test program runs on a simulated device of its own whose screen is 262 x 350
// at 131 DPI; set before the platform is first asked anything.
::testing::Environment* const deviceEnvironment =
    ::testing::AddGlobalTestEnvironment(new OwnDeviceEnvironment("text_test", "262 350 131"));

// The caller's two variables serve as the cache: a non-zero dpiX means the resolution is already
// known and both are left alone.
TEST(TextHelpers, QueryScreenDpiReadsOnce) {
    int dpiX = 0, dpiY = 0;
    QueryScreenDpi(&dpiX, &dpiY);
    EXPECT_EQ(dpiX, 131);
    EXPECT_EQ(dpiY, 131);
    {
        // Another screen later (a rotation, say): nothing is read again.
        Screen s(640, 480, 192, 144);
        QueryScreenDpi(&dpiX, &dpiY);
        EXPECT_EQ(dpiX, 131);
        EXPECT_EQ(dpiY, 131);
        // Only dpiX guards: with it at 0 both are read anew.
        dpiX = 0;
        QueryScreenDpi(&dpiX, &dpiY);
        EXPECT_EQ(dpiX, 192);
        EXPECT_EQ(dpiY, 144);
    }
}

// The height is scaled like any other length and keeps its minus sign, which asks for a character
// height instead of a cell height: -12 at 192 becomes -24, and -11 at 131 becomes -15. The weight
// is passed on unscaled.
TEST(TextHelpers, CreateScaledFontAsksForScaledTahoma) {
    struct Case {
        int height, weight, dpiY, expected;
    } cases[] = {{-12, 700, 192, -24}, {-11, 400, 131, -15}, {-10, 400, 96, -10}, {-11, 400, 144, -17}};
    for (const Case& k : cases) {
        HFONT font = CreateScaledFont(k.height, k.weight, k.dpiY);
        ASSERT_NE(font, nullptr);
        LOGFONTW lf;
        ASSERT_EQ(GetObjectW(font, sizeof lf, &lf), (int)sizeof lf);
        EXPECT_EQ(lf.lfHeight, k.expected);
        EXPECT_EQ(lf.lfWeight, k.weight);
        EXPECT_EQ(lf.lfWidth, 0);
        EXPECT_EQ(lf.lfItalic, 0);
        EXPECT_EQ(lf.lfCharSet, 0);
        EXPECT_TRUE(std::u16string(lf.lfFaceName) == u"Tahoma");
        DeleteObject(font);
    }
}

// A memory device context with a white bitmap, so that any drawn pixel stands out from a known
// background.
struct Canvas {
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ previous;
    Canvas(int w, int h) {
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateCompatibleBitmap(dc, w, h);
        previous = SelectObject(dc, bitmap);
        RECT all = {0, 0, w, h};
        FillRect(dc, &all, (HBRUSH)GetStockObject(WHITE_BRUSH));
    }
    ~Canvas() {
        // The bitmap is taken out of the context before it is deleted, since GDI does not delete
        // one that is still selected.
        SelectObject(dc, previous);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
};

TEST(TextHelpers, DrawTextInFontMeasuresWithoutTouchingTheCallersRectangle) {
    Canvas c(400, 100);
    // Top and bottom are equal, so the height has to come from the return value and not from the
    // rectangle passed in.
    RECT line = {4, 2, 236, 2};
    int h96 =
        DrawTextInFont(c.dc, u"Space for Daily Record", line, -11, 400, RGB(0, 0, 0), DT_CALCRECT | DT_SINGLELINE, 96);
    EXPECT_EQ(line.left, 4);
    EXPECT_EQ(line.top, 2);
    EXPECT_EQ(line.right, 236);
    EXPECT_EQ(line.bottom, 2);
    int h192 = DrawTextInFont(c.dc, u"Space for Daily Record", line, -11, 400, RGB(0, 0, 0),
                              DT_CALCRECT | DT_SINGLELINE | DT_CENTER, 192);
    // A font of -11 is 11 pixels high at 96 DPI and 22 at 192, so a line can be no lower than
    // that.
    EXPECT_GE(h96, 11);
    EXPECT_GE(h192, 22);
    // Doubling the DPI doubles the height only roughly, as font metrics are rounded to whole
    // pixels at each size.
    EXPECT_NEAR(h192, 2 * h96, 2);
    // Measuring draws nothing.
    EXPECT_EQ(GetPixel(c.dc, 10, 5), RGB(255, 255, 255));
}

// The caller's font and background mode come back as they were, but the text colour does not: it
// ends as black, not as the colour set before. Callers that need their own colour must set it
// again after each call.
TEST(TextHelpers, DrawTextInFontLeavesBlackTextAndTheOldFont) {
    Canvas c(300, 60);
    LOGFONTW lf = {};
    lf.lfHeight = -30;
    HFONT mine = CreateFontIndirectW(&lf);
    SelectObject(c.dc, mine);
    // A colour that is neither black nor the red asked for, so the check below can tell a reset to
    // black from a restored or leftover colour.
    SetTextColor(c.dc, RGB(1, 2, 3));
    SetBkMode(c.dc, TRANSPARENT);
    RECT r = {0, 0, 300, 60};
    int h = DrawTextInFont(c.dc, u"Traffic", r, -11, 700, RGB(255, 0, 0), DT_SINGLELINE, 192);
    EXPECT_GT(h, 0);
    EXPECT_EQ(GetTextColor(c.dc), RGB(0, 0, 0));
    EXPECT_EQ(GetCurrentObject(c.dc, OBJ_FONT), (HGDIOBJ)mine);
    EXPECT_EQ(GetBkMode(c.dc), TRANSPARENT);
    // The text came out in the colour asked for.
    bool red = false;
    // Searches for one pixel of pure red and stops at the first. Smoothed edges may have mixed
    // colours, so an exact match needs a fully covered pixel, which the bold text at 192 DPI
    // provides.
    for (int y = 0; y < 60 && !red; y++)
        for (int x = 0; x < 300 && !red; x++) red = GetPixel(c.dc, x, y) == RGB(255, 0, 0);
    EXPECT_TRUE(red);
    // Selects a stock font first, because a font still selected in a context must not be deleted.
    SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(mine);
}

} // namespace
