// Another local user against our programs, run for real: root runs the test and
// plays the second user with `nobody` in forked children. She cannot read or hold
// the data files, cannot make our programs use a runtime or device folder she
// made, and cannot talk to a program through its control socket.
#include "shared/records.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <functional>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

std::string Quote(const std::string& s) { return "'" + s + "'"; }

std::string ReadText(const std::string& path) {
    std::string text;
    if (FILE* f = fopen(path.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        fclose(f);
    }
    return text;
}

int Entries(const std::string& folder) {
    int n = 0;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) n++;
        closedir(d);
    }
    return n;
}

template <typename Done> bool WaitFor(int seconds, Done done) {
    for (int i = 0; i < seconds * 20; ++i) {
        if (done()) return true;
        usleep(50 * 1000);
    }
    return done();
}

class SecondUser : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root, to play a second user as nobody";
        struct passwd* pw = getpwnam("nobody");
        if (!pw || pw->pw_uid == 0) GTEST_SKIP() << "no user nobody to play the second user";
        her = pw->pw_uid;
        herGroup = pw->pw_gid;
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : P_tmpdir) + "/kelvo-users-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(&pattern[0]));
        work = pattern;
        // Open to her, as a shared temporary folder would be; what lies inside
        // must keep her out by itself.
        ASSERT_EQ(0, chmod(work.c_str(), 0755));
        bin = KELVO_TEST_BIN_DIR;
    }
    void TearDown() override {
        if (!work.empty()) nftw(work.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    // Runs `what` as her in a child; its result (true) or false.
    bool AsHer(const std::function<bool()>& what) {
        pid_t child = fork();
        if (child == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(herGroup) != 0 || setuid(her) != 0) _exit(3);
            prctl(PR_SET_DUMPABLE, 1); // her own /proc/self, as for any process of hers
            _exit(what() ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    // A shell line as root; its exit code, stderr into *said.
    int Run(const std::string& line, std::string* said = nullptr) {
        std::string err = work + "/stderr";
        int status = system(("(" + line + ") 2>" + Quote(err)).c_str());
        if (said) *said = ReadText(err);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Devicectl() { return Quote(bin + "/devicectl"); }

    uid_t her = 0;
    gid_t herGroup = 0;
    std::string work, bin;
};

TEST_F(SecondUser, CannotReadOrHoldTheDataFiles) {
    // The monitor's first start in an installation folder of links, on a device of ours.
    std::string install = work + "/install", device = work + "/device";
    ASSERT_EQ(0, mkdir(install.c_str(), 0755));
    ASSERT_EQ(0, symlink((bin + "/kelvomon").c_str(), (install + "/kelvomon").c_str()));
    ASSERT_EQ(0, Run(Devicectl() + " init " + Quote(device) + " >/dev/null"));
    pid_t monitor = fork();
    if (monitor == 0) {
        setenv("SIM_DEVICE", device.c_str(), 1);
        std::string program = install + "/kelvomon"; // the module path names the installation
        execl(program.c_str(), program.c_str(), (char*)nullptr);
        _exit(121);
    }
    std::string options = install + "/options", traffic = install + "/traffic.dat";
    struct stat info;
    bool written =
        WaitFor(15, [&] { return stat(traffic.c_str(), &info) == 0 && info.st_size >= (off_t)sizeof(TrafficRecord); });
    kill(monitor, SIGKILL);
    waitpid(monitor, nullptr, 0);
    ASSERT_TRUE(written) << "the monitor wrote no traffic file";
    for (const std::string& path : {options, traffic, install + "/kelvomon.started"}) {
        ASSERT_EQ(0, stat(path.c_str(), &info)) << path;
        EXPECT_EQ(0600u, info.st_mode & 0777) << path;
        // Neither reading nor a hold (every hold starts with an open) is hers.
        EXPECT_TRUE(AsHer([&] { return open(path.c_str(), O_RDONLY | O_NONBLOCK) < 0 && errno == EACCES; })) << path;
        EXPECT_TRUE(AsHer([&] { return open(path.c_str(), O_WRONLY | O_NONBLOCK) < 0 && errno == EACCES; })) << path;
    }
    // The device folder and its runtime folder are closed to her altogether.
    EXPECT_TRUE(AsHer([&] { return opendir((device + "/run").c_str()) == nullptr && errno == EACCES; }));
}

TEST_F(SecondUser, HerRuntimeFolderIsNeverUsed) {
    // A shared folder named as XDG_RUNTIME_DIR, where she was first.
    std::string shared = work + "/shared", folder = shared + "/kelvo-platform", hers = work + "/hers";
    ASSERT_EQ(0, mkdir(shared.c_str(), 0777));
    ASSERT_EQ(0, chmod(shared.c_str(), 01777));
    ASSERT_EQ(0, mkdir(hers.c_str(), 0755));
    ASSERT_EQ(0, chown(hers.c_str(), her, herGroup));
    std::string install = work + "/install";
    ASSERT_EQ(0, mkdir(install.c_str(), 0755));
    ASSERT_EQ(0, symlink((bin + "/kelvomon").c_str(), (install + "/kelvomon").c_str()));
    struct Case {
        const char* what;
        std::function<bool()> plant;
        std::string look; // what must stay empty
    } cases[] = {
        {"her folder, open to all",
         [&] { return mkdir(folder.c_str(), 0777) == 0 && chmod(folder.c_str(), 0777) == 0; }, folder},
        {"her folder, private", [&] { return mkdir(folder.c_str(), 0700) == 0; }, folder},
        {"a link to her folder", [&] { return symlink(hers.c_str(), folder.c_str()) == 0; }, hers},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nftw(folder.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
        unlink(folder.c_str());
        ASSERT_TRUE(AsHer(c.plant));
        std::string said;
        int code = Run("cd " + Quote(install) + " && env -u SIM_DEVICE XDG_RUNTIME_DIR=" + Quote(shared) +
                           " timeout 20 ./kelvomon",
                       &said);
        EXPECT_EQ(1, code) << said;
        EXPECT_NE(std::string::npos, said.find("refusing the runtime folder")) << said;
        EXPECT_EQ(0, Entries(c.look)) << "something was made in her folder";
        EXPECT_EQ(1, Entries(install)) << "the refused start touched the data files";
    }
}

TEST_F(SecondUser, HerDeviceFolderIsNeitherTakenOverNorUsed) {
    // Her folder, with the device's network state planted as a link to a file of ours.
    std::string shared = work + "/shared", device = shared + "/herdevice", victim = work + "/victim";
    ASSERT_EQ(0, mkdir(shared.c_str(), 0777));
    ASSERT_EQ(0, chmod(shared.c_str(), 01777));
    FILE* f = fopen(victim.c_str(), "w");
    ASSERT_NE(nullptr, f);
    fputs("ours", f);
    fclose(f);
    ASSERT_TRUE(AsHer([&] {
        return mkdir(device.c_str(), 0755) == 0 && mkdir((device + "/net").c_str(), 0755) == 0 &&
               symlink(victim.c_str(), (device + "/net/state").c_str()) == 0;
    }));
    std::string said;
    EXPECT_NE(0, Run(Devicectl() + " init " + Quote(device), &said));
    EXPECT_NE(std::string::npos, said.find("refusing")) << said;
    EXPECT_NE(0, Run(Devicectl() + " phonebook " + Quote(device) + " add GPRS", &said));
    std::string install = work + "/install";
    ASSERT_EQ(0, mkdir(install.c_str(), 0755));
    ASSERT_EQ(0, symlink((bin + "/kelvomon").c_str(), (install + "/kelvomon").c_str()));
    EXPECT_EQ(1, Run("cd " + Quote(install) + " && SIM_DEVICE=" + Quote(device) + " timeout 20 ./kelvomon", &said));
    EXPECT_NE(std::string::npos, said.find("refusing the device folder")) << said;
    EXPECT_EQ("ours", ReadText(victim));
    EXPECT_EQ(1, Entries(device)) << "something was made in her folder"; // only her net/
    EXPECT_EQ(1, Entries(device + "/net"));
    struct stat info;
    EXPECT_NE(0, stat((device + "/run").c_str(), &info));
}

// The control socket of a running program, even where she could reach it (its
// folder opened for her, the socket made writable): her connection gets no answer
// while ours does.
TEST_F(SecondUser, ControlSocketAnswersOnlyItsOwnUser) {
    std::string device = work + "/device";
    ASSERT_EQ(0, Run(Devicectl() + " init " + Quote(device) + " >/dev/null"));
    pid_t host = fork();
    if (host == 0) {
        setenv("SIM_DEVICE", device.c_str(), 1);
        std::string program = bin + "/todayhost";
        execl(program.c_str(), program.c_str(), (char*)nullptr);
        _exit(121);
    }
    std::string said;
    bool up = Run("SIM_DEVICE=" + Quote(device) + " " + Devicectl() + " wait todayhost 15000 >/dev/null", &said) == 0;
    std::string gui = device + "/run/gui", name = std::to_string(host) + ".sock";
    int folder = open(gui.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    bool reachable = up && folder >= 0 && chmod(gui.c_str(), 0711) == 0 && chmod((gui + "/" + name).c_str(), 0777) == 0;
    // Asks through the opened folder; the reply, or "" when the socket closed without one.
    auto ask = [&]() -> std::string {
        std::string path = "/proc/self/fd/" + std::to_string(folder) + "/" + name;
        sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        if (fd < 0 || connect(fd, (sockaddr*)&addr, sizeof addr) != 0) return "no connection";
        send(fd, "ping", 4, MSG_NOSIGNAL);
        pollfd p = {fd, POLLIN, 0};
        std::string reply = "no answer in time";
        if (poll(&p, 1, 10000) == 1) {
            char buf[64];
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            reply.assign(buf, n > 0 ? (size_t)n : 0);
        }
        close(fd);
        return reply;
    };
    std::string ours = reachable ? ask() : "";
    bool herConnectionClosed = reachable && AsHer([&] { return ask().empty(); });
    bool herConnectionMade = reachable && AsHer([&] { return ask() != "no connection"; });
    if (folder >= 0) close(folder);
    kill(host, SIGKILL);
    waitpid(host, nullptr, 0);
    ASSERT_TRUE(up) << said;
    ASSERT_TRUE(reachable);
    EXPECT_EQ("ok", ours);
    EXPECT_TRUE(herConnectionMade) << "the test could not reach the socket as her";
    EXPECT_TRUE(herConnectionClosed) << "her request was answered";
}

// The other way round: devicectl asks only a program of its own user. A stand-in
// program answers "ok" on a socket in the device's folder, listening once as us
// and once as her (the socket made by us, then its user changed before listen).
TEST_F(SecondUser, DevicectlAsksOnlyProgramsOfItsOwnUser) {
    std::string device = work + "/device";
    ASSERT_EQ(0, Run(Devicectl() + " init " + Quote(device) + " >/dev/null"));
    std::string gui = device + "/run/gui";
    mkdir(gui.c_str(), 0700);
    for (bool asHer : {false, true}) {
        SCOPED_TRACE(asHer ? "listening as her" : "listening as us");
        int ready[2];
        ASSERT_EQ(0, pipe(ready));
        pid_t program = fork();
        if (program == 0) {
            close(ready[0]);
            std::string path = gui + "/" + std::to_string(getpid()) + ".sock";
            FILE* registry = fopen((gui + "/" + std::to_string(getpid()) + ".win").c_str(), "w");
            if (!registry) _exit(2);
            fprintf(registry, "program\tstandin\n");
            fclose(registry);
            sockaddr_un addr = {};
            addr.sun_family = AF_UNIX;
            memcpy(addr.sun_path, path.c_str(), path.size() + 1);
            int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
            if (fd < 0 || bind(fd, (sockaddr*)&addr, sizeof addr) != 0) _exit(2);
            if (asHer && (setgroups(0, nullptr) != 0 || setgid(herGroup) != 0 || setuid(her) != 0)) _exit(3);
            if (listen(fd, 4) != 0) _exit(4);
            if (write(ready[1], "r", 1) != 1) _exit(5);
            for (;;) {
                int c = accept(fd, nullptr, nullptr);
                if (c < 0) continue;
                char buf[64];
                if (recv(c, buf, sizeof buf, 0) > 0) send(c, "ok", 2, MSG_NOSIGNAL);
                close(c);
            }
        }
        close(ready[1]);
        char got = 0;
        ASSERT_EQ(1, read(ready[0], &got, 1));
        close(ready[0]);
        std::string said;
        int code = Run("SIM_DEVICE=" + Quote(device) + " " + Devicectl() + " wait standin 1500", &said);
        kill(program, SIGKILL);
        waitpid(program, nullptr, 0);
        EXPECT_EQ(asHer ? 1 : 0, code) << said;
    }
}

} // namespace
