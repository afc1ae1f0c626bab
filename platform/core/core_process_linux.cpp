// Processes on Linux: CreateProcessW by posix_spawn with this process's
// environment, the device's ".exe" names mapped to the host's files, and one
// small waiter thread per child that reaps it (no zombies) and keeps its exit
// code for WaitForSingleObject and GetExitCodeProcess.
#include "core/core_handles.h"
#include "core/core_internal.h"
#include "plat_core.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Starts a child program and lets callers wait for it, read its exit code or kill it.
// CreateProcessW finds the program file, builds argv and envp, spawns the child and gives one
// ChildState to both a detached waiter thread and the handles it returns. The waiter reaps the
// child, stores the code under the state's lock and wakes whoever waits; WaitForSingleObject and
// GetExitCodeProcess only read that state. TerminateProcess sends the kill and leaves its code in
// the state for the waiter to pick up.
extern char** environ;

namespace {
// What the waiter thread and every handle to the child share.
struct ChildState {
    // Guards the four fields below; ended is signalled with it held.
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;       // reaped
    DWORD exitCode = 0;      // valid once done
    bool terminated = false; // ended by TerminateProcess
    DWORD terminateCode = 0; // the code TerminateProcess gave
};

struct CoreProcess : CoreObject {
    explicit CoreProcess(CoreHandleKind k) : CoreObject(k) {}
    pid_t pid = 0;                     // the child
    // Shared ownership lets the waiter finish its work even after the handles to the child are
    // closed.
    std::shared_ptr<ChildState> state; // shared with the waiter
};

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// Splits a command line at blanks; "double quotes" group and are removed.
std::vector<std::string> SplitCommandLine(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            // A quote alone starts a word, so "" yields an empty argument: a "b c" "" splits into
            // a, b c and an empty word. Backslashes are ordinary characters, and an unclosed quote
            // runs to the end of the line.
            inWord = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

bool IsFile(const std::string& path) {
    struct stat info;
    return platSys.stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}
} // namespace

BOOL WINAPI CreateProcessW(LPCWSTR applicationName, LPWSTR cmdLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                           DWORD, LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW,
                           LPPROCESS_INFORMATION processInformation) {
    if (environment) return Fail(ERROR_NOT_SUPPORTED);
    std::vector<std::string> words = SplitCommandLine(cmdLine ? PlatUtf16ToUtf8(cmdLine) : std::string());
    std::string program;
    // With an application name, every word of the command line is an argument; without one, the
    // first word names the program and is taken off the list.
    if (applicationName && applicationName[0]) {
        program = PlatUtf16ToUtf8(applicationName);
    } else if (!words.empty()) {
        program = words.front();
        words.erase(words.begin());
    } else {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // A file that really bears the .exe name wins. Otherwise "app.EXE" becomes "app", but only if
    // that file exists, so a failed lookup is still judged by the name the caller gave.
    if (!IsFile(program) && program.size() > 4 && strcasecmp(program.c_str() + program.size() - 4, ".exe") == 0) {
        std::string stem = program.substr(0, program.size() - 4);
        if (IsFile(stem)) program = stem;
    }
    if (!IsFile(program)) {
        struct stat info;
        // Tells something that exists but is no regular file, such as a folder, from a name that
        // is not there at all.
        bool there = platSys.stat(program.c_str(), &info) == 0;
        return Fail(there ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
    }
    if (access(program.c_str(), X_OK) != 0) return Fail(ERROR_ACCESS_DENIED);

    std::vector<std::string> args;
    args.push_back(program);
    args.insert(args.end(), words.begin(), words.end());
    std::vector<char*> argv;
    // argv points into the strings of args, so args must be complete before this loop and stay
    // unchanged until the spawn.
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string folder = currentDirectory ? PlatUtf16ToUtf8(currentDirectory) : std::string();
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // The child starts with default signal handling, whatever this process set up.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    // The signal set and the mask given above take effect only with these flags.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // The child lives on our device, also when it starts in another folder.
    std::vector<char*> envp;
    std::string device = PlatSimDir() ? std::string("SIM_DEVICE=") + PlatSimDir() : std::string();
    // Drops an inherited SIM_DEVICE entry so that the child sees just the one added below. The new
    // entry points into device, which must live until the spawn.
    for (char** e = environ; *e; ++e)
        if (device.empty() || strncmp(*e, "SIM_DEVICE=", 11) != 0) envp.push_back(*e);
    if (!device.empty()) envp.push_back(&device[0]);
    envp.push_back(nullptr);
    pid_t pid = 0;
    int err = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns its error number directly, so errno is not consulted.
    if (err) return Fail(err == ENOENT ? ERROR_FILE_NOT_FOUND : PlatErrorFromErrno(err));

    auto state = std::make_shared<ChildState>();
    try {
        // Captures by value: the detached thread may outlive this call and needs its own pid and
        // its own reference to the state.
        std::thread([pid, state] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            std::lock_guard<std::mutex> hold(state->lock);
            // The code from TerminateProcess counts only if a signal ended the child; one that
            // exited by itself just before keeps its own code. Exit status 3 gives 3, and death by
            // signal 11 gives 128 + 11 = 139.
            state->exitCode = state->terminated && WIFSIGNALED(status) ? state->terminateCode
                              : WIFEXITED(status)                      ? (DWORD)WEXITSTATUS(status)
                              : WIFSIGNALED(status)                    ? 128u + (DWORD)WTERMSIG(status)
                                                                       : 1u;
            state->done = true;
            state->ended.notify_all();
        }).detach();
    } catch (...) {
        // Without a waiter the child is still reaped, only by nobody who tells its code.
        signal(SIGCHLD, SIG_IGN);
    }
    auto process = std::make_shared<CoreProcess>(CORE_HANDLE_PROCESS);
    process->pid = pid;
    process->state = state;
    auto thread = std::make_shared<CoreProcess>(CORE_HANDLE_THREAD);
    thread->pid = pid;
    thread->state = state;
    HANDLE processHandle = CoreAddHandle(process);
    HANDLE threadHandle = processHandle ? CoreAddHandle(thread) : nullptr;
    if (processInformation) {
        processInformation->hProcess = processHandle;
        processInformation->hThread = threadHandle;
        processInformation->dwProcessId = (DWORD)pid;
        processInformation->dwThreadId = (DWORD)pid;
    } else {
        // Nobody receives the handles, so they are closed here; the child runs on and the waiter
        // still reaps it.
        if (processHandle) CloseHandle(processHandle);
        if (threadHandle) CloseHandle(threadHandle);
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

DWORD WINAPI WaitForSingleObject(HANDLE object, DWORD milliseconds) {
    auto process = CoreFind<CoreProcess>(object, CORE_HANDLE_PROCESS);
    if (!process) {
        if (CoreFindHandle(object, 0)) SetLastError(ERROR_NOT_SUPPORTED);
        return WAIT_FAILED;
    }
    std::unique_lock<std::mutex> hold(process->state->lock);
    if (milliseconds == INFINITE) {
        // Testing done covers both a child that ended before the wait began and a spurious
        // wake-up.
        process->state->ended.wait(hold, [&] { return process->state->done; });
        return WAIT_OBJECT_0;
    }
    auto span = std::chrono::milliseconds(PlatDeviceSpanToRealMs(milliseconds));
    bool done = process->state->ended.wait_for(hold, span, [&] { return process->state->done; });
    return done ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

BOOL WINAPI GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
    auto child = CoreFind<CoreProcess>(process, CORE_HANDLE_PROCESS);
    if (!child) return FALSE;
    if (!exitCode) return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> hold(child->state->lock);
    *exitCode = child->state->done ? child->state->exitCode : STILL_ACTIVE;
    return TRUE;
}

// Returns once the kill is sent, without waiting for the end. Until the waiter has reaped the
// child, GetExitCodeProcess still reports STILL_ACTIVE. A child already marked done keeps its code
// and the call succeeds.
BOOL WINAPI TerminateProcess(HANDLE process, UINT exitCode) {
    auto child = CoreFind<CoreProcess>(process, CORE_HANDLE_PROCESS);
    if (!child) return FALSE;
    {
        std::lock_guard<std::mutex> hold(child->state->lock);
        if (child->state->done) return TRUE;
        // Still not reaped, so the pid cannot have been given to another process.
        if (kill(child->pid, SIGKILL) != 0) return Fail(PlatErrorFromErrno(errno));
        // Set under the lock the waiter needs before it works out the exit code, so it sees both
        // fields or neither.
        child->state->terminated = true;
        child->state->terminateCode = exitCode;
    }
    return TRUE;
}

DWORD WINAPI GetCurrentProcessId() { return (DWORD)getpid(); }
