#!/bin/sh
# Benchmark, not a test: how much the kit costs while a caller sits at a
# prompt. Starts the kit driver (or, with --door, the door at its main menu
# on a generated universe) on a pseudo-terminal as a stdio BBS would, lets it
# wait for a key for SECONDS (default 10) and prints the CPU time and the
# context switches it used meanwhile, from /proc/PID/stat and /proc/PID/status.
# With --poll the driver waits as the help viewer's "More?" prompt does,
# polling for a key and yielding between. The door, for a caller on a line,
# offers its console to attach meanwhile (in a run directory of its own
# here), with nobody attached: the figure includes what that costs.
#
#   scripts/bench_idle.sh [--door | --poll] [BUILD_DIR] [SECONDS]
set -eu
cd "$(dirname "$0")/.."

program=driver
step=key
case "${1:-}" in
--door) program=door; shift ;;
--poll) step=poll; shift ;;
esac
build=${1:-build}
seconds=${2:-10}
build=$(cd "$build" && pwd)
for tool in script getconf; do
    command -v "$tool" >/dev/null || { echo "bench_idle: $tool is needed" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/veldro-bench-XXXXXX")
holder=""
relay=""
cleanup() {
    [ -z "$relay" ] || kill "$relay" 2>/dev/null || true
    [ -z "$holder" ] || kill "$holder" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

cp tests/fixtures/dropfiles/mystic-DOOR.SYS "$work/DOOR.SYS"
if [ "$program" = door ]; then
    mkdir "$work/game"
    "$build/make_universe" --seed 2002 --player "Dexter Cellfish" "$work/game" >/dev/null
    command="\"$build/veldro\" -tw \"$work/game\""
    prompt="Your selection? "
else
    command="\"$build/kit_driver\" $step"
    prompt="$step? "
fi

# The caller's side: a FIFO held open (so the door sees no end of input) and
# script(1) relaying it to the pseudo-terminal the program runs on.
VELDRO_RUN_DIR="$work/run"
export VELDRO_RUN_DIR
mkfifo "$work/keys"
sleep $((seconds + 60)) >"$work/keys" &
holder=$!
(cd "$work" && script -qfc "echo \$\$ >\"$work/pid\"; exec $command" /dev/null <"$work/keys" >"$work/screen" 2>&1) &
relay=$!

waited=0
until [ -s "$work/pid" ] && grep -q "$prompt" "$work/screen" 2>/dev/null; do
    waited=$((waited + 1))
    if [ "$waited" -gt 100 ]; then
        echo "bench_idle: no prompt \"$prompt\" within 10 seconds; the screen so far:" >&2
        cat "$work/screen" >&2
        exit 1
    fi
    sleep 0.1
done
pid=$(cat "$work/pid")

# CPU ticks (user + system) and context switches of the process now.
sample() {
    ticks=$(sed 's/^.*) //' "/proc/$pid/stat" | awk '{print $12 + $13}')
    voluntary=$(awk '/^voluntary_ctxt_switches/ {print $2}' "/proc/$pid/status")
    involuntary=$(awk '/^nonvoluntary_ctxt_switches/ {print $2}' "/proc/$pid/status")
    echo "$ticks $voluntary $involuntary"
}

set -- $(sample)
start_ticks=$1 start_voluntary=$2 start_involuntary=$3
sleep "$seconds"
[ -d "/proc/$pid" ] || { echo "bench_idle: the program ended while it should wait" >&2; cat "$work/screen" >&2; exit 1; }
set -- $(sample)
hz=$(getconf CLK_TCK)

echo "program:          $program ($command)"
echo "waited:           $seconds s at the prompt"
awk -v t=$(($1 - start_ticks)) -v hz="$hz" 'BEGIN { printf "CPU time:         %.3f s (%d ticks of 1/%d s)\n", t / hz, t, hz }'
echo "voluntary switches:   $(($2 - start_voluntary))"
echo "involuntary switches: $(($3 - start_involuntary))"
if [ "$program" = door ]; then
    socket=$(ls "$work/run"/node*.sock 2>/dev/null | head -1)
    if [ -S "$socket" ]; then
        echo "attach point:     $socket (listening, nobody attached)"
    else
        echo "attach point:     none (the door offered no console to attach)"
    fi
fi
