// Test support for the Today item: a simulated device for the whole test process,
// installations made of links to the built plug-in, a stand-in Today screen that
// answers the item's two requests and counts them, file-access watching, and screen
// captures with an expected rendering to compare against.
#pragma once

#include "platform.h"

#include <cstdint>
#include <string>
#include <vector>

// ---- Process-wide device -------------------------------------------------------
// main() (today_support.cpp) makes a device and restarts the test program on it
// before anything touches the platform. Its directory:
const std::string& TestDevice();
#define TEST_SCREEN_WIDTH 240
#define TEST_SCREEN_HEIGHT 320
#define TEST_DAY_OF_MONTH 15 // the device's clock is set to the 15th

// ---- Small helpers --------------------------------------------------------------
std::string MakeTempDir(const char* tag);
void RemoveTree(const std::string& dir);
std::u16string U16(const std::string& text);
int RunCommand(const std::string& command);         // exit status of sh -c
std::string RunAndRead(const std::string& command); // its standard output
std::string Devicectl();                            // the built devicectl
bool WaitFor(bool (*condition)(const void*), const void* arg, int timeoutMs);

// ---- Installations ----------------------------------------------------------------
// A folder holding a link to the built plug-in and, when asked, a link "kelvo" to a
// stand-in viewer that records every start in the folder's file "viewer-runs".
std::string MakeInstall(bool withViewer);
int ViewerRuns(const std::string& install); // lines in viewer-runs
std::string ViewerRunLog(const std::string& install);

// Data files, written through the platform as the other programs do.
void WriteTraffic(const std::string& install, const DWORD daily[31]);
// Head and tail, with exact daily totals beyond 32 bits (the head gets their low 32 bits).
void WriteTrafficExact(const std::string& install, const ULONG64 daily[31]);
void WriteOptions(const std::string& install, DWORD monthlyInclusiveMB);

// ---- The stand-in Today screen --------------------------------------------------------
// A full-screen window that paints a pattern (WatermarkPixel) and answers
// TODAYM_GETCOLOR with `textColour` and TODAYM_DRAWWATERMARK with that pattern.
struct TestScreen {
    HWND window;
    COLORREF textColour; // what TODAYM_GETCOLOR answers
    int colourAsks;      // TODAYM_GETCOLOR received
    int watermarkAsks;   // TODAYM_DRAWWATERMARK received
};
extern TestScreen g_screen;
HWND CreateTestScreen();
void DestroyTestScreen();
uint32_t WatermarkPixel(int x, int y); // 0x00RRGGBB at a screen position

// ---- The plug-in ---------------------------------------------------------------------------
HMODULE LoadPlugin(const std::string& install);
PFNTODAYINITIALIZEITEM PluginEntry(HMODULE module);
// Its exported table, looked up the host's way (dlsym of the one exported symbol).
const PlatModuleExports* PluginExports(const std::string& install);

// ---- Watching the data files -----------------------------------------------------------
struct FileAccess {
    int opens; // opens of "options" and "traffic.dat"
    int reads; // reads that returned data
};
struct FileWatch {
    int fd;
};
FileWatch StartFileWatch(const std::string& dir);
FileAccess TakeFileAccess(FileWatch* watch); // what happened since the last call
void StopFileWatch(FileWatch* watch);

// ---- Pixels ------------------------------------------------------------------------------------
// 0x00RRGGBB inside rect, rows top-down: of the stand-in screen's window (placed at
// 0, 0, so its coordinates are the screen's) while it exists, else of the screen.
std::vector<uint32_t> CaptureScreen(RECT rect);
// The item line as the item draws it: a w x h bitmap filled with `background`,
// `text` in the system font at -11 (96 DPI) or the height given, normal weight, from (28, 3).
std::vector<uint32_t> RenderLine(const WCHAR* text, int w, int h, COLORREF background, COLORREF colour,
                                 int fontHeight = -11);
// Width in pixels of `text` in that font at that height.
int LineWidth(const WCHAR* text, int fontHeight);
uint32_t Rgb(COLORREF colour); // COLORREF to 0x00RRGGBB
