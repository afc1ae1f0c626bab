// Test support: temp folders, the process's simulated device, devicectl, the device
// clock, a recorder for the shared routines' waits, and a child that holds a file.
#include "shared/sim_device.h"
#include "temp_dirs.h"

#include "platform/core/core_internal.h"
#include "shared/records.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

std::string MakeTempDir(const char* tag) { return testtmp::NewFolder(tag); }

// Callback for nftw. remove deletes files as well as empty directories, and its non-zero result on
// failure ends the walk.
static int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

// FTW_DEPTH reports a directory after its contents, so it is empty when its turn comes. FTW_PHYS
// keeps the walk from following symbolic links, so a link goes but its target stays. The 16 limits
// the directories held open at once. An empty path, as left by a failed MakeTempDir, does nothing.
void RemoveTree(const std::string& path) {
    if (!path.empty()) nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// Empty until DeviceEnvironment::SetUp fills it, so the helpers that use it work only once the
// tests are running.
static std::string deviceDir;

const std::string& TestDeviceDir() { return deviceDir; }

// Makes one shell word of any text. Inside single quotes only the quote itself is special, so it
// is written as close, escaped quote, reopen: it's becomes 'it'\''s'.
static std::string Quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// args goes into the command line unquoted, so it can carry several words, and a caller has to
// quote any value with spaces itself. The result is -1 when the command did not exit normally, for
// example after a signal.
int Devicectl(const std::string& command, const std::string& args) {
    std::string line = Quote(std::string(KELVO_TEST_BIN_DIR) + "/devicectl") + " " + command + " " + Quote(deviceDir) +
                       " " + args + " >/dev/null";
    int status = system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The weekday is passed as 0. A failed ASSERT leaves only this function, so the calling test is
// marked as failed but carries on.
void SetDeviceTime(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second, WORD ms) {
    SYSTEMTIME t = {year, month, 0, day, hour, minute, second, ms};
    int64_t deviceMs = 0;
    ASSERT_TRUE(PlatSystemTimeToMs(t, &deviceMs));
    ASSERT_TRUE(PlatClockSetTime(deviceDir, deviceMs));
}

void SetDeviceClockScale(double scale) { ASSERT_TRUE(PlatClockSetScale(deviceDir, scale)); }

std::u16string Wide(const std::string& text) { return PlatUtf8ToUtf16(text); }
std::string Utf8(const char16_t* text) { return PlatUtf16ToUtf8(text); }

// ---- The device, before the first test ------------------------------------------
namespace {
// Builds the device once for the whole run: folder, devicectl init, SIM_DEVICE, then the clock.
// The later steps need the folder, and the variable has to be set before a platform call looks for
// the device.
class DeviceEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        deviceDir = MakeTempDir("kelvo-device");
        ASSERT_FALSE(deviceDir.empty());
        std::string line =
            Quote(std::string(KELVO_TEST_BIN_DIR) + "/devicectl") + " init " + Quote(deviceDir) + " >/dev/null";
        ASSERT_EQ(0, system(line.c_str())) << "devicectl init failed";
        setenv("SIM_DEVICE", deviceDir.c_str(), 1);
        int64_t ms;
        double scale;
        // The clock must exist before the first clock call maps it.
        if (!PlatClockRead(deviceDir, &ms, &scale)) {
            ASSERT_TRUE(PlatClockCreate(deviceDir, 0));
        }
        // A fixed start, 10 March 2007 at 08:00, so that results do not depend on the day the
        // tests are run.
        SYSTEMTIME start = {2007, 3, 0, 10, 8, 0, 0, 0};
        int64_t startMs = 0;
        PlatSystemTimeToMs(start, &startMs);
        ASSERT_TRUE(PlatClockSetTime(deviceDir, startMs));
    }
    void TearDown() override { RemoveTree(deviceDir); }
};
::testing::Environment* const deviceEnvironment = ::testing::AddGlobalTestEnvironment(new DeviceEnvironment);
} // namespace

// ---- Waits ----------------------------------------------------------------------
static SleepRecorder* activeRecorder = nullptr;

// Notes the wait and returns at once, which lets the retry tests run without real delays.
static void RecordWait(DWORD ms) {
    if (activeRecorder) activeRecorder->waits.push_back(ms);
}

SleepRecorder::SleepRecorder() {
    activeRecorder = this;
    sharedSleep = RecordWait;
}

// Puts the real Sleep back before the recorder's list of waits is destroyed.
SleepRecorder::~SleepRecorder() {
    sharedSleep = Sleep;
    activeRecorder = nullptr;
}

// ---- Files ----------------------------------------------------------------------
void WriteBytes(const std::string& path, const void* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    if (size) {
        ASSERT_EQ(size, fwrite(data, 1, size, f));
    }
    fclose(f);
}

// A file that cannot be opened gives the same empty result as an empty one, so callers check the
// size before they compare bytes.
std::vector<unsigned char> ReadBytes(const std::string& path) {
    std::vector<unsigned char> bytes;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return bytes;
    unsigned char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    fclose(f);
    return bytes;
}

bool FileExists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// Returns -1 when there is no file, which keeps that case apart from an empty file's 0.
long FileSize(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? (long)info.st_size : -1;
}

// ---- A holder in another process --------------------------------------------------
ChildHolder::ChildHolder(const std::string& path) {
    int ready[2], release[2];
    if (pipe(ready) != 0) return;
    if (pipe(release) != 0) return;
    std::u16string wide = Wide(path);
    pid = fork();
    if (pid == 0) {
        close(ready[0]);
        // Without this the child would keep a write end of its own pipe open and never see the end
        // of input if the parent went away.
        close(release[1]);
        // Share mode 0 refuses other opens while this handle lives, and OPEN_EXISTING makes a
        // missing file report '0'.
        HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
        char answer = file != INVALID_HANDLE_VALUE ? '1' : '0';
        if (write(ready[1], &answer, 1) != 1) _exit(1);
        char go;
        // Blocks until a byte arrives or the pipe closes. Both lead on to closing the file.
        if (read(release[0], &go, 1) < 0) _exit(1);
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        // _exit skips the exit handlers and buffered output the child copied from the test
        // process.
        _exit(0);
    }
    // With the parent's copy closed, a child that dies before answering ends the read below
    // instead of leaving it blocked.
    close(ready[1]);
    close(release[0]);
    toChild = release[1];
    char answer = '0';
    if (pid > 0 && read(ready[0], &answer, 1) == 1) holding = answer == '1';
    close(ready[0]);
}

// May be called more than once: toChild and pid go back to -1, so the destructor does nothing
// after an explicit release. Waiting for the child ensures its handle is gone on return.
void ChildHolder::Release() {
    if (toChild >= 0) {
        char go = 'x';
        if (write(toChild, &go, 1) != 1) {
        }
        close(toChild);
        toChild = -1;
    }
    if (pid > 0) {
        int status;
        waitpid(pid, &status, 0);
        pid = -1;
    }
    holding = false;
}

ChildHolder::~ChildHolder() { Release(); }

// ---- Memory that ends at an unreadable page -------------------------------------
#include <sys/mman.h>

static size_t PageSize() { return (size_t)sysconf(_SC_PAGESIZE); }

// Rounds the size up to whole pages and adds one as the guard. With 4096-byte pages, 42 bytes take
// 2 pages: the second is made unreadable and the result is 4054 bytes into the first, so byte 42
// is already in the guard.
void* GuardedBytes(size_t bytes) {
    size_t page = PageSize();
    size_t pages = (bytes + page - 1) / page + 1;
    unsigned char* base =
        (unsigned char*)mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return nullptr;
    mprotect(base + (pages - 1) * page, page, PROT_NONE);
    return base + (pages - 1) * page - bytes;
}

// Repeats the page arithmetic of GuardedBytes to get back to the start of the mapping, so bytes
// must be the same number as there.
void FreeGuarded(void* p, size_t bytes) {
    size_t page = PageSize();
    size_t pages = (bytes + page - 1) / page + 1;
    unsigned char* guard = (unsigned char*)p + bytes;
    munmap(guard - (pages - 1) * page, pages * page);
}
