#!/usr/bin/env bash
# Runs the end-to-end tests of a built tree again with BusyBox's wget, the one
# the receivers have, in place of GNU wget:
#
#   bash scripts/test-busybox-wget.sh [BUILD_DIR]      (default: build)
#
# The tests find wget on PATH, inside the sandbox too; a directory holding a
# link named wget to busybox goes first on it. Installs busybox when missing.
# The Slow suites are left out, as in the sanitizer run.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)

if ! command -v busybox >/dev/null 2>&1; then
  run_as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
  run_as_root apt-get update -q
  DEBIAN_FRONTEND=noninteractive run_as_root apt-get install -y -q --no-install-recommends busybox
fi
busybox_wget=$(bash scripts/busybox-wget-dir.sh)
help="$(PATH="$busybox_wget:$PATH" wget --help 2>&1 || true)"
[[ "$help" == *BusyBox* ]] || {
  echo "BusyBox's wget is not the one on PATH" >&2
  exit 1
}
cd "$build"
# The slow cases are left out, but for the one that is slow only with GNU
# wget: BusyBox's gives up on a reset connection at once.
PATH="$busybox_wget:$PATH" ctest --output-on-failure -j2 -R 'EndToEnd|Fault|HostileInput' \
  -E 'HostileInputSlow|FaultSlow\.(Hanging|Dribbling|RunKilled)'
