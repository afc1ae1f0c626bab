// Painting the main window: the off-screen image is rebuilt only when it is stale,
// and every paint ends with one copy of its visible part. Sections: composing the
// lines' texts, the gradient strip, the rebuild, the paint handler.
#include "viewer/viewer.h"

#include "shared/calendar.h"
#include "shared/text.h"

#include <cstdio>

namespace {

const COLORREF BLACK = RGB(0, 0, 0);
const int GRADIENT_WIDTH = 162; // size of bitmap 111
const int GRADIENT_HEIGHT = 1;

// Draws into the off-screen image, so the bitmap must already be selected into offscreenDC. The
// rectangle comes from the last layout pass.
void DrawLine(const WCHAR* text, RECT r, int height, int weight, UINT format = DT_SINGLELINE) {
    DrawTextInFont(viewerState.offscreenDC, text, r, height, weight, BLACK, format, viewerState.dpiY);
}

// "label: value" into line.
void ComposeLine(WCHAR* line, const WCHAR* label, const WCHAR* value) {
    // AppendText needs a terminated text to append to, so the line is emptied first; whatever
    // exceeds LINE_CHARS is cut.
    line[0] = 0;
    AppendText(line, LINE_CHARS, label);
    AppendText(line, LINE_CHARS, u": ");
    AppendText(line, LINE_CHARS, value);
}

void ComposeCountLine(WCHAR* line, UINT labelId, ULONG64 bytes) {
    WCHAR label[LABEL_CHARS];
    WCHAR value[BYTE_COUNT64_TEXT_SIZE];
    LoadViewerString(labelId, label, LABEL_CHARS);
    FormatByteCount64(bytes, value);
    ComposeLine(line, label, value);
}

// The allowance must not be 0, since it is the divisor; RebuildImage checks that before calling.
// With 500 MB allowed, 131072000 bytes give a ratio of 0.25.
void DrawUsageBar(ULONG64 total) {
    ViewerState& v = viewerState;
    const RECT& frame = v.mainLayout.usageFrame;
    // In double precision: neither the exact total nor an allowance of seven digits
    // in bytes fits 32 bits.
    double ratio = (double)total / ((double)v.options.monthlyInclusiveMB * 1048576.0);

    Rectangle(v.offscreenDC, frame.left, frame.top, frame.right, frame.bottom);
    RECT fill = {frame.left + 1, frame.top + 2, frame.right - 1, frame.bottom - 2};
    // From 1.0 upwards the bar stays full while the text goes on counting, as in 120.0%. Below
    // that the inner width is scaled: a fill from 5 to 235 at 0.25 gives 230 * 0.25 + 5 = 62.5,
    // cut to 62.
    if (ratio < 1.0) {
        fill.right = (LONG)((double)(fill.right - fill.left) * ratio + (double)fill.left);
    }
    HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
    FillRect(v.offscreenDC, &fill, green);
    DeleteObject(green);

    char percent[32];
    snprintf(percent, sizeof(percent), "%.1f%%", ratio * 100.0);
    WCHAR text[32] = {};
    AppendAscii(text, 32, percent);
    // Drawn after the fill so that the figure lies on top of the green; the transparent background
    // mode set in RebuildImage lets the bar show through.
    DrawLine(text, frame, -10, 400, DT_SINGLELINE | DT_CENTER);
}

void DrawConnectionRow(int slot, const WCHAR* ipLabel) {
    ViewerState& v = viewerState;
    const MainLayout& m = v.mainLayout;
    // Any state other than CS_CONNECTED gets the dark icon and a dash for the address.
    const bool connected = v.traffic.connectionState[slot] == CS_CONNECTED;

    HICON icon = LoadIconW(v.instance, MAKEINTRESOURCEW(connected ? IDI_CONNECTED : IDI_DISCONNECTED));
    if (icon != nullptr) {
        DrawIconEx(v.offscreenDC, m.iconPos[slot].x, m.iconPos[slot].y, icon, ScaleToDpi(16, v.dpiX),
                   ScaleToDpi(16, v.dpiY), 0, nullptr, DI_NORMAL);
        DestroyIcon(icon);
    }

    WCHAR text[LINE_CHARS];
    CopyFieldText(text, LINE_CHARS, v.options.connectionNames[slot], CONNECTION_NAME_UNITS);
    DrawLine(text, m.nameLine[slot], -11, 400);

    WCHAR ip[40];
    CopyFieldText(ip, 40, v.traffic.connectionIp[slot], CONNECTION_IP_UNITS);
    // An address still held in the record is not shown once the connection is down.
    ComposeLine(text, ipLabel, connected && ip[0] != 0 ? ip : u"-");
    DrawLine(text, m.ipLine[slot], -10, 400);
}

} // namespace

void GradientStrip(RECT r) {
    ViewerState& v = viewerState;
    HDC source = CreateCompatibleDC(v.offscreenDC);
    HBITMAP gradient = LoadBitmapW(v.instance, MAKEINTRESOURCEW(IDB_GRADIENT));
    HGDIOBJ old = SelectObject(source, gradient);

    // Both edges count as part of the strip: from 4 to 236 is 233 pixels, of which the bitmap can
    // supply 162. If scaling doubles the 233 to 466, those 162 are stretched to 466 * 162 / 233 =
    // 324.
    const int w = r.right - r.left + 1;
    const int h = r.bottom - r.top + 1;
    // Only what lies inside the bitmap is copied, scaled as the whole strip would be;
    // the rest of the strip stays white.
    const int sw = w < GRADIENT_WIDTH ? w : GRADIENT_WIDTH;
    const int sh = h < GRADIENT_HEIGHT ? h : GRADIENT_HEIGHT;
    // Besides skipping an empty strip, this keeps w and h from being zero in the divisions below.
    if (sw > 0 && sh > 0) {
        const int dw = (int)((long long)ScaleToDpi(w, v.dpiX) * sw / w);
        const int dh = (int)((long long)ScaleToDpi(h, v.dpiY) * sh / h);
        StretchBlt(v.offscreenDC, r.left, r.top, dw, dh, source, 0, 0, sw, sh, SRCCOPY);
    }

    // A bitmap cannot be deleted while it is selected into a device context, so the earlier one
    // goes back first.
    SelectObject(source, old);
    DeleteObject(gradient);
    DeleteDC(source);
}

// Needs a finished layout with at least one connection, because both the image size and every
// line's place come from it.
void RebuildImage(HDC paintDC) {
    ViewerState& v = viewerState;
    const MainLayout& m = v.mainLayout;
    const RECT& content = v.contentRect;
    v.imageStale = false;

    // The old image must leave offscreenDC before it can be deleted; initialBitmap takes its place
    // for that moment.
    SelectObject(v.offscreenDC, v.initialBitmap);
    DeleteObject(v.offscreenBitmap);
    // Made compatible with the window's context, not with offscreenDC: a memory context holding
    // its initial one-pixel monochrome bitmap would yield a monochrome image.
    v.offscreenBitmap =
        CreateCompatibleBitmap(paintDC, content.right - content.left + 1, content.bottom - content.top + 1);
    SelectObject(v.offscreenDC, v.offscreenBitmap);

    SetBkMode(v.offscreenDC, TRANSPARENT);
    // The image is one pixel wider and taller than the rectangle's exclusive fill.
    RECT all = {content.left, content.top, content.right + 1, content.bottom + 1};
    FillRect(v.offscreenDC, &all, (HBRUSH)GetStockObject(WHITE_BRUSH));

    WCHAR label[LABEL_CHARS];
    WCHAR line[LINE_CHARS];
    LoadViewerString(IDS_TRAFFIC, label, LABEL_CHARS);
    DrawLine(label, m.trafficHeading, -11, 700);
    GradientStrip(m.trafficStrip);

    // The figures are the tail's exact totals; the head holds only their low 32 bits.
    SYSTEMTIME now;
    GetLocalTime(&now);
    ULONG64 today = 0;
    // Days count from 1 and the array from 0, so the 1st reads element 0. A day outside 1 to 31
    // shows as zero traffic instead of indexing past the month.
    if (now.wDay >= 1 && now.wDay <= 31) {
        today = v.tail.dailyBytes[now.wDay - 1];
    }
    ComposeCountLine(line, IDS_DAY, today);
    DrawLine(line, m.dayLine, -11, 400);

    const ULONG64 total = TrafficMonthTotal(&v.tail);
    ComposeCountLine(line, IDS_MONTH, total);
    if (v.options.monthlyInclusiveMB != 0) {
        // A count of megabytes: a damaged file's 2^31 and more reads as large, not negative.
        char allowance[24];
        snprintf(allowance, sizeof(allowance), " / %uMB", (unsigned)v.options.monthlyInclusiveMB);
        AppendAscii(line, LINE_CHARS, allowance);
    }
    DrawLine(line, m.monthLine, -11, 400);

    // ComputeLayout places usageFrame under this same condition; the two must change together, or
    // the bar is drawn at an outdated place.
    if (v.options.monthlyInclusiveMB != 0) {
        DrawUsageBar(total);
    }

    WCHAR date[DATE_CHARS] = {};
    // The date is checked before it is formatted, and a failure of either step leaves a dash. A
    // valid one reads like "05 Mar", with the month name taken from the system locale.
    if (!IsCalendarDate(&v.traffic.nextBillingDate) ||
        GetDateFormatW(LOCALE_SYSTEM_DEFAULT, 0, &v.traffic.nextBillingDate, u"dd MMM", date, DATE_CHARS) <= 0) {
        date[0] = u'-';
        date[1] = 0;
    }
    date[DATE_CHARS - 1] = 0;
    LoadViewerString(IDS_NEXT_BILLING, label, LABEL_CHARS);
    ComposeLine(line, label, date);
    DrawLine(line, m.nextBillingLine, -11, 400);

    ComposeCountLine(line, IDS_LAST_MONTH, v.tail.lastMonthBytes);
    DrawLine(line, m.lastMonthLine, -10, 400);
    ComposeCountLine(line, IDS_LIFETIME, v.tail.lifetimeBytes);
    DrawLine(line, m.lifetimeLine, -10, 400);

    LoadViewerString(IDS_CONNECTIONS, label, LABEL_CHARS);
    DrawLine(label, m.connectionsHeading, -11, 700);
    GradientStrip(m.connectionsStrip);

    // Loaded once and shared by all rows; label must not be reused before the loop ends.
    LoadViewerString(IDS_IP_ADDRESS, label, LABEL_CHARS);
    for (int i = 0; i < MAX_MONITORED_CONNECTIONS; i++) {
        if (v.options.connectionNames[i][0] != 0) {
            DrawConnectionRow(i, label);
        }
    }
}

void PaintMainWindow(HWND window) {
    ViewerState& v = viewerState;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT client;
    GetClientRect(window, &client);

    // This path leaves imageStale alone, so a pending rebuild still happens once a connection is
    // chosen.
    if (CountConfiguredConnections() == 0) {
        FillRect(dc, &client, (HBRUSH)GetStockObject(WHITE_BRUSH));
        WCHAR hint[LINE_CHARS];
        LoadViewerString(IDS_HINT, hint, LINE_CHARS);
        RECT r = v.contentRect;
        DrawTextW(dc, hint, -1, &r, DT_WORDBREAK);
        EndPaint(window, &ps);
        return;
    }

    if (v.imageStale) {
        RebuildImage(dc);
    }
    // Scrolling only changes the first source row, so it needs no rebuild. With a client height of
    // 268 and scrollPos at 38, 269 rows are copied, 38 to 306, which ends exactly at the last row
    // of an image 307 rows tall.
    BitBlt(dc, 0, 0, client.right - client.left + 1, client.bottom - client.top + 1, v.offscreenDC, 0, v.scrollPos,
           SRCCOPY);
    EndPaint(window, &ps);
}
