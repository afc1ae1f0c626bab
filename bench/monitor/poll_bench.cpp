// One poll of the monitor with ten watched connections, one of them active, on the
// simulated device and on the real machine; beside it a floor: the least file and
// kernel work a poll must do, written by hand. Reports CPU time, system calls and
// allocations per poll. Sections: counters, the two devices, the floor, main.
#include "monitor/monitor.h"
#include "platform/net/net_internal.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ctime>
#include <ftw.h>
#include <linux/netlink.h>
#include <linux/perf_event.h>
#include <linux/rtnetlink.h>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// The netlink walking macros compare the kernel's unsigned lengths with the int
// left to read; that is how they are meant to be used.
#pragma GCC diagnostic ignored "-Wsign-compare"

// ---- Counters -----------------------------------------------------------------
// Allocations: the C library's allocator behind a counting front.
static uint64_t allocations = 0;
#if !defined(__SANITIZE_ADDRESS__)
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* malloc(size_t n) {
    ++allocations;
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t s) {
    ++allocations;
    return __libc_calloc(n, s);
}
void* realloc(void* p, size_t n) {
    ++allocations;
    return __libc_realloc(p, n);
}
void free(void* p) { __libc_free(p); }
}
#define ALLOCATIONS_COUNTED 1
#else
#define ALLOCATIONS_COUNTED 0
#endif

// System calls: the kernel's own count of this thread's entries (a tracepoint
// counter); -1 where the kernel does not offer it.
static int syscallCounter = -1;

static void OpenSyscallCounter() {
    const char* paths[] = {"/sys/kernel/tracing/events/raw_syscalls/sys_enter/id",
                           "/sys/kernel/debug/tracing/events/raw_syscalls/sys_enter/id"};
    for (const char* path : paths) {
        FILE* f = fopen(path, "r");
        if (!f) continue;
        unsigned long long id = 0;
        bool ok = fscanf(f, "%llu", &id) == 1;
        fclose(f);
        if (!ok) continue;
        struct perf_event_attr a;
        memset(&a, 0, sizeof(a));
        a.type = PERF_TYPE_TRACEPOINT;
        a.size = sizeof(a);
        a.config = id;
        syscallCounter = (int)syscall(SYS_perf_event_open, &a, 0, -1, -1, PERF_FLAG_FD_CLOEXEC);
        if (syscallCounter >= 0) return;
    }
}

static uint64_t SyscallsSoFar() {
    uint64_t v = 0;
    if (syscallCounter < 0 || read(syscallCounter, &v, sizeof(v)) != (ssize_t)sizeof(v)) return 0;
    return v;
}

// Runs `poll` for the benchmark's iterations and reports per-poll figures.
template <typename Poll> static void Measure(benchmark::State& state, Poll poll) {
    uint64_t calls0 = SyscallsSoFar(), allocs0 = allocations, seam0 = netLinuxSyscallCount;
    for (auto _ : state) poll();
    uint64_t calls = SyscallsSoFar() - calls0 - 1; // the second read is one of them
    uint64_t allocs = allocations - allocs0;
    double n = (double)state.iterations();
    if (syscallCounter >= 0) state.counters["syscalls"] = (double)calls / n;
    state.counters["net_seam_calls"] = (double)(netLinuxSyscallCount - seam0) / n;
    if (ALLOCATIONS_COUNTED) state.counters["allocs"] = (double)allocs / n;
}

// ---- The two devices ------------------------------------------------------------
static std::string workDir;      // temporary, removed at the end
static std::string installDir;   // the monitor's directory, with its data files
static std::string activeName;   // the one watched connection that is up
static unsigned activeIndex = 0; // its interface, for the floor

static int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

static bool Run(const std::string& command) {
    int status = system((command + " >/dev/null").c_str());
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

static bool MakeWorkDir() {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : P_tmpdir) + "/kelvo-pollbench-XXXXXX";
    char buf[512];
    snprintf(buf, sizeof(buf), "%s", pattern.c_str());
    if (!mkdtemp(buf)) return false;
    workDir = buf;
    installDir = workDir + "/install/";
    return mkdir(installDir.c_str(), 0755) == 0;
}

// Ten watched names, the first being the active connection; billing day 1.
static bool WriteOptions() {
    OptionsRecord o;
    memset(&o, 0, sizeof(o));
    for (int i = 0; i < MAX_MONITORED_CONNECTIONS; ++i) {
        std::string name = i == 0 ? activeName : "absent" + std::to_string(i);
        for (size_t k = 0; k < name.size() && k < CONNECTION_NAME_UNITS - 1; ++k)
            o.connectionNames[i][k] = (WCHAR)name[k];
    }
    o.billingDay = 1;
    std::string path = installDir + "options";
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(&o, sizeof(o), 1, f) == 1;
    return fclose(f) == 0 && ok;
}

static bool SetUpSimulated() {
    std::string dev = workDir + "/device";
    std::string ctl = std::string(KELVO_BIN_DIR) + "/devicectl ";
    activeName = "GPRS";
    std::string names;
    for (int i = 1; i < MAX_MONITORED_CONNECTIONS; ++i) names += " absent" + std::to_string(i);
    if (!Run(ctl + "init " + dev) || !Run(ctl + "phonebook " + dev + " add GPRS" + names) ||
        !Run(ctl + "dial " + dev + " GPRS --ip 10.64.0.2 --rate 2000"))
        return false;
    setenv("SIM_DEVICE", dev.c_str(), 1);
    return true;
}

static bool SetUpReal() {
    // The machine's first active connection (up, with an IPv4 address) is watched.
    NetConnectionList list;
    if (NET_LINUX_BACKEND.connections(&list) != 0 || list.count == 0) return false;
    for (const WCHAR* p = list.items[0].name; *p; ++p) activeName += (char)*p;
    activeIndex = list.items[0].handle;
    NetLinuxFlushCache();
    return true;
}

// ---- The floor ---------------------------------------------------------------------
static int floorNetlink = -1;
static uint32_t floorSeq = 0;
static char floorBuffer[32768];

// One request, answers read up to the end (a dump) or the first message.
static void FloorAsk(const void* request, size_t length, bool dump) {
    send(floorNetlink, request, length, 0);
    for (;;) {
        ssize_t got = recv(floorNetlink, floorBuffer, sizeof(floorBuffer), 0);
        if (got <= 0) return;
        if (!dump) return;
        int len = (int)got;
        for (struct nlmsghdr* h = (struct nlmsghdr*)floorBuffer; NLMSG_OK(h, len); h = NLMSG_NEXT(h, len))
            if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) return;
    }
}

static void FloorKernelQueries() {
    struct {
        struct nlmsghdr h;
        struct ifaddrmsg a;
    } addrs;
    memset(&addrs, 0, sizeof(addrs));
    addrs.h.nlmsg_len = NLMSG_LENGTH(sizeof(addrs.a));
    addrs.h.nlmsg_type = RTM_GETADDR;
    addrs.h.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    addrs.h.nlmsg_seq = ++floorSeq;
    addrs.a.ifa_family = AF_INET;
    FloorAsk(&addrs, addrs.h.nlmsg_len, true);
    struct {
        struct nlmsghdr h;
        struct ifinfomsg i;
    } link;
    memset(&link, 0, sizeof(link));
    link.h.nlmsg_len = NLMSG_LENGTH(sizeof(link.i));
    link.h.nlmsg_type = RTM_GETLINK;
    link.h.nlmsg_flags = NLM_F_REQUEST;
    link.h.nlmsg_seq = ++floorSeq;
    link.i.ifi_index = (int)activeIndex;
    FloorAsk(&link, link.h.nlmsg_len, false);
}

// The simulated device's equivalent: two looks at its shared state under the lock.
static int floorSimFd = -1;
static const NetSimState* floorSimState = nullptr;
static volatile DWORD floorSink = 0;

static void FloorSimQueries() {
    for (int i = 0; i < 2; ++i) {
        flock(floorSimFd, LOCK_SH);
        floorSink = floorSimState->connections[0].ifIndex + floorSimState->faults[0].times;
        flock(floorSimFd, LOCK_UN);
    }
}

static std::string floorOptions, floorTraffic; // paths, made once

static void FloorPoll(bool simulated) {
    int o = open(floorOptions.c_str(), O_RDONLY | O_CLOEXEC);
    flock(o, LOCK_EX | LOCK_NB);
    struct stat st;
    fstat(o, &st);
    int t = open(floorTraffic.c_str(), O_RDWR | O_CLOEXEC);
    flock(t, LOCK_EX | LOCK_NB);
    TrafficRecord r;
    if (pread(t, &r, sizeof(r), 0) != (ssize_t)sizeof(r)) memset(&r, 0, sizeof(r));
    if (simulated)
        FloorSimQueries();
    else
        FloorKernelQueries();
    r.lifetimeBytes += 1;
    if (pwrite(t, &r, sizeof(r), 0) != (ssize_t)sizeof(r)) floorSink = 1;
    close(t);
    close(o);
}

// Polls come 5 s apart, so the backend's kept answers (a few ms) never serve the
// next poll: its clock is moved on by 5 s after each one.
static int64_t clockOffsetNs = 0;
static int PollClock(clockid_t id, struct timespec* ts) {
    int rc = clock_gettime(id, ts);
    int64_t ns = (int64_t)ts->tv_sec * 1000000000 + ts->tv_nsec + clockOffsetNs;
    ts->tv_sec = ns / 1000000000;
    ts->tv_nsec = ns % 1000000000;
    return rc;
}
static void PollFiveSecondsApart() {
    PollOnce();
    clockOffsetNs += 5000000000LL;
}

// ---- main ----------------------------------------------------------------------------
int main(int argc, char** argv) {
    const char* mode = getenv("KELVO_BENCH_DEVICE");
    if (!mode) {
        // Each device in a process of its own: the platform reads its device once.
        int rc = 0;
        for (const char* m : {"sim", "real"}) {
            fflush(stdout);
            pid_t pid = fork();
            if (pid == 0) {
                setenv("KELVO_BENCH_DEVICE", m, 1);
                execv("/proc/self/exe", argv);
                _exit(127);
            }
            int status = 0;
            waitpid(pid, &status, 0);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) rc = 1;
        }
        return rc;
    }
    bool simulated = strcmp(mode, "sim") == 0;
    if (!MakeWorkDir()) return 1;
    bool ready = simulated ? SetUpSimulated() : SetUpReal();
    if (!ready) {
        fprintf(stderr, "poll_bench: no %s device to measure (%s)\n", simulated ? "simulated" : "real",
                simulated ? "devicectl failed" : "no interface is up with an IPv4 address");
        nftw(workDir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
        return simulated ? 1 : 0;
    }
    std::u16string dir;
    for (char c : installDir) dir += (char16_t)c;
    // The first start of an installation lays down empty files; then the options
    // are written, as the viewer would, and the next poll rereads them.
    InitMonitorIn((const WCHAR*)dir.c_str());
    if (!WriteOptions()) return 1;
    PollOnce(); // the first poll creates and fills the traffic file

    if (simulated) {
        floorSimFd = open((workDir + "/device/net/state").c_str(), O_RDONLY | O_CLOEXEC);
        floorSimState = (const NetSimState*)mmap(nullptr, sizeof(NetSimState), PROT_READ, MAP_SHARED, floorSimFd, 0);
    } else {
        floorNetlink = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    }
    // Counting system calls slows each of them a little; KELVO_BENCH_TIME_ONLY=1
    // leaves the counter off for clean times.
    const char* timeOnly = getenv("KELVO_BENCH_TIME_ONLY");
    if (!(timeOnly && *timeOnly == '1')) OpenSyscallCounter();
    if (syscallCounter < 0) fprintf(stderr, "poll_bench: no system call count in this run\n");
    printf("device: %s, watched: ten names, active: %s\n", mode, activeName.c_str());

    floorOptions = installDir + "options";
    floorTraffic = installDir + "traffic.dat";
    NetLinuxSetSyscall("clock_gettime", (void*)&PollClock);
    std::string suffix = simulated ? "/simulated" : "/real";
    benchmark::RegisterBenchmark(("PollOnce" + suffix).c_str(),
                                 [](benchmark::State& s) { Measure(s, PollFiveSecondsApart); });
    benchmark::RegisterBenchmark(("Floor" + suffix).c_str(), [simulated](benchmark::State& s) {
        Measure(s, [simulated] { FloorPoll(simulated); });
    });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    TrafficRecord check;
    std::string traffic = installDir + "traffic.dat";
    FILE* f = fopen(traffic.c_str(), "rb");
    if (f && fread(&check, sizeof(check), 1, f) == 1)
        printf("slot 0 state after the run: %u (2 = connected)\n", check.connectionState[0]);
    if (f) fclose(f);
    nftw(workDir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    return 0;
}
