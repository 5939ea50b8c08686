#!/bin/sh
# The door under a real BBS, ENiGMA½, as a sysop sets it up and as callers
# use it: builds ENiGMA½ from its source tarballs (once: the build is kept
# in a cache outside the clone while the tarballs and this script are
# unchanged), configures it on a free port of the loopback address, installs
# the door with `cmake --install`, adds the door entries of the README's
# ENiGMA½ section, starts ENiGMA½ and plays callers with Debian's telnet on a
# pseudo-terminal (scripts/bbs-e2e.py). ENiGMA½ is stopped on every way out;
# when a case fails, its log and the run's files are kept and named. Then
# the door under WWIV (scripts/bbs-e2e-wwiv.sh), built from its own tarballs
# in the same directory, or skipped without them.
#
# usage: scripts/bbs-e2e.sh [ENIGMA_TARBALL]
#   ENIGMA_TARBALL  enigma-bbs-*.tar.gz, with telnet-socket-*.tar.gz and
#                   buffers-*.tar.gz beside it; default: the one in
#                   $VELDRO_BBS_DIR (default: shared/bbs beside the clone).
#                   Without one the test is skipped.
# environment: VELDRO_BBS_DIR, VELDRO_BUILD_DIR (the door's build, default
#   build), XDG_CACHE_HOME (the cache is in $XDG_CACHE_HOME/veldro-bbs-e2e,
#   default ~/.cache/veldro-bbs-e2e).
set -eu
cd "$(dirname "$0")/.."
repo=$(pwd)
. scripts/bbs-e2e-run.sh

find_tarball "${1:-}" 'enigma-bbs-*.tar.gz'
if [ -z "$tarball" ]; then
    echo "skipped: no ENiGMA½ source tarball (enigma-bbs-*.tar.gz) in $bbs_dir; set VELDRO_BBS_DIR or give one"
    exec ./scripts/bbs-e2e-wwiv.sh
fi
# ENiGMA½ asks for telnet-socket 0.2.6, which the registry does not have,
# and telnet-socket for buffers from a git repository: both come as
# snapshots beside ENiGMA½'s.
telnet_socket=$(last_match "$source_dir" 'telnet-socket-*.tar.gz')
buffers=$(last_match "$source_dir" 'buffers-*.tar.gz')
if [ -z "$telnet_socket" ] || [ -z "$buffers" ]; then
    echo "bbs-e2e: $source_dir needs telnet-socket-*.tar.gz and buffers-*.tar.gz beside $(basename "$tarball")" >&2
    exit 1
fi

packages="build-essential python3 libvips-dev telnet lrzsz cmake g++ make"
command -v node >/dev/null 2>&1 || packages="$packages nodejs"
command -v npm >/dev/null 2>&1 || packages="$packages npm"
# shellcheck disable=SC2086  # one word per package
./scripts/install-packages.sh $packages
# The native modules build against the headers of the node that runs them.
[ -f /usr/include/node/node.h ] || ./scripts/install-packages.sh libnode-dev

build_door

# --- ENiGMA½, built once per tarballs and script ---------------------------
cache_root=${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/veldro-bbs-e2e
key=$(cat "$tarball" "$telnet_socket" "$buffers" "$repo/scripts/bbs-e2e.sh" | sha256sum | cut -c1-16)
cache=$cache_root/$key
if [ ! -f "$cache/built" ]; then
    echo "bbs-e2e: building ENiGMA½ into $cache (once; npm builds its native modules from source)"
    started=$(date +%s)
    mkdir -p "$cache_root"
    staging=$(mktemp -d "$cache_root/$key.building.XXXXXX")
    tar -xzf "$tarball" -C "$staging"
    tar -xzf "$telnet_socket" -C "$staging"
    tar -xzf "$buffers" -C "$staging"
    # Point the two dependencies at the snapshots (the lock file's entries
    # for them go, so npm resolves them anew), take the registry's
    # fatfs-volume-driver 0.0.4 for the 0.0.5 it lacks, and drop the
    # "prepare" script, whose husky is a development tool not installed.
    STAGING=$staging node -e '
        const fs = require("fs"), dir = process.env.STAGING;
        const edit = (file, change) => {
            const json = JSON.parse(fs.readFileSync(file, "utf8"));
            change(json);
            fs.writeFileSync(file, JSON.stringify(json, null, 2) + "\n");
        };
        edit(dir + "/telnet-socket/package.json", p => { p.dependencies.buffers = "file:" + dir + "/buffers"; });
        let dependencies;
        edit(dir + "/enigma-bbs/package.json", p => {
            p.dependencies["telnet-socket"] = "file:" + dir + "/telnet-socket";
            p.dependencies["fatfs-volume-driver"] = "0.0.4";
            delete p.scripts.prepare;
            dependencies = p.dependencies;
        });
        edit(dir + "/enigma-bbs/package-lock.json", lock => {
            for (const name of Object.keys(lock.packages))
                if (/^node_modules\/(telnet-socket|buffers|fatfs-volume-driver)(\/|$)/.test(name))
                    delete lock.packages[name];
            lock.packages[""].dependencies = dependencies;
        });'
    # No prebuilt binaries or node headers can be fetched here: the native
    # modules (better-sqlite3, node-pty, sharp) build from source against
    # the installed node. Without --install-links the telnet snapshot's own
    # dependencies are not installed ("Cannot find module 'binary-parser'").
    (cd "$staging/enigma-bbs" &&
        npm_config_build_from_source=true npm_config_nodedir=/usr \
            npm install --omit=dev --install-links --no-audit --no-fund --loglevel=error)
    (cd "$staging/enigma-bbs" && node -e 'for (const m of ["better-sqlite3", "node-pty", "sharp", "telnet-socket"]) require(m)')
    touch "$staging/built"
    # Another run that built the same key first wins; this one's is dropped.
    if ! mv -T "$staging" "$cache" 2>/dev/null; then rm -rf "$staging"; fi
    echo "bbs-e2e: ENiGMA½ built in $(($(date +%s) - started)) s"
fi

# --- This run: a copy of ENiGMA½ (its modules shared), the door, a game ---
begin_run veldro-bbs-e2e
kept_text="ENiGMA½'s log is in $work/enigma-bbs/logs, the run's files in $work"

mkdir "$work/enigma-bbs"
(cd "$cache/enigma-bbs" && tar -cf - --exclude=./node_modules .) | tar -xf - -C "$work/enigma-bbs"
ln -s "$cache/enigma-bbs/node_modules" "$work/enigma-bbs/node_modules"
cmake --install "$build" --prefix "$work/veldro" >/dev/null
"$build/make_universe" --seed 2002 --player "Jane Trader" "$work/tw2002" >/dev/null
port=$(free_port)

python3 scripts/bbs-e2e.py configure --enigma "$work/enigma-bbs" --port "$port" --door "$work/veldro" \
    --game "$work/tw2002"
(cd "$work/enigma-bbs" && exec node main.js >"$work/enigma.out" 2>&1) &
bbs_pid=$!
python3 scripts/bbs-e2e.py callers --enigma "$work/enigma-bbs" --port "$port" --door "$work/veldro" \
    --game "$work/tw2002" --pid "$bbs_pid"
# ENiGMA½ has passed: it is stopped and its run's files go before WWIV's turn.
stop_bbs
rm -rf "$work"
trap - EXIT INT TERM HUP
exec ./scripts/bbs-e2e-wwiv.sh
