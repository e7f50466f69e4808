#!/usr/bin/env bash
# The same run with two builds of orvane must store the same rows, byte for
# byte: a build for a receiver's CPU (under its emulator) against the host's.
#
#   bash scripts/compare-rows.sh ORVANE DUMP OTHER_ORVANE OTHER_DUMP
#
# Each program is a command, e.g. build/orvane or "qemu-s390x dist/s390x/orvane".
# Both orvanes run in the end-to-end sandbox against the local guide site with
# one configuration: both page layouts over 7 days, a feed in another zone,
# the hand-written page, and a page with NUL bytes in a name and every byte
# value in a description. Then every column of every epgcache row (eitData
# as hex) and the listing that each orvane-dump makes of the host's database
# are compared. TZ=UTC for both runs; they start in the same second, so that
# the same days are fetched and the same event ids drawn.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
[ $# -eq 4 ] || { echo "usage: compare-rows.sh ORVANE DUMP OTHER_ORVANE OTHER_DUMP" >&2; exit 2; }
export TZ=UTC LC_ALL=C

# shellcheck source=../tests/e2e/guide_site.sh
source tests/e2e/guide_site.sh
make_scratch orvane-compare
start_guide_site
namespace=()
[ "$(id -u)" = "0" ] || namespace=(-u)

site="http://127.0.0.1:$port"
cat >"$work/orvane.xml" <<XML
<?xml version="1.0" encoding="ISO-8859-1"?>
<orvane>
  <global><group>1</group><days>7</days><timezone>+01:00</timezone></global>
  <feed><name>SVT1</name><skey>1:0:1:3F1:3F4:1:C00000:0:0:0</skey>
    <url>$site/guide/alone/svt1/(yyyy)-(mm)-(dd)</url></feed>
  <feed><name>TV4</name><skey>1:0:1:7E5:7E6:1:C00000:0:0:0</skey>
    <url>$site/guide/joined/tv4/(yyyy)/(mm)/(dd)?dag=(nr)&sida=(NR)</url></feed>
  <feed><name>Kanal 5</name><skey>1:0:1:7E7:7E6:1:C00000:0:0:0</skey>
    <url>$site/guide/joined/kanal5/(yyyy)(mm)(dd)</url><timezone>+02:00</timezone></feed>
  <feed><name>Tre</name><skey>1:0:1:7E8:7E6:1:C00000:0:0:0</skey>
    <url>$site/fixture/kanal-tre.html</url><days>1</days></feed>
  <feed><name>Byte</name><skey>1:0:1:7E9:7E6:1:C00000:0:0:0</skey>
    <url>$site/hostile/bytes/(yyyy)(mm)(dd)</url><days>2</days><timezone>-03:30</timezone></feed>
</orvane>
XML

rows() {  # rows DATABASE: every column of every row, eitData as hex
  python3 - "$1" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
for row in db.execute("SELECT serviceKey, eventId, startTime, stopTime, source, hex(eitData)"
                      " FROM epgcache ORDER BY serviceKey, startTime, eventId"):
    print("|".join(str(value) for value in row))
PY
}

run() {  # run NAME ORVANE-COMMAND
  local case_dir="$work/$1"
  rm -rf "$case_dir"
  mkdir -p "$case_dir/etc" "$case_dir/enigma" "$case_dir/db" "$case_dir/tmp"
  cp "$work/orvane.xml" "$case_dir/etc/orvane.xml"
  printf 's:/enigma/epgSQLiteDir=/var/epgdb\ns:/elitedvb/timezone=(GMT+01:00) Amsterdam, Berlin, Bern, Rome, Stockholm, Vienna\n' \
    >"$case_dir/enigma/config"
  local command
  read -r -a command <<<"$2"
  command[0]="$(command -v "${command[0]}")"
  local status=0
  bash tests/e2e/sandbox.sh ${namespace[@]+"${namespace[@]}"} "$case_dir" -- "${command[@]}" \
    >"$case_dir/out" 2>"$case_dir/err" || status=$?
  # Every feed of the run gives its programmes: a complete run without failures.
  if [ "$status" != "0" ]; then
    echo "compare-rows: '$2' ended with $status, not 0:" >&2
    cat "$case_dir/out" "$case_dir/err" >&2
    exit 1
  fi
  rows "$case_dir/db/epg.db" >"$work/$1.rows"
}

# A run draws its event ids from rand() seeded with the second it starts in,
# so both runs start together at the beginning of a second, each in its own
# sandbox. glibc's rand() gives the same draws on every CPU. Should the two
# starts still fall into two seconds (a very slow emulator), the ids differ:
# the pair is run again, up to three times, and only a difference that
# stays is reported.
for attempt in 1 2 3; do
  python3 -c 'import time; time.sleep(1.02 - time.time() % 1)'
  run host "$1" &
  host_pid=$!
  run other "$3" &
  other_pid=$!
  wait "$host_pid" || exit 1
  wait "$other_pid" || exit 1
  cmp -s "$work/host.rows" "$work/other.rows" && break
  echo "compare-rows: attempt $attempt: the rows differ" >&2
done
read -r -a dump <<<"$2"
read -r -a other_dump <<<"$4"
"${dump[@]}" "$work/host/db/epg.db" >"$work/host.dump"
"${other_dump[@]}" "$work/host/db/epg.db" >"$work/other.dump"

count=$(wc -l <"$work/host.rows")
status=0
if [ "$count" -lt 100 ]; then
  echo "compare-rows: only $count rows stored" >&2
  status=1
fi
for what in rows dump; do
  if ! cmp -s "$work/host.$what" "$work/other.$what"; then
    echo "compare-rows: the $what differ between '$1' and '$3':" >&2
    diff "$work/host.$what" "$work/other.$what" >"$work/$what.diff" || true
    grep '^<' "$work/$what.diff" | head -5 >&2 || true
    grep '^>' "$work/$what.diff" | head -5 >&2 || true
    status=1
  fi
done
for name in host other; do
  if ! cmp -s "$work/host/out" "$work/$name/out"; then
    echo "compare-rows: the run's output differs:" >&2
    diff "$work/host/out" "$work/$name/out" >"$work/out.diff" || true
    head -20 "$work/out.diff" >&2
    status=1
  fi
done
if [ "$status" = 0 ]; then
  echo "compare-rows: $count rows of epgcache ($(wc -c <"$work/host.rows") bytes as text) and" \
    "the orvane-dump listing ($(wc -l <"$work/host.dump") lines) are identical for '$1' and '$3'"
fi
exit "$status"
