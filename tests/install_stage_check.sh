#!/bin/sh
# Installs the build the way a packager does, below a staging directory
# (DESTDIR), and checks that nothing lands in the live door directory, that
# the staged door directory holds exactly the door's files with their modes,
# that the sample names the driver where it will run, and that a second
# install keeps the sysop's VELDRO.CFG. Then checks that a build configured
# without a prefix installs into the door directory /opt/veldro.
#
# usage: install_stage_check.sh BUILD_DIR SOURCE_DIR
set -eu
# An installer with a strict umask: the BBS's user still enters the door
# directory and reads its files.
umask 077
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "install stage check: $*" >&2; exit 1; }

live=$work/live/veldro
stage=$work/stage
DESTDIR=$stage cmake --install "$build" --prefix "$live" > "$work/log" 2>&1 || fail "install failed: $(cat "$work/log")"
[ ! -e "$work/live" ] || fail "the install wrote into the live door directory: $(find "$work/live")"

# Every file below the staging directory is in the door directory, with its
# mode: the programs (the door, the wrapper, the tools named veldro-*)
# executable, the rest readable by the BBS's user and writable by the owner.
expected="755 veldro
755 veldro-start
644 VELDRO.hlp
644 VELDRO.CFG
644 VELDRO.CFG.sample"
for tool in "$source"/tools/veldro-*.cpp; do
    expected="$expected
755 $(basename "$tool" .cpp)"
done
expected=$(printf '%s\n' "$expected" | sort)
door=$stage$live
found=$(find "$stage" ! -type d -printf '%m %p\n' | sed "s|^\([0-9]*\) $door/|\1 |" | sort)
[ "$found" = "$expected" ] || fail "the staged files are not the door directory's:
$found
expected:
$expected"
[ "$(stat -c %a "$door")" = 755 ] || fail "the door directory is mode $(stat -c %a "$door") under umask 077"

[ "$(sed -n 1p "$door/VELDRO.CFG.sample")" = 240 ] || fail "the sample's line 1 is not the default time-out"
[ "$(sed -n 2p "$door/VELDRO.CFG.sample")" = "$live/veldro-dsz" ] ||
    fail "the sample's line 2 does not name the driver in the door directory: $(sed -n 2p "$door/VELDRO.CFG.sample")"
cmp -s "$door/VELDRO.CFG.sample" "$door/VELDRO.CFG" || fail "the first install's VELDRO.CFG is not the sample"

printf '120\n%s\n/bbs/tw2002/\n' "$live/veldro-dsz" > "$door/VELDRO.CFG"
cp "$door/VELDRO.CFG" "$work/edited"
DESTDIR=$stage cmake --install "$build" --prefix "$live" > "$work/log" 2>&1 || fail "second install failed: $(cat "$work/log")"
cmp -s "$work/edited" "$door/VELDRO.CFG" || fail "a second install replaced the sysop's VELDRO.CFG"
[ "$(sed -n 1p "$door/VELDRO.CFG.sample")" = 240 ] || fail "a second install did not renew the sample"
[ ! -e "$work/live" ] || fail "the second install wrote into the live door directory"

# A build configured without a prefix installs into /opt/veldro (staged).
compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
cmake -S "$source" -B "$work/fresh" -DCMAKE_CXX_COMPILER="$compiler" -DBUILD_TESTING=OFF > "$work/log" 2>&1 ||
    fail "configuring a fresh build failed: $(cat "$work/log")"
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:[A-Z]*=//p' "$work/fresh/CMakeCache.txt")
[ "$prefix" = /opt/veldro ] || fail "the default install prefix is $prefix, not /opt/veldro"
echo "install stage check passed"
