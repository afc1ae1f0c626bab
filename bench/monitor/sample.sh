# What the side-by-side scripts read of a running process (sourced, not run).
# CPU ns and context switches summed over a process's threads.
sample() {
    local pid=$1 cpu=0 sw=0 t
    for t in /proc/"$pid"/task/*; do
        cpu=$((cpu + $(cut -d' ' -f1 "$t/schedstat")))
        sw=$((sw + $(awk '/^(voluntary|nonvoluntary)_ctxt_switches/ {s += $2} END {print s}' "$t/status")))
    done
    echo "$cpu $sw"
}
# VmRSS and Pss in KiB.
memory() {
    echo "$(awk '/^VmRSS/ {print $2}' /proc/"$1"/status) $(awk '/^Pss:/ {print $2}' /proc/"$1"/smaps_rollup)"
}
