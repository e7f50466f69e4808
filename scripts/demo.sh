#!/usr/bin/env bash
# Installs what is needed, builds, and runs orvane's main job on the bundled
# demo guide site; then shows the guide it stored.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build -DORVANE_TESTS=OFF
ORVANE_BUILD_DIR="$PWD/build" exec bash demo/run-demo.sh "$@"
