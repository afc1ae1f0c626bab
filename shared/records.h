// The two records that the programs share through their data files, and the
// routines around them: defaults, where the files lie, reading and writing with
// retries, the options lock, and bounded helpers for text fields read from a file.
#pragma once

#include "plat_core.h"

#include <cstddef>

// ---- Sizes and constants -------------------------------------------------------
#define MAX_MONITORED_CONNECTIONS 10
#define CONNECTION_NAME_UNITS 21 // 20 characters and the terminator
#define CONNECTION_IP_UNITS 32   // dotted IPv4 text, terminated inside the field
#define DAILY_COUNTERS 31        // one per day of the month, index day - 1
#define FILE_RETRY_DELAY_MS 200  // wait after every failed open
#define MODULE_PATH_UNITS 261    // a module path of at most 260 characters
#define DATA_PATH_UNITS 273      // the module's directory plus "traffic.dat"

#define OPTIONS_FILE_NAME u"options"
#define TRAFFIC_FILE_NAME u"traffic.dat"

enum ConnectionState {
    CS_NOT_CONNECTED = 1, // no active connection of the slot's name
    CS_CONNECTED = 2,     // active, its address in connectionIp, being counted
    CS_ERROR = 3          // looking up the connection or its counters failed
};

// ---- The records: byte for byte the contents of the two files ------------------
struct OptionsRecord {
    WCHAR connectionNames[MAX_MONITORED_CONNECTIONS][CONNECTION_NAME_UNITS]; // watched entries; empty = free slot
    DWORD billingDay;                                                        // 1..31, 0 = not chosen yet
    DWORD monthlyInclusiveMB;                                                // allowance in MB, 0 = none
};

struct TrafficRecord {
    DWORD connectionState[MAX_MONITORED_CONNECTIONS];                   // ConnectionState per slot
    WCHAR connectionIp[MAX_MONITORED_CONNECTIONS][CONNECTION_IP_UNITS]; // address of the active connection
    SYSTEMTIME nextBillingDate;                                         // end of the current period, 00:00 of that day
    DWORD dailyBytes[DAILY_COUNTERS];                                   // bytes on day d at index d - 1
    DWORD lastMonthBytes;                                               // total of the previous period
    DWORD lifetimeBytes;                                                // total since the counters were created
};

static_assert(sizeof(OptionsRecord) == 428, "options file is 428 bytes");
static_assert(offsetof(OptionsRecord, connectionNames) == 0, "names at 0");
static_assert(offsetof(OptionsRecord, billingDay) == 420, "billingDay at 420");
static_assert(offsetof(OptionsRecord, monthlyInclusiveMB) == 424, "monthlyInclusiveMB at 424");

static_assert(sizeof(TrafficRecord) == 828, "traffic file is 828 bytes");
static_assert(offsetof(TrafficRecord, connectionState) == 0, "connectionState at 0");
static_assert(offsetof(TrafficRecord, connectionIp) == 40, "connectionIp at 40");
static_assert(offsetof(TrafficRecord, nextBillingDate) == 680, "nextBillingDate at 680");
static_assert(offsetof(TrafficRecord, dailyBytes) == 696, "dailyBytes at 696");
static_assert(offsetof(TrafficRecord, lastMonthBytes) == 820, "lastMonthBytes at 820");
static_assert(offsetof(TrafficRecord, lifetimeBytes) == 824, "lifetimeBytes at 824");

// ---- The tail of the traffic file -----------------------------------------------
// The 828 bytes above are all that most readers know. Behind them the monitor keeps
// what they cannot hold: the exact 64-bit totals, of which the head's counters are
// the low 32 bits, and the last reading of each watched connection's interface,
// saved in the same write as the counts it produced, so that no crash can separate
// a count from the reading it was taken against. A head rewritten by a writer that
// does not know the tail no longer matches the checksum kept here, and the tail is
// then not trusted.
#define TRAFFIC_TAIL_MAGIC 0x3154564Bu // "KVT1"

// The last reading of one watched connection, by its entry name.
struct ConnectionReading {
    ULONG64 octets;                    // received + sent octets of its interface then
    BYTE identity[16];                 // that interface's identity (see GetIfEntry2)
    WCHAR name[CONNECTION_NAME_UNITS]; // entry name; empty: a free reading
    WORD flags;                        // 0 (reserved)
    DWORD reserved;                    // 0
};

struct TrafficTail {
    DWORD magic;                                           // TRAFFIC_TAIL_MAGIC
    DWORD size;                                            // sizeof(TrafficTail)
    DWORD headChecksum;                                    // CRC-32 of the head written with it
    DWORD reserved;                                        // 0
    ULONG64 dailyBytes[DAILY_COUNTERS];                    // exact dailyBytes
    ULONG64 lastMonthBytes;                                // exact lastMonthBytes
    ULONG64 lifetimeBytes;                                 // exact lifetimeBytes
    ConnectionReading readings[MAX_MONITORED_CONNECTIONS]; // one per watched name at most
    DWORD reserved2;                                       // 0
    DWORD tailChecksum;                                    // CRC-32 of the tail before this field
};

#define TRAFFIC_FILE_BYTES (sizeof(TrafficRecord) + sizeof(TrafficTail))

static_assert(sizeof(ConnectionReading) == 72, "a reading is 72 bytes");
static_assert(sizeof(TrafficTail) == 1008, "the tail is 1008 bytes");
static_assert(offsetof(TrafficTail, dailyBytes) == 16, "64-bit days at 16");
static_assert(offsetof(TrafficTail, readings) == 280, "readings at 280");

// ---- Defaults ------------------------------------------------------------------
// Empties the ten names; billingDay and monthlyInclusiveMB 0.
void InitOptionsRecord(OptionsRecord* options);
// Every slot CS_NOT_CONNECTED with an empty address, all counters 0;
// nextBillingDate is left as it is.
void InitTrafficRecord(TrafficRecord* traffic);

// The tail that goes with a head whose tail is missing or not to be trusted: its
// totals are the head's counters, and it holds no reading.
void TrafficTailFromHead(const TrafficRecord* traffic, TrafficTail* tail);
// The head's counters set to the tail's totals, modulo 2^32.
void ProjectTailOntoHead(TrafficRecord* traffic, const TrafficTail* tail);
// Sum of the 31 exact daily counters: the current period's traffic.
ULONG64 TrafficMonthTotal(const TrafficTail* tail);
// All 31 exact daily counters 0 (with StartBillingPeriod, which clears the head's).
void ClearDailyTotals(TrafficTail* tail);
// CRC-32 (the common reflected 0xEDB88320 one) of `size` bytes.
DWORD Crc32(const void* data, size_t size);

// ---- Where the files lie ---------------------------------------------------------
// Cuts a full path after its last separator ('\\' or '/'), keeping the separator.
// A path without one becomes empty.
void CutToDirectory(WCHAR* path);
// The directory of a module (nullptr: the program's own executable), separator kept,
// into a buffer of MODULE_PATH_UNITS. FALSE when the module path cannot be had.
BOOL DataDirectory(HMODULE module, WCHAR* directory);
// directory + fileName into out (outUnits long); FALSE, with out empty, when it does not fit.
BOOL BuildDataFilePath(const WCHAR* directory, const WCHAR* fileName, WCHAR* out, int outUnits);
// Both data paths (buffers of DATA_PATH_UNITS) for a module; FALSE when the
// module path cannot be had.
BOOL BuildDataPaths(HMODULE module, WCHAR* optionsPath, WCHAR* trafficPath);

// ---- Reading and writing -----------------------------------------------------------
// Up to the record's size into the caller's record; a short file replaces only its
// leading bytes. TRUE when the file could be opened. A missing file fails at once;
// any other failure waits FILE_RETRY_DELAY_MS and tries again while attempts remain.
// After a failed open GetLastError tells why (ERROR_FILE_NOT_FOUND: missing).
BOOL ReadOptionsFile(const WCHAR* path, OptionsRecord* options, int attempts);
BOOL ReadTrafficFile(const WCHAR* path, TrafficRecord* traffic, int attempts);
// The same, also telling how many bytes the file gave (0 when it did not open).
BOOL ReadTrafficFileCounted(const WCHAR* path, TrafficRecord* traffic, int attempts, DWORD* bytesRead);
// The whole record from the start of the file, creating it when missing, never
// truncating it. TRUE when the file opened and all 828 bytes went out.
BOOL WriteTrafficFile(const WCHAR* path, const TrafficRecord* traffic, int attempts);
// Head and tail, as ReadTrafficFile reads the head. Afterwards the tail is always
// usable: where the file holds none, or one that does not match the head, it is made
// from the head (TrafficTailFromHead). *tailTrusted, when given, tells which.
BOOL ReadTrafficFileWithTail(const WCHAR* path, TrafficRecord* traffic, TrafficTail* tail, int attempts,
                             BOOL* tailTrusted = nullptr);
// Head and tail in one write call, as WriteTrafficFile writes the head. The tail's
// totals are the truth: the head's counters are set from them first, then both
// checksums. TRUE when all TRAFFIC_FILE_BYTES went out.
BOOL WriteTrafficFileWithTail(const WCHAR* path, TrafficRecord* traffic, TrafficTail* tail, int attempts);

// ---- The options lock ----------------------------------------------------------------
// Holding the options file open keeps every other program out of it; the traffic
// file is never written without it.
enum OptionsLockMode {
    OPTIONS_LOCK_READ, // read, existing file only (monitor poll, viewer reset)
    OPTIONS_LOCK_WRITE // write, created when missing, not truncated (options confirmed)
};
// One open, no wait: the handle, or INVALID_HANDLE_VALUE.
HANDLE TryOptionsLock(const WCHAR* optionsPath, OptionsLockMode mode);
// Up to `attempts` opens with FILE_RETRY_DELAY_MS after each failed one.
HANDLE AcquireOptionsLock(const WCHAR* optionsPath, OptionsLockMode mode, int attempts);
void ReleaseOptionsLock(HANDLE lock);
// TRUE when the file's last-write time differs from *seen, which then takes the new
// time. FALSE (and *seen unchanged) when it is the same or cannot be had.
BOOL OptionsFileChanged(HANDLE lock, FILETIME* seen);
// Up to 428 bytes from the start of the file through the lock (a short file leaves
// the rest of the record as it was). FALSE when the read call failed.
BOOL ReadOptionsThroughLock(HANDLE lock, OptionsRecord* options);
// The 428 bytes of the record from the start of the file, through a write lock.
BOOL WriteOptionsThroughLock(HANDLE lock, const OptionsRecord* options);

// Every wait of the shared routines (file retries, probe retries) goes through this
// pointer; it is Sleep, and tests put a counter in its place.
extern void (*sharedSleep)(DWORD milliseconds);

// ---- Text fields read from a file --------------------------------------------------------
// A field may carry no terminator (a damaged file): its end is then the end of the
// text. These never read past fieldUnits.
// Units before the first zero, or fieldUnits when there is none.
int FieldTextLength(const WCHAR* field, int fieldUnits);
// TRUE when the field holds no text.
BOOL FieldTextIsEmpty(const WCHAR* field, int fieldUnits);
// The field's text into dest (destUnits long, always terminated, cut to fit).
void CopyFieldText(WCHAR* dest, int destUnits, const WCHAR* field, int fieldUnits);
// TRUE when the two fields hold the same text, case included.
BOOL FieldTextEquals(const WCHAR* a, int aUnits, const WCHAR* b, int bUnits);
