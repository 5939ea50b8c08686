#!/bin/sh
# The door under a real BBS, WWIV 5.9, as a sysop sets it up and as callers
# use it: builds WWIV from its source tarballs (once: the build is kept in a
# cache outside the clone while the tarballs and these scripts are
# unchanged; the few lines that stop its build with Debian's libraries are
# mended first), makes a board with its sysop and two callers, installs the
# door with `cmake --install`, adds the chains of the README's WWIV section,
# starts wwivd on a free port of the loopback address and plays callers with
# Debian's telnet on a pseudo-terminal (scripts/bbs-e2e-wwiv.py). wwivd is
# stopped on every way out; when a case fails, the board and the run's
# files are kept and named.
#
# usage: scripts/bbs-e2e-wwiv.sh [WWIV_TARBALL]
#   WWIV_TARBALL  wwiv-*.tar.gz, with my_basic-*.tar.gz (its submodule)
#                 beside it; default: the one in $VELDRO_BBS_DIR (default:
#                 shared/bbs beside the clone). Without one the test is
#                 skipped.
# environment: VELDRO_BBS_DIR, VELDRO_BUILD_DIR (the door's build, default
#   build), XDG_CACHE_HOME (the cache is in $XDG_CACHE_HOME/veldro-bbs-e2e,
#   default ~/.cache/veldro-bbs-e2e).
set -eu
cd "$(dirname "$0")/.."
repo=$(pwd)
. scripts/bbs-e2e-run.sh

find_tarball "${1:-}" 'wwiv-*.tar.gz'
if [ -z "$tarball" ]; then
    echo "skipped: no WWIV source tarball (wwiv-*.tar.gz) in $bbs_dir; set VELDRO_BBS_DIR or give one"
    exit 0
fi
my_basic=$(last_match "$source_dir" 'my_basic-*.tar.gz')
if [ -z "$my_basic" ]; then
    echo "bbs-e2e-wwiv: $source_dir needs my_basic-*.tar.gz (WWIV's deps/my_basic) beside $(basename "$tarball")" >&2
    exit 1
fi

# WWIV's libraries from Debian (vcpkg is not used), and the callers' tools.
./scripts/install-packages.sh build-essential cmake ninja-build zip unzip libcereal-dev libfmt-dev \
    libcpp-httplib-dev nlohmann-json3-dev rapidjson-dev libncurses-dev zlib1g-dev python3 telnet lrzsz

build_door

# --- WWIV, built once per tarballs and scripts -----------------------------
cache_root=${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/veldro-bbs-e2e
key=$(cat "$tarball" "$my_basic" "$repo/scripts/bbs-e2e-wwiv.sh" "$repo/scripts/bbs-e2e-wwiv/"* |
    sha256sum | cut -c1-16)
cache=$cache_root/wwiv-$key
if [ ! -f "$cache/built" ]; then
    echo "bbs-e2e-wwiv: building WWIV into $cache (once; some minutes)"
    started=$(date +%s)
    mkdir -p "$cache_root"
    staging=$(mktemp -d "$cache_root/wwiv-$key.building.XXXXXX")
    trap 'rm -rf "$staging"' EXIT
    tar -xzf "$tarball" -C "$staging"
    tar -xzf "$my_basic" -C "$staging"
    source=$(find "$staging" -mindepth 1 -maxdepth 1 -type d -name 'wwiv-*')
    rmdir "$source/deps/my_basic"
    mv "$(find "$staging" -mindepth 1 -maxdepth 1 -type d -name 'my_basic-*')" "$source/deps/my_basic"
    python3 scripts/bbs-e2e-wwiv/mend.py "$source"
    # Without vcpkg's toolchain file, the tests and SSH (cryptlib is not here).
    cmake -G Ninja -S "$source" -B "$staging/build" -DCMAKE_TOOLCHAIN_FILE= -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DWWIV_BUILD_TESTS=OFF -DWWIV_SSH_CRYPTLIB=OFF >"$staging/configure.log" ||
        { tail -40 "$staging/configure.log" >&2; exit 1; }
    ninja -C "$staging/build" -j "$jobs" bbs wwivd wwivconfig wwivutil make_user data_archive inifiles_archive \
        gfiles_archive menus_archive scripts_archive zip-city_archive regions_archive >"$staging/build.log" ||
        { tail -40 "$staging/build.log" >&2; exit 1; }
    # What a board needs: the programs and the archives wwivconfig unpacks.
    mkdir "$staging/dist"
    for program in bbs/bbs wwivd/wwivd wwivconfig/wwivconfig wwivutil/wwivutil veldro_make_user/make_user; do
        cp "$staging/build/$program" "$staging/dist/"
    done
    cp "$staging/build/release/"*.zip "$staging/dist/"
    rm -rf "$source" "$staging/build"
    touch "$staging/built"
    # Another run that built the same key first wins; this one's is dropped.
    if ! mv -T "$staging" "$cache" 2>/dev/null; then rm -rf "$staging"; fi
    trap - EXIT
    echo "bbs-e2e-wwiv: WWIV built in $(($(date +%s) - started)) s"
fi

# --- This run: a board of its own, the door, a game ------------------------
begin_run veldro-bbs-e2e-wwiv
kept_text="the board (logs in $work/wwiv/logs, wwivd's output in $work/wwivd.out) and the run's files are in $work"

board=$work/wwiv
mkdir "$board"
cp "$cache/dist/"* "$board/"
(cd "$board" && ./wwivconfig --initialize >"$work/initialize.log" 2>&1)
cmake --install "$build" --prefix "$work/veldro" >/dev/null
"$build/make_universe" --seed 2002 --player "Jane Trader" "$work/tw2002" >/dev/null
port=$(free_port)
http_port=$(free_port)

python3 scripts/bbs-e2e-wwiv.py configure --board "$board" --make-user "$board/make_user" --port "$port" \
    --http-port "$http_port" --door "$work/veldro" --game "$work/tw2002"
# A process group of its own, so that the bbs processes it starts for the
# callers are stopped with it.
# wwivd's environment is its doors': their consoles in the run's own directory.
(cd "$board" && VELDRO_RUN_DIR="$work/run" exec setsid ./wwivd >"$work/wwivd.out" 2>&1) &
bbs_pid=$!
bbs_group=yes
python3 scripts/bbs-e2e-wwiv.py callers --board "$board" --port "$port" --door "$work/veldro" \
    --game "$work/tw2002" --pid "$bbs_pid"
