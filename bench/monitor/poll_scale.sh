#!/bin/bash
# One poll (ten watched connections, one active) on machines of growing size: for
# each count of addressed interfaces a network namespace of its own holding that
# many veth interfaces, each up with an IPv4 address (their peers up in a second
# namespace), and poll_bench's real-machine side run inside it (PollOnce beside the
# hand-written floor, in one process).
#
#   bench/monitor/poll_scale.sh [BENCH_DIR [COUNTS...]]   (root; default build/bench, 4 16 64 500)
set -euo pipefail

BENCH=$(cd "${1:-build/bench}" && pwd)
shift || true
COUNTS=("$@")
[ ${#COUNTS[@]} -gt 0 ] || COUNTS=(4 16 64 500)
[ "$(id -u)" = 0 ] || { echo "poll_scale: needs root (network namespaces)" >&2; exit 2; }
[ -x "$BENCH/poll_bench" ] || { echo "poll_scale: no poll_bench in $BENCH" >&2; exit 2; }

NS=kvscale-$$
PEER=kvscale-$$-peer
cleanup() {
    ip netns del "$NS" 2>/dev/null || true
    ip netns del "$PEER" 2>/dev/null || true
}
trap cleanup EXIT

printf "%-11s %12s %12s %7s\n" interfaces "PollOnce µs" "floor µs" ratio
for n in "${COUNTS[@]}"; do
    cleanup
    ip netns add "$NS"
    ip netns add "$PEER"
    batch=$(mktemp)
    peers=$(mktemp)
    for ((i = 0; i < n; i++)); do
        echo "link add kvs$i type veth peer name kvq$i netns $PEER"
        echo "addr add 10.80.$((i / 250)).$((i % 250 + 1))/32 dev kvs$i"
        echo "link set kvs$i up"
        echo "link set kvq$i up" >> "$peers"
    done > "$batch"
    ip -n "$NS" -batch "$batch"
    ip -n "$PEER" -batch "$peers"
    rm -f "$batch" "$peers"
    out=$(KELVO_BENCH_DEVICE=real KELVO_BENCH_TIME_ONLY=1 ip netns exec "$NS" "$BENCH/poll_bench" \
        --benchmark_min_time=0.5 --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null)
    poll=$(awk '/^PollOnce\/real_median/ {print $4}' <<<"$out")
    floor=$(awk '/^Floor\/real_median/ {print $4}' <<<"$out")
    unit=$(awk '/^PollOnce\/real_median/ {print $5}' <<<"$out")
    awk -v n="$n" -v p="$poll" -v f="$floor" -v u="$unit" 'BEGIN {
        s = (u == "ns") ? 0.001 : 1; printf "%-11d %12.1f %12.1f %7.1f\n", n, p * s, f * s, p / f }'
done
