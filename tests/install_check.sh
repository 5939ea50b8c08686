#!/bin/sh
# Installs the build into a fresh door directory and checks the layout a
# sysop gets: the door, help, driver, console, wrapper and configuration; the sample's
# driver line points at the installed driver; a second install keeps the
# sysop's own VELDRO.CFG; the wrapper starts the door in the node directory.
set -eu
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "install check: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/door" >/dev/null
for file in veldro veldro-dsz veldro-console veldro-start VELDRO.hlp VELDRO.CFG VELDRO.CFG.sample; do
    [ -f "$work/door/$file" ] || fail "$file not installed"
done
for program in veldro veldro-dsz veldro-console veldro-start; do
    [ -x "$work/door/$program" ] || fail "$program not executable"
done
[ "$(sed -n 2p "$work/door/VELDRO.CFG")" = "$work/door/veldro-dsz" ] || fail "VELDRO.CFG line 2 does not name the installed driver"
[ "$(sed -n 1p "$work/door/VELDRO.CFG")" = "240" ] || fail "VELDRO.CFG line 1 is not the default time-out"

printf '120\nDSZ\n\n' > "$work/door/VELDRO.CFG"
cmake --install "$build" --prefix "$work/door" >/dev/null
[ "$(sed -n 1p "$work/door/VELDRO.CFG")" = "120" ] || fail "a second install replaced the sysop's VELDRO.CFG"

# The wrapper enters the node directory: the door then finds the game there.
mkdir "$work/node"
"$build/make_universe" --player "Demo Player" "$work/node" >/dev/null
status=0
printf 'Q\r' | "$work/door/veldro-start" "$work/node" -local "Demo Player" > "$work/out" 2>&1 || status=$?
[ "$status" -eq 50 ] || fail "door through the wrapper ended with $status: $(cat "$work/out")"
grep -q "entering door" "$work/node/VELDRO.LOG" || fail "no log in the node directory"

status=0
"$work/door/veldro-start" "$work/missing" > "$work/out" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "wrapper with a missing node directory ended with $status"
grep -q "no such node directory" "$work/out" || fail "wrapper gave no message for a missing node directory"
echo "install check passed"
