// The real machine's network: every interface but loopback is a phonebook entry of
// its name, an interface that is up and holds an IPv4 address is an active
// connection (its handle is the interface index), and the address table and
// counters are the kernel's, read over rtnetlink: the IPv4 addresses in one dump,
// an interface by itself by its index, the whole interface list in one dump only
// for the phonebook. Which interfaces are up, and their names, come from a list read
// once and kept current by the kernel's link notifications. An answer is kept for
// NET_LINUX_CACHE_MS, so that the lookups of one poll ask the kernel once for each.
// Sections: the kernel seam, the dumps and their caches, the watched links, the
// backend's operations.
#include "net_internal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <linux/if.h>
#include <linux/if_arp.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <unordered_map>

// The netlink walking macros compare the kernel's unsigned lengths with the int
// left to read; that is how they are meant to be used.
#pragma GCC diagnostic ignored "-Wsign-compare"

// ---- The kernel seam -------------------------------------------------------------
typedef int (*SocketFn)(int, int, int);
typedef ssize_t (*SendtoFn)(int, const void*, size_t, int, const struct sockaddr*, socklen_t);
typedef ssize_t (*RecvmsgFn)(int, struct msghdr*, int);
typedef int (*CloseFn)(int);
typedef int (*ClockGettimeFn)(clockid_t, struct timespec*);

struct NetSyscall {
    const char* name; // as tests name it
    void* real;       // the C library's call
    void* current;    // what is called now
};

static NetSyscall netSyscalls[] = {
    {"socket", (void*)&socket, (void*)&socket},
    {"sendto", (void*)&sendto, (void*)&sendto},
    {"recvmsg", (void*)&recvmsg, (void*)&recvmsg},
    {"close", (void*)&close, (void*)&close},
    {"clock_gettime", (void*)&clock_gettime, (void*)&clock_gettime},
};
enum { SYS_SOCKET, SYS_SENDTO, SYS_RECVMSG, SYS_CLOSE, SYS_CLOCK_GETTIME };

uint64_t netLinuxSyscallCount = 0;

bool NetLinuxSetSyscall(const char* name, void* replacement) {
    for (NetSyscall& s : netSyscalls) {
        if (strcmp(s.name, name) == 0) {
            s.current = replacement ? replacement : s.real;
            return true;
        }
    }
    return false;
}

static int SysSocket(int domain, int type, int protocol) {
    ++netLinuxSyscallCount;
    return ((SocketFn)netSyscalls[SYS_SOCKET].current)(domain, type, protocol);
}
static ssize_t SysSendto(int fd, const void* buf, size_t len, int flags, const struct sockaddr* to, socklen_t tolen) {
    ++netLinuxSyscallCount;
    return ((SendtoFn)netSyscalls[SYS_SENDTO].current)(fd, buf, len, flags, to, tolen);
}
static ssize_t SysRecvmsg(int fd, struct msghdr* msg, int flags) {
    ++netLinuxSyscallCount;
    return ((RecvmsgFn)netSyscalls[SYS_RECVMSG].current)(fd, msg, flags);
}
static int SysClose(int fd) {
    ++netLinuxSyscallCount;
    return ((CloseFn)netSyscalls[SYS_CLOSE].current)(fd);
}
// Not counted: the C library answers it without entering the kernel.
static int64_t SysNowMs() {
    struct timespec ts;
    if (((ClockGettimeFn)netSyscalls[SYS_CLOCK_GETTIME].current)(CLOCK_MONOTONIC, &ts) != 0) return 0;
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// ---- The dumps and their caches ------------------------------------------------------
struct LinkInfo {
    int index;                     // interface index
    unsigned flags;                // IFF_*
    unsigned short type;           // ARPHRD_*
    char name[IFNAMSIZ];           // interface name
    uint32_t mtu;                  // bytes
    uint8_t addr[MAXLEN_PHYSADDR]; // hardware address (first bytes)
    int addrLen;                   // bytes used in addr
    uint8_t operState;             // IF_OPER_*
    uint64_t rxBytes, txBytes, rxPackets, txPackets, rxErrors, txErrors, rxDropped, txDropped,
        multicast; // the kernel's counters
};
struct AddrInfo {
    int index;      // interface that holds it
    uint32_t local; // our address, network order
    uint32_t peer;  // the other end on a point-to-point link, else = local
    uint8_t prefix; // prefix length
    uint8_t scope;  // RT_SCOPE_*
    bool secondary; // IFA_F_SECONDARY
};
// One interface read by itself.
struct KeptLink {
    bool used;     // holds an answer
    bool found;    // the kernel knew the index
    int64_t at;    // when it was read (real ms)
    LinkInfo info; // the answer, when found
};
const int KEPT_LINKS = 8;

static struct {
    int fd = -1;                      // the rtnetlink socket, kept open
    uint32_t seq = 0;                 // last request number
    int64_t linksAt = 0, addrsAt = 0; // when each table was read (real ms)
    bool haveLinks = false, haveAddrs = false;
    int linkCount = 0, addrCount = 0;
    LinkInfo links[NET_MAX_ENTRIES + 1]; // +1: the loopback is not an entry
    AddrInfo addrs[NET_MAX_ADDRESSES];
    KeptLink kept[KEPT_LINKS]; // interfaces read one by one
    int lastErrno = 0;         // why the last kernel call failed, for diagnosis
} kernel;

// Dumps come in datagrams of at most a page or two; 32 KiB always holds one.
alignas(8) static char receiveBuffer[32768];

static void WatchClose();

void NetLinuxFlushCache() {
    WatchClose();
    kernel.haveLinks = kernel.haveAddrs = false;
    for (KeptLink& k : kernel.kept) k.used = false;
    if (kernel.fd >= 0) SysClose(kernel.fd);
    kernel.fd = -1;
}

static void DropSocket(int err) {
    kernel.lastErrno = err;
    if (kernel.fd >= 0) SysClose(kernel.fd);
    kernel.fd = -1;
}

// The kernel's 64-bit and older 32-bit counter records carry the same fields.
template <typename Stats> static void CopyLinkStats(LinkInfo* l, const Stats& st) {
    l->rxBytes = st.rx_bytes;
    l->txBytes = st.tx_bytes;
    l->rxPackets = st.rx_packets;
    l->txPackets = st.tx_packets;
    l->rxErrors = st.rx_errors;
    l->txErrors = st.tx_errors;
    l->rxDropped = st.rx_dropped;
    l->txDropped = st.tx_dropped;
    l->multicast = st.multicast;
}

static void ParseLinkInto(const struct nlmsghdr* h, LinkInfo* l) {
    const struct ifinfomsg* ifi = (const struct ifinfomsg*)NLMSG_DATA(h);
    memset(l, 0, sizeof(*l));
    l->index = ifi->ifi_index;
    l->flags = ifi->ifi_flags;
    l->type = ifi->ifi_type;
    bool haveStats64 = false;
    int len = (int)h->nlmsg_len - (int)NLMSG_LENGTH(sizeof(*ifi));
    for (const struct rtattr* a = IFLA_RTA(ifi); RTA_OK(a, len); a = RTA_NEXT(a, len)) {
        const void* data = RTA_DATA(a);
        size_t n = RTA_PAYLOAD(a);
        switch (a->rta_type) {
        case IFLA_IFNAME:
            memcpy(l->name, data, n < IFNAMSIZ ? n : IFNAMSIZ - 1);
            l->name[IFNAMSIZ - 1] = 0;
            break;
        case IFLA_MTU:
            if (n >= 4) memcpy(&l->mtu, data, 4);
            break;
        case IFLA_ADDRESS:
            l->addrLen = (int)(n < MAXLEN_PHYSADDR ? n : MAXLEN_PHYSADDR);
            memcpy(l->addr, data, l->addrLen);
            break;
        case IFLA_OPERSTATE:
            if (n >= 1) l->operState = *(const uint8_t*)data;
            break;
        case IFLA_STATS64:
            if (n >= sizeof(struct rtnl_link_stats64)) {
                struct rtnl_link_stats64 st;
                memcpy(&st, data, sizeof(st)); // the attribute is only 4-aligned
                CopyLinkStats(l, st);
                haveStats64 = true;
            }
            break;
        case IFLA_STATS:
            if (!haveStats64 && n >= sizeof(struct rtnl_link_stats)) {
                struct rtnl_link_stats st;
                memcpy(&st, data, sizeof(st));
                CopyLinkStats(l, st);
            }
            break;
        default: break;
        }
    }
}

static void ParseLink(const struct nlmsghdr* h) {
    if (kernel.linkCount >= NET_MAX_ENTRIES + 1) return;
    ParseLinkInto(h, &kernel.links[kernel.linkCount++]);
}

static LinkInfo* oneLinkTarget = nullptr; // where an answer about one interface goes
static void ParseOneLink(const struct nlmsghdr* h) { ParseLinkInto(h, oneLinkTarget); }

static void ParseAddr(const struct nlmsghdr* h) {
    const struct ifaddrmsg* ifa = (const struct ifaddrmsg*)NLMSG_DATA(h);
    if (ifa->ifa_family != AF_INET || kernel.addrCount >= NET_MAX_ADDRESSES) return;
    AddrInfo* r = &kernel.addrs[kernel.addrCount];
    memset(r, 0, sizeof(*r));
    r->index = (int)ifa->ifa_index;
    r->prefix = ifa->ifa_prefixlen;
    r->scope = ifa->ifa_scope;
    uint32_t flags = ifa->ifa_flags;
    bool haveLocal = false, haveAddress = false;
    uint32_t address = 0;
    int len = (int)h->nlmsg_len - (int)NLMSG_LENGTH(sizeof(*ifa));
    for (const struct rtattr* a = IFA_RTA(ifa); RTA_OK(a, len); a = RTA_NEXT(a, len)) {
        if (a->rta_type == IFA_LOCAL && RTA_PAYLOAD(a) >= 4) {
            memcpy(&r->local, RTA_DATA(a), 4);
            haveLocal = true;
        } else if (a->rta_type == IFA_ADDRESS && RTA_PAYLOAD(a) >= 4) {
            memcpy(&address, RTA_DATA(a), 4);
            haveAddress = true;
        } else if (a->rta_type == IFA_FLAGS && RTA_PAYLOAD(a) >= 4) {
            memcpy(&flags, RTA_DATA(a), 4);
        }
    }
    if (!haveLocal && !haveAddress) return;
    // IFA_LOCAL is our end; IFA_ADDRESS differs from it only on point-to-point links.
    if (!haveLocal) r->local = address;
    r->peer = haveAddress ? address : r->local;
    r->secondary = (flags & IFA_F_SECONDARY) != 0;
    kernel.addrCount++;
}

// One datagram of the kernel into receiveBuffer; msg->msg_flags tells whether it
// was cut short.
static ssize_t ReceiveDatagram(int fd, struct msghdr* msg, int flags) {
    static struct sockaddr_nl from;
    static struct iovec iov;
    iov = {receiveBuffer, sizeof(receiveBuffer)};
    memset(msg, 0, sizeof(*msg));
    msg->msg_name = &from;
    msg->msg_namelen = sizeof(from);
    msg->msg_iov = &iov;
    msg->msg_iovlen = 1;
    return SysRecvmsg(fd, msg, flags);
}

// Sends one request (a dump of the table, or with `index` the one interface) and
// reads the answer to its end. 0, the kernel's errno for the request, or an errno
// of the socket (the socket is then dropped).
static int Ask(uint16_t type, int index, void (*parse)(const struct nlmsghdr*)) {
    if (kernel.fd < 0) {
        kernel.fd = SysSocket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
        if (kernel.fd < 0) {
            kernel.lastErrno = errno;
            kernel.fd = -1;
            return kernel.lastErrno ? kernel.lastErrno : EIO;
        }
    }
    struct {
        struct nlmsghdr h;
        union {
            struct ifinfomsg link;
            struct ifaddrmsg addr;
        } body;
    } request;
    memset(&request, 0, sizeof(request));
    bool links = type == RTM_GETLINK;
    request.h.nlmsg_len = NLMSG_LENGTH(links ? sizeof(struct ifinfomsg) : sizeof(struct ifaddrmsg));
    request.h.nlmsg_type = type;
    request.h.nlmsg_flags = NLM_F_REQUEST | (index ? 0 : NLM_F_DUMP);
    request.h.nlmsg_seq = ++kernel.seq;
    if (links) {
        request.body.link.ifi_family = AF_UNSPEC;
        request.body.link.ifi_index = index;
    } else {
        request.body.addr.ifa_family = AF_INET;
    }
    struct sockaddr_nl to;
    memset(&to, 0, sizeof(to));
    to.nl_family = AF_NETLINK;
    if (SysSendto(kernel.fd, &request, request.h.nlmsg_len, 0, (struct sockaddr*)&to, sizeof(to)) < 0) {
        int err = errno ? errno : EIO;
        DropSocket(err);
        return err;
    }
    for (;;) {
        struct msghdr msg;
        ssize_t got = ReceiveDatagram(kernel.fd, &msg, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0 || (msg.msg_flags & MSG_TRUNC)) {
            // A half-read dump would leave the rest queued: start again with a new socket.
            int err = got < 0 && errno ? errno : EIO;
            DropSocket(err);
            return err;
        }
        int len = (int)got;
        for (const struct nlmsghdr* h = (const struct nlmsghdr*)receiveBuffer; NLMSG_OK(h, len);
             h = NLMSG_NEXT(h, len)) {
            if (h->nlmsg_seq != kernel.seq) continue; // a late answer to an abandoned request
            if (h->nlmsg_type == NLMSG_DONE) return 0;
            if (h->nlmsg_type == NLMSG_ERROR) {
                // The kernel's answer to this request; the socket stays in step.
                const struct nlmsgerr* e = (const struct nlmsgerr*)NLMSG_DATA(h);
                kernel.lastErrno = e->error ? -e->error : EIO;
                return kernel.lastErrno;
            }
            parse(h);
            if (index) return 0; // a single answer, no end marker
        }
    }
}

static bool ReadLinks() {
    int64_t now = SysNowMs();
    if (kernel.haveLinks && now - kernel.linksAt < NET_LINUX_CACHE_MS && now >= kernel.linksAt) return true;
    kernel.haveLinks = false;
    kernel.linkCount = 0;
    if (Ask(RTM_GETLINK, 0, ParseLink) != 0) return false;
    kernel.haveLinks = true;
    kernel.linksAt = now;
    return true;
}

static bool ReadAddrs() {
    int64_t now = SysNowMs();
    if (kernel.haveAddrs && now - kernel.addrsAt < NET_LINUX_CACHE_MS && now >= kernel.addrsAt) return true;
    kernel.haveAddrs = false;
    kernel.addrCount = 0;
    if (Ask(RTM_GETADDR, 0, ParseAddr) != 0) return false;
    kernel.haveAddrs = true;
    kernel.addrsAt = now;
    return true;
}

static bool Fresh(bool have, int64_t at, int64_t now) { return have && now >= at && now - at < NET_LINUX_CACHE_MS; }

// One interface: from the whole list when that is fresh, else asked by itself.
// False when the kernel could not be asked; *found tells whether it knows it.
static bool ReadLink(int index, const LinkInfo** out, bool* found) {
    int64_t now = SysNowMs();
    *found = false;
    if (Fresh(kernel.haveLinks, kernel.linksAt, now)) {
        for (int i = 0; i < kernel.linkCount; ++i) {
            if (kernel.links[i].index == index) {
                *out = &kernel.links[i];
                *found = true;
                return true;
            }
        }
        // A full list may have been cut short before it: then it is asked for by itself.
        if (kernel.linkCount < NET_MAX_ENTRIES + 1) return true;
    }
    KeptLink* slot = &kernel.kept[0];
    for (KeptLink& k : kernel.kept) {
        if (k.used && k.info.index == index && Fresh(true, k.at, now)) {
            *found = k.found;
            *out = &k.info;
            return true;
        }
        if (!k.used || k.at < slot->at) slot = &k; // reuse a free or the oldest slot
    }
    slot->used = false;
    oneLinkTarget = &slot->info;
    int err = Ask(RTM_GETLINK, index, ParseOneLink);
    if (err != 0 && err != ENODEV) return false;
    slot->used = true;
    slot->found = err == 0;
    slot->at = now;
    if (!slot->found) slot->info.index = index;
    *found = slot->found;
    *out = &slot->info;
    return true;
}

// ---- The watched links -------------------------------------------------------------
// The up flag and name of every interface, for the connection list: one dump after
// subscribing to the kernel's link notifications, then the notifications that came
// in since, taken in at most once per NET_LINUX_CACHE_MS. A lost notification (the
// socket's queue ran over) reads the list again. Counters never come from here.
struct WatchedLink {
    unsigned flags;      // IFF_*
    char name[IFNAMSIZ]; // interface name
};

static struct {
    int fd = -1;         // subscribed to RTMGRP_LINK
    bool synced = false; // the list was read since subscribing
    int64_t takenAt = 0; // when notifications were last taken in (real ms)
    bool taken = false;
    std::unordered_map<int, WatchedLink> links; // by interface index
} watch;

static void WatchClose() {
    if (watch.fd >= 0) SysClose(watch.fd);
    watch.fd = -1;
    watch.synced = watch.taken = false;
    watch.links.clear();
}

// One link message, from the dump or a notification.
static void WatchApply(const struct nlmsghdr* h) {
    if (h->nlmsg_type != RTM_NEWLINK && h->nlmsg_type != RTM_DELLINK) return;
    if (h->nlmsg_len < NLMSG_LENGTH(sizeof(struct ifinfomsg))) return;
    const struct ifinfomsg* ifi = (const struct ifinfomsg*)NLMSG_DATA(h);
    // A bridge's word about its ports (AF_BRIDGE) says nothing of the interface itself:
    // its "deleted" means the port left the bridge.
    if (ifi->ifi_family != AF_UNSPEC) return;
    if (h->nlmsg_type == RTM_DELLINK) {
        watch.links.erase(ifi->ifi_index);
        return;
    }
    WatchedLink& w = watch.links[ifi->ifi_index];
    w.flags = ifi->ifi_flags;
    int len = (int)h->nlmsg_len - (int)NLMSG_LENGTH(sizeof(*ifi));
    for (const struct rtattr* a = IFLA_RTA(ifi); RTA_OK(a, len); a = RTA_NEXT(a, len)) {
        if (a->rta_type != IFLA_IFNAME) continue;
        size_t n = RTA_PAYLOAD(a);
        memset(w.name, 0, sizeof(w.name));
        memcpy(w.name, RTA_DATA(a), n < IFNAMSIZ ? n : IFNAMSIZ - 1);
    }
}

// Takes in the notifications waiting: 0 when all were, 1 when some were lost,
// -1 when the socket failed (it is closed).
static int WatchTakeNotifications() {
    for (;;) {
        struct msghdr msg;
        ssize_t got = ReceiveDatagram(watch.fd, &msg, MSG_DONTWAIT);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
        if (got < 0 && errno == ENOBUFS) return 1;
        if (got <= 0) {
            WatchClose();
            return -1;
        }
        if (msg.msg_flags & MSG_TRUNC) return 1;
        int len = (int)got;
        for (const struct nlmsghdr* h = (const struct nlmsghdr*)receiveBuffer; NLMSG_OK(h, len); h = NLMSG_NEXT(h, len))
            WatchApply(h);
    }
}

// Brings the watched list up to date; false when it cannot be (the caller then
// asks for each interface by itself).
static bool WatchCurrent() {
    int64_t now = SysNowMs();
    if (watch.taken && Fresh(true, watch.takenAt, now)) return true;
    watch.taken = false;
    if (watch.fd < 0) {
        watch.fd = SysSocket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
        if (watch.fd < 0) {
            watch.fd = -1;
            return false;
        }
        struct sockaddr_nl local;
        memset(&local, 0, sizeof(local));
        local.nl_family = AF_NETLINK;
        local.nl_groups = RTMGRP_LINK;
        if (bind(watch.fd, (struct sockaddr*)&local, sizeof(local)) != 0) {
            WatchClose();
            return false;
        }
    }
    // Subscribed before the dump: a change during it comes as a notification after it.
    for (int round = 0; round < 2; ++round) {
        if (!watch.synced) {
            watch.links.clear();
            if (Ask(RTM_GETLINK, 0, WatchApply) != 0) return false;
            watch.synced = true;
        }
        int r = WatchTakeNotifications();
        if (r < 0) return false;
        if (r == 0) {
            watch.taken = true;
            watch.takenAt = now;
            return true;
        }
        watch.synced = false; // some were lost: read the list again
    }
    return false;
}

// ---- The backend's operations ------------------------------------------------------
// The interface's first IPv4 address that reaches beyond the host itself: a
// host-scope address (the loopback's 127.0.0.1) carries no connection.
static const AddrInfo* FirstAddrOf(int index) {
    for (int i = 0; i < kernel.addrCount; ++i) {
        if (kernel.addrs[i].index == index && kernel.addrs[i].scope != RT_SCOPE_HOST) return &kernel.addrs[i];
    }
    return nullptr;
}

static bool IsConnection(const LinkInfo* l) {
    return !(l->flags & IFF_LOOPBACK) && (l->flags & IFF_UP) && FirstAddrOf(l->index);
}

// Only interfaces that hold an address can be connections, so those alone are
// read: a poll asks for the addresses and for the few interfaces that have one.
static DWORD LinuxConnections(NetConnectionList* out) {
    out->count = 0;
    if (!ReadAddrs()) return ERROR_GEN_FAILURE;
    int candidates[NET_MAX_CONNECTIONS];
    int n = 0;
    for (int i = 0; i < kernel.addrCount && n < NET_MAX_CONNECTIONS; ++i) {
        int index = kernel.addrs[i].index;
        if (FirstAddrOf(index) != &kernel.addrs[i]) continue; // each interface once
        int at = n++;
        while (at > 0 && candidates[at - 1] > index) { // in index order, like the list
            candidates[at] = candidates[at - 1];
            --at;
        }
        candidates[at] = index;
    }
    if (WatchCurrent()) {
        for (int i = 0; i < n; ++i) {
            auto it = watch.links.find(candidates[i]);
            if (it == watch.links.end()) continue; // gone in between
            const WatchedLink& w = it->second;
            if ((w.flags & IFF_LOOPBACK) || !(w.flags & IFF_UP)) continue;
            NetConnection* c = &out->items[out->count++];
            c->handle = (HRASCONN)candidates[i];
            NetUtf8ToUnits(w.name, c->name, RAS_MaxEntryName + 1);
        }
        return 0;
    }
    // Without the watched list: more interfaces than reads are kept are read in one
    // dump, which costs less than asking for each again at every lookup of the poll.
    if (n > KEPT_LINKS && !ReadLinks()) return ERROR_GEN_FAILURE;
    for (int i = 0; i < n; ++i) {
        const LinkInfo* l = nullptr;
        bool found = false;
        if (!ReadLink(candidates[i], &l, &found)) return ERROR_GEN_FAILURE;
        if (!found || !IsConnection(l)) continue; // gone in between, down, or the loopback
        NetConnection* c = &out->items[out->count++];
        c->handle = (HRASCONN)l->index;
        NetUtf8ToUnits(l->name, c->name, RAS_MaxEntryName + 1);
    }
    return 0;
}

static void AddrToUnits(uint32_t addr, WCHAR* out) {
    const uint8_t* b = (const uint8_t*)&addr;
    int n = 0;
    for (int part = 0; part < 4; ++part) {
        unsigned v = b[part];
        if (v >= 100) out[n++] = (WCHAR)(u'0' + v / 100);
        if (v >= 10) out[n++] = (WCHAR)(u'0' + v / 10 % 10);
        out[n++] = (WCHAR)(u'0' + v % 10);
        if (part < 3) out[n++] = u'.';
    }
    out[n] = 0;
}

static DWORD LinuxProjection(HRASCONN handle, NetProjection* out) {
    if (!ReadAddrs()) return ERROR_GEN_FAILURE;
    if ((int)handle <= 0 || !FirstAddrOf((int)handle)) return ERROR_INVALID_HANDLE;
    const LinkInfo* l = nullptr;
    bool found = false;
    if (!ReadLink((int)handle, &l, &found)) return ERROR_GEN_FAILURE;
    if (!found || !IsConnection(l)) return ERROR_INVALID_HANDLE;
    const AddrInfo* a = FirstAddrOf(l->index);
    AddrToUnits(a->local, out->ip);
    if (a->peer != a->local)
        AddrToUnits(a->peer, out->serverIp);
    else
        out->serverIp[0] = 0;
    return 0;
}

static DWORD LinuxEntries(NetEntryList* out) {
    out->count = 0;
    if (!ReadLinks()) return ERROR_GEN_FAILURE;
    for (int i = 0; i < kernel.linkCount && out->count < NET_MAX_ENTRIES; ++i) {
        if (kernel.links[i].flags & IFF_LOOPBACK) continue;
        NetUtf8ToUnits(kernel.links[i].name, out->names[out->count++], RAS_MaxEntryName + 1);
    }
    return 0;
}

static DWORD LinuxAddresses(NetAddressList* out) {
    out->count = 0;
    if (!ReadAddrs()) return ERROR_GEN_FAILURE;
    for (int i = 0; i < kernel.addrCount; ++i) {
        const AddrInfo* a = &kernel.addrs[i];
        MIB_IPADDRROW* r = &out->rows[out->count++];
        memset(r, 0, sizeof(*r));
        r->dwAddr = a->local;
        r->dwIndex = (DWORD)a->index;
        uint32_t mask = a->prefix == 0 ? 0 : 0xffffffffu << (32 - (a->prefix > 32 ? 32 : a->prefix));
        r->dwMask = __builtin_bswap32(mask);
        r->dwBCastAddr = 1;
        r->dwReasmSize = 65535;
        r->wType = a->secondary ? 0 : MIB_IPADDR_PRIMARY;
    }
    return 0;
}

static DWORD IfType(const LinkInfo* l) {
    return (l->flags & IFF_LOOPBACK) ? MIB_IF_TYPE_LOOPBACK
           : l->type == ARPHRD_ETHER ? MIB_IF_TYPE_ETHERNET
           : l->type == ARPHRD_PPP   ? MIB_IF_TYPE_PPP
                                     : MIB_IF_TYPE_OTHER;
}

static DWORD LinuxInterfaceRow(MIB_IFROW* row) {
    if (row->dwIndex == 0 || row->dwIndex > 0x7fffffffu) return ERROR_NOT_FOUND;
    const LinkInfo* l = nullptr;
    bool found = false;
    if (!ReadLink((int)row->dwIndex, &l, &found)) return ERROR_GEN_FAILURE;
    if (!found) return ERROR_NOT_FOUND;
    NetUtf8ToUnits(l->name, row->wszName, MAX_INTERFACE_NAME_LEN);
    row->dwType = IfType(l);
    row->dwMtu = l->mtu;
    row->dwPhysAddrLen = (DWORD)l->addrLen;
    memcpy(row->bPhysAddr, l->addr, l->addrLen);
    row->dwAdminStatus = (l->flags & IFF_UP) ? MIB_IF_ADMIN_STATUS_UP : MIB_IF_ADMIN_STATUS_DOWN;
    bool running = (l->flags & IFF_UP) && (l->flags & IFF_RUNNING);
    row->dwOperStatus = running ? MIB_IF_OPER_STATUS_OPERATIONAL : MIB_IF_OPER_STATUS_NON_OPERATIONAL;
    // The kernel counts in 64 bits; the service's counters are their low 32 bits.
    row->dwInOctets = (DWORD)l->rxBytes;
    row->dwOutOctets = (DWORD)l->txBytes;
    row->dwInUcastPkts = (DWORD)(l->rxPackets - (l->multicast < l->rxPackets ? l->multicast : 0));
    row->dwInNUcastPkts = (DWORD)l->multicast;
    row->dwInDiscards = (DWORD)l->rxDropped;
    row->dwInErrors = (DWORD)l->rxErrors;
    row->dwOutUcastPkts = (DWORD)l->txPackets;
    row->dwOutDiscards = (DWORD)l->txDropped;
    row->dwOutErrors = (DWORD)l->txErrors;
    size_t n = strlen(l->name);
    memcpy(row->bDescr, l->name, n);
    row->dwDescrLen = (DWORD)n;
    return 0;
}

// The kernel's identifier of this boot, read once: with the interface index it
// tells an interface from one created anew or one of an earlier boot. Where it
// cannot be read, all zero (the index alone then tells interfaces apart).
static const uint8_t* BootId() {
    static uint8_t id[16];
    static bool read = false;
    if (read) return id;
    read = true;
    FILE* f = fopen("/proc/sys/kernel/random/boot_id", "re");
    if (!f) return id;
    char text[64] = {0};
    if (fgets(text, sizeof(text), f)) {
        int n = 0;
        uint8_t byte = 0;
        bool high = true;
        for (const char* p = text; *p && n < 16; ++p) {
            int v = *p >= '0' && *p <= '9' ? *p - '0' : *p >= 'a' && *p <= 'f' ? *p - 'a' + 10 : -1;
            if (v < 0) continue; // the dashes
            byte = high ? (uint8_t)(v << 4) : (uint8_t)(byte | v);
            if (!high) id[n++] = byte;
            high = !high;
        }
    }
    fclose(f);
    return id;
}

static DWORD LinuxInterfaceRow2(MIB_IF_ROW2* row) {
    if (row->InterfaceIndex == 0 || row->InterfaceIndex > 0x7fffffffu) return ERROR_NOT_FOUND;
    const LinkInfo* l = nullptr;
    bool found = false;
    if (!ReadLink((int)row->InterfaceIndex, &l, &found)) return ERROR_GEN_FAILURE;
    if (!found) return ERROR_NOT_FOUND;
    NetInterfaceGuid(BootId(), row->InterfaceIndex, &row->InterfaceGuid);
    NetUtf8ToUnits(l->name, row->Alias, IF_MAX_STRING_SIZE + 1);
    NetUtf8ToUnits(l->name, row->Description, IF_MAX_STRING_SIZE + 1);
    row->Type = IfType(l);
    row->Mtu = l->mtu;
    row->PhysicalAddressLength = (DWORD)l->addrLen;
    memcpy(row->PhysicalAddress, l->addr, l->addrLen);
    row->AdminStatus = (l->flags & IFF_UP) ? MIB_IF_ADMIN_STATUS_UP : MIB_IF_ADMIN_STATUS_DOWN;
    row->OperStatus = (l->flags & IFF_UP) && (l->flags & IFF_RUNNING) ? IF_OPER_STATUS_UP : IF_OPER_STATUS_DOWN;
    row->InOctets = l->rxBytes;
    row->OutOctets = l->txBytes;
    row->InNUcastPkts = l->multicast;
    row->InUcastPkts = l->rxPackets - (l->multicast < l->rxPackets ? l->multicast : 0);
    row->InDiscards = l->rxDropped;
    row->InErrors = l->rxErrors;
    row->OutUcastPkts = l->txPackets;
    row->OutDiscards = l->txDropped;
    row->OutErrors = l->txErrors;
    return 0;
}

const NetBackend NET_LINUX_BACKEND = {
    "linux", LinuxConnections, LinuxProjection, LinuxEntries, LinuxAddresses, LinuxInterfaceRow, LinuxInterfaceRow2,
};
