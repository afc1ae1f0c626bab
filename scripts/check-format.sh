#!/usr/bin/env bash
# Checks that every C++ source of the tree follows .clang-format. The layout was
# made with clang-format 14 (Debian 12); another version lays some lines out
# differently, so with one the check says so and passes.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null; then
  echo "layout not checked: clang-format is not installed"
  exit 0
fi
version=$(clang-format --version | sed -n 's/.*version \([0-9]*\).*/\1/p')
if [ "$version" != 14 ]; then
  echo "layout not checked: clang-format $version here, the tree is laid out with 14"
  exit 0
fi
bad=$(git ls-files '*.cpp' '*.h' '*.c' | xargs -P "$(nproc)" -n 16 clang-format --dry-run 2>&1 |
      sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
if [ -n "$bad" ]; then
  echo "not laid out as .clang-format says (clang-format -i FILE mends it):"
  echo "$bad"
  exit 1
fi
echo "layout: every source follows .clang-format"
