#!/usr/bin/env bash
# Fetches Debian's source of the date library (howardhinnant-date, the
# version that libhowardhinnant-date-dev is built from) and unpacks it, so that
# a static build can compile its tz.cpp into orvane:
#   bash scripts/fetch-date-tz.sh [DIR]        (default: third_party/date-tz)
#   cmake -S . -B build-static -DORVANE_DATE_TZ_SOURCE=DIR ...
# The shared libdate-tz.so of the host has no static archive beside it; a
# binary for a receiver carries the zone code itself and reads the zone
# database of the box (/usr/share/zoneinfo) at run time.
set -euo pipefail

dir=${1:-third_party/date-tz}
version=3.0.1+ds
revision=5
pool=http://deb.debian.org/debian/pool/main/h/howardhinnant-date
# The checksums Debian's .dsc for ${version}-${revision} lists.
orig_sha256=2768b67c1b5cf07715978584ef174dae679e90bf420777aee4e8b09e993681f1
debian_sha256=49e73870d19151cfae8e36e4f7acd3d49a3917dca84f31758e65ef082fd9725c

mkdir -p "$dir"
cd "$dir"
fetch() {
  if [ ! -s "$1" ]; then
    wget -q -O "$1.part" "$pool/$1"
    mv "$1.part" "$1"
  fi
}
fetch "howardhinnant-date_${version}.orig.tar.xz"
fetch "howardhinnant-date_${version}-${revision}.debian.tar.xz"
echo "${orig_sha256}  howardhinnant-date_${version}.orig.tar.xz" | sha256sum -c -
echo "${debian_sha256}  howardhinnant-date_${version}-${revision}.debian.tar.xz" | sha256sum -c -

rm -rf source
mkdir source
tar -xJf "howardhinnant-date_${version}.orig.tar.xz" -C source --strip-components=1
tar -xJf "howardhinnant-date_${version}-${revision}.debian.tar.xz" -C source
# Debian's own patches, in its order, so that the code is the packaged code.
if [ -f source/debian/patches/series ]; then
  while read -r patch; do
    case "$patch" in ''|'#'*) continue ;; esac
    patch -d source -p1 -s --no-backup-if-mismatch < "source/debian/patches/$patch"
  done < source/debian/patches/series
fi
test -f source/src/tz.cpp && test -f source/include/date/tz.h
echo "date library source in $(pwd)/source (src/tz.cpp, include/date/)"
