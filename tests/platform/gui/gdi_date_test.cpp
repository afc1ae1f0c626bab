// The locale's date text: the "dd MMM" picture for every month, the other fields,
// buffer sizes, and bad dates that fail with error 87 and an empty buffer.
#include "platform.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Zero-initialising leaves the time fields and wDayOfWeek at 0 whatever the date. Nothing is
// range-checked, so month 13 or day 0 reaches the formatter as given.
SYSTEMTIME Date(int year, int month, int day) {
    SYSTEMTIME t = {};
    t.wYear = (WORD)year;
    t.wMonth = (WORD)month;
    t.wDay = (WORD)day;
    return t;
}

// The picture's result must fit 64 units with its terminator. A failed call is recorded without
// stopping the test, and the placeholder is returned so that the uninitialised buffer is not read.
std::u16string Format(const SYSTEMTIME& t, const char16_t* picture) {
    WCHAR buffer[64];
    int n = GetDateFormatW(LOCALE_SYSTEM_DEFAULT, 0, &t, picture, buffer, 64);
    EXPECT_GT(n, 0);
    return n > 0 ? std::u16string(buffer) : std::u16string(u"(failed)");
}

TEST(GdiDate, DayAndAbbreviatedMonth) {
    const char16_t* expected[12] = {u"05 Jan", u"05 Feb", u"05 Mar", u"05 Apr", u"05 May", u"05 Jun",
                                    u"05 Jul", u"05 Aug", u"05 Sep", u"05 Oct", u"05 Nov", u"05 Dec"};
    for (int m = 1; m <= 12; m++) EXPECT_TRUE(Format(Date(2026, m, 5), u"dd MMM") == expected[m - 1]) << m;
    EXPECT_TRUE(Format(Date(2024, 2, 29), u"dd MMM") == u"29 Feb");
    EXPECT_TRUE(Format(Date(2026, 12, 31), u"dd MMM") == u"31 Dec");
}

TEST(GdiDate, OtherFieldsAndQuotes) {
    SYSTEMTIME t = Date(2026, 12, 18);
    // 18 December 2026 is a Friday (5), while 0 means Sunday.
    t.wDayOfWeek = 0; // wrong on purpose: the name comes from the date
    EXPECT_TRUE(Format(t, u"d/M/yy") == u"18/12/26");
    EXPECT_TRUE(Format(t, u"ddd dddd MMMM yyyy") == u"Fri Friday December 2026");
    // Quoted text is literal, so the d in 'day' stays while the bare d becomes 18; a doubled quote
    // inside quotes gives one apostrophe.
    EXPECT_TRUE(Format(t, u"'day' d 'o''clock'") == u"day 18 o'clock");
    WCHAR buffer[32];
    // A null picture selects the locale's own short date format, here month first.
    EXPECT_GT(GetDateFormatW(LOCALE_SYSTEM_DEFAULT, 0, &t, nullptr, buffer, 32), 0);
    EXPECT_TRUE(std::u16string(buffer) == u"12/18/2026");
}

TEST(GdiDate, BufferSizes) {
    SYSTEMTIME t = Date(2026, 3, 1);
    // Size 0 asks for the size with the terminator.
    EXPECT_EQ(GetDateFormatW(LOCALE_SYSTEM_DEFAULT, 0, &t, u"dd MMM", nullptr, 0), 7);
    // "01 Mar" is 6 characters plus the terminator, so 6 units are one short.
    WCHAR exact[7], tooSmall[6];
    EXPECT_EQ(GetDateFormatW(LOCALE_SYSTEM_DEFAULT, 0, &t, u"dd MMM", exact, 7), 7);
    SetLastError(0);
    EXPECT_EQ(GetDateFormatW(LOCALE_SYSTEM_DEFAULT, 0, &t, u"dd MMM", tooSmall, 6), 0);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(tooSmall[0], 0);
}

TEST(GdiDate, InvalidDatesFailAndLeaveAnEmptyBuffer) {
    // 1900 is divisible by 100 but not by 400, so it has no 29 February.
    SYSTEMTIME bad[] = {Date(2026, 0, 1),  Date(2026, 13, 1), Date(2026, 1, 0),  Date(2026, 1, 32),
                        Date(2026, 2, 29), Date(1900, 2, 29), Date(2026, 4, 31), Date(0, 1, 1)};
    for (const SYSTEMTIME& t : bad) {
        // Starting with text makes the final check show that the failing call itself emptied the
        // buffer.
        WCHAR buffer[20] = u"garbage";
        SetLastError(0);
        EXPECT_EQ(GetDateFormatW(LOCALE_SYSTEM_DEFAULT, 0, &t, u"dd MMM", buffer, 20), 0)
            << t.wYear << "-" << t.wMonth << "-" << t.wDay;
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
        EXPECT_EQ(buffer[0], 0);
    }
}

} // namespace
