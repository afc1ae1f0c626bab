// The device this process runs on, its private runtime folder, the kernel-call
// table, last-error plumbing and the UTF-8 / UTF-16 helpers.
// Sections: kernel calls, device, runtime folder, last error, UTF helpers.
#include "core/core_internal.h"
#include "plat_core.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

// ---- Kernel calls ------------------------------------------------------------
static int SysOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
// Follows symbolic links, unlike the direct lstat calls the folder checks below make outside this
// table.
static int SysStat(const char* path, struct stat* info) { return ::stat(path, info); }

// The entries are matched by position, so their order must stay that of the PlatSyscalls members.
// close and fsync have the same signature: swapping those two would still compile.
const PlatSyscalls PlatSyscallsDefault = {
    SysOpen, ::close,    ::flock, ::read,   ::write, ::lseek,         ::ftruncate, ::fstat,
    SysStat, ::futimens, ::fsync, ::unlink, ::mkdir, ::clock_gettime, ::nanosleep,
};
// The writable copy that calls go through; changing an entry here redirects each call made through
// it, while the default table keeps the real functions.
PlatSyscalls platSys = PlatSyscallsDefault;

// ---- The device --------------------------------------------------------------
// A folder another user made (or a symbolic link to one) is never taken as ours:
// she could read what we keep there, hold our locks or plant links in it. Such a
// folder stops the process with a message rather than be used.
[[noreturn]] static void RefuseFolder(const char* what, const std::string& dir, const std::string& why) {
    fprintf(stderr, "platform: refusing the %s %s: %s\n", what, dir.c_str(), why.c_str());
    fflush(stderr);
    // Called from inside a static's initializer and from call_once, so the process leaves without
    // running exit handlers or static destructors. _exit does not flush stdio either, hence the
    // fflush before it.
    _exit(1);
}

// Works the folder out once, on the first call; a later change of SIM_DEVICE has no effect.
// Returns nullptr when the variable is unset or empty, which callers take to mean the real
// machine. The pointer refers to the static string, so callers must not free it.
const char* PlatSimDir() {
    static const std::string dir = [] {
        const char* env = getenv("SIM_DEVICE");
        std::string d = env ? env : "";
        while (d.size() > 1 && d.back() == '/') d.pop_back();
        // Relative to where the process started, so that a later change of folder
        // does not move it to another device.
        if (!d.empty() && d[0] != '/') {
            // Started in /home, "dev1" becomes /home/dev1. In the root folder cwd is just "/", so
            // cwd[1] is 0 and no second slash is added.
            char cwd[4096];
            if (getcwd(cwd, sizeof cwd)) d = std::string(cwd) + (cwd[1] ? "/" : "") + d;
        }
        // A device that is not there yet is left to whoever makes it (devicectl init).
        std::string why;
        struct stat info;
        if (!d.empty() && lstat(d.c_str(), &info) == 0 && !PlatFolderIsPrivate(d, &why))
            RefuseFolder("device folder", d, why);
        return d;
    }();
    return dir.empty() ? nullptr : dir.c_str();
}

// Tests run in order and the first that fails supplies the reason. lstat looks at the name itself,
// so a link is seen as a link; a trailing slash would make it follow the link, so pass the path
// without one.
bool PlatFolderIsPrivate(const std::string& path, std::string* why) {
    struct stat info;
    char text[160];
    if (lstat(path.c_str(), &info) != 0) {
        snprintf(text, sizeof text, "%s", strerror(errno));
    } else if (S_ISLNK(info.st_mode)) {
        snprintf(text, sizeof text, "it is a symbolic link");
    } else if (!S_ISDIR(info.st_mode)) {
        snprintf(text, sizeof text, "it is not a folder");
    } else if (info.st_uid != geteuid()) {
        snprintf(text, sizeof text, "it belongs to user %u, not to user %u", (unsigned)info.st_uid,
                 (unsigned)geteuid());
    } else if ((info.st_mode & 077) != 0) {
        // Only group and other bits count: 0750 & 077 leaves 050 and is refused, while 0500
        // passes. The message shows the set-id and sticky bits too.
        snprintf(text, sizeof text, "its mode is %04o, not 0700", (unsigned)(info.st_mode & 07777));
    } else {
        return true;
    }
    // `why` may be null, and is left untouched when the folder passes.
    if (why) *why = text;
    return false;
}

// Returns a descriptor the caller must close, or -1 with errno set. A symbolic link as the last
// part of the path fails with ELOOP, and a FIFO, socket or device with ENXIO; CreateFileW relies
// on these two codes to tell such things from a missing file. A caller that passes O_NONBLOCK
// itself keeps it.
int PlatOpenRegular(const char* path, int flags, mode_t mode) {
    // Non-blocking, so that a FIFO in the file's place cannot hold the open up;
    // the flag is dropped again once the file is known to be a regular one.
    int fd = platSys.open(path, flags | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
    if (fd < 0) return -1;
    struct stat info;
    int err = 0;
    if (platSys.fstat(fd, &info) != 0)
        err = errno;
    else if (S_ISDIR(info.st_mode))
        err = EISDIR;
    else if (!S_ISREG(info.st_mode))
        err = ENXIO;
    else if (!(flags & O_NONBLOCK) && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        err = errno;
    if (err) {
        platSys.close(fd);
        // Restored after the close, which may overwrite errno.
        errno = err;
        return -1;
    }
    return fd;
}

FILE* PlatOpenRegularStream(const std::string& path, const char* mode) {
    // Only the first letter counts; anything but 'r' or 'a' empties an existing file.
    int flags = mode[0] == 'r'   ? O_RDONLY
                : mode[0] == 'a' ? O_WRONLY | O_CREAT | O_APPEND
                                 : O_WRONLY | O_CREAT | O_TRUNC;
    int fd = PlatOpenRegular(path.c_str(), flags, 0600);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, mode);
    // fdopen takes over the descriptor only when it succeeds; on failure it is still ours to
    // close.
    if (!f) platSys.close(fd);
    return f;
}

// ---- Runtime folder ----------------------------------------------------------
// Creates each missing folder of `path`, private to the user.
static bool MakeFolders(const std::string& path, mode_t mode) {
    // Starts at 1 so that the leading slash is not taken for an empty name. For "/a/b" it makes
    // "/a" at 2 and "/a/b" at 4, the end of the string counting as a separator.
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        std::string part = path.substr(0, at);
        // A folder that already exists keeps its mode, and EEXIST does not prove it is a folder;
        // PlatRuntimeDir checks the last one afterwards.
        if (platSys.mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// An absolute folder from the environment, or empty.
static std::string AbsoluteFromEnv(const char* name) {
    const char* value = getenv(name);
    // A relative value counts as unset, and so does "/" once the slashes are trimmed.
    std::string v = value && value[0] == '/' ? value : "";
    while (v.size() > 1 && v.back() == '/') v.pop_back();
    return v == "/" ? std::string() : v;
}

// Chosen and created once per process; other threads wait in call_once until it is ready. The
// first usable choice wins: the simulated device, XDG_RUNTIME_DIR, XDG_CACHE_HOME, then the home
// folder.
const std::string& PlatRuntimeDir() {
    static std::once_flag once;
    static std::string dir;
    std::call_once(once, [] {
        if (const char* sim = PlatSimDir()) {
            // If the device folder is not there yet, MakeFolders below creates it along with
            // "run".
            dir = std::string(sim) + "/run";
        } else if (std::string xdg = AbsoluteFromEnv("XDG_RUNTIME_DIR"); !xdg.empty()) {
            dir = xdg + "/kelvo-platform";
        } else if (std::string cache = AbsoluteFromEnv("XDG_CACHE_HOME"); !cache.empty()) {
            dir = cache + "/kelvo-platform";
        } else {
            std::string h = AbsoluteFromEnv("HOME");
            if (h.empty()) {
                // Without a usable HOME, the user database supplies the home folder, under the
                // same rules: absolute, and not "/".
                if (struct passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') h = pw->pw_dir;
                while (h.size() > 1 && h.back() == '/') h.pop_back();
                if (h == "/") h.clear();
            }
            dir = h + "/.cache/kelvo-platform";
        }
        if (!MakeFolders(dir, 0700)) {
            fprintf(stderr, "%s: cannot use the platform's runtime folder %s: %s\n", PlatProgramName().c_str(),
                    dir.c_str(), strerror(errno));
            fflush(stderr);
            _exit(1);
        }
        std::string why;
        // Needed even after MakeFolders succeeds, since it also accepts a folder that was there
        // before.
        if (!PlatFolderIsPrivate(dir, &why)) RefuseFolder("runtime folder", dir, why);
    });
    return dir;
}

// ---- Last error --------------------------------------------------------------
static thread_local DWORD lastError = 0;

// Kept per thread, so a failure in one thread does not disturb the code another is about to read.
DWORD WINAPI GetLastError() { return lastError; }
void WINAPI SetLastError(DWORD error) { lastError = error; }

DWORD PlatErrorFromErrno(int err) {
    switch (err) {
    case 0: return ERROR_SUCCESS;
    // The errno alone cannot tell a missing file from a missing folder; the file calls use
    // MissingError where that matters.
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    // What flock with LOCK_NB reports when another opener holds the file. On Linux EAGAIN has the
    // same value, so it cannot have a case of its own.
    case EWOULDBLOCK: return ERROR_SHARING_VIOLATION;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENOSYS:
    case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
    default: return ERROR_GEN_FAILURE;
    }
}

// ---- UTF helpers -------------------------------------------------------------
std::string PlatUtf16ToUtf8(const WCHAR* text, int units) {
    std::string out;
    if (!text) return out;
    // A negative count means the text ends at its first zero unit; otherwise exactly `units` are
    // converted, zeros included.
    size_t n = units < 0 ? std::char_traits<char16_t>::length(text) : (size_t)units;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            // The extra step of i skips the low half.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // Half a pair on its own has no UTF-8 form, so the replacement character stands in.
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += (char)c;
        } else if (c < 0x800) {
            out += (char)(0xC0 | (c >> 6));
            out += (char)(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // U+20AC becomes E2 82 AC: the top 4 bits, then two groups of 6.
            out += (char)(0xE0 | (c >> 12));
            out += (char)(0x80 | ((c >> 6) & 0x3F));
            out += (char)(0x80 | (c & 0x3F));
        } else {
            out += (char)(0xF0 | (c >> 18));
            out += (char)(0x80 | ((c >> 12) & 0x3F));
            out += (char)(0x80 | ((c >> 6) & 0x3F));
            out += (char)(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The same conversion into the caller's buffer, with no heap use. Returns false for null text or
// when the result and its terminator do not fit; `out` may then hold an unterminated beginning and
// must not be used.
bool PlatUtf16ToUtf8Buffer(const WCHAR* text, char* out, size_t size) {
    size_t n = 0;
    if (!text || size == 0) return false;
    for (size_t i = 0; text[i]; ++i) {
        uint32_t c = text[i];
        // Looking one unit ahead stays within the text: at its end that unit is the terminator,
        // which fails the range test.
        if (c >= 0xD800 && c <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        char bytes[4];
        size_t k = 0;
        if (c < 0x80) {
            bytes[k++] = (char)c;
        } else if (c < 0x800) {
            bytes[k++] = (char)(0xC0 | (c >> 6));
            bytes[k++] = (char)(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            bytes[k++] = (char)(0xE0 | (c >> 12));
            bytes[k++] = (char)(0x80 | ((c >> 6) & 0x3F));
            bytes[k++] = (char)(0x80 | (c & 0x3F));
        } else {
            bytes[k++] = (char)(0xF0 | (c >> 18));
            bytes[k++] = (char)(0x80 | ((c >> 12) & 0x3F));
            bytes[k++] = (char)(0x80 | ((c >> 6) & 0x3F));
            bytes[k++] = (char)(0x80 | (c & 0x3F));
        }
        // Keeps one byte for the terminator: a three-byte character fits a buffer of 4 but not of
        // 3.
        if (n + k >= size) return false;
        for (size_t j = 0; j < k; ++j) out[n++] = bytes[j];
    }
    out[n] = 0;
    return true;
}

// Never fails: what cannot be decoded becomes U+FFFD, and decoding resumes at the next byte.
std::u16string PlatUtf8ToUtf16(const std::string& text) {
    std::u16string out;
    // Enough for any input, since no sequence yields more units than it has bytes.
    out.reserve(text.size());
    const unsigned char* s = (const unsigned char*)text.data();
    size_t n = text.size();
    for (size_t i = 0; i < n;) {
        uint32_t c = s[i];
        // The lead byte tells how many continuation bytes follow; -1 marks a byte that cannot
        // start a character.
        int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0 || i + (size_t)extra >= n) {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        // Strips the length marker from the lead byte: the mask is 0x1F, 0x0F or 0x07 for 1, 2 or
        // 3 further bytes.
        uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        bool bad = false;
        for (int k = 1; k <= extra; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) {
                bad = true;
                break;
            }
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // The smallest value each length may carry, so that overlong forms are rejected: C0 80
        // decodes to 0, below 0x80.
        static const uint32_t minimum[4] = {0, 0x80, 0x800, 0x10000};
        if (bad || cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out += u'\uFFFD';
            // Skips the lead byte only, so the bytes after it are tried afresh; C0 80 therefore
            // gives two U+FFFD.
            ++i;
            continue;
        }
        i += 1 + extra;
        if (cp >= 0x10000) {
            // 0x1F600 leaves 0xF600, which splits into D800 + 0x3D and DC00 + 0x200.
            cp -= 0x10000;
            out += (char16_t)(0xD800 + (cp >> 10));
            out += (char16_t)(0xDC00 + (cp & 0x3FF));
        } else {
            out += (char16_t)cp;
        }
    }
    return out;
}
