// Text and scale helpers of the two drawing programs: byte counts as on-screen
// text, the screen's resolution, 96-DPI lengths scaled to it, and text in a
// scaled font. Each program keeps its own dpiX/dpiY pair and passes it in.
#pragma once

#include "platform.h"

// At most 9 characters and a terminating zero: 10 WCHARs always suffice.
#define BYTE_COUNT_TEXT_SIZE 10
// The exact 64-bit totals: up to "17592186044416.00MB", 19 characters and the zero.
#define BYTE_COUNT64_TEXT_SIZE 20

// "%.2fKB" up to and including 1,048,576 bytes, "%.2fMB" above.
void FormatByteCount(DWORD byteCount, WCHAR* out);
// The same for a 64-bit count, into BYTE_COUNT64_TEXT_SIZE units: still no unit
// above MB, so 6 GiB read 6144.00MB.
void FormatByteCount64(ULONG64 byteCount, WCHAR* out);

// Reads LOGPIXELSX/LOGPIXELSY of the whole screen once: nothing happens while
// *dpiX is not 0.
void QueryScreenDpi(int* dpiX, int* dpiY);

// value * dpi / 96 to the nearest integer, halves away from zero, sign kept.
int ScaleToDpi(int value, int dpi);

// A Tahoma font of `height` (96-DPI pixels, LOGFONTW rule) scaled with dpiY, and
// `weight`; NULL if the platform cannot make it. The caller deletes it.
HFONT CreateScaledFont(int height, int weight, int dpiY);

// DrawTextW of `text` in a font made by CreateScaledFont, in `colour`; the text
// colour is black afterwards and the previous font selected again. The rectangle
// is a copy, so DT_CALCRECT leaves the caller's one alone. Returns DrawTextW's result.
int DrawTextInFont(HDC dc, LPCWSTR text, RECT rect, int height, int weight, COLORREF colour, UINT format, int dpiY);
