#!/bin/bash
# The real stub's exit status on a real terminal: 0 at the end of the chain,
# 1 for an error stop, 2 when the user stopped the run; screens as before.
# No terminal and a terminal too small (1 as well) are in terminal_test.sh.
source "$(dirname "$0")/lib.sh"
zdk_init "$@"
zdk_require_tmux

W=$ZDK_WORK
printf 'x\n' > "$W/x.txt"
perl -e 'srand(5); print map { chr(int(rand(256))) } 1 .. 3000000' > "$W/big.bin"

# make_installer NAME: builds $W/NAME.installer from the script on stdin.
make_installer() {
  cat > "$W/$1.zds"
  zdk_build "$W/$1.zds" "$W/$1.installer"
}

make_installer end <<'EOF'
text 0 0 0x07 "all done"
EOF
make_installer wait <<'EOF'
text 0 0 0x07 "press a key"
wait
text 0 1 0x07 "went on"
wait
EOF
make_installer editor <<'EOF'
text 0 0 0x07 "where?"
ask 0 1 0x1F
EOF
make_installer confirm <<'EOF'
text 0 0 0x07 "where?"
ask 0 1 0x1F
confirm 0 2 0x04 "Enter accepts"
EOF
make_installer cantwrite <<'EOF'
text 0 0 0x07 "writing"
file "x.txt" "notadir"
file "x.txt" "notadir/X"
EOF
make_installer cantexec <<'EOF'
run "absent"
EOF
# Two keys at one wait: the first goes on, the second waits in the buffer
# and stops the decoding of the big file at its first block.
make_installer decode <<'EOF'
text 0 0 0x07 "press a key"
wait
file "big.bin" "BIG"
EOF
cp "$W/wait.installer" "$W/corrupt.installer"
perl -e 'open(my $f, "+<", $ARGV[0]) or die; seek($f, -1, 2); read($f, my $b, 1);
         seek($f, -1, 2); print $f chr(ord($b) ^ 1); close($f)' "$W/corrupt.installer"

# A search whose next record is its own header, with record count 0: it
# would walk the machine's disks 65,536 times.
make_installer loop <<'EOF'
search 0 24 0x3F ""
EOF
perl -e 'open(my $f, "+<", $ARGV[0]) or die; binmode $f; seek($f, -10, 2); read($f, my $t, 10);
         my ($start) = unpack("l<", $t); seek($f, $start + 3, 0); print $f pack("l<", -8);
         seek($f, -10, 2); print $f pack("l<s<l<", $start, 0, $start)' "$W/loop.installer"

zdk_tmux_start 80 30

zdk_case "the end of the chain: exit 0"
zdk_launch "$W/end.installer"
zdk_expect_exit 0
zdk_wait_screen '^all done$'

zdk_case "a key, then Esc at the second wait: exit 2"
zdk_launch "$W/wait.installer"
zdk_wait_screen '^press a key$'
zdk_keys Enter
zdk_wait_screen '^went on$'
zdk_keys Escape
zdk_expect_exit 2
zdk_expect_stty_restored
zdk_wait_screen '^Installation aborted!$'

zdk_case "Esc in the path editor: exit 2"
zdk_launch "$W/editor.installer"
zdk_wait_screen '^where\?$'
zdk_type "dir"
zdk_keys Escape
zdk_expect_exit 2
zdk_wait_screen '^Installation aborted!$'

zdk_case "Esc at a confirmation: exit 2"
zdk_launch "$W/confirm.installer"
zdk_wait_screen '^where\?$'
zdk_type "somewhere"
zdk_keys Enter
zdk_wait_screen '^Enter accepts$'
zdk_keys Escape
zdk_expect_exit 2
zdk_wait_screen '^Installation aborted!$'

zdk_case "a key while a file is read: exit 2, nothing left"
zdk_launch "$W/decode.installer"
zdk_wait_screen '^press a key$'
zdk_type "ab"
zdk_expect_exit 2
zdk_wait_screen '^Installation aborted!$'
[ -z "$(ls -A "$ZDK_RUN" | grep -v -e '^stdout$' -e '^exit$' -e '^stty' -e '^wrapper$')" ] ||
  zdk_fail "left in the run directory: $(ls -A "$ZDK_RUN")"

zdk_case "a corrupt installer: exit 1"
zdk_launch "$W/corrupt.installer"
zdk_expect_exit 1
zdk_wait_screen "^File $W/corrupt.installer is corrupt!\$"

zdk_case "a record pointing at its own header: corrupt at once, exit 1"
zdk_launch "$W/loop.installer"
zdk_expect_exit 1
zdk_wait_screen "^File $W/loop.installer is corrupt!\$"
"$BIN_DIR/zendrak" check "$W/loop.installer" > /dev/null 2>&1 && zdk_fail "zendrak check calls it sound"

zdk_case "a file that cannot be written: exit 1"
zdk_launch "$W/cantwrite.installer"
zdk_expect_exit 1
zdk_wait_screen "^ERROR! Can't write file notadir/X\$"

zdk_case "a program that cannot be executed: exit 1"
zdk_launch "$W/cantexec.installer"
zdk_expect_exit 1
zdk_expect_stty_restored
zdk_wait_screen "^ERROR! Can't execute absent\$"

zdk_done
