// devicectl's screen commands: screenshots, taps, drags, keys, rotation, closing
// and minimising a program's window, listing the top-level windows, and waiting
// for a program to be up. Each request goes to the program's control socket and
// waits for its answer, so that what follows sees the effect.
// Sections: finding the program, the commands.
#include "devicectl.h"
#include "gui/user_private.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

// Most commands here check their arguments, build a one-line text request and pass it to Ask,
// which picks a process with FindProgram, sends the request and turns the reply into an exit code.
// Rotate and Windows go through the whole process list instead, and Wait polls with "ping" under
// its own time limit. The handlers ignore their directory argument, because main has already put a
// chosen device into SIM_DEVICE. Bad arguments return 2, a failed request 1. This limit is shared
// by Ask and Rotate.
static const int REQUEST_TIMEOUT_MS = 20000;

// ---- Finding the program -----------------------------------------------------------------
// The process of that name that shows the device's front window, else the newest.
static int FindProgram(const char* name) {
    std::vector<UserProcessInfo> list;
    UserListProcesses(&list);
    HWND front = UserReadDeviceFront();
    // 0 doubles as "not found", which is how Ask and Wait read it.
    int found = 0;
    for (const UserProcessInfo& p : list) {
        if (p.program != name) continue;
        for (const UserRegistryWindow& w : p.windows)
            if (w.handle == front) return p.pid;
        // Overwritten by each match, so the last one listed wins: with pids 40 and 52 of the same
        // name the result is 52, unless 40 holds the front window. That this is the newest rests
        // on the order of UserListProcesses.
        found = p.pid;
    }
    return found;
}

// Sends `request` to PROGRAM; `endedIsFine`: the program may end instead of answering.
static int Ask(const char* command, const char* program, const std::string& request, bool endedIsFine = false) {
    int pid = FindProgram(program);
    if (!pid) {
        fprintf(stderr, "devicectl %s: no running program \"%s\" with a window\n", command, program);
        return 1;
    }
    std::string reply;
    int r = UserControlRequest(pid, request, &reply, REQUEST_TIMEOUT_MS);
    // -2 is told apart as a timeout: the process was found but gave no answer in time. Other
    // nonzero results count as unreachable.
    if (r == -2) {
        fprintf(stderr, "devicectl %s: %s (pid %d) did not answer within %d ms\n", command, program, pid,
                REQUEST_TIMEOUT_MS);
        return 1;
    }
    if (r != 0) {
        fprintf(stderr, "devicectl %s: cannot reach %s (pid %d)\n", command, program, pid);
        return 1;
    }
    // The request went through but no text came back, which is taken to mean that the program
    // ended. For a tap or a close that can be the very effect asked for.
    if (reply.empty() && endedIsFine) return 0;
    // Any other text is the program's own error message and is printed as it stands.
    if (reply != "ok") {
        fprintf(stderr, "devicectl %s: %s\n", command, reply.empty() ? "the program ended" : reply.c_str());
        return 1;
    }
    return 0;
}

static int Usage(const char* command, const char* usage) {
    fprintf(stderr, "usage: devicectl %s %s\n", command, usage);
    return 2;
}

// Takes a whole decimal number, with a sign if wanted, so "-3" works for wheel notches. Empty text
// and trailing characters are refused, and `out` is written only on success.
static bool Number(const char* text, int* out) {
    char* end = nullptr;
    long v = strtol(text, &end, 10);
    if (!*text || *end) return false;
    *out = (int)v;
    return true;
}

// ---- The commands -------------------------------------------------------------------------------
static int Screenshot(const std::string&, int argc, char** argv) {
    if (argc != 2) return Usage("screenshot", "[DIR] PROGRAM OUT.png");
    std::string path = argv[1];
    // Another process receives the path and may have a different working folder, so a relative one
    // is completed here: "out.png" given in /tmp becomes "/tmp/out.png".
    if (path.empty() || path[0] != '/') {
        char cwd[4096];
        if (!getcwd(cwd, sizeof(cwd))) return 1;
        path = std::string(cwd) + "/" + path;
    }
    // endedIsFine stays false: a program that ends without answering has not confirmed the
    // picture.
    return Ask("screenshot", argv[0], "screenshot " + path);
}

static int Tap(const std::string&, int argc, char** argv) {
    int x, y;
    if (argc != 3 || !Number(argv[1], &x) || !Number(argv[2], &y)) return Usage("tap", "[DIR] PROGRAM X Y");
    return Ask("tap", argv[0], "tap " + std::to_string(x) + " " + std::to_string(y), true);
}

static int Drag(const std::string&, int argc, char** argv) {
    // The last element is the default for STEPS. argv[i] goes to v[i - 1], so a sixth argument
    // replaces the 8 and five arguments leave it.
    int v[5] = {0, 0, 0, 0, 8};
    if (argc < 5 || argc > 6) return Usage("drag", "[DIR] PROGRAM X1 Y1 X2 Y2 [STEPS]");
    for (int i = 1; i < argc; ++i)
        if (!Number(argv[i], &v[i - 1])) return Usage("drag", "[DIR] PROGRAM X1 Y1 X2 Y2 [STEPS]");
    char request[128];
    // Five ints of at most 11 characters, "drag " and four spaces come to 64, well within the
    // buffer.
    snprintf(request, sizeof(request), "drag %d %d %d %d %d", v[0], v[1], v[2], v[3], v[4]);
    return Ask("drag", argv[0], request, true);
}

// The command table keeps the bare pointer, so the text must outlive the call; the static string
// does. It is first built during static construction, when keyCommand registers.
static const char* KeyUsage() {
    static std::string usage = std::string("[DIR] PROGRAM ") + PlatKeyNames();
    return usage.c_str();
}

static int Key(const std::string&, int argc, char** argv) {
    if (argc != 2) return Usage("key", KeyUsage());
    // Checked before looking for the program, so that a misspelt key returns 2 whether or not the
    // program runs.
    if (!PlatKeyFromName(argv[1])) {
        fprintf(stderr, "devicectl key: unknown key \"%s\"\n", argv[1]);
        return 2;
    }
    return Ask("key", argv[0], std::string("key ") + argv[1], true);
}

static int Wheel(const std::string&, int argc, char** argv) {
    int x, y, notches;
    if (argc != 4 || !Number(argv[1], &x) || !Number(argv[2], &y) || !Number(argv[3], &notches))
        return Usage("wheel", "[DIR] PROGRAM X Y NOTCHES");
    return Ask("wheel", argv[0], "wheel " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(notches),
               true);
}

static int Close(const std::string&, int argc, char** argv) {
    if (argc != 1) return Usage("close", "[DIR] PROGRAM");
    return Ask("close", argv[0], "close", true);
}

static int Minimize(const std::string&, int argc, char** argv) {
    if (argc != 1) return Usage("minimize", "[DIR] PROGRAM");
    return Ask("minimize", argv[0], "minimize", true);
}

static int Rotate(const std::string&, int argc, char**) {
    if (argc != 0) return Usage("rotate", "[DIR]");
    // The device-wide rotation comes first, then each running program is told. With no programs
    // running this alone is the whole command.
    UserRotateScreenFile();
    std::vector<UserProcessInfo> list;
    UserListProcesses(&list);
    int failures = 0;
    for (const UserProcessInfo& p : list) {
        std::string reply;
        // An empty reply counts as success here, as a program that has ended needs no rotation. A
        // failure is counted but does not stop the loop, so the remaining programs are still told.
        if (UserControlRequest(p.pid, "rotate", &reply, REQUEST_TIMEOUT_MS) != 0 || (reply != "ok" && !reply.empty())) {
            fprintf(stderr, "devicectl rotate: %s (pid %d) did not take the rotation\n", p.program.c_str(), p.pid);
            ++failures;
        }
    }
    return failures ? 1 : 0;
}

static int Windows(const std::string&, int argc, char**) {
    if (argc != 0) return Usage("windows", "[DIR]");
    std::vector<UserProcessInfo> list;
    UserListProcesses(&list);
    HWND front = UserReadDeviceFront();
    // One line for each window, with the title quoted because it may hold spaces, e.g. calc 52
    // Main "My sums" front. Hidden windows are listed too.
    for (const UserProcessInfo& p : list)
        for (const UserRegistryWindow& w : p.windows)
            printf("%s %d %s \"%s\"%s%s\n", p.program.c_str(), p.pid, w.cls.c_str(), w.title.c_str(),
                   w.visible ? "" : " hidden", w.handle == front ? " front" : "");
    return 0;
}

// Waits until PROGRAM has a window and is idle (or the time runs out).
static int Wait(const std::string&, int argc, char** argv) {
    int timeout = 10000;
    if (argc < 1 || argc > 2 || (argc == 2 && !Number(argv[1], &timeout)))
        return Usage("wait", "[DIR] PROGRAM [TIMEOUT_MS]");
    // A steady clock keeps the waiting time right when the machine's wall clock is changed.
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        // Looked up afresh on each round, since the program may start, or be replaced by a new
        // process, while this waits.
        int pid = FindProgram(argv[0]);
        if (pid) {
            std::string reply;
            // A failed ping is not an error yet; the loop tries again until the time is up.
            if (UserControlRequest(pid, "ping", &reply, timeout) == 0 && reply == "ok") return 0;
        }
        auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        // Tested after the attempt, so even a timeout of 0 tries once.
        if (spent.count() >= timeout) {
            fprintf(stderr, "devicectl wait: %s did not come up within %d ms\n", argv[0], timeout);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// With false, main takes the first argument as DIR only if it is a device. "devicectl tap calc 10
// 20" thus reaches Tap with all three arguments, unless a device folder named calc exists.
static DevctlCommand screenshotCommand("screenshot", Screenshot, "[DIR] PROGRAM OUT.png", false);
static DevctlCommand tapCommand("tap", Tap, "[DIR] PROGRAM X Y", false);
static DevctlCommand dragCommand("drag", Drag, "[DIR] PROGRAM X1 Y1 X2 Y2 [STEPS]", false);
static DevctlCommand keyCommand("key", Key, KeyUsage(), false);
static DevctlCommand wheelCommand("wheel", Wheel, "[DIR] PROGRAM X Y NOTCHES (up positive)", false);
static DevctlCommand rotateCommand("rotate", Rotate, "[DIR]", false);
static DevctlCommand closeCommand("close", Close, "[DIR] PROGRAM", false);
static DevctlCommand minimizeCommand("minimize", Minimize, "[DIR] PROGRAM", false);
static DevctlCommand windowsCommand("windows", Windows, "[DIR]", false);
static DevctlCommand waitCommand("wait", Wait, "[DIR] PROGRAM [TIMEOUT_MS]", false);
