// A viewer inside the test process: a simulated device of its own, the real main
// window of the viewer on it, data files in a temp folder, and helpers that compare
// what the viewer drew with text and icons drawn the same way on a blank surface.
#pragma once

#include "shared/calendar.h"
#include "shared/text.h"
#include "viewer/viewer.h"

#include <gtest/gtest.h>

#include <string>

// Runs a program from the bin folder with args; returns its exit code (-1 on failure).
int RunTool(const std::string& program, const std::string& args);

// The test's simulated device (SIM_DEVICE) and its data folder, made once per process.
const std::string& TestDeviceDir();
const std::string& TestDataDir();

// Set the device's clock, e.g. "2026-01-31 12:00:00".
void SetDeviceClock(const char* localTime);

void WriteBytes(const std::string& path, const void* data, size_t size);
std::string ReadBytes(const std::string& path);
std::string OptionsFilePath();
std::string TrafficFilePath();
void WriteOptionsFile(const OptionsRecord& options);
void WriteTrafficFileRaw(const TrafficRecord& traffic);

// Options with the given names in the given slots (others empty).
OptionsRecord MakeOptions(std::initializer_list<std::pair<int, const char*>> names, DWORD billingDay = 1,
                          DWORD allowanceMB = 0);
// A traffic record in which every slot is CS_NOT_CONNECTED and the date is set.
TrafficRecord MakeTraffic();
void SetSlot(TrafficRecord& traffic, int slot, DWORD state, const char* ip);

class ViewerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;

    // Puts options and traffic in place (files and memory), lays the window out from
    // the top and repaints with a fresh image.
    void Show(const OptionsRecord& options, const TrafficRecord& traffic);
    // The same with exact totals beyond 32 bits: the file gets head and tail, the
    // head's counters their low 32 bits.
    void ShowExact(const OptionsRecord& options, const TrafficTail& totals);
    void Repaint();
    // The viewer holding what the files hold, laid out and painted again.
    void TakeAndPaint(const OptionsRecord& options, const TrafficRecord& traffic, const TrafficTail& tail);
    // Dispatches what was posted (the key handler posts its scroll requests).
    void PumpMessages();

    // Pixels of the off-screen image that differ from `text` drawn into the same
    // rectangle on white in the same font; -1 when the reference itself has no ink
    // (a comparison that could not fail).
    int ImageDiffersFromText(RECT r, const char16_t* text, int height, int weight, UINT format = DT_SINGLELINE);
    // Pixels of the image at `at` that differ from the icon drawn there on white.
    int ImageDiffersFromIcon(POINT at, int iconId);
    COLORREF ImagePixel(int x, int y);
    COLORREF ScreenPixel(int x, int y);
    // Marks a few pixels of the image: they survive a paint that does not rebuild it.
    void MarkImage(int x, int y);
    bool ImageMarked(int x, int y);
    int Sx(int v) { return ScaleToDpi(v, viewerState.dpiX); }
    int Sy(int v) { return ScaleToDpi(v, viewerState.dpiY); }
};
