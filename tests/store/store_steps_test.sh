#!/usr/bin/env bash
# The steps of scripts/run --store, without windows: the private server, the demo store on it,
# the broker, the two workstations' settings, and a connection obtained through the broker with
# each workstation's settings; an order written on either connection is seen on the other.
#
#   tests/store/store_steps_test.sh BIN [DIR]
#
# BIN holds tillora-admin and tillora-broker; DIR (default: a new temporary folder) is where
# the store is made. Exit 0 when every step works.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=$(cd "${1:?BIN}" && pwd)
base=${TILLORA_TEST_TMP:-${TMPDIR:-/tmp}}
mkdir -p "$base"
made=0
if [ -n "${2:-}" ]; then
  dir=$2
else
  dir=$(mktemp -d "$base/store-steps.XXXXXX")
  made=1
fi

source "$root/scripts/demostore"
trap 'demostore_stop "$dir"; [ $made = 1 ] && rm -rf "$dir"' EXIT
demostore_start "$dir" "$bin"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

[ "$(stat -c %a "$dir/certificates.txt")" = 600 ] || fail "certificates.txt is open to others"
# Each workstation's devices are the virtual ones of its own registry.
for n in 1 2; do
  reg="$dir/till-$n/devices.conf"
  [ "$(stat -c %a "$reg")" = 600 ] || fail "till-$n: devices.conf is missing or open to others"
  "$bin/tillora-admin" device list --registry "$reg" | grep -qP "^Receipt\\tPOSPrinter\\tvirtual" ||
    fail "till-$n: the registry holds no virtual receipt printer"
done
grep -q "Administrator login: admin" "$dir/first-login.txt" || fail "the store was not created"

# What a workstation does at login: its certificate and broker address from its settings file,
# exchanged at the broker for the connection string (path;host;port;user;password).
connection_of() {
  local cfg="$dir/$1/default.cfg" cert url answer
  cert=$("$bin/tillora-admin" config get "$cfg" Database Alt_db)
  url=$("$bin/tillora-admin" config get "$cfg" Database BrokerURL)
  [ "$url" = "$DEMOSTORE_BROKER_URL" ] || fail "$1: BrokerURL is $url"
  answer=$(curl -sS --max-time 10 -H "X-Tillora-Version: 1.0.0" --data-binary "data=1|0|$cert" "$url")
  [ "${answer%%|*}" = 0 ] || fail "$1: the broker refused the certificate: ${answer%%|*}"
  answer=${answer#0|}
  echo "${answer%%|*}"
}

# Runs SQL on a connection string, printing the rows without headers.
sql_on() {
  local path host port user password
  IFS=';' read -r path host port user password <<<"$1"
  ISC_USER=$user ISC_PASSWORD=$password isql-fb -q -b "$host/$port:$path" <<<"SET HEADING OFF;
$2"
}

one=$(connection_of till-1)
two=$(connection_of till-2)

# The store's card key follows as a fourth field (older workstations read two), the same for
# both workstations, and is kept beside the store for its owner only.
key_of() {
  curl -sS --max-time 10 -H "X-Tillora-Version: 1.0.0" --data-binary "data=1|0|$DEMOSTORE_CERTIFICATE" \
    "$DEMOSTORE_BROKER_URL" | cut -d'|' -f4
}
key=$(key_of)
[ "$(printf '%s' "$key" | base64 -d 2>/dev/null | wc -c)" = 32 ] || fail "the broker gives no card key"
[ "$(key_of)" = "$key" ] || fail "the card key changes between answers"
[ "$(stat -c %a "$dir/card-key.b64")" = 600 ] || fail "card-key.b64 is open to others"

# An unknown certificate gets "1|1|".
unknown=$(curl -sS --max-time 10 -H "X-Tillora-Version: 1.0.0" --data-binary "data=1|0|NO-SUCH" \
  "$DEMOSTORE_BROKER_URL")
[ "$unknown" = "1|1|" ] || fail "an unknown certificate was answered: ${unknown%%|*}"

sql_on "$one" "INSERT INTO SORDER (ORDERNO, CHIT) VALUES (990001, 'till-1'); COMMIT;" \
  >/dev/null || fail "till-1 cannot write an order"
sql_on "$two" "INSERT INTO SORDER (ORDERNO, CHIT) VALUES (990002, 'till-2'); COMMIT;" \
  >/dev/null || fail "till-2 cannot write an order"

seen_by_two=$(sql_on "$two" "SELECT CHIT FROM SORDER WHERE ORDERNO = 990001;" | tr -d ' \n')
seen_by_one=$(sql_on "$one" "SELECT CHIT FROM SORDER WHERE ORDERNO = 990002;" | tr -d ' \n')
[ "$seen_by_two" = till-1 ] || fail "till-2 does not see till-1's order ($seen_by_two)"
[ "$seen_by_one" = till-2 ] || fail "till-1 does not see till-2's order ($seen_by_one)"

echo "store steps: server, store, broker and two workstations work ($DEMOSTORE_DATABASE)"
