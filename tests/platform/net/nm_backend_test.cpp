// The NetworkManager backend against a real NetworkManager in a lab of the test's
// own: chosen when its name is on the bus, the profiles as the phonebook, the
// activated profile as the active connection with its address, an activation's
// own view of the shared interface, answers kept while nothing changes, and a
// NetworkManager that stops answering or goes away.
#include "platform/net/net_internal.h"
#include "nm_util.h"
#include "shared/probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string Narrow(const WCHAR* text) {
    std::string s;
    for (; *text; ++text) s += *text < 0x80 ? (char)*text : '?';
    return s;
}

// The phonebook as the options dialog asks for it.
std::vector<std::string> Entries(DWORD* err) {
    static WCHAR names[64][PHONEBOOK_NAME_UNITS];
    memset(names, 0, sizeof(names));
    *err = EnumPhonebookEntries(names, 64) ? 0 : 1;
    std::vector<std::string> out;
    for (int i = 0; i < 64 && names[i][0]; ++i) out.push_back(Narrow(names[i]));
    return out;
}

struct Active {
    std::string name, ip;
    HRASCONN handle;
};
// The active connections with their addresses; the error of the first failing call.
std::vector<Active> Connections(DWORD* err) {
    RASCONN conns[8];
    memset(conns, 0, sizeof(conns));
    conns[0].dwSize = sizeof(RASCONN);
    DWORD size = sizeof(conns), count = 0;
    std::vector<Active> out;
    *err = RasEnumConnections(conns, &size, &count);
    for (DWORD i = 0; *err == 0 && i < count; ++i) {
        RASPPPIP ip;
        memset(&ip, 0, sizeof(ip));
        ip.dwSize = sizeof(ip);
        DWORD cb = sizeof(ip);
        *err = RasGetProjectionInfo(conns[i].hrasconn, RASP_PppIp, &ip, &cb);
        out.push_back({Narrow(conns[i].szEntryName), Narrow(ip.szIpAddress), conns[i].hrasconn});
    }
    return out;
}

MIB_IF_ROW2 Row(const std::string& dev) {
    MIB_IF_ROW2 row;
    memset(&row, 0, sizeof(row));
    row.InterfaceIndex = InterfaceIndex(dev);
    EXPECT_EQ(0u, GetIfEntry2(&row));
    return row;
}

// The platform's runtime folder of this process (the backend keeps its activations
// there), away from the user's own.
void UseOwnRuntimeFolder() {
    static std::string dir;
    if (!dir.empty()) return;
    char buf[] = "/tmp/kelvo-nm-runtime-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(buf));
    dir = buf;
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    atexit([] { RunQuiet("rm -rf " + dir); });
}

class NmBackend : public ::testing::Test {
protected:
    void Start(bool manager) {
        std::string why = NmUnavailableReason();
        if (!why.empty()) GTEST_SKIP() << why;
        UseOwnRuntimeFolder();
        ASSERT_TRUE(NmLabStart(&lab, manager)) << "the NetworkManager lab did not start (see its manager.log)";
        previous = NetnsEnter(lab.pair.nsA);
        ASSERT_GE(previous, 0);
        NetNmForget();
        NetLinuxFlushCache();
        NetUseBackend(nullptr);
    }
    void TearDown() override {
        NetNmForget();
        NetUseBackend(nullptr);
        if (previous >= 0) NetnsLeave(previous);
        NmLabStop(&lab);
    }
    NmLab lab;
    int previous = -1;
};

TEST_F(NmBackend, ChosenWhenPresentItsProfilesAreThePhonebook) {
    Start(true);
    ASSERT_EQ(&NET_NM_BACKEND, NetCurrentBackend());
    // Names as the phonebook holds them: 20 characters at most; two profiles that
    // agree in those are one entry.
    ASSERT_TRUE(
        Nmcli("connection add con-name 'Office network upstairs A' type ethernet ifname x0 connection.autoconnect no"));
    ASSERT_TRUE(
        Nmcli("connection add con-name 'Office network upstairs B' type ethernet ifname x0 connection.autoconnect no"));
    DWORD err = 1;
    std::vector<std::string> names = Entries(&err);
    ASSERT_EQ(0u, err);
    std::vector<std::string> want = {"Phone hotspot", "Home", "Office network upstai"};
    want[2].resize(20);
    std::sort(names.begin(), names.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(want, names);
    // Nothing activated yet.
    EXPECT_TRUE(Connections(&err).empty());
    EXPECT_EQ(0u, err);
}

TEST_F(NmBackend, TheActivatedProfileIsTheConnectionEachActivationSeesTheInterfaceAnew) {
    Start(true);
    ASSERT_TRUE(NmActivate(&lab, "Phone hotspot"));
    DWORD err = 1;
    std::vector<Active> now = Connections(&err);
    ASSERT_EQ(0u, err);
    ASSERT_EQ(1u, now.size());
    EXPECT_EQ("Phone hotspot", now[0].name);
    EXPECT_EQ(lab.pair.ipA, now[0].ip);
    HRASCONN hotspot = now[0].handle;
    MIB_IF_ROW2 first = Row(lab.pair.devA);

    // Nothing changed: answered from what was kept, the bus is not asked.
    uint64_t calls = NetNmBusCalls();
    for (int i = 0; i < 5; ++i) {
        usleep(30 * 1000);
        ASSERT_EQ(1u, Connections(&err).size());
    }
    EXPECT_EQ(calls, NetNmBusCalls());

    // Traffic shows in the activation's counters exactly.
    ASSERT_TRUE(NmExchange(lab, lab.pair.ipA, 20, 500));
    NetLinuxFlushCache();
    MIB_IF_ROW2 second = Row(lab.pair.devA);
    EXPECT_EQ(0, memcmp(&first.InterfaceGuid, &second.InterfaceGuid, sizeof(GUID)));
    EXPECT_EQ(20 * UdpFrameBytes(500), second.InOctets - first.InOctets);

    // Another profile takes the interface: another connection, another activation
    // whose counters start about where it was first seen.
    ASSERT_TRUE(NmActivate(&lab, "Home"));
    now = Connections(&err);
    ASSERT_EQ(0u, err);
    ASSERT_EQ(1u, now.size());
    EXPECT_EQ("Home", now[0].name);
    EXPECT_EQ(lab.homeIp, now[0].ip);
    EXPECT_NE(hotspot, now[0].handle);
    MIB_IF_ROW2 home = Row(lab.pair.devA);
    EXPECT_NE(0, memcmp(&first.InterfaceGuid, &home.InterfaceGuid, sizeof(GUID)));
    EXPECT_LT(home.InOctets + home.OutOctets, second.InOctets + second.OutOctets);

    // Back again: the same handle (one per profile and interface), a new activation.
    ASSERT_TRUE(NmActivate(&lab, "Phone hotspot"));
    now = Connections(&err);
    ASSERT_EQ(1u, now.size());
    EXPECT_EQ(hotspot, now[0].handle);
    MIB_IF_ROW2 again = Row(lab.pair.devA);
    EXPECT_NE(0, memcmp(&first.InterfaceGuid, &again.InterfaceGuid, sizeof(GUID)));
    EXPECT_NE(0, memcmp(&home.InterfaceGuid, &again.InterfaceGuid, sizeof(GUID)));
}

TEST_F(NmBackend, AManagerThatStopsAnsweringCostsOneBoundedWaitAndNothingKept) {
    Start(true);
    ASSERT_TRUE(NmActivate(&lab, "Phone hotspot"));
    DWORD err = 1;
    ASSERT_EQ(1u, Connections(&err).size());
    MIB_IF_ROW2 before = Row(lab.pair.devA);
    kill(lab.manager, SIGSTOP);
    // Without a change nothing is asked: the kept answer still counts.
    usleep(30 * 1000);
    EXPECT_EQ(1u, Connections(&err).size());
    EXPECT_EQ(0u, err);
    // A change announced: the manager is asked and does not answer.
    ASSERT_TRUE(RunQuiet("dbus-send --system --type=signal /org/freedesktop/NetworkManager "
                         "org.freedesktop.DBus.Properties.PropertiesChanged string:org.freedesktop.NetworkManager "
                         "dict:string:string: array:string:"));
    usleep(100 * 1000);
    auto t0 = std::chrono::steady_clock::now();
    Connections(&err);
    auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_NE(0u, err);
    EXPECT_LT(waited, std::chrono::milliseconds(NET_NM_BUDGET_MS + 500));
    // The rest of the poll does not wait again.
    t0 = std::chrono::steady_clock::now();
    Connections(&err);
    EXPECT_NE(0u, err);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(NET_NM_CALL_MS / 2));
    kill(lab.manager, SIGCONT);
    usleep((NET_NM_BUDGET_MS + 200) * 1000);
    std::vector<Active> now = Connections(&err);
    ASSERT_EQ(0u, err);
    ASSERT_EQ(1u, now.size());
    // The same activation: its identity and counters go on.
    MIB_IF_ROW2 after = Row(lab.pair.devA);
    EXPECT_EQ(0, memcmp(&before.InterfaceGuid, &after.InterfaceGuid, sizeof(GUID)));
    EXPECT_GE(after.InOctets, before.InOctets);
}

TEST_F(NmBackend, AManagerRestartedKeepsTheActivationsIdentity) {
    Start(true);
    ASSERT_TRUE(NmActivate(&lab, "Phone hotspot"));
    DWORD err = 1;
    std::vector<Active> up = Connections(&err);
    ASSERT_EQ(1u, up.size());
    MIB_IF_ROW2 before = Row(lab.pair.devA);
    NmStopManager(&lab);
    usleep(100 * 1000);
    Connections(&err);
    EXPECT_NE(0u, err) << "a connection list without NetworkManager";
    ASSERT_TRUE(NmExchange(lab, lab.pair.ipA, 10, 400)) << "the address went with NetworkManager";
    ASSERT_TRUE(NmStartManager(&lab));
    std::vector<Active> back;
    for (int i = 0; i < 100 && back.empty(); ++i) {
        usleep(100 * 1000);
        back = Connections(&err);
    }
    ASSERT_EQ(1u, back.size()) << "error " << err;
    EXPECT_EQ(up[0].handle, back[0].handle);
    EXPECT_EQ("Phone hotspot", back[0].name);
    NetLinuxFlushCache();
    MIB_IF_ROW2 after = Row(lab.pair.devA);
    EXPECT_EQ(0, memcmp(&before.InterfaceGuid, &after.InterfaceGuid, sizeof(GUID)));
    EXPECT_GE(after.InOctets - before.InOctets, 10 * UdpFrameBytes(400));
}

// The machine's NetworkManager seen from a namespace it does not manage (a
// container's, a test's): not this namespace's network.
TEST_F(NmBackend, AManagerOfAnotherNetworkNamespaceIsNotThisOnes) {
    Start(true);
    int inA = NetnsEnter(lab.pair.nsB);
    ASSERT_GE(inA, 0);
    EXPECT_EQ(&NET_LINUX_BACKEND, NetCurrentBackend());
    NetnsLeave(inA);
    NetNmForget();
    NetUseBackend(nullptr);
    EXPECT_EQ(&NET_NM_BACKEND, NetCurrentBackend());
}

bool LibsystemdMapped() {
    FILE* f = fopen("/proc/self/maps", "r");
    if (!f) return false;
    char line[512];
    bool mapped = false;
    while (fgets(line, sizeof(line), f)) mapped = mapped || strstr(line, "libsystemd") != nullptr;
    fclose(f);
    return mapped;
}

TEST_F(NmBackend, WithoutTheManagerOnTheBusThePlainInterfaces) {
    Start(false);
    EXPECT_EQ(&NET_LINUX_BACKEND, NetCurrentBackend());
    // The bus was asked and let go, library and all.
    EXPECT_FALSE(LibsystemdMapped());
    // No system bus at all.
    NetUseBackend(nullptr);
    NetNmForget();
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + lab.dir + "/nothing").c_str(), 1);
    EXPECT_EQ(&NET_LINUX_BACKEND, NetCurrentBackend());
}

} // namespace
