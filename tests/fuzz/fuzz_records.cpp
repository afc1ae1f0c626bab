// The data files as anyone could leave them: the input is split into an options
// file and a traffic file (head and tail), which the monitor then polls (read,
// accounting from the tail's readings, write) and the viewer reads, lays out and
// draws, with its byte-count texts and the period's exact total.
#include "fuzz_support.h"
#include "monitor/monitor.h"
#include "shared/text.h"
#include "viewer/viewer.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {
std::string optionsPath, trafficPath;
std::u16string directory;

void NoSleep(DWORD) {}

void WriteWhole(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) abort();
    if (size) fwrite(data, 1, size, f);
    fclose(f);
}

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string folder = FuzzFolder("kelvo-fuzz-records");
    std::string device = FuzzDevice(folder);
    // One watched name that is connected and carries traffic, for seeds that name it.
    FuzzDevicectl("phonebook '" + device + "' add GPRS Work");
    FuzzDevicectl("dial '" + device + "' GPRS --ip 10.0.0.2");
    FuzzDevicectl("traffic '" + device + "' GPRS 123456");
    std::string install = folder + "/install/";
    mkdir(install.c_str(), 0700);
    optionsPath = install + "options";
    trafficPath = install + "traffic.dat";
    directory = Wide(install);
    sharedSleep = NoSleep;

    ViewerState& v = viewerState;
    v.instance = GetModuleHandleW(nullptr);
    v.dpiX = v.dpiY = 96;
    memcpy(v.optionsPath, Wide(optionsPath).c_str(), (optionsPath.size() + 1) * sizeof(WCHAR));
    memcpy(v.trafficPath, Wide(trafficPath).c_str(), (trafficPath.size() + 1) * sizeof(WCHAR));
    v.offscreenDC = CreateCompatibleDC(nullptr);
    v.offscreenBitmap = CreateCompatibleBitmap(v.offscreenDC, 1, 1);
    v.initialBitmap = (HBITMAP)SelectObject(v.offscreenDC, v.offscreenBitmap);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first two bytes say where the options file ends.
    if (size < 2) return 0;
    size_t split = ((size_t)data[0] | (size_t)data[1] << 8) % (size - 1);
    data += 2;
    size -= 2;
    WriteWhole(optionsPath, data, split);
    WriteWhole(trafficPath, data + split, size - split);

    // The monitor, as at a start on an installation that was started before.
    InitMonitorIn(directory.c_str());
    PollOnce();
    PollOnce();

    // The viewer over what is there now, and over the input itself.
    ViewerState& v = viewerState;
    InitOptionsRecord(&v.options);
    InitTrafficRecord(&v.traffic);
    TrafficTailFromHead(&v.traffic, &v.tail);
    ReadOptionsFile(v.optionsPath, &v.options, 1);
    ReadTrafficFileWithTail(v.trafficPath, &v.traffic, &v.tail, 1);
    for (int pass = 0; pass < 2; pass++) {
        ComputeLayout(0, 0, 239, 293);
        HDC screen = GetDC(nullptr);
        RebuildImage(screen);
        ReleaseDC(nullptr, screen);
        WCHAR text[BYTE_COUNT_TEXT_SIZE];
        for (DWORD count : v.traffic.dailyBytes) FormatByteCount(count, text);
        FormatByteCount(v.traffic.lastMonthBytes, text);
        FormatByteCount(v.traffic.lifetimeBytes, text);
        FormatByteCount((DWORD)TrafficMonthTotal(&v.tail), text);
        WriteWhole(trafficPath, data + split, size - split);
        InitTrafficRecord(&v.traffic);
        BOOL trusted = FALSE;
        ReadTrafficFileWithTail(v.trafficPath, &v.traffic, &v.tail, 1, &trusted);
        ReadTrafficFile(v.trafficPath, &v.traffic, 1);
    }
    return 0;
}
