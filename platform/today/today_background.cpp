// The Today screen's look: the background picture (made here, the size of the
// screen: a soft gradient with rings of light), the watermark service the items ask
// for, and the host's own painting of the date line.
#include "today/today_host.h"

#include <cmath>

namespace {

uint32_t Mix(int r, int g, int b) {
    auto clamp = [](int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); };
    return ((uint32_t)clamp(r) << 16) | ((uint32_t)clamp(g) << 8) | (uint32_t)clamp(b);
}

// The light of the rings at distance d from their centre, as the picture's formula
// gives it.
double ExactLight(double d, double period, double reach) {
    double fade = d < reach ? 1.0 - d / reach : 0.0;
    double ring = 0.5 + 0.5 * std::cos(6.283185307179586 * d / period);
    return 16.0 * fade * ring * ring;
}

// Within this of a whole number, a channel is taken from the exact formula.
const double NEAR_WHOLE = 1e-4;

// One ring period of the cosine, tabulated; read with linear steps between entries
// it is within 3e-7 of std::cos, so the light is within 5e-6 of the formula's.
const int RING_STEPS = 4096;

void PaintPicture(uint32_t* pixels, int width, int height, int dpi) {
    const double period = 30.0 * dpi / 96.0; // ring spacing, the same physical size on every screen
    const double cx = width * 0.82;
    const double cy = height * 0.92;
    const double reach = height * 0.95;
    static double wave[RING_STEPS + 1];
    static bool waveReady = false;
    if (!waveReady) {
        for (int i = 0; i <= RING_STEPS; i++) wave[i] = std::cos(6.283185307179586 * i / RING_STEPS);
        waveReady = true;
    }
    const double perPeriod = 1.0 / period, perReach = 1.0 / reach;
    for (int y = 0; y < height; y++) {
        double t = height > 1 ? (double)y / (height - 1) : 0.0;
        double r = 0xc4 + (0xf0 - 0xc4) * t;
        double g = 0xd8 + (0xf5 - 0xd8) * t;
        double b = 0xef + (0xfb - 0xef) * t;
        double dy2 = (y - cy) * (y - cy);
        uint32_t* row = pixels + (size_t)y * width;
        for (int x = 0; x < width; x++) {
            double d = std::sqrt((x - cx) * (x - cx) + dy2);
            if (d >= reach) {
                row[x] = Mix((int)r, (int)g, (int)b);
                continue;
            }
            double u = d * perPeriod;
            double at = (u - (double)(int)u) * RING_STEPS;
            int k = (int)at;
            if (k >= RING_STEPS) k = RING_STEPS - 1;
            double c = wave[k] + (wave[k + 1] - wave[k]) * (at - k);
            double ring = 0.5 + 0.5 * c;
            double light = 16.0 * (1.0 - d * perReach) * ring * ring;
            double vr = r + light, vg = g + light, vb = b + light * 0.6;
            int ir = (int)vr, ig = (int)vg, ib = (int)vb;
            double fr = vr - ir, fg = vg - ig, fb = vb - ib;
            // Close to where a channel turns to the next whole value the table could
            // tip it: the formula decides there.
            if (fr < NEAR_WHOLE || fg < NEAR_WHOLE || fb < NEAR_WHOLE || fr > 1.0 - NEAR_WHOLE ||
                fg > 1.0 - NEAR_WHOLE || fb > 1.0 - NEAR_WHOLE) {
                light = ExactLight(d, period, reach);
                ir = (int)(r + light);
                ig = (int)(g + light);
                ib = (int)(b + light * 0.6);
            }
            row[x] = Mix(ir, ig, ib);
        }
    }
}

} // namespace

void BuildBackground() {
    ReleaseBackground();
    HDC screen = GetDC(NULL);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = g_host.width;
    info.bmiHeader.biHeight = -g_host.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    g_host.backgroundBitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, NULL, 0);
    g_host.backgroundDC = CreateCompatibleDC(screen);
    ReleaseDC(NULL, screen);
    if (g_host.backgroundBitmap == NULL || g_host.backgroundDC == NULL || bits == nullptr) return;
    PaintPicture((uint32_t*)bits, g_host.width, g_host.height, g_host.dpiY);
    g_host.backgroundOld = SelectObject(g_host.backgroundDC, g_host.backgroundBitmap);
}

void ReleaseBackground() {
    if (g_host.backgroundDC != NULL) {
        if (g_host.backgroundOld != NULL) SelectObject(g_host.backgroundDC, g_host.backgroundOld);
        DeleteDC(g_host.backgroundDC);
    }
    if (g_host.backgroundBitmap != NULL) DeleteObject(g_host.backgroundBitmap);
    g_host.backgroundDC = NULL;
    g_host.backgroundBitmap = NULL;
    g_host.backgroundOld = NULL;
}

void DrawWatermark(const TODAYDRAWWATERMARKINFO* info) {
    if (info == nullptr || info->hdc == NULL || g_host.backgroundDC == NULL) return;
    // Where the asking window's client area lies on the host, so that the picture
    // runs on unbroken behind every item.
    POINT origin = {0, 0};
    if (info->hwnd != NULL) MapWindowPoints(info->hwnd, g_host.window, &origin, 1);
    const RECT& rc = info->rc;
    BitBlt(info->hdc, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, g_host.backgroundDC, origin.x + rc.left,
           origin.y + rc.top, SRCCOPY);
}

void PaintHost(HDC dc, const RECT* area) {
    if (g_host.backgroundDC != NULL) {
        BitBlt(dc, area->left, area->top, area->right - area->left, area->bottom - area->top, g_host.backgroundDC,
               area->left, area->top, SRCCOPY);
    }
    SYSTEMTIME now;
    GetLocalTime(&now);
    g_host.shownDay = now.wDay;
    WCHAR date[64] = {0};
    GetDateFormatW(LOCALE_USER_DEFAULT, 0, &now, u"dddd, MMMM d, yyyy", date, 64);

    LOGFONTW lf = {};
    lf.lfHeight = HostScale(HOST_DATE_FONT, g_host.dpiY);
    lf.lfWeight = 700;
    const WCHAR face[] = u"Tahoma";
    for (int i = 0; face[i] != 0; i++) lf.lfFaceName[i] = face[i];
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, HOST_TEXT_COLOUR);
    int header = HostScale(HOST_HEADER_HEIGHT, g_host.dpiY);
    RECT line = {HostScale(HOST_DATE_LEFT, g_host.dpiX), 0, g_host.width, header};
    DrawTextW(dc, date, -1, &line, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, oldFont);
    DeleteObject(font);

    // A thin rule under the date line.
    HBRUSH rule = CreateSolidBrush(HOST_RULE_COLOUR);
    int thickness = HostScale(1, g_host.dpiY);
    RECT r = {HostScale(4, g_host.dpiX), header - thickness, g_host.width - HostScale(4, g_host.dpiX), header};
    FillRect(dc, &r, rule);
    DeleteObject(rule);
}
