// The real machine's network as NetworkManager sees it: its saved connection
// profiles are the phonebook, a profile is an active connection while
// NetworkManager reports it activated with an IPv4 address, and the addresses and
// counters are the kernel's (the plain-interface backend reads them).
// NetworkManager is asked over the system bus with sd-bus, never by a program. Its
// signals are read without waiting at the start of each lookup, and only mark what
// is kept as stale: a poll asks the bus only after something changed, with a
// deadline. A profile that takes an interface gets an activation of its own: the
// interface's counters seen through it start at its first sight and carry an
// identity of that activation, so the traffic of another profile on the same
// interface is never counted to it.
// Sections: sd-bus, the kept view, the bus and its signals, names, making the kept
// view, the activations kept across processes, the backend's operations.
#include "net_internal.h"

#include "core/core_internal.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <net/if.h>
#include <sys/stat.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

static const char* const NM_NAME = "org.freedesktop.NetworkManager";
static const char* const NM_PATH = "/org/freedesktop/NetworkManager";
static const char* const NM_SETTINGS_PATH = "/org/freedesktop/NetworkManager/Settings";
static const char* const NM_ACTIVE_IFACE = "org.freedesktop.NetworkManager.Connection.Active";
const uint32_t NM_ACTIVE_STATE_ACTIVATED = 2;

const int NM_BUS_RETRY_MS = 1000; // a lost bus or a failed answer is tried again at most this often

static int64_t NowMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// ---- sd-bus, loaded when there is a system bus ----------------------------------------
// libsystemd and the libraries behind it take about 1.4 MiB of resident memory: a
// machine without a system bus (or without NetworkManager on it) maps none of it.
// clang-format off
#define NM_SD_CALLS(X)                                                                              \
    X(sd_bus_open_system) X(sd_bus_set_method_call_timeout) X(sd_bus_add_match) X(sd_bus_call_method) \
    X(sd_bus_call) X(sd_bus_process) X(sd_bus_close_unref) X(sd_bus_message_new_method_call)          \
    X(sd_bus_message_appendv) X(sd_bus_message_read) X(sd_bus_message_enter_container)               \
    X(sd_bus_message_exit_container) X(sd_bus_message_skip) X(sd_bus_message_unref)
// clang-format on

#define NM_SD_TYPE(fn) using fn##_t = decltype(&fn);
NM_SD_CALLS(NM_SD_TYPE)
#undef NM_SD_TYPE

static struct {
    void* library = nullptr;
#define NM_SD_FIELD(fn) fn##_t fn = nullptr;
    NM_SD_CALLS(NM_SD_FIELD)
#undef NM_SD_FIELD
} sd;

static bool LoadSdBus() {
    if (sd.library) return true;
    void* library = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) return false;
    bool ok = true;
#define NM_SD_LOAD(fn) ok = ok && (sd.fn = (fn##_t)dlsym(library, #fn)) != nullptr;
    NM_SD_CALLS(NM_SD_LOAD)
#undef NM_SD_LOAD
    if (!ok) {
        dlclose(library);
        return false;
    }
    sd.library = library;
    return true;
}

static void UnloadSdBus() {
    if (!sd.library) return;
    dlclose(sd.library);
    sd = {};
}

// Whether a system bus can be there at all, before anything is loaded: the socket
// of a plain unix address (the default one or DBUS_SYSTEM_BUS_ADDRESS) must exist;
// other kinds of address are tried.
static bool SystemBusThere() {
    const char* address = getenv("DBUS_SYSTEM_BUS_ADDRESS");
    if (!address || !address[0]) return access("/run/dbus/system_bus_socket", F_OK) == 0;
    const char* prefix = "unix:path=";
    if (strncmp(address, prefix, strlen(prefix)) != 0 || strchr(address, ';')) return true;
    std::string path(address + strlen(prefix));
    path = path.substr(0, path.find(','));
    return access(path.c_str(), F_OK) == 0;
}

// ---- The kept view ---------------------------------------------------------------
struct NmActive {
    HRASCONN handle;                  // stable per profile and interface
    WCHAR name[RAS_MaxEntryName + 1]; // the profile's name as an entry
    char uuid[40];                    // the profile
    int ifindex;                      // the interface that carries it
    char ip[RAS_MaxIpAddress + 1];    // its first IPv4 address, dotted
};
// Who holds an interface: the activation whose counters start at `baseRx/baseTx`.
struct NmHolder {
    bool used;
    bool seen; // still activated at the last answer (scratch)
    int ifindex;
    char uuid[40];                    // the profile holding it
    WCHAR name[RAS_MaxEntryName + 1]; // under this name (renamed: another entry)
    uint64_t baseRx, baseTx;
    uint32_t activation; // tells this activation from every other one
};
const int NM_MAX_HOLDERS = 16;

static struct {
    sd_bus* bus = nullptr;
    bool present = false;             // the name has an owner
    bool stale = true;                // a signal said something changed since the last answer
    bool listening = false;           // the signals' matches are in place
    int64_t openedAt = 0;             // last attempt to open the bus (ms)
    int64_t drainedAt = -1;           // last time the signals were read (ms)
    int64_t answeredAt = -1;          // when the kept view was last made or failed (ms)
    DWORD answer = ERROR_GEN_FAILURE; // the result of that attempt
    int activeCount = 0;
    NmActive active[NET_MAX_CONNECTIONS];
    NmHolder holders[NM_MAX_HOLDERS];
    bool loaded = false;      // the activations of an earlier process were read
    uint32_t activations = 0; // activations made by this process
    uint64_t busCalls = 0;    // method calls sent (benchmarks)
} nm;

uint64_t NetNmBusCalls() { return nm.busCalls; }

// ---- The bus and its signals -------------------------------------------------------
static int OnChange(sd_bus_message*, void*, sd_bus_error*) {
    nm.stale = true;
    return 0;
}

static int OnOwner(sd_bus_message* m, void*, sd_bus_error*) {
    const char *name = nullptr, *before = nullptr, *after = nullptr;
    if (sd.sd_bus_message_read(m, "sss", &name, &before, &after) >= 0 && name && strcmp(name, NM_NAME) == 0) {
        nm.present = after && after[0];
        nm.stale = true;
    }
    return 0;
}

static void CloseBus() {
    if (nm.bus) sd.sd_bus_close_unref(nm.bus);
    nm.bus = nullptr;
    nm.stale = true;
    nm.listening = false;
}

// What changes an answer: the manager's list of active connections and its start-up
// flag, an active connection's state, devices and configuration, the addresses of a
// configuration, and NetworkManager itself coming and going. Nothing else (signal
// strengths, statistics) is listened to.
static const char* const NM_MATCHES[] = {
    "type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
    "path_namespace='/org/freedesktop/NetworkManager',arg0='org.freedesktop.NetworkManager'",
    "type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
    "path_namespace='/org/freedesktop/NetworkManager',arg0='org.freedesktop.NetworkManager.Connection.Active'",
    "type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
    "path_namespace='/org/freedesktop/NetworkManager',arg0='org.freedesktop.NetworkManager.IP4Config'",
    "type='signal',interface='org.freedesktop.NetworkManager.Connection.Active',member='StateChanged',"
    "path_namespace='/org/freedesktop/NetworkManager'",
};

// The bus itself about NetworkManager's name: `member` answers one value of `type`
// ("b" or "u") into `value`, 32 bits either way.
static bool AskBusAboutManager(sd_bus* bus, const char* member, const char* type, uint32_t* value) {
    sd_bus_message* reply = nullptr;
    *value = 0;
    ++nm.busCalls;
    bool ok = sd.sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    member, nullptr, &reply, "s", NM_NAME) >= 0 &&
              sd.sd_bus_message_read(reply, type, value) >= 0;
    sd.sd_bus_message_unref(reply);
    return ok;
}

// A NetworkManager of another network namespace (the machine's, seen from a
// container or a test's namespace) holds none of the interfaces here. Where its
// namespace cannot be looked at (another user's process), it is taken as ours.
static bool ManagesThisNamespace(sd_bus* bus) {
    uint32_t pid = 0;
    struct stat theirs, ours;
    if (!AskBusAboutManager(bus, "GetConnectionUnixProcessID", "u", &pid)) return true;
    std::string path = "/proc/" + std::to_string(pid) + "/ns/net";
    if (stat(path.c_str(), &theirs) != 0 || stat("/proc/thread-self/ns/net", &ours) != 0) return true;
    return theirs.st_dev == ours.st_dev && theirs.st_ino == ours.st_ino;
}

static bool AskOwner(sd_bus* bus, bool* has) {
    uint32_t owned = 0; // a D-Bus boolean is 32 bits on the wire and as read
    bool ok = AskBusAboutManager(bus, "NameHasOwner", "b", &owned);
    *has = owned != 0;
    return ok;
}

// Opens the system bus and asks whether NetworkManager is there. It listens to
// nothing yet: a process that only lists the profiles (the viewer) would leave
// the signals piling up in the bus for it.
static bool OpenBus() {
    nm.openedAt = NowMs();
    if (!LoadSdBus()) return false;
    sd_bus* bus = nullptr;
    if (sd.sd_bus_open_system(&bus) < 0) return false;
    sd.sd_bus_set_method_call_timeout(bus, (uint64_t)NET_NM_CALL_MS * 1000);
    bool has = false;
    if (!AskOwner(bus, &has)) {
        sd.sd_bus_close_unref(bus);
        return false;
    }
    nm.bus = bus;
    nm.present = has && ManagesThisNamespace(bus);
    nm.stale = true;
    nm.listening = false;
    return true;
}

// Before the first look at what is active: listens, then asks again whether
// NetworkManager is there, so that no change falls between an answer and its signal.
static bool Listen() {
    bool ok = sd.sd_bus_add_match(nm.bus, nullptr,
                                  "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                                  "member='NameOwnerChanged',arg0='org.freedesktop.NetworkManager'",
                                  OnOwner, nullptr) >= 0;
    for (const char* match : NM_MATCHES) ok = ok && sd.sd_bus_add_match(nm.bus, nullptr, match, OnChange, nullptr) >= 0;
    bool has = false;
    if (!ok || !AskOwner(nm.bus, &has)) {
        CloseBus();
        return false;
    }
    nm.listening = true;
    nm.present = has;
    nm.stale = true;
    return true;
}

static std::string KeptPath();

bool NetNmPresent() {
    if (!nm.bus && (!SystemBusThere() || !OpenBus())) {
        UnloadSdBus();
        return false;
    }
    if (!nm.present) {
        // The plain interfaces then: neither the bus nor the library is needed.
        CloseBus();
        UnloadSdBus();
    }
    return nm.present;
}

void NetNmForget() {
    CloseBus();
    nm.present = false;
    nm.activeCount = 0;
    nm.drainedAt = nm.answeredAt = -1;
    nm.openedAt = 0;
    memset(nm.holders, 0, sizeof(nm.holders));
    nm.loaded = false;
    unlink(KeptPath().c_str());
}

// Reads whatever the bus has brought, without waiting. A broken connection is
// dropped; it is opened again at a later lookup.
static void Drain() {
    int64_t now = NowMs();
    if (nm.drainedAt >= 0 && now >= nm.drainedAt && now - nm.drainedAt < NET_LINUX_CACHE_MS) return;
    nm.drainedAt = now;
    if (!nm.bus) {
        if (now - nm.openedAt >= NM_BUS_RETRY_MS || now < nm.openedAt) OpenBus();
        return;
    }
    for (int i = 0; i < 256; ++i) {
        int r = sd.sd_bus_process(nm.bus, nullptr);
        if (r == 0) return;
        if (r < 0) {
            CloseBus();
            return;
        }
    }
}

// One method call that waits no longer than until `deadline` (ms).
static int Call(int64_t deadline, const char* path, const char* iface, const char* member, sd_bus_message** reply,
                const char* types, ...) {
    int64_t left = deadline - NowMs();
    if (left <= 0) return -ETIMEDOUT;
    sd_bus_message* m = nullptr;
    int r = sd.sd_bus_message_new_method_call(nm.bus, &m, NM_NAME, path, iface, member);
    if (r >= 0 && types) {
        va_list ap;
        va_start(ap, types);
        r = sd.sd_bus_message_appendv(m, types, ap);
        va_end(ap);
    }
    if (r >= 0) {
        ++nm.busCalls;
        r = sd.sd_bus_call(nm.bus, m, (uint64_t)(left < NET_NM_CALL_MS ? left : NET_NM_CALL_MS) * 1000, nullptr, reply);
    }
    sd.sd_bus_message_unref(m);
    return r;
}

// A property's value, the reply positioned inside its variant.
static int GetProperty(int64_t deadline, const char* path, const char* iface, const char* name, const char* type,
                       sd_bus_message** reply) {
    int r = Call(deadline, path, "org.freedesktop.DBus.Properties", "Get", reply, "ss", iface, name);
    if (r >= 0) r = sd.sd_bus_message_enter_container(*reply, 'v', type);
    return r;
}

// ---- Names ----------------------------------------------------------------------
static bool SameUnits(const WCHAR* a, const WCHAR* b) {
    for (; *a && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

static uint32_t Fnv(uint32_t h, const void* data, size_t n) {
    const uint8_t* p = (const uint8_t*)data;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

static void CopyText(char* to, size_t size, const char* from) {
    size_t n = strlen(from);
    if (n >= size) n = size - 1;
    memcpy(to, from, n);
    to[n] = 0;
}

// ---- Making the kept view ----------------------------------------------------------
// The interface that carries a device's IP traffic (a modem's is the ppp
// interface, not the serial port): named by NetworkManager, indexed by the kernel.
static int DeviceIndex(int64_t deadline, const char* path, int* ifindex) {
    sd_bus_message* reply = nullptr;
    const char* name = nullptr;
    int r = GetProperty(deadline, path, "org.freedesktop.NetworkManager.Device", "IpInterface", "s", &reply);
    if (r >= 0) r = sd.sd_bus_message_read(reply, "s", &name);
    *ifindex = r >= 0 && name && name[0] ? (int)if_nametoindex(name) : 0;
    sd.sd_bus_message_unref(reply);
    return r < 0 ? r : 0;
}

// The first IPv4 address of a configuration object; empty when it has none.
static int FirstAddress(int64_t deadline, const char* path, char* ip) {
    ip[0] = 0;
    sd_bus_message* reply = nullptr;
    int r = GetProperty(deadline, path, "org.freedesktop.NetworkManager.IP4Config", "AddressData", "aa{sv}", &reply);
    if (r >= 0) r = sd.sd_bus_message_enter_container(reply, 'a', "a{sv}");
    if (r >= 0 && (r = sd.sd_bus_message_enter_container(reply, 'a', "{sv}")) > 0) {
        while ((r = sd.sd_bus_message_enter_container(reply, 'e', "sv")) > 0) {
            const char* key = nullptr;
            r = sd.sd_bus_message_read(reply, "s", &key);
            if (r >= 0 && strcmp(key, "address") == 0) {
                const char* text = nullptr;
                r = sd.sd_bus_message_read(reply, "v", "s", &text);
                // Only a dotted address as the projection carries it.
                if (r >= 0 && strlen(text) <= RAS_MaxIpAddress && inet_addr(text) != INADDR_NONE)
                    CopyText(ip, RAS_MaxIpAddress + 1, text);
            } else if (r >= 0) {
                r = sd.sd_bus_message_skip(reply, "v");
            }
            if (r < 0) break;
            sd.sd_bus_message_exit_container(reply);
        }
    }
    sd.sd_bus_message_unref(reply);
    return r < 0 ? r : 0;
}

// One active connection's state, profile, type, first device and configuration.
static int ReadActive(int64_t deadline, const char* path, NmActive* out, bool* counted) {
    *counted = false;
    sd_bus_message* reply = nullptr;
    int r = Call(deadline, path, "org.freedesktop.DBus.Properties", "GetAll", &reply, "s", NM_ACTIVE_IFACE);
    uint32_t state = 0;
    char id[256] = "", type[64] = "", device[96] = "", ip4[96] = "";
    out->uuid[0] = 0;
    if (r >= 0) r = sd.sd_bus_message_enter_container(reply, 'a', "{sv}");
    while (r >= 0 && (r = sd.sd_bus_message_enter_container(reply, 'e', "sv")) > 0) {
        const char* key = nullptr;
        const char* text = nullptr;
        r = sd.sd_bus_message_read(reply, "s", &key);
        if (r < 0) break;
        if (strcmp(key, "State") == 0) {
            r = sd.sd_bus_message_read(reply, "v", "u", &state);
        } else if (strcmp(key, "Id") == 0 || strcmp(key, "Uuid") == 0 || strcmp(key, "Type") == 0) {
            r = sd.sd_bus_message_read(reply, "v", "s", &text);
            if (r >= 0) {
                if (key[0] == 'I')
                    CopyText(id, sizeof(id), text);
                else if (key[0] == 'U')
                    CopyText(out->uuid, sizeof(out->uuid), text);
                else
                    CopyText(type, sizeof(type), text);
            }
        } else if (strcmp(key, "Ip4Config") == 0) {
            r = sd.sd_bus_message_read(reply, "v", "o", &text);
            if (r >= 0) CopyText(ip4, sizeof(ip4), text);
        } else if (strcmp(key, "Devices") == 0) {
            r = sd.sd_bus_message_enter_container(reply, 'v', "ao");
            if (r >= 0) r = sd.sd_bus_message_enter_container(reply, 'a', "o");
            // The first device carries the connection.
            while (r >= 0 && (r = sd.sd_bus_message_read(reply, "o", &text)) > 0) {
                if (!device[0]) CopyText(device, sizeof(device), text);
            }
            if (r >= 0) r = sd.sd_bus_message_exit_container(reply);
            if (r >= 0) r = sd.sd_bus_message_exit_container(reply);
        } else {
            r = sd.sd_bus_message_skip(reply, "v");
        }
        if (r >= 0) r = sd.sd_bus_message_exit_container(reply);
    }
    sd.sd_bus_message_unref(reply);
    if (r < 0) return r;
    // The loopback's own profile carries nothing to count.
    if (state != NM_ACTIVE_STATE_ACTIVATED || strcmp(type, "loopback") == 0 || !device[0] || !ip4[0] ||
        strcmp(ip4, "/") == 0 || !out->uuid[0])
        return 0;
    NetUtf8ToUnits(id, out->name, RAS_MaxEntryName + 1);
    if (!out->name[0]) return 0;
    if ((r = DeviceIndex(deadline, device, &out->ifindex)) < 0) return r;
    if ((r = FirstAddress(deadline, ip4, out->ip)) < 0) return r;
    *counted = out->ifindex > 0 && out->ip[0] != 0;
    return 0;
}

static NmHolder* HolderOf(int ifindex) {
    for (NmHolder& h : nm.holders) {
        if (h.used && h.ifindex == ifindex) return &h;
    }
    return nullptr;
}

// The interface taken by a profile that did not hold it: its counters are seen
// from now on through this activation.
static bool TakeInterface(const NmActive* a) {
    NmHolder* h = HolderOf(a->ifindex);
    if (h && strcmp(h->uuid, a->uuid) == 0 && SameUnits(h->name, a->name)) {
        h->seen = true;
        return true;
    }
    MIB_IF_ROW2 row;
    memset(&row, 0, sizeof(row));
    row.InterfaceIndex = (DWORD)a->ifindex;
    if (NET_LINUX_BACKEND.interfaceRow2(&row) != 0) return false;
    if (!h) {
        for (NmHolder& free : nm.holders) {
            if (!free.used) {
                h = &free;
                break;
            }
        }
    }
    if (!h) return false;
    memset(h, 0, sizeof(*h));
    h->used = h->seen = true;
    h->ifindex = a->ifindex;
    CopyText(h->uuid, sizeof(h->uuid), a->uuid);
    memcpy(h->name, a->name, sizeof(h->name));
    h->baseRx = row.InOctets;
    h->baseTx = row.OutOctets;
    // Unique across activations and, through the time and the counters, across
    // processes: a monitor started again does not take another's baseline for its own.
    uint32_t stamp = ++nm.activations;
    int64_t now = NowMs();
    uint32_t v = Fnv(2166136261u, a->uuid, strlen(a->uuid));
    v = Fnv(v, &stamp, sizeof(stamp));
    v = Fnv(v, &now, sizeof(now));
    v = Fnv(v, &h->baseRx, sizeof(h->baseRx));
    v = Fnv(v, &h->baseTx, sizeof(h->baseTx));
    h->activation = v;
    return true;
}

// ---- The activations kept across processes -----------------------------------------
// A monitor started again must see an activation it saw before with the same
// baseline and identity, or the traffic while it was not running would be lost. So
// the activations are kept in the runtime folder, valid for this boot only.
struct NmKeptActivations {
    char magic[8];                    // "KNMACT2"
    char bootId[40];                  // the kernel's boot_id text
    NmHolder holders[NM_MAX_HOLDERS]; // as in memory
};

static void ReadBootId(char* out, size_t size) {
    memset(out, 0, size);
    int fd = open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ssize_t n = read(fd, out, size - 1);
    close(fd);
    if (n < 0) out[0] = 0;
}

static std::string KeptPath() { return PlatRuntimeDir() + "/nm-activations"; }

static void LoadActivations() {
    nm.loaded = true;
    NmKeptActivations kept;
    int fd = open(KeptPath().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    bool whole = read(fd, &kept, sizeof(kept)) == (ssize_t)sizeof(kept);
    close(fd);
    char boot[40];
    ReadBootId(boot, sizeof(boot));
    if (!whole || memcmp(kept.magic, "KNMACT2", 8) != 0 || memcmp(kept.bootId, boot, sizeof(boot)) != 0) return;
    memcpy(nm.holders, kept.holders, sizeof(nm.holders));
}

// Written whole to a new file that then takes the old one's name: a reader sees
// the old or the new, never half of one.
static void SaveActivations() {
    NmKeptActivations kept;
    memset(&kept, 0, sizeof(kept));
    memcpy(kept.magic, "KNMACT2", 8);
    ReadBootId(kept.bootId, sizeof(kept.bootId));
    memcpy(kept.holders, nm.holders, sizeof(nm.holders));
    std::string path = KeptPath(), fresh = path + ".new";
    int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    bool ok = write(fd, &kept, sizeof(kept)) == (ssize_t)sizeof(kept);
    ok = close(fd) == 0 && ok;
    if (!ok || rename(fresh.c_str(), path.c_str()) != 0) unlink(fresh.c_str());
}

static HRASCONN HandleFor(const NmActive* a) {
    uint32_t v = Fnv(2166136261u, a->uuid, strlen(a->uuid));
    v = Fnv(v, &a->ifindex, sizeof(a->ifindex));
    for (;;) {
        if (v == 0) v = 1;
        bool taken = false;
        for (int i = 0; i < nm.activeCount; ++i) taken = taken || nm.active[i].handle == v;
        if (!taken) return v;
        ++v;
    }
}

// Asks NetworkManager for what is active now, within NET_NM_BUDGET_MS.
static DWORD Refresh() {
    if (!nm.bus || !nm.present) return ERROR_GEN_FAILURE;
    int64_t deadline = NowMs() + NET_NM_BUDGET_MS;
    nm.stale = false;
    sd_bus_message* reply = nullptr;
    // While it starts it has not yet taken back what was active before: its answer
    // would say a connection went away that did not.
    int starting = 0;
    int r = GetProperty(deadline, NM_PATH, NM_NAME, "Startup", "b", &reply);
    if (r >= 0) r = sd.sd_bus_message_read(reply, "b", &starting);
    reply = sd.sd_bus_message_unref(reply);
    if (r < 0 || starting) {
        nm.stale = true;
        return ERROR_GEN_FAILURE;
    }
    char paths[NET_MAX_CONNECTIONS][96];
    int count = 0;
    r = GetProperty(deadline, NM_PATH, NM_NAME, "ActiveConnections", "ao", &reply);
    if (r >= 0) r = sd.sd_bus_message_enter_container(reply, 'a', "o");
    const char* path = nullptr;
    while (r >= 0 && (r = sd.sd_bus_message_read(reply, "o", &path)) > 0) {
        if (count < NET_MAX_CONNECTIONS && strlen(path) < sizeof(paths[0]))
            CopyText(paths[count++], sizeof(paths[0]), path);
    }
    sd.sd_bus_message_unref(reply);
    if (r < 0) {
        nm.stale = true;
        return ERROR_GEN_FAILURE;
    }
    NmActive found[NET_MAX_CONNECTIONS];
    int n = 0;
    for (int i = 0; i < count; ++i) {
        bool counted = false;
        r = ReadActive(deadline, paths[i], &found[n], &counted);
        // An object that went away meanwhile is a connection no longer active.
        if (r == -ENOENT || r == -EBADR) continue;
        if (r < 0) {
            nm.stale = true;
            return ERROR_GEN_FAILURE;
        }
        if (counted) ++n;
    }
    if (!nm.loaded) LoadActivations();
    NmHolder before[NM_MAX_HOLDERS];
    memcpy(before, nm.holders, sizeof(before));
    for (NmHolder& h : nm.holders) h.seen = false;
    nm.activeCount = 0;
    for (int i = 0; i < n; ++i) {
        if (!TakeInterface(&found[i])) {
            nm.stale = true;
            return ERROR_GEN_FAILURE;
        }
        found[i].handle = HandleFor(&found[i]);
        nm.active[nm.activeCount++] = found[i];
    }
    // An interface left by its profile: the next profile on it starts anew.
    for (NmHolder& h : nm.holders) {
        if (h.used && !h.seen) memset(&h, 0, sizeof(h));
        h.seen = false;
    }
    if (memcmp(before, nm.holders, sizeof(before)) != 0) SaveActivations();
    return 0;
}

// Brings the kept view up to date: the signals first, then the bus only when they
// said something changed.
static DWORD Sync() {
    Drain();
    if (!nm.bus || (!nm.listening && !Listen()) || !nm.present) return ERROR_GEN_FAILURE;
    int64_t now = NowMs();
    // A failure is not asked again within the same poll: one wait per poll at most.
    bool recent = nm.answeredAt >= 0 && now >= nm.answeredAt && now - nm.answeredAt < NM_BUS_RETRY_MS;
    if (nm.stale && !(recent && nm.answer != 0)) {
        nm.answer = Refresh();
        nm.answeredAt = NowMs();
    }
    return nm.stale && nm.answer != 0 ? nm.answer : 0;
}

// ---- The backend's operations ------------------------------------------------------
static DWORD NmConnections(NetConnectionList* out) {
    out->count = 0;
    DWORD err = Sync();
    if (err != 0) return err;
    for (int i = 0; i < nm.activeCount; ++i) {
        out->items[out->count].handle = nm.active[i].handle;
        memcpy(out->items[out->count].name, nm.active[i].name, sizeof(nm.active[i].name));
        ++out->count;
    }
    return 0;
}

static DWORD NmProjection(HRASCONN handle, NetProjection* out) {
    DWORD err = Sync();
    if (err != 0) return err;
    for (int i = 0; i < nm.activeCount; ++i) {
        if (nm.active[i].handle != handle) continue;
        int n = 0;
        for (; nm.active[i].ip[n]; ++n) out->ip[n] = (WCHAR)nm.active[i].ip[n];
        out->ip[n] = 0;
        out->serverIp[0] = 0;
        return 0;
    }
    return ERROR_INVALID_HANDLE;
}

// The saved profiles in NetworkManager's order, each name once. Asked afresh: only
// the options dialog wants them.
static DWORD NmEntries(NetEntryList* out) {
    out->count = 0;
    Drain();
    if (!nm.bus || !nm.present) return ERROR_GEN_FAILURE;
    int64_t deadline = NowMs() + NET_NM_BUDGET_MS;
    sd_bus_message* list = nullptr;
    int r =
        Call(deadline, NM_SETTINGS_PATH, "org.freedesktop.NetworkManager.Settings", "ListConnections", &list, nullptr);
    if (r >= 0) r = sd.sd_bus_message_enter_container(list, 'a', "o");
    const char* path = nullptr;
    while (r >= 0 && (r = sd.sd_bus_message_read(list, "o", &path)) > 0) {
        sd_bus_message* settings = nullptr;
        r = Call(deadline, path, "org.freedesktop.NetworkManager.Settings.Connection", "GetSettings", &settings,
                 nullptr);
        // A profile deleted meanwhile is simply not listed.
        if (r == -ENOENT || r == -EBADR || r == -EINVAL) {
            r = 0;
            continue;
        }
        char id[256] = "", type[64] = "";
        if (r >= 0) r = sd.sd_bus_message_enter_container(settings, 'a', "{sa{sv}}");
        while (r >= 0 && (r = sd.sd_bus_message_enter_container(settings, 'e', "sa{sv}")) > 0) {
            const char* group = nullptr;
            r = sd.sd_bus_message_read(settings, "s", &group);
            if (r >= 0 && strcmp(group, "connection") == 0) {
                r = sd.sd_bus_message_enter_container(settings, 'a', "{sv}");
                while (r >= 0 && (r = sd.sd_bus_message_enter_container(settings, 'e', "sv")) > 0) {
                    const char* key = nullptr;
                    const char* text = nullptr;
                    r = sd.sd_bus_message_read(settings, "s", &key);
                    if (r >= 0 && (strcmp(key, "id") == 0 || strcmp(key, "type") == 0)) {
                        r = sd.sd_bus_message_read(settings, "v", "s", &text);
                        if (r >= 0)
                            CopyText(key[0] == 'i' ? id : type, key[0] == 'i' ? sizeof(id) : sizeof(type), text);
                    } else if (r >= 0) {
                        r = sd.sd_bus_message_skip(settings, "v");
                    }
                    if (r >= 0) r = sd.sd_bus_message_exit_container(settings);
                }
                if (r >= 0) r = sd.sd_bus_message_exit_container(settings);
            } else if (r >= 0) {
                r = sd.sd_bus_message_skip(settings, "a{sv}");
            }
            if (r >= 0) r = sd.sd_bus_message_exit_container(settings);
        }
        sd.sd_bus_message_unref(settings);
        if (r < 0) break;
        r = 1;
        if (strcmp(type, "loopback") == 0 || out->count >= NET_MAX_ENTRIES) continue;
        WCHAR name[RAS_MaxEntryName + 1];
        NetUtf8ToUnits(id, name, RAS_MaxEntryName + 1);
        bool listed = !name[0];
        for (int i = 0; i < out->count && !listed; ++i) listed = SameUnits(out->names[i], name);
        if (!listed) memcpy(out->names[out->count++], name, sizeof(name));
    }
    sd.sd_bus_message_unref(list);
    if (r < 0) {
        out->count = 0;
        return ERROR_GEN_FAILURE;
    }
    return 0;
}

// The kernel's interface, seen through the activation that holds it (if any): its
// counters from the activation's first sight, its identity that activation's.
static DWORD NmInterfaceRow2(MIB_IF_ROW2* row) {
    DWORD err = NET_LINUX_BACKEND.interfaceRow2(row);
    if (err != 0) return err;
    NmHolder* h = HolderOf((int)row->InterfaceIndex);
    if (!h) return 0;
    if (row->InOctets < h->baseRx || row->OutOctets < h->baseTx) {
        // Counters that went back belong to another interface of the same index.
        h->used = false;
        nm.stale = true;
        return ERROR_GEN_FAILURE;
    }
    row->InOctets -= h->baseRx;
    row->OutOctets -= h->baseTx;
    // Boot, activation, interface index.
    memcpy((uint8_t*)&row->InterfaceGuid + 8, &h->activation, 4);
    return 0;
}

// The address table and the 32-bit row are the kernel's as they are.
static DWORD NmAddresses(NetAddressList* out) { return NET_LINUX_BACKEND.addresses(out); }
static DWORD NmInterfaceRow(MIB_IFROW* row) { return NET_LINUX_BACKEND.interfaceRow(row); }

const NetBackend NET_NM_BACKEND = {
    "nm", NmConnections, NmProjection, NmEntries, NmAddresses, NmInterfaceRow, NmInterfaceRow2,
};
