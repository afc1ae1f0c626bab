// The monitor on the real machine, end to end: kelvomon runs inside a network
// namespace made here, watching one end of a veth pair; the test sends a known
// amount of traffic across the pair and checks that the traffic file counts exactly
// what the kernel's counters of that interface grew by, today and in the lifetime.
#include "linux_monitor_fixture.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

bool ReadRecord(const std::string& path, TrafficRecord* r) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    bool ok = fread(r, sizeof(*r), 1, f) == 1;
    fclose(f);
    return ok;
}

typedef LinuxMonitorFixture LinuxMonitor;

TEST_F(LinuxMonitor, CountsExactlyTheKernelsGrowthOfTheWatchedInterface) {
    StartMonitor();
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
    ASSERT_TRUE(WaitFor(20,
                        [&] {
                            return ReadRecord(traffic, &r) && r.connectionState[0] == CS_CONNECTED &&
                                   r.lifetimeBytes == (DWORD)before;
                        }))
        << "state " << r.connectionState[0] << " lifetime " << r.lifetimeBytes << " kernel " << before;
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

} // namespace
