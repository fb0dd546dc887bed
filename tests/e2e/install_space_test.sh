#!/bin/bash
# The room an install needs, checked before its first write, on real small
# file systems (a tmpfs of 1 MiB in a private mount namespace): a full and
# an almost full one refuse with "ERROR! Not enough space in DIR: N MB
# needed, M MB free" and nothing written, --plan says the same with exit 1;
# one with room enough installs; a disk that fills during the install
# (another writer) still stops it cleanly, and what it made can be undone.
#
# usage: install_space_test.sh BIN_DIR SOURCE_DIR   (exit 77: skipped)

source "$(dirname "$0")/lib.sh"
zdk_init "$@"

W=$ZDK_WORK
D=$W/disk
zdk_require_mount_namespace "$D"

mkdir -p "$W/src/doc"
perl -e 'srand(5); print map { chr(int(rand(256))) } 1 .. 900000' > "$W/src/doc/big.bin"
perl -e 'srand(6); print map { chr(int(rand(256))) } 1 .. 200000' > "$W/src/small.bin"
# Fills the disk the installer writes to, as another writer would.
printf '#!/bin/sh\nhead -c 2000000 /dev/zero > filler 2>/dev/null\nexit 0\n' > "$W/src/fill.sh"
chmod 0755 "$W/src/fill.sh"
cat > "$W/t.zds" <<'EOF'
text 0 0 7 "T"
tree "src"
EOF
zdk_build "$W/t.zds" "$W/t.installer"
cat > "$W/f.zds" <<'EOF'
text 0 0 7 "F"
file "src/fill.sh" "fill.sh"
run "fill.sh"
tree "src/doc" "doc/"
EOF
zdk_build "$W/f.zds" "$W/f.installer"

# in_disk BLOCKS COMMAND...: COMMAND in a fresh 1 MiB tmpfs at $D of which a
# file takes BLOCKS KiB already, seen only by COMMAND; its output in $W/out
# and $W/err, the entries left on the disk in $W/left.
in_disk() {
  local fill=$1
  shift
  "$UNSHARE" --mount --propagation private sh -c '
    mount -t tmpfs -o size=1m zdk-disk "$1" && cd "$1" || exit 99
    [ "$2" = 0 ] || head -c "$(($2 * 1024))" /dev/zero > taken
    shift 2
    "$@" > "$0/out" 2> "$0/err"
    code=$?
    find . -mindepth 1 ! -name taken | sort > "$0/left"
    exit $code' "$W" "$D" "$fill" "$@"
}

# The whole tree on an empty disk; on one with 200 KiB taken, the installer
# that fits an empty one (the next cases).
for case in t:0 f:200; do
  inst=$W/${case%%:*}.installer fill=${case#*:}
  what=$([ "$fill" = 0 ] && echo "an empty disk too small" || echo "an almost full disk")
  zdk_case "$what: refused before the first write, exit 1"
  in_disk "$fill" "$inst" --unattended --target inst
  code=$?
  [ "$code" = 1 ] || zdk_fail "exit $code: $(cat "$W/err")"
  grep -Eqx 'ERROR! Not enough space in inst: [0-9]+\.[0-9]+ MB needed, [0-9]+\.[0-9]+ MB free' "$W/err" ||
    zdk_fail "standard error: $(cat "$W/err")"
  [ ! -s "$W/left" ] || zdk_fail "written: $(cat "$W/left")"
  [ ! -s "$W/out" ] || zdk_fail "lines of a run that wrote nothing: $(cat "$W/out")"

  zdk_case "$what: --plan says so, exit 1, and writes nothing"
  in_disk "$fill" "$inst" --plan --target inst
  code=$?
  [ "$code" = 1 ] || zdk_fail "exit $code"
  grep -q "^stops: ERROR! Not enough space in inst: " "$W/out" || zdk_fail "the plan: $(cat "$W/out")"
  [ ! -s "$W/left" ] || zdk_fail "written: $(cat "$W/left")"
done

zdk_case "--extract into a disk too small: refused before the first write"
in_disk 0 "$W/t.installer" --extract out
code=$?
[ "$code" = 1 ] || zdk_fail "exit $code"
grep -q "^ERROR! Not enough space in out: " "$W/err" || zdk_fail "standard error: $(cat "$W/err")"
[ ! -s "$W/left" ] || zdk_fail "written: $(cat "$W/left")"

zdk_case "room enough: installed, its log complete"
in_disk 0 "$W/f.installer" --unattended --noexec --quiet --target inst
code=$?
[ "$code" = 0 ] || zdk_fail "exit $code: $(cat "$W/err")"
grep -qx './inst/.zendrak/f.installer.log' "$W/left" || zdk_fail "left: $(cat "$W/left")"

zdk_case "a disk that fills during the install: a clean stop with the reason, and an uninstall"
"$UNSHARE" --mount --propagation private sh -c '
  mount -t tmpfs -o size=1m zdk-disk "$1" && cd "$1" || exit 99
  "$0/f.installer" --unattended --quiet --target inst > "$0/out" 2> "$0/err"
  echo $? > "$0/code"
  rm -f inst/filler
  "$0/f.installer" --uninstall --target inst > "$0/out2" 2>&1
  echo $? >> "$0/code"
  find . -mindepth 1 | sort > "$0/left"' "$W" "$D"
[ "$(head -n 1 "$W/code")" = 1 ] || zdk_fail "the install's exit $(head -n 1 "$W/code")"
grep -Eq "^ERROR! Can't write file inst/doc/big.bin: No space left on device$" "$W/err" ||
  zdk_fail "standard error: $(cat "$W/err")"
[ "$(tail -n 1 "$W/code")" = 0 ] || zdk_fail "the uninstall's exit: $(cat "$W/out2")"
[ "$(cat "$W/left")" = "./inst" ] || zdk_fail "left after the uninstall: $(cat "$W/left")"

zdk_done
