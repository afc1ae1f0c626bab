// The demo program driven through devicectl on a simulated device: taps, drags,
// keys, soft keys, a message box, screenshots, rotation, minimising and closing;
// and two processes, the second bringing the first one's window to the front.
#include "platform/gui/user_png.h"
#include "platform/gui/user_test_util.h"

using namespace usertest;

static bool LogHas(const Demo& d, const std::string& line) {
    return Eventually([&] { return HasLine(d.log, line); }, 5000);
}

static std::vector<std::string> LinesStarting(const Demo& d, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& l : ReadLines(d.log))
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

TEST(UserDevicectl, InputScreenshotsRotationAndClose) {
    std::string dev = MakeDevice();
    Demo demo(dev, "input", {"menubar", "scroll=2000,500", "colour=3060C0"});
    ASSERT_TRUE(demo.Ready());
    std::string out;

    // A tap in screen pixels arrives in client coordinates (below the 52-pixel title strip).
    ASSERT_EQ(Devicectl("tap " + dev + " userdemo 100 200", &out), 0) << out;
    EXPECT_TRUE(LogHas(demo, "down 100 148"));
    EXPECT_TRUE(LogHas(demo, "up 100 148"));
    ASSERT_EQ(Devicectl("key " + dev + " userdemo up", &out), 0) << out;
    ASSERT_EQ(Devicectl("key " + dev + " userdemo action", &out), 0) << out;
    EXPECT_TRUE(LogHas(demo, "key 38"));
    EXPECT_TRUE(LogHas(demo, "key 13"));
    EXPECT_TRUE(LogHas(demo, "char 13"));
    // Shift+Tab comes with Shift held; the help lists every key word.
    ASSERT_EQ(Devicectl("key " + dev + " userdemo shift+tab", &out), 0) << out;
    EXPECT_TRUE(LogHas(demo, "key 16"));
    EXPECT_TRUE(LogHas(demo, "key 9"));
    ASSERT_EQ(Devicectl("--help", &out), 0);
    for (const char* word : {"up", "action", "soft2", "tab", "shift+tab", "escape", "pageup", "pagedown", "a..z"})
        EXPECT_NE(out.find(word), std::string::npos) << word << " missing from:\n" << out;

    // What the screen shows: title strip, the window's colour with the tap's mark, the bar.
    std::string shot = dev + "/../shot.png";
    ASSERT_EQ(Devicectl("screenshot " + dev + " userdemo " + shot, &out), 0) << out;
    Png png;
    ASSERT_TRUE(ReadPng(shot, &png));
    EXPECT_EQ(png.width, 480);
    EXPECT_EQ(png.height, 640);
    EXPECT_EQ(png.At(200, 300), 0x3060C0u);
    EXPECT_EQ(png.At(100, 200), 0x000000u);
    EXPECT_EQ(png.At(2, 2), 0x101830u);     // title strip
    EXPECT_EQ(png.At(2, 638), 0x282C34u);   // soft-key bar
    EXPECT_NE(png.At(470, 300), 0x3060C0u); // scroll bar at the right

    // Dragging the scroll bar's thumb down.
    ASSERT_EQ(Devicectl("drag " + dev + " userdemo 467 100 467 400 6", &out), 0) << out;
    EXPECT_TRUE(LogHas(demo, "vscroll 8 0"));
    std::vector<std::string> tracks = LinesStarting(demo, "vscroll 5 ");
    std::vector<std::string> ends = LinesStarting(demo, "vscroll 4 ");
    ASSERT_FALSE(tracks.empty());
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].substr(10), tracks.back().substr(10));

    // The wheel over the window: a notch down is three line requests.
    size_t linesBefore = LinesStarting(demo, "vscroll 1 ").size();
    ASSERT_EQ(Devicectl("wheel " + dev + " userdemo 200 300 -1", &out), 0) << out;
    EXPECT_TRUE(Eventually([&] { return LinesStarting(demo, "vscroll 1 ").size() == linesBefore + 3; }, 5000));

    // The right soft key opens the menu; its first entry asks a question; the left soft key answers Yes.
    ASSERT_EQ(Devicectl("key " + dev + " userdemo soft2", &out), 0) << out;
    ASSERT_EQ(Devicectl("key " + dev + " userdemo action", &out), 0) << out;
    EXPECT_TRUE(LogHas(demo, "command 40013"));
    std::string boxShot = dev + "/../box.png";
    ASSERT_EQ(Devicectl("screenshot " + dev + " userdemo " + boxShot, &out), 0) << out;
    ASSERT_EQ(Devicectl("key " + dev + " userdemo soft1", &out), 0) << out;
    EXPECT_TRUE(LogHas(demo, "msgbox 6"));
    Png box;
    ASSERT_TRUE(ReadPng(boxShot, &box));
    EXPECT_NE(box.At(240, 320), png.At(240, 320)); // the box covers the middle

    // Rotation: the screen file turns, the program is told and its screen follows.
    ASSERT_EQ(Devicectl("rotate " + dev, &out), 0) << out;
    EXPECT_TRUE(LogHas(demo, "settingchange 12290 640 480 640 480"));
    EXPECT_EQ(ReadLines(dev + "/screen").at(0), "640 480 192");
    ASSERT_EQ(Devicectl("screenshot " + dev + " userdemo " + shot, &out), 0) << out;
    ASSERT_TRUE(ReadPng(shot, &png));
    EXPECT_EQ(png.width, 640);
    EXPECT_EQ(png.height, 480);

    ASSERT_EQ(Devicectl("minimize " + dev + " userdemo", &out), 0) << out;
    EXPECT_TRUE(LogHas(demo, "size 1 0 0"));
    ASSERT_EQ(Devicectl("close " + dev + " userdemo", &out), 0) << out;
    EXPECT_EQ(WaitExit(demo.pid), 0);
    demo.pid = -1;
    EXPECT_TRUE(HasLine(demo.log, "close"));
    EXPECT_TRUE(HasLine(demo.log, "destroy"));

    // With the program gone, or a key it does not know, devicectl says so.
    EXPECT_EQ(Devicectl("tap " + dev + " userdemo 1 1", &out), 1);
    EXPECT_NE(out.find("no running program"), std::string::npos) << out;
    EXPECT_EQ(Devicectl("key " + dev + " userdemo sideways", &out), 2);
}

TEST(UserDevicectl, SecondProcessBringsTheFirstOnesWindowToTheFront) {
    std::string dev = MakeDevice();
    Demo first(dev, "first", {"class=DemoA", "title=First"});
    ASSERT_TRUE(first.Ready());
    Demo other(dev, "other", {"class=DemoC", "title=Second"});
    ASSERT_TRUE(other.Ready());
    std::string out;
    ASSERT_EQ(Devicectl("windows " + dev, &out), 0);
    EXPECT_NE(out.find("DemoC \"Second\" front"), std::string::npos) << out;
    EXPECT_EQ(out.find("DemoA \"First\" front"), std::string::npos) << out;

    Demo finder(dev, "finder", {"find", "class=DemoA", "title=First"});
    EXPECT_EQ(WaitExit(finder.pid), 0);
    finder.pid = -1;
    EXPECT_TRUE(HasLine(finder.log, "found 1"));
    EXPECT_TRUE(HasLine(finder.log, "foreground 1"));
    ASSERT_EQ(Devicectl("windows " + dev, &out), 0);
    EXPECT_NE(out.find("DemoA \"First\" front"), std::string::npos) << out;
    EXPECT_EQ(out.find("DemoC \"Second\" front"), std::string::npos) << out;

    // Class and title must both match.
    Demo miss(dev, "miss", {"find", "class=DemoA", "title=Second"});
    EXPECT_EQ(WaitExit(miss.pid), 0);
    miss.pid = -1;
    EXPECT_TRUE(HasLine(miss.log, "found 0"));
}

TEST(UserDevicectl, ReachesAProgramOnADeviceWithALongPath) {
    // Longer than a socket address can hold.
    std::string dir = TempDir() + "/" + std::string(60, 'x') + "/" + std::string(40, 'y');
    std::string out;
    ASSERT_EQ(Devicectl("init " + dir, &out), 0) << out;
    Demo demo(dir, "../long.log", {});
    ASSERT_TRUE(demo.Ready());
    ASSERT_EQ(Devicectl("tap " + dir + " userdemo 10 100", &out), 0) << out;
    EXPECT_TRUE(LogHas(demo, "up 10 48"));
}
