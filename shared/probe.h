// The connection probe: the active dial-up connection of a phonebook entry and its
// address, the octet counters of the interface holding that address, and the list of
// phonebook entries. Each routine owns its buffers and keeps no state between calls.
#pragma once

#include "plat_core.h"
#include "plat_net.h"
#include "shared/records.h"

#define PROBE_PROJECTION_ATTEMPTS 5 // projection queries per lookup, 200 ms after each failure
#define PHONEBOOK_NAME_UNITS 21     // one entry name of the phonebook list

// The address of the active connection named entryName (read up to
// CONNECTION_NAME_UNITS units; names match exactly, case included) into ipAddress
// (CONNECTION_IP_UNITS units). 0 with ipAddress untouched: no such connection.
// Otherwise the service's error code, or 0 with the address written.
DWORD GetConnectionIpAddress(const WCHAR* entryName, WCHAR* ipAddress);

// Received and sent octets of the interface that holds the address (text read up to
// CONNECTION_IP_UNITS units). 0 with both outputs untouched: no interface holds it.
DWORD GetInterfaceOctets(const WCHAR* ipAddress, DWORD* receivedOctets, DWORD* sentOctets);

// What the monitor counts against: an interface's 64-bit counters and its identity.
struct InterfaceCounters {
    BOOL found;             // an interface holds the address; the rest is only set then
    ULONG64 receivedOctets; // octets received
    ULONG64 sentOctets;     // octets sent
    GUID identity;          // the interface (MIB_IF_ROW2.InterfaceGuid)
};

// The same lookup as GetInterfaceOctets through the 64-bit interface row. 0 with
// counters->found FALSE when no interface holds the address; otherwise the error of
// the interface query, or 0 with everything filled.
DWORD GetInterfaceCounters(const WCHAR* ipAddress, InterfaceCounters* counters);

// The default phonebook's entry names into consecutive elements of names, in the
// service's order, never more than capacity of them. The caller empties the array
// first; nothing reports the count. FALSE when the service call fails.
BOOL EnumPhonebookEntries(WCHAR (*names)[PHONEBOOK_NAME_UNITS], int capacity);
