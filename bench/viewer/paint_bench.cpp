// Painting costs of the viewer's main window on a headless simulated device: a
// repaint without a stale image (alone, as the program runs it with the idle turn
// after it, and with the screen composed as a desktop display or a screenshot
// needs it), one plain screen copy of the same size to set it against, and a full
// rebuild of the off-screen image.
#include "viewer/viewer.h"
#include "gui/user_private.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string baseDir;

void RemoveBaseDir() {
    std::error_code ignored;
    std::filesystem::remove_all(baseDir, ignored);
}

void Widen(const std::string& s, WCHAR* out) {
    size_t n = 0;
    for (; n < s.size() && n < DATA_PATH_UNITS - 1; n++) {
        out[n] = (WCHAR)(unsigned char)s[n];
    }
    out[n] = 0;
}

bool SetUpViewer(const char* screen) {
    // TMPDIR, or the system's own temp folder.
    std::string base = (std::filesystem::temp_directory_path() / "kelvo-paint-XXXXXX").string();
    if (mkdtemp(&base[0]) == nullptr) {
        return false;
    }
    baseDir = base;
    atexit(RemoveBaseDir);
    const std::string device = base + "/device";
    std::string cmd =
        std::string(KELVO_BENCH_BIN_DIR) + "/devicectl init '" + device + "' --screen " + screen + " >/dev/null";
    if (std::system(cmd.c_str()) != 0) {
        return false;
    }
    setenv("SIM_DEVICE", device.c_str(), 1);

    OptionsRecord o;
    memset(&o, 0, sizeof(o));
    for (int i = 0; i < MAX_MONITORED_CONNECTIONS; i++) {
        o.connectionNames[i][0] = (WCHAR)(u'A' + i);
    }
    o.billingDay = 1;
    o.monthlyInclusiveMB = 500;
    std::ofstream(base + "/options", std::ios::binary).write((const char*)&o, sizeof(o));
    TrafficRecord t;
    memset(&t, 0, sizeof(t));
    for (int i = 0; i < MAX_MONITORED_CONNECTIONS; i++) {
        t.connectionState[i] = i % 2 == 0 ? CS_CONNECTED : CS_NOT_CONNECTED;
        t.connectionIp[i][0] = u'1';
    }
    for (int d = 0; d < 31; d++) {
        t.dailyBytes[d] = 1000000u * (DWORD)d;
    }
    t.nextBillingDate = {2026, 4, 0, 1, 0, 0, 0, 0};
    std::ofstream(base + "/traffic.dat", std::ios::binary).write((const char*)&t, sizeof(t));

    if (!CreateMainWindow(GetModuleHandleW(nullptr))) {
        return false;
    }
    Widen(base + "/options", viewerState.optionsPath);
    Widen(base + "/traffic.dat", viewerState.trafficPath);
    if (!LoadViewerSettingsFromPaths()) {
        return false;
    }
    SendMessageW(viewerState.mainWindow, WM_TIMER, 0, 0);
    ShowWindow(viewerState.mainWindow, SW_SHOW);
    UpdateWindow(viewerState.mainWindow);
    return true;
}

void BM_RepaintWithoutStaleImage(benchmark::State& state) {
    for (auto _ : state) {
        InvalidateRect(viewerState.mainWindow, nullptr, TRUE);
        UpdateWindow(viewerState.mainWindow);
    }
    if (viewerState.imageStale) {
        state.SkipWithError("the image was stale");
    }
}

// The repaint the refresh timer asks for, then the loop's turns until it is idle.
void BM_RepaintAsRun(benchmark::State& state) {
    MSG msg;
    for (auto _ : state) {
        InvalidateRect(viewerState.mainWindow, nullptr, TRUE);
        UpdateWindow(viewerState.mainWindow);
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&msg);
        }
    }
}

// The same, and the screen composed from the windows, the title strip and the bar.
void BM_RepaintAndCompose(benchmark::State& state) {
    MSG msg;
    for (auto _ : state) {
        InvalidateRect(viewerState.mainWindow, nullptr, TRUE);
        UpdateWindow(viewerState.mainWindow);
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&msg);
        }
        UserUpdateScreen();
    }
}

// One block copy of the whole screen's size (the compose's unit).
void BM_FullScreenCopy(benchmark::State& state) {
    HDC screen = GetDC(nullptr);
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP source = CreateCompatibleBitmap(screen, w, h);
    HBITMAP target = CreateCompatibleBitmap(screen, w, h);
    HDC targetDc = CreateCompatibleDC(screen);
    HGDIOBJ oldSource = SelectObject(memory, source);
    HGDIOBJ oldTarget = SelectObject(targetDc, target);
    for (auto _ : state) {
        BitBlt(targetDc, 0, 0, w, h, memory, 0, 0, SRCCOPY);
    }
    SelectObject(memory, oldSource);
    SelectObject(targetDc, oldTarget);
    DeleteObject(source);
    DeleteObject(target);
    DeleteDC(memory);
    DeleteDC(targetDc);
    ReleaseDC(nullptr, screen);
}

// One block copy of the client area's size from a memory context to the window.
void BM_ScreenCopy(benchmark::State& state) {
    RECT client;
    GetClientRect(viewerState.mainWindow, &client);
    const int w = client.right - client.left + 1;
    const int h = client.bottom - client.top + 1;
    HDC window = GetDC(viewerState.mainWindow);
    HDC memory = CreateCompatibleDC(window);
    HBITMAP bitmap = CreateCompatibleBitmap(window, w, h);
    HGDIOBJ old = SelectObject(memory, bitmap);
    for (auto _ : state) {
        BitBlt(window, 0, 0, w, h, memory, 0, 0, SRCCOPY);
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(viewerState.mainWindow, window);
}

void BM_FullRebuild(benchmark::State& state) {
    for (auto _ : state) {
        viewerState.imageStale = true;
        InvalidateRect(viewerState.mainWindow, nullptr, TRUE);
        UpdateWindow(viewerState.mainWindow);
    }
}

BENCHMARK(BM_RepaintWithoutStaleImage);
BENCHMARK(BM_RepaintAsRun);
BENCHMARK(BM_RepaintAndCompose);
BENCHMARK(BM_ScreenCopy);
BENCHMARK(BM_FullScreenCopy);
BENCHMARK(BM_FullRebuild);

} // namespace

int main(int argc, char** argv) {
    const char* screen = getenv("KELVO_BENCH_SCREEN");
    benchmark::Initialize(&argc, argv);
    if (!SetUpViewer(screen != nullptr ? screen : "480x640@192")) {
        fprintf(stderr, "could not set up the viewer on a simulated device\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
