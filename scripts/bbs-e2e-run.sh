# What scripts/bbs-e2e.sh and scripts/bbs-e2e-wwiv.sh share (sourced, from
# the clone's top directory): the door's build, a run's directory and its
# BBS, stopped on every way out.

# The last file in directory that matches pattern (a glob); empty when none.
last_match() {
    found=""
    for candidate in "$1"/$2; do [ -f "$candidate" ] && found=$candidate; done
    echo "$found"
}

# The BBS's source tarball: given (the script's argument), else the last
# that matches pattern in bbs_dir (VELDRO_BBS_DIR, default shared/bbs beside
# the clone). Sets tarball to its absolute path and source_dir to its
# directory; tarball is empty when none is given or found. A given file
# that is not there ends the script.
find_tarball() {
    bbs_dir=${VELDRO_BBS_DIR:-$repo/../shared/bbs}
    tarball=${1:-$(last_match "$bbs_dir" "$2")}
    [ -n "$tarball" ] || return 0
    if [ ! -f "$tarball" ]; then
        echo "$(basename "$0" .sh): no such tarball: $tarball" >&2
        exit 1
    fi
    source_dir=$(cd "$(dirname "$tarball")" && pwd)
    tarball=$source_dir/$(basename "$tarball")
}

# Builds the door and its tools in VELDRO_BUILD_DIR (default build; a build
# of its own needs no test libraries) and sets build to its absolute path,
# jobs to the processors' count.
build_door() {
    jobs=$(nproc 2>/dev/null || echo 2)
    build=${VELDRO_BUILD_DIR:-build}
    [ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF
    cmake --build "$build" -j "$jobs"
    build=$(cd "$build" && pwd)
}

# A free TCP port on 127.0.0.1.
free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Makes the run's directory, work (NAME.XXXXXX in TMPDIR). On every way out
# the BBS is stopped (bbs_pid, once set: the process, or with bbs_group=yes
# its process group), and the directory removed when the run passed, else
# kept and named with kept_text.
begin_run() {
    work=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
    bbs_pid=""
    bbs_group=no
    kept_text="the run's files are in $work"
    trap end_run EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM HUP
}

# Stops the BBS now (a run that goes on without it).
stop_bbs() {
    [ -n "$bbs_pid" ] || return 0
    if [ "$bbs_group" = yes ]; then kill -- "-$bbs_pid" 2>/dev/null || true; else kill "$bbs_pid" 2>/dev/null || true; fi
    wait "$bbs_pid" 2>/dev/null || true
    bbs_pid=""
}

end_run() {
    status=$?
    stop_bbs
    if [ "$status" -eq 0 ]; then
        rm -rf "$work"
    else
        echo "$(basename "$0" .sh): FAILED; $kept_text" >&2
    fi
    exit "$status"
}
