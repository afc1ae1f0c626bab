// Text and scale helpers: byte counts, the screen's resolution, scaling, and text
// in a scaled font. Only platform calls; no state of its own.
#include "shared/text.h"

#include <cstdio>

static void FormatCount(ULONG64 byteCount, WCHAR* out, int outUnits) {
    char narrow[32];
    // One mebibyte itself still reads as kilobytes.
    if (byteCount <= 1048576u)
        snprintf(narrow, sizeof narrow, "%.2fKB", (double)byteCount * (1.0 / 1024.0));
    else
        snprintf(narrow, sizeof narrow, "%.2fMB", (double)byteCount * (1.0 / 1048576.0));
    int i = 0;
    for (; narrow[i] != 0 && i < outUnits - 1; i++) out[i] = (WCHAR)narrow[i];
    out[i] = 0;
}

void FormatByteCount(DWORD byteCount, WCHAR* out) { FormatCount(byteCount, out, BYTE_COUNT_TEXT_SIZE); }

void FormatByteCount64(ULONG64 byteCount, WCHAR* out) { FormatCount(byteCount, out, BYTE_COUNT64_TEXT_SIZE); }

void QueryScreenDpi(int* dpiX, int* dpiY) {
    if (*dpiX != 0) return;
    HDC screen = GetDC(NULL);
    *dpiX = GetDeviceCaps(screen, LOGPIXELSX);
    *dpiY = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(NULL, screen);
}

int ScaleToDpi(int value, int dpi) {
    int magnitude = value < 0 ? -value : value;
    int scaled = (magnitude * dpi + 48) / 96;
    return value < 0 ? -scaled : scaled;
}

HFONT CreateScaledFont(int height, int weight, int dpiY) {
    static const WCHAR FACE[] = u"Tahoma";
    LOGFONTW font = {};
    font.lfHeight = ScaleToDpi(height, dpiY);
    font.lfWeight = weight;
    for (int i = 0; FACE[i] != 0; i++) font.lfFaceName[i] = FACE[i];
    return CreateFontIndirectW(&font);
}

int DrawTextInFont(HDC dc, LPCWSTR text, RECT rect, int height, int weight, COLORREF colour, UINT format, int dpiY) {
    HFONT font = CreateScaledFont(height, weight, dpiY);
    // A missing font selects nothing: the text comes out in the context's own font.
    HGDIOBJ previous = SelectObject(dc, font);
    SetTextColor(dc, colour);
    int result = DrawTextW(dc, text, -1, &rect, format);
    SetTextColor(dc, RGB(0, 0, 0));
    if (previous != NULL) SelectObject(dc, previous);
    if (font != NULL) DeleteObject(font);
    return result;
}
