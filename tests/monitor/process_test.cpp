// kelvomon as a process on a simulated device whose clock runs fast: an
// installation is a folder of links to the built program. A second copy, the first
// and later starts, an idle monitor, options and traffic files changed under it,
// exact counts across a day change and a billing day, and a reader in the way.
#include "monitor_process.h"

#include <chrono>
#include <memory>
#include <cstring>
#include <functional>
#include <random>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>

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
    ASSERT_TRUE(WaitFor(
        [&] { return TrafficIs([](const TrafficRecord& t) { return t.connectionState[0] == CS_CONNECTED; }); }));
    Traffic("GPRS", 1000);
    ASSERT_TRUE(WaitFor([&] { return TrafficIs([](const TrafficRecord& t) { return t.dailyBytes[9] == 1000; }); }));
    EXPECT_EQ(1000u, File().lifetimeBytes);

    // While the options file is held, no poll counts or writes.
    {
        std::unique_ptr<ChildHolder> viewer = HoldWhenFree(optionsPath);
        ASSERT_TRUE(viewer != nullptr);
        WaitPolls(2); // a poll that had the lock before may still finish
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
    SetDeviceTime(2007, 3, 14, 23, 50, 0); // ten device minutes (12 s) before midnight
    WriteBytes(optionsPath, "", 0);
    WriteBytes(dir + "/kelvomon.started", "", 0); // a later start: keep these options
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
    ASSERT_TRUE(
        WaitFor([&] { return TrafficIs([](const TrafficRecord& t) { return t.nextBillingDate.wMonth == 4; }); }));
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

// A shortened soak: the monitor under readers that hold the traffic file, holders
// of the options lock, resets written as the viewer writes them, deleted traffic
// files, re-dials and SIGKILLs at random moments of a poll, in a random but
// repeatable order, past 2^32 bytes. The ledger of every byte the simulated
// connection carried must match the file's exact totals: nothing lost, nothing
// doubled, and the file whole after every step.
TEST_F(ProcessTest, SoakLosesAndDoublesNothingAgainstTheLedger) {
    WriteBytes(optionsPath, "", 0);
    WriteBytes(dir + "/kelvomon.started", "", 0);
    WriteOptions(optionsPath, Options(15, {u"GPRS"}));
    Dial("GPRS", "10.1.5.1");
    int monitor = Launch(dir);
    std::mt19937 random(16);
    uint64_t lifetime = 0, period = 0; // the ledger: all bytes, and since the last reset
    bool connected = true;
    int kills = 0, resets = 0, holds = 0, deletions = 0, redials = 0;
    std::u16string o = Wide(optionsPath), t = Wide(trafficPath);
    TrafficRecord head;
    TrafficTail tail;
    auto read = [&] {
        InitTrafficRecord(&head);
        TrafficTailFromHead(&head, &tail);
        BOOL trusted = FALSE;
        return ReadTrafficFileWithTail(t.c_str(), &head, &tail, 1, &trusted) && trusted;
    };
    auto matches = [&] { return read() && tail.lifetimeBytes == lifetime && TrafficMonthTotal(&tail) == period; };
    // Until the monitor has counted all the ledger holds (the next steps rely on it).
    auto settle = [&] {
        ASSERT_TRUE(WaitFor(matches)) << "lifetime " << tail.lifetimeBytes << " of " << lifetime << ", period "
                                      << TrafficMonthTotal(&tail) << " of " << period;
    };
    settle(); // the first poll has written the whole file
    for (int step = 0; step < 200; step++) {
        SCOPED_TRACE("step " + std::to_string(step));
        switch (random() % 8) {
        case 0:
        case 1:
            if (connected) {
                uint64_t bytes = 1 + random() % 250000000;
                Traffic("GPRS", bytes);
                lifetime += bytes;
                period += bytes;
            }
            break;
        case 2: {
            std::unique_ptr<ChildHolder> reader = HoldWhenFree(trafficPath);
            ASSERT_TRUE(reader != nullptr);
            holds++;
            WaitPolls(random() % 4);
            break;
        }
        case 3: {
            std::unique_ptr<ChildHolder> lock = HoldWhenFree(optionsPath);
            ASSERT_TRUE(lock != nullptr);
            holds++;
            WaitPolls(random() % 4);
            break;
        }
        case 4: {
            // The viewer's reset: what it reads under the lock, the period's counters
            // cleared, the lifetime and the monitor's readings kept; nothing when the
            // read fails.
            settle();
            HANDLE lock = AcquireOptionsLock(o.c_str(), OPTIONS_LOCK_READ, 5);
            if (lock == INVALID_HANDLE_VALUE) break;
            if (ReadTrafficFileWithTail(t.c_str(), &head, &tail, 5)) {
                StartBillingPeriod(&head, 15);
                ClearDailyTotals(&tail);
                tail.lastMonthBytes = 0;
                if (WriteTrafficFileWithTail(t.c_str(), &head, &tail, 5)) {
                    period = 0;
                    resets++;
                }
            }
            ReleaseOptionsLock(lock);
            // A file deleted before the monitor read the reset is written again
            // from its memory, the reset undone (the lifetime stays whole): give
            // it the polls to read it first.
            WaitPolls(2);
            break;
        }
        case 5:
            // Deleted while counting: written again from the monitor's memory, whole.
            // (Deleted while idle and then restarted, the counts would be gone with it.)
            if (connected && unlink(trafficPath.c_str()) == 0) {
                deletions++;
                settle();
            }
            break;
        case 6:
            // A re-dial starts a new interface; what the old one carried is counted first.
            if (connected) {
                settle();
                Hangup("GPRS");
            } else {
                Dial("GPRS", "10.1.5.1");
                redials++;
            }
            connected = !connected;
            break;
        default:
            // SIGKILL at a random moment of a poll, with traffic not yet counted; the
            // new monitor goes on from the readings saved with the counts.
            if (connected) {
                uint64_t bytes = 1 + random() % 250000000;
                Traffic("GPRS", bytes);
                lifetime += bytes;
                period += bytes;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 200000));
            Stop(monitor);
            kills++;
            monitor = Launch(dir);
            // Its first polls read the file: a deletion before then would take the
            // counts with it, as it would from any program that had not read them.
            WaitPolls(2);
            break;
        }
        // Whole after every step: head and tail, or not there (just deleted).
        long size = FileSize(trafficPath);
        EXPECT_TRUE(size == -1 || size == (long)TRAFFIC_FILE_BYTES) << size << " bytes";
    }
    if (!connected) Dial("GPRS", "10.1.5.1");
    Traffic("GPRS", 777);
    lifetime += 777;
    period += 777;
    settle();
    WaitPolls(5);
    EXPECT_TRUE(matches()) << "lifetime " << tail.lifetimeBytes << " of " << lifetime;
    EXPECT_EQ((DWORD)lifetime, head.lifetimeBytes); // the head: the same, modulo 2^32
    printf("soak: %llu bytes in the ledger, %d kills, %d resets, %d holds, %d deletions, %d re-dials\n",
           (unsigned long long)lifetime, kills, resets, holds, deletions, redials);
}

} // namespace
