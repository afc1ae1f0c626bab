// The built viewer and monitor on a simulated device, driven only from outside:
// devicectl for the device, the data files, and screenshots of the viewer's screen.
// One run per screen kind: the classic small screen and the default high-DPI one.
#include "shared/records.h"
#include "viewer/e2e_files.h"

#include <gtest/gtest.h>
#include <png.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
const int TIME_SCALE = 2; // the device's clock runs this much faster than ours

struct Image {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
    unsigned Pixel(int x, int y) const {
        const unsigned char* p = &rgb[(size_t)(y * width + x) * 3];
        return (unsigned)p[0] << 16 | (unsigned)p[1] << 8 | p[2];
    }
    int Count(unsigned colour) const {
        int n = 0;
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                n += Pixel(x, y) == colour;
            }
        }
        return n;
    }
};

// Colours only the two state icons use (see the viewer's resource script).
const unsigned LIT_SCREEN = 0x3CB4F0;
const unsigned RED_CROSS = 0xE01818;

bool LoadPng(const std::string& path, Image& image) {
    png_image png;
    memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        return false;
    }
    png.format = PNG_FORMAT_RGB;
    image.width = (int)png.width;
    image.height = (int)png.height;
    image.rgb.assign(PNG_IMAGE_SIZE(png), 0);
    if (!png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr)) {
        png_image_free(&png);
        return false;
    }
    return true;
}

class ViewerEndToEnd : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        // TMPDIR, or the system's own temp folder.
        std::string pattern = (std::filesystem::temp_directory_path() / "kelvo-e2e-XXXXXX").string();
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        base = pattern;
        device = base + "/device";
        install = base + "/install";
        ASSERT_EQ(mkdir(install.c_str(), 0755), 0);
        for (const char* program : {"kelvo", "kelvomon"}) {
            const std::string target = std::string(KELVO_TEST_BIN_DIR) + "/" + program;
            ASSERT_EQ(access(target.c_str(), X_OK), 0) << target << " is not built";
            ASSERT_EQ(symlink(target.c_str(), (install + "/" + program).c_str()), 0);
        }
        ASSERT_EQ(Devicectl("init '" + device + "' --screen " + GetParam()), 0);
        ASSERT_EQ(Devicectl("clock '" + device + "' set '2026-03-10 10:00:00'"), 0);
        ASSERT_EQ(Devicectl("clock '" + device + "' scale " + std::to_string(TIME_SCALE)), 0);
    }

    void TearDown() override {
        for (pid_t pid : started) {
            if (waitpid(pid, nullptr, WNOHANG) == 0) {
                kill(pid, SIGTERM);
                for (int i = 0; i < 100 && waitpid(pid, nullptr, WNOHANG) == 0; i++) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
        if (!HasFailure()) {
            std::system(("rm -rf '" + base + "'").c_str());
        }
    }

    int Devicectl(const std::string& args) {
        std::string cmd = std::string(KELVO_TEST_BIN_DIR) + "/devicectl " + args + " >/dev/null 2>&1";
        int rc = std::system(cmd.c_str());
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }

    // `devicectl windows`: one line per top-level window, "PROGRAM PID CLASS "TITLE"
    // [hidden] [front]".
    std::string Windows() {
        std::string cmd = std::string(KELVO_TEST_BIN_DIR) + "/devicectl windows '" + device + "' 2>/dev/null";
        std::string out;
        FILE* p = popen(cmd.c_str(), "r");
        if (p == nullptr) {
            return out;
        }
        char buf[512];
        while (fgets(buf, sizeof(buf), p) != nullptr) {
            out += buf;
        }
        pclose(p);
        return out;
    }
    // The listing's line of a program's window of `cls`, or "".
    std::string WindowLine(pid_t pid, const char* cls) {
        const std::string all = Windows();
        const std::string key = " " + std::to_string(pid) + " " + cls + " ";
        size_t at = all.find(key);
        if (at == std::string::npos) {
            return "";
        }
        size_t begin = all.rfind('\n', at);
        begin = begin == std::string::npos ? 0 : begin + 1;
        return all.substr(begin, all.find('\n', at) - begin);
    }
    static bool Has(const std::string& line, const char* word) {
        return line.find(std::string(" ") + word) != std::string::npos;
    }

    pid_t Start(const char* program, const std::string& from = "") {
        std::string path = (from.empty() ? install : from) + "/" + program;
        std::string env = "SIM_DEVICE=" + device;
        std::vector<char*> envp;
        for (char** e = environ; *e != nullptr; e++) {
            if (strncmp(*e, "SIM_DEVICE=", 11) != 0) {
                envp.push_back(*e);
            }
        }
        envp.push_back(&env[0]);
        envp.push_back(nullptr);
        char* argv[] = {&path[0], nullptr};
        pid_t pid = -1;
        if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp.data()) != 0) {
            return -1;
        }
        started.push_back(pid);
        return pid;
    }

    // The exit code once the process ends within `ms`, or -1.
    int WaitExit(pid_t pid, int ms) {
        for (int waited = 0; waited <= ms; waited += 20) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

    bool Screenshot(Image& image, const char* name = "shot") {
        const std::string out = base + "/" + name + ".png";
        return Devicectl("screenshot '" + device + "' kelvo '" + out + "'") == 0 && LoadPng(out, image);
    }

    // Screenshots until one satisfies `ok`, for at most `ms` of real time.
    template <typename F> bool WaitForScreen(Image& image, int ms, F ok) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        do {
            if (Screenshot(image) && ok(image)) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        } while (Clock::now() < end);
        return false;
    }

    std::string Read(const std::string& name) {
        std::ifstream in(install + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    bool ReadTraffic(TrafficRecord& t) {
        std::string bytes = Read("traffic.dat");
        if (bytes.size() < sizeof(t)) {
            return false;
        }
        memcpy(&t, bytes.data(), sizeof(t));
        return true;
    }

    // Waits until the monitor keeps a reading for the entry `name` in the file's tail:
    // it watches the connection from then on, so what a dial carries afterwards counts.
    bool WaitForWatched(int ms, const char* name) {
        for (int waited = 0; waited < ms; waited += 10) {
            if (TailWatches(Read("traffic.dat"), name)) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Polls the traffic file until `ok`; returns when it was first seen so.
    template <typename F> bool WaitForTraffic(int ms, F ok, Clock::time_point& seen) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        TrafficRecord t;
        while (Clock::now() < end) {
            if (ReadTraffic(t) && ok(t)) {
                seen = Clock::now();
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    void WriteOptions(const char* name, DWORD billingDay, DWORD allowanceMB) {
        OptionsRecord o;
        memset(&o, 0, sizeof(o));
        for (int i = 0; name[i] != 0; i++) {
            o.connectionNames[0][i] = (WCHAR)name[i];
        }
        o.billingDay = billingDay;
        o.monthlyInclusiveMB = allowanceMB;
        std::ofstream out(install + "/options", std::ios::binary | std::ios::trunc);
        out.write((const char*)&o, sizeof(o));
    }

    // Screenshots from the monitor's write at `written` on: true when `ok` holds for the
    // first screenshot begun 2.7 s of device time after it (with a little room for the
    // machine's load). How soon it held is kept as a test property.
    template <typename F> bool ShownBy(Clock::time_point written, F ok, const char* what) {
        const auto due = written + std::chrono::milliseconds(2700 / TIME_SCALE + 150);
        Image shot;
        while (Clock::now() < due) {
            const auto begun = Clock::now();
            if (Screenshot(shot) && ok(shot)) {
                const long ms = (long)std::chrono::duration_cast<std::chrono::milliseconds>(begun - written).count();
                RecordProperty(std::string("device_ms_until_") + what, (int)(ms * TIME_SCALE));
                return true;
            }
        }
        return Screenshot(shot) && ok(shot);
    }

    std::string base;
    std::string device;
    std::string install;
    std::vector<pid_t> started;
};

TEST_P(ViewerEndToEnd, WithoutOptionsFileTheViewerOnlyShowsTheMessage) {
    // Nothing has run in this installation yet: there is no options file.
    pid_t viewer = Start("kelvo");
    ASSERT_GT(viewer, 0);
    Image shot;
    ASSERT_TRUE(WaitForScreen(shot, 10000, [](const Image& i) { return i.width > 0; })) << "the message never appeared";
    // None of the main window's picture is on the screen, only the message.
    EXPECT_EQ(shot.Count(0x3080D8), 0);
    EXPECT_EQ(shot.Count(RED_CROSS), 0);
    for (int i = 0; i < 5; i++) {
        const std::string line = WindowLine(viewer, "KelvoApp");
        ASSERT_NE(line, "") << Windows();
        EXPECT_TRUE(Has(line, "hidden")) << line;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(WaitExit(viewer, 300), -1) << "the viewer ended before the message was answered";
    ASSERT_EQ(Devicectl("key '" + device + "' kelvo action"), 0);
    EXPECT_EQ(WaitExit(viewer, 10000), 0);
}

TEST_P(ViewerEndToEnd, MonitorCountsAndTheRunningViewerFollows) {
    pid_t monitor = Start("kelvomon");
    ASSERT_GT(monitor, 0);
    Clock::time_point seen;
    // First start: both files appear.
    for (int i = 0; i < 500 && (access((install + "/options").c_str(), F_OK) != 0 ||
                                access((install + "/traffic.dat").c_str(), F_OK) != 0);
         i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(access((install + "/options").c_str(), F_OK), 0);
    ASSERT_EQ(Devicectl("phonebook '" + device + "' add GPRS"), 0);
    WriteOptions("GPRS", 1, 50);

    pid_t viewer = Start("kelvo");
    ASSERT_GT(viewer, 0);
    Image before;
    ASSERT_TRUE(WaitForScreen(before, 10000, [](const Image& i) { return i.Count(RED_CROSS) > 0; }))
        << "the viewer never showed its not-connected row";
    EXPECT_EQ(before.Count(LIT_SCREEN), 0);

    // Another program comes to the front; then a second viewer hands over to the first
    // and ends without a window of its own, the first one in front again.
    const std::string other = std::string(KELVO_TEST_BIN_DIR) + "/../tests";
    pid_t front = Start("viewer_other_window", other);
    ASSERT_GT(front, 0);
    // Once its loop is idle, its window is listed and in front.
    ASSERT_EQ(Devicectl("wait '" + device + "' viewer_other_window 20000"), 0);
    ASSERT_TRUE(Has(WindowLine(front, "OtherApp"), "front")) << Windows();
    EXPECT_FALSE(Has(WindowLine(viewer, "KelvoApp"), "front"));
    pid_t second = Start("kelvo");
    ASSERT_GT(second, 0);
    EXPECT_EQ(WaitExit(second, 10000), 0);
    EXPECT_EQ(WaitExit(viewer, 0), -1) << "the first viewer must keep running";
    // The second one ends only after the first has answered and taken the front.
    EXPECT_TRUE(Has(WindowLine(viewer, "KelvoApp"), "front")) << Windows();
    EXPECT_EQ(WindowLine(second, "KelvoApp"), "");
    ASSERT_EQ(Devicectl("close '" + device + "' viewer_other_window"), 0);
    EXPECT_EQ(WaitExit(front, 10000), 0);

    // Dial once the monitor watches the entry: it takes the connection over at its
    // next poll and counts the new interface's traffic from its creation.
    ASSERT_TRUE(WaitForWatched(20000, "GPRS")) << "the monitor never took the options";
    ASSERT_EQ(Devicectl("dial '" + device + "' GPRS --ip 10.20.30.40"), 0);
    ASSERT_EQ(Devicectl("traffic '" + device + "' GPRS 150000"), 0);
    ASSERT_TRUE(WaitForTraffic(
        20000,
        [](const TrafficRecord& t) {
            DWORD sum = 0;
            for (DWORD d : t.dailyBytes) {
                sum += d;
            }
            return t.connectionState[0] == CS_CONNECTED && sum >= 150000 && t.lifetimeBytes >= 150000;
        },
        seen))
        << "the monitor did not count the dialled connection";
    TrafficRecord counted;
    ASSERT_TRUE(ReadTraffic(counted));
    EXPECT_EQ(std::u16string((const char16_t*)counted.connectionIp[0]), u"10.20.30.40");

    // The viewer's timer runs every 2.7 s of device time: a screenshot begun after that
    // shows the change. Until then, look how soon it came.
    auto showsConnection = [](const Image& i) { return i.Count(LIT_SCREEN) > 0 && i.Count(RED_CROSS) == 0; };
    EXPECT_TRUE(ShownBy(seen, showsConnection, "connected")) << "the viewer was late to show the connection";

    // More traffic: the figures change on screen, within the same bound.
    Image connected;
    ASSERT_TRUE(Screenshot(connected, "connected"));
    ASSERT_EQ(Devicectl("traffic '" + device + "' GPRS 3000000"), 0);
    ASSERT_TRUE(WaitForTraffic(
        20000, [](const TrafficRecord& t) { return t.lifetimeBytes >= 3150000; }, seen));
    EXPECT_TRUE(ShownBy(
        seen, [&](const Image& i) { return i.rgb != connected.rgb && i.Count(LIT_SCREEN) > 0; }, "grown"))
        << "the new figures were late or never reached the screen";
    // Reset from the menu, answered through the real question box: No keeps the file,
    // Yes starts a new period on what the monitor had counted, lifetime kept.
    TrafficRecord counted2;
    ASSERT_TRUE(ReadTraffic(counted2));
    for (const char* answer : {"soft2", "soft1"}) {
        SCOPED_TRACE(answer);
        ASSERT_EQ(Devicectl("key '" + device + "' kelvo soft2"), 0);  // Menu
        ASSERT_EQ(Devicectl("key '" + device + "' kelvo action"), 0); // its first entry, Reset
        bool asked = false;
        for (int i = 0; i < 200 && !asked; i++) {
            asked = WindowLine(viewer, "#msgbox") != "";
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(asked) << Windows();
        const std::string before = Read("traffic.dat");
        ASSERT_EQ(Devicectl("key '" + device + "' kelvo " + answer), 0);
        if (std::string(answer) == "soft2") {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_EQ(Read("traffic.dat"), before) << "No wrote the file";
        }
    }
    ASSERT_TRUE(WaitForTraffic(
        5000,
        [&](const TrafficRecord& t) {
            DWORD sum = 0;
            for (DWORD d : t.dailyBytes) {
                sum += d;
            }
            return sum == 0 && t.lastMonthBytes == 0 && t.lifetimeBytes == counted2.lifetimeBytes;
        },
        seen))
        << "Yes did not reset the counters";

    // The monitor goes on from the reset record and finds the connection again.
    ASSERT_TRUE(WaitForTraffic(
        20000,
        [&](const TrafficRecord& t) {
            return t.connectionState[0] == CS_CONNECTED && t.lifetimeBytes == counted2.lifetimeBytes;
        },
        seen));
    EXPECT_TRUE(ShownBy(seen, showsConnection, "reconnected"));

    // Rotation: the window is laid out again over the whole new width.
    ASSERT_EQ(Devicectl("rotate '" + device + "'"), 0);
    Image turned;
    ASSERT_TRUE(WaitForScreen(turned, 10000, [&](const Image& i) { return i.width == before.height; }));
    EXPECT_EQ(turned.height, before.width);
    ASSERT_TRUE(WaitForScreen(turned, 10000, [&](const Image& i) {
        // White across the strip of the screen that did not exist before the turn.
        int white = 0, all = 0;
        for (int y = i.height / 4; y < i.height / 2; y++) {
            for (int x = before.width + 4; x < i.width - i.width / 10; x++) {
                white += i.Pixel(x, y) == 0xFFFFFF;
                all++;
            }
        }
        return all > 0 && white * 10 >= all * 9;
    })) << "the window did not follow the rotation";
    EXPECT_GT(turned.Count(LIT_SCREEN), 0);

    ASSERT_EQ(Devicectl("close '" + device + "' kelvo"), 0);
    EXPECT_EQ(WaitExit(viewer, 10000), 0);
}

TEST_P(ViewerEndToEnd, EmptyOptionsShowTheHintAndDoneOrMinimizeEnd) {
    std::ofstream(install + "/options", std::ios::binary | std::ios::trunc).flush();
    for (const char* how : {"minimize", "done"}) {
        SCOPED_TRACE(how);
        pid_t viewer = Start("kelvo");
        ASSERT_GT(viewer, 0);
        ASSERT_EQ(Devicectl("wait '" + device + "' kelvo 10000"), 0);
        Image shot;
        // The hint: black text on the white window, no figures, no strips, no icons.
        ASSERT_TRUE(WaitForScreen(shot, 10000, [](const Image& i) { return i.Count(0xFFFFFF) > 0; }));
        EXPECT_GT(shot.Count(0x000000), 0);
        EXPECT_EQ(shot.Count(0x3080D8), 0);
        EXPECT_EQ(shot.Count(RED_CROSS) + shot.Count(LIT_SCREEN), 0);
        EXPECT_FALSE(Has(WindowLine(viewer, "KelvoApp"), "hidden"));
        if (std::string(how) == "minimize") {
            ASSERT_EQ(Devicectl("minimize '" + device + "' kelvo"), 0);
        } else {
            ASSERT_EQ(Devicectl("key '" + device + "' kelvo soft1"), 0);
        }
        EXPECT_EQ(WaitExit(viewer, 10000), 0);
    }
}

// A Reset that cannot read the traffic file under the lock (a reader holds it through
// every attempt, or it was just deleted) writes nothing and says so; the running
// monitor's counts stay whole: the file ends with exactly the traffic carried.
TEST_P(ViewerEndToEnd, AResetThatCannotReadTheFileLosesNothingTheMonitorCounted) {
    ASSERT_GT(Start("kelvomon"), 0);
    for (int i = 0; i < 500 && access((install + "/options").c_str(), F_OK) != 0; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(Devicectl("phonebook '" + device + "' add GPRS"), 0);
    WriteOptions("GPRS", 1, 0);
    pid_t viewer = Start("kelvo");
    ASSERT_GT(viewer, 0);
    Image shot;
    ASSERT_TRUE(WaitForScreen(shot, 10000, [](const Image& i) { return i.Count(RED_CROSS) > 0; }));
    ASSERT_TRUE(WaitForWatched(20000, "GPRS"));
    ASSERT_EQ(Devicectl("dial '" + device + "' GPRS --ip 10.20.30.40"), 0);
    Clock::time_point seen;
    ASSERT_TRUE(WaitForTraffic(
        20000, [](const TrafficRecord& t) { return t.connectionState[0] == CS_CONNECTED; }, seen));
    DWORD ledger = 100000;
    ASSERT_EQ(Devicectl("traffic '" + device + "' GPRS 100000"), 0);
    ASSERT_TRUE(WaitForTraffic(
        20000, [&](const TrafficRecord& t) { return t.lifetimeBytes == ledger; }, seen));

    const std::string traffic = install + "/traffic.dat";
    const std::string holder = std::string(KELVO_TEST_BIN_DIR) + "/../tests/viewer_hold_file";
    for (bool held : {true, false}) {
        SCOPED_TRACE(held ? "held by a reader" : "deleted");
        // Traffic that the monitor counts while the viewer fails to reset.
        ledger += 50000;
        if (held) {
            ASSERT_TRUE(HoldInBackground(holder, traffic, 3000, base + "/held")) << "the helper did not take the file";
            ASSERT_EQ(Devicectl("traffic '" + device + "' GPRS 50000"), 0);
        } else {
            // Deleted right after the monitor wrote what it counted, so that its next
            // poll comes after the Reset.
            ASSERT_EQ(Devicectl("traffic '" + device + "' GPRS 25000"), 0);
            ASSERT_TRUE(WaitForNextWrite(traffic, 10000));
            ASSERT_EQ(unlink(traffic.c_str()), 0);
            ASSERT_EQ(Devicectl("traffic '" + device + "' GPRS 25000"), 0);
        }
        ASSERT_EQ(Devicectl("key '" + device + "' kelvo soft2"), 0);  // Menu
        ASSERT_EQ(Devicectl("key '" + device + "' kelvo action"), 0); // Reset
        bool asked = false;
        for (int i = 0; i < 200 && !asked; i++) {
            asked = WindowLine(viewer, "#msgbox") != "";
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(asked) << Windows();
        ASSERT_EQ(Devicectl("key '" + device + "' kelvo soft1"), 0); // Yes
        // Five read attempts 200 ms apart at most, then the message: a box again,
        // though the question was answered long before.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const std::string told = WindowLine(viewer, "#msgbox");
        EXPECT_NE(told, "") << "the user was not told: " << Windows();
        EXPECT_NE(told.find("\"Bytora\""), std::string::npos) << told;
        ASSERT_EQ(Devicectl("key '" + device + "' kelvo action"), 0); // OK
        ASSERT_TRUE(WaitForTraffic(
            20000,
            [&](const TrafficRecord& t) {
                DWORD sum = 0;
                for (DWORD d : t.dailyBytes) {
                    sum += d;
                }
                return t.lifetimeBytes == ledger && sum == ledger;
            },
            seen))
            << "the monitor's counts were lost or reset";
        EXPECT_EQ(WindowLine(viewer, "#msgbox"), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, ViewerEndToEnd, ::testing::Values("240x320@96", "480x640@192"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param[0] == '2' ? "Small96" : "Large192");
                         });

} // namespace
