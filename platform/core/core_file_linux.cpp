// Files on Linux: CreateFileW with real exclusive opens (a flock on each open
// file description, so a second opener fails in this process and in others),
// reads, writes that always move the last-write time, seeks, sizes, times,
// deletion. Only regular files open: a FIFO, device, socket or symbolic link in
// a file's place is refused at once (ERROR_CANT_ACCESS_FILE), never waited on.
// Files made here are the user's alone (0600), folders too (0700). Sections: the file record, helpers, opening, I/O, the rest.
#include "core/core_handles.h"
#include "core/core_internal.h"
#include "plat_core.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// ---- The file record -----------------------------------------------------------
namespace {
struct CoreFile : CoreObject {
    CoreFile() : CoreObject(CORE_HANDLE_FILE) {}
    ~CoreFile() override {
        if (fd >= 0) platSys.close(fd); // drops the hold with the descriptor
    }
    int fd = -1;                // open descriptor, O_CLOEXEC, holding the flock
    DWORD access = 0;           // GENERIC_READ / GENERIC_WRITE as asked
    int lastErrno = 0;          // the last failure's errno, for diagnosis
    bool exclusive = false;     // no other opener can change the file meanwhile
    int64_t writeTimeBound = 0; // exclusive only: the last-write time is at most this (100 ns ticks)
};

const int64_t UNIX_EPOCH_TICKS = 116444736000000000LL; // 1970-01-01 in 100 ns since 1601

int64_t TicksFromTimespec(const struct timespec& t) {
    return UNIX_EPOCH_TICKS + (int64_t)t.tv_sec * 10000000 + t.tv_nsec / 100;
}

void FileTimeFromTicks(int64_t ticks, FILETIME* out) {
    out->dwLowDateTime = (DWORD)(uint64_t)ticks;
    out->dwHighDateTime = (DWORD)((uint64_t)ticks >> 32);
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

BOOL FailErrno(CoreFile* file, int err) {
    if (file) file->lastErrno = err;
    return Fail(PlatErrorFromErrno(err));
}

// ENOENT means a missing file when its folder exists, a missing path otherwise.
DWORD MissingError(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ERROR_FILE_NOT_FOUND;
    std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    struct stat info;
    if (platSys.stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return ERROR_PATH_NOT_FOUND;
    return ERROR_FILE_NOT_FOUND;
}

int64_t Now(clockid_t clock) {
    struct timespec now;
    if (platSys.clock_gettime(clock, &now) != 0) return 0;
    return TicksFromTimespec(now);
}

// Sets the last-write time to the later of now and `previous` + 1 (100 ns), so
// that two changes within one tick of the kernel's clock still give two
// different FILETIMEs; returns what it set. Best effort: a file we do not own
// keeps the kernel's time.
int64_t SetWriteTimeAfter(int fd, int64_t previous) {
    int64_t ticks = Now(CLOCK_REALTIME);
    if (ticks <= previous) ticks = previous + 1;
    int64_t sinceEpoch = ticks - UNIX_EPOCH_TICKS;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = (time_t)(sinceEpoch / 10000000);
    times[1].tv_nsec = (long)(sinceEpoch % 10000000) * 100;
    if (times[1].tv_nsec < 0) {
        times[1].tv_nsec += 1000000000;
        times[1].tv_sec -= 1;
    }
    platSys.futimens(fd, times);
    return ticks;
}

// Around a change of the file's contents or size. Under an exclusive hold the
// file's time is known from the open on (nobody else changes it), so most
// writes cost no extra call: when the kernel's coarse clock, which stamps the
// change, is already past the time the file had, its own stamp differs. Only
// changes within one tick of the previous one get their time set.
struct WriteTimeGuard {
    CoreFile* file;
    int64_t before = 0; // the file's time (or a bound above it) before the change
    int64_t coarse = 0; // the kernel's stamping clock before the change
    bool known = false; // `before` could be had
    explicit WriteTimeGuard(CoreFile* f) : file(f) {
        if (file->exclusive) {
            before = file->writeTimeBound;
            known = true;
        } else {
            struct stat info;
            known = platSys.fstat(file->fd, &info) == 0;
            if (known) before = TicksFromTimespec(info.st_mtim);
        }
        coarse = Now(CLOCK_REALTIME_COARSE);
    }
    void Changed() {
        if (!known) return;
        if (coarse > before) {
            file->writeTimeBound = Now(CLOCK_REALTIME);
            if (file->writeTimeBound < coarse) file->writeTimeBound = coarse;
        } else {
            file->writeTimeBound = SetWriteTimeAfter(file->fd, before);
        }
    }
};

// A FIFO, socket, device or link in a file's place is told apart from a missing
// or held file: no retry makes it a file.
DWORD NotRegularError(int err) {
    if (err == ELOOP || err == ENXIO) return ERROR_CANT_ACCESS_FILE;
    return PlatErrorFromErrno(err);
}

int TakeHold(int fd, bool exclusive) {
    for (;;) {
        if (platSys.flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}
} // namespace

// ---- Opening -------------------------------------------------------------------
HANDLE WINAPI CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                          DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE) {
    if (!fileName || creationDisposition < CREATE_NEW || creationDisposition > TRUNCATE_EXISTING ||
        (creationDisposition == TRUNCATE_EXISTING && !(desiredAccess & GENERIC_WRITE))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // The path in a buffer of our own: an open allocates no more than its record.
    char path[4096];
    if (!PlatUtf16ToUtf8Buffer(fileName, path, sizeof path)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return INVALID_HANDLE_VALUE;
    }
    if (!path[0]) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    bool reading = desiredAccess & GENERIC_READ, writing = desiredAccess & GENERIC_WRITE;
    int base = (reading && writing) ? O_RDWR : writing ? O_WRONLY : O_RDONLY;
    // What a program creates is the user's alone; the device knows no sharing of
    // files between users.
    mode_t mode = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0400 : 0600;
    bool exclusive = shareMode == 0;

    // A file removed or replaced between our open and our hold (its inode has no
    // name left) is opened again, so that the hold is on the file the name now
    // stands for.
    for (int round = 0; round < 16; ++round) {
        bool existed = true;
        int fd = -1;
        if (creationDisposition == CREATE_NEW) {
            fd = PlatOpenRegular(path, base | O_CREAT | O_EXCL, mode);
            existed = false;
        } else {
            fd = PlatOpenRegular(path, base, 0);
            if (fd < 0 && errno == ENOENT &&
                (creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS)) {
                fd = PlatOpenRegular(path, base | O_CREAT | O_EXCL, mode);
                existed = false;
                if (fd < 0 && errno == EEXIST) continue; // someone created it meanwhile
            }
        }
        if (fd < 0) {
            int err = errno;
            SetLastError(err == ENOENT ? MissingError(path) : NotRegularError(err));
            return INVALID_HANDLE_VALUE;
        }
        if (int err = TakeHold(fd, exclusive)) {
            platSys.close(fd);
            SetLastError(err == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : PlatErrorFromErrno(err));
            return INVALID_HANDLE_VALUE;
        }
        struct stat info;
        if (platSys.fstat(fd, &info) != 0) {
            int err = errno;
            platSys.close(fd);
            SetLastError(PlatErrorFromErrno(err));
            return INVALID_HANDLE_VALUE;
        }
        if (info.st_nlink == 0) {
            platSys.close(fd);
            continue;
        }
        auto file = std::make_shared<CoreFile>();
        file->fd = fd; // from here on the record closes it
        file->access = desiredAccess;
        file->exclusive = exclusive;
        file->writeTimeBound = TicksFromTimespec(info.st_mtim);
        // Only now, with the hold taken, may the contents go.
        if ((creationDisposition == CREATE_ALWAYS && existed) || creationDisposition == TRUNCATE_EXISTING) {
            WriteTimeGuard guard(file.get());
            if (platSys.ftruncate(fd, 0) != 0) {
                SetLastError(PlatErrorFromErrno(errno));
                return INVALID_HANDLE_VALUE;
            }
            guard.Changed();
        }
        HANDLE handle = CoreAddHandle(file);
        if (!handle) return INVALID_HANDLE_VALUE; // the record closes the descriptor
        bool reportsExisting = existed && (creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS);
        SetLastError(reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
        return handle;
    }
    SetLastError(ERROR_SHARING_VIOLATION);
    return INVALID_HANDLE_VALUE;
}

// ---- I/O -----------------------------------------------------------------------
BOOL WINAPI ReadFile(HANDLE handle, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped) {
    if (bytesRead) *bytesRead = 0;
    auto file = CoreFind<CoreFile>(handle, CORE_HANDLE_FILE);
    if (!file) return FALSE;
    if (overlapped || (!buffer && bytesToRead)) return Fail(ERROR_INVALID_PARAMETER);
    if (!(file->access & GENERIC_READ)) return Fail(ERROR_ACCESS_DENIED);
    DWORD done = 0;
    while (done < bytesToRead) {
        ssize_t n = platSys.read(file->fd, (char*)buffer + done, bytesToRead - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (bytesRead) *bytesRead = done;
            return FailErrno(file.get(), errno);
        }
        if (n == 0) break;
        done += (DWORD)n;
    }
    if (bytesRead) *bytesRead = done;
    return TRUE;
}

BOOL WINAPI WriteFile(HANDLE handle, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
                      LPOVERLAPPED overlapped) {
    if (bytesWritten) *bytesWritten = 0;
    auto file = CoreFind<CoreFile>(handle, CORE_HANDLE_FILE);
    if (!file) return FALSE;
    if (overlapped || (!buffer && bytesToWrite)) return Fail(ERROR_INVALID_PARAMETER);
    if (!(file->access & GENERIC_WRITE)) return Fail(ERROR_ACCESS_DENIED);
    if (bytesToWrite == 0) return TRUE;
    WriteTimeGuard guard(file.get());
    DWORD done = 0;
    BOOL ok = TRUE;
    while (done < bytesToWrite) {
        ssize_t n = platSys.write(file->fd, (const char*)buffer + done, bytesToWrite - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = FailErrno(file.get(), errno);
            break;
        }
        if (n == 0) {
            ok = FailErrno(file.get(), ENOSPC);
            break;
        }
        done += (DWORD)n;
    }
    if (done) guard.Changed();
    if (bytesWritten) *bytesWritten = done;
    return ok;
}

DWORD WINAPI SetFilePointer(HANDLE handle, LONG distance, LONG* distanceHigh, DWORD moveMethod) {
    auto file = CoreFind<CoreFile>(handle, CORE_HANDLE_FILE);
    if (!file) return INVALID_SET_FILE_POINTER;
    int whence = moveMethod == FILE_BEGIN     ? SEEK_SET
                 : moveMethod == FILE_CURRENT ? SEEK_CUR
                 : moveMethod == FILE_END     ? SEEK_END
                                              : -1;
    if (whence < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    int64_t offset =
        distanceHigh ? (int64_t)(((uint64_t)(uint32_t)*distanceHigh << 32) | (uint32_t)distance) : (int64_t)distance;
    int64_t from = 0;
    if (whence != SEEK_SET) {
        from = whence == SEEK_CUR ? (int64_t)platSys.lseek(file->fd, 0, SEEK_CUR) : -1;
        if (whence == SEEK_END) {
            struct stat info;
            from = platSys.fstat(file->fd, &info) == 0 ? (int64_t)info.st_size : -1;
        }
        if (from < 0) {
            FailErrno(file.get(), errno);
            return INVALID_SET_FILE_POINTER;
        }
    }
    if (from + offset < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    off_t at = platSys.lseek(file->fd, (off_t)(from + offset), SEEK_SET);
    if (at < 0) {
        FailErrno(file.get(), errno);
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh) *distanceHigh = (LONG)((uint64_t)at >> 32);
    SetLastError(ERROR_SUCCESS); // the low part may itself be 0xFFFFFFFF
    return (DWORD)(uint64_t)at;
}

DWORD WINAPI GetFileSize(HANDLE handle, LPDWORD fileSizeHigh) {
    auto file = CoreFind<CoreFile>(handle, CORE_HANDLE_FILE);
    if (!file) return INVALID_FILE_SIZE;
    struct stat info;
    if (platSys.fstat(file->fd, &info) != 0) {
        FailErrno(file.get(), errno);
        return INVALID_FILE_SIZE;
    }
    if (fileSizeHigh) *fileSizeHigh = (DWORD)((uint64_t)info.st_size >> 32);
    SetLastError(ERROR_SUCCESS);
    return (DWORD)(uint64_t)info.st_size;
}

BOOL WINAPI GetFileTime(HANDLE handle, LPFILETIME creationTime, LPFILETIME lastAccessTime, LPFILETIME lastWriteTime) {
    auto file = CoreFind<CoreFile>(handle, CORE_HANDLE_FILE);
    if (!file) return FALSE;
    struct stat info;
    if (platSys.fstat(file->fd, &info) != 0) return FailErrno(file.get(), errno);
    // Linux keeps no creation time in struct stat; the status-change time is the
    // closest it offers.
    if (creationTime) FileTimeFromTicks(TicksFromTimespec(info.st_ctim), creationTime);
    if (lastAccessTime) FileTimeFromTicks(TicksFromTimespec(info.st_atim), lastAccessTime);
    if (lastWriteTime) FileTimeFromTicks(TicksFromTimespec(info.st_mtim), lastWriteTime);
    return TRUE;
}

BOOL WINAPI SetEndOfFile(HANDLE handle) {
    auto file = CoreFind<CoreFile>(handle, CORE_HANDLE_FILE);
    if (!file) return FALSE;
    if (!(file->access & GENERIC_WRITE)) return Fail(ERROR_ACCESS_DENIED);
    off_t at = platSys.lseek(file->fd, 0, SEEK_CUR);
    if (at < 0) return FailErrno(file.get(), errno);
    WriteTimeGuard guard(file.get());
    if (platSys.ftruncate(file->fd, at) != 0) return FailErrno(file.get(), errno);
    guard.Changed();
    return TRUE;
}

BOOL WINAPI FlushFileBuffers(HANDLE handle) {
    auto file = CoreFind<CoreFile>(handle, CORE_HANDLE_FILE);
    if (!file) return FALSE;
    if (platSys.fsync(file->fd) != 0) return FailErrno(file.get(), errno);
    return TRUE;
}

// ---- The rest --------------------------------------------------------------------
BOOL WINAPI DeleteFileW(LPCWSTR fileName) {
    if (!fileName) return Fail(ERROR_INVALID_PARAMETER);
    std::string path = PlatUtf16ToUtf8(fileName);
    struct stat info;
    if (path.empty()) return Fail(ERROR_PATH_NOT_FOUND);
    // The name itself goes: a link, not what it points to.
    if (lstat(path.c_str(), &info) != 0) return Fail(errno == ENOENT ? MissingError(path) : PlatErrorFromErrno(errno));
    if (S_ISDIR(info.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    // A file someone holds open stays, as on the device.
    int fd = S_ISREG(info.st_mode) ? PlatOpenRegular(path.c_str(), O_RDONLY, 0) : -1;
    if (fd >= 0) {
        int err = TakeHold(fd, true);
        if (err) {
            platSys.close(fd);
            return Fail(err == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : PlatErrorFromErrno(err));
        }
    }
    int result = platSys.unlink(path.c_str());
    int err = errno;
    if (fd >= 0) platSys.close(fd);
    if (result != 0) return Fail(err == ENOENT ? MissingError(path) : PlatErrorFromErrno(err));
    return TRUE;
}

DWORD WINAPI GetFileAttributesW(LPCWSTR fileName) {
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_FILE_ATTRIBUTES;
    }
    std::string path = PlatUtf16ToUtf8(fileName);
    struct stat info;
    if (path.empty() || platSys.stat(path.c_str(), &info) != 0) {
        SetLastError(path.empty()      ? ERROR_PATH_NOT_FOUND
                     : errno == ENOENT ? MissingError(path)
                                       : PlatErrorFromErrno(errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    // Read-only: this process may not write it (for a folder: create files in it).
    DWORD readOnly = access(path.c_str(), W_OK) != 0 ? FILE_ATTRIBUTE_READONLY : 0;
    if (S_ISDIR(info.st_mode)) return FILE_ATTRIBUTE_DIRECTORY | readOnly;
    if (readOnly) return FILE_ATTRIBUTE_READONLY;
    return FILE_ATTRIBUTE_NORMAL;
}

BOOL WINAPI CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES) {
    if (!pathName) return Fail(ERROR_INVALID_PARAMETER);
    std::string path = PlatUtf16ToUtf8(pathName);
    if (path.empty()) return Fail(ERROR_PATH_NOT_FOUND);
    if (platSys.mkdir(path.c_str(), 0700) != 0) {
        if (errno == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
        return Fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : PlatErrorFromErrno(errno));
    }
    return TRUE;
}

LONG WINAPI CompareFileTime(const FILETIME* first, const FILETIME* second) {
    uint64_t a = ((uint64_t)first->dwHighDateTime << 32) | first->dwLowDateTime;
    uint64_t b = ((uint64_t)second->dwHighDateTime << 32) | second->dwLowDateTime;
    return a < b ? -1 : a > b ? 1 : 0;
}
