// The built viewer and monitor on a simulated device, the dialogs worked only from
// outside with devicectl taps and keys: the options chosen in the dialog reach the
// options file, the monitor counts the chosen connection and the viewer shows it;
// the About box follows a rotation of the screen.
#include "shared/records.h"
#include "viewer/e2e_files.h"

#include <gtest/gtest.h>
#include <png.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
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
const int TIME_SCALE = 4;             // the device's clock runs this much faster
const unsigned LIT_SCREEN = 0x3CB4F0; // only the connected icon has this colour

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
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) n += Pixel(x, y) == colour;
        return n;
    }
    // The mean x of dark (text) pixels in rows top..bottom right of minX; -1 for none.
    int InkCentre(int top, int bottom, int minX) const {
        long sum = 0, n = 0;
        for (int y = top; y < bottom && y < height; ++y)
            for (int x = minX; x < width; ++x)
                if ((Pixel(x, y) & 0xFF) < 0x40 && ((Pixel(x, y) >> 16) & 0xFF) < 0x40) {
                    sum += x;
                    ++n;
                }
        return n ? (int)(sum / n) : -1;
    }
};

bool LoadPng(const std::string& path, Image& image) {
    png_image png;
    memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
    png.format = PNG_FORMAT_RGB;
    image.width = (int)png.width;
    image.height = (int)png.height;
    image.rgb.assign(PNG_IMAGE_SIZE(png), 0);
    bool ok = png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr) != 0;
    if (!ok) png_image_free(&png);
    return ok;
}

struct Screen {
    const char* screenArg; // devicectl --screen
    int width, height, dpi;
};
void PrintTo(const Screen& screen, std::ostream* out) { *out << screen.screenArg; }

class DialogsEndToEnd : public ::testing::TestWithParam<Screen> {
protected:
    void SetUp() override {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kelvo-dlg-e2e-XXXXXX";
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
        ASSERT_EQ(Devicectl("init '" + device + "' --screen " + GetParam().screenArg), 0);
        ASSERT_EQ(Devicectl("clock '" + device + "' set '2026-03-10 10:00:00'"), 0);
        ASSERT_EQ(Devicectl("clock '" + device + "' scale " + std::to_string(TIME_SCALE)), 0);
    }
    void TearDown() override {
        for (pid_t pid : started) {
            if (waitpid(pid, nullptr, WNOHANG) == 0) {
                kill(pid, SIGTERM);
                for (int i = 0; i < 100 && waitpid(pid, nullptr, WNOHANG) == 0; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
        if (!HasFailure()) std::system(("rm -rf '" + base + "'").c_str());
    }
    int Devicectl(const std::string& args) {
        std::string cmd = std::string(KELVO_TEST_BIN_DIR) + "/devicectl " + args + " >/dev/null 2>&1";
        int rc = std::system(cmd.c_str());
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    void KeyTimes(const char* key, int times) {
        for (int i = 0; i < times; ++i) ASSERT_EQ(Devicectl("key '" + device + "' kelvo " + key), 0) << key;
    }
    void Tap(int x, int y) {
        ASSERT_EQ(Devicectl("tap '" + device + "' kelvo " + std::to_string(x) + " " + std::to_string(y)), 0);
    }
    std::string Windows() {
        std::string cmd = std::string(KELVO_TEST_BIN_DIR) + "/devicectl windows '" + device + "' 2>/dev/null";
        std::string out;
        FILE* p = popen(cmd.c_str(), "r");
        if (!p) return out;
        char buf[512];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
        return out;
    }
    // Waits until the front window has this title.
    bool WaitForFront(const char* title, int ms) {
        const std::string want = std::string("\"") + title + "\" front";
        for (int waited = 0; waited <= ms; waited += 20) {
            if (Windows().find(want) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    pid_t Start(const char* program) {
        std::string path = install + "/" + program;
        std::string env = "SIM_DEVICE=" + device;
        std::vector<char*> envp;
        for (char** e = environ; *e; ++e)
            if (strncmp(*e, "SIM_DEVICE=", 11) != 0) envp.push_back(*e);
        envp.push_back(&env[0]);
        envp.push_back(nullptr);
        char* argv[] = {&path[0], nullptr};
        pid_t pid = -1;
        if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
        started.push_back(pid);
        return pid;
    }
    bool Screenshot(Image& image, const char* name) {
        const std::string out = base + "/" + name + ".png";
        return Devicectl("screenshot '" + device + "' kelvo '" + out + "'") == 0 && LoadPng(out, image);
    }
    std::string Read(const char* name) {
        std::ifstream in(install + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    template <typename F> bool WaitForTraffic(int ms, F ok) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            std::string bytes = Read("traffic.dat");
            TrafficRecord t;
            if (bytes.size() >= sizeof t) { // the head, then the tail
                memcpy(&t, bytes.data(), sizeof t);
                if (ok(t)) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // Waits until the monitor keeps a reading for the entry `name` in the file's tail.
    bool WaitForWatched(int ms, const char* name) {
        for (int waited = 0; waited < ms; waited += 10) {
            if (TailWatches(Read("traffic.dat"), name)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // The popup of the viewer's right soft key, as the window manager lays it out:
    // rows of 24 and a separator of 8 (96-DPI pixels) above the 26-pixel bar.
    void OpenMenuEntry(bool about, int width, int height, int dpi) {
        KeyTimes("soft2", 1);
        int s100 = dpi * 100 / 96;
        int y = height - (about ? 38 : 62) * s100 / 100;
        Tap(width - 60 * s100 / 100, y);
    }

    std::string base, device, install;
    std::vector<pid_t> started;
};

TEST_P(DialogsEndToEnd, OptionsChosenInTheDialogAreCountedAndShown) {
    const Screen screen = GetParam();
    ASSERT_GT(Start("kelvomon"), 0);
    for (int i = 0; i < 500 && access((install + "/traffic.dat").c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(Devicectl("phonebook '" + device + "' add Work Home Roam"), 0);
    ASSERT_EQ(Devicectl("dial '" + device + "' Home --ip 10.1.2.3"), 0);
    ASSERT_GT(Start("kelvo"), 0);
    ASSERT_TRUE(WaitForFront("Bytora", 10000)) << Windows();

    OpenMenuEntry(false, screen.width, screen.height, screen.dpi);
    ASSERT_TRUE(WaitForFront("Options", 5000)) << Windows();
    Image dialog;
    ASSERT_TRUE(Screenshot(dialog, "options"));
    // The list (Roam, Home, Work) has the focus: tick Home, then down past Work to the
    // day; the day box goes to 31 and on to the allowance, which gets 120; back up to
    // the day, down to the 5th.
    KeyTimes("down", 1);
    KeyTimes("action", 1);
    KeyTimes("down", 2);
    KeyTimes("down", 31);
    KeyTimes("back", 2);
    KeyTimes("1", 1);
    KeyTimes("2", 1);
    KeyTimes("0", 1);
    KeyTimes("up", 1);
    KeyTimes("up", 26);
    KeyTimes("soft1", 1);
    ASSERT_TRUE(WaitForFront("Bytora", 5000)) << Windows();

    std::string bytes = Read("options");
    ASSERT_EQ(bytes.size(), sizeof(OptionsRecord));
    OptionsRecord o;
    memcpy(&o, bytes.data(), sizeof o);
    EXPECT_EQ(std::u16string((const char16_t*)o.connectionNames[0]), u"Home");
    EXPECT_EQ(o.connectionNames[1][0], 0);
    EXPECT_EQ(o.billingDay, 5u);
    EXPECT_EQ(o.monthlyInclusiveMB, 120u);

    // The monitor's next poll takes the connection, then counts what it carries.
    EXPECT_TRUE(WaitForTraffic(15000, [](const TrafficRecord& t) {
        return t.connectionState[0] == CS_CONNECTED &&
               std::u16string((const char16_t*)t.connectionIp[0]) == u"10.1.2.3";
    })) << "the monitor did not take the chosen connection";
    ASSERT_EQ(Devicectl("traffic '" + device + "' Home 40000"), 0);
    EXPECT_TRUE(WaitForTraffic(15000, [](const TrafficRecord& t) { return t.lifetimeBytes >= 40000; }));
    // And the viewer shows the connected icon within its refresh.
    Image main;
    bool shown = false;
    for (int i = 0; i < 100 && !shown; ++i) {
        shown = Screenshot(main, "main") && main.Count(LIT_SCREEN) > 0;
        if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(shown) << "the viewer never showed the connection as connected";
}

// Options OK while the traffic file cannot be read under the lock (a reader holds it
// through every attempt, or it was just deleted): neither file is written, the user is
// told, and the running monitor's counts stay whole, exactly the traffic carried.
TEST_P(DialogsEndToEnd, OkOverATrafficFileThatCannotBeReadLosesNothingTheMonitorCounted) {
    const Screen screen = GetParam();
    OptionsRecord options;
    memset(&options, 0, sizeof options);
    options.connectionNames[0][0] = u'H';
    options.connectionNames[0][1] = u'o';
    options.connectionNames[0][2] = u'm';
    options.connectionNames[0][3] = u'e';
    options.billingDay = 1;
    // The monitor's first start makes both files anew: the options go in after it.
    ASSERT_GT(Start("kelvomon"), 0);
    for (int i = 0; i < 500 && access((install + "/traffic.dat").c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    {
        std::ofstream out(install + "/options", std::ios::binary);
        out.write((const char*)&options, sizeof options);
    }
    ASSERT_EQ(Devicectl("phonebook '" + device + "' add Work Home"), 0);
    ASSERT_TRUE(WaitForWatched(15000, "Home"));
    ASSERT_EQ(Devicectl("dial '" + device + "' Home --ip 10.1.2.3"), 0);
    ASSERT_TRUE(WaitForTraffic(15000, [](const TrafficRecord& t) { return t.connectionState[0] == CS_CONNECTED; }));
    DWORD ledger = 100000;
    ASSERT_EQ(Devicectl("traffic '" + device + "' Home 100000"), 0);
    ASSERT_TRUE(WaitForTraffic(15000, [&](const TrafficRecord& t) { return t.lifetimeBytes == ledger; }));
    ASSERT_GT(Start("kelvo"), 0);
    ASSERT_TRUE(WaitForFront("Bytora", 10000)) << Windows();

    const std::string traffic = install + "/traffic.dat";
    const std::string holder = std::string(KELVO_TEST_BIN_DIR) + "/../tests/viewer_hold_file";
    for (bool held : {true, false}) {
        SCOPED_TRACE(held ? "held by a reader" : "deleted");
        OpenMenuEntry(false, screen.width, screen.height, screen.dpi);
        ASSERT_TRUE(WaitForFront("Options", 5000)) << Windows();
        // Traffic that the monitor counts while the viewer fails to store the options.
        ledger += 50000;
        if (held) {
            ASSERT_TRUE(HoldInBackground(holder, traffic, 3000, base + "/held")) << "the helper did not take the file";
            ASSERT_EQ(Devicectl("traffic '" + device + "' Home 50000"), 0);
        } else {
            // Deleted right after the monitor wrote what it counted, so that its next
            // poll comes after OK.
            ASSERT_EQ(Devicectl("traffic '" + device + "' Home 25000"), 0);
            ASSERT_TRUE(WaitForNextWrite(traffic, 10000));
            ASSERT_EQ(unlink(traffic.c_str()), 0);
            ASSERT_EQ(Devicectl("traffic '" + device + "' Home 25000"), 0);
        }
        const std::string optionsBefore = Read("options");
        // The list (Home, Work) has the focus: down past Work to the billing day, and
        // one more moves it from 1 to 2, which would start a new period if stored.
        KeyTimes("down", 3);
        KeyTimes("soft1", 1); // OK
        bool told = false;
        for (int i = 0; i < 150 && !told; ++i) {
            told = Windows().find("#msgbox \"Bytora\" front") != std::string::npos;
            if (!told) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(told) << "the user was not told: " << Windows();
        KeyTimes("action", 1); // the box's OK
        ASSERT_TRUE(WaitForFront("Bytora", 5000)) << Windows();
        EXPECT_EQ(Read("options"), optionsBefore) << "the options were stored although nothing else was";
        EXPECT_TRUE(WaitForTraffic(15000, [&](const TrafficRecord& t) {
            DWORD sum = 0;
            for (DWORD d : t.dailyBytes) sum += d;
            return t.lifetimeBytes == ledger && sum == ledger;
        })) << "the monitor's counts were lost or a new period started";
        if (held) std::this_thread::sleep_for(std::chrono::milliseconds(3000)); // the helper lets go
    }
}

TEST_P(DialogsEndToEnd, TheAboutBoxFollowsARotation) {
    const Screen screen = GetParam();
    ASSERT_GT(Start("kelvomon"), 0);
    for (int i = 0; i < 500 && access((install + "/options").c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(Start("kelvo"), 0);
    ASSERT_TRUE(WaitForFront("Bytora", 10000)) << Windows();
    OpenMenuEntry(true, screen.width, screen.height, screen.dpi);
    ASSERT_TRUE(WaitForFront("About", 5000)) << Windows();
    Image tall, wide;
    ASSERT_TRUE(Screenshot(tall, "about-portrait"));
    ASSERT_EQ(Devicectl("rotate '" + device + "'"), 0);
    bool rotated = false;
    for (int i = 0; i < 100 && !rotated; ++i) {
        rotated = Screenshot(wide, "about-landscape") && wide.width == screen.height;
        if (!rotated) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(rotated);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(Screenshot(wide, "about-landscape"));
    EXPECT_EQ(wide.height, screen.width);
    // The name line: centred at 82 of 137 units in the tall template, at 104 of 179
    // in the short one, so it moves right; it sits in the first rows of the dialog,
    // just below the title strip, right of the icon.
    int s = screen.dpi / 96;
    int tallName = tall.InkCentre(26 * s, 56 * s, 70 * s);
    int wideName = wide.InkCentre(26 * s, 56 * s, 70 * s);
    EXPECT_GT(tallName, 0);
    EXPECT_GT(wideName, tallName + 15 * s) << "the name line stayed where the tall template puts it";
    // Still the About box, and it closes with its soft key.
    EXPECT_TRUE(WaitForFront("About", 1000)) << Windows();
    KeyTimes("soft1", 1);
    EXPECT_TRUE(WaitForFront("Bytora", 5000)) << Windows();
}

INSTANTIATE_TEST_SUITE_P(Screens, DialogsEndToEnd,
                         ::testing::Values(Screen{"480x640@192", 480, 640, 192}, Screen{"240x320@96", 240, 320, 96}),
                         [](const ::testing::TestParamInfo<Screen>& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

} // namespace
