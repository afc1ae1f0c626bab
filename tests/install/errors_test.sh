#!/usr/bin/env bash
# What a person sees when a program cannot do its job: a message on standard
# error naming the cause and a non-zero exit, one row per cause; and the quiet
# cases that stay quiet. Root runs the rows as the unprivileged user "nobody",
# for whom a folder of root's is read-only, as it would be for any user.
source "$(dirname "$0")/lib.sh"

as_user=()
base=$scratch
if [ "$(id -u)" -eq 0 ]; then
  id nobody >/dev/null 2>&1 || skip "no user nobody to run the programs as"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  # nobody must reach the programs and the folders (TMPDIR may be private).
  base=$(mktemp -d /tmp/kelvo-errors-XXXXXX)
  cleanups+=("rm -rf '$base'")
  chmod 755 "$base"
  # The build may lie in a folder private to root: the programs come along.
  mkdir -p "$base/bin"
  for f in kelvomon kelvo todayhost kelvoplugin_ppc.so; do cp "$KELVO_BIN_DIR/$f" "$base/bin/"; done
  chmod -R a+rX "$base/bin"
  KELVO_BIN_DIR=$base/bin
fi
# A folder the user may write in; one they may only read.
writable() { mkdir -p "$1"; [ ${#as_user[@]} -eq 0 ] || chown nobody:nogroup "$1"; chmod 700 "$1"; }
readonly_dir() { mkdir -p "$1"; chmod 555 "$1"; }
links() {  # DIR: a folder of links to the built programs, an installation
  mkdir -p "$1"
  for f in kelvomon kelvo todayhost kelvoplugin_ppc.so; do ln -sf "$KELVO_BIN_DIR/$f" "$1/$f"; done
}

run=$base/run; writable "$run"
home=$base/home; writable "$home"
cleanups+=("chmod -R u+w '$base'")

# Runs PROGRAM as the user, in a clean environment plus SETTINGS; $code and
# $err hold the exit code and standard error.
try() {  # SETTINGS PROGRAM [TIMEOUT]
  local settings=$1 program=$2
  # shellcheck disable=SC2086
  err=$(timeout "${3:-20}" "${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$run" \
        ASAN_OPTIONS="${ASAN_OPTIONS:-}" $settings "$program" 2>&1 >/dev/null </dev/null)
  code=$?
}
expect() {  # NAME WANT_CODE(0|nonzero) TEXT
  local name=$1 want=$2 text=$3
  if [ "$want" = 0 ] && [ "$code" -ne 0 ]; then fail "$name: exit $code, not 0 ($err)"; fi
  if [ "$want" != 0 ] && { [ "$code" -eq 0 ] || [ "$code" -eq 124 ]; }; then fail "$name: exit $code, not an error ($err)"; fi
  if [ -z "$text" ] && [ -n "$err" ]; then fail "$name: said \"$err\" where nothing was to be said"; fi
  if [ -n "$text" ] && [[ "$err" != *"$text"* ]]; then fail "$name: stderr \"$err\" lacks \"$text\""; fi
  echo "ok: $name"
}

# ---- The monitor ---------------------------------------------------------------
# A read-only installation folder, fresh: no data files can be made.
ro=$base/ro-fresh; links "$ro"; readonly_dir "$ro"
try "" "$ro/kelvomon"
expect "read-only folder, first start" nonzero "cannot write its data files in $ro/"
[ ! -e "$ro/kelvomon.started" ] || fail "the monitor wrote in a read-only folder"

# Read-only folder whose traffic file is read-only too.
ro2=$base/ro-files; links "$ro2"; : >"$ro2/options"; : >"$ro2/traffic.dat"; : >"$ro2/kelvomon.started"
chmod 444 "$ro2/traffic.dat"; readonly_dir "$ro2"
try "" "$ro2/kelvomon"
expect "read-only traffic file" nonzero "cannot write its data files in $ro2/"

# The platform's runtime folder (and every folder it could fall back to) read-only.
norun=$base/norun; readonly_dir "$norun"
ok=$base/ok-runtime; links "$ok"; writable "$ok"
try "XDG_RUNTIME_DIR=$norun XDG_CACHE_HOME=$norun HOME=$norun" "$ok/kelvomon"
expect "unwritable runtime folder" nonzero "cannot use the platform's runtime folder $norun/"
[ ! -e "$ok/kelvomon.started" ] || fail "the monitor made its files without its lock"
for program in kelvo todayhost; do
  try "XDG_RUNTIME_DIR=$norun XDG_CACHE_HOME=$norun HOME=$norun" "$ok/$program"
  expect "$program, unwritable runtime folder" nonzero "cannot use the platform's runtime folder $norun/"
done

# The quiet case: a second monitor while one runs ends at once with 0 and says nothing.
two=$base/two; links "$two"; writable "$two"
# shellcheck disable=SC2086
timeout 60 "${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$run" \
  ASAN_OPTIONS="${ASAN_OPTIONS:-}" "$two/kelvomon" </dev/null >/dev/null 2>&1 &
first=$!
cleanups+=("kill $first 2>/dev/null")
for _ in $(seq 100); do [ -e "$two/kelvomon.started" ] && break; sleep 0.1; done
[ -e "$two/kelvomon.started" ] || fail "the first monitor did not start"
try "" "$two/kelvomon"
expect "second copy" 0 ""
kill "$first" 2>/dev/null; wait "$first" 2>/dev/null

# ---- The windowed programs ---------------------------------------------------------
# A desktop session named, but no desktop there: said, and the program goes on
# headless (as it would with no desktop named), until the timeout ends it.
gui=$base/gui; links "$gui"; writable "$gui"; : >"$gui/options"
n=1999; while [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
for program in kelvo todayhost; do
  try "DISPLAY=:$n" "$gui/$program" 3
  [ "$code" -eq 124 ] || fail "$program, no desktop at DISPLAY=:$n: exit $code, not running headless ($err)"
  [[ "$err" == *"no desktop window ("*"); running headless"* ]] ||
    fail "$program, no desktop at DISPLAY=:$n: stderr \"$err\""
  echo "ok: $program, no desktop at DISPLAY=:$n"
done

# The display library missing: hidden in a mount namespace of this test's own.
sdl=$(ldconfig -p | awk '/libSDL2-2\.0\.so\.0 .*x86-64|libSDL2-2\.0\.so\.0 / {print $NF; exit}')
if [ "$(id -u)" -ne 0 ] || [ -z "$sdl" ] || ! unshare -m true 2>/dev/null; then
  echo "skipped row: the missing display library needs root and a mount namespace"
else
  sdl=$(readlink -f "$sdl")
  for program in kelvo todayhost; do
    err=$(timeout 20 unshare -m sh -c 'mount --bind /dev/null "$1" && shift && exec "$@"' sh "$sdl" \
          "${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$run" DISPLAY=:$n \
          ASAN_OPTIONS="${ASAN_OPTIONS:-}" "$gui/$program" 2>&1 >/dev/null </dev/null)
    code=$?
    expect "$program, no display library" nonzero "the display library is missing"
  done
fi
finish
