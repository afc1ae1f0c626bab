// Where every line of the main window goes: each line's height is measured in the
// font it is later drawn in. Sections: counting the watched connections, the layout
// pass, and the sequence that ties the layout to the scroll bar.
#include "viewer/viewer.h"

#include "shared/text.h"

namespace {

const COLORREF BLACK = RGB(0, 0, 0);

// DT_CALCRECT makes this a measurement: nothing is drawn, and the result serves as the line's
// height. Size and weight must match what DrawLine later uses for the same line, or the text will
// not fit its rectangle.
int MeasureLine(HDC dc, const WCHAR* sample, int height, int weight, UINT format) {
    RECT scratch = {0, 0, 0, 0};
    return DrawTextInFont(dc, sample, scratch, height, weight, BLACK, format | DT_CALCRECT, viewerState.dpiY);
}

// One line from its top, measured on its sample text.
RECT PlaceLine(HDC dc, LONG left, LONG right, LONG top, const WCHAR* sample, int height, int weight, UINT format) {
    RECT r;
    r.left = left;
    r.top = top;
    r.right = right;
    r.bottom = top + MeasureLine(dc, sample, height, weight, format);
    return r;
}

} // namespace

// Filled slots may have gaps between them, so every slot is tested. Zero switches both
// ComputeLayout and PaintMainWindow to the hint.
int CountConfiguredConnections() {
    int count = 0;
    for (int i = 0; i < MAX_MONITORED_CONNECTIONS; i++) {
        if (!FieldTextIsEmpty(viewerState.options.connectionNames[i], CONNECTION_NAME_UNITS)) {
            count++;
        }
    }
    return count;
}

void ComputeLayout(LONG a, LONG b, LONG c, LONG d) {
    ViewerState& v = viewerState;
    MainLayout& m = v.mainLayout;
    // Only these distances follow the resolution; the plain numbers added below are pixels on
    // every screen.
    const int sx20 = ScaleToDpi(20, v.dpiX);
    const int sy1 = ScaleToDpi(1, v.dpiY);
    const int sy6 = ScaleToDpi(6, v.dpiY);

    if (CountConfiguredConnections() == 0) {
        // Only the hint is shown, inside the working rectangle.
        v.contentRect.left = a + 4;
        v.contentRect.top = b + 2;
        v.contentRect.right = c - 4;
        v.contentRect.bottom = d - 2;
        return;
    }

    PAINTSTRUCT ps;
    // BeginPaint also validates the window's update region, so a caller that wants the new layout
    // shown must invalidate afterwards, as ApplyScreenChange does.
    HDC dc = BeginPaint(v.mainWindow, &ps);
    const LONG left = a + 4;
    const LONG indent = a + 12;
    const LONG right = c - 4;
    const UINT line = DT_SINGLELINE;

    m.trafficHeading = PlaceLine(dc, indent, right, b + 2, u"Space for Traffic Label", -11, 700, line);
    m.trafficStrip = {left, m.trafficHeading.bottom + sy1, right, m.trafficHeading.bottom + 2 * sy1};
    m.dayLine = PlaceLine(dc, left, right, m.trafficStrip.bottom, u"Space for Daily Record", -11, 400, line);
    m.monthLine = PlaceLine(dc, left, right, m.dayLine.bottom, u"Space for Monthly Record", -11, 400, line);
    // Carries the bottom of the last line placed. With monthLine ending at 60 and a frame 14 high,
    // the frame spans 62 to 76 and the billing date starts at 78; without an allowance it starts
    // at 62 and usageFrame keeps its old value.
    LONG above = m.monthLine.bottom;
    if (v.options.monthlyInclusiveMB != 0) {
        m.usageFrame =
            PlaceLine(dc, left, right, above + 2, u"Space for Usage Frame", -10, 400, DT_SINGLELINE | DT_CENTER);
        above = m.usageFrame.bottom;
    }
    m.nextBillingLine = PlaceLine(dc, left, right, above + 2, u"Space for Next Billing Date", -11, 400, line);
    m.lastMonthLine =
        PlaceLine(dc, left, right, m.nextBillingLine.bottom + 4, u"Space for Last Month Traffic", -10, 400, line);
    m.lifetimeLine = PlaceLine(dc, left, right, m.lastMonthLine.bottom, u"Space for Lifetime Traffic", -10, 400, line);
    m.connectionsHeading =
        PlaceLine(dc, indent, right, m.lifetimeLine.bottom + 10, u"Space for Connection Label", -11, 700, line);
    m.connectionsStrip = {left, m.connectionsHeading.bottom + sy1, right, m.connectionsHeading.bottom + 2 * sy1};

    LONG rowTop = m.connectionsStrip.bottom + 2;
    LONG lastBottom = rowTop;
    for (int i = 0; i < MAX_MONITORED_CONNECTIONS; i++) {
        // RebuildImage makes the same test, so the rectangles left unset here are not read.
        if (v.options.connectionNames[i][0] == 0) {
            continue; // free slots take no room
        }
        m.iconPos[i].x = left;
        m.iconPos[i].y = rowTop + 2;
        m.nameLine[i] = PlaceLine(dc, left + sx20, right, rowTop, u"Space for connection name", -11, 400, line);
        m.ipLine[i] =
            PlaceLine(dc, left + sx20, right, m.nameLine[i].bottom, u"Space for connection IP", -10, 400, line);
        lastBottom = m.ipLine[i].bottom;
        rowTop = lastBottom + sy6;
    }

    v.contentRect.left = a;
    v.contentRect.top = b;
    v.contentRect.right = c;
    // The picture is at least as tall as the client area: with d at 268, a last line ending at 250
    // gives 268, one ending at 300 gives 306.
    v.contentRect.bottom = lastBottom <= d ? d : lastBottom + 6;
    EndPaint(v.mainWindow, &ps);
}

void LayoutMainWindow(bool resetPosition) {
    ViewerState& v = viewerState;
    RECT client;
    GetClientRect(v.mainWindow, &client);
    ComputeLayout(client.left, client.top, client.right, client.bottom);

    SCROLLINFO si = {};
    si.cbSize = sizeof(si);
    si.fMask = SIF_RANGE | SIF_PAGE;
    si.nMin = 0;
    si.nMax = v.contentRect.bottom - v.contentRect.top;
    // The range 0 to nMax has nMax + 1 positions, hence the extra 1. Content of 268 in a client of
    // 268 gives a page of 269, which covers the range and hides the bar; content of 306 leaves 38
    // as the furthest position.
    si.nPage = (UINT)(client.bottom - client.top + 1);
    if (resetPosition) {
        si.fMask |= SIF_POS;
        si.nPos = 0;
        v.scrollPos = 0;
    }
    SetScrollInfo(v.mainWindow, SB_VERT, &si, TRUE);

    // Showing or hiding the bar changes the client width.
    GetClientRect(v.mainWindow, &client);
    // Line heights do not depend on the width, so this pass moves right edges only and the range
    // set above still holds.
    ComputeLayout(client.left, client.top, client.right, client.bottom);
}
