// The figures bytora derives: the period around a moment (the billing calendar's
// rules, with a billing day that a month does not have and the turn of the year),
// days left counting today, the projection and the safe daily use, the period's
// days when the period meets a day of the month twice, and totals beyond 32 bits.
#include "reader/bytora.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

static SYSTEMTIME Moment(const char* text) {
    SYSTEMTIME t;
    memset(&t, 0, sizeof t);
    EXPECT_TRUE(ParseMoment(text, &t)) << text;
    return t;
}

static std::string Date(const SYSTEMTIME& t) {
    char text[16];
    FormatDate(&t, text, sizeof text);
    return text;
}

static void MakeSnapshot(Snapshot* snap, DWORD billingDay, DWORD allowanceMB) {
    InitSnapshot(snap);
    snap->options.billingDay = billingDay;
    snap->options.monthlyInclusiveMB = allowanceMB;
    snap->tailTrusted = TRUE;
}

struct PeriodCase {
    DWORD billingDay;
    const char* now;
    const char* start;
    const char* end;
    int days, day, left;
};

TEST(ReaderPeriod, BoundariesOfTheBillingCalendar) {
    const PeriodCase cases[] = {
        {31, "2027-02-15T12:00", "2027-01-31", "2027-02-28", 28, 16, 13}, // day 31 falls on 28 February
        {31, "2027-02-27T23:59", "2027-01-31", "2027-02-28", 28, 28, 1},  // the period's last day
        {31, "2027-02-28", "2027-02-28", "2027-03-31", 31, 1, 31},        // its first moment starts the next
        {31, "2028-02-29T08:00", "2028-02-29", "2028-03-31", 31, 1, 31},  // leap year
        {31, "2027-04-30T10:00", "2027-04-30", "2027-05-31", 31, 1, 31},
        {15, "2026-12-20", "2026-12-15", "2027-01-15", 31, 6, 26}, // December -> January
        {15, "2027-01-14T23:00", "2026-12-15", "2027-01-15", 31, 31, 1},
        {1, "2026-12-31T23:59:59", "2026-12-01", "2027-01-01", 31, 31, 1},
        {1, "2027-01-01", "2027-01-01", "2027-02-01", 31, 1, 31},
        {29, "2100-02-10", "2100-01-29", "2100-02-28", 30, 13, 18}, // 2100 is no leap year
    };
    for (const PeriodCase& c : cases) {
        Snapshot snap;
        MakeSnapshot(&snap, c.billingDay, 100);
        SYSTEMTIME now = Moment(c.now);
        Figures f;
        ComputeFigures(&snap, &now, &f);
        SCOPED_TRACE(std::string("billing day ") + std::to_string(c.billingDay) + " at " + c.now);
        ASSERT_TRUE(f.hasPeriod);
        EXPECT_EQ(Date(f.periodStart), c.start);
        EXPECT_EQ(Date(f.periodEnd), c.end);
        EXPECT_EQ(f.periodDays, c.days);
        EXPECT_EQ(f.dayOfPeriod, c.day);
        EXPECT_EQ(f.daysLeft, c.left);
    }
}

TEST(ReaderPeriod, ProjectionAndSafePerDayCountToday) {
    const ULONG64 MiB = 1048576;
    struct Case {
        const char* now;
        ULONG64 used;
        ULONG64 projected, safe;
    } cases[] = {
        {"2027-02-15", 40 * MiB, 40 * MiB * 28 / 16, 60 * MiB / 13}, // mid-period
        {"2027-02-27", 40 * MiB, 40 * MiB, 60 * MiB},                // last day: all that is left, today
        {"2027-02-28", 40 * MiB, 40 * MiB * 31, 60 * MiB / 31},      // first day
        {"2027-02-15", 130 * MiB, 130 * MiB * 28 / 16, 0},           // over the allowance
    };
    for (const Case& c : cases) {
        Snapshot snap;
        MakeSnapshot(&snap, 31, 100);
        SYSTEMTIME now = Moment(c.now);
        snap.tail.dailyBytes[now.wDay - 1] = c.used;
        Figures f;
        ComputeFigures(&snap, &now, &f);
        SCOPED_TRACE(c.now);
        EXPECT_EQ(f.periodBytes, c.used);
        EXPECT_EQ(f.todayBytes, c.used);
        EXPECT_EQ(f.projectedBytes, c.projected);
        EXPECT_EQ(f.safePerDayBytes, c.safe);
        EXPECT_EQ(f.remainingBytes, c.used >= 100 * MiB ? 0 : 100 * MiB - c.used);
    }
}

TEST(ReaderPeriod, HugeFiguresStayExact) {
    Snapshot snap;
    MakeSnapshot(&snap, 1, 0xFFFFFFFFu); // the largest allowance the options file can hold
    SYSTEMTIME now = Moment("2027-03-02");
    snap.tail.dailyBytes[0] = 5ull << 30; // 5 GiB on the 1st
    snap.tail.dailyBytes[1] = 3ull << 30;
    snap.tail.lifetimeBytes = 1ull << 50;
    Figures f;
    ComputeFigures(&snap, &now, &f);
    EXPECT_EQ(f.allowanceBytes, 0xFFFFFFFFull * 1048576ull);
    EXPECT_EQ(f.periodBytes, 8ull << 30);
    EXPECT_EQ(f.todayBytes, 3ull << 30);
    EXPECT_EQ(f.projectedBytes, (8ull << 30) * 31 / 2);
    EXPECT_EQ(f.lifetimeBytes, 1ull << 50);

    // A pace that would pass 2^64 is held at the largest figure, not wrapped.
    snap.tail.dailyBytes[0] = ~0ull / 2;
    snap.tail.dailyBytes[1] = 0;
    ComputeFigures(&snap, &now, &f);
    EXPECT_EQ(f.projectedBytes, ~0ull);
}

TEST(ReaderPeriod, NoBillingDayNoPeriod) {
    Snapshot snap;
    MakeSnapshot(&snap, 0, 0);
    SYSTEMTIME now = Moment("2027-03-02");
    Figures f;
    ComputeFigures(&snap, &now, &f);
    EXPECT_FALSE(f.hasPeriod);
    EXPECT_EQ(f.dayCount, 0);
    EXPECT_EQ(f.percent, 0.0);
}

TEST(ReaderPeriod, ADayOfTheMonthMetTwiceIsOneRow) {
    // Billing day 31 in a common year: the period runs from 28 February to 30 March,
    // so 28 February and 28 March share the counter of the 28th.
    Snapshot snap;
    MakeSnapshot(&snap, 31, 100);
    for (int d = 0; d < DAILY_COUNTERS; d++) snap.tail.dailyBytes[d] = (ULONG64)(d + 1) * 1000;
    SYSTEMTIME now = Moment("2027-03-29T09:00");
    Figures f;
    ComputeFigures(&snap, &now, &f);
    ASSERT_EQ(f.dayCount, 29); // 1 to 29 March; 28 February lives in 28 March's row
    EXPECT_EQ(Date(f.days[0].date), "2027-03-01");
    EXPECT_EQ(Date(f.days[28].date), "2027-03-29");
    EXPECT_EQ(f.days[28].bytes, 29000u);
    const DayRow& shared = f.days[27];
    EXPECT_EQ(Date(shared.date), "2027-03-28");
    EXPECT_TRUE(shared.shared);
    EXPECT_EQ(Date(shared.sharedWith), "2027-02-28");
    for (int i = 0; i < f.dayCount; i++) {
        EXPECT_TRUE(i == 27 || !f.days[i].shared) << i;
    }

    // Early in the same period every day has its own row, oldest first.
    now = Moment("2027-03-02");
    ComputeFigures(&snap, &now, &f);
    ASSERT_EQ(f.dayCount, 3);
    EXPECT_EQ(Date(f.days[0].date), "2027-02-28");
    EXPECT_EQ(f.days[0].bytes, 28000u);
}

TEST(ReaderPeriod, AFilePeriodThatIsOverIsShownAsTheMonitorWillStartTheNext) {
    Snapshot snap;
    MakeSnapshot(&snap, 15, 100);
    snap.tail.dailyBytes[9] = 30 * 1048576ull; // the 10th
    snap.tail.lastMonthBytes = 5;
    SYSTEMTIME now = Moment("2027-01-20");
    snap.traffic.nextBillingDate = Moment("2027-02-15");
    Figures f;
    ComputeFigures(&snap, &now, &f);
    EXPECT_FALSE(f.stale);
    EXPECT_EQ(f.periodBytes, 30 * 1048576ull);
    EXPECT_EQ(f.lastPeriodBytes, 5u);

    // The monitor has not polled since the file's period ended: what it counted is the
    // last period's, this one has nothing yet.
    snap.traffic.nextBillingDate = Moment("2027-01-15");
    ComputeFigures(&snap, &now, &f);
    EXPECT_TRUE(f.stale);
    EXPECT_TRUE(f.periodEnded);
    EXPECT_EQ(f.periodBytes, 0u);
    EXPECT_EQ(f.todayBytes, 0u);
    EXPECT_EQ(f.lastPeriodBytes, 30 * 1048576ull);
    EXPECT_EQ(f.remainingBytes, 100 * 1048576ull);
    for (int i = 0; i < f.dayCount; i++) EXPECT_EQ(f.days[i].bytes, 0u) << i;

    // More than a period ago: no total carries over, as at the monitor's next poll.
    snap.traffic.nextBillingDate = Moment("2026-12-15");
    ComputeFigures(&snap, &now, &f);
    EXPECT_TRUE(f.periodEnded);
    EXPECT_EQ(f.lastPeriodBytes, 0u);

    // Never started: the counts are shown as they are, marked.
    memset(&snap.traffic.nextBillingDate, 0, sizeof(SYSTEMTIME));
    ComputeFigures(&snap, &now, &f);
    EXPECT_TRUE(f.stale);
    EXPECT_FALSE(f.periodEnded);
    EXPECT_EQ(f.periodBytes, 30 * 1048576ull);
}

TEST(ReaderText, UnitsForPeople) {
    struct Case {
        ULONG64 bytes;
        const char* text;
    } cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.00 KiB"},
        {1234567, "1.18 MiB"},
        {1048575, "1.00 MiB"}, // rounds up to the next unit, never "1024.00 KiB"
        {5ull << 30, "5.00 GiB"},
        {~0ull, "16.00 EiB"},
    };
    for (const Case& c : cases) {
        char text[48];
        FormatBytes(c.bytes, FALSE, FALSE, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.bytes;
    }
    char text[48];
    FormatBytes(5ull << 30, TRUE, TRUE, text, sizeof text);
    EXPECT_STREQ(text, "5368709120");
}

TEST(ReaderText, MomentsAndThresholds) {
    SYSTEMTIME t;
    const char* bad[] = {"2027-02-29", "2027-13-01", "2027-1-01", "2027-01-01T24:00", "2027-01-01x", "", "today"};
    for (const char* b : bad) EXPECT_FALSE(ParseMoment(b, &t)) << b;
    EXPECT_TRUE(ParseMoment("2028-02-29T23:59:59", &t));
    EXPECT_EQ(t.wSecond, 59);

    double th[BYTORA_MAX_THRESHOLDS];
    int n = 0;
    ASSERT_TRUE(ParseThresholds("100,80,80,50.5", th, &n));
    ASSERT_EQ(n, 3);
    EXPECT_EQ(th[0], 50.5);
    EXPECT_EQ(th[2], 100.0);
    const char* badLists[] = {"", "80,", "0", "-5", "80;100", "x"};
    for (const char* b : badLists) EXPECT_FALSE(ParseThresholds(b, th, &n)) << b;
}
