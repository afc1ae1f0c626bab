// The data records and their files: defaults, the data directory, reads and writes
// with their retry policy, the options lock, and bounded text-field helpers.
// Every open is exclusive; a missing file is the only failure told apart.
#include "shared/records.h"

void (*sharedSleep)(DWORD milliseconds) = Sleep;

// ---- Defaults ------------------------------------------------------------------

void InitOptionsRecord(OptionsRecord* options) {
    for (int i = 0; i < MAX_MONITORED_CONNECTIONS; i++) options->connectionNames[i][0] = 0;
    options->billingDay = 0;
    options->monthlyInclusiveMB = 0;
}

void InitTrafficRecord(TrafficRecord* traffic) {
    for (int i = 0; i < MAX_MONITORED_CONNECTIONS; i++) {
        traffic->connectionState[i] = CS_NOT_CONNECTED;
        traffic->connectionIp[i][0] = 0;
    }
    for (int d = 0; d < DAILY_COUNTERS; d++) traffic->dailyBytes[d] = 0;
    traffic->lastMonthBytes = 0;
    traffic->lifetimeBytes = 0;
}

// ---- Where the files lie ---------------------------------------------------------

void CutToDirectory(WCHAR* path) {
    int cut = 0;  // units to keep
    for (int i = 0; path[i] != 0; i++) {
        if (path[i] == u'\\' || path[i] == u'/') cut = i + 1;
    }
    path[cut] = 0;
}

BOOL DataDirectory(HMODULE module, WCHAR* directory) {
    directory[0] = 0;
    DWORD length = GetModuleFileNameW(module, directory, MODULE_PATH_UNITS);
    if (length == 0 || length >= MODULE_PATH_UNITS) {
        directory[0] = 0;
        return FALSE;
    }
    directory[MODULE_PATH_UNITS - 1] = 0;
    CutToDirectory(directory);
    return TRUE;
}

BOOL BuildDataFilePath(const WCHAR* directory, const WCHAR* fileName, WCHAR* out, int outUnits) {
    if (outUnits <= 0) return FALSE;
    int n = 0;
    const WCHAR* parts[2] = {directory, fileName};
    for (int p = 0; p < 2; p++) {
        for (int i = 0; parts[p][i] != 0; i++) {
            if (n >= outUnits - 1) {
                out[0] = 0;
                return FALSE;
            }
            out[n++] = parts[p][i];
        }
    }
    out[n] = 0;
    return TRUE;
}

BOOL BuildDataPaths(HMODULE module, WCHAR* optionsPath, WCHAR* trafficPath) {
    WCHAR directory[MODULE_PATH_UNITS];
    optionsPath[0] = 0;
    trafficPath[0] = 0;
    if (!DataDirectory(module, directory)) return FALSE;
    return BuildDataFilePath(directory, OPTIONS_FILE_NAME, optionsPath, DATA_PATH_UNITS) &&
           BuildDataFilePath(directory, TRAFFIC_FILE_NAME, trafficPath, DATA_PATH_UNITS);
}

// ---- Reading and writing -----------------------------------------------------------

// One read call of up to `size` bytes; the count is only reported, never checked.
static BOOL ReadRecordFile(const WCHAR* path, void* record, DWORD size, int attempts, DWORD* bytesRead) {
    *bytesRead = 0;
    for (int attempt = 0; attempt < attempts; attempt++) {
        HANDLE file = CreateFileW(path, GENERIC_READ, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
        if (file != INVALID_HANDLE_VALUE) {
            DWORD got = 0;
            if (ReadFile(file, record, size, &got, NULL)) *bytesRead = got;
            CloseHandle(file);
            return TRUE;
        }
        DWORD err = GetLastError();
        if (err == ERROR_FILE_NOT_FOUND) return FALSE;
        sharedSleep(FILE_RETRY_DELAY_MS);
        SetLastError(err);  // the open's reason, not whatever the wait left
    }
    return FALSE;
}

BOOL ReadOptionsFile(const WCHAR* path, OptionsRecord* options, int attempts) {
    DWORD got;
    return ReadRecordFile(path, options, sizeof(OptionsRecord), attempts, &got);
}

BOOL ReadTrafficFile(const WCHAR* path, TrafficRecord* traffic, int attempts) {
    DWORD got;
    return ReadRecordFile(path, traffic, sizeof(TrafficRecord), attempts, &got);
}

BOOL ReadTrafficFileCounted(const WCHAR* path, TrafficRecord* traffic, int attempts, DWORD* bytesRead) {
    return ReadRecordFile(path, traffic, sizeof(TrafficRecord), attempts, bytesRead);
}

BOOL WriteTrafficFile(const WCHAR* path, const TrafficRecord* traffic, int attempts) {
    for (int attempt = 0; attempt < attempts; attempt++) {
        // Open-always: never truncate, so bytes past the record stay as they are.
        HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
        if (file != INVALID_HANDLE_VALUE) {
            DWORD put = 0;
            BOOL ok = WriteFile(file, traffic, sizeof(TrafficRecord), &put, NULL);
            CloseHandle(file);
            // A write that opened but did not get all bytes out is no success:
            // the monitor keeps what it counted for the next poll.
            return ok && put == sizeof(TrafficRecord);
        }
        sharedSleep(FILE_RETRY_DELAY_MS);
    }
    return FALSE;
}

// ---- The options lock ----------------------------------------------------------------

HANDLE TryOptionsLock(const WCHAR* optionsPath, OptionsLockMode mode) {
    if (mode == OPTIONS_LOCK_WRITE)
        return CreateFileW(optionsPath, GENERIC_WRITE, 0, NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    return CreateFileW(optionsPath, GENERIC_READ, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
}

HANDLE AcquireOptionsLock(const WCHAR* optionsPath, OptionsLockMode mode, int attempts) {
    for (int attempt = 0; attempt < attempts; attempt++) {
        HANDLE lock = TryOptionsLock(optionsPath, mode);
        if (lock != INVALID_HANDLE_VALUE) return lock;
        sharedSleep(FILE_RETRY_DELAY_MS);
    }
    return INVALID_HANDLE_VALUE;
}

void ReleaseOptionsLock(HANDLE lock) {
    if (lock != INVALID_HANDLE_VALUE && lock != NULL) CloseHandle(lock);
}

BOOL OptionsFileChanged(HANDLE lock, FILETIME* seen) {
    FILETIME written;
    if (!GetFileTime(lock, NULL, NULL, &written)) return FALSE;
    if (CompareFileTime(&written, seen) == 0) return FALSE;
    *seen = written;
    return TRUE;
}

BOOL ReadOptionsThroughLock(HANDLE lock, OptionsRecord* options) {
    DWORD got = 0;
    return ReadFile(lock, options, sizeof(OptionsRecord), &got, NULL);
}

BOOL WriteOptionsThroughLock(HANDLE lock, const OptionsRecord* options) {
    DWORD put = 0;
    return WriteFile(lock, options, sizeof(OptionsRecord), &put, NULL) && put == sizeof(OptionsRecord);
}

// ---- Text fields read from a file --------------------------------------------------------

int FieldTextLength(const WCHAR* field, int fieldUnits) {
    int n = 0;
    while (n < fieldUnits && field[n] != 0) n++;
    return n;
}

BOOL FieldTextIsEmpty(const WCHAR* field, int fieldUnits) {
    return fieldUnits <= 0 || field[0] == 0;
}

void CopyFieldText(WCHAR* dest, int destUnits, const WCHAR* field, int fieldUnits) {
    if (destUnits <= 0) return;
    int n = FieldTextLength(field, fieldUnits);
    if (n > destUnits - 1) n = destUnits - 1;
    for (int i = 0; i < n; i++) dest[i] = field[i];
    dest[n] = 0;
}

BOOL FieldTextEquals(const WCHAR* a, int aUnits, const WCHAR* b, int bUnits) {
    int n = FieldTextLength(a, aUnits);
    if (n != FieldTextLength(b, bUnits)) return FALSE;
    for (int i = 0; i < n; i++) {
        if (a[i] != b[i]) return FALSE;
    }
    return TRUE;
}
