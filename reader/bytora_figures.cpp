// Finding the installation, reading its two files, and the figures derived from
// them: the period around today, days left, the projection and the safe daily use.
#include "reader/bytora.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

// ---- The installation ------------------------------------------------------------

static BOOL ToWide(const char* text, WCHAR* out, int outUnits) {
    int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, out, outUnits);
    if (n <= 0) {
        out[0] = 0;
        return FALSE;
    }
    return TRUE;
}

BOOL FindInstallation(const char* homeOption, Installation* inst, char* why, size_t whySize) {
    memset(inst, 0, sizeof(*inst));
    char home[BYTORA_PATH_BYTES];
    int n;
    const char* env = getenv("KELVO_HOME");
    const char* xdg = getenv("XDG_DATA_HOME");
    const char* user = getenv("HOME");
    if (homeOption && homeOption[0]) {
        n = snprintf(home, sizeof home, "%s", homeOption);
    } else if (env && env[0]) {
        n = snprintf(home, sizeof home, "%s", env);
    } else if (xdg && xdg[0] == '/') {
        n = snprintf(home, sizeof home, "%s/kelvo", xdg);
    } else if (user && user[0] == '/') {
        n = snprintf(home, sizeof home, "%s/.local/share/kelvo", user);
    } else {
        snprintf(why, whySize, "no installation folder: set KELVO_HOME or HOME, or give --home DIR");
        return FALSE;
    }
    if (n < 0 || (size_t)n >= sizeof home - 16) {
        snprintf(why, whySize, "the installation folder's path is too long");
        return FALSE;
    }
    while (n > 1 && home[n - 1] == '/') home[--n] = 0;
    memcpy(inst->home, home, (size_t)n + 1);
    char options[BYTORA_PATH_BYTES];
    if (snprintf(options, sizeof options, "%s/options", home) >= (int)sizeof options ||
        snprintf(inst->trafficPathUtf8, sizeof inst->trafficPathUtf8, "%s/traffic.dat", home) >=
            (int)sizeof inst->trafficPathUtf8) {
        snprintf(why, whySize, "the installation folder's path is too long");
        return FALSE;
    }
    if (!ToWide(options, inst->optionsPath, BYTORA_PATH_BYTES) ||
        !ToWide(inst->trafficPathUtf8, inst->trafficPath, BYTORA_PATH_BYTES)) {
        snprintf(why, whySize, "the installation folder's path is not valid UTF-8");
        return FALSE;
    }
    return TRUE;
}

// ---- Reading ------------------------------------------------------------------------

void InitSnapshot(Snapshot* snap) {
    memset(snap, 0, sizeof(*snap));
    InitOptionsRecord(&snap->options);
    InitTrafficRecord(&snap->traffic);
    TrafficTailFromHead(&snap->traffic, &snap->tail);
}

SnapshotStatus ReadSnapshot(const Installation* inst, Snapshot* snap) {
    struct stat info;
    if (stat(inst->home, &info) != 0 || !S_ISDIR(info.st_mode)) return SNAPSHOT_FOLDER_MISSING;
    // Scratch copies, so that a failed read leaves the caller's snapshot whole.
    OptionsRecord options = snap->options;
    if (!ReadOptionsFile(inst->optionsPath, &options, BYTORA_READ_ATTEMPTS))
        return GetLastError() == ERROR_FILE_NOT_FOUND ? SNAPSHOT_OPTIONS_MISSING : SNAPSHOT_OPTIONS_HELD;
    // A short traffic file replaces only its leading bytes: start it from the defaults,
    // not from an older reading, so that what it says is all that is shown.
    TrafficRecord traffic;
    memset(&traffic, 0, sizeof traffic);
    InitTrafficRecord(&traffic);
    TrafficTail tail;
    BOOL trusted = FALSE;
    if (!ReadTrafficFileWithTail(inst->trafficPath, &traffic, &tail, BYTORA_READ_ATTEMPTS, &trusted))
        return GetLastError() == ERROR_FILE_NOT_FOUND ? SNAPSHOT_TRAFFIC_MISSING : SNAPSHOT_TRAFFIC_HELD;
    snap->options = options;
    snap->traffic = traffic;
    snap->tail = tail;
    snap->tailTrusted = trusted;
    return SNAPSHOT_OK;
}

const char* SnapshotStatusText(SnapshotStatus status) {
    switch (status) {
    case SNAPSHOT_OK: return "read";
    case SNAPSHOT_FOLDER_MISSING: return "there is no such folder";
    case SNAPSHOT_TRAFFIC_MISSING: return "there is no traffic file (has the monitor run in this folder?)";
    case SNAPSHOT_TRAFFIC_HELD: return "the traffic file stayed busy through every attempt";
    case SNAPSHOT_OPTIONS_MISSING: return "there is no options file (has the monitor run in this folder?)";
    case SNAPSHOT_OPTIONS_HELD: return "the options file stayed busy through every attempt";
    }
    return "unknown";
}

// ---- Dates -----------------------------------------------------------------------------

long DayNumber(const SYSTEMTIME* date) {
    // Days from the civil calendar (proleptic Gregorian), 1970-01-01 = 0.
    long y = (long)date->wYear - (date->wMonth <= 2 ? 1 : 0);
    long era = (y >= 0 ? y : y - 399) / 400;
    long yoe = y - era * 400;
    long m = date->wMonth;
    long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + (long)date->wDay - 1;
    long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void DateFromDayNumber(long days, SYSTEMTIME* date) {
    long z = days + 719468;
    long era = (z >= 0 ? z : z - 146096) / 146097;
    long doe = z - era * 146097;
    long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long mp = (5 * doy + 2) / 153;
    long d = doy - (153 * mp + 2) / 5 + 1;
    long m = mp + (mp < 10 ? 3 : -9);
    memset(date, 0, sizeof(*date));
    date->wYear = (WORD)(yoe + era * 400 + (m <= 2 ? 1 : 0));
    date->wMonth = (WORD)m;
    date->wDay = (WORD)d;
    date->wDayOfWeek = (WORD)(((days % 7) + 11) % 7); // 1970-01-01 was a Thursday
}

BOOL ParseMoment(const char* text, SYSTEMTIME* out) {
    unsigned y, mo, d, h = 0, mi = 0, s = 0;
    char tail;
    int n = sscanf(text, "%4u-%2u-%2u%c", &y, &mo, &d, &tail);
    if (n == 4) {
        if (tail != 'T' && tail != ' ') return FALSE;
        char rest;
        int k = sscanf(text + 11, "%2u:%2u:%2u%c", &h, &mi, &s, &rest);
        if (k == 2) {
            s = 0;
            if (strlen(text + 11) != 5) return FALSE;
        } else if (k != 3) {
            return FALSE;
        }
    } else if (n != 3 || strlen(text) != 10) {
        return FALSE;
    }
    SYSTEMTIME t;
    memset(&t, 0, sizeof t);
    t.wYear = (WORD)y;
    t.wMonth = (WORD)mo;
    t.wDay = (WORD)d;
    t.wHour = (WORD)h;
    t.wMinute = (WORD)mi;
    t.wSecond = (WORD)s;
    if (y > 30827 || mo > 12 || d > 31 || h > 23 || mi > 59 || s > 59 || !IsCalendarDate(&t)) return FALSE;
    *out = t;
    return TRUE;
}

void BillingPeriodAround(DWORD billingDay, const SYSTEMTIME* now, SYSTEMTIME* start, SYSTEMTIME* end) {
    ComputeNextBillingDate(billingDay, now, end);
    // The period began on the billing day of the month before its end, as it fell in
    // that month (day 31 begins a period on 28 February in a common year).
    *start = *end;
    if (start->wMonth == 1) {
        start->wMonth = 12;
        start->wYear--;
    } else {
        start->wMonth--;
    }
    start->wDay = ClampBillingDay(billingDay, start->wYear, start->wMonth);
}

// ---- The figures -------------------------------------------------------------------------

static ULONG64 ScaleSaturated(ULONG64 value, ULONG64 times, ULONG64 by) {
    unsigned __int128 r = (unsigned __int128)value * times / by;
    return r > (unsigned __int128)~0ull ? ~0ull : (ULONG64)r;
}

// TRUE when `later` is the billing date of the month after `earlier`'s, as the monitor
// decides whether the period's total becomes the last period's.
static BOOL IsNextMonth(const SYSTEMTIME* earlier, const SYSTEMTIME* later) {
    if (earlier->wMonth == 12) return later->wMonth == 1 && later->wYear == earlier->wYear + 1;
    return later->wYear == earlier->wYear && later->wMonth == earlier->wMonth + 1;
}

void ComputeFigures(const Snapshot* snap, const SYSTEMTIME* now, Figures* f) {
    memset(f, 0, sizeof(*f));
    const TrafficTail* tail = &snap->tail;
    ULONG64 daily[DAILY_COUNTERS];
    memcpy(daily, tail->dailyBytes, sizeof daily);
    f->now = *now;
    f->exact = snap->tailTrusted;
    f->periodBytes = TrafficMonthTotal(tail);
    f->lastPeriodBytes = tail->lastMonthBytes;
    f->lifetimeBytes = tail->lifetimeBytes;
    f->allowanceBytes = (ULONG64)snap->options.monthlyInclusiveMB * BYTORA_BYTES_PER_MB;
    f->storedPeriodEnd = snap->traffic.nextBillingDate;

    for (int i = 0; i < MAX_MONITORED_CONNECTIONS; i++) {
        const WCHAR* name = snap->options.connectionNames[i];
        if (FieldTextIsEmpty(name, CONNECTION_NAME_UNITS)) continue;
        ConnectionRow* row = &f->connections[f->connectionCount++];
        WCHAR text[CONNECTION_IP_UNITS + 1];
        CopyFieldText(text, CONNECTION_NAME_UNITS, name, CONNECTION_NAME_UNITS);
        WideCharToMultiByte(CP_UTF8, 0, text, -1, row->name, sizeof row->name, NULL, NULL);
        row->state = snap->traffic.connectionState[i];
        if (row->state == CS_CONNECTED) {
            CopyFieldText(text, CONNECTION_IP_UNITS + 1, snap->traffic.connectionIp[i], CONNECTION_IP_UNITS);
            WideCharToMultiByte(CP_UTF8, 0, text, -1, row->address, sizeof row->address, NULL, NULL);
        }
    }

    DWORD billingDay = snap->options.billingDay;
    long start = 0, end = 0, today = DayNumber(now);
    if (billingDay != 0) {
        f->hasPeriod = TRUE;
        BillingPeriodAround(billingDay, now, &f->periodStart, &f->periodEnd);
        start = DayNumber(&f->periodStart);
        end = DayNumber(&f->periodEnd);
        f->stale = !IsCalendarDate(&f->storedPeriodEnd) || CompareSystemTimes(&f->storedPeriodEnd, &f->periodEnd) != 0;
        // The file's period is over and the monitor has not polled since (it is not
        // running): its counts belong to the period that ended. Show what its next
        // poll will make of them: the total carried into the last period when the new
        // period directly follows, and nothing counted yet in this one.
        if (IsCalendarDate(&f->storedPeriodEnd) && CompareSystemTimes(now, &f->storedPeriodEnd) >= 0) {
            f->periodEnded = TRUE;
            f->lastPeriodBytes = IsNextMonth(&f->storedPeriodEnd, &f->periodEnd) ? f->periodBytes : 0;
            f->periodBytes = 0;
            memset(daily, 0, sizeof daily);
        }
    }
    f->todayBytes = daily[now->wDay - 1];
    f->percent = f->allowanceBytes ? (double)f->periodBytes * 100.0 / (double)f->allowanceBytes : 0.0;
    f->remainingBytes = f->allowanceBytes > f->periodBytes ? f->allowanceBytes - f->periodBytes : 0;
    if (!f->hasPeriod) return; // no billing day chosen yet: no period to speak of

    f->periodDays = (int)(end - start);
    f->dayOfPeriod = (int)(today - start + 1);
    f->daysLeft = (int)(end - today);
    f->projectedBytes = ScaleSaturated(f->periodBytes, (ULONG64)f->periodDays, (ULONG64)f->dayOfPeriod);
    f->safePerDayBytes = f->remainingBytes / (ULONG64)f->daysLeft;

    // One row per day so far. A period longer than the month it begins in meets a day
    // of the month twice (28 February and 28 March); both days share one counter,
    // which is shown at the later day.
    long owner[DAILY_COUNTERS];
    for (int d = 0; d < DAILY_COUNTERS; d++) owner[d] = -1;
    long firstOf[DAILY_COUNTERS];
    for (long day = start; day <= today; day++) {
        SYSTEMTIME date;
        DateFromDayNumber(day, &date);
        if (owner[date.wDay - 1] < 0) firstOf[date.wDay - 1] = day;
        owner[date.wDay - 1] = day;
    }
    for (long day = start; day <= today; day++) {
        SYSTEMTIME date;
        DateFromDayNumber(day, &date);
        int index = date.wDay - 1;
        if (owner[index] != day) continue;
        DayRow* row = &f->days[f->dayCount++];
        row->date = date;
        row->bytes = daily[index];
        if (firstOf[index] != day) {
            row->shared = TRUE;
            DateFromDayNumber(firstOf[index], &row->sharedWith);
        }
    }
}
