#!/bin/bash
# A launched program in a real terminal (tmux): it gets the terminal in its
# normal mode (echo, line editing, cursor shown), Ctrl-C ends it and not the
# installer, and afterwards the installer draws and reads keys again and
# leaves the terminal as it was.
#
# usage: launch_test.sh BIN_DIR SOURCE_DIR   (exit 77: skipped)

source "$(dirname "$0")/lib.sh"
zdk_init "$@"
zdk_require_tmux
zdk_tmux_start 100 30

TARGET="$ZDK_WORK/product"
mkdir -p "$TARGET"
NOTES="$ZDK_WORK/notes"
mkdir -p "$NOTES"

# The first program asks for a line on the terminal and notes what it got,
# where it ran and the terminal mode it ran in; the second waits until
# Ctrl-C ends it.
cat >"$TARGET/talk" <<EOF
#!/bin/sh
stty -g >"$NOTES/stty"
pwd -P >"$NOTES/cwd"
ls -l /proc/\$\$/fd/ >"$NOTES/fds"
printf 'talk %s: type a line: ' "\$*"
read -r line
printf 'GOT[%s]\n' "\$line" >"$NOTES/got"
EOF
cat >"$TARGET/sleeper" <<EOF
#!/bin/sh
echo sleeping >"$NOTES/sleeping"
exec sleep 600
EOF
chmod +x "$TARGET/talk" "$TARGET/sleeper"

cat >"$ZDK_WORK/setup.zds" <<'EOF'
text 0 0 0x1E "Where shall it go?"
ask 0 1 0x5F
text 0 2 7 "starting"
run "talk hello there"
run "sleeper"
text 0 20 0x4F "back in the installer: press a key"
wait
text 0 21 0x2F "the key was read"
EOF
zdk_build "$ZDK_WORK/setup.zds" "$ZDK_WORK/setup"

# Started as zdk_launch does, but with standard output left on the terminal:
# the launched program inherits it, as it would from a user's shell. The
# wrapper catches SIGINT (the installer starts with the default action) so
# that Ctrl-C does not end it before it notes the exit code.
ZDK_RUN="$ZDK_WORK/run"
mkdir -p "$ZDK_RUN"
cp "$ZDK_WORK/setup" "$ZDK_RUN/setup"
zdk_shell "clear; sh -c 'trap : INT; cd \"\$0\"; stty -g > stty.before; ./setup; echo \$? > exit; stty -g > stty.after' '$ZDK_RUN'"
zdk_wait_screen "Where shall it go\?" "the path prompt"
zdk_type "$TARGET"
zdk_keys Enter

zdk_case "the program starts on a cleared screen, its first line at the top"
zdk_wait_screen "talk hello there: type a line:" "the program's prompt"
[ "$(zdk_capture | head -n 1)" = "talk hello there: type a line:" ] ||
  zdk_fail "the program's first line is not at row 0"
[ -z "$(zdk_capture | tail -n +2 | tr -d ' \n')" ] || zdk_fail "the installer's screen is still there"
zdk_capture_attrs | sed -n 2p | grep -qvE '^(\?\?)+$' && zdk_fail "the screen was not cleared in the default colours"

zdk_case "the program gets the terminal in its normal mode"
[ "$(cat "$NOTES/cwd")" = "$(cd "$TARGET" && pwd -P)" ] || zdk_fail "the program ran in $(cat "$NOTES/cwd")"
cmp -s "$ZDK_RUN/stty.before" "$NOTES/stty" ||
  zdk_fail "the program's terminal mode: $(cat "$NOTES/stty") instead of $(cat "$ZDK_RUN/stty.before")"
[ "$(zdk_pane_flag cursor_flag)" = 1 ] || zdk_fail "the cursor is hidden for the program"
# The installer's own descriptors are close-on-exec: its file and the
# terminal it draws on.
grep -qE -- "-> (/dev/tty|$ZDK_RUN/setup)\$" "$NOTES/fds" && zdk_fail "the program inherited: $(cat "$NOTES/fds")"
grep -qE -- "-> /dev/pts/" "$NOTES/fds" || zdk_fail "no standard descriptors on the terminal: $(cat "$NOTES/fds")"

zdk_case "the program reads a line: echo, line editing, Enter"
zdk_type "line one typex"
zdk_keys BSpace
zdk_type "d"
zdk_wait_screen "type a line: line one typed" "the echo of the typed line"
zdk_keys Enter
_got() { [ -f "$NOTES/got" ] && grep -qF "GOT[line one typed]" "$NOTES/got"; }
zdk_wait_until "the program's line" -- _got

zdk_case "Ctrl-C ends the program, not the installer"
zdk_wait_until "the second program" -- test -s "$NOTES/sleeping"
zdk_keys C-c

zdk_case "the installer draws and reads keys again"
zdk_wait_screen "back in the installer: press a key" "the record after the launches"
zdk_type "k"
zdk_wait_screen "the key was read" "the record after the key wait"
zdk_expect_exit 0
zdk_expect_stty_restored

zdk_case "a program as the last record: its last lines stay on the terminal"
cat >"$TARGET/farewell" <<'EOF'
#!/bin/sh
for i in $(seq 40); do echo "line $i"; done
echo "FAREWELL"
EOF
chmod +x "$TARGET/farewell"
cat >"$ZDK_WORK/last.zds" <<EOF
text 0 0 7 "last"
run "$TARGET/farewell"
EOF
zdk_build "$ZDK_WORK/last.zds" "$ZDK_WORK/last"
ZDK_RUN="$ZDK_WORK/run2"
mkdir -p "$ZDK_RUN"
cp "$ZDK_WORK/last" "$ZDK_RUN/setup"
zdk_shell "clear; sh -c 'cd \"\$0\"; ./setup; echo \$? > exit; stty -g > stty.after; echo ENDED' '$ZDK_RUN'"
zdk_expect_exit 0
zdk_wait_screen "^ENDED" "the end of the run"
zdk_capture | grep -B2 "^ENDED" | head -n 2 | tr '\n' '|' | grep -qF "line 40|FAREWELL|" ||
  zdk_fail "the program's last lines are gone"
zdk_done
