// Files: exclusive opens in this process and another, missing told apart from
// held, never emptied before the hold, last-write time moving with each write,
// access checks, errors from the kernel mapped to the platform's codes.
#include "core_test_util.h"

#include "core/core_internal.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <chrono>
#include <thread>
#include <gtest/gtest.h>

namespace {
// googletest builds a new fixture for each test, so every test works in a folder of its own and
// names can be reused freely.
struct FileTest : ::testing::Test {
    std::string dir = MakeTempDir();
    std::u16string Path(const char* name) { return U(dir + "/" + name); }
    // Checks nothing itself: a caller looks at the handle and reads GetLastError before any other
    // platform call can change it.
    HANDLE Open(const std::u16string& path, DWORD access, DWORD share, DWORD disposition) {
        return CreateFileW(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    // One number instead of two halves, so that the smallest step, 100 ns, shows as a difference
    // of 1.
    uint64_t WriteTime(HANDLE h) {
        FILETIME t = {};
        EXPECT_TRUE(GetFileTime(h, nullptr, nullptr, &t));
        return ((uint64_t)t.dwHighDateTime << 32) | t.dwLowDateTime;
    }
};

const DWORD RW = GENERIC_READ | GENERIC_WRITE;

TEST_F(FileTest, SecondOpenInThisProcessFollowsTheShareModes) {
    // Both opens only read, so the share modes alone decide. The third row fails although the
    // holder shares reading, because the second open does not tolerate the reader already there.
    struct Case {
        DWORD firstShare, secondShare;
        bool secondOpens;
    } cases[] = {
        {0, 0, false},
        {0, FILE_SHARE_READ, false},
        {FILE_SHARE_READ, 0, false},
        {FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_SHARE_READ, true},
    };
    std::u16string path = Path("data");
    WriteText(dir + "/data", "x");
    for (const Case& c : cases) {
        HANDLE first = Open(path, GENERIC_READ, c.firstShare, OPEN_EXISTING);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        HANDLE second = Open(path, GENERIC_READ, c.secondShare, OPEN_EXISTING);
        EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.secondOpens) << c.firstShare << " then " << c.secondShare;
        if (second != INVALID_HANDLE_VALUE) {
            CloseHandle(second);
        } else {
            EXPECT_EQ(GetLastError(), (DWORD)ERROR_SHARING_VIOLATION);
        }
        // Closed after the second handle and in every round, so the next row starts with a file
        // nobody holds.
        CloseHandle(first);
    }
    // Once the holder closes, the file is free again.
    HANDLE again = Open(path, RW, 0, OPEN_EXISTING);
    // Read and write with no sharing is the strictest request, so any hold left over from the
    // rounds above would refuse it.
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    CloseHandle(again);
}

TEST_F(FileTest, DispositionsCreateTruncateAndReportExisting) {
    std::u16string path = Path("d");
    // The steps run in order on one path that is missing at first, and each depends on what the
    // last one left. The third creates the file and 3 bytes are written, so the fourth finds size
    // 3; CREATE_ALWAYS later brings it back to 0.
    struct Step {
        DWORD disposition;
        bool opens;
        DWORD error;
        size_t sizeAfter; // file size after the open (before our write)
    } steps[] = {
        {OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, 0}, {TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND, 0},
        {OPEN_ALWAYS, true, ERROR_SUCCESS, 0},        // created
        {OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS, 3}, // kept
        {CREATE_NEW, false, ERROR_FILE_EXISTS, 3},       {OPEN_EXISTING, true, ERROR_SUCCESS, 3},
        {CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS, 0}, // emptied
        {TRUNCATE_EXISTING, true, ERROR_SUCCESS, 0},
    };
    for (const Step& s : steps) {
        // No step expects this value, so a successful open has to set the error itself, to
        // ERROR_SUCCESS or ERROR_ALREADY_EXISTS.
        SetLastError(12345);
        HANDLE h = Open(path, RW, 0, s.disposition);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, s.opens) << "disposition " << s.disposition;
        EXPECT_EQ(GetLastError(), s.error) << "disposition " << s.disposition;
        // A refused open has no handle to measure, write or close, so sizeAfter counts only for
        // the rows that open.
        if (h == INVALID_HANDLE_VALUE) continue;
        EXPECT_EQ(GetFileSize(h, nullptr), (DWORD)s.sizeAfter) << "disposition " << s.disposition;
        DWORD n = 0;
        // Writing from the start keeps the file at 3 bytes after every step, whether it was kept
        // or emptied.
        SetFilePointer(h, 0, nullptr, FILE_BEGIN);
        EXPECT_TRUE(WriteFile(h, "abc", 3, &n, nullptr));
        CloseHandle(h);
    }
    std::u16string gone = Path("d");
    EXPECT_TRUE(DeleteFileW(gone.c_str()));
    // CREATE_NEW succeeds only if the delete really removed the name; otherwise it would fail with
    // ERROR_FILE_EXISTS as in the steps above.
    HANDLE fresh = Open(path, RW, 0, CREATE_NEW);
    EXPECT_NE(fresh, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS);
    CloseHandle(fresh);
}

TEST_F(FileTest, MissingFileAndMissingFolderAreToldApartFromAHeldFile) {
    // The folder "no" does not exist, so the deep path fails on its way to the file, which has
    // another code than a missing last name.
    std::u16string held = Path("held"), missing = Path("missing"), deep = U(dir + "/no/such/file");
    HANDLE holder = Open(held, RW, 0, CREATE_ALWAYS);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    struct Case {
        const std::u16string* path;
        DWORD error;
    } cases[] = {{&held, ERROR_SHARING_VIOLATION}, {&missing, ERROR_FILE_NOT_FOUND}, {&deep, ERROR_PATH_NOT_FOUND}};
    for (const Case& c : cases) {
        EXPECT_EQ(Open(*c.path, GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error) << PlatUtf16ToUtf8(c.path->c_str());
    }
    // Deleting a held file fails the same way; a folder cannot be opened as a file.
    EXPECT_FALSE(DeleteFileW(held.c_str()));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(DeleteFileW(missing.c_str()));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
    std::u16string folder = U(dir);
    EXPECT_EQ(Open(folder, GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
    CloseHandle(holder);
    // The same delete that failed above goes through once the holder has closed, so the hold was
    // the only obstacle.
    EXPECT_TRUE(DeleteFileW(held.c_str()));
}

// A FIFO, a socket, a folder or a link in a file's place: every disposition fails
// at once with its own code (no open waits for a FIFO's other end), and nothing
// behind a link is created, emptied or written.
TEST_F(FileTest, WhatIsNoRegularFileIsRefusedAtOnceAndNothingBehindItChanges) {
    std::string target = dir + "/target";
    WriteText(target, "keep");
    struct Kind {
        const char* name;
        DWORD error;
    } kinds[] = {{"fifo", ERROR_CANT_ACCESS_FILE},
                 {"socket", ERROR_CANT_ACCESS_FILE},
                 {"link", ERROR_CANT_ACCESS_FILE},
                 {"dangling", ERROR_CANT_ACCESS_FILE},
                 {"folder", ERROR_ACCESS_DENIED}};
    DWORD dispositions[] = {OPEN_EXISTING, OPEN_ALWAYS, CREATE_ALWAYS, TRUNCATE_EXISTING, CREATE_NEW};
    for (const Kind& k : kinds) {
        std::string path = dir + "/" + k.name;
        int made = -1;
        if (!strcmp(k.name, "fifo")) made = mkfifo(path.c_str(), 0600);
        if (!strcmp(k.name, "link")) made = symlink("target", path.c_str());
        // Its target does not exist. An open that followed the link with CREATE_ALWAYS or
        // OPEN_ALWAYS would create it, which the check for "nowhere" below would show.
        if (!strcmp(k.name, "dangling")) made = symlink("nowhere", path.c_str());
        if (!strcmp(k.name, "folder")) made = mkdir(path.c_str(), 0700);
        int listener = -1;
        if (!strcmp(k.name, "socket")) {
            sockaddr_un addr = {};
            addr.sun_family = AF_UNIX;
            // sun_path is a small fixed array. A size strictly below its own leaves room for the
            // ending zero that the memcpy takes along.
            ASSERT_LT(path.size(), sizeof(addr.sun_path));
            memcpy(addr.sun_path, path.c_str(), path.size() + 1);
            listener = socket(AF_UNIX, SOCK_STREAM, 0);
            // bind puts the socket's name into the folder; nothing needs to listen or connect for
            // the opens to be tried.
            made = bind(listener, (sockaddr*)&addr, sizeof(addr));
        }
        ASSERT_EQ(made, 0) << k.name;
        for (DWORD disposition : dispositions) {
            for (DWORD access : {(DWORD)GENERIC_READ, (DWORD)GENERIC_WRITE, RW}) {
                // TRUNCATE_EXISTING requires write access, so the pair with reading alone would be
                // an invalid call and says nothing about the kind of file.
                if (disposition == TRUNCATE_EXISTING && !(access & GENERIC_WRITE)) continue;
                HANDLE h = Open(U(path), access, 0, disposition);
                EXPECT_EQ(h, INVALID_HANDLE_VALUE) << k.name << " disposition " << disposition;
                // CREATE_NEW fails because the name is taken, whatever holds it, and that goes for
                // a dangling link too. The other dispositions report the kind.
                DWORD expected = disposition == CREATE_NEW ? (DWORD)ERROR_FILE_EXISTS : k.error;
                EXPECT_EQ(GetLastError(), expected) << k.name << " disposition " << disposition << " access " << access;
                if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
            }
        }
        EXPECT_EQ(ReadText(target), "keep") << k.name;
        struct stat info;
        EXPECT_NE(stat((dir + "/nowhere").c_str(), &info), 0) << k.name;
        // Deleting takes the name away, never what a link points to, and never waits.
        if (strcmp(k.name, "folder") != 0) {
            EXPECT_TRUE(DeleteFileW(U(path).c_str())) << k.name;
            // lstat looks at the name itself. stat would follow a dangling link and report it
            // missing even while the link was still there.
            EXPECT_NE(lstat(path.c_str(), &info), 0) << k.name;
        }
        // Closed after the delete, so the socket's name is removed while the socket is still
        // bound.
        if (listener >= 0) close(listener);
    }
    EXPECT_EQ(ReadText(target), "keep");
}

TEST_F(FileTest, FilesAndFoldersMadeAreTheUsersAloneWhateverTheUmask) {
    // With a mask of 0 the kernel strips nothing, so the modes read below are exactly those asked
    // for. A mask like 077 would hide a request that was too wide.
    mode_t old = umask(0);
    HANDLE h = Open(Path("made"), RW, 0, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_TRUE(CreateDirectoryW(Path("folder").c_str(), nullptr));
    // The mask belongs to the whole process, so it is put back before anything else is made.
    umask(old);
    struct stat info;
    ASSERT_EQ(stat((dir + "/made").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((dir + "/folder").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(FileTest, AnotherProcessHoldingTheFileKeepsUsOutAndItsContentsStay) {
    std::string file = dir + "/traffic.dat", out = dir + "/hold.out";
    WriteText(file, "counters");
    HANDLE helper = Start(CORE_HELPER, "hold " + file + " " + out);
    ASSERT_NE(helper, nullptr);
    // The helper reports only after its open. Without this wait our opens could come first and
    // succeed; had its open failed, the text would be an error number instead.
    ASSERT_EQ(WaitForText(out, 10000), "held\n");
    std::u16string path = U(file);
    for (DWORD disposition : {OPEN_EXISTING, OPEN_ALWAYS, CREATE_ALWAYS, TRUNCATE_EXISTING}) {
        EXPECT_EQ(Open(path, RW, 0, disposition), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_SHARING_VIOLATION) << "disposition " << disposition;
    }
    EXPECT_EQ(ReadText(file), "counters"); // a failed CREATE_ALWAYS empties nothing
    // The helper sleeps for ever once it holds the file, so it has to be ended from here; the 9
    // given is the exit code Finish returns.
    ASSERT_TRUE(TerminateProcess(helper, 9));
    EXPECT_EQ(Finish(helper), 9);
    // The kernel released the holder's lock with the process.
    HANDLE h = Open(path, GENERIC_READ, 0, OPEN_EXISTING);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
}

TEST_F(FileTest, LastWriteTimeMovesWithEveryWriteEvenWithinOneTick) {
    HANDLE h = Open(Path("t"), RW, 0, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    uint64_t previous = WriteTime(h);
    // These writes follow each other faster than the kernel's file time advances, so taking its
    // time as it is would give equal values. Each one must still be strictly later than the last.
    for (int i = 0; i < 50; ++i) {
        DWORD n;
        ASSERT_TRUE(WriteFile(h, "r", 1, &n, nullptr));
        uint64_t now = WriteTime(h);
        EXPECT_GT(now, previous) << "write " << i;
        previous = now;
    }
    // Writes further apart than the kernel's clock tick, through new handles.
    CloseHandle(h);
    for (int i = 0; i < 3; ++i) {
        // 15 ms is more than the 10 ms tick of a kernel running at 100 Hz, so here the clock
        // itself has moved on.
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        h = Open(Path("t"), RW, 0, OPEN_EXISTING);
        DWORD n;
        ASSERT_TRUE(WriteFile(h, "q", 1, &n, nullptr));
        EXPECT_GT(WriteTime(h), previous) << "spaced write " << i;
        previous = WriteTime(h);
        // The last handle stays open because SetEndOfFile below needs it.
        if (i < 2) CloseHandle(h);
    }
    // The handle stands at offset 1 after its single byte, so this cuts the file from 50 bytes to
    // 1. A change of size must move the time as a write does.
    ASSERT_TRUE(SetEndOfFile(h));
    EXPECT_GT(WriteTime(h), previous);
    previous = WriteTime(h);
    CloseHandle(h);

    // Also across opens, and when the wall clock steps back meanwhile.
    auto savedClock = platSys.clock_gettime;
    // Only the two wall clocks go back an hour; the others pass through unchanged. The lambda
    // captures nothing, as it has to become a plain function pointer.
    platSys.clock_gettime = [](clockid_t id, struct timespec* t) {
        int r = PlatSyscallsDefault.clock_gettime(id, t);
        if (id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE) t->tv_sec -= 3600;
        return r;
    };
    h = Open(Path("t"), RW, 0, OPEN_EXISTING);
    DWORD n;
    EXPECT_TRUE(WriteFile(h, "s", 1, &n, nullptr));
    // With the clock an hour behind, the time is set one unit past the last one.
    EXPECT_EQ(WriteTime(h), previous + 1);
    // platSys serves the whole process, so a replaced call left in place would reach every later
    // test.
    platSys.clock_gettime = savedClock;
    CloseHandle(h);
}

TEST_F(FileTest, ReadsWritesAndSeeksRespectAccessAndBounds) {
    std::u16string path = Path("io");
    HANDLE w = Open(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(w, INVALID_HANDLE_VALUE);
    char buffer[16] = {};
    // Starts at a value no call here should return, so the failed read has to set the count to 0
    // itself.
    DWORD n = 99;
    EXPECT_FALSE(ReadFile(w, buffer, sizeof buffer, &n, nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(WriteFile(w, "0123456789", 10, &n, nullptr));
    EXPECT_EQ(n, 10u);
    // Three back from the end of 10 bytes gives 7; the next move, 20 back from there, would land
    // at -13 and is refused.
    EXPECT_EQ(SetFilePointer(w, -3, nullptr, FILE_END), 7u);
    EXPECT_EQ(SetFilePointer(w, -20, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NEGATIVE_SEEK);
    CloseHandle(w);

    HANDLE r = Open(path, GENERIC_READ, 0, OPEN_EXISTING);
    EXPECT_FALSE(WriteFile(r, "x", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
    // A read asking for more than the file holds gives what there is.
    char record[828];
    // The filler shows where the read stopped: the eleventh character must still be z after 10
    // bytes arrive.
    memset(record, 'z', sizeof record);
    EXPECT_TRUE(ReadFile(r, record, sizeof record, &n, nullptr));
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(std::string(record, 11), "0123456789z");
    EXPECT_TRUE(ReadFile(r, record, sizeof record, &n, nullptr));
    EXPECT_EQ(n, 0u); // at the end: success, nothing read
    EXPECT_TRUE(CloseHandle(r));
    // A closed handle is refused, not reused.
    EXPECT_FALSE(ReadFile(r, record, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
    // Closing twice reports an error and does no harm to the caller, so the handle's value must
    // not count as open any more.
    EXPECT_FALSE(CloseHandle(r));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
}

TEST_F(FileTest, KernelFailuresSpeakThePlatformsCodes) {
    struct Case {
        int err;
        DWORD error;
    } cases[] = {{EACCES, ERROR_ACCESS_DENIED},
                 {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
                 {ENOSPC, ERROR_DISK_FULL},
                 {ENOMEM, ERROR_NOT_ENOUGH_MEMORY}};
    WriteText(dir + "/k", "k");
    auto saved = platSys.open;
    // Static, so that the lambda can read it without a capture and still convert to the function
    // pointer in platSys. The loop sets it before each open.
    static int injected;
    platSys.open = [](const char*, int, mode_t) {
        errno = injected;
        return -1;
    };
    for (const Case& c : cases) {
        injected = c.err;
        EXPECT_EQ(Open(Path("k"), GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error) << "errno " << c.err;
    }
    // Put back before the next part, which needs a real open to get as far as the lock.
    platSys.open = saved;

    // A lock that fails for another reason than a holder is not reported as one.
    auto savedFlock = platSys.flock;
    platSys.flock = [](int, int) {
        errno = ENOLCK;
        return -1;
    };
    EXPECT_EQ(Open(Path("k"), GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    // No exact code is fixed here; what matters is that a caller is not told to wait for a holder
    // that does not exist.
    EXPECT_NE(GetLastError(), (DWORD)ERROR_SHARING_VIOLATION);
    platSys.flock = savedFlock;

    // A write the disk refuses fails, with the count of what went through.
    HANDLE h = Open(Path("k"), RW, 0, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    auto savedWrite = platSys.write;
    platSys.write = [](int, const void*, size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    // A count other than 0, so the failed write must be seen to reset it: nothing went through.
    DWORD n = 5;
    EXPECT_FALSE(WriteFile(h, "abc", 3, &n, nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_DISK_FULL);
    EXPECT_EQ(n, 0u);
    // Restored while the handle is still open, so the close and all later writes use the real call
    // again.
    platSys.write = savedWrite;
    CloseHandle(h);
}

TEST(FileTimeTest, CompareFileTimeOrdersBothHalves) {
    // Between a and b the high halves decide, although a has the largest possible low half.
    // Between b and c the high halves are equal and the low ones, 0 and 5, decide.
    FILETIME a = {0xFFFFFFFF, 1}, b = {0, 2}, c = {5, 2};
    EXPECT_EQ(CompareFileTime(&a, &b), -1);
    EXPECT_EQ(CompareFileTime(&b, &a), 1);
    EXPECT_EQ(CompareFileTime(&b, &c), -1);
    EXPECT_EQ(CompareFileTime(&c, &c), 0);
}
} // namespace
