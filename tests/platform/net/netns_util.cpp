// Network-namespace helpers for the real-backend tests: made with `ip`, entered
// with setns, traffic from forked children that live in the namespaces.
#include "netns_util.h"

#include <algorithm>
#include <arpa/inet.h>
#include <sys/ioctl.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// Builds throwaway network namespace pairs by running `ip` through the shell, moves threads in and
// out of them with setns, and measures what crosses the link. A pair is created first, then
// entered or given traffic, and destroyed last; its `made` flag records whether there is anything
// to remove. The descriptor that NetnsEnter returns has to go back to NetnsLeave, which closes it.
// UDP traffic runs in two forked children that find each other through a port number sent over a
// pipe, so the calling process never changes namespace for it.
std::string NetnsUnavailableReason() {
    if (geteuid() != 0) return "needs root to make network namespaces (runs in CI)";
    if (!RunQuiet("ip netns list")) return "`ip netns` is not available here";
    // Root in a container may still lack the right to make namespaces.
    std::string probe = "kelvo-probe-" + std::to_string(getpid());
    if (!RunQuiet("ip netns add " + probe)) return "`ip netns add` is refused here (no CAP_SYS_ADMIN?)";
    RunQuiet("ip netns del " + probe);
    return "";
}

// The shell's exit status is the only result: a command that is not found gives 127 and counts as
// failure, as does a shell ended by a signal.
bool RunQuiet(const std::string& command) {
    std::string line = command + " >/dev/null 2>&1";
    int status = system(line.c_str());
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool NetnsCreatePair(NetnsPair* p, bool up) {
    // Shared by the whole process, so that a second pair made while the first still exists gets
    // other names: process 4321 makes kelvo-4321-0-a, then kelvo-4321-1-a.
    static std::atomic<int> serial{0};
    int n = serial++;
    char tag[32];
    snprintf(tag, sizeof(tag), "%d-%d", (int)getpid(), n);
    p->nsA = std::string("kelvo-") + tag + "-a";
    p->nsB = std::string("kelvo-") + tag + "-b";
    // Interface names are per namespace, so short fixed names are fine.
    p->devA = "kvnet0";
    p->devB = "kvpeer0";
    int subnet = 1 + (int)((getpid() * 7 + n) % 250);
    p->ipA = "10.77." + std::to_string(subnet) + ".1";
    p->ipB = "10.77." + std::to_string(subnet) + ".2";
    if (!RunQuiet("ip netns add " + p->nsA)) return false;
    if (!RunQuiet("ip netns add " + p->nsB)) {
        // `made` is still false here, so NetnsDestroyPair would do nothing; the first namespace
        // has to be removed by hand.
        RunQuiet("ip netns del " + p->nsA);
        return false;
    }
    // Set before the setup below, so that a failure halfway lets NetnsDestroyPair remove both
    // namespaces.
    p->made = true;
    const char* macA = "02:00:00:00:77:0a";
    const char* macB = "02:00:00:00:77:0b";
    // IPv6 off before the links exist, and fixed neighbours: the only frames on the
    // wire are the ones the test sends.
    std::string sysctl = " sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1";
    // Stops at the first command that fails. The link must exist before addresses and neighbours
    // can name its devices, and it is created from nsA with its peer placed directly in nsB.
    bool ok = RunQuiet("ip netns exec " + p->nsA + sysctl) && RunQuiet("ip netns exec " + p->nsB + sysctl) &&
              RunQuiet("ip -n " + p->nsA + " link add " + p->devA + " address " + macA + " type veth peer name " +
                       p->devB + " address " + macB + " netns " + p->nsB) &&
              RunQuiet("ip -n " + p->nsA + " addr add " + p->ipA + "/24 dev " + p->devA) &&
              RunQuiet("ip -n " + p->nsB + " addr add " + p->ipB + "/24 dev " + p->devB) &&
              RunQuiet("ip -n " + p->nsA + " neigh replace " + p->ipB + " lladdr " + macB + " dev " + p->devA +
                       " nud permanent") &&
              RunQuiet("ip -n " + p->nsB + " neigh replace " + p->ipA + " lladdr " + macA + " dev " + p->devB +
                       " nud permanent");
    if (ok && up) {
        ok = RunQuiet("ip -n " + p->nsA + " link set " + p->devA + " up") &&
             RunQuiet("ip -n " + p->nsB + " link set " + p->devB + " up");
    }
    if (!ok) NetnsDestroyPair(p);
    return ok;
}

void NetnsDestroyPair(NetnsPair* p) {
    if (!p->made) return;
    RunQuiet("ip netns del " + p->nsA); // takes the veth pair with it
    RunQuiet("ip netns del " + p->nsB);
    p->made = false;
}

// On failure the thread stays where it was and both descriptors are closed. On success the caller
// owns the returned one.
int NetnsEnter(const std::string& ns) {
    int previous = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    std::string path = "/var/run/netns/" + ns;
    int target = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (previous < 0 || target < 0 || setns(target, CLONE_NEWNET) != 0) {
        if (previous >= 0) close(previous);
        if (target >= 0) close(target);
        return -1;
    }
    close(target);
    return previous;
}

// Accepts the -1 of a failed NetnsEnter and does nothing then.
void NetnsLeave(int previous) {
    if (previous < 0) return;
    if (setns(previous, CLONE_NEWNET) != 0) perror("setns back");
    close(previous);
}

// Receiver in nsA: binds an ephemeral port, tells it through `portPipe`, counts
// datagrams until `count` came or two seconds passed without one.
static int ReceiverMain(const NetnsPair& p, int count, int payload, int portPipe) {
    if (NetnsEnter(p.nsA) < 0) return 10;
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    struct sockaddr_in a;
    memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_port = 0;
    inet_pton(AF_INET, p.ipA.c_str(), &a.sin_addr);
    socklen_t len = sizeof(a);
    if (s < 0 || bind(s, (struct sockaddr*)&a, sizeof(a)) != 0 || getsockname(s, (struct sockaddr*)&a, &len) != 0)
        return 11;
    // Kept in network byte order all the way: the sender puts it into sin_port unconverted.
    uint16_t port = a.sin_port;
    if (write(portPipe, &port, sizeof(port)) != (ssize_t)sizeof(port)) return 12;
    close(portPipe);
    char buf[65536];
    int got = 0;
    while (got < count) {
        struct pollfd pfd = {s, POLLIN, 0};
        // The two seconds start again for each datagram, so a long exchange is not cut off while
        // traffic keeps coming.
        if (poll(&pfd, 1, 2000) <= 0) return 13;
        ssize_t n = recv(s, buf, sizeof(buf), 0);
        if (n != payload) return 14;
        ++got;
    }
    return 0;
}

static int SenderMain(const NetnsPair& p, int count, int payload, uint16_t port) {
    if (NetnsEnter(p.nsB) < 0) return 20;
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    struct sockaddr_in to;
    memset(&to, 0, sizeof(to));
    to.sin_family = AF_INET;
    to.sin_port = port;
    inet_pton(AF_INET, p.ipA.c_str(), &to.sin_addr);
    static char buf[65536];
    memset(buf, 'k', sizeof(buf));
    for (int i = 0; i < count; ++i) {
        // A payload above 65507 bytes does not fit an IPv4 UDP datagram; sendto then fails and the
        // child exits with 21.
        if (sendto(s, buf, payload, 0, (struct sockaddr*)&to, sizeof(to)) != payload) return 21;
        // Keep the receiver's queue short; the exchange is small anyway.
        if (i % 16 == 15) usleep(1000);
    }
    return 0;
}

bool NetnsUdpExchange(const NetnsPair& p, int count, int payload) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_t receiver = fork();
    if (receiver == 0) {
        close(fds[0]);
        // _exit skips the exit handlers inherited from the test process, such as one that deletes
        // its runtime folder.
        _exit(ReceiverMain(p, count, payload, fds[1]));
    }
    // With the parent's write end closed, the read below returns 0 if the receiver exits before
    // reporting a port, instead of blocking forever.
    close(fds[1]);
    uint16_t port = 0;
    bool havePort = read(fds[0], &port, sizeof(port)) == (ssize_t)sizeof(port);
    close(fds[0]);
    int status = 0;
    if (havePort) {
        pid_t sender = fork();
        if (sender == 0) _exit(SenderMain(p, count, payload, port));
        waitpid(sender, &status, 0);
        // A failed sender also clears havePort, so the receiver is not left to run into its
        // timeout.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) havePort = false;
    }
    if (!havePort) kill(receiver, SIGKILL);
    waitpid(receiver, &status, 0);
    return havePort && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Takes the first match and reads decimal digits up to the next other character: after the key
// `"rx":{"bytes":` the text `1500,` gives 1500.
static bool FindNumber(const std::string& text, const std::string& key, uint64_t* out) {
    size_t at = text.find(key);
    if (at == std::string::npos) return false;
    *out = strtoull(text.c_str() + at + key.size(), nullptr, 10);
    return true;
}

bool NetnsKernelBytes(const std::string& ns, const std::string& dev, uint64_t* rx, uint64_t* tx) {
    std::string command = "ip -n " + ns + " -s -j link show dev " + dev + " 2>/dev/null";
    FILE* f = popen(command.c_str(), "r");
    if (!f) return false;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) text.append(buf, n);
    pclose(f);
    // When `ip` fails the text lacks these keys and the result is false. rx may already be written
    // when tx is not found.
    return FindNumber(text, "\"rx\":{\"bytes\":", rx) && FindNumber(text, "\"tx\":{\"bytes\":", tx);
}

unsigned InterfaceIndex(const std::string& dev) { return if_nametoindex(dev.c_str()); }

std::vector<std::string> NonLoopbackInterfaces() {
    std::vector<std::string> names;
    struct if_nameindex* list = if_nameindex();
    if (!list) return names;
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    std::vector<std::pair<unsigned, std::string>> found;
    for (struct if_nameindex* i = list; i->if_index; ++i) {
        struct ifreq req;
        memset(&req, 0, sizeof(req));
        strncpy(req.ifr_name, i->if_name, IFNAMSIZ - 1);
        // An interface whose flags cannot be read stays in the list.
        if (s >= 0 && ioctl(s, SIOCGIFFLAGS, &req) == 0 && (req.ifr_flags & IFF_LOOPBACK)) continue;
        found.push_back({i->if_index, i->if_name});
    }
    if (s >= 0) close(s);
    if_freenameindex(list);
    // Pairs compare by index first, which gives the index order.
    std::sort(found.begin(), found.end());
    for (auto& f : found) names.push_back(f.second);
    return names;
}
