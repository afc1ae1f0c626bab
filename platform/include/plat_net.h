// The remote-access service (phonebook, active connections, their PPP IP
// projection) and the IP helper service (address table, interface counters),
// with Winsock's inet_addr. Sections: error codes, remote access, IP helper, sockets.
// Structure sizes are those the programs rely on; they are checked below.
#pragma once

#include "plat_core.h"
#include "plat_types.h"

typedef ULONG* PULONG;

// ---- Error codes -------------------------------------------------------------
// General codes (ERROR_INSUFFICIENT_BUFFER 122, ERROR_INVALID_PARAMETER 87,
// ERROR_INVALID_HANDLE 6, ERROR_GEN_FAILURE 31, ...) come from plat_core.h. A call
// that could not ask the network stack answers ERROR_GEN_FAILURE.
#define ERROR_BUFFER_TOO_SMALL 603        // remote access: the buffer is too small
#define ERROR_CANNOT_OPEN_PHONEBOOK 621   // remote access: no such phonebook
#define ERROR_INVALID_SIZE 632            // remote access: dwSize of a structure is wrong
#define ERROR_PROTOCOL_NOT_CONFIGURED 720 // no such projection on this connection
#define ERROR_NOT_FOUND 1168              // IP helper: no interface of that index

// ---- Remote access -----------------------------------------------------------
#define RAS_MaxEntryName 20 // name length without the terminator
#define RAS_MaxIpAddress 15 // dotted IPv4 text without the terminator

typedef DWORD HRASCONN; // a connection handle is a 32-bit value, never 0

typedef enum tagRASPROJECTION {
    RASP_PppIp = 0x8021, // the PPP IP projection: the connection's IPv4 address
} RASPROJECTION;

// One active connection, as RasEnumConnections lists them.
typedef struct tagRASCONN {
    DWORD dwSize;                            // sizeof(RASCONN), set by the caller
    HRASCONN hrasconn;                       // handle for RasGetProjectionInfo
    WCHAR szEntryName[RAS_MaxEntryName + 1]; // phonebook entry the connection was dialled from
    WORD wReserved;                          // padding to 52 bytes, always 0
} RASCONN, *LPRASCONN;

// The PPP IP projection of one connection.
typedef struct tagRASPPPIP {
    DWORD dwSize;                                  // sizeof(RASPPPIP), set by the caller
    DWORD dwError;                                 // 0 when the projection succeeded
    WCHAR szIpAddress[RAS_MaxIpAddress + 1];       // our address, dotted text
    WCHAR szServerIpAddress[RAS_MaxIpAddress + 1]; // the peer's address, dotted text (may be empty)
    DWORD dwOptions;                               // negotiated options on our side, 0 here
    DWORD dwServerOptions;                         // negotiated options on the peer's side, 0 here
} RASPPPIP, *LPRASPPPIP;

// One phonebook entry, as RasEnumEntries lists them.
typedef struct tagRASENTRYNAME {
    DWORD dwSize;                            // sizeof(RASENTRYNAME), set by the caller
    WCHAR szEntryName[RAS_MaxEntryName + 1]; // entry name
    WORD wReserved;                          // padding to 48 bytes, always 0
} RASENTRYNAME, *LPRASENTRYNAME;

// Lists the active connections into lprasconn (lprasconn[0].dwSize must be
// sizeof(RASCONN)). *lpcb: in, the buffer's bytes; out, the bytes needed.
// *lpcConnections: out, the number of connections. ERROR_BUFFER_TOO_SMALL when
// the buffer cannot hold them all (*lpcb then tells the size needed); with no
// connection at all the call succeeds with a count of 0, whatever the buffer.
DWORD RasEnumConnections(LPRASCONN lprasconn, LPDWORD lpcb, LPDWORD lpcConnections);
// Fills the projection `projection` of connection `hrasconn` into lpprojection
// (a RASPPPIP for RASP_PppIp, dwSize set by the caller). *lpcb as above.
// ERROR_INVALID_HANDLE for a connection that is not (or no longer) active.
DWORD RasGetProjectionInfo(HRASCONN hrasconn, RASPROJECTION projection, LPVOID lpprojection, LPDWORD lpcb);
// Lists the entries of the phonebook, in its order. reserved and phonebook must be
// null (the default phonebook). Sizes and counts as for RasEnumConnections.
DWORD RasEnumEntries(LPCWSTR reserved, LPCWSTR phonebook, LPRASENTRYNAME lprasentryname, LPDWORD lpcb,
                     LPDWORD lpcEntries);

// ---- IP helper ---------------------------------------------------------------
#define MAX_INTERFACE_NAME_LEN 256
#define MAXLEN_PHYSADDR 8
#define MAXLEN_IFDESCR 256

#define MIB_IPADDR_PRIMARY 0x0001 // wType: the interface's primary address

// One IPv4 address and the interface that holds it.
typedef struct _MIB_IPADDRROW {
    DWORD dwAddr;           // address, network byte order
    DWORD dwIndex;          // index of the interface that holds it
    DWORD dwMask;           // subnet mask, network byte order
    DWORD dwBCastAddr;      // 1 when the broadcast address has its host bits set
    DWORD dwReasmSize;      // largest datagram reassembled
    unsigned short unused1; // always 0
    unsigned short wType;   // MIB_IPADDR_* flags
} MIB_IPADDRROW, *PMIB_IPADDRROW;

typedef struct _MIB_IPADDRTABLE {
    DWORD dwNumEntries;     // rows that follow
    MIB_IPADDRROW table[1]; // dwNumEntries rows
} MIB_IPADDRTABLE, *PMIB_IPADDRTABLE;

#define MIB_IF_TYPE_OTHER 1
#define MIB_IF_TYPE_ETHERNET 6
#define MIB_IF_TYPE_PPP 23
#define MIB_IF_TYPE_LOOPBACK 24

#define MIB_IF_ADMIN_STATUS_UP 1
#define MIB_IF_ADMIN_STATUS_DOWN 2

#define MIB_IF_OPER_STATUS_NON_OPERATIONAL 0
#define MIB_IF_OPER_STATUS_UNREACHABLE 1
#define MIB_IF_OPER_STATUS_DISCONNECTED 2
#define MIB_IF_OPER_STATUS_CONNECTING 3
#define MIB_IF_OPER_STATUS_CONNECTED 4
#define MIB_IF_OPER_STATUS_OPERATIONAL 5

// One interface and its counters. Counters are 32-bit and wrap.
typedef struct _MIB_IFROW {
    WCHAR wszName[MAX_INTERFACE_NAME_LEN]; // interface name
    DWORD dwIndex;                         // in: which interface to read
    DWORD dwType;                          // MIB_IF_TYPE_*
    DWORD dwMtu;                           // largest packet, bytes
    DWORD dwSpeed;                         // bits per second, 0 when unknown
    DWORD dwPhysAddrLen;                   // bytes used in bPhysAddr
    BYTE bPhysAddr[MAXLEN_PHYSADDR];       // hardware address
    DWORD dwAdminStatus;                   // MIB_IF_ADMIN_STATUS_*
    DWORD dwOperStatus;                    // MIB_IF_OPER_STATUS_*
    DWORD dwLastChange;                    // when the status last changed, 0 when unknown
    DWORD dwInOctets;                      // octets received
    DWORD dwInUcastPkts;                   // packets received
    DWORD dwInNUcastPkts;                  // multicast packets received
    DWORD dwInDiscards;                    // received packets dropped
    DWORD dwInErrors;                      // received packets in error
    DWORD dwInUnknownProtos;               // received packets of unknown protocol
    DWORD dwOutOctets;                     // octets sent
    DWORD dwOutUcastPkts;                  // packets sent
    DWORD dwOutNUcastPkts;                 // always 0 here
    DWORD dwOutDiscards;                   // sent packets dropped
    DWORD dwOutErrors;                     // sent packets in error
    DWORD dwOutQLen;                       // output queue length, 0 here
    DWORD dwDescrLen;                      // bytes used in bDescr
    BYTE bDescr[MAXLEN_IFDESCR];           // description, 8-bit text
} MIB_IFROW, *PMIB_IFROW;

// The table of IPv4 addresses. *pdwSize: in, the buffer's bytes; out, the bytes
// needed. ERROR_INSUFFICIENT_BUFFER when pIpAddrTable is null or too small. With
// bOrder the rows are sorted by address, otherwise in the service's own order.
DWORD GetIpAddrTable(PMIB_IPADDRTABLE pIpAddrTable, PULONG pdwSize, BOOL bOrder);
// Reads the interface whose index is set in pIfRow->dwIndex.
DWORD GetIfEntry(PMIB_IFROW pIfRow);

// ---- IP helper: the newer interface row ----------------------------------------
#define IF_MAX_STRING_SIZE 256
#define IF_MAX_PHYS_ADDRESS_LENGTH 32

#define IF_OPER_STATUS_UP 1
#define IF_OPER_STATUS_DOWN 2

// A 128-bit identifier.
typedef struct _GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
} GUID;

// One interface with 64-bit counters and an identity. InterfaceGuid names this
// interface since it was created: an interface that is deleted and created again,
// and every interface after the machine starts again, has another one, while a link
// going down and up or an address coming and going keeps it.
typedef struct _MIB_IF_ROW2 {
    ULONG64 InterfaceLuid;                            // 0 here: interfaces are asked for by index
    DWORD InterfaceIndex;                             // in: which interface to read
    GUID InterfaceGuid;                               // identity of this interface (above)
    WCHAR Alias[IF_MAX_STRING_SIZE + 1];              // interface name
    WCHAR Description[IF_MAX_STRING_SIZE + 1];        // what it is
    DWORD PhysicalAddressLength;                      // bytes used in PhysicalAddress
    BYTE PhysicalAddress[IF_MAX_PHYS_ADDRESS_LENGTH]; // hardware address
    DWORD Mtu;                                        // largest packet, bytes
    DWORD Type;                                       // MIB_IF_TYPE_*
    DWORD OperStatus;                                 // IF_OPER_STATUS_*
    DWORD AdminStatus;                                // MIB_IF_ADMIN_STATUS_*
    ULONG64 TransmitLinkSpeed;                        // bits per second, 0 when unknown
    ULONG64 ReceiveLinkSpeed;                         // bits per second, 0 when unknown
    ULONG64 InOctets;                                 // octets received
    ULONG64 InUcastPkts;                              // unicast packets received
    ULONG64 InNUcastPkts;                             // multicast packets received
    ULONG64 InDiscards;                               // received packets dropped
    ULONG64 InErrors;                                 // received packets in error
    ULONG64 OutOctets;                                // octets sent
    ULONG64 OutUcastPkts;                             // packets sent
    ULONG64 OutDiscards;                              // sent packets dropped
    ULONG64 OutErrors;                                // sent packets in error
} MIB_IF_ROW2, *PMIB_IF_ROW2;

// Reads the interface whose index is set in Row->InterfaceIndex (the rest of the
// row need not be set). ERROR_NOT_FOUND for an index no interface has.
DWORD GetIfEntry2(PMIB_IF_ROW2 Row);

// ---- Sockets -----------------------------------------------------------------
#ifndef INADDR_NONE
#define INADDR_NONE 0xffffffffu
#endif
// Dotted IPv4 text ("a.b.c.d", each part decimal 0..255) to an address in network
// byte order; INADDR_NONE when the text is no such address.
ULONG inet_addr(const char* cp);

static_assert(sizeof(RASCONN) == 52, "RASCONN is 52 bytes");
static_assert(sizeof(RASPPPIP) == 80, "RASPPPIP is 80 bytes");
static_assert(sizeof(RASENTRYNAME) == 48, "RASENTRYNAME is 48 bytes");
static_assert(sizeof(MIB_IPADDRROW) == 24, "MIB_IPADDRROW is 24 bytes");
static_assert(sizeof(MIB_IPADDRTABLE) == 28, "the count and one row are 28 bytes");
static_assert(offsetof(RASPPPIP, szIpAddress) == 8, "the address follows size and error");
static_assert(offsetof(RASCONN, szEntryName) == 8, "the name follows size and handle");
static_assert(offsetof(MIB_IPADDRTABLE, table) == 4, "rows follow the count");
static_assert(sizeof(MIB_IFROW) == 860, "MIB_IFROW is 860 bytes");
static_assert(sizeof(GUID) == 16, "a GUID is 16 bytes");
