// The whole road on one simulated device: the monitor counts a dialled
// connection's traffic into the traffic file, the Today host's item shows the new
// day and month figures at its next refresh, a tap on the item starts the viewer,
// and a second tap brings that viewer back instead of starting another.
#include "host_support.h"
#include "shared/records.h"
#include "todayplugin/plugin.h"
#include "todayplugin/today_support.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace {

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class EndToEnd : public testing::Test {
protected:
    void SetUp() override {
        install = MakeLinkedInstall({"todayhost", "kelvoplugin_ppc.so", "kelvomon", "kelvo"});
        ASSERT_EQ(Devctl("clock " + TestDevice() + " scale 10"), 0);
        ASSERT_EQ(Devctl("phonebook " + TestDevice() + " add GPRS"), 0);
    }
    void TearDown() override {
        StopProgram(host);
        StopProgram(monitor);
        // the viewer was started by the plug-in, not by us: end it through the device
        Devctl("close " + TestDevice() + " kelvo");
        for (int i = 0; i < 50 && CountProcesses("kelvo") > 0; i++) SleepMs(100);
        Devctl("hangup " + TestDevice() + " GPRS");
        RemoveTree(install);
    }
    bool ReadRecords(TrafficRecord* traffic, OptionsRecord* options) {
        InitTrafficRecord(traffic);
        InitOptionsRecord(options);
        return ReadTrafficFile(U16(install + "/traffic.dat").c_str(), traffic, 5) &&
               ReadOptionsFile(U16(install + "/options").c_str(), options, 5);
    }
    std::string install;
    pid_t host = -1;
    pid_t monitor = -1;
};

std::string ReadLog(const std::string& install, const std::string& program) {
    std::ifstream in(install + "/" + program + ".log");
    return program + ": " + std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The line of `devicectl windows` for a program's window ("PROGRAM PID CLASS "TITLE" [front]").
std::string WindowLine(const std::string& program) {
    std::string all = RunAndRead(Devicectl() + " windows " + TestDevice());
    size_t at = 0;
    while (at < all.size()) {
        size_t end = all.find('\n', at);
        if (end == std::string::npos) end = all.size();
        std::string line = all.substr(at, end - at);
        if (line.rfind(program + " ", 0) == 0) return line;
        at = end + 1;
    }
    return std::string();
}

bool DataFilesMade(const void* install) {
    std::u16string path = U16(*(const std::string*)install + "/options");
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

TEST_F(EndToEnd, MonitorFiguresReachTheItemAndATapStartsOneViewer) {
    monitor = StartProgram(install, "kelvomon");
    ASSERT_GT(monitor, 0);
    ASSERT_TRUE(WaitFor(DataFilesMade, &install, 10000)) << "the monitor made no data files";

    // What the viewer's options dialog would store: watch "GPRS", 100 MB a month.
    OptionsRecord options;
    InitOptionsRecord(&options);
    const char16_t name[] = u"GPRS";
    for (int i = 0; i == 0 || name[i - 1] != 0; i++) options.connectionNames[0][i] = name[i]; // terminator too
    options.billingDay = 1;
    options.monthlyInclusiveMB = 100;
    HANDLE lock = AcquireOptionsLock(U16(install + "/options").c_str(), OPTIONS_LOCK_WRITE, 25);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(WriteOptionsThroughLock(lock, &options));
    ReleaseOptionsLock(lock);

    host = StartProgram(install, "todayhost");
    Picture shot;
    ASSERT_TRUE(WaitScreenshot("todayhost", &shot, 10000));
    ASSERT_EQ(Devctl("key " + TestDevice() + " todayhost down"), 0);

    ASSERT_EQ(Devctl("dial " + TestDevice() + " GPRS --ip 10.0.0.2"), 0);
    SleepMs(1500); // a few polls of the monitor see the connection first
    ASSERT_TRUE(Screenshot("todayhost", &shot));
    Picture before = shot;
    ASSERT_EQ(Devctl("traffic " + TestDevice() + " GPRS 1234567"), 0);

    // Wait for the monitor's write, then for the item to show what the files hold.
    TrafficRecord traffic;
    bool shown = false;
    WCHAR line[ITEM_LINE_CHARS] = {0};
    for (int i = 0; i < 150 && !shown; i++) {
        SleepMs(100);
        if (!ReadRecords(&traffic, &options) || traffic.dailyBytes[TEST_DAY_OF_MONTH - 1] == 0) continue;
        TrafficTail totals; // small figures: the head's counters are the exact ones
        TrafficTailFromHead(&traffic, &totals);
        FormatItemLine(&totals, &options, TEST_DAY_OF_MONTH, u"Day", u"Month", line);
        shown = Screenshot("todayhost", &shot) && RowDiffersFromSelectedLine(shot, line) == 0;
    }
    ASSERT_TRUE(shown) << "the item never showed the monitor's figures: today "
                       << traffic.dailyBytes[TEST_DAY_OF_MONTH - 1] << " bytes, row differs in "
                       << (shot.width > 0 ? RowDiffersFromSelectedLine(shot, line) : -1) << " pixels\n"
                       << ReadLog(install, "kelvomon") << ReadLog(install, "todayhost");
    EXPECT_GE(traffic.dailyBytes[TEST_DAY_OF_MONTH - 1], 1234567u);
    int changed = 0;
    for (int y = ItemTop(); y < ItemTop() + ITEM_ROW_HEIGHT; y++) {
        for (int x = 0; x < shot.width; x++) changed += shot.At(x, y) != before.At(x, y);
    }
    EXPECT_GT(changed, 0);

    // A tap on the item starts the viewer.
    std::string tap = "tap " + TestDevice() + " todayhost 120 " + std::to_string(ItemTop() + ITEM_ROW_HEIGHT / 2);
    ASSERT_EQ(CountProcesses("kelvo"), 0);
    ASSERT_EQ(Devctl(tap), 0);
    Picture viewer;
    ASSERT_TRUE(WaitScreenshot("kelvo", &viewer, 10000)) << "no viewer came up";
    EXPECT_EQ(CountProcesses("kelvo"), 1);

    std::string first = WindowLine("kelvo");
    ASSERT_NE(first.find(" front"), std::string::npos) << first;
    std::string pid = first.substr(0, first.find(' ', 6));

    // A second tap on the item (the Today screen still takes it): the new viewer
    // finds the first, brings it to the front and ends.
    ASSERT_EQ(Devctl(tap), 0);
    std::string again;
    for (int i = 0; i < 100; i++) {
        again = WindowLine("kelvo");
        if (again.find(" front") != std::string::npos) break;
        SleepMs(100);
    }
    EXPECT_EQ(again.rfind(pid, 0), 0u) << "another viewer's window: " << again;
    EXPECT_NE(again.find(" front"), std::string::npos) << again;
    SleepMs(1000);
    EXPECT_EQ(CountProcesses("kelvo"), 1);
}

} // namespace
