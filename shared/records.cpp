// The data records and their files: defaults, the data directory, reads and writes
// with their retry policy, the options lock, and bounded text-field helpers.
// Every open is exclusive; a missing file is the only failure told apart.
#include "shared/records.h"

#include <cstring>

// Moves the two records between memory and disk as raw bytes, so the struct layout is the file
// format. Traffic reads share one retry loop and traffic writes another; options are also read and
// written through the handle that serves as their lock. Behind the 32-bit traffic head may lie a
// 64-bit tail: reading accepts it only if sizes and both checksums fit and otherwise rebuilds it
// from the head, while writing derives the head from the tail before checksumming. Shared state is
// this wait pointer and the checksum tables, which the first Crc32 call fills.
void (*sharedSleep)(DWORD milliseconds) = Sleep;

// ---- Defaults ------------------------------------------------------------------

void InitOptionsRecord(OptionsRecord* options) {
    // Clearing the first unit is enough for the text helpers to see an empty field; the units
    // behind it keep their old content.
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
    // For "C:\app\mon.exe" the separators at 2 and 6 leave cut at 7, so "C:\app\" remains.
    int cut = 0; // units to keep
    for (int i = 0; path[i] != 0; i++) {
        if (path[i] == u'\\' || path[i] == u'/') cut = i + 1;
    }
    path[cut] = 0;
}

BOOL DataDirectory(HMODULE module, WCHAR* directory) {
    directory[0] = 0;
    DWORD length = GetModuleFileNameW(module, directory, MODULE_PATH_UNITS);
    // A path that does not fit is reported as the full buffer size, so 261 means a truncated name
    // and 260 is the longest length accepted.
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
            // One unit stays reserved for the terminator: an out of 273 units takes at most 272
            // characters.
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
    // If the options path does not fit, the traffic path is not attempted and stays empty from
    // above.
    return BuildDataFilePath(directory, OPTIONS_FILE_NAME, optionsPath, DATA_PATH_UNITS) &&
           BuildDataFilePath(directory, TRAFFIC_FILE_NAME, trafficPath, DATA_PATH_UNITS);
}

// ---- Reading and writing -----------------------------------------------------------

// One read call of up to `size` bytes; the count is only reported, never checked.
static BOOL ReadRecordFile(const WCHAR* path, void* record, DWORD size, int attempts, DWORD* bytesRead) {
    *bytesRead = 0;
    for (int attempt = 0; attempt < attempts; attempt++) {
        // Share mode 0 makes this open fail while another handle to the file exists; the retries
        // wait for that handle to close.
        HANDLE file = CreateFileW(path, GENERIC_READ, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
        if (file != INVALID_HANDLE_VALUE) {
            DWORD got = 0;
            // A failed read still returns TRUE, with *bytesRead 0; only the counted variants let a
            // caller notice.
            if (ReadFile(file, record, size, &got, NULL)) *bytesRead = got;
            CloseHandle(file);
            return TRUE;
        }
        DWORD err = GetLastError();
        if (err == ERROR_FILE_NOT_FOUND) return FALSE;
        // The wait also follows the last attempt, so five failed opens take 5 * 200 = 1000 ms.
        sharedSleep(FILE_RETRY_DELAY_MS);
        SetLastError(err); // the open's reason, not whatever the wait left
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

// One write call of `size` bytes from the start of the file.
static BOOL WriteRecordFile(const WCHAR* path, const void* bytes, DWORD size, int attempts) {
    // Only the open is retried. Once the file is open, the result of that single write is final.
    for (int attempt = 0; attempt < attempts; attempt++) {
        // Open-always: never truncate, so bytes past the record stay as they are.
        HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
        if (file != INVALID_HANDLE_VALUE) {
            DWORD put = 0;
            BOOL ok = WriteFile(file, bytes, size, &put, NULL);
            CloseHandle(file);
            // A write that opened but did not get all bytes out is no success.
            return ok && put == size;
        }
        sharedSleep(FILE_RETRY_DELAY_MS);
    }
    return FALSE;
}

BOOL WriteTrafficFile(const WCHAR* path, const TrafficRecord* traffic, int attempts) {
    return WriteRecordFile(path, traffic, sizeof(TrafficRecord), attempts);
}

// ---- The tail ------------------------------------------------------------------------
// Eight bytes a step (the "slicing" tables), since every poll checks and makes two
// checksums over the whole file: the common bytewise loop was a fifth of a poll.
static DWORD crcTables[8][256];

// Table 0 holds the effect of one byte, table t that of the same byte followed by t zero bytes.
// For i = 128, seven shifts bring c to 1 and the eighth step gives 0xEDB88320.
static void MakeCrcTables() {
    for (DWORD i = 0; i < 256; i++) {
        DWORD c = i;
        for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        crcTables[0][i] = c;
    }
    // Each table is derived from the one before it and from table 0, so t must ascend and table 0
    // must be complete.
    for (int t = 1; t < 8; t++) {
        for (DWORD i = 0; i < 256; i++)
            crcTables[t][i] = (crcTables[t - 1][i] >> 8) ^ crcTables[0][crcTables[t - 1][i] & 0xFF];
    }
}

// Assembled byte by byte, so p needs no alignment: bytes 31 32 33 34 (hex) give 0x34333231.
static DWORD LittleEndian32(const BYTE* p) {
    return (DWORD)p[0] | ((DWORD)p[1] << 8) | ((DWORD)p[2] << 16) | ((DWORD)p[3] << 24);
}

DWORD Crc32(const void* data, size_t size) {
    static bool made = false;
    if (!made) {
        MakeCrcTables();
        made = true;
    }
    const BYTE* p = (const BYTE*)data;
    // Starting from all ones makes leading zero bytes count. With size 0 the final inversion
    // returns 0.
    DWORD crc = 0xFFFFFFFFu;
    // The first byte of a step has seven more behind it and so uses table 7, the last uses table
    // 0. The 828-byte head takes 103 steps and leaves 4 bytes for the loop below.
    for (; size >= 8; size -= 8, p += 8) {
        DWORD one = LittleEndian32(p) ^ crc;
        DWORD two = LittleEndian32(p + 4);
        crc = crcTables[7][one & 0xFF] ^ crcTables[6][(one >> 8) & 0xFF] ^ crcTables[5][(one >> 16) & 0xFF] ^
              crcTables[4][one >> 24] ^ crcTables[3][two & 0xFF] ^ crcTables[2][(two >> 8) & 0xFF] ^
              crcTables[1][(two >> 16) & 0xFF] ^ crcTables[0][two >> 24];
    }
    for (; size > 0; size--, p++) crc = crcTables[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// Covers the first 1004 of the 1008 bytes, headChecksum included, so that field must be final
// before this is called.
static DWORD TailChecksum(const TrafficTail* tail) { return Crc32(tail, offsetof(TrafficTail, tailChecksum)); }

void TrafficTailFromHead(const TrafficRecord* traffic, TrafficTail* tail) {
    // Leaves all reading names empty and both checksums 0; WriteTrafficFileWithTail fills the
    // checksums in.
    memset(tail, 0, sizeof(*tail));
    tail->magic = TRAFFIC_TAIL_MAGIC;
    tail->size = sizeof(TrafficTail);
    for (int d = 0; d < DAILY_COUNTERS; d++) tail->dailyBytes[d] = traffic->dailyBytes[d];
    tail->lastMonthBytes = traffic->lastMonthBytes;
    tail->lifetimeBytes = traffic->lifetimeBytes;
}

void ProjectTailOntoHead(TrafficRecord* traffic, const TrafficTail* tail) {
    // The cast keeps the low 32 bits: an exact total of 4294967301 becomes 5 in the head.
    for (int d = 0; d < DAILY_COUNTERS; d++) traffic->dailyBytes[d] = (DWORD)tail->dailyBytes[d];
    traffic->lastMonthBytes = (DWORD)tail->lastMonthBytes;
    traffic->lifetimeBytes = (DWORD)tail->lifetimeBytes;
}

ULONG64 TrafficMonthTotal(const TrafficTail* tail) {
    // Summed in 64 bits, since even one exact day may exceed 32 bits.
    ULONG64 sum = 0;
    for (int d = 0; d < DAILY_COUNTERS; d++) sum += tail->dailyBytes[d];
    return sum;
}

void ClearDailyTotals(TrafficTail* tail) {
    for (int d = 0; d < DAILY_COUNTERS; d++) tail->dailyBytes[d] = 0;
}

BOOL ReadTrafficFileWithTail(const WCHAR* path, TrafficRecord* traffic, TrafficTail* tail, int attempts,
                             BOOL* tailTrusted) {
    // What the file does not cover keeps the caller's head, as a plain read would.
    static_assert(TRAFFIC_FILE_BYTES == 1836, "head and tail are 1836 bytes");
    BYTE bytes[TRAFFIC_FILE_BYTES];
    memcpy(bytes, traffic, sizeof(TrafficRecord));
    // A file that ends after the head leaves these zeros in place, so the magic test below cannot
    // match.
    memset(bytes + sizeof(TrafficRecord), 0, sizeof(TrafficTail));
    DWORD got = 0;
    BOOL opened = ReadRecordFile(path, bytes, sizeof(bytes), attempts, &got);
    if (tailTrusted) *tailTrusted = FALSE;
    if (!opened) return FALSE;
    memcpy(traffic, bytes, sizeof(TrafficRecord));
    // Copied out rather than read in place: offset 828 is not a multiple of 8, as the 64-bit
    // fields would need.
    TrafficTail read;
    memcpy(&read, bytes + sizeof(TrafficRecord), sizeof(read));
    // WriteTrafficFile replaces just the first 828 bytes, leaving an older tail behind them; if
    // the head's content changed, headChecksum exposes that.
    BOOL trusted = got >= TRAFFIC_FILE_BYTES && read.magic == TRAFFIC_TAIL_MAGIC && read.size == sizeof(TrafficTail) &&
                   read.tailChecksum == TailChecksum(&read) &&
                   read.headChecksum == Crc32(traffic, sizeof(TrafficRecord));
    if (trusted) {
        // A damaged name without its terminator must not run into the next field.
        for (int i = 0; i < MAX_MONITORED_CONNECTIONS; i++) read.readings[i].name[CONNECTION_NAME_UNITS - 1] = 0;
        *tail = read;
    } else {
        // The readings are lost here, and the totals restart from the head's 32-bit values.
        TrafficTailFromHead(traffic, tail);
    }
    if (tailTrusted) *tailTrusted = trusted;
    return TRUE;
}

BOOL WriteTrafficFileWithTail(const WCHAR* path, TrafficRecord* traffic, TrafficTail* tail, int attempts) {
    // Returns before either record is altered; past this point both are changed even if the write
    // fails.
    if (attempts <= 0) return FALSE;
    // The order matters: the head must have its final counters before headChecksum is taken, and
    // tailChecksum comes last because it covers headChecksum.
    ProjectTailOntoHead(traffic, tail);
    tail->magic = TRAFFIC_TAIL_MAGIC;
    tail->size = sizeof(TrafficTail);
    tail->headChecksum = Crc32(traffic, sizeof(TrafficRecord));
    tail->tailChecksum = TailChecksum(tail);
    BYTE bytes[TRAFFIC_FILE_BYTES];
    memcpy(bytes, traffic, sizeof(TrafficRecord));
    memcpy(bytes + sizeof(TrafficRecord), tail, sizeof(TrafficTail));
    return WriteRecordFile(path, bytes, sizeof(bytes), attempts);
}

// ---- The options lock ----------------------------------------------------------------

HANDLE TryOptionsLock(const WCHAR* optionsPath, OptionsLockMode mode) {
    if (mode == OPTIONS_LOCK_WRITE)
        return CreateFileW(optionsPath, GENERIC_WRITE, 0, NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    return CreateFileW(optionsPath, GENERIC_READ, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
}

// Unlike ReadRecordFile, this also retries when the file is missing, so a read lock on an absent
// file uses up every attempt and wait.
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
    // Any difference counts, an earlier time too, as when an older copy of the file is put back.
    if (CompareFileTime(&written, seen) == 0) return FALSE;
    *seen = written;
    return TRUE;
}

// Reads at the handle's current position, which is the file start only on a freshly opened lock.
// An empty file still gives TRUE and leaves the record as it was.
BOOL ReadOptionsThroughLock(HANDLE lock, OptionsRecord* options) {
    DWORD got = 0;
    return ReadFile(lock, options, sizeof(OptionsRecord), &got, NULL);
}

BOOL WriteOptionsThroughLock(HANDLE lock, const OptionsRecord* options) {
    DWORD put = 0;
    // A short write counts as failure, whereas a short read above does not.
    return WriteFile(lock, options, sizeof(OptionsRecord), &put, NULL) && put == sizeof(OptionsRecord);
}

// ---- Text fields read from a file --------------------------------------------------------

int FieldTextLength(const WCHAR* field, int fieldUnits) {
    int n = 0;
    while (n < fieldUnits && field[n] != 0) n++;
    return n;
}

BOOL FieldTextIsEmpty(const WCHAR* field, int fieldUnits) { return fieldUnits <= 0 || field[0] == 0; }

void CopyFieldText(WCHAR* dest, int destUnits, const WCHAR* field, int fieldUnits) {
    if (destUnits <= 0) return;
    int n = FieldTextLength(field, fieldUnits);
    // Leaves room for the terminator: a dest of 21 units gets at most 20 characters.
    if (n > destUnits - 1) n = destUnits - 1;
    for (int i = 0; i < n; i++) dest[i] = field[i];
    dest[n] = 0;
}

BOOL FieldTextEquals(const WCHAR* a, int aUnits, const WCHAR* b, int bUnits) {
    // Unit by unit up to the first difference or the end of the text; a field
    // without a terminator ends at its own end.
    int i = 0;
    for (; i < aUnits && i < bUnits; i++) {
        if (a[i] != b[i]) return FALSE;
        if (a[i] == 0) return TRUE;
    }
    // The bound is tested before the unit is read. "ab" filling a 2-unit field against "ab" in a
    // 21-unit one leaves i at 2: the first ends at its bound, the second at its zero, so they are
    // equal.
    BOOL aEnds = i >= aUnits || a[i] == 0;
    BOOL bEnds = i >= bUnits || b[i] == 0;
    return aEnds && bEnds;
}
