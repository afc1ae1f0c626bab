// Inside the platform only: what the graphics (GDI) offer the window manager,
// the dialogs, the displays and the Today host. Never included by the programs.
// Sections: pixel surfaces, device contexts on surfaces, icons and fonts, PNG output.
#pragma once

#include "plat_types.h"

#include <cstdint>

// ---- Pixel surfaces ----------------------------------------------------------
// One 32-bit surface per bitmap and per screen: pixels 0x00RRGGBB, rows top-down,
// stride == width. The screen of a process is such a surface too.
struct PlatSurface {
    int width;
    int height;
    uint32_t* pixels; // width * height, owned by whoever created the surface
};

// The surface behind a bitmap handle (nullptr if the handle is not a bitmap).
PlatSurface* PlatBitmapSurface(HBITMAP bitmap);

// The screen surface of this process (created by the window manager from the
// device's screen size; resized on rotation). The GDI asks for it when a context
// for the screen (GetDC(nullptr)) or a window is made. PlatScreenSurface hands out
// its pixels brought up to date (`refresh`, set by the window manager, composes it).
PlatSurface* PlatScreenSurface();
void PlatSetScreenSurface(PlatSurface* screen, int dpiX, int dpiY, void (*refresh)() = nullptr);

// A device context that draws onto a surface: `origin` is where the context's
// (0, 0) lies on the surface, `clip` (surface coordinates) bounds every pixel it
// touches. The window manager makes these for window, client and paint contexts.
HDC PlatCreateSurfaceDC(PlatSurface* surface, POINT origin, RECT clip);
void PlatSetSurfaceDCClip(HDC dc, POINT origin, RECT clip);
void PlatDeleteSurfaceDC(HDC dc);

// The screen's resolution, as GetDeviceCaps(LOGPIXELSX/LOGPIXELSY) reports it.
int PlatScreenDpiX();
int PlatScreenDpiY();

// ---- Icons and fonts ---------------------------------------------------------
// An icon's own size in pixels (what DrawIconEx draws with width/height 0).
bool PlatIconSize(HICON icon, int* width, int* height);
// Drops every cached font face and glyph (benchmarks measure the cold path with it).
void PlatFlushFontCaches();

// ---- PNG output ----------------------------------------------------------------
// Writes a surface as an 8-bit RGB PNG; false when the file cannot be written.
bool PlatWritePng(const char* path, const PlatSurface* surface);
