// The outputs: the summary for people, the one line, the JSON document and the
// status-bar object.
#include "reader/bytora.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// ---- The buffer ------------------------------------------------------------------

void OutReset(OutText* out) {
    // The length must be zero before the first OutAppend, which adds at that offset and works out
    // its room from it. The terminating zero makes the empty buffer a valid string, and the cut
    // mark stays set until the next reset.
    out->length = 0;
    out->cut = FALSE;
    out->data[0] = 0;
}

// Adds printf-style text behind what the buffer already holds, so the writers below can build a
// document piece by piece. They don't reset the buffer themselves; the caller does that
// beforehand.
void OutAppend(OutText* out, const char* format, ...) {
    size_t room = sizeof(out->data) - out->length;
    va_list args;
    va_start(args, format);
    int n = vsnprintf(out->data + out->length, room, format, args);
    va_end(args);
    if (n < 0) return;
    // vsnprintf returns the length the whole text would have had, so a result equal to the room
    // has already lost its last character to the terminator. The length then stops at the final
    // zero, which leaves a room of 1: later text is dropped and the buffer remains a terminated
    // string.
    if ((size_t)n >= room) {
        out->length = sizeof(out->data) - 1;
        out->cut = TRUE;
    } else {
        out->length += (size_t)n;
    }
}

// Writes the text as a quoted JSON string and needs a non-null, zero-terminated argument. Bytes
// from 0x20 up pass through unchanged apart from the quote and the backslash, so UTF-8 sequences
// stay whole.
void OutJsonString(OutText* out, const char* text) {
    OutAppend(out, "\"");
    for (const unsigned char* p = (const unsigned char*)text; *p; p++) {
        if (*p == '"' || *p == '\\')
            OutAppend(out, "\\%c", *p);
        else if (*p == '\n')
            OutAppend(out, "\\n");
        else if (*p < 0x20)
            OutAppend(out, "\\u%04x", *p);
        else
            OutAppend(out, "%c", *p);
    }
    OutAppend(out, "\"");
}

// ---- Figures as text ------------------------------------------------------------------

void FormatBytes(ULONG64 bytes, BOOL exact, BOOL glued, char* out, size_t outSize) {
    const char* gap = glued ? "" : " ";
    // The two flags give four forms. For 1536 bytes, exact and glued gives "1536", exact alone
    // "1536 B", glued alone "1.50KiB" and neither "1.50 KiB".
    if (exact && glued) {
        snprintf(out, outSize, "%llu", (unsigned long long)bytes); // a plain number for scripts
        return;
    }
    // Counts below 1024 stay whole bytes in the rounded form too, so the scaling below can begin
    // at KiB.
    if (exact || bytes < 1024) {
        snprintf(out, outSize, "%llu%sB", (unsigned long long)bytes, gap);
        return;
    }
    static const char* UNITS[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    double value = (double)bytes / 1024.0;
    int unit = 0;
    // Move up a unit before the value would print as 1024.00.
    while (unit < 5 && value >= 1023.995) {
        // Two decimals would round 1023.995 and above up to 1024.00. For example, 1048575 bytes
        // are 1023.999 KiB, so one more division makes them "1.00 MiB". The limit of 5 is the last
        // index of UNITS; the largest 64-bit count prints as 16.00 EiB.
        value /= 1024.0;
        unit++;
    }
    snprintf(out, outSize, "%.2f%s%s", value, gap, UNITS[unit]);
}

// The zero-padded fields give dates such as 2024-03-05. The fields are printed as they stand,
// without a check that they form a real date, so callers that may hold an unset one test it first.
void FormatDate(const SYSTEMTIME* date, char* out, size_t outSize) {
    snprintf(out, outSize, "%04u-%02u-%02u", date->wYear, date->wMonth, date->wDay);
}

// Gives a form such as 2024-03-05T07:08:09, which needs 20 bytes with its terminator. No zone or
// offset is added.
void FormatMoment(const SYSTEMTIME* date, char* out, size_t outSize) {
    snprintf(out, outSize, "%04u-%02u-%02uT%02u:%02u:%02u", date->wYear, date->wMonth, date->wDay, date->wHour,
             date->wMinute, date->wSecond);
}

// These words are values in the JSON document, where programs compare them, so they hold no spaces
// and need no escaping. The wording for people is kept apart in ConnectionStateText.
const char* ConnectionStateName(DWORD state) {
    switch (state) {
    case CS_NOT_CONNECTED: return "not_connected";
    case CS_CONNECTED: return "connected";
    case CS_ERROR: return "error";
    }
    return "unknown";
}

static const char* ConnectionStateText(DWORD state) {
    switch (state) {
    case CS_NOT_CONNECTED: return "not connected";
    case CS_CONNECTED: return "connected";
    case CS_ERROR: return "error";
    }
    // A state outside the three known values still gets a text, so callers can pass the result
    // straight to %s.
    return "unknown state";
}

// The last day of the period: the day before the next billing date.
static void PeriodLastDay(const Figures* f, char* out, size_t outSize) {
    SYSTEMTIME last;
    // periodEnd is the first day after the period. Subtracting in day numbers instead of from wDay
    // carries the step over month and year ends: 2024-03-01 gives 2024-02-29.
    DateFromDayNumber(DayNumber(&f->periodEnd) - 1, &last);
    FormatDate(&last, out, outSize);
}

// Draws the share of part in whole as '#' marks, padded with '.' to exactly width characters. With
// part 3, whole 10 and width 20 there are 6 marks. A whole of zero gives only dots and avoids the
// division.
static void Bar(OutText* out, ULONG64 part, ULONG64 whole, int width) {
    int filled = 0;
    if (whole > 0) {
        // The product is formed in 128 bits because a large byte count times the width can exceed
        // 64 bits. Multiplying before dividing keeps the fraction that an integer division would
        // otherwise lose.
        unsigned __int128 n = (unsigned __int128)part * (unsigned)width / whole;
        // Use beyond the allowance gives more marks than there are places, so a full bar is the
        // limit.
        filled = n > (unsigned)width ? width : (int)n;
        if (filled == 0 && part > 0) filled = 1; // any use at all shows
    }
    for (int i = 0; i < width; i++) OutAppend(out, "%c", i < filled ? '#' : '.');
}

// ---- The summary -------------------------------------------------------------------------

void WriteSummary(const Installation* inst, const Figures* f, BOOL exact, OutText* out) {
    // These buffers are reused for one figure after another, so each text must be appended before
    // the next Format call overwrites it.
    char a[48], b[48], c[48];
    char moment[32];
    FormatMoment(&f->now, moment, sizeof moment);
    OutAppend(out, "Mobile data in %s, %s\n\n", inst->home, moment);

    FormatBytes(f->todayBytes, exact, FALSE, a, sizeof a);
    OutAppend(out, "  %-14s %s\n", "Today", a);
    FormatBytes(f->periodBytes, exact, FALSE, a, sizeof a);
    // An allowance of zero means that none is set. The percentage, the bar and the safe daily
    // amount are shown only when there is one.
    if (f->allowanceBytes) {
        FormatBytes(f->allowanceBytes, exact, FALSE, b, sizeof b);
        OutAppend(out, "  %-14s %s of %s (%.1f %%)\n", "This period", a, b, f->percent);
        OutAppend(out, "  %-14s [", "");
        Bar(out, f->periodBytes, f->allowanceBytes, BYTORA_BAR_WIDTH);
        OutAppend(out, "]%s\n", f->periodBytes > f->allowanceBytes ? " over the allowance" : "");
    } else {
        OutAppend(out, "  %-14s %s (no allowance set)\n", "This period", a);
    }
    if (f->hasPeriod) {
        FormatDate(&f->periodStart, a, sizeof a);
        PeriodLastDay(f, b, sizeof b);
        OutAppend(out, "  %-14s %s to %s, day %d of %d\n", "Period", a, b, f->dayOfPeriod, f->periodDays);
        // The days left also count today, and the safe daily amount below is shown against this
        // same number.
        OutAppend(out, "  %-14s %d (today included)\n", "Days left", f->daysLeft);
        FormatBytes(f->projectedBytes, exact, FALSE, a, sizeof a);
        OutAppend(out, "  %-14s %s at the pace so far\n", "Projected", a);
        if (f->allowanceBytes) {
            FormatBytes(f->safePerDayBytes, exact, FALSE, a, sizeof a);
            FormatBytes(f->remainingBytes, exact, FALSE, c, sizeof c);
            OutAppend(out, "  %-14s %s (%s left over %d days)\n", "Safe per day", a, c, f->daysLeft);
        }
        if (f->periodEnded) {
            SYSTEMTIME lastCounted;
            // The stored end is itself a billing date, so the last day the file counted is the one
            // before it.
            DateFromDayNumber(DayNumber(&f->storedPeriodEnd) - 1, &lastCounted);
            FormatDate(&lastCounted, a, sizeof a);
            OutAppend(
                out,
                "  Note: the monitor has not run since its period ended with %s; shown as it will start this one.\n",
                a);
        } else if (f->stale) {
            // The stored date may be no calendar date, such as the all-zero one of a fresh record,
            // and then the note leaves the date out.
            if (IsCalendarDate(&f->storedPeriodEnd)) {
                FormatDate(&f->storedPeriodEnd, a, sizeof a);
                OutAppend(out,
                          "  Note: the file counts a period that ends %s; the monitor has not started this one yet.\n",
                          a);
            } else {
                OutAppend(out, "  Note: the monitor has not started a billing period yet.\n");
            }
        }
    } else {
        OutAppend(out, "  %-14s not chosen yet (the viewer's options)\n", "Billing day");
    }
    FormatBytes(f->lastPeriodBytes, exact, FALSE, a, sizeof a);
    OutAppend(out, "  %-14s %s\n", "Last period", a);
    FormatBytes(f->lifetimeBytes, exact, FALSE, a, sizeof a);
    OutAppend(out, "  %-14s %s\n", "Lifetime", a);
    // f->exact tells how the file stores its totals and is separate from the exact argument, which
    // only selects how figures are printed. A 32-bit total starts again at 2^32 bytes, which is 4
    // GiB.
    if (!f->exact) OutAppend(out, "  Note: the file holds 32-bit totals only; counts wrap at 4 GiB.\n");

    OutAppend(out, "\nConnections\n");
    if (f->connectionCount == 0) OutAppend(out, "  none watched\n");
    for (int i = 0; i < f->connectionCount; i++) {
        const ConnectionRow* row = &f->connections[i];
        // An empty address means there is none to show; the shorter form also avoids padding at
        // the end of the line.
        if (row->address[0])
            OutAppend(out, "  %-20s %-14s %s\n", row->name, ConnectionStateText(row->state), row->address);
        else
            OutAppend(out, "  %-20s %s\n", row->name, ConnectionStateText(row->state));
    }

    if (f->dayCount > 0) {
        // The day bars are scaled to the busiest day, not to the allowance, so that day fills its
        // bar. If no day has any traffic, most stays 0 and Bar draws only dots.
        ULONG64 most = 0;
        for (int i = 0; i < f->dayCount; i++)
            if (f->days[i].bytes > most) most = f->days[i].bytes;
        OutAppend(out, "\nDays of this period\n");
        for (int i = 0; i < f->dayCount; i++) {
            const DayRow* row = &f->days[i];
            FormatDate(&row->date, a, sizeof a);
            FormatBytes(row->bytes, exact, FALSE, b, sizeof b);
            OutAppend(out, "  %s %12s  ", a, b);
            Bar(out, row->bytes, most, BYTORA_BAR_WIDTH);
            if (row->shared) {
                FormatDate(&row->sharedWith, c, sizeof c);
                OutAppend(out, "  (with %s)", c);
            }
            OutAppend(out, "\n");
        }
    }
    if (exact)
        OutAppend(out, "\nAll figures in bytes.\n");
    else
        OutAppend(out, "\nUnits are powers of 1024 (1 KiB = 1024 B, 1 MiB = 1048576 B); --bytes gives exact counts.\n");
}

// ---- One line ------------------------------------------------------------------------------

void WriteOneLine(const Figures* f, BOOL exact, OutText* out) {
    // Field order is fixed; a figure that is not known reads "-".
    char a[48];
    // The glued form keeps spaces out of the values, so the line can be split at spaces into
    // key=value fields. In exact mode the byte figures are bare numbers.
    FormatBytes(f->todayBytes, exact, TRUE, a, sizeof a);
    OutAppend(out, "today=%s", a);
    FormatBytes(f->periodBytes, exact, TRUE, a, sizeof a);
    OutAppend(out, " period=%s", a);
    if (f->allowanceBytes) {
        FormatBytes(f->allowanceBytes, exact, TRUE, a, sizeof a);
        OutAppend(out, " allowance=%s used=%.1f%%", a, f->percent);
    } else {
        // The keys are written even without a figure, so the number of fields and their places
        // stay the same for a script.
        OutAppend(out, " allowance=- used=-");
    }
    if (f->hasPeriod) {
        OutAppend(out, " days_left=%d", f->daysLeft);
        // The safe daily amount needs both an allowance and a period, while the projection needs
        // only the period.
        if (f->allowanceBytes) {
            FormatBytes(f->safePerDayBytes, exact, TRUE, a, sizeof a);
            OutAppend(out, " safe_per_day=%s", a);
        } else {
            OutAppend(out, " safe_per_day=-");
        }
        FormatBytes(f->projectedBytes, exact, TRUE, a, sizeof a);
        OutAppend(out, " projected=%s", a);
    } else {
        OutAppend(out, " days_left=- safe_per_day=- projected=-");
    }
    FormatBytes(f->lastPeriodBytes, exact, TRUE, a, sizeof a);
    OutAppend(out, " last_period=%s", a);
    FormatBytes(f->lifetimeBytes, exact, TRUE, a, sizeof a);
    OutAppend(out, " lifetime=%s\n", a);
}

// ---- JSON ------------------------------------------------------------------------------------

static void JsonDateOrNull(OutText* out, BOOL known, const SYSTEMTIME* date) {
    // The date is not read when it is unknown, so a caller may pass one that was never filled in.
    if (!known) {
        OutAppend(out, "null");
        return;
    }
    char text[16];
    FormatDate(date, text, sizeof text);
    OutAppend(out, "\"%s\"", text);
}

// Byte counts are written as plain integers here, whatever display form the other outputs use.
// Keys without a known value are kept and set to null, so a reader finds the same structure with
// or without a period or an allowance.
void WriteJson(const Installation* inst, const Figures* f, OutText* out) {
    char text[48];
    OutAppend(out, "{\n  \"version\": %d,\n  \"home\": ", BYTORA_JSON_VERSION);
    OutJsonString(out, inst->home);
    FormatMoment(&f->now, text, sizeof text);
    OutAppend(out, ",\n  \"now\": \"%s\",\n", text);
    OutAppend(out, "  \"exact\": %s,\n", f->exact ? "true" : "false");
    // The cast makes the argument match %llu whatever integer type ULONG64 is on the platform.
    OutAppend(out, "  \"today_bytes\": %llu,\n", (unsigned long long)f->todayBytes);
    OutAppend(out, "  \"period\": {\n    \"bytes\": %llu,\n", (unsigned long long)f->periodBytes);
    if (f->allowanceBytes) {
        OutAppend(out, "    \"allowance_bytes\": %llu,\n    \"percent\": %.2f,\n    \"remaining_bytes\": %llu,\n",
                  (unsigned long long)f->allowanceBytes, f->percent, (unsigned long long)f->remainingBytes);
    } else {
        OutAppend(out, "    \"allowance_bytes\": null,\n    \"percent\": null,\n    \"remaining_bytes\": null,\n");
    }
    OutAppend(out, "    \"start\": ");
    JsonDateOrNull(out, f->hasPeriod, &f->periodStart);
    SYSTEMTIME last;
    // Without a period this stays unset, which is fine only because JsonDateOrNull gets the same
    // hasPeriod flag and then leaves the date alone.
    if (f->hasPeriod) DateFromDayNumber(DayNumber(&f->periodEnd) - 1, &last);
    OutAppend(out, ",\n    \"last_day\": ");
    JsonDateOrNull(out, f->hasPeriod, &last);
    OutAppend(out, ",\n    \"next_billing_date\": ");
    JsonDateOrNull(out, f->hasPeriod, &f->periodEnd);
    if (f->hasPeriod) {
        OutAppend(out, ",\n    \"days\": %d,\n    \"day\": %d,\n    \"days_left\": %d,\n    \"projected_bytes\": %llu",
                  f->periodDays, f->dayOfPeriod, f->daysLeft, (unsigned long long)f->projectedBytes);
        if (f->allowanceBytes)
            OutAppend(out, ",\n    \"safe_per_day_bytes\": %llu", (unsigned long long)f->safePerDayBytes);
        else
            OutAppend(out, ",\n    \"safe_per_day_bytes\": null");
    } else {
        OutAppend(out, ",\n    \"days\": null,\n    \"day\": null,\n    \"days_left\": null,\n"
                       "    \"projected_bytes\": null,\n    \"safe_per_day_bytes\": null");
    }
    OutAppend(out, ",\n    \"stale\": %s,\n    \"file_next_billing_date\": ", f->stale ? "true" : "false");
    // This is the date as the file holds it, next to the computed next_billing_date above; the two
    // can differ when the file is stale.
    JsonDateOrNull(out, IsCalendarDate(&f->storedPeriodEnd), &f->storedPeriodEnd);
    OutAppend(out, "\n  },\n");
    OutAppend(out, "  \"last_period_bytes\": %llu,\n  \"lifetime_bytes\": %llu,\n",
              (unsigned long long)f->lastPeriodBytes, (unsigned long long)f->lifetimeBytes);
    OutAppend(out, "  \"connections\": [");
    for (int i = 0; i < f->connectionCount; i++) {
        const ConnectionRow* row = &f->connections[i];
        // The comma goes before each element except the first, so none is left behind the last
        // one, which JSON forbids.
        OutAppend(out, "%s\n    {\"name\": ", i ? "," : "");
        OutJsonString(out, row->name);
        OutAppend(out, ", \"state\": \"%s\", \"address\": ", ConnectionStateName(row->state));
        if (row->address[0])
            OutJsonString(out, row->address);
        else
            OutAppend(out, "null");
        OutAppend(out, "}");
    }
    // The line break before the bracket is written only after elements, so an empty list reads [].
    OutAppend(out, "%s],\n  \"days\": [", f->connectionCount ? "\n  " : "");
    for (int i = 0; i < f->dayCount; i++) {
        const DayRow* row = &f->days[i];
        FormatDate(&row->date, text, sizeof text);
        OutAppend(out, "%s\n    {\"date\": \"%s\", \"bytes\": %llu, \"shared_with\": ", i ? "," : "", text,
                  (unsigned long long)row->bytes);
        JsonDateOrNull(out, row->shared, &row->sharedWith);
        OutAppend(out, "}");
    }
    OutAppend(out, "%s]\n}\n", f->dayCount ? "\n  " : "");
}

// ---- The status-bar object --------------------------------------------------------------------

void WriteBarObject(const Figures* f, const StatusClasses* classes, BOOL exact, const char* why, OutText* out) {
    OutText tip;
    // Without figures the object still has all four keys, with the reason as its tooltip. Neither
    // classes nor tip is used on this path.
    if (!f) {
        OutAppend(out, "{\"text\": \"n/a\", \"tooltip\": ");
        OutJsonString(out, why ? why : "no data");
        OutAppend(out, ", \"class\": \"critical\", \"percentage\": 0}\n");
        return;
    }
    char a[48], b[48];
    OutReset(&tip);
    FormatBytes(f->periodBytes, exact, FALSE, a, sizeof a);
    char text[128];
    const char* cls = "ok";
    int percentage = 0;
    if (f->allowanceBytes) {
        FormatBytes(f->allowanceBytes, exact, FALSE, b, sizeof b);
        // Rounding down keeps 99.6 from showing as 100% before the allowance is used up; the
        // tooltip gives the same figure as 99.6 %.
        snprintf(text, sizeof text, "%s (%.0f%%)", a, floor(f->percent));
        OutAppend(&tip, "This period: %s of %s (%.1f %%)", a, b, f->percent);
        // The critical limit is tested first because a value that reaches it normally reaches the
        // warning limit too. Both tests use the unrounded percentage.
        if (f->percent >= classes->criticalPercent)
            cls = "critical";
        else if (f->percent >= classes->warningPercent)
            cls = "warning";
        double p = floor(f->percent);
        // Only this number is capped: at 130.7 percent it is 100, while the text still says 130%.
        // Capping before the conversion also keeps a huge value out of the int cast.
        percentage = p > 100.0 ? 100 : (int)p;
    } else {
        snprintf(text, sizeof text, "%s", a);
        OutAppend(&tip, "This period: %s (no allowance set)", a);
    }
    // The text for the bar already holds its own copy of the period figure, so the buffer is free
    // for the tooltip lines.
    FormatBytes(f->todayBytes, exact, FALSE, a, sizeof a);
    OutAppend(&tip, "\nToday: %s", a);
    if (f->hasPeriod) {
        OutAppend(&tip, "\nDays left: %d", f->daysLeft);
        if (f->allowanceBytes) {
            FormatBytes(f->safePerDayBytes, exact, FALSE, a, sizeof a);
            OutAppend(&tip, "\nSafe per day: %s", a);
        }
        FormatBytes(f->projectedBytes, exact, FALSE, a, sizeof a);
        OutAppend(&tip, "\nProjected: %s", a);
    }
    for (int i = 0; i < f->connectionCount; i++) {
        const ConnectionRow* row = &f->connections[i];
        OutAppend(&tip, "\n%s: %s%s%s", row->name, ConnectionStateText(row->state), row->address[0] ? " " : "",
                  row->address);
    }
    OutAppend(out, "{\"text\": ");
    OutJsonString(out, text);
    OutAppend(out, ", \"tooltip\": ");
    // The tooltip is built in full first and escaped here in one go. Its line breaks become \n
    // escapes, so the object takes up a single output line, and names and addresses cannot break
    // the quoting.
    OutJsonString(out, tip.data);
    OutAppend(out, ", \"class\": \"%s\", \"percentage\": %d}\n", cls, percentage);
}
