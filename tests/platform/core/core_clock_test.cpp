// The clock: SYSTEMTIME / FILETIME conversion and its validation, and the
// simulated device's clock (set, scale, Sleep and ticks following it, the same
// time for every process of the device).
#include "core_test_util.h"

#include "core/core_internal.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <thread>

namespace {
// Joins the two 32-bit halves into one count of 100 ns units since 1601. The cast must come before
// the shift, since shifting a 32-bit value by 32 is undefined.
uint64_t Ticks(const FILETIME& t) { return ((uint64_t)t.dwHighDateTime << 32) | t.dwLowDateTime; }

// Goes through FILETIME to get milliseconds since 1601, as 10000 units of 100 ns make one
// millisecond. Ms() counts from the same start, so the two can be compared directly.
int64_t LocalMs() {
    SYSTEMTIME now;
    FILETIME ft;
    GetLocalTime(&now);
    EXPECT_TRUE(SystemTimeToFileTime(&now, &ft));
    return (int64_t)(Ticks(ft) / 10000);
}

// The weekday is passed as 0, as the conversion does not need it. A date that is refused fails the
// calling test through the EXPECT.
int64_t Ms(WORD y, WORD mo, WORD d, WORD h = 0, WORD mi = 0, WORD s = 0) {
    SYSTEMTIME t = {y, mo, 0, d, h, mi, s, 0};
    int64_t ms = 0;
    EXPECT_TRUE(PlatSystemTimeToMs(t, &ms));
    return ms;
}

// steady_clock cannot be set, so this span is real time however the device's clock is moved or
// scaled.
double RealMs(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

TEST(TimeConversion, ValidDatesRoundTripWithTheirWeekday) {
    struct Case {
        SYSTEMTIME time;
        WORD dayOfWeek;
        uint64_t ticks; // 0: not checked
    } cases[] = {
        {{1601, 1, 0, 1, 0, 0, 0, 0}, 1, 0},                     // the epoch, a Monday
        {{1970, 1, 0, 1, 0, 0, 0, 0}, 4, 116444736000000000ull}, // Thursday
        {{2024, 2, 0, 29, 23, 59, 59, 999}, 4, 0},               // leap day
        {{2000, 2, 0, 29, 12, 0, 0, 0}, 2, 0},                   // 400-year leap
        {{2026, 12, 6, 31, 0, 0, 0, 0}, 4, 0},                   // wrong weekday in: ignored
        {{30827, 12, 0, 31, 23, 59, 59, 999}, 5, 0},             // the last day
    };
    for (const Case& c : cases) {
        FILETIME ft;
        ASSERT_TRUE(SystemTimeToFileTime(&c.time, &ft)) << c.time.wYear;
        // The 1970 row fixes the absolute scale: 134774 days of 864000000000 units give
        // 116444736000000000. A round trip alone would not notice an error made the same way in
        // both directions.
        if (c.ticks) {
            EXPECT_EQ(Ticks(ft), c.ticks);
        }
        SYSTEMTIME back;
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
        EXPECT_EQ(back.wYear, c.time.wYear);
        EXPECT_EQ(back.wMonth, c.time.wMonth);
        EXPECT_EQ(back.wDay, c.time.wDay);
        EXPECT_EQ(back.wHour, c.time.wHour);
        EXPECT_EQ(back.wMinute, c.time.wMinute);
        EXPECT_EQ(back.wSecond, c.time.wSecond);
        EXPECT_EQ(back.wMilliseconds, c.time.wMilliseconds);
        // The weekday must be worked out from the date and not carried over: the 2026 row goes in
        // with 6 and has to come back as 4.
        EXPECT_EQ(back.wDayOfWeek, c.dayOfWeek) << c.time.wYear << "-" << c.time.wMonth << "-" << c.time.wDay;
    }
}

TEST(TimeConversion, InvalidFieldsAreRefusedWithInvalidParameter) {
    // Nearly every row is one step outside a single limit: 1900 is a century year not divisible by
    // 400, April has 30 days, and 1600-12-31 is the day before the epoch. The last row is a zeroed
    // structure.
    SYSTEMTIME bad[] = {
        {2023, 2, 0, 29, 0, 0, 0, 0},   {1900, 2, 0, 29, 0, 0, 0, 0},  {2024, 4, 0, 31, 0, 0, 0, 0},
        {2024, 13, 0, 1, 0, 0, 0, 0},   {2024, 0, 0, 1, 0, 0, 0, 0},   {2024, 1, 0, 0, 0, 0, 0, 0},
        {2024, 1, 0, 1, 24, 0, 0, 0},   {2024, 1, 0, 1, 0, 60, 0, 0},  {2024, 1, 0, 1, 0, 0, 60, 0},
        {2024, 1, 0, 1, 0, 0, 0, 1000}, {1600, 12, 0, 31, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const SYSTEMTIME& t : bad) {
        FILETIME ft = {7, 7};
        // Cleared for each row, so that the code left by the row before cannot satisfy the check.
        SetLastError(0);
        EXPECT_FALSE(SystemTimeToFileTime(&t, &ft)) << t.wYear << "-" << t.wMonth << "-" << t.wDay;
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
    }
    // The top bit of the high half makes 2^63 units, the first count that no longer fits a signed
    // 64-bit number.
    FILETIME tooLate = {0, 0x80000000u};
    SYSTEMTIME out;
    EXPECT_FALSE(FileTimeToSystemTime(&tooLate, &out));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
}

TEST(RealMachineClock, LocalTimeIsTheWallClockInTheTimeZone) {
    std::string out = MakeTempDir() + "/time";
    // POSIX zone strings count westwards, so XYZ-3 is three hours ahead of UTC and its offset is
    // positive, while ABC+5:30 lies behind and gets a negative one.
    struct Case {
        const char* zone;
        int64_t offsetMs;
    } cases[] = {{"TZ=UTC0", 0}, {"TZ=XYZ-3", 3 * 3600000LL}, {"TZ=ABC+5:30", -(5 * 3600000LL + 1800000)}};
    for (const Case& c : cases) {
        ASSERT_EQ(RunOnRealMachine("time " + out, {c.zone}), 0);
        // system_clock counts from 1970 and the helper from 1601; the 11644473600000 ms added are
        // the 134774 days between them.
        int64_t utcMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count() +
            11644473600000LL;
        // Five seconds allow for the time between the helper's reading and this one, and are far
        // less than the hours a wrong sign or a dropped offset would add.
        EXPECT_NEAR((double)std::stoll(ReadText(out)), (double)(utcMs + c.offsetMs), 5000.0) << c.zone;
    }
}

TEST(LateDeviceClock, AClockLaidDownAfterTheStartIsFoundSoon) {
    std::string device = MakeTempDir(), out = MakeTempDir() + "/late";
    ASSERT_EQ(RunOnRealMachine("late " + out, {"SIM_DEVICE=" + device}), 0);
    int64_t before = 0, after = 0;
    ASSERT_EQ(sscanf(ReadText(out).c_str(), "%lld %lld", (long long*)&before, (long long*)&after), 2);
    // The helper reads again 150 ms after laying the clock down, so a process already running has
    // that long to notice it. The tolerance covers the pause.
    EXPECT_NEAR((double)after, (double)Ms(2030, 1, 1), 1000.0);
    EXPECT_GT(std::abs((double)(before - Ms(2030, 1, 1))), 86400000.0); // the real clock until then
}

// The test process is a simulated device; each test leaves its clock at scale 1.
struct DeviceClock : ::testing::Test {
    // The tests of this process share one device, so a scale left at 200 would shorten the sleeps
    // of the next test. The date is not put back; a test that depends on one sets it first.
    void TearDown() override { ASSERT_TRUE(PlatClockSetScale(TestDevice(), 1)); }
};

TEST_F(DeviceClock, SetMovesLocalTimeForThisProcessAtOnceButNotTheTicks) {
    DWORD ticks = GetTickCount();
    ASSERT_TRUE(PlatClockSetTime(TestDevice(), Ms(2024, 2, 29, 23, 59, 50)));
    SYSTEMTIME now;
    GetLocalTime(&now);
    EXPECT_EQ(now.wYear, 2024);
    EXPECT_EQ(now.wMonth, 2);
    EXPECT_EQ(now.wDay, 29);
    EXPECT_EQ(now.wHour, 23);
    EXPECT_EQ(now.wMinute, 59);
    EXPECT_GE(now.wSecond, 50);
    EXPECT_LE(now.wSecond, 52);
    SYSTEMTIME utc;
    GetSystemTime(&utc);
    EXPECT_EQ(utc.wDay, 29); // the device keeps UTC
    // A jump of years leaves the tick count alone.
    DWORD later = GetTickCount();
    // Unsigned subtraction gives the right span even if the tick count wraps past 32 bits between
    // the readings.
    EXPECT_LT(later - ticks, 1000u);
    int64_t ms;
    double scale;
    ASSERT_TRUE(PlatClockRead(TestDevice(), &ms, &scale));
    EXPECT_NEAR((double)ms, (double)Ms(2024, 2, 29, 23, 59, 50), 2000);
    EXPECT_EQ(scale, 1.0);
}

TEST_F(DeviceClock, ScaleMakesTimeSleepAndTicksRunFaster) {
    // Five seconds before the month ends: the ten device seconds slept below bring the clock to at
    // least 00:00:05 on 1 February.
    ASSERT_TRUE(PlatClockSetTime(TestDevice(), Ms(2025, 1, 31, 23, 59, 55)));
    ASSERT_TRUE(PlatClockSetScale(TestDevice(), 200));
    EXPECT_EQ(PlatClockScale(), 200.0);
    int64_t before = LocalMs();
    DWORD ticks = GetTickCount();
    auto start = std::chrono::steady_clock::now();
    Sleep(5000); // one poll interval of the monitor: 25 ms of real time
    double real = RealMs(start);
    int64_t passed = LocalMs() - before;
    // The lower bounds have no slack: a sleep may last longer than asked in device time but must
    // not end early.
    EXPECT_GE(passed, 5000);
    EXPECT_GE(GetTickCount() - ticks, 5000u);
    // About 25 ms are expected. The limit is loose for a busy machine, yet still half of what an
    // unscaled sleep would take.
    EXPECT_LT(real, 2500.0) << "Sleep(5000) at scale 200 took " << real << " ms";
    EXPECT_EQ(PlatDeviceSpanToRealMs(5000), 25);
    // A hundred sleeps of 50 ms: five device seconds in some 25 real milliseconds.
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; ++i) Sleep(50);
    // The reading in before precedes the first sleep too, so the sum is 5000 + 100 * 50 = 10000.
    EXPECT_GE(LocalMs() - before, 10000);
    EXPECT_LT(RealMs(start), 5000.0);
    SYSTEMTIME now;
    GetLocalTime(&now);
    EXPECT_EQ(now.wMonth, 2); // ran over midnight into February
}

TEST_F(DeviceClock, ScaleChangedDuringALongSleepIsFollowed) {
    std::thread speedUp([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        PlatClockSetScale(TestDevice(), 1000);
    });
    auto start = std::chrono::steady_clock::now();
    // Some 0.1 s pass at scale 1, and the 19.9 s left take about 20 ms at scale 1000, so roughly
    // 120 ms in all. A wait worked out once at the start would last the full 20 s.
    Sleep(20000); // 20 s at scale 1, but the device speeds up after 0.1 s
    double real = RealMs(start);
    // Joined before the fixture sets the scale back to 1, so the thread cannot change it
    // afterwards.
    speedUp.join();
    EXPECT_LT(real, 5000.0);
    // Shows that the sleep did not end before the change. It is a little under 100 because the
    // thread may start its wait before the measurement begins.
    EXPECT_GE(real, 90.0);
}

TEST_F(DeviceClock, EveryProcessOfTheDeviceSeesTheSameTime) {
    // Nearly stopped, so that the two readings can be compared to the millisecond.
    ASSERT_TRUE(PlatClockSetTime(TestDevice(), Ms(2027, 3, 14, 15, 9, 26)));
    // At this scale a real second moves the clock by 0.1 ms, so starting a process between the
    // readings stays well inside the 5 ms allowed.
    ASSERT_TRUE(PlatClockSetScale(TestDevice(), 0.0001));
    std::string out = MakeTempDir() + "/time";
    ASSERT_EQ(Finish(Start(CORE_HELPER, "time " + out)), 0);
    int64_t theirs = std::stoll(ReadText(out));
    int64_t ours = LocalMs();
    EXPECT_NEAR((double)theirs, (double)ours, 5.0);
    EXPECT_NEAR((double)ours, (double)Ms(2027, 3, 14, 15, 9, 26), 5.0);
    // A change is seen by the next reading, here and there.
    ASSERT_TRUE(PlatClockSetTime(TestDevice(), Ms(2030, 1, 1)));
    ASSERT_EQ(Finish(Start(CORE_HELPER, "time " + out)), 0);
    EXPECT_NEAR((double)std::stoll(ReadText(out)), (double)Ms(2030, 1, 1), 5.0);
    EXPECT_NEAR((double)LocalMs(), (double)Ms(2030, 1, 1), 5.0);
}

TEST_F(DeviceClock, ClockWritersRefuseBadScalesAndMissingDevices) {
    EXPECT_FALSE(PlatClockSetScale(TestDevice(), 0));
    EXPECT_FALSE(PlatClockSetScale(TestDevice(), -2));
    // A folder that exists but holds no clock: setting the time must fail there instead of making
    // one.
    std::string empty = MakeTempDir();
    EXPECT_FALSE(PlatClockSetTime(empty, 0));
    int64_t ms;
    double scale;
    EXPECT_FALSE(PlatClockRead(empty, &ms, &scale));
}
} // namespace
