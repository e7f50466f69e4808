#!/usr/bin/env bash
# Builds orvane and orvane-dump for a receiver's CPU, static and stripped,
# into dist/ARCH/, and tests that build under the CPU's emulator:
#
#   bash scripts/cross-build.sh ARCH        ARCH: armhf, aarch64, mipsel or s390x
#
# armhf is the ARMv7 hard-float boxes, aarch64 the newest ones with a 64-bit
# ARM userland (Debian calls that CPU arm64), mipsel the 32-bit
# little-endian MIPS ones. Debian's packages do not reach 32-bit PowerPC, so
# s390x stands in for the big-endian boxes: it shows that no stored byte
# depends on byte order.
#
# As root (it installs what it needs with apt-get; about 5 minutes a CPU on 2
# cores once installed). Steps:
#   1. Debian's cross compiler and qemu-user; the CPU's SQLite, expat,
#      utf8proc, zlib and liblzma from
#      `apt-get download` of their -dev packages, unpacked with `dpkg -x` into
#      build-cross-ARCH/sysroot; the date library's zone code from Debian's
#      source package (scripts/fetch-date-tz.sh). The C library is the cross
#      compiler's own (libc6-dev-ARCH-cross): installing the host's libc6-dev:ARCH beside it
#      can fail when the security archive has not built the same version.
#   2. GoogleTest from /usr/src/googletest for the CPU, into the sysroot.
#   3. orvane, orvane-dump and the unit tests with cmake/cross-toolchain.cmake
#      (build-cross-ARCH/build); the unit tests run under qemu-user, which
#      runs the static binaries without binfmt.
#   4. dist/ARCH/orvane and dist/ARCH/orvane-dump, stripped.
#   5. The end-to-end tests of the host build (build/, made when missing) with
#      this orvane under qemu and a native wget: BusyBox's, as on the box
#      (CROSS_WGET=gnu: the host's GNU wget).
#   6. scripts/compare-rows.sh: the same run with the host's orvane and with
#      this one must store byte-identical epgcache tables.
# CROSS_SKIP_TESTS=1 stops after step 4; CROSS_SKIP_E2E=1 leaves out step 5
# (CI runs it for fewer CPUs than the others, for its time).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
arch="${1:-}"
# debarch: Debian's name of the CPU, for its packages.
case "$arch" in
  armhf) triplet=arm-linux-gnueabihf; qemu=qemu-arm; debarch=armhf ;;
  aarch64) triplet=aarch64-linux-gnu; qemu=qemu-aarch64; debarch=arm64 ;;
  mipsel) triplet=mipsel-linux-gnu; qemu=qemu-mipsel; debarch=mipsel ;;
  s390x) triplet=s390x-linux-gnu; qemu=qemu-s390x; debarch=s390x ;;
  *)
    echo "usage: scripts/cross-build.sh armhf|aarch64|mipsel|s390x" >&2
    exit 2
    ;;
esac
if [ "$(id -u)" != "0" ]; then
  echo "cross-build.sh installs packages and a foreign architecture: run it as root" >&2
  exit 1
fi
# Each step's line says how long the script has run and the processor time
# its programs have taken so far, so that a CI log shows what every step of
# every CPU costs; the processor time holds also on a machine that others
# share.
ticks=$(getconf CLK_TCK)
say() {
  # The script's own /proc entry: the processor time of its finished
  # children (fields 16 and 17, in clock ticks).
  local cpu
  cpu=$(awk -v ticks="$ticks" '{ printf "%d", ($16 + $17) / ticks }' "/proc/$$/stat")
  printf '== %s [%d s, %s s CPU]: %s\n' "$arch" "$SECONDS" "$cpu" "$*" >&2
}
jobs=$(nproc)

# --- 1. compiler, emulator, the CPU's libraries ------------------------------
packages=(g++ cmake make pkg-config libsqlite3-dev libexpat1-dev googletest libgtest-dev
          wget busybox python3 util-linux "g++-$triplet" qemu-user)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
dpkg --print-foreign-architectures | grep -qx "$debarch" || { dpkg --add-architecture "$debarch"; missing+=(update); }
apt-cache show "libsqlite3-dev:$debarch" >/dev/null 2>&1 || missing+=(update)
if [ ${#missing[@]} -gt 0 ]; then
  # "update" marks a package list that must be read anew, not a package.
  installable=()
  for p in "${missing[@]}"; do [ "$p" = update ] || installable+=("$p"); done
  say "apt-get update, then installing ${installable[*]:-nothing}"
  apt-get update -q >/dev/null
  if [ ${#installable[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${installable[@]}" >/dev/null
  fi
fi

cross="$root/build-cross-$arch"
sysroot="$cross/sysroot"
mkdir -p "$cross/debs" "$sysroot"
# The static archives the programs link, from the CPU's -dev packages.
target_debs=("libsqlite3-dev:$debarch" "libexpat1-dev:$debarch" "libutf8proc-dev:$debarch"
             "zlib1g-dev:$debarch" "liblzma-dev:$debarch")
archives_present=1
for a in libsqlite3.a libexpat.a libutf8proc.a libz.a liblzma.a; do
  [ -f "$sysroot/usr/lib/$triplet/$a" ] || archives_present=0
done
if [ "$archives_present" = 0 ]; then
  say "unpacking SQLite, expat, utf8proc, zlib and liblzma for $arch into $sysroot"
  # apt-get download writes into the current directory; as root it warns that
  # the _apt user cannot write there, which does no harm.
  (cd "$cross/debs" && apt-get download -q "${target_debs[@]}" 2>/dev/null)
  for deb in "$cross"/debs/*.deb; do dpkg -x "$deb" "$sysroot"; done
fi

# The date library's zone code, compiled in: Debian ships it as a shared
# library only.
bash scripts/fetch-date-tz.sh "$root/third_party/date-tz" >/dev/null

toolchain=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/cross-toolchain.cmake"
           -DORVANE_TRIPLET="$triplet" -DORVANE_SYSROOT="$sysroot"
           -DCMAKE_CROSSCOMPILING_EMULATOR="$(command -v "$qemu")")

# --- 2. GoogleTest for the CPU -------------------------------------------------
if [ ! -f "$sysroot/usr/lib/cmake/GTest/GTestConfig.cmake" ]; then
  say "building GoogleTest for $arch"
  cmake -S /usr/src/googletest -B "$cross/googletest" "${toolchain[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON -DCMAKE_INSTALL_PREFIX="$sysroot/usr" \
    -DCMAKE_INSTALL_LIBDIR=lib >/dev/null
  cmake --build "$cross/googletest" -j"$jobs" >/dev/null
  cmake --install "$cross/googletest" >/dev/null
fi

# --- 3. orvane, orvane-dump and the unit tests ---------------------------------
# The host build's optimisation (-O2), without its debug information.
say "building orvane for $arch"
cmake -S . -B "$cross/build" "${toolchain[@]}" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DORVANE_TESTS="$([ "${CROSS_SKIP_TESTS:-0}" = 1 ] && echo OFF || echo ON)" \
  -DGTest_DIR="$sysroot/usr/lib/cmake/GTest" \
  -DORVANE_DATE_TZ_SOURCE="$root/third_party/date-tz/source" >/dev/null
# A static link against glibc warns that getpwnam and the like would need the
# shared library at run time; orvane calls none of them (SQLite's archive
# brings them in), so the warnings are shown once and not repeated below. A
# failed build stops the script: binaries of an earlier build may still lie
# there and must not pass for this one.
build_log="$cross/build.log"
if ! cmake --build "$cross/build" -j"$jobs" >"$build_log" 2>&1; then
  cat "$build_log" >&2
  echo "cross-build.sh: the build for $arch failed" >&2
  exit 1
fi
grep -E "warning|error" "$build_log" | sort -u >&2 || true

# --- 4. dist/ARCH -----------------------------------------------------------------
mkdir -p "dist/$arch"
for program in orvane orvane-dump; do
  "$triplet-strip" -o "dist/$arch/$program" "$cross/build/$program"
  chmod 0755 "dist/$arch/$program"
done
file "dist/$arch/orvane" "dist/$arch/orvane-dump" 2>/dev/null >&2 || true
say "sizes: $(stat -c '%n %s bytes' "dist/$arch/orvane" "dist/$arch/orvane-dump" | tr '\n' ';')"
[ "${CROSS_SKIP_TESTS:-0}" = 1 ] && exit 0

say "unit tests under $qemu"
# The end-to-end suites run from the host build below, with only orvane
# under the emulator. DefaultRunProgram.NotStarted and
# DefaultStartProgram.NotStarted are left out: glibc's
# posix_spawnp learns that the exec failed through memory that the vfork-like
# child shares with it, and qemu-user runs that child as a plain fork, so
# under the emulator a program that cannot be started exits with 127 instead
# of being told as never started. That is the emulator's, not the CPU's: both
# tests run natively in every host build, and a download fails either way
# (under the emulator its reason reads "wget exit status 127").
(cd "$cross/build" && ctest --output-on-failure -j"$jobs" -L unit \
  -E 'Slow\.|Default(Run|Start)Program\.NotStarted')

# --- 5. end-to-end tests with this orvane --------------------------------------
host="${ORVANE_HOST_BUILD:-$root/build}"
if [ ! -x "$host/tests/orvane_e2e_tests" ]; then
  say "building the host build in $host for the end-to-end tests"
  bash scripts/build.sh "$host" -DORVANE_TESTS=ON
fi
# The sandbox lays its own /tmp and /var over the machine's, and the emulator
# opens the binary by the path it is given: the binaries under test are staged
# where the sandbox leaves them visible (a checkout may lie under /tmp, as
# CI's does).
stage="/usr/local/lib/orvane-test/$arch"
mkdir -p "$stage"
cp "dist/$arch/orvane" "dist/$arch/orvane-dump" "$stage/"
if [ "${CROSS_SKIP_E2E:-0}" = 1 ]; then
  say "end-to-end tests left out (CROSS_SKIP_E2E=1)"
else
  # With BusyBox's wget first on PATH, as on the receiver: the binary and the
  # wget of a box. (GNU wget also takes a minute more: it tries the reset
  # connections of the fault test again until the attempt's limit.)
  # CROSS_WGET=gnu keeps the host's GNU wget.
  wget_path="$PATH"
  if [ "${CROSS_WGET:-busybox}" = busybox ]; then
    wget_path="$(bash scripts/busybox-wget-dir.sh):$PATH"
  fi
  say "end-to-end tests with dist/$arch/orvane under $qemu, ${CROSS_WGET:-busybox} wget"
  (cd "$host" && PATH="$wget_path" ORVANE_BINARY="$stage/orvane" ORVANE_RUN_PREFIX="$qemu" \
    ctest --output-on-failure -j"$jobs" -R 'EndToEnd|Fault|HostileInput' \
      -E 'HostileInputSlow|FaultSlow\.(Hanging|Dribbling|RunKilled)')
fi

# --- 6. the stored rows against the host's -------------------------------------
say "stored rows against the host build's"
bash scripts/compare-rows.sh "$host/orvane" "$host/orvane-dump" \
  "$qemu $stage/orvane" "$qemu $stage/orvane-dump"
say "done"
