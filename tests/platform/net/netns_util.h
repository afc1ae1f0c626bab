// Test helpers for the real network backend: a pair of network namespaces joined
// by a veth pair, entering a namespace, UDP traffic between the two ends, and the
// kernel's own counters as `ip` reports them. Kept apart from the platform headers
// because they need the host's socket headers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct NetnsPair {
    std::string nsA, nsB;   // namespace names (unique per process and pair)
    std::string devA, devB; // veth ends, devA in nsA, devB in nsB
    std::string ipA, ipB;   // their IPv4 addresses (/24)
    bool made = false;      // namespaces exist and must be removed
};

// Empty when namespaces can be made here, else why not (for GTEST_SKIP).
std::string NetnsUnavailableReason();
// Runs a shell command line; true when it exits 0.
bool RunQuiet(const std::string& command);
// Makes both namespaces with IPv6 off, the veth pair with fixed hardware addresses,
// static neighbour entries (no ARP), addresses assigned; `up` brings both ends up.
bool NetnsCreatePair(NetnsPair* pair, bool up);
void NetnsDestroyPair(NetnsPair* pair);
// Moves the calling thread into a namespace; returns a descriptor of the one it
// left (for NetnsLeave), or -1.
int NetnsEnter(const std::string& ns);
void NetnsLeave(int previous);
// Sends `count` UDP datagrams of `payload` bytes from nsB to nsA's address, each
// received there; true when all arrived. Runs in forked children inside the
// namespaces; the caller's namespace is untouched.
bool NetnsUdpExchange(const NetnsPair& pair, int count, int payload);
// The kernel's byte counters of a device in a namespace, from `ip -s -j link`.
bool NetnsKernelBytes(const std::string& ns, const std::string& dev, uint64_t* rx, uint64_t* tx);
// Bytes one UDP datagram of `payload` bytes takes on an Ethernet link (headers included).
inline uint64_t UdpFrameBytes(int payload) { return 14 + 20 + 8 + (uint64_t)payload; }
// The interface index of a device in the calling thread's namespace, or 0.
unsigned InterfaceIndex(const std::string& dev);
// The interfaces of the calling thread's namespace in index order, loopback left out.
std::vector<std::string> NonLoopbackInterfaces();
