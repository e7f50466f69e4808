#!/usr/bin/env bash
# The whole run of one <source> into a receiver's full database, beside the
# floor it stands against, in the same run. A generated guide of CHANNELS
# channels (300) x DAYS days (7) x PER_DAY programmes a day (48, on the half
# hours) as xz, each id mapped to REFS services (2), is served by the local
# guide site and stored by orvane in the sandbox into an epg.db that already
# holds the box's own guide (BOX_SERVICES services (400) x BOX_EVENTS
# half-hour events (336)). The floor (orvane_xmltv_bench floor): the xz
# decompression and one expat parse of the document, and the same rows
# inserted alone, one prepared insert in one transaction and no lookup, into
# a copy of the same database. Each of RUN_ROUNDS rounds (default 3) measures
# the floor, then the run, so that both see the same machine; the run's CPU
# seconds (user + system, wget's included) are set against floor + read, and
# the median of the rounds' ratios closes. The query plans of the write
# path's statements on the box's database come first.
#
# BASE=PATH also runs another orvane binary (an older commit's build, not
# under /tmp, which the sandbox replaces) in each round, after this one.
# MAPPED=N maps only N ids spread over the document, each to REFS services:
# the peak memory of a document far larger than what it stores (CHANNELS=6000
# makes a week of about 1 GB).
#
#   bash scripts/bench-source.sh [BUILD_DIR]    BUILD_DIR: a tree built with
#                                               -DORVANE_BENCHMARKS=ON (build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
build="$(cd "${1:-$root/build-bench}" && pwd)"
channels="${CHANNELS:-300}" days="${DAYS:-7}" per_day="${PER_DAY:-48}" refs="${REFS:-2}"
mapped="${MAPPED:-0}" box_services="${BOX_SERVICES:-400}" box_events="${BOX_EVENTS:-336}"
run_rounds="${RUN_ROUNDS:-3}"
base=""
if [ -n "${BASE:-}" ]; then base="$(cd "$(dirname "$BASE")" && pwd)/$(basename "$BASE")"; fi
# shellcheck source=../tests/e2e/guide_site.sh
source tests/e2e/guide_site.sh
make_scratch orvane-source
case_dir="$work/case"
pages="$work/pages"
mkdir -p "$pages" "$case_dir/etc" "$case_dir/enigma" "$case_dir/db" "$case_dir/tmp"

"$build/bench/orvane_xmltv_bench" source "$pages" "$channels" "$days" "$per_day" "$refs" \
  "$mapped" "$box_services" "$box_events"
mv "$pages/week.channels.xml" "$case_dir/etc/"
echo "EXPLAIN QUERY PLAN of the write path's statements on the box's database:"
ORVANE_BENCH_DIR="$work" "$build/bench/orvane_bench_tool" plan "$pages/box.db"

: >"$work/requests.log"
start_guide_site --pages "$pages"
cat >"$case_dir/etc/orvane.xml" <<XML
<orvane><global><group>1</group><days>$days</days><timezone>+01:00</timezone><country>DEU</country></global>
<source><name>Week</name><url>http://127.0.0.1:$port/fixture/week.xml.xz</url>
<channels>/var/etc/week.channels.xml</channels></source></orvane>
XML
printf 's:/enigma/epgSQLiteDir=/var/epgdb\ns:/elitedvb/timezone=(GMT+01:00) Amsterdam, Berlin, Bern, Rome, Stockholm, Vienna\n' \
  >"$case_dir/enigma/config"
namespace=()
if [ "$(id -u)" != "0" ]; then namespace=(-u); fi

# One whole run of `binary` into a fresh copy of the box's database; its
# ratio to floor + read goes to ratios-LABEL.
whole_run() {
  local label="$1" binary="$2" floor="$3"
  rm -f "$case_dir/db/"*
  cp "$pages/box.db" "$case_dir/db/epg.db"
  sync
  bash tests/e2e/sandbox.sh ${namespace[@]+"${namespace[@]}"} "$case_dir" -- \
    /usr/bin/time -v -o /var/epgdb/time.txt "$binary" >"$work/run.out" 2>&1 || true
  echo "whole run of $label ($binary):"
  grep -E "^XMLTV Week|^Week " "$work/run.out" || tail -5 "$work/run.out"
  grep -E "Elapsed|Maximum resident|User time|System time" "$case_dir/db/time.txt"
  awk -v floor="$floor" -v out="$work/ratios-$label" '
    /User time/ { cpu += $NF } /System time/ { cpu += $NF }
    END { printf "CPU %.2f s, %.2f x floor + read (%.2f s)\n", cpu, cpu / floor, floor
          printf "%.4f\n", cpu / floor >> out }' "$case_dir/db/time.txt"
}

for ((round = 1; round <= run_rounds; ++round)); do
  echo "== round $round"
  "$build/bench/orvane_xmltv_bench" floor "$pages" "$channels" "$days" "$refs" "$mapped" |
    tee "$work/floor.txt"
  floor_cpu="$(sed -n 's/^floor + read: \([0-9.]*\) s CPU.*/\1/p' "$work/floor.txt")"
  whole_run this "$build/orvane" "$floor_cpu"
  if [ -n "$base" ]; then whole_run base "$base" "$floor_cpu"; fi
done
for label in this base; do
  [ -f "$work/ratios-$label" ] || continue
  sort -n "$work/ratios-$label" | awk -v label="$label" '
    { r[NR] = $1 } END { printf "%s build: CPU / (floor + read), median of %d rounds: %.2f (rounds:", label, NR, r[int((NR + 1) / 2)]
                         for (i = 1; i <= NR; ++i) printf " %.2f", r[i]; print ")" }'
done
