// bytora beside the real monitor on a simulated device whose clock runs fast: the
// monitor counts a dialled connection, bytora reads what it wrote, the notifier warns
// at 80 % and 100 % and tells the period's end when the monitor starts the next one
// at midnight of the billing day.
#include "reader/notification_server.h"
#include "reader/reader_fixture.h"
#include "shared/sim_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

static const double SCALE = 50; // the monitor's 5 s poll every 100 ms

class ReaderWithMonitor : public ::testing::Test {
protected:
    TestHome home, stateDir;
    std::string address;
    int busPid = -1;
    std::vector<pid_t> running;

    void SetUp() override {
        address = StartSessionBus(&busPid);
        if (address.empty()) GTEST_SKIP() << "cannot start a session bus (dbus-daemon --session)";
        std::string target = std::string(KELVO_TEST_BIN_DIR) + "/kelvomon";
        ASSERT_EQ(0, symlink(target.c_str(), home.Path("kelvomon").c_str()));
    }
    void TearDown() override {
        for (pid_t pid : running) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        Devicectl("hangup", "GPRS");
        SetDeviceClockScale(1);
        if (busPid > 0) kill(busPid, SIGTERM);
    }
    void Launch(const std::vector<std::string>& argv) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back((char*)a.c_str());
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        running.push_back(pid);
    }
    // One reading; "" when the files stayed busy. The device's clock runs fast, and
    // with it the reader's waits between attempts, so a busy monitor can outlast them.
    std::string Json() {
        std::string out;
        return RunBytora({"--home", home.dir, "--json"}, &out) == 0 ? out : std::string();
    }
    bool WaitForJson(const std::string& piece, int ms) {
        for (int waited = 0; waited < ms; waited += 100) {
            if (Json().find(piece) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
};

TEST_F(ReaderWithMonitor, CountsWarningsAndThePeriodsEnd) {
    NotificationServer server;
    server.Start(address);
    ASSERT_TRUE(server.ready);
    // Billing day 28, 1 MiB allowance, six device minutes before the period ends.
    WriteOptions(home, 28, 1, {"GPRS"});
    WriteRawFile(home.Path("kelvomon.started"), "", 0); // not its first start: it keeps these options
    SetDeviceTime(2027, 2, 27, 23, 54, 0);
    SetDeviceClockScale(SCALE);
    Launch({home.Path("kelvomon")});
    ASSERT_TRUE(WaitForJson("\"file_next_billing_date\": \"2027-02-28\"", 5000)) << Json();
    Launch({BytoraPath(), "notify", "--home", home.dir, "--state", stateDir.Path("notify.state")});

    ASSERT_EQ(0, Devicectl("dial", "GPRS --ip 10.0.0.5"));
    ASSERT_TRUE(WaitForJson("{\"name\": \"GPRS\", \"state\": \"connected\", \"address\": \"10.0.0.5\"}", 5000))
        << Json();
    ASSERT_EQ(0, Devicectl("traffic", "GPRS 900000"));
    ASSERT_TRUE(WaitForJson("\"today_bytes\": 900000", 5000)) << Json();
    std::vector<Notification> got = server.Await(1, 5000);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].summary, "Mobile data: 80 % of the allowance used");

    ASSERT_EQ(0, Devicectl("traffic", "GPRS 200000"));
    got = server.Await(1, 5000);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].summary, "Mobile data: 100 % of the allowance used");

    // Midnight of the billing day: the monitor starts the next period.
    ASSERT_TRUE(WaitForJson("\"last_period_bytes\": 1100000", 15000)) << Json();
    got = server.Await(1, 5000);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].summary, "Mobile data: billing period ended");
    EXPECT_NE(got[0].body.find("The period up to 2027-02-27 used 1.05 MiB of 1.00 MiB (104.9 %)."), std::string::npos)
        << got[0].body;
    EXPECT_TRUE(WaitForJson("\"start\": \"2027-02-28\"", 5000)) << Json();
    EXPECT_TRUE(WaitForJson("\"stale\": false", 5000)) << Json();
}
