// The monitor's start: the state record, the single-instance mutex, the data paths
// and defaults, and the first start of an installation, which creates both data
// files empty at most once.
#include "monitor/monitor.h"

#include <cstdio>
#include <cstring>

MonitorState monitorState;

BOOL EnsureSingleMonitor() {
    HANDLE mutex = CreateMutexW(NULL, FALSE, MONITOR_MUTEX_NAME);
    if (mutex == NULL) return FALSE;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return FALSE;
    }
    monitorState.singleInstanceMutex = mutex; // released only when the process ends
    return TRUE;
}

// Creates one file empty, exclusive, and makes it last before going on. With
// `replace` an existing file of that name is emptied; without, it is kept.
static void CreateEmptyFile(const WCHAR* path, BOOL replace) {
    HANDLE file =
        CreateFileW(path, GENERIC_WRITE, 0, NULL, replace ? CREATE_ALWAYS : CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return;
    FlushFileBuffers(file);
    CloseHandle(file);
}

// What the marker says: the first start has claimed the installation, or it is over.
static const char MARKER_CLAIMED[] = "The monitor is creating the data files here.\n";
static const char MARKER_DONE[] = "The monitor created the data files here.\n";

static BOOL WriteMarker(HANDLE marker, const char* note) {
    DWORD length = (DWORD)strlen(note), put = 0;
    if (SetFilePointer(marker, 0, NULL, FILE_BEGIN) != 0 || !WriteFile(marker, note, length, &put, NULL) ||
        put != length || !SetEndOfFile(marker) || !FlushFileBuffers(marker))
        return FALSE;
    return TRUE;
}

static void SayKept(const char* what, DWORD error) {
    fprintf(stderr, "kelvomon: %s (start marker kelvomon.started, error %lu); the data files are kept as they are.\n",
            what, (unsigned long)error);
}

// The first start of an installation is told by the marker beside the data files.
// The marker is made (exclusively, so only one start ever makes it) before the
// files are emptied, so they are emptied at most once per installation: a marker
// that cannot be made, or one that cannot be looked at (a link, a FIFO, held, no
// access), leaves the files alone and says so - never wipe when unsure. A first
// start cut off after its claim is finished by the next start, which only creates
// the files still missing: what is there was emptied already or counted on since.
static void CreateFilesOnFirstStart() {
    HANDLE marker =
        CreateFileW(monitorState.markerPath, GENERIC_READ, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    BOOL claimed = FALSE;
    if (marker != INVALID_HANDLE_VALUE) {
        char note[sizeof(MARKER_CLAIMED)] = {0};
        DWORD got = 0;
        BOOL read = ReadFile(marker, note, sizeof(note) - 1, &got, NULL);
        DWORD error = GetLastError();
        CloseHandle(marker);
        if (!read) {
            SayKept("cannot read whether this installation was started before", error);
            return;
        }
        BOOL unfinished = got == 0 || (got == strlen(MARKER_CLAIMED) && memcmp(note, MARKER_CLAIMED, got) == 0);
        if (!unfinished) return;
        marker =
            CreateFileW(monitorState.markerPath, GENERIC_WRITE, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
        if (marker == INVALID_HANDLE_VALUE) {
            SayKept("cannot finish the first start of this installation", GetLastError());
            return;
        }
    } else {
        DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) {
            SayKept("cannot tell whether this installation was started before", error);
            return;
        }
        marker = CreateFileW(monitorState.markerPath, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
        if (marker == INVALID_HANDLE_VALUE) {
            SayKept("cannot mark this installation as started", GetLastError());
            return;
        }
        // Claimed once the marker exists: one left empty reads as claimed too.
        WriteMarker(marker, MARKER_CLAIMED);
        claimed = TRUE;
    }

    CreateEmptyFile(monitorState.optionsPath, claimed);
    CreateEmptyFile(monitorState.trafficPath, claimed);
    if (!WriteMarker(marker, MARKER_DONE))
        fprintf(stderr,
                "kelvomon: cannot finish the start marker kelvomon.started (error %lu); the next start "
                "keeps the data files.\n",
                (unsigned long)GetLastError());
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
