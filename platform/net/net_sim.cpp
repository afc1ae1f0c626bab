// The simulated device's network: phonebook, active connections on interfaces of
// their own, counters that grow with device time, injected faults. All of it is one
// fixed record in DIR/net/state, mapped by every process of the device and changed
// only under an exclusive lock of that file, so all processes see one state at once.
// Reading takes no lock and no system call: a change counter tells a reader that
// it saw a change half done, and it reads again.
// Sections: the state file, the backend's operations, changes for devicectl.
#include "net_internal.h"

#include "core/core_internal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

static const char SIM_MAGIC[8] = {'K', 'N', 'E', 'T', 'S', 'I', 'M', '3'};
static const DWORD SIM_LOOPBACK_INDEX = 1;   // the device's loopback interface
static const DWORD SIM_FIRST_IF_INDEX = 2;   // dialled connections count from here
static const DWORD SIM_FIRST_HANDLE = 0x100; // RAS handles count from here

// ---- The state file ----------------------------------------------------------
struct SimFile {
    int fd;             // DIR/net/state, -1 when not open
    NetSimState* state; // its mapping
};

// A change (under the exclusive lock) runs between these two.
static void BeginChange(NetSimState* s) {
    __atomic_store_n(&s->changes, (s->changes | 1u), __ATOMIC_RELAXED);
    __atomic_thread_fence(__ATOMIC_RELEASE);
}
static void EndChange(NetSimState* s) { __atomic_store_n(&s->changes, s->changes + 1, __ATOMIC_RELEASE); }

// A new boot id: what tells interfaces of this start of the device from those of
// an earlier one that had the same index.
static void NewBootId(NetSimState* s) {
    if (getrandom(s->bootId, sizeof(s->bootId), 0) != (ssize_t)sizeof(s->bootId)) {
        // No entropy to be had: the time still differs from any earlier start.
        struct timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        uint64_t mix[2] = {(uint64_t)ts.tv_sec ^ ((uint64_t)getpid() << 32), (uint64_t)ts.tv_nsec};
        memcpy(s->bootId, mix, sizeof(s->bootId));
    }
}

// Empties the state in place; the change counter goes on, so that a reader in the
// middle of it notices.
static void ResetState(NetSimState* s) {
    DWORD changes = s->changes;
    BeginChange(s);
    memset((char*)s + offsetof(NetSimState, reserved), 0, sizeof(*s) - offsetof(NetSimState, reserved));
    memcpy(s->magic, SIM_MAGIC, sizeof(SIM_MAGIC));
    s->nextHandle = SIM_FIRST_HANDLE;
    s->nextIfIndex = SIM_FIRST_IF_INDEX;
    NewBootId(s);
    s->changes = changes | 1u;
    EndChange(s);
}

// Opens (creating when missing) the state of the device in `dir`; with `reset` it
// is emptied. 0 or an errno.
static int OpenSimFile(const char* dir, bool reset, SimFile* file) {
    file->fd = -1;
    file->state = nullptr;
    std::string folder = std::string(dir) + "/net";
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return errno;
    std::string path = folder + "/state";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    // The size is fixed once under the lock, so a mapping never sees the file shrink.
    if (flock(fd, LOCK_EX) != 0) {
        int err = errno;
        close(fd);
        return err;
    }
    struct stat st;
    int err = 0;
    if (fstat(fd, &st) != 0) err = errno;
    bool fresh = !err && st.st_size != (off_t)sizeof(NetSimState);
    if (fresh && ftruncate(fd, sizeof(NetSimState)) != 0) err = errno;
    void* map = MAP_FAILED;
    if (!err) {
        map = mmap(nullptr, sizeof(NetSimState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (map == MAP_FAILED) err = errno;
    }
    if (!err) {
        NetSimState* s = (NetSimState*)map;
        if (reset || fresh || memcmp(s->magic, SIM_MAGIC, sizeof(SIM_MAGIC)) != 0) ResetState(s);
    }
    flock(fd, LOCK_UN);
    if (err) {
        close(fd);
        return err;
    }
    file->fd = fd;
    file->state = (NetSimState*)map;
    return 0;
}

static void CloseSimFile(SimFile* file) {
    if (file->state) munmap(file->state, sizeof(NetSimState));
    if (file->fd >= 0) close(file->fd);
    file->fd = -1;
    file->state = nullptr;
}

// This process's view of its own device, opened on first use and kept.
static SimFile deviceFile = {-1, nullptr};

// A forked child shares the parent's open file, and with it the parent's locks:
// it opens its own on first use, so that the two exclude each other again.
static void ForgetDeviceFileInChild() { CloseSimFile(&deviceFile); }

static NetSimState* DeviceState() {
    if (deviceFile.state) return deviceFile.state;
    const char* dir = PlatSimDir();
    if (!dir) return nullptr;
    static bool atforkSet = false;
    if (!atforkSet) atforkSet = pthread_atfork(nullptr, nullptr, ForgetDeviceFileInChild) == 0;
    if (OpenSimFile(dir, false, &deviceFile) != 0) return nullptr;
    return deviceFile.state;
}

int NetSimInitDevice(const char* dir) {
    SimFile file;
    int err = OpenSimFile(dir, true, &file);
    if (err == 0) CloseSimFile(&file);
    return err;
}

int NetSimChange(const char* dir, int (*change)(NetSimState* state, void* context), void* context) {
    SimFile file;
    int err = OpenSimFile(dir, false, &file);
    if (err) return err;
    flock(file.fd, LOCK_EX);
    BeginChange(file.state);
    int result = change(file.state, context);
    EndChange(file.state);
    flock(file.fd, LOCK_UN);
    CloseSimFile(&file);
    return result;
}

static int Reboot(NetSimState* s, void*) {
    memset(s->connections, 0, sizeof(s->connections));
    s->connectionCount = 0;
    s->nextHandle = SIM_FIRST_HANDLE;
    s->nextIfIndex = SIM_FIRST_IF_INDEX;
    NewBootId(s);
    return 0;
}

int NetSimRebootDevice(const char* dir) { return NetSimChange(dir, Reboot, nullptr); }

void NetSimCounters(const NetSimConnection* c, int64_t nowTickMs, uint64_t* rx, uint64_t* tx) {
    int64_t elapsed = nowTickMs - c->dialTickMs;
    if (elapsed < 0) elapsed = 0;
    uint64_t grown = (uint64_t)((unsigned __int128)c->rateBytesPerS * (uint64_t)elapsed / 1000);
    uint64_t total = c->addedBytes + grown;
    *rx = total - total / 2;
    *tx = total / 2;
}

// Runs `read` (which copies what the call needs) on a whole state, and takes one
// call of an armed fault of `service`. Returns the injected error, or what `read`
// returns. Without a fault no lock is taken: `read` runs again when a change ran
// meanwhile. A fault is taken under the exclusive lock, so each armed call is
// answered once across all processes.
template <typename Read> static DWORD WithState(NetService service, Read read) {
    NetSimState* s = DeviceState();
    if (!s) return ERROR_GEN_FAILURE;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        DWORD before = __atomic_load_n(&s->changes, __ATOMIC_ACQUIRE);
        if (before & 1u) {
            sched_yield(); // a change is running
            continue;
        }
        if (__atomic_load_n(&s->faults[service].times, __ATOMIC_RELAXED) > 0) break;
        DWORD err = read(s);
        __atomic_thread_fence(__ATOMIC_ACQUIRE);
        if (__atomic_load_n(&s->changes, __ATOMIC_RELAXED) == before) return err;
    }
    // A fault to take, or changes that never settle: under the lock.
    flock(deviceFile.fd, LOCK_EX);
    // Holding the lock, nobody changes anything: an odd count is a change whose
    // process died half way, and what it left is all there is.
    if (s->changes & 1u) __atomic_store_n(&s->changes, s->changes + 1, __ATOMIC_RELEASE);
    DWORD injected = 0;
    NetSimFault* f = &s->faults[service];
    if (f->times > 0) {
        BeginChange(s);
        injected = f->error;
        f->times--;
        EndChange(s);
    }
    DWORD err = read(s);
    flock(deviceFile.fd, LOCK_UN);
    return injected ? injected : err;
}

static void CopyUnits(WCHAR* to, const WCHAR* from, int units) {
    int i = 0;
    for (; i < units - 1 && from[i]; ++i) to[i] = from[i];
    to[i] = 0;
}

static void IpToText(DWORD ip, WCHAR* out, int units) {
    const uint8_t* b = (const uint8_t*)&ip;
    char text[16];
    snprintf(text, sizeof(text), "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    int i = 0;
    for (; i < units - 1 && text[i]; ++i) out[i] = (WCHAR)text[i];
    out[i] = 0;
}

static const NetSimConnection* FindByHandle(const NetSimState* s, HRASCONN handle) {
    for (DWORD i = 0; i < s->connectionCount; ++i) {
        if (s->connections[i].handle == handle) return &s->connections[i];
    }
    return nullptr;
}

// ---- The backend's operations --------------------------------------------------
static DWORD SimConnections(NetConnectionList* out) {
    return WithState(NET_SVC_ENUM_CONNECTIONS, [out](NetSimState* s) -> DWORD {
        out->count = 0;
        for (DWORD i = 0; i < s->connectionCount && out->count < NET_MAX_CONNECTIONS; ++i) {
            NetConnection* c = &out->items[out->count++];
            c->handle = s->connections[i].handle;
            CopyUnits(c->name, s->connections[i].name, RAS_MaxEntryName + 1);
        }
        return 0;
    });
}

static DWORD SimProjection(HRASCONN handle, NetProjection* out) {
    return WithState(NET_SVC_PROJECTION, [handle, out](NetSimState* s) -> DWORD {
        const NetSimConnection* c = FindByHandle(s, handle);
        if (!c) return ERROR_INVALID_HANDLE;
        IpToText(c->ip, out->ip, RAS_MaxIpAddress + 1);
        out->serverIp[0] = 0;
        return 0;
    });
}

static DWORD SimEntries(NetEntryList* out) {
    return WithState(NET_SVC_ENUM_ENTRIES, [out](NetSimState* s) -> DWORD {
        out->count = 0;
        for (DWORD i = 0; i < s->entryCount && out->count < NET_MAX_ENTRIES; ++i) {
            CopyUnits(out->names[out->count++], s->entries[i], RAS_MaxEntryName + 1);
        }
        return 0;
    });
}

static const uint8_t LOOPBACK_ADDR[4] = {127, 0, 0, 1};
static const uint8_t LOOPBACK_MASK[4] = {255, 0, 0, 0};

static DWORD SimAddresses(NetAddressList* out) {
    return WithState(NET_SVC_ADDR_TABLE, [out](NetSimState* s) -> DWORD {
        // The loopback interface comes first, as on the device; every connection
        // then has one host address on its own interface.
        MIB_IPADDRROW* r = &out->rows[0];
        memset(r, 0, sizeof(*r));
        memcpy(&r->dwAddr, LOOPBACK_ADDR, 4);
        memcpy(&r->dwMask, LOOPBACK_MASK, 4);
        r->dwIndex = SIM_LOOPBACK_INDEX;
        r->dwBCastAddr = 1;
        r->dwReasmSize = 65535;
        r->wType = MIB_IPADDR_PRIMARY;
        out->count = 1;
        for (DWORD i = 0; i < s->connectionCount && out->count < NET_MAX_ADDRESSES; ++i) {
            r = &out->rows[out->count++];
            memset(r, 0, sizeof(*r));
            r->dwAddr = s->connections[i].ip;
            r->dwIndex = s->connections[i].ifIndex;
            r->dwMask = 0xffffffffu;
            r->dwBCastAddr = 1;
            r->dwReasmSize = 65535;
            r->wType = MIB_IPADDR_PRIMARY;
        }
        return 0;
    });
}

static void SetDescription(MIB_IFROW* row, const char* text) {
    size_t n = strlen(text);
    if (n > MAXLEN_IFDESCR) n = MAXLEN_IFDESCR;
    memcpy(row->bDescr, text, n);
    row->dwDescrLen = (DWORD)n;
}

static DWORD SimInterfaceRow(MIB_IFROW* row) {
    return WithState(NET_SVC_IF_ENTRY, [row](NetSimState* s) -> DWORD {
        if (row->dwIndex == SIM_LOOPBACK_INDEX) {
            CopyUnits(row->wszName, u"Loopback", MAX_INTERFACE_NAME_LEN);
            row->dwType = MIB_IF_TYPE_LOOPBACK;
            row->dwMtu = 1500;
            row->dwAdminStatus = MIB_IF_ADMIN_STATUS_UP;
            row->dwOperStatus = MIB_IF_OPER_STATUS_OPERATIONAL;
            SetDescription(row, "Loopback");
            return 0;
        }
        for (DWORD i = 0; i < s->connectionCount; ++i) {
            const NetSimConnection* c = &s->connections[i];
            if (c->ifIndex != row->dwIndex) continue;
            uint64_t rx, tx;
            NetSimCounters(c, PlatDeviceTickMs(), &rx, &tx);
            CopyUnits(row->wszName, c->name, MAX_INTERFACE_NAME_LEN);
            row->dwType = MIB_IF_TYPE_PPP;
            row->dwMtu = 1500;
            row->dwSpeed = 115200;
            row->dwAdminStatus = MIB_IF_ADMIN_STATUS_UP;
            row->dwOperStatus = MIB_IF_OPER_STATUS_OPERATIONAL;
            row->dwInOctets = (DWORD)rx; // 32-bit counters wrap
            row->dwOutOctets = (DWORD)tx;
            SetDescription(row, "PPP interface");
            return 0;
        }
        return ERROR_NOT_FOUND;
    });
}

static DWORD SimInterfaceRow2(MIB_IF_ROW2* row) {
    return WithState(NET_SVC_IF_ENTRY, [row](NetSimState* s) -> DWORD {
        if (row->InterfaceIndex == SIM_LOOPBACK_INDEX) {
            CopyUnits(row->Alias, u"Loopback", IF_MAX_STRING_SIZE + 1);
            CopyUnits(row->Description, u"Loopback", IF_MAX_STRING_SIZE + 1);
            row->Type = MIB_IF_TYPE_LOOPBACK;
        } else {
            const NetSimConnection* c = nullptr;
            for (DWORD i = 0; i < s->connectionCount && !c; ++i) {
                if (s->connections[i].ifIndex == row->InterfaceIndex) c = &s->connections[i];
            }
            if (!c) return ERROR_NOT_FOUND;
            NetSimCounters(c, PlatDeviceTickMs(), &row->InOctets, &row->OutOctets);
            CopyUnits(row->Alias, c->name, IF_MAX_STRING_SIZE + 1);
            CopyUnits(row->Description, u"PPP interface", IF_MAX_STRING_SIZE + 1);
            row->Type = MIB_IF_TYPE_PPP;
            row->TransmitLinkSpeed = row->ReceiveLinkSpeed = 115200;
        }
        NetInterfaceGuid(s->bootId, row->InterfaceIndex, &row->InterfaceGuid);
        row->Mtu = 1500;
        row->OperStatus = IF_OPER_STATUS_UP;
        row->AdminStatus = MIB_IF_ADMIN_STATUS_UP;
        return 0;
    });
}

const NetBackend NET_SIM_BACKEND = {
    "sim", SimConnections, SimProjection, SimEntries, SimAddresses, SimInterfaceRow, SimInterfaceRow2,
};
