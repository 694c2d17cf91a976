#!/usr/bin/env bash
# The till, the administration program (the report server among its commands) and the broker
# switch their core dumps off at start: each is started here with dumps allowed, and its limit
# is read while it runs.
#
#   tests/programs/no_core_dumps_test.sh BIN    BIN holds tillora, tillora-admin, tillora-broker
set -euo pipefail
bin=$(cd "${1:?BIN}" && pwd)
tmp=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
failed=0

# Dumps are allowed for what starts from here on, so that a program that leaves them on shows.
if ! ulimit -S -c 4096 2>/dev/null && ! ulimit -c 4096 2>/dev/null; then
  echo "SKIP: core dumps cannot be allowed here (hard limit $(ulimit -H -c))"
  exit 0
fi

# check NAME PID: the core size limit of the running process is 0.
check() {
  local name=$1 pid=$2 limit i
  for i in $(seq 1 100); do
    limit=$(awk '/^Max core file size/ {print $5}' "/proc/$pid/limits" 2>/dev/null || true)
    [ "$limit" = 0 ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ "$limit" != 0 ]; then
    echo "FAIL: $name runs with core dumps allowed (limit ${limit:-unknown})" >&2
    failed=1
  fi
}

printf 'SHOP-1\tshop.fdb;h;3050;u;pw\n' >"$tmp/certificates.txt"
"$bin/tillora-broker" --port 0 --certificates "$tmp/certificates.txt" >"$tmp/broker.out" 2>&1 &
pids+=($!)
check tillora-broker "$!"

printf '[Scan]\nclass=Scanner\nbackend=virtual\n' >"$tmp/devices.conf"
chmod 600 "$tmp/devices.conf"
"$bin/tillora-admin" device test Scan --registry "$tmp/devices.conf" --wait 30 >"$tmp/admin.out" 2>&1 &
pids+=($!)
check tillora-admin "$!"

mkdir -p "$tmp/home"
HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home/.config XDG_CACHE_HOME=$tmp/home/.cache \
  QT_QPA_PLATFORM=offscreen "$bin/tillora" >"$tmp/till.out" 2>&1 &
pids+=($!)
check tillora "$!"

[ $failed = 0 ] && echo "no core dumps: ok"
exit $failed
