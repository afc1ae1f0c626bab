// The monitor's counting on the real machine, case by case: kelvomon runs inside a
// network namespace of the test's own and watches one end of a veth pair whose
// other end lies in a second one. The kernel's 64-bit counters of the watched
// interface are the truth; what the traffic file counts must equal their growth
// through restarts of the monitor, a link that goes down and up, an address that
// goes and comes back, an interface deleted and created again, and more than 2^32
// bytes pushed through the pair. Traffic flows only between the two namespaces.
#include "linux_monitor_fixture.h"

#include <arpa/inet.h>
#include <chrono>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Head and tail as written by the monitor; false while the file is not whole (it
// may be read in the middle of a write: the checksums tell).
bool ReadWhole(const std::string& path, TrafficRecord* head, TrafficTail* tail) {
    unsigned char bytes[TRAFFIC_FILE_BYTES];
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ssize_t got = pread(fd, bytes, sizeof(bytes), 0);
    close(fd);
    if (got != (ssize_t)sizeof(bytes)) return false;
    memcpy(head, bytes, sizeof(*head));
    memcpy(tail, bytes + sizeof(*head), sizeof(*tail));
    return tail->magic == TRAFFIC_TAIL_MAGIC && tail->size == sizeof(TrafficTail) &&
           tail->headChecksum == Crc32(head, sizeof(*head)) &&
           tail->tailChecksum == Crc32(tail, offsetof(TrafficTail, tailChecksum));
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// `bytes` of TCP payload from nsB to nsA's address, as fast as the pair carries them.
// Returns the bytes the receiver got.
uint64_t PushTcp(const NetnsPair& p, uint64_t bytes) {
    int fds[2];
    if (pipe(fds) != 0) return 0;
    int result[2];
    if (pipe(result) != 0) return 0;
    pid_t receiver = fork();
    if (receiver == 0) {
        close(fds[0]);
        close(result[0]);
        if (NetnsEnter(p.nsA) < 0) _exit(10);
        int s = socket(AF_INET, SOCK_STREAM, 0);
        struct sockaddr_in a;
        memset(&a, 0, sizeof(a));
        a.sin_family = AF_INET;
        inet_pton(AF_INET, p.ipA.c_str(), &a.sin_addr);
        socklen_t len = sizeof(a);
        if (s < 0 || bind(s, (struct sockaddr*)&a, sizeof(a)) != 0 || listen(s, 1) != 0 ||
            getsockname(s, (struct sockaddr*)&a, &len) != 0)
            _exit(11);
        if (write(fds[1], &a.sin_port, sizeof(a.sin_port)) != (ssize_t)sizeof(a.sin_port)) _exit(12);
        int c = accept(s, nullptr, nullptr);
        if (c < 0) _exit(13);
        static char buf[1 << 20];
        uint64_t got = 0;
        for (;;) {
            ssize_t n = recv(c, buf, sizeof(buf), 0);
            if (n <= 0) break;
            got += (uint64_t)n;
        }
        close(c);
        if (write(result[1], &got, sizeof(got)) != (ssize_t)sizeof(got)) _exit(14);
        _exit(0);
    }
    close(fds[1]);
    close(result[1]);
    uint16_t port = 0;
    bool ok = read(fds[0], &port, sizeof(port)) == (ssize_t)sizeof(port);
    close(fds[0]);
    if (ok) {
        pid_t sender = fork();
        if (sender == 0) {
            if (NetnsEnter(p.nsB) < 0) _exit(20);
            int s = socket(AF_INET, SOCK_STREAM, 0);
            struct sockaddr_in to;
            memset(&to, 0, sizeof(to));
            to.sin_family = AF_INET;
            to.sin_port = port;
            inet_pton(AF_INET, p.ipA.c_str(), &to.sin_addr);
            if (s < 0 || connect(s, (struct sockaddr*)&to, sizeof(to)) != 0) _exit(21);
            static char buf[1 << 20];
            memset(buf, 'k', sizeof(buf));
            for (uint64_t left = bytes; left > 0;) {
                size_t n = left < sizeof(buf) ? (size_t)left : sizeof(buf);
                ssize_t put = send(s, buf, n, 0);
                if (put <= 0) _exit(22);
                left -= (uint64_t)put;
            }
            close(s);
            _exit(0);
        }
        int status = 0;
        waitpid(sender, &status, 0);
        ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    if (!ok) kill(receiver, SIGKILL);
    uint64_t got = 0;
    if (ok && read(result[0], &got, sizeof(got)) != (ssize_t)sizeof(got)) got = 0;
    close(result[0]);
    waitpid(receiver, nullptr, 0);
    return got;
}

class LinuxCounting : public LinuxMonitorFixture {
public:
    void SetUp() override {
        LinuxMonitorFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // A later start of an installation whose options watch the veth end.
        ASSERT_EQ(0, close(open((install + "/kelvomon.started").c_str(), O_WRONLY | O_CREAT, 0644)));
        OptionsRecord o;
        memset(&o, 0, sizeof(o));
        for (size_t i = 0; i < pair.devA.size(); ++i) o.connectionNames[0][i] = (WCHAR)pair.devA[i];
        o.billingDay = 1;
        ASSERT_TRUE(WriteOptionsLocked(options, o));
    }
    bool Ip(const std::string& args) { return RunQuiet("ip -n " + pair.nsA + " " + args); }
    bool WaitState(DWORD state) {
        return WaitFor(20, [&] {
            TrafficRecord h;
            TrafficTail t;
            return ReadWhole(traffic, &h, &t) && h.connectionState[0] == state;
        });
    }
    // Until the monitor wrote the file again (each poll does while connected).
    bool WaitWritten() {
        struct stat before, now;
        memset(&before, 0, sizeof(before));
        stat(traffic.c_str(), &before);
        return WaitFor(20, [&] {
            return stat(traffic.c_str(), &now) == 0 &&
                   (now.st_mtim.tv_sec != before.st_mtim.tv_sec || now.st_mtim.tv_nsec != before.st_mtim.tv_nsec);
        });
    }
    // After the next poll: the lifetime and the period hold `bytes` exactly, and the
    // head their low 32 bits.
    void ExpectCounted(uint64_t bytes) {
        ASSERT_TRUE(WaitWritten());
        TrafficRecord h;
        TrafficTail t;
        ASSERT_TRUE(WaitFor(5, [&] { return ReadWhole(traffic, &h, &t); }));
        EXPECT_EQ(bytes, t.lifetimeBytes);
        EXPECT_EQ(bytes, TrafficMonthTotal(&t));
        EXPECT_EQ((DWORD)bytes, h.lifetimeBytes);
        DWORD headMonth = 0;
        for (int d = 0; d < DAILY_COUNTERS; ++d) headMonth += h.dailyBytes[d];
        EXPECT_EQ((DWORD)bytes, headMonth);
    }
    // The exact lifetime count, once it reached `least` (or the wait ran out).
    uint64_t LifetimeOnceAtLeast(uint64_t least) {
        TrafficRecord h;
        TrafficTail t;
        uint64_t seen = 0;
        WaitFor(20, [&] {
            if (!ReadWhole(traffic, &h, &t)) return false;
            seen = t.lifetimeBytes;
            return seen >= least;
        });
        return seen;
    }
};

struct LinuxCase {
    const char* what;
    // Does the case; afterwards the interface is up again with its address.
    std::function<void(LinuxCounting&)> run;
    // The case makes a new interface: all its kernel counters count.
    bool newInterface = false;
};

TEST_F(LinuxCounting, EachCaseCountsTheKernelsGrowth) {
    // History before the monitor watches: not counted.
    ASSERT_TRUE(NetnsUdpExchange(pair, 40, 1000));
    uint64_t kernel = KernelTotal();
    ASSERT_GT(kernel, 40000u);
    StartMonitor();
    ASSERT_TRUE(WaitState(CS_CONNECTED)) << "the monitor never saw " << pair.devA;
    uint64_t expected = 0;
    EXPECT_EQ(0u, LifetimeOnceAtLeast(0)) << "counted from the moment it was first watched";

    const LinuxCase cases[] = {
        {"stopped by SIGTERM and started again, no traffic meanwhile",
         [](LinuxCounting& t) {
             t.StopMonitor(SIGTERM);
             t.StartMonitor();
             EXPECT_TRUE(t.WaitWritten());
         }},
        {"killed, traffic meanwhile",
         [](LinuxCounting& t) {
             t.StopMonitor(SIGKILL);
             EXPECT_TRUE(NetnsUdpExchange(t.pair, 30, 1400));
             t.StartMonitor();
             EXPECT_TRUE(t.WaitWritten());
         }},
        // Traffic right after a poll and the link down before the next one: the
        // interface's counters keep it, so it counts.
        {"link down and up",
         [](LinuxCounting& t) {
             EXPECT_TRUE(t.WaitWritten());
             EXPECT_TRUE(NetnsUdpExchange(t.pair, 30, 1400));
             EXPECT_TRUE(t.Ip("link set " + t.pair.devA + " down"));
             EXPECT_TRUE(t.WaitState(CS_NOT_CONNECTED));
             EXPECT_TRUE(t.Ip("link set " + t.pair.devA + " up"));
             EXPECT_TRUE(t.WaitState(CS_CONNECTED));
         }},
        {"address removed and added",
         [](LinuxCounting& t) {
             EXPECT_TRUE(t.WaitWritten());
             EXPECT_TRUE(NetnsUdpExchange(t.pair, 30, 1400));
             EXPECT_TRUE(t.Ip("addr del " + t.pair.ipA + "/24 dev " + t.pair.devA));
             EXPECT_TRUE(t.WaitState(CS_NOT_CONNECTED));
             EXPECT_TRUE(t.Ip("addr add " + t.pair.ipA + "/24 dev " + t.pair.devA));
             EXPECT_TRUE(t.WaitState(CS_CONNECTED));
         }},
        {"interface deleted and created again",
         [](LinuxCounting& t) {
             const NetnsPair& p = t.pair;
             EXPECT_TRUE(t.Ip("link del " + p.devA)); // its peer goes with it
             EXPECT_TRUE(t.WaitState(CS_NOT_CONNECTED));
             EXPECT_TRUE(t.Ip("link add " + p.devA + " address 02:00:00:00:77:0a type veth peer name " + p.devB +
                              " address 02:00:00:00:77:0b netns " + p.nsB));
             EXPECT_TRUE(t.Ip("addr add " + p.ipA + "/24 dev " + p.devA));
             EXPECT_TRUE(RunQuiet("ip -n " + p.nsB + " addr add " + p.ipB + "/24 dev " + p.devB));
             EXPECT_TRUE(RunQuiet("ip -n " + p.nsB + " neigh replace " + p.ipA + " lladdr 02:00:00:00:77:0a dev " +
                                  p.devB + " nud permanent"));
             EXPECT_TRUE(t.Ip("link set " + p.devA + " up"));
             EXPECT_TRUE(RunQuiet("ip -n " + p.nsB + " link set " + p.devB + " up"));
             // Traffic on the new interface before the monitor saw it: it counts.
             EXPECT_TRUE(NetnsUdpExchange(p, 20, 900));
         },
         true},
    };
    for (const LinuxCase& c : cases) {
        SCOPED_TRACE(c.what);
        c.run(*this);
        uint64_t now = KernelTotal();
        expected += c.newInterface ? now : now - kernel;
        // Traffic after the case, counted by the poll that also shows the case whole.
        ASSERT_TRUE(NetnsUdpExchange(pair, 10, 500));
        uint64_t after = KernelTotal();
        expected += after - now;
        kernel = after;
        EXPECT_EQ(expected, LifetimeOnceAtLeast(expected)) << "kernel now " << kernel;
    }

    // A poll more adds nothing.
    ASSERT_TRUE(WaitWritten());
    ExpectCounted(expected);
    EXPECT_EQ(kernel, KernelTotal());
}

// More than 2^32 bytes through the pair, as fast as it goes (a few seconds), counted
// to the byte against the kernel's 64-bit counters.
TEST_F(LinuxCounting, MoreThanFourGiBCountExactly) {
    StartMonitor();
    ASSERT_TRUE(WaitState(CS_CONNECTED)) << "the monitor never saw " << pair.devA;
    uint64_t before = KernelTotal();
    const uint64_t payload = (1ull << 32) + (1ull << 28);
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(payload, PushTcp(pair, payload));
    double took = Seconds(start);
    uint64_t grown = KernelTotal() - before;
    ASSERT_GT(grown, payload) << "the kernel counted less than the payload";
    printf("pushed %llu bytes in %.2f s; the interface counted %llu\n", (unsigned long long)payload, took,
           (unsigned long long)grown);

    EXPECT_EQ(grown, LifetimeOnceAtLeast(grown));
    ExpectCounted(grown);
}

} // namespace
