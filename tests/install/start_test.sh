#!/usr/bin/env bash
# The start script says what it did and does what it says: a second start leaves
# running programs alone, a monitor of another folder is reported and not joined,
# a newer installation restarts the monitor, and a start with a desktop replaces
# the headless Today screen and viewer by windows.
source "$(dirname "$0")/lib.sh"
prefix=$scratch/prefix
install_to "$prefix"
devicectl=$KELVO_BIN_DIR/devicectl
start=$KELVO_SOURCE_DIR/scripts/start.sh

# The programs whose environment holds NAME=VALUE, by name (or all three).
pids_with() {  # NAME=VALUE [PROGRAM]
  local pid
  for pid in $(pgrep -x "${2:-kelvomon|kelvo|todayhost}"); do
    { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qx "$1" && echo "$pid"
  done
  return 0
}
stop_all() { for pid in $(pids_with "$1"); do kill "$pid" 2>/dev/null; done; return 0; }
expect_said() {  # WHAT OUTPUT TEXT
  [[ "$2" == *"$3"* ]] || fail "$1: start.sh did not say \"$3\"; it said: $2"
}

# ---- On a simulated device ------------------------------------------------------------
dev=$scratch/device
"$devicectl" init "$dev" --screen 240x320@96 >/dev/null || { fail "devicectl init"; finish; }
cleanups+=("stop_all 'SIM_DEVICE=$dev'")
a=$scratch/a b=$scratch/b
on_device() { SIM_DEVICE=$dev XDG_STATE_HOME=$scratch/state KELVO_HOME=$1 bash "$start" "$prefix/bin" 2>&1; }

out=$(on_device "$a") || fail "first start: $out"
expect_said "first start" "$out" "Started the monitor: $a/kelvomon"
expect_said "first start" "$out" "Started the Today screen: $a/todayhost"
monitor=$(pids_with "SIM_DEVICE=$dev" kelvomon)
[ "$(echo "$monitor" | wc -w)" -eq 1 ] || fail "first start: monitors running: $monitor"

out=$(on_device "$a") || fail "second start: $out"
expect_said "second start" "$out" "The monitor already runs: $a/kelvomon"
expect_said "second start" "$out" "The Today screen already runs: $a/todayhost"
[ "$(pids_with "SIM_DEVICE=$dev" kelvomon)" = "$monitor" ] || fail "second start: the monitor was replaced"

out=$(on_device "$b") || fail "start in another folder: $out"
expect_said "another folder" "$out" "A monitor already runs for you from $a"
[[ "$out" != *"Started the monitor"* ]] || fail "another folder: start.sh claims to have started a monitor: $out"
expect_said "another folder" "$out" "No data files in $b yet: the viewer and the Today screen were not opened."
[ ! -e "$b/kelvomon.started" ] || fail "another folder: a monitor started there"
[ -z "$(pids_with "SIM_DEVICE=$dev" kelvo | xargs -r -n1 sh -c 'tr "\0" "\n" </proc/$0/cmdline | head -1' | grep "^$b/")" ] ||
  fail "another folder: a viewer was opened there"
[ "$(pids_with "SIM_DEVICE=$dev" kelvomon)" = "$monitor" ] || fail "another folder: the monitor was replaced"

# A newer build installed over the running one (a new file, as an install makes).
cp "$prefix/lib/kelvo/kelvomon" "$scratch/newer" && printf x >>"$scratch/newer"
mv -f "$scratch/newer" "$prefix/lib/kelvo/kelvomon"
out=$(on_device "$a") || fail "start after an upgrade: $out"
expect_said "upgrade" "$out" "Restarted the monitor on the new build: $a/kelvomon"
now=$(pids_with "SIM_DEVICE=$dev" kelvomon)
[ -n "$now" ] && [ "$now" != "$monitor" ] || fail "upgrade: the monitor was not replaced ($monitor, now $now)"
[ ! -e "/proc/$monitor" ] || fail "upgrade: the old monitor still runs"
[ "$(stat -c %s "$a/traffic.dat")" -eq 1836 ] || fail "upgrade: the traffic file was lost"
stop_all "SIM_DEVICE=$dev"

# ---- On this machine, headless first, then with a desktop ---------------------------
command -v Xvfb >/dev/null || { echo "skipped: Xvfb is not installed, no desktop to start on"; finish; }
run=$scratch/run; mkdir -p "$run"; chmod 700 "$run"
cleanups+=("stop_all 'XDG_RUNTIME_DIR=$run'")
exec 3>"$scratch/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
exec 3>&-
cleanups+=("kill $xvfb")
for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.05; done
display=:$(cat "$scratch/display")
[ "$display" != : ] || { fail "Xvfb did not start"; finish; }
c=$scratch/c
on_machine() { env -u SIM_DEVICE -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR=$run HOME=$scratch \
               XDG_STATE_HOME=$scratch/state KELVO_HOME=$c "$@" bash "$start" "$prefix/bin" 2>&1; }
out=$(on_machine) || fail "headless start: $out"
expect_said "headless start" "$out" "No desktop session"
headless=$(pids_with "XDG_RUNTIME_DIR=$run" 'kelvo|todayhost' | sort)
[ "$(echo "$headless" | wc -w)" -eq 2 ] || fail "headless start: viewer and Today screen: $headless"
out=$(on_machine DISPLAY="$display") || fail "start with a desktop: $out"
expect_said "with a desktop" "$out" "Started the Today screen: $c/todayhost"
[[ "$out" != *"No desktop session"* ]] || fail "with a desktop: start.sh says there is none: $out"
for p in $headless; do [ ! -e "/proc/$p" ] || fail "with a desktop: headless program $p still runs"; done
shown=$(pids_with "DISPLAY=$display" 'kelvo|todayhost')
[ "$(echo "$shown" | wc -w)" -eq 2 ] || fail "with a desktop: programs in windows: $shown"
finish
