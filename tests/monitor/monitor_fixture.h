// Shared pieces of the monitor's tests: a watched-connections setup on the simulated
// device, options files written as the viewer writes them, and reading the traffic
// file back.
#pragma once

#include "monitor/monitor.h"
#include "shared/sim_device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class MonitorTest : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    // Fresh monitor state as after InitMonitor, without files.
    void ResetState();
    // The tail made from the head, after a test set the head's counters by hand.
    void SetHead();
    // The name was watched at an earlier pass while it was not connected (a
    // connection that comes up afterwards counts from its interface's creation).
    void WatchedWhileDown(const std::u16string& name);
    // Connections on the device; all hung up at the end of the test.
    void Dial(const std::string& name, const std::string& ip);
    void Hangup(const std::string& name);
    void Traffic(const std::string& name, unsigned long long bytes);
    void Fail(const std::string& service, int error, int times);

    std::vector<std::string> dialled;
};

// The options file as the viewer's options dialog writes it (under the lock).
void WriteOptions(const std::string& path, const OptionsRecord& options);
OptionsRecord Options(DWORD billingDay, std::vector<std::u16string> names);
// The traffic file as it is on disk now: false unless it holds head and a tail
// that matches it.
bool ReadTraffic(const std::string& path, TrafficRecord* traffic, TrafficTail* tail = nullptr);
SYSTEMTIME Day(WORD year, WORD month, WORD day);
