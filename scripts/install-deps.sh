#!/bin/sh
# Installs what building and testing Zendrak needs on Debian, if it is missing.
set -e
PACKAGES="cmake ninja-build g++ make libgtest-dev libgmock-dev tmux clang libclang-rt-14-dev zlib1g-dev liblz4-dev gzip tar util-linux strace"
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "installing:$missing"
if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing
