// The billing calendar: comparing dates, the next billing date for a billing day
// and a moment, and starting a new billing period in a traffic record. All dates
// are device local time.
#pragma once

#include "plat_core.h"
#include "shared/records.h"

// -1 when a is earlier than b, 0 for the same instant, +1 when a is later.
// Dates that are not calendar dates (day 0, month 13, the all-zero date of a record
// in which no period was ever started) still get one stable answer: they are
// ordered field by field (year, month, day, hour, minute, second, milliseconds),
// which for real dates is the same order as the clock's. So the all-zero date is
// earlier than, and different from, every real date.
int CompareSystemTimes(const SYSTEMTIME* a, const SYSTEMTIME* b);

// TRUE for a real date and time of day (months 1..12, days within the month, ...).
BOOL IsCalendarDate(const SYSTEMTIME* date);
BOOL IsLeapYear(DWORD year);
// Days of a month (1..12) in a year; 31 for a month out of range.
DWORD DaysInMonth(DWORD year, DWORD month);
// The billing day as it falls in that month: values above the month's length become
// its last day (also values above 31, from a damaged file); 0 stays 0.
WORD ClampBillingDay(DWORD billingDay, DWORD year, DWORD month);

// The first billing date (00:00 of the billing day) later than the reference time.
void ComputeNextBillingDate(DWORD billingDay, const SYSTEMTIME* reference, SYSTEMTIME* next);

// New period from now: nextBillingDate recomputed, the 31 daily counters cleared.
// lastMonthBytes, lifetimeBytes and the slots are the caller's.
void StartBillingPeriod(TrafficRecord* traffic, DWORD billingDay);
