// bytora's command line.
#include "reader/bytora.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Parses the arguments into one mode and its settings, finds the installation folder, then runs
// that mode. Follow and notify are handed to their own long-running functions. The other modes
// share one path: a single reading of the data files into a Snapshot, Figures computed from it for
// one moment, then either a comparison with the alert share or text gathered in a buffer and
// written to stdout. Errors found here go to stderr with exit code 2, which leaves 1 to mean that
// an alert was reached.
static const char USAGE[] =
    "Usage: bytora [--home DIR] [--bytes] [--at DATE] [--oneline | --json | --alert PERCENT]\n"
    "       bytora [--home DIR] [--bytes] --follow [--warning PERCENT] [--critical PERCENT]\n"
    "       bytora notify [--home DIR] [--thresholds LIST] [--state FILE] [--once]\n"
    "\n"
    "Shows the mobile-data traffic that the monitor counted against the monthly allowance.\n"
    "\n"
    "  --home DIR          the installation folder (default: $KELVO_HOME, else\n"
    "                      ${XDG_DATA_HOME:-~/.local/share}/kelvo)\n"
    "  --bytes             exact byte counts instead of KiB/MiB/GiB (powers of 1024)\n"
    "  --at DATE           figures as of DATE (YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS], local time)\n"
    "  --oneline           one line of key=value fields in a fixed order\n"
    "  --json              a JSON document (schema version 1, every figure in bytes)\n"
    "  --alert PERCENT     exit 1 when the period's use is at or above PERCENT of the\n"
    "                      allowance, 0 below it, 2 on error\n"
    "  --follow            one status-bar JSON object per change of the traffic file\n"
    "  --warning PERCENT   --follow: class \"warning\" from here (default 80)\n"
    "  --critical PERCENT  --follow: class \"critical\" from here (default 100)\n"
    "  notify              desktop notifications when use crosses a threshold and when\n"
    "                      a period ends\n"
    "  --thresholds LIST   notify: comma-separated percentages (default 80,100)\n"
    "  --state FILE        notify: where it remembers what it sent\n"
    "                      (default: ${XDG_STATE_HOME:-~/.local/state}/bytora/)\n"
    "  --once              notify: look once and exit\n"
    "  --help, --version\n";

// The whole text must be a number: "80%" fails because strtod stops at the percent sign. Writing
// the range test as !(v >= 0.0) also refuses NaN, which a plain v < 0.0 would let through. Values
// above 100 are allowed, since use can exceed the allowance. On failure `out` keeps its old value.
static BOOL ParsePercent(const char* text, double* out) {
    char* end = nullptr;
    double v = strtod(text, &end);
    if (end == text || *end != 0 || !(v >= 0.0) || v > 100000.0) return FALSE;
    *out = v;
    return TRUE;
}

// Returns the error exit code so that a caller can report and leave in one statement. `detail` may
// be null, and then the colon is dropped too.
static int Fail(const char* message, const char* detail) {
    fprintf(stderr, "bytora: %s%s%s\n", message, detail ? ": " : "", detail ? detail : "");
    return EXIT_BYTORA_ERROR;
}

enum Mode { MODE_SUMMARY, MODE_ONELINE, MODE_JSON, MODE_ALERT, MODE_FOLLOW, MODE_NOTIFY };

int main(int argc, char** argv) {
    static NotifyOptions notify;
    // An empty statePath makes RunNotify choose the default path, so it must be zero unless
    // --state fills it.
    memset(&notify, 0, sizeof notify);
    notify.thresholds[0] = 80.0;
    notify.thresholds[1] = 100.0;
    notify.thresholdCount = 2;
    StatusClasses classes = {80.0, 100.0};
    const char* home = nullptr;
    const char* at = nullptr;
    BOOL exact = FALSE;
    double alertPercent = 0.0;
    Mode mode = MODE_SUMMARY;
    // Counts mode options rather than comparing modes, so even the same one given twice is refused
    // after the loop.
    int modes = 0;

    int first = 1;
    // The word counts only as the first argument; further along it ends as an unknown argument.
    if (argc > 1 && strcmp(argv[1], "notify") == 0) {
        mode = MODE_NOTIFY;
        first = 2;
    }
    for (int i = first; i < argc; i++) {
        const char* arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        BOOL takesValue = strcmp(arg, "--home") == 0 || strcmp(arg, "--at") == 0 || strcmp(arg, "--alert") == 0 ||
                          strcmp(arg, "--warning") == 0 || strcmp(arg, "--critical") == 0 ||
                          strcmp(arg, "--thresholds") == 0 || strcmp(arg, "--state") == 0;
        // Checked once here, so the branches below can use `value` without a null test.
        if (takesValue && !value) return Fail("a value is missing after", arg);
        BOOL notifyOnly = strcmp(arg, "--thresholds") == 0 || strcmp(arg, "--state") == 0 || strcmp(arg, "--once") == 0;
        BOOL common = strcmp(arg, "--home") == 0 || strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0 ||
                      strcmp(arg, "--version") == 0;
        // This also keeps the mode fixed: --json, --follow and the like are refused here before a
        // branch below could overwrite MODE_NOTIFY.
        if (mode == MODE_NOTIFY && !notifyOnly && !common) return Fail("\"bytora notify\" does not take", arg);
        if (mode != MODE_NOTIFY && notifyOnly) return Fail("this option belongs to \"bytora notify\"", arg);
        if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
            fputs(USAGE, stdout);
            return EXIT_BYTORA_OK;
        } else if (strcmp(arg, "--version") == 0) {
            printf("bytora %s (JSON schema version %d)\n", BYTORA_VERSION, BYTORA_JSON_VERSION);
            return EXIT_BYTORA_OK;
        } else if (strcmp(arg, "--home") == 0) {
            home = value;
            i++;
        } else if (strcmp(arg, "--at") == 0) {
            at = value;
            i++;
        } else if (strcmp(arg, "--bytes") == 0) {
            exact = TRUE;
        } else if (strcmp(arg, "--oneline") == 0) {
            mode = MODE_ONELINE;
            modes++;
        } else if (strcmp(arg, "--json") == 0) {
            mode = MODE_JSON;
            modes++;
        } else if (strcmp(arg, "--follow") == 0) {
            mode = MODE_FOLLOW;
            modes++;
        } else if (strcmp(arg, "--alert") == 0) {
            if (!ParsePercent(value, &alertPercent)) return Fail("--alert takes a percentage", value);
            mode = MODE_ALERT;
            modes++;
            i++;
        } else if (strcmp(arg, "--warning") == 0 || strcmp(arg, "--critical") == 0) {
            // The character after the two dashes tells the options apart: 'w' for --warning, 'c'
            // for --critical.
            double* target = arg[2] == 'w' ? &classes.warningPercent : &classes.criticalPercent;
            if (!ParsePercent(value, target)) return Fail("a percentage is needed after", arg);
            i++;
        } else if (strcmp(arg, "--thresholds") == 0) {
            // The list comes back sorted and without repeats: "100,80,80" gives 80 and 100 with a
            // count of 2. NotifyChanged needs the ascending order, as it takes the last match as
            // the highest.
            if (!ParseThresholds(value, notify.thresholds, &notify.thresholdCount))
                return Fail("--thresholds takes percentages such as 80,100, not", value);
            i++;
        } else if (strcmp(arg, "--state") == 0) {
            // Refused rather than cut by snprintf, which would name a different file. The longest
            // path that fits is 4095 bytes plus the terminator.
            if (strlen(value) >= sizeof notify.statePath) return Fail("the state file's path is too long", nullptr);
            snprintf(notify.statePath, sizeof notify.statePath, "%s", value);
            i++;
        } else if (strcmp(arg, "--once") == 0) {
            notify.once = TRUE;
        } else {
            fprintf(stderr, "bytora: unknown argument %s\n\n%s", arg, USAGE);
            return EXIT_BYTORA_ERROR;
        }
    }
    // Tested after the loop, so --help and --version still answer when modes conflict.
    if (modes > 1) return Fail("choose one of --oneline, --json, --alert and --follow", nullptr);
    if (at && (mode == MODE_FOLLOW || mode == MODE_NOTIFY)) return Fail("--at is for a single reading", nullptr);

    static Installation inst;
    char why[256];
    if (!FindInstallation(home, &inst, why, sizeof why)) return Fail(why, nullptr);

    if (mode == MODE_FOLLOW) return RunFollow(&inst, &classes, exact);
    if (mode == MODE_NOTIFY) return RunNotify(&inst, &notify);

    SYSTEMTIME now;
    if (at) {
        // A bare date means 00:00:00 of that day. Only the clock is replaced: the counters are
        // still what the files hold now.
        if (!ParseMoment(at, &now)) return Fail("--at takes YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS], not", at);
    } else {
        GetLocalTime(&now);
    }
    static Snapshot snap;
    // Must come before ReadSnapshot, which starts its scratch options from what the snapshot
    // already holds.
    InitSnapshot(&snap);
    SnapshotStatus status = ReadSnapshot(&inst, &snap);
    if (status != SNAPSHOT_OK) {
        fprintf(stderr, "bytora: in %s %s\n", inst.home, SnapshotStatusText(status));
        return EXIT_BYTORA_ERROR;
    }
    static Figures f;
    ComputeFigures(&snap, &now, &f);

    if (mode == MODE_ALERT) {
        // Without an allowance `percent` is 0, so "--alert 0" would otherwise fire here.
        if (f.allowanceBytes == 0) return EXIT_BYTORA_OK; // no allowance: nothing to run out of
        // Compares the unrounded share: 79.96 stays below an alert at 80, although it would print
        // as 80.0. With 1500 MiB used of 1000 the share is 150, so alerts above 100 can be
        // reached.
        if (f.percent >= alertPercent) {
            printf("bytora: %.1f %% of the allowance used (alert at %g %%)\n", f.percent, alertPercent);
            return EXIT_BYTORA_ALERT;
        }
        return EXIT_BYTORA_OK;
    }
    static OutText out;
    OutReset(&out);
    if (mode == MODE_ONELINE)
        WriteOneLine(&f, exact, &out);
    else if (mode == MODE_JSON)
        WriteJson(&inst, &f, &out);
    else
        WriteSummary(&inst, &f, exact, &out);
    fwrite(out.data, 1, out.length, stdout);
    // Flushing here brings a write error, such as a full disk, to light while the exit code can
    // still report it.
    return fflush(stdout) == 0 ? EXIT_BYTORA_OK : EXIT_BYTORA_ERROR;
}
