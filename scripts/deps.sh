#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the benchmarks need,
# and only those that are missing. Uses sudo where the user is not root.
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config libsdl2-dev libfreetype-dev libfontconfig-dev
          libpng-dev fonts-dejavu-core libgtest-dev libgmock-dev libbenchmark-dev
          xvfb xdotool iproute2
          libsystemd-dev network-manager dbus dbus-bin)
# Optional extras: side-by-side benchmarks and the screenshot checks.
if [ "${KELVO_BENCH_DEPS:-0}" = 1 ]; then
  packages+=(vnstat vnstati linux-perf)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing missing packages: ${missing[*]}"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
