#!/usr/bin/env bash
# Runs one fuzz target over its seed corpus for a while:
#   run_fuzzer.sh TARGET SEEDS [SECONDS]      (SECONDS: KELVO_FUZZ_SECONDS, else 5)
# New inputs go to a scratch folder, never into the seeds; a crash, leak, timeout
# or sanitizer report fails the run and leaves the input in fuzz-findings/ beside
# the target's folder.
set -euo pipefail
target=$1 seeds=$2 seconds=${3:-${KELVO_FUZZ_SECONDS:-5}}
here=$(cd "$(dirname "$0")" && pwd)
findings=$(dirname "$(dirname "$target")")/fuzz-findings
work=$(mktemp -d "${TMPDIR:-/tmp}/kelvo-fuzz-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$findings"
export LSAN_OPTIONS="suppressions=$here/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
cd "$work"
"$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$findings/$(basename "$target")-" "$work" "$seeds"
