// Shared by the window manager's tests: a simulated device of its own per test,
// running devicectl and the demo program, reading the demo's log, pumping this
// process's queue until it is idle, and reading a pixel of a PNG.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "temp_dirs.h"

extern char** environ;

namespace usertest {

inline std::string BinDir() { return KELVO_TEST_BIN_DIR; }

// A fresh folder under TMPDIR.
inline std::string TempDir() { return testtmp::NewFolderRemovedAtExit("user"); }

// Runs devicectl with the words given; returns its exit code, output in *out.
inline int Devicectl(const std::string& args, std::string* out = nullptr) {
    std::string command = BinDir() + "/devicectl " + args + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    std::string text;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof(buf), p)) text.append(buf, n);
    int status = pclose(p);
    if (out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A simulated device in a temp folder: DIR/dev.
inline std::string MakeDevice(const std::string& screen = "480x640@192") {
    std::string dir = TempDir() + "/dev";
    std::string out;
    int rc = Devicectl("init " + dir + " --screen " + screen, &out);
    EXPECT_EQ(rc, 0) << out;
    return dir;
}

// Starts a program with SIM_DEVICE (and any extra NAME=VALUE) set; returns its pid.
inline pid_t Spawn(const std::string& program, const std::vector<std::string>& args, const std::string& device,
                   const std::vector<std::string>& extraEnv = {}) {
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back((char*)w.c_str());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = name == "SIM_DEVICE=";
        for (const std::string& x : extraEnv) replaced = replaced || x.rfind(name, 0) == 0;
        if (!replaced) env.push_back(entry);
    }
    if (!device.empty()) env.push_back("SIM_DEVICE=" + device);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back((char*)e.c_str());
    envp.push_back(nullptr);
    pid_t pid = 0;
    // A bare name is looked up in PATH.
    int r = program.find('/') == std::string::npos
                ? posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data())
                : posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data());
    if (r != 0) return -1;
    return pid;
}

// Waits for a child to end; its exit code, or -1 when it had to be killed.
inline int WaitExit(pid_t pid, int timeoutMs = 10000) {
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timeoutMs)) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

inline std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

inline bool HasLine(const std::string& path, const std::string& line) {
    for (const std::string& l : ReadLines(path))
        if (l == line) return true;
    return false;
}

// Polls until `done` holds or the time is up.
inline bool Eventually(const std::function<bool()>& done, int timeoutMs = 10000) {
    auto start = std::chrono::steady_clock::now();
    while (!done()) {
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timeoutMs)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The demo program running on a device, ended when the test ends.
struct Demo {
    std::string device;
    std::string log;
    pid_t pid = -1;

    Demo(const std::string& dev, const std::string& logName, const std::vector<std::string>& words,
         const std::vector<std::string>& extraEnv = {}, const std::string& program = "userdemo")
        : device(dev), log(dev + "/../" + logName) {
        std::vector<std::string> args = {log};
        args.insert(args.end(), words.begin(), words.end());
        pid = Spawn(BinDir() + "/" + program, args, device, extraEnv);
    }
    // Up and idle, its window shown.
    bool Ready() {
        if (!Eventually([&] { return HasLine(log, "ready"); })) return false;
        return Devicectl("wait " + device + " userdemo 10000") == 0;
    }
    ~Demo() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            WaitExit(pid, 5000);
        }
    }
};

// For tests that run windows in this process: a device set before the platform
// first looks for one. The platform reads it once per process, so tests of a binary
// share it; ctest runs each test in a process of its own.
class InProcess : public ::testing::Test {
protected:
    std::string device;
    void SetUp() override {
        static const std::string shared = MakeDevice();
        device = shared;
        setenv("SIM_DEVICE", device.c_str(), 1);
    }
};

} // namespace usertest
