// kelvomon on the real machine inside a network namespace made by the test: an
// installation folder of links to the built program, a runtime folder of its own (no
// other monitor of this machine is in the way), and a veth pair whose end in the
// monitor's namespace it can watch. Skips without root or namespaces.
#pragma once

#include "shared/records.h"
#include "platform/net/netns_util.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/types.h>
#include <unistd.h>

// Writes the options as the viewer does: under the options lock, which the monitor
// holds for each whole poll.
bool WriteOptionsLocked(const std::string& path, const OptionsRecord& o);

// Polls `done` every 20 ms for up to `seconds`.
template <typename Done> bool WaitFor(int seconds, Done done) {
    for (int i = 0; i < seconds * 50; ++i) {
        if (done()) return true;
        usleep(20 * 1000);
    }
    return done();
}

class LinuxMonitorFixture : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;
    // Starts the monitor inside nsA, on the real machine's platform.
    void StartMonitor();
    // Ends it with `signal` and waits for it.
    void StopMonitor(int signal);
    // rx + tx of the watched end, as the kernel counts them.
    uint64_t KernelTotal();

    std::string work, install, runtime, traffic, options;
    NetnsPair pair;
    pid_t monitor = -1;
};
