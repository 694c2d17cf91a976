#!/usr/bin/env bash
# The nightly backup script (packaging/backup/tillora-backup) as root runs it by hand or a
# machine without the package runs it: a store on a database server of another user (as root,
# the server runs as firebird, the way the system's server does), and a local store file. Each
# backup is written, restored into a scratch database that passes the check, and kept; the
# scratch database is gone afterwards. A store that cannot be backed up gives a non-zero exit
# code and no backup file.
#
#   tests/packaging/backup_test.sh BIN    BIN holds tillora-admin
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=$(cd "${1:?BIN}" && pwd)
script="$root/packaging/backup/tillora-backup"
dir=$(mktemp -d /tmp/tillora-backup-test.XXXXXX)
chmod 755 "$dir"
source "$root/scripts/fbserver"
server_dir="$dir/fbserver"
cleanup() {
  fbserver_stop "$server_dir" >/dev/null 2>&1 || true
  rm -rf "$dir"
}
trap cleanup EXIT
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

# The server: as the user firebird when this runs as root.
if [ "$(id -u)" = 0 ] && getent passwd firebird >/dev/null && command -v setpriv >/dev/null; then
  mkdir "$server_dir"
  chown firebird:firebird "$server_dir"
  setpriv --reuid=firebird --regid=firebird --init-groups env HOME="$server_dir" bash -c \
    "source '$root/scripts/fbserver' && fbserver_start '$server_dir' >/dev/null &&
     printf '%s\n%s\n' \"\$TILLORA_TEST_SERVER\" \"\$TILLORA_TEST_SERVER_PASSWORD\" >'$server_dir/login'"
  server=$(sed -n 1p "$server_dir/login")
  password=$(sed -n 2p "$server_dir/login")
  # The server's store folder is its own: others may enter it.
  chmod 755 "$server_dir" "$server_dir/data"
else
  fbserver_start "$server_dir" >/dev/null
  server=$TILLORA_TEST_SERVER
  password=$TILLORA_TEST_SERVER_PASSWORD
fi
export TILLORA_DB_USER=SYSDBA TILLORA_DB_PASSWORD=$password
host_store="$server:$server_dir/data/store.fdb"
TILLORA_ADMIN_PASSWORD='Pass-1234' "$bin/tillora-admin" db create "$host_store" --demo >/dev/null

day=$(date +%Y-%m-%d)
# run_backup NAME DATABASE: runs the script with BACKUP_DIR $dir/NAME (not made beforehand).
run_backup() {
  env PATH="$bin:$PATH" DATABASE="$2" BACKUP_DIR="$dir/$1" KEEP_DAYS=14 sh "$script" \
    >"$dir/$1.out" 2>&1
}
expect_backup() {
  local name=$1 database=$2 rc=0
  run_backup "$name" "$database" || rc=$?
  [ $rc = 0 ] || { fail "$name: exit $rc: $(cat "$dir/$name.out")"; return 0; }
  [ -s "$dir/$name/store-$day.fbk" ] || fail "$name: no backup store-$day.fbk"
  ls "$dir/$name" | grep -q "verify-" && fail "$name: the scratch database is left behind"
  grep -q "is sound" "$dir/$name.out" || fail "$name: the backup was not checked"
  "$bin/tillora-admin" db restore "$dir/$name/store-$day.fbk" "$dir/$name-restored.fdb" \
    >/dev/null || fail "$name: the kept backup does not restore"
}
expect_backup server "$host_store"

local_store="$dir/local-store/store.fdb"
mkdir "$dir/local-store"
TILLORA_ADMIN_PASSWORD='Pass-1234' "$bin/tillora-admin" db create "$local_store" --demo >/dev/null
expect_backup local "$local_store"

rc=0
run_backup missing "$server:$server_dir/data/no-such-store.fdb" || rc=$?
[ $rc != 0 ] || fail "a store that cannot be backed up exits 0"
ls "$dir/missing"/store-*.fbk >/dev/null 2>&1 && fail "a failed backup left a backup file"

[ $failed = 0 ] && echo "backup: written by the server, restored and checked: ok"
exit $failed
