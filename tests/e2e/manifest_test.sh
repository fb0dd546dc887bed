#!/bin/bash
# A tree installer with its manifest, run by the real stub in a real
# terminal (tmux): the tree arrives as it is in the source (files,
# directories, empty ones too, links, bits, stamps); a copy with one byte of
# a file's stream flipped stops as corrupt before anything of the chain is
# shown or written, and the older file of that name stays.
#
# usage: manifest_test.sh BIN_DIR SOURCE_DIR   (exit 77: skipped)

source "$(dirname "$0")/lib.sh"
zdk_init "$@"
zdk_require_tmux
zdk_tmux_start 80 30

SRC="$ZDK_WORK/src"
mkdir -p "$SRC/doc/deep" "$SRC/empty" "$SRC/private"
printf 'first\n' > "$SRC/a.txt"
printf 'in a directory with a blank\n' > "$SRC/doc/read me"
printf 'echo no interpreter line\n' > "$SRC/run-me"
printf 'secret\n' > "$SRC/private/key"
perl -e 'print "line $_ of the big file\n" for 1 .. 20000' > "$SRC/doc/deep/zz-big.txt"
ln -s a.txt "$SRC/rel-link"
ln -s /etc/hostname "$SRC/abs-link"
chmod 0755 "$SRC/run-me" "$SRC/doc"
chmod 0600 "$SRC/private/key"
chmod 0700 "$SRC/private"
chmod 0750 "$SRC/empty"
touch -h -d '2001-02-03 04:05:06' "$SRC/rel-link" "$SRC/empty" "$SRC/doc/deep" "$SRC/private"
cat >"$ZDK_WORK/t.zds" <<'EOF'
text 0 0 0x1E "Tree test"
text 0 1 7 ""
tree "src"
text 0 2 0x0A "Done"
EOF
zdk_build "$ZDK_WORK/t.zds" "$ZDK_WORK/t.installer"

# Kind, bits and stamp (to the two seconds a DOS stamp holds) of every
# entry, and where each link leads.
describe() {
  (cd "$1" && find . -mindepth 1 ! -name stdout ! -name exit ! -name wrapper ! -name 'stty.*' ! -path './.zendrak*' -printf '%P|%y|%m|%T@|%l\n' |
    awk -F '|' -v OFS='|' '{ $4 = int($4 / 2) * 2; print }' | sort)
}

zdk_case "a sound installer puts the whole tree in place"
zdk_launch "$ZDK_WORK/t.installer"
zdk_wait_screen "Done"
zdk_expect_exit 0
diff -r --no-dereference -x stdout -x exit -x wrapper -x 'stty.*' -x .zendrak "$SRC" "$ZDK_RUN" >&2 ||
  zdk_fail "the installed tree differs from the source"
diff <(describe "$SRC") <(describe "$ZDK_RUN") >&2 || zdk_fail "kinds, bits, stamps or links differ"

zdk_case "a flipped byte in the last file's stream stops before anything is shown or written"
offset=$("$BIN_DIR/zendrak" list "$ZDK_WORK/t.installer" | awk '/zz-big/ { print $2 }')
[ -n "$offset" ] || zdk_fail "no record for the big file in the listing"
cp "$ZDK_WORK/t.installer" "$ZDK_WORK/bad.installer"
printf '\x55' | dd of="$ZDK_WORK/bad.installer" bs=1 seek=$((offset + 500)) conv=notrunc status=none
run="$ZDK_WORK/run.$((ZDK_RUNS + 1))"
mkdir -p "$run/doc/deep"
printf 'older\n' > "$run/doc/deep/zz-big.txt"
# Everything the pane is sent, from before the launch on.
zdk_tmux pipe-pane -o "cat > '$ZDK_WORK/pane.log'"
zdk_launch "$ZDK_WORK/bad.installer"
zdk_wait_screen "is corrupt!"
zdk_expect_exit 1
zdk_tmux pipe-pane
[ "$(cat "$ZDK_RUN/doc/deep/zz-big.txt")" = older ] || zdk_fail "the older file was replaced"
[ "$(ls -A "$ZDK_RUN/doc/deep")" = zz-big.txt ] || zdk_fail "something else was left: $(ls -A "$ZDK_RUN/doc/deep")"
left=$(cd "$ZDK_RUN" && find . -mindepth 1 ! -name stdout ! -name exit ! -name wrapper ! -name 'stty.*' | LC_ALL=C sort | tr '\n' ' ')
[ "$left" = "./doc ./doc/deep ./doc/deep/zz-big.txt " ] || zdk_fail "the run wrote: $left"
! grep -q "Tree test" "$ZDK_WORK/pane.log" || zdk_fail "the chain's first text reached the terminal"

zdk_done
