// Running the Today screen host and the system's programs on the test's device:
// installations of links, starting and ending programs, screenshots read back as
// pixels, and finding the processes of a program on the device.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels; // 0x00RRGGBB, rows top-down
    uint32_t At(int x, int y) const { return pixels[(size_t)y * width + x]; }
};

// Links named `names` (files of the build's bin folder) in a new folder.
std::string MakeLinkedInstall(const std::vector<std::string>& names);
void AddLink(const std::string& install, const std::string& target, const std::string& name);
// Starts install/program on the test's device; its output goes to install/program.log.
pid_t StartProgram(const std::string& install, const std::string& program);
// Waits for the process to end (true) within timeoutMs; *status gets its exit code.
bool WaitExit(pid_t pid, int timeoutMs, int* status);
void StopProgram(pid_t pid); // ends it if it still runs, and reaps it
// devicectl screenshot of a program, read back; false while the program shows nothing.
bool Screenshot(const std::string& program, Picture* picture);
bool WaitScreenshot(const std::string& program, Picture* picture, int timeoutMs);
int Devctl(const std::string& args); // devicectl ARGS on the test's device
// Processes on the test's device whose program name is `name`.
int CountProcesses(const std::string& name);

// The item as the host shows it on the 96-DPI test screen: its height, its first row
// (under the title strip and the date line), and how many pixels of its row starting
// at `top` differ from `line` drawn on the highlight, the icon's box left out.
const int ITEM_ROW_HEIGHT = 20;
int ItemTop();
int RowDiffersFromSelectedLine(const Picture& p, const char16_t* line, int top = ItemTop());
