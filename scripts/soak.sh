#!/bin/sh
# A soak of many nodes sharing one game directory (not part of the tests or
# CI): builds, then lets NODES nodes call the door for SECONDS with a mix of
# screen captures, Zmodem downloads, aborted downloads, hang-ups and quits,
# and checks that every notice record and log line is whole, that no
# download was refused and that no process is left. It prints its figures.
#
#   scripts/soak.sh [NODES [SECONDS]]    (default 24 nodes, 1800 seconds)
set -eu
cd "$(dirname "$0")/.."
nodes=${1:-24}
seconds=${2:-1800}
./scripts/install-packages.sh g++ cmake make pkg-config libgtest-dev libvterm-dev lrzsz
cmake -S . -B build-soak -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-soak -j4 >/dev/null
VELDRO_SOAK_NODES=$nodes VELDRO_SOAK_SECONDS=$seconds \
    build-soak/tests/door_tests --gtest_also_run_disabled_tests --gtest_filter='Soak.*'
