#!/usr/bin/env bash
# The install tree: every file in place in a DESTDIR install for /usr, desktop
# entries and the user unit valid, icons and man pages usable; then an install
# into a prefix of its own, where the launcher makes each user's folder of links.
source "$(dirname "$0")/lib.sh"

root=$scratch/root
install_to /usr "$root"
expected=(
  usr/bin/kelvo usr/bin/kelvomon usr/bin/kelvo-today usr/bin/kelvo-setup usr/bin/devicectl
  usr/lib/kelvo/kelvo usr/lib/kelvo/kelvomon usr/lib/kelvo/todayhost usr/lib/kelvo/kelvoplugin_ppc.so
  usr/lib/kelvo/kelvo-launch
  usr/share/applications/kelvo.desktop usr/share/applications/kelvo-today.desktop
  etc/xdg/autostart/kelvo-today.desktop
  usr/lib/systemd/user/kelvomon.service
  usr/share/man/man1/kelvo.1 usr/share/man/man1/kelvomon.1 usr/share/man/man1/kelvo-today.1
  usr/share/man/man1/devicectl.1
  usr/bin/bytora usr/share/man/man1/bytora.1 usr/share/bytora/bytora.schema.json
  usr/share/bash-completion/completions/bytora
  usr/lib/systemd/user/bytora-notify.service etc/xdg/autostart/bytora-notify.desktop
)
for size in 16 32 48 64 128 256; do
  expected+=(usr/share/icons/hicolor/${size}x${size}/apps/kelvo.png
             usr/share/icons/hicolor/${size}x${size}/apps/kelvo-today.png)
done
for f in "${expected[@]}"; do [ -e "$root/$f" ] || fail "missing $f"; done
# Nothing else: a file the list does not know is a file nobody checked.
(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | sort) >"$scratch/have"
printf '%s\n' "${expected[@]}" | sort >"$scratch/want"
extra=$(comm -23 "$scratch/have" "$scratch/want")
[ -z "$extra" ] || fail "unexpected files installed: $extra"

for c in kelvo kelvomon kelvo-today kelvo-setup; do
  [ "$(readlink "$root/usr/bin/$c")" = ../lib/kelvo/kelvo-launch ] || fail "usr/bin/$c is not a relative link to the launcher"
done
for f in kelvo kelvomon todayhost kelvo-launch; do
  [ -x "$root/usr/lib/kelvo/$f" ] || fail "usr/lib/kelvo/$f is not executable"
done

for entry in "$root"/usr/share/applications/*.desktop "$root"/etc/xdg/autostart/*.desktop; do
  out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate ${entry#$root/}: $out"
  [ -z "$out" ] || fail "desktop-file-validate ${entry#$root/} says: $out"
done
grep -qx 'Exec=/usr/bin/kelvo' "$root/usr/share/applications/kelvo.desktop" || fail "kelvo.desktop does not run /usr/bin/kelvo"
grep -qx 'Icon=kelvo' "$root/usr/share/applications/kelvo.desktop" || fail "kelvo.desktop has no icon"
grep -qx 'Exec=/usr/bin/kelvo-today' "$root/etc/xdg/autostart/kelvo-today.desktop" || fail "the autostart entry does not start kelvo-today"
grep -qx 'ExecStart=/usr/bin/kelvomon' "$root/usr/lib/systemd/user/kelvomon.service" || fail "the unit does not start /usr/bin/kelvomon"

for size in 16 48 256; do
  for name in kelvo kelvo-today; do
    what=$(file -b "$root/usr/share/icons/hicolor/${size}x${size}/apps/$name.png")
    case "$what" in "PNG image data, $size x $size, 8-bit/color RGBA"*) ;; *) fail "$name.png at $size: $what" ;; esac
  done
done
for page in "$root"/usr/share/man/man1/*.1; do
  out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man ${page##*/} failed"
  [ -z "$out" ] || fail "man ${page##*/} warns: $out"
done

# ---- An install of its own: the unit against real paths, the launcher ----------
prefix=$scratch/prefix
install_to "$prefix"
unit=$prefix/share/systemd/user/kelvomon.service
[ -f "$unit" ] || fail "no user unit where the user's systemd looks ($unit)"
out=$(MANPATH=$prefix/share/man systemd-analyze verify "$unit" 2>&1) || fail "systemd-analyze verify: $out"
[ -z "$out" ] || fail "systemd-analyze verify says: $out"
grep -qx "Exec=$prefix/bin/kelvo" "$prefix/share/applications/kelvo.desktop" || fail "the desktop entry does not follow the prefix"

user=$scratch/user
mkdir -p "$user/home"
run_as_user() { env -i PATH=/usr/bin:/bin HOME="$user/home" "$@"; }
# --help and --version through the launcher touch nothing: no folder appears.
for c in kelvo kelvomon kelvo-today; do
  out=$(run_as_user XDG_DATA_HOME="$user/data" "$prefix/bin/$c" --help) || fail "$c --help exit $?"
  case "$out" in usage:*) ;; *) fail "$c --help printed: $out" ;; esac
  out=$(run_as_user XDG_DATA_HOME="$user/data" "$prefix/bin/$c" --version) || fail "$c --version exit $?"
  [[ "$out" =~ ^[a-z]+\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "$c --version printed: $out"
done
out=$("$prefix/bin/devicectl" --version) || fail "devicectl --version exit $?"
[[ "$out" =~ ^devicectl\ [0-9.]+$ ]] || fail "devicectl --version printed: $out"
[ ! -e "$user/data" ] && [ -z "$(ls -A "$user/home")" ] || fail "--help or --version created files"

# The folder of links: XDG_DATA_HOME, the default, KELVO_HOME over both.
table=(
  "XDG_DATA_HOME=$user/data|$user/data/kelvo"
  "XDG_DATA_HOME=relative/ignored|$user/home/.local/share/kelvo"
  "XDG_DATA_HOME=$user/data KELVO_HOME=$user/own|$user/own"
)
for row in "${table[@]}"; do
  settings=${row%|*}
  want=${row#*|}
  # shellcheck disable=SC2086
  got=$(cd "$user" && run_as_user $settings "$prefix/bin/kelvo-setup") || fail "kelvo-setup with $settings: exit $?"
  [ "$got" = "$want" ] || fail "kelvo-setup with $settings made $got, not $want"
  for f in kelvo kelvomon todayhost kelvoplugin_ppc.so; do
    [ "$(readlink "$want/$f")" = "$prefix/lib/kelvo/$f" ] || fail "$want/$f is not a link to the installed file"
  done
done
# A folder from before (copies of the programs, data files) becomes links; data stays.
old=$user/old
mkdir -p "$old"
cp "$prefix/lib/kelvo/kelvomon" "$old/kelvomon"
echo data >"$old/traffic.dat"
run_as_user KELVO_HOME="$old" "$prefix/bin/kelvo-setup" >/dev/null || fail "kelvo-setup over an old folder: exit $?"
[ -L "$old/kelvomon" ] || fail "the old copy of kelvomon was not replaced by a link"
[ "$(cat "$old/traffic.dat")" = data ] || fail "kelvo-setup changed a data file"
[ -z "$(find "$old" -name '.*.link.*')" ] || fail "kelvo-setup left temporary links"
finish
