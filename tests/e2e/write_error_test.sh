#!/bin/bash
# A write that fails says why: "ERROR! Can't write file PATH" as it always
# was, and the system's reason on the screen on the row below it, or on
# standard error after a colon (--unattended, --extract; zendrak extract in
# its own words). The file systems are real: a small tmpfs that fills up and
# a read-only one, each in a private mount namespace.
#
# usage: write_error_test.sh BIN_DIR SOURCE_DIR   (exit 77: skipped)

source "$(dirname "$0")/lib.sh"
zdk_init "$@"
zdk_require_tmux

D="$ZDK_WORK/disk"
zdk_require_mount_namespace "$D"

W=$ZDK_WORK
perl -e 'srand(3); print map { chr(int(rand(256))) } 1 .. 300000' > "$W/big.bin"
cat > "$W/setup.zds" <<'EOF'
text 0 0 0x07 "writing"
file "big.bin" "BIG.DAT"
text 0 1 0x07 "written"
EOF
# Plain: with a manifest the room is checked before the first write, and
# the install stops there (install_space_test.sh); without one the write
# itself fails, which is what these cases are about.
"$BIN_DIR/zendrak" build --plain "$W/setup.zds" -o "$W/setup.installer" >/dev/null ||
  zdk_fail "zendrak build --plain failed"

# in_disk OPTIONS COMMAND...: COMMAND in $D, a fresh tmpfs of 64 KiB mounted
# with OPTIONS, seen only by COMMAND.
in_disk() {
  local options=$1
  shift
  "$UNSHARE" --mount --propagation private sh -c \
    'mount -t tmpfs -o "$1,size=64k" zdk-disk "$2" && cd "$2" && shift 2 && exec "$@"' \
    sh "$options" "$D" "$@"
}

full="No space left on device"
readonly="Read-only file system"

zdk_tmux_start 80 30
for case in "rw:$full" "ro:$readonly"; do
  options=${case%%:*} reason=${case#*:}
  what=$([ "$options" = rw ] && echo "a full file system" || echo "a read-only file system")

  zdk_case "$what on the screen: the message, then \"$reason\" on the row below"
  zdk_launch "$UNSHARE" --mount --propagation private sh -c \
    'mount -t tmpfs -o "$1,size=64k" zdk-disk "$2" && cd "$2" && exec "$3"' sh "$options" "$D" "$W/setup.installer"
  zdk_expect_exit 1
  zdk_wait_screen '^\$'
  [ "$(zdk_capture | head -n 3)" = "ERROR! Can't write file BIG.DAT
$reason
\$" ] || zdk_fail "the stop's screen"

  zdk_case "$what, --unattended: the reason after a colon on standard error"
  in_disk "$options" setsid -w "$W/setup.installer" --unattended < /dev/null > "$W/out" 2> "$W/err"
  code=$?
  [ "$code" = 1 ] || zdk_fail "exit status $code"
  [ "$(cat "$W/err")" = "ERROR! Can't write file BIG.DAT: $reason" ] || zdk_fail "standard error: $(cat "$W/err")"

  zdk_case "$what, --extract: the reason after a colon on standard error"
  in_disk "$options" setsid -w "$W/setup.installer" --extract . < /dev/null > "$W/out" 2> "$W/err"
  code=$?
  [ "$code" = 1 ] || zdk_fail "exit status $code"
  [ "$(cat "$W/err")" = "ERROR! Can't write file BIG.DAT: $reason" ] || zdk_fail "standard error: $(cat "$W/err")"

  zdk_case "$what, zendrak extract: the reason in its own line"
  in_disk "$options" "$BIN_DIR/zendrak" extract "$W/setup.installer" > "$W/out" 2> "$W/err"
  code=$?
  [ "$code" = 1 ] || zdk_fail "exit status $code"
  [ "$(cat "$W/err")" = "$W/setup.installer: cannot write \"BIG.DAT\": $reason" ] ||
    zdk_fail "standard error: $(cat "$W/err")"
done

zdk_done
