// devicectl's core commands: `init` lays down a simulated device (its marker,
// screen, clock and private runtime folder, then every service's init hook),
// and `clock` sets, speeds up or reads the device's clock.
#include "core/core_internal.h"
#include "devicectl.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Init and Clock are registered in the command table during static construction and called by
// main. Init checks its options, creates the folder and restricts its mode, writes the screen and
// clock, then the `device` marker that main's IsDevice looks for, and last runs the hooks from the
// list declared here. Clock hands its parsed arguments to the PlatClock functions. Both return 2
// for bad arguments and 1 for a failed operation; a failing hook's own code is passed on.
std::vector<DevctlInitHook>& DevctlInitHooks(); // devicectl_main.cpp

namespace {
// Cuts the path at each slash and makes the parts in turn: "a/b/c" gives a, a/b, then a/b/c. Only
// the last gets `mode`. Starting at 1 keeps a leading slash from yielding an empty name.
bool MakeFolders(const std::string& path, mode_t mode) {
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), at == path.size() ? mode : 0755) != 0 && errno != EEXIST) return false;
    }
    // mkdir also reports EEXIST for a plain file of that name, so the result must be checked to be
    // a folder.
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Writes beside the target and renames over it, so that a failed write leaves the old file in
// place.
bool WriteText(const std::string& path, const std::string& text) {
    std::string temp = path + ".new";
    FILE* f = fopen(temp.c_str(), "w");
    if (!f) return false;
    bool ok = fputs(text.c_str(), f) >= 0;
    ok = fclose(f) == 0 && ok;
    return ok && rename(temp.c_str(), path.c_str()) == 0;
}

// "WxH@DPI", each a whole number in a sensible range.
bool ParseScreen(const char* text, int* width, int* height, int* dpi) {
    char tail;
    // The %c catches trailing text: "240x320@96" converts 3 fields, "240x320@96x" converts 4 and
    // is refused.
    if (sscanf(text, "%dx%d@%d%c", width, height, dpi, &tail) != 3) return false;
    return *width >= 16 && *width <= 8192 && *height >= 16 && *height <= 8192 && *dpi >= 24 && *dpi <= 1200;
}

// "YYYY-MM-DD HH:MM:SS" as device milliseconds since 1601.
bool ParseDateTime(const char* text, int64_t* ms) {
    int year, month, day, hour, minute, second;
    char tail;
    // Single digits pass too: "2024-3-5 7:05:00" gives 6 fields. In "7:05:009" the last 9 lands in
    // `tail`, which makes 7.
    if (sscanf(text, "%4d-%2d-%2d %2d:%2d:%2d%c", &year, &month, &day, &hour, &minute, &second, &tail) != 6)
        return false;
    // Checked before the casts to WORD, which would wrap a negative number. 31 April passes here
    // and is left to PlatSystemTimeToMs.
    if (year < 1601 || year > 30827 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 59)
        return false;
    SYSTEMTIME t = {(WORD)year, (WORD)month, 0, (WORD)day, (WORD)hour, (WORD)minute, (WORD)second, 0};
    return PlatSystemTimeToMs(t, ms);
}

int Init(const std::string& dir, int argc, char** argv) {
    int width = 480, height = 640, dpi = 192;
    for (int i = 0; i < argc; ++i) {
        if (!strcmp(argv[i], "--screen")) {
            if (i + 1 >= argc || !ParseScreen(argv[i + 1], &width, &height, &dpi)) {
                fprintf(stderr, "devicectl init: --screen wants WxH@DPI, e.g. 240x320@96\n");
                return 2;
            }
            ++i;
        }
    }
    if (dir.empty()) {
        fprintf(stderr, "usage: devicectl init DIR [--screen WxH@DPI]\n");
        return 2;
    }
    if (!MakeFolders(dir, 0700)) {
        fprintf(stderr, "devicectl init: cannot create %s: %s\n", dir.c_str(), strerror(errno));
        return 1;
    }
    // A folder of someone else's (or a link to one) is never taken over: she could
    // plant links in it and read or steer the device. One of our own is made private.
    struct stat info;
    // MakeFolders accepts an existing folder whoever owns it, and its stat follows links, hence
    // this second look.
    if (lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
        std::string why;
        PlatFolderIsPrivate(dir, &why);
        fprintf(stderr, "devicectl init: refusing %s: %s\n", dir.c_str(), why.c_str());
        return 1;
    }
    // mkdir's mode is cut by the umask and has no effect on an existing folder; chmod sets 0700 in
    // both cases.
    if (chmod(dir.c_str(), 0700) != 0 || !MakeFolders(dir + "/run", 0700) || chmod((dir + "/run").c_str(), 0700) != 0) {
        fprintf(stderr, "devicectl init: cannot create %s: %s\n", dir.c_str(), strerror(errno));
        return 1;
    }
    char screen[64];
    snprintf(screen, sizeof screen, "%d %d %d\n", width, height, dpi);
    // The device starts at this machine's local time, running at its pace.
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    time_t secs = now.tv_sec;
    struct tm parts;
    long offset = localtime_r(&secs, &parts) ? parts.tm_gmtoff : 0;
    // Seconds from 1601 to 1970 are added to local Unix time. Half a second into 1970 UTC, at
    // offset 3600, gives (0 + 3600 + 11644473600) * 1000 + 500 = 11644477200500.
    int64_t deviceMs = ((int64_t)now.tv_sec + offset + 11644473600LL) * 1000 + now.tv_nsec / 1000000;
    // The marker goes last of the three, so a new folder whose screen or clock failed does not
    // pass for a device.
    if (!WriteText(dir + "/screen", screen) || !PlatClockCreate(dir, deviceMs) ||
        !WriteText(dir + "/device", "simulated device 1\n")) {
        fprintf(stderr, "devicectl init: cannot write into %s: %s\n", dir.c_str(), strerror(errno));
        return 1;
    }
    for (DevctlInitHook hook : DevctlInitHooks()) {
        int result = hook(dir, argc, argv);
        if (result != 0) return result;
    }
    return 0;
}

void PrintTime(int64_t ms, double scale) {
    SYSTEMTIME t;
    PlatMsToSystemTime(ms, &t);
    printf("%04u-%02u-%02u %02u:%02u:%02u\nscale %g\n", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond,
           scale);
}

int Clock(const std::string& dir, int argc, char** argv) {
    const char* usage = "usage: devicectl clock DIR set \"YYYY-MM-DD HH:MM:SS\" | scale N | get\n";
    if (argc < 1) {
        fputs(usage, stderr);
        return 2;
    }
    if (!strcmp(argv[0], "set") && argc == 2) {
        int64_t ms;
        if (!ParseDateTime(argv[1], &ms)) {
            fprintf(stderr, "devicectl clock set: \"%s\" is not a date \"YYYY-MM-DD HH:MM:SS\"\n", argv[1]);
            return 2;
        }
        if (!PlatClockSetTime(dir, ms)) {
            fprintf(stderr, "devicectl clock set: %s: %s\n", dir.c_str(), strerror(errno));
            return 1;
        }
        return 0;
    }
    if (!strcmp(argv[0], "scale") && argc == 2) {
        char* end = nullptr;
        errno = 0;
        double scale = strtod(argv[1], &end);
        // errno catches values out of double's range and *end trailing text such as "2x". Writing
        // !(scale > 0) also refuses NaN, and an empty argument, which strtod reads as 0.
        if (errno || !end || *end || !(scale > 0) || !std::isfinite(scale) || scale > 1e6) {
            fprintf(stderr, "devicectl clock scale: \"%s\" is not a speed above 0 (at most 1000000)\n", argv[1]);
            return 2;
        }
        if (!PlatClockSetScale(dir, scale)) {
            fprintf(stderr, "devicectl clock scale: %s: %s\n", dir.c_str(), strerror(errno));
            return 1;
        }
        return 0;
    }
    if (!strcmp(argv[0], "get") && argc == 1) {
        int64_t ms;
        double scale;
        if (!PlatClockRead(dir, &ms, &scale)) {
            fprintf(stderr, "devicectl clock get: %s: %s\n", dir.c_str(), strerror(errno));
            return 1;
        }
        PrintTime(ms, scale);
        return 0;
    }
    fputs(usage, stderr);
    return 2;
}

DevctlCommand initCommand("init", Init, "DIR [--screen WxH@DPI]");
DevctlCommand clockCommand("clock", Clock, "DIR set \"YYYY-MM-DD HH:MM:SS\" | scale N | get");
} // namespace
