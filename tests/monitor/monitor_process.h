// kelvomon as a process on the simulated device: an installation is a folder of
// links to the built program; the monitor is started, stopped by a signal and
// started again there, and its traffic file is read back with its tail.
#pragma once

#include "monitor_fixture.h"

#include <functional>
#include <memory>
#include <signal.h>

class MonitorProcessTest : public MonitorTest {
public:
    // A later start (the first-start marker is there) with the options given.
    void SetUpInstallation(const OptionsRecord& options);
    void TearDown() override;

    std::string NewInstallation();
    // Starts the monitor of an installation (the test's own when none is given).
    int Launch(const std::string& installation = "");
    // Ends the monitor with `signal` and waits for it.
    void Stop(int pid, int signal = SIGKILL);
    // Waits (real time) until the condition holds; false after `seconds`.
    static bool WaitFor(const std::function<bool()>& condition, double seconds = 20);
    // Polls of the monitor, in real time, at the device clock's scale.
    void WaitPolls(int polls) const;
    // Until the monitor wrote the traffic file again (it does at every poll while
    // a watched connection is active).
    bool WaitWritten(double seconds = 20);
    // Holds a file from another process, trying again while the monitor has it.
    static std::unique_ptr<ChildHolder> HoldWhenFree(const std::string& path);
    // Head and trusted tail as on disk now; false when the file is not whole.
    bool Read(TrafficRecord* head, TrafficTail* tail) const;
    // The exact lifetime total, or ~0 when the file is not whole.
    ULONG64 Lifetime() const;

    double scale = 50; // a 5 s poll every 100 ms
    std::string dir, optionsPath, trafficPath;
    std::vector<std::string> installations;
    std::vector<int> running;
};
