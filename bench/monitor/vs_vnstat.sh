#!/bin/bash
# The monitor as a whole process beside vnStat's daemon, in one run on the same
# interfaces (ten, or as many as asked for): CPU per hour, wakeups per hour and
# resident memory of each, and their ratios. Both run inside a network namespace
# made here, holding the veth interfaces of which one is up with an IPv4 address
# and carries a trickle of traffic from a second namespace; nothing leaves the
# namespaces.
#
#   bench/monitor/vs_vnstat.sh [BIN_DIR [SECONDS [INTERFACES]]]   (root; default build/bin, 180 s, 10)
# vnstatd polls every 5 s and saves its database every 5 minutes (SaveInterval 5).
set -euo pipefail

BIN=$(cd "${1:-build/bin}" && pwd)
SECS=${2:-180}
COUNT=${3:-10}
[ "$COUNT" -ge 1 ] && [ "$COUNT" -le 10 ] || { echo "vs_vnstat: 1 to 10 interfaces" >&2; exit 2; }
WARMUP=12
[ "$(id -u)" = 0 ] || { echo "vs_vnstat: needs root (network namespaces)" >&2; exit 2; }
[ -x "$BIN/kelvomon" ] || { echo "vs_vnstat: no kelvomon in $BIN" >&2; exit 2; }
command -v vnstatd >/dev/null || { echo "vs_vnstat: vnstatd is not installed" >&2; exit 2; }

WORK=$(mktemp -d -t kelvo-vsvnstat-XXXXXX)
NS=kvbench-$$
PEER=kvbench-$$-peer
PIDS=()
cleanup() {
    for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    ip netns del "$NS" 2>/dev/null || true
    ip netns del "$PEER" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

# ---- The interfaces, one active ----------------------------------------------------
ip netns add "$NS"
ip netns add "$PEER"
for ((i = 0; i < COUNT; i++)); do
    ip -n "$NS" link add "kvb$i" type veth peer name "kvp$i" netns "$PEER"
done
ip -n "$NS" addr add 10.79.0.1/24 dev kvb0
ip -n "$PEER" addr add 10.79.0.2/24 dev kvp0
ip -n "$NS" link set lo up
ip -n "$NS" link set kvb0 up
ip -n "$PEER" link set kvp0 up
# A datagram a second towards the active interface (answered by port-unreachable).
ip netns exec "$PEER" bash -c 'while :; do echo kelvo >/dev/udp/10.79.0.1/9 || true; sleep 1; done' &
PIDS+=($!)

# ---- The monitor: an installation of its own, watching the interfaces' names -------
mkdir -p "$WORK/mon" "$WORK/runtime"
chmod 700 "$WORK/runtime"
ln -s "$BIN/kelvomon" "$WORK/mon/kelvomon"
env -u SIM_DEVICE XDG_RUNTIME_DIR="$WORK/runtime" ip netns exec "$NS" "$WORK/mon/kelvomon" &
KPID=$!
PIDS+=($KPID)
# Its first start lays down empty files; then the options are written as the
# viewer writes them, under the options lock.
for _ in $(seq 100); do [ -s "$WORK/mon/traffic.dat" ] && break; sleep 0.1; done
python3 - "$WORK/mon/options" "$COUNT" <<'EOF'
import fcntl, os, struct, sys
names = [("kvb%d" % i) for i in range(int(sys.argv[2]))] + [""] * (10 - int(sys.argv[2]))
data = b"".join(n.encode("utf-16-le").ljust(42, b"\0") for n in names)
data += struct.pack("<II", 1, 0)  # billingDay 1, no allowance
assert len(data) == 428
fd = os.open(sys.argv[1], os.O_WRONLY | os.O_CREAT, 0o644)
fcntl.flock(fd, fcntl.LOCK_EX)
os.pwrite(fd, data, 0)
os.close(fd)
EOF

# ---- vnStat's daemon: its own configuration and database ---------------------------
mkdir -p "$WORK/vnstat/db"
cat >"$WORK/vnstat/vnstat.conf" <<EOF
DatabaseDir "$WORK/vnstat/db"
PollInterval 5
UpdateInterval 5
SaveInterval 5
UseLogging 0
AlwaysAddNewInterfaces 0
PidFile "$WORK/vnstat/vnstat.pid"
EOF
for ((i = 0; i < COUNT; i++)); do
    ip netns exec "$NS" vnstat --config "$WORK/vnstat/vnstat.conf" --add -i "kvb$i" >/dev/null 2>&1 || true
done
ip netns exec "$NS" vnstatd -n --config "$WORK/vnstat/vnstat.conf" >/dev/null 2>&1 &
VPID=$!
PIDS+=($VPID)

# ---- Measure ------------------------------------------------------------------------
source "$(dirname "$0")/sample.sh"

sleep "$WARMUP"
for p in $KPID $VPID; do
    kill -0 "$p" 2>/dev/null || { echo "vs_vnstat: a process ended early (pid $p)" >&2; exit 1; }
done
read -r K0CPU K0SW < <(sample $KPID)
read -r V0CPU V0SW < <(sample $VPID)
PERF=0
if perf stat -e task-clock true >/dev/null 2>&1; then
    PERF=1
    perf stat -x, -e task-clock -p $KPID -o "$WORK/perf-k" -- sleep "$SECS" &
    PK=$!
    perf stat -x, -e task-clock -p $VPID -o "$WORK/perf-v" -- sleep "$SECS" &
    PV=$!
fi
START=$(date +%s.%N)
sleep "$SECS"
[ "$PERF" = 1 ] && wait $PK $PV
END=$(date +%s.%N)
read -r K1CPU K1SW < <(sample $KPID)
read -r V1CPU V1SW < <(sample $VPID)
read -r KRSS KPSS < <(memory $KPID)
read -r VRSS VPSS < <(memory $VPID)
KTC=""
VTC=""
if [ "$PERF" = 1 ]; then
    KTC=$(awk -F, '/task-clock/ {print $1}' "$WORK/perf-k")
    VTC=$(awk -F, '/task-clock/ {print $1}' "$WORK/perf-v")
fi

awk -v start="$START" -v end="$END" \
    -v kc=$((K1CPU - K0CPU)) -v vc=$((V1CPU - V0CPU)) -v ks=$((K1SW - K0SW)) -v vs=$((V1SW - V0SW)) \
    -v count="$COUNT" -v krss="$KRSS" -v vrss="$VRSS" -v kpss="$KPSS" -v vpss="$VPSS" -v ktc="$KTC" -v vtc="$VTC" '
BEGIN {
    secs = end - start
    h = 3600 / secs
    printf "window: %.1f s, %d watched interfaces, one active, 5 s polls\n", secs, count
    printf "%-22s %14s %14s %10s\n", "", "kelvomon", "vnstatd", "ratio"
    printf "%-22s %14.4f %14.4f %10.3f\n", "CPU s per hour", kc * h / 1e9, vc * h / 1e9, (vc ? kc / vc : 0)
    if (ktc != "" && vtc != "")
        printf "%-22s %14.4f %14.4f %10.3f\n", "perf task-clock s/h", ktc * h / 1e3, vtc * h / 1e3, (vtc ? ktc / vtc : 0)
    printf "%-22s %14.0f %14.0f %10.3f\n", "wakeups per hour", ks * h, vs * h, (vs ? ks / vs : 0)
    printf "%-22s %14d %14d %10.3f\n", "VmRSS KiB", krss, vrss, krss / vrss
    printf "%-22s %14d %14d %10.3f\n", "Pss KiB", kpss, vpss, kpss / vpss
}'
# The monitor counted the active interface: its traffic file says connected.
python3 - "$WORK/mon/traffic.dat" <<'EOF'
import struct, sys
d = open(sys.argv[1], "rb").read()
print("kelvomon slot 0 state %d (2 = connected), lifetime bytes %d" % (struct.unpack_from("<I", d, 0)[0],
      struct.unpack_from("<I", d, 824)[0]))
EOF
