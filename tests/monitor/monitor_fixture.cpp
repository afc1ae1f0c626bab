// Shared pieces of the monitor's tests (see monitor_fixture.h).
#include "monitor_fixture.h"

#include <cstring>

// Gives each test a fresh in-memory monitor state, drives the simulated device through Devicectl,
// and writes options files and reads traffic files back. SetUp goes through ResetState, and Dial
// records the names that TearDown hangs up again before it sends the fail commands with a count of
// 0. A test that changes the head's counters by hand calls SetHead afterwards, so that the tail is
// made from them again.
void MonitorTest::SetUp() { ResetState(); }

void MonitorTest::TearDown() {
    // The result is ignored because Hangup leaves the name in the list, so the connection may be
    // down already.
    for (const std::string& name : dialled) Devicectl("hangup", "'" + name + "'");
    for (const char* service :
         {"RasEnumConnections", "RasGetProjectionInfo", "RasEnumEntries", "GetIpAddrTable", "GetIfEntry"})
        Devicectl("fail", std::string(service) + " 1 --times 0");
}

void MonitorTest::ResetState() {
    memset(&monitorState, 0, sizeof(monitorState));
    InitOptionsRecord(&monitorState.options);
    InitTrafficRecord(&monitorState.traffic);
    TrafficTailFromHead(&monitorState.traffic, &monitorState.tail);
}

void MonitorTest::SetHead() { TrafficTailFromHead(&monitorState.traffic, &monitorState.tail); }

void MonitorTest::WatchedWhileDown(const std::u16string& name) {
    // Takes the first slot without a name and clears the whole reading, so that only the name is
    // set; when every slot has a name, nothing changes.
    for (ConnectionReading& r : monitorState.tail.readings) {
        if (r.name[0] != 0) continue;
        memset(&r, 0, sizeof(r));
        lstrcpynW(r.name, name.c_str(), CONNECTION_NAME_UNITS);
        return;
    }
}

void MonitorTest::Dial(const std::string& name, const std::string& ip) {
    ASSERT_EQ(0, Devicectl("dial", "'" + name + "' --ip " + ip));
    dialled.push_back(name);
}

void MonitorTest::Hangup(const std::string& name) { ASSERT_EQ(0, Devicectl("hangup", "'" + name + "'")); }

void MonitorTest::Traffic(const std::string& name, unsigned long long bytes) {
    ASSERT_EQ(0, Devicectl("traffic", "'" + name + "' " + std::to_string(bytes)));
}

void MonitorTest::Fail(const std::string& service, int error, int times) {
    ASSERT_EQ(0, Devicectl("fail", service + " " + std::to_string(times == 0 ? 1 : error) + " --times " +
                                       std::to_string(times)));
}

void WriteOptions(const std::string& path, const OptionsRecord& options) {
    std::u16string wide = Wide(path);
    HANDLE lock = AcquireOptionsLock(wide.c_str(), OPTIONS_LOCK_WRITE, 50);
    ASSERT_NE(INVALID_HANDLE_VALUE, lock);
    EXPECT_TRUE(WriteOptionsThroughLock(lock, &options));
    ReleaseOptionsLock(lock);
}

OptionsRecord Options(DWORD billingDay, std::vector<std::u16string> names) {
    OptionsRecord o;
    InitOptionsRecord(&o);
    o.billingDay = billingDay;
    for (size_t i = 0; i < names.size() && i < MAX_MONITORED_CONNECTIONS; i++)
        lstrcpynW(o.connectionNames[i], names[i].c_str(), CONNECTION_NAME_UNITS);
    return o;
}

// On false, tail is untouched, but traffic may already be overwritten, since the head is copied
// before the trust check.
bool ReadTraffic(const std::string& path, TrafficRecord* traffic, TrafficTail* tail) {
    std::vector<unsigned char> bytes = ReadBytes(path);
    if (bytes.size() != TRAFFIC_FILE_BYTES) return false;
    memcpy(traffic, bytes.data(), sizeof(TrafficRecord));
    TrafficTail read;
    std::u16string wide = Wide(path);
    BOOL trusted = FALSE;
    if (!ReadTrafficFileWithTail(wide.c_str(), traffic, &read, 1, &trusted) || !trusted) return false;
    if (tail) *tail = read;
    return true;
}

SYSTEMTIME Day(WORD year, WORD month, WORD day) {
    // The third field is the day of the week, left at 0 whatever the date.
    SYSTEMTIME t = {year, month, 0, day, 0, 0, 0, 0};
    return t;
}
