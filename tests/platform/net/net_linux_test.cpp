// The real machine's network services: interfaces as phonebook entries and
// connections, the kernel's address table and counters (in a pair of network
// namespaces made here, with traffic sent between them), the kept answers, and
// failures of the kernel injected through the backend's seam.
#include "platform/net/net_internal.h"
#include "netns_util.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

class NetLinux : public ::testing::Test {
protected:
    void SetUp() override {
        NetUseBackend(&NET_LINUX_BACKEND);
        NetLinuxFlushCache();
    }
    void TearDown() override {
        for (const char* name : {"socket", "sendto", "recvmsg", "close", "clock_gettime"})
            NetLinuxSetSyscall(name, nullptr);
        NetLinuxFlushCache();
        NetUseBackend(nullptr);
    }
};

std::vector<std::string> EntryNames(DWORD* err) {
    DWORD cb = sizeof(RASENTRYNAME), count = 0;
    std::vector<RASENTRYNAME> buf(1);
    buf[0].dwSize = sizeof(RASENTRYNAME);
    *err = RasEnumEntries(nullptr, nullptr, buf.data(), &cb, &count);
    if (*err == ERROR_BUFFER_TOO_SMALL) {
        buf.assign(cb / sizeof(RASENTRYNAME), RASENTRYNAME{});
        buf[0].dwSize = sizeof(RASENTRYNAME);
        *err = RasEnumEntries(nullptr, nullptr, buf.data(), &cb, &count);
    }
    std::vector<std::string> names;
    if (*err == 0)
        for (DWORD i = 0; i < count; ++i) {
            std::string n;
            for (const WCHAR* p = buf[i].szEntryName; *p; ++p) n += (char)*p;
            names.push_back(n);
        }
    return names;
}

std::vector<RASCONN> Connections(DWORD* err) {
    DWORD cb = sizeof(RASCONN), count = 0;
    std::vector<RASCONN> buf(1);
    buf[0].dwSize = sizeof(RASCONN);
    *err = RasEnumConnections(buf.data(), &cb, &count);
    if (*err == ERROR_BUFFER_TOO_SMALL) {
        buf.assign(cb / sizeof(RASCONN), RASCONN{});
        buf[0].dwSize = sizeof(RASCONN);
        *err = RasEnumConnections(buf.data(), &cb, &count);
    }
    buf.resize(*err == 0 ? count : 0);
    return buf;
}

DWORD AddressTable(std::vector<MIB_IPADDRROW>* rows) {
    ULONG size = 28;
    std::vector<char> buf(size);
    DWORD err = GetIpAddrTable((PMIB_IPADDRTABLE)buf.data(), &size, FALSE);
    if (err == ERROR_INSUFFICIENT_BUFFER) {
        buf.resize(size);
        err = GetIpAddrTable((PMIB_IPADDRTABLE)buf.data(), &size, FALSE);
    }
    rows->clear();
    if (err == 0) {
        const MIB_IPADDRTABLE* t = (const MIB_IPADDRTABLE*)buf.data();
        rows->assign(t->table, t->table + t->dwNumEntries);
    }
    return err;
}

std::string Text(const WCHAR* w) {
    std::string s;
    for (; *w; ++w) s += (char)*w;
    return s;
}

// ---- In the test's own namespace (no root needed) ------------------------------
TEST_F(NetLinux, PhonebookIsEveryInterfaceButLoopback) {
    DWORD err = 1;
    std::vector<std::string> names = EntryNames(&err);
    ASSERT_EQ(0u, err);
    EXPECT_EQ(NonLoopbackInterfaces(), names);
    for (const std::string& n : names) EXPECT_NE("lo", n);
}

int64_t fakeNowMs = 1000000;
int FakeClock(clockid_t, struct timespec* ts) {
    ts->tv_sec = fakeNowMs / 1000;
    ts->tv_nsec = (fakeNowMs % 1000) * 1000000;
    return 0;
}
int sendCalls = 0;
ssize_t CountingSendto(int fd, const void* b, size_t n, int f, const struct sockaddr* to, socklen_t tl) {
    ++sendCalls;
    return sendto(fd, b, n, f, to, tl);
}

// The lookups of one poll: ten connection lists, and for one of them the table
// and the interface.
void OnePoll() {
    DWORD e = 0;
    for (int i = 0; i < 10; ++i) {
        Connections(&e);
        ASSERT_EQ(0u, e);
    }
    std::vector<MIB_IPADDRROW> rows;
    ASSERT_EQ(0u, AddressTable(&rows));
    MIB_IFROW row = {};
    row.dwIndex = 1;
    GetIfEntry(&row);
}

TEST_F(NetLinux, AnswersAreKeptBrieflyThenAskedAgain) {
    ASSERT_TRUE(NetLinuxSetSyscall("clock_gettime", (void*)&FakeClock));
    ASSERT_TRUE(NetLinuxSetSyscall("sendto", (void*)&CountingSendto));
    sendCalls = 0;
    OnePoll();
    // One dump of the addresses, and one question per interface that holds one
    // (and for the loopback, which GetIfEntry asked about): never one per lookup.
    int firstPoll = sendCalls;
    EXPECT_GE(firstPoll, 2);
    EXPECT_LE(firstPoll, 2 + (int)NonLoopbackInterfaces().size());
    uint64_t before = netLinuxSyscallCount;
    fakeNowMs += NET_LINUX_CACHE_MS - 1;
    OnePoll();
    EXPECT_EQ(before, netLinuxSyscallCount); // all from the kept answers
    fakeNowMs += 1;
    std::vector<MIB_IPADDRROW> rows;
    ASSERT_EQ(0u, AddressTable(&rows));
    EXPECT_EQ(firstPoll + 1, sendCalls); // asked again, on the socket kept open
    fakeNowMs -= 1000;                   // a clock that went back keeps nothing
    ASSERT_EQ(0u, AddressTable(&rows));
    EXPECT_EQ(firstPoll + 2, sendCalls);
}

int failErrno = EIO;
int FailingSocket(int, int, int) {
    errno = failErrno;
    return -1;
}
ssize_t FailingSendto(int, const void*, size_t, int, const struct sockaddr*, socklen_t) {
    errno = failErrno;
    return -1;
}
ssize_t FailingRecvmsg(int, struct msghdr*, int) {
    errno = failErrno;
    return -1;
}
// An answer cut short: the backend must not take half a table.
ssize_t TruncatingRecvmsg(int fd, struct msghdr* msg, int flags) {
    ssize_t n = recvmsg(fd, msg, flags);
    msg->msg_flags |= MSG_TRUNC;
    return n;
}
int socketCalls = 0;
int CountingSocket(int a, int b, int c) {
    ++socketCalls;
    return socket(a, b, c);
}

TEST_F(NetLinux, KernelFailuresAreServiceErrorsAndMendOnTheNextCall) {
    const struct {
        const char* syscall;
        void* replacement;
    } cases[] = {
        {"socket", (void*)&FailingSocket},
        {"sendto", (void*)&FailingSendto},
        {"recvmsg", (void*)&FailingRecvmsg},
        {"recvmsg", (void*)&TruncatingRecvmsg},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.syscall);
        NetLinuxFlushCache();
        ASSERT_TRUE(NetLinuxSetSyscall(c.syscall, c.replacement));
        std::vector<MIB_IPADDRROW> rows;
        DWORD err = 0;
        EXPECT_EQ((DWORD)ERROR_GEN_FAILURE, AddressTable(&rows));
        Connections(&err);
        EXPECT_EQ((DWORD)ERROR_GEN_FAILURE, err);
        EntryNames(&err);
        EXPECT_EQ((DWORD)ERROR_GEN_FAILURE, err);
        MIB_IFROW row = {};
        row.dwIndex = 1;
        EXPECT_EQ((DWORD)ERROR_GEN_FAILURE, GetIfEntry(&row));
        RASPPPIP ip = {};
        ip.dwSize = sizeof(ip);
        DWORD cb = sizeof(ip);
        EXPECT_EQ((DWORD)ERROR_GEN_FAILURE, RasGetProjectionInfo(1, RASP_PppIp, &ip, &cb));

        // Back to the real call: a new socket if the old one was dropped, and answers.
        socketCalls = 0;
        ASSERT_TRUE(NetLinuxSetSyscall(c.syscall, nullptr));
        ASSERT_TRUE(NetLinuxSetSyscall("socket", (void*)&CountingSocket));
        EXPECT_EQ(0u, AddressTable(&rows));
        EXPECT_EQ(1, socketCalls);
        ASSERT_TRUE(NetLinuxSetSyscall("socket", nullptr));
    }
    EXPECT_FALSE(NetLinuxSetSyscall("ioctl", (void*)&FailingSocket));
}

// ---- In namespaces of the test's own (root) --------------------------------------
class NetLinuxNamespace : public NetLinux {
protected:
    void SetUp() override {
        std::string why = NetnsUnavailableReason();
        if (!why.empty()) GTEST_SKIP() << why;
        NetLinux::SetUp();
        ASSERT_TRUE(NetnsCreatePair(&pair, false)) << "could not make the namespaces";
        previous = NetnsEnter(pair.nsA);
        ASSERT_GE(previous, 0);
        NetLinuxFlushCache(); // the socket belongs to the namespace it was made in
    }
    void TearDown() override {
        NetLinux::TearDown();
        NetnsLeave(previous);
        NetnsDestroyPair(&pair);
    }
    void Refresh() { NetLinuxFlushCache(); }
    NetnsPair pair;
    int previous = -1;
};

TEST_F(NetLinuxNamespace, InterfaceIsAConnectionWhileUpWithAnAddress) {
    DWORD err = 1;
    EXPECT_EQ(std::vector<std::string>{pair.devA}, EntryNames(&err));
    EXPECT_EQ(0u, err);
    // Down, with an address: an entry, not a connection.
    EXPECT_TRUE(Connections(&err).empty());
    EXPECT_EQ(0u, err);

    ASSERT_TRUE(RunQuiet("ip -n " + pair.nsA + " link set " + pair.devA + " up"));
    Refresh();
    std::vector<RASCONN> c = Connections(&err);
    ASSERT_EQ(1u, c.size());
    EXPECT_EQ(pair.devA, Text(c[0].szEntryName));
    unsigned index = InterfaceIndex(pair.devA);
    EXPECT_EQ(index, c[0].hrasconn);
    RASPPPIP ip = {};
    ip.dwSize = sizeof(ip);
    DWORD cb = sizeof(ip);
    ASSERT_EQ(0u, RasGetProjectionInfo(c[0].hrasconn, RASP_PppIp, &ip, &cb));
    EXPECT_EQ(pair.ipA, Text(ip.szIpAddress));

    std::vector<MIB_IPADDRROW> rows;
    ASSERT_EQ(0u, AddressTable(&rows));
    ASSERT_EQ(1u, rows.size()); // the namespace's loopback is down and has no address yet
    EXPECT_EQ(inet_addr(pair.ipA.c_str()), rows[0].dwAddr);
    EXPECT_EQ(index, rows[0].dwIndex);
    EXPECT_EQ(inet_addr("255.255.255.0"), rows[0].dwMask);

    MIB_IFROW row = {};
    row.dwIndex = index;
    ASSERT_EQ(0u, GetIfEntry(&row));
    EXPECT_EQ(pair.devA, Text(row.wszName));
    EXPECT_EQ((DWORD)MIB_IF_TYPE_ETHERNET, row.dwType);
    EXPECT_EQ(6u, row.dwPhysAddrLen);
    EXPECT_EQ(0x0a, row.bPhysAddr[5]);
    row.dwIndex = 9999;
    EXPECT_EQ((DWORD)ERROR_NOT_FOUND, GetIfEntry(&row));

    // The loopback is never a connection, not even up with an address of its own.
    ASSERT_TRUE(RunQuiet("ip -n " + pair.nsA + " link set lo up"));
    ASSERT_TRUE(RunQuiet("ip -n " + pair.nsA + " addr add 10.99.0.1/32 dev lo"));
    Refresh();
    c = Connections(&err);
    ASSERT_EQ(1u, c.size());
    EXPECT_EQ(pair.devA, Text(c[0].szEntryName));
    EXPECT_EQ(std::vector<std::string>{pair.devA}, EntryNames(&err));
    ASSERT_TRUE(RunQuiet("ip -n " + pair.nsA + " addr flush dev lo"));

    // Up without an address: no connection, and the old handle is gone.
    ASSERT_TRUE(RunQuiet("ip -n " + pair.nsA + " addr flush dev " + pair.devA));
    Refresh();
    EXPECT_TRUE(Connections(&err).empty());
    EXPECT_EQ((DWORD)ERROR_INVALID_HANDLE, RasGetProjectionInfo(index, RASP_PppIp, &ip, &cb));
    ASSERT_EQ(0u, AddressTable(&rows));
    EXPECT_TRUE(rows.empty());
}

TEST_F(NetLinuxNamespace, CountersAreTheKernelsAfterKnownTraffic) {
    ASSERT_TRUE(RunQuiet("ip -n " + pair.nsA + " link set " + pair.devA + " up"));
    ASSERT_TRUE(RunQuiet("ip -n " + pair.nsB + " link set " + pair.devB + " up"));
    unsigned index = InterfaceIndex(pair.devA);
    Refresh();
    MIB_IFROW before = {};
    before.dwIndex = index;
    ASSERT_EQ(0u, GetIfEntry(&before));

    const int count = 40, payload = 1000;
    ASSERT_TRUE(NetnsUdpExchange(pair, count, payload));
    Refresh();
    MIB_IFROW after = {};
    after.dwIndex = index;
    ASSERT_EQ(0u, GetIfEntry(&after));
    uint64_t kernelRx = 0, kernelTx = 0;
    ASSERT_TRUE(NetnsKernelBytes(pair.nsA, pair.devA, &kernelRx, &kernelTx));
    EXPECT_EQ((DWORD)kernelRx, after.dwInOctets);
    EXPECT_EQ((DWORD)kernelTx, after.dwOutOctets);
    // Nothing but the test's datagrams crossed the link (no IPv6, no ARP).
    EXPECT_EQ(count * UdpFrameBytes(payload), (uint64_t)(DWORD)(after.dwInOctets - before.dwInOctets));
    EXPECT_EQ(0u, after.dwOutOctets - before.dwOutOctets);
    EXPECT_EQ((DWORD)count, after.dwInUcastPkts - before.dwInUcastPkts);
}

} // namespace

// More addressed interfaces than single reads are kept: the list comes from one
// read of them all, and still holds exactly those up with an address, in index order.
TEST_F(NetLinuxNamespace, ManyAddressedInterfacesAreListedFromOneRead) {
    ASSERT_TRUE(RunQuiet("ip -n " + pair.nsA + " link set " + pair.devA + " up"));
    std::vector<std::string> up = {pair.devA};
    for (int i = 0; i < 11; ++i) {
        std::string dev = "kvm" + std::to_string(i);
        ASSERT_TRUE(RunQuiet("ip -n " + pair.nsA + " link add " + dev + " type veth peer name kvn" + std::to_string(i) +
                             " netns " + pair.nsB));
        ASSERT_TRUE(RunQuiet("ip -n " + pair.nsA + " addr add 10.98.0." + std::to_string(i + 1) + "/32 dev " + dev));
        if (i == 4) continue; // down, with an address: not a connection
        ASSERT_TRUE(RunQuiet("ip -n " + pair.nsA + " link set " + dev + " up"));
        up.push_back(dev);
    }
    Refresh();
    DWORD err = 1;
    std::vector<RASCONN> c = Connections(&err);
    EXPECT_EQ(0u, err);
    std::vector<std::string> names;
    unsigned last = 0;
    for (const RASCONN& r : c) {
        names.push_back(Text(r.szEntryName));
        EXPECT_EQ(InterfaceIndex(Text(r.szEntryName)), r.hrasconn);
        EXPECT_GT((unsigned)r.hrasconn, last);
        last = (unsigned)r.hrasconn;
    }
    EXPECT_EQ(up, names);
}

// Without starting afresh, the list follows the kernel: an interface that comes up,
// one made and one removed, a rename, a stay in a bridge, once the kept answers are old.
TEST_F(NetLinuxNamespace, ConnectionsFollowLinkChangesAsTheyHappen) {
    auto names = [] {
        usleep((NET_LINUX_CACHE_MS + 5) * 1000);
        DWORD err = 1;
        std::vector<std::string> out;
        for (const RASCONN& r : Connections(&err)) out.push_back(Text(r.szEntryName));
        EXPECT_EQ(0u, err);
        return out;
    };
    EXPECT_TRUE(names().empty()); // down, with an address
    ASSERT_TRUE(RunQuiet("ip -n " + pair.nsA + " link set " + pair.devA + " up"));
    EXPECT_EQ(std::vector<std::string>{pair.devA}, names());
    ASSERT_TRUE(RunQuiet("ip -n " + pair.nsA + " link add kvw0 type veth peer name kvw1 netns " + pair.nsB));
    ASSERT_TRUE(RunQuiet("ip -n " + pair.nsA + " addr add 10.97.0.1/32 dev kvw0"));
    ASSERT_TRUE(RunQuiet("ip -n " + pair.nsA + " link set kvw0 up"));
    EXPECT_EQ((std::vector<std::string>{pair.devA, "kvw0"}), names());
    ASSERT_TRUE(RunQuiet("ip -n " + pair.nsA + " link set kvw0 down"));
    ASSERT_TRUE(RunQuiet("ip -n " + pair.nsA + " link set kvw0 name kvw2"));
    ASSERT_TRUE(RunQuiet("ip -n " + pair.nsA + " link set kvw2 up"));
    EXPECT_EQ((std::vector<std::string>{pair.devA, "kvw2"}), names());
    // Into a bridge and out again: the bridge's notice about its port is not the interface's.
    ASSERT_TRUE(RunQuiet("ip -n " + pair.nsA + " link add kvbr type bridge"));
    ASSERT_TRUE(RunQuiet("ip -n " + pair.nsA + " link set kvw2 master kvbr"));
    ASSERT_TRUE(RunQuiet("ip -n " + pair.nsA + " link set kvw2 nomaster"));
    EXPECT_EQ((std::vector<std::string>{pair.devA, "kvw2"}), names());
    ASSERT_TRUE(RunQuiet("ip -n " + pair.nsA + " link del kvbr"));
    ASSERT_TRUE(RunQuiet("ip -n " + pair.nsA + " link del kvw2"));
    EXPECT_EQ(std::vector<std::string>{pair.devA}, names());
    ASSERT_TRUE(RunQuiet("ip -n " + pair.nsA + " link set " + pair.devA + " down"));
    EXPECT_TRUE(names().empty());
}

// Notifications lost (the queue ran over) make the list be read again.
int overflows = 0;
ssize_t OverflowingRecvmsg(int fd, struct msghdr* msg, int flags) {
    if ((flags & MSG_DONTWAIT) && overflows > 0) {
        --overflows;
        errno = ENOBUFS;
        return -1;
    }
    return recvmsg(fd, msg, flags);
}

TEST_F(NetLinuxNamespace, LostLinkNotificationsReadTheListAgain) {
    DWORD err = 1;
    EXPECT_TRUE(Connections(&err).empty());
    ASSERT_TRUE(NetLinuxSetSyscall("recvmsg", (void*)&OverflowingRecvmsg));
    overflows = 1;
    ASSERT_TRUE(RunQuiet("ip -n " + pair.nsA + " link set " + pair.devA + " up"));
    usleep((NET_LINUX_CACHE_MS + 5) * 1000);
    std::vector<RASCONN> c = Connections(&err);
    EXPECT_EQ(0u, err);
    EXPECT_EQ(0, overflows);
    ASSERT_EQ(1u, c.size());
    EXPECT_EQ(pair.devA, Text(c[0].szEntryName));
}
