#!/bin/sh
# Another board of this account for the tests to run beside, as on a
# machine where a BBS runs doors under the same account: the door (of the
# build directory BUILD_DIR) on nodes 1 to 8, each for a caller who sits at
# the menu, in the default run directories (no VELDRO_RUN_DIR), started
# again whenever one ends (the time limit, inactivity).
#
#   scripts/live-board.sh start BUILD_DIR   prints the board's directory
#                                          once all eight doors run
#   scripts/live-board.sh stop BOARD_DIR    hangs up on them and removes it
set -eu
unset VELDRO_RUN_DIR
nodes=8
fixture=$(cd "$(dirname "$0")/../tests/fixtures/dropfiles" && pwd)/mystic-DOOR.SYS

start() {
    build=$(cd "$1" && pwd)
    board=$(mktemp -d "${TMPDIR:-/tmp}/veldro-live-board.XXXXXX")
    "$build/make_universe" --seed 2002 --player "Live Board Caller" "$board/game" >"$board/universe.out"
    : >"$board/loops"
    node=1
    while [ "$node" -le "$nodes" ]; do
        dir=$board/node$node
        mkdir "$dir"
        # A caller on standard input and output (a pipe that the node's
        # loop keeps open), on node N; line 10 names the caller.
        sed -e "4s/.*/$node/" -e "10s/.*/Live Board Caller/" "$fixture" >"$dir/DOOR.SYS"
        mkfifo "$dir/line"
        (
            # The only writer of the caller's line: when this loop ends,
            # the door sees the caller hang up.
            exec 3<>"$dir/line"
            cd "$dir"
            while [ ! -e "$board/stop" ]; do
                "$build/veldro" -tw "$board/game" <"$dir/line" >/dev/null 2>>"$board/errors" 3<&- &
                echo $! >"$dir/door.pid"
                wait $! || :
            done
        ) </dev/null >/dev/null 2>&1 &
        echo $! >>"$board/loops"
        node=$((node + 1))
    done
    # Each door logs its caller once its line and attach point are up.
    tries=0
    while :; do
        started=$(grep -c 'Live Board Caller entering door' "$board/game/VELDRO.LOG" 2>/dev/null || :)
        [ "${started:-0}" -ge "$nodes" ] && break
        tries=$((tries + 1))
        if [ "$tries" -gt 100 ]; then
            echo "live-board: the doors did not start; see $board" >&2
            stop "$board"
            exit 1
        fi
        sleep 0.1
    done
    echo "$board"
}

stop() {
    board=$1
    : >"$board/stop"
    while read -r loop; do
        kill "$loop" 2>/dev/null || :
    done <"$board/loops"
    # The doors end at the hang-up; the directory goes once they have.
    for pid_file in "$board"/node*/door.pid; do
        [ -f "$pid_file" ] || continue
        door=$(cat "$pid_file")
        tries=0
        while kill -0 "$door" 2>/dev/null && [ "$tries" -lt 50 ]; do
            tries=$((tries + 1))
            sleep 0.1
        done
    done
    rm -rf "$board"
}

case ${1:-} in
    start) start "${2:?usage: live-board.sh start BUILD_DIR}" ;;
    stop) stop "${2:?usage: live-board.sh stop BOARD_DIR}" ;;
    *)
        echo "usage: live-board.sh start BUILD_DIR | stop BOARD_DIR" >&2
        exit 2
        ;;
esac
