// Test support for the Today item (see today_support.h), and the test program's
// main(): it makes the simulated device first and restarts itself on it, so that
// the platform sees that device from its very first call.
#include "today_support.h"
#include "shared/records.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <ftw.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

// ---- Small helpers --------------------------------------------------------------
std::string MakeTempDir(const char* tag) {
    // An empty TMPDIR counts as unset. With neither set and the tag "today-device", the pattern is
    // P_tmpdir followed by "/today-device-XXXXXX".
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] != 0 ? base : P_tmpdir) + "/" + tag + "-XXXXXX";
    // mkdtemp writes the chosen name over the six X's, so it needs a writable copy that ends in a
    // null.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    // An empty string is the failure result. main() tests for it, and RemoveTree ignores it.
    if (mkdtemp(buffer.data()) == nullptr) return std::string();
    return std::string(buffer.data());
}

// FTW_DEPTH visits a folder after its contents, so remove() finds it already empty. FTW_PHYS keeps
// the walk from following links: the links in an installation are removed and the built plug-in
// they point to stays. A failed remove() returns non-zero, which ends the walk.
void RemoveTree(const std::string& dir) {
    if (dir.empty()) return;
    nftw(
        dir.c_str(), [](const char* path, const struct stat*, int, struct FTW*) { return remove(path); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

// Widens char by char without decoding, so the text and the paths passed here must be plain ASCII.
std::u16string U16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Gives -1 when the shell did not end by a normal exit, for example when a signal killed it, so
// that no real exit status (0 to 255) is mistaken for it.
int RunCommand(const std::string& command) {
    int status = system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The command's exit status is dropped: a pipe that cannot be opened and a command that prints
// nothing both give an empty string.
std::string RunAndRead(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char chunk[512];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0) out.append(chunk, n);
    pclose(pipe);
    return out;
}

std::string Devicectl() { return std::string(KELVO_TEST_BIN_DIR) + "/devicectl"; }

// Polls every 20 ms on the steady clock, which changes to the wall clock do not move.
bool WaitFor(bool (*condition)(const void*), const void* arg, int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (condition(arg)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last look after the deadline: it catches a condition that came true during the final
    // sleep, and gives a timeout of 0 one check.
    return condition(arg);
}

// ---- Process-wide device -------------------------------------------------------
const std::string& TestDevice() {
    // Read once, at the first call, and kept. In the restarted program main() has already put the
    // variable in the environment; without it the string is empty.
    static std::string dir = getenv("TODAY_TEST_DEVICE") != nullptr ? getenv("TODAY_TEST_DEVICE") : "";
    return dir;
}

// Runs in two processes. The first finds no TODAY_TEST_DEVICE, makes the device, starts this same
// program as a child and waits; the child finds the variable and runs the tests. The parent
// outlives the tests, so the device folder is removed even when they crash.
int main(int argc, char** argv) {
    if (getenv("TODAY_TEST_DEVICE") == nullptr) {
        std::string dir = MakeTempDir("today-device");
        if (dir.empty()) return 2;
        std::string dc = Devicectl();
        // The size here has to agree with TEST_SCREEN_WIDTH and TEST_SCREEN_HEIGHT, and the day in
        // the clock command with TEST_DAY_OF_MONTH.
        if (RunCommand(dc + " init " + dir + " --screen 240x320@96") != 0 ||
            RunCommand(dc + " clock " + dir + " set \"2026-03-15 10:00:00\"") != 0) {
            fprintf(stderr, "cannot make the simulated device\n");
            RemoveTree(dir);
            return 2;
        }
        // Set before the fork so that the child inherits it. Its presence is also what stops the
        // restarted program from making a device and restarting once more.
        setenv("TODAY_TEST_DEVICE", dir.c_str(), 1);
        setenv("SIM_DEVICE", dir.c_str(), 1);
        pid_t child = fork();
        if (child == 0) {
            // The same argv is handed on, so GoogleTest's options reach the child. execv returns
            // only on failure; _exit then leaves without running the exit handlers copied from the
            // parent.
            execv("/proc/self/exe", argv);
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        RemoveTree(dir);
        // A child killed by a signal has no exit status, so it is reported as 1 and a crash still
        // fails the run.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// ---- Installations ----------------------------------------------------------------
std::string MakeInstall(bool withViewer) {
    // The folder holds only links, so each installation is cheap to make, and files written beside
    // the links stay apart from those of other installations.
    std::string dir = MakeTempDir("today-install");
    std::string plugin = std::string(KELVO_TEST_BIN_DIR) + "/kelvoplugin_ppc.so";
    if (symlink(plugin.c_str(), (dir + "/kelvoplugin_ppc.so").c_str()) != 0) return std::string();
    if (withViewer && symlink(TODAY_FAKE_VIEWER, (dir + "/kelvo").c_str()) != 0) return std::string();
    return dir;
}

std::string ViewerRunLog(const std::string& install) {
    // If the viewer has never started there is no file; the unopened stream then reads as empty,
    // and ViewerRuns gives 0.
    std::ifstream in(install + "/viewer-runs");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int ViewerRuns(const std::string& install) {
    int lines = 0;
    // Counts line ends, not lines: "a\nb" gives 1, so a record counts once its newline is written.
    for (char c : ViewerRunLog(install)) lines += c == '\n';
    return lines;
}

void WriteTraffic(const std::string& install, const DWORD daily[31]) {
    TrafficRecord traffic;
    InitTrafficRecord(&traffic);
    // Clears whatever date InitTrafficRecord left, so the file's contents do not depend on it.
    memset(&traffic.nextBillingDate, 0, sizeof(traffic.nextBillingDate));
    for (int d = 0; d < 31; d++) traffic.dailyBytes[d] = daily[d];
    std::u16string path = U16(install + "/traffic.dat");
    // A failed ASSERT returns from this helper only; the calling test records the failure but goes
    // on.
    ASSERT_TRUE(WriteTrafficFile(path.c_str(), &traffic, 1));
}

void WriteTrafficExact(const std::string& install, const ULONG64 daily[31]) {
    TrafficRecord traffic;
    InitTrafficRecord(&traffic);
    memset(&traffic.nextBillingDate, 0, sizeof(traffic.nextBillingDate));
    TrafficTail tail;
    // The tail is derived from the head first, and the 64-bit totals are put in afterwards; in the
    // other order the derived values could replace them.
    TrafficTailFromHead(&traffic, &tail);
    for (int d = 0; d < 31; d++) tail.dailyBytes[d] = daily[d];
    std::u16string path = U16(install + "/traffic.dat");
    ASSERT_TRUE(WriteTrafficFileWithTail(path.c_str(), &traffic, &tail, 1));
}

void WriteOptions(const std::string& install, DWORD monthlyInclusiveMB) {
    OptionsRecord options;
    InitOptionsRecord(&options);
    options.billingDay = 1;
    options.monthlyInclusiveMB = monthlyInclusiveMB;
    std::u16string path = U16(install + "/options");
    // The record is written through the handle this returns, so the lock must be held first. If it
    // cannot be had, the ASSERT leaves with nothing to release.
    HANDLE lock = AcquireOptionsLock(path.c_str(), OPTIONS_LOCK_WRITE, 1);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    // EXPECT rather than ASSERT: a failed write must still reach the release below.
    EXPECT_TRUE(WriteOptionsThroughLock(lock, &options));
    ReleaseOptionsLock(lock);
}

// ---- The stand-in Today screen --------------------------------------------------------
TestScreen g_screen;

namespace {

// These three belong together: CreateTestScreen fills them, TestScreenProc copies from the DC, and
// DestroyTestScreen frees them. g_patternOld is the bitmap the DC came with, kept to be put back
// before the deletion.
HDC g_patternDC = NULL;
HBITMAP g_patternBitmap = NULL;
HGDIOBJ g_patternOld = NULL;

LRESULT CALLBACK TestScreenProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    // Claims the background as erased, since WM_PAINT covers the whole invalid area with the
    // pattern.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        const RECT& r = ps.rcPaint;
        BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, g_patternDC, r.left, r.top, SRCCOPY);
        EndPaint(window, &ps);
        return 0;
    }
    case TODAYM_GETCOLOR:
        g_screen.colourAsks++;
        // An index other than TODAYCOLOR_TEXT gets magenta instead of textColour, though the
        // request is counted all the same.
        return wParam == TODAYCOLOR_TEXT ? g_screen.textColour : RGB(255, 0, 255);
    case TODAYM_DRAWWATERMARK: {
        g_screen.watermarkAsks++;
        const TODAYDRAWWATERMARKINFO* info = (const TODAYDRAWWATERMARKINFO*)lParam;
        POINT origin = {0, 0};
        // Finds where the asking window lies on this screen, so that its background continues the
        // pattern around it. An item at (0, 23) asking for {0, 0, 240, 20} gets pattern rows 23 to
        // 42.
        MapWindowPoints(info->hwnd, window, &origin, 1);
        const RECT& r = info->rc;
        BitBlt(info->hdc, r.left, r.top, r.right - r.left, r.bottom - r.top, g_patternDC, origin.x + r.left,
               origin.y + r.top, SRCCOPY);
        return TRUE;
    }
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace

uint32_t WatermarkPixel(int x, int y) {
    // At (10, 20) red is 70 and green 220, giving 0x0046dc5a. Both products wrap at 256, but as 7
    // and 11 are odd a value comes back only after 256 steps: all 240 columns differ, while row
    // 256 looks like row 0.
    return ((uint32_t)((x * 7) & 0xff) << 16) | ((uint32_t)((y * 11) & 0xff) << 8) | 0x5a;
}

uint32_t Rgb(COLORREF colour) {
    // A COLORREF keeps red in its low byte, the reverse of a 32-bit bitmap pixel: RGB(255, 0, 0)
    // is 0x000000ff and becomes 0x00ff0000.
    return ((uint32_t)GetRValue(colour) << 16) | ((uint32_t)GetGValue(colour) << 8) | GetBValue(colour);
}

namespace {

// A 32-bit top-down bitmap of w x h whose pixels lie at *bits.
HBITMAP NewDibSection(HDC dc, int w, int h, void** bits) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    // The negative height puts row 0 first, and 32-bit rows have no padding, so pixel (x, y) is at
    // index y * w + x, as the callers count on.
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    *bits = nullptr;
    return CreateDIBSection(dc, &info, DIB_RGB_COLORS, bits, NULL, 0);
}

} // namespace

HWND CreateTestScreen() {
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = TestScreenProc;
        wc.hInstance = GetModuleHandleW(NULL);
        wc.lpszClassName = u"TestTodayScreen";
        // The class lasts as long as the process and a second registration would fail, so later
        // screens reuse it. A failed attempt leaves the flag false, to be tried again.
        registered = RegisterClassW(&wc) != 0;
    }
    HDC screen = GetDC(NULL);
    void* bits = nullptr;
    g_patternBitmap = NewDibSection(screen, TEST_SCREEN_WIDTH, TEST_SCREEN_HEIGHT, &bits);
    g_patternDC = CreateCompatibleDC(screen);
    ReleaseDC(NULL, screen);
    uint32_t* pixels = (uint32_t*)bits;
    for (int y = 0; y < TEST_SCREEN_HEIGHT; y++) {
        for (int x = 0; x < TEST_SCREEN_WIDTH; x++) pixels[y * TEST_SCREEN_WIDTH + x] = WatermarkPixel(x, y);
    }
    // The pattern must be in the DC before the window exists, because the window's first WM_PAINT
    // already copies from it.
    g_patternOld = SelectObject(g_patternDC, g_patternBitmap);

    // Starts both request counters at zero for each new screen.
    g_screen = TestScreen{};
    g_screen.textColour = RGB(0, 0, 0);
    g_screen.window = CreateWindowExW(0, u"TestTodayScreen", u"Today", WS_POPUP | WS_VISIBLE, 0, 0, TEST_SCREEN_WIDTH,
                                      TEST_SCREEN_HEIGHT, NULL, NULL, GetModuleHandleW(NULL), NULL);
    // Has WM_PAINT handled now, so the pattern is painted before the caller goes on.
    UpdateWindow(g_screen.window);
    return g_screen.window;
}

void DestroyTestScreen() {
    // The window goes first, as its procedure draws from g_patternDC. The checks and resets to
    // NULL allow a second call.
    if (g_screen.window != NULL) DestroyWindow(g_screen.window);
    g_screen.window = NULL;
    if (g_patternDC != NULL) {
        // A bitmap cannot be deleted while it is selected into a DC, so the original one goes back
        // first.
        SelectObject(g_patternDC, g_patternOld);
        DeleteDC(g_patternDC);
        DeleteObject(g_patternBitmap);
    }
    g_patternDC = NULL;
    g_patternBitmap = NULL;
}

// ---- The plug-in ---------------------------------------------------------------------------
HMODULE LoadPlugin(const std::string& install) {
    std::u16string path = U16(install + "/kelvoplugin_ppc.dll");
    return LoadLibraryW(path.c_str());
}

PFNTODAYINITIALIZEITEM PluginEntry(HMODULE module) {
    return (PFNTODAYINITIALIZEITEM)(void*)GetProcAddressW(module, MAKEINTRESOURCEW(TODAY_ORDINAL_INITIALIZEITEM));
}

const PlatModuleExports* PluginExports(const std::string& install) {
    // RTLD_NOLOAD only finds a module that is already in the process: before LoadPlugin has loaded
    // this installation's plug-in, the result is nullptr.
    void* handle = dlopen((install + "/kelvoplugin_ppc.so").c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) return nullptr;
    const PlatModuleExports* table = (const PlatModuleExports*)dlsym(handle, PLAT_MODULE_EXPORTS_SYMBOL);
    dlclose(handle); // only the reference NOLOAD took; the module stays loaded
    return table;
}

// ---- Watching the data files -----------------------------------------------------------
FileWatch StartFileWatch(const std::string& dir) {
    FileWatch watch;
    // Non-blocking, so that TakeFileAccess stops at an empty queue instead of waiting for the next
    // event.
    watch.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch.fd >= 0) inotify_add_watch(watch.fd, dir.c_str(), IN_OPEN | IN_ACCESS);
    return watch;
}

// Empties the queue, so each call reports only what came after the one before. An fd of -1 makes
// read fail at once and gives zero counts.
FileAccess TakeFileAccess(FileWatch* watch) {
    FileAccess access = {0, 0};
    alignas(struct inotify_event) char buffer[8192];
    for (;;) {
        ssize_t n = read(watch->fd, buffer, sizeof(buffer));
        if (n <= 0) break;
        for (ssize_t pos = 0; pos < n;) {
            const struct inotify_event* event = (const struct inotify_event*)(buffer + pos);
            std::string name = event->len > 0 ? std::string(event->name) : std::string();
            if (name == "options" || name == "traffic.dat") {
                if (event->mask & IN_OPEN) access.opens++;
                // inotify merges identical events that follow each other unread, so the counts can
                // be lower than the number of calls made; zero against non-zero is the firm
                // distinction.
                if (event->mask & IN_ACCESS) access.reads++;
            }
            // Events vary in size: len covers the name with its null padding, so this step lands
            // on the next header.
            pos += sizeof(struct inotify_event) + event->len;
        }
    }
    return access;
}

void StopFileWatch(FileWatch* watch) {
    if (watch->fd >= 0) close(watch->fd);
    watch->fd = -1;
}

// ---- Pixels ------------------------------------------------------------------------------------
namespace {

// Makes a w x h bitmap, fills it from the screen, from the draw callback or from both in that
// order, and returns a copy of its pixels. Captures and expected renderings both pass through
// here, so they have the same format and can be compared directly.
std::vector<uint32_t> PixelsOf(bool fromScreen, int x, int y, int w, int h, void (*draw)(HDC, const void*),
                               const void* arg) {
    HDC screen = GetDC(NULL);
    void* bits = nullptr;
    HBITMAP bitmap = NewDibSection(screen, w, h, &bits);
    HDC memory = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(memory, bitmap);
    // Each top-level window keeps pixels of its own, and the screen is put together
    // from them only when the program is idle: read the stand-in screen's own.
    if (fromScreen) {
        HDC source = g_screen.window != NULL ? GetDC(g_screen.window) : GetDC(NULL);
        BitBlt(memory, 0, 0, w, h, source, x, y, SRCCOPY);
        ReleaseDC(g_screen.window, source);
    }
    if (draw != nullptr) draw(memory, arg);
    // Copied out now because the memory at bits belongs to the bitmap and goes with it below.
    std::vector<uint32_t> pixels((const uint32_t*)bits, (const uint32_t*)bits + (size_t)w * h);
    // The top byte carries no colour and may hold anything; clearing it matches the values of
    // WatermarkPixel and Rgb.
    for (uint32_t& p : pixels) p &= 0x00ffffff;
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(NULL, screen);
    return pixels;
}

// Carries RenderLine's arguments through the callback's single pointer. The text is borrowed,
// which is enough as the drawing is over before RenderLine returns.
struct LineJob {
    const WCHAR* text;
    int w;
    int h;
    COLORREF background;
    COLORREF colour;
    int fontHeight; // lfHeight of the item's font at 96 DPI
};

// Takes the stock system font's description and changes height, weight and quality. A negative
// height means character height rather than cell height. The caller deletes the font.
HFONT ItemFont(int height) {
    LOGFONTW lf;
    GetObjectW(GetStockObject(SYSTEM_FONT), sizeof(lf), &lf);
    lf.lfHeight = height;
    lf.lfWeight = FW_NORMAL;
    lf.lfQuality = NONANTIALIASED_QUALITY; // as the item asks for its font
    return CreateFontIndirectW(&lf);
}

void DrawLine(HDC dc, const void* arg) {
    const LineJob* job = (const LineJob*)arg;
    RECT all = {0, 0, job->w, job->h};
    HBRUSH brush = CreateSolidBrush(job->background);
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    HFONT font = ItemFont(job->fontHeight);
    HGDIOBJ old = SelectObject(dc, font);
    // Keeps the text from painting its own background box over the fill.
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, job->colour);
    RECT text = {28, 3, job->w, job->h};
    DrawTextW(dc, job->text, -1, &text, 0);
    SelectObject(dc, old);
    DeleteObject(font);
}

} // namespace

std::vector<uint32_t> CaptureScreen(RECT rect) {
    // Right and bottom are exclusive: {0, 0, 240, 20} gives 240 * 20 = 4800 values.
    return PixelsOf(true, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr);
}

int LineWidth(const WCHAR* text, int fontHeight) {
    HDC dc = CreateCompatibleDC(NULL);
    HFONT font = ItemFont(fontHeight);
    HGDIOBJ old = SelectObject(dc, font);
    int n = 0;
    while (text[n] != 0) n++;
    // Stays zero if the measuring fails, so the width returned is then 0.
    SIZE size = {0, 0};
    GetTextExtentPoint32W(dc, text, n, &size);
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
    return size.cx;
}

std::vector<uint32_t> RenderLine(const WCHAR* text, int w, int h, COLORREF background, COLORREF colour,
                                 int fontHeight) {
    LineJob job = {text, w, h, background, colour, fontHeight};
    return PixelsOf(false, 0, 0, w, h, DrawLine, &job);
}
