// What the viewer draws: the figures of the day and the period, the usage bar with
// and without an allowance, the billing date, the connection rows by state, the hint
// when nothing is configured, the gradient strips, and paints that only copy.
#include "viewer/viewer_fixture.h"

#include <cstring>
#include <string>

namespace {

const COLORREF WHITE = RGB(255, 255, 255);
const COLORREF GREEN = RGB(0, 255, 0);

class PaintTest : public ViewerTest {
protected:
    // Pixels of the usage bar that differ from a bar drawn anew: frame, green fill up
    // to fillRight (exclusive, image pixels) and `percent` centred over it.
    int BarDiffers(LONG fillRight, const char16_t* percent) {
        // Uses the frame of the last layout, so a test must show an allowance first; without one
        // no frame is laid out.
        const RECT f = viewerState.mainLayout.usageFrame;
        HDC ref = CreateCompatibleDC(viewerState.offscreenDC);
        const int w = f.right - f.left, h = f.bottom - f.top;
        HBITMAP bmp = CreateCompatibleBitmap(viewerState.offscreenDC, w, h);
        HGDIOBJ old = SelectObject(ref, bmp);
        // A new DC has a black one-pixel pen and a white brush, which give the outline and the
        // empty inside.
        Rectangle(ref, 0, 0, w, h);
        // One pixel in from the left and two from top and bottom, so a white row stays between
        // outline and green. With fillRight at f.left + 1 the rectangle is empty and nothing is
        // filled.
        RECT fill = {1, 2, fillRight - f.left, h - 2};
        HBRUSH green = CreateSolidBrush(GREEN);
        FillRect(ref, &fill, green);
        DeleteObject(green);
        // Keeps the text's background from covering the green.
        SetBkMode(ref, TRANSPARENT);
        RECT local = {0, 0, w, h};
        DrawTextInFont(ref, percent, local, -10, 400, RGB(0, 0, 0), DT_SINGLELINE | DT_CENTER, viewerState.dpiY);
        int differ = 0;
        for (int yy = 0; yy < h; yy++) {
            for (int xx = 0; xx < w; xx++) {
                differ += GetPixel(ref, xx, yy) != ImagePixel(f.left + xx, f.top + yy);
            }
        }
        SelectObject(ref, old);
        DeleteObject(bmp);
        DeleteDC(ref);
        return differ;
    }
    // Width of `text` in the scaled font, to tell whether it fits its line.
    int TextWidth(const char16_t* text, int height, int weight) {
        // Borrows the image's DC to measure; nothing is drawn, and the old font goes back before
        // the new one is deleted.
        HFONT font = CreateScaledFont(height, weight, viewerState.dpiY);
        HGDIOBJ old = SelectObject(viewerState.offscreenDC, font);
        SIZE size = {0, 0};
        GetTextExtentPoint32W(viewerState.offscreenDC, text, (int)std::char_traits<char16_t>::length(text), &size);
        SelectObject(viewerState.offscreenDC, old);
        DeleteObject(font);
        return size.cx;
    }
};

TEST_F(PaintTest, DayLineShowsTodaysEntryAndMonthLineSumsAllEntries) {
    // The fixture's clock stands on the 31st.
    TrafficRecord t = MakeTraffic();
    // Entry d belongs to day d + 1, so each day has its own value and a wrong index shows. The sum
    // is 31 * 32 / 2 = 496 KB.
    for (int d = 0; d < 31; d++) {
        t.dailyBytes[d] = 1024u * (DWORD)(d + 1); // 1 KB .. 31 KB, sum 496 KB
    }
    struct Case {
        DWORD allowanceMB;
        const char16_t* month;
    };
    // The last allowance has the top bit set and would print as negative if taken as signed.
    for (Case c : {Case{0, u"Month: 496.00KB"}, Case{50, u"Month: 496.00KB / 50MB"},
                   Case{0x80000000u, u"Month: 496.00KB / 2147483648MB"}}) {
        SCOPED_TRACE(c.allowanceMB);
        Show(MakeOptions({{0, "GPRS"}}, 1, c.allowanceMB), t);
        EXPECT_EQ(ImageDiffersFromText(viewerState.mainLayout.dayLine, u"Day: 31.00KB", -11, 400), 0);
        EXPECT_EQ(ImageDiffersFromText(viewerState.mainLayout.monthLine, c.month, -11, 400), 0);
    }

    // Another day shows another entry.
    SetDeviceClock("2026-01-02 08:00:00");
    Show(MakeOptions({{0, "GPRS"}}), t);
    EXPECT_EQ(ImageDiffersFromText(viewerState.mainLayout.dayLine, u"Day: 2.00KB", -11, 400), 0);
}

TEST_F(PaintTest, DayLineChangesDayOnlyAtTheNextRebuild) {
    TrafficRecord t = MakeTraffic();
    t.dailyBytes[29] = 30 * 1024; // the 30th
    t.dailyBytes[30] = 31 * 1024; // the 31st
    SetDeviceClock("2026-01-30 23:59:58");
    Show(MakeOptions({{0, "GPRS"}}), t);
    EXPECT_EQ(ImageDiffersFromText(viewerState.mainLayout.dayLine, u"Day: 30.00KB", -11, 400), 0);
    SetDeviceClock("2026-01-31 00:00:05");
    // Nothing marked the image stale, so this paint copies it, and the clock alone does not change
    // the line.
    Repaint();
    EXPECT_EQ(ImageDiffersFromText(viewerState.mainLayout.dayLine, u"Day: 30.00KB", -11, 400), 0);
    // Any watched change rebuilds, and the rebuild reads the new day.
    t.dailyBytes[0] = 1;
    // The changed entry is neither the 30th nor the 31st, so the new text has to come from the new
    // date.
    WriteTrafficFileRaw(t);
    // SendMessageW returns after the handler has run, so the image can be checked without waiting
    // for a timer.
    SendMessageW(viewerState.mainWindow, WM_TIMER, 0, 0);
    EXPECT_EQ(ImageDiffersFromText(viewerState.mainLayout.dayLine, u"Day: 31.00KB", -11, 400), 0);
}

// The fill stops at the frame while the text goes on: 75 MB of 50 MB is a full bar with 150.0%.
TEST_F(PaintTest, UsageBarIsClampedButItsPercentageIsNot) {
    struct Case {
        DWORD usedBytes;
        const char16_t* percent;
        double fillShare; // of the fill's width
    };
    const DWORD mb = 1048576;
    for (Case c : {Case{75 * mb, u"150.0%", 1.0}, Case{0, u"0.0%", 0.0}, Case{25 * mb, u"50.0%", 0.5}}) {
        SCOPED_TRACE(c.usedBytes);
        TrafficRecord t = MakeTraffic();
        // Entry 4 is not today's, so the bar has to follow the month's sum.
        t.dailyBytes[4] = c.usedBytes;
        Show(MakeOptions({{0, "GPRS"}}, 1, 50), t);
        const RECT f = viewerState.mainLayout.usageFrame;
        const LONG fillLeft = f.left + 1;
        // With a frame from 4 to 236 the fill starts at 5 and has 230 pixels; half of them end at
        // 120, exclusive.
        const LONG fillRight = fillLeft + (LONG)((double)(f.right - 1 - fillLeft) * c.fillShare);
        // Outline black at its corners, the inside's edges white or green.
        EXPECT_EQ(ImagePixel(f.left, f.top), RGB(0, 0, 0));
        EXPECT_EQ(ImagePixel(f.right - 1, f.bottom - 1), RGB(0, 0, 0));
        const LONG y = f.top + 2;
        // The row right under the outline stays white in each case; the fill's first row is y.
        EXPECT_EQ(ImagePixel(f.left + 1, f.top + 1), WHITE);
        EXPECT_EQ(ImagePixel(fillLeft, y), c.fillShare > 0 ? GREEN : WHITE);
        EXPECT_EQ(ImagePixel(f.right - 2, y), c.fillShare >= 1.0 ? GREEN : WHITE);
        if (c.fillShare > 0 && c.fillShare < 1.0) {
            EXPECT_EQ(ImagePixel(fillRight - 1, y), GREEN);
            EXPECT_EQ(ImagePixel(fillRight, y), WHITE);
        }
        EXPECT_EQ(BarDiffers(fillRight, c.percent), 0);
    }
}

// The exact totals of the tail, beyond 4 GiB: each figure to the byte's two
// decimals of a megabyte, the month summed in 64 bits, the bar and its percentage
// from the 64-bit total, a seven-digit allowance, every line inside the window.
TEST_F(PaintTest, TotalsBeyondFourGiBAreShownExactly) {
    // 64-bit constants keep products such as 40 * GiB from wrapping at 32 bits.
    const ULONG64 GiB = 1ull << 30, MiB = 1ull << 20;
    // The first case's 6 GiB leaves 2 GiB in its low 32 bits, so figures taken from the head alone
    // would read 2048.00MB. In the third case 40957 + 1 + 2 MB make 40960, 0.4% of 9999999, and
    // the odd byte of the lifetime total disappears in rounding.
    struct Case {
        const char* what;
        ULONG64 today;      // the 31st, where the fixture's clock stands
        ULONG64 earlier[2]; // the 1st and the 2nd
        ULONG64 lastMonth, lifetime;
        DWORD allowanceMB;
        const char16_t *day, *month, *lastMonthText, *lifetimeText, *percent;
    } cases[] = {
        {"6 GB on a 10,000 MB plan",
         6 * GiB,
         {0, 0},
         11 * GiB,
         40 * GiB,
         10000,
         u"Day: 6144.00MB",
         u"Month: 6144.00MB / 10000MB",
         u"Last month: 11264.00MB",
         u"Lifetime: 40960.00MB",
         u"61.4%"},
        {"11 GB over three days on a 20 GB plan",
         5 * GiB,
         {4 * GiB, 2 * GiB},
         6 * GiB,
         57 * GiB,
         20480,
         u"Day: 5120.00MB",
         u"Month: 11264.00MB / 20480MB",
         u"Last month: 6144.00MB",
         u"Lifetime: 58368.00MB",
         u"55.0%"},
        {"40 GB and a 9,999,999 MB plan",
         40 * GiB - 3 * MiB,
         {MiB, 2 * MiB},
         40 * GiB + 512 * 1024,
         100 * GiB + 1,
         9999999,
         u"Day: 40957.00MB",
         u"Month: 40960.00MB / 9999999MB",
         u"Last month: 40960.50MB",
         u"Lifetime: 102400.00MB",
         u"0.4%"},
        {"40 GB over a 10 GB plan: the bar full, the percentage not",
         40 * GiB,
         {0, 0},
         0,
         40 * GiB,
         10240,
         u"Day: 40960.00MB",
         u"Month: 40960.00MB / 10240MB",
         u"Last month: 0.00KB",
         u"Lifetime: 40960.00MB",
         u"400.0%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrafficRecord head = MakeTraffic();
        TrafficTail tail;
        TrafficTailFromHead(&head, &tail);
        tail.dailyBytes[30] = c.today;
        tail.dailyBytes[0] = c.earlier[0];
        tail.dailyBytes[1] = c.earlier[1];
        tail.lastMonthBytes = c.lastMonth;
        tail.lifetimeBytes = c.lifetime;
        ShowExact(MakeOptions({{0, "GPRS"}}, 1, c.allowanceMB), tail);
        const MainLayout& m = viewerState.mainLayout;
        struct Line {
            RECT r;
            const char16_t* text;
            int height;
        } lines[] = {{m.dayLine, c.day, -11},
                     {m.monthLine, c.month, -11},
                     {m.lastMonthLine, c.lastMonthText, -10},
                     {m.lifetimeLine, c.lifetimeText, -10}};
        for (const Line& l : lines) {
            EXPECT_EQ(ImageDiffersFromText(l.r, l.text, l.height, 400), 0);
            // The image comparison would also pass for a line cut off in both drawings, hence the
            // check of the width.
            EXPECT_LE(TextWidth(l.text, l.height, 400), l.r.right - l.r.left) << "cut off at the window's edge";
        }
        const double ratio = (double)TrafficMonthTotal(&tail) / ((double)c.allowanceMB * 1048576.0);
        const RECT f = m.usageFrame;
        const LONG fillLeft = f.left + 1;
        // 6144 of 10000 MB is 0.6144; in a frame from 4 to 236 that gives 230 * 0.6144 + 5 =
        // 146.3, cut to 146. From a ratio of 1 on, the fill ends just inside the right outline.
        const LONG fillRight =
            ratio < 1.0 ? (LONG)((double)(f.right - 1 - fillLeft) * ratio + (double)fillLeft) : f.right - 1;
        EXPECT_EQ(BarDiffers(fillRight, c.percent), 0);
    }
}

TEST_F(PaintTest, BillingDateShowsDayAndMonthOrADashWhenItIsNoDate) {
    struct Case {
        SYSTEMTIME date;
        const char16_t* line;
    };
    // SYSTEMTIME lists year, month, weekday, day, so the third number is the weekday, which stays
    // 0 even where it does not match the date. 30 February passes a check of plain ranges and
    // needs the month's length.
    const Case cases[] = {
        {{2026, 2, 0, 5, 0, 0, 0, 0}, u"Next billing date: 05 Feb"},
        {{2026, 12, 0, 31, 0, 0, 0, 0}, u"Next billing date: 31 Dec"},
        {{0, 0, 0, 0, 0, 0, 0, 0}, u"Next billing date: -"},     // never set
        {{2026, 13, 0, 5, 0, 0, 0, 0}, u"Next billing date: -"}, // damaged month
        {{2026, 2, 0, 30, 0, 0, 0, 0}, u"Next billing date: -"}, // no such day
        {{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, u"Next billing date: -"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date.wMonth);
        TrafficRecord t = MakeTraffic();
        t.nextBillingDate = c.date;
        Show(MakeOptions({{0, "GPRS"}}), t);
        EXPECT_EQ(ImageDiffersFromText(viewerState.mainLayout.nextBillingLine, c.line, -11, 400), 0);
    }
}

TEST_F(PaintTest, TotalsAndHeadings) {
    TrafficRecord t = MakeTraffic();
    t.lastMonthBytes = 1572864;    // 1.50MB
    // The largest 32-bit count, one byte short of 4096 MB, rounds up to it; taken as signed it
    // would be negative.
    t.lifetimeBytes = 0xFFFFFFFFu; // 4096.00MB
    Show(MakeOptions({{0, "GPRS"}}), t);
    const MainLayout& m = viewerState.mainLayout;
    EXPECT_EQ(ImageDiffersFromText(m.trafficHeading, u"Traffic", -11, 700), 0);
    EXPECT_EQ(ImageDiffersFromText(m.lastMonthLine, u"Last month: 1.50MB", -10, 400), 0);
    EXPECT_EQ(ImageDiffersFromText(m.lifetimeLine, u"Lifetime: 4096.00MB", -10, 400), 0);
    EXPECT_EQ(ImageDiffersFromText(m.connectionsHeading, u"Connections", -11, 700), 0);
}

TEST_F(PaintTest, ConnectionRowsShowIconAndAddressByState) {
    struct Case {
        DWORD state;
        const char* ip;
        int icon;
        const char16_t* line;
    };
    // The address counts only while connected: the third case stores one but expects a dash, as
    // does a connected slot with an empty one.
    const Case cases[] = {
        {CS_CONNECTED, "10.64.3.7", IDI_CONNECTED, u"IP Address: 10.64.3.7"},
        {CS_CONNECTED, "", IDI_CONNECTED, u"IP Address: -"},
        {CS_NOT_CONNECTED, "10.64.3.7", IDI_DISCONNECTED, u"IP Address: -"},
        {CS_ERROR, "", IDI_DISCONNECTED, u"IP Address: -"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        TrafficRecord t = MakeTraffic();
        // A slot other than the first shows that state, name and address are taken from the same
        // index.
        SetSlot(t, 3, c.state, c.ip);
        Show(MakeOptions({{3, "Office APN"}}), t);
        const MainLayout& m = viewerState.mainLayout;
        EXPECT_EQ(ImageDiffersFromIcon(m.iconPos[3], c.icon), 0);
        // Guards the check above: if both icons looked alike, a match would prove nothing.
        EXPECT_GT(ImageDiffersFromIcon(m.iconPos[3], c.icon == IDI_CONNECTED ? IDI_DISCONNECTED : IDI_CONNECTED), 0);
        EXPECT_EQ(ImageDiffersFromText(m.nameLine[3], u"Office APN", -11, 400), 0);
        EXPECT_EQ(ImageDiffersFromText(m.ipLine[3], c.line, -10, 400), 0);
    }
}

TEST_F(PaintTest, FieldsWithoutTerminatorAreCutAtTheirEnd) {
    // A damaged file: every unit of a name and of an address is a character.
    OptionsRecord o = MakeOptions({});
    for (int i = 0; i < CONNECTION_NAME_UNITS; i++) {
        o.connectionNames[0][i] = u'N';
    }
    // 0x004E is 'N', so reading past the name's last unit would add two more letters, where a zero
    // would have ended the text unnoticed.
    o.billingDay = 0x4E004E; // what follows the names in the file is not text
    TrafficRecord t = MakeTraffic();
    t.connectionState[0] = CS_CONNECTED;
    for (int i = 0; i < CONNECTION_IP_UNITS; i++) {
        t.connectionIp[0][i] = u'1';
    }
    Show(o, t);
    std::u16string name(CONNECTION_NAME_UNITS, u'N');
    std::u16string ip = u"IP Address: " + std::u16string(CONNECTION_IP_UNITS, u'1');
    const MainLayout& m = viewerState.mainLayout;
    EXPECT_EQ(ImageDiffersFromText(m.nameLine[0], name.c_str(), -11, 400), 0);
    EXPECT_EQ(ImageDiffersFromText(m.ipLine[0], ip.c_str(), -10, 400), 0);
}

TEST_F(PaintTest, GradientStripsStartBlueAndEndWhereTheBitmapEnds) {
    Show(MakeOptions({{0, "GPRS"}}), MakeTraffic());
    for (RECT s : {viewerState.mainLayout.trafficStrip, viewerState.mainLayout.connectionsStrip}) {
        // The gradient's width is scaled: 162 pixels at 96 DPI, 324 at 192.
        const int gradientEnd = s.left + Sx(162);
        EXPECT_EQ(ImagePixel(s.left, s.top), RGB(48, 128, 216));
        COLORREF last = ImagePixel(gradientEnd - 1, s.top + Sy(1) - 1);
        // The end is checked by a bound, not an exact colour. The midpoint below the same bound
        // shows that the red rises along the strip instead of jumping at its start.
        EXPECT_GE(GetRValue(last), 240);
        EXPECT_LT(GetRValue(ImagePixel(s.left + Sx(81), s.top)), 240); // still on its way
        // White beyond the gradient can be checked just where the strip is wider than it.
        if (gradientEnd < s.right) {
            EXPECT_EQ(ImagePixel(gradientEnd, s.top), WHITE);
        }
        // One 96-DPI pixel high (looked at right of where the next line's text ends).
        EXPECT_EQ(ImagePixel(s.left + Sx(150), s.top + Sy(1)), WHITE);
    }
}

TEST_F(PaintTest, WithoutConnectionsOnlyTheHintIsShownWhateverTheScroll) {
    Show(MakeOptions({}, 1, 50), MakeTraffic());
    RECT client;
    GetClientRect(viewerState.mainWindow, &client);
    // Reads the window rather than the image and counts non-white pixels inside the inset
    // rectangle; ink outside it fails the test here. The count serves to compare two paints.
    auto inkInside = [&]() {
        int ink = 0, outside = 0;
        const RECT c = viewerState.contentRect;
        HDC dc = GetDC(viewerState.mainWindow);
        for (int y = 0; y < client.bottom; y += 1) {
            for (int x = 0; x < client.right; x += 1) {
                if (GetPixel(dc, x, y) == WHITE) {
                    continue;
                }
                if (x >= c.left && x < c.right && y >= c.top && y < c.bottom) {
                    ink++;
                } else {
                    outside++;
                }
            }
        }
        ReleaseDC(viewerState.mainWindow, dc);
        EXPECT_EQ(outside, 0);
        return ink;
    };
    const int ink = inkInside();
    EXPECT_GT(ink, 0);
    // A scroll position left over from a longer page must not shift the hint: the amount of ink
    // stays the same and none leaves the rectangle.
    viewerState.scrollPos = 40;
    Repaint();
    EXPECT_EQ(inkInside(), ink);
    // viewerState outlives the test, so the position is put back.
    viewerState.scrollPos = 0;
}

TEST_F(PaintTest, PaintWithoutStaleImageOnlyCopiesItsVisiblePart) {
    Show(MakeOptions({{0, "GPRS"}}), MakeTraffic());
    // The mark below proves something only if the paint has cleared the flag; a stale image would
    // be rebuilt.
    ASSERT_FALSE(viewerState.imageStale);
    const RECT day = viewerState.mainLayout.dayLine;
    MarkImage(day.left + 2, day.top + 1);
    Repaint();
    EXPECT_TRUE(ImageMarked(day.left + 2, day.top + 1)) << "the image was redrawn";
    // Shows that the paint did copy the image to the window. The colour repeats the fixture's
    // MARK, so the two must change together.
    EXPECT_EQ(ScreenPixel(day.left + 2, day.top + 1), RGB(255, 0, 255));

    // The counterpart: with the flag set, the same call rebuilds the image and wipes the mark.
    viewerState.imageStale = true;
    Repaint();
    EXPECT_FALSE(viewerState.imageStale);
    EXPECT_FALSE(ImageMarked(day.left + 2, day.top + 1));
}

} // namespace
