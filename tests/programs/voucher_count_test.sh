#!/usr/bin/env bash
# tillora-admin voucher and count on a demo store: a delivery note in and closed, its refusals
# (a bad line adds nothing, a second close posts nothing), a scanner's count file applied, and
# the count sheet in its three formats.
#   voucher_count_test.sh BINDIR
set -u
admin=$1/tillora-admin
dir=$(mktemp -d "${TILLORA_TEST_TMP:-/tmp}/voucher-count.XXXXXX")
trap 'rm -rf "$dir"' EXIT
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
store=$dir/store.fdb
TILLORA_ADMIN_PASSWORD=pw "$admin" db create "$store" --demo >/dev/null || { echo "FAIL: db create"; exit 1; }

printf 'Item;Qty;Cost\n"Mineral Water 1.5 l";24;0,45\nCola 0.33 l;12;0.30\n' >"$dir/note.csv"
printf 'Cola 0.33 l,1,1\nNo Such Thing,1,1\nCola 0.33 l,two,1\n' >"$dir/bad.csv"

"$admin" voucher import "$store" "$dir/bad.csv" --kind receiving 2>"$dir/err"
[ $? -eq 1 ] || fail "a bad delivery note was not refused"
grep -q "^Line 2: unknown item" "$dir/err" || fail "the unknown item's line is not named: $(cat "$dir/err")"
grep -q "^Line 3: " "$dir/err" || fail "the bad quantity's line is not named"
[ -z "$("$admin" voucher list "$store")" ] || fail "a refused import left a document"

code=$("$admin" voucher import "$store" "$dir/note.csv" --kind receiving --close) || fail "import"
[ "$code" = 1 ] || fail "the first receiving voucher is not number 1: $code"
"$admin" voucher show "$store" 1 --kind receiving | grep -q "^total	14.40$" || fail "show: total"
"$admin" voucher close "$store" 1 --kind receiving 2>/dev/null && fail "closed twice"
"$admin" voucher close "$store" 9 --kind receiving 2>/dev/null && fail "closed a missing voucher"

printf '1001,20\n1004,12\n1001,1\n' >"$dir/count.txt"
out=$("$admin" count apply "$store" "$dir/count.txt") || fail "count apply"
case "$out" in "counted 2, adjusted 1"*) ;; *) fail "count apply: $out" ;; esac
"$admin" count sheet "$store" --layout 2 --format csv | tr -d "\r" | grep -q "^1001,Mineral Water 1.5 l,,,21$" ||
  fail "the sheet does not show the counted stock"
printf '1001,x\n' >"$dir/badcount.txt"
"$admin" count apply "$store" "$dir/badcount.txt" 2>/dev/null && fail "a bad count file was applied"
"$admin" count sheet "$store" --category Nowhere 2>/dev/null && fail "an unknown category was taken"
"$admin" count sheet "$store" --format pdf --output "$dir/sheet.pdf" 2>/dev/null || fail "pdf sheet"
[ "$(head -c 4 "$dir/sheet.pdf")" = "%PDF" ] || fail "the pdf sheet is no PDF"

[ $fails -eq 0 ] && echo "voucher and count commands: ok"
exit $fails
