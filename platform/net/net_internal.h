// Inside the network services only (and their tests and benchmarks): the table
// of operations each backend fills, the neutral lists they answer with, and the
// seams of the two backends. The front (net_api.cpp) does the callers' buffer
// protocol once; a backend only says what there is.
#pragma once

#include "plat_net.h"

#include <cstdint>

// ---- What a backend answers with ---------------------------------------------
const int NET_MAX_ENTRIES = 256;    // phonebook entries reported at most
const int NET_MAX_CONNECTIONS = 64; // active connections reported at most
const int NET_MAX_ADDRESSES = 256;  // address-table rows reported at most

struct NetConnection {
    HRASCONN handle;                  // never 0
    WCHAR name[RAS_MaxEntryName + 1]; // entry name
};
struct NetConnectionList {
    int count;                                // elements used
    NetConnection items[NET_MAX_CONNECTIONS]; // in the service's order
};
struct NetEntryList {
    int count;                                          // elements used
    WCHAR names[NET_MAX_ENTRIES][RAS_MaxEntryName + 1]; // in phonebook order
};
struct NetProjection {
    WCHAR ip[RAS_MaxIpAddress + 1];       // our address, dotted
    WCHAR serverIp[RAS_MaxIpAddress + 1]; // the peer's, dotted or empty
};
struct NetAddressList {
    int count;                             // rows used
    MIB_IPADDRROW rows[NET_MAX_ADDRESSES]; // in the service's order
};

// The services a fault can be injected into, in the order devicectl names them.
enum NetService {
    NET_SVC_ENUM_CONNECTIONS, // RasEnumConnections
    NET_SVC_PROJECTION,       // RasGetProjectionInfo
    NET_SVC_ENUM_ENTRIES,     // RasEnumEntries
    NET_SVC_ADDR_TABLE,       // GetIpAddrTable
    NET_SVC_IF_ENTRY,         // GetIfEntry
    NET_SVC_COUNT
};
extern const char* const NET_SERVICE_NAMES[NET_SVC_COUNT];
// The service of a name as devicectl takes it (case ignored), or -1.
int NetServiceFromName(const char* name);

// ---- The table of operations -----------------------------------------------
// Each operation returns 0 with the answer filled, or an error code. An answer of
// ERROR_BUFFER_TOO_SMALL / ERROR_INSUFFICIENT_BUFFER comes with the answer
// filled too, so that the front can report the size that would have been needed.
struct NetBackend {
    const char* name; // "sim" or "linux"
    DWORD (*connections)(NetConnectionList* out);
    DWORD (*projection)(HRASCONN handle, NetProjection* out);
    DWORD (*entries)(NetEntryList* out);
    DWORD (*addresses)(NetAddressList* out);
    DWORD (*interfaceRow)(MIB_IFROW* row);    // row->dwIndex set; fills the rest
    DWORD (*interfaceRow2)(MIB_IF_ROW2* row); // row->InterfaceIndex set; fills the rest
};
extern const NetBackend NET_SIM_BACKEND;
extern const NetBackend NET_LINUX_BACKEND;
extern const NetBackend NET_NM_BACKEND;

// UTF-8 text (an interface's or a profile's name) into at most units - 1 UTF-16
// units and a terminator; a bad byte is U+FFFD, and a character that needs a pair
// where only one unit is left is left out with the rest.
void NetUtf8ToUnits(const char* text, WCHAR* out, int units);

// An interface's identity: the 12 first bytes of the boot's (or the simulated
// device's) identifier, then the interface index, little-endian.
void NetInterfaceGuid(const uint8_t bootId[16], DWORD index, GUID* out);

// ---- NetworkManager on the system bus (net_nm.cpp) -------------------------------
// Whether NetworkManager's name has an owner on the system bus and that
// NetworkManager runs in this network namespace (the bus is opened here, and kept
// open for the backend when so). Through NET_NM_BACKEND an interface row's counters
// and identity are those of the profile's activation that holds the interface.
bool NetNmPresent();
// Tests only: close the bus and forget everything kept, in memory and in the
// runtime folder.
void NetNmForget();
// Method calls sent on the bus so far (benchmarks, tests).
uint64_t NetNmBusCalls();
// One call waits at most NET_NM_CALL_MS; all calls of one lookup together at most
// NET_NM_BUDGET_MS, the probe's own retry budget (five waits of 200 ms).
const int NET_NM_CALL_MS = 500;
const int NET_NM_BUDGET_MS = 1000;

// The backend this process uses: picked on first use from the device.
const NetBackend* NetCurrentBackend();
// Tests and benchmarks only: use another backend from now on (nullptr: pick again).
void NetUseBackend(const NetBackend* backend);

// ---- The simulated device's network state ---------------------------------------
// Kept in DIR/net/state, a fixed record shared by every process of the device
// through a mapping. Every change happens under an exclusive lock of the file and
// makes `changes` odd while it runs; readers take no lock: they read again when
// `changes` was odd or moved meanwhile.
const int NET_SIM_MAX_ENTRIES = 256;
const int NET_SIM_MAX_CONNECTIONS = 32;

struct NetSimConnection {
    WCHAR name[RAS_MaxEntryName + 1]; // entry it was dialled from
    WORD reserved;                    // padding, 0
    HRASCONN handle;                  // RAS handle, unique per dial
    DWORD ifIndex;                    // its own interface, unique per dial
    DWORD ip;                         // its address, network order
    DWORD rateBytesPerS;              // growth of rx+tx per second of device time
    int64_t dialTickMs;               // device tick when it came up (rate origin)
    uint64_t addedBytes;              // octets added by `traffic`, both ways together
    uint64_t reserved2;               // 0
};
struct NetSimFault {
    DWORD error; // code to answer with
    DWORD times; // calls left to answer it
};
struct NetSimState {
    char magic[8];                                            // "KNETSIM3"
    DWORD changes;                                            // odd while a change runs
    DWORD reserved;                                           // 0
    DWORD nextHandle;                                         // next RAS handle to give
    DWORD nextIfIndex;                                        // next interface index to give
    DWORD entryCount;                                         // phonebook entries used
    DWORD connectionCount;                                    // active connections used
    uint8_t bootId[16];                                       // new at every start of the device
    NetSimFault faults[NET_SVC_COUNT];                        // injected faults per service
    WCHAR entries[NET_SIM_MAX_ENTRIES][RAS_MaxEntryName + 1]; // phonebook in order
    NetSimConnection connections[NET_SIM_MAX_CONNECTIONS];    // in dial order
};

// Creates (or empties) the network state of the device in `dir`. 0 or an errno.
int NetSimInitDevice(const char* dir);
// Runs `change` on the device's state under the exclusive lock, as one change
// that readers see whole or not at all, and keeps what it did. `change` returns 0 to keep, anything else to report (the state is kept
// as `change` left it either way; it should check before it changes).
int NetSimChange(const char* dir, int (*change)(NetSimState* state, void* context), void* context);
// Starts the device again: a new boot id, no active connection, interface
// indexes and handles counted from the start again. 0 or an errno.
int NetSimRebootDevice(const char* dir);
// Received and sent octets of a simulated connection at device tick `nowTickMs`:
// all its traffic so far (added and grown at its rate), half of it (rounded down)
// sent, the rest received.
void NetSimCounters(const NetSimConnection* connection, int64_t nowTickMs, uint64_t* rx, uint64_t* tx);

// ---- The real machine's kernel seam ------------------------------------------
// The Linux backend reaches the kernel only through these calls. Tests replace one
// by name to inject failures; a null replacement restores the real call.
// Names: "socket", "sendto", "recvmsg", "close", "clock_gettime".
// Returns false for an unknown name.
bool NetLinuxSetSyscall(const char* name, void* replacement);
// Every call through the seam adds one here (benchmarks count kernel calls with it).
extern uint64_t netLinuxSyscallCount;
// Forget the kernel's answers kept for the next few milliseconds, and the socket.
void NetLinuxFlushCache();
// How long (real ms) an answer of the kernel is reused.
const int NET_LINUX_CACHE_MS = 20;
