// Where the viewer's lines go: the inset working area, the fixed gaps, the usage
// frame only with an allowance, rows only for named slots, the content's extent at
// the client's bottom, and which distances follow the screen's resolution.
#include "viewer/viewer_fixture.h"

#include <cstring>

namespace {

// Client coordinates in these tests are not negative, so a member still holding this value was not
// written by the layout pass.
const LONG UNTOUCHED = -7777;

// Fills the struct as an array of LONGs, which holds as long as its members are built from LONGs,
// like RECT and POINT.
void FillLayout(MainLayout& m) {
    LONG* p = (LONG*)&m;
    for (size_t i = 0; i < sizeof(m) / sizeof(LONG); i++) {
        p[i] = UNTOUCHED;
    }
}

// DT_CALCRECT makes the call measure without drawing. For a single line the height comes from the
// font, so the sample's wording does not change the result.
int Measure(const char16_t* sample, int height, int weight, UINT format = DT_SINGLELINE) {
    HDC dc = GetDC(viewerState.mainWindow);
    RECT r = {0, 0, 0, 0};
    int h = DrawTextInFont(dc, sample, r, height, weight, RGB(0, 0, 0), format | DT_CALCRECT, viewerState.dpiY);
    ReleaseDC(viewerState.mainWindow, dc);
    return h;
}

// Layout calls ComputeLayout directly with a made-up client size, so its callers need neither a
// resized window nor a paint.
class LayoutTest : public ViewerTest {
protected:
    // A layout pass on a client of the given size, with everything marked untouched first.
    void Layout(const OptionsRecord& options, LONG right, LONG bottom) {
        // ComputeLayout gets just the rectangle as arguments, so the options go in through
        // viewerState.
        viewerState.options = options;
        FillLayout(viewerState.mainLayout);
        ComputeLayout(0, 0, right, bottom);
    }
};

// The insets are 4 at the sides and 2 at top and bottom: 240 by 300 becomes 4..236 by 2..298. The
// allowance of 50 is there to show that it brings no frame without a connection.
TEST_F(LayoutTest, NoConnectionGivesTheInsetClientAndMeasuresNothing) {
    Layout(MakeOptions({}, 1, 50), 240, 300);
    EXPECT_EQ(viewerState.contentRect.left, 4);
    EXPECT_EQ(viewerState.contentRect.top, 2);
    EXPECT_EQ(viewerState.contentRect.right, 236);
    EXPECT_EQ(viewerState.contentRect.bottom, 298);
    MainLayout untouched;
    FillLayout(untouched);
    EXPECT_EQ(memcmp(&untouched, &viewerState.mainLayout, sizeof(untouched)), 0);
}

// Expected positions are built from the measured heights and the line before, so a wrong gap fails
// at its own line and does not shift the later expectations.
TEST_F(LayoutTest, LinesFollowEachOtherWithTheirGapsAndMeasuredHeights) {
    struct Case {
        DWORD allowanceMB;
        bool frame;
    };
    for (Case c : {Case{0, false}, Case{50, true}}) {
        SCOPED_TRACE(c.allowanceMB);
        Layout(MakeOptions({{0, "GPRS"}}, 1, c.allowanceMB), 400, 2000);
        const MainLayout& m = viewerState.mainLayout;
        const LONG heading = Measure(u"Space for Traffic Label", -11, 700);
        // The inset of 4 plus 8 for headings; the right edge is 400 less the inset.
        EXPECT_EQ(m.trafficHeading.left, 12);
        EXPECT_EQ(m.trafficHeading.top, 2);
        EXPECT_EQ(m.trafficHeading.right, 396);
        EXPECT_EQ(m.trafficHeading.bottom, 2 + heading);
        EXPECT_EQ(m.trafficStrip.left, 4);
        EXPECT_EQ(m.trafficStrip.top, m.trafficHeading.bottom + Sy(1));
        EXPECT_EQ(m.trafficStrip.bottom, m.trafficStrip.top + Sy(1));
        EXPECT_EQ(m.dayLine.top, m.trafficStrip.bottom);
        EXPECT_EQ(m.dayLine.bottom - m.dayLine.top, Measure(u"Space for Daily Record", -11, 400));
        EXPECT_EQ(m.monthLine.top, m.dayLine.bottom);
        // Bottom of whatever stands above the billing line: the month line, or the frame when
        // there is one.
        LONG above = m.monthLine.bottom;
        if (c.frame) {
            EXPECT_EQ(m.usageFrame.left, 4);
            EXPECT_EQ(m.usageFrame.right, 396);
            EXPECT_EQ(m.usageFrame.top, m.monthLine.bottom + 2);
            EXPECT_EQ(m.usageFrame.bottom - m.usageFrame.top,
                      Measure(u"Space for Usage Frame", -10, 400, DT_SINGLELINE | DT_CENTER));
            above = m.usageFrame.bottom;
        } else {
            EXPECT_EQ(m.usageFrame.top, UNTOUCHED);
            EXPECT_EQ(m.usageFrame.bottom, UNTOUCHED);
        }
        EXPECT_EQ(m.nextBillingLine.top, above + 2);
        EXPECT_EQ(m.lastMonthLine.top, m.nextBillingLine.bottom + 4);
        EXPECT_EQ(m.lastMonthLine.bottom - m.lastMonthLine.top, Measure(u"Space for Last Month Traffic", -10, 400));
        EXPECT_EQ(m.lifetimeLine.top, m.lastMonthLine.bottom);
        EXPECT_EQ(m.connectionsHeading.left, 12);
        EXPECT_EQ(m.connectionsHeading.top, m.lifetimeLine.bottom + 10);
        EXPECT_EQ(m.connectionsStrip.top, m.connectionsHeading.bottom + Sy(1));
        EXPECT_EQ(m.connectionsStrip.bottom, m.connectionsStrip.top + Sy(1));
        EXPECT_EQ(m.nameLine[0].top, m.connectionsStrip.bottom + 2);
        EXPECT_EQ(m.iconPos[0].x, 4);
        EXPECT_EQ(m.iconPos[0].y, m.nameLine[0].top + 2);
        EXPECT_EQ(m.nameLine[0].left, 4 + Sx(20));
        EXPECT_EQ(m.ipLine[0].top, m.nameLine[0].bottom);
        EXPECT_EQ(m.ipLine[0].bottom - m.ipLine[0].top, Measure(u"Space for connection IP", -10, 400));
        // Everything fits the tall client: the content is the client itself.
        EXPECT_EQ(viewerState.contentRect.bottom, 2000);
    }
}

// Rows are stored by slot number, but slots without a name take no height, so slot 7 follows slot
// 0 directly.
TEST_F(LayoutTest, OnlyNamedSlotsGetRowsOneDirectlyAfterTheOther) {
    Layout(MakeOptions({{0, "first"}, {7, "eighth"}}), 400, 2000);
    const MainLayout& m = viewerState.mainLayout;
    EXPECT_EQ(m.nameLine[7].top, m.ipLine[0].bottom + Sy(6));
    EXPECT_EQ(m.iconPos[7].y, m.nameLine[7].top + 2);
    EXPECT_EQ(m.ipLine[7].top, m.nameLine[7].bottom);
    for (int i : {1, 2, 3, 4, 5, 6, 8, 9}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m.iconPos[i].x, UNTOUCHED);
        EXPECT_EQ(m.iconPos[i].y, UNTOUCHED);
        EXPECT_EQ(m.nameLine[i].top, UNTOUCHED);
        EXPECT_EQ(m.ipLine[i].bottom, UNTOUCHED);
    }
}

TEST_F(LayoutTest, ContentEndsAtTheClientBottomUnlessTheLastRowReachesBelow) {
    const OptionsRecord options = MakeOptions({{0, "a"}, {1, "b"}, {2, "c"}});
    // A client tall enough for the three rows gives the last row's bottom, which the cases then
    // use as client height.
    Layout(options, 400, 5000);
    const LONG last = viewerState.mainLayout.ipLine[2].bottom;
    struct Case {
        LONG clientBottom;
        LONG contentBottom;
    };
    // With last at 300, clients of 300 and 301 keep their own bottom, while 299 gives 306: the
    // row's end plus 6, which is not scaled.
    for (Case c : {Case{last, last}, Case{last + 1, last + 1}, Case{last - 1, last + 6}}) {
        SCOPED_TRACE(c.clientBottom);
        Layout(options, 400, c.clientBottom);
        // With a connection the content starts at the client's corner, without the inset of the
        // empty case.
        EXPECT_EQ(viewerState.contentRect.top, 0);
        EXPECT_EQ(viewerState.contentRect.right, 400);
        EXPECT_EQ(viewerState.contentRect.bottom, c.contentBottom);
    }
}

TEST_F(LayoutTest, ScaledAndFixedDistancesOnThisScreen) {
    Layout(MakeOptions({{0, "a"}, {1, "b"}}, 1, 10), 400, 5000);
    const MainLayout& m = viewerState.mainLayout;
    // The distances below are literal pixels rather than Sx and Sy, so that a wrong scaling cannot
    // hide by being on both sides. A dpi other than 192 is taken as 96.
    const int dpi = viewerState.dpiY;
    // Scaled: strips, the icon column, the row gap. Fixed: the insets and 2/4/10 gaps.
    const int expectStrip = dpi == 192 ? 2 : 1;
    const int expectColumn = dpi == 192 ? 40 : 20;
    const int expectRowGap = dpi == 192 ? 12 : 6;
    EXPECT_EQ(m.trafficStrip.top - m.trafficHeading.bottom, expectStrip);
    EXPECT_EQ(m.trafficStrip.bottom - m.trafficStrip.top, expectStrip);
    EXPECT_EQ(m.connectionsStrip.bottom - m.connectionsStrip.top, expectStrip);
    EXPECT_EQ(m.nameLine[0].left - m.iconPos[0].x, expectColumn);
    EXPECT_EQ(m.nameLine[1].top - m.ipLine[0].bottom, expectRowGap);
    EXPECT_EQ(m.usageFrame.top - m.monthLine.bottom, 2);
    EXPECT_EQ(m.nextBillingLine.top - m.usageFrame.bottom, 2);
    EXPECT_EQ(m.lastMonthLine.top - m.nextBillingLine.bottom, 4);
    EXPECT_EQ(m.connectionsHeading.top - m.lifetimeLine.bottom, 10);
    EXPECT_EQ(m.nameLine[0].top - m.connectionsStrip.bottom, 2);
    EXPECT_EQ(m.trafficHeading.left, 12);
    EXPECT_EQ(m.dayLine.left, 4);
    EXPECT_EQ(m.dayLine.right, 396);
}

TEST_F(LayoutTest, ScrollRangeFollowsTheContentAndTheClient) {
    Show(MakeOptions(
             {{0, "a"}, {1, "b"}, {2, "c"}, {3, "d"}, {4, "e"}, {5, "f"}, {6, "g"}, {7, "h"}, {8, "i"}, {9, "j"}}),
         MakeTraffic());
    RECT client;
    // Read after Show, when a scroll bar has already narrowed the client.
    GetClientRect(viewerState.mainWindow, &client);
    SCROLLINFO si = {};
    si.cbSize = sizeof(si);
    si.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(viewerState.mainWindow, SB_VERT, &si));
    EXPECT_EQ(si.nMin, 0);
    EXPECT_EQ(si.nMax, viewerState.contentRect.bottom - viewerState.contentRect.top);
    // The furthest position a scroll bar allows is nMax - nPage + 1. With content 500 high and a
    // client of 300 that is 500 - 301 + 1 = 200, where the content's end meets the client's
    // bottom.
    EXPECT_EQ((LONG)si.nPage, client.bottom - client.top + 1);
    EXPECT_EQ(si.nPos, 0);
    // The second pass ran on the client narrowed by the bar.
    EXPECT_EQ(viewerState.contentRect.right, client.right);
    EXPECT_GT(si.nMax, (int)si.nPage) << "ten rows must not fit this screen";
}

} // namespace
