#!/bin/sh
# Installs what the tests need (Debian packages, when missing), builds, and
# runs every test: once in a normal build and once under AddressSanitizer and
# UndefinedBehaviorSanitizer; then runs each fuzz target briefly.
set -eu
cd "$(dirname "$0")/.."

./scripts/install-packages.sh g++ cmake make pkg-config libgtest-dev libgmock-dev libvterm-dev faketime lrzsz telnet clang libclang-rt-dev

jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DVELDRO_SANITIZE=ON
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

# libFuzzer ships in libclang-rt-dev; a short run per target catches what
# a change broke, the long runs are in fuzz/README.md.
./scripts/fuzz.sh 20
