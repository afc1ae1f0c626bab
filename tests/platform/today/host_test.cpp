// The Today screen host as a program on the test's device: it lists the plug-ins
// of its configuration under the date, sizes their windows, moves the selection
// with the navigation keys, passes the action key and taps on, asks its items to
// refresh every 2 seconds of device time, follows a rotation, and ends on a close.
#include "host_support.h"
#include "todayplugin/today_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace {

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class HostTest : public testing::Test {
protected:
    void SetUp() override {
        install = MakeLinkedInstall({"todayhost", "kelvoplugin_ppc.so"});
        AddLink(install, TODAY_FAKE_VIEWER, "kelvo");
    }
    void TearDown() override {
        StopProgram(host);
        RemoveTree(install);
    }
    void Start() {
        host = StartProgram(install, "todayhost");
        ASSERT_GT(host, 0);
        ASSERT_TRUE(WaitScreenshot("todayhost", &shot, 10000)) << "the host shows nothing";
    }
    void Key(const char* key) { ASSERT_EQ(Devctl("key " + TestDevice() + " todayhost " + key), 0); }
    bool RowIsHighlight(const Picture& p) {
        return p.At(p.width - 3, ItemTop() + 10) == Rgb(GetSysColor(COLOR_HIGHLIGHT));
    }
    bool WaitForRow(const WCHAR* line, int timeoutMs) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            if (Screenshot("todayhost", &shot) && RowDiffersFromSelectedLine(shot, line) == 0) return true;
            SleepMs(100);
        }
        return false;
    }

    std::string install;
    pid_t host = -1;
    Picture shot;
};

TEST_F(HostTest, ItemLiesUnderTheDateAndTheNavigationKeysSelectIt) {
    Start();
    EXPECT_EQ(shot.width, 240);
    EXPECT_EQ(shot.height, 320);
    EXPECT_FALSE(RowIsHighlight(shot));
    Key("down");
    ASSERT_TRUE(WaitScreenshot("todayhost", &shot, 5000));
    EXPECT_EQ(RowDiffersFromSelectedLine(shot, u"Day 0.00KB  Month 0.00KB"), 0);
    // the rows above and below the item keep the screen's picture
    EXPECT_NE(shot.At(120, ItemTop() - 2), Rgb(GetSysColor(COLOR_HIGHLIGHT)));
    EXPECT_NE(shot.At(120, ItemTop() + ITEM_ROW_HEIGHT), Rgb(GetSysColor(COLOR_HIGHLIGHT)));
    Key("down"); // nothing further down: the item stays selected
    ASSERT_TRUE(Screenshot("todayhost", &shot));
    EXPECT_TRUE(RowIsHighlight(shot));
    Key("up");
    ASSERT_TRUE(Screenshot("todayhost", &shot));
    EXPECT_FALSE(RowIsHighlight(shot));
}

bool OneRun(const void* install) { return ViewerRuns(*(const std::string*)install) >= 1; }
bool TwoRuns(const void* install) { return ViewerRuns(*(const std::string*)install) >= 2; }

TEST_F(HostTest, ActionKeyAndTapsReachTheItem) {
    Start();
    Key("action");                                                     // nothing selected: no item acts
    ASSERT_EQ(Devctl("tap " + TestDevice() + " todayhost 120 10"), 0); // on the date line
    SleepMs(300);
    EXPECT_EQ(ViewerRuns(install), 0);

    Key("down");
    Key("action");
    EXPECT_TRUE(WaitFor(OneRun, &install, 5000));
    ASSERT_EQ(Devctl("tap " + TestDevice() + " todayhost 200 " + std::to_string(ItemTop() + 5)), 0);
    EXPECT_TRUE(WaitFor(TwoRuns, &install, 5000));
}

TEST_F(HostTest, ItemShowsNewFiguresWithinTheRefreshPeriod) {
    Start();
    Key("down");
    ASSERT_TRUE(WaitForRow(u"Day 0.00KB  Month 0.00KB", 5000));
    DWORD daily[31] = {0};
    daily[TEST_DAY_OF_MONTH - 1] = 1234567;
    daily[0] = 44444334;
    WriteTraffic(install, daily);
    WriteOptions(install, 100);
    // two refresh queries: the traffic file's time, then the options file's
    EXPECT_TRUE(WaitForRow(u"Day 1.18MB  Month 43.56MB / 100MB", 12000));
}

TEST_F(HostTest, ConfigurationListsThePlugins) {
    {
        std::ofstream conf(install + "/todayhost.conf");
        conf << "# items of the Today screen\n\n  missing_item.dll  \nkelvoplugin_ppc.dll\n";
    }
    Start();
    Key("down");
    ASSERT_TRUE(WaitScreenshot("todayhost", &shot, 5000));
    EXPECT_EQ(RowDiffersFromSelectedLine(shot, u"Day 0.00KB  Month 0.00KB"), 0) << "the listed item is not first";
}

TEST_F(HostTest, EmptyConfigurationShowsNoItem) {
    {
        std::ofstream conf(install + "/todayhost.conf");
        conf << "# nothing\n";
    }
    Start();
    Key("down");
    ASSERT_TRUE(WaitScreenshot("todayhost", &shot, 5000));
    EXPECT_FALSE(RowIsHighlight(shot));
}

TEST_F(HostTest, RotationResizesTheItemToTheNewWidth) {
    Start();
    Key("down");
    ASSERT_EQ(Devctl("rotate " + TestDevice()), 0);
    bool rotated = false;
    for (int i = 0; i < 50 && !rotated; i++) {
        rotated = Screenshot("todayhost", &shot) && shot.width == 320 && RowIsHighlight(shot);
        if (!rotated) SleepMs(100);
    }
    Devctl("rotate " + TestDevice());
    ASSERT_TRUE(rotated);
    EXPECT_EQ(RowDiffersFromSelectedLine(shot, u"Day 0.00KB  Month 0.00KB"), 0);
}

TEST_F(HostTest, CloseEndsTheHost) {
    Start();
    ASSERT_EQ(Devctl("close " + TestDevice() + " todayhost"), 0);
    int status = -1;
    ASSERT_TRUE(WaitExit(host, 5000, &status));
    EXPECT_EQ(status, 0);
    host = -1;
}

} // namespace
