#!/bin/bash
# The idle viewer: two builds' viewers (or one, twice) each on a headless simulated
# device of its own (the data files laid down by a first start of that build's
# monitor, which is then stopped), started together and left alone for SECONDS; then each one's time on the processor (from /proc/PID/schedstat, in
# nanoseconds) and its wakeups (voluntary context switches), per hour.
#
#   bench/viewer/idle.sh BIN_DIR_A [BIN_DIR_B [SECONDS [SCREEN]]]   (default 60 s, 480x640@192)
set -euo pipefail

A=$(cd "$1" && pwd)
B=$(cd "${2:-$1}" && pwd)
SECS=${3:-60}
SCREEN=${4:-480x640@192}
WORK=$(mktemp -d -t kelvo-idle-XXXXXX)
PIDS=()
cleanup() {
    for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

start() {  # TAG BIN_DIR
    mkdir -p "$WORK/$1/install"
    "$2/devicectl" init "$WORK/$1/device" --screen "$SCREEN" >/dev/null
    ln -s "$2/kelvo" "$WORK/$1/install/kelvo"
    ln -s "$2/kelvomon" "$WORK/$1/install/kelvomon"
    SIM_DEVICE="$WORK/$1/device" "$WORK/$1/install/kelvomon" >/dev/null 2>&1 &
    local mon=$!
    for _ in $(seq 100); do [ -s "$WORK/$1/install/traffic.dat" ] && [ -e "$WORK/$1/install/options" ] && break; sleep 0.1; done
    kill "$mon"
    wait "$mon" 2>/dev/null || true
    SIM_DEVICE="$WORK/$1/device" "$WORK/$1/install/kelvo" >/dev/null 2>&1 &
    PIDS+=($!)
    SIM_DEVICE="$WORK/$1/device" "$2/devicectl" wait kelvo 10000
}
start a "$A"
start b "$B"
sleep 3  # past the first frame and the first refresh
sample() {  # PID -> "cpu_ns wakeups"
    echo "$(cut -d' ' -f1 /proc/$1/schedstat) $(awk '/^voluntary_ctxt_switches/ {print $2}' /proc/$1/status)"
}
read -r a0 aw0 <<<"$(sample "${PIDS[0]}")"
read -r b0 bw0 <<<"$(sample "${PIDS[1]}")"
sleep "$SECS"
read -r a1 aw1 <<<"$(sample "${PIDS[0]}")"
read -r b1 bw1 <<<"$(sample "${PIDS[1]}")"
awk -v s="$SECS" -v a="$((a1 - a0))" -v b="$((b1 - b0))" -v aw="$((aw1 - aw0))" -v bw="$((bw1 - bw0))" \
    -v A="$A" -v B="$B" 'BEGIN {
    h = 3600 / s
    printf "%-6s %14s %14s\n", "", "CPU s/hour", "wakeups/hour"
    printf "%-6s %14.3f %14.0f\n", "A", a * h / 1e9, aw * h
    printf "%-6s %14.3f %14.0f\n", "B", b * h / 1e9, bw * h
    if (a > 0) printf "B/A    %14.2f %14.2f\n", b / a, (aw > 0 ? bw / aw : 0)
}'
