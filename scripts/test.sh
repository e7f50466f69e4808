#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: once in the normal
# build, once under AddressSanitizer and UndefinedBehaviorSanitizer, that run
# in a zone with summer time (TZ=Europe/Stockholm), as a receiver's box
# runs, since nothing stored may depend on the process's zone. Test
# suites whose names end in "Slow" (huge pages, the download limit, runs
# killed many times) run in the normal build only: they prove nothing more
# under the sanitizers and would take most of the time there.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

bash scripts/build.sh build -DORVANE_TESTS=ON
(cd build && ctest --output-on-failure -j2)

bash scripts/build.sh build-asan -DORVANE_TESTS=ON -DORVANE_SANITIZE=ON
(cd build-asan && TZ=Europe/Stockholm ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j2 -E 'Slow\.')
