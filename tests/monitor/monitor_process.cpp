// kelvomon as a process on the simulated device (see monitor_process.h).
#include "monitor_process.h"

#include <algorithm>
#include <chrono>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Runs the monitor as a child process in a temporary folder and follows it through its files.
// SetUpInstallation prepares the folder, Launch forks and notes the pid, and Stop reaps the
// process and takes it off the list. Waits run in real time, by plain sleeps or by checking a
// condition repeatedly, and Read retries for a while until the traffic file is whole.
void MonitorProcessTest::SetUpInstallation(const OptionsRecord& options) {
    dir = NewInstallation();
    ASSERT_FALSE(dir.empty());
    optionsPath = dir + "/options";
    trafficPath = dir + "/traffic.dat";
    WriteBytes(optionsPath, "", 0);
    WriteBytes(dir + "/" + Utf8(FIRST_START_MARKER_NAME), "", 0);
    WriteOptions(optionsPath, options);
}

void MonitorProcessTest::TearDown() {
    // Stop erases from running, so the loop goes over a copy.
    for (int pid : std::vector<int>(running)) Stop(pid);
    SetDeviceClockScale(1);
    MonitorTest::TearDown();
    for (const std::string& d : installations) RemoveTree(d);
}

std::string MonitorProcessTest::NewInstallation() {
    std::string d = MakeTempDir("kelvo-install");
    if (d.empty()) return d;
    installations.push_back(d);
    std::string target = std::string(KELVO_TEST_BIN_DIR) + "/kelvomon";
    EXPECT_EQ(0, symlink(target.c_str(), (d + "/kelvomon").c_str()));
    return d;
}

int MonitorProcessTest::Launch(const std::string& installation) {
    std::string program = (installation.empty() ? dir : installation) + "/kelvomon";
    int pid = fork();
    if (pid == 0) {
        execl(program.c_str(), program.c_str(), (char*)nullptr);
        // Reached only when exec fails; _exit ends the child without running the test program's
        // exit handlers or flushing its copied stdio buffers.
        _exit(127);
    }
    running.push_back(pid);
    return pid;
}

void MonitorProcessTest::Stop(int pid, int signal) {
    kill(pid, signal);
    int status;
    waitpid(pid, &status, 0);
    running.erase(std::remove(running.begin(), running.end(), pid), running.end());
}

bool MonitorProcessTest::WaitFor(const std::function<bool()>& condition, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds((int)(seconds * 1000));
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last check, so that a condition met during the final sleep still counts.
    return condition();
}

void MonitorProcessTest::WaitPolls(int polls) const {
    // With a 5 s interval and scale 50, 2 polls take 2 * 5000 / 50 = 200 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds((int)(polls * POLL_INTERVAL_MS / scale)));
}

static bool WriteTime(const std::string& path, struct timespec* at) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    *at = st.st_mtim;
    return true;
}

bool MonitorProcessTest::WaitWritten(double seconds) {
    struct timespec before = {0, 0};
    // A missing file leaves the time at zero, so its creation counts as a write.
    WriteTime(trafficPath, &before);
    return WaitFor(
        [&] {
            struct timespec now;
            // Nanoseconds are compared too, as scaled polls can write several times within one
            // second.
            return WriteTime(trafficPath, &now) && (now.tv_sec != before.tv_sec || now.tv_nsec != before.tv_nsec);
        },
        seconds);
}

std::unique_ptr<ChildHolder> MonitorProcessTest::HoldWhenFree(const std::string& path) {
    for (int i = 0; i < 200; i++) {
        std::unique_ptr<ChildHolder> holder(new ChildHolder(path));
        if (holder->Holding()) return holder;
        // Lets the failed holder go before the sleep instead of after it.
        holder.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    return nullptr;
}

bool MonitorProcessTest::Read(TrafficRecord* head, TrafficTail* tail) const {
    // The monitor may hold the file for a moment.
    for (int i = 0; i < 100; i++) {
        if (ReadTraffic(trafficPath, head, tail)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

ULONG64 MonitorProcessTest::Lifetime() const {
    TrafficRecord head;
    TrafficTail tail;
    // ~0 keeps an unreadable file apart from a total of zero.
    return Read(&head, &tail) ? tail.lifetimeBytes : ~0ull;
}
