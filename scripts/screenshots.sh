#!/usr/bin/env bash
# Takes the README's screenshots on simulated devices, the classic 240x320 screen at
# 96 DPI and the default 480x640 at 192 DPI: the viewer with the monitor counting a
# dialled connection, and the Today screen with the item over a written traffic file.
# Usage: scripts/screenshots.sh [BUILD_DIR] [OUT_DIR] (defaults: build and
# docs/screenshots). The programs must be built already.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=${2:-docs/screenshots}
bin=$build/bin
for f in kelvo kelvomon kelvoplugin_ppc.so todayhost devicectl; do
  [ -x "$bin/$f" ] || { echo "missing $bin/$f: build first (scripts/build.sh $build)" >&2; exit 1; }
done
bin=$(cd "$bin" && pwd)
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d -t kelvo-shots-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The options record: ten names of 21 UTF-16LE units, the billing day, the allowance
# (unsigned 32-bit little-endian), 428 bytes in all.
le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
le16() { printf '\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)); }
write_options() {  # FILE BILLING_DAY ALLOWANCE_MB NAME...
  local file=$1 day=$2 mb=$3 i c name
  shift 3
  : > "$file"
  for i in 0 1 2 3 4 5 6 7 8 9; do
    name=${1:-}
    [ $# -gt 0 ] && shift
    for ((c = 0; c < ${#name}; c++)); do
      printf "\\x$(printf %02x "'${name:c:1}")\\x00" >> "$file"
    done
    head -c $((42 - 2 * ${#name})) /dev/zero >> "$file"
  done
  printf "$(le32 "$day")$(le32 "$mb")" >> "$file"
}

# The traffic record: ten slots not connected without address, the next billing date
# (year, month, day), the 31 daily counters given as DAY=BYTES, last period and
# lifetime totals 0 (828 bytes).
write_traffic() {  # FILE YEAR MONTH DAY DAY=BYTES...
  local file=$1 year=$2 month=$3 day=$4 i
  shift 4
  local -a daily=()
  for ((i = 1; i <= 31; i++)); do daily[i]=0; done
  for i in "$@"; do daily[${i%%=*}]=${i#*=}; done
  : > "$file"
  for i in 0 1 2 3 4 5 6 7 8 9; do printf "$(le32 1)" >> "$file"; done
  head -c 640 /dev/zero >> "$file"
  printf "$(le16 "$year")$(le16 "$month")$(le16 0)$(le16 "$day")" >> "$file"
  head -c 8 /dev/zero >> "$file"
  for ((i = 1; i <= 31; i++)); do printf "$(le32 "${daily[i]}")" >> "$file"; done
  printf "$(le32 0)$(le32 0)" >> "$file"
}

# The monitor has counted the connection: a whole record whose first slot is connected.
counted() {
  [ "$(stat -c %s "$1" 2>/dev/null || echo 0)" -ge 828 ] && [ "$(od -An -tu1 -N1 "$1" | tr -d ' ')" = 2 ]
}

# The day's counter (the 17th, at offset 696 + 16 * 4) holds what was carried.
carried() {
  [ "$(od -An -tu4 -j760 -N4 "$1" | tr -d ' ')" -gt 0 ]
}

wait_for() {  # SECONDS COMMAND...
  local end=$((SECONDS + $1)); shift
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.1
  done
}

shoot() {  # SCREEN NAME
  local screen=$1 name=$2 dev=$work/device-$2 inst=$work/install-$2
  mkdir -p "$inst"
  ln -s "$bin/kelvo" "$inst/kelvo"
  ln -s "$bin/kelvomon" "$inst/kelvomon"
  "$bin/devicectl" init "$dev" --screen "$screen" >/dev/null
  "$bin/devicectl" clock "$dev" set "2026-03-17 09:30:00"
  "$bin/devicectl" clock "$dev" scale 20
  "$bin/devicectl" phonebook "$dev" add GPRS MMS "Office APN"
  SIM_DEVICE=$dev "$inst/kelvomon" & pids+=($!)
  wait_for 10 test -e "$inst/traffic.dat"
  write_options "$inst/options" 1 500 GPRS MMS "Office APN"
  "$bin/devicectl" dial "$dev" GPRS --ip 10.64.3.7
  wait_for 20 counted "$inst/traffic.dat"
  # Carried once the monitor watches the connection: what came before is its start.
  "$bin/devicectl" traffic "$dev" GPRS 187654321
  wait_for 20 carried "$inst/traffic.dat"
  SIM_DEVICE=$dev "$inst/kelvo" & pids+=($!)
  sleep 1.5  # the viewer's first refresh, then one more timer period at this clock speed
  "$bin/devicectl" screenshot "$dev" kelvo "$out/viewer-$name.png"
  "$bin/devicectl" rotate "$dev"
  sleep 1
  "$bin/devicectl" screenshot "$dev" kelvo "$out/viewer-$name-landscape.png"
  "$bin/devicectl" close "$dev" kelvo
  echo "wrote $out/viewer-$name.png and viewer-$name-landscape.png"
}

# The Today screen's host loads the item from its own folder. 1,234,567 bytes today
# and 45,678,901 in the period against 100 MB; SELECT moves the selection onto it.
shoot_today() {  # SCREEN NAME SELECT
  local screen=$1 name=$2 select=$3 dev=$work/today-device-$2 inst=$work/today-install-$2
  mkdir -p "$inst"
  ln -s "$bin/todayhost" "$inst/todayhost"
  ln -s "$bin/kelvoplugin_ppc.so" "$inst/kelvoplugin_ppc.so"
  "$bin/devicectl" init "$dev" --screen "$screen" >/dev/null
  "$bin/devicectl" clock "$dev" set "2026-03-15 09:30:00"
  write_options "$inst/options" 1 100 GPRS
  write_traffic "$inst/traffic.dat" 2026 4 1 1=44444334 15=1234567
  SIM_DEVICE=$dev "$inst/todayhost" & pids+=($!)
  sleep 5  # two refresh queries of the host: the item's height, then the files
  if [ "$select" = yes ]; then
    "$bin/devicectl" key "$dev" todayhost down
    sleep 0.5
  fi
  "$bin/devicectl" screenshot "$dev" todayhost "$out/today-$name.png"
  "$bin/devicectl" close "$dev" todayhost
  echo "wrote $out/today-$name.png"
}

shoot 240x320@96 240x320
shoot 480x640@192 480x640
shoot_today 240x320@96 240x320 no
shoot_today 480x640@192 480x640 yes
