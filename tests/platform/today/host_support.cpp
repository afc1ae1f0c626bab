// Running the host and the system's programs for the Today host tests (see
// host_support.h).
#include "host_support.h"
#include "platform/today/today_host.h"
#include "todayplugin/today_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

// Runs programs from folders of symlinks and examines them from outside, through screenshots and
// /proc. StartProgram hands out a pid that WaitExit polls and reaps, and StopProgram builds on
// WaitExit; once reaped, a pid must not be used again. Screenshot has Devctl write a PNG and
// ReadPng turn it into 0xRRGGBB pixels, the form RowDiffersFromSelectedLine compares with a
// freshly rendered line. Screenshot and CountProcesses both go by TestDevice.
extern char** environ;

std::string MakeLinkedInstall(const std::vector<std::string>& names) {
    std::string dir = MakeTempDir("today-host");
    for (const std::string& name : names) AddLink(dir, std::string(KELVO_TEST_BIN_DIR) + "/" + name, name);
    return dir;
}

void AddLink(const std::string& install, const std::string& target, const std::string& name) {
    // A failure is only printed; the caller is not told.
    if (symlink(target.c_str(), (install + "/" + name).c_str()) != 0) perror("symlink");
}

pid_t StartProgram(const std::string& install, const std::string& program) {
    std::string path = install + "/" + program;
    std::string log = install + "/" + program + ".log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the order added: stdout must be the log before stderr is made a copy of
    // it. Appending keeps the output of earlier starts of the same program.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    char* argv[] = {&path[0], nullptr};
    pid_t pid = 0;
    int err = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, with 0 for success.
    return err == 0 ? pid : -1;
}

// False means the time ran out or waitpid failed, for example because the pid was already reaped.
// The status is checked before the clock, so a timeout of 0 still looks once.
bool WaitExit(pid_t pid, int timeoutMs, int* status) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int raw = 0;
        pid_t r = waitpid(pid, &raw, WNOHANG);
        if (r == pid) {
            // Follows the shell's convention: exit code 3 gives 3, death by SIGTERM (15) gives
            // 143.
            if (status != nullptr) *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            return true;
        }
        if (r < 0 || std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void StopProgram(pid_t pid) {
    if (pid <= 0) return;
    // Reaps a program that has already ended, so that no signal is sent to it.
    if (WaitExit(pid, 0, nullptr)) return;
    kill(pid, SIGTERM);
    if (!WaitExit(pid, 3000, nullptr)) {
        kill(pid, SIGKILL);
        WaitExit(pid, 3000, nullptr);
    }
}

int Devctl(const std::string& args) { return RunCommand(Devicectl() + " " + args + " >/dev/null 2>&1"); }

namespace {

bool ReadPng(const std::string& path, Picture* picture) {
    png_image image;
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // Set between the two read calls: libpng converts to this format, and PNG_IMAGE_SIZE depends
    // on it, giving three bytes a pixel.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return false;
    picture->width = (int)image.width;
    picture->height = (int)image.height;
    picture->pixels.resize((size_t)image.width * image.height);
    for (size_t i = 0; i < picture->pixels.size(); i++) {
        // Bytes 12, 34, 56 in hex become 0x123456.
        picture->pixels[i] = ((uint32_t)rgb[i * 3] << 16) | ((uint32_t)rgb[i * 3 + 1] << 8) | rgb[i * 3 + 2];
    }
    return true;
}

} // namespace

bool Screenshot(const std::string& program, Picture* picture) {
    static int serial = 0;
    std::string out = MakeTempDir("today-shot");
    std::string file = out + "/shot" + std::to_string(serial++) + ".png";
    bool ok = Devctl("screenshot " + TestDevice() + " " + program + " " + file) == 0 && ReadPng(file, picture);
    // The folder goes whether or not the shot worked; the pixels are in memory by now.
    RemoveTree(out);
    return ok;
}

bool WaitScreenshot(const std::string& program, Picture* picture, int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The time is checked only between attempts, so a slow one can run past the timeout, and a
    // timeout of 0 makes none.
    while (std::chrono::steady_clock::now() < end) {
        if (Screenshot(program, picture)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

int CountProcesses(const std::string& name) {
    std::string device = "SIM_DEVICE=" + TestDevice();
    int count = 0;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return -1;
    while (struct dirent* entry = readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        std::string base = std::string("/proc/") + entry->d_name;
        std::ifstream comm(base + "/comm");
        std::string command;
        std::getline(comm, command);
        // The kernel cuts comm to 15 characters, so a longer name would never match.
        if (command != name) continue;
        std::ifstream stat(base + "/stat");
        std::string statLine;
        std::getline(stat, statLine);
        // The command stands in parentheses and may itself contain some, so the last one is
        // sought; the state letter is two characters on. In "42 (a) b) Z" that is Z, a zombie:
        // ended but not yet reaped, and not counted.
        size_t close = statLine.rfind(')');
        if (close != std::string::npos && close + 2 < statLine.size() && statLine[close + 2] == 'Z') continue;
        std::ifstream environment(base + "/environ");
        std::string all((std::istreambuf_iterator<char>(environment)), std::istreambuf_iterator<char>());
        size_t at = 0;
        while (at < all.size()) {
            size_t end = all.find('\0', at);
            if (end == std::string::npos) end = all.size();
            // Entries are separated by NUL and compared whole, so a device "1" does not match
            // "SIM_DEVICE=12". An environment that cannot be read is empty here and does not
            // count.
            if (all.compare(at, end - at, device) == 0) {
                count++;
                break;
            }
            at = end + 1;
        }
    }
    closedir(proc);
    return count;
}

// ---- The item's row ----------------------------------------------------------------------
int ItemTop() {
    RECT work = {0, 0, 0, 0};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // The header starts at the top of the work area, not of the screen.
    return work.top + HOST_HEADER_HEIGHT;
}

int RowDiffersFromSelectedLine(const Picture& p, const char16_t* line, int top) {
    const int iconRight = 18; // the icon's box: 2 + 16 pixels
    // Rendered at the picture's full width, so both use the same x; only the picture's y is
    // shifted by top.
    std::vector<uint32_t> expected =
        RenderLine(line, p.width, ITEM_ROW_HEIGHT, GetSysColor(COLOR_HIGHLIGHT), GetSysColor(COLOR_HIGHLIGHTTEXT));
    int differ = 0;
    for (int y = 0; y < ITEM_ROW_HEIGHT; y++) {
        // The icon is not part of the rendered line, so its columns are left out: a picture 100
        // pixels wide compares 82 in each row. A result of 0 means the text area matches exactly.
        for (int x = iconRight; x < p.width; x++) {
            if (p.At(x, top + y) != expected[(size_t)y * p.width + x]) differ++;
        }
    }
    return differ;
}
