#!/bin/bash
# The real stub's exit status on a real terminal: 0 at the end of the chain,
# 1 for an error stop, 2 when the user stopped the run; screens as before.
# No terminal and a terminal too small (1 as well) are in terminal_test.sh.
# First the installer without any terminal, as a provisioning script runs it
# (setsid, standard input from a file): --unattended, --check, --list,
# --extract and the options themselves. A signal in the middle of a file is
# in file_faults_test.cc.
source "$(dirname "$0")/lib.sh"
zdk_init "$@"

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

# ------------------------------------------------------------ no terminal

# detached NAME ARGS...: runs the installer NAME in $W/run (made afresh,
# holding MAIN.EXE) without a controlling terminal, standard input from a
# file that holds a line; sets CODE, OUT and ERR.
printf 'typed ahead\n' > "$W/input"
detached() {
  local name=$1
  shift
  rm -rf "$W/run" && mkdir "$W/run" && printf 'host\n' > "$W/run/MAIN.EXE"
  (cd "$W/run" && setsid -w "$W/$name.installer" "$@" < "$W/input" > "$W/out" 2> "$W/err")
  CODE=$?
  OUT=$(cat "$W/out")
  ERR=$(cat "$W/err")
}
# expect CODE OUT ERR
expect() {
  [ "$CODE" = "$1" ] || zdk_fail "exit status $CODE, not $1 (out: $OUT; err: $ERR)"
  [ "$OUT" = "$2" ] || zdk_fail "standard output: $OUT"
  [ "$ERR" = "$3" ] || zdk_fail "standard error: $ERR"
}

printf '#!/bin/sh\n{ echo ran; cat; } > ran.log\n' > "$W/setup.sh"
# The manifest gives the installed file the source's bits.
chmod 755 "$W/setup.sh"
perl -e 'print "x" x 5000' > "$W/five.txt"
make_installer search <<'EOF'
screen "x.txt"
probe "MAIN.EXE"
mark
search 7 24 0x3F "MAIN.EXE"
confirm 7 23 0x04 "Enter accepts"
ask 7 24 0x5C
file "x.txt" "X.TXT"
file-if-missing "x.txt" "KEEP.TXT"
file "setup.sh" "SETUP"
wait
run "SETUP"
EOF
make_installer askonly <<'EOF'
text 0 0 0x07 "where?"
ask 0 1 0x1F
file "five.txt" "FIVE.TXT"
EOF
R=$W/run

zdk_case "unattended without a terminal: the search finds the current directory, the program reads no input"
detached search --unattended
expect 0 "target $R/ (the current directory holds MAIN.EXE)
installed $R/X.TXT
installed $R/KEEP.TXT
installed $R/SETUP
starting SETUP in $R/" ""
[ "$(cat "$R/ran.log")" = ran ] || zdk_fail "the program read: $(cat "$R/ran.log")"

zdk_case "unattended: --target over the search, made with its parents; --noexec"
detached search --unattended --target "$R/new/place" --noexec
expect 0 "installed $R/new/place/X.TXT
installed $R/new/place/KEEP.TXT
installed $R/new/place/SETUP
not started: SETUP in $R/new/place/ (--noexec)" ""
[ ! -e "$R/X.TXT" ] && [ ! -e "$R/new/place/ran.log" ] || zdk_fail "installed where the search found, or ran"

zdk_case "unattended: --target answers the path editor; --quiet says nothing"
detached askonly --unattended --target=there --quiet
expect 0 "" ""
cmp -s "$W/five.txt" "$R/there/FIVE.TXT" || zdk_fail "FIVE.TXT not installed"

zdk_case "unattended: the path editor without a target is an error"
detached askonly --unattended
expect 1 "" "no target directory: give --target DIR"

zdk_case "unattended: a write that fails stops with exit 1 and keeps the old file"
rm -rf "$W/old" && mkdir "$W/old" && printf 'old\n' > "$W/old/FIVE.TXT"
# Files of at most 1 KiB: the 5000 bytes cannot be written (EFBIG).
(trap '' XFSZ; ulimit -f 1; cd "$W" && setsid -w "$W/askonly.installer" --unattended --target "$W/old" \
  < /dev/null > "$W/out" 2> "$W/err")
CODE=$? OUT=$(cat "$W/out") ERR=$(cat "$W/err")
expect 1 "" "ERROR! Can't write file $W/old/FIVE.TXT: File too large"
[ "$(cat "$W/old/FIVE.TXT")" = old ] || zdk_fail "the old file changed"
[ "$(ls -A "$W/old")" = FIVE.TXT ] || zdk_fail "left in the directory: $(ls -A "$W/old")"

zdk_case "unattended: a corrupt installer and a program that cannot run: exit 1, the message on standard error"
detached corrupt --unattended
expect 1 "" "File $W/corrupt.installer is corrupt!"
detached cantexec --unattended
expect 1 "starting absent in ." "ERROR! Can't execute absent"

zdk_case "--check, --list and --extract without a terminal"
detached search --check
expect 0 "$W/search.installer: sound, 11 records, for x86_64" ""
trailer=$(($(stat -c %s "$W/corrupt.installer") - 10))
read -r start count check < <(perl -e 'open(my $f, "<", $ARGV[0]) or die; binmode $f; seek($f, -10, 2);
  read($f, my $t, 10); printf("%d %d %d\n", unpack("l<s<l<", $t))' "$W/corrupt.installer")
printf -v found '0x%08X' $((check & 0xFFFFFFFF))
printf -v sum '0x%08X' $(((start + count) & 0xFFFFFFFF))
detached corrupt --check
expect 1 "" "$W/corrupt.installer: trailer at offset $trailer: check value $found is not payloadStart + recordCount ($sum)"
detached search --list
[ "$CODE" = 0 ] && [ "$OUT" = "$("$BIN_DIR/zendrak" list "$W/search.installer")" ] || zdk_fail "--list: $CODE $OUT"
detached search --extract "$W/run/out/dir"
expect 0 '  "X.TXT" (2 bytes)
  "KEEP.TXT" (2 bytes)
  "SETUP" (39 bytes)' ""
[ "$(ls "$R/out/dir" | tr '\n' ' ')" = "KEEP.TXT SETUP X.TXT " ] && [ ! -e "$R/out/dir/ran.log" ] ||
  zdk_fail "extracted: $(ls -A "$R/out/dir")"

zdk_case "the options themselves: --help, --version, an unknown one"
detached search --help
[ "$CODE" = 0 ] && [ "${OUT%%$'\n'*}" = "Usage: $W/search.installer [OPTION]... [-- ARG...]" ] || zdk_fail "--help: $CODE $OUT"
detached search --version
expect 0 "Zendrak $("$BIN_DIR/zendrak" --version | cut -d' ' -f2) installer for x86_64
payload: 11 records" ""
detached search -x --frob
expect 1 "" "$W/search.installer: unknown option --frob ($W/search.installer --help lists the options)"

# ------------------------------------------------------------ on a terminal

zdk_require_tmux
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
zdk_wait_cursor 0 1 "the path editor"
zdk_type "dir"
zdk_keys Escape
zdk_expect_exit 2
zdk_wait_screen '^Installation aborted!$'

zdk_case "Esc at a confirmation: exit 2"
zdk_launch "$W/confirm.installer"
zdk_wait_screen '^where\?$'
zdk_wait_cursor 0 1 "the path editor"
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
[ "$(zdk_capture | sed -n 2p)" = "Not a directory" ] || zdk_fail "no reason under the message"

zdk_case "a program that cannot be executed: exit 1"
zdk_launch "$W/cantexec.installer"
zdk_expect_exit 1
zdk_expect_stty_restored
zdk_wait_screen "^ERROR! Can't execute absent\$"

zdk_done
