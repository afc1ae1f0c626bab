// The monitor on the real machine, end to end: kelvomon runs inside a network
// namespace made here, watching one end of a veth pair; the test sends a known
// amount of traffic across the pair and checks that the traffic file counts exactly
// what the kernel's counters of that interface grew by, today and in the lifetime.
#include "shared/records.h"
#include "platform/net/netns_util.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <ftw.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

bool ReadRecord(const std::string& path, TrafficRecord* r) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    bool ok = fread(r, sizeof(*r), 1, f) == 1;
    fclose(f);
    return ok;
}

// Writes the options as the viewer does: under the options lock, which the monitor
// holds for each whole poll.
bool WriteOptionsLocked(const std::string& path, const OptionsRecord& o) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = flock(fd, LOCK_EX) == 0 && pwrite(fd, &o, sizeof(o), 0) == (ssize_t)sizeof(o);
    close(fd);
    return ok;
}

template <typename Done>
bool WaitFor(int seconds, Done done) {
    for (int i = 0; i < seconds * 20; ++i) {
        if (done()) return true;
        usleep(50 * 1000);
    }
    return done();
}

class LinuxMonitor : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why = NetnsUnavailableReason();
        if (!why.empty()) GTEST_SKIP() << why;
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : P_tmpdir) + "/kelvo-e2e-XXXXXX";
        char buf[512];
        snprintf(buf, sizeof(buf), "%s", pattern.c_str());
        ASSERT_NE(nullptr, mkdtemp(buf));
        work = buf;
        install = work + "/install";
        runtime = work + "/runtime";
        ASSERT_EQ(0, mkdir(install.c_str(), 0755));
        ASSERT_EQ(0, mkdir(runtime.c_str(), 0700));
        // The installation is a folder of links to the built program.
        ASSERT_EQ(0, symlink((std::string(KELVO_TEST_BIN_DIR) + "/kelvomon").c_str(), (install + "/kelvomon").c_str()));
        ASSERT_TRUE(NetnsCreatePair(&pair, true));
    }
    void TearDown() override {
        if (monitor > 0) {
            kill(monitor, SIGTERM);
            waitpid(monitor, nullptr, 0);
        }
        NetnsDestroyPair(&pair);
        if (!work.empty()) nftw(work.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    // Starts the monitor inside the namespace, on the real machine's platform, with
    // a runtime folder of its own so that no other monitor of this machine counts.
    void StartMonitor() {
        monitor = fork();
        if (monitor == 0) {
            if (NetnsEnter(pair.nsA) < 0) _exit(120);
            unsetenv("SIM_DEVICE");
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            std::string program = install + "/kelvomon";
            execl(program.c_str(), program.c_str(), (char*)nullptr);
            _exit(121);
        }
        ASSERT_GT(monitor, 0);
    }
    uint64_t KernelTotal() {
        uint64_t rx = 0, tx = 0;
        EXPECT_TRUE(NetnsKernelBytes(pair.nsA, pair.devA, &rx, &tx));
        return rx + tx;
    }
    std::string work, install, runtime;
    NetnsPair pair;
    pid_t monitor = -1;
};

TEST_F(LinuxMonitor, CountsExactlyTheKernelsGrowthOfTheWatchedInterface) {
    StartMonitor();
    std::string traffic = install + "/traffic.dat", options = install + "/options";
    TrafficRecord r;
    // The first start lays down both files; then the options name what to watch.
    ASSERT_TRUE(WaitFor(15, [&] { return ReadRecord(traffic, &r); })) << "kelvomon made no traffic file";
    OptionsRecord o;
    memset(&o, 0, sizeof(o));
    for (size_t i = 0; i < pair.devA.size(); ++i) o.connectionNames[0][i] = (WCHAR)pair.devA[i];
    const char* absent = "absent0";
    for (size_t i = 0; absent[i]; ++i) o.connectionNames[1][i] = (WCHAR)absent[i];
    o.billingDay = 1;
    ASSERT_TRUE(WriteOptionsLocked(options, o));

    // The first counted pass takes the interface's whole total (nothing but what
    // the link itself sent so far: IPv6 and ARP are off).
    uint64_t before = KernelTotal();
    ASSERT_TRUE(WaitFor(20, [&] {
        return ReadRecord(traffic, &r) && r.connectionState[0] == CS_CONNECTED && r.lifetimeBytes == (DWORD)before;
    })) << "state " << r.connectionState[0] << " lifetime " << r.lifetimeBytes << " kernel " << before;
    EXPECT_EQ((DWORD)CS_NOT_CONNECTED, r.connectionState[1]);
    std::string ip;
    for (int i = 0; i < CONNECTION_IP_UNITS && r.connectionIp[0][i]; ++i) ip += (char)r.connectionIp[0][i];
    EXPECT_EQ(pair.ipA, ip);

    const int count = 60, payload = 1200;
    ASSERT_TRUE(NetnsUdpExchange(pair, count, payload));
    uint64_t after = KernelTotal();
    EXPECT_EQ(count * UdpFrameBytes(payload), after - before);
    ASSERT_TRUE(WaitFor(20, [&] { return ReadRecord(traffic, &r) && r.lifetimeBytes == (DWORD)after; }))
        << "lifetime " << r.lifetimeBytes << " kernel " << after;

    // Another poll with no traffic adds nothing.
    TrafficRecord later;
    usleep(5500 * 1000);
    ASSERT_TRUE(ReadRecord(traffic, &later));
    EXPECT_EQ((DWORD)after, later.lifetimeBytes);
    EXPECT_EQ((DWORD)after, KernelTotal());

    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    DWORD sum = 0;
    for (int d = 0; d < DAILY_COUNTERS; ++d) sum += later.dailyBytes[d];
    EXPECT_EQ(later.lifetimeBytes, sum);
    // All of it today (unless midnight passed during the test).
    if (local.tm_hour != 0 || local.tm_min != 0) {
        EXPECT_EQ((DWORD)after, later.dailyBytes[local.tm_mday - 1]);
    }
}

}  // namespace
