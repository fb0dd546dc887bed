#!/bin/sh
# Installs the Debian packages that a part of the work needs, when missing.
#
# usage: install-deps.sh [build] [test] [fuzz] [lint] [deb] [deb-lint] [cross]   (default: build)
#   build     building the tool and the stub, making and running the demo
#   test      everything `make test`, `make test-asan`, `make bench` and CI need
#   fuzz      the libFuzzer builds of `make fuzz` (clang)
#   lint      the format and static checks of `make lint`
#   deb       `make deb`: dpkg-shlibdeps, which finds the package's dependencies, and
#             file, with which CPack finds the programs among the package's files
#   deb-lint  `make deb-lint`: Debian's lintian, which checks the package
#   cross     the aarch64 stub: Debian's cross compiler and C library, the arm64 build of
#             each library the stub links or is about to (NAME:arm64, from Debian's
#             multiarch packages: arm64 is added as a foreign architecture first), and
#             qemu-user, which runs that stub in the tests and the benchmarks
set -e
BUILD="cmake ninja-build g++ make zlib1g-dev libpng-dev libsodium-dev libzstd-dev"
# console-data: the console font of `zendrak preview`; chromium: the page's
# test in a browser; groff-base: the manual pages' check; dpkg-dev: make deb;
# xxhash: xxhsum, the reference for the installer's checksum; tzdata: the
# zone files the local zone's reader is compared against glibc with; time:
# /usr/bin/time, the peak resident size of the tool's reading bench;
# minisign: the peer that checks our signatures and makes signatures we check;
# xz-utils, makeself: what the zstd bench compares installers with.
# python3: reads the JSON of --plan --json in the install log's test.
TEST="$BUILD libgtest-dev libgmock-dev tmux liblz4-dev gzip tar util-linux console-data chromium groff-base dpkg-dev lz4 zstd strace xxhash tzdata time minisign xz-utils makeself python3"
FUZZ="$BUILD libgtest-dev libgmock-dev clang libclang-rt-14-dev"
# python3: scripts/check-layers.py and clang-tidy's run-clang-tidy.
LINT="clang-format clang-tidy python3"
DEB="$BUILD dpkg-dev file"
DEB_LINT="$DEB lintian"
# libzstd-dev:arm64: for the zstd codec, whose stub links Debian's static libzstd.
CROSS="g++-aarch64-linux-gnu libc6-dev-arm64-cross libzstd-dev:arm64 qemu-user"
[ $# -eq 0 ] && set -- build
PACKAGES=""
for set in "$@"; do
  case $set in
    build) PACKAGES="$PACKAGES $BUILD" ;;
    test) PACKAGES="$PACKAGES $TEST" ;;
    fuzz) PACKAGES="$PACKAGES $FUZZ" ;;
    lint) PACKAGES="$PACKAGES $LINT" ;;
    deb) PACKAGES="$PACKAGES $DEB" ;;
    deb-lint) PACKAGES="$PACKAGES $DEB_LINT" ;;
    cross) PACKAGES="$PACKAGES $CROSS" ;;
    *) echo "install-deps.sh: unknown set \"$set\" (build, test, fuzz, lint, deb, deb-lint or cross)" >&2; exit 2 ;;
  esac
done
missing=""
for p in $PACKAGES; do
  case " $missing " in *" $p "*) continue ;; esac
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "installing:$missing"
if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
# A package of another architecture is known to apt only once dpkg takes that
# architecture; the update after it reads its lists.
for p in $missing; do
  case $p in *:*) ;; *) continue ;; esac
  arch=${p#*:}
  [ "$arch" = "$(dpkg --print-architecture)" ] && continue
  dpkg --print-foreign-architectures | grep -qx "$arch" || $SUDO dpkg --add-architecture "$arch"
done
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing
