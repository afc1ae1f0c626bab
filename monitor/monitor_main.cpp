// The monitor's program entry: a look at whether it can keep its files, then
// RunMonitor, which does everything else. What stops it from doing its job is
// said on standard error (the journal, as a service) with a non-zero exit, so
// that a person or a service manager sees it; a second copy still ends quietly.
#include "monitor/monitor.h"

#include <cstdio>

PLAT_PROGRAM_USAGE("kelvomon", "usage: kelvomon [--help | --version]\n"
                               "The traffic monitor: counts the traffic of the watched connections every\n"
                               "5 seconds into traffic.dat beside itself, following the options file there.\n"
                               "It takes no arguments and runs until it is ended; a second copy ends at once.\n"
                               "Installed, it is started through the launcher, which runs it from your own\n"
                               "folder ($KELVO_HOME, else $XDG_DATA_HOME/kelvo, else ~/.local/share/kelvo).\n"
                               "See kelvomon(1).\n");

static void PrintPath(const WCHAR* path) {
    char text[4 * MODULE_PATH_UNITS];
    if (WideCharToMultiByte(CP_UTF8, 0, path, -1, text, (int)sizeof(text), NULL, NULL) <= 0) text[0] = 0;
    fputs(text, stderr);
}

static BOOL IsReadOnly(const WCHAR* path) {
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

static BOOL Exists(const WCHAR* path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

// The monitor must be able to write the traffic file, and on a first start to
// create all its files; nothing here creates or opens a file.
static BOOL CanKeepFiles() {
    WCHAR directory[MODULE_PATH_UNITS];
    WCHAR traffic[DATA_PATH_UNITS], options[DATA_PATH_UNITS], marker[DATA_PATH_UNITS];
    if (!DataDirectory(NULL, directory) || !BuildDataFilePath(directory, TRAFFIC_FILE_NAME, traffic, DATA_PATH_UNITS) ||
        !BuildDataFilePath(directory, OPTIONS_FILE_NAME, options, DATA_PATH_UNITS) ||
        !BuildDataFilePath(directory, FIRST_START_MARKER_NAME, marker, DATA_PATH_UNITS)) {
        fputs("kelvomon: cannot find the folder it was started from\n", stderr);
        return FALSE;
    }
    BOOL complete = Exists(traffic) && Exists(options) && Exists(marker);
    if (IsReadOnly(traffic) || (IsReadOnly(directory) && !complete)) {
        fputs("kelvomon: cannot write its data files in ", stderr);
        PrintPath(directory);
        fputs(" (read-only); start it from a folder of your own, such as the one the kelvomon command makes\n", stderr);
        return FALSE;
    }
    return TRUE;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
    if (!CanKeepFiles()) return 1;
    int result = RunMonitor(instance);
    // RunMonitor returns only when the monitor did not start.
    DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS) return result;
    fprintf(stderr,
            "kelvomon: cannot create its lock in the platform's runtime folder "
            "($XDG_RUNTIME_DIR/kelvo-platform, or the device's run folder): %s (error %u)\n",
            error == ERROR_ACCESS_DENIED                                     ? "no permission to write there"
            : error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? "it is missing and cannot be made"
                                                                             : "it cannot be used",
            (unsigned)error);
    return 1;
}
