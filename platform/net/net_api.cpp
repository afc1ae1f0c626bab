// The public remote-access and IP helper calls, and inet_addr. Each call asks the
// backend picked for this device what there is, then does the callers' buffer
// protocol (size fields, sizes needed, counts) here, once for both backends.
#include "net_internal.h"

#include "core/core_internal.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

// Each public call first checks its arguments, then has the chosen backend fill a list or row on
// the stack, and last copies the result into the caller's memory. The caller's buffer is therefore
// written only after the backend has answered and the size fits. A backend's "too small" code does
// not end a list call at once, because its filled count still gives the size to report. The chosen
// backend is the one piece of state the calls share. The names below stand in the order of
// NetService, since their index is the service number.
const char* const NET_SERVICE_NAMES[NET_SVC_COUNT] = {
    "RasEnumConnections", "RasGetProjectionInfo", "RasEnumEntries", "GetIpAddrTable", "GetIfEntry",
};

// The index returned is the NetService value itself, so a new service needs its name at the same
// position in both lists.
int NetServiceFromName(const char* name) {
    for (int i = 0; i < NET_SVC_COUNT; ++i) {
        if (strcasecmp(name, NET_SERVICE_NAMES[i]) == 0) return i;
    }
    return -1;
}

// ---- Backend choice ------------------------------------------------------------
static const NetBackend* chosenBackend = nullptr;

// The choice is kept after the first call, so a NetworkManager that starts later goes unnoticed
// until NetUseBackend(nullptr) clears it. A simulated device is tested first, which keeps the
// system bus unopened for it.
const NetBackend* NetCurrentBackend() {
    // The real machine: NetworkManager's profiles when it runs, else the interfaces.
    if (!chosenBackend)
        chosenBackend = PlatSimDir() ? &NET_SIM_BACKEND : NetNmPresent() ? &NET_NM_BACKEND : &NET_LINUX_BACKEND;
    return chosenBackend;
}

void NetUseBackend(const NetBackend* backend) { chosenBackend = backend; }

// units counts the terminator: with units 4, "abcdef" becomes "abc". A longer name is cut
// silently, and the result is terminated either way.
static void CopyName(WCHAR* to, const WCHAR* from, int units) {
    int i = 0;
    for (; i < units - 1 && from[i]; ++i) to[i] = from[i];
    to[i] = 0;
}

// ---- Remote access -------------------------------------------------------------
DWORD RasEnumConnections(LPRASCONN lprasconn, LPDWORD lpcb, LPDWORD lpcConnections) {
    if (!lpcb || !lpcConnections) return ERROR_INVALID_PARAMETER;
    // Only the first element's dwSize is read; the fill loop sets it in every element it returns.
    if (lprasconn && lprasconn->dwSize != sizeof(RASCONN)) return ERROR_INVALID_SIZE;
    NetConnectionList list;
    list.count = 0;
    DWORD err = NetCurrentBackend()->connections(&list);
    if (err != 0 && err != ERROR_BUFFER_TOO_SMALL) return err;
    DWORD need = (DWORD)list.count * sizeof(RASCONN);
    // With no connections a null buffer succeeds, as the loop below never touches it. With two
    // connections and a null buffer, the caller gets the size of two elements and a count of 2 to
    // allocate from.
    if (err == ERROR_BUFFER_TOO_SMALL || (list.count > 0 && (!lprasconn || *lpcb < need))) {
        // Even an empty list needs room for the one element whose size tells the version.
        *lpcb = std::max<DWORD>(need, sizeof(RASCONN));
        *lpcConnections = (DWORD)list.count;
        return ERROR_BUFFER_TOO_SMALL;
    }
    for (int i = 0; i < list.count; ++i) {
        RASCONN* c = &lprasconn[i];
        memset(c, 0, sizeof(*c));
        c->dwSize = sizeof(RASCONN);
        c->hrasconn = list.items[i].handle;
        CopyName(c->szEntryName, list.items[i].name, RAS_MaxEntryName + 1);
    }
    *lpcb = need;
    *lpcConnections = (DWORD)list.count;
    return 0;
}

DWORD RasGetProjectionInfo(HRASCONN hrasconn, RASPROJECTION projection, LPVOID lpprojection, LPDWORD lpcb) {
    if (!lpcb) return ERROR_INVALID_PARAMETER;
    if (hrasconn == 0) return ERROR_INVALID_HANDLE;
    if (projection != RASP_PppIp) return ERROR_PROTOCOL_NOT_CONFIGURED;
    NetProjection answer;
    memset(&answer, 0, sizeof(answer));
    DWORD err = NetCurrentBackend()->projection(hrasconn, &answer);
    if (err != 0 && err != ERROR_BUFFER_TOO_SMALL) return err;
    if (err == ERROR_BUFFER_TOO_SMALL || !lpprojection || *lpcb < sizeof(RASPPPIP)) {
        *lpcb = sizeof(RASPPPIP);
        return ERROR_BUFFER_TOO_SMALL;
    }
    RASPPPIP* ip = (RASPPPIP*)lpprojection;
    // dwSize is read only now, after the size test has shown that the buffer holds a whole
    // RASPPPIP.
    if (ip->dwSize != sizeof(RASPPPIP)) return ERROR_INVALID_SIZE;
    ip->dwError = 0;
    CopyName(ip->szIpAddress, answer.ip, RAS_MaxIpAddress + 1);
    CopyName(ip->szServerIpAddress, answer.serverIp, RAS_MaxIpAddress + 1);
    ip->dwOptions = 0;
    ip->dwServerOptions = 0;
    *lpcb = sizeof(RASPPPIP);
    return 0;
}

DWORD RasEnumEntries(LPCWSTR reserved, LPCWSTR phonebook, LPRASENTRYNAME lprasentryname, LPDWORD lpcb,
                     LPDWORD lpcEntries) {
    if (reserved) return ERROR_INVALID_PARAMETER;
    // Only the default phonebook exists; a named one is not there.
    if (phonebook && phonebook[0]) return ERROR_CANNOT_OPEN_PHONEBOOK;
    if (!lpcb || !lpcEntries) return ERROR_INVALID_PARAMETER;
    if (lprasentryname && lprasentryname->dwSize != sizeof(RASENTRYNAME)) return ERROR_INVALID_SIZE;
    NetEntryList list;
    list.count = 0;
    DWORD err = NetCurrentBackend()->entries(&list);
    if (err != 0 && err != ERROR_BUFFER_TOO_SMALL) return err;
    DWORD need = (DWORD)list.count * sizeof(RASENTRYNAME);
    if (err == ERROR_BUFFER_TOO_SMALL || (list.count > 0 && (!lprasentryname || *lpcb < need))) {
        *lpcb = std::max<DWORD>(need, sizeof(RASENTRYNAME));
        *lpcEntries = (DWORD)list.count;
        return ERROR_BUFFER_TOO_SMALL;
    }
    for (int i = 0; i < list.count; ++i) {
        RASENTRYNAME* e = &lprasentryname[i];
        memset(e, 0, sizeof(*e));
        e->dwSize = sizeof(RASENTRYNAME);
        CopyName(e->szEntryName, list.names[i], RAS_MaxEntryName + 1);
    }
    *lpcb = need;
    *lpcEntries = (DWORD)list.count;
    return 0;
}

// ---- IP helper -----------------------------------------------------------------
DWORD GetIpAddrTable(PMIB_IPADDRTABLE pIpAddrTable, PULONG pdwSize, BOOL bOrder) {
    if (!pdwSize) return ERROR_INVALID_PARAMETER;
    NetAddressList list;
    list.count = 0;
    DWORD err = NetCurrentBackend()->addresses(&list);
    if (err != 0 && err != ERROR_INSUFFICIENT_BUFFER) return err;
    // Counting from the offset of table leaves out the element declared in the struct, so an empty
    // table needs only its header. The header is still written then, which is why a null buffer is
    // refused here even with no rows.
    ULONG need = (ULONG)(offsetof(MIB_IPADDRTABLE, table) + list.count * sizeof(MIB_IPADDRROW));
    if (err == ERROR_INSUFFICIENT_BUFFER || !pIpAddrTable || *pdwSize < need) {
        *pdwSize = need;
        return ERROR_INSUFFICIENT_BUFFER;
    }
    if (bOrder) {
        // By address as a number, the way the service sorts it.
        std::sort(list.rows, list.rows + list.count, [](const MIB_IPADDRROW& a, const MIB_IPADDRROW& b) {
            return __builtin_bswap32(a.dwAddr) < __builtin_bswap32(b.dwAddr);
        });
    }
    pIpAddrTable->dwNumEntries = (DWORD)list.count;
    memcpy(pIpAddrTable->table, list.rows, list.count * sizeof(MIB_IPADDRROW));
    *pdwSize = need;
    return 0;
}

DWORD GetIfEntry(PMIB_IFROW pIfRow) {
    if (!pIfRow) return ERROR_INVALID_PARAMETER;
    // The backend works on a local row holding just the index, so a failure leaves the caller's
    // row unchanged.
    MIB_IFROW row;
    memset(&row, 0, sizeof(row));
    row.dwIndex = pIfRow->dwIndex;
    DWORD err = NetCurrentBackend()->interfaceRow(&row);
    if (err != 0) return err;
    *pIfRow = row;
    return 0;
}

DWORD GetIfEntry2(PMIB_IF_ROW2 Row) {
    if (!Row) return ERROR_INVALID_PARAMETER;
    MIB_IF_ROW2 row;
    memset(&row, 0, sizeof(row));
    row.InterfaceIndex = Row->InterfaceIndex;
    // The row is looked up by InterfaceIndex alone; 0 means none was given and is answered without
    // asking the backend.
    if (row.InterfaceIndex == 0) return ERROR_NOT_FOUND;
    DWORD err = NetCurrentBackend()->interfaceRow2(&row);
    if (err != 0) return err;
    *Row = row;
    return 0;
}

// units must be at least 1, as the terminator is written even when no character fits.
void NetUtf8ToUnits(const char* text, WCHAR* out, int units) {
    const unsigned char* p = (const unsigned char*)text;
    int n = 0;
    while (*p) {
        uint32_t c = *p++;
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (c >= 0x80 && c < 0xC0)
            c = 0xFFFD;
        else if (more) {
            // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or
            // three following bytes. C3 A9 gives 3, then 3 * 64 + 0x29 = U+00E9.
            c &= 0x3F >> more;
            for (int i = 0; i < more; ++i) {
                // The unexpected byte is not consumed, so decoding resumes with it. The
                // terminating zero fails this test too, which keeps a cut-off sequence from
                // reading past the end.
                if ((*p & 0xC0) != 0x80) {
                    c = 0xFFFD;
                    break;
                }
                c = (c << 6) | (*p++ & 0x3F);
            }
            if (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) c = 0xFFFD;
        }
        int need = c > 0xFFFF ? 2 : 1;
        if (n + need > units - 1) break; // never half a pair
        if (need == 2) {
            // U+1F600 leaves 0xF600, which splits into 0xD83D and 0xDE00.
            c -= 0x10000;
            out[n++] = (WCHAR)(0xD800 + (c >> 10));
            out[n++] = (WCHAR)(0xDC00 + (c & 0x3FF));
        } else {
            out[n++] = (WCHAR)c;
        }
    }
    out[n] = 0;
}

void NetInterfaceGuid(const uint8_t bootId[16], DWORD index, GUID* out) {
    uint8_t bytes[16];
    memcpy(bytes, bootId, 12);
    // Index 0x0102 is stored as 02 01 00 00. The same index after a restart with a new boot id
    // gives a different GUID.
    for (int i = 0; i < 4; ++i) bytes[12 + i] = (uint8_t)(index >> (8 * i));
    memcpy(out, bytes, sizeof(bytes));
}

// ---- Sockets -------------------------------------------------------------------
ULONG inet_addr(const char* cp) {
    if (!cp) return INADDR_NONE;
    uint32_t parts[4];
    int n = 0;
    const char* p = cp;
    while (n < 4) {
        if (*p < '0' || *p > '9') return INADDR_NONE;
        uint32_t v = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            v = v * 10 + (uint32_t)(*p - '0');
            // Testing after every digit keeps v at 2559 or less, so it cannot overflow on a long
            // run of digits.
            if (++digits > 3 || v > 255) return INADDR_NONE;
            ++p;
        }
        parts[n++] = v;
        if (n < 4) {
            if (*p != '.') return INADDR_NONE;
            ++p;
        }
    }
    // Anything after the fourth part, even a space, makes the whole text invalid.
    if (*p != 0) return INADDR_NONE;
    // Network order: the first part is the first byte in memory.
    uint8_t bytes[4] = {(uint8_t)parts[0], (uint8_t)parts[1], (uint8_t)parts[2], (uint8_t)parts[3]};
    ULONG addr;
    memcpy(&addr, bytes, 4);
    return addr;
}
