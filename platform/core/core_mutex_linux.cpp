// Named mutexes on Linux: each name is a lock file in the runtime folder, and
// every handle to the name holds a shared flock on it. Whoever can take the
// lock exclusively is alone, so the name is new; the kernel drops the locks of
// a process that ends, however it ends. Creators pass one at a time through a
// guard lock, so two simultaneous creators cannot both find the name new.
#include "core/core_handles.h"
#include "core/core_internal.h"
#include "plat_core.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
struct CoreMutex : CoreObject {
    CoreMutex() : CoreObject(CORE_HANDLE_MUTEX) {}
    ~CoreMutex() override {
        if (fd >= 0) platSys.close(fd);
    }
    int fd = -1; // the name's lock file, held shared; -1 for an unnamed mutex
};

// File names keep letters, digits, '-', '_' and '.'; anything else is hex-escaped.
std::string LockFileName(const std::string& name) {
    static const char hex[] = "0123456789abcdef";
    std::string out = "mutex-";
    for (unsigned char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            (c == '.' && out.size() > 6)) {
            out += (char)c;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

int Lock(int fd, int operation) {
    for (;;) {
        if (platSys.flock(fd, operation) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}
} // namespace

HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL, LPCWSTR name) {
    auto mutex = std::make_shared<CoreMutex>();
    if (!name || !name[0]) {
        HANDLE handle = CoreAddHandle(mutex);
        if (handle) SetLastError(ERROR_SUCCESS);
        return handle;
    }
    std::string utf8 = PlatUtf16ToUtf8(name);
    if (utf8.size() > 200) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    const std::string& dir = PlatRuntimeDir();
    std::string guardPath = dir + "/mutex.guard";
    std::string path = dir + "/" + LockFileName(utf8);

    int guard = PlatOpenRegular(guardPath.c_str(), O_RDWR | O_CREAT, 0600);
    if (guard < 0) {
        SetLastError(PlatErrorFromErrno(errno));
        return nullptr;
    }
    int err = Lock(guard, LOCK_EX);
    bool existed = false;
    int fd = -1;
    if (!err) {
        fd = PlatOpenRegular(path.c_str(), O_RDWR | O_CREAT, 0600);
        if (fd < 0) {
            err = errno;
        } else if (Lock(fd, LOCK_EX | LOCK_NB) == 0) {
            // Alone: the name is new. Step down to a shared hold while the guard
            // keeps other creators waiting, so the moment between is never seen.
            err = Lock(fd, LOCK_SH);
        } else {
            existed = true;
            err = Lock(fd, LOCK_SH);
        }
    }
    platSys.close(guard); // drops the guard
    if (err) {
        if (fd >= 0) platSys.close(fd);
        SetLastError(PlatErrorFromErrno(err));
        return nullptr;
    }
    mutex->fd = fd;
    HANDLE handle = CoreAddHandle(mutex);
    if (handle) SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}
