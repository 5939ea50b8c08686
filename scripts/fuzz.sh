#!/bin/sh
# Builds the libFuzzer targets of fuzz/ with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer (build directory build-fuzz) and runs each for a
# bounded time.
#
#   scripts/fuzz.sh [SECONDS [TARGET...]]
#
# SECONDS per target, default 300 (CI runs 20). TARGET names as in
# fuzz/corpus/ (gamedata_load, dropfile, caller_input, caller_line, config_file,
# command_line); default all. New inputs that reach new code collect in
# build-fuzz/corpus/TARGET beside the seeds of fuzz/corpus/TARGET; an input
# that crashes is saved in build-fuzz/artifacts/ and the script fails.
set -eu
cd "$(dirname "$0")/.."

seconds=${1:-300}
[ $# -gt 0 ] && shift
targets=${*:-"gamedata_load dropfile caller_input caller_line config_file command_line"}
jobs=$(nproc 2>/dev/null || echo 2)

fuzz_binaries=""
for target in $targets; do
    [ -d "fuzz/corpus/$target" ] || { echo "fuzz.sh: no target $target" >&2; exit 2; }
    fuzz_binaries="$fuzz_binaries ${target}_fuzz"
done

cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELDRO_FUZZ=ON -DBUILD_TESTING=OFF -DVELDRO_WERROR=ON
# shellcheck disable=SC2086 # one word per target
cmake --build build-fuzz -j "$jobs" --target $fuzz_binaries

mkdir -p build-fuzz/artifacts
# The targets' scratch files (the load's game files) go in a directory of
# this run's own, removed at the end whatever way a target ended.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/veldro-fuzz-XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM
for target in $targets; do
    echo "== $target: $seconds s"
    mkdir -p "build-fuzz/corpus/$target"
    # The whole demo universe is 281,457 bytes as an input; other targets
    # need far less than libFuzzer's default of 4096.
    max_len=4096
    [ "$target" = gamedata_load ] && max_len=300000
    # Standard error is closed for the target itself: the command-line
    # reader reports every faulty option there. libFuzzer and the
    # sanitizers keep their own copy for their reports.
    TMPDIR=$scratch "build-fuzz/fuzz/${target}_fuzz" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 \
        -rss_limit_mb=2048 -close_fd_mask=2 -print_final_stats=1 \
        -artifact_prefix="build-fuzz/artifacts/$target-" \
        "build-fuzz/corpus/$target" "fuzz/corpus/$target"
done
