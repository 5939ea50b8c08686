#!/bin/sh
# Measures the door beside the machine's own floor for the same work, in one
# run: installs what it needs (Debian packages, when missing), builds a
# Release build with the benchmarks in build-bench, and prints each figure
# next to its floor and the ratio. Absolute times on a shared machine are
# noise; the ratios hold.
#
# usage: scripts/bench.sh [IDLE_SECONDS]   (default 60: the idle figure's wait)
set -eu
cd "$(dirname "$0")/.."
idle_seconds=${1:-${VELDRO_BENCH_IDLE:-60}}

./scripts/install-packages.sh g++ cmake make lld libbenchmark-dev strace

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVELDRO_BENCH=ON -DVELDRO_WERROR=ON >/dev/null
cmake --build build-bench -j "$jobs" >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/veldro-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
build-bench/make_universe --seed 2002 --player "Demo Player" "$work/universe" >/dev/null

figures="$work/figures"
echo "Capture run, in process (Google Benchmark):"
build-bench/bench/capture_bench "$work/universe" --benchmark_min_time=0.5 --benchmark_color=false | tee "$work/capture.txt" | grep -v '^FIGURE' | grep -E 'median|^-|Benchmark' || true
grep '^FIGURE' "$work/capture.txt" >"$figures"
# The capture's cost per byte: players who have explored, and have fighters
# and mines, in K of the 1,000 sectors.
for explored in 0 250 500 1000; do
    build-bench/make_universe --seed 2002 --player "Demo Player" --explored "$explored" "$work/explored-$explored" >/dev/null
    echo "Capture run, in process, a player who has explored $explored sectors:"
    build-bench/bench/capture_bench "$work/explored-$explored" "capture_run_k$explored" --benchmark_min_time=0.5 \
        --benchmark_color=false 2>/dev/null | tee "$work/capture-$explored.txt" | grep -E '_median' || true
    grep '^FIGURE' "$work/capture-$explored.txt" >>"$figures"
done
echo "The caller's screen kept for the console, in process (Google Benchmark):"
build-bench/bench/screen_model_bench tests/fixtures/captures/all_reports.txt --benchmark_min_time=0.2 \
    --benchmark_color=false | tee "$work/screen_model.txt" | grep -E 'median|^-|Benchmark' || true
grep '^FIGURE' "$work/screen_model.txt" >>"$figures"
echo "The door over a socket pair (idle wait ${idle_seconds} s) ..."
build-bench/door_bench --door build-bench/veldro --null build-bench/null_door \
    --null-static build-bench/null_door_static --universe "$work/universe" \
    --idle "$idle_seconds" --strace "$(command -v strace)" --starts 60 \
    --floor build-bench/capture_floor --nodes "1,2,4,8,$jobs" --messages 5000,50000 --rounds 5 |
    grep '^FIGURE' >>"$figures"

# One node against a floor that makes the door's own system calls (the
# replay of bench/call_replay.txt; scripts/make_call_replay.py re-makes it),
# with the capture floor's ratio beside it.
echo "One node against the replay of the door's system calls ..."
build-bench/door_bench --door build-bench/veldro --null build-bench/null_door \
    --null-static build-bench/null_door_static --universe "$work/universe" --idle 0 --starts 1 \
    --floor build-bench/call_replay --nodes 1 --messages 5000 --rounds 5 | grep '^FIGURE nodes_1_of_' >"$work/replay.txt"
capture_floor_ratio=$(sed -n 's/^FIGURE nodes_1_of_5000 .*| ratio \([0-9.]*\) |.*/\1/p' "$figures")
sed -n "s/^FIGURE nodes_1_of_5000 \(.*\) | target >= 0.80 | \([^;]*\);.*/FIGURE nodes_1_replay \1 | target >= 0.93 | \2; against the capture floor ${capture_floor_ratio}/p" \
    "$work/replay.txt" >>"$figures"

echo
echo "Machine: $(nproc) CPUs, $(lscpu | sed -n 's/^Model name: *//p' | head -1), kernel $(uname -r)"
echo
echo "| figure | door | floor | ratio | target | notes |"
echo "|---|---|---|---|---|---|"
sed -e 's/^FIGURE \([^ ]*\) /| \1 | /' -e 's/ | floor / | /' -e 's/ | ratio / | /' -e 's/ | target / | /' \
    -e 's/$/ |/' "$figures"
