// Test helpers for the NetworkManager backend: a real NetworkManager on a private
// system bus of the test's own, managing one end of a veth pair inside a network
// namespace, with two profiles on that same end ("Phone hotspot" and "Home").
#pragma once

#include "netns_util.h"

#include <string>
#include <sys/types.h>

struct NmLab {
    NetnsPair pair;         // devA is NetworkManager's; devB the peer in nsB
    std::string dir;        // the test's folder: bus socket, state, profiles
    std::string busAddress; // what DBUS_SYSTEM_BUS_ADDRESS is set to
    std::string homeIp;     // "Home"'s address on devA (the hotspot's is pair.ipA)
    pid_t bus = -1;         // the private dbus-daemon
    pid_t manager = -1;     // NetworkManager
};

// Empty when the lab can run here, else why not (for GTEST_SKIP).
std::string NmUnavailableReason();
// Makes the namespaces, the private bus (and sets DBUS_SYSTEM_BUS_ADDRESS in this
// process), starts NetworkManager and adds both profiles, none active. `manager`
// false: the bus alone.
bool NmLabStart(NmLab* lab, bool manager);
void NmLabStop(NmLab* lab);
// NetworkManager alone: started (waits until it answers) and stopped (SIGTERM,
// waits for it to end), keeping its state and profiles.
bool NmStartManager(NmLab* lab);
void NmStopManager(NmLab* lab);
// nmcli with the lab's bus; true when it exits 0.
bool Nmcli(const std::string& arguments);
// Activates a profile and waits until the kernel holds its address and
// NetworkManager's announcements after an activation are over.
bool NmActivate(NmLab* lab, const std::string& profile);
// UDP from the peer to `ip` on devA (the address of the profile now active).
bool NmExchange(const NmLab& lab, const std::string& ip, int count, int payload);
