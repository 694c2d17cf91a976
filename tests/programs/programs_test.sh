#!/usr/bin/env bash
# The three programs answer --version and --help without opening a window, and every command
# group that tillora-admin --help lists has its line in the README's command list.
#   programs_test.sh BINDIR README
set -u
bin=$1
readme=$2
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

version=$(sed -n 's/^project(Tillora VERSION \([0-9.]*\).*/\1/p' "$(dirname "$readme")/CMakeLists.txt")
for prog in tillora tillora-admin tillora-broker; do
  # No display and no platform plugin: a program that tried to open a window would fail here.
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=none timeout 20 "$bin/$prog" --version 2>&1)
  [ $? -eq 0 ] || fail "$prog --version exited non-zero: $out"
  case "$out" in *"$version"*) ;; *) fail "$prog --version does not tell $version: $out" ;; esac
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=none timeout 20 "$bin/$prog" --help 2>&1)
  [ $? -eq 0 ] || fail "$prog --help exited non-zero"
  case "$out" in *[Uu]sage*) ;; *) fail "$prog --help prints no usage: $out" ;; esac
done

# "  group command ..." lines of the usage text: the groups and their first commands.
groups=$("$bin/tillora-admin" --help | sed -n 's/^  \([a-z][a-z]*\) \([a-z|]*\).*/\1 \2/p' | sort -u)
[ -n "$groups" ] || fail "tillora-admin --help lists no command"
while read -r group command; do
  [ -n "$group" ] || continue
  case "$command" in
    [a-z]*) pattern="tillora-admin $group $command" ;;
    *) pattern="tillora-admin $group" ;;
  esac
  # Commands like "zout DATABASE" and "report DATABASE" have no subcommand word.
  if ! grep -q -- "    tillora-admin $group \($command\|[A-Z]\)" "$readme"; then
    fail "the README's command list lacks '$pattern'"
  fi
done <<<"$groups"

if [ "$fails" -eq 0 ]; then echo "1 passed, 0 failed"; exit 0; fi
echo "0 passed, 1 failed"
exit 1
