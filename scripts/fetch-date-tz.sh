#!/usr/bin/env bash
# Fetches Debian's source of the date library (howardhinnant-date, the
# version that the installed libhowardhinnant-date-dev is built from) with
# apt-get source and unpacks it with Debian's patches applied, so that a
# static build can compile its tz.cpp into orvane:
#   bash scripts/fetch-date-tz.sh [DIR]        (default: third_party/date-tz)
#   cmake -S . -B build-static -DORVANE_DATE_TZ_SOURCE=DIR/source ...
# The host's libdate-tz.so has no static archive beside it; a binary for a
# receiver carries the zone code itself and reads the zone database of the
# box (/usr/share/zoneinfo) at run time.
#
# The machine's apt sources name binary packages only: the source entries are
# made from them in a private apt state, which leaves the machine's own lists
# and sources as they were. As root, or through sudo for the package install.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-third_party/date-tz}
if [ -f "$dir/source/src/tz.cpp" ] && [ -f "$dir/source/include/date/tz.h" ]; then
  echo "date library source in $dir/source"
  exit 0
fi

run_as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}
# dpkg-source unpacks the source package and applies Debian's patches.
for p in dpkg-dev libhowardhinnant-date-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || {
    run_as_root apt-get update -q
    DEBIAN_FRONTEND=noninteractive run_as_root apt-get install -y -q --no-install-recommends dpkg-dev \
      libhowardhinnant-date-dev
    break
  }
done
version=$(dpkg-query -W -f='${source:Version}' libhowardhinnant-date-dev)

state=$(mktemp -d)
trap 'rm -rf "$state"' EXIT
mkdir -p "$state/parts" "$state/lists/partial" "$state/cache/archives/partial"
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] && sed 's/^Types:.*/Types: deb-src/' "$f" > "$state/parts/$(basename "$f")"
done
if [ -f /etc/apt/sources.list ]; then
  sed -n 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list > "$state/parts/list.list"
fi
apt_private=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$state/parts"
             -o Dir::State::Lists="$state/lists" -o Dir::Cache="$state/cache"
             -o Debug::NoLocking=1 -o APT::Sandbox::User=root)
apt-get "${apt_private[@]}" update -q >/dev/null

mkdir -p "$dir"
rm -rf "$dir/source" "$dir/unpack"
mkdir "$dir/unpack"
# apt-get source checks the files against the signed index and unpacks them
# with dpkg-source, which applies Debian's patches in Debian's order.
(cd "$dir/unpack" && apt-get "${apt_private[@]}" source -q "howardhinnant-date=$version" >/dev/null 2>&1) || {
  echo "fetch-date-tz.sh: apt-get source howardhinnant-date=$version failed" >&2
  exit 1
}
mv "$dir"/unpack/howardhinnant-date-*/ "$dir/source"
rm -rf "$dir/unpack"
test -f "$dir/source/src/tz.cpp" && test -f "$dir/source/include/date/tz.h"
echo "date library source in $dir/source (src/tz.cpp, include/date/)"
