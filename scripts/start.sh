#!/usr/bin/env bash
# Starts the installed system for this user: the monitor, then the Today screen
# and the viewer, all from the user's own folder of links. Says what it started
# and where. Usage: scripts/start.sh BINDIR (the bindir of an installation).
#   KELVO_HOME   the folder of links and data files (default: $XDG_DATA_HOME/kelvo)
#   SIM_DEVICE   run on a simulated device instead of this machine
# Programs of an older installation are replaced; so are headless ones when a
# desktop session is there now. One monitor runs per user (per device).
set -euo pipefail
bin=$(cd "$1" && pwd)
lib=$(dirname "$(readlink -f "$bin/kelvo-setup")")
home=$("$bin/kelvo-setup")
state=${XDG_STATE_HOME:-}
case "$state" in /*) ;; *) state=$HOME/.local/state ;; esac
logs=$state/kelvo
mkdir -p "$logs"
desktop=
[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${SIM_DEVICE:-}" ] && desktop=1
uid=$(id -u)

env_of() { { tr '\0' '\n' <"/proc/$1/environ"; } 2>/dev/null | grep "^$2=" | head -1 | cut -d= -f2- || true; }
started_from() { dirname "$({ tr '\0' '\n' <"/proc/$1/cmdline"; } 2>/dev/null | head -1)"; }
# Which device a process runs on: the simulated one, or this machine through the
# platform's runtime folder (one per user: $XDG_RUNTIME_DIR, else the cache folder).
device_of() {
  local sim run
  sim=$(env_of "$1" SIM_DEVICE)
  run=$(env_of "$1" XDG_RUNTIME_DIR)
  if [ -n "$sim" ]; then echo "sim:$sim"
  elif [ -n "$run" ]; then echo "run:$run"
  else echo "home:$(env_of "$1" HOME):$(env_of "$1" XDG_CACHE_HOME)"; fi
}
device=$(device_of $$)
# Our processes of that program on this device.
pids_of() {
  local pid
  for pid in $(pgrep -u "$uid" -x "$1" || true); do
    if [ "$(device_of "$pid")" = "$device" ]; then echo "$pid"; fi
  done
  return 0
}
# Runs a program other than the one now installed (an older build); the running
# file can still be read through /proc when the installation replaced it.
is_stale() { ! cmp -s "/proc/$1/exe" "$lib/$2"; }
has_desktop() { [ -n "$(env_of "$1" DISPLAY)$(env_of "$1" WAYLAND_DISPLAY)" ]; }
stop() {
  kill "$1" 2>/dev/null || return 0
  for _ in $(seq 50); do [ -e "/proc/$1" ] || return 0; sleep 0.1; done
  kill -KILL "$1" 2>/dev/null || true
}
# Starts a program in the background, detached from this terminal; sets $pid.
launch() {
  setsid "$home/$1" </dev/null >>"$logs/$1.log" 2>&1 &
  pid=$!
}
# The program ended at once: say so with what it wrote, and fail.
check_alive() {
  local rc
  sleep 0.3
  [ -e "/proc/$1" ] && [ "$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null)" != Z ] && return 0
  rc=0; wait "$1" 2>/dev/null || rc=$?
  [ "$rc" -eq 0 ] && return 0
  echo "$2 did not start (exit $rc):" >&2
  tail -n 5 "$logs/$2.log" >&2 || true
  exit 1
}

# ---- The monitor -------------------------------------------------------------------
monitor=$(pids_of kelvomon | head -1)
counting=1  # a monitor counts in $home
if [ -n "$monitor" ] && [ "$(started_from "$monitor")" != "$home" ]; then
  counting=
  echo "A monitor already runs for you from $(started_from "$monitor") (one per user);"
  echo "it counts there, not in $home. To move: kill $monitor, then ./run again."
elif [ -n "$monitor" ] && is_stale "$monitor" kelvomon; then
  if systemctl --user is-active --quiet kelvomon 2>/dev/null &&
     [ "$(systemctl --user show -p MainPID --value kelvomon 2>/dev/null)" = "$monitor" ]; then
    systemctl --user restart kelvomon
    echo "Restarted the monitor service on the new build: $home/kelvomon"
  else
    stop "$monitor"
    launch kelvomon
    check_alive "$pid" kelvomon
    echo "Restarted the monitor on the new build: $home/kelvomon"
  fi
elif [ -n "$monitor" ]; then
  echo "The monitor already runs: $home/kelvomon"
else
  launch kelvomon
  check_alive "$pid" kelvomon
  echo "Started the monitor: $home/kelvomon (its messages: $logs/kelvomon.log)"
fi
# The first start creates the data files and the first poll fills the traffic file;
# until then the monitor may hold the options file, and the viewer would give up.
first_start_over() {
  [ -e "$home/kelvomon.started" ] && [ -e "$home/options" ] &&
    [ "$(stat -c %s "$home/traffic.dat" 2>/dev/null || echo 0)" -ge 828 ]
}
if [ -n "$counting" ]; then
  for _ in $(seq 300); do first_start_over && break; sleep 0.1; done
fi
if [ -n "$counting" ] && ! first_start_over; then
  echo "The monitor has not finished its first start in 30 seconds; if the viewer says"
  echo "it failed to load the settings, open it again later with: $bin/kelvo"
fi
if [ ! -e "$home/options" ]; then
  # The viewer would only say that it failed to load the settings.
  echo "No data files in $home yet: the viewer and the Today screen were not opened."
  exit 0
fi
echo "Data files: $home/options and $home/traffic.dat"

# ---- The Today screen and the viewer ------------------------------------------------
# Replaced: one of an older build, one from another folder, a headless one now
# that a desktop is there.
for program in todayhost kelvo; do
  for p in $(pids_of "$program"); do
    if is_stale "$p" "$program" || [ "$(started_from "$p")" != "$home" ] || { [ -n "$desktop" ] && ! has_desktop "$p"; }; then
      stop "$p"
    fi
  done
done
if [ -n "$(pids_of todayhost)" ]; then
  echo "The Today screen already runs: $home/todayhost"
else
  launch todayhost
  check_alive "$pid" todayhost
  # Let the home screen come up first, so that the viewer opens in front of it.
  "$bin/devicectl" wait todayhost 5000 >/dev/null 2>&1 || true
  echo "Started the Today screen: $home/todayhost"
fi
launch kelvo
check_alive "$pid" kelvo
echo "Opened the viewer: $home/kelvo"
if [ -z "$desktop" ]; then
  echo "No desktop session: the viewer and the Today screen run headless."
  echo "See them with: $bin/devicectl screenshot kelvo shot.png  (or todayhost)"
fi
echo "Stop them with: pkill -u $uid -x kelvo; pkill -u $uid -x todayhost; pkill -u $uid -x kelvomon"
