#!/bin/sh
# Sets up everything on a fresh Debian machine (compiler, CMake and lld when
# missing), builds the door, writes the demo universe once and runs the door
# in local mode in this terminal as the demo player.
set -eu
cd "$(dirname "$0")/.."

./scripts/install-packages.sh g++ cmake make lld

cmake -S . -B build-demo -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build-demo -j "$(nproc 2>/dev/null || echo 2)" --target veldro make_universe

if [ ! -f demo/TWDATA.DAT ]; then
    mkdir -p demo
    ./build-demo/make_universe --seed 2002 --player "Demo Player" demo
fi

# The door's exit status is its errorlevel for the BBS; Q gives 50.
status=0
./build-demo/veldro -local "Demo Player" -tw demo || status=$?
echo "The door ended with errorlevel $status (50: the caller chose Q)."
[ "$status" -eq 50 ] || exit "$status"
