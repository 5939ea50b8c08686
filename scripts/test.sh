#!/bin/sh
# Installs what the tests need (Debian packages, when missing), builds with
# warnings as errors, and runs every test beside the doors of another board
# of the account: once in a normal build and once under AddressSanitizer
# and UndefinedBehaviorSanitizer; builds a Release build with GCC and a
# build with clang and runs their in-process tests; runs each fuzz target
# briefly; then runs the door under a real ENiGMA½ and a real WWIV
# (scripts/bbs-e2e.sh, each skipped without its source tarballs).
set -eu
cd "$(dirname "$0")/.."

# lld: the door laid out as link_order.txt lists it; dpkg-dev and file:
# cpack's Debian package, which the package test builds and lintian checks;
# man-db: the manual pages' check.
./scripts/install-packages.sh g++ cmake make python3 lld pkg-config libgtest-dev libgmock-dev libvterm-dev faketime lrzsz telnet clang libclang-rt-dev dpkg-dev file lintian man-db

jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DVELDRO_WERROR=ON
cmake --build build -j "$jobs"

# Everything from here on runs beside another board of this account, as on
# a machine with a live BBS: doors on nodes 1 to 8 in the default run
# directories (scripts/live-board.sh). No test may meet them.
live_board=$(./scripts/live-board.sh start build)
trap './scripts/live-board.sh stop "$live_board"' EXIT

ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DVELDRO_SANITIZE=ON -DVELDRO_WERROR=ON
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

# A sysop's Release build (GCC at -O3 warns where -O2 does not) and the
# default build with clang stay free of warnings, tests included. Their
# in-process tests catch a result that depends on the compiler or the
# optimiser in well under a second; the whole-program tests, a minute more
# each, run in the two builds above.
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DVELDRO_WERROR=ON
cmake --build build-release -j "$jobs"
build-release/tests/unit_tests --gtest_brief=1
cmake -S . -B build-clang -DCMAKE_CXX_COMPILER=clang++ -DVELDRO_WERROR=ON
cmake --build build-clang -j "$jobs"
build-clang/tests/unit_tests --gtest_brief=1

# libFuzzer ships in libclang-rt-dev; a short run per target catches what
# a change broke, the long runs are in fuzz/README.md.
./scripts/fuzz.sh 20

# The door under real BBSes, built from the ENiGMA½ and WWIV tarballs in
# shared/bbs beside the clone (or VELDRO_BBS_DIR); a "skipped: ..." line for
# each without them.
./scripts/bbs-e2e.sh
