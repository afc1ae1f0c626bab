// The billing calendar: the next billing date as one table (month ends, leap and
// common Februaries, December to January, the very instant of the billing day,
// damaged billing days), date comparison also of values that are no dates, and the
// start of a billing period on the device clock.
#include "shared/calendar.h"
#include "shared/sim_device.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

SYSTEMTIME Date(WORD y, WORD m, WORD d, WORD hh = 0, WORD mm = 0, WORD ss = 0, WORD ms = 0) {
    SYSTEMTIME t = {y, m, 0, d, hh, mm, ss, ms};
    return t;
}

std::string Show(const SYSTEMTIME& t) {
    char text[64];
    snprintf(text, sizeof(text), "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
             t.wSecond, t.wMilliseconds);
    return text;
}

struct NextCase {
    DWORD billingDay;
    SYSTEMTIME reference;
    WORD year, month, day; // expected next billing date
};

TEST(NextBillingDate, Table) {
    const NextCase cases[] = {
        // Day 31 through short months.
        {31, Date(2007, 4, 10, 9, 30), 2007, 4, 30},
        {31, Date(2007, 4, 1), 2007, 4, 30},
        {31, Date(2007, 4, 30, 0, 0), 2007, 5, 31},
        {31, Date(2007, 4, 30, 23, 59, 59, 999), 2007, 5, 31},
        {31, Date(2007, 1, 31, 12), 2007, 2, 28},
        {31, Date(2008, 1, 31, 12), 2008, 2, 29},
        {31, Date(2007, 2, 28, 10), 2007, 3, 31},
        {31, Date(2007, 12, 31, 10), 2008, 1, 31},
        {30, Date(2007, 1, 30), 2007, 2, 28},
        // Leap rules: 2100 is common, 2000 and 2008 leap.
        {29, Date(2100, 2, 1), 2100, 2, 28},
        {29, Date(2000, 2, 1), 2000, 2, 29},
        {29, Date(2100, 1, 29), 2100, 2, 28},
        {29, Date(2008, 1, 29, 5), 2008, 2, 29},
        {29, Date(2100, 2, 28, 0), 2100, 3, 29}, // the clamped day itself has come
        // The very instant of the billing day counts as reached.
        {1, Date(2007, 3, 1, 0, 0, 0, 0), 2007, 4, 1},
        {1, Date(2007, 2, 28, 23, 59, 59, 999), 2007, 3, 1},
        {15, Date(2007, 3, 15, 0, 0, 0, 0), 2007, 4, 15},
        {15, Date(2007, 3, 14, 23, 59, 59, 999), 2007, 3, 15},
        // December to January.
        {15, Date(2006, 12, 20), 2007, 1, 15},
        {5, Date(2007, 12, 31), 2008, 1, 5},
        {5, Date(2007, 12, 3), 2007, 12, 5},
        {31, Date(2007, 12, 1), 2007, 12, 31},
        // Damaged billing days above 31 fall on the month's last day, never beyond it.
        {32, Date(2007, 4, 10), 2007, 4, 30},
        {32, Date(2007, 1, 10), 2007, 1, 31},
        {1000, Date(2007, 2, 1), 2007, 2, 28},
        {65536 + 15, Date(2007, 3, 10), 2007, 3, 31}, // not taken modulo 2^16
        {0xFFFFFFFF, Date(2007, 12, 31, 10), 2008, 1, 31},
        {0xFFFFFFFF, Date(2008, 1, 31, 10), 2008, 2, 29},
    };
    for (const NextCase& c : cases) {
        SYSTEMTIME next;
        memset(&next, 0xee, sizeof(next));
        ComputeNextBillingDate(c.billingDay, &c.reference, &next);
        std::string what = "day " + std::to_string(c.billingDay) + " at " + Show(c.reference);
        EXPECT_EQ(c.year, next.wYear) << what;
        EXPECT_EQ(c.month, next.wMonth) << what;
        EXPECT_EQ(c.day, next.wDay) << what;
        EXPECT_EQ(0, next.wDayOfWeek + next.wHour + next.wMinute + next.wSecond + next.wMilliseconds) << what;
        EXPECT_TRUE(IsCalendarDate(&next)) << what;
        EXPECT_EQ(1, CompareSystemTimes(&next, &c.reference)) << what << ": later than the reference";
    }
}

TEST(NextBillingDate, BillingDayZeroIsStableWithinAMonth) {
    // Before the user chose a day: day 0 of the next month, the same all month long,
    // so it ends a period once a month and never at every poll.
    SYSTEMTIME first, later, nextMonth;
    SYSTEMTIME a = Date(2007, 3, 1, 0, 0), b = Date(2007, 3, 31, 23, 59, 59, 999), c = Date(2007, 4, 2);
    ComputeNextBillingDate(0, &a, &first);
    ComputeNextBillingDate(0, &b, &later);
    ComputeNextBillingDate(0, &c, &nextMonth);
    EXPECT_EQ(0, CompareSystemTimes(&first, &later));
    EXPECT_NE(0, CompareSystemTimes(&first, &nextMonth));
    EXPECT_EQ(0, first.wDay);
    EXPECT_EQ(4, first.wMonth);
    SYSTEMTIME december = Date(2007, 12, 10), wrapped;
    ComputeNextBillingDate(0, &december, &wrapped);
    EXPECT_EQ(2008, wrapped.wYear);
    EXPECT_EQ(1, wrapped.wMonth);
}

TEST(CompareDates, RealDatesByTheirInstant) {
    struct Case {
        SYSTEMTIME a, b;
        int expected;
    } cases[] = {
        {Date(2007, 3, 15), Date(2007, 3, 15), 0},
        {Date(2007, 3, 15, 0, 0, 0, 0), Date(2007, 3, 15, 0, 0, 0, 1), -1},
        {Date(2007, 3, 15, 8), Date(2007, 3, 15, 7, 59, 59, 999), 1},
        {Date(2006, 12, 31, 23, 59, 59, 999), Date(2007, 1, 1), -1},
        {Date(2008, 2, 29), Date(2008, 3, 1), -1},
        {Date(2100, 1, 1), Date(1999, 12, 31), 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, CompareSystemTimes(&c.a, &c.b)) << Show(c.a) << " vs " << Show(c.b);
        EXPECT_EQ(-c.expected, CompareSystemTimes(&c.b, &c.a)) << Show(c.b) << " vs " << Show(c.a);
    }
    // The day of the week carries no weight.
    SYSTEMTIME x = Date(2007, 3, 15), y = x;
    y.wDayOfWeek = 4;
    EXPECT_EQ(0, CompareSystemTimes(&x, &y));
}

TEST(CompareDates, ValuesThatAreNoDatesGetOneStableAnswer) {
    SYSTEMTIME zero;
    memset(&zero, 0, sizeof(zero));
    SYSTEMTIME junk;
    memset(&junk, 0xff, sizeof(junk));
    const SYSTEMTIME values[] = {
        zero,
        Date(2007, 4, 0), // day 0 from a billing day of 0
        Date(2007, 3, 31),
        Date(2007, 4, 1),
        Date(2007, 2, 30),        // no such day
        Date(2007, 13, 1),        // no such month
        Date(2007, 3, 15, 24, 0), // no such hour
        Date(1600, 12, 31),       // before the clock's epoch
        Date(2007, 3, 15, 8, 0),
        junk,
    };
    const int n = (int)(sizeof(values) / sizeof(values[0]));
    for (int i = 0; i < n; i++) {
        EXPECT_EQ(0, CompareSystemTimes(&values[i], &values[i])) << Show(values[i]);
        if (i > 0) {
            EXPECT_NE(0, CompareSystemTimes(&zero, &values[i])) << "all-zero vs " << Show(values[i]);
        }
        for (int j = 0; j < n; j++) {
            int ab = CompareSystemTimes(&values[i], &values[j]);
            EXPECT_EQ(ab, CompareSystemTimes(&values[i], &values[j])) << "repeatable";
            EXPECT_EQ(-ab, CompareSystemTimes(&values[j], &values[i])) << Show(values[i]) << " vs " << Show(values[j]);
            for (int k = 0; k < n; k++) {
                // One order over all of them: no cycles.
                if (ab < 0 && CompareSystemTimes(&values[j], &values[k]) < 0) {
                    EXPECT_LT(CompareSystemTimes(&values[i], &values[k]), 0)
                        << Show(values[i]) << " < " << Show(values[j]) << " < " << Show(values[k]);
                }
            }
        }
    }
    // The all-zero date of a fresh record comes before every real date.
    SYSTEMTIME real = Date(1601, 1, 1);
    EXPECT_EQ(-1, CompareSystemTimes(&zero, &real));
}

TEST(CalendarHelpers, MonthLengthsAndClamping) {
    struct Case {
        DWORD year, month, days;
    } months[] = {{2007, 1, 31},  {2007, 2, 28},  {2008, 2, 29}, {2000, 2, 29}, {2100, 2, 28},
                  {1900, 2, 28},  {2007, 4, 30},  {2007, 6, 30}, {2007, 9, 30}, {2007, 11, 30},
                  {2007, 12, 31}, {2007, 13, 31}, {2007, 0, 31}};
    for (const Case& c : months) EXPECT_EQ(c.days, DaysInMonth(c.year, c.month)) << c.year << "-" << c.month;
    EXPECT_EQ(0, ClampBillingDay(0, 2007, 2));
    EXPECT_EQ(15, ClampBillingDay(15, 2007, 2));
    EXPECT_EQ(28, ClampBillingDay(29, 2007, 2));
    EXPECT_EQ(30, ClampBillingDay(31, 2007, 4));
    EXPECT_EQ(31, ClampBillingDay(99, 2007, 5));
}

TEST(StartPeriod, FromTheClockClearingEveryDailyCounter) {
    struct Case {
        DWORD billingDay;
        WORD y, m, d;    // device date at the start
        WORD ny, nm, nd; // next billing date
    } cases[] = {
        {15, 2007, 3, 15, 2007, 4, 15},
        {15, 2007, 3, 14, 2007, 3, 15},
        {31, 2007, 2, 28, 2007, 3, 31},
        {5, 2007, 12, 31, 2008, 1, 5},
    };
    for (const Case& c : cases) {
        SetDeviceTime(c.y, c.m, c.d, 8, 0, 0);
        TrafficRecord t;
        InitTrafficRecord(&t);
        for (int d = 0; d < DAILY_COUNTERS; d++) t.dailyBytes[d] = 1000 + d;
        t.lastMonthBytes = 77;
        t.lifetimeBytes = 99;
        t.connectionState[3] = CS_CONNECTED;
        lstrcpynW(t.connectionIp[3], u"10.0.0.3", CONNECTION_IP_UNITS);
        // Already the right date: the counters are cleared all the same.
        t.nextBillingDate = Date(c.ny, c.nm, c.nd);
        StartBillingPeriod(&t, c.billingDay);
        EXPECT_EQ(c.ny, t.nextBillingDate.wYear);
        EXPECT_EQ(c.nm, t.nextBillingDate.wMonth);
        EXPECT_EQ(c.nd, t.nextBillingDate.wDay);
        for (int d = 0; d < DAILY_COUNTERS; d++) EXPECT_EQ(0u, t.dailyBytes[d]) << d;
        EXPECT_EQ(77u, t.lastMonthBytes);
        EXPECT_EQ(99u, t.lifetimeBytes);
        EXPECT_EQ((DWORD)CS_CONNECTED, t.connectionState[3]);
        EXPECT_EQ(std::u16string(u"10.0.0.3"), std::u16string(t.connectionIp[3]));
    }
}

} // namespace
