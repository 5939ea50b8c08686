#!/bin/sh
# Builds the door as a sysop runs it (Release, without the tests) in
# build-package and packs the door directory as a Debian package, installed
# with `sudo apt install ./build-package/veldro_*.deb`. Installs the Debian
# packages it needs to build, when missing.
set -eu
cd "$(dirname "$0")/.."

# dpkg-dev (dpkg-shlibdeps) and file: cpack's dependency list.
./scripts/install-packages.sh g++ cmake make lld dpkg-dev file

# The package's directories get the modes of this umask.
umask 022
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
cmake --build build-package -j "$(nproc 2>/dev/null || echo 2)"
cd build-package
cpack -G DEB
