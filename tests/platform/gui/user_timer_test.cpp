// Timers: WM_TIMER at the timer's period in device time (a fast device clock makes
// a 2700 ms timer fire many times a second), also under a modal message box;
// KillTimer stops it; a waiting program sleeps instead of spinning.
#include "platform/gui/user_test_util.h"
#include "platform/gui/user_pump.h"

#include <fstream>
#include <sstream>

using namespace usertest;

// Puts the clock of the shared in-process device at 100 times real speed before each test, so a
// 2700 ms timer falls due every 27 real ms and the tests stay short.
class UserTimers : public InProcess {
protected:
    void SetUp() override {
        // The base class has to run first: it fills in `device`, which the clock command below
        // names.
        InProcess::SetUp();
        ASSERT_EQ(Devicectl("clock " + device + " scale 100"), 0);
    }
};

TEST_F(UserTimers, FiresAtItsPeriodInDeviceTime) {
    HWND w = MakeWindow();
    std::vector<DWORD> ticks;
    Rec().hook = [&](HWND, UINT msg, WPARAM wp, LPARAM, bool* handled) -> LRESULT {
        if (msg == WM_TIMER && wp == 107) {
            // The stamp is taken in the handler, in device time, so it includes the delay of
            // delivering the message.
            ticks.push_back(GetTickCount());
            *handled = true;
        }
        return 0;
    };
    auto realStart = std::chrono::steady_clock::now();
    // Read before SetTimer, so a due time counted from here is never later than the timer's own.
    DWORD start = GetTickCount();
    ASSERT_EQ(SetTimer(w, 107, 2700, nullptr), 107u);
    ASSERT_TRUE(PumpUntil([&] { return ticks.size() >= 20; }, 20000));
    double realMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - realStart).count();
    // Twenty periods are 54 s of device time; at 100 times real speed well under 10 s.
    EXPECT_LT(realMs, 10000.0);
    double lateSum = 0;
    for (size_t k = 0; k < ticks.size(); ++k) {
        // k counts from 0: the first tick is due at 2700 and the twentieth at 54000 device ms.
        long due = (long)(k + 1) * 2700;
        // The subtraction is unsigned, so a tick count that wraps past 32 bits during the test
        // still gives the right distance.
        long at = (long)(ticks[k] - start);
        EXPECT_GE(at, due - 2) << "timer " << k << " fired early";
        lateSum += at - due;
    }
    // The first interval begins at `start`, so the number of ticks equals the number of intervals:
    // 54000 / 20 = 2700.
    double meanInterval = (double)(ticks.back() - start) / ticks.size();
    EXPECT_GE(meanInterval, 2699.0);
    EXPECT_LE(meanInterval, 2700.0 * 1.25);
    printf("timer accuracy: mean interval %.1f device ms, mean lateness %.1f device ms, %.0f real ms for 20 periods\n",
           meanInterval, lateSum / ticks.size(), realMs);
    // The hook refers to locals of this test, so it is removed before they go away, and before
    // DestroyWindow can send further messages.
    Rec().hook = nullptr;
    DestroyWindow(w);
}

TEST_F(UserTimers, KillTimerStopsItAndDropsAQueuedTick) {
    HWND w = MakeWindow();
    int fired = 0;
    Rec().hook = [&](HWND, UINT msg, WPARAM, LPARAM, bool* handled) -> LRESULT {
        if (msg == WM_TIMER) {
            ++fired;
            *handled = true;
        }
        return 0;
    };
    SetTimer(w, 5, 500, nullptr); // 5 ms of real time
    ASSERT_TRUE(PumpUntil([&] { return fired >= 3; }, 10000));
    EXPECT_TRUE(KillTimer(w, 5));
    // The first call removed the timer, so the same id is now unknown.
    EXPECT_FALSE(KillTimer(w, 5));
    int before = fired;
    auto start = std::chrono::steady_clock::now();
    // The condition is only a stopwatch: it keeps the queue pumped for 200 real ms, which is 20000
    // device ms or 40 periods of the killed timer. A leftover tick would show up in `fired`.
    PumpUntil([&] { return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(200); }, 5000);
    EXPECT_EQ(fired, before);
    // Destroying the window ends its timers too.
    SetTimer(w, 6, 500, nullptr);
    DestroyWindow(w);
    EXPECT_FALSE(KillTimer(w, 6));
    Rec().hook = nullptr;
}

static int threadTicks = 0;
// A timer procedure is a plain function and cannot capture, hence the static counter. Only ticks
// without a window count, as thread timers have none.
static void CALLBACK CountTick(HWND window, UINT message, UINT_PTR, DWORD) {
    if (!window && message == WM_TIMER) ++threadTicks;
}

TEST_F(UserTimers, ThreadTimersCallTheirProcedure) {
    // With no window the id passed in is not used; the returned one is what KillTimer needs.
    UINT_PTR id = SetTimer(nullptr, 0, 500, CountTick);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(PumpUntil([&] { return threadTicks >= 3; }, 10000));
    EXPECT_TRUE(KillTimer(nullptr, id));
}

TEST_F(UserTimers, KeepFiringUnderAModalMessageBoxWhoseOwnerTakesNoInput) {
    HWND w = MakeWindow();
    ShowWindow(w, SW_SHOW);
    int firedUnderBox = 0;
    bool inBox = false;
    bool ownerEnabledInBox = true;
    int answer = 0;
    // This hook is entered again while it is still running: the WM_USER branch waits in
    // MessageBoxW, whose own message loop delivers the timer ticks to the other branch.
    Rec().hook = [&](HWND win, UINT msg, WPARAM wp, LPARAM, bool* handled) -> LRESULT {
        if (msg == WM_TIMER && wp == 107) {
            *handled = true;
            // Ticks before the box opens or after it closes are swallowed without being counted.
            if (!inBox) return 0;
            ownerEnabledInBox = IsWindowEnabled(win) != 0;
            // Only the fifth tick presses the key, so an exact count of 5 also shows that the box
            // closed before another tick arrived.
            if (++firedUnderBox == 5) Key(VK_F2); // the right soft key: "No"
        }
        if (msg == WM_USER) {
            *handled = true;
            inBox = true;
            answer = MessageBoxW(win, u"Are you sure?", u"Title", MB_YESNO | MB_ICONQUESTION);
            inBox = false;
        }
        return 0;
    };
    SetTimer(w, 107, 2700, nullptr);
    // Posted, not sent, so that the box opens from inside the pump below.
    PostMessageW(w, WM_USER, 0, 0);
    // `answer` stays 0 until MessageBoxW returns the button chosen, which is never 0.
    ASSERT_TRUE(PumpUntil([&] { return answer != 0; }, 20000));
    EXPECT_EQ(answer, IDNO);
    EXPECT_EQ(firedUnderBox, 5);
    EXPECT_FALSE(ownerEnabledInBox);
    EXPECT_TRUE(IsWindowEnabled(w));
    EXPECT_EQ(GetActiveWindow(), w);
    Rec().hook = nullptr;
    DestroyWindow(w);
}

// CPU time of a process in seconds, from /proc: nanoseconds on the CPU where the
// kernel keeps them (schedstat), else user + system clock ticks (stat).
static double CpuSeconds(pid_t pid) {
    std::ifstream sched("/proc/" + std::to_string(pid) + "/schedstat");
    unsigned long long ns = 0;
    if (sched >> ns) return ns / 1e9;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The program name stands in parentheses and may itself hold spaces or parentheses, so the
    // fields are counted from the last closing one.
    size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    unsigned long long utime = 0, stime = 0;
    // Skipping the parenthesis and the space leaves field 3, the state, as the first word; user
    // and system time are fields 14 and 15.
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14) utime = std::stoull(f);
        if (i == 15) stime = std::stoull(f);
    }
    return (double)(utime + stime) / sysconf(_SC_CLK_TCK);
}

TEST(UserIdle, AWaitingProgramSleepsBetweenTimersAndWithoutThem) {
    std::string device = MakeDevice();
    // At real speed a 250 ms timer falls due about 12 times in 3 s, so a minimum of 6 leaves room
    // for a slow machine.
    struct Case {
        const char* name;
        std::vector<std::string> words;
        int minTimers;
    } cases[] = {{"timer every 250 ms", {"timer=250"}, 6}, {"no timer", {}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own log, so timer lines of one are not counted for the other. The demo
        // is ended at the close of each round.
        Demo demo(device, std::string("idle-") + (c.minTimers ? "timer" : "none"), c.words);
        ASSERT_TRUE(demo.Ready());
        double cpuBefore = CpuSeconds(demo.pid);
        auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(3000));
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        double cpu = CpuSeconds(demo.pid) - cpuBefore;
        ASSERT_EQ(kill(demo.pid, 0), 0) << "the program ended while it was measured";
        // CpuSeconds gives -1 when it cannot read the process; two such answers would differ by 0
        // and look like an idle program.
        ASSERT_GE(cpuBefore, 0.0);
        int timers = 0;
        for (const std::string& l : ReadLines(demo.log))
            if (l.rfind("timer ", 0) == 0) ++timers;
        EXPECT_GE(timers, c.minTimers);
        // Five percent of 3 s is 0.15 s of CPU time, far below what a spinning loop would use.
        EXPECT_LT(cpu, 0.05 * wall) << "cpu " << cpu << " s over " << wall << " s";
        printf("idle cpu (%s): %.6f s over %.2f s wall (%.4f%%), %d timer messages\n", c.name, cpu, wall,
               100.0 * cpu / wall, timers);
    }
}
