// The NetworkManager lab: dbus-daemon with a system-bus configuration of the
// test's own, and NetworkManager in the lab's network namespace and in a mount
// namespace of its own (a tmpfs on /run, its state folders bind-mounted from the
// test's folder, sysfs read-only so that it takes devices as ready without udev).
#include "nm_util.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Builds and tears down a private NetworkManager environment under one temporary folder.
// NmLabStart makes the folder, the namespace pair and the bus, then, if a manager is wanted, its
// configuration, the daemon and two profiles; each step uses what earlier ones left in NmLab. The
// bus address goes into this process's environment, so programs started afterwards inherit it. A
// process id of -1 means nothing is running, and NmLabStop then skips that process.
static bool WriteText(const std::string& path, const std::string& text) {
    FILE* f = fopen(path.c_str(), "w");
    if (!f) return false;
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    // Buffered text may reach the disk only in fclose, so its result counts too. It stands first
    // so that the file is closed even after a short write.
    return fclose(f) == 0 && ok;
}

// remove takes both files and empty directories; a nonzero result would end the nftw walk early.
static int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

std::string NmUnavailableReason() {
    std::string why = NetnsUnavailableReason();
    if (!why.empty()) return why;
    for (const char* program :
         {"/usr/sbin/NetworkManager", "/usr/bin/nmcli", "/usr/bin/dbus-daemon", "/usr/bin/unshare"}) {
        if (access(program, X_OK) != 0) return std::string(program) + " is not installed (scripts/deps.sh installs it)";
    }
    return "";
}

// nmcli gives up after ten seconds. Callers quote names that contain spaces themselves.
bool Nmcli(const std::string& arguments) { return RunQuiet("nmcli -w 10 " + arguments); }

static bool StartBus(NmLab* lab) {
    std::string config = lab->dir + "/bus.conf";
    std::string socket = lab->dir + "/bus";
    // A system bus that lets everyone own and call everything: the lab is private.
    if (!WriteText(config, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>system</type><listen>unix:path=" +
                               socket +
                               "</listen>\n"
                               "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>\n"
                               "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/></policy></busconfig>\n"))
        return false;
    // With --fork the started command returns once the daemon runs in the background, and
    // --print-pid gives the daemon's own pid, which is not a child of this process.
    std::string command = "dbus-daemon --config-file=" + config + " --fork --print-pid";
    FILE* f = popen(command.c_str(), "r");
    if (!f) return false;
    int pid = 0;
    bool ok = fscanf(f, "%d", &pid) == 1;
    pclose(f);
    if (!ok || pid <= 0) return false;
    lab->bus = pid;
    lab->busAddress = "unix:path=" + socket;
    // Must come before NmStartManager: both NetworkManager and nmcli find the bus through this
    // variable.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", lab->busAddress.c_str(), 1);
    return true;
}

bool NmStartManager(NmLab* lab) {
    const std::string& d = lab->dir;
    // The mounts are made private first so that none of the later ones spread to the host. The
    // tmpfs must precede the bind on /run/NetworkManager, which it would otherwise hide. State
    // lives in the test's folder, so it outlasts this mount namespace and a restarted manager
    // finds it again.
    std::string inner = "mount --make-rprivate / && umount /sys && mount -t sysfs -o ro sysfs /sys && "
                        "mount -t tmpfs tmpfs /run && mkdir -p /run/NetworkManager && "
                        "mount --bind " +
                        d +
                        "/run /run/NetworkManager && "
                        "mount --bind " +
                        d +
                        "/lib /var/lib/NetworkManager && "
                        "exec NetworkManager --no-daemon --config=" +
                        d + "/nm.conf --config-dir=" + d + "/empty --system-config-dir=" + d +
                        "/empty --intern-config=" + d + "/lib/intern.conf --state-file=" + d +
                        "/lib/state --pid-file=" + d + "/run/pid";
    pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        std::string log = d + "/manager.log";
        // Opened for appending, so a restart keeps the earlier run's log and the two streams do
        // not overwrite each other.
        FILE* out = freopen(log.c_str(), "a", stdout);
        FILE* err = freopen(log.c_str(), "a", stderr);
        (void)out;
        (void)err;
        // ip and unshare exec in place: the child's pid becomes NetworkManager's.
        execlp("ip", "ip", "netns", "exec", lab->pair.nsA.c_str(), "unshare", "-m", "sh", "-c", inner.c_str(),
               (char*)nullptr);
        // Reached only when execlp fails; the parent's waitpid then sees the child end.
        _exit(127);
    }
    lab->manager = child;
    // About ten seconds of pauses, plus the time nmcli takes. A child that died ends the wait at
    // once, and its pid is cleared because it has been reaped.
    for (int i = 0; i < 100; ++i) {
        if (RunQuiet("nmcli -t -f RUNNING general")) return true;
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            lab->manager = -1;
            return false;
        }
        usleep(100 * 1000);
    }
    // On a timeout lab->manager keeps the pid, so NmStopManager can still end the process.
    return false;
}

void NmStopManager(NmLab* lab) {
    if (lab->manager <= 0) return;
    // A process halted by SIGSTOP would not act on SIGTERM until continued.
    kill(lab->manager, SIGCONT);
    kill(lab->manager, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(lab->manager, nullptr, WNOHANG) == lab->manager) {
            lab->manager = -1;
            return;
        }
        usleep(100 * 1000);
    }
    // After about ten seconds without an exit. SIGKILL cannot be caught, so the wait may block.
    kill(lab->manager, SIGKILL);
    waitpid(lab->manager, nullptr, 0);
    lab->manager = -1;
}

// On failure what was already made stays in place and recorded in lab, for NmLabStop to clear.
bool NmLabStart(NmLab* lab, bool manager) {
    // Not under TMPDIR: NetworkManager's view of /run is a tmpfs, and the bus
    // socket must be where both sides see it.
    char buf[] = "/tmp/kelvo-nm-XXXXXX";
    if (!mkdtemp(buf)) return false;
    lab->dir = buf;
    // run and lib are the sources of the bind mounts and must exist before the manager starts.
    for (const char* sub : {"/run", "/lib", "/profiles", "/empty"}) mkdir((lab->dir + sub).c_str(), 0700);
    if (!NetnsCreatePair(&lab->pair, false)) return false;
    // NetworkManager gives devA its addresses; the peer is up at once.
    std::string subnet = lab->pair.ipA.substr(0, lab->pair.ipA.rfind('.'));
    lab->homeIp = subnet + ".3";
    // The permanent neighbour entry lets the peer send to homeIp without an ARP request, which
    // would add to the byte counts the tests compare exactly.
    if (!RunQuiet("ip -n " + lab->pair.nsA + " addr flush dev " + lab->pair.devA) ||
        !RunQuiet("ip -n " + lab->pair.nsB + " link set " + lab->pair.devB + " up") ||
        !RunQuiet("ip -n " + lab->pair.nsB + " neigh replace " + lab->homeIp + " lladdr 02:00:00:00:77:0a dev " +
                  lab->pair.devB + " nud permanent"))
        return false;
    if (!StartBus(lab)) return false;
    if (!manager) return true;
    if (!WriteText(lab->dir + "/nm.conf",
                   "[main]\nplugins=keyfile\ndns=none\nrc-manager=unmanaged\nhostname-mode=none\n"
                   "auth-polkit=false\nno-auto-default=*\n[keyfile]\npath=" +
                       lab->dir +
                       "/profiles\n"
                       "[device-lab]\nmatch-device=interface-name:" +
                       lab->pair.devA + "\nmanaged=1\n"))
        return false;
    if (!NmStartManager(lab)) return false;
    // Both profiles name the same interface, so activating one displaces the other; without
    // autoconnect neither comes up by itself.
    const std::string common = " type ethernet ifname " + lab->pair.devA +
                               " connection.autoconnect no ipv6.method disabled ipv4.method manual ipv4.addresses ";
    return Nmcli("connection add con-name 'Phone hotspot'" + common + lab->pair.ipA + "/24") &&
           Nmcli("connection add con-name Home" + common + lab->homeIp + "/24");
}

void NmLabStop(NmLab* lab) {
    NmStopManager(lab);
    if (lab->bus > 0) {
        // Only signalled, not waited for, since the forked daemon is not our child.
        kill(lab->bus, SIGTERM);
        lab->bus = -1;
    }
    NetnsDestroyPair(&lab->pair);
    // Depth first, because a directory can only be removed once empty. FTW_PHYS keeps the walk
    // from following symlinks, such as the test install's link to the real program.
    if (!lab->dir.empty()) nftw(lab->dir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    lab->dir.clear();
}

bool NmActivate(NmLab* lab, const std::string& profile) {
    // The name is put in single quotes, so it must not contain one itself.
    if (!Nmcli("connection up '" + profile + "'")) return false;
    // A few ARP announcements follow an activation for about three seconds.
    sleep(4);
    (void)lab;
    return true;
}

bool NmExchange(const NmLab& lab, const std::string& ip, int count, int payload) {
    // A copy, so the lab keeps the hotspot's address while the exchange goes to another one.
    NetnsPair to = lab.pair;
    to.ipA = ip;
    return NetnsUdpExchange(to, count, payload);
}
