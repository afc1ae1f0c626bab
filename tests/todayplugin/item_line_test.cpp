// The item's line from the exact totals and the options: today's counter, the sum of
// all 31 counters in 64 bits, the volume part, and the bounds of the labels and of the line.
#include "todayplugin/plugin.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

std::u16string Line(const TrafficTail& traffic, const OptionsRecord& options, int day, const WCHAR* dayLabel = u"Day",
                    const WCHAR* monthLabel = u"Month") {
    WCHAR line[ITEM_LINE_CHARS + 8];
    for (WCHAR& c : line) c = u'#'; // anything past the terminator must stay untouched
    FormatItemLine(&traffic, &options, day, dayLabel, monthLabel, line);
    for (int i = ITEM_LINE_CHARS; i < ITEM_LINE_CHARS + 8; i++) EXPECT_EQ(line[i], u'#') << "wrote past the line";
    return std::u16string(line);
}

TrafficTail EmptyTail() {
    TrafficRecord head;
    InitTrafficRecord(&head);
    TrafficTail tail;
    TrafficTailFromHead(&head, &tail);
    return tail;
}

struct LineCase {
    const char* name;
    int day;
    DWORD allowanceMB;
    // counters set before formatting: {day index, value}; the rest stay 0
    struct Counter {
        int index;
        ULONG64 value;
    } counters[3];
    bool allDaysOneMiB; // every one of the 31 counters holds 1,048,576
    const char16_t* expected;
};

const LineCase LINE_CASES[] = {
    {"nothing counted, no volume", 15, 0, {{0, 0}, {0, 0}, {0, 0}}, false, u"Day 0.00KB  Month 0.00KB"},
    {"nothing counted, volume 100", 15, 100, {{0, 0}, {0, 0}, {0, 0}}, false, u"Day 0.00KB  Month 0.00KB / 100MB"},
    {"the example figures",
     15,
     100,
     {{14, 1234567}, {0, 44444334}, {0, 0}},
     false,
     u"Day 1.18MB  Month 43.56MB / 100MB"},
    {"the same without a volume", 15, 0, {{14, 1234567}, {0, 44444334}, {0, 0}}, false, u"Day 1.18MB  Month 43.56MB"},
    {"on the 1st: the first counter", 1, 0, {{0, 1024}, {30, 2048}, {1, 512}}, false, u"Day 1.00KB  Month 3.50KB"},
    {"on the 31st: the last counter", 31, 0, {{0, 1024}, {30, 2048}, {29, 512}}, false, u"Day 2.00KB  Month 3.50KB"},
    {"the month is all 31 counters, also on the 28th",
     28,
     0,
     {{0, 0}, {0, 0}, {0, 0}},
     true,
     u"Day 1024.00KB  Month 31.00MB"},
    {"the sum is taken in 64 bits", 1, 0, {{0, 0xFFFFFFFFu}, {1, 2}, {0, 0}}, false, u"Day 4096.00MB  Month 4096.00MB"},
    // Totals beyond 4 GiB, exactly: 6 GB today, 11 GB and 40 GB in the period.
    {"6 GB today and in the period",
     9,
     10000,
     {{8, 6ull << 30}, {0, 0}, {0, 0}},
     false,
     u"Day 6144.00MB  Month 6144.00MB / 10000MB"},
    {"11 GB in the period",
     9,
     20000,
     {{8, 1ull << 30}, {0, 10ull << 30}, {0, 0}},
     false,
     u"Day 1024.00MB  Month 11264.00MB / 20000MB"},
    {"40 GB with a seven-digit volume",
     31,
     9999999,
     {{30, (40ull << 30) - 1048576}, {0, 524288}, {1, 524288}},
     false,
     u"Day 40959.00MB  Month 40960.00MB / 9999999MB"},
    {"a volume of 2^31 and more is not negative",
     2,
     4294967295u,
     {{1, 1048577}, {0, 0}, {0, 0}},
     false,
     u"Day 1.00MB  Month 1.00MB / 4294967295MB"},
    {"a day outside the month counts nothing", 0, 0, {{0, 5000}, {0, 0}, {0, 0}}, false, u"Day 0.00KB  Month 4.88KB"},
};

TEST(FormatItemLine, Table) {
    for (const LineCase& c : LINE_CASES) {
        SCOPED_TRACE(c.name);
        TrafficTail traffic = EmptyTail();
        OptionsRecord options;
        InitOptionsRecord(&options);
        options.monthlyInclusiveMB = c.allowanceMB;
        for (int d = 0; d < 31; d++) traffic.dailyBytes[d] = c.allDaysOneMiB ? 1048576u : 0u;
        for (const auto& counter : c.counters) {
            if (counter.value != 0) traffic.dailyBytes[counter.index] = counter.value;
        }
        EXPECT_EQ(Line(traffic, options, c.day), std::u16string(c.expected));
    }
}

TEST(FormatItemLine, LabelsComeFromTheCaller) {
    TrafficTail traffic = EmptyTail();
    OptionsRecord options;
    InitOptionsRecord(&options);
    options.monthlyInclusiveMB = 5;
    EXPECT_EQ(Line(traffic, options, 3, u"Tag", u"Monat"), u"Tag 0.00KB  Monat 0.00KB / 5MB");
    EXPECT_EQ(Line(traffic, options, 3, u"", u""), u" 0.00KB   0.00KB / 5MB");
}

// Labels of 31 units with no terminator (a full label buffer) are read no further,
// and the line stops at 63 characters.
TEST(FormatItemLine, LongLabelsStayInsideTheirFieldsAndTheLine) {
    std::unique_ptr<WCHAR[]> dayLabel(new WCHAR[LABEL_BUFFER_CHARS - 1]);
    std::unique_ptr<WCHAR[]> monthLabel(new WCHAR[LABEL_BUFFER_CHARS - 1]);
    for (int i = 0; i < LABEL_BUFFER_CHARS - 1; i++) {
        dayLabel[i] = u'D';
        monthLabel[i] = u'M';
    }
    TrafficTail traffic = EmptyTail();
    OptionsRecord options;
    InitOptionsRecord(&options);
    options.monthlyInclusiveMB = 100;
    std::u16string full = std::u16string(31, u'D') + u" 0.00KB  " + std::u16string(31, u'M') + u" 0.00KB / 100MB";
    std::u16string line = Line(traffic, options, 1, dayLabel.get(), monthLabel.get());
    EXPECT_EQ(line.size(), (size_t)(ITEM_LINE_CHARS - 1));
    EXPECT_EQ(line, full.substr(0, ITEM_LINE_CHARS - 1));
}

// The longest figures and a seven-digit volume still fit the line with the usual labels.
TEST(FormatItemLine, TheLongestFiguresFitTheLine) {
    TrafficTail traffic = EmptyTail();
    traffic.dailyBytes[0] = ~0ull / 2;
    traffic.dailyBytes[1] = ~0ull / 2;
    OptionsRecord options;
    InitOptionsRecord(&options);
    options.monthlyInclusiveMB = 9999999;
    EXPECT_EQ(Line(traffic, options, 1), u"Day 8796093022208.00MB  Month 17592186044416.00MB / 9999999MB");
}

} // namespace
