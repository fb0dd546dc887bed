# Helpers for end-to-end tests that run installers in a real terminal (tmux)
# and on real file systems. Source it from a test script:
#
#   source "$(dirname "$0")/lib.sh"
#   zdk_init "$@"            # the script's arguments: BIN_DIR SOURCE_DIR
#   zdk_require_tmux         # exit 77 (skipped) without tmux
#   zdk_tmux_start 80 30     # a private tmux server with one shell pane
#   zdk_build "$ZDK_WORK/t.zds" "$ZDK_WORK/t.installer"
#   zdk_launch "$ZDK_WORK/t.installer"
#   zdk_wait_screen 'Press a key'
#   zdk_keys Escape
#   zdk_wait_exit; [ "$ZDK_EXIT" = 0 ] || zdk_fail "exit code $ZDK_EXIT"
#   zdk_done
#
# Synchronisation is by polling with deadlines (zdk_wait_until), never by
# bare sleeps. Every failure prints what the pane showed and exits 1.
#
# Variables set here:
#   BIN_DIR, SOURCE_DIR  the build's binaries, the source tree
#   ZDK_WORK             a scratch directory, removed at exit
#   ZDK_RUN              the directory of the latest zdk_launch (see there)
#   ZDK_PID              the pid of the installer started by zdk_launch
#   ZDK_EXIT             the exit code that zdk_wait_exit read
# Set ZDK_KEEP=1 to keep $ZDK_WORK for a look after the test.

set -u

ZDK_DEADLINE=${ZDK_DEADLINE:-15}  # default seconds for every wait
ZDK_SOCKET="zdk-$$"
ZDK_TMUX_STARTED=0
ZDK_RUNS=0
ZDK_CASE=""

# zdk_init BIN_DIR SOURCE_DIR
zdk_init() {
  BIN_DIR=$(cd "${1:?BIN_DIR}" && pwd)
  SOURCE_DIR=$(cd "${2:?SOURCE_DIR}" && pwd)
  ZDK_WORK=$(mktemp -d "${TMPDIR:-/tmp}/zdk-e2e.XXXXXX")
  trap zdk_cleanup EXIT
  export LC_ALL=C.UTF-8
}

zdk_cleanup() {
  if [ "$ZDK_TMUX_STARTED" = 1 ]; then zdk_tmux kill-server >/dev/null 2>&1; fi
  if [ -n "${ZDK_KEEP:-}" ]; then echo "kept $ZDK_WORK"; return; fi
  # What ran in the pane may still be on its way out.
  local i
  for i in 1 2 3 4 5 6 7 8 9 10; do
    rm -rf "$ZDK_WORK" 2>/dev/null && return
    sleep 0.1
  done
  rm -rf "$ZDK_WORK"
}

# Prints a case header; failures name the case.
zdk_case() {
  ZDK_CASE=$1
  echo "--- $ZDK_CASE"
}

# zdk_fail MESSAGE: reports, shows the pane (if any), exits 1.
zdk_fail() {
  echo "FAIL${ZDK_CASE:+ [$ZDK_CASE]}: $*" >&2
  if [ "$ZDK_TMUX_STARTED" = 1 ]; then
    echo "pane ($(zdk_tmux display -p '#{pane_width}x#{pane_height}' 2>/dev/null)):" >&2
    zdk_capture | sed 's/^/  | /' >&2
  fi
  exit 1
}

# Ends a test that got this far.
zdk_done() {
  echo "PASS"
  exit 0
}

# zdk_skip REASON: exit 77, which ctest counts as skipped.
zdk_skip() {
  echo "SKIP: $*"
  exit 77
}

zdk_require_tmux() {
  command -v tmux >/dev/null 2>&1 || zdk_skip "tmux is not installed (scripts/install-deps.sh installs it)"
}

# zdk_require_mount_namespace DIR: exit 77 (skipped) unless a private mount
# namespace may mount a tmpfs on DIR (made here); sets UNSHARE.
zdk_require_mount_namespace() {
  [ "$(id -u)" = 0 ] || zdk_skip "needs root for a private mount namespace with its own mounts"
  UNSHARE=$(command -v unshare) || zdk_skip "unshare is not installed"
  mkdir -p "$1"
  "$UNSHARE" --mount --propagation private sh -c "mount -t tmpfs zdk-probe '$1'" 2>/dev/null ||
    zdk_skip "mounting in a private mount namespace is not allowed here"
}

# zdk_tmux ARGS...: tmux on this test's own server, without user config.
zdk_tmux() {
  tmux -L "$ZDK_SOCKET" -f /dev/null "$@"
}

# zdk_tmux_start [COLUMNS] [ROWS]: a server with one window of that size
# (default 80 x 30) running a plain bash in $ZDK_WORK, prompt "$ ".
zdk_tmux_start() {
  local cols=${1:-80} rows=${2:-30}
  zdk_tmux -u new-session -d -x "$cols" -y "$rows" -c "$ZDK_WORK" \
    "env -i PATH=/usr/local/bin:/usr/bin:/bin HOME=$ZDK_WORK HISTFILE=/dev/null TERM=tmux-256color LC_ALL=C.UTF-8 PS1='$ ' bash --norc --noprofile -i" \
    || zdk_fail "cannot start tmux"
  ZDK_TMUX_STARTED=1
  zdk_tmux set-option -g status off >/dev/null
  zdk_tmux set-option -g history-limit 100 >/dev/null
  zdk_wait_screen '^\$' "the shell prompt"
}

# zdk_resize COLUMNS ROWS: until the terminal itself has that size (tmux
# tells the pty a little after the window changes).
zdk_resize() {
  zdk_tmux resize-window -x "$1" -y "$2" || zdk_fail "cannot resize to $1 x $2"
  zdk_wait_until "terminal size $1 x $2" -- _zdk_tty_size_is "$2 $1"
}
_zdk_tty_size_is() { [ "$(stty size < "$(zdk_pane_tty)")" = "$1" ]; }

zdk_pane_tty() { zdk_tmux display -p '#{pane_tty}'; }
zdk_pane_pid() { zdk_tmux display -p '#{pane_pid}'; }
# A pane format value, e.g. zdk_pane_flag wrap_flag, cursor_flag, cursor_y.
zdk_pane_flag() { zdk_tmux display -p "#{$1}"; }

# zdk_keys KEY...: keys by tmux name (Escape Enter Up F1 C-c BSpace ...).
zdk_keys() { zdk_tmux send-keys "$@"; }
# zdk_type TEXT: the characters of TEXT, literally (UTF-8).
zdk_type() { zdk_tmux send-keys -l -- "$1"; }
# zdk_shell COMMAND: types a command line into the pane's shell and Enter.
zdk_shell() {
  zdk_tmux send-keys -l -- "$1"
  zdk_tmux send-keys Enter
}

# The visible pane as text, one line per row, trailing blanks trimmed.
zdk_capture() { zdk_tmux capture-pane -p; }
# The same with wrapped lines joined into one.
zdk_capture_joined() { zdk_tmux capture-pane -p -J | sed 's/ *$//'; }
# The terminal cursor as "COLUMN ROW".
zdk_cursor() { zdk_tmux display -p '#{cursor_x} #{cursor_y}'; }
# Rows 0-24 only.
zdk_capture_screen() { zdk_capture | head -n 25; }

# The visible pane's colours in the installer's terms: per row one line of
# two-digit hex PC attributes, one per column (at most 80); "??" for a
# cell in the terminal's default colours (never drawn by the installer).
zdk_capture_attrs() {
  zdk_tmux capture-pane -p -e -N | perl -CS -ne '
    BEGIN { @pc = (0, 4, 2, 6, 1, 5, 3, 7); ($fg, $bg, $blink) = (-1, -1, 0); }
    chomp;
    my $out = ""; my $cells = 0;
    while (length($_) && $cells < 80) {
      if (s/^\e\[([0-9;]*)m//) {
        my @p = split /;/, ($1 eq "" ? "0" : $1);
        while (@p) {
          my $n = shift @p;
          if ($n == 0) { ($fg, $bg, $blink) = (-1, -1, 0) }
          elsif ($n == 5) { $blink = 1 } elsif ($n == 25) { $blink = 0 }
          elsif ($n >= 30 && $n <= 37) { $fg = $pc[$n - 30] }
          elsif ($n >= 90 && $n <= 97) { $fg = 8 + $pc[$n - 90] }
          elsif ($n == 39) { $fg = -1 }
          elsif ($n >= 40 && $n <= 47) { $bg = $pc[$n - 40] }
          elsif ($n == 49) { $bg = -1 }
          elsif ($n == 38 || $n == 48) {  # 256 colours: the first 16 are ours
            my $kind = shift @p; my $v = shift @p;
            my $c = ($v // 99) < 8 ? $pc[$v] : ($v // 99) < 16 ? 8 + $pc[$v - 8] : -1;
            if ($n == 38) { $fg = $c } else { $bg = $c < 8 ? $c : -1 }
          }
        }
      } elsif (s/^\e[^a-zA-Z]*[a-zA-Z]//) {
      } else {
        s/^.//s;
        $out .= ($fg < 0 || $bg < 0) ? "??" : sprintf("%02x", ($blink << 7) | ($bg << 4) | $fg);
        $cells++;
      }
    }
    $out .= "??" x (80 - $cells);  # beyond what the line holds: never written
    print "$out\n";'
}

# zdk_wait_until DESCRIPTION [SECONDS] -- COMMAND...: runs COMMAND every
# 50 ms until it succeeds; fails the test when the deadline passes.
zdk_wait_until() {
  local what=$1 seconds=$ZDK_DEADLINE
  shift
  if [ "$1" != "--" ]; then seconds=$1; shift; fi
  shift
  local end=$((SECONDS + seconds))
  while ! "$@"; do
    [ "$SECONDS" -lt "$end" ] || zdk_fail "waited ${seconds}s for $what"
    sleep 0.05
  done
}

_zdk_screen_matches() { zdk_capture | grep -qE -- "$1"; }
# zdk_wait_screen REGEX [DESCRIPTION] [SECONDS]: until a pane line matches.
zdk_wait_screen() {
  zdk_wait_until "${2:-screen to show /$1/}" "${3:-$ZDK_DEADLINE}" -- _zdk_screen_matches "$1"
}
_zdk_cursor_at() { [ "$(zdk_cursor)" = "$1 $2" ] && [ "$(zdk_pane_flag cursor_flag)" = 1 ]; }
# zdk_wait_cursor COLUMN ROW [DESCRIPTION]: until a frame has left the
# cursor, shown, at COLUMN ROW; after zdk_wait_screen of the prompt, the
# sign that the installer's own frame that asks is on the screen.
zdk_wait_cursor() { zdk_wait_until "${3:-the cursor at $1 $2}" -- _zdk_cursor_at "$1" "$2"; }
_zdk_joined_matches() { zdk_capture_joined | grep -qF -- "$1"; }
# zdk_wait_text TEXT [DESCRIPTION]: until the pane holds TEXT, wrapped or not.
zdk_wait_text() { zdk_wait_until "${2:-the text \"$1\"}" -- _zdk_joined_matches "$1"; }

_zdk_file_equal() { [ -e "$2" ] && cmp -s "$1" "$2"; }
_zdk_rows_equal() { zdk_capture_screen > "$ZDK_WORK/.rows"; _zdk_file_equal "$1" "$ZDK_WORK/.rows"; }
_zdk_attrs_equal() { zdk_capture_attrs | head -n 25 > "$ZDK_WORK/.attrs"; _zdk_file_equal "$1" "$ZDK_WORK/.attrs"; }

# _zdk_wait_same WHAT FILE SECONDS: until _zdk_WHAT_equal FILE holds; on
# failure shows the difference.
_zdk_wait_same() {
  local what=$1 file=$2 end=$((SECONDS + $3))
  until "_zdk_${what}_equal" "$file"; do
    if [ "$SECONDS" -ge "$end" ]; then
      diff "$file" "$ZDK_WORK/.$what" | head -n 20 >&2
      zdk_fail "the screen's $what differ from $(basename "$file")"
    fi
    sleep 0.05
  done
}

# zdk_wait_rows FILE [SECONDS]: until rows 0-24 read exactly as FILE (25
# lines, trailing blanks trimmed). On failure shows the difference.
zdk_wait_rows() { _zdk_wait_same rows "$1" "${2:-$ZDK_DEADLINE}"; }

# zdk_wait_attrs FILE [SECONDS]: until rows 0-24 have exactly the colours
# of FILE (zdk_capture_attrs format).
zdk_wait_attrs() { _zdk_wait_same attrs "$1" "${2:-$ZDK_DEADLINE}"; }

# zdk_build SCRIPT OUT: `zendrak build`; fails the test when it fails.
zdk_build() {
  "$BIN_DIR/zendrak" build "$1" -o "$2" >"$ZDK_WORK/.build.log" 2>&1 \
    || { cat "$ZDK_WORK/.build.log" >&2; zdk_fail "zendrak build $1 failed"; }
}

# zdk_sim_screen INSTALLER PREFIX [SIM ARGS...]: the screen the headless
# runner ends with, as PREFIX.rows (text) and PREFIX.attrs (colours), in the
# formats of zdk_capture_screen and zdk_capture_attrs; PREFIX.sim holds all
# it printed, PREFIX.cursor "COLUMN ROW". The terminal shows every cell of
# the 80 x 25 screen from the first drawing on, code 0 in attribute 0 too.
zdk_sim_screen() {
  local installer=$1 prefix=$2
  shift 2
  "$BIN_DIR/zendrak" sim "$installer" --dump "$prefix.dump" "$@" > "$prefix.sim" 2>/dev/null
  [ -s "$prefix.dump" ] || zdk_fail "zendrak sim $installer gave no screen"
  tail -n 25 "$prefix.sim" > "$prefix.rows"
  perl -e '
    local $/; my @b = unpack("C*", <STDIN>);
    for my $row (0 .. 24) {
      print join("", map { sprintf("%02x", $b[2 * ($row * 80 + $_) + 1]) } 0 .. 79), "\n";
    }
    open(my $cursor, ">", $ARGV[0]) or die; print $cursor "$b[4000] $b[4001]\n";' "$prefix.cursor" \
    < "$prefix.dump" > "$prefix.attrs"
}

# zdk_child_of PID: the pids of PID's children (from /proc, no procps).
zdk_child_of() {
  local parent=$1 f stat fields
  for f in /proc/[0-9]*/stat; do
    { read -r stat < "$f"; } 2>/dev/null || continue
    stat=${stat##*) }
    read -r -a fields <<< "$stat"
    if [ "${fields[1]:-}" = "$parent" ]; then
      f=${f#/proc/}
      echo "${f%/stat}"
    fi
  done
}

# zdk_proc_state PID: the one-letter state (R S T Z ...), empty when gone.
zdk_proc_state() {
  local stat
  { read -r stat < "/proc/$1/stat"; } 2>/dev/null || return 0
  stat=${stat##*) }
  echo "${stat%% *}"
}

_zdk_state_is() { [ "$(zdk_proc_state "$1")" = "$2" ]; }
_zdk_state_is_not() { [ "$(zdk_proc_state "$1")" != "$2" ]; }
# zdk_wait_stopped PID / zdk_wait_running PID
zdk_wait_stopped() { zdk_wait_until "process $1 to stop" -- _zdk_state_is "$1" T; }
zdk_wait_running() { zdk_wait_until "process $1 to run on" -- _zdk_state_is_not "$1" T; }

# zdk_launch PROGRAM [ARGS...]: clears the pane and runs PROGRAM there under
# a plain `sh`, in a fresh run directory $ZDK_RUN which receives:
#   stdout       the program's standard output (its screen goes to the tty)
#   exit         its exit code, once it has ended
#   stty.before  `stty -g` of the pane before it ran
#   stty.after   `stty -g` right after it ended (before the interactive
#                shell, which repairs modes after a signal, can interfere)
# Sets ZDK_PID to the program's pid once it runs.
zdk_launch() {
  ZDK_RUNS=$((ZDK_RUNS + 1))
  ZDK_RUN="$ZDK_WORK/run.$ZDK_RUNS"
  mkdir -p "$ZDK_RUN"
  local quoted="" a
  for a in "$@"; do quoted="$quoted '${a//\'/\'\\\'\'}'"; done
  zdk_shell "clear; sh -c 'cd \"\$0\"; stty -g > stty.before; echo \$\$ > wrapper; \"\$@\" > stdout; echo \$? > exit; stty -g > stty.after' '$ZDK_RUN'$quoted"
  zdk_wait_until "the wrapper to start" -- test -s "$ZDK_RUN/wrapper"
  local wrapper
  wrapper=$(cat "$ZDK_RUN/wrapper")
  ZDK_PID=""
  zdk_wait_until "the program to start" -- _zdk_found_child "$wrapper"
}

_zdk_found_child() {
  ZDK_PID=$(zdk_child_of "$1" | head -n 1)
  [ -n "$ZDK_PID" ] || [ -e "$ZDK_RUN/exit" ]
}

# zdk_wait_exit [SECONDS]: until the launched program has ended; sets
# ZDK_EXIT to its exit code.
zdk_wait_exit() {
  zdk_wait_until "the program to end" "${1:-$ZDK_DEADLINE}" -- test -s "$ZDK_RUN/stty.after"
  ZDK_EXIT=$(cat "$ZDK_RUN/exit")
}

# zdk_expect_exit CODE: waits for the end and checks the exit code.
zdk_expect_exit() {
  zdk_wait_exit
  [ "$ZDK_EXIT" = "$1" ] || zdk_fail "exit code $ZDK_EXIT, expected $1"
}

# zdk_expect_stty_restored: the terminal mode after the run is the one before.
zdk_expect_stty_restored() {
  cmp -s "$ZDK_RUN/stty.before" "$ZDK_RUN/stty.after" ||
    zdk_fail "terminal mode not restored: $(cat "$ZDK_RUN/stty.before") -> $(cat "$ZDK_RUN/stty.after")"
}

# zdk_tty_mode: `stty -g` of the pane's terminal, read from outside.
zdk_tty_mode() { stty -g < "$(zdk_pane_tty)"; }
