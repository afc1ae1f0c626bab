// Test support: temp folders, a simulated device for the whole test process (set up
// before the first test, so that every platform call sees it), devicectl, the
// device clock, and a counter in place of the shared routines' waits.
#pragma once

#include "plat_core.h"

#include <string>
#include <vector>

// A new folder under TMPDIR (or the system temp folder), removed again by RemoveTree.
std::string MakeTempDir(const char* tag);
void RemoveTree(const std::string& path);

// The process's simulated device (SIM_DEVICE is set to it before the first test).
const std::string& TestDeviceDir();
// Runs `devicectl <command> <device> <args>`; its exit code.
int Devicectl(const std::string& command, const std::string& args);
// Sets the device's local time; it runs on in real time from there.
void SetDeviceTime(WORD year, WORD month, WORD day, WORD hour = 8, WORD minute = 0, WORD second = 0, WORD ms = 0);
void SetDeviceClockScale(double scale);

// UTF-8 to UTF-16 for paths and names, and back for messages.
std::u16string Wide(const std::string& text);
std::string Utf8(const char16_t* text);

// Replaces sharedSleep by a recorder for the life of the object.
struct SleepRecorder {
    SleepRecorder();
    ~SleepRecorder();
    std::vector<DWORD> waits; // every wait asked for, in order
};

// Files.
void WriteBytes(const std::string& path, const void* data, size_t size);
std::vector<unsigned char> ReadBytes(const std::string& path);
bool FileExists(const std::string& path);
long FileSize(const std::string& path);

// Holds a file open exclusively from a child process until Release (or the end).
struct ChildHolder {
    explicit ChildHolder(const std::string& path);
    ~ChildHolder();
    bool Holding() const { return holding; }
    void Release();
    int pid = -1;         // the child
    int toChild = -1;     // write end: any byte lets it go
    bool holding = false; // the child reported its open succeeded
};

// Room for `bytes` bytes that end right before an unreadable page, so that a read
// past them crashes the test. Freed with FreeGuarded.
void* GuardedBytes(size_t bytes);
void FreeGuarded(void* p, size_t bytes);
