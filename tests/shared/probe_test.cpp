// The connection probe on the simulated device: lookups of connections by exact
// name, the retries (buffer too small, failing projection queries and their waits),
// interface counters by address, and the phonebook list within its array.
#include "shared/probe.h"
#include "shared/sim_device.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class ProbeTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Every test leaves the device as it found it: no connection, no fault, no entry.
        for (const std::string& name : dialled) Devicectl("hangup", "'" + name + "'");
        for (const char* service :
             {"RasEnumConnections", "RasGetProjectionInfo", "RasEnumEntries", "GetIpAddrTable", "GetIfEntry"})
            Devicectl("fail", std::string(service) + " 1 --times 0");
        if (!phonebook.empty()) Devicectl("phonebook", "remove " + phonebook);
    }
    void Dial(const std::string& name, const std::string& ip) {
        ASSERT_EQ(0, Devicectl("dial", "'" + name + "' --ip " + ip));
        dialled.push_back(name);
    }
    // times 0 clears what is armed.
    void Fail(const std::string& service, int error, int times) {
        if (times == 0) error = 1;
        ASSERT_EQ(0, Devicectl("fail", service + " " + std::to_string(error) + " --times " + std::to_string(times)));
    }
    std::vector<std::string> dialled;
    std::string phonebook; // names added, for removal
};

const char16_t UNTOUCHED[] = u"untouched";

// ---- GetConnectionIpAddress ----------------------------------------------------------
TEST_F(ProbeTest, NoConnectionOrAnotherNameLeavesTheOutput) {
    struct Case {
        const char* dial[3];     // connections up (nullptr: none)
        const char16_t* watched; // name asked for
    } cases[] = {
        {{nullptr}, u"GPRS"},
        {{"gprs", "GPRS Internet", nullptr}, u"GPRS"}, // case and prefix differ
        {{"Gprs", "GPRS ", nullptr}, u"GPRS"},
        {{"GPRS", nullptr}, u""},
    };
    int n = 0;
    for (const Case& c : cases) {
        for (int i = 0; i < 3 && c.dial[i]; i++) Dial(c.dial[i], "10.1.0." + std::to_string(++n));
        SleepRecorder sleeps;
        WCHAR ip[CONNECTION_IP_UNITS];
        lstrcpynW(ip, UNTOUCHED, CONNECTION_IP_UNITS);
        EXPECT_EQ(0u, GetConnectionIpAddress(c.watched, ip)) << Utf8(c.watched);
        EXPECT_EQ(std::u16string(UNTOUCHED), std::u16string(ip)) << Utf8(c.watched);
        EXPECT_TRUE(sleeps.waits.empty());
        for (const std::string& name : dialled) Devicectl("hangup", "'" + name + "'");
        dialled.clear();
    }
}

TEST_F(ProbeTest, FindsTheExactNameAmongSeveralConnections) {
    // Three connections need more than the first one-element buffer (603, then again
    // with the size reported).
    Dial("Work", "10.2.0.1");
    Dial("gprs", "10.2.0.2");
    Dial("GPRS", "10.2.0.3");
    WCHAR ip[CONNECTION_IP_UNITS];
    ip[0] = 0;
    EXPECT_EQ(0u, GetConnectionIpAddress(u"GPRS", ip));
    EXPECT_EQ(std::u16string(u"10.2.0.3"), std::u16string(ip));
    ip[0] = 0;
    EXPECT_EQ(0u, GetConnectionIpAddress(u"Work", ip));
    EXPECT_EQ(std::u16string(u"10.2.0.1"), std::u16string(ip));
}

TEST_F(ProbeTest, EnumerationTooSmallIsAskedOnceMoreOnly) {
    Dial("GPRS", "10.3.0.1");
    struct Case {
        int times;      // 603 answers armed
        DWORD expected; // result of the lookup
        bool leftOver;  // an armed answer is still there afterwards
    } cases[] = {{1, 0, false}, {2, ERROR_BUFFER_TOO_SMALL, false}, {3, ERROR_BUFFER_TOO_SMALL, true}};
    for (const Case& c : cases) {
        Fail("RasEnumConnections", ERROR_BUFFER_TOO_SMALL, c.times);
        WCHAR ip[CONNECTION_IP_UNITS];
        ip[0] = 0;
        EXPECT_EQ(c.expected, GetConnectionIpAddress(u"GPRS", ip)) << c.times;
        EXPECT_EQ(c.expected == 0 ? std::u16string(u"10.3.0.1") : std::u16string(), std::u16string(ip));
        // Exactly two calls were made: a third answer, if armed, is still waiting.
        RASCONN one[4];
        one[0].dwSize = sizeof(RASCONN);
        DWORD bytes = sizeof(one), count = 0;
        EXPECT_EQ(c.leftOver ? ERROR_BUFFER_TOO_SMALL : 0u, RasEnumConnections(one, &bytes, &count)) << c.times;
    }
    Fail("RasEnumConnections", 31, 1);
    WCHAR ip[CONNECTION_IP_UNITS];
    lstrcpynW(ip, UNTOUCHED, CONNECTION_IP_UNITS);
    EXPECT_EQ(31u, GetConnectionIpAddress(u"GPRS", ip));
    EXPECT_EQ(std::u16string(UNTOUCHED), std::u16string(ip));
}

TEST_F(ProbeTest, FailingProjectionQueriesWaitAfterEachOfFive) {
    Dial("GPRS", "10.4.0.1");
    struct Case {
        int times;      // failures armed
        DWORD error;    // the failure
        DWORD expected; // result
        size_t waits;   // 200 ms waits
    } cases[] = {
        {5, ERROR_PROTOCOL_NOT_CONFIGURED, ERROR_PROTOCOL_NOT_CONFIGURED, 5},
        {4, ERROR_PROTOCOL_NOT_CONFIGURED, 0, 4},
        {1, ERROR_INVALID_HANDLE, 0, 1},
        {6, ERROR_INVALID_HANDLE, ERROR_INVALID_HANDLE, 5},
        // Too small once: asked again with the size at once, no wait.
        {1, ERROR_BUFFER_TOO_SMALL, 0, 0},
        // Twice: that attempt fails and waits; the next succeeds.
        {2, ERROR_BUFFER_TOO_SMALL, 0, 1},
        {10, ERROR_BUFFER_TOO_SMALL, ERROR_BUFFER_TOO_SMALL, 5},
    };
    for (const Case& c : cases) {
        Fail("RasGetProjectionInfo", (int)c.error, c.times);
        SleepRecorder sleeps;
        WCHAR ip[CONNECTION_IP_UNITS];
        ip[0] = 0;
        EXPECT_EQ(c.expected, GetConnectionIpAddress(u"GPRS", ip)) << c.error << " x" << c.times;
        EXPECT_EQ(std::vector<DWORD>(c.waits, 200), sleeps.waits) << c.error << " x" << c.times;
        EXPECT_EQ(c.expected == 0 ? std::u16string(u"10.4.0.1") : std::u16string(), std::u16string(ip));
        Fail("RasGetProjectionInfo", 0, 0);
    }
}

TEST_F(ProbeTest, UnterminatedNameIsReadWithinItsField) {
    Dial("ABCDEFGHIJKLMNOPQRST", "10.5.0.1");
    // 21 units with no terminator, right before an unreadable page.
    WCHAR* name = (WCHAR*)GuardedBytes(CONNECTION_NAME_UNITS * sizeof(WCHAR));
    ASSERT_NE(name, nullptr);
    for (int i = 0; i < CONNECTION_NAME_UNITS; i++) name[i] = (WCHAR)(u'A' + i);
    WCHAR ip[CONNECTION_IP_UNITS];
    lstrcpynW(ip, UNTOUCHED, CONNECTION_IP_UNITS);
    EXPECT_EQ(0u, GetConnectionIpAddress(name, ip)); // 21 characters match no 20-character entry
    EXPECT_EQ(std::u16string(UNTOUCHED), std::u16string(ip));
    FreeGuarded(name, CONNECTION_NAME_UNITS * sizeof(WCHAR));
}

// ---- GetInterfaceOctets ----------------------------------------------------------------
TEST_F(ProbeTest, OctetsOfTheInterfaceHoldingTheAddress) {
    Dial("GPRS", "10.6.0.1");
    Dial("Work", "10.6.0.2");
    ASSERT_EQ(0, Devicectl("traffic", "GPRS 1001"));
    ASSERT_EQ(0, Devicectl("traffic", "Work 40"));
    // The address table of three rows does not fit the first 28 bytes (122), and is
    // asked for again with the size reported.
    DWORD rx = 7, tx = 7;
    EXPECT_EQ(0u, GetInterfaceOctets(u"10.6.0.1", &rx, &tx));
    EXPECT_EQ(501u, rx);
    EXPECT_EQ(500u, tx);
    EXPECT_EQ(0u, GetInterfaceOctets(u"10.6.0.2", &rx, &tx));
    EXPECT_EQ(20u, rx);
    EXPECT_EQ(20u, tx);
}

TEST_F(ProbeTest, NoInterfaceOrAFailureLeavesTheOutputs) {
    Dial("GPRS", "10.7.0.1");
    ASSERT_EQ(0, Devicectl("traffic", "GPRS 100"));
    struct Case {
        const char16_t* ip;
        const char* service; // fault armed before the call, or nullptr
        int error, times;
        DWORD expected;
    } cases[] = {
        {u"10.7.0.9", nullptr, 0, 0, 0}, // an address no interface holds
        {u"", nullptr, 0, 0, 0},         // no address at all
        {u"not an address", nullptr, 0, 0, 0},
        {u"10.7.0.1", "GetIpAddrTable", 122, 2, 122}, // too small twice: no third call
        {u"10.7.0.1", "GetIpAddrTable", 31, 1, 31},
        {u"10.7.0.1", "GetIfEntry", ERROR_NOT_FOUND, 1, ERROR_NOT_FOUND},
    };
    for (const Case& c : cases) {
        if (c.service) Fail(c.service, c.error, c.times);
        DWORD rx = 12345, tx = 54321;
        EXPECT_EQ(c.expected, GetInterfaceOctets(c.ip, &rx, &tx)) << Utf8(c.ip) << " " << (c.service ? c.service : "");
        EXPECT_EQ(12345u, rx);
        EXPECT_EQ(54321u, tx);
    }
    // Once the faults are used up, the counters are there.
    DWORD rx = 0, tx = 0;
    EXPECT_EQ(0u, GetInterfaceOctets(u"10.7.0.1", &rx, &tx));
    EXPECT_EQ(100u, rx + tx);
}

TEST_F(ProbeTest, AddressTooSmallOnceIsAskedAgain) {
    Dial("GPRS", "10.8.0.1");
    ASSERT_EQ(0, Devicectl("traffic", "GPRS 10"));
    Fail("GetIpAddrTable", 122, 1);
    DWORD rx = 0, tx = 0;
    EXPECT_EQ(0u, GetInterfaceOctets(u"10.8.0.1", &rx, &tx));
    EXPECT_EQ(10u, rx + tx);
}

TEST_F(ProbeTest, UnterminatedAddressIsReadWithinItsField) {
    Dial("GPRS", "10.9.0.1");
    WCHAR* ip = (WCHAR*)GuardedBytes(CONNECTION_IP_UNITS * sizeof(WCHAR));
    ASSERT_NE(ip, nullptr);
    for (int i = 0; i < CONNECTION_IP_UNITS; i++) ip[i] = u'1';
    DWORD rx = 3, tx = 4;
    EXPECT_EQ(0u, GetInterfaceOctets(ip, &rx, &tx));
    EXPECT_EQ(3u, rx);
    EXPECT_EQ(4u, tx);
    FreeGuarded(ip, CONNECTION_IP_UNITS * sizeof(WCHAR));
}

// ---- EnumPhonebookEntries ----------------------------------------------------------------
TEST_F(ProbeTest, EmptyPhonebookWritesNothing) {
    WCHAR names[64][PHONEBOOK_NAME_UNITS];
    for (int i = 0; i < 64; i++) lstrcpynW(names[i], UNTOUCHED, PHONEBOOK_NAME_UNITS);
    EXPECT_TRUE(EnumPhonebookEntries(names, 64));
    for (int i = 0; i < 64; i++) EXPECT_EQ(std::u16string(UNTOUCHED), std::u16string(names[i])) << i;
}

TEST_F(ProbeTest, PhonebookInTheServicesOrder) {
    phonebook = "'GPRS' 'Work' 'MMS'";
    ASSERT_EQ(0, Devicectl("phonebook", "add " + phonebook));
    WCHAR names[64][PHONEBOOK_NAME_UNITS];
    for (int i = 0; i < 64; i++) names[i][0] = 0;
    EXPECT_TRUE(EnumPhonebookEntries(names, 64));
    EXPECT_EQ(std::u16string(u"GPRS"), std::u16string(names[0]));
    EXPECT_EQ(std::u16string(u"Work"), std::u16string(names[1]));
    EXPECT_EQ(std::u16string(u"MMS"), std::u16string(names[2]));
    EXPECT_EQ(0, names[3][0]);

    // A failing service, also too small twice, reports FALSE and writes nothing.
    for (DWORD error : {(DWORD)ERROR_BUFFER_TOO_SMALL, (DWORD)621}) {
        Fail("RasEnumEntries", (int)error, 2);
        for (int i = 0; i < 64; i++) names[i][0] = 0;
        EXPECT_FALSE(EnumPhonebookEntries(names, 64)) << error;
        EXPECT_EQ(0, names[0][0]);
        Fail("RasEnumEntries", 0, 0);
    }
}

TEST_F(ProbeTest, LargePhonebookNeverWritesPastTheArray) {
    for (int i = 0; i < 70; i++) phonebook += " 'Entry " + std::to_string(i) + "'";
    ASSERT_EQ(0, Devicectl("phonebook", "add" + phonebook));
    // The caller's 64 names end right before an unreadable page.
    const size_t bytes = 64 * PHONEBOOK_NAME_UNITS * sizeof(WCHAR);
    WCHAR(*names)[PHONEBOOK_NAME_UNITS] = (WCHAR(*)[PHONEBOOK_NAME_UNITS])GuardedBytes(bytes);
    ASSERT_NE(names, nullptr);
    for (int i = 0; i < 64; i++) names[i][0] = 0;
    EXPECT_TRUE(EnumPhonebookEntries(names, 64));
    EXPECT_EQ(std::u16string(u"Entry 0"), std::u16string(names[0]));
    EXPECT_EQ(std::u16string(u"Entry 63"), std::u16string(names[63]));
    FreeGuarded(names, bytes);
}

} // namespace
