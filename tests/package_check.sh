#!/bin/sh
# Builds the Debian package of the build with cpack and checks what a sysop
# gets from `apt install ./veldro_*.deb`: the control fields, the file list
# (the door directory exactly as `cmake --install` lays it out, owned by
# root), VELDRO.CFG as the package's configuration file; then installs it
# into a scratch root with dpkg, runs the door from there as a BBS would, and
# checks that a reinstall, an upgrade and a removal keep the sysop's
# VELDRO.CFG and a purge deletes it. Works as root and as any other user.
#
# usage: package_check.sh BUILD_DIR
set -eu
umask 022
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package check: $*" >&2; exit 1; }
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }

prefix=$(cache CMAKE_INSTALL_PREFIX)
version=$(cache CMAKE_PROJECT_VERSION)
cpack -G DEB -B "$work/package" --config "$build/CPackConfig.cmake" > "$work/log" 2>&1 ||
    fail "cpack failed: $(cat "$work/log")"
deb=$work/package/veldro_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $deb: $(ls "$work/package")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = veldro ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), the project's is $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
field Maintainer | grep -q '^[^<]\+ <[^>]\+>$' || fail "Maintainer is not 'Name <address>': $(field Maintainer)"
field Description | head -1 | grep -q 'Trade Wars 2002' || fail "Description: $(field Description)"
# lrzsz for the downloads; the C library for the tools linked against it.
depends=$(field Depends)
printf '%s\n' "$depends" | tr ',' '\n' | grep -qx ' *lrzsz' || fail "Depends lacks lrzsz: $depends"
printf '%s\n' "$depends" | grep -q 'libc6 (>= ' || fail "Depends lacks the C library: $depends"

# The files are the door directory's, as a staged install lays it out.
DESTDIR=$work/stage cmake --install "$build" > "$work/log" 2>&1 || fail "staged install failed: $(cat "$work/log")"
staged=$(cd "$work/stage" && find . ! -type d -printf '%m %p\n' | sort)
packed=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $2, $NF }' | sort -k3)
expected=$(printf '%s\n' "$staged" | while read -r mode path; do
    case $mode in 755) mode=-rwxr-xr-x ;; 644) mode=-rw-r--r-- ;; esac
    echo "$mode root/root $path"
done | sort -k3)
[ "$packed" = "$expected" ] || fail "the package's files are not the door directory's:
$packed
expected:
$expected"
dpkg-deb -c "$deb" | awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" { bad = 1 } END { exit bad }' ||
    fail "a directory in the package is not mode 755: $(dpkg-deb -c "$deb")"

dpkg-deb -e "$deb" "$work/control"
[ "$(cat "$work/control/conffiles")" = "$prefix/VELDRO.CFG" ] ||
    fail "conffiles: $(cat "$work/control/conffiles" 2>&1)"

# A scratch root with an empty package database. dpkg wants ldconfig and
# start-stop-daemon on PATH; the scratch root has no C library or lrzsz to
# satisfy the dependencies, which are checked above.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: > "$root/var/lib/dpkg/status"
scratch_dpkg() {
    PATH=$PATH:/usr/local/sbin:/usr/sbin:/sbin \
        dpkg --root="$root" --force-not-root --force-depends --force-confold --log=/dev/null "$@" \
        > "$work/log" 2>&1 || fail "dpkg $*: $(cat "$work/log")"
}
scratch_dpkg -i "$deb"
door=$root$prefix
for file in veldro veldro-dsz veldro-start VELDRO.hlp VELDRO.CFG VELDRO.CFG.sample; do
    [ -f "$door/$file" ] || fail "the package installed no $prefix/$file"
done
[ "$(sed -n 2p "$door/VELDRO.CFG")" = "$prefix/veldro-dsz" ] ||
    fail "the installed VELDRO.CFG's line 2 is not $prefix/veldro-dsz: $(sed -n 2p "$door/VELDRO.CFG")"

# The sysop names the game in VELDRO.CFG's line 3; the installed door,
# started through the installed wrapper in a node directory, reads it there
# and serves the player.
mkdir "$work/game" "$work/node"
"$build/make_universe" --player "Demo Player" "$work/game" > /dev/null
sed -i "3s|.*|$work/game/|" "$door/VELDRO.CFG"
cp "$door/VELDRO.CFG" "$work/edited"

# The installed door's self-check passes on that set-up; the scratch root
# stands in for /, so line 2 names the driver where the root put it.
sed "2s|.*|$door/veldro-dsz|" "$work/edited" > "$door/VELDRO.CFG"
status=0
"$door/veldro" --check > "$work/check" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "the installed door's self-check failed ($status): $(cat "$work/check")"
! grep -q '^FAIL' "$work/check" || fail "the self-check passed with a failed line: $(cat "$work/check")"
cp "$work/edited" "$door/VELDRO.CFG"
status=0
printf 'Q\r' | "$door/veldro-start" "$work/node" -local "Demo Player" > "$work/out" 2>&1 || status=$?
[ "$status" -eq 50 ] || fail "the installed door ended with $status: $(cat "$work/out")"
grep -q 'Searching for user "Demo Player"' "$work/out" || fail "the installed door did not look for the player: $(cat "$work/out")"
grep -q "entering door" "$work/game/VELDRO.LOG" || fail "the installed door wrote no log in the game directory"

scratch_dpkg -i "$deb"
cmp -s "$work/edited" "$door/VELDRO.CFG" || fail "reinstalling the package replaced the sysop's VELDRO.CFG"

# An upgrade: the same package with a later version.
dpkg-deb -R "$deb" "$work/upgrade"
sed -i "s/^Version: .*/Version: $version.1/" "$work/upgrade/DEBIAN/control"
dpkg-deb --root-owner-group -b "$work/upgrade" "$work/upgrade.deb" > /dev/null
scratch_dpkg -i "$work/upgrade.deb"
[ "$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Version}' veldro)" = "$version.1" ] ||
    fail "the upgrade was not installed"
cmp -s "$work/edited" "$door/VELDRO.CFG" || fail "upgrading the package replaced the sysop's VELDRO.CFG"

scratch_dpkg -r veldro
[ ! -e "$door/veldro" ] || fail "removing the package left the door"
cmp -s "$work/edited" "$door/VELDRO.CFG" || fail "removing the package did not keep the sysop's VELDRO.CFG"
scratch_dpkg -P veldro
[ ! -e "$door/VELDRO.CFG" ] || fail "purging the package left VELDRO.CFG"
echo "package check passed"
