// Text through FreeType: measured sizes that follow the font's size and weight,
// DrawTextW's alignment, word breaks, clipping, ellipsis and prefixes, baselines
// that keep descenders inside the measured line, and the background modes.
#include "gdi_test_util.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace {

// Compares what the text calls measure with what they draw, by reading pixels back from a memory
// bitmap. A typical test makes a canvas, selects a font into its context, measures with Extent or
// DT_CALCRECT, draws, and holds the ink's bounding box or single pixels against the measured
// numbers. Many expectations are relations, such as larger, inside or equal to a sum, since exact
// glyph sizes depend on the face. A FontInDc must end before its canvas does, so it is declared
// after it or in an inner scope.
const COLORREF WHITE = RGB(255, 255, 255);

struct FontInDc {
    HDC dc;
    HFONT font;
    HGDIOBJ previous;
    FontInDc(HDC d, int height, int weight = FW_NORMAL) : dc(d), font(TestFont(height, weight)) {
        previous = SelectObject(dc, font);
    }
    // The earlier object goes back first, because a font must not be deleted while it is selected
    // in a context.
    ~FontInDc() {
        SelectObject(dc, previous);
        DeleteObject(font);
    }
};

// The call takes a character count and not a terminated string, so the length is found here.
SIZE Extent(HDC dc, const char16_t* text) {
    SIZE size = {0, 0};
    int n = (int)std::char_traits<char16_t>::length(text);
    EXPECT_TRUE(GetTextExtentPoint32W(dc, text, n, &size));
    return size;
}

// DT_CALCRECT draws nothing but changes the rectangle to fit the text. *box goes in as the limits
// and comes back as the measured box; the result is the text's height.
int MeasuredHeight(HDC dc, const char16_t* text, UINT format, RECT* box) {
    RECT r = *box;
    int h = DrawTextW(dc, text, -1, &r, format | DT_CALCRECT);
    *box = r;
    return h;
}

TEST(GdiText, HeightAndWidthGrowWithTheFontSize) {
    TestCanvas c(10, 10);
    int previousHeight = 0, previousWidth = 0;
    // A negative height asks for the em square, which the line may exceed: for 22 the line must be
    // from 22 to 22 * 3 / 2 + 1 = 34 pixels. The sizes must stay in rising order, as each one is
    // compared with the one before.
    for (int em : {10, 11, 12, 22, 24}) {
        FontInDc f(c.dc, -em);
        SIZE s = Extent(c.dc, u"Space for Daily Record");
        RECT box = {0, 0, 1000, 1000};
        int h = MeasuredHeight(c.dc, u"Space for Daily Record", DT_SINGLELINE, &box);
        EXPECT_EQ(h, s.cy) << em;
        EXPECT_GE(h, em) << em;             // the em square fits in the line
        EXPECT_LE(h, em * 3 / 2 + 1) << em; // and the line is not much taller
        EXPECT_GT(h, previousHeight) << em;
        EXPECT_GT(s.cx, previousWidth) << em;
        EXPECT_EQ(box.right, s.cx) << em;
        EXPECT_EQ(box.bottom, h) << em;
        previousHeight = h;
        previousWidth = s.cx;
    }
}

TEST(GdiText, CellHeightAndDefaultHeight) {
    // Sets the screen to 96 DPI until the test ends, so that the system font's size below does not
    // depend on the device.
    TestScreen screen(240, 320, 96);
    TestCanvas c(10, 10);
    {
        // A positive height is the whole cell.
        FontInDc f(c.dc, 30);
        TEXTMETRICW tm;
        ASSERT_TRUE(GetTextMetricsW(c.dc, &tm));
        EXPECT_NEAR(tm.tmHeight, 30, 1);
        EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
        // Internal leading is the cell height less the em. Above zero, with a cell of about 30, it
        // shows that the em is smaller than 30 and that the height was not taken as the em.
        EXPECT_GT(tm.tmInternalLeading, 0);
    }
    {
        // Height 0 is the system font's size.
        FontInDc f(c.dc, 0);
        SIZE zero = Extent(c.dc, u"Traffic");
        // This displaces f's font, but f's destructor still restores the context's first font
        // before deleting its own. A stock font needs no deleting.
        SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
        SIZE system = Extent(c.dc, u"Traffic");
        EXPECT_EQ(zero.cy, system.cy);
    }
}

// Heights beyond any screen, either sign, down to the smallest int: the face is
// made no larger than the platform's largest em, so no glyph is allocated for more.
TEST(GdiText, HeightsBeyondAnyScreenAreClamped) {
    TestCanvas c(10, 10);
    // INT_MIN is a case of its own, because its negation does not fit in an int. Either sign must
    // end in a cell of 501 to 1500 pixels.
    for (int height : {INT_MIN, -1000000, 1000000, INT_MAX}) {
        FontInDc f(c.dc, height);
        TEXTMETRICW tm;
        ASSERT_TRUE(GetTextMetricsW(c.dc, &tm)) << height;
        EXPECT_GT(tm.tmHeight, 500) << height;
        EXPECT_LE(tm.tmHeight, 1500) << height;
        RECT box = {0, 0, 10, 10};
        // Makes the platform produce a glyph at the clamped size, which measuring alone need not
        // do. The pixels are not compared; the call only has to return.
        DrawTextW(c.dc, u"W", 1, &box, DT_SINGLELINE);
    }
}

TEST(GdiText, SystemFontIsSizedForTheScreen) {
    int height96, height192;
    LOGFONTW lf;
    {
        // Each screen has its own scope because the destructor unsets the screen: if the two
        // overlapped, the end of one would take away the other's.
        TestScreen screen(240, 320, 96);
        ASSERT_EQ(GetObjectW(GetStockObject(SYSTEM_FONT), sizeof lf, &lf), (int)sizeof lf);
        height96 = lf.lfHeight;
    }
    {
        TestScreen screen(480, 640, 192);
        ASSERT_EQ(GetObjectW(GetStockObject(SYSTEM_FONT), sizeof lf, &lf), (int)sizeof lf);
        height192 = lf.lfHeight;
        TestCanvas c(4, 4);
        SIZE s = Extent(c.dc, u"Day");
        // The height is negative, so -height192 is the em in pixels. A new context starts with the
        // system font, so none is selected here.
        EXPECT_GE(s.cy, -height192);
    }
    EXPECT_LT(height96, 0);
    // The stock font is queried anew under each screen, so its height must follow the DPI: -11 at
    // 96 would have to be -22 at 192.
    EXPECT_EQ(height192, 2 * height96);
    EXPECT_TRUE(std::u16string(lf.lfFaceName) == u"Tahoma");
}

TEST(GdiText, BoldIsWiderThanNormal) {
    TestCanvas c(10, 10);
    SIZE normal, bold;
    {
        FontInDc f(c.dc, -22, FW_NORMAL);
        normal = Extent(c.dc, u"Space for Traffic Label");
    }
    {
        FontInDc f(c.dc, -22, FW_BOLD);
        bold = Extent(c.dc, u"Space for Traffic Label");
        TEXTMETRICW tm;
        GetTextMetricsW(c.dc, &tm);
        EXPECT_EQ(tm.tmWeight, FW_BOLD);
    }
    EXPECT_GT(bold.cx, normal.cx);
}

TEST(GdiText, ExtentsAddUpAndMatchTheDrawnInk) {
    TestCanvas c(400, 60);
    FontInDc f(c.dc, -20);
    SIZE whole = Extent(c.dc, u"Lifetime: 12.50MB");
    SIZE left = Extent(c.dc, u"Lifetime: ");
    SIZE right = Extent(c.dc, u"12.50MB");
    // Holds only if a piece's width does not depend on the text next to it.
    EXPECT_EQ(whole.cx, left.cx + right.cx);
    // Control characters take no room.
    EXPECT_EQ(Extent(c.dc, u"Lifetime: \t12.50MB\x01").cx, whole.cx);
    int fit = 0;
    int dx[17];
    // The limit is exactly the width of the ten characters "Lifetime: ", so text that just reaches
    // the limit still counts as fitting. dx holds running widths: dx[9] is the width through the
    // tenth character and dx[16] that of all 17. The call also writes the full extent to whole,
    // which the checks below use.
    ASSERT_TRUE(GetTextExtentExPointW(c.dc, u"Lifetime: 12.50MB", 17, left.cx, &fit, dx, &whole));
    EXPECT_EQ(fit, 10);
    EXPECT_EQ(dx[9], left.cx);
    EXPECT_EQ(dx[16], whole.cx);

    SetBkMode(c.dc, TRANSPARENT);
    ASSERT_TRUE(TextOutW(c.dc, 10, 5, u"Lifetime: 12.50MB", -1));
    RECT ink = c.Ink();
    EXPECT_GE(ink.left, 10);
    // A glyph's ink may begin a little right of its starting point, hence 10 to 13 instead of
    // exactly 10.
    EXPECT_LE(ink.left, 13);
    EXPECT_NEAR(ink.right, 10 + whole.cx, 3);
    EXPECT_GE(ink.top, 5);
    EXPECT_LE(ink.bottom, 5 + whole.cy);
}

TEST(GdiText, GlyphsAreAntiAliasedInTheTextColour) {
    TestCanvas c(200, 40);
    FontInDc f(c.dc, -22);
    SetTextColor(c.dc, RGB(0, 0, 255));
    SetBkMode(c.dc, TRANSPARENT);
    RECT r = {0, 0, 200, 40};
    DrawTextW(c.dc, u"Connections", -1, &r, DT_SINGLELINE);
    bool full = false, partial = false, foreign = false;
    // Blue text blended on white keeps blue at 255 and lowers red and green equally: half coverage
    // gives about (127, 127, 255). Any other shade counts as foreign, such as the coloured fringes
    // of subpixel smoothing.
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < 200; x++) {
            COLORREF p = c.At(x, y);
            if (p == RGB(0, 0, 255))
                full = true;
            else if (p != WHITE && GetBValue(p) == 255 && GetRValue(p) == GetGValue(p))
                partial = true;
            else if (p != WHITE)
                foreign = true;
        }
    EXPECT_TRUE(full);
    EXPECT_TRUE(partial);
    EXPECT_FALSE(foreign);
}

TEST(GdiText, NonAntialiasedQualityDrawsTwoLevels) {
    // On the key colour the item copies transparently, every pixel must be key or text.
    const COLORREF KEY = RGB(100, 100, 100), TEXT = RGB(0, 0, 128);
    // The default quality is the counter-check: it must give more than 50 in-between pixels, which
    // shows that the loop does find them and that the 0 for the other quality means something.
    for (BYTE quality : {(BYTE)NONANTIALIASED_QUALITY, (BYTE)DEFAULT_QUALITY}) {
        TestCanvas c(240, 40, KEY);
        LOGFONTW lf = {};
        lf.lfHeight = -22;
        lf.lfQuality = quality;
        HFONT font = CreateFontIndirectW(&lf);
        HGDIOBJ old = SelectObject(c.dc, font);
        SetBkMode(c.dc, TRANSPARENT);
        SetTextColor(c.dc, TEXT);
        RECT r = {0, 0, 240, 40};
        DrawTextW(c.dc, u"Day 1.18MB  Month 43.56MB", -1, &r, 0);
        int text = 0, between = 0;
        for (int y = 0; y < 40; y++)
            for (int x = 0; x < 240; x++) {
                COLORREF p = c.At(x, y);
                text += p == TEXT;
                between += p != TEXT && p != KEY;
            }
        EXPECT_GT(text, 50) << (int)quality;
        if (quality == NONANTIALIASED_QUALITY)
            EXPECT_EQ(between, 0);
        else
            EXPECT_GT(between, 50);
        SelectObject(c.dc, old);
        DeleteObject(font);
    }
}

TEST(GdiText, NothingIsClippedByTheMeasuredLine) {
    // Drawn into a box exactly as tall as measured, the text comes out as it does
    // unclipped: descenders and accents keep their pixels, at every size.
    for (int em : {10, 11, 13, 14, 17, 20, 22, 24}) {
        TestCanvas exact(300, 80), free(300, 80);
        for (TestCanvas* c : {&exact, &free}) {
            FontInDc f(c->dc, -em);
            SetBkMode(c->dc, TRANSPARENT);
            // Starts at row 20, so that ink above the line would show on the free canvas instead
            // of falling off its top. The height is 0 because measuring sets the bottom.
            RECT box = {0, 20, 300, 20};
            int h = MeasuredHeight(c->dc, u"gjpqy|()\u00c9\u00c5\u00e7", DT_SINGLELINE, &box);
            RECT r = {0, 20, 300, 20 + h};
            // The exact canvas clips to the measured box and the free one does not, so any
            // difference between them is ink the measured line would cut off.
            DrawTextW(c->dc, u"gjpqy|()\u00c9\u00c5\u00e7", -1, &r, DT_SINGLELINE | (c == &free ? DT_NOCLIP : 0));
        }
        RECT ink = free.Ink();
        ASSERT_GT(ink.bottom, 0) << em;
        // ASSERT ends the test at the first differing pixel instead of reporting every one.
        for (int y = 0; y < 80; y++)
            for (int x = 0; x < 300; x++)
                ASSERT_EQ(exact.At(x, y), free.At(x, y)) << "em " << em << " at " << x << "," << y;
        // The descenders go well below the middle of the line.
        EXPECT_GT(ink.bottom - 20, em * 3 / 4) << em;
    }
}

TEST(GdiText, AlignmentInTheRectangle) {
    struct Case {
        UINT format;
        const char* what;
    } cases[] = {{DT_SINGLELINE | DT_CENTER, "centre"},
                 {DT_SINGLELINE | DT_RIGHT, "right"},
                 {DT_SINGLELINE | DT_LEFT, "left"},
                 {DT_SINGLELINE | DT_CENTER | DT_VCENTER, "both"}};
    for (const Case& k : cases) {
        TestCanvas c(300, 100);
        FontInDc f(c.dc, -20);
        SetBkMode(c.dc, TRANSPARENT);
        RECT r = {20, 10, 280, 90};
        int h = DrawTextW(c.dc, u"150.0%", -1, &r, k.format);
        RECT ink = c.Ink();
        ASSERT_GT(ink.right, 0) << k.what;
        int leftGap = ink.left - r.left, rightGap = r.right - ink.right;
        // DT_LEFT is 0 and cannot be tested as a bit, so the left case is what remains after the
        // other two. The 3 pixels allow for the space a glyph keeps beside its ink.
        if (k.format & DT_CENTER)
            EXPECT_NEAR(leftGap, rightGap, 3) << k.what;
        else if (k.format & DT_RIGHT)
            EXPECT_LE(rightGap, 3) << k.what;
        else
            EXPECT_LE(leftGap, 3) << k.what;
        if (k.format & DT_VCENTER) {
            EXPECT_NEAR((ink.top + ink.bottom) / 2, (r.top + r.bottom) / 2, 4) << k.what;
            // The rectangle is 90 - 10 = 80 high. A 24-pixel line centred in it starts 28 down, so
            // the returned height would be 28 + 24 = 52, while the line alone would give 24 and
            // fail.
            EXPECT_GT(h, 80 / 2) << k.what; // the offset of the centred line is counted in
        } else {
            EXPECT_LT(ink.top, r.top + 8) << k.what;
        }
        // The rectangle itself is not changed when drawing.
        EXPECT_EQ(r.left, 20);
        EXPECT_EQ(r.right, 280);
    }
}

TEST(GdiText, WordBreakWrapsInsideTheRectangle) {
    const char16_t* hint = u"Please select the connection you wish to monitor in Options.";
    TestCanvas c(200, 300);
    FontInDc f(c.dc, -16);
    SetBkMode(c.dc, TRANSPARENT);
    SIZE line = Extent(c.dc, hint);
    RECT r = {10, 10, 130, 290};
    RECT calc = r;
    // Measures on a copy, as DT_CALCRECT changes the rectangle and r is still needed for drawing
    // with the same limits.
    int h = DrawTextW(c.dc, hint, -1, &calc, DT_WORDBREAK | DT_CALCRECT);
    EXPECT_GE(h, 3 * line.cy);
    // Lines are all equally high, so the total is a whole multiple: four lines of 19 pixels give
    // 76, and the bottom would be 10 + 76 = 86.
    EXPECT_EQ(h % line.cy, 0);
    EXPECT_LE(calc.right, r.right);
    EXPECT_EQ(calc.bottom, r.top + h);
    EXPECT_EQ(DrawTextW(c.dc, hint, -1, &r, DT_WORDBREAK), h);
    RECT ink = c.Ink();
    EXPECT_GE(ink.left, r.left);
    EXPECT_LE(ink.right, r.right);
    EXPECT_GT(ink.bottom, r.top + 2 * line.cy);
    EXPECT_LE(ink.bottom, r.top + h);

    // Line feeds break lines of their own, without DT_WORDBREAK too.
    RECT two = {0, 0, 1000, 0};
    // CR and LF together make one break, giving two lines and not three. DT_SINGLELINE ignores the
    // break and leaves one.
    EXPECT_EQ(DrawTextW(c.dc, u"Day\r\nMonth", -1, &two, DT_CALCRECT), 2 * line.cy);
    EXPECT_EQ(DrawTextW(c.dc, u"Day\r\nMonth", -1, &two, DT_CALCRECT | DT_SINGLELINE), line.cy);
}

TEST(GdiText, DrawingIsClippedToTheRectangle) {
    TestCanvas c(300, 60);
    FontInDc f(c.dc, -30);
    SetBkMode(c.dc, TRANSPARENT);
    // Only 50 by 15 pixels for a 30-pixel font, and centred, so the text would run out on the left
    // and right as well as in height.
    RECT r = {40, 20, 90, 35};
    DrawTextW(c.dc, u"Space for Monthly Record", -1, &r, DT_SINGLELINE | DT_CENTER);
    RECT ink = c.Ink();
    ASSERT_GT(ink.right, 0);
    EXPECT_GE(ink.left, r.left);
    EXPECT_GE(ink.top, r.top);
    EXPECT_LE(ink.right, r.right);
    EXPECT_LE(ink.bottom, r.bottom);

    // DT_NOCLIP lets it out.
    c.Clear(WHITE);
    // The same call with the clip off: it shows that the text really is wider than the rectangle,
    // so the checks above did test the clip.
    DrawTextW(c.dc, u"Space for Monthly Record", -1, &r, DT_SINGLELINE | DT_CENTER | DT_NOCLIP);
    ink = c.Ink();
    EXPECT_LT(ink.left, r.left);
    EXPECT_GT(ink.right, r.right);
}

TEST(GdiText, EllipsisAndPrefixes) {
    TestCanvas c(300, 40);
    FontInDc f(c.dc, -16);
    SetBkMode(c.dc, TRANSPARENT);
    RECT r = {0, 0, 80, 40};
    RECT calc = r;
    // The measured width must be that of the shortened text. Over 40 of the 80 pixels shows that
    // part of the name is kept and not just the dots.
    DrawTextW(c.dc, u"A connection name far too long", -1, &calc, DT_SINGLELINE | DT_END_ELLIPSIS | DT_CALCRECT);
    EXPECT_LE(calc.right, 80);
    EXPECT_GT(calc.right, 40);
    // DT_NOCLIP makes this a test of the shortening: ink that ends by column 80 cannot be the
    // clip's doing.
    DrawTextW(c.dc, u"A connection name far too long", -1, &r, DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOCLIP);
    EXPECT_LE(c.Ink().right, 80);

    // By default "&" marks the next letter and takes no width, so a and b must match. DT_NOPREFIX
    // makes it an ordinary character, so d is wider.
    RECT a = {0, 0, 300, 0}, b = a, d = a;
    DrawTextW(c.dc, u"&Options", -1, &a, DT_SINGLELINE | DT_CALCRECT);
    DrawTextW(c.dc, u"Options", -1, &b, DT_SINGLELINE | DT_CALCRECT);
    DrawTextW(c.dc, u"&Options", -1, &d, DT_SINGLELINE | DT_CALCRECT | DT_NOPREFIX);
    EXPECT_EQ(a.right, b.right);
    EXPECT_GT(d.right, b.right);

    // The prefixed letter is underlined below the baseline; the rest of the word is not.
    TestCanvas plain(200, 40), marked(200, 40);
    // Both canvases get the same word, and only the mark differs. No letter of "Reset" has a
    // descender, so the rows below the plain ink hold nothing but the underline.
    for (TestCanvas* t : {&plain, &marked}) {
        FontInDc g(t->dc, -20);
        SetBkMode(t->dc, TRANSPARENT);
        RECT box = {0, 0, 200, 40};
        DrawTextW(t->dc, t == &plain ? u"Reset" : u"Re&set", -1, &box, DT_SINGLELINE);
    }
    RECT p = plain.Ink(), m = marked.Ink();
    EXPECT_GT(m.bottom, p.bottom);
    int underlinedFrom = 200, underlinedTo = 0;
    for (int y = p.bottom; y < m.bottom; y++)
        for (int x = 0; x < 200; x++)
            if (marked.At(x, y) != WHITE) {
                underlinedFrom = std::min(underlinedFrom, x);
                underlinedTo = std::max(underlinedTo, x + 1);
            }
    SIZE before = {0, 0}, upTo = {0, 0};
    {
        // The loop's fonts ended with its scope, so the same size is selected again for measuring.
        FontInDc g(plain.dc, -20);
        before = Extent(plain.dc, u"Re");
        upTo = Extent(plain.dc, u"Res");
    }
    // The text starts at x = 0, so widths are also columns: if "Re" were 24 wide and "Res" 34, the
    // line would cover columns 24 to 33, exactly under the "s".
    EXPECT_EQ(underlinedFrom, before.cx);
    EXPECT_EQ(underlinedTo, upTo.cx);
}

TEST(GdiText, BackgroundModes) {
    TestCanvas c(200, 40);
    FontInDc f(c.dc, -16);
    SetBkColor(c.dc, RGB(0, 255, 0));
    RECT r = {0, 0, 200, 40};
    // Opaque (a new context's mode) fills the text's own extent with the background colour.
    int h = DrawTextW(c.dc, u"Day", -1, &r, DT_SINGLELINE);
    SIZE s = Extent(c.dc, u"Day");
    EXPECT_EQ(c.At(0, 0), RGB(0, 255, 0));
    // The last column and row of the extent are still filled, while s.cx + 1 is white although it
    // lies inside r: the fill follows the text and not the rectangle.
    EXPECT_EQ(c.At(s.cx - 1, h - 1), RGB(0, 255, 0));
    EXPECT_EQ(c.At(s.cx + 1, 0), WHITE);
    c.Clear(WHITE);
    SetBkMode(c.dc, TRANSPARENT);
    DrawTextW(c.dc, u"Day", -1, &r, DT_SINGLELINE);
    EXPECT_EQ(c.At(0, 0), WHITE);
    EXPECT_TRUE(c.HasInk());
    // ExtTextOutW with ETO_OPAQUE fills its rectangle whatever the mode.
    RECT band = {150, 5, 160, 15};
    // With a null string and a count of 0 there is no text, so only the band is painted. The
    // context is still TRANSPARENT here and keeps the green background colour set above.
    ExtTextOutW(c.dc, 150, 5, ETO_OPAQUE, &band, nullptr, 0, nullptr);
    EXPECT_EQ(c.At(155, 10), RGB(0, 255, 0));
}

// The ink of "Il" in a 40-pixel font with the given LOGFONTW flags.
struct StyledInk {
    RECT box;
    // Row by row, so pixel (x, y) is at y * width + x.
    std::vector<COLORREF> pixels;
    int width;
};
// Text, position and size are the same in each call, so the results can be compared row by row.
StyledInk DrawStyled(bool italic, bool underline, bool strike) {
    TestCanvas c(120, 60);
    LOGFONTW lf = {};
    lf.lfHeight = -40;
    lf.lfItalic = italic;
    lf.lfUnderline = underline;
    lf.lfStrikeOut = strike;
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(c.dc, font);
    SetBkMode(c.dc, TRANSPARENT);
    TextOutW(c.dc, 10, 5, u"Il", 2);
    // The canvas is gone when the function returns, so the pixels are copied out with the box.
    StyledInk ink = {c.Ink(), {}, c.width};
    for (int y = 0; y < c.height; y++)
        for (int x = 0; x < c.width; x++) ink.pixels.push_back(c.At(x, y));
    SelectObject(c.dc, old);
    DeleteObject(font);
    return ink;
}

// Columns [from, to) of row y that hold full black.
int BlackRun(const StyledInk& ink, int y, int from, int to) {
    int n = 0;
    // Counts black columns without asking that they touch. The result equals to - from only when
    // the whole stretch is black, which is what the callers test for.
    for (int x = from; x < to; x++) n += ink.pixels[(size_t)y * ink.width + x] == RGB(0, 0, 0);
    return n;
}

TEST(GdiText, ItalicUnderlineAndStrikeOut) {
    StyledInk plain = DrawStyled(false, false, false);
    StyledInk italic = DrawStyled(true, false, false);
    ASSERT_GT(plain.box.right, 0);
    // Slanted: the top of the letters leans right of the upright ones' top.
    auto firstInk = [](const StyledInk& ink, int y) {
        for (int x = 0; x < ink.width; x++)
            if (ink.pixels[(size_t)y * ink.width + x] != RGB(255, 255, 255)) return x;
        // The row holds no ink.
        return -1;
    };
    // Two rows in from each end, so that faint rows at the letters' edges are not what gets
    // compared.
    int top = plain.box.top + 2, bottom = plain.box.bottom - 2;
    // Upright letters begin at nearly the same column at top and bottom; slanted ones begin
    // further right at the top. If the italic went from 17 to 11 and the upright stayed at 10,
    // that would be 6 against 0 and pass the margin of 3.
    EXPECT_GT(firstInk(italic, top) - firstInk(italic, bottom), firstInk(plain, top) - firstInk(plain, bottom) + 3);

    // Underline: a black row below the baseline across the text; strike-out: one through it.
    StyledInk under = DrawStyled(false, true, false);
    StyledInk strike = DrawStyled(false, false, true);
    EXPECT_GT(under.box.bottom, plain.box.bottom);
    bool underRow = false, strikeRow = false;
    // These rows lie below all ink of the plain text, so only the underline can fill them. Two
    // columns are left off at each side, hence the 4: a box from 12 to 30 needs all 14 columns
    // from 14 to 27 black.
    for (int y = plain.box.bottom; y < under.box.bottom; y++)
        underRow = underRow ||
                   BlackRun(under, y, plain.box.left + 2, plain.box.right - 2) == plain.box.right - plain.box.left - 4;
    // Here the letters' own rows are searched. The gap between "I" and "l" keeps an ordinary row
    // from being black all across, so a full row must be the strike-out.
    for (int y = plain.box.top; y < plain.box.bottom; y++)
        strikeRow = strikeRow || BlackRun(strike, y, plain.box.left + 2, plain.box.right - 2) ==
                                     plain.box.right - plain.box.left - 4;
    EXPECT_TRUE(underRow);
    EXPECT_TRUE(strikeRow);
}

TEST(GdiText, EmptyTextMeasuresOneLine) {
    TestCanvas c(10, 10);
    FontInDc f(c.dc, -16);
    SIZE s = Extent(c.dc, u"X");
    RECT r = {5, 5, 100, 100};
    // Empty text still has the height of one line but no width, so the right edge moves back to
    // the left one, 5. A null string is another case and returns 0.
    EXPECT_EQ(DrawTextW(c.dc, u"", -1, &r, DT_CALCRECT | DT_SINGLELINE), s.cy);
    EXPECT_EQ(r.right, 5);
    EXPECT_EQ(DrawTextW(c.dc, nullptr, -1, &r, DT_SINGLELINE), 0);
}

} // namespace
