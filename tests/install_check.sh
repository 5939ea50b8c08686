#!/bin/sh
# Installs the build into a fresh door directory and checks the layout a
# sysop gets: the door, help, driver, console, wrapper, universe tool,
# manual pages and configuration; the configuration's driver line names the
# driver beside the door, which the self-check finds and runs also after the
# door directory is moved; a second install keeps the sysop's own
# VELDRO.CFG; the wrapper starts the door in the node directory; a door
# directory in /opt/NAME gets its configuration in /etc/opt/NAME.
set -eu
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "install check: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/door" >/dev/null
programs="veldro veldro-dsz veldro-console veldro-start veldro-make-universe"
for file in $programs VELDRO.hlp VELDRO.CFG VELDRO.CFG.sample; do
    [ -f "$work/door/$file" ] || fail "$file not installed"
done
for program in $programs; do
    [ -x "$work/door/$program" ] || fail "$program not executable"
    [ -f "$work/door/man/man1/$program.1.gz" ] || fail "no manual page man/man1/$program.1.gz"
done
[ "$(sed -n 2p "$work/door/VELDRO.CFG")" = ./veldro-dsz ] || fail "VELDRO.CFG line 2 does not name the driver beside the door"
[ "$(sed -n 1p "$work/door/VELDRO.CFG")" = "240" ] || fail "VELDRO.CFG line 1 is not the default time-out"

# The installed tool makes a universe; the door's self-check on it finds
# the driver beside the door, also once the door directory has moved.
"$work/door/veldro-make-universe" --player "Demo Player" "$work/game" > "$work/out" 2>&1 ||
    fail "veldro-make-universe failed: $(cat "$work/out")"
mv "$work/door" "$work/moved"
"$work/moved/veldro" --check -tw "$work/game" > "$work/out" 2>&1 || fail "the self-check failed: $(cat "$work/out")"
grep -qx "ok    protocol driver $work/moved/veldro-dsz: runs" "$work/out" ||
    fail "the self-check did not run the driver beside the moved door: $(cat "$work/out")"
mv "$work/moved" "$work/door"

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

# A door directory ROOT/opt/NAME: the configuration in ROOT/etc/opt/NAME,
# where the door reads it.
cmake --install "$build" --prefix "$work/root/opt/veldro" >/dev/null
[ ! -e "$work/root/opt/veldro/VELDRO.CFG" ] || fail "an install into opt/veldro wrote VELDRO.CFG beside the door"
config=$work/root/etc/opt/veldro/VELDRO.CFG
cmp -s "$work/root/opt/veldro/VELDRO.CFG.sample" "$config" || fail "an install into opt/veldro wrote no $config"
"$work/root/opt/veldro/veldro" --check -tw "$work/game" > "$work/out" 2>&1 || fail "the self-check failed: $(cat "$work/out")"
grep -qx "ok    VELDRO.CFG: $config" "$work/out" || fail "the door in opt/veldro did not read $config: $(cat "$work/out")"
echo "install check passed"
