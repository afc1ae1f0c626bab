// Processes: ".exe" names mapped to the host's files, missing programs, exit
// codes, the device passed on to the child, and no locked file inherited.
#include "core_test_util.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>
#include <unistd.h>

namespace {
// Checks starting, waiting for and ending child processes through CreateProcessW and its
// companions. The fixture links the helper into a fresh folder under a name without an extension,
// and the tests ask for it with and without ".exe". The command line carries the helper's
// instructions, and its exit code or a file it writes carries the answer back. Finish waits, reads
// the exit code and closes the process handle, so a handle must not be used after it.
struct ProcessTest : ::testing::Test {
    std::string install = MakeTempDir();
    std::string program = install + "/kelvo";
    void SetUp() override { ASSERT_EQ(symlink(CORE_HELPER, program.c_str()), 0); }
};

TEST_F(ProcessTest, ExeNamesStartTheFileWithoutTheExtension) {
    // The error is compared only where the start fails. A missing folder gives the same code as a
    // missing file, and a folder in place of a program gives ERROR_ACCESS_DENIED.
    struct Case {
        std::string application;
        bool starts;
        DWORD error;
    } cases[] = {
        {program + ".exe", true, 0},
        {program + ".EXE", true, 0},
        {program, true, 0},
        {install + "/missing.exe", false, ERROR_FILE_NOT_FOUND},
        {install + "/missing", false, ERROR_FILE_NOT_FOUND},
        {install + "/nofolder/kelvo.exe", false, ERROR_FILE_NOT_FOUND},
        {install, false, ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        // CreateProcessW takes the command line as writable memory, so it is a string of its own
        // and not a literal. It holds only the helper's words; the program is named separately.
        std::u16string app = U(c.application), line = U("exit 3");
        PROCESS_INFORMATION info = {};
        SetLastError(0);
        BOOL ok =
            CreateProcessW(app.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info);
        EXPECT_EQ(ok != FALSE, c.starts) << c.application;
        if (!ok) {
            EXPECT_EQ(GetLastError(), c.error) << c.application;
            // The structure was zeroed before the call, so this shows that a failed start hands
            // out no handle that would need closing.
            EXPECT_EQ(info.hProcess, nullptr);
            continue;
        }
        EXPECT_NE(info.dwProcessId, 0u);
        EXPECT_TRUE(CloseHandle(info.hThread));
        // Exit code 3 comes from the words "exit 3", so it proves that the helper itself ran and
        // received its line.
        EXPECT_EQ(Finish(info.hProcess), 3) << c.application;
    }
}

TEST_F(ProcessTest, ExitCodesWaitsAndNoCommandLine) {
    // The sleep is far longer than the checks need, so the child is surely still running for them;
    // TerminateProcess ends it early.
    HANDLE h = Start(program, "sleep 60000");
    ASSERT_NE(h, nullptr);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(h, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(h, 50), WAIT_TIMEOUT);
    EXPECT_TRUE(TerminateProcess(h, 77));
    EXPECT_EQ(Finish(h), 77);

    // As the plug-in starts the viewer: no command line, no startup information.
    std::u16string app = U(program + ".exe");
    PROCESS_INFORMATION info = {};
    ASSERT_TRUE(CreateProcessW(app.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
    CloseHandle(info.hThread);
    EXPECT_EQ(Finish(info.hProcess), 2); // the helper's answer to an empty line
}

// A child whose handles were closed at once is still reaped: no zombie stays.
TEST_F(ProcessTest, EndedChildrenLeaveNoZombie) {
    std::u16string app = U(program), line = U("exit 0");
    std::vector<DWORD> pids;
    for (int i = 0; i < 5; ++i) {
        PROCESS_INFORMATION info = {};
        ASSERT_TRUE(
            CreateProcessW(app.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
        // Both handles are closed without a wait, so no later call on them can collect the child's
        // exit status.
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
        pids.push_back(info.dwProcessId);
    }
    for (DWORD pid : pids) {
        std::string stat = "/proc/" + std::to_string(pid) + "/stat";
        bool gone = false;
        // An ended child that nobody has reaped keeps its /proc entry, and a missing file reads as
        // empty text. 500 tries 10 ms apart allow each process about five seconds to vanish.
        for (int wait = 0; wait < 500 && !gone; ++wait) {
            std::string text = ReadText(stat);
            gone = text.empty();
            if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(gone) << "process " << pid << ": " << ReadText(stat);
    }
}

TEST_F(ProcessTest, ChildKeepsTheDeviceAndInheritsNoHeldFile) {
    std::string file = install + "/options";
    std::u16string path = U(file);
    // Share mode 0 shuts out other opens while this handle lives. The child must be started before
    // it is closed, or there would be nothing to inherit.
    HANDLE held = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    HANDLE child = Start(program, "sleep 60000");
    ASSERT_NE(child, nullptr);
    CloseHandle(held);
    // Had the child inherited the descriptor, it would hold the lock now.
    HANDLE again = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    CloseHandle(again);
    TerminateProcess(child, 0);
    Finish(child);

    // The child's clock is this device's (SIM_DEVICE passed on).
    std::string out = install + "/time";
    ASSERT_EQ(Finish(Start(program, "time " + out)), 0);
    SYSTEMTIME now;
    FILETIME ft;
    GetLocalTime(&now);
    SystemTimeToFileTime(&now, &ft);
    // A FILETIME counts steps of 100 ns in two 32-bit halves; 10000 steps are one millisecond. The
    // margin of 60000 is thus one minute, for the time between the two readings.
    double ours = (double)((((uint64_t)ft.dwHighDateTime << 32) | ft.dwLowDateTime) / 10000);
    EXPECT_NEAR((double)std::stoll(ReadText(out)), ours, 60000.0);
}
} // namespace
