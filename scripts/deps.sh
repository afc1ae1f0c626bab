#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the benchmarks need,
# and only those that are missing. Uses sudo where the user is not root; without
# the right to, it names what is missing and the command an administrator runs.
set -euo pipefail

# What building and running the system needs (./run: scripts/deps.sh run), then what
# the tests, the checks and the second compiler need on top (./test: the default).
packages=(cmake ninja-build g++ pkg-config libsdl2-dev libfreetype-dev libfontconfig-dev
          libpng-dev fonts-dejavu-core fonts-wine libsystemd-dev)
if [ "${1:-test}" != run ]; then
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev
             xvfb xdotool openbox x11-utils dbus-x11 iproute2
             # the installation and package checks
             desktop-file-utils systemd dpkg-dev file
             # bytora's tests start a session bus and check its JSON schema
             dbus dbus-bin dbus-daemon python3 python3-jsonschema
             # the second compiler: a build that must be warning-free with it too, the
             # fuzz targets (libFuzzer), and the layout check
             clang libclang-rt-14-dev clang-format)
  # NetworkManager for the tests of its backend (they run it in a namespace of their
  # own). Installing it starts it on the machine, where it could take over the
  # network: only where systemd is not what runs the machine (a container, CI), or
  # when asked.
  if [ "${KELVO_NM_DEPS:-0}" = 1 ] || [ ! -d /run/systemd/system ]; then
    packages+=(network-manager)
  fi
fi
# Optional extras: side-by-side benchmarks and the screenshot checks.
if [ "${KELVO_BENCH_DEPS:-0}" = 1 ]; then
  packages+=(vnstat vnstati linux-perf)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

command="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  # -n: never stop at a password prompt; a user without the right learns what to ask for.
  if ! command -v sudo >/dev/null 2>&1 || ! sudo -n true 2>/dev/null; then
    echo "These Debian packages are missing: ${missing[*]}" >&2
    echo "You may not install them yourself. An administrator runs:" >&2
    echo "  $command" >&2
    exit 1
  fi
  sudo=(sudo -n)
fi
echo "Installing missing packages: ${missing[*]}"
"${sudo[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
