#!/bin/bash
# find_package(Zendrak) from an installed tool: the example project of
# examples/cmake, configured against a prefix of our own, builds its
# program and its installer (sound), builds nothing the second time,
# builds the installer again when a file the script names changes or a
# file is added to a tree it names, and only then, and installs it. With
# Ninja and with make.
#
# usage: cmake_test.sh BIN_DIR SOURCE_DIR

source "$(dirname "$0")/lib.sh"
zdk_init "$@"
command -v cmake >/dev/null || zdk_skip "cmake is not installed"

PREFIX="$ZDK_WORK/prefix with blank"
cmake --install "$BIN_DIR" --prefix "$PREFIX" >"$ZDK_WORK/install.log" 2>&1 ||
  zdk_fail "cmake --install: $(cat "$ZDK_WORK/install.log")"
for f in lib/cmake/Zendrak/ZendrakConfig.cmake lib/cmake/Zendrak/ZendrakConfigVersion.cmake \
  share/doc/zendrak/examples/cmake/CMakeLists.txt; do
  [ -e "$PREFIX/$f" ] || zdk_fail "not installed: $f"
done
# The installed example, where it can be changed; a blank in its path too.
SRC="$ZDK_WORK/example src"
cp -r "$PREFIX/share/doc/zendrak/examples/cmake" "$SRC"

# mtime NAME: the modification time, to the nanosecond.
mtime() { stat -c %.9Y "$1"; }
# Until a file made now is newer than $1: the file system's clock moves in
# ticks, and a change in the tick of the last build would not be newer.
_newer_now() { : >"$ZDK_WORK/clock"; [ "$ZDK_WORK/clock" -nt "$1" ]; }
pass_time_of() { zdk_wait_until "the clock to pass $1's time" 5 -- _newer_now "$1"; }

# check_builds GENERATOR BUILD_COMMAND...: configures into its own
# directory, then builds with BUILD_COMMAND through the changes.
check_builds() {
  local generator=$1 build="$ZDK_WORK/build $1"
  shift
  ZDK_CASE="$generator: configure and build"
  cmake -S "$SRC" -B "$build" -G "$generator" -DCMAKE_PREFIX_PATH="$PREFIX" \
    >"$ZDK_WORK/configure.log" 2>&1 || zdk_fail "configure: $(cat "$ZDK_WORK/configure.log")"
  grep -q "CMake Warning" "$ZDK_WORK/configure.log" && zdk_fail "configure warns: $(cat "$ZDK_WORK/configure.log")"
  BUILD=$build
  "$@" >"$ZDK_WORK/build.log" 2>&1 || zdk_fail "build: $(cat "$ZDK_WORK/build.log")"
  INSTALLER="$build/installers/hello-installer"
  [ -x "$INSTALLER" ] || zdk_fail "no installer"
  "$INSTALLER" --check >"$ZDK_WORK/check.out" 2>&1 || zdk_fail "--check: $(cat "$ZDK_WORK/check.out")"
  grep -q 'sound, 10 records' "$ZDK_WORK/check.out" || zdk_fail "--check: $(cat "$ZDK_WORK/check.out")"
  "$INSTALLER" --list | grep -q '"bin/hello"' || zdk_fail "the program is not in the installer"
  if command -v python3 >/dev/null; then
    "$PREFIX/bin/zendrak" list --json "$INSTALLER" | python3 -c 'import json, sys; json.load(sys.stdin)' ||
      zdk_fail "list --json does not parse"
  fi

  ZDK_CASE="$generator: built again, nothing to do"
  local program="$build/hello" built
  built=$(mtime "$INSTALLER")
  local compiled
  compiled=$(mtime "$program")
  pass_time_of "$INSTALLER"
  touch "$SRC/README.md"  # beside the script's files, named by nothing
  rebuild
  [ "$(mtime "$INSTALLER")" = "$built" ] || zdk_fail "the installer was built again"

  ZDK_CASE="$generator: a file the script names changed"
  echo "A new line." >>"$SRC/README.TXT"
  rebuild
  [ "$(mtime "$INSTALLER")" != "$built" ] || zdk_fail "the installer was not built again"
  [ "$(mtime "$program")" = "$compiled" ] || zdk_fail "the program was built again"
  "$INSTALLER" --list | grep -q '"README.TXT".*-> 125 bytes' || zdk_fail "the new README is not in it"
  built=$(mtime "$INSTALLER")
  pass_time_of "$INSTALLER"
  rebuild
  [ "$(mtime "$INSTALLER")" = "$built" ] || zdk_fail "built again without a change"

  ZDK_CASE="$generator: a file added to a tree the script names"
  echo "new" >"$SRC/share/hello/new-$generator.txt"
  rebuild
  [ "$(mtime "$INSTALLER")" != "$built" ] || zdk_fail "the installer was not built again"
  "$INSTALLER" --list | grep -q "\"share/hello/new-$generator.txt\"" || zdk_fail "the new file is not in it"
  built=$(mtime "$INSTALLER")
  pass_time_of "$INSTALLER"
  rebuild
  [ "$(mtime "$INSTALLER")" = "$built" ] || zdk_fail "built again without a change"
  # The next generator's build starts from the files as they were.
  rm "$SRC/share/hello/new-$generator.txt"
  cp "$PREFIX/share/doc/zendrak/examples/cmake/README.TXT" "$SRC/README.TXT"
}

ZDK_CASE="Ninja"
command -v ninja >/dev/null || zdk_skip "ninja is not installed"
rebuild() {
  # Nothing to do, or only the installer and the target that holds it.
  ninja -C "$BUILD" -n -d explain >"$ZDK_WORK/explain.log" 2>&1
  ninja -C "$BUILD" >"$ZDK_WORK/build.log" 2>&1 || zdk_fail "build: $(cat "$ZDK_WORK/build.log")"
}
check_builds Ninja ninja -C "$ZDK_WORK/build Ninja"
grep -q "no work to do" "$ZDK_WORK/explain.log" || zdk_fail "ninja -n: $(cat "$ZDK_WORK/explain.log")"

ZDK_CASE="cmake --install puts the installer in place"
cmake --install "$ZDK_WORK/build Ninja" --prefix "$ZDK_WORK/dist" >"$ZDK_WORK/install.log" 2>&1 ||
  zdk_fail "cmake --install: $(cat "$ZDK_WORK/install.log")"
[ -x "$ZDK_WORK/dist/installers/hello-installer" ] || zdk_fail "no installed installer"
cmp -s "$ZDK_WORK/dist/installers/hello-installer" "$ZDK_WORK/build Ninja/installers/hello-installer" ||
  zdk_fail "the installed installer is not the one built"
"$ZDK_WORK/dist/installers/hello-installer" --unattended --target "$ZDK_WORK/target" >"$ZDK_WORK/run.out" 2>&1 ||
  zdk_fail "the installer: $(cat "$ZDK_WORK/run.out")"
"$ZDK_WORK/target/bin/hello" | grep -q '^Hello from a program' || zdk_fail "the installed program does not run"

ZDK_CASE="ARCH: an installer for each machine asked for"
if [ -e "$PREFIX/lib/zendrak/aarch64/zendrak-stub" ]; then
  ARCH_SRC="$ZDK_WORK/arch"
  mkdir "$ARCH_SRC"
  echo wait >"$ARCH_SRC/s.zds"
  printf '%s\n' 'cmake_minimum_required(VERSION 3.20)' 'project(arch NONE)' \
    'find_package(Zendrak REQUIRED)' \
    'zendrak_add_installer(both SCRIPT s.zds ARCH x86_64 aarch64)' \
    'zendrak_add_installer(arm SCRIPT s.zds ARCH aarch64 OUTPUT arm-installer)' >"$ARCH_SRC/CMakeLists.txt"
  cmake -S "$ARCH_SRC" -B "$ARCH_SRC/build" -G Ninja -DCMAKE_PREFIX_PATH="$PREFIX" \
    >"$ZDK_WORK/configure.log" 2>&1 || zdk_fail "configure: $(cat "$ZDK_WORK/configure.log")"
  ninja -C "$ARCH_SRC/build" >"$ZDK_WORK/build.log" 2>&1 || zdk_fail "build: $(cat "$ZDK_WORK/build.log")"
  for pair in installers/both-x86_64:x86_64 installers/both-aarch64:aarch64 arm-installer:aarch64; do
    installer="$ARCH_SRC/build/${pair%:*}"
    "$PREFIX/bin/zendrak" check "$installer" | grep -q "for ${pair#*:}\$" ||
      zdk_fail "${pair%:*} is not for ${pair#*:}"
    grep -qF "lib/zendrak/${pair#*:}/zendrak-stub" "$installer.d" || zdk_fail "${pair%:*}.d: $(cat "$installer.d")"
  done
else
  echo "the aarch64 stub is not installed: ARCH not tried"
fi

ZDK_CASE="Unix Makefiles"
command -v make >/dev/null || zdk_skip "make is not installed"
rebuild() {
  make -C "$BUILD" >"$ZDK_WORK/build.log" 2>&1 || zdk_fail "build: $(cat "$ZDK_WORK/build.log")"
}
check_builds "Unix Makefiles" make -C "$ZDK_WORK/build Unix Makefiles"

zdk_done
