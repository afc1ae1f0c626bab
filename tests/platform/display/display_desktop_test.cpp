// The desktop display under a virtual X server: the demo program opens a real
// window at a whole-number zoom; clicks become taps, keys reach it, F1 and F2 are
// the soft keys, F3 rotates, and a screenshot shows what the window shows.
#include "platform/gui/user_png.h"
#include "platform/gui/user_test_util.h"

#include <dirent.h>
#include <memory>
#include <fcntl.h>
#include <poll.h>

using namespace usertest;

static bool Installed(const char* program) {
    std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return system(command.c_str()) == 0;
}

// A virtual X server on a free display number, ended with the test.
struct VirtualDisplay {
    pid_t pid = -1;
    pid_t manager = -1; // the window manager, when started
    std::string name;   // ":N"
    bool Start(const std::string& size = "1280x1400x24", int dpi = 96) {
        int fds[2];
        if (pipe(fds) != 0) return false;
        std::vector<std::string> args = {
            "-displayfd", std::to_string(fds[1]), "-screen", "0", size, "-dpi", std::to_string(dpi), "-nolisten", "tcp",
            "-noreset"}; // root properties outlive the client that set them
        pid = Spawn("Xvfb", args, "");
        close(fds[1]);
        pollfd p = {fds[0], POLLIN, 0};
        std::string number;
        while (poll(&p, 1, 15000) > 0) {
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            number.push_back(c);
        }
        close(fds[0]);
        if (number.empty()) return false;
        name = ":" + number;
        return true;
    }
    // openbox, once it has taken the screen.
    bool StartManager() {
        manager = Spawn("openbox", {}, "", {"DISPLAY=" + name});
        return manager > 0 &&
               Eventually(
                   [&] {
                       FILE* p = popen(
                           ("DISPLAY=" + name + " xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").c_str(), "r");
                       char buf[256] = {};
                       bool found = p && fgets(buf, sizeof buf, p) && strstr(buf, "window id");
                       if (p) pclose(p);
                       return found;
                   },
                   10000);
    }
    ~VirtualDisplay() {
        if (manager > 0) {
            kill(manager, SIGTERM);
            WaitExit(manager, 5000);
        }
        if (pid > 0) {
            kill(pid, SIGTERM);
            WaitExit(pid, 5000);
        }
    }
};

static std::string Shell(const std::string& command) {
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return std::string();
    std::string text;
    char buf[256];
    while (size_t n = fread(buf, 1, sizeof(buf), p)) text.append(buf, n);
    pclose(p);
    return text;
}

static int Geometry(const std::string& shell, const char* key) {
    size_t at = shell.find(std::string(key) + "=");
    return at == std::string::npos ? -1 : atoi(shell.c_str() + at + strlen(key) + 1);
}

TEST(DisplayDesktop, ClicksAndKeysReachTheWindowAndScreenshotsShowIt) {
    if (!Installed("Xvfb") || !Installed("xdotool"))
        GTEST_SKIP() << "Xvfb or xdotool is not installed; the desktop window is not tested";
    VirtualDisplay x;
    ASSERT_TRUE(x.Start()) << "Xvfb did not start";
    std::string dev = MakeDevice();
    {
        FILE* f = fopen((dev + "/screen").c_str(), "a");
        ASSERT_TRUE(f);
        fputs("display desktop\n", f);
        fclose(f);
    }
    // The desktop's own libraries (the session bus SDL opens) keep memory past the
    // end of the program; leak checking of the window manager is done headless.
    // A simulated device keeps its screen; the whole zoom is asked for.
    Demo demo(dev, "desktop", {"menubar", "colour=3060C0"},
              {"DISPLAY=" + x.name, "LSAN_OPTIONS=detect_leaks=0", "PLAT_ZOOM=2"});
    ASSERT_TRUE(demo.Ready());
    std::string xdo = "DISPLAY=" + x.name + " xdotool ";
    std::string id = Shell(xdo + "search --sync --classname '^userdemo$'");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    ASSERT_FALSE(id.empty());
    ASSERT_EQ(id.find('\n'), std::string::npos) << id;
    // 480 x 640 at the largest whole zoom that fits 1280 x 1400: 2.
    std::string shell = Shell(xdo + "getwindowgeometry --shell " + id);
    EXPECT_EQ(Geometry(shell, "WIDTH"), 960) << shell;
    EXPECT_EQ(Geometry(shell, "HEIGHT"), 1280) << shell;

    // A click at desktop (200, 400) is a tap at device (100, 200): client (100, 148).
    Shell(xdo + "mousemove --window " + id + " 200 400 click 1");
    EXPECT_TRUE(Eventually([&] { return HasLine(demo.log, "up 100 148"); }, 5000));
    EXPECT_TRUE(HasLine(demo.log, "down 100 148"));
    Shell(xdo + "windowfocus --sync " + id + " key Up Return");
    EXPECT_TRUE(Eventually([&] { return HasLine(demo.log, "key 13"); }, 5000));
    EXPECT_TRUE(HasLine(demo.log, "key 38"));

    // F2 opens the menu, Enter takes its first entry (a question), F1 answers Yes.
    Shell(xdo + "windowfocus --sync " + id + " key F2 Return");
    EXPECT_TRUE(Eventually([&] { return HasLine(demo.log, "command 40013"); }, 5000));
    Shell(xdo + "windowfocus --sync " + id + " key F1");
    EXPECT_TRUE(Eventually([&] { return HasLine(demo.log, "msgbox 6"); }, 5000));

    std::string shot = dev + "/../desktop.png";
    std::string out;
    ASSERT_EQ(Devicectl("screenshot " + dev + " userdemo " + shot, &out), 0) << out;
    Png png;
    ASSERT_TRUE(ReadPng(shot, &png));
    EXPECT_EQ(png.width, 480);
    EXPECT_EQ(png.height, 640);
    EXPECT_EQ(png.At(240, 320), 0x3060C0u);
    EXPECT_EQ(png.At(100, 200), 0x000000u); // the tap's mark

    // F3 turns the device: the window takes the new shape and clicks map onto it.
    Shell(xdo + "windowfocus --sync " + id + " key F3");
    EXPECT_TRUE(Eventually([&] { return HasLine(demo.log, "settingchange 12290 640 480 640 480"); }, 5000));
    EXPECT_EQ(ReadLines(dev + "/screen").at(0), "640 480 192");
    EXPECT_TRUE(
        Eventually([&] { return Geometry(Shell(xdo + "getwindowgeometry --shell " + id), "WIDTH") == 1280; }, 5000));
    // The rotated frame is on the desktop once a screenshot has been answered. A click
    // right after the server resized the window was lost now and then on a loaded
    // machine (about one run in ten with every core busy), so it may be given twice.
    ASSERT_EQ(Devicectl("screenshot " + dev + " userdemo " + shot, &out), 0) << out;
    bool clicked = false;
    for (int attempt = 0; attempt < 2 && !clicked; ++attempt) {
        Shell(xdo + "mousemove --window " + id + " 800 300 click 1"); // the window kept its 480 x 588
        clicked = Eventually([&] { return HasLine(demo.log, "up 400 98"); }, 3000);
    }
    EXPECT_TRUE(clicked) << [&] {
        std::string all;
        for (auto& l : ReadLines(demo.log)) all += l + "\n";
        return all + Shell(xdo + "getwindowgeometry " + id) + Shell(xdo + "getmouselocation");
    }();

    ASSERT_EQ(Devicectl("close " + dev + " userdemo", &out), 0) << out;
    EXPECT_EQ(WaitExit(demo.pid), 0);
    demo.pid = -1;
}

// The viewer on the real machine's desktop (no simulated device), installed as a
// folder of links with an empty options file, its runtime folder its own.
struct DesktopViewer {
    std::string home, runtime, options;
    pid_t pid = -1;
    // Standard error goes to errPath when one is given.
    bool Start(const std::string& display, const std::vector<std::string>& env = {}, const std::string& errPath = "") {
        std::string root = TempDir();
        home = root + "/inst";
        runtime = root + "/run";
        options = home + "/options";
        if (mkdir(home.c_str(), 0700) != 0 || mkdir(runtime.c_str(), 0700) != 0) return false;
        if (symlink((BinDir() + "/kelvo").c_str(), (home + "/kelvo").c_str()) != 0) return false;
        // Ten watched names (UTF-16, 21 units each), so that the picture is taller than the screen.
        unsigned char record[428] = {};
        for (int slot = 0; slot < 10; ++slot) {
            const char name[] = {'n', 'e', 't', (char)('0' + slot)};
            for (int i = 0; i < 4; ++i) record[slot * 42 + i * 2] = (unsigned char)name[i];
        }
        FILE* f = fopen(options.c_str(), "wb");
        if (!f) return false;
        fwrite(record, 1, sizeof record, f);
        fclose(f);
        // The traffic file as a first start of the monitor leaves it: Options OK
        // writes nothing over a traffic file it cannot read.
        f = fopen((home + "/traffic.dat").c_str(), "wb");
        if (!f) return false;
        fclose(f);
        std::vector<std::string> all = {"DISPLAY=" + display, "XDG_RUNTIME_DIR=" + runtime,
                                        "LSAN_OPTIONS=detect_leaks=0"};
        all.insert(all.end(), env.begin(), env.end());
        if (errPath.empty())
            pid = Spawn(home + "/kelvo", {}, "", all);
        else
            pid = Spawn("sh", {"-c", "exec \"$0\" 2>\"$1\"", home + "/kelvo", errPath}, "", all);
        return pid > 0;
    }
    ~DesktopViewer() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            WaitExit(pid, 5000);
        }
    }
};

static std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// Rows at the bottom of a screenshot in the soft-key bar's colour.
static int BarRows(const Png& png) {
    uint32_t bar = png.At(2, png.height - 2);
    int rows = 0;
    for (int y = png.height - 1; y >= 0 && png.At(2, y) == bar; --y) ++rows;
    return rows;
}

TEST(DisplayDesktop, TheViewerIsANativeWindowOfItsOwnOnA192DpiDesktop) {
    if (!Installed("Xvfb") || !Installed("xdotool") || !Installed("xprop") || !Installed("openbox"))
        GTEST_SKIP() << "Xvfb, xdotool, xprop or openbox is not installed; the viewer's window is not tested";
    VirtualDisplay x;
    ASSERT_TRUE(x.Start("2400x1800x24", 192)) << "Xvfb did not start";
    ASSERT_TRUE(x.StartManager()) << "openbox did not start";
    DesktopViewer v;
    ASSERT_TRUE(v.Start(x.name));
    setenv("XDG_RUNTIME_DIR", v.runtime.c_str(), 1); // devicectl finds the viewer there
    unsetenv("SIM_DEVICE");
    std::string out;
    ASSERT_EQ(Devicectl("wait kelvo 15000", &out), 0) << out;
    std::string xdo = "DISPLAY=" + x.name + " xdotool ";
    std::string xprop = "DISPLAY=" + x.name + " xprop ";
    std::string id = Trim(Shell(xdo + "search --sync --classname '^kelvo$'"));
    ASSERT_FALSE(id.empty());
    ASSERT_EQ(id.find('\n'), std::string::npos) << id;

    // Named by its title and its program, with its own icon.
    EXPECT_TRUE(Eventually(
        [&] { return Shell(xprop + "-id " + id + " WM_NAME").find("\"Bytora\"") != std::string::npos; }, 5000))
        << Shell(xprop + "-id " + id + " WM_NAME");
    EXPECT_NE(Shell(xprop + "-id " + id + " WM_CLASS").find("\"kelvo\", \"Bytora\""), std::string::npos);
    EXPECT_NE(Shell(xprop + "-id " + id + " _NET_WM_ICON").find("Icon (16 x 16)"), std::string::npos);

    // At the desktop's 192 DPI the default screen keeps its size: 480 x 640 drawn
    // at 192 DPI without zoom (the soft-key bar is ScaleToDpi(26, 192) = 52 rows).
    std::string shell = Shell(xdo + "getwindowgeometry --shell " + id);
    EXPECT_EQ(Geometry(shell, "WIDTH"), 480) << shell;
    EXPECT_EQ(Geometry(shell, "HEIGHT"), 640) << shell;
    std::string shot = v.runtime + "/shot.png";
    ASSERT_EQ(Devicectl("screenshot kelvo " + shot, &out), 0) << out;
    Png png;
    ASSERT_TRUE(ReadPng(shot, &png));
    EXPECT_EQ(png.width, 480);
    EXPECT_EQ(png.height, 640);
    EXPECT_EQ(BarRows(png), 52);

    // Resized, the device's screen follows and the viewer lays itself out anew.
    Shell(xdo + "windowsize --sync " + id + " 600 720");
    EXPECT_TRUE(Eventually(
        [&] {
            Png p;
            return Devicectl("screenshot kelvo " + shot, &out) == 0 && ReadPng(shot, &p) && p.width == 600 &&
                   p.height == 720 && BarRows(p) == 52 && p.At(300, 719 - 52) != p.At(2, 718);
        },
        10000));

    // The wheel scrolls the main window: a notch down shows another part of the
    // picture, a notch up the first again.
    auto picture = [&] {
        Png p;
        return Devicectl("screenshot kelvo " + shot, &out) == 0 && ReadPng(shot, &p) ? p.rgb : std::vector<uint8_t>();
    };
    std::vector<uint8_t> top = picture();
    ASSERT_FALSE(top.empty());
    Shell(xdo + "mousemove --window " + id + " 300 300 click 5");
    EXPECT_TRUE(Eventually(
        [&] {
            std::vector<uint8_t> now = picture();
            return !now.empty() && now != top;
        },
        5000));
    Shell(xdo + "mousemove --window " + id + " 300 300 click 4");
    EXPECT_TRUE(Eventually([&] { return picture() == top; }, 5000));

    // Keys: the menu (F2), down to "Options..." and Enter; the title follows the dialog.
    Shell(xdo + "windowfocus --sync " + id + " key F2 Down Return");
    EXPECT_TRUE(Eventually(
        [&] { return Shell(xprop + "-id " + id + " WM_NAME").find("\"Options\"") != std::string::npos; }, 5000))
        << Shell(xprop + "-id " + id + " WM_NAME");
    // The dialog starts on its first tab stop, the connection list: Tab twice to
    // the allowance, digits, and Enter stores them (OK).
    Shell(xdo + "windowfocus --sync " + id + " key Tab Tab BackSpace 4 2 Return");
    EXPECT_TRUE(Eventually(
        [&] { return Shell(xprop + "-id " + id + " WM_NAME").find("\"Bytora\"") != std::string::npos; }, 5000));
    auto allowance = [&] {
        FILE* f = fopen(v.options.c_str(), "rb");
        unsigned char rec[428] = {};
        size_t n = f ? fread(rec, 1, sizeof rec, f) : 0;
        if (f) fclose(f);
        return n == 428 ? (int)(rec[424] | rec[425] << 8 | rec[426] << 16 | rec[427] << 24) : -1;
    };
    EXPECT_TRUE(Eventually([&] { return allowance() == 42; }, 5000)) << allowance();
    // Shift+Tab from the list wraps round to the allowance; Escape cancels: nothing is stored.
    Shell(xdo + "windowfocus --sync " + id + " key F2 Down Return");
    EXPECT_TRUE(Eventually(
        [&] { return Shell(xprop + "-id " + id + " WM_NAME").find("\"Options\"") != std::string::npos; }, 5000));
    Shell(xdo + "windowfocus --sync " + id + " key shift+Tab 7 Escape");
    EXPECT_TRUE(Eventually(
        [&] { return Shell(xprop + "-id " + id + " WM_NAME").find("\"Bytora\"") != std::string::npos; }, 5000));
    EXPECT_EQ(allowance(), 42);
    // Closing the window with a dialog open cancels the dialog first.
    Shell(xdo + "windowfocus --sync " + id + " key F2 Down Return");
    EXPECT_TRUE(Eventually(
        [&] { return Shell(xprop + "-id " + id + " WM_NAME").find("\"Options\"") != std::string::npos; }, 5000));
    ASSERT_EQ(Devicectl("close kelvo", &out), 0) << out;
    EXPECT_TRUE(Eventually(
        [&] { return Shell(xprop + "-id " + id + " WM_NAME").find("\"Bytora\"") != std::string::npos; }, 5000));
    ASSERT_EQ(Devicectl("close kelvo", &out), 0) << out;
    EXPECT_EQ(WaitExit(v.pid), 0);
    v.pid = -1;
}

// The options dialog on a desktop window, driven by xdotool as a user types: keys
// sent in one go with the keys that open it are not lost while it comes up, Tab,
// Enter and Escape do their work, and the wheel scrolls the connection list. A
// simulated device, so that the phonebook holds more entries than the list shows.
TEST(DisplayDesktop, TheOptionsDialogTakesKeysAndTheWheelAsItOpens) {
    if (!Installed("Xvfb") || !Installed("xdotool") || !Installed("xprop") || !Installed("openbox"))
        GTEST_SKIP() << "Xvfb, xdotool, xprop or openbox is not installed; the dialog's keys are not tested";
    VirtualDisplay x;
    ASSERT_TRUE(x.Start()) << "Xvfb did not start";
    ASSERT_TRUE(x.StartManager()) << "openbox did not start";
    std::string dev = MakeDevice("240x320@96");
    {
        FILE* f = fopen((dev + "/screen").c_str(), "a");
        ASSERT_TRUE(f);
        fputs("display desktop\n", f);
        fclose(f);
    }
    std::string out;
    ASSERT_EQ(Devicectl("phonebook " + dev + " add a01 a02 a03 a04 a05 a06 a07 a08 a09 a10 a11 a12", &out), 0) << out;
    std::string home = TempDir() + "/inst";
    ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
    ASSERT_EQ(symlink((BinDir() + "/kelvo").c_str(), (home + "/kelvo").c_str()), 0);
    // Options with nothing chosen yet, and the traffic file as the monitor's first start leaves it.
    std::string options = home + "/options";
    FILE* f = fopen(options.c_str(), "wb");
    ASSERT_TRUE(f);
    const unsigned char none[428] = {};
    fwrite(none, 1, sizeof none, f);
    fclose(f);
    f = fopen((home + "/traffic.dat").c_str(), "wb");
    ASSERT_TRUE(f);
    fclose(f);
    pid_t viewer = Spawn(home + "/kelvo", {}, dev, {"DISPLAY=" + x.name, "LSAN_OPTIONS=detect_leaks=0"});
    ASSERT_GT(viewer, 0);
    ASSERT_EQ(Devicectl("wait " + dev + " kelvo 15000", &out), 0) << out;
    std::string xdo = "DISPLAY=" + x.name + " xdotool ";
    std::string xprop = "DISPLAY=" + x.name + " xprop ";
    std::string id = Trim(Shell(xdo + "search --sync --classname '^kelvo$'"));
    ASSERT_FALSE(id.empty());
    auto titled = [&](const char* title) {
        return Eventually(
            [&] {
                return Shell(xprop + "-id " + id + " WM_NAME").find(std::string("\"") + title + "\"") !=
                       std::string::npos;
            },
            5000);
    };
    ASSERT_TRUE(titled("Bytora"));
    // The main window in front, not a message box of the same caption.
    auto mainInFront = [&] {
        return Eventually(
            [&] {
                return Devicectl("windows " + dev, &out) == 0 &&
                       out.find("KelvoApp \"Bytora\" front") != std::string::npos;
            },
            5000);
    };
    auto allowance = [&] {
        FILE* o = fopen(options.c_str(), "rb");
        unsigned char rec[428] = {};
        size_t n = o ? fread(rec, 1, sizeof rec, o) : 0;
        if (o) fclose(o);
        return n == 428 ? (int)(rec[424] | rec[425] << 8 | rec[426] << 16 | rec[427] << 24) : -1;
    };

    // Menu, "Options...", and at once Tab Tab to the allowance, digits and Enter (OK).
    Shell(xdo + "windowfocus --sync " + id + " key F2 Down Return Tab Tab BackSpace 4 2 Return");
    EXPECT_TRUE(Eventually([&] { return allowance() == 42; }, 5000)) << allowance();
    EXPECT_TRUE(titled("Bytora"));
    EXPECT_TRUE(mainInFront()) << out;
    // Opened and at once Shift+Tab (round to the allowance), a digit and Escape: nothing stored.
    Shell(xdo + "windowfocus --sync " + id + " key F2 Down Return shift+Tab 7 Escape");
    EXPECT_TRUE(titled("Bytora"));
    EXPECT_TRUE(mainInFront()) << out;
    EXPECT_EQ(allowance(), 42);

    // The wheel over the connection list (twelve entries, five rows shown) moves it;
    // back up, the list is as it was.
    Shell(xdo + "windowfocus --sync " + id + " key F2 Down Return");
    ASSERT_TRUE(titled("Options"));
    std::string shot = home + "/shot.png";
    auto picture = [&] {
        Png p;
        return Devicectl("screenshot " + dev + " kelvo " + shot, &out) == 0 && ReadPng(shot, &p)
                   ? p.rgb
                   : std::vector<uint8_t>();
    };
    std::vector<uint8_t> first = picture();
    ASSERT_FALSE(first.empty());
    Shell(xdo + "mousemove --window " + id + " 120 80 click 5");
    EXPECT_TRUE(Eventually(
        [&] {
            std::vector<uint8_t> now = picture();
            return !now.empty() && now != first;
        },
        5000));
    Shell(xdo + "mousemove --window " + id + " 120 80 click 4");
    EXPECT_TRUE(Eventually([&] { return picture() == first; }, 5000));
    Shell(xdo + "windowfocus --sync " + id + " key Escape");
    EXPECT_TRUE(titled("Bytora"));
    EXPECT_TRUE(mainInFront()) << out;
    EXPECT_EQ(allowance(), 42);

    ASSERT_EQ(Devicectl("close " + dev + " kelvo", &out), 0) << out;
    EXPECT_EQ(WaitExit(viewer), 0);
}

// Processes whose environment names this runtime folder and whose command is a bus.
static int BusesOf(const std::string& runtime) {
    int found = 0;
    DIR* proc = opendir("/proc");
    while (dirent* e = proc ? readdir(proc) : nullptr) {
        if (!isdigit((unsigned char)e->d_name[0])) continue;
        std::string base = std::string("/proc/") + e->d_name;
        std::string command, environ;
        for (auto [path, text] :
             {std::pair<std::string, std::string*>{base + "/cmdline", &command}, {base + "/environ", &environ}}) {
            FILE* f = fopen(path.c_str(), "rb");
            if (!f) continue;
            char buf[4096];
            while (size_t n = fread(buf, 1, sizeof buf, f)) text->append(buf, n);
            fclose(f);
        }
        std::string mark = "XDG_RUNTIME_DIR=" + runtime;
        if (command.find("dbus-daemon") != std::string::npos && environ.find(mark + '\0') != std::string::npos) ++found;
    }
    if (proc) closedir(proc);
    return found;
}

TEST(DisplayDesktop, WithoutASessionBusNoneIsLeftBehind) {
    if (!Installed("Xvfb") || !Installed("dbus-launch"))
        GTEST_SKIP() << "Xvfb or dbus-launch (which would start a session bus) is not installed";
    VirtualDisplay x;
    ASSERT_TRUE(x.Start()) << "Xvfb did not start";
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("SIM_DEVICE");
    DesktopViewer v;
    ASSERT_TRUE(v.Start(x.name));
    setenv("XDG_RUNTIME_DIR", v.runtime.c_str(), 1);
    std::string out;
    ASSERT_EQ(Devicectl("wait kelvo 15000", &out), 0) << out;
    ASSERT_EQ(Devicectl("close kelvo", &out), 0) << out;
    EXPECT_EQ(WaitExit(v.pid), 0);
    v.pid = -1;
    EXPECT_EQ(BusesOf(v.runtime), 0);
}

TEST(DisplayDesktop, ADisplayThatCannotBeHadIsSaidOnceThenHeadless) {
    unsetenv("SIM_DEVICE");
    DesktopViewer v;
    std::string err = TempDir() + "/stderr";
    // A display number that no server answers.
    ASSERT_TRUE(v.Start(":8191", {}, err));
    setenv("XDG_RUNTIME_DIR", v.runtime.c_str(), 1);
    std::string out;
    ASSERT_EQ(Devicectl("wait kelvo 15000", &out), 0) << out;
    std::string shot = v.runtime + "/shot.png";
    EXPECT_EQ(Devicectl("screenshot kelvo " + shot, &out), 0) << out; // it runs, headless
    std::vector<std::string> lines = ReadLines(err);
    int said = 0;
    for (const std::string& l : lines) said += l.rfind("kelvo: no desktop window (", 0) == 0;
    EXPECT_EQ(said, 1) << [&] {
        std::string all;
        for (auto& l : lines) all += l + "\n";
        return all;
    }();
    EXPECT_EQ(lines.size(), 1u);
    ASSERT_EQ(Devicectl("close kelvo", &out), 0) << out;
    EXPECT_EQ(WaitExit(v.pid), 0);
    v.pid = -1;
}

TEST(DisplayDesktop, ASecondWindowOpensWhereItDoesNotCoverTheFirst) {
    if (!Installed("Xvfb") || !Installed("xdotool"))
        GTEST_SKIP() << "Xvfb or xdotool is not installed; window placement is not tested";
    VirtualDisplay x;
    ASSERT_TRUE(x.Start("1600x1400x24")) << "Xvfb did not start";
    std::string xdo = "DISPLAY=" + x.name + " xdotool ";
    struct Placed {
        int x, y, w, h;
    };
    std::vector<Placed> placed;
    std::vector<std::unique_ptr<Demo>> demos;
    for (const char* title : {"first", "second"}) {
        std::string dev = MakeDevice();
        FILE* f = fopen((dev + "/screen").c_str(), "a");
        ASSERT_TRUE(f);
        fputs("display desktop\n", f);
        fclose(f);
        demos.emplace_back(new Demo(dev, title, {std::string("title=") + title},
                                    {"DISPLAY=" + x.name, "LSAN_OPTIONS=detect_leaks=0"}));
        ASSERT_TRUE(demos.back()->Ready());
        std::string id = Shell(xdo + "search --sync --onlyvisible --name '^" + title + "$'");
        while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
        ASSERT_FALSE(id.empty());
        std::string shell = Shell(xdo + "getwindowgeometry --shell " + id);
        placed.push_back(
            {Geometry(shell, "X"), Geometry(shell, "Y"), Geometry(shell, "WIDTH"), Geometry(shell, "HEIGHT")});
    }
    const Placed &a = placed[0], &b = placed[1];
    EXPECT_EQ(a.w, 480);
    EXPECT_EQ(b.w, 480);
    bool overlap = a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
    EXPECT_FALSE(overlap) << a.x << "," << a.y << " and " << b.x << "," << b.y;
    for (auto& d : demos) {
        std::string out;
        EXPECT_EQ(Devicectl("close " + d->device + " userdemo", &out), 0) << out;
        EXPECT_EQ(WaitExit(d->pid), 0);
        d->pid = -1;
    }
}

TEST(DisplayDesktop, TheDesktopsResolutionChoosesTheScreen) {
    if (!Installed("Xvfb") || !Installed("xdotool") || !Installed("xprop"))
        GTEST_SKIP() << "Xvfb, xdotool or xprop is not installed; the desktop's resolution is not tested";
    // The default screen (480 x 640 at 192 DPI) keeps its physical size at the
    // resolution that the desktop's settings (Xft.dpi), else the X screen, give;
    // PLAT_DPI and PLAT_SCREEN override them.
    struct Case {
        int serverDpi;
        const char* xftDpi; // nullptr: not set
        std::vector<std::string> env;
        int width, height;
    } cases[] = {
        {96, nullptr, {}, 240, 320},
        {96, "144", {}, 360, 480},
        {192, "96", {}, 240, 320},
        {96, "144", {"PLAT_DPI=120"}, 300, 400},
        {96, nullptr, {"PLAT_SCREEN=300x200"}, 300, 200},
    };
    unsetenv("SIM_DEVICE");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.serverDpi) + " " + (c.xftDpi ? c.xftDpi : "-") + " " +
                     (c.env.empty() ? "" : c.env[0]));
        VirtualDisplay x;
        ASSERT_TRUE(x.Start("1600x1400x24", c.serverDpi)) << "Xvfb did not start";
        if (c.xftDpi)
            Shell("DISPLAY=" + x.name + " xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER 'Xft.dpi:\t" +
                  c.xftDpi + "\n'");
        DesktopViewer v;
        ASSERT_TRUE(v.Start(x.name, c.env));
        setenv("XDG_RUNTIME_DIR", v.runtime.c_str(), 1);
        std::string out;
        ASSERT_EQ(Devicectl("wait kelvo 15000", &out), 0) << out;
        std::string shot = v.runtime + "/shot.png";
        ASSERT_EQ(Devicectl("screenshot kelvo " + shot, &out), 0) << out;
        Png png;
        ASSERT_TRUE(ReadPng(shot, &png));
        EXPECT_EQ(png.width, c.width);
        EXPECT_EQ(png.height, c.height);
        ASSERT_EQ(Devicectl("close kelvo", &out), 0) << out;
        EXPECT_EQ(WaitExit(v.pid), 0);
        v.pid = -1;
    }
}
