#!/usr/bin/env bash
# tillora-admin import and export on a local store: a file with a bad line is refused whole
# (exit 1, the line named, nothing added), a good one is added, the item export imports back
# into the same values on another store, and the export file is its owner's only. mail send and
# upload daily-sales refuse with the reason when nothing is configured.
#
#   tests/programs/data_admin_test.sh BIN    BIN holds tillora-admin
set -uo pipefail
admin="$(cd "${1:?BIN}" && pwd)/tillora-admin"
dir=$(mktemp -d /tmp/tillora-data-admin.XXXXXX)
trap 'rm -rf "$dir"' EXIT
fails=0
fail() {
  echo "FAIL: $*" >&2
  fails=$((fails + 1))
}
export TILLORA_ADMIN_PASSWORD=admin-pw
"$admin" db create "$dir/a.fdb" >/dev/null || { echo "FAIL: db create" >&2; exit 1; }
"$admin" db create "$dir/b.fdb" >/dev/null || { echo "FAIL: db create" >&2; exit 1; }

printf 'Code,Name,Price\nT1,"Tea, green",2.5\nT2,Bad price,abc\n' >"$dir/bad.csv"
err=$("$admin" import items "$dir/a.fdb" "$dir/bad.csv" --header 2>&1 >/dev/null)
rc=$?
[ $rc -eq 1 ] || fail "a file with a bad line gave exit $rc"
case "$err" in *'Line 3: Price: "abc" is not a number'*) ;; *) fail "no line error: $err" ;; esac

printf 'Code,Name,Price\nT1,"Tea, green",2.5\nT2,=SUM(A1),3\n' >"$dir/good.csv"
"$admin" import items "$dir/a.fdb" "$dir/good.csv" --header >/dev/null || fail "good file refused"
"$admin" export items "$dir/a.fdb" "$dir/items.txt" >/dev/null || fail "export failed"
[ "$(stat -c %a "$dir/items.txt")" = 600 ] || fail "the export file is readable by others"
grep -q "'=SUM(A1)" "$dir/items.txt" || fail "the formula cell is not marked"
"$admin" import items "$dir/b.fdb" "$dir/items.txt" --header >/dev/null || fail "re-import refused"
"$admin" export items "$dir/b.fdb" "$dir/again.txt" >/dev/null || fail "second export failed"
cmp -s "$dir/items.txt" "$dir/again.txt" || fail "the export did not import back the same"

"$admin" import items "$dir/a.fdb" "$dir/good.csv" --header >/dev/null 2>&1
[ $? -eq 1 ] || fail "importing the same codes twice was not refused"
"$admin" mail send "$dir/a.fdb" 1 >/dev/null 2>&1
[ $? -eq 1 ] || fail "mail send without settings did not exit 1"
"$admin" upload daily-sales "$dir/a.fdb" 1 >/dev/null 2>&1
[ $? -eq 1 ] || fail "upload without a server did not exit 1"

if [ "$fails" -eq 0 ]; then echo "1 passed, 0 failed"; exit 0; fi
echo "0 passed, 1 failed"
exit 1
