// Speed of the graphics: one line of text measured with its face and glyphs cached
// and from cold caches, the same line drawn, and a full 480 x 640 block copy beside
// a plain memcpy of the same bytes. The ratios are printed after the runs.
#include "platform.h"
#include "platform/gui/gdi_internal.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

const WCHAR LINE[] = u"Month: 43.56MB / 100MB";
const int LINE_UNITS = 22;
const int SCREEN_W = 480, SCREEN_H = 640;

struct Canvas {
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ previous;
    Canvas(int w, int h) {
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateCompatibleBitmap(dc, w, h);
        previous = SelectObject(dc, bitmap);
    }
    ~Canvas() {
        SelectObject(dc, previous);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
};

HFONT LineFont() {
    LOGFONTW lf = {};
    lf.lfHeight = -22; // -11 at 192 DPI
    lf.lfWeight = FW_NORMAL;
    memcpy(lf.lfFaceName, u"Tahoma", 14);
    return CreateFontIndirectW(&lf);
}

void MeasureLineCached(benchmark::State& state) {
    Canvas c(8, 8);
    HFONT font = LineFont();
    SelectObject(c.dc, font);
    SIZE size;
    GetTextExtentPoint32W(c.dc, LINE, LINE_UNITS, &size); // warm the caches
    for (auto _ : state) {
        GetTextExtentPoint32W(c.dc, LINE, LINE_UNITS, &size);
        benchmark::DoNotOptimize(size);
    }
    SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
}

void MeasureLineUncached(benchmark::State& state) {
    Canvas c(8, 8);
    HFONT font = LineFont();
    SelectObject(c.dc, font);
    SIZE size;
    for (auto _ : state) {
        // Every face, glyph and font match is dropped: the line pays for all of them.
        PlatFlushFontCaches();
        GetTextExtentPoint32W(c.dc, LINE, LINE_UNITS, &size);
        benchmark::DoNotOptimize(size);
    }
    SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
}

void DrawLine(benchmark::State& state) {
    Canvas c(SCREEN_W, 40);
    HFONT font = LineFont();
    SelectObject(c.dc, font);
    SetBkMode(c.dc, TRANSPARENT);
    RECT r = {8, 4, SCREEN_W - 8, 40};
    DrawTextW(c.dc, LINE, -1, &r, DT_SINGLELINE);
    for (auto _ : state) {
        int h = DrawTextW(c.dc, LINE, -1, &r, DT_SINGLELINE);
        benchmark::DoNotOptimize(h);
    }
    SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
}

void BitBltFullScreen(benchmark::State& state) {
    Canvas from(SCREEN_W, SCREEN_H), to(SCREEN_W, SCREEN_H);
    PatBlt(from.dc, 0, 0, SCREEN_W, SCREEN_H, WHITENESS);
    for (auto _ : state) {
        BitBlt(to.dc, 0, 0, SCREEN_W, SCREEN_H, from.dc, 0, 0, SRCCOPY);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * SCREEN_W * SCREEN_H * 4);
}

void MemcpyFullScreen(benchmark::State& state) {
    std::vector<uint32_t> from((size_t)SCREEN_W * SCREEN_H, 0x00FFFFFF), to(from.size());
    for (auto _ : state) {
        memcpy(to.data(), from.data(), from.size() * 4);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * SCREEN_W * SCREEN_H * 4);
}

BENCHMARK(MeasureLineCached);
BENCHMARK(MeasureLineUncached);
BENCHMARK(DrawLine);
BENCHMARK(BitBltFullScreen);
BENCHMARK(MemcpyFullScreen);

// Console output plus the two ratios the graphics are held to, from this one run.
struct RatioReporter : benchmark::ConsoleReporter {
    std::map<std::string, double> times; // name -> real ns per iteration
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration) times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    void Ratio(const char* what, const char* a, const char* b, const char* goal) {
        if (times.count(a) && times.count(b) && times[b] > 0)
            printf("%-48s %8.2f   (goal %s)\n", what, times[a] / times[b], goal);
    }
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printf("\n");
    reporter.Ratio("full-screen BitBlt / memcpy of the same bytes", "BitBltFullScreen", "MemcpyFullScreen", "<= 2");
    reporter.Ratio("measuring a line, uncached / cached", "MeasureLineUncached", "MeasureLineCached", ">= 20");
    benchmark::Shutdown();
    return 0;
}
