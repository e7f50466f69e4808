#!/usr/bin/env bash
# The whole run of one <source>: a generated week of CHANNELS channels (300)
# x DAYS days (7), 40 programmes a day, as xz, mapped to REFS services an id
# (2), served by the local guide site and stored by orvane in the sandbox,
# next to what it stands against: the xz decompression and one expat parse
# of the document, and the bare SQLite sequence of the same events in one
# transaction (orvane_xmltv_bench source; BENCH_ROUNDS rounds, default 3).
# MAPPED=N maps only N ids spread over the document, each to REFS services:
# the peak memory of a document far larger than what it stores (CHANNELS=6000
# makes a week of about 1 GB); the bare sequence then stores their events.
#
#   bash scripts/bench-source.sh [BUILD_DIR]    BUILD_DIR: a tree built with
#                                               -DORVANE_BENCHMARKS=ON (build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
build="$(cd "${1:-$root/build-bench}" && pwd)"
channels="${CHANNELS:-300}" days="${DAYS:-7}" refs="${REFS:-2}" mapped="${MAPPED:-0}"
# shellcheck source=../tests/e2e/guide_site.sh
source tests/e2e/guide_site.sh
make_scratch orvane-source
case_dir="$work/case"
mkdir -p "$work/pages" "$case_dir/etc" "$case_dir/enigma" "$case_dir/db" "$case_dir/tmp"

"$build/bench/orvane_xmltv_bench" source "$work/pages" "$channels" "$days" "$refs" "$mapped"
mv "$work/pages/week.channels.xml" "$case_dir/etc/"

: >"$work/requests.log"
start_guide_site --pages "$work/pages"
cat >"$case_dir/etc/orvane.xml" <<XML
<orvane><global><group>1</group><days>$days</days><timezone>+01:00</timezone><country>DEU</country></global>
<source><name>Week</name><url>http://127.0.0.1:$port/fixture/week.xml.xz</url>
<channels>/var/etc/week.channels.xml</channels></source></orvane>
XML
printf 's:/enigma/epgSQLiteDir=/var/epgdb\ns:/elitedvb/timezone=(GMT+01:00) Amsterdam, Berlin, Bern, Rome, Stockholm, Vienna\n' \
  >"$case_dir/enigma/config"
namespace=()
if [ "$(id -u)" != "0" ]; then namespace=(-u); fi
bash tests/e2e/sandbox.sh ${namespace[@]+"${namespace[@]}"} "$case_dir" -- \
  /usr/bin/time -v -o /var/epgdb/time.txt "$build/orvane" >"$work/run.out" 2>&1 || true
echo "whole run of orvane:"
grep -E "^XMLTV Week|^Week " "$work/run.out" || tail -5 "$work/run.out"
grep -E "Elapsed|Maximum resident|User time|System time" "$case_dir/db/time.txt"
