#!/bin/sh
# Builds the Debian package of the build with cpack and checks what a sysop
# gets from `apt install ./veldro_*.deb`: a maintainer is required, the
# control fields, the file list (the door directory and its configuration
# exactly as `cmake --install` lays them out, with the copyright, changelog
# and lintian overrides, owned by root), VELDRO.CFG as the package's
# configuration file, lintian's report (the tags of a package in /opt and
# /etc/opt alone); then installs it into a scratch root with dpkg, runs the
# door, its self-check and the universe tool from there as a sysop would, and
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
# The configuration of a door in ROOT/opt/NAME is in ROOT/etc/opt/NAME.
parent=${prefix%/*}
if [ "${parent##*/}" = opt ]; then config_dir=${parent%/opt}/etc/opt/${prefix##*/}; else config_dir=$prefix; fi

# Without a maintainer there is no package.
status=0
cpack -G DEB -B "$work/nobody" --config "$build/CPackConfig.cmake" -D CPACK_DEBIAN_PACKAGE_MAINTAINER= \
    > "$work/log" 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "cpack made a package without a maintainer"
grep -q "The package needs a maintainer" "$work/log" || fail "cpack without a maintainer did not say so: $(cat "$work/log")"

maintainer="Package Check <package-check@example.org>"
cpack -G DEB -B "$work/package" --config "$build/CPackConfig.cmake" -D "CPACK_DEBIAN_PACKAGE_MAINTAINER=$maintainer" \
    > "$work/log" 2>&1 || fail "cpack failed: $(cat "$work/log")"
deb=$work/package/veldro_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $deb: $(ls "$work/package")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = veldro ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), the project's is $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
[ "$(field Maintainer)" = "$maintainer" ] || fail "Maintainer: $(field Maintainer), given $maintainer"
field Description | head -1 | grep -q 'Trade Wars 2002' || fail "Description: $(field Description)"
# lrzsz for the downloads; the C library for the tools linked against it.
depends=$(field Depends)
printf '%s\n' "$depends" | tr ',' '\n' | grep -qx ' *lrzsz' || fail "Depends lacks lrzsz: $depends"
printf '%s\n' "$depends" | grep -q 'libc6 (>= ' || fail "Depends lacks the C library: $depends"

# The files are the door directory's and its configuration, as a staged
# install lays them out, and what every Debian package carries.
DESTDIR=$work/stage cmake --install "$build" > "$work/log" 2>&1 || fail "staged install failed: $(cat "$work/log")"
staged=$(cd "$work/stage" && find . ! -type d -printf '%m %p\n'
    printf '644 ./usr/share/doc/veldro/%s\n' copyright changelog.gz
    echo "644 ./usr/share/lintian/overrides/veldro")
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
[ "$(cat "$work/control/conffiles")" = "$config_dir/VELDRO.CFG" ] ||
    fail "conffiles: $(cat "$work/control/conffiles" 2>&1), not $config_dir/VELDRO.CFG"

# lintian finds nothing but what a package outside Debian earns by living
# in /opt and /etc/opt. Told to fail on no tag, it fails only when it
# cannot check.
command -v lintian > /dev/null || fail "no lintian (scripts/install-packages.sh lintian)"
lintian --fail-on none "$deb" > "$work/lintian" 2> "$work/lintian.errors" ||
    fail "lintian failed: $(cat "$work/lintian.errors")"
opt_tags='dir-or-file-in-opt\|dir-or-file-in-etc-opt'
tags=$(awk '/^[EWIXP]: / { print $3 }' "$work/lintian" | sort -u | grep -vx "$opt_tags" || true)
[ -z "$tags" ] || fail "lintian tags beyond the /opt ones: $tags
$(grep -v ": \($opt_tags\) " "$work/lintian")"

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
config=$root$config_dir/VELDRO.CFG
for file in veldro veldro-dsz veldro-console veldro-start veldro-make-universe VELDRO.hlp VELDRO.CFG.sample; do
    [ -f "$door/$file" ] || fail "the package installed no $prefix/$file"
done
[ -f "$config" ] || fail "the package installed no $config_dir/VELDRO.CFG"
[ "$(sed -n 2p "$config")" = ./veldro-dsz ] ||
    fail "the installed VELDRO.CFG's line 2 is not ./veldro-dsz: $(sed -n 2p "$config")"
for file in copyright changelog.gz; do
    [ -f "$root/usr/share/doc/veldro/$file" ] || fail "the package installed no /usr/share/doc/veldro/$file"
done
# The changelog's latest entry is this version's, by the maintainer.
gzip -dc "$root/usr/share/doc/veldro/changelog.gz" > "$work/changelog"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$version" ] ||
    fail "the changelog's latest entry is for $(dpkg-parsechangelog -l "$work/changelog" -S Version), not $version (dist/changelog)"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Maintainer)" = "$maintainer" ] ||
    fail "the changelog is signed by $(dpkg-parsechangelog -l "$work/changelog" -S Maintainer), not $maintainer"
# man finds each program's page for a door directory on PATH.
for program in "$door"/veldro*; do
    name=${program##*/}
    [ "$(PATH=$door:$PATH MANPATH= man -w "$name" 2>&1)" = "$door/man/man1/$name.1.gz" ] ||
        fail "man finds no page for the installed $name: $(PATH=$door:$PATH MANPATH= man -w "$name" 2>&1)"
done

# The sysop makes a universe with the installed tool and names it in
# VELDRO.CFG's line 3; the installed door, started through the installed
# wrapper in a node directory, reads it there and serves the player.
mkdir "$work/node"
"$door/veldro-make-universe" --player "Demo Player" "$work/game" > "$work/log" 2>&1 ||
    fail "the installed veldro-make-universe failed: $(cat "$work/log")"
sed -i "3s|.*|$work/game/|" "$config"
cp "$config" "$work/edited"

# The installed door's self-check passes on that set-up as installed: the
# scratch root stands in for /, and line 2 names the driver beside the door.
status=0
"$door/veldro" --check > "$work/check" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "the installed door's self-check failed ($status): $(cat "$work/check")"
! grep -q '^FAIL' "$work/check" || fail "the self-check passed with a failed line: $(cat "$work/check")"
grep -qx "ok    VELDRO.CFG: $config" "$work/check" || fail "the self-check did not read $config: $(cat "$work/check")"
grep -qx "ok    protocol driver $door/veldro-dsz: runs" "$work/check" ||
    fail "the self-check did not run the driver beside the door: $(cat "$work/check")"
status=0
printf 'Q\r' | "$door/veldro-start" "$work/node" -local "Demo Player" > "$work/out" 2>&1 || status=$?
[ "$status" -eq 50 ] || fail "the installed door ended with $status: $(cat "$work/out")"
grep -q 'Searching for user "Demo Player"' "$work/out" || fail "the installed door did not look for the player: $(cat "$work/out")"
grep -q "entering door" "$work/game/VELDRO.LOG" || fail "the installed door wrote no log in the game directory"

scratch_dpkg -i "$deb"
cmp -s "$work/edited" "$config" || fail "reinstalling the package replaced the sysop's VELDRO.CFG"

# An upgrade: the same package with a later version.
dpkg-deb -R "$deb" "$work/upgrade"
sed -i "s/^Version: .*/Version: $version.1/" "$work/upgrade/DEBIAN/control"
dpkg-deb --root-owner-group -b "$work/upgrade" "$work/upgrade.deb" > /dev/null
scratch_dpkg -i "$work/upgrade.deb"
[ "$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Version}' veldro)" = "$version.1" ] ||
    fail "the upgrade was not installed"
cmp -s "$work/edited" "$config" || fail "upgrading the package replaced the sysop's VELDRO.CFG"

scratch_dpkg -r veldro
[ ! -e "$door/veldro" ] || fail "removing the package left the door"
cmp -s "$work/edited" "$config" || fail "removing the package did not keep the sysop's VELDRO.CFG"
scratch_dpkg -P veldro
[ ! -e "$config" ] || fail "purging the package left VELDRO.CFG"
echo "package check passed"
