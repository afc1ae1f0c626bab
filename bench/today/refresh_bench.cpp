// The refresh query of the Today item when neither data file changed, against its
// floor: opening both files and taking their last-write times through the
// platform, and the same with plain open/fstat/close. All three run in one process
// on one simulated device, so that their ratios can be quoted.
#include "platform.h"
#include "shared/records.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Empty until SetUpItem fills it, and it stays empty if the directory could not be made. The two
// floor benchmarks build their paths from it, so they depend on the set-up having run first.
std::string g_install; // links to the built plug-in, with both data files
HWND g_item = NULL;
// The same descriptor goes to the item's entry point and then, by address, with each refresh
// query, so it has to live as long as the item does.
TODAYLISTITEM g_desc = {};

// Widens byte by byte, one char to one UTF-16 unit, with no decoding: right for ASCII paths only.
std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// An unset or empty TMPDIR falls back to P_tmpdir. mkdtemp rewrites the six X's in place, hence
// the writable buffer. A path too long for the buffer loses its X's, mkdtemp refuses it, and the
// caller gets an empty string, as with any other failure.
std::string TempDir(const char* tag) {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] != 0 ? base : P_tmpdir) + "/" + tag + "-XXXXXX";
    char buffer[512];
    snprintf(buffer, sizeof(buffer), "%s", pattern.c_str());
    return mkdtemp(buffer) != nullptr ? std::string(buffer) : std::string();
}

void RemoveTree(const std::string& dir) {
    // FTW_DEPTH hands over a directory after its contents, when remove can succeed. FTW_PHYS keeps
    // the walk from following links, so the link to the plug-in goes and the built plug-in stays.
    nftw(
        dir.c_str(), [](const char* path, const struct stat*, int, struct FTW*) { return remove(path); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

bool SetUpItem() {
    g_install = TempDir("today-bench");
    std::string plugin = std::string(KELVO_BIN_DIR) + "/kelvoplugin_ppc.so";
    if (g_install.empty() || symlink(plugin.c_str(), (g_install + "/kelvoplugin_ppc.so").c_str()) != 0) return false;
    TrafficRecord traffic;
    InitTrafficRecord(&traffic);
    traffic.dailyBytes[0] = 123456;
    WriteTrafficFile(U16(g_install + "/traffic.dat").c_str(), &traffic, 1);
    OptionsRecord options;
    InitOptionsRecord(&options);
    options.monthlyInclusiveMB = 100;
    // The lock is given back before the plug-in is loaded, so the item's queries never find it
    // held by this set-up.
    HANDLE lock = AcquireOptionsLock(U16(g_install + "/options").c_str(), OPTIONS_LOCK_WRITE, 1);
    if (lock == INVALID_HANDLE_VALUE) return false;
    WriteOptionsThroughLock(lock, &options);
    ReleaseOptionsLock(lock);

    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(NULL);
    wc.lpszClassName = u"BenchScreen";
    RegisterClassW(&wc);
    HWND screen = CreateWindowExW(0, u"BenchScreen", u"Today", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, NULL, NULL,
                                  GetModuleHandleW(NULL), NULL);
    HMODULE module = LoadLibraryW(U16(g_install + "/kelvoplugin_ppc.dll").c_str());
    if (module == NULL) return false;
    PFNTODAYINITIALIZEITEM entry =
        (PFNTODAYINITIALIZEITEM)(void*)GetProcAddressW(module, MAKEINTRESOURCEW(TODAY_ORDINAL_INITIALIZEITEM));
    if (entry == nullptr) return false;
    g_item = entry(&g_desc, screen);
    if (g_item == NULL) return false;
    // The height, then both files' first times: from here on nothing changes.
    for (int i = 0; i < 3; i++) SendMessageW(g_item, WM_TODAYCUSTOM_QUERYREFRESHCACHE, (WPARAM)&g_desc, 0);
    // Has to follow the queries, since the height comes from the descriptor they were given.
    SetWindowPos(g_item, NULL, 0, 30, 240, (int)g_desc.cyp, SWP_NOZORDER);
    return true;
}

void BM_RefreshQueryNothingChanged(benchmark::State& state) {
    for (auto _ : state) {
        LRESULT r = SendMessageW(g_item, WM_TODAYCUSTOM_QUERYREFRESHCACHE, (WPARAM)&g_desc, 0);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_RefreshQueryNothingChanged);

void BM_PlatformOpenAndTimeOfBothFiles(benchmark::State& state) {
    // Both paths are converted outside the loop, which leaves the conversion out of the measured
    // time.
    std::u16string traffic = U16(g_install + "/traffic.dat");
    std::u16string options = U16(g_install + "/options");
    for (auto _ : state) {
        for (const std::u16string* path : {&traffic, &options}) {
            HANDLE f = CreateFileW(path->c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
            FILETIME t;
            GetFileTime(f, NULL, NULL, &t);
            CloseHandle(f);
            benchmark::DoNotOptimize(t);
        }
    }
}
BENCHMARK(BM_PlatformOpenAndTimeOfBothFiles);

// One iteration covers both files, like one refresh query: open, fstat and close for each, six
// system calls in all.
void BM_PlainOpenAndStatOfBothFiles(benchmark::State& state) {
    std::string traffic = g_install + "/traffic.dat";
    std::string options = g_install + "/options";
    for (auto _ : state) {
        for (const std::string* path : {&traffic, &options}) {
            int fd = open(path->c_str(), O_RDONLY | O_CLOEXEC);
            struct stat info;
            fstat(fd, &info);
            close(fd);
            benchmark::DoNotOptimize(info.st_mtim);
        }
    }
}
BENCHMARK(BM_PlainOpenAndStatOfBothFiles);

} // namespace

// Runs on a simulated device of its own: made here, then the program starts again
// on it so that the platform sees it from its first call.
int main(int argc, char** argv) {
    // The variable marks the second pass: the restarted program inherits it, skips this block and
    // runs the benchmarks with the same arguments.
    if (getenv("TODAY_BENCH_DEVICE") == nullptr) {
        std::string device = TempDir("today-bench-device");
        std::string init = std::string(KELVO_BIN_DIR) + "/devicectl init " + device + " --screen 240x320@96";
        if (device.empty() || system(init.c_str()) != 0) return 2;
        setenv("TODAY_BENCH_DEVICE", device.c_str(), 1);
        setenv("SIM_DEVICE", device.c_str(), 1);
        pid_t child = fork();
        if (child == 0) {
            execv("/proc/self/exe", argv);
            // Reached only when execv fails; _exit skips the exit handlers and stdio buffers
            // copied from the parent.
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        // The device can go only now, because the child uses it until it ends.
        RemoveTree(device);
        // A child ended by a signal has no exit code and counts as 1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    }
    if (!SetUpItem()) {
        fprintf(stderr, "cannot load the plug-in\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RemoveTree(g_install);
    return 0;
}
