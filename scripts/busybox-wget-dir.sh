#!/usr/bin/env bash
# Prints a directory holding a link named wget to busybox, made when missing,
# for putting BusyBox's wget first on PATH in the end-to-end tests.
#
# It lies outside /tmp and /var on purpose: the tests' sandbox lays its own
# /tmp and /var over the machine's, so a link there (a build tree under /tmp,
# say) would vanish inside it and the tests would quietly run GNU wget.
set -euo pipefail
dir=${ORVANE_BUSYBOX_WGET_DIR:-/usr/local/lib/orvane-test/busybox-wget}
case "$dir" in
  /tmp|/tmp/*|/var|/var/*)
    echo "busybox-wget-dir.sh: $dir is hidden inside the tests' sandbox" >&2
    exit 1
    ;;
esac
mkdir -p "$dir"
ln -sf "$(command -v busybox)" "$dir/wget"
echo "$dir"
