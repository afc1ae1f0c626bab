#!/usr/bin/env bash
# The first start race: on a fresh installation the monitor holds the options
# file while it creates and flushes it, and the viewer gives up after five tries
# (one second). Here the monitor's flush takes 3 seconds, so a viewer opened as
# soon as the file exists always fails; the start script must wait for the first
# start to be over and open the viewer on the hint, every time.
# Usage: first_start_test.sh SLOW_FSYNC_LIBRARY
source "$(dirname "$0")/lib.sh"
slow=$1
prefix=$scratch/prefix
install_to "$prefix"
devicectl=$KELVO_BIN_DIR/devicectl
export SLOW_FSYNC_MS=3000
# The preloaded library is not sanitized: the sanitized programs need not insist on coming first.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"

# Ends every program on the device DIR.
stop_device() {
  local pid
  for pid in $(pgrep -x 'kelvomon|kelvo|todayhost'); do
    { tr "\\0" "\\n" <"/proc/$pid/environ"; } 2>/dev/null | grep -qx "SIM_DEVICE=$1" && kill "$pid" 2>/dev/null
  done
  return 0
}
fresh_device() {  # NAME: a device and a home of their own; sets $dev, $home
  dev=$scratch/$1-device
  home=$scratch/$1-home
  "$devicectl" init "$dev" --screen 240x320@96 >/dev/null || { fail "devicectl init"; finish; }
  cleanups+=("stop_device '$dev'")
}
windows_of() { "$devicectl" windows "$dev" 2>/dev/null | awk -v p="$1" '$1 == p'; }

# Control: opening the viewer as soon as the options file exists fails under this
# slow flush, which shows the race is there to be lost.
fresh_device control
mkdir -p "$home"
for f in kelvomon kelvo; do ln -s "$prefix/lib/kelvo/$f" "$home/$f"; done
SIM_DEVICE=$dev LD_PRELOAD=$slow "$home/kelvomon" </dev/null >/dev/null 2>&1 &
for _ in $(seq 100); do [ -e "$home/options" ] && break; sleep 0.05; done
SIM_DEVICE=$dev "$home/kelvo" </dev/null >/dev/null 2>&1 &
"$devicectl" wait "$dev" kelvo 10000 >/dev/null 2>&1
sleep 1.5
windows_of kelvo | grep -q '#msgbox "Bytora"' ||
  fail "control: a viewer opened at once did not fail; the test would not catch the race ($(windows_of kelvo))"
stop_device "$dev"

for round in 1 2 3; do
  fresh_device "round$round"
  out=$(SIM_DEVICE=$dev KELVO_HOME=$home XDG_STATE_HOME=$scratch/state LD_PRELOAD=$slow \
        bash "$KELVO_SOURCE_DIR/scripts/start.sh" "$prefix/bin" 2>&1) || fail "round $round: start.sh: $out"
  "$devicectl" wait "$dev" kelvo 10000 >/dev/null 2>&1 || fail "round $round: the viewer did not come up: $out"
  sleep 1.5  # a failing viewer has shown its message box by now
  shown=$(windows_of kelvo)
  [[ "$shown" == *'KelvoApp "Bytora"'* ]] || fail "round $round: no viewer window: $shown"
  [[ "$shown" != *'#msgbox'* ]] || fail "round $round: the viewer showed a message box: $shown"
  [[ "$out" == *"Started the monitor: $home/kelvomon"* ]] || fail "round $round: start.sh said: $out"
  [[ "$out" == *"Opened the viewer: $home/kelvo"* ]] || fail "round $round: start.sh said: $out"
  "$devicectl" screenshot "$dev" kelvo "$scratch/round$round.png" >/dev/null 2>&1 || fail "round $round: no screenshot"
  stop_device "$dev"
done
finish
