// UTF-16 text: the bounded printf family (the formats the programs use, cuts,
// never a unit past the buffer), bounded copies, comparisons and conversion.
#include "core_test_util.h"

#include <gtest/gtest.h>

namespace {
// Formats into a buffer of `count` units followed by canaries that must survive.
std::u16string Printf(size_t count, HRESULT* result, const WCHAR* format, ...) {
    WCHAR buffer[300];
    // The filler is not zero, so an untouched unit can be told from a terminator.
    for (WCHAR& c : buffer) c = u'#';
    va_list args;
    va_start(args, format);
    *result = StringCchVPrintfW(buffer, count, format, args);
    va_end(args);
    for (size_t i = count; i < 300; ++i) EXPECT_EQ(buffer[i], u'#') << "unit " << i << " written";
    // Reads up to the first zero, so the text comes out right only if the call has terminated it.
    return std::u16string(buffer);
}

// Each use has its own result variable. 100 units are more than any text here needs, so S_OK also
// says that nothing was cut.
#define EXPECT_FORMAT(expected, ...)                                                                                   \
    do {                                                                                                               \
        HRESULT hr;                                                                                                    \
        EXPECT_EQ(Printf(100, &hr, __VA_ARGS__), expected);                                                            \
        EXPECT_EQ(hr, S_OK);                                                                                           \
    } while (0)

TEST(Formatting, TheFormatsTheProgramsUse) {
    EXPECT_FORMAT(u"12.3%", u"%.1f%%", 12.34);
    // The value is rounded, not cut: 99.96 with one decimal becomes 100.0.
    EXPECT_FORMAT(u"100.0%", u"%.1f%%", 99.96);
    EXPECT_FORMAT(u"1.50KB", u"%.2fKB", 1.5);
    EXPECT_FORMAT(u"0.00MB", u"%.2fMB", 0.0);
    EXPECT_FORMAT(u"Today: 3.25MB", u"%s: %s", u"Today", u"3.25MB");
    EXPECT_FORMAT(u"-5 4294967295 ff 00FF", u"%i %u %x %04X", -5, 4294967295u, 255, 255);
    EXPECT_FORMAT(u"[  ab][ab  ][abc]", u"[%4s][%-4s][%.3s]", u"ab", u"ab", u"abcdef");
    EXPECT_FORMAT(u"[   7][7   ][007]", u"[%4d][%-4d][%03d]", 7, 7, 7);
    // Here %ld and %lu stand for the 32-bit LONG and ULONG, also on a host whose own long is
    // wider.
    EXPECT_FORMAT(u"-1 4294967295", u"%ld %lu", (LONG)-1, (ULONG)0xFFFFFFFF);
    // This value does not fit in 32 bits, so a formatter that read only an int would print another
    // number.
    EXPECT_FORMAT(u"-9000000000 x", u"%I64d %c", (long long)-9000000000LL, (int)u'x');
    // In this family a plain %s takes UTF-16 text and %hs takes narrow text.
    EXPECT_FORMAT(u"narrow wide", u"%hs %s", "narrow", u"wide");
    EXPECT_FORMAT(u"ä€😀", u"%s", u"ä€😀");
    EXPECT_FORMAT(u"(null)", u"%s", (const WCHAR*)nullptr);
    // The star takes the width from the arguments: 3 is the width and 5 the number.
    EXPECT_FORMAT(u"[  5]", u"[%*d]", 3, 5);
    EXPECT_FORMAT(u"100%", u"100%%");
}

TEST(Formatting, CutsToTheBufferAndAlwaysTerminates) {
    // The count includes the terminator. The full text "1234567890" has ten units, so a count of
    // 10 keeps nine of them and 11 is the first that fits.
    struct Case {
        size_t count;
        const WCHAR* expected;
        HRESULT result;
    } cases[] = {
        {1, u"", STRSAFE_E_INSUFFICIENT_BUFFER},
        {5, u"1234", STRSAFE_E_INSUFFICIENT_BUFFER},
        {10, u"123456789", STRSAFE_E_INSUFFICIENT_BUFFER},
        {11, u"1234567890", S_OK},
    };
    for (const Case& c : cases) {
        HRESULT hr;
        EXPECT_EQ(Printf(c.count, &hr, u"%s%i", u"12345", 67890), c.expected) << c.count;
        EXPECT_EQ(hr, c.result) << c.count;
    }
    WCHAR buffer[4] = {u'x', u'x', u'x', u'x'};
    // With no room even for a terminator the call fails and leaves the buffer alone.
    EXPECT_EQ(StringCchPrintfW(buffer, 0, u"%d", 1), STRSAFE_E_INVALID_PARAMETER);
    EXPECT_EQ(buffer[0], u'x');
    // Here a cut is told by -1 instead of an error code, and the text is still terminated: three
    // digits and the zero fill the four units.
    EXPECT_EQ(_snwprintf(buffer, 4, u"%d", 12345), -1);
    EXPECT_EQ(std::u16string(buffer), u"123");
    EXPECT_EQ(swprintf(buffer, 4, u"%d", 123), 3);
    // The unbounded classic stops at 1024 units.
    std::u16string longText(2000, u'a');
    WCHAR big[1100];
    for (WCHAR& ch : big) ch = u'#';
    // 1023 characters and the terminator make up the 1024 units; the buffer is larger so that a
    // write beyond them shows.
    EXPECT_EQ(wsprintfW(big, u"%s", longText.c_str()), 1023);
    EXPECT_EQ(big[1023], 0);
    EXPECT_EQ(big[1024], u'#');
}

TEST(Strings, BoundedCopiesAndComparisons) {
    WCHAR field[21];
    EXPECT_EQ(StringCchCopyW(field, 21, u"GPRS Internet"), S_OK);
    EXPECT_EQ(std::u16string(field), u"GPRS Internet");
    EXPECT_EQ(StringCchCopyW(field, 5, u"GPRS Internet"), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::u16string(field), u"GPRS");
    // The count is the size of the whole field, not the room left: "GPRS" takes four of the eight
    // units and the terminator one, so three of " Int" fit.
    EXPECT_EQ(StringCchCatW(field, 8, u" Int"), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::u16string(field), u"GPRS In");
    size_t length = 0;
    EXPECT_EQ(StringCchLengthW(field, 21, &length), S_OK);
    EXPECT_EQ(length, 7u);
    // The text is seven units long, so its terminator lies outside the first seven and the call
    // reports a bad parameter, not a length.
    EXPECT_EQ(StringCchLengthW(field, 7, &length), STRSAFE_E_INVALID_PARAMETER);

    WCHAR small[4] = {u'#', u'#', u'#', u'#'};
    // The 3 includes the terminator, so two characters are copied.
    lstrcpynW(small, u"abcdef", 3);
    EXPECT_EQ(std::u16string(small), u"ab");
    EXPECT_EQ(small[3], u'#');
    EXPECT_EQ(lstrlenW(nullptr), 0);
    EXPECT_EQ(lstrlenW(u"abc"), 3);
    // The results are compared with exactly -1 and 1, not merely by their sign.
    EXPECT_EQ(lstrcmpW(u"abc", u"abd"), -1);
    EXPECT_EQ(lstrcmpW(u"abc", u"abc"), 0);
    EXPECT_EQ(lstrcmpW(u"abcd", u"abc"), 1);
    EXPECT_EQ(lstrcmpiW(u"KelvoApp", u"kelvoapp"), 0);
    EXPECT_EQ(lstrcmpiW(u"ÄBC", u"äbc"), 0);
    EXPECT_NE(lstrcmpiW(u"abc", u"abd"), 0);
    const WCHAR* path = u"/Storage/App/kelvo";
    // The slashes stand at 0, 8 and 12, and the last one is wanted.
    EXPECT_EQ(wcsrchr(path, u'/'), path + 12);
}

TEST(Conversion, Utf16ToUtf8AndBack) {
    char out[32];
    // A length of -1 means up to and including the terminator, so eight characters give 9.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"10.0.0.1", -1, out, sizeof out, nullptr, nullptr), 9);
    EXPECT_STREQ(out, "10.0.0.1");
    // Without a buffer the call only tells the size needed: two bytes for ä, three for €, one for
    // the terminator.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"ä€", -1, nullptr, 0, nullptr, nullptr), 6);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"10.0.0.1", -1, out, 4, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
    // With an explicit length no terminator is counted or added, so the result is just the two
    // bytes.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"abc", 2, out, sizeof out, nullptr, nullptr), 2);
    const WCHAR lone[] = {u'a', 0xD800, u'b', 0};
    // Half a surrogate pair on its own becomes U+FFFD, three bytes in UTF-8, which makes 1 + 3 + 1
    // + 1 = 6.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, lone, -1, out, sizeof out, nullptr, nullptr), 6);
    // The literal is split because "b" is a hex digit and would otherwise be read as part of the
    // escape before it.
    EXPECT_STREQ(out, "a\xEF\xBF\xBD"
                      "b");
    WCHAR back[8];
    // Six bytes become four units: one for ä, a surrogate pair for the emoji, and the terminator.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "\xC3\xA4\xF0\x9F\x98\x80", -1, back, 8), 4);
    EXPECT_EQ(std::u16string(back), u"ä😀");
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "\xC3", 1, back, 8), 1); // cut sequence
    EXPECT_EQ(back[0], 0xFFFD);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, back, 2), 0);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
}

TEST(LocalMemory, ZeroFilledBlocksAndFree) {
    BYTE* block = (BYTE*)LocalAlloc(LPTR, 512);
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 512; ++i) ASSERT_EQ(block[i], 0) << i;
    // LocalFree answers null when it succeeds, and freeing null is accepted with the same answer.
    EXPECT_EQ(LocalFree(block), nullptr);
    EXPECT_EQ(LocalFree(nullptr), nullptr);
}
} // namespace
