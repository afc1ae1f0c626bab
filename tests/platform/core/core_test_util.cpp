// The test process's device and the small helpers of core_test_util.h.
#include "core_test_util.h"

#include "core/core_internal.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <cstring>
#include <ftw.h>
#include <spawn.h>
#include <sys/wait.h>
#include <mutex>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

// Puts the test process on a simulated device before main and supplies the file, process and
// environment helpers the tests share. Initialising the device object makes a folder, creates a
// clock there and sets SIM_DEVICE, which children then inherit. Every folder made here goes into
// one list that an exit handler walks and deletes. Start hands its caller a process handle and
// Finish uses it up, while RunOnRealMachine bypasses CreateProcessW and spawns the helper with an
// environment of its own.
extern char** environ;

namespace {
// The list is made at its first use, so it is ready even when an initialiser before main asks for
// a folder.
std::vector<std::string>& Folders() {
    static std::vector<std::string>* folders = new std::vector<std::string>; // outlives the exit handler
    return *folders;
}

// Returning 0 lets the walk go on; a failed remove returns something else and ends the walk of
// that folder.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

void RemoveFolders() {
    // FTW_DEPTH gives a folder after its contents, as remove needs it empty. FTW_PHYS does not
    // follow links, so a link to the helper is deleted and the helper itself stays.
    for (const std::string& dir : Folders()) nftw(dir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string NewFolder() {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && tmp[0] ? tmp : P_tmpdir) + "/kelvo-core-XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable copy that ends in a zero.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (!mkdtemp(buffer.data())) abort();
    static std::once_flag once;
    std::call_once(once, [] { atexit(RemoveFolders); });
    Folders().push_back(buffer.data());
    return buffer.data();
}

// Before main: this process and everything it starts live on a device of their own.
std::string MakeDevice() {
    std::string dir = NewFolder();
    mkdir((dir + "/run").c_str(), 0700);
    // The fields are year, month, day of the week, day, hour: the clock starts on 15 June 2026 at
    // 12:00.
    SYSTEMTIME start = {2026, 6, 0, 15, 12, 0, 0, 0};
    int64_t ms = 0;
    PlatSystemTimeToMs(start, &ms);
    if (!PlatClockCreate(dir, ms)) abort();
    setenv("SIM_DEVICE", dir.c_str(), 1);
    return dir;
}
const std::string device = MakeDevice();
} // namespace

const std::string& TestDevice() { return device; }

std::string MakeTempDir() { return NewFolder(); }

std::u16string U(const std::string& text) { return PlatUtf8ToUtf16(text); }

// A file that is missing or cannot be opened reads as empty text, which the waiting loops rely on.
std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::trunc);
    out << text;
}

std::string WaitForText(const std::string& path, int ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        std::string text = ReadText(path);
        // Only text ending in a newline counts as complete, so a line caught half written is read
        // again. After the time is up the text is returned as it stands, perhaps cut or empty.
        if (!text.empty() && text.back() == '\n') return text;
        if (std::chrono::steady_clock::now() > until) return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

HANDLE Start(const std::string& program, const std::string& words) {
    std::u16string app = U(program), line = U(words);
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(app.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info))
        return nullptr;
    CloseHandle(info.hThread);
    return info.hProcess;
}

// Closes the handle also when the wait times out, in which case the process may still be running.
// A null handle gives -1, so a failed Start can be passed straight in.
int Finish(HANDLE process, DWORD ms) {
    if (!process) return -1;
    DWORD code = 0;
    bool ended = WaitForSingleObject(process, ms) == WAIT_OBJECT_0 && GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return ended ? (int)code : -1;
}

int RunOnRealMachine(const std::string& words, const std::vector<std::string>& variables) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e, name = entry.substr(0, entry.find('='));
        bool replaced = name == "SIM_DEVICE";
        // For an entry without "=", find gives npos and substr the whole entry, so "HOME" and
        // "HOME=/x" both drop the inherited HOME. Only the second is put back below.
        for (const std::string& v : variables) replaced |= v.substr(0, v.find('=')) == name;
        if (!replaced) env.push_back(entry);
    }
    for (const std::string& v : variables)
        if (v.find('=') != std::string::npos) env.push_back(v);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    std::vector<std::string> args = {CORE_HELPER};
    size_t at = 0;
    while (at < words.size()) {
        size_t next = words.find(' ', at);
        if (next == std::string::npos) next = words.size();
        // Runs of spaces give no empty words. There is no quoting, so a path with a space in it
        // would be split in two.
        if (next > at) args.push_back(words.substr(at, next - at));
        at = next + 1;
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, CORE_HELPER, nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // A helper ended by a signal has no exit code and gives -1, the same as one that could not be
    // spawned.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
