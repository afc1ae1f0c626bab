#!/bin/bash
# The monitor on a machine run by NetworkManager, beside vnStat's daemon, in one
# run: CPU per hour and per poll, wakeups per hour, resident memory, and the method
# calls the monitor sent to NetworkManager. A real NetworkManager runs on a private
# system bus inside a network namespace made here, managing one end of a veth pair
# with two profiles ("Phone hotspot" active, "Home"); kelvomon watches both
# profiles, vnstatd the interface, and beside them a second kelvomon that finds no
# NetworkManager (the plain interfaces, watching the interface by name); a datagram
# a second arrives from a second namespace. With SWITCH=N the active profile
# changes every N seconds.
#
#   bench/monitor/nm_vs_vnstat.sh [BIN_DIR [SECONDS]]   (root; default build/bin, 180 s)
set -euo pipefail

BIN=$(cd "${1:-build/bin}" && pwd)
SECS=${2:-180}
SWITCH=${SWITCH:-0}
WARMUP=12
[ "$(id -u)" = 0 ] || { echo "nm_vs_vnstat: needs root (network namespaces)" >&2; exit 2; }
[ -x "$BIN/kelvomon" ] || { echo "nm_vs_vnstat: no kelvomon in $BIN" >&2; exit 2; }
for p in vnstatd NetworkManager nmcli dbus-daemon dbus-monitor; do
    command -v $p >/dev/null || { echo "nm_vs_vnstat: $p is not installed" >&2; exit 2; }
done

# Not under /run: NetworkManager sees a tmpfs there, and both sides need the bus.
WORK=$(mktemp -d /tmp/kelvo-nmbench-XXXXXX)
NS=kvnmb-$$
PEER=kvnmb-$$-peer
PIDS=()
cleanup() {
    for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    if [ -s "$WORK/bus.pid" ]; then kill "$(cat "$WORK/bus.pid")" 2>/dev/null || true; fi
    ip netns del "$NS" 2>/dev/null || true
    ip netns del "$PEER" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

# ---- The bus and NetworkManager --------------------------------------------------
mkdir -p "$WORK"/{run,lib,profiles,empty,mon,plain,runtime,runtime2,vnstat/db}
chmod 700 "$WORK/runtime" "$WORK/runtime2"
cat >"$WORK/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>system</type><listen>unix:path=$WORK/bus</listen>
<policy context="default"><allow user="*"/><allow own="*"/>
<allow send_destination="*"/><allow receive_sender="*"/></policy></busconfig>
CONF
dbus-daemon --config-file="$WORK/bus.conf" --fork --print-pid >"$WORK/bus.pid"
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$WORK/bus

ip netns add "$NS"
ip netns add "$PEER"
ip netns exec "$NS" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
ip netns exec "$PEER" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
ip -n "$NS" link add kvnet0 address 02:00:00:00:79:0a type veth peer name kvpeer0 netns "$PEER"
ip -n "$NS" link set lo up
ip -n "$PEER" addr add 10.79.1.2/24 dev kvpeer0
ip -n "$PEER" link set kvpeer0 up
cat >"$WORK/nm.conf" <<CONF
[main]
plugins=keyfile
dns=none
rc-manager=unmanaged
hostname-mode=none
auth-polkit=false
no-auto-default=*
[keyfile]
path=$WORK/profiles
[device-bench]
match-device=interface-name:kvnet0
managed=1
CONF
ip netns exec "$NS" unshare -m sh -c "mount --make-rprivate / && umount /sys && mount -t sysfs -o ro sysfs /sys &&
    mount -t tmpfs tmpfs /run && mkdir -p /run/NetworkManager && mount --bind $WORK/run /run/NetworkManager &&
    mount --bind $WORK/lib /var/lib/NetworkManager &&
    exec NetworkManager --no-daemon --config=$WORK/nm.conf --config-dir=$WORK/empty --system-config-dir=$WORK/empty \
        --intern-config=$WORK/lib/intern.conf --state-file=$WORK/lib/state --pid-file=$WORK/run/pid" \
    >"$WORK/nm.log" 2>&1 &
NPID=$!
PIDS+=($NPID)
for _ in $(seq 100); do nmcli -t -f RUNNING general >/dev/null 2>&1 && break; sleep 0.1; done
common="type ethernet ifname kvnet0 connection.autoconnect no ipv6.method disabled ipv4.method manual"
nmcli connection add con-name "Phone hotspot" $common ipv4.addresses 10.79.1.1/24 >/dev/null
nmcli connection add con-name Home $common ipv4.addresses 10.79.1.3/24 >/dev/null
nmcli -w 10 connection up "Phone hotspot" >/dev/null
# A datagram a second towards the hotspot's address (answered by port-unreachable).
ip netns exec "$PEER" bash -c 'while :; do echo kelvo >/dev/udp/10.79.1.1/9 || true; sleep 1; done' &
PIDS+=($!)

# ---- The monitors: one watching both profiles, one without NetworkManager ------------
# Options as the viewer writes them, under the options lock.
write_options() {
    python3 - "$@" <<'PY'
import fcntl, os, struct, sys
names = (sys.argv[2:] + [""] * 10)[:10]
data = b"".join(n.encode("utf-16-le").ljust(42, b"\0") for n in names)
data += struct.pack("<II", 1, 0)  # billingDay 1, no allowance
fd = os.open(sys.argv[1], os.O_WRONLY | os.O_CREAT, 0o644)
fcntl.flock(fd, fcntl.LOCK_EX)
os.pwrite(fd, data, 0)
os.close(fd)
PY
}
ln -s "$BIN/kelvomon" "$WORK/mon/kelvomon"
ln -s "$BIN/kelvomon" "$WORK/plain/kelvomon"
env -u SIM_DEVICE XDG_RUNTIME_DIR="$WORK/runtime" ip netns exec "$NS" "$WORK/mon/kelvomon" &
KPID=$!
PIDS+=($KPID)
env -u SIM_DEVICE XDG_RUNTIME_DIR="$WORK/runtime2" DBUS_SYSTEM_BUS_ADDRESS="unix:path=$WORK/none" \
    ip netns exec "$NS" "$WORK/plain/kelvomon" &
PPID2=$!
PIDS+=($PPID2)
for _ in $(seq 100); do [ -s "$WORK/mon/traffic.dat" ] && [ -s "$WORK/plain/traffic.dat" ] && break; sleep 0.1; done
write_options "$WORK/mon/options" "Phone hotspot" Home
write_options "$WORK/plain/options" kvnet0

# ---- vnStat's daemon on the same interface --------------------------------------------
cat >"$WORK/vnstat/vnstat.conf" <<CONF
DatabaseDir "$WORK/vnstat/db"
PollInterval 5
UpdateInterval 5
SaveInterval 5
UseLogging 0
AlwaysAddNewInterfaces 0
PidFile "$WORK/vnstat/vnstat.pid"
CONF
ip netns exec "$NS" vnstat --config "$WORK/vnstat/vnstat.conf" --add -i kvnet0 >/dev/null 2>&1 || true
ip netns exec "$NS" vnstatd -n --config "$WORK/vnstat/vnstat.conf" >/dev/null 2>&1 &
VPID=$!
PIDS+=($VPID)

# ---- Measure ---------------------------------------------------------------------------
source "$(dirname "$0")/sample.sh"

sleep "$WARMUP"
for p in $KPID $PPID2 $VPID $NPID; do
    kill -0 "$p" 2>/dev/null || { echo "nm_vs_vnstat: a process ended early (pid $p)" >&2; exit 1; }
done
# Every method call NetworkManager receives in the window (nmcli's below included).
dbus-monitor --system "type='method_call',destination='org.freedesktop.NetworkManager'" >"$WORK/calls" 2>/dev/null &
MPID=$!
PIDS+=($MPID)
sleep 1
read -r K0CPU K0SW < <(sample $KPID)
read -r P0CPU P0SW < <(sample $PPID2)
read -r V0CPU V0SW < <(sample $VPID)
START=$(date +%s.%N)
if [ "$SWITCH" -gt 0 ]; then
    profile=Home
    left=$SECS
    while [ "$left" -gt "$SWITCH" ]; do
        sleep "$SWITCH"
        left=$((left - SWITCH))
        nmcli -w 10 connection up "$profile" >/dev/null
        [ "$profile" = Home ] && profile="Phone hotspot" || profile=Home
    done
    sleep "$left"
else
    sleep "$SECS"
fi
END=$(date +%s.%N)
read -r K1CPU K1SW < <(sample $KPID)
read -r P1CPU P1SW < <(sample $PPID2)
read -r V1CPU V1SW < <(sample $VPID)
read -r KRSS KPSS < <(memory $KPID)
read -r PRSS PPSS < <(memory $PPID2)
read -r VRSS VPSS < <(memory $VPID)
kill $MPID 2>/dev/null || true
sleep 0.2
# The monitor's calls: those sent from its own connection.
KNAME=$(busctl --system list --unique --no-legend 2>/dev/null | awk -v p="$KPID" '$2 == p {print $1; exit}')
CALLS=$(grep -c "^method call.* sender=${KNAME:-none} " "$WORK/calls" || true)

awk -v start="$START" -v end="$END" -v calls="$CALLS" -v switch="$SWITCH" \
    -v kc=$((K1CPU - K0CPU)) -v pc=$((P1CPU - P0CPU)) -v vc=$((V1CPU - V0CPU)) \
    -v ks=$((K1SW - K0SW)) -v ps=$((P1SW - P0SW)) -v vs=$((V1SW - V0SW)) \
    -v krss="$KRSS" -v prss="$PRSS" -v vrss="$VRSS" -v kpss="$KPSS" -v ppss="$PPSS" -v vpss="$VPSS" '
function row(label, k, p, v, fmt) {
    printf "%-20s " fmt " " fmt " " fmt " %8.3f %8.3f\n", label, k, p, v, (v ? k / v : 0), (p ? k / p : 0)
}
BEGIN {
    secs = end - start
    h = 3600 / secs
    printf "window: %.1f s, NetworkManager with two profiles, 5 s polls, switch every %s s\n", secs, switch
    printf "%-20s %12s %12s %12s %8s %8s\n", "", "kelvomon nm", "kelvomon if", "vnstatd", "nm/vn", "nm/if"
    row("CPU s per hour", kc * h / 1e9, pc * h / 1e9, vc * h / 1e9, "%12.4f")
    row("CPU us per 5 s", kc / 1e3 / (secs / 5), pc / 1e3 / (secs / 5), vc / 1e3 / (secs / 5), "%12.1f")
    row("wakeups per hour", ks * h, ps * h, vs * h, "%12.0f")
    row("VmRSS KiB", krss, prss, vrss, "%12d")
    row("Pss KiB", kpss, ppss, vpss, "%12d")
    printf "method calls of kelvomon nm to NetworkManager in the window: %d\n", calls
}'
python3 - "$WORK/mon/traffic.dat" <<'PY'
import struct, sys
d = open(sys.argv[1], "rb").read()
print("kelvomon nm: slots 0/1 state %d/%d (2 = connected, 1 = not), lifetime bytes %d" % (
      struct.unpack_from("<I", d, 0)[0], struct.unpack_from("<I", d, 4)[0], struct.unpack_from("<I", d, 824)[0]))
PY
