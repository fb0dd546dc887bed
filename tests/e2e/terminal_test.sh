#!/bin/bash
# The installer in a real terminal: glyphs and colours as drawn, keys as
# typed, and the terminal given back on every way out.
source "$(dirname "$0")/lib.sh"
zdk_init "$@"
zdk_require_tmux

# A screen image with every code point and a spread of colours (blink
# included; no cell is code 0 in black on black, which would not be drawn),
# then a line that shows a key was taken, then an Esc wait.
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

zdk_case "every glyph and colour as the headless runner shows them"
zdk_launch "$W/t.installer"
zdk_wait_rows "$W/first.rows"
zdk_wait_attrs "$W/first.attrs"
[ "$(zdk_pane_flag wrap_flag)" = 0 ] || zdk_fail "autowrap still on while the installer draws"
zdk_keys C-c  # Ctrl-C is a key like any other
zdk_wait_rows "$W/second.rows"
zdk_wait_attrs "$W/second.attrs"
[ "$(zdk_proc_state "$ZDK_PID")" != "" ] || zdk_fail "the installer ended on Ctrl-C"

zdk_case "Esc at the key wait: the abort message in light red, exit 2, terminal restored"
zdk_keys Escape
zdk_expect_exit 2
zdk_expect_stty_restored
zdk_wait_screen '^Installation aborted!$'
attrs=$(zdk_capture_attrs | head -n 1)
[ "${attrs:0:42}" = "$(printf '0c%.0s' $(seq 21))" ] || zdk_fail "abort message colours: $attrs"
[ "${attrs:42:2}" = 07 ] || zdk_fail "cleared cells should be light grey on black: $attrs"
[ "$(zdk_capture | sed -n 2,25p | tr -d ' \n')" = "" ] || zdk_fail "the rest of the screen is not cleared"
[ "$(zdk_pane_flag wrap_flag)" = 1 ] || zdk_fail "autowrap not back on"
[ "$(zdk_pane_flag cursor_flag)" = 1 ] || zdk_fail "cursor not visible"
[ "$(zdk_pane_flag cursor_y)" -ge 25 ] || zdk_fail "the shell continues inside the installer's screen"
grep -q 'Installation aborted' "$ZDK_RUN/stdout" && zdk_fail "screen output went to standard output"

# A signal from outside: the terminal is given back, the screen stays.
for case in "INT 255" "TERM 143" "HUP 129" "QUIT 131"; do
  set -- $case
  zdk_case "SIG$1 from outside: exit $2, terminal restored"
  zdk_launch "$W/t.installer"
  zdk_wait_rows "$W/first.rows"
  kill -s "$1" "$ZDK_PID"
  zdk_expect_exit "$2"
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

zdk_case "exactly 80 x 25: the abort message stays in view, the shell takes the last row"
zdk_resize 80 25
zdk_launch "$W/t.installer"
zdk_wait_rows "$W/first.rows"
zdk_keys Escape
zdk_expect_exit 2
zdk_wait_screen '^\$'
[ "$(zdk_capture | head -n 1)" = "Installation aborted!" ] || zdk_fail "the message scrolled away"
[ "$(zdk_pane_flag cursor_y)" = 24 ] || zdk_fail "the prompt is not on the last row"

for size in "79 30" "80 24"; do
  set -- $size
  zdk_case "a $1 x $2 terminal is too small: one line, exit 1, screen untouched"
  zdk_resize "$1" "$2"
  zdk_launch "$W/t.installer"
  zdk_expect_exit 1
  zdk_expect_stty_restored
  [ "$(tail -n 1 "$ZDK_RUN/stdout")" = "This installer needs a terminal of at least 80 x 25 characters" ] ||
    zdk_fail "standard output: $(cat "$ZDK_RUN/stdout")"
  [ "$(wc -l < "$ZDK_RUN/stdout")" = 2 ] || zdk_fail "expected the banner and one line: $(cat "$ZDK_RUN/stdout")"
  zdk_capture | grep -q '[░▒▓]' && zdk_fail "the installer drew on a small terminal"
done
zdk_resize 80 30

zdk_case "no terminal at all: one line, exit 1"
setsid -w "$W/t.installer" < /dev/null > "$W/notty.out" 2>&1
code=$?
[ "$code" = 1 ] || zdk_fail "exit code $code"
[ "$(cat "$W/notty.out")" = "$(head -n 1 "$W/first.sim")
This installer needs a terminal to run in" ] || zdk_fail "output: $(cat "$W/notty.out")"

zdk_case "keys as a terminal sends them reach the path editor as in the headless runner"
cat > "$W/ask.zds" <<'EOF'
text 2 2 0x07 "Directory:"
ask 2 3 0x1F
text 2 5 0x07 "done"
wait
EOF
zdk_build "$W/ask.zds" "$W/ask.installer"
zdk_sim_screen "$W/ask.installer" "$W/ask" \
  --keys '"caf" "é" Backspace "é" Left e F1 Up Home End Delete PgDn Ctrl-C F12 "/ü"'
zdk_launch "$W/ask.installer"
zdk_wait_screen '^  Directory:$'
zdk_type "caf"
zdk_type "é"
zdk_keys BSpace
zdk_type "é"
zdk_keys Left e F1 Up Home End DC NPage C-c F12
zdk_type "/ü"
zdk_wait_rows "$W/ask.rows"
zdk_wait_attrs "$W/ask.attrs"
zdk_keys Escape
zdk_expect_exit 2
zdk_wait_screen '^Installation aborted!$'

zdk_case "a wider and taller terminal: beside and below the 80 x 25 cells is blanked, the cells are not"
printf 'text 0 0 0x1E "hi"\nwait\n' > "$W/small.zds"
zdk_build "$W/small.zds" "$W/small.installer"
zdk_resize 100 30
# The pane full of text up to its last column and row, then the installer.
zdk_launch sh -c 'for i in $(seq 29); do printf "%099d\n" 0; done > /dev/tty; printf "%099d" 0 > /dev/tty; exec "$0"' "$W/small.installer"
zdk_wait_screen '^hi0{78}$' "the text drawn over the old line"
rows=$(zdk_capture)
[ "$(printf '%s\n' "$rows" | sed -n 2p)" = "$(printf '%080d' 0)" ] || zdk_fail "a cell of the 80 x 25 screen was cleared"
[ "$(printf '%s\n' "$rows" | head -n 25 | cut -c81- | tr -d ' \n')" = "" ] || zdk_fail "text left beside the screen"
[ "$(printf '%s\n' "$rows" | sed -n '26,$p' | tr -d ' \n')" = "" ] || zdk_fail "text left below the screen"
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
