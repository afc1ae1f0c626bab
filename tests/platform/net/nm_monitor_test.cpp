// kelvomon on a machine run by NetworkManager, end to end: the monitor runs in the
// lab's network namespace with the lab's system bus, watching the profile "Phone
// hotspot", which shares its interface with the profile "Home". The test sends
// known traffic while each is active and checks the traffic file against the
// kernel's counters: the hotspot's traffic counted exactly, Home's not at all,
// nothing lost or doubled while NetworkManager is away, and the plain interfaces
// when NetworkManager is not on the bus.
#include "shared/records.h"
#include "nm_util.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool ReadRecord(const std::string& path, TrafficRecord* r) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    bool ok = fread(r, sizeof(*r), 1, f) == 1;
    fclose(f);
    return ok;
}

// Under the options lock, as the viewer writes them.
bool WriteOptionsLocked(const std::string& path, const std::string& watched) {
    OptionsRecord o;
    memset(&o, 0, sizeof(o));
    for (size_t i = 0; i < watched.size() && i < 20; ++i) o.connectionNames[0][i] = (WCHAR)watched[i];
    o.billingDay = 1;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = flock(fd, LOCK_EX) == 0 && pwrite(fd, &o, sizeof(o), 0) == (ssize_t)sizeof(o);
    close(fd);
    return ok;
}

template <typename Done> bool WaitFor(int seconds, Done done) {
    for (int i = 0; i < seconds * 20; ++i) {
        if (done()) return true;
        usleep(50 * 1000);
    }
    return done();
}

std::string Ip(const TrafficRecord& r) {
    std::string ip;
    for (int i = 0; i < CONNECTION_IP_UNITS && r.connectionIp[0][i]; ++i) ip += (char)r.connectionIp[0][i];
    return ip;
}

class NmMonitor : public ::testing::Test {
protected:
    void Start(bool manager, const std::string& watched, const std::string& active = "Phone hotspot") {
        std::string why = NmUnavailableReason();
        if (!why.empty()) GTEST_SKIP() << why;
        ASSERT_TRUE(NmLabStart(&lab, manager)) << "the NetworkManager lab did not start";
        install = lab.dir + "/install";
        ASSERT_EQ(0, mkdir(install.c_str(), 0755));
        ASSERT_EQ(0, mkdir((lab.dir + "/xdg").c_str(), 0700));
        ASSERT_EQ(0, symlink((std::string(KELVO_TEST_BIN_DIR) + "/kelvomon").c_str(), (install + "/kelvomon").c_str()));
        traffic = install + "/traffic.dat";
        if (manager) {
            ASSERT_TRUE(NmActivate(&lab, active));
        }
        StartMonitor();
        ASSERT_TRUE(WaitFor(15, [&] { return ReadRecord(traffic, &r); })) << "kelvomon made no traffic file";
        ASSERT_TRUE(WriteOptionsLocked(install + "/options", watched));
    }
    void StartMonitor() {
        monitor = fork();
        if (monitor == 0) {
            if (NetnsEnter(lab.pair.nsA) < 0) _exit(120);
            unsetenv("SIM_DEVICE");
            setenv("XDG_RUNTIME_DIR", (lab.dir + "/xdg").c_str(), 1);
            std::string program = install + "/kelvomon";
            execl(program.c_str(), program.c_str(), (char*)nullptr);
            _exit(121);
        }
        ASSERT_GT(monitor, 0);
    }
    void StopMonitor() {
        if (monitor > 0) {
            kill(monitor, SIGTERM);
            waitpid(monitor, nullptr, 0);
        }
        monitor = -1;
    }
    void TearDown() override {
        StopMonitor();
        NmLabStop(&lab);
    }
    uint64_t Kernel() {
        uint64_t rx = 0, tx = 0;
        EXPECT_TRUE(NetnsKernelBytes(lab.pair.nsA, lab.pair.devA, &rx, &tx));
        return rx + tx;
    }
    bool WaitState(DWORD state, int seconds) {
        return WaitFor(seconds, [&] { return ReadRecord(traffic, &r) && r.connectionState[0] == state; });
    }
    // Waits until the monitor counted `want` in all (mod 2^32, as the head keeps it).
    bool WaitLifetime(uint64_t want, int seconds) {
        return WaitFor(seconds, [&] { return ReadRecord(traffic, &r) && r.lifetimeBytes == (DWORD)want; });
    }
    // What the next polls count with nothing sent: lets the last activation's
    // announcements be counted (or not) before a measurement starts.
    DWORD Settled() {
        usleep(5500 * 1000);
        EXPECT_TRUE(ReadRecord(traffic, &r));
        return r.lifetimeBytes;
    }
    NmLab lab;
    std::string install, traffic;
    TrafficRecord r;
    pid_t monitor = -1;
};

TEST_F(NmMonitor, CountsTheHotspotExactlyAndNotHomeOnTheSameInterface) {
    Start(true, "Phone hotspot");
    ASSERT_TRUE(WaitState(CS_CONNECTED, 15)) << "state " << r.connectionState[0];
    EXPECT_EQ(lab.pair.ipA, Ip(r));
    uint64_t counted = Settled(), kernel = Kernel();
    ASSERT_TRUE(NmExchange(lab, lab.pair.ipA, 40, 1000));
    uint64_t grown = Kernel() - kernel;
    EXPECT_EQ(40 * UdpFrameBytes(1000), grown);
    ASSERT_TRUE(WaitLifetime(counted + grown, 15)) << "lifetime " << r.lifetimeBytes << " want " << counted + grown;
    counted += grown;

    // Home takes the interface: its traffic is not the hotspot's. The bound of a
    // switch is what the kernel carried within one poll of it: here only
    // NetworkManager's few announcements.
    ASSERT_TRUE(NmActivate(&lab, "Home"));
    ASSERT_TRUE(WaitState(CS_NOT_CONNECTED, 15)) << "state " << r.connectionState[0];
    kernel = Kernel();
    ASSERT_TRUE(NmExchange(lab, lab.homeIp, 40, 1000));
    EXPECT_EQ(40 * UdpFrameBytes(1000), Kernel() - kernel);
    DWORD afterHome = Settled();
    usleep(5500 * 1000);
    ASSERT_TRUE(ReadRecord(traffic, &r));
    EXPECT_EQ(afterHome, r.lifetimeBytes);
    EXPECT_LE(afterHome - (DWORD)counted, 3u * 42u) << "Home's traffic was counted to the hotspot";
    counted = afterHome;

    // Back on the hotspot: counting goes on, exactly again.
    ASSERT_TRUE(NmActivate(&lab, "Phone hotspot"));
    ASSERT_TRUE(WaitState(CS_CONNECTED, 15)) << "state " << r.connectionState[0];
    DWORD resumed = Settled();
    EXPECT_LE(resumed - (DWORD)counted, 3u * 42u);
    counted = resumed;
    kernel = Kernel();
    ASSERT_TRUE(NmExchange(lab, lab.pair.ipA, 30, 800));
    grown = Kernel() - kernel;
    ASSERT_TRUE(WaitLifetime(counted + grown, 15)) << "lifetime " << r.lifetimeBytes << " want " << counted + grown;
    DWORD days = 0;
    for (int d = 0; d < DAILY_COUNTERS; ++d) days += r.dailyBytes[d];
    EXPECT_EQ(r.lifetimeBytes, days);
}

// Ticked while Home holds the interface: when the hotspot takes it, it counts from
// then on, not what the interface carried for Home before.
TEST_F(NmMonitor, AProfileWatchedBeforeItsFirstActivationCountsFromItsActivation) {
    Start(true, "Phone hotspot", "Home");
    ASSERT_TRUE(WaitState(CS_NOT_CONNECTED, 15)) << "state " << r.connectionState[0];
    ASSERT_TRUE(NmExchange(lab, lab.homeIp, 40, 1000));
    ASSERT_EQ(0u, Settled());
    ASSERT_TRUE(NmActivate(&lab, "Phone hotspot"));
    ASSERT_TRUE(WaitState(CS_CONNECTED, 15)) << "state " << r.connectionState[0];
    DWORD counted = Settled();
    EXPECT_LE(counted, 3u * 42u) << "Home's traffic was counted to the hotspot";
    uint64_t kernel = Kernel();
    ASSERT_TRUE(NmExchange(lab, lab.pair.ipA, 20, 1000));
    uint64_t grown = Kernel() - kernel;
    ASSERT_TRUE(WaitLifetime(counted + grown, 15)) << "lifetime " << r.lifetimeBytes << " want " << counted + grown;
}

TEST_F(NmMonitor, NetworkManagerStoppedAndStartedAgainLosesAndDoublesNothing) {
    Start(true, "Phone hotspot");
    ASSERT_TRUE(WaitState(CS_CONNECTED, 15));
    uint64_t counted = Settled(), kernel = Kernel();

    // Away: the slot is in error and its reading kept; the interface still carries
    // the hotspot's traffic.
    NmStopManager(&lab);
    ASSERT_TRUE(WaitState(CS_ERROR, 15)) << "state " << r.connectionState[0];
    ASSERT_TRUE(NmExchange(lab, lab.pair.ipA, 25, 1000));
    usleep(5500 * 1000);
    ASSERT_TRUE(ReadRecord(traffic, &r));
    EXPECT_EQ((DWORD)counted, r.lifetimeBytes) << "counted while nobody could say whose traffic it was";

    // Back: all that went over the interface meanwhile is counted, once.
    ASSERT_TRUE(NmStartManager(&lab));
    ASSERT_TRUE(WaitState(CS_CONNECTED, 30)) << "state " << r.connectionState[0];
    ASSERT_TRUE(NmExchange(lab, lab.pair.ipA, 10, 500));
    uint64_t grown = Kernel() - kernel;
    EXPECT_GE(grown, 25 * UdpFrameBytes(1000) + 10 * UdpFrameBytes(500));
    ASSERT_TRUE(WaitLifetime(counted + grown, 15)) << "lifetime " << r.lifetimeBytes << " want " << counted + grown;
    usleep(5500 * 1000);
    ASSERT_TRUE(ReadRecord(traffic, &r));
    EXPECT_EQ((DWORD)(counted + (Kernel() - kernel)), r.lifetimeBytes);
}

// The monitor started again goes on with the same activation: what the hotspot
// carried while no monitor ran is counted, once.
TEST_F(NmMonitor, AMonitorStartedAgainCountsWhatWentOverMeanwhile) {
    Start(true, "Phone hotspot");
    ASSERT_TRUE(WaitState(CS_CONNECTED, 15));
    uint64_t counted = Settled(), kernel = Kernel();
    StopMonitor();
    ASSERT_TRUE(NmExchange(lab, lab.pair.ipA, 30, 1000));
    StartMonitor();
    uint64_t grown = Kernel() - kernel;
    EXPECT_EQ(30 * UdpFrameBytes(1000), grown);
    ASSERT_TRUE(WaitLifetime(counted + grown, 15)) << "lifetime " << r.lifetimeBytes << " want " << counted + grown;
    usleep(5500 * 1000);
    ASSERT_TRUE(ReadRecord(traffic, &r));
    EXPECT_EQ((DWORD)(counted + grown), r.lifetimeBytes);
}

TEST_F(NmMonitor, WithoutNetworkManagerTheInterfacesAreTheEntries) {
    Start(false, "kvnet0");
    ASSERT_EQ("kvnet0", lab.pair.devA);
    ASSERT_TRUE(RunQuiet("ip -n " + lab.pair.nsA + " addr add " + lab.pair.ipA + "/24 dev " + lab.pair.devA));
    ASSERT_TRUE(RunQuiet("ip -n " + lab.pair.nsA + " link set " + lab.pair.devA + " up"));
    ASSERT_TRUE(WaitState(CS_CONNECTED, 15)) << "state " << r.connectionState[0];
    EXPECT_EQ(lab.pair.ipA, Ip(r));
    uint64_t counted = Settled(), kernel = Kernel();
    ASSERT_TRUE(NmExchange(lab, lab.pair.ipA, 20, 700));
    ASSERT_TRUE(WaitLifetime(counted + (Kernel() - kernel), 15));
}

} // namespace
