// The Today screen's background picture, made at the start of the host and after each
// rotation, beside one fill of a bitmap of the same size: the cost of the picture in
// screen fills. Both run in one process on a simulated device of their own.
#include "today/today_host.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

HostState g_host;

int HostScale(int value, int dpi) { return (value * dpi + 48) / 96; }

namespace {

struct Screen {
    int width, height, dpi;
};
const Screen SCREENS[] = {{1080, 1920, 480}, {480, 640, 192}, {240, 320, 96}};

void SetScreen(const Screen& s) {
    g_host.width = s.width;
    g_host.height = s.height;
    g_host.dpiX = g_host.dpiY = s.dpi;
}

void BM_BuildBackground(benchmark::State& state) {
    SetScreen(SCREENS[state.range(0)]);
    for (auto _ : state) BuildBackground();
    ReleaseBackground();
    state.SetLabel(std::to_string(g_host.width) + "x" + std::to_string(g_host.height));
}

// One white fill of a bitmap of the picture's size.
void BM_FillOfTheSameSize(benchmark::State& state) {
    SetScreen(SCREENS[state.range(0)]);
    HDC screen = GetDC(NULL);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, g_host.width, g_host.height);
    HDC dc = CreateCompatibleDC(screen);
    ReleaseDC(NULL, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all = {0, 0, g_host.width, g_host.height};
    HBRUSH white = (HBRUSH)GetStockObject(WHITE_BRUSH);
    for (auto _ : state) FillRect(dc, &all, white);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
    state.SetLabel(std::to_string(g_host.width) + "x" + std::to_string(g_host.height));
}

BENCHMARK(BM_BuildBackground)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillOfTheSameSize)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

std::string deviceDir;

void RemoveDevice() {
    std::error_code ignored;
    std::filesystem::remove_all(deviceDir, ignored);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::string base = (std::filesystem::temp_directory_path() / "kelvo-background-XXXXXX").string();
    if (mkdtemp(&base[0]) == nullptr) return 1;
    deviceDir = base;
    atexit(RemoveDevice);
    std::string cmd =
        std::string(KELVO_BIN_DIR) + "/devicectl init '" + base + "/device' --screen 1080x1920@480 >/dev/null";
    if (std::system(cmd.c_str()) != 0) {
        fprintf(stderr, "devicectl init failed\n");
        return 1;
    }
    setenv("SIM_DEVICE", (base + "/device").c_str(), 1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
