// kelvomon as a process on a simulated device whose clock runs fast: an
// installation is a folder of links to the built program. A second copy, the first
// and later starts, an idle monitor, options and traffic files changed under it,
// exact counts across a day change and a billing day, and a reader in the way.
#include "monitor_process.h"

#include <memory>
#include <cstring>
#include <functional>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class ProcessTest : public MonitorProcessTest {
public:
    void SetUp() override {
        MonitorProcessTest::SetUp();
        dir = NewInstallation();
        ASSERT_FALSE(dir.empty());
        optionsPath = dir + "/options";
        trafficPath = dir + "/traffic.dat";
        SetDeviceTime(2007, 3, 10, 8, 0);
        SetDeviceClockScale(scale);
    }
    bool TrafficIs(std::function<bool(const TrafficRecord&)> check) {
        TrafficRecord t;
        return ReadTraffic(trafficPath, &t) && check(t);
    }
    TrafficRecord File() {
        TrafficRecord t;
        memset(&t, 0xee, sizeof(t));
        EXPECT_TRUE(ReadTraffic(trafficPath, &t));
        return t;
    }
};

TEST_F(ProcessTest, SecondCopyEndsAtOnceAndTouchesNothing) {
    Launch(dir);
    ASSERT_TRUE(WaitFor([&] { return FileSize(trafficPath) == (long)TRAFFIC_FILE_BYTES; }));
    // With nothing watched, on the same day, the running monitor writes no more.
    WaitPolls(2);
    std::vector<unsigned char> options = ReadBytes(optionsPath), traffic = ReadBytes(trafficPath);
    struct stat before;
    ASSERT_EQ(0, stat(trafficPath.c_str(), &before));

    // Copies started in this installation and in a fresh one of the same device.
    std::string other = NewInstallation();
    for (const std::string& where : {dir, other}) {
        int pid = fork();
        if (pid == 0) {
            std::string program = where + "/kelvomon";
            execl(program.c_str(), program.c_str(), (char*)nullptr);
            _exit(127);
        }
        int status = -1;
        bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 10);
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        EXPECT_TRUE(ended) << "the second copy in " << where << " kept running";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << where;
    }
    EXPECT_FALSE(FileExists(other + "/options"));
    EXPECT_FALSE(FileExists(other + "/traffic.dat"));
    EXPECT_FALSE(FileExists(other + "/kelvomon.started"));
    EXPECT_EQ(options, ReadBytes(optionsPath));
    EXPECT_EQ(traffic, ReadBytes(trafficPath));
    struct stat after;
    ASSERT_EQ(0, stat(trafficPath.c_str(), &after));
    EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
}

TEST_F(ProcessTest, FirstStartCreatesEmptyFilesALaterStartKeepsThem) {
    OptionsRecord old = Options(15, {u"Old"});
    WriteBytes(optionsPath, &old, sizeof(old));
    WriteBytes(trafficPath, "left over", 9);
    int pid = Launch(dir);
    // The first poll writes the whole record, nothing watched.
    ASSERT_TRUE(WaitFor([&] { return FileSize(trafficPath) == (long)TRAFFIC_FILE_BYTES; }));
    EXPECT_EQ(0, FileSize(optionsPath));
    Stop(pid);

    // Counted traffic and chosen options survive the next start.
    WriteOptions(optionsPath, Options(15, {u"GPRS"}));
    pid = Launch(dir);
    WaitPolls(2);
    Dial("GPRS", "10.1.1.1");
    Traffic("GPRS", 4321);
    ASSERT_TRUE(WaitFor([&] { return TrafficIs([](const TrafficRecord& t) { return t.lifetimeBytes == 4321; }); }));
    Stop(pid);
    Launch(dir);
    WaitPolls(4);
    EXPECT_EQ((long)sizeof(OptionsRecord), FileSize(optionsPath));
    ASSERT_TRUE(WaitFor([&] { return FileSize(trafficPath) == (long)TRAFFIC_FILE_BYTES; }));
    // Restarted, the monitor counts on from the reading saved with the counts.
    Traffic("GPRS", 9);
    ASSERT_TRUE(WaitFor([&] { return TrafficIs([](const TrafficRecord& t) { return t.lifetimeBytes == 4330; }); }));
    WaitPolls(3);
    EXPECT_EQ(4330u, File().lifetimeBytes) << "nothing counted twice";
}

TEST_F(ProcessTest, MissingOptionsKeepItIdleUntilTheyAreBack) {
    int pid = Launch(dir);
    ASSERT_TRUE(WaitFor([&] { return FileSize(trafficPath) == (long)TRAFFIC_FILE_BYTES; }));
    Stop(pid);
    unlink(optionsPath.c_str());
    unlink(trafficPath.c_str());
    Launch(dir);
    WaitPolls(10);
    EXPECT_FALSE(FileExists(trafficPath));
    EXPECT_FALSE(FileExists(optionsPath)) << "a later start creates nothing";
    WriteBytes(optionsPath, "", 0);
    EXPECT_TRUE(WaitFor([&] { return FileSize(trafficPath) == (long)TRAFFIC_FILE_BYTES; }));
}

TEST_F(ProcessTest, OptionsTrafficFileAndTheLockUnderARunningMonitor) {
    Launch(dir);
    ASSERT_TRUE(WaitFor([&] { return FileSize(trafficPath) == (long)TRAFFIC_FILE_BYTES; }));
    Dial("GPRS", "10.1.2.1");
    Traffic("GPRS", 1000);
    WaitPolls(3);
    EXPECT_EQ(0u, File().lifetimeBytes) << "not watched yet";

    // Options saved between polls take effect; a connection first watched while up
    // counts from then on.
    WriteOptions(optionsPath, Options(15, {u"GPRS"}));
    ASSERT_TRUE(WaitFor([&] { return TrafficIs([](const TrafficRecord& t) { return t.connectionState[0] == CS_CONNECTED; }); }));
    Traffic("GPRS", 1000);
    ASSERT_TRUE(WaitFor([&] { return TrafficIs([](const TrafficRecord& t) { return t.dailyBytes[9] == 1000; }); }));
    EXPECT_EQ(1000u, File().lifetimeBytes);

    // While the options file is held, no poll counts or writes.
    {
        std::unique_ptr<ChildHolder> viewer = HoldWhenFree(optionsPath);
        ASSERT_TRUE(viewer != nullptr);
        WaitPolls(2);  // a poll that had the lock before may still finish
        std::vector<unsigned char> before = ReadBytes(trafficPath);
        Traffic("GPRS", 500);
        WaitPolls(6);
        EXPECT_EQ(before, ReadBytes(trafficPath));
    }
    ASSERT_TRUE(WaitFor([&] { return TrafficIs([](const TrafficRecord& t) { return t.dailyBytes[9] == 1500; }); }));

    // A deleted traffic file is written again, from memory.
    unlink(trafficPath.c_str());
    ASSERT_TRUE(WaitFor([&] { return TrafficIs([](const TrafficRecord& t) { return t.lifetimeBytes == 1500; }); }));
}

TEST_F(ProcessTest, CountsExactlyAcrossADayChangeAndABillingDay) {
    SetDeviceTime(2007, 3, 14, 23, 57, 0);
    WriteBytes(optionsPath, "", 0);
    WriteBytes(dir + "/kelvomon.started", "", 0);  // a later start: keep these options
    WriteOptions(optionsPath, Options(15, {u"GPRS"}));
    Launch(dir);
    ASSERT_TRUE(WaitFor([&] { return FileSize(trafficPath) == (long)TRAFFIC_FILE_BYTES; })) << "a first pass, watching";
    Dial("GPRS", "10.1.3.1");
    Traffic("GPRS", 1000);
    ASSERT_TRUE(WaitFor([&] { return TrafficIs([](const TrafficRecord& t) { return t.dailyBytes[13] == 1000; }); }));
    Traffic("GPRS", 234);
    ASSERT_TRUE(WaitFor([&] { return TrafficIs([](const TrafficRecord& t) { return t.dailyBytes[13] == 1234; }); }));
    SYSTEMTIME now;
    GetLocalTime(&now);
    ASSERT_EQ(14, now.wDay) << "the machine is too slow for this clock scale";

    // Midnight brings the billing day: the period ends with 1234 carried.
    ASSERT_TRUE(WaitFor([&] {
        return TrafficIs([](const TrafficRecord& t) { return t.nextBillingDate.wMonth == 4; });
    }));
    Traffic("GPRS", 5000);
    ASSERT_TRUE(WaitFor([&] { return TrafficIs([](const TrafficRecord& t) { return t.dailyBytes[14] == 5000; }); }));
    TrafficRecord t = File();
    EXPECT_EQ(1234u, t.lastMonthBytes);
    EXPECT_EQ(0u, t.dailyBytes[13]);
    EXPECT_EQ(6234u, t.lifetimeBytes);
    EXPECT_EQ(15, t.nextBillingDate.wDay);
    EXPECT_EQ((DWORD)CS_CONNECTED, t.connectionState[0]);
    EXPECT_EQ(std::u16string(u"10.1.3.1"), std::u16string(t.connectionIp[0]));
    WaitPolls(5);
    EXPECT_EQ(6234u, File().lifetimeBytes);
}

TEST_F(ProcessTest, ReaderHoldingTheTrafficFileLosesNothing) {
    WriteBytes(optionsPath, "", 0);
    WriteBytes(dir + "/kelvomon.started", "", 0);
    WriteOptions(optionsPath, Options(15, {u"GPRS"}));
    Launch(dir);
    ASSERT_TRUE(WaitFor([&] { return FileSize(trafficPath) == (long)TRAFFIC_FILE_BYTES; })) << "a first pass, watching";
    Dial("GPRS", "10.1.4.1");
    Traffic("GPRS", 1000);
    ASSERT_TRUE(WaitFor([&] { return TrafficIs([](const TrafficRecord& t) { return t.lifetimeBytes == 1000; }); }));
    // Readers come and go, holding the file across some polls each time.
    DWORD added = 1000;
    for (int round = 0; round < 5; round++) {
        std::unique_ptr<ChildHolder> reader = HoldWhenFree(trafficPath);
        ASSERT_TRUE(reader != nullptr);
        Traffic("GPRS", 100 + round);
        added += 100 + round;
        WaitPolls(1 + round % 3);
    }
    ASSERT_TRUE(WaitFor([&] { return TrafficIs([&](const TrafficRecord& t) { return t.lifetimeBytes == added; }); }))
        << "expected " << added << ", file has " << File().lifetimeBytes;
    WaitPolls(5);
    TrafficRecord t = File();
    EXPECT_EQ(added, t.lifetimeBytes);
    EXPECT_EQ(added, t.dailyBytes[9]);
}

}  // namespace
