// bytora notify: desktop notifications through org.freedesktop.Notifications on the
// session bus when the period's use crosses a threshold, and when a period ends.
// What was sent is kept in a small state file, so that a restart repeats nothing.
#include "reader/bytora.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

// What the notifier remembers of one installation.
struct NotifyMemory {
    BOOL hasPeriod;                     // a period is being followed
    SYSTEMTIME period;                  // its end: the file's nextBillingDate
    double sent[BYTORA_MAX_THRESHOLDS]; // thresholds already told this period
    int sentCount;
};

struct NotifyState {
    const Installation* inst;
    const NotifyOptions* options;
    char statePath[BYTORA_PATH_BYTES];
    NotifyMemory memory;
    BOOL sawPeriod;          // this run read the remembered period's figures
    ULONG64 periodSeenBytes; // its total at the last reading
    Snapshot snap;
    int lastResult;
};

BOOL ParseThresholds(const char* text, double* thresholds, int* count) {
    int n = 0;
    const char* p = text;
    while (*p) {
        char* end = nullptr;
        errno = 0;
        double v = strtod(p, &end);
        if (end == p || errno != 0 || !(v > 0.0) || v > 100000.0 || n >= BYTORA_MAX_THRESHOLDS) return FALSE;
        thresholds[n++] = v;
        p = end;
        if (*p == ',') {
            p++;
            if (!*p) return FALSE;
        } else if (*p) {
            return FALSE;
        }
    }
    if (n == 0) return FALSE;
    // Ascending, without repeats.
    for (int i = 1; i < n; i++)
        for (int j = i; j > 0 && thresholds[j] < thresholds[j - 1]; j--) {
            double t = thresholds[j];
            thresholds[j] = thresholds[j - 1];
            thresholds[j - 1] = t;
        }
    int kept = 0;
    for (int i = 0; i < n; i++)
        if (kept == 0 || thresholds[i] != thresholds[kept - 1]) thresholds[kept++] = thresholds[i];
    *count = kept;
    return TRUE;
}

// ---- The state file ----------------------------------------------------------------

static BOOL MakeFolders(char* path) {
    for (char* p = path + 1; *p; p++) {
        if (*p != '/') continue;
        *p = 0;
        BOOL ok = mkdir(path, 0700) == 0 || errno == EEXIST;
        *p = '/';
        if (!ok) return FALSE;
    }
    return TRUE;
}

static BOOL DefaultStatePath(const Installation* inst, char* out, size_t outSize) {
    const char* xdg = getenv("XDG_STATE_HOME");
    const char* home = getenv("HOME");
    char folder[BYTORA_PATH_BYTES];
    if (xdg && xdg[0] == '/')
        snprintf(folder, sizeof folder, "%s/bytora", xdg);
    else if (home && home[0] == '/')
        snprintf(folder, sizeof folder, "%s/.local/state/bytora", home);
    else
        return FALSE;
    // One file per installation folder.
    DWORD id = Crc32(inst->home, strlen(inst->home));
    int n = snprintf(out, outSize, "%s/notify-%08x.state", folder, (unsigned)id);
    return n > 0 && (size_t)n < outSize;
}

static void LoadMemory(const char* path, const Installation* inst, NotifyMemory* memory) {
    memset(memory, 0, sizeof(*memory));
    FILE* file = fopen(path, "r");
    if (!file) return;
    char line[BYTORA_PATH_BYTES + 32];
    BOOL sameHome = FALSE;
    NotifyMemory m;
    memset(&m, 0, sizeof m);
    while (fgets(line, sizeof line, file)) {
        line[strcspn(line, "\n")] = 0;
        if (strncmp(line, "home ", 5) == 0) {
            sameHome = strcmp(line + 5, inst->home) == 0;
        } else if (strncmp(line, "period ", 7) == 0) {
            m.hasPeriod = ParseMoment(line + 7, &m.period);
        } else if (strncmp(line, "sent", 4) == 0) {
            const char* p = line + 4;
            while (*p == ' ' && m.sentCount < BYTORA_MAX_THRESHOLDS) {
                char* end = nullptr;
                double v = strtod(p, &end);
                if (end == p) break;
                m.sent[m.sentCount++] = v;
                p = end;
            }
        }
    }
    fclose(file);
    // A state of another folder (or a damaged one) is no memory of this one.
    if (sameHome) *memory = m;
}

static BOOL SaveMemory(const char* path, const Installation* inst, const NotifyMemory* memory) {
    char temp[BYTORA_PATH_BYTES + 8];
    snprintf(temp, sizeof temp, "%s.new", path);
    FILE* file = fopen(temp, "w");
    if (!file) return FALSE;
    fprintf(file, "bytora-notify 1\nhome %s\n", inst->home);
    if (memory->hasPeriod) {
        char date[16];
        FormatDate(&memory->period, date, sizeof date);
        fprintf(file, "period %s\n", date);
    }
    fprintf(file, "sent");
    for (int i = 0; i < memory->sentCount; i++) fprintf(file, " %g", memory->sent[i]);
    fprintf(file, "\n");
    BOOL ok = fflush(file) == 0 && fsync(fileno(file)) == 0;
    ok = fclose(file) == 0 && ok;
    // Replaced in one step: a crash leaves the old state or the new one.
    return ok && rename(temp, path) == 0;
}

// ---- The bus -----------------------------------------------------------------------------

static BOOL SendNotification(const char* summary, const char* body, BYTE urgency) {
    sd_bus* bus = nullptr;
    int r = sd_bus_open_user(&bus);
    if (r < 0) {
        fprintf(stderr, "bytora notify: no session bus: %s\n", strerror(-r));
        return FALSE;
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    r = sd_bus_call_method(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", "Notify", &error, &reply, "susssasa{sv}i", "Bytora",
                           (uint32_t)0, "network-cellular", summary, body, 0, 1, "urgency", "y", urgency, (int32_t)-1);
    if (r < 0)
        fprintf(stderr, "bytora notify: the notification was not delivered: %s\n",
                error.message ? error.message : strerror(-r));
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    sd_bus_flush_close_unref(bus);
    return r >= 0;
}

// ---- Deciding what to send ----------------------------------------------------------------

static BOOL WasSent(const NotifyMemory* memory, double threshold) {
    for (int i = 0; i < memory->sentCount; i++)
        if (memory->sent[i] == threshold) return TRUE;
    return FALSE;
}

static BOOL NotifyPeriodEnded(NotifyState* s, const Figures* f, const SYSTEMTIME* newPeriod) {
    SYSTEMTIME lastDay;
    DateFromDayNumber(DayNumber(&s->memory.period) - 1, &lastDay);
    char day[16], total[48], allowance[48], body[256];
    FormatDate(&lastDay, day, sizeof day);
    // The monitor carries the total into the last period only when the new period
    // directly follows the old one; after a longer gap the total seen last is all
    // there is, and without it the message says only that the period ended.
    long gap = DayNumber(newPeriod) - DayNumber(&s->memory.period);
    BOOL known = TRUE;
    ULONG64 bytes = f->lastPeriodBytes;
    if (gap > 31) {
        known = s->sawPeriod;
        bytes = s->periodSeenBytes;
    }
    FormatBytes(bytes, FALSE, FALSE, total, sizeof total);
    if (!known) {
        snprintf(body, sizeof body, "The period up to %s has ended.", day);
    } else if (f->allowanceBytes) {
        FormatBytes(f->allowanceBytes, FALSE, FALSE, allowance, sizeof allowance);
        snprintf(body, sizeof body, "The period up to %s used %s of %s (%.1f %%).", day, total, allowance,
                 (double)bytes * 100.0 / (double)f->allowanceBytes);
    } else {
        snprintf(body, sizeof body, "The period up to %s used %s.", day, total);
    }
    return SendNotification("Mobile data: billing period ended", body, 1);
}

static BOOL NotifyThreshold(const Figures* f, double threshold) {
    char summary[96], body[256], used[48], allowance[48], perDay[48];
    snprintf(summary, sizeof summary, "Mobile data: %g %% of the allowance used", threshold);
    FormatBytes(f->periodBytes, FALSE, FALSE, used, sizeof used);
    FormatBytes(f->allowanceBytes, FALSE, FALSE, allowance, sizeof allowance);
    int n = snprintf(body, sizeof body, "%s of %s used (%.1f %%).", used, allowance, f->percent);
    if (f->hasPeriod && n > 0 && (size_t)n < sizeof body) {
        FormatBytes(f->safePerDayBytes, FALSE, FALSE, perDay, sizeof perDay);
        snprintf(body + n, sizeof body - (size_t)n, " %d days left, %s a day.", f->daysLeft, perDay);
    }
    return SendNotification(summary, body, threshold >= 100.0 ? 2 : 1);
}

static void NotifyChanged(void* context, BOOL timed) {
    (void)timed;
    NotifyState* s = (NotifyState*)context;
    SnapshotStatus status = ReadSnapshot(s->inst, &s->snap);
    if (status != SNAPSHOT_OK) {
        s->lastResult = EXIT_BYTORA_ERROR;
        return; // the next write wakes us again
    }
    s->lastResult = EXIT_BYTORA_OK;
    // The period is the one the file counts in: it moves on when the monitor starts a
    // new one, in the same write that carries the old total into the last period.
    const SYSTEMTIME* period = &s->snap.traffic.nextBillingDate;
    if (!IsCalendarDate(period)) return; // no period started yet
    SYSTEMTIME now;
    GetLocalTime(&now);
    Figures f;
    ComputeFigures(&s->snap, &now, &f);

    NotifyMemory* m = &s->memory;
    if (!m->hasPeriod || CompareSystemTimes(&m->period, period) != 0) {
        if (m->hasPeriod && CompareSystemTimes(&m->period, period) < 0) {
            if (!NotifyPeriodEnded(s, &f, period)) {
                s->lastResult = EXIT_BYTORA_ERROR;
                return; // told at the next change
            }
        }
        m->hasPeriod = TRUE;
        m->period = *period;
        m->sentCount = 0;
        SaveMemory(s->statePath, s->inst, m);
    }
    s->sawPeriod = TRUE;
    s->periodSeenBytes = f.periodBytes;
    if (f.allowanceBytes == 0) return;
    // Of the thresholds reached and not yet told, only the highest is worth a message.
    double highest = -1.0;
    for (int i = 0; i < s->options->thresholdCount; i++) {
        double t = s->options->thresholds[i];
        if (f.percent >= t && !WasSent(m, t)) highest = t;
    }
    if (highest < 0.0) return;
    if (!NotifyThreshold(&f, highest)) {
        s->lastResult = EXIT_BYTORA_ERROR;
        return;
    }
    for (int i = 0; i < s->options->thresholdCount; i++) {
        double t = s->options->thresholds[i];
        if (t <= highest && !WasSent(m, t) && m->sentCount < BYTORA_MAX_THRESHOLDS) m->sent[m->sentCount++] = t;
    }
    if (!SaveMemory(s->statePath, s->inst, m))
        fprintf(stderr, "bytora notify: cannot save %s: %s\n", s->statePath, strerror(errno));
}

int RunNotify(const Installation* inst, const NotifyOptions* options) {
    static NotifyState state;
    memset(&state, 0, sizeof state);
    state.inst = inst;
    state.options = options;
    if (options->statePath[0])
        snprintf(state.statePath, sizeof state.statePath, "%s", options->statePath);
    else if (!DefaultStatePath(inst, state.statePath, sizeof state.statePath)) {
        fprintf(stderr,
                "bytora notify: no folder for the state file: set XDG_STATE_HOME or HOME, or give --state FILE\n");
        return EXIT_BYTORA_ERROR;
    }
    if (!MakeFolders(state.statePath)) {
        fprintf(stderr, "bytora notify: cannot create the folder of %s: %s\n", state.statePath, strerror(errno));
        return EXIT_BYTORA_ERROR;
    }
    // One notifier per state file: the user unit and the autostart entry may both start one.
    char lockPath[BYTORA_PATH_BYTES + 8];
    snprintf(lockPath, sizeof lockPath, "%s.lock", state.statePath);
    int lock = open(lockPath, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) {
        fprintf(stderr, "bytora notify: cannot open %s: %s\n", lockPath, strerror(errno));
        return EXIT_BYTORA_ERROR;
    }
    if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
        fprintf(stderr, "bytora notify: already running for %s\n", inst->home);
        close(lock);
        return EXIT_BYTORA_OK;
    }
    LoadMemory(state.statePath, inst, &state.memory);
    InitSnapshot(&state.snap);
    int result;
    if (options->once) {
        NotifyChanged(&state, FALSE);
        result = state.lastResult;
    } else {
        result = WatchTrafficFile(inst, NotifyChanged, &state);
    }
    close(lock);
    return result;
}
