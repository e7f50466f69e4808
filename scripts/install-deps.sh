#!/usr/bin/env bash
# Installs the Debian packages that building, testing, benchmarking and the
# demo need. Safe to run again: apt-get skips what is there already.
set -euo pipefail

packages=(
  g++ cmake make pkg-config
  libsqlite3-dev libexpat1-dev libhowardhinnant-date-dev tzdata libutf8proc-dev zlib1g-dev liblzma-dev
  googletest libgtest-dev libbenchmark-dev
  wget python3 util-linux time faketime
  openssl ca-certificates
  clang libclang-rt-14-dev
  gnuplot-nox
  xmltv-util
)

run_as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  run_as_root apt-get update -q
  DEBIAN_FRONTEND=noninteractive run_as_root apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
