// The simulated device's network services, driven by devicectl and read through
// the platform calls: the buffer protocol (sizes needed, retry), the phonebook and
// connections, the address table and counters, injected faults, counters that grow
// with a scaled device clock, and one state shared by several processes.
#include "platform/net/net_internal.h"
#include "platform/core/core_internal.h"

#include <gtest/gtest.h>

#include "temp_dirs.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// One device per test process: the platform reads SIM_DEVICE once. Each test
// starts from an empty network state.
const std::string& DeviceDir() {
    // The first call makes the path and sets SIM_DEVICE; later calls return the same path. It must
    // therefore run before the platform's first look at the variable.
    static std::string dir;
    if (dir.empty()) {
        std::string top = testtmp::NewFolderRemovedAtExit("kelvo-netsim");
        // Without a folder the path would become "/device" at the root of the file system, so the
        // process stops here.
        if (top.empty()) abort();
        dir = top + "/device";
        setenv("SIM_DEVICE", dir.c_str(), 1);
    }
    return dir;
}

// The line goes through a shell, so quotes in `args` keep a name such as 'My ISP' one word. Error
// text is thrown away, because many tests provoke refusals on purpose. A command that did not exit
// normally gives -1.
int Devicectl(const std::string& args) {
    std::string line = std::string(KELVO_TEST_BIN_DIR) + "/devicectl " + args + " 2>/dev/null";
    int status = system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Dev() { return DeviceDir(); }

class NetSim : public ::testing::Test {
protected:
    // The device folder is made once for the suite. Building the command calls Dev(), which sets
    // SIM_DEVICE before the backend is asked for on the next line.
    static void SetUpTestSuite() {
        ASSERT_EQ(0, Devicectl("init " + Dev()));
        ASSERT_STREQ("sim", NetCurrentBackend()->name);
    }
    // All tests share one device, so the network state is emptied each time and the clock is put
    // back to real speed, which the rate test changes to 1000.
    void SetUp() override {
        ASSERT_EQ(0, NetSimInitDevice(Dev().c_str()));
        ASSERT_EQ(0, Devicectl("clock " + Dev() + " scale 1"));
    }
};

// Tries with room for one entry and, if that is too small, once more with the size the first call
// reported in `cb`. A caller that expects an error passes `err`; the list is then empty.
std::vector<std::u16string> Entries(DWORD* err = nullptr) {
    DWORD cb = sizeof(RASENTRYNAME), count = 0;
    std::vector<RASENTRYNAME> buf(1);
    buf[0].dwSize = sizeof(RASENTRYNAME);
    DWORD e = RasEnumEntries(nullptr, nullptr, buf.data(), &cb, &count);
    if (e == ERROR_BUFFER_TOO_SMALL) {
        buf.assign(cb / sizeof(RASENTRYNAME) + 1, RASENTRYNAME{});
        // The new buffer is zeroed, so the size field of the first element has to be set again
        // before the retry.
        buf[0].dwSize = sizeof(RASENTRYNAME);
        e = RasEnumEntries(nullptr, nullptr, buf.data(), &cb, &count);
    }
    if (err) *err = e;
    std::vector<std::u16string> names;
    if (e == 0)
        for (DWORD i = 0; i < count; ++i) names.push_back(buf[i].szEntryName);
    return names;
}

// Same two steps as for the entries, but a final error is recorded as a test failure here and the
// caller gets an empty list.
std::vector<RASCONN> Connections() {
    DWORD cb = sizeof(RASCONN), count = 0;
    std::vector<RASCONN> buf(1);
    buf[0].dwSize = sizeof(RASCONN);
    DWORD e = RasEnumConnections(buf.data(), &cb, &count);
    if (e == ERROR_BUFFER_TOO_SMALL) {
        buf.assign(cb / sizeof(RASCONN), RASCONN{});
        buf[0].dwSize = sizeof(RASCONN);
        e = RasEnumConnections(buf.data(), &cb, &count);
    }
    EXPECT_EQ(0u, e);
    // The buffer starts with one element even when nothing is connected, so it is cut to the
    // number really filled.
    buf.resize(e == 0 ? count : 0);
    return buf;
}

// Gives an empty string when the call fails; the reason is in *err.
std::u16string ProjectedIp(HRASCONN h, DWORD* err) {
    RASPPPIP ip = {};
    ip.dwSize = sizeof(ip);
    DWORD cb = sizeof(ip);
    *err = RasGetProjectionInfo(h, RASP_PppIp, &ip, &cb);
    return *err == 0 ? std::u16string(ip.szIpAddress) : std::u16string();
}

std::vector<MIB_IPADDRROW> Addresses(BOOL order = FALSE) {
    ULONG size = 0;
    // Asking with no buffer must always fail for size, even with nothing dialled, since the
    // loopback row is listed in any case.
    EXPECT_EQ((DWORD)ERROR_INSUFFICIENT_BUFFER, GetIpAddrTable(nullptr, &size, order));
    std::vector<char> buf(size);
    EXPECT_EQ(0u, GetIpAddrTable((PMIB_IPADDRTABLE)buf.data(), &size, order));
    const MIB_IPADDRTABLE* t = (const MIB_IPADDRTABLE*)buf.data();
    // The rows are copied out because the table lies in a local byte buffer.
    return std::vector<MIB_IPADDRROW>(t->table, t->table + t->dwNumEntries);
}

// Returns 0 when no row has the address; the tests take 0 to mean that the interface is absent.
DWORD IfIndexOf(const char* ip) {
    for (const MIB_IPADDRROW& r : Addresses())
        if (r.dwAddr == inet_addr(ip)) return r.dwIndex;
    return 0;
}

TEST_F(NetSim, PhonebookKeepsOrderAndReportsTheSizeItNeeds) {
    DWORD err = 1;
    EXPECT_TRUE(Entries(&err).empty());
    EXPECT_EQ(0u, err);

    // Names differing only in case are separate entries, and the last one has 20 characters, the
    // longest allowed.
    ASSERT_EQ(0, Devicectl("phonebook " + Dev() + " add GPRS gprs 'My ISP' ABCDEFGHIJKLMNOPQRST"));
    RASENTRYNAME one = {};
    one.dwSize = sizeof(one);
    DWORD cb = sizeof(one), count = 0;
    // Room for one of four entries: the call fails but still reports the total count and the bytes
    // for all four.
    ASSERT_EQ((DWORD)ERROR_BUFFER_TOO_SMALL, RasEnumEntries(nullptr, nullptr, &one, &cb, &count));
    EXPECT_EQ(4 * sizeof(RASENTRYNAME), cb);
    EXPECT_EQ(4u, count);
    EXPECT_EQ((std::vector<std::u16string>{u"GPRS", u"gprs", u"My ISP", u"ABCDEFGHIJKLMNOPQRST"}), Entries());

    // Only the exact spelling goes, and the remaining entries keep their order.
    ASSERT_EQ(0, Devicectl("phonebook " + Dev() + " remove gprs"));
    EXPECT_EQ((std::vector<std::u16string>{u"GPRS", u"My ISP", u"ABCDEFGHIJKLMNOPQRST"}), Entries());
}

TEST_F(NetSim, DevicectlRejectsBadPhonebookChangesWhole) {
    ASSERT_EQ(0, Devicectl("phonebook " + Dev() + " add A"));
    // 21 characters, a duplicate, and a name that is not there: nothing changes.
    EXPECT_NE(0, Devicectl("phonebook " + Dev() + " add B ABCDEFGHIJKLMNOPQRSTU"));
    // B alone would be fine and comes first, so it would be left behind if names were added one at
    // a time before checking.
    EXPECT_NE(0, Devicectl("phonebook " + Dev() + " add B A"));
    EXPECT_NE(0, Devicectl("phonebook " + Dev() + " add B B"));
    // A exists but Z does not, so A has to survive as well.
    EXPECT_NE(0, Devicectl("phonebook " + Dev() + " remove A Z"));
    EXPECT_EQ((std::vector<std::u16string>{u"A"}), Entries());
}

TEST_F(NetSim, BufferProtocolOfTheEnumerations) {
    ASSERT_EQ(0, Devicectl("dial " + Dev() + " GPRS --ip 10.1.2.3"));
    ASSERT_EQ(0, Devicectl("dial " + Dev() + " WAP --ip 10.1.2.4"));
    RASCONN c[2] = {};
    DWORD cb = sizeof(RASCONN), count = 0;
    // Wrong size field, missing outputs.
    EXPECT_EQ((DWORD)ERROR_INVALID_SIZE, RasEnumConnections(c, &cb, &count));
    // Only the first element's size field is set; the call checks that one.
    c[0].dwSize = sizeof(RASCONN);
    EXPECT_EQ((DWORD)ERROR_INVALID_PARAMETER, RasEnumConnections(c, nullptr, &count));
    // Too small: the size needed and the count, then the retry fills both.
    ASSERT_EQ((DWORD)ERROR_BUFFER_TOO_SMALL, RasEnumConnections(c, &cb, &count));
    EXPECT_EQ(2 * sizeof(RASCONN), cb);
    EXPECT_EQ(2u, count);
    // `cb` now holds the two-element size written by the failed call, which is why the same
    // arguments succeed.
    ASSERT_EQ(0u, RasEnumConnections(c, &cb, &count));
    EXPECT_EQ(2u, count);
    EXPECT_EQ(std::u16string(u"GPRS"), c[0].szEntryName);
    EXPECT_EQ(std::u16string(u"WAP"), c[1].szEntryName);
    // The caller left the second element zeroed, so this size was filled in by the call.
    EXPECT_EQ(sizeof(RASCONN), c[1].dwSize);
    EXPECT_NE(0u, c[0].hrasconn);
    EXPECT_NE(c[0].hrasconn, c[1].hrasconn);

    RASPPPIP ip = {};
    ip.dwSize = sizeof(ip);
    // One byte short is already too small. The failed call raises `ipcb` to the full size, which
    // the later calls rely on.
    DWORD ipcb = sizeof(ip) - 1;
    EXPECT_EQ((DWORD)ERROR_BUFFER_TOO_SMALL, RasGetProjectionInfo(c[1].hrasconn, RASP_PppIp, &ip, &ipcb));
    EXPECT_EQ(sizeof(RASPPPIP), ipcb);
    // The structure's own size field is checked apart from the buffer size, which is correct by
    // now.
    ip.dwSize = 0;
    EXPECT_EQ((DWORD)ERROR_INVALID_SIZE, RasGetProjectionInfo(c[1].hrasconn, RASP_PppIp, &ip, &ipcb));
    ip.dwSize = sizeof(ip);
    ASSERT_EQ(0u, RasGetProjectionInfo(c[1].hrasconn, RASP_PppIp, &ip, &ipcb));
    EXPECT_EQ(std::u16string(u"10.1.2.4"), ip.szIpAddress);

    // The probe's first try: room for the count and one row; the loopback row and
    // two connections do not fit.
    alignas(4) char small[28] = {};
    // 28 bytes are 4 for the count and 24 for one row; three rows need 4 + 3 * 24 = 76.
    ULONG size = sizeof(small);
    ASSERT_EQ((DWORD)ERROR_INSUFFICIENT_BUFFER, GetIpAddrTable((PMIB_IPADDRTABLE)small, &size, FALSE));
    EXPECT_EQ(4 + 3 * sizeof(MIB_IPADDRROW), size);
}

TEST_F(NetSim, NoConnectionsIsSuccessWithNothingListed) {
    RASCONN c = {};
    c.dwSize = sizeof(c);
    // A start value of 7 shows that the call really writes the zero.
    DWORD cb = sizeof(c), count = 7;
    EXPECT_EQ(0u, RasEnumConnections(&c, &cb, &count));
    EXPECT_EQ(0u, count);
    EXPECT_EQ(0u, cb);
    count = 7;
    // `cb` is 0 after the previous call, and with nothing to list a null buffer is accepted.
    EXPECT_EQ(0u, RasEnumConnections(nullptr, &cb, &count)); // nothing to fit
    EXPECT_EQ(0u, count);
    std::vector<MIB_IPADDRROW> rows = Addresses();
    ASSERT_EQ(1u, rows.size()); // the loopback only
    EXPECT_EQ(inet_addr("127.0.0.1"), rows[0].dwAddr);
}

TEST_F(NetSim, ConnectionHasItsOwnInterfaceAndAddress) {
    ASSERT_EQ(0, Devicectl("dial " + Dev() + " GPRS --ip 10.9.8.7"));
    ASSERT_EQ(0, Devicectl("dial " + Dev() + " Other --ip 192.168.5.1"));
    std::vector<RASCONN> c = Connections();
    ASSERT_EQ(2u, c.size());
    DWORD err = 1;
    EXPECT_EQ(std::u16string(u"10.9.8.7"), ProjectedIp(c[0].hrasconn, &err));
    EXPECT_EQ(0u, err);

    DWORD a = IfIndexOf("10.9.8.7"), b = IfIndexOf("192.168.5.1"), lo = IfIndexOf("127.0.0.1");
    // IfIndexOf gives 0 for a missing address, so these checks come before the indexes are
    // compared with each other.
    EXPECT_NE(0u, a);
    EXPECT_NE(0u, b);
    EXPECT_NE(a, b);
    EXPECT_NE(a, lo);
    // Sorted by address as a number: 10.x before 127.x before 192.x.
    std::vector<MIB_IPADDRROW> sorted = Addresses(TRUE);
    ASSERT_EQ(3u, sorted.size());
    EXPECT_EQ(inet_addr("10.9.8.7"), sorted[0].dwAddr);
    EXPECT_EQ(inet_addr("127.0.0.1"), sorted[1].dwAddr);
    EXPECT_EQ(inet_addr("192.168.5.1"), sorted[2].dwAddr);

    MIB_IFROW row = {};
    row.dwIndex = a;
    ASSERT_EQ(0u, GetIfEntry(&row));
    EXPECT_EQ(0u, row.dwInOctets);
    EXPECT_EQ(0u, row.dwOutOctets);
    EXPECT_EQ((DWORD)MIB_IF_TYPE_PPP, row.dwType);
    row.dwIndex = 999;
    EXPECT_EQ((DWORD)ERROR_NOT_FOUND, GetIfEntry(&row));

    // Dialling a name twice, or an address another connection holds, is refused.
    EXPECT_NE(0, Devicectl("dial " + Dev() + " GPRS --ip 10.0.0.1"));
    EXPECT_NE(0, Devicectl("dial " + Dev() + " Third --ip 10.9.8.7"));
    // An address with three parts is malformed and refused too.
    EXPECT_NE(0, Devicectl("dial " + Dev() + " Third --ip 10.9.8"));
    // The refused dials left the two existing connections as they were.
    EXPECT_EQ(2u, Connections().size());
}

TEST_F(NetSim, HangupEndsTheHandleAndRedialStartsCountersAgain) {
    ASSERT_EQ(0, Devicectl("dial " + Dev() + " GPRS --ip 10.0.0.5"));
    // at() throws on an empty list, so a failed dial ends the test instead of reading past the
    // end.
    HRASCONN first = Connections().at(0).hrasconn;
    DWORD firstIf = IfIndexOf("10.0.0.5");
    ASSERT_EQ(0, Devicectl("traffic " + Dev() + " GPRS 5000"));
    ASSERT_EQ(0, Devicectl("hangup " + Dev() + " GPRS"));
    EXPECT_TRUE(Connections().empty());
    DWORD err = 0;
    // Only the error matters here: the handle was valid before the hangup and must not be
    // afterwards.
    ProjectedIp(first, &err);
    EXPECT_EQ((DWORD)ERROR_INVALID_HANDLE, err);
    MIB_IFROW row = {};
    row.dwIndex = firstIf;
    EXPECT_EQ((DWORD)ERROR_NOT_FOUND, GetIfEntry(&row));
    EXPECT_EQ(0u, IfIndexOf("10.0.0.5"));
    EXPECT_NE(0, Devicectl("hangup " + Dev() + " GPRS"));
    EXPECT_NE(0, Devicectl("traffic " + Dev() + " GPRS 1"));

    ASSERT_EQ(0, Devicectl("dial " + Dev() + " GPRS --ip 10.0.0.5"));
    // Name and address are the same as before, but handle and interface index are new, so values
    // kept from the first connection cannot reach the second.
    EXPECT_NE(first, Connections().at(0).hrasconn);
    row.dwIndex = IfIndexOf("10.0.0.5");
    EXPECT_NE(firstIf, row.dwIndex);
    ASSERT_EQ(0u, GetIfEntry(&row));
    EXPECT_EQ(0u, row.dwInOctets + row.dwOutOctets);
}

struct TrafficCase {
    const char* added; // BYTES arguments given in turn
    DWORD rx, tx;      // counters afterwards
};

TEST_F(NetSim, TrafficSplitsBetweenCountersAndWrapsAt32Bits) {
    const TrafficCase cases[] = {
        {"1001", 501, 500},
        {"1 1 1", 2, 1},
        {"0", 0, 0},
        // 2^33 + 10: each counter gets 2^32 + 5, which wraps to 5.
        {"8589934602", 5, 5},
        {"4294967295 4294967295", 0xffffffffu, 0xffffffffu},
        {"4294967295 4294967295 2", 0, 0},
    };
    for (const TrafficCase& tc : cases) {
        SCOPED_TRACE(tc.added);
        // Each case needs counters at zero, and dialling GPRS again in the old state would be
        // refused.
        ASSERT_EQ(0, NetSimInitDevice(Dev().c_str()));
        ASSERT_EQ(0, Devicectl("dial " + Dev() + " GPRS --ip 10.0.0.9"));
        std::string list = tc.added;
        size_t at = 0;
        // Runs one command per number. For "1 1 1" that is three commands; after the last word
        // `at` passes the end of the text and the loop stops.
        while (at < list.size()) {
            size_t end = list.find(' ', at);
            if (end == std::string::npos) end = list.size();
            ASSERT_EQ(0, Devicectl("traffic " + Dev() + " GPRS " + list.substr(at, end - at)));
            at = end + 1;
        }
        MIB_IFROW row = {};
        row.dwIndex = IfIndexOf("10.0.0.9");
        ASSERT_EQ(0u, GetIfEntry(&row));
        // The split is made on the running total, with the odd byte going to the receive side: 1 +
        // 1 + 1 gives 2 and 1, where splitting each byte alone would give 3 and 0. Twice
        // 4294967295 is 2^33 - 2, so both counters show 2^32 - 1; two more bytes take each to
        // 2^32, which wraps to 0.
        EXPECT_EQ(tc.rx, row.dwInOctets);
        EXPECT_EQ(tc.tx, row.dwOutOctets);
    }
    EXPECT_NE(0, Devicectl("traffic " + Dev() + " GPRS -5"));
    EXPECT_NE(0, Devicectl("traffic " + Dev() + " GPRS 12x"));
}

struct FaultCase {
    const char* service;
    DWORD error;
};

// Calls one service the way the probe would, with a buffer big enough for the
// state set up below; returns its answer.
DWORD CallService(const std::string& service, DWORD* sizeOut) {
    static char buf[4096];
    // The whole buffer is offered, so a too-small answer in the tests comes from an injected fault
    // and not from a real lack of room.
    DWORD cb = sizeof(buf), count = 0;
    *sizeOut = 0;
    if (service == "RasEnumConnections") {
        ((RASCONN*)buf)->dwSize = sizeof(RASCONN);
        DWORD e = RasEnumConnections((RASCONN*)buf, &cb, &count);
        *sizeOut = cb;
        return e;
    }
    if (service == "RasEnumEntries") {
        ((RASENTRYNAME*)buf)->dwSize = sizeof(RASENTRYNAME);
        DWORD e = RasEnumEntries(nullptr, nullptr, (RASENTRYNAME*)buf, &cb, &count);
        *sizeOut = cb;
        return e;
    }
    if (service == "RasGetProjectionInfo") {
        // Finding the handle is itself a RasEnumConnections call and would use up a fault set on
        // that service. At least one connection must be dialled.
        HRASCONN h = Connections().at(0).hrasconn;
        ((RASPPPIP*)buf)->dwSize = sizeof(RASPPPIP);
        return RasGetProjectionInfo(h, RASP_PppIp, buf, &cb);
    }
    if (service == "GetIpAddrTable") {
        ULONG size = sizeof(buf);
        DWORD e = GetIpAddrTable((PMIB_IPADDRTABLE)buf, &size, FALSE);
        *sizeOut = size;
        return e;
    }
    MIB_IFROW row = {};
    row.dwIndex = IfIndexOf("10.4.4.4");
    return GetIfEntry(&row);
}

TEST_F(NetSim, InjectedFaultAnswersTheNextCallsOnly) {
    const FaultCase cases[] = {
        {"RasEnumConnections", 633},
        {"RasGetProjectionInfo", 731},
        {"RasEnumEntries", 623},
        {"GetIpAddrTable", ERROR_GEN_FAILURE},
        {"GetIfEntry", ERROR_NOT_SUPPORTED},
        // Buffer-too-small answers can be injected too; the size is the one really needed.
        {"RasEnumConnections", ERROR_BUFFER_TOO_SMALL},
        {"GetIpAddrTable", ERROR_INSUFFICIENT_BUFFER},
    };
    for (const FaultCase& fc : cases) {
        SCOPED_TRACE(std::string(fc.service) + " " + std::to_string(fc.error));
        ASSERT_EQ(0, NetSimInitDevice(Dev().c_str()));
        ASSERT_EQ(0, Devicectl("phonebook " + Dev() + " add GPRS"));
        ASSERT_EQ(0, Devicectl("dial " + Dev() + " GPRS --ip 10.4.4.4"));
        ASSERT_EQ(0, Devicectl("fail " + Dev() + " " + fc.service + " " + std::to_string(fc.error) + " --times 2"));
        DWORD size = 0;
        // The fault was set for two calls: this one and the next but one check fail, the third
        // succeeds.
        EXPECT_EQ(fc.error, CallService(fc.service, &size));
        if (fc.error == ERROR_BUFFER_TOO_SMALL) {
            // The state holds one connection, so the size reported is that of one element, not of
            // the 4096-byte buffer offered.
            EXPECT_EQ(sizeof(RASCONN), size);
        }
        if (fc.error == ERROR_INSUFFICIENT_BUFFER) {
            // The loopback and the dialled connection make two rows: 4 + 2 * 24 = 52 bytes.
            EXPECT_EQ(4 + 2 * sizeof(MIB_IPADDRROW), size);
        }
        EXPECT_EQ(fc.error, CallService(fc.service, &size));
        EXPECT_EQ(0u, CallService(fc.service, &size));
        // Other services were never touched by it.
        for (const char* other : NET_SERVICE_NAMES) {
            if (std::string(other) != fc.service) {
                EXPECT_EQ(0u, CallService(other, &size)) << other;
            }
        }
    }
}

TEST_F(NetSim, FaultOptionsAndClearing) {
    ASSERT_EQ(0, Devicectl("dial " + Dev() + " GPRS --ip 10.4.4.4"));
    DWORD size = 0;
    ASSERT_EQ(0, Devicectl("fail " + Dev() + " getifentry 31")); // once, name case ignored
    EXPECT_EQ((DWORD)ERROR_GEN_FAILURE, CallService("GetIfEntry", &size));
    EXPECT_EQ(0u, CallService("GetIfEntry", &size));
    ASSERT_EQ(0, Devicectl("fail " + Dev() + " GetIfEntry 31 --times 5"));
    // Zero times clears the fault, including the five calls still pending from the line before.
    ASSERT_EQ(0, Devicectl("fail " + Dev() + " GetIfEntry 31 --times 0"));
    EXPECT_EQ(0u, CallService("GetIfEntry", &size));
    EXPECT_NE(0, Devicectl("fail " + Dev() + " NoSuchService 31"));
    // Error 0 would mean success, so it is refused as a fault.
    EXPECT_NE(0, Devicectl("fail " + Dev() + " GetIfEntry 0"));
}

TEST_F(NetSim, FaultCountIsSharedByProcesses) {
    ASSERT_EQ(0, Devicectl("dial " + Dev() + " GPRS --ip 10.4.4.4"));
    DWORD size = 0;
    // Made before the forks, so the children inherit a process that has already used the state,
    // and must still see the later change.
    ASSERT_EQ(0u, CallService("RasEnumConnections", &size)); // this process has the state open
    ASSERT_EQ(0, Devicectl("fail " + Dev() + " RasEnumConnections 633 --times 3"));
    // Two children take one call each; this process then gets the last one.
    for (int child = 0; child < 2; ++child) {
        pid_t pid = fork();
        if (pid == 0) {
            DWORD s = 0;
            // _exit skips the exit handlers a child inherits; among them is the removal of the
            // device folder, which the parent still needs.
            _exit(CallService("RasEnumConnections", &s) == 633 ? 0 : 1);
        }
        int status = 0;
        // Each child is waited for before the next starts, so the three faults are used up one at
        // a time.
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(633u, CallService("RasEnumConnections", &size));
    EXPECT_EQ(0u, CallService("RasEnumConnections", &size));
}

TEST_F(NetSim, ChangesFromManyProcessesAreNotLost) {
    ASSERT_EQ(0, Devicectl("dial " + Dev() + " GPRS --ip 10.4.4.4"));
    const int children = 4, rounds = 200;
    std::vector<pid_t> pids;
    for (int i = 0; i < children; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            int ok = 0;
            // Any nonzero answer leaves bits set in `ok`, so one failed change or read in 200
            // rounds makes the child exit with 1.
            for (int r = 0; r < rounds; ++r) {
                ok |= NetSimChange(
                    Dev().c_str(),
                    [](NetSimState* s, void*) {
                        // This reads, adds and writes back. If two processes did it at once one
                        // addition would be lost and the total below would fall short.
                        s->connections[0].addedBytes += 3;
                        return 0;
                    },
                    nullptr);
                // Readers in between must always see a whole state.
                DWORD sz = 0;
                ok |= (int)CallService("GetIfEntry", &sz);
            }
            _exit(ok == 0 ? 0 : 1);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    MIB_IFROW row = {};
    row.dwIndex = IfIndexOf("10.4.4.4");
    ASSERT_EQ(0u, GetIfEntry(&row));
    // 4 children * 200 rounds * 3 bytes = 2400. The sum of both counters is compared, so the split
    // between them does not matter.
    EXPECT_EQ((DWORD)(3 * children * rounds), row.dwInOctets + row.dwOutOctets);
}

// Writers fill the names of two connections with one letter in one change; readers
// in other processes must never see two letters, whatever the timing.
TEST_F(NetSim, ReadersNeverSeeAChangeHalfDone) {
    ASSERT_EQ(0, Devicectl("dial " + Dev() + " A --ip 10.4.4.4"));
    ASSERT_EQ(0, Devicectl("dial " + Dev() + " B --ip 10.4.4.5"));
    // Writes the same letter over the full length of both names in one call of NetSimChange, so a
    // reader that finds two letters has seen an unfinished change.
    auto fill = [](NetSimState* s, void* letter) {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < RAS_MaxEntryName; ++i) s->connections[c].name[i] = *(WCHAR*)letter;
        return 0;
    };
    std::vector<pid_t> pids;
    const int writers = 3, readers = 3;
    for (int w = 0; w < writers; ++w) {
        pid_t pid = fork();
        if (pid == 0) {
            for (int r = 0; r < 5000; ++r) {
                // The offset of 7 makes the writers start at a, h and o, so neighbouring changes
                // tend to carry different letters.
                WCHAR letter = (WCHAR)(u'a' + (w * 7 + r) % 26);
                if (NetSimChange(Dev().c_str(), fill, &letter) != 0) _exit(1);
            }
            _exit(0);
        }
        pids.push_back(pid);
    }
    for (int k = 0; k < readers; ++k) {
        pid_t pid = fork();
        if (pid == 0) {
            for (int r = 0; r < 30000; ++r) {
                RASCONN c[2] = {};
                c[0].dwSize = sizeof(RASCONN);
                DWORD cb = sizeof(c), count = 0;
                // The exit code tells the causes apart: 2 for a failed call or a wrong count, 3
                // for mixed letters. The parent prints the wait status.
                if (RasEnumConnections(c, &cb, &count) != 0 || count != 2) _exit(2);
                // Every unit of both names is compared with the first letter of the first name.
                // Until a writer has run the names are still "A" and "B", which rightly differ;
                // their second unit is 0, and the last condition lets that state pass.
                for (int i = 0; i < 2; ++i)
                    for (int u = 0; u < RAS_MaxEntryName; ++u)
                        if (c[i].szEntryName[u] != c[0].szEntryName[0] && c[0].szEntryName[1] != 0) _exit(3);
            }
            _exit(0);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
}

TEST_F(NetSim, RateFollowsTheScaledDeviceClock) {
    // 1000 device seconds pass per real second; 1000 bytes per device second.
    ASSERT_EQ(0, Devicectl("clock " + Dev() + " scale 1000"));
    // The growth starts at some moment during the dial, so the clock is read on both sides of it.
    // The query below is enclosed in the same way, which gives a lower and an upper bound without
    // knowing either moment.
    int64_t before = PlatDeviceTickMs();
    ASSERT_EQ(0, Devicectl("dial " + Dev() + " GPRS --ip 10.4.4.4 --rate 1000"));
    int64_t dialled = PlatDeviceTickMs();
    usleep(200 * 1000);
    DWORD index = IfIndexOf("10.4.4.4");
    MIB_IFROW row = {};
    row.dwIndex = index;
    int64_t asked = PlatDeviceTickMs();
    ASSERT_EQ(0u, GetIfEntry(&row));
    int64_t answered = PlatDeviceTickMs();
    uint64_t total = (uint64_t)row.dwInOctets + row.dwOutOctets;
    // 1000 bytes per device second is one byte per device ms: at least the device
    // time from the end of the dial to the query, at most from before the dial to
    // after the query. 200 real ms are about 200 device seconds.
    EXPECT_GE(total + 1, (uint64_t)(asked - dialled));
    EXPECT_LE(total, (uint64_t)(answered - before) + 1);
    // 200 real ms at scale 1000 are about 200000 device ms and as many bytes; the fixed floor
    // shows that the scaled clock was used, since real time would give about 200.
    EXPECT_GE(total, 150000u);
    // The difference is unsigned, so a send counter above the receive counter would wrap to a huge
    // value and fail: receive is equal or one ahead.
    EXPECT_LE(row.dwInOctets - row.dwOutOctets, 1u); // split as `traffic` splits
    // `traffic` adds on top of the growth.
    ASSERT_EQ(0, Devicectl("traffic " + Dev() + " GPRS 10"));
    MIB_IFROW later = {};
    later.dwIndex = index;
    ASSERT_EQ(0u, GetIfEntry(&later));
    // Only a lower bound is possible, because the rate keeps adding bytes between the two queries.
    EXPECT_GE((uint64_t)later.dwInOctets + later.dwOutOctets, total + 10);
}

TEST_F(NetSim, DevicectlListsTheNetwork) {
    ASSERT_EQ(0, Devicectl("phonebook " + Dev() + " add GPRS 'My ISP'"));
    ASSERT_EQ(0, Devicectl("dial " + Dev() + " GPRS --ip 10.4.4.4"));
    ASSERT_EQ(0, Devicectl("traffic " + Dev() + " GPRS 1001"));
    ASSERT_EQ(0, Devicectl("fail " + Dev() + " GetIfEntry 31 --times 2"));
    std::string line = std::string(KELVO_TEST_BIN_DIR) + "/devicectl network " + Dev();
    FILE* f = popen(line.c_str(), "r");
    ASSERT_NE(nullptr, f);
    std::string text;
    char buf[512];
    while (fgets(buf, sizeof(buf), f)) text += buf;
    // pclose returns the command's wait status, so 0 means that it ran and exited with success.
    EXPECT_EQ(0, pclose(f));
    EXPECT_NE(std::string::npos, text.find("phonebook: \"GPRS\" \"My ISP\"\n")) << text;
    EXPECT_NE(std::string::npos, text.find("\"GPRS\"")) << text;
    // The 1001 bytes split into 501 and 500, and the rate is 0 because the dial gave none.
    EXPECT_NE(std::string::npos, text.find("ip 10.4.4.4 rate 0 rx 501 tx 500\n")) << text;
    // Both uses are still there, as nothing has called GetIfEntry since the fault was set.
    EXPECT_NE(std::string::npos, text.find("fail GetIfEntry 31 --times 2\n")) << text;
}

TEST_F(NetSim, InetAddrTakesOnlyDottedDecimal) {
    const struct {
        const char* text;
        ULONG expected;
    } cases[] = {
        {"10.1.2.3", 0x0302010au},
        {"0.0.0.0", 0},
        {"255.255.255.254", 0xfeffffffu},
        {"255.255.255.255", INADDR_NONE},
        {"256.1.1.1", INADDR_NONE},
        {"1.2.3", INADDR_NONE},
        {"1.2.3.4.5", INADDR_NONE},
        {"1.2.3.4 ", INADDR_NONE},
        {"", INADDR_NONE},
        {"a.b.c.d", INADDR_NONE},
        {"1..2.3", INADDR_NONE},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, inet_addr(c.text)) << c.text;
    // A null pointer is answered like malformed text.
    EXPECT_EQ(INADDR_NONE, inet_addr(nullptr));
}

} // namespace
