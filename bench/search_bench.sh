#!/bin/bash
# Directory search figures on a generated tree of about 50,000 directories
# and 500,000 files, with the identifying file only in the directory the
# walk visits last (warm cache, after a warm-up; medians of interleaved
# rounds, each round running every command once):
#   - `zendrak sim` (virtual screen) against `find ROOT -xdev -iname NAME`
#     (goal: at most 1.2 x find's time) and against a tight getdents64 walk
#     of the same tree (`search_bench walk`, goal: 1.1 x);
#   - the stub in a real terminal (tmux), in a private mount namespace whose
#     only real file system is the tree (goals: at most 0.60 x find's time,
#     at most 1.1 x the sim's);
#   - how long a key pressed during the walk takes to end it (goal: 50 ms);
#   - the same work without the machine's noise: system calls per directory
#     (strace) and, where valgrind is installed, instructions in user space
#     (callgrind), of the sim and of the walk;
#   - one directory of 100,000 entries.
# $1 is the build directory. The tree is kept in $ZENDRAK_SEARCH_BENCH_DIR
# (default /tmp/zendrak-search-bench) and reused by later runs.
# ZENDRAK_BENCH_SIZE=tiny: a tree of 48 directories, a wide directory of
# 1,000 entries, one run each (kept apart from the full-size tree).
set -euo pipefail
source "$(dirname "$0")/goals.sh"

BUILD=$(cd "${1:-build}" && pwd)
if [ "${ZENDRAK_BENCH_SIZE:-full}" = tiny ]; then
  BASE=${ZENDRAK_SEARCH_BENCH_DIR:-/tmp/zendrak-search-bench-tiny}
  RUNS=${ZENDRAK_SEARCH_BENCH_RUNS:-1}
  SHAPE="4 4 2 2"
  WIDTH=1000
else
  BASE=${ZENDRAK_SEARCH_BENCH_DIR:-/tmp/zendrak-search-bench}
  RUNS=${ZENDRAK_SEARCH_BENCH_RUNS:-7}
  SHAPE="40 40 30 10"
  WIDTH=100000
fi
ZENDRAK=$BUILD/zendrak
GEN=$BUILD/bench/search_bench
[ -x "$GEN" ] || cmake --build "$BUILD" --target search_bench >/dev/null
WORK=$(mktemp -d "${TMPDIR:-/tmp}/zendrak-search-bench-work.XXXXXX")
SOCKET="zdk-search-bench-$$"
cleanup() {
  tmux -L "$SOCKET" kill-server >/dev/null 2>&1 || true
  rm -rf "$WORK"
}
trap cleanup EXIT

now_us() { echo "${EPOCHREALTIME/./}"; }
ms() { awk -v us="$1" 'BEGIN { printf "%.1f", us / 1000 }'; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "generating (or reusing) the tree in $BASE ..."
START=$(now_us)
# The tree lies in a world of its own: the terminal run makes that its root.
WORLD=$BASE/world
mkdir -p "$BASE"
# shellcheck disable=SC2086  # SHAPE is four numbers
LAST=$("$GEN" tree "$WORLD" $SHAPE)
echo "  ready in $(ms $(( $(now_us) - START ))) ms; file system: $(stat -f -c %T "$BASE")"
TREE=$WORLD/tree
DIRS=$(find "$TREE" -xdev -type d | wc -l)
FILES=$(find "$TREE" -xdev -type f | wc -l)
echo "  $DIRS directories, $FILES files; identifying file in $LAST (last in walk order)"

cat > "$WORK/sim.zds" <<'EOF'
probe "ZDKPROBE.EXE"
mark
text 0 3 7 "Searching, any key stops"
search 5 4 0x1E ""
confirm 0 6 7 "Enter accepts, Space searches on"
EOF
cat > "$WORK/tty.zds" <<'EOF'
probe "ZDKPROBE.EXE"
text 0 3 7 "Searching, any key stops"
search 5 4 0x1E ""
text 0 8 7 "END"
EOF
"$ZENDRAK" build "$WORK/sim.zds" -o "$WORK/sim.installer" >/dev/null
"$ZENDRAK" build "$WORK/tty.zds" -o "$WORK/tty.installer" >/dev/null

time_us() {
  local start end
  start=$(now_us)
  "$@" > "$WORK/out" 2>/dev/null || true
  end=$(now_us)
  echo $(( end - start ))
}

# Warm-up: the tree's directories into the cache.
find "$TREE" -xdev -iname zdkprobe.exe >/dev/null
"$ZENDRAK" sim "$WORK/sim.installer" --root "$TREE" --keys Enter >/dev/null

# The commands, each checked after every run.
time_find() {
  time_us find "$1" -xdev -iname zdkprobe.exe
  [ "$(cat "$WORK/out")" = "$LAST/ZDKPROBE.EXE" ] || { echo "find found $(cat "$WORK/out")" >&2; exit 1; }
}
time_sim() {
  time_us "$ZENDRAK" sim "$WORK/sim.installer" --root "$TREE" --keys Enter
  grep -qF "     $LAST/" "$WORK/out" || { echo "the search did not find $LAST" >&2; cat "$WORK/out" >&2; exit 1; }
}
time_walk() {
  time_us "$GEN" walk "$TREE" zdkprobe.exe
  [ "$(cat "$WORK/out")" = "$LAST/ZDKPROBE.EXE" ] || { echo "the getdents64 walk found $(cat "$WORK/out")" >&2; exit 1; }
}
finds=() sims=() walks=()
for _ in $(seq "$RUNS"); do
  finds+=("$(time_find "$TREE")")
  sims+=("$(time_sim)")
  walks+=("$(time_walk)")
done
FIND_US=$(printf '%s\n' "${finds[@]}" | median)
SIM_US=$(printf '%s\n' "${sims[@]}" | median)
WALK_US=$(printf '%s\n' "${walks[@]}" | median)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo
echo "full search, median of $RUNS interleaved rounds:"
printf "  find -xdev -iname      %8s ms\n" "$(ms "$FIND_US")"
printf "  zendrak sim            %8s ms   %s x find (goal <= 1.2)\n" "$(ms "$SIM_US")" "$(ratio "$SIM_US" "$FIND_US")"
printf "  getdents64 walk        %8s ms   zendrak sim = %s x the walk (goal <= 1.1)\n" "$(ms "$WALK_US")" \
  "$(ratio "$SIM_US" "$WALK_US")"
bench_goal "full search, zendrak sim / a tight getdents64 walk" "$(ratio "$SIM_US" "$WALK_US")" "<= 1.10"

# --------------------------------------------------------- real terminal

tty_skip() {
  echo "  real terminal: skipped ($1)"
  bench_goal "full search, stub in a terminal / find -xdev -iname" "skipped" "<= 0.60"
}

terminal_runs() {
  [ "$(id -u)" = 0 ] || { tty_skip "needs root for a private mount namespace"; return; }
  command -v tmux >/dev/null || { tty_skip "tmux is not installed"; return; }
  command -v unshare >/dev/null || { tty_skip "unshare is not installed"; return; }
  unshare --mount --propagation private true 2>/dev/null || { tty_skip "unshare --mount is not allowed here"; return; }

  # The world becomes the installer's root: one real file system holding
  # the tree, and /dev and /proc for the terminal.
  mkdir -p "$WORLD/dev" "$WORLD/proc"
  cp "$WORK/tty.installer" "$WORLD/setup.installer"
  cat > "$WORK/inner.sh" <<EOF
mount --bind "$WORLD" "$WORLD" || exit 90
mount --rbind /dev "$WORLD/dev" || exit 91
mount -t proc proc "$WORLD/proc" || exit 92
date +%s%6N > "$WORK/t0"
chroot "$WORLD" /setup.installer > "$WORK/stdout"
date +%s%6N > "$WORK/t1"
EOF
  tmux -L "$SOCKET" -f /dev/null new-session -d -x 80 -y 30 \
    "env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin TERM=tmux-256color LC_ALL=C.UTF-8 PS1='$ ' bash --norc --noprofile -i"
  tmux -L "$SOCKET" set-option -g status off >/dev/null

  run_in_terminal() {  # [DELAY_US]: with a delay, a key is sent that long after the start
    rm -f "$WORK/t0" "$WORK/t1"
    tmux -L "$SOCKET" send-keys "clear; unshare --mount --propagation private sh $WORK/inner.sh" Enter
    local end=$((SECONDS + 120))
    until [ -s "$WORK/t0" ]; do [ $SECONDS -lt $end ] || return 1; sleep 0.01; done
    if [ $# -gt 0 ]; then
      sleep "$(awk -v us="$1" 'BEGIN { printf "%.3f", us / 1e6 }')"
      KEY_AT=$(now_us)
      tmux -L "$SOCKET" send-keys x
    fi
    until [ -s "$WORK/t1" ]; do [ $SECONDS -lt $end ] || return 1; sleep 0.01; done
    sleep 0.1
    SCREEN=$(tmux -L "$SOCKET" capture-pane -p | head -n 25)
    T0=$(cat "$WORK/t0")
    T1=$(cat "$WORK/t1")
  }

  local times=() ttyFinds=()
  run_in_terminal || { tty_skip "the installer did not end"; return; }  # warm-up
  for _ in $(seq "$RUNS"); do
    ttyFinds+=("$(time_find "$TREE")")
    run_in_terminal || { tty_skip "the installer did not end"; return; }
    if ! grep -qF "     /tree/${LAST#"$TREE"/}/" <<<"$SCREEN"; then
      echo "  the terminal search did not find the last directory:"; echo "$SCREEN" | sed 's/^/  | /'; return
    fi
    times+=($((T1 - T0)))
  done
  TTY_US=$(printf '%s\n' "${times[@]}" | median)
  local ttyFind
  ttyFind=$(printf '%s\n' "${ttyFinds[@]}" | median)
  printf "  stub in tmux           %8s ms   %s x find (goal <= 0.60; find %s ms in these rounds), %s x sim (goal <= 1.1)\n" \
    "$(ms "$TTY_US")" "$(ratio "$TTY_US" "$ttyFind")" "$(ms "$ttyFind")" "$(ratio "$TTY_US" "$SIM_US")"
  bench_goal "full search, stub in a terminal / find -xdev -iname" "$(ratio "$TTY_US" "$ttyFind")" "<= 0.60"
  bench_goal "full search, stub in a terminal / zendrak sim" "$(ratio "$TTY_US" "$SIM_US")" "<= 1.10"

  # A key at several points of the walk; the time from sending it to the
  # installer's end (which includes the terminal's delivery and the exit).
  local worst=0 sent=0 fraction
  for fraction in 10 30 50 70 90; do
    run_in_terminal $((TTY_US * fraction / 100)) || { tty_skip "the installer did not end"; return; }
    if grep -qF "/tree/" <<<"$SCREEN"; then continue; fi  # the walk was over before the key
    local latency=$((T1 - KEY_AT))
    sent=$((sent + 1))
    [ "$latency" -gt "$worst" ] && worst=$latency
  done
  if [ "$sent" = 0 ]; then
    echo "  key during the walk: the walk always ended before the key"
    bench_goal "key during a walk -> stop" "(walk too short)" "<= 50 ms"
  else
    printf "  key during the walk    %8s ms   worst of %d, from sending it to the installer's end (goal <= 50)\n" \
      "$(ms "$worst")" "$sent"
    bench_goal "key during a walk -> stop (worst of $sent)" "$(ms "$worst") ms" "<= 50 ms"
  fi
}
terminal_runs

# ------------------------------------------ the same without the machine's noise

echo
echo "the same search, counted (start-up included):"
if command -v strace >/dev/null; then
  per_dir_calls() {  # COMMAND...: system calls per directory, and the four the walk makes
    strace -f -c -o "$WORK/strace" "$@" >/dev/null 2>&1 || true
    awk -v d="$DIRS" '
      $NF == "total" { total = $4 }
      $NF ~ /^(openat|statx|newfstatat|getdents64|close)$/ { calls = calls sprintf(" %s %.2f", $NF, $4 / d) }
      END { printf "%.2f (%s )", total / d, calls }' "$WORK/strace"
  }
  printf "  system calls per directory: zendrak sim %s\n" "$(per_dir_calls "$ZENDRAK" sim "$WORK/sim.installer" --root "$TREE" --keys Enter)"
  printf "  %28s getdents64 walk %s\n" "" "$(per_dir_calls "$GEN" walk "$TREE" zdkprobe.exe)"
else
  echo "  system calls: skipped (strace is not installed)"
fi
if command -v valgrind >/dev/null; then
  instructions() {  # COMMAND...: instructions run in user space, in millions
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
      awk '/Collected :/ { printf "%.1f", $NF / 1e6 }'
  }
  printf "  instructions in user space: zendrak sim %s M, getdents64 walk %s M\n" \
    "$(instructions "$ZENDRAK" sim "$WORK/sim.installer" --root "$TREE" --keys Enter)" \
    "$(instructions "$GEN" walk "$TREE" zdkprobe.exe)"
else
  echo "  instructions: skipped (valgrind is not installed)"
fi

# ---------------------------------------------------- a very wide directory

WIDE=$("$GEN" wide "$BASE" "$WIDTH")
find "$WIDE" -xdev -iname zdkprobe.exe >/dev/null
WFIND_US=$(for _ in $(seq "$RUNS"); do time_us find "$WIDE" -xdev -iname zdkprobe.exe; done | median)
WSIM_US=$(for _ in $(seq "$RUNS"); do time_us "$ZENDRAK" sim "$WORK/sim.installer" --root "$WIDE" --keys Enter; done | median)
grep -qF "     $WIDE/SUB/" "$WORK/out" || { echo "the search did not find $WIDE/SUB"; cat "$WORK/out"; exit 1; }
echo
echo "one directory of $WIDTH entries (the find one level below it), median of $RUNS:"
printf "  find -xdev -iname      %8s ms\n" "$(ms "$WFIND_US")"
printf "  zendrak sim            %8s ms   (the probe reads the whole directory before the first key poll)\n" \
  "$(ms "$WSIM_US")"
