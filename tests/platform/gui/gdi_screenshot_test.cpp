// Screenshots of a drawn test picture through `devicectl screenshot`: on simulated
// devices at 96 and 192 DPI (headless), and in a desktop window under Xvfb. The
// picture's parts are found where the program drew them, scaled to the resolution.
#include <gtest/gtest.h>

#include <png.h>

#include "temp_dirs.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Each test starts the picture program as a child process on a newly made device folder, has
// devicectl write a PNG of its screen, decodes that into plain pixels and checks them against the
// places where the shapes must land at the device's DPI. The folder is made first, the program
// lives in an inner scope whose end closes and reaps it, and the folder is removed after that. The
// desktop test also starts an X server beforehand and passes its display name to the program. The
// name here serves twice: as the child's argv[0] and as the name by which devicectl is asked for
// it.
const char* const PROGRAM_NAME = "gdi_screenshot_picture";

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> rgb; // 0x00RRGGBB
    // Rows are stored top to bottom without padding: with width 240, pixel (10, 20) is element 20
    // * 240 + 10 = 4810. Bounds are not checked, so x and y must lie inside the picture.
    uint32_t At(int x, int y) const { return rgb[(size_t)y * width + x]; }
};

// *out is filled only after the whole image has been decoded, so a false result leaves it as it
// was. That lets Screenshot simply try again.
bool ReadPng(const std::string& path, Picture* out) {
    png_image image;
    // libpng needs the structure zeroed and its version set before the first call.
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // Must be set before PNG_IMAGE_SIZE, which computes the buffer from it: three bytes a pixel.
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means packed rows, top row first, as the i * 3 indexing below expects.
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) return false;
    out->width = (int)image.width;
    out->height = (int)image.height;
    out->rgb.resize((size_t)out->width * out->height);
    for (size_t i = 0; i < out->rgb.size(); i++)
        out->rgb[i] = ((uint32_t)bytes[i * 3] << 16) | ((uint32_t)bytes[i * 3 + 1] << 8) | bytes[i * 3 + 2];
    return true;
}

// mkdtemp replaces the six X's in place, so the pattern is copied to a writable, zero-terminated
// buffer. The result is empty when no folder could be made.
std::string TempDir(const char* stem) {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : P_tmpdir) + "/" + stem + "_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    return mkdtemp(name.data()) ? testtmp::RemoveAtExit(name.data()) : std::string();
}

// Runs a program to its end with its output discarded. Returns its exit status, 127 if it could
// not be executed, or -1 if a signal ended it. args[0] must be a path, as execv does not search
// PATH.
int Run(const std::vector<std::string>& args) {
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execv(argv[0], argv.data());
        // _exit and not exit: the child is a copy of the test process and must not run its exit
        // handlers or flush its buffers a second time.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Devicectl() { return std::string(KELVO_TEST_BIN_DIR) + "/devicectl"; }

// A running picture program on a device; closed and reaped at the end.
struct PictureProgram {
    pid_t pid = -1;
    std::string dir;

    // The variables are set in the child alone, so the test's own environment stays as it is. With
    // a null display the child keeps the inherited DISPLAY.
    PictureProgram(const std::string& device, const char* display) : dir(device) {
        pid = fork();
        if (pid == 0) {
            setenv("SIM_DEVICE", device.c_str(), 1);
            if (display != nullptr) setenv("DISPLAY", display, 1);
            execl(GDI_PICTURE_PROGRAM, PROGRAM_NAME, (char*)nullptr);
            _exit(127);
        }
    }
    // Allows 100 * 50 ms = 5 seconds for a normal close before killing. Does nothing when
    // Screenshot has already reaped the child and set pid to -1.
    ~PictureProgram() {
        if (pid <= 0) return;
        Run({Devicectl(), "close", dir, PROGRAM_NAME});
        for (int i = 0; i < 100; i++) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    // The screenshot, once the program answers (it may still be starting).
    bool Screenshot(const std::string& path, Picture* picture) {
        // Up to 100 tries, 100 ms apart. A program that has exited ends the wait early.
        for (int i = 0; i < 100; i++) {
            if (Run({Devicectl(), "screenshot", dir, PROGRAM_NAME, path}) == 0 && ReadPng(path, picture)) return true;
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                // The child is reaped and its number may be used again, so the destructor must not
                // signal it.
                pid = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
};

std::string MakeDevice(int width, int height, int dpi, bool desktop) {
    std::string dir = TempDir("gdi_shot");
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "@" + std::to_string(dpi);
    EXPECT_EQ(Run({Devicectl(), "init", dir, "--screen", screen}), 0);
    if (desktop) {
        // Written after init, and mode "w" replaces any file of that name, so these are the
        // settings the program starts with.
        FILE* f = fopen((dir + "/screen").c_str(), "w");
        fprintf(f, "%d %d %d\ndisplay desktop\n", width, height, dpi);
        fclose(f);
    }
    return dir;
}

void RemoveDir(const std::string& dir) {
    std::string command = "rm -rf '" + dir + "'";
    EXPECT_EQ(system(command.c_str()), 0);
}

// The picture as the program draws it, with 96-DPI lengths scaled to `dpi`.
void CheckPicture(const Picture& p, int width, int height, int dpi) {
    // Rounds as the program's Scale does, and must stay equal to it: at 192 DPI, S(10) = (1920 +
    // 48) / 96 = 20.
    auto S = [dpi](int v) { return (v * dpi + 48) / 96; };
    // ASSERT, because the pixel reads below rely on these sizes.
    ASSERT_EQ(p.width, width);
    ASSERT_EQ(p.height, height);
    // The red block is the anchor: the window may sit below a title strip.
    int left = -1, top = -1;
    for (int y = 0; y < p.height && left < 0; y++)
        for (int x = 0; x < p.width; x++)
            if (p.At(x, y) == 0xFF0000) {
                left = x;
                top = y;
                break;
            }
    ASSERT_GE(left, 0) << "no red block on the screen";
    // The block is drawn at (S(10), S(10)) in the window, so the difference is the window's origin
    // on the screen. All later places are counted from it.
    int ox = left - S(10), oy = top - S(10);
    EXPECT_EQ(ox, 0);
    // FillRect leaves out the right and bottom edges: at 96 DPI red covers columns 10 to 49 and
    // rows 10 to 29, and the probes at column 9, column 50 and row 30 must be white.
    for (int y = S(10); y < S(30); y++)
        for (int x = S(10); x < S(50); x++) ASSERT_EQ(p.At(ox + x, oy + y), 0xFF0000u) << x << "," << y;
    EXPECT_EQ(p.At(ox + S(10) - 1, oy + S(20)), 0xFFFFFFu);
    EXPECT_EQ(p.At(ox + S(50), oy + S(20)), 0xFFFFFFu);
    EXPECT_EQ(p.At(ox + S(30), oy + S(30)), 0xFFFFFFu);

    // The box: blue one-pixel frame, white inside.
    EXPECT_EQ(p.At(ox + S(60), oy + S(20)), 0x0000FFu);
    // Rectangle leaves out its right edge too, so the frame's last column is 99 at 96 DPI.
    EXPECT_EQ(p.At(ox + S(100) - 1, oy + S(20)), 0x0000FFu);
    EXPECT_EQ(p.At(ox + S(80), oy + S(10)), 0x0000FFu);
    EXPECT_EQ(p.At(ox + S(80), oy + S(20)), 0xFFFFFFu);

    // The gradient: both end colours at their scaled places, S(4) rows high.
    int gy = oy + S(40);
    // 0x3080D8 is RGB(48, 128, 216), the bitmap's first column, and 0xF8FCF8 is RGB(248, 252,
    // 248), its last. At 96 DPI they land in columns 10 and 10 + 162 - 1 = 171.
    EXPECT_EQ(p.At(ox + S(10), gy), 0x3080D8u);
    EXPECT_EQ(p.At(ox + S(10) + S(162) - 1, gy + S(4) - 1), 0xF8FCF8u);
    EXPECT_EQ(p.At(ox + S(10), gy + S(4)), 0xFFFFFFu);

    // The 4x4 icon drawn 16 x 16 (96-DPI pixels): green edge, black middle, crisp.
    int ix = ox + S(10), iy = oy + S(50), cell = S(16) / 4;
    // One icon pixel covers 4 screen pixels a side at 96 DPI and 8 at 192. Probing on both sides
    // of a cell's edge would show any smoothing across it.
    EXPECT_EQ(p.At(ix, iy), 0x00C000u);
    EXPECT_EQ(p.At(ix + cell - 1, iy + cell - 1), 0x00C000u);
    EXPECT_EQ(p.At(ix + cell, iy + cell), 0x000000u);
    EXPECT_EQ(p.At(ix + 3 * cell - 1, iy + 2 * cell), 0x000000u);

    // The text: dark ink inside its line, about as tall as the font, nothing outside.
    int inkTop = p.height, inkBottom = 0, inkLeft = p.width, inkRight = 0;
    // The band begins where the icon ends, 50 + 16 = 66, and reaches past the text's line on both
    // sides, so that stray ink is seen. A blue value under 0x80 counts only pixels more than half
    // dark.
    for (int y = oy + S(66); y < oy + S(104) && y < p.height; y++)
        for (int x = 0; x < p.width; x++)
            if ((p.At(x, y) & 0xFF) < 0x80) {
                inkTop = std::min(inkTop, y);
                inkBottom = std::max(inkBottom, y + 1);
                inkLeft = std::min(inkLeft, x);
                inkRight = std::max(inkRight, x + 1);
            }
    ASSERT_LT(inkTop, inkBottom) << "no text";
    EXPECT_GE(inkTop, oy + S(70));
    EXPECT_GE(inkLeft, ox + S(10));
    // At 96 DPI the ink must be between 11 * 2 / 3 = 7 and 11 + 2 = 13 rows high.
    EXPECT_GE(inkBottom - inkTop, S(11) * 2 / 3);
    EXPECT_LE(inkBottom - inkTop, S(11) + 2);
    EXPECT_GT(inkRight - inkLeft, S(25));
}

struct ScreenCase {
    int width, height, dpi;
};

class GdiScreenshot : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(GdiScreenshot, HeadlessPictureAtTheDevicesResolution) {
    const ScreenCase& k = GetParam();
    std::string dir = MakeDevice(k.width, k.height, k.dpi, false);
    {
        PictureProgram program(dir, nullptr);
        Picture picture;
        ASSERT_TRUE(program.Screenshot(dir + "/shot.png", &picture));
        CheckPicture(picture, k.width, k.height, k.dpi);
    }
    RemoveDir(dir);
}

INSTANTIATE_TEST_SUITE_P(Screens, GdiScreenshot, ::testing::Values(ScreenCase{240, 320, 96}, ScreenCase{480, 640, 192}),
                         [](const ::testing::TestParamInfo<ScreenCase>& info) {
                             // Gives "96dpi" and "192dpi". Test names must be unique, so a second
                             // screen with the same DPI would need more in its name.
                             return std::to_string(info.param.dpi) + "dpi";
                         });

// Xvfb on a display number it picks itself; stopped at the end.
struct VirtualX {
    pid_t pid = -1;
    std::string display;
    // With -displayfd the server picks a free display number and writes it to the pipe when it is
    // ready, so the read below also waits for its start. display stays empty if that fails, and
    // the test is then skipped.
    VirtualX() {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x800x24", "-nolisten", "tcp",
                   (char*)nullptr);
            _exit(127);
        }
        // Without this close the read would never see the end of the pipe when Xvfb cannot be run,
        // and would block.
        close(fds[1]);
        char buffer[32] = {};
        // One byte stays 0 as the terminator for atoi, which stops at the line end: "99\n" gives
        // ":99".
        ssize_t n = read(fds[0], buffer, sizeof buffer - 1);
        close(fds[0]);
        if (n > 0) {
            int number = atoi(buffer);
            display = ":" + std::to_string(number);
        }
    }
    ~VirtualX() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

TEST(GdiScreenshotDesktop, PictureInAWindowUnderXvfb) {
    // Declared before the program and so destroyed after it: the server outlives its client.
    VirtualX x;
    if (x.display.empty()) GTEST_SKIP() << "Xvfb is not available here";
    std::string dir = MakeDevice(240, 320, 96, true);
    {
        PictureProgram program(dir, x.display.c_str());
        Picture picture;
        ASSERT_TRUE(program.Screenshot(dir + "/shot.png", &picture));
        CheckPicture(picture, 240, 320, 96);
    }
    RemoveDir(dir);
}

} // namespace
