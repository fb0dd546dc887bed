#!/bin/bash
# The aarch64 installer in a real terminal (tmux), under qemu-aarch64
# (started by name: no binfmt handler), as the x86-64 installer of the same
# script: the title screen, glyphs, colours and cursor as the headless
# runner draws them, a key taken, the same files, bits, stamps and links
# installed, the same last screen, exit 0 and the terminal given back.
#
# usage: aarch64_test.sh BIN_DIR SOURCE_DIR   (exit 77: skipped without
# tmux, qemu-aarch64 or the build's aarch64 stub)

source "$(dirname "$0")/lib.sh"
zdk_init "$@"
zdk_require_tmux
QEMU=$(command -v qemu-aarch64) ||
  zdk_skip "qemu-aarch64 is not installed (./scripts/install-deps.sh cross installs qemu-user)"
[ -e "$BIN_DIR/aarch64/zendrak-stub" ] ||
  zdk_skip "no aarch64 stub in this build (./scripts/install-deps.sh cross installs the cross compiler)"

W=$ZDK_WORK
mkdir -p "$W/src/doc" "$W/src/empty"
printf '╔══╗ Zendrak on arm64 ░▒▓█\n║  title  ║\n' > "$W/title.txt"
printf 'first\n' > "$W/src/a.txt"
perl -e 'print "line $_ of the manual\n" for 1 .. 5000' > "$W/src/doc/manual.txt"
printf '#!/bin/sh\necho set up\n' > "$W/src/setup.sh"
ln -s a.txt "$W/src/link"
chmod 0755 "$W/src/setup.sh"
chmod 0750 "$W/src/empty"
touch -h -d '2001-02-03 04:05:06' "$W/src/link" "$W/src/empty" "$W/src/doc"
cat >"$W/t.zds" <<'Z'
screen "title.txt"
text 0 24 0x1E "Press a key to install"
wait
tree "src"
text 0 24 0x0A "Done" pad
wait
Z
for machine in x86_64 aarch64; do
  "$BIN_DIR/zendrak" build "$W/t.zds" -o "$W/$machine.installer" --arch "$machine" >"$W/build.log" 2>&1 ||
    zdk_fail "zendrak build --arch $machine: $(cat "$W/build.log")"
done

describe() {
  (cd "$1" && find . -mindepth 1 ! -name stdout ! -name exit ! -name wrapper ! -name 'stty.*' ! -path './.zendrak*' -printf '%P|%y|%m|%T@|%l\n' |
    awk -F '|' -v OFS='|' '{ $4 = int($4 / 2) * 2; print }' | sort)
}

# The screens as the headless runner draws them: the title at the key
# wait, the end at the last one.
mkdir -p "$W/sim"
zdk_sim_screen "$W/x86_64.installer" "$W/title" --cwd "$W/sim"
zdk_sim_screen "$W/x86_64.installer" "$W/end" --cwd "$W/sim" --keys Enter
rm -rf "$W/sim"

zdk_tmux_start 80 30
# run MACHINE PROGRAM...: title, a key, the files, the end, in the pane.
run() {
  zdk_case "the $1 installer: title, a key, the files, the end"
  shift
  zdk_launch "$@"
  zdk_wait_rows "$W/title.rows"
  zdk_wait_attrs "$W/title.attrs"
  zdk_wait_cursor $(cat "$W/title.cursor")
  zdk_keys Enter
  zdk_wait_rows "$W/end.rows"
  zdk_wait_attrs "$W/end.attrs"
  zdk_wait_cursor $(cat "$W/end.cursor")
  zdk_keys Enter
  zdk_expect_exit 0
  zdk_expect_stty_restored
  diff -r --no-dereference -x stdout -x exit -x wrapper -x 'stty.*' -x .zendrak "$W/src" "$ZDK_RUN" >&2 ||
    zdk_fail "the installed tree differs from the source"
}
run x86-64 "$W/x86_64.installer"
X86_RUN=$ZDK_RUN
run "aarch64 (qemu-aarch64)" "$QEMU" "$W/aarch64.installer"
diff <(describe "$X86_RUN") <(describe "$ZDK_RUN") >&2 ||
  zdk_fail "kinds, bits, stamps or links differ from the x86-64 installer's"
cmp -s "$X86_RUN/stdout" "$ZDK_RUN/stdout" || zdk_fail "standard output differs: $(cat "$ZDK_RUN/stdout")"

zdk_done
