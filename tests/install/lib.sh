# Shared by the script tests: a scratch folder removed on every exit, failing
# and skipping with a reason, and an installation made from the build tree.
set -uo pipefail
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kelvo-install-XXXXXX")
cleanups=()
cleanup() {
  local i
  for ((i = ${#cleanups[@]} - 1; i >= 0; i--)); do eval "${cleanups[i]}" || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
skip() { echo "SKIPPED: $*"; exit 77; }
finish() {
  if [ "$failures" -ne 0 ]; then echo "$failures check(s) failed" >&2; exit 1; fi
  echo "all checks passed"
}
# install_to PREFIX [DESTDIR]: cmake --install of this build, quietly.
install_to() {
  local out
  if ! out=$(DESTDIR=${2:-} cmake --install "$KELVO_BUILD_DIR" --prefix "$1" 2>&1); then
    echo "$out" >&2
    echo "FAIL: cmake --install --prefix $1 failed" >&2
    exit 1
  fi
}
