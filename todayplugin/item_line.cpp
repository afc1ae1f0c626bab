// The item's one line of text: today's figure and the billing period's figure, the
// latter against the monthly volume when one is set. Pure text work, no platform
// call, so that it can be exercised on its own.
#include "todayplugin/plugin.h"
#include "shared/text.h"

namespace {

// Appends at most maxUnits units of text (stopping at its terminator) to line,
// never past ITEM_LINE_CHARS - 1 characters; *used counts what the line holds.
void AppendText(WCHAR* line, int* used, const WCHAR* text, int maxUnits) {
    for (int i = 0; i < maxUnits && text[i] != 0 && *used < ITEM_LINE_CHARS - 1; i++) {
        line[(*used)++] = text[i];
    }
    line[*used] = 0;
}

void AppendUnsigned(WCHAR* line, int* used, DWORD value) {
    WCHAR digits[11]; // 4294967295 and its terminator
    int n = 0;
    do {
        digits[n++] = (WCHAR)(u'0' + value % 10);
        value /= 10;
    } while (value != 0);
    WCHAR text[11];
    for (int i = 0; i < n; i++) text[i] = digits[n - 1 - i];
    text[n] = 0;
    AppendText(line, used, text, n);
}

} // namespace

void FormatItemLine(const TrafficTail* tail, const OptionsRecord* options, int dayOfMonth, const WCHAR* dayLabel,
                    const WCHAR* monthLabel, WCHAR* line) {
    // A day outside 1..31 cannot come from the clock; it reads as no traffic rather
    // than as a counter outside the record.
    ULONG64 today = 0;
    if (dayOfMonth >= 1 && dayOfMonth <= 31) today = tail->dailyBytes[dayOfMonth - 1];
    const ULONG64 month = TrafficMonthTotal(tail);

    WCHAR todayText[BYTE_COUNT64_TEXT_SIZE];
    WCHAR monthText[BYTE_COUNT64_TEXT_SIZE];
    FormatByteCount64(today, todayText);
    FormatByteCount64(month, monthText);

    int used = 0;
    line[0] = 0;
    AppendText(line, &used, dayLabel, LABEL_BUFFER_CHARS - 1);
    AppendText(line, &used, u" ", 1);
    AppendText(line, &used, todayText, BYTE_COUNT64_TEXT_SIZE - 1);
    AppendText(line, &used, u"  ", 2);
    AppendText(line, &used, monthLabel, LABEL_BUFFER_CHARS - 1);
    AppendText(line, &used, u" ", 1);
    AppendText(line, &used, monthText, BYTE_COUNT64_TEXT_SIZE - 1);
    if (options->monthlyInclusiveMB != 0) {
        // The volume is a count of megabytes: written unsigned, never as a negative number.
        AppendText(line, &used, u" / ", 3);
        AppendUnsigned(line, &used, options->monthlyInclusiveMB);
        AppendText(line, &used, u"MB", 2);
    }
}
