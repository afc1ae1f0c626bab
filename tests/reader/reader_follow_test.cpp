// bytora --follow as a status bar runs it: one object at the start, then exactly one
// per change of the traffic file, none while it stays as it is (the process does
// not even wake), none for the other files of the folder.
#include "reader/reader_fixture.h"
#include "shared/calendar.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

static const ULONG64 MiB = 1048576;

struct Follower {
    pid_t pid = -1;
    int out = -1;
    std::string pending;

    void Start(const std::vector<std::string>& args) {
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            dup2(pipeFds[1], 1);
            close(pipeFds[0]);
            close(pipeFds[1]);
            std::vector<char*> argv;
            std::string path = BytoraPath();
            argv.push_back((char*)path.c_str());
            for (const std::string& a : args) argv.push_back((char*)a.c_str());
            argv.push_back(nullptr);
            execv(path.c_str(), argv.data());
            _exit(127);
        }
        close(pipeFds[1]);
        out = pipeFds[0];
    }
    // Waits up to `ms` for output and keeps what came; false at its end.
    bool Fill(int ms) {
        struct pollfd p = {out, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return true;
        char buf[8192];
        ssize_t n = read(out, buf, sizeof buf);
        if (n <= 0) return false;
        pending.append(buf, (size_t)n);
        return true;
    }
    // The lines that arrive within `ms`.
    std::vector<std::string> Lines(int ms) {
        for (int waited = 0; waited < ms && Fill(20); waited += 20) {
        }
        std::vector<std::string> lines;
        size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos) {
            lines.push_back(pending.substr(0, nl));
            pending.erase(0, nl + 1);
        }
        return lines;
    }
    // The first line to arrive within `ms`, "" when none came.
    std::string NextLine(int ms) {
        for (int waited = 0; waited < ms && pending.find('\n') == std::string::npos && Fill(20); waited += 20) {
        }
        size_t nl = pending.find('\n');
        if (nl == std::string::npos) return "";
        std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        return line;
    }
    // How often the process went to sleep and was woken, over all its threads.
    long ContextSwitches() {
        long total = 0;
        std::string dir = "/proc/" + std::to_string(pid) + "/task";
        DIR* d = opendir(dir.c_str());
        if (!d) return -1;
        while (struct dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream status(dir + "/" + e->d_name + "/status");
            std::string line;
            while (std::getline(status, line))
                if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += atol(line.c_str() + 24);
        }
        closedir(d);
        return total;
    }
    ~Follower() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (out >= 0) close(out);
    }
};

static void WriteUse(const TestHome& home, ULONG64 bytes) {
    TrafficRecord t;
    TrafficTail tail;
    SYSTEMTIME now;
    GetLocalTime(&now);
    SYSTEMTIME end;
    ComputeNextBillingDate(1, &now, &end);
    MakeTraffic(&t, &tail, end.wYear, end.wMonth, end.wDay);
    tail.dailyBytes[now.wDay - 1] = bytes;
    WriteTraffic(home, &t, &tail);
}

TEST(ReaderFollow, OneObjectPerChangeAndNoneWhileIdle) {
    TestHome home;
    WriteOptions(home, 1, 100, {"GPRS"});
    WriteUse(home, 10 * MiB);
    Follower f;
    f.Start({"--home", home.dir, "--follow"});

    std::string first = f.NextLine(5000);
    ASSERT_NE(first, "") << "no first object";
    EXPECT_EQ(first.rfind("{\"text\": \"10.00 MiB (10%)\", \"tooltip\": \"This period: 10.00 MiB of 100.00 MiB", 0), 0u)
        << first;
    EXPECT_NE(first.find("\"class\": \"ok\", \"percentage\": 10}"), std::string::npos) << first;
    EXPECT_NE(first.find("\\nGPRS: not connected"), std::string::npos) << first;

    // Idle: nothing printed, and the process is not woken at all.
    EXPECT_EQ(f.Lines(300).size(), 0u);
    long before = f.ContextSwitches();
    ASSERT_GT(before, 0) << "no switch count read";
    EXPECT_EQ(f.Lines(2000).size(), 0u);
    EXPECT_EQ(f.ContextSwitches() - before, 0) << "woken while nothing changed";

    // Each write gives exactly one object, with the figures it wrote.
    struct Step {
        ULONG64 bytes;
        const char* cls;
        int percentage;
    } steps[] = {{85 * MiB, "warning", 85}, {99 * MiB, "warning", 99}, {150 * MiB, "critical", 100}};
    for (const Step& s : steps) {
        WriteUse(home, s.bytes);
        std::vector<std::string> lines = f.Lines(1500);
        ASSERT_EQ(lines.size(), 1u) << s.bytes;
        char want[64];
        snprintf(want, sizeof want, "\"class\": \"%s\", \"percentage\": %d}", s.cls, s.percentage);
        EXPECT_NE(lines[0].find(want), std::string::npos) << lines[0];
    }

    // Other files of the folder, and the options alone, are no change of the traffic file.
    WriteOptions(home, 1, 200, {"GPRS"});
    WriteRawFile(home.Path("unrelated"), "x", 1);
    EXPECT_EQ(f.Lines(1000).size(), 0u);

    // Removing the file is a change: the bar says there is nothing to show.
    ASSERT_EQ(unlink(home.Path("traffic.dat").c_str()), 0);
    std::vector<std::string> lines = f.Lines(1500);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("{\"text\": \"n/a\"", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("\"class\": \"critical\""), std::string::npos) << lines[0];

    // And it comes back with the next write, now against the new allowance.
    WriteUse(home, 50 * MiB);
    lines = f.Lines(1500);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\"percentage\": 25}"), std::string::npos) << lines[0];
}

TEST(ReaderFollow, AFolderThatIsNotThereIsAnError) {
    std::string out, err;
    EXPECT_EQ(RunBytora({"--home", "/nonexistent/bytora", "--follow"}, &out, &err), 2);
    EXPECT_NE(err.find("cannot watch"), std::string::npos) << err;
}
