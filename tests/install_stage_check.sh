#!/bin/sh
# Installs the build the way a packager does, below a staging directory
# (DESTDIR), and checks that nothing lands in the live door directory, that
# the staged door directory holds exactly the door's files with their modes,
# that the sample names the driver beside the door, and that a second
# install keeps the sysop's VELDRO.CFG. A door directory /opt/NAME gets its
# configuration in /etc/opt/NAME, in directories the BBS's user may enter.
# Then checks that a build configured without a prefix installs into the
# door directory /opt/veldro.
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
# mode: the programs (the door, the wrapper, the universe tool, the tools
# named veldro-*) executable, each with its manual page, the rest readable by
# the BBS's user and writable by the owner.
programs="veldro veldro-start veldro-make-universe"
for tool in "$source"/tools/veldro-*.cpp; do
    programs="$programs $(basename "$tool" .cpp)"
done
expected="644 VELDRO.hlp
644 VELDRO.CFG
644 VELDRO.CFG.sample"
for program in $programs; do
    expected="$expected
755 $program
644 man/man1/$program.1.gz"
done
expected=$(printf '%s\n' "$expected" | sort)
door=$stage$live
found=$(find "$stage" ! -type d -printf '%m %p\n' | sed "s|^\([0-9]*\) $door/|\1 |" | sort)
[ "$found" = "$expected" ] || fail "the staged files are not the door directory's:
$found
expected:
$expected"
for directory in "$door" "$door/man" "$door/man/man1"; do
    [ "$(stat -c %a "$directory")" = 755 ] || fail "$directory is mode $(stat -c %a "$directory") under umask 077"
done

[ "$(sed -n 1p "$door/VELDRO.CFG.sample")" = 240 ] || fail "the sample's line 1 is not the default time-out"
[ "$(sed -n 2p "$door/VELDRO.CFG.sample")" = ./veldro-dsz ] ||
    fail "the sample's line 2 does not name the driver beside the door: $(sed -n 2p "$door/VELDRO.CFG.sample")"
cmp -s "$door/VELDRO.CFG.sample" "$door/VELDRO.CFG" || fail "the first install's VELDRO.CFG is not the sample"

printf '120\n./veldro-dsz\n/bbs/tw2002/\n' > "$door/VELDRO.CFG"
cp "$door/VELDRO.CFG" "$work/edited"
DESTDIR=$stage cmake --install "$build" --prefix "$live" > "$work/log" 2>&1 || fail "second install failed: $(cat "$work/log")"
cmp -s "$work/edited" "$door/VELDRO.CFG" || fail "a second install replaced the sysop's VELDRO.CFG"
[ "$(sed -n 1p "$door/VELDRO.CFG.sample")" = 240 ] || fail "a second install did not renew the sample"
[ ! -e "$work/live" ] || fail "the second install wrote into the live door directory"

# A door directory /opt/veldro, staged: the configuration in
# /etc/opt/veldro, and nothing else outside the door directory.
opt_stage=$work/opt-stage
DESTDIR=$opt_stage cmake --install "$build" --prefix /opt/veldro > "$work/log" 2>&1 ||
    fail "install into /opt/veldro failed: $(cat "$work/log")"
outside=$(cd "$opt_stage" && find . ! -type d ! -path './opt/veldro/*' | sort)
[ "$outside" = ./etc/opt/veldro/VELDRO.CFG ] || fail "outside the door directory the install wrote: $outside"
cmp -s "$opt_stage/opt/veldro/VELDRO.CFG.sample" "$opt_stage/etc/opt/veldro/VELDRO.CFG" ||
    fail "/etc/opt/veldro/VELDRO.CFG is not the sample"
for directory in etc etc/opt etc/opt/veldro opt opt/veldro; do
    [ "$(stat -c %a "$opt_stage/$directory")" = 755 ] ||
        fail "/$directory is mode $(stat -c %a "$opt_stage/$directory") under umask 077"
done

# A build configured without a prefix installs into /opt/veldro (staged).
compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
cmake -S "$source" -B "$work/fresh" -DCMAKE_CXX_COMPILER="$compiler" -DBUILD_TESTING=OFF > "$work/log" 2>&1 ||
    fail "configuring a fresh build failed: $(cat "$work/log")"
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:[A-Z]*=//p' "$work/fresh/CMakeCache.txt")
[ "$prefix" = /opt/veldro ] || fail "the default install prefix is $prefix, not /opt/veldro"
echo "install stage check passed"
