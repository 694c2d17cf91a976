#!/usr/bin/env bash
# tillora-admin on a local store file (the embedded engine in the program):
#  - backup and restore, run again and again, end with exit code 0 every time (the engine is
#    stopped before the program ends, none of its threads runs while its libraries go);
#  - SIGTERM ends a run that is busy in a long step (here: waiting for a password on standard
#    input while the store is open) with 128 + 15;
#  - a second program opening the store while another one has it open shares its lock table,
#    whatever FIREBIRD_LOCK or user it runs with: a restore over the store in use is refused and
#    the store stays sound. As root, also for a user of the group firebird; a user outside that
#    group is refused the local store with a message naming the lock folder.
#
#   tests/store/local_engine_test.sh BIN    BIN holds tillora-admin
set -euo pipefail
admin="$(cd "${1:?BIN}" && pwd)/tillora-admin"
# A folder any user may enter: the other user's runs open the store in it.
dir=$(mktemp -d /tmp/tillora-local-engine.XXXXXX)
chmod 755 "$dir"
holder=""
cleanup() {
  [ -n "$holder" ] && kill "$holder" 2>/dev/null
  [ -n "${keep_open:-}" ] && kill "$keep_open" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

store="$dir/shop/store.fdb"
mkdir "$dir/shop"
TILLORA_ADMIN_PASSWORD='Pass-1234' "$admin" db create "$store" --demo >/dev/null

# Backup and restore, many times over.
crashes=0
for i in $(seq 1 12); do
  rc=0
  "$admin" db backup "$store" "$dir/store.fbk" >"$dir/out" 2>&1 || rc=$?
  [ $rc = 0 ] || { crashes=$((crashes + 1)); echo "backup run $i: exit $rc" >&2; }
  rc=0
  "$admin" db restore "$dir/store.fbk" "$dir/copy.fdb" --replace >"$dir/out" 2>&1 || rc=$?
  [ $rc = 0 ] || { crashes=$((crashes + 1)); echo "restore run $i: exit $rc" >&2; }
done
[ $crashes = 0 ] || fail "$crashes of 24 backup and restore runs did not exit 0"
"$admin" db check "$dir/copy.fdb" >/dev/null || fail "the restored copy is not sound"

# Starts tillora-admin worker passwd on the store in the background, waiting for a password
# on a pipe that stays open; returns once the program has the store open ($holder).
hold_store() {
  rm -f "$dir/fifo"
  mkfifo "$dir/fifo"
  sleep 600 >"$dir/fifo" &
  keep_open=$!
  "$admin" worker passwd "$store" admin <"$dir/fifo" >"$dir/holder.out" 2>&1 &
  holder=$!
  for _ in $(seq 1 100); do
    ls -l "/proc/$holder/fd" 2>/dev/null | grep -q "$store" && return 0
    sleep 0.1
  done
  fail "the holding run never opened the store"
  return 1
}
release_store() {
  kill "$keep_open" 2>/dev/null || true
  wait "$holder" 2>/dev/null || true
  holder=""
  keep_open=""
}

# SIGTERM during a long step.
if hold_store; then
  kill -TERM "$holder"
  for _ in $(seq 1 100); do
    kill -0 "$holder" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$holder" 2>/dev/null; then
    fail "a run busy in a long step did not end on SIGTERM"
    release_store
  else
    rc=0
    wait "$holder" || rc=$?
    holder=""
    [ $rc = 143 ] || fail "a run ended by SIGTERM exits $rc, not 143"
    kill "$keep_open" 2>/dev/null || true
  fi
fi

# A restore over the store while another run has it open: refused, the store stays sound.
# restore_while_held DESCRIPTION COMMAND... (the backup: $backup)
backup="$dir/store.fbk"
restore_while_held() {
  local what=$1 rc=0
  shift
  hold_store || return 0
  "$@" db restore "$backup" "$store" --replace >"$dir/out" 2>&1 || rc=$?
  release_store
  [ $rc != 0 ] || fail "$what: a restore replaced the store while another run had it open"
  "$admin" db check "$store" >/dev/null 2>&1 || fail "$what: the store is not sound afterwards"
}
mkdir -m 700 "$dir/elsewhere"
restore_while_held "another lock folder in the environment" \
  env FIREBIRD_LOCK="$dir/elsewhere" XDG_CACHE_HOME="$dir/elsewhere" "$admin"

if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null && getent group firebird >/dev/null; then
  gid=$(getent group firebird | cut -d: -f3)
  chgrp -R firebird "$dir/shop"
  chmod 2770 "$dir/shop"
  chmod 660 "$store"
  cp "$dir/store.fbk" "$dir/shop/store.fbk"
  chgrp firebird "$dir/shop/store.fbk"
  chmod 640 "$dir/shop/store.fbk"
  backup="$dir/shop/store.fbk"
  mkdir -m 700 "$dir/home"
  chown nobody "$dir/home"
  as_nobody() {
    local groups=$1
    shift
    env HOME="$dir/home" XDG_CACHE_HOME="$dir/home/.cache" \
      setpriv --reuid=nobody --regid="$gid" --groups="$groups" "$admin" "$@"
  }
  restore_as_member() {
    as_nobody "$gid" "$@"
  }
  restore_while_held "another user of the group firebird" restore_as_member
  as_nobody "$gid" db check "$store" >/dev/null 2>&1 ||
    fail "a user of the group firebird cannot open the local store"

  rc=0
  env HOME="$dir/home" XDG_CACHE_HOME="$dir/home/.cache" \
    setpriv --reuid=nobody --regid=nogroup --clear-groups "$admin" db check "$store" \
    >"$dir/out" 2>&1 || rc=$?
  [ $rc = 1 ] || fail "a user outside the group firebird opened the local store (exit $rc)"
  grep -q "lock folder" "$dir/out" || fail "the refusal does not name the lock folder: $(cat "$dir/out")"
fi

[ $failed = 0 ] && echo "local engine: exits, SIGTERM and one lock table: ok"
exit $failed
