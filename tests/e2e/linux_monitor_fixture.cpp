// kelvomon on the real machine inside a network namespace (see linux_monitor_fixture.h).
#include "linux_monitor_fixture.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <ftw.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>

// Callback for nftw: remove() takes files and empty folders alike, and a nonzero result ends the
// walk early.
static int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

bool WriteOptionsLocked(const std::string& path, const OptionsRecord& o) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // flock waits until the lock is free, and closing the descriptor releases it. The record is
    // overwritten in place, without truncating the file first.
    bool ok = flock(fd, LOCK_EX) == 0 && pwrite(fd, &o, sizeof(o), 0) == (ssize_t)sizeof(o);
    close(fd);
    return ok;
}

void LinuxMonitorFixture::SetUp() {
    std::string why = NetnsUnavailableReason();
    // Skipping leaves only SetUp; TearDown still runs, with `work` empty and `monitor` at -1.
    if (!why.empty()) GTEST_SKIP() << why;
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : P_tmpdir) + "/kelvo-e2e-XXXXXX";
    char buf[512];
    snprintf(buf, sizeof(buf), "%s", pattern.c_str());
    ASSERT_NE(nullptr, mkdtemp(buf));
    work = buf;
    install = work + "/install";
    runtime = work + "/runtime";
    traffic = install + "/traffic.dat";
    options = install + "/options";
    ASSERT_EQ(0, mkdir(install.c_str(), 0755));
    ASSERT_EQ(0, mkdir(runtime.c_str(), 0700));
    // The installation is a folder of links to the built program.
    ASSERT_EQ(0, symlink((std::string(KELVO_TEST_BIN_DIR) + "/kelvomon").c_str(), (install + "/kelvomon").c_str()));
    ASSERT_TRUE(NetnsCreatePair(&pair, true));
}

void LinuxMonitorFixture::TearDown() {
    // The monitor ends first, as it runs in nsA and writes below `work`.
    StopMonitor(SIGTERM);
    NetnsDestroyPair(&pair);
    // FTW_DEPTH empties folders before removing them; FTW_PHYS removes the link to kelvomon, not
    // the built program.
    if (!work.empty()) nftw(work.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

void LinuxMonitorFixture::StartMonitor() {
    monitor = fork();
    if (monitor == 0) {
        // The child leaves through _exit, so it never runs the test program's own exit handlers.
        if (NetnsEnter(pair.nsA) < 0) _exit(120);
        unsetenv("SIM_DEVICE");
        // A runtime folder of its own: no other monitor of this machine counts.
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        std::string program = install + "/kelvomon";
        execl(program.c_str(), program.c_str(), (char*)nullptr);
        _exit(121);
    }
    ASSERT_GT(monitor, 0);
}

void LinuxMonitorFixture::StopMonitor(int signal) {
    // Guards kill(): -1 would signal every process it may reach, 0 the test's own group. It also
    // makes a second stop harmless.
    if (monitor <= 0) return;
    kill(monitor, signal);
    waitpid(monitor, nullptr, 0);
    monitor = -1;
}

uint64_t LinuxMonitorFixture::KernelTotal() {
    uint64_t rx = 0, tx = 0;
    EXPECT_TRUE(NetnsKernelBytes(pair.nsA, pair.devA, &rx, &tx));
    return rx + tx;
}
