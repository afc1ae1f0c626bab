#!/usr/bin/env bash
# scripts/deps.sh for a user who is not root: with sudo absent or refusing, it
# names the missing packages and the administrator's command and fails, without
# waiting at a prompt; with sudo allowed it installs exactly what is missing.
# The system's tools are stood in for on PATH, so nothing is installed.
source "$(dirname "$0")/lib.sh"
deps=$KELVO_SOURCE_DIR/scripts/deps.sh

stubs() {  # DIR SUDO(absent|refuses|allows)
  local dir=$1
  mkdir -p "$dir"
  for tool in bash grep cat true; do ln -sf "$(type -P "$tool")" "$dir/$tool"; done
  # Every package but cmake is missing; the user is not root.
  printf '#!/bin/sh\n[ "$3" = cmake ] && printf "install ok installed"\nexit 0\n' >"$dir/dpkg-query"
  printf '#!/bin/sh\n[ "$1" = -u ] && echo 1000\n' >"$dir/id"
  printf '#!/bin/sh\necho "$@" >>"%s/apt-get.calls"\n' "$dir" >"$dir/apt-get"
  case $2 in
    refuses) printf '#!/bin/sh\necho "sudo: a password is required" >&2\nexit 1\n' >"$dir/sudo" ;;
    allows) printf '#!/bin/sh\n[ "$1" = -n ] && shift\nexec "$@"\n' >"$dir/sudo" ;;
  esac
  chmod +x "$dir"/*
}

for sudo in absent refuses; do
  dir=$scratch/$sudo
  stubs "$dir" "$sudo"
  out=$(env -i PATH="$dir" HOME="$scratch" "$dir/bash" "$deps" 2>&1 </dev/null)
  code=$?
  [ "$code" -ne 0 ] || fail "sudo $sudo: exit 0"
  [[ "$out" == *"missing: ninja-build g++ "* ]] || fail "sudo $sudo: the missing packages are not named: $out"
  [[ "$out" != *" cmake "* ]] || fail "sudo $sudo: an installed package is named as missing: $out"
  [[ "$out" == *"apt-get update && apt-get install -y --no-install-recommends ninja-build"* ]] ||
    fail "sudo $sudo: no command for an administrator: $out"
  [ ! -e "$dir/apt-get.calls" ] || fail "sudo $sudo: apt-get was run"
  echo "ok: sudo $sudo"
done

dir=$scratch/allows
stubs "$dir" allows
out=$(env -i PATH="$dir" HOME="$scratch" "$dir/bash" "$deps" 2>&1 </dev/null) || fail "sudo allows: exit $?: $out"
calls=$(cat "$dir/apt-get.calls" 2>/dev/null)
[[ "$calls" == *"install -y -q --no-install-recommends ninja-build g++ "* ]] || fail "sudo allows: apt-get was called with: $calls"
[[ "$calls" != *" cmake "* ]] || fail "sudo allows: an installed package is installed again: $calls"
echo "ok: sudo allows"
finish
