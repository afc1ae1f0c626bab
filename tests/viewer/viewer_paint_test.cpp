// What the viewer draws: the figures of the day and the period, the usage bar with
// and without an allowance, the billing date, the connection rows by state, the hint
// when nothing is configured, the gradient strips, and paints that only copy.
#include "viewer/viewer_fixture.h"

#include <cstring>

namespace {

const COLORREF WHITE = RGB(255, 255, 255);
const COLORREF GREEN = RGB(0, 255, 0);

class PaintTest : public ViewerTest {};

TEST_F(PaintTest, DayLineShowsTodaysEntryAndMonthLineSumsAllEntries)
{
    // The fixture's clock stands on the 31st.
    TrafficRecord t = MakeTraffic();
    for (int d = 0; d < 31; d++) {
        t.dailyBytes[d] = 1024u * (DWORD)(d + 1);  // 1 KB .. 31 KB, sum 496 KB
    }
    struct Case {
        DWORD allowanceMB;
        const char16_t* month;
    };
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

TEST_F(PaintTest, DayLineChangesDayOnlyAtTheNextRebuild)
{
    TrafficRecord t = MakeTraffic();
    t.dailyBytes[29] = 30 * 1024;  // the 30th
    t.dailyBytes[30] = 31 * 1024;  // the 31st
    SetDeviceClock("2026-01-30 23:59:58");
    Show(MakeOptions({{0, "GPRS"}}), t);
    EXPECT_EQ(ImageDiffersFromText(viewerState.mainLayout.dayLine, u"Day: 30.00KB", -11, 400), 0);
    SetDeviceClock("2026-01-31 00:00:05");
    Repaint();
    EXPECT_EQ(ImageDiffersFromText(viewerState.mainLayout.dayLine, u"Day: 30.00KB", -11, 400), 0);
    // Any watched change rebuilds, and the rebuild reads the new day.
    t.dailyBytes[0] = 1;
    WriteTrafficFileRaw(t);
    SendMessageW(viewerState.mainWindow, WM_TIMER, 0, 0);
    EXPECT_EQ(ImageDiffersFromText(viewerState.mainLayout.dayLine, u"Day: 31.00KB", -11, 400), 0);
}

TEST_F(PaintTest, MonthTotalWrapsLikeEveryCounter)
{
    TrafficRecord t = MakeTraffic();
    t.dailyBytes[0] = 0xFFFFFFFFu;
    t.dailyBytes[1] = 1025;  // 2^32 - 1 + 1025 wraps to 1024
    Show(MakeOptions({{0, "GPRS"}}), t);
    EXPECT_EQ(ImageDiffersFromText(viewerState.mainLayout.monthLine, u"Month: 1.00KB", -11, 400), 0);
}

TEST_F(PaintTest, UsageBarIsClampedButItsPercentageIsNot)
{
    struct Case {
        DWORD usedBytes;
        const char16_t* percent;
        double fillShare;  // of the fill's width
    };
    const DWORD mb = 1048576;
    for (Case c : {Case{75 * mb, u"150.0%", 1.0}, Case{0, u"0.0%", 0.0}, Case{25 * mb, u"50.0%", 0.5}}) {
        SCOPED_TRACE(c.usedBytes);
        TrafficRecord t = MakeTraffic();
        t.dailyBytes[4] = c.usedBytes;
        Show(MakeOptions({{0, "GPRS"}}, 1, 50), t);
        const RECT f = viewerState.mainLayout.usageFrame;
        const LONG fillLeft = f.left + 1;
        const LONG fillRight = fillLeft + (LONG)((double)(f.right - 1 - fillLeft) * c.fillShare);
        // Outline black at its corners, the inside's edges white or green.
        EXPECT_EQ(ImagePixel(f.left, f.top), RGB(0, 0, 0));
        EXPECT_EQ(ImagePixel(f.right - 1, f.bottom - 1), RGB(0, 0, 0));
        const LONG y = f.top + 2;
        EXPECT_EQ(ImagePixel(f.left + 1, f.top + 1), WHITE);
        EXPECT_EQ(ImagePixel(fillLeft, y), c.fillShare > 0 ? GREEN : WHITE);
        EXPECT_EQ(ImagePixel(f.right - 2, y), c.fillShare >= 1.0 ? GREEN : WHITE);
        if (c.fillShare > 0 && c.fillShare < 1.0) {
            EXPECT_EQ(ImagePixel(fillRight - 1, y), GREEN);
            EXPECT_EQ(ImagePixel(fillRight, y), WHITE);
        }
        // The percentage, centred over the bar: compare with the same text drawn
        // over a copy of the bar without text.
        HDC ref = CreateCompatibleDC(viewerState.offscreenDC);
        const int w = f.right - f.left, h = f.bottom - f.top;
        HBITMAP bmp = CreateCompatibleBitmap(viewerState.offscreenDC, w, h);
        HGDIOBJ old = SelectObject(ref, bmp);
        Rectangle(ref, 0, 0, w, h);
        RECT fill = {1, 2, fillRight - f.left, h - 2};
        HBRUSH green = CreateSolidBrush(GREEN);
        FillRect(ref, &fill, green);
        DeleteObject(green);
        SetBkMode(ref, TRANSPARENT);
        RECT local = {0, 0, w, h};
        DrawTextInFont(ref, c.percent, local, -10, 400, RGB(0, 0, 0), DT_SINGLELINE | DT_CENTER, viewerState.dpiY);
        int differ = 0;
        for (int yy = 0; yy < h; yy++) {
            for (int xx = 0; xx < w; xx++) {
                differ += GetPixel(ref, xx, yy) != ImagePixel(f.left + xx, f.top + yy);
            }
        }
        SelectObject(ref, old);
        DeleteObject(bmp);
        DeleteDC(ref);
        EXPECT_EQ(differ, 0);
    }
}

TEST_F(PaintTest, LargestAllowanceDividesWithoutOverflow)
{
    // 9999 MB are 10,484,711,424 bytes: 4096 MB used reads as 40.96...%
    TrafficRecord t = MakeTraffic();
    t.dailyBytes[0] = 0xFFFFFFFFu;  // 4096.00MB
    Show(MakeOptions({{0, "GPRS"}}, 1, 9999), t);
    const RECT f = viewerState.mainLayout.usageFrame;
    EXPECT_EQ(ImageDiffersFromText(viewerState.mainLayout.monthLine, u"Month: 4096.00MB / 9999MB", -11, 400), 0);
    // 41.0% of the fill is green, the rest white.
    const LONG fillLeft = f.left + 1;
    const LONG edge = (LONG)((double)(f.right - 1 - fillLeft) * (4294967295.0 / 10484711424.0) + fillLeft);
    EXPECT_EQ(ImagePixel(edge - 1, f.top + 2), GREEN);
    EXPECT_EQ(ImagePixel(edge, f.top + 2), WHITE);
}

TEST_F(PaintTest, BillingDateShowsDayAndMonthOrADashWhenItIsNoDate)
{
    struct Case {
        SYSTEMTIME date;
        const char16_t* line;
    };
    const Case cases[] = {
        {{2026, 2, 0, 5, 0, 0, 0, 0}, u"Next billing date: 05 Feb"},
        {{2026, 12, 0, 31, 0, 0, 0, 0}, u"Next billing date: 31 Dec"},
        {{0, 0, 0, 0, 0, 0, 0, 0}, u"Next billing date: -"},       // never set
        {{2026, 13, 0, 5, 0, 0, 0, 0}, u"Next billing date: -"},   // damaged month
        {{2026, 2, 0, 30, 0, 0, 0, 0}, u"Next billing date: -"},   // no such day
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

TEST_F(PaintTest, TotalsAndHeadings)
{
    TrafficRecord t = MakeTraffic();
    t.lastMonthBytes = 1572864;     // 1.50MB
    t.lifetimeBytes = 0xFFFFFFFFu;  // 4096.00MB
    Show(MakeOptions({{0, "GPRS"}}), t);
    const MainLayout& m = viewerState.mainLayout;
    EXPECT_EQ(ImageDiffersFromText(m.trafficHeading, u"Traffic", -11, 700), 0);
    EXPECT_EQ(ImageDiffersFromText(m.lastMonthLine, u"Last month: 1.50MB", -10, 400), 0);
    EXPECT_EQ(ImageDiffersFromText(m.lifetimeLine, u"Lifetime: 4096.00MB", -10, 400), 0);
    EXPECT_EQ(ImageDiffersFromText(m.connectionsHeading, u"Connections", -11, 700), 0);
}

TEST_F(PaintTest, ConnectionRowsShowIconAndAddressByState)
{
    struct Case {
        DWORD state;
        const char* ip;
        int icon;
        const char16_t* line;
    };
    const Case cases[] = {
        {CS_CONNECTED, "10.64.3.7", IDI_CONNECTED, u"IP Address: 10.64.3.7"},
        {CS_CONNECTED, "", IDI_CONNECTED, u"IP Address: -"},
        {CS_NOT_CONNECTED, "10.64.3.7", IDI_DISCONNECTED, u"IP Address: -"},
        {CS_ERROR, "", IDI_DISCONNECTED, u"IP Address: -"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        TrafficRecord t = MakeTraffic();
        SetSlot(t, 3, c.state, c.ip);
        Show(MakeOptions({{3, "Office APN"}}), t);
        const MainLayout& m = viewerState.mainLayout;
        EXPECT_EQ(ImageDiffersFromIcon(m.iconPos[3], c.icon), 0);
        EXPECT_GT(ImageDiffersFromIcon(m.iconPos[3], c.icon == IDI_CONNECTED ? IDI_DISCONNECTED : IDI_CONNECTED), 0);
        EXPECT_EQ(ImageDiffersFromText(m.nameLine[3], u"Office APN", -11, 400), 0);
        EXPECT_EQ(ImageDiffersFromText(m.ipLine[3], c.line, -10, 400), 0);
    }
}

TEST_F(PaintTest, FieldsWithoutTerminatorAreCutAtTheirEnd)
{
    // A damaged file: every unit of a name and of an address is a character.
    OptionsRecord o = MakeOptions({});
    for (int i = 0; i < CONNECTION_NAME_UNITS; i++) {
        o.connectionNames[0][i] = u'N';
    }
    o.billingDay = 0x4E004E;  // what follows the names in the file is not text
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

TEST_F(PaintTest, GradientStripsStartBlueAndEndWhereTheBitmapEnds)
{
    Show(MakeOptions({{0, "GPRS"}}), MakeTraffic());
    for (RECT s : {viewerState.mainLayout.trafficStrip, viewerState.mainLayout.connectionsStrip}) {
        const int gradientEnd = s.left + Sx(162);
        EXPECT_EQ(ImagePixel(s.left, s.top), RGB(48, 128, 216));
        COLORREF last = ImagePixel(gradientEnd - 1, s.top + Sy(1) - 1);
        EXPECT_GE(GetRValue(last), 240);
        EXPECT_LT(GetRValue(ImagePixel(s.left + Sx(81), s.top)), 240);  // still on its way
        if (gradientEnd < s.right) {
            EXPECT_EQ(ImagePixel(gradientEnd, s.top), WHITE);
        }
        // One 96-DPI pixel high (looked at right of where the next line's text ends).
        EXPECT_EQ(ImagePixel(s.left + Sx(150), s.top + Sy(1)), WHITE);
    }
}

TEST_F(PaintTest, WithoutConnectionsOnlyTheHintIsShownWhateverTheScroll)
{
    Show(MakeOptions({}, 1, 50), MakeTraffic());
    RECT client;
    GetClientRect(viewerState.mainWindow, &client);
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
    viewerState.scrollPos = 40;
    Repaint();
    EXPECT_EQ(inkInside(), ink);
    viewerState.scrollPos = 0;
}

TEST_F(PaintTest, PaintWithoutStaleImageOnlyCopiesItsVisiblePart)
{
    Show(MakeOptions({{0, "GPRS"}}), MakeTraffic());
    ASSERT_FALSE(viewerState.imageStale);
    const RECT day = viewerState.mainLayout.dayLine;
    MarkImage(day.left + 2, day.top + 1);
    Repaint();
    EXPECT_TRUE(ImageMarked(day.left + 2, day.top + 1)) << "the image was redrawn";
    EXPECT_EQ(ScreenPixel(day.left + 2, day.top + 1), RGB(255, 0, 255));

    viewerState.imageStale = true;
    Repaint();
    EXPECT_FALSE(viewerState.imageStale);
    EXPECT_FALSE(ImageMarked(day.left + 2, day.top + 1));
}

}  // namespace
