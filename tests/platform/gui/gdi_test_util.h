// Small fixtures of the graphics tests: a memory context on a bitmap of a given
// size and colour, the screen set to a known size and resolution, pixel reads
// and the bounding box of everything that differs from the background.
#pragma once

#include "platform.h"
#include "platform/gui/gdi_internal.h"

#include <gtest/gtest.h>

#include "temp_dirs.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

struct TestCanvas {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
    int width = 0;
    int height = 0;

    TestCanvas(int w, int h, COLORREF background = RGB(255, 255, 255)) : width(w), height(h) {
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateCompatibleBitmap(dc, w, h);
        previous = SelectObject(dc, bitmap);
        Clear(background);
    }
    ~TestCanvas() {
        SelectObject(dc, previous);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    void Clear(COLORREF colour) {
        HBRUSH brush = CreateSolidBrush(colour);
        RECT all = {0, 0, width, height};
        FillRect(dc, &all, brush);
        DeleteObject(brush);
    }
    // Straight from the bitmap's pixels, whatever the context's clip.
    COLORREF At(int x, int y) const {
        const PlatSurface* s = PlatBitmapSurface(bitmap);
        if (s == nullptr || x < 0 || y < 0 || x >= s->width || y >= s->height) return CLR_INVALID;
        uint32_t p = s->pixels[(size_t)y * s->width + x];
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
    // The rectangle of pixels that are not `background` (empty when none).
    RECT Ink(COLORREF background = RGB(255, 255, 255)) const {
        RECT box = {width, height, 0, 0};
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                if (At(x, y) != background) {
                    if (x < box.left) box.left = x;
                    if (y < box.top) box.top = y;
                    if (x + 1 > box.right) box.right = x + 1;
                    if (y + 1 > box.bottom) box.bottom = y + 1;
                }
        if (box.right == 0) box = {0, 0, 0, 0};
        return box;
    }
    bool HasInk(COLORREF background = RGB(255, 255, 255)) const { return Ink(background).right > 0; }
};

// The screen as a test wants it: a surface of its own at a given resolution.
struct TestScreen {
    std::vector<uint32_t> pixels;
    PlatSurface surface;
    TestScreen(int w, int h, int dpi) : pixels((size_t)w * h, 0x00FFFFFF), surface{w, h, pixels.data()} {
        PlatSetScreenSurface(&surface, dpi, dpi);
    }
    ~TestScreen() { PlatSetScreenSurface(nullptr, 0, 0); }
};

inline HFONT TestFont(int height, int weight = FW_NORMAL) {
    LOGFONTW lf = {};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    const char16_t face[] = u"Tahoma";
    for (int i = 0; face[i] != 0; i++) lf.lfFaceName[i] = face[i];
    return CreateFontIndirectW(&lf);
}

// A test program that runs on a simulated device of its own, with the given screen
// ("W H DPI"), made before the platform first asks which device it is on.
struct OwnDeviceEnvironment : ::testing::Environment {
    OwnDeviceEnvironment(const char* stem, const char* screen) : stem(stem), screen(screen) {}
    const char* stem;
    const char* screen;
    std::string dir;
    void SetUp() override {
        dir = testtmp::NewFolder(stem);
        ASSERT_FALSE(dir.empty());
        FILE* f = fopen((dir + "/screen").c_str(), "w");
        ASSERT_NE(f, nullptr);
        fprintf(f, "%s\n", screen);
        fclose(f);
        setenv("SIM_DEVICE", dir.c_str(), 1);
    }
    void TearDown() override {
        std::string command = "rm -rf '" + dir + "'";
        if (system(command.c_str()) != 0) fprintf(stderr, "could not remove %s\n", dir.c_str());
    }
};
