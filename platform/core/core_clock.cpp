// The clock: the real machine's, or a simulated device's kept in DIR/clock and
// shared by every process of the device through a read-only mapping. Also
// sleeping, tick counts and the SYSTEMTIME / FILETIME conversions.
// Sections: calendar arithmetic, the clock file, device time, the public calls.
#include "core/core_internal.h"
#include "plat_core.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sched.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

// ---- Calendar arithmetic -------------------------------------------------------
namespace {
const int64_t DAYS_1601_TO_1970 = 134774;
const int64_t MS_PER_DAY = 86400000;

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int64_t y, int m) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (and back).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = (unsigned)(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + (int64_t)doe - 719468;
}

void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = (unsigned)(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = (int64_t)yoe + era * 400 + (*m <= 2);
}
} // namespace

bool PlatSystemTimeToMs(const SYSTEMTIME& t, int64_t* ms) {
    if (t.wYear < 1601 || t.wYear > 30827 || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 ||
        t.wDay > DaysInMonth(t.wYear, t.wMonth) || t.wHour > 23 || t.wMinute > 59 || t.wSecond > 59 ||
        t.wMilliseconds > 999)
        return false;
    int64_t days = DaysFromCivil(t.wYear, t.wMonth, t.wDay) + DAYS_1601_TO_1970;
    *ms = days * MS_PER_DAY + ((t.wHour * 60 + t.wMinute) * 60 + t.wSecond) * 1000LL + t.wMilliseconds;
    return true;
}

void PlatMsToSystemTime(int64_t ms, SYSTEMTIME* t) {
    if (ms < 0) ms = 0;
    int64_t days = ms / MS_PER_DAY, rest = ms % MS_PER_DAY;
    int64_t y;
    unsigned m, d;
    CivilFromDays(days - DAYS_1601_TO_1970, &y, &m, &d);
    t->wYear = (WORD)y;
    t->wMonth = (WORD)m;
    t->wDay = (WORD)d;
    t->wDayOfWeek = (WORD)((days + 1) % 7); // 1601-01-01 was a Monday
    t->wHour = (WORD)(rest / 3600000);
    t->wMinute = (WORD)(rest / 60000 % 60);
    t->wSecond = (WORD)(rest / 1000 % 60);
    t->wMilliseconds = (WORD)(rest % 1000);
}

// ---- The clock file ------------------------------------------------------------
// One record at the start of DIR/clock. Writers (devicectl) serialize on a flock
// of the file and bump `sequence` around each change (odd while writing); readers
// retry until they read the same even sequence before and after, so a set or a
// scale change is seen whole, by every process at once.
namespace {
const uint32_t CLOCK_MAGIC = 0x4b434c4b; // "KLCK"
struct ClockRecord {
    uint32_t magic;          // CLOCK_MAGIC once written
    uint32_t version;        // 1
    uint64_t sequence;       // seqlock counter
    int64_t baseDeviceTicks; // device local time at the base, 100 ns since 1601
    int64_t baseTickNs;      // device tick count at the base, ns
    int64_t baseRealNs;      // CLOCK_MONOTONIC at the base, ns
    uint64_t scaleBits;      // the scale, a double's bits
};

struct ClockView {
    int64_t baseDeviceTicks; // device local time at the base, 100 ns since 1601
    int64_t baseTickNs;      // device tick count at the base, ns
    int64_t baseRealNs;      // CLOCK_MONOTONIC at the base, ns
    double scale;            // device seconds per real second
};

int64_t MonotonicNs() {
    struct timespec now;
    platSys.clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
}

bool ReadRecord(const ClockRecord* r, ClockView* view) {
    if (__atomic_load_n(&r->magic, __ATOMIC_ACQUIRE) != CLOCK_MAGIC) return false;
    for (int spin = 0;; ++spin) {
        uint64_t before = __atomic_load_n(&r->sequence, __ATOMIC_ACQUIRE);
        view->baseDeviceTicks = __atomic_load_n(&r->baseDeviceTicks, __ATOMIC_RELAXED);
        view->baseTickNs = __atomic_load_n(&r->baseTickNs, __ATOMIC_RELAXED);
        view->baseRealNs = __atomic_load_n(&r->baseRealNs, __ATOMIC_RELAXED);
        uint64_t bits = __atomic_load_n(&r->scaleBits, __ATOMIC_RELAXED);
        __atomic_thread_fence(__ATOMIC_ACQUIRE);
        uint64_t after = __atomic_load_n(&r->sequence, __ATOMIC_RELAXED);
        memcpy(&view->scale, &bits, sizeof bits);
        // A writer that died halfway leaves an odd count; do not hang on it.
        if ((before == after && !(before & 1)) || spin > 100000) break;
        if (spin > 100) sched_yield();
    }
    if (!(view->scale > 0) || !std::isfinite(view->scale)) view->scale = 1;
    return true;
}

// Device local time in 100 ns units since 1601 (ns would overflow 64 bits).
int64_t DeviceTicks(const ClockView& v, int64_t realNs) {
    return v.baseDeviceTicks + (int64_t)((long double)(realNs - v.baseRealNs) * v.scale / 100);
}
int64_t TickNs(const ClockView& v, int64_t realNs) {
    return v.baseTickNs + (int64_t)((long double)(realNs - v.baseRealNs) * v.scale);
}

// Opens DIR/clock for writing under its flock and runs `change` on the mapped record.
template <class F> bool WriteClock(const std::string& dir, bool create, F change) {
    std::string path = dir + "/clock";
    int fd = PlatOpenRegular(path.c_str(), O_RDWR | (create ? O_CREAT : 0), 0600);
    if (fd < 0) return false;
    bool ok = false;
    while (platSys.flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    struct stat info;
    if (platSys.fstat(fd, &info) == 0 &&
        (info.st_size >= (off_t)sizeof(ClockRecord) || (create && platSys.ftruncate(fd, sizeof(ClockRecord)) == 0))) {
        void* map = mmap(nullptr, sizeof(ClockRecord), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (map != MAP_FAILED) {
            ClockRecord* r = (ClockRecord*)map;
            if (r->magic == CLOCK_MAGIC || create) {
                ClockView old{};
                bool had = ReadRecord(r, &old);
                ClockView next = change(had ? &old : nullptr);
                uint64_t seq = __atomic_load_n(&r->sequence, __ATOMIC_RELAXED);
                __atomic_store_n(&r->sequence, seq | 1, __ATOMIC_RELAXED);
                __atomic_thread_fence(__ATOMIC_RELEASE);
                uint64_t bits;
                memcpy(&bits, &next.scale, sizeof bits);
                __atomic_store_n(&r->baseDeviceTicks, next.baseDeviceTicks, __ATOMIC_RELAXED);
                __atomic_store_n(&r->baseTickNs, next.baseTickNs, __ATOMIC_RELAXED);
                __atomic_store_n(&r->baseRealNs, next.baseRealNs, __ATOMIC_RELAXED);
                __atomic_store_n(&r->scaleBits, bits, __ATOMIC_RELAXED);
                __atomic_store_n(&r->version, 1u, __ATOMIC_RELAXED);
                __atomic_store_n(&r->sequence, (seq | 1) + 1, __ATOMIC_RELEASE);
                __atomic_store_n(&r->magic, CLOCK_MAGIC, __ATOMIC_RELEASE);
                ok = true;
            } else {
                errno = EINVAL;
            }
            munmap(map, sizeof(ClockRecord));
        }
    }
    int err = errno;
    platSys.close(fd);
    errno = err;
    return ok;
}

// This process's mapping of its device's clock, or nullptr: the real machine,
// or a device whose clock is not there (yet), which then keeps the real
// machine's time. A missing clock is looked for again now and then, so that a
// device made after the process started is found.
const ClockRecord* DeviceClock() {
    static std::atomic<const ClockRecord*> record{nullptr};
    static std::atomic<int64_t> lastLook{0}; // 0: never looked
    static std::mutex lookLock;
    if (const ClockRecord* r = record.load(std::memory_order_acquire)) return r;
    const char* dir = PlatSimDir();
    if (!dir) return nullptr;
    int64_t now = MonotonicNs();
    int64_t last = lastLook.load(std::memory_order_relaxed);
    if (last != 0 && now - last < 100000000) return nullptr;
    std::lock_guard<std::mutex> hold(lookLock);
    if (const ClockRecord* r = record.load(std::memory_order_acquire)) return r;
    lastLook.store(now ? now : 1, std::memory_order_relaxed);
    std::string path = std::string(dir) + "/clock";
    int fd = PlatOpenRegular(path.c_str(), O_RDONLY, 0);
    if (fd < 0) return nullptr;
    struct stat info;
    if (platSys.fstat(fd, &info) == 0 && info.st_size >= (off_t)sizeof(ClockRecord)) {
        void* map = mmap(nullptr, sizeof(ClockRecord), PROT_READ, MAP_SHARED, fd, 0);
        if (map != MAP_FAILED) record.store((const ClockRecord*)map, std::memory_order_release);
    }
    platSys.close(fd);
    return record.load(std::memory_order_acquire);
}

bool DeviceView(ClockView* view) {
    const ClockRecord* r = DeviceClock();
    return r && ReadRecord(r, view);
}

// The real machine's local time, ms since 1601.
int64_t RealLocalMs() {
    struct timespec now;
    platSys.clock_gettime(CLOCK_REALTIME, &now);
    time_t secs = now.tv_sec;
    struct tm parts;
    long offset = localtime_r(&secs, &parts) ? parts.tm_gmtoff : 0;
    return ((int64_t)now.tv_sec + offset + DAYS_1601_TO_1970 * 86400) * 1000 + now.tv_nsec / 1000000;
}

int64_t RealUtcMs() {
    struct timespec now;
    platSys.clock_gettime(CLOCK_REALTIME, &now);
    return ((int64_t)now.tv_sec + DAYS_1601_TO_1970 * 86400) * 1000 + now.tv_nsec / 1000000;
}
} // namespace

bool PlatClockCreate(const std::string& dir, int64_t deviceMs) {
    return WriteClock(dir, true, [&](const ClockView*) {
        int64_t real = MonotonicNs();
        return ClockView{deviceMs * 10000, real, real, 1.0};
    });
}

bool PlatClockSetTime(const std::string& dir, int64_t deviceMs) {
    return WriteClock(dir, false, [&](const ClockView* old) {
        int64_t real = MonotonicNs();
        ClockView v = old ? *old : ClockView{0, real, real, 1.0};
        // The tick count runs on undisturbed; only the date jumps.
        return ClockView{deviceMs * 10000, TickNs(v, real), real, v.scale};
    });
}

bool PlatClockSetScale(const std::string& dir, double scale) {
    if (!(scale > 0) || !std::isfinite(scale)) {
        errno = EINVAL;
        return false;
    }
    return WriteClock(dir, false, [&](const ClockView* old) {
        int64_t real = MonotonicNs();
        ClockView v = old ? *old : ClockView{0, real, real, 1.0};
        return ClockView{DeviceTicks(v, real), TickNs(v, real), real, scale};
    });
}

bool PlatClockRead(const std::string& dir, int64_t* deviceMs, double* scale) {
    std::string path = dir + "/clock";
    int fd = PlatOpenRegular(path.c_str(), O_RDONLY, 0);
    if (fd < 0) return false;
    bool ok = false;
    struct stat info;
    if (platSys.fstat(fd, &info) == 0 && info.st_size >= (off_t)sizeof(ClockRecord)) {
        void* map = mmap(nullptr, sizeof(ClockRecord), PROT_READ, MAP_SHARED, fd, 0);
        if (map != MAP_FAILED) {
            ClockView v;
            if (ReadRecord((const ClockRecord*)map, &v)) {
                int64_t ticks = DeviceTicks(v, MonotonicNs());
                if (deviceMs) *deviceMs = ticks >= 0 ? ticks / 10000 : 0;
                if (scale) *scale = v.scale;
                ok = true;
            } else {
                errno = EINVAL;
            }
            munmap(map, sizeof(ClockRecord));
        }
    } else {
        errno = EINVAL;
    }
    int err = errno;
    platSys.close(fd);
    errno = err;
    return ok;
}

// ---- Device time -----------------------------------------------------------------
int64_t PlatDeviceNowMs() {
    ClockView v;
    if (!DeviceView(&v)) return RealLocalMs();
    int64_t ticks = DeviceTicks(v, MonotonicNs());
    return ticks < 0 ? 0 : ticks / 10000;
}

double PlatClockScale() {
    ClockView v;
    return DeviceView(&v) ? v.scale : 1.0;
}

int64_t PlatDeviceSpanToRealMs(int64_t deviceMs) {
    if (deviceMs <= 0) return 0;
    double scale = PlatClockScale();
    return (int64_t)std::ceil((double)deviceMs / scale);
}

int64_t PlatDeviceTickMs() {
    ClockView v;
    int64_t real = MonotonicNs();
    if (!DeviceView(&v)) return real / 1000000;
    return TickNs(v, real) / 1000000;
}

// ---- The public calls ------------------------------------------------------------
void WINAPI GetLocalTime(LPSYSTEMTIME systemTime) {
    if (systemTime) PlatMsToSystemTime(PlatDeviceNowMs(), systemTime);
}

void WINAPI GetSystemTime(LPSYSTEMTIME systemTime) {
    if (!systemTime) return;
    PlatMsToSystemTime(DeviceClock() ? PlatDeviceNowMs() : RealUtcMs(), systemTime);
}

DWORD WINAPI GetTickCount() { return (DWORD)(uint64_t)PlatDeviceTickMs(); }

void WINAPI Sleep(DWORD milliseconds) {
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    ClockView v;
    if (!DeviceView(&v)) {
        if (milliseconds == INFINITE) {
            for (;;) pause();
        }
        struct timespec want = {(time_t)(milliseconds / 1000), (long)(milliseconds % 1000) * 1000000};
        struct timespec left;
        while (platSys.nanosleep(&want, &left) != 0 && errno == EINTR) want = left;
        return;
    }
    // On a device the sleep ends at a point of its tick count, and the scale is
    // looked at again every little while: a scale set during a long sleep counts.
    int64_t deadline = TickNs(v, MonotonicNs()) + (int64_t)milliseconds * 1000000;
    for (;;) {
        if (!DeviceView(&v)) return;
        int64_t left = deadline - TickNs(v, MonotonicNs());
        if (left <= 0 && milliseconds != INFINITE) return;
        int64_t realNs = milliseconds == INFINITE ? 50000000 : (int64_t)std::ceil((double)left / v.scale);
        if (realNs > 50000000) realNs = 50000000;
        if (realNs < 1) realNs = 1;
        struct timespec want = {(time_t)(realNs / 1000000000), (long)(realNs % 1000000000)};
        platSys.nanosleep(&want, nullptr);
    }
}

BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime) {
    int64_t ms;
    if (!systemTime || !fileTime || !PlatSystemTimeToMs(*systemTime, &ms)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    uint64_t ticks = (uint64_t)ms * 10000;
    fileTime->dwLowDateTime = (DWORD)ticks;
    fileTime->dwHighDateTime = (DWORD)(ticks >> 32);
    return TRUE;
}

BOOL WINAPI FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime) {
    if (!fileTime || !systemTime) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    uint64_t ticks = ((uint64_t)fileTime->dwHighDateTime << 32) | fileTime->dwLowDateTime;
    // Values with the top bit set are not times.
    if (ticks >> 63) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    PlatMsToSystemTime((int64_t)(ticks / 10000), systemTime);
    return TRUE;
}

// The device keeps UTC, so local and universal file times agree there; the real
// machine uses its time zone at that instant.
static long RealOffsetSeconds(uint64_t ticks) {
    time_t secs = (time_t)((int64_t)(ticks / 10000000) - DAYS_1601_TO_1970 * 86400);
    struct tm parts;
    return localtime_r(&secs, &parts) ? parts.tm_gmtoff : 0;
}

BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime) {
    if (!fileTime || !localFileTime) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    uint64_t ticks = ((uint64_t)fileTime->dwHighDateTime << 32) | fileTime->dwLowDateTime;
    if (!PlatSimDir()) ticks += (int64_t)RealOffsetSeconds(ticks) * 10000000;
    localFileTime->dwLowDateTime = (DWORD)ticks;
    localFileTime->dwHighDateTime = (DWORD)(ticks >> 32);
    return TRUE;
}

BOOL WINAPI LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime) {
    if (!fileTime || !localFileTime) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    uint64_t ticks = ((uint64_t)localFileTime->dwHighDateTime << 32) | localFileTime->dwLowDateTime;
    if (!PlatSimDir()) ticks -= (int64_t)RealOffsetSeconds(ticks) * 10000000;
    fileTime->dwLowDateTime = (DWORD)ticks;
    fileTime->dwHighDateTime = (DWORD)(ticks >> 32);
    return TRUE;
}
