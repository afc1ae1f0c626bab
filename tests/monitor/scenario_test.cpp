// What a user of the simulated device does around a running kelvomon, each case
// counted to the byte: the monitor stopped and started again, failed lookups,
// options that move or untick a connection, re-dials, counters beyond 2^32, a
// connection first watched with history, a reboot. Then the monitor killed at
// random moments of its polls, and a head written by a program that does not know
// the tail.
#include "monitor_process.h"

#include <chrono>
#include <cstring>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const ULONG64 BASE = 1000; // counted on the connection before each case
const ULONG64 MARKER = 77; // sent after each case: its poll has seen the case whole
const ULONG64 GIB4 = 1ull << 32;

class ScenarioTest : public MonitorProcessTest {
public:
    void SetUp() override {
        MonitorProcessTest::SetUp();
        SetDeviceTime(2007, 3, 10, 8, 0);
        SetDeviceClockScale(scale);
    }
    // Until the slot's state in the file is `state`.
    bool WaitState(int slot, DWORD state) {
        return WaitFor([&] {
            TrafficRecord head;
            TrafficTail tail;
            return Read(&head, &tail) && head.connectionState[slot] == state;
        });
    }
    // Until the traffic file no longer keeps a reading for the name.
    bool WaitReadingGone(const std::u16string& name) {
        return WaitFor([&] {
            TrafficRecord head;
            TrafficTail tail;
            if (!Read(&head, &tail)) return false;
            for (const ConnectionReading& r : tail.readings) {
                if (name == r.name) return false;
            }
            return true;
        });
    }
    int monitor = -1;
};

struct Scenario {
    const char* what;
    // Runs the case with the monitor running and "GPRS" up with BASE counted;
    // returns the bytes it must add (the test's own count of them).
    std::function<ULONG64(ScenarioTest&)> run;
    int slot = 0; // where "GPRS" is watched afterwards
};

ULONG64 Restart(ScenarioTest& t, int signal, ULONG64 meanwhile) {
    t.Stop(t.monitor, signal);
    if (meanwhile) t.Traffic("GPRS", meanwhile);
    t.monitor = t.Launch();
    EXPECT_TRUE(t.WaitWritten()) << "the monitor started again does not poll";
    return meanwhile;
}

// Holds the options lock: no poll runs until the holder goes.
std::unique_ptr<ChildHolder> HoldOffPolls(ScenarioTest& t) {
    std::unique_ptr<ChildHolder> viewer = ScenarioTest::HoldWhenFree(t.optionsPath);
    EXPECT_TRUE(viewer != nullptr);
    return viewer;
}

// One lookup fails for one poll (the projection query is tried five times).
ULONG64 FailOnce(ScenarioTest& t, const char* service, int times) {
    t.Traffic("GPRS", 200);
    t.Fail(service, 31, times);
    EXPECT_TRUE(t.WaitState(0, CS_ERROR)) << service << " failing left the slot connected";
    t.Traffic("GPRS", 300);
    return 500;
}

const Scenario SCENARIOS[] = {
    {"stopped by SIGTERM and started again, no traffic meanwhile",
     [](ScenarioTest& t) { return Restart(t, SIGTERM, 0); }},
    {"killed and started again, no traffic meanwhile", [](ScenarioTest& t) { return Restart(t, SIGKILL, 0); }},
    {"stopped by SIGTERM, traffic meanwhile", [](ScenarioTest& t) { return Restart(t, SIGTERM, 5000); }},
    {"killed, traffic meanwhile", [](ScenarioTest& t) { return Restart(t, SIGKILL, 5000); }},
    {"RasEnumConnections fails at one poll", [](ScenarioTest& t) { return FailOnce(t, "RasEnumConnections", 1); }},
    {"RasGetProjectionInfo fails at one poll",
     [](ScenarioTest& t) { return FailOnce(t, "RasGetProjectionInfo", PROBE_PROJECTION_ATTEMPTS); }},
    {"GetIpAddrTable fails at one poll", [](ScenarioTest& t) { return FailOnce(t, "GetIpAddrTable", 1); }},
    {"GetIfEntry fails at one poll", [](ScenarioTest& t) { return FailOnce(t, "GetIfEntry", 1); }},
    {"the options move the connection to another slot",
     [](ScenarioTest& t) {
         WriteOptions(t.optionsPath, Options(15, {u"Other", u"GPRS"}));
         EXPECT_TRUE(t.WaitState(1, CS_CONNECTED));
         return (ULONG64)0;
     },
     1},
    {"unticked and ticked again",
     [](ScenarioTest& t) {
         WriteOptions(t.optionsPath, Options(15, {}));
         EXPECT_TRUE(t.WaitReadingGone(u"GPRS"));
         WriteOptions(t.optionsPath, Options(15, {u"GPRS"}));
         EXPECT_TRUE(t.WaitWritten());
         return (ULONG64)0;
     }},
    {"hung up and dialled again: a new interface",
     [](ScenarioTest& t) {
         t.Hangup("GPRS");
         EXPECT_TRUE(t.WaitState(0, CS_NOT_CONNECTED));
         t.Dial("GPRS", "10.9.0.2");
         t.Traffic("GPRS", 2500);
         return (ULONG64)2500;
     }},
    // Between two polls nothing tells how much the old interface carried after its
    // last reading: that much (300 here, at most one poll interval's) is lost.
    {"re-dialled within one poll, the new total above the old reading",
     [](ScenarioTest& t) {
         std::unique_ptr<ChildHolder> noPoll = HoldOffPolls(t);
         t.Traffic("GPRS", 300);
         t.Hangup("GPRS");
         t.Dial("GPRS", "10.9.0.3");
         t.Traffic("GPRS", 3000);
         return (ULONG64)3000;
     }},
    {"re-dialled within one poll, the new total below the old reading",
     [](ScenarioTest& t) {
         std::unique_ptr<ChildHolder> noPoll = HoldOffPolls(t);
         t.Hangup("GPRS");
         t.Dial("GPRS", "10.9.0.4");
         t.Traffic("GPRS", 40);
         return (ULONG64)40;
     }},
    {"the sum passes 2^32 between two polls",
     [](ScenarioTest& t) {
         std::unique_ptr<ChildHolder> noPoll = HoldOffPolls(t);
         t.Traffic("GPRS", GIB4 - 10);
         return GIB4 - 10;
     }},
    {"the sum passes many times 2^32 between two polls",
     [](ScenarioTest& t) {
         std::unique_ptr<ChildHolder> noPoll = HoldOffPolls(t);
         t.Traffic("GPRS", 7 * GIB4 + 12345);
         return 7 * GIB4 + 12345;
     }},
    {"a connection first watched while it is up with history",
     [](ScenarioTest& t) {
         t.Dial("LAN", "10.9.1.1");
         t.Traffic("LAN", 9 * GIB4 + 999);
         t.WaitPolls(2);
         WriteOptions(t.optionsPath, Options(15, {u"GPRS", u"LAN"}));
         EXPECT_TRUE(t.WaitState(1, CS_CONNECTED));
         t.Traffic("LAN", 600);
         return (ULONG64)600;
     }},
    {"rebooted, the monitor started minutes after the connection came up",
     [](ScenarioTest& t) {
         t.Stop(t.monitor);
         EXPECT_EQ(0, Devicectl("reboot", ""));
         // The first dial of a boot: the same interface index as before the reboot.
         t.Dial("GPRS", "10.9.0.5");
         t.Traffic("GPRS", 4000);
         SetDeviceTime(2007, 3, 10, 11, 0);
         t.Traffic("GPRS", 1500);
         t.monitor = t.Launch();
         return (ULONG64)5500;
     }},
};

TEST_F(ScenarioTest, EachCaseCountsExactly) {
    for (const Scenario& s : SCENARIOS) {
        SCOPED_TRACE(s.what);
        // Every case on a device just started: the connection's interface is the
        // boot's first, and nothing else is up.
        ASSERT_EQ(0, Devicectl("reboot", ""));
        SetDeviceTime(2007, 3, 10, 8, 0);
        SetUpInstallation(Options(15, {u"GPRS"}));
        monitor = Launch();
        ASSERT_TRUE(WaitFor([&] { return Lifetime() == 0; })) << "no first poll";
        Dial("GPRS", "10.9.0.1");
        Traffic("GPRS", BASE);
        ASSERT_TRUE(WaitFor([&] { return Lifetime() == BASE; })) << Lifetime();

        ULONG64 expected = BASE + s.run(*this) + MARKER;
        Traffic("GPRS", MARKER);
        // The case's effects are in by the poll that counts the marker; a later
        // one must add nothing.
        EXPECT_TRUE(WaitFor([&] {
            ULONG64 l = Lifetime();
            return l != ~0ull && l >= expected;
        }));
        WaitPolls(3);
        TrafficRecord head;
        TrafficTail tail;
        ASSERT_TRUE(Read(&head, &tail));
        EXPECT_EQ(expected, tail.lifetimeBytes);
        EXPECT_EQ(expected, tail.dailyBytes[9]) << "all of it on 10 March";
        EXPECT_EQ(expected, TrafficMonthTotal(&tail));
        EXPECT_EQ((DWORD)expected, head.lifetimeBytes) << "the head holds the low 32 bits";
        EXPECT_EQ((DWORD)expected, head.dailyBytes[9]);
        EXPECT_EQ((DWORD)CS_CONNECTED, head.connectionState[s.slot]);

        Stop(monitor);
        monitor = -1;
        for (const std::string& name : dialled) Devicectl("hangup", "'" + name + "'");
        dialled.clear();
    }
}

// The monitor killed over and over at random moments, most of them inside a poll
// (start-up and the first poll follow each other at once, and polls come every few
// milliseconds here), while traffic keeps coming: no kill may leave a file that is
// not whole or a count above the traffic, and in the end every byte is counted
// exactly once.
TEST_F(ScenarioTest, KilledAtRandomMomentsCountsEveryByteOnce) {
    scale = 1000; // a poll every 5 ms
    SetDeviceClockScale(scale);
    const OptionsRecord options = Options(15, {u"GPRS"});
    SetUpInstallation(options);
    const std::vector<unsigned char> optionsBytes = ReadBytes(optionsPath);
    Dial("GPRS", "10.9.2.1");
    // How long a start takes to its first write here (much longer under a sanitizer):
    // the kills fall from the start to a few polls after it.
    auto launched = std::chrono::steady_clock::now();
    int pid = Launch();
    ASSERT_TRUE(WaitFor([&] { return Lifetime() != ~0ull; }));
    const int firstWriteUs =
        (int)std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - launched).count();
    const int window = firstWriteUs + 3 * (int)(POLL_INTERVAL_MS * 1000 / scale);
    Stop(pid);

    std::mt19937 random(20070310);
    ULONG64 sent = 0, counted = 0;
    int kills = 0, killsAfterAWrite = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (kills < 150 && std::chrono::steady_clock::now() < end) {
        ULONG64 bytes = 1 + random() % 100000;
        if (kills % 10 == 9) bytes += GIB4; // now and then more than 32 bits hold
        Traffic("GPRS", bytes);
        sent += bytes;
        std::vector<unsigned char> before = ReadBytes(trafficPath);
        pid = Launch();
        usleep(random() % window);
        Stop(pid);
        kills++;

        SCOPED_TRACE("kill " + std::to_string(kills));
        TrafficRecord head;
        TrafficTail tail;
        ASSERT_TRUE(ReadTraffic(trafficPath, &head, &tail)) << "the traffic file is not whole";
        ASSERT_EQ(optionsBytes, ReadBytes(optionsPath)) << "the options file changed";
        if (ReadBytes(trafficPath) != before) killsAfterAWrite++;
        ASSERT_LE(tail.lifetimeBytes, sent) << "counted twice";
        ASSERT_GE(tail.lifetimeBytes, counted) << "a count went back";
        ASSERT_EQ(tail.lifetimeBytes, tail.dailyBytes[9]);
        counted = tail.lifetimeBytes;
    }
    EXPECT_GE(kills, 100) << "too slow a machine for this test";
    EXPECT_GE(killsAfterAWrite, kills / 4) << "too few kills came after a poll";
    printf("%d kills within %d us of a start, %d of them after the monitor wrote\n", kills, window, killsAfterAWrite);

    Launch();
    EXPECT_TRUE(WaitFor([&] {
        ULONG64 l = Lifetime();
        return l != ~0ull && l >= sent;
    }));
    WaitPolls(5);
    EXPECT_EQ(sent, Lifetime()) << "after " << kills << " kills, " << killsAfterAWrite << " of them after a write";
}

// A period of more than 4 GiB ends on the billing day: the last period's total, the
// new day and the lifetime stay exact beyond 32 bits.
TEST_F(ScenarioTest, PeriodBeyondFourGiBEndsExactly) {
    SetDeviceTime(2007, 3, 14, 23, 58, 0);
    SetUpInstallation(Options(15, {u"GPRS"}));
    Dial("GPRS", "10.9.4.1");
    Launch();
    ASSERT_TRUE(WaitFor([&] { return Lifetime() == 0; }));
    Traffic("GPRS", 6 * GIB4 + 5);
    ASSERT_TRUE(WaitFor([&] {
        TrafficRecord head;
        TrafficTail tail;
        return Read(&head, &tail) && tail.dailyBytes[13] == 6 * GIB4 + 5;
    }));
    SYSTEMTIME now;
    GetLocalTime(&now);
    ASSERT_EQ(14, now.wDay) << "the machine is too slow for this clock scale";
    TrafficRecord head;
    TrafficTail tail;
    ASSERT_TRUE(WaitFor([&] { return Read(&head, &tail) && head.nextBillingDate.wMonth == 4; }));
    Traffic("GPRS", 11 * GIB4 + 7);
    ASSERT_TRUE(WaitFor([&] { return Read(&head, &tail) && tail.dailyBytes[14] == 11 * GIB4 + 7; }));
    WaitPolls(3);
    ASSERT_TRUE(Read(&head, &tail));
    EXPECT_EQ(6 * GIB4 + 5, tail.lastMonthBytes);
    EXPECT_EQ(11 * GIB4 + 7, TrafficMonthTotal(&tail));
    EXPECT_EQ(17 * GIB4 + 12, tail.lifetimeBytes);
    EXPECT_EQ(0u, tail.dailyBytes[13]);
    EXPECT_EQ(5u, head.lastMonthBytes);
    EXPECT_EQ(7u, head.dailyBytes[14]);
    EXPECT_EQ(12u, head.lifetimeBytes);
}

// A program that knows only the 828 bytes of the head writes it over a file with a
// tail (an older viewer resetting the counters). Its figures are what counts: the
// tail no longer matches the head and is not trusted; the next write of the
// monitor makes the tail true again, on the head's figures.
TEST_F(ScenarioTest, HeadWrittenWithoutTheTailIsReadAsItsFigures) {
    SetUpInstallation(Options(15, {u"GPRS"}));
    Dial("GPRS", "10.9.3.1");
    int pid = Launch();
    ASSERT_TRUE(WaitFor([&] { return Lifetime() == 0; }));
    Traffic("GPRS", 5 * GIB4 + 1);
    ASSERT_TRUE(WaitFor([&] { return Lifetime() == 5 * GIB4 + 1; }));
    Stop(pid);

    TrafficRecord head;
    TrafficTail tail;
    ASSERT_TRUE(ReadTraffic(trafficPath, &head, &tail));
    ASSERT_EQ(1u, head.lifetimeBytes);
    head.lifetimeBytes = 123456;
    memset(head.dailyBytes, 0, sizeof(head.dailyBytes));
    head.dailyBytes[9] = 2345;
    head.lastMonthBytes = 777;
    std::u16string wide = Wide(trafficPath);
    ASSERT_TRUE(WriteTrafficFile(wide.c_str(), &head, 1));
    ASSERT_EQ((long)TRAFFIC_FILE_BYTES, FileSize(trafficPath)) << "the old tail is still there";

    TrafficRecord readHead;
    memset(&readHead, 0, sizeof(readHead));
    TrafficTail readTail;
    BOOL trusted = TRUE;
    ASSERT_TRUE(ReadTrafficFileWithTail(wide.c_str(), &readHead, &readTail, 1, &trusted));
    EXPECT_FALSE(trusted);
    EXPECT_EQ(0, memcmp(&head, &readHead, sizeof(head)));
    EXPECT_EQ(123456u, readTail.lifetimeBytes);
    EXPECT_EQ(777u, readTail.lastMonthBytes);
    EXPECT_EQ(2345u, TrafficMonthTotal(&readTail));
    EXPECT_EQ(2345u, readTail.dailyBytes[9]);
    for (const ConnectionReading& r : readTail.readings) EXPECT_EQ(0, r.name[0]) << "a reading survived";

    // The monitor goes on from those figures; the connection it no longer has a
    // reading for counts from its next poll on.
    Launch();
    ASSERT_TRUE(WaitFor([&] { return Lifetime() == 123456; })) << Lifetime();
    Traffic("GPRS", 44);
    ASSERT_TRUE(WaitFor([&] {
        ULONG64 l = Lifetime();
        return l != ~0ull && l >= 123500;
    }));
    WaitPolls(3);
    ASSERT_TRUE(ReadTraffic(trafficPath, &head, &tail)) << "the tail is true again";
    EXPECT_EQ(123500u, tail.lifetimeBytes);
    EXPECT_EQ(2389u, tail.dailyBytes[9]);
    EXPECT_EQ(777u, tail.lastMonthBytes);
    EXPECT_EQ(123500u, head.lifetimeBytes);
}

} // namespace
