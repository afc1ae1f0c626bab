// The connection probe: remote-access lookups (active connection of a name, its PPP IP
// projection, the phonebook) and the IP helper lookups (interface of an address, its
// octet counters). Buffers are the routines' own and released before they return.
#include "shared/probe.h"

#include <cstring>

// A zero-filled buffer of at least `bytes` (never below `least`), or nullptr;
// *allocated tells its size.
static void* AllocateZeroed(DWORD bytes, DWORD least, DWORD* allocated) {
    *allocated = bytes < least ? least : bytes;
    return LocalAlloc(LPTR, *allocated);
}

// The remote-access listings (active connections, phonebook entries) go alike: room
// for one element with its size field set, then once more with the byte size the
// service asked for. On success *list is the buffer (the caller frees it) and *count
// the number of elements that both the service reported and the buffer holds.
typedef DWORD (*RasListCall)(void* buffer, DWORD* bytes, DWORD* count);

static DWORD ListRasElements(RasListCall call, DWORD elementSize, void** list, DWORD* count) {
    *list = nullptr;
    *count = 0;
    DWORD bytes = elementSize;
    DWORD allocated;
    void* buffer = AllocateZeroed(bytes, elementSize, &allocated);
    if (buffer == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    *(DWORD*)buffer = elementSize; // each element opens with its size field
    DWORD found = 0;
    DWORD err = call(buffer, &bytes, &found);
    if (err == ERROR_BUFFER_TOO_SMALL) {
        LocalFree(buffer);
        buffer = AllocateZeroed(bytes, elementSize, &allocated);
        if (buffer == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
        bytes = allocated;
        *(DWORD*)buffer = elementSize;
        found = 0;
        err = call(buffer, &bytes, &found);
    }
    if (err != 0) {
        LocalFree(buffer);
        return err;
    }
    DWORD room = allocated / elementSize;
    *list = buffer;
    *count = found < room ? found : room;
    return 0;
}

static DWORD ListConnections(void* buffer, DWORD* bytes, DWORD* count) {
    return RasEnumConnections((RASCONN*)buffer, bytes, count);
}

static DWORD ListPhonebook(void* buffer, DWORD* bytes, DWORD* count) {
    return RasEnumEntries(NULL, NULL, (RASENTRYNAME*)buffer, bytes, count);
}

DWORD GetConnectionIpAddress(const WCHAR* entryName, WCHAR* ipAddress) {
    void* list;
    DWORD count;
    DWORD err = ListRasElements(ListConnections, sizeof(RASCONN), &list, &count);
    if (err != 0) return err;
    RASCONN* connections = (RASCONN*)list;

    const RASCONN* match = nullptr;
    const int nameUnits = (int)(sizeof(connections[0].szEntryName) / sizeof(WCHAR));
    for (DWORD i = 0; i < count && match == nullptr; i++) {
        if (FieldTextEquals(connections[i].szEntryName, nameUnits, entryName, CONNECTION_NAME_UNITS))
            match = &connections[i];
    }
    if (match == nullptr) {
        LocalFree(connections);
        return 0;
    }

    for (int attempt = 0; attempt < PROBE_PROJECTION_ATTEMPTS; attempt++) {
        DWORD bytes = sizeof(RASPPPIP);
        DWORD allocated;
        RASPPPIP* projection = (RASPPPIP*)AllocateZeroed(bytes, sizeof(RASPPPIP), &allocated);
        if (projection == nullptr) {
            err = ERROR_NOT_ENOUGH_MEMORY;
        } else {
            projection->dwSize = sizeof(RASPPPIP);
            err = RasGetProjectionInfo(match->hrasconn, RASP_PppIp, projection, &bytes);
            if (err == ERROR_BUFFER_TOO_SMALL) {
                LocalFree(projection);
                projection = (RASPPPIP*)AllocateZeroed(bytes, sizeof(RASPPPIP), &allocated);
                if (projection == nullptr) {
                    err = ERROR_NOT_ENOUGH_MEMORY;
                } else {
                    bytes = allocated;
                    projection->dwSize = sizeof(RASPPPIP);
                    err = RasGetProjectionInfo(match->hrasconn, RASP_PppIp, projection, &bytes);
                }
            }
            if (projection != nullptr && err == 0) {
                const int ipUnits = (int)(sizeof(projection->szIpAddress) / sizeof(WCHAR));
                CopyFieldText(ipAddress, CONNECTION_IP_UNITS, projection->szIpAddress, ipUnits);
                LocalFree(projection);
                break;
            }
            if (projection != nullptr) LocalFree(projection);
        }
        sharedSleep(FILE_RETRY_DELAY_MS);
    }
    LocalFree(connections);
    return err;
}

// The interface index of the first row of the address table that holds the
// address: 0 with *found set or clear, or the table query's error.
static DWORD FindInterfaceOf(const WCHAR* ipAddress, DWORD* index, BOOL* found) {
    *found = FALSE;
    const ULONG least = sizeof(DWORD) + sizeof(MIB_IPADDRROW);
    ULONG bytes = least;
    DWORD allocated;
    MIB_IPADDRTABLE* table = (MIB_IPADDRTABLE*)AllocateZeroed(bytes, least, &allocated);
    if (table == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    DWORD err = GetIpAddrTable(table, &bytes, FALSE);
    if (err == ERROR_INSUFFICIENT_BUFFER) {
        LocalFree(table);
        table = (MIB_IPADDRTABLE*)AllocateZeroed(bytes, least, &allocated);
        if (table == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
        bytes = allocated;
        err = GetIpAddrTable(table, &bytes, FALSE);
    }
    if (err != 0) {
        LocalFree(table);
        return err;
    }

    // The text may come from a file; only its first CONNECTION_IP_UNITS units count.
    WCHAR text[CONNECTION_IP_UNITS + 1];
    CopyFieldText(text, CONNECTION_IP_UNITS + 1, ipAddress, CONNECTION_IP_UNITS);
    char ansi[32];
    ansi[0] = 0;
    WideCharToMultiByte(CP_ACP, 0, text, -1, ansi, (int)sizeof(ansi), NULL, NULL);
    ansi[sizeof(ansi) - 1] = 0;
    DWORD address = inet_addr(ansi);

    // Rows the service reported and the buffer really holds.
    DWORD room = (DWORD)((allocated - offsetof(MIB_IPADDRTABLE, table)) / sizeof(MIB_IPADDRROW));
    DWORD rows = table->dwNumEntries < room ? table->dwNumEntries : room;
    for (DWORD i = 0; i < rows; i++) {
        if (table->table[i].dwAddr != address) continue;
        *index = table->table[i].dwIndex;
        *found = TRUE;
        break;
    }
    LocalFree(table);
    return 0;
}

DWORD GetInterfaceOctets(const WCHAR* ipAddress, DWORD* receivedOctets, DWORD* sentOctets) {
    DWORD index = 0;
    BOOL found;
    DWORD err = FindInterfaceOf(ipAddress, &index, &found);
    if (err != 0 || !found) return err;
    MIB_IFROW row;
    memset(&row, 0, sizeof(row));
    row.dwIndex = index;
    err = GetIfEntry(&row);
    if (err == 0) {
        *receivedOctets = row.dwInOctets;
        *sentOctets = row.dwOutOctets;
    }
    return err;
}

DWORD GetInterfaceCounters(const WCHAR* ipAddress, InterfaceCounters* counters) {
    DWORD index = 0;
    BOOL found;
    counters->found = FALSE;
    DWORD err = FindInterfaceOf(ipAddress, &index, &found);
    if (err != 0 || !found) return err;
    MIB_IF_ROW2 row;
    memset(&row, 0, sizeof(row));
    row.InterfaceIndex = index;
    err = GetIfEntry2(&row);
    if (err == 0) {
        counters->receivedOctets = row.InOctets;
        counters->sentOctets = row.OutOctets;
        counters->identity = row.InterfaceGuid;
        counters->found = TRUE;
    }
    return err;
}

BOOL EnumPhonebookEntries(WCHAR (*names)[PHONEBOOK_NAME_UNITS], int capacity) {
    void* list;
    DWORD count;
    if (ListRasElements(ListPhonebook, sizeof(RASENTRYNAME), &list, &count) != 0) return FALSE;
    const RASENTRYNAME* entries = (const RASENTRYNAME*)list;
    const int nameUnits = (int)(sizeof(entries[0].szEntryName) / sizeof(WCHAR));
    // Never more names than the caller's array holds.
    for (DWORD i = 0; i < count && (int)i < capacity; i++)
        CopyFieldText(names[i], PHONEBOOK_NAME_UNITS, entries[i].szEntryName, nameUnits);
    LocalFree(list);
    return TRUE;
}
