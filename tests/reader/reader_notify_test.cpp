// bytora notify against a real session bus that the test starts, with a small
// notification server of the test's own on it that records every Notify call:
// one notification at 80 %, one at 100 %, nothing repeated after a restart, one
// when the period ends, and the thresholds told anew in the next period.
#include "reader/reader_fixture.h"
#include "reader/notification_server.h"
#include "shared/calendar.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <mutex>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <thread>
#include <unistd.h>

static const ULONG64 MiB = 1048576;

class ReaderNotify : public ::testing::Test {
protected:
    std::string address;
    pid_t busPid = -1;
    pid_t notifier = -1;
    TestHome home, stateDir;
    SYSTEMTIME periodEnd;

    void SetUp() override {
        address = StartSessionBus(&busPid);
        if (address.empty()) GTEST_SKIP() << "cannot start a session bus (dbus-daemon --session)";
        SYSTEMTIME now;
        GetLocalTime(&now);
        ComputeNextBillingDate(1, &now, &periodEnd);
        WriteOptions(home, 1, 100, {"GPRS"});
    }
    void TearDown() override {
        StopNotifier();
        if (busPid > 0) kill(busPid, SIGTERM);
    }
    void StartNotifier() {
        notifier = fork();
        ASSERT_GE(notifier, 0);
        if (notifier == 0) {
            setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
            std::string path = BytoraPath(), state = stateDir.Path("notify.state");
            execl(path.c_str(), path.c_str(), "notify", "--home", home.dir.c_str(), "--state", state.c_str(),
                  (char*)nullptr);
            _exit(127);
        }
    }
    void StopNotifier() {
        if (notifier > 0) {
            kill(notifier, SIGTERM);
            waitpid(notifier, nullptr, 0);
            notifier = -1;
        }
    }
    // The period's use today, in the period that ends on `end`, with this last period.
    void WriteUse(ULONG64 bytes, const SYSTEMTIME& end, ULONG64 lastPeriod = 0) {
        TrafficRecord t;
        TrafficTail tail;
        MakeTraffic(&t, &tail, end.wYear, end.wMonth, end.wDay);
        SYSTEMTIME now;
        GetLocalTime(&now);
        tail.dailyBytes[now.wDay - 1] = bytes;
        tail.lastMonthBytes = lastPeriod;
        WriteTraffic(home, &t, &tail);
    }
};

TEST_F(ReaderNotify, ThresholdsOncePerPeriodAndThePeriodsEnd) {
    NotificationServer server;
    server.Start(address);
    ASSERT_TRUE(server.ready) << "the notification server did not get its name";

    WriteUse(50 * MiB, periodEnd);
    StartNotifier();
    EXPECT_EQ(server.Within(1000).size(), 0u) << "nothing to tell at 50 %";

    WriteUse(85 * MiB, periodEnd);
    std::vector<Notification> got = server.Await(1, 3000);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].app, "Bytora");
    EXPECT_EQ(got[0].summary, "Mobile data: 80 % of the allowance used");
    EXPECT_NE(got[0].body.find("85.00 MiB of 100.00 MiB used (85.0 %)."), std::string::npos) << got[0].body;
    EXPECT_EQ(got[0].urgency, 1);

    WriteUse(90 * MiB, periodEnd);
    EXPECT_EQ(server.Within(1000).size(), 0u) << "80 % is told once";

    WriteUse(101 * MiB, periodEnd);
    got = server.Await(1, 3000);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].summary, "Mobile data: 100 % of the allowance used");
    EXPECT_EQ(got[0].urgency, 2);

    // A restart remembers what was sent.
    StopNotifier();
    StartNotifier();
    WriteUse(105 * MiB, periodEnd);
    EXPECT_EQ(server.Within(1500).size(), 0u) << "repeated after a restart";

    // The monitor starts the next period: one message with the period's total.
    SYSTEMTIME nextEnd;
    ComputeNextBillingDate(1, &periodEnd, &nextEnd);
    WriteUse(0, nextEnd, 105 * MiB);
    got = server.Await(1, 3000);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].summary, "Mobile data: billing period ended");
    EXPECT_NE(got[0].body.find("used 105.00 MiB of 100.00 MiB (105.0 %)."), std::string::npos) << got[0].body;

    // A new period tells its thresholds anew; a jump past both tells only the higher one.
    WriteUse(120 * MiB, nextEnd);
    got = server.Await(1, 3000);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].summary, "Mobile data: 100 % of the allowance used");

    // Nor is the end told twice after another restart.
    StopNotifier();
    StartNotifier();
    EXPECT_EQ(server.Within(1500).size(), 0u);
}

TEST_F(ReaderNotify, OneNotifierPerStateFile) {
    WriteUse(10 * MiB, periodEnd);
    StartNotifier();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string out, err;
    std::string state = stateDir.Path("notify.state");
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    EXPECT_EQ(RunBytora({"notify", "--home", home.dir, "--state", state}, &out, &err), 0);
    EXPECT_NE(err.find("already running"), std::string::npos) << err;
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

TEST_F(ReaderNotify, NoServerMeansTriedAgainLater) {
    // Nobody owns the name yet: nothing is marked as sent, so the next change tells it.
    WriteUse(85 * MiB, periodEnd);
    StartNotifier();
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    NotificationServer server;
    server.Start(address);
    ASSERT_TRUE(server.ready);
    WriteUse(86 * MiB, periodEnd);
    std::vector<Notification> got = server.Await(1, 3000);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].summary, "Mobile data: 80 % of the allowance used");
}

TEST_F(ReaderNotify, APeriodEndAfterAGapTellsTheTotalLastSeen) {
    NotificationServer server;
    server.Start(address);
    ASSERT_TRUE(server.ready);
    WriteUse(70 * MiB, periodEnd);
    StartNotifier();
    EXPECT_EQ(server.Within(800).size(), 0u);

    // The monitor was off for a whole period: it carries no total (0), but the notifier
    // saw this period's last figure.
    SYSTEMTIME later = periodEnd;
    for (int i = 0; i < 2; i++) ComputeNextBillingDate(1, &later, &later);
    WriteUse(0, later, 0);
    std::vector<Notification> got = server.Await(1, 3000);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].summary, "Mobile data: billing period ended");
    EXPECT_NE(got[0].body.find("used 70.00 MiB of 100.00 MiB (70.0 %)."), std::string::npos) << got[0].body;

    // Another such gap while the notifier was not running: no figure to tell.
    StopNotifier();
    for (int i = 0; i < 2; i++) ComputeNextBillingDate(1, &later, &later);
    WriteUse(0, later, 0);
    StartNotifier();
    got = server.Await(1, 3000);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].body.find("has ended."), std::string::npos) << got[0].body;
}
