#!/usr/bin/env bash
# Runs one command inside a private mount namespace laid out like a receiver,
# so that a run of orvane reads and writes only the files of one test case:
#
#   /var                          a fresh tmpfs (nothing of the host's /var)
#   /var/etc                      CASE/etc      (orvane.xml)
#   /var/tuxbox/config/enigma     CASE/enigma   (Enigma's config)
#   /var/epgdb                    CASE/db       (epg.db)
#   /tmp                          CASE/tmp      (page and listing files),
#                                 or a tmpfs of the size given with -t
#
# Usage: sandbox.sh [-p DIR] [-d DIR] [-D SIZE] [-r] [-t SIZE] [-s DIR] [-H FILE] [-x NAME] [-u] [-z]
#                   CASE -- COMMAND [ARG...]
#   -p DIR   put DIR first on PATH (stand-ins such as a fake wget)
#   -d DIR   /var/epgdb is DIR instead of CASE/db
#   -D SIZE  /var/epgdb is a tmpfs of this size (a disk that fills) holding a
#            copy of CASE/db; its files are copied back to CASE/db afterwards
#   -r       /var/epgdb is mounted read-only
#   -t SIZE  /tmp is an empty tmpfs of this size (e.g. 64k) instead of CASE/tmp
#   -s DIR   /etc/ssl/certs is DIR: its ca-certificates.crt is then the only
#            bundle of trusted CAs that GNU wget (GnuTLS) and openssl find
#   -H FILE  /etc/hosts is FILE (a test site's name for 127.0.0.1)
#   -x NAME  hide the program NAME: the file PATH finds for it is /dev/null,
#            which cannot be run (may be given more than once)
#   -u       use a user namespace (unshare -rm), for runs without root
#   -z       hide the zone database: /usr/share/zoneinfo is an empty tmpfs
#   -c       only check that the namespace can be made, run nothing
#
# The command's standard streams are passed through untouched and its exit
# status is the script's. Failures of the sandbox itself print a line starting
# with "sandbox:" on standard error and exit with 125.
set -u

fail() {
  echo "sandbox: $*" >&2
  exit 125
}

if [ "${ORVANE_SANDBOX_INSIDE:-}" != "1" ]; then
  userns=0
  args=("$@")
  while [ $# -gt 0 ]; do
    case "$1" in
      -p | -d | -D | -t | -s | -H | -x) shift 2 ;;
      -u) userns=1; shift ;;
      -c | -r | -z) shift ;;
      *) break ;;
    esac
  done
  [ "$(id -u)" = "0" ] || userns=1
  command -v unshare >/dev/null 2>&1 || fail "unshare is not installed"
  if [ "$userns" = "1" ]; then
    ORVANE_SANDBOX_INSIDE=1 exec unshare -rm --propagation private bash "$0" "${args[@]}"
  else
    ORVANE_SANDBOX_INSIDE=1 exec unshare -m --propagation private bash "$0" "${args[@]}"
  fi
fi
unset ORVANE_SANDBOX_INSIDE

extra_path=""
database_dir=""
database_size=""
database_readonly=0
tmp_size=""
check_only=0
hide_zones=0
trusted_certs=""
hosts_file=""
hidden_programs=()
while [ $# -gt 0 ]; do
  case "$1" in
    -p) extra_path="$2"; shift 2 ;;
    -d) database_dir="$2"; shift 2 ;;
    -D) database_size="$2"; shift 2 ;;
    -r) database_readonly=1; shift ;;
    -t) tmp_size="$2"; shift 2 ;;
    -s) trusted_certs="$2"; shift 2 ;;
    -H) hosts_file="$2"; shift 2 ;;
    -x) hidden_programs+=("$2"); shift 2 ;;
    -u) shift ;;
    -c) check_only=1; shift ;;
    -z) hide_zones=1; shift ;;
    --) shift; break ;;
    -*) fail "unknown option $1" ;;
    *) break ;;
  esac
done

if [ "$check_only" = "1" ]; then
  mount -t tmpfs orvane-check /var >/dev/null 2>&1 || fail "cannot mount in the namespace"
  exit 0
fi

[ $# -ge 1 ] || fail "usage: sandbox.sh [-p DIR] [-d DIR] [-D SIZE] [-r] [-t SIZE] [-s DIR] [-H FILE] [-x NAME] [-u] [-z] CASE -- COMMAND [ARG...]"
case_dir="$1"
shift
[ "${1:-}" = "--" ] && shift
[ $# -ge 1 ] || fail "no command given"
[ -d "$case_dir" ] || fail "no case directory $case_dir"
for sub in etc enigma db tmp; do
  mkdir -p "$case_dir/$sub" || fail "cannot create $case_dir/$sub"
done

# The case directory, the command's directory and the stand-in directory may
# all lie under /var or /tmp, which are about to be covered. Directory handles
# opened now keep reaching them; they are bound to fixed places afterwards
# through /proc/self/fd, which mount must not turn back into path names.
command_path="$1"
shift
command_name=""
exec 7<"$case_dir" || fail "cannot open $case_dir"
if [[ "$command_path" == */* ]]; then
  [ -x "$command_path" ] || fail "cannot run $command_path"
  exec 8<"$(dirname "$command_path")" || fail "cannot open the command's directory"
  command_name="$(basename "$command_path")"
fi
if [ -n "$extra_path" ]; then
  exec 9<"$extra_path" || fail "cannot open $extra_path"
fi
if [ -n "$database_dir" ]; then
  exec 6<"$database_dir" || fail "cannot open $database_dir"
fi

# The files under /etc first, while their sources are still in sight (they
# may lie under /tmp or /var, covered below).
if [ -n "$trusted_certs" ]; then
  [ -d /etc/ssl/certs ] || fail "no /etc/ssl/certs here to lay $trusted_certs over (install ca-certificates)"
  mount --bind "$trusted_certs" /etc/ssl/certs || fail "cannot bind $trusted_certs to /etc/ssl/certs"
fi
if [ -n "$hosts_file" ]; then
  mount --bind "$hosts_file" /etc/hosts || fail "cannot bind $hosts_file to /etc/hosts"
fi
for program in "${hidden_programs[@]}"; do
  found="$(command -v "$program" 2>/dev/null)" || continue
  mount --bind /dev/null "$(readlink -f "$found")" || fail "cannot hide $program"
done

bind_fd() {
  mkdir -p "$2" && mount --no-canonicalize --bind "/proc/self/fd/$1" "$2" ||
    fail "cannot bind fd $1 to $2"
}

mount -t tmpfs -o mode=0755 orvane-var /var || fail "cannot mount a tmpfs over /var"
stage=/var/orvane-sandbox
bind_fd 7 "$stage/case"
[ -n "$command_name" ] && bind_fd 8 "$stage/command"
[ -n "$extra_path" ] && bind_fd 9 "$stage/path"

for pair in etc:/var/etc enigma:/var/tuxbox/config/enigma db:/var/epgdb; do
  mkdir -p "${pair#*:}" && mount --bind "$stage/case/${pair%%:*}" "${pair#*:}" ||
    fail "cannot bind ${pair#*:}"
done
[ -n "$database_dir" ] && bind_fd 6 /var/epgdb
exec 6<&- 7<&- 8<&- 9<&-
if [ -n "$database_size" ]; then
  mount -t tmpfs -o "size=$database_size,mode=0755" orvane-epgdb /var/epgdb ||
    fail "cannot mount a tmpfs over /var/epgdb"
  cp -a "$stage/case/db/." /var/epgdb/ || fail "cannot copy the database into the tmpfs"
fi
if [ "$database_readonly" = "1" ]; then
  mount -o remount,bind,ro /var/epgdb || fail "cannot make /var/epgdb read-only"
fi

# /tmp last: the case directory itself may live under it.
if [ -n "$tmp_size" ]; then
  mount -t tmpfs -o "size=$tmp_size,mode=1777" orvane-tmp /tmp || fail "cannot mount /tmp"
else
  mount --bind "$stage/case/tmp" /tmp || fail "cannot bind /tmp"
fi

if [ "$hide_zones" = "1" ]; then
  mount -t tmpfs -o mode=0755 orvane-zoneinfo /usr/share/zoneinfo ||
    fail "cannot hide /usr/share/zoneinfo"
fi

[ -n "$extra_path" ] && export PATH="$stage/path:$PATH"
if [ -n "$command_name" ]; then
  command_path="$stage/command/$command_name"
fi
cd / || fail "cannot change to /"
if [ -z "$database_size" ]; then
  exec "$command_path" "$@"
fi
# The tmpfs ends with the namespace: what the command left in it goes back
# to CASE/db, in place of what was there.
"$command_path" "$@"
status=$?
find "$stage/case/db" -mindepth 1 -delete && cp -a /var/epgdb/. "$stage/case/db/" ||
  fail "cannot copy the database back from the tmpfs"
exit "$status"
