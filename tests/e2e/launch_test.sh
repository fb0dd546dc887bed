#!/bin/bash
# A launched program in a real terminal (tmux): it gets the terminal in its
# normal mode (echo, line editing, cursor shown), Ctrl-C ends it and not the
# installer, and afterwards the installer draws and reads keys again and
# leaves the terminal as it was.
#
# usage: launch_test.sh BIN_DIR SOURCE_DIR   (exit 77: skipped)

set -u
BIN_DIR=$1
SOURCE_DIR=$2

command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }

if [ -f "$SOURCE_DIR/tests/e2e/lib.sh" ]; then
  # shellcheck source=/dev/null
  . "$SOURCE_DIR/tests/e2e/lib.sh"
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/zendrak-launch-XXXXXX")
SOCKET="zendrak-launch-$$"
cleanup() {
  tmux -L "$SOCKET" kill-server 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  echo "--- screen:"
  tmux -L "$SOCKET" capture-pane -p -t launch 2>/dev/null
  exit 1
}

# Waits (up to a minute) until `test` succeeds; the wait is for slow
# machines, nothing depends on how long it takes.
wait_for() {
  local what=$1
  shift
  for _ in $(seq 600); do
    "$@" && return 0
    tmux -L "$SOCKET" has-session -t launch 2>/dev/null || fail "the terminal closed while waiting for $what"
    sleep 0.1
  done
  fail "waited in vain for $what"
}
screen_has() { tmux -L "$SOCKET" capture-pane -p -t launch | grep -qF -- "$1"; }
file_has() { [ -f "$1" ] && grep -qF -- "$2" "$1"; }

mkdir -p "$WORK/run/target"
# The launched program: asks for a line on the terminal and notes what it
# got and the terminal mode it ran in.
cat >"$WORK/run/target/talk" <<EOF
#!/bin/sh
stty -g >"$WORK/child-stty"
pwd -P >"$WORK/child-cwd"
printf 'talk %s: type a line: ' "\$*"
read -r line
printf 'GOT[%s]\n' "\$line" >"$WORK/got"
EOF
chmod +x "$WORK/run/target/talk"
# A program that waits until Ctrl-C ends it.
cat >"$WORK/run/target/sleeper" <<EOF
#!/bin/sh
echo sleeping >"$WORK/sleeping"
exec sleep 600
EOF
chmod +x "$WORK/run/target/sleeper"

cat >"$WORK/setup.script" <<'EOF'
text 0 0 0x1E "Where shall it go?"
ask 0 1 0x5F
text 0 2 7 "starting"
run "talk hello there"
run "sleeper"
text 0 20 0x4F "back in the installer: press a key"
wait
text 0 21 0x2F "the key was read"
EOF
"$BIN_DIR/zendrak" build "$WORK/setup.script" -o "$WORK/run/setup" >"$WORK/build.out" 2>&1 ||
  { cat "$WORK/build.out"; fail "zendrak build"; }

# The pane runs a shell script that notes the terminal mode before and after
# the installer; the installer must give back exactly what it found.
cat >"$WORK/pane.sh" <<EOF
#!/bin/bash
cd "$WORK/run"
stty -g >"$WORK/before-stty"
./setup
echo \$? >"$WORK/exit-code"
stty -g >"$WORK/after-stty"
echo PANE-DONE
exec sleep 3600
EOF
chmod +x "$WORK/pane.sh"

tmux -L "$SOCKET" -f /dev/null new-session -d -s launch -x 100 -y 30 "$WORK/pane.sh" ||
  fail "tmux new-session"

wait_for "the path prompt" screen_has "Where shall it go?"
tmux -L "$SOCKET" send-keys -t launch -l "target"
tmux -L "$SOCKET" send-keys -t launch Enter

wait_for "the launched program's prompt" screen_has "talk hello there: type a line:"
[ "$(cat "$WORK/child-cwd")" = "$(cd "$WORK/run/target" && pwd -P)" ] ||
  fail "the program ran in $(cat "$WORK/child-cwd")"
cmp -s "$WORK/before-stty" "$WORK/child-stty" ||
  fail "the program got the terminal in another mode: $(cat "$WORK/child-stty") instead of $(cat "$WORK/before-stty")"
[ "$(tmux -L "$SOCKET" display -p -t launch '#{cursor_flag}')" = 1 ] || fail "the cursor is hidden for the program"

# Cooked mode: what is typed is echoed, Backspace edits the line, Enter
# hands it over.
tmux -L "$SOCKET" send-keys -t launch -l "line one typex"
tmux -L "$SOCKET" send-keys -t launch BSpace
tmux -L "$SOCKET" send-keys -t launch -l "d"
wait_for "the echo of the typed line" screen_has "type a line: line one typed"
tmux -L "$SOCKET" send-keys -t launch Enter
wait_for "the program's line" file_has "$WORK/got" "GOT[line one typed]"

# Ctrl-C in the terminal ends the program; the installer, waiting for it,
# goes on.
wait_for "the second program" file_has "$WORK/sleeping" sleeping
tmux -L "$SOCKET" send-keys -t launch C-c

# The installer again: it draws, and the key wait takes a key in raw mode
# (no Enter needed).
wait_for "the installer's next record" screen_has "back in the installer: press a key"
tmux -L "$SOCKET" send-keys -t launch -l "k"
wait_for "the record after the key wait" screen_has "the key was read"
wait_for "the end of the installer" screen_has "PANE-DONE"

[ "$(cat "$WORK/exit-code")" = 0 ] || fail "the installer ended with $(cat "$WORK/exit-code")"
cmp -s "$WORK/before-stty" "$WORK/after-stty" ||
  fail "stty -g differs after the run: $(cat "$WORK/after-stty") instead of $(cat "$WORK/before-stty")"
echo "PASS"
