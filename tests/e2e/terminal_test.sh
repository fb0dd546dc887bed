#!/bin/bash
# The installer in a real terminal: glyphs and colours as drawn, keys as
# typed, what stays on screen, and the terminal given back on every way out.
# Sizes and resizing: terminal_size_test.sh.
source "$(dirname "$0")/lib.sh"
zdk_init "$@"
zdk_require_tmux

# A screen image with every code point and a spread of colours (blink
# included), then a line that shows a key was taken, then an Esc wait.
W=$ZDK_WORK
perl -e 'for $i (0 .. 1999) { print chr($i % 256), chr(($i * 37 + 1) & 0xFF) }' > "$W/every.bin"
cat > "$W/t.zds" <<'EOF'
screen "every.bin"
wait
text 0 24 0x1E "second screen"
wait
EOF
zdk_build "$W/t.zds" "$W/t.installer"
zdk_sim_screen "$W/t.installer" "$W/first"
zdk_sim_screen "$W/t.installer" "$W/second" --keys Enter

zdk_tmux_start 80 30

zdk_case "every glyph and colour as the headless runner shows them, the cursor where it shows it"
zdk_launch "$W/t.installer"
zdk_wait_rows "$W/first.rows"
zdk_wait_attrs "$W/first.attrs"
[ "$(zdk_pane_flag wrap_flag)" = 0 ] || zdk_fail "autowrap still on while the installer draws"
[ "$(zdk_cursor)" = "$(cat "$W/first.cursor")" ] || zdk_fail "cursor at $(zdk_cursor), not $(cat "$W/first.cursor")"
[ "$(zdk_pane_flag cursor_flag)" = 1 ] || zdk_fail "the cursor is hidden after the frame"
zdk_keys F1
zdk_wait_rows "$W/second.rows"
zdk_wait_attrs "$W/second.attrs"

zdk_case "Esc at the key wait: the abort message in light red, exit 2, terminal restored"
zdk_keys Escape
zdk_expect_exit 2
zdk_expect_stty_restored
zdk_wait_screen '^\$'
attrs=$(zdk_capture_attrs | head -n 1)
[ "${attrs:0:42}" = "$(printf '0c%.0s' $(seq 21))" ] || zdk_fail "abort message colours: $attrs"
[ "${attrs:42:2}" = 07 ] || zdk_fail "cleared cells should be light grey on black: $attrs"
[ "$(zdk_capture | head -n 3)" = "$(printf 'Installation aborted!\n\n$')" ] ||
  zdk_fail "the shell does not go on under the message"
[ "$(zdk_capture | sed -n 4,25p | tr -d ' \n')" = "" ] || zdk_fail "the rest of the screen is not cleared"
[ "$(zdk_pane_flag wrap_flag)" = 1 ] || zdk_fail "autowrap not back on"
[ "$(zdk_pane_flag cursor_flag)" = 1 ] || zdk_fail "cursor not visible"
grep -q 'Installation aborted' "$ZDK_RUN/stdout" && zdk_fail "screen output went to standard output"

# Ctrl-C cancels wherever the installer asks: a key wait, a confirmation
# (of a directory typed before it), the path editor.
printf 'text 0 0 7 "ask"\nask 0 1 0x1F\nconfirm 0 2 7 "Enter accepts"\n' > "$W/confirm.zds"
printf 'text 0 0 7 "ask"\nask 0 1 0x1F\n' > "$W/editor.zds"
zdk_build "$W/confirm.zds" "$W/confirm.installer"
zdk_build "$W/editor.zds" "$W/editor.installer"
for case in "t:a key wait" "confirm:a confirmation" "editor:the path editor"; do
  name=${case%%:*}
  zdk_case "Ctrl-C at ${case#*:} cancels like Esc"
  zdk_launch "$W/$name.installer"
  if [ "$name" = t ]; then
    zdk_wait_rows "$W/first.rows"
  else
    zdk_wait_screen '^ask$'
    zdk_wait_cursor 0 1 "the path editor"
    zdk_type "dir"
  fi
  if [ "$name" = confirm ]; then
    zdk_keys Enter
    zdk_wait_screen '^Enter accepts$'
  fi
  zdk_keys C-c
  zdk_expect_exit 2
  zdk_expect_stty_restored
  zdk_wait_screen '^Installation aborted!$'
done

# A second Enter typed with the path arrives before the confirmation's
# prompt is on the screen: it must not accept the directory, the prompt
# waits for a key typed at it.
zdk_case "an Enter typed ahead of a confirmation is dropped; the prompt waits"
zdk_launch "$W/confirm.installer"
zdk_wait_screen '^ask$'
zdk_wait_cursor 0 1 "the path editor"
zdk_type "dir"$'\r\r'
zdk_wait_screen '^Enter accepts$'
zdk_wait_cursor 13 2 "the confirmation"
zdk_keys Escape
zdk_expect_exit 2
zdk_wait_screen '^Installation aborted!$'

zdk_case "a pasted \"←\" at a key wait is no key (it would be Esc); the next key goes on"
zdk_launch "$W/t.installer"
zdk_wait_rows "$W/first.rows"
zdk_tmux set-buffer -- "←"
zdk_tmux paste-buffer
zdk_type "x"
zdk_wait_rows "$W/second.rows"
zdk_keys Escape
zdk_expect_exit 2

# A signal from outside: the terminal is given back, the screen stays, and
# the installer ends as that signal (SIGINT: with 255), for every signal
# whose default action ends a process. (That no temporary file is left is
# in file_faults_test.cc, at the moment one exists.)
for sig in INT TERM HUP QUIT USR1 USR2 ALRM XCPU VTALRM PROF PWR STKFLT IO SYS TRAP \
  RTMIN RTMIN+3 RTMAX; do
  code=$((128 + $(kill -l "$sig")))
  [ "$sig" = INT ] && code=255
  zdk_case "SIG$sig from outside: exit $code, terminal restored"
  zdk_launch "$W/t.installer"
  zdk_wait_rows "$W/first.rows"
  kill -s "$sig" "$ZDK_PID"
  zdk_expect_exit "$code"
  zdk_expect_stty_restored
  zdk_wait_rows "$W/first.rows"
  [ "$(zdk_pane_flag wrap_flag)" = 1 ] || zdk_fail "autowrap not back on"
done

zdk_case "SIGTSTP gives the terminal back, SIGCONT takes it and repaints"
zdk_launch "$W/t.installer"
zdk_wait_rows "$W/first.rows"
raw=$(zdk_tty_mode)
kill -s TSTP "$ZDK_PID"
zdk_wait_stopped "$ZDK_PID"
[ "$(zdk_tty_mode)" = "$(cat "$ZDK_RUN/stty.before")" ] || zdk_fail "terminal mode not restored while stopped"
[ "$(zdk_pane_flag wrap_flag)" = 1 ] || zdk_fail "autowrap not back on while stopped"
printf '\033[H\033[2Jscribbled over' > "$(zdk_pane_tty)"  # what a shell might do meanwhile
zdk_wait_screen '^scribbled over$'
kill -s CONT "$ZDK_PID"
zdk_wait_rows "$W/first.rows"
zdk_wait_attrs "$W/first.attrs"
[ "$(zdk_tty_mode)" = "$raw" ] || zdk_fail "raw mode not taken again"
zdk_keys Enter
zdk_wait_rows "$W/second.rows"
zdk_keys Escape
zdk_expect_exit 2
zdk_expect_stty_restored

zdk_case "suspended from outside, then fg in the shell: the installer takes keys again"
zdk_shell "clear; '$W/t.installer'; echo \"exit \$?\" > '$W/fg.exit'"
shell=$(zdk_pane_pid)
zdk_wait_rows "$W/first.rows"
pid=$(zdk_child_of "$shell" | head -n 1)
[ -n "$pid" ] || zdk_fail "no installer under the shell"
kill -s TSTP "$pid"
zdk_wait_screen 'Stopped'
zdk_shell "fg"
zdk_wait_rows "$W/first.rows"
zdk_keys Space
zdk_wait_rows "$W/second.rows"
zdk_keys Escape
zdk_wait_screen '^Installation aborted!$'
zdk_wait_until "the shell to see the end" -- test -s "$W/fg.exit"
# The shell ran the rest of the line when the job stopped (148); fg gives
# the installer's own status, 2 for the abort.
zdk_shell "echo \"fg \$?\" >> '$W/fg.exit'"
zdk_wait_until "fg's status" -- grep -q '^fg' "$W/fg.exit"
[ "$(cat "$W/fg.exit")" = "$(printf 'exit 148\nfg 2')" ] || zdk_fail "statuses: $(cat "$W/fg.exit")"

zdk_case "exactly 80 x 25: a stop's message stays in view above the shell's next lines"
zdk_resize 80 25
zdk_shell "clear; '$W/t.installer' > /dev/null; echo \"rc=\$?\"; echo next"
zdk_wait_rows "$W/first.rows"
zdk_keys Escape
zdk_expect_exit 2
zdk_wait_screen '^next$'
[ "$(zdk_capture | head -n 5)" = "$(printf 'Installation aborted!\n\nrc=2\nnext\n$')" ] ||
  zdk_fail "the message or the shell's lines are not where they belong"

zdk_case "exactly 80 x 25: at the normal end the shell takes the last row"
printf 'text 0 0 0x1E "hi"\nwait\n' > "$W/small.zds"
zdk_build "$W/small.zds" "$W/small.installer"
zdk_launch "$W/small.installer"
zdk_wait_screen '^hi$'
zdk_keys Enter
zdk_expect_exit 0
zdk_wait_screen '^\$'
[ "$(zdk_capture | head -n 1)" = "hi" ] || zdk_fail "the last screen scrolled away"
[ "$(zdk_pane_flag cursor_y)" = 24 ] || zdk_fail "the prompt is not on the last row"
zdk_resize 80 30

# A stop's message that runs on to the next row keeps every character, its
# 81st too, and the shell goes on below its last row; a write error's
# reason stands on the row below the message. At 80 x 25 and larger.
long=$(printf 'd%.0s' $(seq 90))
mkdir -p "$W/$long"
cp "$W/small.installer" "$W/$long/setup"
perl -e 'open(my $f, "+<", $ARGV[0]) or die; seek($f, -1, 2); read($f, my $b, 1);
         seek($f, -1, 2); print $f chr(ord($b) ^ 1); close($f)' "$W/$long/setup"
name=$(printf 'n%.0s' $(seq 60))/$(printf 'x%.0s' $(seq 40))
printf 'file "small.zds" "%s"\nfile "small.zds" "%s"\n' "${name%%/*}" "$name" > "$W/longwrite.zds"
zdk_build "$W/longwrite.zds" "$W/longwrite.installer"
for size in "80 25" "100 30"; do
  zdk_resize $size
  zdk_case "${size/ / x }: a stop's message of two rows shows every character, the shell goes on below"
  zdk_launch "$W/$long/setup"
  zdk_expect_exit 1
  zdk_wait_screen '^\$'
  [ "$(zdk_capture | head -n 2 | tr -d '\n')" = "File $W/$long/setup is corrupt!" ] ||
    zdk_fail "the message is not whole"
  [ "$(zdk_capture | sed -n 3p)" = '$' ] || zdk_fail "the shell does not go on under the message"
  zdk_case "${size/ / x }: a write error's reason on the row below a message of two rows"
  zdk_launch "$W/longwrite.installer"
  zdk_expect_exit 1
  zdk_wait_screen '^\$'
  [ "$(zdk_capture | head -n 3 | tr -d '\n')" = "ERROR! Can't write file ${name}Not a directory" ] ||
    zdk_fail "the message and its reason are not there"
  [ "$(zdk_capture | sed -n 3p)" = "Not a directory" ] || zdk_fail "the reason is not on a row of its own"
  [ "$(zdk_capture | sed -n 4p)" = '$' ] || zdk_fail "the shell does not go on under the reason"
done
zdk_resize 80 30

zdk_case "no terminal at all: one line that names --unattended, exit 1"
setsid -w "$W/t.installer" < /dev/null > "$W/notty.out" 2>&1
code=$?
[ "$code" = 1 ] || zdk_fail "exit code $code"
[ "$(cat "$W/notty.out")" = "$(head -n 1 "$W/first.sim")
This installer needs a terminal to run in (--unattended installs without one)" ] || zdk_fail "output: $(cat "$W/notty.out")"

zdk_case "keys as a terminal sends them reach the path editor as in the headless runner"
cat > "$W/ask.zds" <<'EOF'
text 2 2 0x07 "Directory:"
ask 2 3 0x1F
text 2 5 0x07 "done"
wait
EOF
zdk_build "$W/ask.zds" "$W/ask.installer"
zdk_sim_screen "$W/ask.installer" "$W/ask" \
  --keys '"caf" "é" Backspace "é" Left e F1 Up Home End Delete PgDn Tab F12 0x4C00 "♪◘" Space "/ü"'
zdk_launch "$W/ask.installer"
zdk_wait_screen '^  Directory:$'
zdk_wait_cursor 2 3 "the path editor"
zdk_type "caf"
zdk_type "é"
zdk_keys BSpace
zdk_type "é"
zdk_keys Left e F1 Up Home End DC NPage Tab F12
printf '\033[E' > "$W/keypad5"  # keypad 5 without Num Lock: tmux has no name for it
zdk_tmux load-buffer "$W/keypad5"
zdk_tmux paste-buffer
zdk_type "♪◘"  # no Enter, no Backspace
zdk_keys Space
zdk_type "/ü"
zdk_wait_rows "$W/ask.rows"
zdk_wait_attrs "$W/ask.attrs"
zdk_keys Escape
zdk_expect_exit 2
zdk_wait_screen '^Installation aborted!$'

# The files of a path typed into the editor land inside it: one that fills
# all 67 columns, and one with a blank under the home directory.
printf 'text 0 0 7 "Directory:"\nask 0 1 0x1F\nfile "small.zds" "A.TXT"\ntext 0 3 7 "done"\nwait\n' > "$W/land.zds"
zdk_build "$W/land.zds" "$W/land.installer"
full="$W/$(printf 'd%.0s' $(seq $((66 - ${#W}))))"
mkdir -p "$full" "$W/my dir"
for case in "$full:$full/A.TXT" "~/my dir:$W/my dir/A.TXT"; do
  typed=${case%%:*} landed=${case#*:}
  zdk_case "the path typed as \"$typed\" (${#typed} characters) holds the files"
  zdk_launch "$W/land.installer"
  zdk_wait_screen '^Directory:$'
  zdk_wait_cursor 0 1 "the path editor"
  zdk_type "$typed"
  zdk_keys Enter
  zdk_wait_screen '^done$'
  zdk_keys Enter
  zdk_expect_exit 0
  cmp -s "$W/small.zds" "$landed" || zdk_fail "no $landed; files: $(find "$W" -name A.TXT)"
  rm -f "$landed"
done

zdk_case "a default directory opens the editor, its ~ expanded; edited and accepted, it holds the files"
printf 'text 0 0 7 "Directory:"\nask 0 1 0x1F default="~/my dix"\nfile "small.zds" "A.TXT"\ntext 0 3 7 "done"\nwait\n' > "$W/default.zds"
zdk_build "$W/default.zds" "$W/default.installer"
zdk_launch "$W/default.installer"
zdk_wait_screen "^$W/my dix\$"
zdk_wait_cursor $((${#W} + 7)) 1 "the cursor at the default's end"
zdk_keys BSpace
zdk_type "r"
zdk_wait_screen "^$W/my dir\$"
zdk_keys Enter
zdk_wait_screen '^done$'
zdk_keys Enter
zdk_expect_exit 0
cmp -s "$W/small.zds" "$W/my dir/A.TXT" || zdk_fail "no $W/my dir/A.TXT; files: $(find "$W" -name A.TXT)"

# A program that clears the terminal and fills it, as set-up programs do.
{
  echo '#!/bin/sh'
  echo 'exec > /dev/tty  # zdk_launch sends standard output to a file'
  echo "printf '\\033[H\\033[2J'"
  echo 'for i in $(seq 24); do echo "CHILD-OUTPUT-line-$i"; done'
  echo "touch '$W/child.done'"
} > "$W/clear.sh"
chmod +x "$W/clear.sh"
perl -e 'print " \x07" x 2000' > "$W/blank.bin"

zdk_case "after a launched program that cleared the screen, the same image again is drawn whole"
printf 'screen "every.bin"\nrun "%s"\nscreen "every.bin"\nwait\n' "$W/clear.sh" > "$W/launch.zds"
zdk_build "$W/launch.zds" "$W/launch.installer"
rm -f "$W/child.done"
zdk_launch "$W/launch.installer"
zdk_wait_until "the program to end" -- test -e "$W/child.done"
zdk_wait_rows "$W/first.rows"
zdk_wait_attrs "$W/first.attrs"
zdk_keys Escape
zdk_expect_exit 2

zdk_case "a stop after a launched program: its screen is drawn whole"
printf 'screen "blank.bin"\nrun "%s"\nfile "small.zds" "notadir"\nfile "small.zds" "notadir/X"\n' "$W/clear.sh" > "$W/launchstop.zds"
zdk_build "$W/launchstop.zds" "$W/launchstop.installer"
zdk_launch "$W/launchstop.installer"
zdk_expect_exit 1
zdk_wait_screen '^\$'  # behind everything the installer wrote
[ "$(zdk_capture | head -n 2)" = "ERROR! Can't write file notadir/X
Not a directory" ] || zdk_fail "no stop message and its reason"
[ "$(zdk_capture | sed -n '4,25p' | tr -d ' \n')" = "" ] || zdk_fail "the stop's screen is not clean"

zdk_case "an image's cells of code 0 in black cover the text that stood there"
perl -e 'print "x\x1e" x (23 * 80), "\0\0" x (2 * 80)' > "$W/zero.bin"
printf 'screen "zero.bin"\nwait\n' > "$W/zero.zds"
zdk_build "$W/zero.zds" "$W/zero.installer"
zdk_sim_screen "$W/zero.installer" "$W/zero"
zdk_launch sh -c 'for i in $(seq 29); do echo "OLDTEXT-line-$i"; done > /dev/tty; exec "$0"' "$W/zero.installer"
zdk_wait_rows "$W/zero.rows"
zdk_wait_attrs "$W/zero.attrs"
[ "$(zdk_capture_attrs | sed -n 24p)" = "$(printf '00%.0s' $(seq 80))" ] || zdk_fail "row 23 is not black"
zdk_keys Escape
zdk_expect_exit 2

zdk_case "a wider and taller terminal: the 80 x 25 cells are the installer's, beside and below is blanked"
zdk_resize 100 30
# The pane full of text up to its last column and row, then the installer.
zdk_launch sh -c 'for i in $(seq 29); do printf "%099d\n" 0; done > /dev/tty; printf "%099d" 0 > /dev/tty; exec "$0"' "$W/small.installer"
# Row 0 comes first in the frame: the rest is waited for.
_only_hi() { [ "$(zdk_capture | tr -d ' \n')" = "hi" ]; }
zdk_wait_until "the installer's screen over the old text, nothing left beside or below" -- _only_hi
zdk_keys Escape
zdk_expect_exit 2
zdk_resize 80 30

zdk_case "the demo's title screen"
DEMO="$SOURCE_DIR/examples/demo/demo.zds"
if [ -e "$DEMO" ]; then
  zdk_build "$DEMO" "$W/demo.installer"
  zdk_sim_screen "$W/demo.installer" "$W/demo"
  zdk_launch "$W/demo.installer"
  zdk_wait_rows "$W/demo.rows"
  zdk_wait_attrs "$W/demo.attrs"
  zdk_keys Escape
  zdk_expect_exit 2
  zdk_expect_stty_restored
  zdk_wait_screen '^Installation aborted!$'
else
  zdk_fail "$DEMO is missing"
fi

zdk_done
