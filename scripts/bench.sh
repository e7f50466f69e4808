#!/usr/bin/env bash
# Builds and runs every benchmark and prints the table of figures:
#
#   bash scripts/bench.sh            (about 20 minutes on 2 cores)
#
# 1-3, 5: bench/ (Google Benchmark): scraper MB/s next to a plain getc_unlocked
#         loop over the same page, addListingToDatabase next to the bare SQLite
#         sequence, the insert rate at 0, 10,000 and 100,000 stored events,
#         time coding and record building in ns per call.
# 4:      the real binary, 20 feeds x 7 days against the local guide site on
#         127.0.0.1 in the end-to-end sandbox, wall time split into download
#         (wget), scrape and insert; peak memory (/usr/bin/time -v) of that run
#         and of single pages of 1, 10 and 100 MB.
# Output: the table on standard output and in build-bench/results/table.md;
# the raw figures beside it; the plot in docs/performance.png. The headline
# table belongs in docs/performance.md's headline figures, the time per call and
# the query plans after it in docs/performance.md.
# TZ is left unset, as under cron. BENCH_REPETITIONS (default 5) sets how
# many times each benchmark is repeated; the table quotes medians.
# BENCH_PARTS (default "bench week pages feedrun") runs only the parts named:
#   bench    the benchmark binary (BENCH_FILTER: its --benchmark_filter)
#   week     the whole run of 14-programme pages, with its -pretend twin
#   pages    the single pages of 1, 10 and 100 MB
#   feedrun  20 feeds x 7 days of 40 programmes a page (5,580 events), five
#            times, next to the same 140 downloads by wget alone
# The table needs every part; a partial run prints the figures of its parts.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
unset TZ

bash scripts/install-deps.sh
bash scripts/build.sh build-bench -DORVANE_TESTS=OFF -DORVANE_BENCHMARKS=ON

build="$root/build-bench"
results="$build/results"
rm -rf "$results"
mkdir -p "$results"
# shellcheck source=../tests/e2e/guide_site.sh
source tests/e2e/guide_site.sh
make_scratch orvane-bench

say() { printf '== %s\n' "$*" >&2; }
parts=" ${BENCH_PARTS:-bench week pages feedrun} "
has() { case "$parts" in *" $1 "*) return 0 ;; esac; return 1; }

# --- 1, 2, 3, 5: the benchmark binary ------------------------------------
if has bench; then
say "Benchmarks (bench/), ${BENCH_REPETITIONS:-5} repetitions each"
ORVANE_BENCH_DIR="$work/bench" "$build/bench/orvane_bench" \
  --benchmark_filter="${BENCH_FILTER:-.}" \
  --benchmark_repetitions="${BENCH_REPETITIONS:-5}" \
  --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true \
  --benchmark_out="$results/bench.json" --benchmark_out_format=json >&2
ORVANE_BENCH_DIR="$work/bench" "$build/bench/orvane_bench_tool" plan >"$results/plan.txt"
fi

# --- 4: the whole run -----------------------------------------------------
namespace=()
if [ "$(id -u)" != "0" ]; then namespace=(-u); fi
sandbox="$root/tests/e2e/sandbox.sh"
mkdir -p "$work/pages"
real_wget="$(command -v wget)"

say "Starting the local guide site"
if has pages; then "$build/bench/orvane_bench_tool" page alone 100 "$work/pages/big.html"; fi
: >"$work/requests.log"
start_guide_site --pages "$work/pages"

feeds() {  # feeds(count, days, url-maker)
  echo "<orvane><global><group>1</group><days>$2</days><timezone>+01:00</timezone></global>"
  for i in $(seq 1 "$1"); do
    layout=alone
    [ $((i % 2)) = 0 ] && layout=joined
    echo "<feed><name>Kanal $i</name><skey>1:0:1:$((1000 + i)):3:46:E010000:0:0:0:</skey>"
    echo "<url>$3</url></feed>" | sed "s/LAYOUT/$layout/; s/CHANNEL/kanal$i/"
  done
  echo "</orvane>"
}

run_case() {  # run_case NAME CONFIG [orvane args...]
  local name="$1" config="$2"
  shift 2
  local case_dir="$work/case-$name"
  mkdir -p "$case_dir/etc" "$case_dir/enigma" "$case_dir/db" "$case_dir/tmp"
  cp "$config" "$case_dir/etc/orvane.xml"
  printf 's:/enigma/epgSQLiteDir=/var/epgdb\ns:/elitedvb/timezone=(GMT+01:00) Amsterdam, Berlin, Bern, Rome, Stockholm, Vienna\n' \
    >"$case_dir/enigma/config"
  local before
  before=$(wc -l <"$work/requests.log")
  bash "$sandbox" ${namespace[@]+"${namespace[@]}"} "$case_dir" -- \
    /usr/bin/time -v -o /var/epgdb/time.txt "$build/orvane" "$@" >"$results/run-$name.out" 2>&1 || true
  cp "$case_dir/db/time.txt" "$results/time-$name.txt"
  tail -n +"$((before + 1))" "$work/requests.log" >"$results/requests-$name.txt"
}

# The same pages fetched by wget alone, one process after another as a run
# fetches them: wget_alone NAME [DIR] writes the time in ns to
# results/wget-ns-NAME.txt.
wget_alone() {
  local dir="${2:-$work/fetched-$1}" began TIMEFORMAT="%U %S"
  mkdir -p "$dir"
  began=$(date +%s%N)
  # The CPU seconds (user, system) of the wgets go to wget-cpu-NAME.txt.
  { time (
    n=0
    while read -r path; do
      n=$((n + 1))
      "$real_wget" -q --timeout=30 --tries=1 -O "$dir/page-$n.html" "http://127.0.0.1:$port$path" </dev/null
    done <"$results/requests-$1.txt"
    echo "$n" >"$results/pages-$1.txt"
  ) ; } 2>"$results/wget-cpu-$1.txt"
  echo $(( $(date +%s%N) - began )) >"$results/wget-ns-$1.txt"
}

if has feedrun; then
  # 40 programmes a page, one page a day: 140 pages, 5,580 events. Each round
  # runs orvane on a new database, then wget alone over the same 140 pages.
  feeds 20 7 "http://127.0.0.1:$port/hostile/many/40/(yyyy)(mm)(dd)" >"$work/feedrun.xml"
  say "Whole run: 20 feeds x 7 days of 40 programmes, five times, each next to wget alone"
  for round in 1 2 3 4 5; do
    run_case "feedrun-$round" "$work/feedrun.xml"
    wget_alone "feedrun-$round"
  done
  python3 - "$results" <<'PY'
import re, statistics, sys, sqlite3
r = sys.argv[1]
def wall(name):
    text = open("%s/time-%s.txt" % (r, name)).read()
    m = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (?:(\d+):)?(\d+):([\d.]+)", text)
    return int(m.group(1) or 0) * 3600 + int(m.group(2)) * 60 + float(m.group(3))
runs = [wall("feedrun-%d" % i) for i in range(1, 6)]
alone = [int(open("%s/wget-ns-feedrun-%d.txt" % (r, i)).read()) / 1e9 for i in range(1, 6)]
ratios = [a / b for a, b in zip(runs, alone)]
pages = int(open("%s/pages-feedrun-1.txt" % r).read())
print("| whole run, 20 feeds x 7 days, 40 programmes a page (%d pages), median of 5 | %.2f s wall | %.2f s (wget alone, the same pages one after another) | %.2f (rounds: %s) | <= 1.3 |"
      % (pages, statistics.median(runs), statistics.median(alone), statistics.median(ratios),
         " ".join("%.2f" % x for x in ratios)))
def cpu(text):
    user = re.search(r"User time \(seconds\): ([\d.]+)", text)
    system = re.search(r"System time \(seconds\): ([\d.]+)", text)
    return float(user.group(1)) + float(system.group(1))
run_cpu = [cpu(open("%s/time-feedrun-%d.txt" % (r, i)).read()) for i in range(1, 6)]
alone_cpu = [sum(map(float, open("%s/wget-cpu-feedrun-%d.txt" % (r, i)).read().split())) for i in range(1, 6)]
cpu_ratios = [a / b for a, b in zip(run_cpu, alone_cpu)]
print("| - the same, CPU seconds (user + system, wget's included) | %.2f s | %.2f s (wget alone) | %.2f (rounds: %s) | |"
      % (statistics.median(run_cpu), statistics.median(alone_cpu), statistics.median(cpu_ratios),
         " ".join("%.2f" % x for x in cpu_ratios)))
PY
fi

if has week; then
feeds 20 7 "http://127.0.0.1:$port/guide/LAYOUT/CHANNEL/(yyyy)(mm)(dd)" >"$work/week.xml"
say "Whole run: 20 feeds x 7 days, five times, each next to the same run with -pretend"
for round in 1 2 3 4 5; do
  run_case "week-$round" "$work/week.xml"
  run_case "pretend-$round" "$work/week.xml" -pretend
done
cp "$results/time-week-1.txt" "$results/time-week.txt"
cp "$results/requests-week-1.txt" "$results/requests-week.txt"
# The pages of the run fetched again by wget one after another, a process
# each as the run fetches them: a cross-check of the download share, and the
# copies that the scrape share is timed on.
wget_alone week "$work/fetched"
"$build/bench/orvane_bench_tool" scrape "$work/fetched"/page-*.html >"$results/scrape-week.txt"
du -cb "$work/fetched"/page-*.html | tail -1 | cut -f1 >"$results/bytes-week.txt"
python3 -c "import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute('select count(*) from epgcache').fetchone()[0])" \
  "$work/case-week-1/db/epg.db" >"$results/events-week.txt"
fi

if has pages; then
say "Whole run: 1 feed x 1 day"
feeds 1 1 "http://127.0.0.1:$port/guide/LAYOUT/CHANNEL/(yyyy)(mm)(dd)" >"$work/one.xml"
run_case one "$work/one.xml"

say "Single pages of 1, 10 and 100 MB"
for size in 1 10 100; do
  "$build/bench/orvane_bench_tool" page alone "$size" "$work/pages/page-$size.html"
  /usr/bin/time -v -o "$results/time-scrape-$size.txt" \
    "$build/bench/orvane_bench_tool" scrape "$work/pages/page-$size.html" >/dev/null
done
feeds 1 1 "http://127.0.0.1:$port/fixture/big.html" >"$work/big.xml"
run_case big "$work/big.xml"
/usr/bin/time -v -o "$results/time-wget-big.txt" \
  "$real_wget" -q -O "$work/wget-big.html" "http://127.0.0.1:$port/fixture/big.html"
fi

if has bench && has week && has pages; then
  python3 bench/report.py "$results" "$root/docs/performance.png" | tee "$results/table.md"
fi
