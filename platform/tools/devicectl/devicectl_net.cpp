// devicectl's network commands for a simulated device: the phonebook, dialling and
// hanging up, traffic on a connection's interface, injected faults, a listing of it
// all (`network DIR`), and the empty network state laid down by `init`. Each
// command is one locked change (or look) of the state.
//
// Notes on what the commands mean:
// - `dial` accepts any name, also one not in the phonebook (a connection made by
//   another program); the connection gets a new handle and a new interface whose
//   counters start at 0, so a re-dial restarts them.
// - `traffic` adds BYTES to the connection's traffic; of all its traffic so far
//   the sent counter shows half (rounded down), the received counter the rest.
//   `--rate` adds to the same total, per second of device time.
// - `fail SERVICE ERROR --times N` (N 1 when left out, 0 clears): the next N calls
//   of the service answer ERROR without doing anything else. SERVICE is one of
//   RasEnumConnections RasGetProjectionInfo RasEnumEntries GetIpAddrTable GetIfEntry
//   (GetIfEntry also stands for the 64-bit GetIfEntry2: both read the interface row).
// - `reboot` starts the device again: every connection is gone and interfaces are
//   numbered from the start again, but under a new boot id, so that an interface of
//   this start is never taken for one of the last.
#include "devicectl.h"
#include "net/net_internal.h"

#include "core/core_internal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static bool ToEntryName(const char* text, WCHAR* out) {
    std::u16string name = PlatUtf8ToUtf16(text);
    if (name.empty() || name.size() > RAS_MaxEntryName) {
        fprintf(stderr, "devicectl: a name has 1 to %d characters: \"%s\"\n", RAS_MaxEntryName, text);
        return false;
    }
    memset(out, 0, (RAS_MaxEntryName + 1) * sizeof(WCHAR));
    memcpy(out, name.data(), name.size() * sizeof(WCHAR));
    return true;
}

static bool SameName(const WCHAR* a, const WCHAR* b) {
    for (int i = 0; i <= RAS_MaxEntryName; ++i) {
        if (a[i] != b[i]) return false;
        if (a[i] == 0) return true;
    }
    return true;
}

static bool ParseCount(const char* text, uint64_t* out) {
    if (!text || !*text || *text == '-') return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = strtoull(text, &end, 0);
    if (errno || *end) return false;
    *out = v;
    return true;
}

static int Report(int err, const char* dir) {
    if (err > 0 && err < 1000) {
        // An errno from opening the state; the change itself reports its own.
        fprintf(stderr, "devicectl: cannot open the network state of %s: %s\n", dir, strerror(err));
    }
    return err ? 1 : 0;
}

// ---- init ------------------------------------------------------------------------
static int NetInit(const std::string& dir, int, char**) {
    int err = NetSimInitDevice(dir.c_str());
    if (err) fprintf(stderr, "devicectl: cannot create the network state in %s: %s\n", dir.c_str(), strerror(err));
    return err ? 1 : 0;
}
static DevctlInit netInit(NetInit);

// ---- phonebook DIR add|remove NAME... ----------------------------------------------
struct PhonebookChange {
    bool add;                                               // add, or remove
    int count;                                              // names given
    WCHAR names[NET_SIM_MAX_ENTRIES][RAS_MaxEntryName + 1]; // the names
};

static int FindEntry(const NetSimState* s, const WCHAR* name) {
    for (DWORD i = 0; i < s->entryCount; ++i) {
        if (SameName(s->entries[i], name)) return (int)i;
    }
    return -1;
}

// All names are checked first, so that a bad one changes nothing.
static int ChangePhonebook(NetSimState* s, void* context) {
    PhonebookChange* c = (PhonebookChange*)context;
    for (int i = 0; i < c->count; ++i) {
        bool present = FindEntry(s, c->names[i]) >= 0;
        for (int j = 0; j < i && !present; ++j) present = c->add && SameName(c->names[j], c->names[i]);
        if (c->add && present) {
            fprintf(stderr, "devicectl: \"%s\" is in the phonebook already\n", PlatUtf16ToUtf8(c->names[i]).c_str());
            return 1000;
        }
        if (!c->add && !present) {
            fprintf(stderr, "devicectl: \"%s\" is not in the phonebook\n", PlatUtf16ToUtf8(c->names[i]).c_str());
            return 1000;
        }
    }
    if (c->add && s->entryCount + c->count > (DWORD)NET_SIM_MAX_ENTRIES) {
        fprintf(stderr, "devicectl: the phonebook holds at most %d entries\n", NET_SIM_MAX_ENTRIES);
        return 1000;
    }
    for (int i = 0; i < c->count; ++i) {
        if (c->add) {
            memcpy(s->entries[s->entryCount++], c->names[i], sizeof(c->names[i]));
        } else {
            int at = FindEntry(s, c->names[i]);
            memmove(s->entries[at], s->entries[at + 1], (s->entryCount - at - 1) * sizeof(s->entries[0]));
            s->entryCount--;
            memset(s->entries[s->entryCount], 0, sizeof(s->entries[0]));
        }
    }
    return 0;
}

static int NetPhonebook(const std::string& dir, int argc, char** argv) {
    if (argc < 2 || (strcmp(argv[0], "add") != 0 && strcmp(argv[0], "remove") != 0)) {
        fprintf(stderr, "usage: devicectl phonebook DIR add|remove NAME...\n");
        return 2;
    }
    static PhonebookChange change;
    change.add = strcmp(argv[0], "add") == 0;
    change.count = 0;
    for (int i = 1; i < argc; ++i) {
        if (change.count == NET_SIM_MAX_ENTRIES) {
            fprintf(stderr, "devicectl: the phonebook holds at most %d entries\n", NET_SIM_MAX_ENTRIES);
            return 1;
        }
        if (!ToEntryName(argv[i], change.names[change.count++])) return 1;
    }
    return Report(NetSimChange(dir.c_str(), ChangePhonebook, &change), dir.c_str());
}
static DevctlCommand phonebookCommand("phonebook", NetPhonebook, "DIR add|remove NAME...");

// ---- dial DIR NAME --ip A.B.C.D [--rate BYTES_PER_S] / hangup DIR NAME -----------
struct DialChange {
    WCHAR name[RAS_MaxEntryName + 1]; // entry to dial or hang up
    DWORD ip;                         // address, network order
    DWORD rate;                       // bytes per device second
};

static int FindConnection(const NetSimState* s, const WCHAR* name) {
    for (DWORD i = 0; i < s->connectionCount; ++i) {
        if (SameName(s->connections[i].name, name)) return (int)i;
    }
    return -1;
}

static int ChangeDial(NetSimState* s, void* context) {
    DialChange* d = (DialChange*)context;
    if (FindConnection(s, d->name) >= 0) {
        fprintf(stderr, "devicectl: \"%s\" is connected already\n", PlatUtf16ToUtf8(d->name).c_str());
        return 1000;
    }
    for (DWORD i = 0; i < s->connectionCount; ++i) {
        if (s->connections[i].ip == d->ip) {
            fprintf(stderr, "devicectl: another connection holds that address\n");
            return 1000;
        }
    }
    if (s->connectionCount == (DWORD)NET_SIM_MAX_CONNECTIONS) {
        fprintf(stderr, "devicectl: at most %d connections can be active\n", NET_SIM_MAX_CONNECTIONS);
        return 1000;
    }
    NetSimConnection* c = &s->connections[s->connectionCount++];
    memset(c, 0, sizeof(*c));
    memcpy(c->name, d->name, sizeof(c->name));
    c->handle = s->nextHandle++;
    if (s->nextHandle == 0) s->nextHandle = 1; // a handle is never 0
    c->ifIndex = s->nextIfIndex++;
    if (s->nextIfIndex < 2) s->nextIfIndex = 2; // index 1 is the loopback
    c->ip = d->ip;
    c->rateBytesPerS = d->rate;
    c->dialTickMs = PlatDeviceTickMs();
    return 0;
}

static int NetDial(const std::string& dir, int argc, char** argv) {
    DialChange d;
    memset(&d, 0, sizeof(d));
    bool haveIp = false;
    if (argc < 1 || !ToEntryName(argv[0], d.name)) {
        fprintf(stderr, "usage: devicectl dial DIR NAME --ip A.B.C.D [--rate BYTES_PER_S]\n");
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        uint64_t v = 0;
        if (strcmp(argv[i], "--ip") == 0 && i + 1 < argc) {
            d.ip = inet_addr(argv[++i]);
            if (d.ip == INADDR_NONE || d.ip == 0) {
                fprintf(stderr, "devicectl: not an IPv4 address: %s\n", argv[i]);
                return 2;
            }
            haveIp = true;
        } else if (strcmp(argv[i], "--rate") == 0 && i + 1 < argc && ParseCount(argv[i + 1], &v) && v <= 0xffffffffu) {
            d.rate = (DWORD)v;
            ++i;
        } else {
            fprintf(stderr, "usage: devicectl dial DIR NAME --ip A.B.C.D [--rate BYTES_PER_S]\n");
            return 2;
        }
    }
    if (!haveIp) {
        fprintf(stderr, "usage: devicectl dial DIR NAME --ip A.B.C.D [--rate BYTES_PER_S]\n");
        return 2;
    }
    return Report(NetSimChange(dir.c_str(), ChangeDial, &d), dir.c_str());
}
static DevctlCommand dialCommand("dial", NetDial, "DIR NAME --ip A.B.C.D [--rate BYTES_PER_S]");

static int ChangeHangup(NetSimState* s, void* context) {
    DialChange* d = (DialChange*)context;
    int at = FindConnection(s, d->name);
    if (at < 0) {
        fprintf(stderr, "devicectl: \"%s\" is not connected\n", PlatUtf16ToUtf8(d->name).c_str());
        return 1000;
    }
    memmove(&s->connections[at], &s->connections[at + 1], (s->connectionCount - at - 1) * sizeof(s->connections[0]));
    s->connectionCount--;
    memset(&s->connections[s->connectionCount], 0, sizeof(s->connections[0]));
    return 0;
}

static int NetHangup(const std::string& dir, int argc, char** argv) {
    DialChange d;
    memset(&d, 0, sizeof(d));
    if (argc != 1 || !ToEntryName(argv[0], d.name)) {
        fprintf(stderr, "usage: devicectl hangup DIR NAME\n");
        return 2;
    }
    return Report(NetSimChange(dir.c_str(), ChangeHangup, &d), dir.c_str());
}
static DevctlCommand hangupCommand("hangup", NetHangup, "DIR NAME");

// ---- traffic DIR NAME BYTES --------------------------------------------------------
struct TrafficChange {
    WCHAR name[RAS_MaxEntryName + 1]; // connection
    uint64_t bytes;                   // to add, rx and tx together
};

static int ChangeTraffic(NetSimState* s, void* context) {
    TrafficChange* t = (TrafficChange*)context;
    int at = FindConnection(s, t->name);
    if (at < 0) {
        fprintf(stderr, "devicectl: \"%s\" is not connected\n", PlatUtf16ToUtf8(t->name).c_str());
        return 1000;
    }
    s->connections[at].addedBytes += t->bytes;
    return 0;
}

static int NetTraffic(const std::string& dir, int argc, char** argv) {
    TrafficChange t;
    memset(&t, 0, sizeof(t));
    if (argc != 2 || !ToEntryName(argv[0], t.name) || !ParseCount(argv[1], &t.bytes)) {
        fprintf(stderr, "usage: devicectl traffic DIR NAME BYTES\n");
        return 2;
    }
    return Report(NetSimChange(dir.c_str(), ChangeTraffic, &t), dir.c_str());
}
static DevctlCommand trafficCommand("traffic", NetTraffic, "DIR NAME BYTES");

// ---- fail DIR SERVICE ERROR [--times N] ----------------------------------------------
struct FaultChange {
    int service; // NetService
    DWORD error; // code to answer with
    DWORD times; // calls to answer it
};

static int ChangeFault(NetSimState* s, void* context) {
    FaultChange* f = (FaultChange*)context;
    s->faults[f->service].error = f->error;
    s->faults[f->service].times = f->times;
    return 0;
}

static int NetFail(const std::string& dir, int argc, char** argv) {
    FaultChange f = {-1, 0, 1};
    uint64_t v = 0;
    bool ok = argc == 2 || (argc == 4 && strcmp(argv[2], "--times") == 0);
    if (ok) f.service = NetServiceFromName(argv[0]);
    ok = ok && f.service >= 0 && ParseCount(argv[1], &v) && v > 0 && v <= 0xffffffffu;
    f.error = (DWORD)v;
    if (ok && argc == 4) {
        ok = ParseCount(argv[3], &v) && v <= 0xffffffffu;
        f.times = (DWORD)v;
    }
    if (!ok) {
        fprintf(stderr, "usage: devicectl fail DIR SERVICE ERROR [--times N]\n  SERVICE:");
        for (int i = 0; i < NET_SVC_COUNT; ++i) fprintf(stderr, " %s", NET_SERVICE_NAMES[i]);
        fprintf(stderr, "\n");
        return 2;
    }
    return Report(NetSimChange(dir.c_str(), ChangeFault, &f), dir.c_str());
}
static DevctlCommand failCommand("fail", NetFail, "DIR SERVICE ERROR [--times N]");

// ---- network DIR: what the device's network holds now ------------------------------
static int PrintNetwork(NetSimState* s, void*) {
    printf("phonebook:");
    for (DWORD i = 0; i < s->entryCount; ++i) printf(" \"%s\"", PlatUtf16ToUtf8(s->entries[i]).c_str());
    printf("\n");
    int64_t now = PlatDeviceTickMs();
    for (DWORD i = 0; i < s->connectionCount; ++i) {
        const NetSimConnection* c = &s->connections[i];
        const uint8_t* ip = (const uint8_t*)&c->ip;
        uint64_t rx = 0, tx = 0;
        NetSimCounters(c, now, &rx, &tx);
        printf("connection \"%s\" handle %u interface %u ip %u.%u.%u.%u rate %u rx %llu tx %llu\n",
               PlatUtf16ToUtf8(c->name).c_str(), c->handle, c->ifIndex, ip[0], ip[1], ip[2], ip[3], c->rateBytesPerS,
               (unsigned long long)rx, (unsigned long long)tx);
    }
    for (int i = 0; i < NET_SVC_COUNT; ++i) {
        if (s->faults[i].times > 0)
            printf("fail %s %u --times %u\n", NET_SERVICE_NAMES[i], s->faults[i].error, s->faults[i].times);
    }
    return 0;
}

static int NetShow(const std::string& dir, int argc, char**) {
    if (argc != 0) {
        fprintf(stderr, "usage: devicectl network DIR\n");
        return 2;
    }
    return Report(NetSimChange(dir.c_str(), PrintNetwork, nullptr), dir.c_str());
}
static DevctlCommand networkCommand("network", NetShow, "DIR");

// ---- reboot DIR ----------------------------------------------------------------------
static int NetReboot(const std::string& dir, int argc, char**) {
    if (argc != 0) {
        fprintf(stderr, "usage: devicectl reboot DIR\n");
        return 2;
    }
    return Report(NetSimRebootDevice(dir.c_str()), dir.c_str());
}
static DevctlCommand rebootCommand("reboot", NetReboot, "DIR");
