#!/usr/bin/env bash
# Packs the cross build of one CPU (scripts/cross-build.sh ARCH) for a
# receiver:
#
#   bash scripts/package.sh ARCH          ARCH: armhf, aarch64, mipsel or s390x
#
# From dist/ARCH/orvane and dist/ARCH/orvane-dump it makes
#   dist/orvane_VERSION_IPKARCH.ipk      for opkg: an ar archive of
#                                        debian-binary ("2.0"), control.tar.gz
#                                        (./control) and data.tar.gz
#   dist/orvane-VERSION-ARCH.tar.gz      the same files, to unpack at /
# Both hold ./usr/bin/orvane, ./usr/bin/orvane-dump (0755) and
# ./var/etc/orvane.xml.example (0644), owned by root: the example never
# takes the place of a user's /var/etc/orvane.xml.
#
# IPKARCH is the name the receiver images give the CPU: armv7ahf-neon for
# armhf (ARMv7, hard float; the binary is static and needs no NEON, so boxes
# whose image says cortexa15hf-neon-vfpv4 or cortexa9hf-neon can take it with
# opkg's --force-architecture, or the .tar.gz), aarch64 for aarch64 (the
# name the 64-bit ARM images give it too), mips32el for mipsel, s390x for
# s390x (a test stand-in for the big-endian boxes, not a receiver).
#
# ORVANE_VERSION (default: the file VERSION, as the banner has it), ORVANE_MAINTAINER and ORVANE_DIST (default
# dist) may be set. Needs ar (binutils), tar and gzip. Files are stamped with
# SOURCE_DATE_EPOCH (default: the last commit's time, else 0), so the same
# input gives the same archives.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
arch="${1:-}"
case "$arch" in
  armhf) ipk_arch=armv7ahf-neon; cpu="ARMv7, hard float" ;;
  aarch64) ipk_arch=aarch64; cpu="64-bit ARM (AArch64)" ;;
  mipsel) ipk_arch=mips32el; cpu="32-bit MIPS, little endian" ;;
  s390x) ipk_arch=s390x; cpu="s390x, big endian (test build)" ;;
  *)
    echo "usage: scripts/package.sh armhf|aarch64|mipsel|s390x" >&2
    exit 2
    ;;
esac
dist="${ORVANE_DIST:-$root/dist}"
version="${ORVANE_VERSION:-$(head -n 1 VERSION)}"
maintainer="${ORVANE_MAINTAINER:-Orvane maintainers <orvane@localhost>}"
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH="$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 0)"
fi
for program in orvane orvane-dump; do
  [ -f "$dist/$arch/$program" ] || {
    echo "package.sh: no $dist/$arch/$program; run scripts/cross-build.sh $arch first" >&2
    exit 1
  }
done

stage="$(mktemp -d "${TMPDIR:-/tmp}/orvane-package-XXXXXX")"
trap 'rm -rf "$stage"' EXIT
umask 022
mkdir -p "$stage/data/usr/bin" "$stage/data/var/etc" "$stage/control"
install -m 0755 "$dist/$arch/orvane" "$dist/$arch/orvane-dump" "$stage/data/usr/bin/"
install -m 0644 "$root/docs/orvane.xml.example" "$stage/data/var/etc/orvane.xml.example"
find "$stage/data" -type d -exec chmod 0755 {} +
size_kib=$(du -sk "$stage/data" | cut -f1)

cat >"$stage/control/control" <<CONTROL
Package: orvane
Version: $version
Architecture: $ipk_arch
Maintainer: $maintainer
Section: extra
Priority: optional
Installed-Size: $size_kib
Description: Fills the receiver's EPG database (epg.db) from guide web pages
 Downloads each channel's guide page with wget, reads its programmes and
 stores them in Enigma's epg.db; run from cron. Static build for $cpu.
 The example configuration is /var/etc/orvane.xml.example.
CONTROL
chmod 0644 "$stage/control/control"

pack() {  # pack DIR ARCHIVE: DIR's contents as ./..., root-owned, gzip'd
  (cd "$1" && tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" \
    --format=gnu -cf - .) | gzip -9n >"$2"
}
pack "$stage/control" "$stage/control.tar.gz"
pack "$stage/data" "$stage/data.tar.gz"
printf '2.0\n' >"$stage/debian-binary"
touch -d "@$SOURCE_DATE_EPOCH" "$stage/debian-binary" "$stage/control.tar.gz" "$stage/data.tar.gz"

ipk="$dist/orvane_${version}_${ipk_arch}.ipk"
tarball="$dist/orvane-$version-$arch.tar.gz"
rm -f "$ipk" "$tarball"
# opkg reads the members in this order: debian-binary first.
(cd "$stage" && ar -rcD "$ipk" debian-binary control.tar.gz data.tar.gz)
cp "$stage/data.tar.gz" "$tarball"
echo "$ipk"
echo "$tarball"
