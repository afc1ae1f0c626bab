// Shared by the core tests: the test's own simulated device (made before main,
// so that every platform call of the test process acts on it), temp folders,
// UTF-16 literals from std::string, and starting the helper program.
#pragma once

#include "plat_core.h"

#include <string>
#include <vector>

// The device this test process runs on (SIM_DEVICE), with a clock at scale 1.
const std::string& TestDevice();
// A fresh folder under TMPDIR, removed when the process ends.
std::string MakeTempDir();
std::u16string U(const std::string& text);
std::string ReadText(const std::string& path);
void WriteText(const std::string& path, const std::string& text);
// Waits up to `ms` real milliseconds for a file to have content; its text or "".
std::string WaitForText(const std::string& path, int ms);
// Starts a program with CreateProcessW (its words after the program); the process
// handle (the thread handle is closed), or NULL.
HANDLE Start(const std::string& program, const std::string& words);
// Runs the helper with these words, outside any device: without SIM_DEVICE and
// with the given variables set ("NAME=value") or removed ("NAME"). Its exit code.
int RunOnRealMachine(const std::string& words, const std::vector<std::string>& variables);
// Waits for a started process and gives its exit code (-1 on timeout).
int Finish(HANDLE process, DWORD ms = 30000);
