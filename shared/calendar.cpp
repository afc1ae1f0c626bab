// The billing calendar: month lengths and the clamping of a billing day, the date
// comparison (also for values that are no calendar dates), the next billing date,
// and the start of a billing period.
#include "shared/calendar.h"

BOOL IsLeapYear(DWORD year) { return (year % 400 == 0) || (year % 4 == 0 && year % 100 != 0); }

DWORD DaysInMonth(DWORD year, DWORD month) {
    static const BYTE DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 31;
    if (month == 2 && IsLeapYear(year)) return 29;
    return DAYS[month - 1];
}

WORD ClampBillingDay(DWORD billingDay, DWORD year, DWORD month) {
    // A damaged options file may hold any number; clamping it to the month's last
    // day keeps every date we produce a calendar date.
    DWORD last = DaysInMonth(year, month);
    return (WORD)(billingDay > last ? last : billingDay);
}

BOOL IsCalendarDate(const SYSTEMTIME* date) {
    if (date->wYear < 1601 || date->wYear > 30827) return FALSE;
    if (date->wMonth < 1 || date->wMonth > 12) return FALSE;
    if (date->wDay < 1 || date->wDay > DaysInMonth(date->wYear, date->wMonth)) return FALSE;
    return date->wHour < 24 && date->wMinute < 60 && date->wSecond < 60 && date->wMilliseconds < 1000;
}

// Field by field, most significant first; the day of week carries no order.
static int CompareFields(const SYSTEMTIME* a, const SYSTEMTIME* b) {
    const WORD av[7] = {a->wYear, a->wMonth, a->wDay, a->wHour, a->wMinute, a->wSecond, a->wMilliseconds};
    const WORD bv[7] = {b->wYear, b->wMonth, b->wDay, b->wHour, b->wMinute, b->wSecond, b->wMilliseconds};
    for (int i = 0; i < 7; i++) {
        if (av[i] != bv[i]) return av[i] < bv[i] ? -1 : 1;
    }
    return 0;
}

int CompareSystemTimes(const SYSTEMTIME* a, const SYSTEMTIME* b) {
    // Real dates go through the clock's own conversion. Anything else (day 0 from a
    // billing day of 0, the all-zero date of a fresh record, a damaged file) is
    // ordered by its fields: that order agrees with the clock's for real dates, so
    // the answers stay stable and consistent, and the all-zero date comes before
    // every real date and never equals one.
    if (IsCalendarDate(a) && IsCalendarDate(b)) {
        FILETIME fa, fb;
        if (SystemTimeToFileTime(a, &fa) && SystemTimeToFileTime(b, &fb)) {
            LONG r = CompareFileTime(&fa, &fb);
            return r < 0 ? -1 : (r > 0 ? 1 : 0);
        }
    }
    return CompareFields(a, b);
}

void ComputeNextBillingDate(DWORD billingDay, const SYSTEMTIME* reference, SYSTEMTIME* next) {
    SYSTEMTIME date;
    date.wYear = reference->wYear;
    date.wMonth = reference->wMonth;
    date.wDayOfWeek = 0;
    date.wHour = 0;
    date.wMinute = 0;
    date.wSecond = 0;
    date.wMilliseconds = 0;
    date.wDay = ClampBillingDay(billingDay, date.wYear, date.wMonth);

    // On the billing day itself, at any hour, the next one is a month ahead.
    if (CompareSystemTimes(reference, &date) >= 0) {
        if (date.wMonth >= 12) {
            date.wYear++;
            date.wMonth = 1;
        } else {
            date.wMonth++;
        }
        date.wDay = ClampBillingDay(billingDay, date.wYear, date.wMonth);
    }
    *next = date;
}

void StartBillingPeriod(TrafficRecord* traffic, DWORD billingDay) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    ComputeNextBillingDate(billingDay, &now, &traffic->nextBillingDate);
    for (int d = 0; d < DAILY_COUNTERS; d++) traffic->dailyBytes[d] = 0;
}
