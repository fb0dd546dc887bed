#!/bin/bash
# A tree installer with its manifest, run by the real stub in a real
# terminal (tmux): the files arrive as they are in the source; a copy with
# one byte of a file's stream flipped stops as corrupt before that file
# lands, and the older file of that name stays.
#
# usage: manifest_test.sh BIN_DIR SOURCE_DIR   (exit 77: skipped)

source "$(dirname "$0")/lib.sh"
zdk_init "$@"
zdk_require_tmux
zdk_tmux_start 80 30

SRC="$ZDK_WORK/src"
mkdir -p "$SRC/doc/deep"
printf 'first\n' > "$SRC/a.txt"
printf 'in a directory with a blank\n' > "$SRC/doc/read me"
perl -e 'print "line $_ of the big file\n" for 1 .. 20000' > "$SRC/doc/deep/zz-big.txt"
cat >"$ZDK_WORK/t.zds" <<'EOF'
text 0 0 0x1E "Tree test"
text 0 1 7 ""
tree "src"
text 0 2 0x0A "Done"
EOF
zdk_build "$ZDK_WORK/t.zds" "$ZDK_WORK/t.installer"

# The installer makes no directories yet: they are laid out first in the
# directory that zdk_launch will run it in.
prepare_next_run() {
  local run="$ZDK_WORK/run.$((ZDK_RUNS + 1))"
  mkdir -p "$run"
  (cd "$SRC" && find . -mindepth 1 -type d) | (cd "$run" && xargs -r mkdir -p)
  echo "$run"
}

zdk_case "a sound installer puts every file in place"
prepare_next_run > /dev/null
zdk_launch "$ZDK_WORK/t.installer"
zdk_wait_screen "Done"
zdk_expect_exit 0
for f in stdout exit wrapper stty.before stty.after; do rm -f "$ZDK_RUN/$f"; done
diff -r "$SRC" "$ZDK_RUN" >&2 || zdk_fail "the installed tree differs from the source"
# Each file's modification time, to the two seconds a DOS stamp holds.
(cd "$SRC" && find . -type f | sort) | while read -r f; do
  want=$(( $(stat -c %Y "$SRC/$f") / 2 * 2 ))
  [ "$(stat -c %Y "$ZDK_RUN/$f")" = "$want" ] || zdk_fail "$f: stamp $(stat -c %Y "$ZDK_RUN/$f"), expected $want"
done

zdk_case "a flipped byte in the last file's stream stops before that file lands"
offset=$("$BIN_DIR/zendrak" list "$ZDK_WORK/t.installer" | awk '/zz-big/ { print $2 }')
[ -n "$offset" ] || zdk_fail "no record for the big file in the listing"
cp "$ZDK_WORK/t.installer" "$ZDK_WORK/bad.installer"
printf '\x55' | dd of="$ZDK_WORK/bad.installer" bs=1 seek=$((offset + 500)) conv=notrunc status=none
run=$(prepare_next_run)
printf 'older\n' > "$run/doc/deep/zz-big.txt"
zdk_launch "$ZDK_WORK/bad.installer"
zdk_wait_screen "is corrupt!"
zdk_wait_exit
[ "$(cat "$ZDK_RUN/doc/deep/zz-big.txt")" = older ] || zdk_fail "the older file was replaced"
[ "$(ls -A "$ZDK_RUN/doc/deep")" = zz-big.txt ] || zdk_fail "something else was left: $(ls -A "$ZDK_RUN/doc/deep")"
cmp -s "$SRC/a.txt" "$ZDK_RUN/a.txt" || zdk_fail "the records before the damaged one did not run"

zdk_done
