// bytora: the command-line reader of an installation's two data files, for people,
// scripts and status bars, and the notifier that warns before the allowance is gone.
// It only reads the data files; its own state (what the notifier has sent) lives in
// a file of its own.
#pragma once

#include "plat_core.h"
#include "shared/calendar.h"
#include "shared/records.h"

#include <cstddef>

#define BYTORA_VERSION "1.0"
#define BYTORA_JSON_VERSION 1  // the "version" field of --json; bumped on any incompatible change
#define BYTORA_READ_ATTEMPTS 5 // each read of a data file, FILE_RETRY_DELAY_MS apart
#define BYTORA_PATH_BYTES 4096
#define BYTORA_BYTES_PER_MB 1048576ull // the allowance is whole MiB, as the viewer counts it
#define BYTORA_MAX_THRESHOLDS 8
#define BYTORA_NAME_BYTES 96 // a 20-unit entry name as UTF-8, with room to spare
#define BYTORA_BAR_WIDTH 30

// Exit codes.
#define EXIT_BYTORA_OK 0
#define EXIT_BYTORA_ALERT 1 // --alert: at or above the share
#define EXIT_BYTORA_ERROR 2

// ---- The installation ------------------------------------------------------------
struct Installation {
    char home[BYTORA_PATH_BYTES]; // the folder, UTF-8, no trailing '/'
    char trafficPathUtf8[BYTORA_PATH_BYTES];
    WCHAR optionsPath[BYTORA_PATH_BYTES];
    WCHAR trafficPath[BYTORA_PATH_BYTES];
};

// --home DIR when given, else $KELVO_HOME, else ${XDG_DATA_HOME:-$HOME/.local/share}/kelvo.
// FALSE (with a message in `why`) when no folder can be named or the path is too long.
BOOL FindInstallation(const char* homeOption, Installation* inst, char* why, size_t whySize);

enum SnapshotStatus {
    SNAPSHOT_OK,
    SNAPSHOT_FOLDER_MISSING,
    SNAPSHOT_TRAFFIC_MISSING,
    SNAPSHOT_TRAFFIC_HELD, // held by another program through every attempt
    SNAPSHOT_OPTIONS_MISSING,
    SNAPSHOT_OPTIONS_HELD
};

// What one reading of the two files gave.
struct Snapshot {
    OptionsRecord options;
    TrafficRecord traffic;
    TrafficTail tail;
    BOOL tailTrusted; // exact 64-bit totals; FALSE: the head's 32-bit ones
};

// Reads both files into `snap`, which keeps what it held where a read fails (a caller
// that never read starts from InitSnapshot).
SnapshotStatus ReadSnapshot(const Installation* inst, Snapshot* snap);
void InitSnapshot(Snapshot* snap);
const char* SnapshotStatusText(SnapshotStatus status);

// ---- The figures -------------------------------------------------------------------
struct DayRow {
    SYSTEMTIME date;
    ULONG64 bytes;
    BOOL shared;           // the counter also holds an earlier day of this period
    SYSTEMTIME sharedWith; // that earlier day
};

struct ConnectionRow {
    char name[BYTORA_NAME_BYTES];
    DWORD state; // ConnectionState as stored
    char address[CONNECTION_IP_UNITS * 3];
};

struct Figures {
    SYSTEMTIME now;
    ULONG64 todayBytes;
    ULONG64 periodBytes;
    ULONG64 lastPeriodBytes;
    ULONG64 lifetimeBytes;
    ULONG64 allowanceBytes; // 0: no allowance set
    double percent;         // periodBytes of allowanceBytes; 0 without an allowance
    BOOL exact;             // the totals are the exact 64-bit ones

    BOOL hasPeriod;             // a billing day is set
    SYSTEMTIME periodStart;     // first day, 00:00
    SYSTEMTIME periodEnd;       // the next billing date: the day after the last one
    int periodDays;             // days from start to end
    int dayOfPeriod;            // today's place, 1 = the first day
    int daysLeft;               // days until the end, today included (>= 1)
    ULONG64 projectedBytes;     // the period's total at the pace so far
    ULONG64 remainingBytes;     // what is left of the allowance
    ULONG64 safePerDayBytes;    // remainingBytes / daysLeft
    BOOL stale;                 // the file's period is not the one the clock is in
    BOOL periodEnded;           // ... because it is over: shown as the monitor's next poll makes it
    SYSTEMTIME storedPeriodEnd; // the file's nextBillingDate

    int connectionCount;
    ConnectionRow connections[MAX_MONITORED_CONNECTIONS];
    int dayCount;
    DayRow days[DAILY_COUNTERS + 1];
};

void ComputeFigures(const Snapshot* snap, const SYSTEMTIME* now, Figures* f);

// The period around `now` for a billing day (1..31): its first day and the next
// billing date, both at 00:00.
void BillingPeriodAround(DWORD billingDay, const SYSTEMTIME* now, SYSTEMTIME* start, SYSTEMTIME* end);
// Days since 1970-01-01 of a calendar date (time of day ignored).
long DayNumber(const SYSTEMTIME* date);
void DateFromDayNumber(long days, SYSTEMTIME* date);
// "YYYY-MM-DD" or "YYYY-MM-DDTHH:MM[:SS]" into a local time; FALSE when it is none.
BOOL ParseMoment(const char* text, SYSTEMTIME* out);

// ---- Text output -----------------------------------------------------------------------
// A fixed buffer that text is appended to; what does not fit is cut, and `cut` is set.
struct OutText {
    char data[32768];
    size_t length;
    BOOL cut;
};
void OutReset(OutText* out);
void OutAppend(OutText* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void OutJsonString(OutText* out, const char* text);

// A byte count for people: "812 B", "1.18 MiB"; with `exact`, the plain count
// ("1234567 B"). `glued` leaves out the blank before the unit (for --oneline).
void FormatBytes(ULONG64 bytes, BOOL exact, BOOL glued, char* out, size_t outSize);
void FormatDate(const SYSTEMTIME* date, char* out, size_t outSize);   // YYYY-MM-DD
void FormatMoment(const SYSTEMTIME* date, char* out, size_t outSize); // YYYY-MM-DDTHH:MM:SS
const char* ConnectionStateName(DWORD state);                         // "connected", ...

void WriteSummary(const Installation* inst, const Figures* f, BOOL exact, OutText* out);
void WriteOneLine(const Figures* f, BOOL exact, OutText* out);
void WriteJson(const Installation* inst, const Figures* f, OutText* out);

struct StatusClasses {
    double warningPercent;  // class "warning" from here
    double criticalPercent; // class "critical" from here
};
// One status-bar object (text, tooltip, class, percentage) on one line; f NULL: no data,
// with `why` as the tooltip.
void WriteBarObject(const Figures* f, const StatusClasses* classes, BOOL exact, const char* why, OutText* out);

// ---- Long-running modes ------------------------------------------------------------------
// Waits for changes of the traffic file (inotify on the installation folder) and calls
// `onChange` once for each batch of changes, also once at the start and (timed TRUE) at
// local midnight. Returns the exit code when the folder cannot be watched or goes away.
typedef void (*ChangeHandler)(void* context, BOOL timed);
int WatchTrafficFile(const Installation* inst, ChangeHandler onChange, void* context);

int RunFollow(const Installation* inst, const StatusClasses* classes, BOOL exact);

struct NotifyOptions {
    double thresholds[BYTORA_MAX_THRESHOLDS]; // ascending percentages
    int thresholdCount;
    char statePath[BYTORA_PATH_BYTES]; // empty: the default under $XDG_STATE_HOME
    BOOL once;                         // evaluate once and exit
};
int RunNotify(const Installation* inst, const NotifyOptions* options);
// "80,100" into ascending thresholds; FALSE when it is not such a list.
BOOL ParseThresholds(const char* text, double* thresholds, int* count);
