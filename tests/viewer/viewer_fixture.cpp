// The in-process viewer of the viewer tests: device, window and data files, and the
// comparisons of the off-screen image with reference drawings.
#include "viewer/viewer_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/wait.h>

#ifndef VIEWER_TEST_SCREEN
// Must be a string literal, because SetUpTestSuite joins it to the text of the devicectl command.
// A build that defines it beforehand runs the same tests on another screen.
#define VIEWER_TEST_SCREEN "240x320@96"
#endif

namespace {

std::string baseDir;
std::string deviceDir;
// Stays empty when MakeDirs fails, which is how SetUpTestSuite learns of it.
std::string dataDir;
// GoogleTest calls SetUpTestSuite once for each suite; this flag lets the later ones share the
// first one's device and window.
bool suiteReady = false;

const COLORREF MARK = RGB(255, 0, 255);

// Copies byte by byte without decoding, so ASCII text is what comes through unchanged. Longer
// strings are cut to units - 1 and the result is terminated. The unsigned char step stops a byte
// such as 0xE9 from becoming 0xFFE9.
void Widen(const std::string& s, WCHAR* out, int units) {
    int n = 0;
    for (; n < units - 1 && n < (int)s.size(); n++) {
        out[n] = (WCHAR)(unsigned char)s[n];
    }
    out[n] = 0;
}

// Unlike with Widen, a text that fills the field leaves no terminator. Clearing first gives the
// unused units a fixed value in the files.
void SetField(WCHAR* field, int units, const char* text) {
    memset(field, 0, units * sizeof(WCHAR));
    for (int i = 0; i < units && text[i] != 0; i++) {
        field[i] = (WCHAR)(unsigned char)text[i];
    }
}

// The error_code overload reports failure without throwing, as an exception leaving an exit
// handler would end the process.
void RemoveBaseDir() {
    std::error_code ignored;
    std::filesystem::remove_all(baseDir, ignored);
}

void MakeDirs() {
    // TMPDIR, or the system's own temp folder.
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvo-viewer-XXXXXX").string();
    // mkdtemp replaces the X's in place, hence the writable pointer into pattern.
    char* made = mkdtemp(&pattern[0]);
    if (made == nullptr) {
        return;
    }
    baseDir = made;
    // Registered at run time, after the static strings were constructed, so the handler runs
    // before baseDir is destroyed.
    atexit(RemoveBaseDir);
    deviceDir = baseDir + "/device";
    dataDir = baseDir + "/data";
    std::string cmd = "mkdir -p '" + dataDir + "'";
    if (std::system(cmd.c_str()) != 0) {
        dataDir.clear();
    }
}

} // namespace

// system returns a wait status, not an exit code; a command ended by a signal gives -1. The shell
// splits args, so callers quote their paths.
int RunTool(const std::string& program, const std::string& args) {
    std::string cmd = std::string(KELVO_TEST_BIN_DIR) + "/" + program + " " + args + " >/dev/null";
    int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

const std::string& TestDeviceDir() { return deviceDir; }
const std::string& TestDataDir() { return dataDir; }

void SetDeviceClock(const char* localTime) {
    ASSERT_EQ(RunTool("devicectl", "clock '" + deviceDir + "' set '" + localTime + "'"), 0);
}

// Truncation matters when a traffic record without a tail replaces a longer file that had one.
void WriteBytes(const std::string& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write((const char*)data, (std::streamsize)size);
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string OptionsFilePath() { return dataDir + "/options"; }
std::string TrafficFilePath() { return dataDir + "/traffic.dat"; }
void WriteOptionsFile(const OptionsRecord& options) { WriteBytes(OptionsFilePath(), &options, sizeof(options)); }
void WriteTrafficFileRaw(const TrafficRecord& traffic) { WriteBytes(TrafficFilePath(), &traffic, sizeof(traffic)); }

// Slot numbers index the array directly and must lie within it. Zeroing the whole struct covers
// padding too, since it goes to the file as raw bytes.
OptionsRecord MakeOptions(std::initializer_list<std::pair<int, const char*>> names, DWORD billingDay,
                          DWORD allowanceMB) {
    OptionsRecord options;
    memset(&options, 0, sizeof(options));
    for (const auto& n : names) {
        SetField(options.connectionNames[n.first], CONNECTION_NAME_UNITS, n.second);
    }
    options.billingDay = billingDay;
    options.monthlyInclusiveMB = allowanceMB;
    return options;
}

TrafficRecord MakeTraffic() {
    TrafficRecord traffic;
    memset(&traffic, 0, sizeof(traffic));
    for (int i = 0; i < MAX_MONITORED_CONNECTIONS; i++) {
        traffic.connectionState[i] = CS_NOT_CONNECTED;
    }
    traffic.nextBillingDate.wYear = 2026;
    traffic.nextBillingDate.wMonth = 2;
    traffic.nextBillingDate.wDay = 5;
    return traffic;
}

// Stores the address whatever the state, so a test can pair an address with a slot that is not
// connected.
void SetSlot(TrafficRecord& traffic, int slot, DWORD state, const char* ip) {
    traffic.connectionState[slot] = state;
    SetField(traffic.connectionIp[slot], CONNECTION_IP_UNITS, ip);
}

// A failed assertion returns with suiteReady still false, and SetUp then fails each test instead
// of letting it run on a missing window.
void ViewerTest::SetUpTestSuite() {
    if (suiteReady) {
        return;
    }
    MakeDirs();
    ASSERT_FALSE(dataDir.empty());
    ASSERT_EQ(RunTool("devicectl", "init '" + deviceDir + "' --screen " VIEWER_TEST_SCREEN), 0);
    setenv("SIM_DEVICE", deviceDir.c_str(), 1);
    SetDeviceClock("2026-01-31 12:00:00");

    ASSERT_TRUE(CreateMainWindow(GetModuleHandleW(nullptr)));
    Widen(OptionsFilePath(), viewerState.optionsPath, DATA_PATH_UNITS);
    Widen(TrafficFilePath(), viewerState.trafficPath, DATA_PATH_UNITS);
    // Options without names are written first, so that the load below has a file to read.
    OptionsRecord none = MakeOptions({});
    WriteOptionsFile(none);
    ASSERT_TRUE(LoadViewerSettingsFromPaths());
    ShowWindow(viewerState.mainWindow, SW_SHOW);
    UpdateWindow(viewerState.mainWindow);
    suiteReady = true;
}

void ViewerTest::SetUp() {
    ASSERT_TRUE(suiteReady) << "the viewer could not be set up on the simulated device";
    // Undoes what an earlier test may have replaced, here and with the clock, since the viewer
    // lives on across tests.
    viewerMessageBox = MessageBoxW;
    SetDeviceClock("2026-01-31 12:00:00");
}

void ViewerTest::TakeAndPaint(const OptionsRecord& options, const TrafficRecord& traffic, const TrafficTail& tail) {
    viewerState.options = options;
    viewerState.traffic = traffic;
    viewerState.tail = tail;
    // Layout comes after the options are set and before the paint. The stale flag makes the paint
    // rebuild the image instead of copying the old one.
    LayoutMainWindow(true);
    viewerState.imageStale = true;
    Repaint();
}

void ViewerTest::Show(const OptionsRecord& options, const TrafficRecord& traffic) {
    TrafficTail tail;
    TrafficTailFromHead(&traffic, &tail);
    WriteOptionsFile(options);
    WriteTrafficFileRaw(traffic);
    TakeAndPaint(options, traffic, tail);
}

void ViewerTest::ShowExact(const OptionsRecord& options, const TrafficTail& totals) {
    TrafficRecord traffic = MakeTraffic();
    TrafficTail tail = totals;
    WriteOptionsFile(options);
    // The call takes both records by pointer, so the paint below uses them as it leaves them, not
    // the caller's totals.
    ASSERT_TRUE(WriteTrafficFileWithTail(viewerState.trafficPath, &traffic, &tail, 1));
    TakeAndPaint(options, traffic, tail);
}

void ViewerTest::Repaint() {
    InvalidateRect(viewerState.mainWindow, nullptr, TRUE);
    // UpdateWindow sends WM_PAINT directly, so pixels can be read as soon as this returns.
    UpdateWindow(viewerState.mainWindow);
}

void ViewerTest::PumpMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

int ViewerTest::ImageDiffersFromText(RECT r, const char16_t* text, int height, int weight, UINT format) {
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    HDC ref = CreateCompatibleDC(viewerState.offscreenDC);
    // Made from the image's DC, since a new memory DC holds a monochrome bitmap. The extra row and
    // column are not compared.
    HBITMAP bitmap = CreateCompatibleBitmap(viewerState.offscreenDC, w + 1, h + 1);
    HGDIOBJ old = SelectObject(ref, bitmap);
    RECT all = {0, 0, w + 1, h + 1};
    FillRect(ref, &all, (HBRUSH)GetStockObject(WHITE_BRUSH));
    SetBkMode(ref, TRANSPARENT);
    RECT local = {0, 0, w, h};
    DrawTextInFont(ref, text, local, height, weight, RGB(0, 0, 0), format, viewerState.dpiY);

    int ink = 0;
    int differ = 0;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            COLORREF want = GetPixel(ref, x, y);
            if (want != RGB(255, 255, 255)) {
                ink++;
            }
            if (GetPixel(viewerState.offscreenDC, r.left + x, r.top + y) != want) {
                differ++;
            }
        }
    }
    // A bitmap still selected into a DC cannot be deleted.
    SelectObject(ref, old);
    DeleteObject(bitmap);
    DeleteDC(ref);
    return ink == 0 ? -1 : differ;
}

int ViewerTest::ImageDiffersFromIcon(POINT at, int iconId) {
    const int w = Sx(16);
    const int h = Sy(16);
    HDC ref = CreateCompatibleDC(viewerState.offscreenDC);
    HBITMAP bitmap = CreateCompatibleBitmap(viewerState.offscreenDC, w, h);
    HGDIOBJ old = SelectObject(ref, bitmap);
    RECT all = {0, 0, w, h};
    FillRect(ref, &all, (HBRUSH)GetStockObject(WHITE_BRUSH));
    HICON icon = LoadIconW(viewerState.instance, MAKEINTRESOURCEW(iconId));
    EXPECT_NE(icon, nullptr);
    DrawIconEx(ref, 0, 0, icon, w, h, 0, nullptr, DI_NORMAL);
    DestroyIcon(icon);
    int differ = 0;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            if (GetPixel(viewerState.offscreenDC, at.x + x, at.y + y) != GetPixel(ref, x, y)) {
                differ++;
            }
        }
    }
    SelectObject(ref, old);
    DeleteObject(bitmap);
    DeleteDC(ref);
    return differ;
}

COLORREF ViewerTest::ImagePixel(int x, int y) { return GetPixel(viewerState.offscreenDC, x, y); }

COLORREF ViewerTest::ScreenPixel(int x, int y) {
    HDC dc = GetDC(viewerState.mainWindow);
    COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(viewerState.mainWindow, dc);
    return c;
}

void ViewerTest::MarkImage(int x, int y) {
    for (int dy = 0; dy < 2; dy++) {
        for (int dx = 0; dx < 2; dx++) {
            SetPixel(viewerState.offscreenDC, x + dx, y + dy, MARK);
        }
    }
}

bool ViewerTest::ImageMarked(int x, int y) {
    for (int dy = 0; dy < 2; dy++) {
        for (int dx = 0; dx < 2; dx++) {
            if (GetPixel(viewerState.offscreenDC, x + dx, y + dy) != MARK) {
                return false;
            }
        }
    }
    return true;
}
