// UTF-16 text: code-page conversion (the 8-bit page is UTF-8), the lstr* and
// wcs* routines, bounded copies and the printf family.
// Sections: conversion, strings, bounded copies, formatting.
#include "core/core_internal.h"
#include "plat_core.h"

#include <cstdio>
#include <cstring>

// ---- Conversion --------------------------------------------------------------------
int WINAPI WideCharToMultiByte(UINT, DWORD, LPCWSTR source, int sourceLength, LPSTR destination, int destinationSize,
                               LPCSTR, BOOL* usedDefaultChar) {
    if (usedDefaultChar) *usedDefaultChar = FALSE;
    if (!source || sourceLength == 0 || sourceLength < -1 || destinationSize < 0 ||
        (destinationSize > 0 && !destination)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Length -1 means terminated text, and the extra unit takes the terminator into the conversion
    // and the returned count. With an explicit length, a terminator is converted only if the
    // caller counted it.
    int units = sourceLength == -1 ? lstrlenW(source) + 1 : sourceLength;
    std::string text = PlatUtf16ToUtf8(source, units);
    // A zero destination size is a query: the caller gets the number of bytes needed and nothing
    // is written.
    if (destinationSize == 0) return (int)text.size();
    // The size is checked before copying, so a destination that is too small is left untouched
    // rather than partly filled.
    if ((int)text.size() > destinationSize) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    memcpy(destination, text.data(), text.size());
    return (int)text.size();
}

int WINAPI MultiByteToWideChar(UINT, DWORD, LPCSTR source, int sourceLength, LPWSTR destination, int destinationSize) {
    if (!source || sourceLength == 0 || sourceLength < -1 || destinationSize < 0 ||
        (destinationSize > 0 && !destination)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // As in the other direction, -1 includes the terminator. Sizes returned here count UTF-16
    // units, not bytes, hence the multiplication in the memcpy below.
    size_t bytes = sourceLength == -1 ? strlen(source) + 1 : (size_t)sourceLength;
    std::u16string text = PlatUtf8ToUtf16(std::string(source, bytes));
    if (destinationSize == 0) return (int)text.size();
    if ((int)text.size() > destinationSize) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    memcpy(destination, text.data(), text.size() * sizeof(WCHAR));
    return (int)text.size();
}

// ---- Strings -----------------------------------------------------------------------
namespace {
// Case folding for the scripts a phone book name is likely to hold.
WCHAR Fold(WCHAR c) {
    if (c >= u'A' && c <= u'Z') return (WCHAR)(c + 32);
    // Latin-1 capitals lie 32 below their small letters, so 0xC4 folds to 0xE4. 0xD7 is the
    // multiplication sign, which has no case.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return (WCHAR)(c + 32);
    if (c >= 0x410 && c <= 0x42F) return (WCHAR)(c + 32);
    // This Cyrillic row lies 80 below its small letters instead of 32: 0x401 folds to 0x451.
    if (c >= 0x400 && c <= 0x40F) return (WCHAR)(c + 80);
    // 0x3A2 is an unassigned gap among the Greek capitals and must stay as it is.
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return (WCHAR)(c + 32);
    return c;
}

int Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }
} // namespace

int WINAPI lstrlenW(LPCWSTR text) { return text ? (int)std::char_traits<char16_t>::length(text) : 0; }

int WINAPI lstrcmpW(LPCWSTR a, LPCWSTR b) {
    // A null string sorts before any other, even an empty one, and two nulls are equal.
    if (!a || !b) return a == b ? 0 : a ? 1 : -1;
    while (*a && *a == *b) ++a, ++b;
    return Sign((int)*a - (int)*b);
}

int WINAPI lstrcmpiW(LPCWSTR a, LPCWSTR b) {
    if (!a || !b) return a == b ? 0 : a ? 1 : -1;
    while (*a && Fold(*a) == Fold(*b)) ++a, ++b;
    // The order is that of the folded code units, not of a language's alphabet. If one string is a
    // prefix of the other, its terminator makes it the smaller.
    return Sign((int)Fold(*a) - (int)Fold(*b));
}

LPWSTR WINAPI lstrcpyW(LPWSTR destination, LPCWSTR source) {
    if (!destination || !source) return nullptr;
    return wcscpy(destination, source);
}

LPWSTR WINAPI lstrcatW(LPWSTR destination, LPCWSTR source) {
    if (!destination || !source) return nullptr;
    return wcscat(destination, source);
}

// maxLength counts the terminator: with 4, "abcdef" becomes "abc". A null source gives an empty
// string, and a maxLength of zero or less leaves the destination untouched.
LPWSTR WINAPI lstrcpynW(LPWSTR destination, LPCWSTR source, int maxLength) {
    if (!destination || maxLength <= 0) return destination;
    int i = 0;
    if (source)
        for (; i < maxLength - 1 && source[i]; ++i) destination[i] = source[i];
    destination[i] = 0;
    return destination;
}

size_t wcslen(const WCHAR* text) { return std::char_traits<char16_t>::length(text); }

// Copies up to and including the terminator with no bound, so the destination must have room for
// all of it.
WCHAR* wcscpy(WCHAR* destination, const WCHAR* source) {
    WCHAR* d = destination;
    while ((*d++ = *source++)) {
    }
    return destination;
}

WCHAR* wcsncpy(WCHAR* destination, const WCHAR* source, size_t count) {
    size_t i = 0;
    for (; i < count && source[i]; ++i) destination[i] = source[i];
    // Fills the rest of count with zeros. When the source has count units or more, no terminator
    // is written: "abcd" with count 3 leaves just a, b, c.
    for (; i < count; ++i) destination[i] = 0;
    return destination;
}

WCHAR* wcscat(WCHAR* destination, const WCHAR* source) {
    wcscpy(destination + wcslen(destination), source);
    return destination;
}

int wcscmp(const WCHAR* a, const WCHAR* b) {
    while (*a && *a == *b) ++a, ++b;
    return Sign((int)*a - (int)*b);
}

int wcsncmp(const WCHAR* a, const WCHAR* b, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // Stops at the first difference or at the common end, so units behind the terminator are
        // never compared. A count of 0 makes any two strings equal.
        if (a[i] != b[i] || !a[i]) return Sign((int)a[i] - (int)b[i]);
    }
    return 0;
}

int _wcsicmp(const WCHAR* a, const WCHAR* b) { return lstrcmpiW(a, b); }

const WCHAR* wcschr(const WCHAR* text, WCHAR unit) {
    for (;; ++text) {
        // The match is tested before the end, so searching for 0 finds the terminator itself.
        if (*text == unit) return text;
        if (!*text) return nullptr;
    }
}
// The cast to const selects the overload above; without it this function would call itself.
WCHAR* wcschr(WCHAR* text, WCHAR unit) { return const_cast<WCHAR*>(wcschr((const WCHAR*)text, unit)); }

const WCHAR* wcsrchr(const WCHAR* text, WCHAR unit) {
    const WCHAR* last = nullptr;
    for (;; ++text) {
        // Tested before the end as well, so a search for 0 returns the terminator.
        if (*text == unit) last = text;
        if (!*text) return last;
    }
}
WCHAR* wcsrchr(WCHAR* text, WCHAR unit) { return const_cast<WCHAR*>(wcsrchr((const WCHAR*)text, unit)); }

// ---- Bounded copies ------------------------------------------------------------------
static bool BadCount(LPWSTR destination, size_t count) { return !destination || count == 0 || count > STRSAFE_MAX_CCH; }

HRESULT StringCchCopyNW(LPWSTR destination, size_t count, LPCWSTR source, size_t maxToCopy) {
    if (BadCount(destination, count)) return STRSAFE_E_INVALID_PARAMETER;
    size_t i = 0;
    if (source)
        for (; i < maxToCopy && source[i]; ++i) {
            // One unit is kept for the terminator: with count 4, "abc" fits, while "abcd" leaves
            // "abc" and reports the cut. Reaching maxToCopy or the end of the source first is a
            // success.
            if (i == count - 1) {
                destination[i] = 0;
                return STRSAFE_E_INSUFFICIENT_BUFFER;
            }
            destination[i] = source[i];
        }
    destination[i] = 0;
    return S_OK;
}

HRESULT StringCchCopyW(LPWSTR destination, size_t count, LPCWSTR source) {
    return StringCchCopyNW(destination, count, source, STRSAFE_MAX_CCH);
}

HRESULT StringCchCatW(LPWSTR destination, size_t count, LPCWSTR source) {
    if (BadCount(destination, count)) return STRSAFE_E_INVALID_PARAMETER;
    size_t used = 0;
    while (used < count && destination[used]) ++used;
    if (used == count) return STRSAFE_E_INVALID_PARAMETER; // no terminator inside the buffer
    // The space left includes the terminator's place: count 8 with "abc" present passes 5, enough
    // for four more units. An append that does not fit leaves as much as fits, terminated.
    return StringCchCopyW(destination + used, count - used, source);
}

HRESULT StringCchLengthW(LPCWSTR text, size_t maxCount, size_t* length) {
    if (length) *length = 0;
    if (!text || maxCount == 0 || maxCount > STRSAFE_MAX_CCH) return STRSAFE_E_INVALID_PARAMETER;
    size_t n = 0;
    while (n < maxCount && text[n]) ++n;
    // maxCount includes the terminator, so "abc" needs at least 4; with 3 the end is not seen and
    // the call fails, with *length left at 0.
    if (n == maxCount) return STRSAFE_E_INVALID_PARAMETER;
    if (length) *length = n;
    return S_OK;
}

// ---- Formatting --------------------------------------------------------------------
namespace {
// Output that never passes its end: keeps room for the terminator, remembers a cut.
struct Sink {
    WCHAR* out; // destination
    size_t cap; // units including the terminator (> 0)
    size_t len; // units written
    bool cut;   // something did not fit
    void Put(WCHAR c) {
        // Keeps len at cap - 1 or below, so the terminator written at the end of Format has its
        // place. A cap of 4 takes three units and drops the rest.
        if (len + 1 < cap) {
            out[len++] = c;
        } else {
            cut = true;
        }
    }
    void PutAscii(const char* s) {
        while (*s) Put((WCHAR)(unsigned char)*s++);
    }
    void Pad(int n, WCHAR c) {
        for (int i = 0; i < n; ++i) Put(c);
    }
};

// Pads with blanks only, so a 0 flag has no effect on text and characters. Text longer than width
// is not shortened; callers apply the precision to length beforehand.
void PutText(Sink& sink, const WCHAR* text, int length, int width, bool left) {
    if (width > length && !left) sink.Pad(width - length, u' ');
    for (int i = 0; i < length; ++i) sink.Put(text[i]);
    if (width > length && left) sink.Pad(width - length, u' ');
}

// Reads each specification in the order flags, width, precision, size, conversion. Text goes
// through PutText; numbers are formatted by snprintf from a rebuilt format and then copied into
// the sink. Each conversion must take exactly the argument its size calls for, or all later ones
// are read wrongly.
void Format(Sink& sink, const WCHAR* format, va_list args) {
    if (!format) {
        sink.out[0] = 0;
        return;
    }
    for (const WCHAR* f = format; *f; ++f) {
        if (*f != u'%') {
            sink.Put(*f);
            continue;
        }
        const WCHAR* start = f++;
        std::string flags;
        while (*f == u'-' || *f == u'+' || *f == u' ' || *f == u'0' || *f == u'#') flags += (char)*f++;
        bool left = flags.find('-') != std::string::npos;
        // -1 means not given. A negative precision passed through '*' therefore also counts as
        // none, while a bare '.' means 0 and makes %s print nothing.
        int width = -1, precision = -1;
        if (*f == u'*') {
            width = va_arg(args, int);
            if (width < 0) {
                left = true;
                // left serves PutText, and the added flag serves the numbers, which snprintf
                // aligns. An argument of -5 becomes width 5, left-aligned.
                flags += '-';
                width = -width;
            }
            ++f;
        } else if (*f >= u'0' && *f <= u'9') {
            width = 0;
            while (*f >= u'0' && *f <= u'9') width = width * 10 + (*f++ - u'0');
        }
        if (*f == u'.') {
            ++f;
            precision = 0;
            if (*f == u'*') {
                precision = va_arg(args, int);
                ++f;
            } else {
                while (*f >= u'0' && *f <= u'9') precision = precision * 10 + (*f++ - u'0');
            }
        }
        // Sizes: l is 32 bits as on the device; ll and I64 are 64; I and z pointer-sized.
        enum { SIZE_INT, SIZE_SHORT, SIZE_CHAR, SIZE_LONGLONG, SIZE_POINTER } size = SIZE_INT;
        bool narrow = false, wide = false;
        if (*f == u'h') {
            ++f;
            narrow = true;
            size = SIZE_SHORT;
            if (*f == u'h') ++f, size = SIZE_CHAR;
        } else if (*f == u'l') {
            ++f;
            wide = true;
            if (*f == u'l') ++f, size = SIZE_LONGLONG;
        } else if (*f == u'w') {
            ++f;
            wide = true;
        } else if (*f == u'L') {
            ++f;
        } else if (*f == u'I' && f[1] == u'6' && f[2] == u'4') {
            f += 3;
            size = SIZE_LONGLONG;
        } else if (*f == u'I' && f[1] == u'3' && f[2] == u'2') {
            f += 3;
        } else if (*f == u'I' || *f == u'z') {
            ++f;
            size = SIZE_POINTER;
        }
        WCHAR conversion = *f;
        char printfFormat[64];
        char number[512];
        switch (conversion) {
        case u'%': sink.Put(u'%'); break;
        case u's':
        case u'S': {
            // %s takes UTF-16 unless h precedes it; %S takes 8-bit text unless l or w does.
            if ((conversion == u's' && !narrow) || (conversion == u'S' && wide)) {
                const WCHAR* text = va_arg(args, const WCHAR*);
                if (!text) text = u"(null)";
                int n = 0;
                while (text[n] && (precision < 0 || n < precision)) ++n;
                PutText(sink, text, n, width, left);
            } else {
                const char* text = va_arg(args, const char*);
                std::u16string converted = PlatUtf8ToUtf16(text ? text : "(null)");
                int n = (int)converted.size();
                // Precision here counts UTF-16 units after the conversion, not bytes of the
                // argument.
                if (precision >= 0 && precision < n) n = precision;
                PutText(sink, converted.data(), n, width, left);
            }
            break;
        }
        case u'c':
        case u'C': {
            WCHAR c = (WCHAR)va_arg(args, int);
            PutText(sink, &c, 1, width, left);
            break;
        }
        case u'd':
        case u'i':
        case u'u':
        case u'x':
        case u'X':
        case u'o': {
            bool isSigned = conversion == u'd' || conversion == u'i';
            long long value;
            if (size == SIZE_LONGLONG) {
                value = va_arg(args, long long);
            } else if (size == SIZE_POINTER) {
                value = isSigned ? (long long)va_arg(args, intptr_t) : (long long)va_arg(args, uintptr_t);
            } else {
                int v = va_arg(args, int);
                // Short and char arguments arrive promoted to int, so the casts cut them back:
                // 0x12345 with %hx prints 2345, and 200 with %hhd prints -56. The unsigned cast
                // keeps -1 with %u at 4294967295 instead of a 64-bit value.
                value = size == SIZE_SHORT  ? (isSigned ? (long long)(short)v : (long long)(unsigned short)v)
                        : size == SIZE_CHAR ? (isSigned ? (long long)(signed char)v : (long long)(unsigned char)v)
                        : isSigned          ? (long long)v
                                            : (long long)(unsigned)v;
            }
            const char* length = "ll";
            // The value is a long long by now whatever its size was, so the rebuilt format uses ll
            // throughout: %08lX becomes %08llX.
            snprintf(printfFormat, sizeof printfFormat, "%%%s%s%s%s%c", flags.c_str(),
                     width >= 0 ? std::to_string(width).c_str() : "",
                     precision >= 0 ? ("." + std::to_string(precision)).c_str() : "", length,
                     isSigned ? 'd' : (char)conversion);
            if (size != SIZE_LONGLONG && size != SIZE_POINTER && !isSigned)
                value = (long long)(unsigned long long)(unsigned)value;
            snprintf(number, sizeof number, printfFormat, value);
            sink.PutAscii(number);
            break;
        }
        case u'f':
        case u'F':
        case u'e':
        case u'E':
        case u'g':
        case u'G':
        case u'a':
        case u'A': {
            double value = va_arg(args, double);
            // These caps bound the output: the largest double has 309 digits before the point, so
            // with sign, point and 100 decimals it takes 411 characters of the 512.
            if (precision > 100) precision = 100;
            if (width > 200) width = 200;
            snprintf(printfFormat, sizeof printfFormat, "%%%s%s%s%c", flags.c_str(),
                     width >= 0 ? std::to_string(width).c_str() : "",
                     precision >= 0 ? ("." + std::to_string(precision)).c_str() : "", (char)conversion);
            int n = snprintf(number, sizeof number, printfFormat, value);
            if (n >= (int)sizeof number) { // a huge value in %f: fall back to the short form
                snprintf(number, sizeof number, "%g", value);
            }
            sink.PutAscii(number);
            break;
        }
        case u'p': {
            void* pointer = va_arg(args, void*);
            // Prints upper-case hex with leading zeros to the full pointer size, 16 digits for 8
            // bytes; flags, width and precision are not applied.
            snprintf(number, sizeof number, "%0*llX", (int)(2 * sizeof(void*)), (unsigned long long)(uintptr_t)pointer);
            sink.PutAscii(number);
            break;
        }
        case u'n':
            (void)va_arg(args, void*); // never written through: a format is not a pointer store
            break;
        case 0:
            // Steps back so that the loop's own increment lands on the terminator instead of
            // passing it. The unfinished specification is printed as it stands, so "50%" comes out
            // unchanged.
            --f; // a lone '%' at the end
            for (const WCHAR* p = start; *p; ++p) sink.Put(*p);
            break;
        default:
            // An unknown conversion is copied literally from its '%' on, and no argument is taken
            // for it.
            for (const WCHAR* p = start; p <= f; ++p) sink.Put(*p);
            break;
        }
    }
    sink.out[sink.len] = 0;
}

size_t FormatInto(WCHAR* destination, size_t count, const WCHAR* format, va_list args, bool* cut) {
    Sink sink{destination, count, 0, false};
    va_list copy;
    // Format consumes a copy, so the caller's args stays where it was and the caller still ends
    // it.
    va_copy(copy, args);
    Format(sink, format, copy);
    va_end(copy);
    *cut = sink.cut;
    return sink.len;
}
} // namespace

HRESULT StringCchVPrintfW(LPWSTR destination, size_t count, LPCWSTR format, va_list args) {
    if (BadCount(destination, count)) return STRSAFE_E_INVALID_PARAMETER;
    if (!format) {
        destination[0] = 0;
        return STRSAFE_E_INVALID_PARAMETER;
    }
    bool cut;
    FormatInto(destination, count, format, args, &cut);
    // A cut result is still terminated and holds the part that fitted.
    return cut ? STRSAFE_E_INSUFFICIENT_BUFFER : S_OK;
}

HRESULT StringCchPrintfW(LPWSTR destination, size_t count, LPCWSTR format, ...) {
    va_list args;
    va_start(args, format);
    HRESULT result = StringCchVPrintfW(destination, count, format, args);
    va_end(args);
    return result;
}

int wvsprintfW(LPWSTR destination, LPCWSTR format, va_list args) {
    if (!destination) return 0;
    bool cut;
    // No size is passed in, so the limit is fixed at 1024 units with the terminator: the
    // destination must hold the full result or that many. A cut is not reported; the return value
    // is the length actually written.
    return (int)FormatInto(destination, 1024, format, args, &cut);
}

int wsprintfW(LPWSTR destination, LPCWSTR format, ...) {
    va_list args;
    va_start(args, format);
    int n = wvsprintfW(destination, format, args);
    va_end(args);
    return n;
}

static int BoundedPrintf(LPWSTR destination, size_t count, LPCWSTR format, va_list args) {
    if (!destination || count == 0) return -1;
    bool cut;
    size_t n = FormatInto(destination, count, format, args, &cut);
    // On a cut the buffer still holds the terminated beginning, but the caller gets -1 instead of
    // its length.
    return cut ? -1 : (int)n;
}

int _snwprintf(LPWSTR destination, size_t count, LPCWSTR format, ...) {
    va_list args;
    va_start(args, format);
    int n = BoundedPrintf(destination, count, format, args);
    va_end(args);
    return n;
}

int swprintf(LPWSTR destination, size_t count, LPCWSTR format, ...) {
    va_list args;
    va_start(args, format);
    int n = BoundedPrintf(destination, count, format, args);
    va_end(args);
    return n;
}
