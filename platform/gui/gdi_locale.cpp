// The locale's date text (GetDateFormatW): pictures of day, month and year fields
// and quoted text, English names (the system locale of this device), checks of the
// date itself before anything is written.
#include "plat_core.h"

#include "core/core_internal.h"

#include <string>

namespace {

// Checks a date, then expands a picture string into text and copies it to the caller's buffer.
// GetDateFormatW does the checks and picks a default picture when none is given; Format walks the
// picture run by run, using the length of a run to choose between number, short name and full
// name. The name and day tables are indexed without checks, so the date must be validated before
// Format is called.
const char* const MONTHS[12] = {"January", "February", "March",     "April",   "May",      "June",
                                "July",    "August",   "September", "October", "November", "December"};
const char* const DAYS[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// month must be 1 to 12; the caller's condition tests the month first and stops there if it is out
// of range.
int DaysInMonth(int year, int month) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : days[month - 1];
}

// 0 = Sunday, from the date itself (the day-of-week field is not trusted).
int DayOfWeek(int year, int month, int day) {
    static const int offsets[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count with the year before, so that a leap day takes effect from March
    // on. For 1 March 2024 the sum is 2024 + 506 - 20 + 5 + 2 + 1 = 2518, and 2518 % 7 = 5, a
    // Friday.
    if (month < 3) year--;
    return (year + year / 4 - year / 100 + year / 400 + offsets[month - 1] + day) % 7;
}

// Pads with zeros but doesn't cut: 7 with two digits gives 07, and 12 with one digit stays 12.
void AppendNumber(std::u16string* out, int value, int digits) {
    std::string text = std::to_string(value);
    while ((int)text.size() < digits) text.insert(text.begin(), '0');
    for (char c : text) out->push_back((char16_t)c);
}

void AppendName(std::u16string* out, const char* name, int letters) {
    for (int i = 0; name[i] != 0 && (letters < 0 || i < letters); i++) out->push_back((char16_t)name[i]);
}

std::u16string Format(const SYSTEMTIME& d, LPCWSTR picture) {
    std::u16string out;
    for (int i = 0; picture[i] != 0;) {
        WCHAR c = picture[i];
        int run = 1;
        while (picture[i + run] == c) run++;
        if (c == u'\'') {
            // Quoted text; two quotes in a row stand for one.
            i++;
            // Four quotes in a row give one: the first opens, the next two are the pair, the last
            // closes. A quote left open runs to the end of the picture.
            while (picture[i] != 0) {
                if (picture[i] == u'\'') {
                    if (picture[i + 1] == u'\'') {
                        out.push_back(u'\'');
                        i += 2;
                        continue;
                    }
                    i++;
                    break;
                }
                out.push_back(picture[i++]);
            }
            continue;
        }
        if (c == u'd') {
            if (run == 1 || run == 2)
                AppendNumber(&out, d.wDay, run);
            else
                AppendName(&out, DAYS[DayOfWeek(d.wYear, d.wMonth, d.wDay)], run == 3 ? 3 : -1);
        } else if (c == u'M') {
            if (run == 1 || run == 2)
                AppendNumber(&out, d.wMonth, run);
            else
                AppendName(&out, MONTHS[d.wMonth - 1], run == 3 ? 3 : -1);
        } else if (c == u'y') {
            if (run <= 2)
                AppendNumber(&out, d.wYear % 100, run);
            else
                AppendNumber(&out, d.wYear, 4);
        } else if (c == u'g') {
            AppendName(&out, "A.D.", -1);
        } else {
            out.append(run, c);
        }
        i += run;
    }
    return out;
}

} // namespace

int WINAPI GetDateFormatW(LCID, DWORD flags, const SYSTEMTIME* date, LPCWSTR format, LPWSTR dateText, int size) {
    // Emptied before the checks, so a failing call leaves an empty string in a usable buffer.
    if (dateText != nullptr && size > 0) dateText[0] = 0;
    if (size < 0 || (size > 0 && dateText == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The short and long styles choose a default picture, so they can't be combined with one of
    // the caller's own.
    if (format != nullptr && (flags & (DATE_SHORTDATE | DATE_LONGDATE)) != 0) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    SYSTEMTIME d;
    if (date != nullptr) {
        d = *date;
    } else {
        PlatMsToSystemTime(PlatDeviceNowMs(), &d);
    }
    if (d.wYear < 1601 || d.wYear > 30827 || d.wMonth < 1 || d.wMonth > 12 || d.wDay < 1 ||
        d.wDay > DaysInMonth(d.wYear, d.wMonth)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    LPCWSTR picture = format;
    if (picture == nullptr) picture = (flags & DATE_LONGDATE) ? u"dddd, MMMM dd, yyyy" : u"M/d/yyyy";
    std::u16string text = Format(d, picture);
    // Counts the terminator: 1/5/2024 has 8 characters and needs 9. With size 0 this number is the
    // answer and nothing is written.
    int needed = (int)text.size() + 1;
    if (size == 0) return needed;
    if (needed > size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    for (size_t i = 0; i < text.size(); i++) dateText[i] = text[i];
    dateText[text.size()] = 0;
    return needed;
}
