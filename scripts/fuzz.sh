#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer, UBSan) in build-fuzz
# and runs each for a fixed time:
#   scripts/fuzz.sh [seconds-per-target] [target...]
# Targets are named without their fuzz_ prefix (page_scraper, listing, ...);
# all of them run when none is named. Inputs the fuzzer finds are kept in
# build-fuzz/corpus/<target>, so a later run goes on from there. A crash or a
# broken invariant stops the script; the input that did it is saved as
# build-fuzz/artifacts/<target>-crash-... and the log is shown.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
shift || true
bash scripts/install-deps.sh

cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVANE_FUZZ=ON -DORVANE_TESTS=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzz_targets

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(page_scraper listing event_record feed_config receiver_settings time_coding xmltv_reader
           xmltv_sources)
fi
mkdir -p build-fuzz/artifacts

for target in "${targets[@]}"; do
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="build-fuzz/artifacts/$target-")
  [ -f "fuzz/dict/$target.dict" ] && options+=(-dict="fuzz/dict/$target.dict")
  # Lines and text runs are cut at 64 KiB: inputs must be able to go past that.
  case $target in
    page_scraper) options+=(-max_len=140000) ;;
    listing) options+=(-max_len=70000) ;;
    xmltv_reader | xmltv_sources) options+=(-max_len=20000) ;;
  esac
  work=build-fuzz/corpus/$target
  log=build-fuzz/fuzz_$target.log
  mkdir -p "$work"
  if ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "build-fuzz/fuzz/fuzz_$target" "${options[@]}" "$work" "fuzz/corpus/$target" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz_$target: ${runs:-?} inputs in ${seconds} s, nothing found"
  else
    tail -n 60 "$log"
    echo "fuzz_$target FAILED: see $log and build-fuzz/artifacts/" >&2
    exit 1
  fi
done
