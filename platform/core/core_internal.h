// Inside the platform only: what the core offers the other services (net, gui,
// display, today, tools). Never included by the programs.
// Sections: the device, its clock, the runtime folder, modules and resources,
// last-error plumbing, UTF-16 helpers.
#pragma once

#include "plat_types.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/types.h>

// ---- The device --------------------------------------------------------------
// The simulated device's directory (SIM_DEVICE), or nullptr on the real machine.
// Read once per process.
const char* PlatSimDir();

// A private folder (mode 0700) for what the platform keeps per device: named
// mutexes, the list of top-level windows, control sockets. On a simulated device
// it lies inside the device directory; on the real machine in XDG_RUNTIME_DIR, or
// else XDG_CACHE_HOME (~/.cache). Created on first use; always ends without a
// slash. A folder (or device folder) that is not the user's own (a symbolic link,
// another owner, open to others) ends the process with a message.
const std::string& PlatRuntimeDir();

// Whether `path` is a folder of this user's alone: not a symbolic link, owned by
// the effective user, mode 0700. Otherwise false, with the reason in *why.
bool PlatFolderIsPrivate(const std::string& path, std::string* why);

// open(2) for files that must be regular ones (data files, markers, runtime
// files): never blocks on a FIFO or device, never follows a symbolic link as the
// last part, O_CLOEXEC. -1 with errno: ELOOP for a link, EISDIR for a folder,
// ENXIO for anything else that is not a regular file.
int PlatOpenRegular(const char* path, int flags, mode_t mode);
// The same as a stdio stream; mode "r", "w" or "a" (files made are 0600).
FILE* PlatOpenRegularStream(const std::string& path, const char* mode);

// ---- The device's clock ------------------------------------------------------
// Device local time in milliseconds since 1601-01-01 (FILETIME scale / 10000).
// On the real machine: the local wall clock. On a simulated device: the time set
// with `devicectl clock DIR set`, running `scale` times faster than real time.
int64_t PlatDeviceNowMs();
// How many times faster than real time the device clock runs (1 on the real machine).
double PlatClockScale();
// Real (monotonic, CLOCK_MONOTONIC) milliseconds that correspond to a span of
// device milliseconds; used for sleeps, waits and timers. Never below 0.
int64_t PlatDeviceSpanToRealMs(int64_t deviceMs);
// Monotonic device milliseconds (do not jump when the clock is set): timers use this.
int64_t PlatDeviceTickMs();

// ---- Modules and resources ---------------------------------------------------
// Resource tables are emitted by the resource compiler (platform/tools/rc) as C++
// data; each table registers itself, from a static constructor, with an address
// inside the module it belongs to. The core maps that address to the module
// (main program or a loaded shared library) and keeps the table with it.
struct PlatResourceTable; // defined by the resource code in platform/gui
// A module may register several tables (one per script); lookups search them all.
void PlatRegisterModuleResources(const void* anchorInModule, const PlatResourceTable* table);
// The table of a module handle (HINSTANCE/HMODULE), or nullptr.
const PlatResourceTable* PlatModuleResources(HMODULE module);
// The program's own module (same as GetModuleHandleW(nullptr)).
HMODULE PlatMainModule();
// The program name as devicectl addresses it: the file name of the main module
// without directory ("kelvo", "todayhost", a test's name).
const std::string& PlatProgramName();

// ---- Last error --------------------------------------------------------------
// SetLastError is public; this maps an errno to the platform's code (2, 3, 5, 32, ...).
DWORD PlatErrorFromErrno(int err);

// ---- UTF-16 helpers ----------------------------------------------------------
std::string PlatUtf16ToUtf8(const WCHAR* text, int units = -1);
std::u16string PlatUtf8ToUtf16(const std::string& text);

// ---- More on resources ---------------------------------------------------------
// The index-th table of a module (0, 1, ...; NULL module: the program), or nullptr
// past the last one. PlatModuleResources(m) is PlatModuleResourceTable(m, 0).
const PlatResourceTable* PlatModuleResourceTable(HMODULE module, int index);
// The module an address lies in (the program or a loaded library), or nullptr.
HMODULE PlatModuleFromAddress(const void* address);

// ---- The program's start -----------------------------------------------------
// Called by the platform's main() before anything else: argv[0] and the folder
// the program started in make the main module's path.
void PlatSetProgramArgs(int argc, char** argv);

// ---- The device's clock file -------------------------------------------------
// A device directory keeps its clock in the file "clock" (shared by every
// process of the device, read through a shared mapping). devicectl writes it.
// Each returns false and sets errno on failure.
// Creates (or resets) the clock: device time = deviceMs now, scale 1.
bool PlatClockCreate(const std::string& dir, int64_t deviceMs);
// Sets the device time; the scale stays. Atomic for every reader.
bool PlatClockSetTime(const std::string& dir, int64_t deviceMs);
// From now on the device clock runs `scale` times faster (scale > 0); the time
// goes on from where it is.
bool PlatClockSetScale(const std::string& dir, double scale);
// Reads a device's clock.
bool PlatClockRead(const std::string& dir, int64_t* deviceMs, double* scale);

// ---- Time helpers ----------------------------------------------------------------
// Milliseconds since 1601-01-01 <-> SYSTEMTIME (with validation, and the day of
// the week on the way out).
bool PlatSystemTimeToMs(const SYSTEMTIME& time, int64_t* ms);
void PlatMsToSystemTime(int64_t ms, SYSTEMTIME* time);

// ---- Kernel calls ------------------------------------------------------------
// The core's Linux code reaches the kernel only through this table, so that
// tests can swap an entry to inject failures or make the clock jump. Restore
// what you replace (PlatSyscallsDefault holds the real calls).
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

struct PlatSyscalls {
    int (*open)(const char* path, int flags, mode_t mode);
    int (*close)(int fd);
    int (*flock)(int fd, int operation);
    ssize_t (*read)(int fd, void* buffer, size_t count);
    ssize_t (*write)(int fd, const void* buffer, size_t count);
    off_t (*lseek)(int fd, off_t offset, int whence);
    int (*ftruncate)(int fd, off_t length);
    int (*fstat)(int fd, struct stat* info);
    int (*stat)(const char* path, struct stat* info);
    int (*futimens)(int fd, const struct timespec times[2]);
    int (*fsync)(int fd);
    int (*unlink)(const char* path);
    int (*mkdir)(const char* path, mode_t mode);
    int (*clock_gettime)(clockid_t clock, struct timespec* now);
    int (*nanosleep)(const struct timespec* request, struct timespec* remain);
};
extern PlatSyscalls platSys;
extern const PlatSyscalls PlatSyscallsDefault;

// UTF-16 to UTF-8 into a caller's buffer (terminated); false when it does not fit.
bool PlatUtf16ToUtf8Buffer(const WCHAR* text, char* out, size_t size);
