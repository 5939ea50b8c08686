#!/bin/sh
# Installs the Debian packages named on the command line that are not
# installed yet (with sudo when not run as root); does nothing when all are.
#
# usage: scripts/install-packages.sh PACKAGE...
set -eu
missing=""
for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing="$missing $package"
done
[ -n "$missing" ] || exit 0
echo "Installing:$missing"
sudo_prefix=""
[ "$(id -u)" -eq 0 ] || sudo_prefix="sudo"
$sudo_prefix apt-get update
# shellcheck disable=SC2086  # one word per package
DEBIAN_FRONTEND=noninteractive $sudo_prefix apt-get install -y $missing
