// Keeping the picture in step with the traffic file and the screen: the periodic
// refresh, the reset of the counters, scrolling by bar and keys, and screen changes.
#include "viewer/viewer.h"

#include "shared/calendar.h"
#include "shared/text.h"

#include <cstring>

namespace {

void RepaintNow(HWND window) {
    InvalidateRect(window, nullptr, TRUE);
    UpdateWindow(window);
}

} // namespace

void RefreshFromTrafficFile(HWND window) {
    ViewerState& v = viewerState;
    TrafficRecord scratch = v.traffic; // a short file keeps what we hold
    TrafficTail tail = v.tail;
    if (ReadTrafficFileWithTail(v.trafficPath, &scratch, &tail, 5)) {
        // The totals alone never make the picture stale.
        v.traffic.lastMonthBytes = scratch.lastMonthBytes;
        v.traffic.lifetimeBytes = scratch.lifetimeBytes;
        for (int i = 0; i < MAX_MONITORED_CONNECTIONS; i++) {
            if (scratch.connectionState[i] != v.traffic.connectionState[i]) {
                v.traffic.connectionState[i] = scratch.connectionState[i];
                v.imageStale = true;
            }
            if (!FieldTextEquals(scratch.connectionIp[i], CONNECTION_IP_UNITS, v.traffic.connectionIp[i],
                                 CONNECTION_IP_UNITS)) {
                memcpy(v.traffic.connectionIp[i], scratch.connectionIp[i], sizeof(scratch.connectionIp[i]));
                v.imageStale = true;
            }
        }
        // The exact counters (the head's are their low 32 bits): a day can grow by a
        // multiple of 2^32 that the head does not show.
        for (int d = 0; d < DAILY_COUNTERS; d++) {
            if (tail.dailyBytes[d] != v.tail.dailyBytes[d]) {
                v.traffic.dailyBytes[d] = scratch.dailyBytes[d];
                v.imageStale = true;
            }
        }
        v.tail = tail; // the totals as the file holds them, the readings as read
        if (CompareSystemTimes(&scratch.nextBillingDate, &v.traffic.nextBillingDate) != 0) {
            v.traffic.nextBillingDate = scratch.nextBillingDate;
            v.imageStale = true;
        }
    }
    RepaintNow(window);
}

void ResetCounters() {
    ViewerState& v = viewerState;
    HANDLE lock = AcquireOptionsLock(v.optionsPath, OPTIONS_LOCK_READ, 5);
    if (lock == INVALID_HANDLE_VALUE) {
        return; // the next refresh shows the file's figures as they are
    }
    // Reset what the file holds now, not our copy of up to one refresh ago: the
    // monitor may have counted lifetime traffic since. A file we cannot read (just
    // deleted, or held by a reader through every attempt) is not written over with
    // that older copy: the user is told to try again.
    TrafficRecord record = v.traffic;
    TrafficTail tail = v.tail;
    const BOOL read = ReadTrafficFileWithTail(v.trafficPath, &record, &tail, 5);
    if (read) {
        StartBillingPeriod(&record, v.options.billingDay);
        ClearDailyTotals(&tail);
        tail.lastMonthBytes = 0;
        for (int i = 0; i < MAX_MONITORED_CONNECTIONS; i++) {
            record.connectionIp[i][0] = 0;
            record.connectionState[i] = CS_NOT_CONNECTED;
        }
        // The monitor's readings stay as read: what it counts next is what came after.
        if (WriteTrafficFileWithTail(v.trafficPath, &record, &tail, 5)) {
            v.traffic = record;
            v.tail = tail;
        }
    }
    ReleaseOptionsLock(lock);
    if (!read) {
        ShowTryAgain(v.mainWindow);
    }
}

void OnVerticalScroll(HWND window, int request, int thumbPosition) {
    ViewerState& v = viewerState;
    int pos = v.scrollPos;
    switch (request) {
    case SB_LINEUP:
    case SB_LINEDOWN:
    case SB_PAGEUP:
    case SB_PAGEDOWN: {
        SCROLLINFO si = {};
        si.cbSize = sizeof(si);
        si.fMask = SIF_RANGE | SIF_PAGE;
        GetScrollInfo(window, SB_VERT, &si);
        if (si.nMax <= (int)si.nPage) {
            return; // the content fits
        }
        const int max = si.nMax - (int)si.nPage + 1;
        if (request == SB_LINEUP) {
            pos -= SCROLL_LINE_STEP;
        } else if (request == SB_LINEDOWN) {
            pos += SCROLL_LINE_STEP;
        } else if (request == SB_PAGEUP) {
            pos -= (int)si.nPage;
        } else {
            pos += (int)si.nPage;
        }
        if (pos < si.nMin) {
            pos = si.nMin;
        }
        if (pos > max) {
            pos = max;
        }
        break;
    }
    case SB_THUMBTRACK: pos = thumbPosition; break;
    default: return;
    }
    v.scrollPos = pos;
    SetScrollPos(window, SB_VERT, pos, TRUE);
    RepaintNow(window);
}

void OnViewerKeyDown(HWND window, WPARAM key) {
    // Posted, so that the scroll runs after this key message is done.
    if (key == VK_UP) {
        PostMessageW(window, WM_VSCROLL, MAKEWPARAM(SB_LINEUP, 0), 0);
    } else if (key == VK_DOWN) {
        PostMessageW(window, WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), 0);
    }
}

void ApplyScreenChange(HWND window) {
    ViewerState& v = viewerState;
    // Without a work area the window keeps its place; the layout still follows its size.
    RECT work;
    if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) {
        work.bottom -= ScaleToDpi(MENU_BAR_HEIGHT, v.dpiY);
        MoveWindow(window, work.left, work.top, work.right - work.left + 1, work.bottom - work.top + 1, FALSE);
    }
    LayoutMainWindow(true);
    v.imageStale = true;
    RepaintNow(window);
}
