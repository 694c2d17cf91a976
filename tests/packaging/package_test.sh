#!/usr/bin/env bash
# Checks the Debian packages of scripts/package: the files each one holds, the units of the
# broker and the report web server and their hardening, and the maintainer scripts that make
# their users.
#
#   tests/packaging/package_test.sh DIR    DIR holds the three .deb files
#   tests/packaging/package_test.sh --unit checks the unit file of the source tree alone
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

# A service unit runs its program as its own user, hardened: check_unit UNIT NAME EXECSTART
# (NAME is the user and the folder name).
check_unit() {
  local unit=$1 name=$2 exec=$3 line
  for line in "User=$name" "NoNewPrivileges=yes" "LimitCORE=0" "ProtectSystem=strict" "ProtectHome=yes" \
      "PrivateTmp=yes" "StateDirectory=$name" "ConfigurationDirectory=$name" \
      "ExecStart=$exec" "WantedBy=multi-user.target"; do
    grep -qxF "$line" "$unit" || fail "$(basename "$unit") lacks $line"
  done
  grep -qE '^User=root$|^ReadWritePaths=/$' "$unit" && fail "$(basename "$unit") undoes its hardening"
  if command -v systemd-analyze >/dev/null; then
    systemd-analyze verify "$unit" 2>&1 | grep -v "Failed to .*/usr/bin/tillora-\|not executable\|Command .*is not executable" \
      | grep -i "error\|unknown" && fail "systemd-analyze finds fault with $(basename "$unit")"
  fi
  return 0
}
# The nightly backup runs as its own user, in the group of the database server (which writes the
# backups of a store on the server), hardened, and writes only where the backups go.
check_backup_unit() {
  local unit=$1 line exposure
  for line in "User=tillora-backup" "SupplementaryGroups=firebird" "NoNewPrivileges=yes" \
      "ProtectSystem=strict" "ProtectHome=yes" "PrivateTmp=yes" "CapabilityBoundingSet=" \
      "ExecStart=/usr/lib/tillora-admin/tillora-backup"; do
    grep -qxF "$line" "$unit" || fail "$(basename "$unit") lacks $line"
  done
  grep -qE '^ReadWritePaths=.*/var/backups/tillora( |$)' "$unit" ||
    fail "$(basename "$unit") cannot write to /var/backups/tillora"
  grep -qE '^User=root$|^ReadWritePaths=/$' "$unit" && fail "$(basename "$unit") undoes its hardening"
  if command -v systemd-analyze >/dev/null; then
    exposure=$(systemd-analyze security --offline=true "$unit" 2>/dev/null |
      sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
    if [ -n "$exposure" ]; then
      awk -v e="$exposure" 'BEGIN { exit !(e <= 5) }' ||
        fail "$(basename "$unit"): exposure $exposure, more than 5"
    fi
  fi
  return 0
}
broker_exec="/usr/bin/tillora-broker --config /etc/tillora-broker/broker.ini"
reports_exec='/usr/bin/tillora-admin web serve ${DATABASE} --config /etc/tillora-reports/reports.cfg'

# A maintainer script enables its units whether or not systemd runs at install time (a machine
# image, a container), and starts them only when it runs: check_enables SCRIPT UNIT...
# The script runs with its system paths in a scratch folder and every command that changes the
# system replaced by one that records its arguments.
check_enables() {
  local script=$1 tmp unit calls
  shift
  tmp=$(mktemp -d)
  mkdir -p "$tmp/bin" "$tmp/etc/tillora-broker" "$tmp/etc/tillora-reports" "$tmp/etc/default"
  for cmd in adduser chown chmod install deb-systemd-helper deb-systemd-invoke systemctl; do
    printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\n' "$cmd" "$tmp" >"$tmp/bin/$cmd"
    chmod +x "$tmp/bin/$cmd"
  done
  printf '#!/bin/sh\nexit 0\n' >"$tmp/bin/getent"
  chmod +x "$tmp/bin/getent"
  sed -e "s#/etc/#$tmp/etc/#g; s#/var/#$tmp/var/#g; s#/run/systemd/system#$tmp/run/systemd/system#g" \
    "$script" >"$tmp/postinst"
  for running in no yes; do
    [ $running = yes ] && mkdir -p "$tmp/run/systemd/system"
    rm -f "$tmp/calls"
    PATH="$tmp/bin:$PATH" sh "$tmp/postinst" configure ||
      fail "$(basename "$(dirname "$script")")/postinst fails (systemd running: $running)"
    calls=$(cat "$tmp/calls" 2>/dev/null)
    for unit in "$@"; do
      grep -qxF "deb-systemd-helper enable $unit" <<<"$calls" ||
        fail "$(basename "$(dirname "$script")")/postinst does not enable $unit (systemd running: $running)"
      if [ $running = no ] && grep -E "^(systemctl|deb-systemd-invoke) .*(start|restart)" <<<"$calls" >/dev/null; then
        fail "$(basename "$(dirname "$script")")/postinst starts a unit without systemd"
      fi
      if [ $running = yes ] && ! grep -qE "^deb-systemd-invoke (start|restart) $unit$" <<<"$calls"; then
        fail "$(basename "$(dirname "$script")")/postinst does not start $unit under systemd"
      fi
    done
  done
  rm -rf "$tmp"
}

if [ "${1:-}" = --unit ]; then
  check_unit "$root/packaging/tillora-broker.service" tillora-broker "$broker_exec"
  check_unit "$root/packaging/reports/tillora-reports.service" tillora-reports "$reports_exec"
  check_backup_unit "$root/packaging/backup/tillora-backup.service"
  check_enables "$root/packaging/broker/postinst" tillora-broker.service
  check_enables "$root/packaging/admin/postinst" tillora-backup.timer tillora-reports.service
  # The packaged changelog is the compressed text of packaging/changelog, made again after each change.
  cmp -s <(zcat "$root/packaging/changelog.Debian.gz") "$root/packaging/changelog" ||
    fail "packaging/changelog.Debian.gz is not gzip -9n of packaging/changelog"
  [ $failed = 0 ] && echo "unit: ok"
  exit $failed
fi

dir=${1:?DIR}
deb() {
  local f
  f=$(ls "$dir"/"$1"_*.deb 2>/dev/null | sed -n 1p)
  [ -n "$f" ] || { fail "no package $1 in $dir"; return 1; }
  echo "$f"
}
# Paths a package holds, as "./usr/bin/x" lines; symbolic links as "path -> target".
contents() {
  dpkg-deb -c "$1" | awk '{ s = $6; for (i = 7; i <= NF; i++) s = s " " $i; print s }'
}
# Every library a packaged program names comes from a package it depends on: a missing
# dependency shows only on the shop's clean machine, as a program that does not start.
expect_depends_cover_libraries() {
  local pkg=$1 program=$2 tmp depends lib owner
  tmp=$(mktemp -d)
  dpkg-deb -x "$pkg" "$tmp"
  depends=$(dpkg-deb -f "$pkg" Depends | tr ',' '\n' | sed 's/([^)]*)//; s/^ *//; s/ *$//')
  while read -r lib; do
    owner=$(dpkg -S "*/$lib" 2>/dev/null | head -1 | cut -d: -f1) || true
    [ -n "$owner" ] || continue
    case "$lib" in libc.so.* | libm.so.* | libgcc_s.so.* | libstdc++.so.*) continue ;; esac
    grep -qxF "$owner" <<<"$depends" || fail "$(basename "$pkg"): $program loads $lib of $owner, not in Depends"
  done < <(objdump -p "$tmp/$program" | awk '$1 == "NEEDED" {print $2}')
  rm -rf "$tmp"
}

expect_files() {
  local pkg=$1 list
  shift
  list=$(contents "$pkg")
  local f
  for f in "$@"; do
    grep -qxF "$f" <<<"$list" || fail "$(basename "$pkg") lacks $f"
  done
}

# Every package has its copyright file and its changelog, and a summary line of its own (the
# first line of Description, which "apt search" shows).
summaries=""
for name in tillora tillora-admin tillora-broker; do
  pkg=$(deb "$name") || continue
  expect_files "$pkg" "./usr/share/doc/$name/copyright" "./usr/share/doc/$name/changelog.Debian.gz"
  summary=$(dpkg-deb -f "$pkg" Description | sed -n 1p)
  grep -qxF "$summary" <<<"$summaries" && fail "$name has the summary of another package: $summary"
  summaries+="$summary"$'\n'
done

till=$(deb tillora) && {
  expect_depends_cover_libraries "$till" usr/lib/tillora/tillora
  expect_files "$till" ./usr/lib/tillora/tillora "./usr/bin/tillora -> ../lib/tillora/tillora" \
    ./usr/share/applications/tillora.desktop ./usr/share/icons/hicolor/scalable/apps/tillora.svg \
    ./usr/lib/tillora/Themes/Zorvik.qss ./usr/lib/tillora/Language/deutsch.lng
  depends=$(dpkg-deb -f "$till" Depends)
  for p in libfbclient2 firebird3.0-server-core libqt6widgets6; do
    grep -qw "$p" <<<"$depends" || fail "tillora does not depend on $p"
  done
  tmp=$(mktemp -d)
  dpkg-deb -x "$till" "$tmp"
  grep -qx "Exec=tillora" "$tmp/usr/share/applications/tillora.desktop" || fail "desktop entry: Exec"
  grep -qx "Icon=tillora" "$tmp/usr/share/applications/tillora.desktop" || fail "desktop entry: Icon"
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$tmp/usr/share/applications/tillora.desktop" || fail "desktop entry invalid"
  fi
  rm -rf "$tmp"
}

admin=$(deb tillora-admin) && expect_depends_cover_libraries "$admin" usr/bin/tillora-admin &&
  expect_files "$admin" ./usr/bin/tillora-admin \
  ./usr/lib/tillora-admin/tillora-backup ./usr/lib/systemd/system/tillora-backup.timer \
  ./usr/lib/systemd/system/tillora-backup.service ./etc/default/tillora-backup \
  ./usr/lib/systemd/system/tillora-reports.service ./etc/default/tillora-reports \
  ./etc/tillora-reports/reports.cfg && {
  tmp=$(mktemp -d)
  dpkg-deb -x "$admin" "$tmp"
  dpkg-deb -e "$admin" "$tmp/DEBIAN"
  check_unit "$tmp/usr/lib/systemd/system/tillora-reports.service" tillora-reports "$reports_exec"
  grep -q "adduser --system" "$tmp/DEBIAN/postinst" || fail "postinst does not make the report server's user"
  check_backup_unit "$tmp/usr/lib/systemd/system/tillora-backup.service"
  grep -q "tillora-backup firebird" "$tmp/DEBIAN/postinst" ||
    fail "postinst does not put the backup's user in the group firebird"
  grep -q "install -d -m 2770 -o tillora-backup -g firebird /var/backups/tillora" "$tmp/DEBIAN/postinst" ||
    fail "postinst does not make the backup folder the server may write to"
  for f in /etc/default/tillora-backup /etc/default/tillora-reports /etc/tillora-reports/reports.cfg; do
    grep -qxF "$f" "$tmp/DEBIAN/conffiles" || fail "$f is no conffile"
  done
  grep -qx "Listen=127.0.0.1" "$tmp/etc/tillora-reports/reports.cfg" || fail "reports.cfg does not listen on loopback"
  rm -rf "$tmp"
}

broker=$(deb tillora-broker) && {
  expect_files "$broker" ./usr/bin/tillora-broker ./usr/lib/systemd/system/tillora-broker.service \
    ./etc/tillora-broker/broker.ini
  tmp=$(mktemp -d)
  dpkg-deb -x "$broker" "$tmp"
  dpkg-deb -e "$broker" "$tmp/DEBIAN"
  check_unit "$tmp/usr/lib/systemd/system/tillora-broker.service" tillora-broker "$broker_exec"
  grep -q "adduser --system" "$tmp/DEBIAN/postinst" || fail "postinst does not make the broker's user"
  grep -qx "/etc/tillora-broker/broker.ini" "$tmp/DEBIAN/conffiles" || fail "broker.ini is no conffile"
  grep -qx "Listen=127.0.0.1" "$tmp/etc/tillora-broker/broker.ini" || fail "broker.ini does not listen on loopback"
  rm -rf "$tmp"
}

[ $failed = 0 ] && echo "packages: ok"
exit $failed
