#!/bin/sh
# Builds the door as a sysop runs it (Release, without the tests) in
# build-package and packs the door directory as a Debian package, installed
# with `sudo apt install ./build-package/veldro_*.deb`. Installs the Debian
# packages it needs to build, when missing.
#
# The package's maintainer is whoever builds it: VELDRO_MAINTAINER
# ("Name <address>"), else DEBFULLNAME and DEBEMAIL as the Debian tools
# take them, else git's user.name and user.email.
set -eu
cd "$(dirname "$0")/.."

maintainer=${VELDRO_MAINTAINER:-}
if [ -z "$maintainer" ] && [ -n "${DEBFULLNAME:-}" ] && [ -n "${DEBEMAIL:-}" ]; then
    maintainer="$DEBFULLNAME <$DEBEMAIL>"
fi
if [ -z "$maintainer" ] && command -v git > /dev/null; then
    name=$(git config user.name 2>/dev/null || true)
    address=$(git config user.email 2>/dev/null || true)
    [ -z "$name" ] || [ -z "$address" ] || maintainer="$name <$address>"
fi
if [ -z "$maintainer" ]; then
    echo "package.sh: who maintains the package? Set VELDRO_MAINTAINER=\"Name <address>\" (or DEBFULLNAME and DEBEMAIL)" >&2
    exit 1
fi

# dpkg-dev (dpkg-shlibdeps) and file: cpack's dependency list.
./scripts/install-packages.sh g++ cmake make lld dpkg-dev file

# The package's directories get the modes of this umask.
umask 022
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "-DVELDRO_MAINTAINER=$maintainer"
cmake --build build-package -j "$(nproc 2>/dev/null || echo 2)"
cd build-package
cpack -G DEB
