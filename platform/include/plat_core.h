// The core services: last error, files with exclusive opens and last-write times,
// the clock and time conversion, named mutexes, modules and the program entry,
// processes, local memory, UTF-16 text and formatting, the date picture.
// Paths are the host's: '/' separates folders, the text is passed as given.
#pragma once

#include "plat_types.h"

#include <cstdarg>

// ---- Result codes and last error ----------------------------------------------
#define ERROR_SUCCESS 0
#ifndef NO_ERROR
#define NO_ERROR 0
#endif
#define ERROR_INVALID_FUNCTION 1
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_PATH_NOT_FOUND 3
#define ERROR_TOO_MANY_OPEN_FILES 4
#define ERROR_ACCESS_DENIED 5
#define ERROR_INVALID_HANDLE 6
#define ERROR_NOT_ENOUGH_MEMORY 8
#define ERROR_OUTOFMEMORY 14
#define ERROR_GEN_FAILURE 31
#define ERROR_SHARING_VIOLATION 32
#define ERROR_HANDLE_EOF 38
#define ERROR_NOT_SUPPORTED 50
#define ERROR_FILE_EXISTS 80
#define ERROR_INVALID_PARAMETER 87
#define ERROR_DISK_FULL 112
#define ERROR_INSUFFICIENT_BUFFER 122
#define ERROR_MOD_NOT_FOUND 126
#define ERROR_PROC_NOT_FOUND 127
#define ERROR_NEGATIVE_SEEK 131
#define ERROR_ALREADY_EXISTS 183
#define ERROR_FILENAME_EXCED_RANGE 206
#define ERROR_NO_MORE_ITEMS 259
#define ERROR_INVALID_FLAGS 1004
#define ERROR_DLL_INIT_FAILED 1114
#define ERROR_INVALID_WINDOW_HANDLE 1400
#define ERROR_TLW_WITH_WSCHILD 1406 // a top-level window cannot be a child
#define ERROR_CANNOT_FIND_WND_CLASS 1407
#define ERROR_CLASS_ALREADY_EXISTS 1410
#define ERROR_CLASS_DOES_NOT_EXIST 1411
#define ERROR_INVALID_INDEX 1413
#define ERROR_CONTROL_ID_NOT_FOUND 1421
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814
#define ERROR_CANT_ACCESS_FILE 1920 // not a regular file: a FIFO, socket, device or symbolic link

DWORD WINAPI GetLastError();
void WINAPI SetLastError(DWORD error); // per thread

// HRESULT values of the bounded string routines.
#ifndef PLAT_HRESULT_DEFINED
#define PLAT_HRESULT_DEFINED
typedef LONG HRESULT;
#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_FAIL ((HRESULT)0x80004005L)
#define E_INVALIDARG ((HRESULT)0x80070057L)
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
#endif
#define STRSAFE_E_INSUFFICIENT_BUFFER ((HRESULT)0x8007007AL)
#define STRSAFE_E_INVALID_PARAMETER ((HRESULT)0x80070057L)

// ---- Handles -------------------------------------------------------------------
// Files, mutexes, processes and threads are closed with CloseHandle.
BOOL WINAPI CloseHandle(HANDLE object);

typedef struct _SECURITY_ATTRIBUTES {
    DWORD nLength;               // sizeof(SECURITY_ATTRIBUTES)
    LPVOID lpSecurityDescriptor; // ignored
    BOOL bInheritHandle;         // ignored: no handle is inherited by a child
} SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

// ---- Files -------------------------------------------------------------------
// Exclusive opens (share mode 0) hold a lock for as long as the handle lives: a
// second open of the file, in this or any other process, fails with
// ERROR_SHARING_VIOLATION. An open with any share flag takes a shared hold that
// only keeps exclusive openers out. A missing file gives ERROR_FILE_NOT_FOUND, a
// missing folder ERROR_PATH_NOT_FOUND. A file is emptied (CREATE_ALWAYS,
// TRUNCATE_EXISTING) only once the hold is taken. Every write and every size
// change moves the last-write time forward, at least by one 100 ns unit.
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u

#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu

#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu

typedef struct _OVERLAPPED {
    ULONG_PTR Internal;     // not used: every file call is synchronous
    ULONG_PTR InternalHigh; // not used
    DWORD Offset;           // not used
    DWORD OffsetHigh;       // not used
    HANDLE hEvent;          // not used
} OVERLAPPED, *LPOVERLAPPED;

HANDLE WINAPI CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                          DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
// overlapped must be NULL.
BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped);
BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED overlapped);
DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD moveMethod);
DWORD WINAPI GetFileSize(HANDLE file, LPDWORD fileSizeHigh);
// Times are UTC, 100 ns units since 1601-01-01; any pointer may be NULL.
BOOL WINAPI GetFileTime(HANDLE file, LPFILETIME creationTime, LPFILETIME lastAccessTime, LPFILETIME lastWriteTime);
BOOL WINAPI SetEndOfFile(HANDLE file);
BOOL WINAPI FlushFileBuffers(HANDLE file);
// Fails with ERROR_SHARING_VIOLATION while the file is held open exclusively.
BOOL WINAPI DeleteFileW(LPCWSTR fileName);
DWORD WINAPI GetFileAttributesW(LPCWSTR fileName);
BOOL WINAPI CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES security);
// -1, 0 or +1.
LONG WINAPI CompareFileTime(const FILETIME* first, const FILETIME* second);

// ---- Clock and time ----------------------------------------------------------
// On a simulated device, local time is the device's clock and runs as fast as
// the device says (devicectl clock ... scale N); Sleep and GetTickCount follow the
// same scale. The device keeps UTC: GetSystemTime equals GetLocalTime there.
#define INFINITE 0xFFFFFFFFu

void WINAPI Sleep(DWORD milliseconds);
void WINAPI GetLocalTime(LPSYSTEMTIME systemTime);
void WINAPI GetSystemTime(LPSYSTEMTIME systemTime);
// Milliseconds since the device started counting; wraps at 2^32.
DWORD WINAPI GetTickCount();
// Both reject fields out of range (month 13, 30 February, hour 24, ...) with
// FALSE and ERROR_INVALID_PARAMETER; wDayOfWeek is ignored on the way in and
// computed on the way out.
BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime);
BOOL WINAPI FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime);
BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime);
BOOL WINAPI LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime);

// ---- Named mutexes and waits -------------------------------------------------
// A name lives for as long as any handle to it is open in any process of the
// device; it is gone when the last holder closes it or ends, killed or not. A
// second creator of a live name gets a valid handle and ERROR_ALREADY_EXISTS.
// Ownership is not tracked: the mutexes mark a running program, nothing more.
HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCWSTR name);

#define WAIT_OBJECT_0 0x00000000u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
// Waits for a process handle to end (the timeout in device milliseconds).
DWORD WINAPI WaitForSingleObject(HANDLE object, DWORD milliseconds);

// ---- Modules -----------------------------------------------------------------
// A module's path is the one it was started or loaded by, links not resolved.
// Names in the device's style map to the host's files: "name.dll" is the file
// "name.so" (or "name"), "name.exe" is "name". A name without a folder is
// looked for beside the main program first.
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3
#define MAX_PATH 260

// Untyped on this platform, so that casting it to the real type is quiet.
typedef void(WINAPI* FARPROC)();

// The full path of a module (NULL: the program). Copies at most size - 1
// characters and a terminator; when the path does not fit, it is cut, the result
// is size and the error ERROR_INSUFFICIENT_BUFFER. Otherwise the length.
DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
// NULL: the program's own module; otherwise a loaded module by file name.
HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName);
// Loads and calls the module's entry with DLL_PROCESS_ATTACH (once per module,
// however often it is loaded). NULL and ERROR_MOD_NOT_FOUND when it cannot load.
HMODULE WINAPI LoadLibraryW(LPCWSTR fileName);
// The last free calls the entry with DLL_PROCESS_DETACH and unloads.
BOOL WINAPI FreeLibrary(HMODULE module);
// By ordinal (MAKEINTRESOURCE(n)) from the module's ordinal table, or by name.
FARPROC WINAPI GetProcAddressW(HMODULE module, LPCWSTR procName);
FARPROC WINAPI GetProcAddressA(HMODULE module, LPCSTR procName);
inline FARPROC GetProcAddress(HMODULE module, LPCWSTR procName) { return GetProcAddressW(module, procName); }
inline FARPROC GetProcAddress(HMODULE module, LPCSTR procName) { return GetProcAddressA(module, procName); }

// What a loadable module publishes. Built with -fvisibility=hidden, a module
// exports only this one table. In one source file of the module:
//     PLAT_MODULE_EXPORTS(DllMain, {240, (void*)&InitializeCustomItem});
// The entry may be NULL; the ordinal list may be empty.
typedef BOOL(WINAPI* PLAT_DLL_ENTRY_PROC)(HANDLE module, DWORD reason, LPVOID reserved);
struct PlatOrdinalExport {
    WORD ordinal;  // the number GetProcAddress asks for
    void* address; // the function
};
struct PlatModuleExports {
    DWORD version;                     // PLAT_MODULE_EXPORTS_VERSION
    PLAT_DLL_ENTRY_PROC entry;         // called on attach and detach, or NULL
    const PlatOrdinalExport* ordinals; // ordinals[1 .. count]; ordinals[0] is unused
    DWORD count;                       // number of ordinal exports
};
#define PLAT_MODULE_EXPORTS_VERSION 1
#define PLAT_MODULE_EXPORTS_SYMBOL "plat_module_exports"
#define PLAT_MODULE_EXPORTS(entryProc, ...)                                                                            \
    static const PlatOrdinalExport platOrdinalExports_[] = {{0, nullptr}, __VA_ARGS__};                                \
    extern "C" __attribute__((visibility("default"))) const PlatModuleExports plat_module_exports = {                  \
        PLAT_MODULE_EXPORTS_VERSION, (entryProc), platOrdinalExports_,                                                 \
        (DWORD)(sizeof(platOrdinalExports_) / sizeof(platOrdinalExports_[0]) - 1)}

// ---- Program entry -----------------------------------------------------------
// Every program defines WinMain; the platform's main() records how the program
// was started, then calls it with the program's module, the rest of the command
// line and SW_SHOWNORMAL (1). Its result is the exit code.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE prevInstance, LPWSTR cmdLine, int showCmd);

// A program may name itself for the two words every installed command answers,
// "--help" and "--version": main() then prints and ends before anything else
// runs, without touching a file. In one source file of the program:
//     PLAT_PROGRAM_USAGE("kelvomon", "usage: kelvomon\n...");
struct PlatProgramUsage {
    const char* name;  // printed with the version
    const char* usage; // printed for --help
};
#define PLAT_PROGRAM_USAGE(name, usage) extern "C" const PlatProgramUsage plat_program_usage = {(name), (usage)}

// ---- Processes ---------------------------------------------------------------
// The child keeps this process's environment (and so its device). An
// application name "dir/name.exe" whose file does not exist starts "dir/name".
// A missing program fails with ERROR_FILE_NOT_FOUND and starts nothing.
#define STILL_ACTIVE 259u
#define NORMAL_PRIORITY_CLASS 0x00000020u

typedef struct _STARTUPINFOW {
    DWORD cb;              // sizeof(STARTUPINFOW)
    LPWSTR lpReserved;     // not used
    LPWSTR lpDesktop;      // not used
    LPWSTR lpTitle;        // not used
    DWORD dwX;             // not used
    DWORD dwY;             // not used
    DWORD dwXSize;         // not used
    DWORD dwYSize;         // not used
    DWORD dwXCountChars;   // not used
    DWORD dwYCountChars;   // not used
    DWORD dwFillAttribute; // not used
    DWORD dwFlags;         // not used
    WORD wShowWindow;      // not used
    WORD cbReserved2;      // not used
    LPBYTE lpReserved2;    // not used
    HANDLE hStdInput;      // not used
    HANDLE hStdOutput;     // not used
    HANDLE hStdError;      // not used
} STARTUPINFOW, *LPSTARTUPINFOW;

typedef struct _PROCESS_INFORMATION {
    HANDLE hProcess;   // wait on it, ask its exit code, close it
    HANDLE hThread;    // its main thread; only to be closed
    DWORD dwProcessId; // the host's process id
    DWORD dwThreadId;  // same as dwProcessId
} PROCESS_INFORMATION, *LPPROCESS_INFORMATION;

// cmdLine (may be NULL) is split at blanks, "double quotes" group; with no
// applicationName its first word is the program.
BOOL WINAPI CreateProcessW(LPCWSTR applicationName, LPWSTR cmdLine, LPSECURITY_ATTRIBUTES processAttributes,
                           LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                           LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                           LPPROCESS_INFORMATION processInformation);
// STILL_ACTIVE while it runs; a process killed by a signal reports 128 + its
// number, one ended by TerminateProcess the code given there.
BOOL WINAPI GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
BOOL WINAPI TerminateProcess(HANDLE process, UINT exitCode);
DWORD WINAPI GetCurrentProcessId();

// ---- Local memory ------------------------------------------------------------
#define LMEM_FIXED 0x0000u
#define LMEM_ZEROINIT 0x0040u
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
// NULL and ERROR_NOT_ENOUGH_MEMORY when it cannot allocate.
HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes);
// NULL on success (also for NULL), the block itself on failure.
HLOCAL WINAPI LocalFree(HLOCAL memory);

// ---- Text conversion ---------------------------------------------------------
// The 8-bit code page of this platform is UTF-8, whatever page is named.
#define CP_ACP 0
#define CP_OEMCP 1
#define CP_UTF8 65001
// With sourceLength -1 the terminator is converted and counted. With
// destinationSize 0 the needed size is returned. Too small: 0 and
// ERROR_INSUFFICIENT_BUFFER. Unpaired surrogates become U+FFFD.
int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceLength, LPSTR destination,
                               int destinationSize, LPCSTR defaultChar, BOOL* usedDefaultChar);
int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceLength, LPWSTR destination,
                               int destinationSize);

// ---- UTF-16 strings ----------------------------------------------------------
int WINAPI lstrlenW(LPCWSTR text);          // 0 for NULL
int WINAPI lstrcmpW(LPCWSTR a, LPCWSTR b);  // -1, 0, +1 by code unit
int WINAPI lstrcmpiW(LPCWSTR a, LPCWSTR b); // the same, ignoring case
LPWSTR WINAPI lstrcpyW(LPWSTR destination, LPCWSTR source);
LPWSTR WINAPI lstrcatW(LPWSTR destination, LPCWSTR source);
// Copies at most maxLength - 1 units and always terminates (maxLength > 0).
LPWSTR WINAPI lstrcpynW(LPWSTR destination, LPCWSTR source, int maxLength);

// The C library's wide-string names, for UTF-16 text.
size_t wcslen(const WCHAR* text);
WCHAR* wcscpy(WCHAR* destination, const WCHAR* source);
WCHAR* wcsncpy(WCHAR* destination, const WCHAR* source, size_t count);
WCHAR* wcscat(WCHAR* destination, const WCHAR* source);
int wcscmp(const WCHAR* a, const WCHAR* b);
int wcsncmp(const WCHAR* a, const WCHAR* b, size_t count);
int _wcsicmp(const WCHAR* a, const WCHAR* b);
const WCHAR* wcschr(const WCHAR* text, WCHAR unit);
WCHAR* wcschr(WCHAR* text, WCHAR unit);
const WCHAR* wcsrchr(const WCHAR* text, WCHAR unit);
WCHAR* wcsrchr(WCHAR* text, WCHAR unit);

// Bounded copies and formatting. `count` is the size of the destination in
// units; the result always ends with a terminator inside it (count > 0). Text
// that does not fit is cut and STRSAFE_E_INSUFFICIENT_BUFFER returned.
#define STRSAFE_MAX_CCH 2147483647
HRESULT StringCchCopyW(LPWSTR destination, size_t count, LPCWSTR source);
HRESULT StringCchCopyNW(LPWSTR destination, size_t count, LPCWSTR source, size_t maxToCopy);
HRESULT StringCchCatW(LPWSTR destination, size_t count, LPCWSTR source);
HRESULT StringCchLengthW(LPCWSTR text, size_t maxCount, size_t* length);
// Formats: %s (UTF-16 text), %hs and %S (8-bit text), %c, %d %i %u %x %X %o,
// %ld %lu %lx (32-bit as on the device), %lld %I64d (64-bit), %f %e %g with
// precision (%.2f), %p, %%; flags - + space 0 #, width and precision also as *.
HRESULT StringCchPrintfW(LPWSTR destination, size_t count, LPCWSTR format, ...);
HRESULT StringCchVPrintfW(LPWSTR destination, size_t count, LPCWSTR format, va_list args);
// The unbounded classics write at most 1024 units, terminator included, and
// return the length written.
int wsprintfW(LPWSTR destination, LPCWSTR format, ...);
int wvsprintfW(LPWSTR destination, LPCWSTR format, va_list args);
// Bounded: returns the length, or -1 when it had to cut (still terminated).
int _snwprintf(LPWSTR destination, size_t count, LPCWSTR format, ...);
int swprintf(LPWSTR destination, size_t count, LPCWSTR format, ...);

// ---- Dates as text -----------------------------------------------------------
// (Implemented with the graphics services, in platform_gui.)
// The picture understands d dd ddd dddd M MM MMM MMMM y yy yyyy, text in
// 'quotes' and any other character as itself; names are English. With no
// picture, "M/d/yyyy"; date NULL is today. Returns the length with terminator
// (the needed size with size 0), 0 and ERROR_INSUFFICIENT_BUFFER when it does not fit.
typedef DWORD LCID;
#define LOCALE_SYSTEM_DEFAULT 0x0800u
#define LOCALE_USER_DEFAULT 0x0400u
#define DATE_SHORTDATE 0x00000001u
#define DATE_LONGDATE 0x00000002u
int WINAPI GetDateFormatW(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCWSTR format, LPWSTR dateText, int size);
