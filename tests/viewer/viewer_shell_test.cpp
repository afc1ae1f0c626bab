// The viewer's frame: the single-instance check, the menu commands and what they
// leave behind, and the messages the window answers itself.
#include "viewer/viewer_fixture.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

class ShellTest : public ViewerTest {
protected:
    // Runs a menu command whose modal dialog a soft key of ours ends, pressed from
    // outside the process as a user would.
    void CommandClosedBy(WORD command, const char* softKey) {
        std::atomic<bool> done(false);
        std::atomic<bool> pressed(false);
        std::thread presser([&]() {
            // Press only once the dialog is on the device's list of windows.
            const std::string list = std::string(KELVO_TEST_BIN_DIR) + "/devicectl windows '" + TestDeviceDir() +
                                     "' 2>/dev/null | grep -q '^" + ProgramName() + " .*#32770'";
            const std::string press = "key '" + TestDeviceDir() + "' " + ProgramName() + " " + softKey;
            for (int i = 0; i < 500 && !done; i++) {
                if (std::system(list.c_str()) == 0) {
                    RunTool("devicectl", press);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            pressed = true;
        });
        SendMessageW(viewerState.mainWindow, WM_COMMAND, MAKEWPARAM(command, 0), 0);
        done = true;
        // devicectl's answer comes from this process's own message loop.
        while (!pressed) {
            PumpMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        presser.join();
    }
    // devicectl knows a program by its file name.
    static std::string ProgramName() { return program_invocation_short_name; }
};

TEST_F(ShellTest, SingleInstanceFindsTheRunningWindowOrRunsAlone) {
    bool activated = true;
    // A fresh name: the first instance.
    ASSERT_TRUE(EnsureSingleInstance(u"KelvoShellTest", u"Nobody", &activated));
    EXPECT_FALSE(activated);
    // The viewer's own name and title: this process's window is found and activated.
    ASSERT_TRUE(EnsureSingleInstance(VIEWER_CLASS_NAME, viewerState.title, &activated));
    EXPECT_TRUE(activated);
    // A mutex without a window: five passes, then it runs as if it were the first.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(EnsureSingleInstance(u"KelvoShellTest", u"Nobody", &activated));
    EXPECT_FALSE(activated);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2400));
}

TEST_F(ShellTest, DialogsRefreshWhenTheyCloseEvenIfCancelled) {
    struct Case {
        WORD command;
        const char* softKey;
    };
    for (Case c : {Case{IDM_OPTIONS, "soft2"}, Case{IDM_ABOUT, "soft1"}}) {
        SCOPED_TRACE(c.command);
        const OptionsRecord options = MakeOptions({{0, "GPRS"}});
        TrafficRecord t = MakeTraffic();
        Show(options, t);
        const RECT day = viewerState.mainLayout.dayLine;
        MarkImage(day.right - 5, day.top + 1);
        t.dailyBytes[30] = 2048; // the monitor counted meanwhile
        WriteTrafficFileRaw(t);
        CommandClosedBy(c.command, c.softKey);
        EXPECT_EQ(viewerState.traffic.dailyBytes[30], 2048u) << "no refresh after the dialog";
        EXPECT_FALSE(ImageMarked(day.right - 5, day.top + 1)) << "the image was not rebuilt";
        EXPECT_EQ(memcmp(&viewerState.options, &options, sizeof(options)), 0) << "a cancelled dialog stored options";
        EXPECT_EQ(ImageDiffersFromText(day, u"Day: 2.00KB", -11, 400), 0);
    }
}

TEST_F(ShellTest, UnknownCommandsAndOwnMessages) {
    Show(MakeOptions({{0, "GPRS"}}), MakeTraffic());
    const RECT day = viewerState.mainLayout.dayLine;
    MarkImage(day.right - 5, day.top + 1);
    for (WORD command : {(WORD)0, (WORD)40006, (WORD)40012, (WORD)IDOK}) {
        EXPECT_EQ(SendMessageW(viewerState.mainWindow, WM_COMMAND, MAKEWPARAM(command, 0), 0), 0);
    }
    EXPECT_TRUE(ImageMarked(day.right - 5, day.top + 1));
    EXPECT_TRUE(IsWindow(viewerState.mainWindow));
    // The background is never erased: the paint covers everything.
    HDC dc = GetDC(viewerState.mainWindow);
    EXPECT_EQ(SendMessageW(viewerState.mainWindow, WM_ERASEBKGND, (WPARAM)dc, 0), 1);
    ReleaseDC(viewerState.mainWindow, dc);
    // Other size changes keep the layout.
    const MainLayout before = viewerState.mainLayout;
    SendMessageW(viewerState.mainWindow, WM_SIZE, SIZE_RESTORED, MAKELPARAM(100, 100));
    EXPECT_EQ(memcmp(&before, &viewerState.mainLayout, sizeof(before)), 0);
    EXPECT_TRUE(IsWindow(viewerState.mainWindow));
}

TEST_F(ShellTest, WindowLeavesRoomForTheMenuBar) {
    RECT work, window;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    SendMessageW(viewerState.mainWindow, WM_SETTINGCHANGE, SETTINGCHANGE_SCREEN, 0);
    GetWindowRect(viewerState.mainWindow, &window);
    const int room = viewerState.dpiY == 192 ? 52 : 26;
    EXPECT_EQ(window.bottom, work.bottom - room + 1);
}

} // namespace
