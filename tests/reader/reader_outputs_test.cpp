// bytora as a user runs it, on a table of traffic files: sound ones, damaged ones,
// a missing one, no and huge allowances, the last day of a period, totals beyond
// 4 GiB. Each gives its summary, its one line, its JSON (checked against the schema
// shipped beside the program) and its --alert exit codes.
#include "reader/reader_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <chrono>
#include <thread>
#include <fstream>
#include <unistd.h>

static const ULONG64 MiB = 1048576;

// "" when the document is valid against the schema, else what the validator said.
static std::string SchemaErrors(const std::string& json) {
    // The document goes through a file, so its quotes never meet the shell. With python3 -c the
    // schema is sys.argv[1] and the document sys.argv[2]; a failed validation raises, and 2>&1
    // brings the traceback back as the text to report.
    char path[] = "/tmp/bytora-json-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return "no temporary file";
    if (write(fd, json.data(), json.size()) != (ssize_t)json.size()) return "short write";
    close(fd);
    std::string cmd = std::string("python3 -c 'import json, sys, jsonschema; "
                                  "jsonschema.validate(json.load(open(sys.argv[2], encoding=\"utf-8\")), "
                                  "json.load(open(sys.argv[1])))' '") +
                      BYTORA_SCHEMA + "' '" + path + "' 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string text;
    char buf[1024];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    // A popen that failed counts as a failed validation, so it cannot pass for a valid document.
    int status = p ? pclose(p) : -1;
    unlink(path);
    return status == 0 ? "" : (text.empty() ? "validator failed" : text);
}

// Importing the module is the whole check: it fails alike when python3 or jsonschema is absent,
// and the table test then skips only the schema step.
static bool HaveValidator() { return system("python3 -c 'import jsonschema' >/dev/null 2>&1") == 0; }

// One row of the table: make fills an empty folder, at is passed as --at so that the expected
// figures do not depend on today's date, and the rest is what the runs must give. The text pieces
// are looked for as substrings, so a row names only what matters to it.
struct FileCase {
    const char* name;
    const char* at;
    // What the folder holds.
    DWORD billingDay, allowanceMB;
    void (*make)(const TestHome& home);
    // What the outputs must show.
    int exitCode;                                    // of the plain run
    std::vector<std::string> summary;                // lines the summary holds
    std::vector<std::string> oneline;                // fields of --oneline (with --bytes)
    std::vector<std::string> json;                   // pieces of --json
    // The code is 1 once the use has reached the percentage, 0 below it, and 2 when there is no
    // traffic file to judge by.
    std::vector<std::pair<const char*, int>> alerts; // --alert PERCENT -> exit code
};

// Billing day 15, now 2027-01-20: the period runs 2027-01-15 to 2027-02-14.
static void SoundFile(const TestHome& home) {
    // The three days add up to 42 MiB of 100. The 20th is day 6 of 31, which leaves 26 days
    // counting today: 58 MiB / 26 is 2339131 bytes a day, and 42 MiB * 31 / 6 projects to 217 MiB.
    // Changing a number here means working out the table's first row again.
    WriteOptions(home, 15, 100, {"GPRS", "Work"});
    TrafficRecord t;
    TrafficTail tail;
    MakeTraffic(&t, &tail, 2027, 2, 15);
    t.connectionState[0] = CS_CONNECTED;
    const char16_t ip[] = u"10.64.1.7";
    // sizeof takes in the literal's terminating zero, so the address is copied with its end.
    memcpy(t.connectionIp[0], ip, sizeof ip);
    // The counters are indexed by day of the month less one, so the 15th is at 14.
    tail.dailyBytes[14] = 10 * MiB; // 15th
    tail.dailyBytes[15] = 20 * MiB;
    tail.dailyBytes[19] = 12 * MiB; // today, the 20th
    tail.lastMonthBytes = 90 * MiB;
    tail.lifetimeBytes = 500 * MiB;
    WriteTraffic(home, &t, &tail);
}

// Options and one day's traffic in the period that ends on endMonth/endDay 2027.
static void OneDayFile(const TestHome& home, DWORD billingDay, DWORD allowanceMB, WORD endMonth, WORD endDay, int day,
                       ULONG64 bytes, ULONG64 lifetime = 0) {
    // The end date has to match the billing day and the row's --at moment; a date already past
    // would make the reader treat the period as over and show its bytes as the last period's.
    WriteOptions(home, billingDay, allowanceMB, {"GPRS"});
    TrafficRecord t;
    TrafficTail tail;
    MakeTraffic(&t, &tail, 2027, endMonth, endDay);
    tail.dailyBytes[day - 1] = bytes;
    tail.lifetimeBytes = lifetime;
    WriteTraffic(home, &t, &tail);
}

// At 120 % nothing remains, so the safe daily use is 0 and not a negative figure, while the
// percentage itself is not capped at 100.
static void OverFile(const TestHome& home) { OneDayFile(home, 15, 100, 2, 15, 20, 120 * MiB); }
// An allowance of 0 means that none is set. There is no percentage then, so even --alert 0 gives
// 0, where the sound file gives 1 for it.
static void NoAllowanceFile(const TestHome& home) { OneDayFile(home, 15, 0, 2, 15, 20, 5 * MiB); }
static void HugeAllowanceBeyond4GiB(const TestHome& home) {
    // The largest allowance, 4294967295 MiB, is 4503599626321920 bytes and needs 64-bit
    // arithmetic. 5 GiB of it is about 0.00012 %, shown as 0.0 %, yet --alert 0.0001 must still
    // fire: the comparison may not use the rounded figure.
    OneDayFile(home, 15, 0xFFFFFFFFu, 2, 15, 20, 5ull << 30, 6ull << 30); // 5 GiB today
}
// Billing day 31 on 27 February 2027: the last day of a period that ends on the 28th.
static void LastDayFile(const TestHome& home) { OneDayFile(home, 31, 100, 2, 28, 27, 40 * MiB); }

// The first 400 bytes of a head only: the rest keeps the defaults, no exact totals.
static void ShortFile(const TestHome& home) {
    WriteOptions(home, 15, 100, {"GPRS"});
    TrafficRecord t;
    TrafficTail tail;
    MakeTraffic(&t, &tail, 2027, 2, 15);
    t.connectionState[0] = CS_CONNECTED;
    // The cut falls between two fields: the connection state set above is within the 400 bytes and
    // is still shown, while the billing date is lost. Hence the row expects "connected" together
    // with a stale period and a null file_next_billing_date.
    WriteRawFile(home.Path("traffic.dat"), &t, 400);
}

// Bytes of no meaning: states out of range, addresses without a terminator, a
// damaged date; names of the options file without a terminator either.
static void GarbageFile(const TestHome& home) {
    // Full length, so the size gives the reader no hint and the content alone has to be found
    // wrong.
    unsigned char bytes[TRAFFIC_FILE_BYTES];
    unsigned seed = 12345;
    // A fixed seed gives the same bytes on each run, so a failure can be repeated. The shift takes
    // the upper bits because the low bits of such a generator repeat after a few steps.
    for (unsigned char& b : bytes) b = (unsigned char)((seed = seed * 1103515245u + 12345u) >> 16);
    WriteRawFile(home.Path("traffic.dat"), bytes, sizeof bytes);
    OptionsRecord o;
    memset(&o, 0, sizeof o);
    for (int k = 0; k < CONNECTION_NAME_UNITS; k++) o.connectionNames[0][k] = u'"'; // no terminator, quotes
    // Clamped to 31, the period around 20 January runs from 31 December to 30 January, which makes
    // it day 21 of 31 with 11 days left.
    o.billingDay = 77; // out of range: clamped to the month's last day
    o.monthlyInclusiveMB = 10;
    WriteRawFile(home.Path("options"), &o, sizeof o);
}

// A head rewritten by a writer that knows no tail: the tail's checksum no longer fits,
// so the head's figures are the ones shown.
static void ForeignHeadFile(const TestHome& home) {
    WriteOptions(home, 15, 100);
    TrafficRecord t;
    TrafficTail tail;
    MakeTraffic(&t, &tail, 2027, 2, 15);
    // Head and tail are given different figures for the 20th, 1000 bytes against 7 GiB, so the
    // output tells which of the two was used.
    tail.dailyBytes[19] = 7ull << 30;
    WriteTraffic(home, &t, &tail);
    t.dailyBytes[19] = 1000; // the head alone, written over the first 828 bytes
    // Opened with r+b because wb would empty the file: the old tail has to stay behind the new
    // head for its checksum to mismatch.
    FILE* f = fopen(home.Path("traffic.dat").c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    fwrite(&t, 1, sizeof t, f);
    fclose(f);
}

static void MissingTrafficFile(const TestHome& home) { WriteOptions(home, 15, 100); }

// Rows run in this order, each in a folder of its own. The alert pairs sit on both sides of the
// limit where they can: at 42 % used, 42 gives 1 and 42.1 gives 0, so reaching the percentage is
// enough.
static const FileCase CASES[] = {
    {"sound",
     "2027-01-20T10:00",
     15,
     100,
     SoundFile,
     0,
     {"Today          12.00 MiB", "This period    42.00 MiB of 100.00 MiB (42.0 %)", "[############..................]",
      "Period         2027-01-15 to 2027-02-14, day 6 of 31", "Days left      26 (today included)",
      "Safe per day   2.23 MiB (58.00 MiB left over 26 days)", "Projected      217.00 MiB", "Last period    90.00 MiB",
      "Lifetime       500.00 MiB", "GPRS                 connected      10.64.1.7",
      "Work                 not connected", "2027-01-16    20.00 MiB  ##############################",
      "2027-01-17          0 B  ......", "Units are powers of 1024"},
     {"today=12582912", "period=44040192", "allowance=104857600", "used=42.0%", "days_left=26", "safe_per_day=2339131",
      "projected=227540992", "last_period=94371840", "lifetime=524288000"},
     {"\"version\": 1", "\"today_bytes\": 12582912", "\"start\": \"2027-01-15\"", "\"last_day\": \"2027-02-14\"",
      "\"next_billing_date\": \"2027-02-15\"", "\"days_left\": 26", "\"stale\": false", "\"exact\": true",
      "{\"name\": \"GPRS\", \"state\": \"connected\", \"address\": \"10.64.1.7\"}",
      "{\"name\": \"Work\", \"state\": \"not_connected\", \"address\": null}",
      "{\"date\": \"2027-01-20\", \"bytes\": 12582912, \"shared_with\": null}"},
     {{"42", 1}, {"42.1", 0}, {"80", 0}, {"0", 1}}},
    {"over the allowance",
     "2027-01-20",
     15,
     100,
     OverFile,
     0,
     {"This period    120.00 MiB of 100.00 MiB (120.0 %)", "[##############################] over the allowance",
      "Safe per day   0 B (0 B left over 26 days)"},
     {"used=120.0%", "safe_per_day=0"},
     {"\"remaining_bytes\": 0", "\"safe_per_day_bytes\": 0", "\"percent\": 120.00"},
     {{"100", 1}, {"120", 1}, {"121", 0}}},
    {"no allowance",
     "2027-01-20",
     15,
     0,
     NoAllowanceFile,
     0,
     {"This period    5.00 MiB (no allowance set)", "Days left      26"},
     {"allowance=- used=-", "safe_per_day=-", "days_left=26"},
     {"\"allowance_bytes\": null", "\"percent\": null", "\"safe_per_day_bytes\": null"},
     {{"0", 0}, {"50", 0}}},
    {"huge allowance, totals beyond 4 GiB",
     "2027-01-20",
     15,
     0xFFFFFFFFu,
     HugeAllowanceBeyond4GiB,
     0,
     {"Today          5.00 GiB", "of 4.00 PiB (0.0 %)", "Lifetime       6.00 GiB"},
     {"today=5368709120", "period=5368709120", "allowance=4503599626321920", "used=0.0%", "lifetime=6442450944"},
     {"\"today_bytes\": 5368709120", "\"allowance_bytes\": 4503599626321920", "\"lifetime_bytes\": 6442450944"},
     {{"0.0001", 1}, {"1", 0}}},
    {"last day of a period",
     "2027-02-27T23:30",
     31,
     100,
     LastDayFile,
     0,
     {"Period         2027-01-31 to 2027-02-27, day 28 of 28", "Days left      1 (today included)",
      "Safe per day   60.00 MiB (60.00 MiB left over 1 days)", "Projected      40.00 MiB"},
     {"days_left=1", "safe_per_day=62914560", "projected=41943040"},
     {"\"days\": 28", "\"day\": 28", "\"days_left\": 1", "\"next_billing_date\": \"2027-02-28\""},
     {{"40", 1}, {"41", 0}}},
    {"short file",
     "2027-01-20",
     15,
     100,
     ShortFile,
     0,
     {"Today          0 B", "GPRS                 connected", "32-bit totals only",
      "Note: the monitor has not started a billing period yet."},
     {"today=0", "period=0"},
     {"\"exact\": false", "\"stale\": true", "\"file_next_billing_date\": null"},
     {{"1", 0}}},
    {"garbage",
     "2027-01-20",
     77,
     10,
     GarbageFile,
     0,
     {"Period         2026-12-31 to 2027-01-30, day 21 of 31",
      "\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\" unknown state"},
     {"days_left=11"},
     {"\"exact\": false",
      "\"name\": \"\\\"\\\"\\\"\\\"\\\"\\\"\\\"\\\"\\\"\\\"\\\"\\\"\\\"\\\"\\\"\\\"\\\"\\\"\\\"\\\"\", \"state\": "
      "\"unknown\""},
     {}},
    {"head without its tail",
     "2027-01-20",
     15,
     100,
     ForeignHeadFile,
     0,
     {"Today          1000 B", "32-bit totals only"},
     {"today=1000", "period=1000"},
     {"\"exact\": false", "\"today_bytes\": 1000"},
     {{"1", 0}}},
    {"missing traffic file", "2027-01-20", 15, 100, MissingTrafficFile, 2, {}, {}, {}, {{"1", 2}}},
};

TEST(ReaderOutputs, TableOfTrafficFiles) {
    bool validator = HaveValidator();
    if (!validator) fprintf(stderr, "python3 jsonschema missing: the JSON is parsed but not validated\n");
    for (const FileCase& c : CASES) {
        SCOPED_TRACE(c.name);
        // Created anew for each row, so no file of an earlier case is left to be read.
        TestHome home;
        c.make(home);
        std::string out, err;
        int code = RunBytora({"--home", home.dir, "--at", c.at}, &out, &err);
        // A wrong exit code ends the whole table, not just this row, since the text checks below
        // would only add noise; the expectations that follow let the other rows go on.
        ASSERT_EQ(code, c.exitCode) << out << err;
        if (c.exitCode != 0) {
            // A failed run explains itself on stderr and leaves stdout empty, so a script reading
            // the output gets no half answer.
            EXPECT_EQ(out, "");
            EXPECT_NE(err.find("no traffic file"), std::string::npos) << err;
        }
        for (const std::string& line : c.summary) EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;

        std::string one;
        // With --bytes the fields are whole numbers, which pins the figures exactly where the
        // summary's rounded units would hide a small error.
        EXPECT_EQ(RunBytora({"--home", home.dir, "--at", c.at, "--oneline", "--bytes"}, &one), c.exitCode);
        if (c.exitCode == 0) {
            EXPECT_EQ(std::count(one.begin(), one.end(), '\n'), 1) << one;
            EXPECT_EQ(one.rfind("today=", 0), 0u) << one;
        }
        // The space put before both texts ties a match to the start of a field: without it
        // "period=" would also be found inside "last_period=". The line gets one too, so that its
        // first field can match.
        for (const std::string& field : c.oneline)
            EXPECT_NE((" " + one).find(" " + field), std::string::npos) << field << "\n" << one;

        std::string json;
        EXPECT_EQ(RunBytora({"--home", home.dir, "--at", c.at, "--json"}, &json), c.exitCode);
        if (c.exitCode == 0) {
            if (validator) {
                EXPECT_EQ(SchemaErrors(json), "") << json;
            }
            for (const std::string& piece : c.json)
                EXPECT_NE(json.find(piece), std::string::npos) << piece << "\n" << json;
        }
        // Each percentage is a run of its own, since the answer is the exit code; what it prints
        // is not looked at.
        for (const auto& alert : c.alerts) {
            std::string ignored;
            EXPECT_EQ(RunBytora({"--home", home.dir, "--at", c.at, "--alert", alert.first}, &ignored), alert.second)
                << "--alert " << alert.first;
        }
    }
}

TEST(ReaderOutputs, OneLineKeepsItsFieldOrder) {
    TestHome home;
    SoundFile(home);
    std::string one;
    ASSERT_EQ(RunBytora({"--home", home.dir, "--at", "2027-01-20", "--oneline"}, &one), 0);
    const char* keys[] = {"today=",        "period=",    "allowance=",   "used=",    "days_left=",
                          "safe_per_day=", "projected=", "last_period=", "lifetime="};
    size_t at = 0;
    for (const char* key : keys) {
        size_t found = one.find(key, at);
        ASSERT_NE(found, std::string::npos) << key << " in " << one;
        // The next search starts behind this key, so a field that has moved forward is no longer
        // found and the test fails.
        at = found + 1;
    }
    // Without --bytes the units follow the number with no space between, which keeps the line
    // splittable at spaces.
    EXPECT_NE(one.find("today=12.00MiB period=42.00MiB allowance=100.00MiB used=42.0%"), std::string::npos) << one;
}

TEST(ReaderOutputs, WrongUseIsAnError) {
    TestHome home;
    SoundFile(home);
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--alert"}, "value is missing"},       {{"--alert", "lots"}, "percentage"},
        {{"--json", "--oneline"}, "choose one"}, {{"--at", "2027-02-30"}, "--at takes"},
        {{"--thresholds", "80"}, "belongs to"},  {{"notify", "--json"}, "does not take"},
        {{"--frobnicate"}, "unknown argument"},  {{"--home", "/nonexistent/bytora"}, "no such folder"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // The folder is put in front so that a lone --alert stays the last argument and really
        // lacks its value. After notify it goes second, as the subcommand has to stay first; the
        // --home case brings its own folder.
        if (c.args[0] != "--home") args.insert(args.begin() + (c.args[0] == "notify" ? 1 : 0), {"--home", home.dir});
        std::string out, err;
        EXPECT_EQ(RunBytora(args, &out, &err), 2) << c.says;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
    }
}

// The traffic file is opened exclusively, as the Today item does: a reader that meets
// the monitor's write retries, 200 ms apart, five times in all.
TEST(ReaderOutputs, AHeldTrafficFileIsRetriedWithinTheBudget) {
    TestHome home;
    SoundFile(home);
    std::u16string path;
    for (char c : home.Path("traffic.dat")) path.push_back((char16_t)c);
    struct Case {
        int holdMs;
        int exitCode;
    } cases[] = {{400, 0}, {2500, 2}};
    // 400 ms is over within the first few attempts, so the read succeeds late; 2500 ms outlasts
    // five attempts 200 ms apart, so the run gives up with code 2.
    for (const Case& c : cases) {
        // The share mode of 0 is what shuts the reader out: no other open succeeds until this
        // handle is closed.
        HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        // The file is released from a second thread because RunBytora blocks this one until the
        // program ends. The lambda refers to c and held of this round, so it must be joined before
        // the round is over.
        std::thread release([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(c.holdMs));
            CloseHandle(held);
        });
        std::string out, err;
        auto started = std::chrono::steady_clock::now();
        int code = RunBytora({"--home", home.dir, "--at", "2027-01-20", "--oneline"}, &out, &err);
        long tookMs =
            (long)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                .count();
        // Joined ahead of the checks: in the 2500 ms case the handle is still held when the
        // program has given up, and the next round needs the file free.
        release.join();
        EXPECT_EQ(code, c.exitCode) << "held for " << c.holdMs << " ms: " << err;
        if (c.exitCode == 0) {
            EXPECT_EQ(out.rfind("today=12.00MiB", 0), 0u) << out;
        } else {
            EXPECT_NE(err.find("busy through every attempt"), std::string::npos) << err;
            // Counts five delays, not the four gaps between five attempts: at 200 ms that is 1000
            // ms rather than 800, so a wait belongs to the last attempt as well.
            EXPECT_GE(tookMs, 5 * FILE_RETRY_DELAY_MS) << "gave up before its five attempts";
        }
    }
}
