#!/usr/bin/env bash
# The demo: fills an EPG database from a local guide web site and lists it.
#
#   demo/run-demo.sh [orvane options, e.g. -debug 1]
#
# It starts the test guide site on 127.0.0.1, runs the built orvane in a
# private mount namespace laid out like a receiver (its /var/epgdb is
# ./demo-output, its /tmp a scratch directory; nothing of the host's /var or
# /tmp is touched), and lists the new epg.db with orvane-dump. Without root it
# uses a user namespace (unshare -rm). Output: demo-output/epg.db, the
# configuration used, the run's output and the listing.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
build="${ORVANE_BUILD_DIR:-$root/build}"
output="${ORVANE_DEMO_OUTPUT:-$root/demo-output}"
orvane="$build/orvane"
dump="$build/orvane-dump"
sandbox="$root/tests/e2e/sandbox.sh"

say() { printf '== %s\n' "$*"; }
die() { printf 'run-demo: %s\n' "$*" >&2; exit 1; }

[ -x "$orvane" ] && [ -x "$dump" ] ||
  die "no built orvane and orvane-dump in $build; build the project first (or set ORVANE_BUILD_DIR)"
command -v python3 >/dev/null || die "python3 is needed for the local guide site"
command -v wget >/dev/null || die "wget is needed: orvane downloads the guide pages with it"
command -v unshare >/dev/null || die "unshare (util-linux) is needed for the private namespace"

# Times in the database and the listing read the same in every place.
export TZ=UTC

# shellcheck source=../tests/e2e/guide_site.sh
source "$root/tests/e2e/guide_site.sh"
make_scratch orvane-demo

say "Starting the local guide site"
start_guide_site || die "the guide site did not start (its errors are above)"
echo "   http://127.0.0.1:$port/ (try /guide/alone/svt1/$(date +%Y%m%d) in a browser)"

say "Writing the demo configuration"
mkdir -p "$output" "$work/case/etc" "$work/case/enigma" "$work/case/db" "$work/case/tmp"
rm -f "$output/epg.db" "$output/epg.db-journal"
sed "s/PORT/$port/g" "$here/orvane.xml" >"$work/case/etc/orvane.xml"
cp "$here/enigma-config" "$work/case/enigma/config"
cp "$work/case/etc/orvane.xml" "$output/orvane.xml"
cp "$here/enigma-config" "$output/enigma-config"

namespace=()
if [ "$(id -u)" != "0" ]; then
  namespace=(-u)
  unshare -rm true 2>/dev/null ||
    die "cannot make a private mount namespace: run as root, or enable unprivileged user namespaces"
fi

say "Running orvane $*"
set +e
bash "$sandbox" ${namespace[@]+"${namespace[@]}"} -d "$output" "$work/case" -- "$orvane" "$@" |
  tee "$output/orvane-run.txt"
status="${PIPESTATUS[0]}"
set -e
# A complete run ends with exit status 0, or 3 when its summary names days,
# programmes or feeds that are missing.
[ "$status" = "3" ] && say "orvane's run was complete, with failures: see its summary"
[ "$status" = "0" ] || [ "$status" = "3" ] || die "orvane ended with exit status $status (see $output/orvane-run.txt)"

echo
say "Pages requested"
sed 's/^/   /' "$work/requests.log"

echo
say "The database, as orvane-dump lists it"
"$dump" "$output/epg.db" | tee "$output/guide.txt"

echo
say "Done. Open $output/epg.db (e.g. sqlite3 $output/epg.db 'select * from epgcache');"
echo "   the listing above is in $output/guide.txt, the run's output in $output/orvane-run.txt."
