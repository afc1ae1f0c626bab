// The monitor's start: the state record, the single-instance mutex, the data paths
// and defaults, and the first start of an installation, which creates both data
// files empty exactly once.
#include "monitor/monitor.h"

#include <cstring>

MonitorState monitorState;

BOOL EnsureSingleMonitor() {
    HANDLE mutex = CreateMutexW(NULL, FALSE, MONITOR_MUTEX_NAME);
    if (mutex == NULL) return FALSE;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return FALSE;
    }
    monitorState.singleInstanceMutex = mutex;  // released only when the process ends
    return TRUE;
}

// Creates (or empties) one file, exclusive, and makes it last before going on.
static void CreateEmptyFile(const WCHAR* path) {
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return;
    FlushFileBuffers(file);
    CloseHandle(file);
}

// The first start of an installation is told by the marker beside the data files.
// The order matters after a crash or a power cut: the empty files are created and
// flushed first and the marker last, so a start that died in between is simply
// made again (the files still hold nothing: the monitor had not polled yet), and
// once the marker is there no start ever empties the files. A marker that cannot
// be looked at (held, no access) counts as present: never wipe when unsure.
static void CreateFilesOnFirstStart() {
    HANDLE marker = CreateFileW(monitorState.markerPath, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, NULL);
    if (marker != INVALID_HANDLE_VALUE) {
        CloseHandle(marker);
        return;
    }
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return;

    CreateEmptyFile(monitorState.optionsPath);
    CreateEmptyFile(monitorState.trafficPath);

    marker = CreateFileW(monitorState.markerPath, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (marker == INVALID_HANDLE_VALUE) return;
    static const char NOTE[] = "The monitor created the data files here.\n";
    DWORD put = 0;
    WriteFile(marker, NOTE, sizeof(NOTE) - 1, &put, NULL);
    FlushFileBuffers(marker);
    CloseHandle(marker);
}

void InitMonitorIn(const WCHAR* directory) {
    HANDLE mutex = monitorState.singleInstanceMutex;
    HINSTANCE instance = monitorState.instance;
    memset(&monitorState, 0, sizeof(monitorState));
    monitorState.singleInstanceMutex = mutex;
    monitorState.instance = instance;

    InitOptionsRecord(&monitorState.options);
    InitTrafficRecord(&monitorState.traffic);
    TrafficTailFromHead(&monitorState.traffic, &monitorState.tail);
    // Without a directory there are no files: every poll then finds no options
    // file and does nothing. Never fall back to the current folder.
    if (directory[0] == 0) return;
    if (!BuildDataFilePath(directory, OPTIONS_FILE_NAME, monitorState.optionsPath, DATA_PATH_UNITS) ||
        !BuildDataFilePath(directory, TRAFFIC_FILE_NAME, monitorState.trafficPath, DATA_PATH_UNITS) ||
        !BuildDataFilePath(directory, FIRST_START_MARKER_NAME, monitorState.markerPath, DATA_PATH_UNITS)) {
        monitorState.optionsPath[0] = 0;
        monitorState.trafficPath[0] = 0;
        monitorState.markerPath[0] = 0;
        return;
    }
    CreateFilesOnFirstStart();
}

void InitMonitor() {
    WCHAR directory[MODULE_PATH_UNITS];
    if (!DataDirectory(NULL, directory)) directory[0] = 0;
    InitMonitorIn(directory);
}

int RunMonitor(HINSTANCE instance) {
    monitorState.instance = instance;
    if (!EnsureSingleMonitor()) return 0;
    InitMonitor();
    for (;;) {
        PollOnce();
        Sleep(POLL_INTERVAL_MS);
    }
}
