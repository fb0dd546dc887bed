#!/bin/bash
# The installer in a real terminal (tmux): start-up to the first painted
# screen next to `cat` of the same bytes, 200 screen images in a row (the
# frames coalesced); the stub's size and memory; installing many files (the
# extraction benchmark's, from /usr/include) with the stub in the terminal
# against `zendrak sim` on the same work (goal: at most 1.1 x), and how long
# a key pressed meanwhile takes to stop it (goal: 50 ms); the renderer's
# cost per field update.
#
# usage: terminal_bench.sh BUILD_DIR   (prints figures; never fails on speed)
# ZENDRAK_TERMINAL_BENCH_SOURCE chooses the files (default /usr/include),
# ZENDRAK_TERMINAL_BENCH_ROUNDS the interleaved rounds (default 5).
# ZENDRAK_BENCH_SIZE=tiny: 2 start-ups, 10 images, /usr/include/linux, one
# round.
source "$(dirname "$0")/../tests/e2e/lib.sh"
source "$(dirname "$0")/goals.sh"
source "$(dirname "$0")/work_dir.sh"
zdk_init "${1:-build}" "$(dirname "$0")/.."
command -v tmux >/dev/null 2>&1 || { echo "terminal bench skipped: tmux is not installed"; exit 0; }

W=$ZDK_WORK
if [ "${ZENDRAK_BENCH_SIZE:-full}" = tiny ]; then
  RUNS=2 PAIRS=5 DEFAULT_SOURCE=/usr/include/linux DEFAULT_ROUNDS=1
else
  RUNS=20 PAIRS=100 DEFAULT_SOURCE=/usr/include DEFAULT_ROUNDS=5
fi
RENDER="$BIN_DIR/bench/render_bench"
[ -x "$RENDER" ] || RENDER="$BIN_DIR/render_bench"

# Two images that differ in every cell, with a colour change at every cell:
# the worst a screen image can ask of the terminal.
perl -e 'for $i (0 .. 1999) { print chr($i % 256), chr(($i * 37 + 1) & 0xFF) }' > "$W/a.bin"
perl -e 'for $i (0 .. 1999) { print chr(($i + 1) % 256), chr(($i * 37 + 2) & 0xFF) }' > "$W/b.bin"
echo 'screen "a.bin"' > "$W/one.zds"
printf 'screen "a.bin"\nwait\n' > "$W/wait.zds"
for i in $(seq $PAIRS); do printf 'screen "a.bin"\nscreen "b.bin"\n'; done > "$W/many.zds"
for s in one wait many; do zdk_build "$W/$s.zds" "$W/$s.installer"; done

kind="no interpreter"
grep -q '/ld-linux' "$BIN_DIR/zendrak-stub" && kind="dynamically linked"
command -v file >/dev/null 2>&1 && kind=$(file -b "$BIN_DIR/zendrak-stub" | cut -d, -f1-2,4)
echo "stub: $(stat -c %s "$BIN_DIR/zendrak-stub") bytes ($kind)"
bench_goal "stub size, x86-64 ($(grep -q /ld-linux "$BIN_DIR/zendrak-stub" && echo dynamic || echo static))" \
  "$(stat -c %s "$BIN_DIR/zendrak-stub") bytes" "<= 860000 (static, glibc)"
echo "installer with one screen image: $(stat -c %s "$W/one.installer") bytes"

if [ -x "$RENDER" ]; then
  "$RENDER" --ansi "$W/a.bin" "$W/a.ans"
  "$RENDER" --ansi "$W/b.bin" "$W/b.ans"
else
  echo "($RENDER not built: \`make bench\` builds it; cat figures left out)"
fi

zdk_tmux_start 80 30

# timed NAME COMMAND: runs COMMAND in the pane, seconds into $W/NAME.time.
# The installers' standard output (the banner) goes to /dev/null, their
# screen to the terminal; cat's output is the terminal.
timed() {
  zdk_shell "clear; TIMEFORMAT=%R; { time ( $2 ); } 2> '$W/$1.tmp'; mv '$W/$1.tmp' '$W/$1.time'"
  zdk_wait_until "$1" 120 -- test -s "$W/$1.time"
}
ms() { awk -v t="$(cat "$W/$1.time")" -v n="$2" 'BEGIN { printf "%.2f", t * 1000 / n }'; }

timed one "for i in \$(seq $RUNS); do '$W/one.installer' < /dev/null > /dev/null; done"
timed many "'$W/many.installer' < /dev/null > /dev/null"
echo "start-up to the first painted screen (and exit): $(ms one $RUNS) ms per run"
if [ -e "$W/a.ans" ]; then
  timed cat1 "for i in \$(seq $RUNS); do cat '$W/a.ans'; done"
  echo "  cat of the same screen's bytes ($(stat -c %s "$W/a.ans") bytes as ANSI): $(ms cat1 $RUNS) ms per run"
fi
echo "$((2 * PAIRS)) screen images in a row, every cell changed each time: $(ms many 1) ms in all" \
  "(at most one frame per 16 ms reaches the terminal)"

# Memory: read from /proc while the installer waits for a key.
zdk_launch "$W/wait.installer"
zdk_wait_screen 'ÇüéâäàåçêëèïîìÄÅ'
echo "memory while waiting: $(grep -E '^Vm(HWM|Peak)' "/proc/$ZDK_PID/status" | tr -s ' \t' ' ' | paste -sd, -)"
zdk_keys Escape
zdk_wait_exit

# ------------------------------------------ many files, stub against sim

EXTRACT="$BIN_DIR/bench/extract_bench"
[ -x "$EXTRACT" ] || EXTRACT="$BIN_DIR/extract_bench"
SOURCE=${ZENDRAK_TERMINAL_BENCH_SOURCE:-$DEFAULT_SOURCE}
ROUNDS=${ZENDRAK_TERMINAL_BENCH_ROUNDS:-$DEFAULT_ROUNDS}
now_us() { echo "${EPOCHREALTIME/./}"; }
if [ ! -x "$EXTRACT" ] || [ ! -d "$SOURCE" ]; then
  echo "many files: skipped (no $EXTRACT or no $SOURCE)"
else
  need_kb=$(( $(du -sk "$SOURCE" | cut -f1) * 4 ))
  F=$(bench_work_dir "" "$W" "$need_kb" zendrak-terminal-bench)
  trap 'rm -rf "$F"; zdk_cleanup' EXIT
  "$EXTRACT" prepare "$SOURCE" "$F" > /dev/null
  # The same files as a script, so that the installer carries the real stub.
  {
    echo 'text 7 24 0x1E ""'
    (cd "$F/flat" && ls) | sed 's/[\\"]/\\&/g; s/.*/file "flat\/&" "&"/'
  } > "$F/files.zds"
  zdk_build "$F/files.zds" "$F/files.installer"
  count=$(ls "$F/flat" | wc -l)

  # tty_run [KEY_AFTER_US]: one install in the pane into a fresh $F/out; the
  # time in $TTY_US. With a delay, a key is sent that long after the start
  # and $KEY_US is the time from sending it to the installer's end.
  tty_run() {
    rm -rf "$F/out" "$F/t0" "$F/t1"
    mkdir "$F/out"
    zdk_shell "clear; cd '$F/out'; date +%s%6N > ../t0; '$F/files.installer' > /dev/null; date +%s%6N > ../t1; cd /"
    zdk_wait_until "the install to start" 120 -- test -s "$F/t0"
    if [ $# -gt 0 ]; then
      sleep "$(awk -v us="$1" 'BEGIN { printf "%.3f", us / 1e6 }')"
      local sent
      sent=$(now_us)
      zdk_keys x
    fi
    zdk_wait_until "the install to end" 120 -- test -s "$F/t1"
    TTY_US=$(( $(cat "$F/t1") - $(cat "$F/t0") ))
    [ $# -gt 0 ] && KEY_US=$(( $(cat "$F/t1") - sent ))
    return 0
  }
  sim_run() {
    rm -rf "$F/out"
    mkdir "$F/out"
    local start
    start=$(now_us)
    "$BIN_DIR/zendrak" sim "$F/files.installer" --cwd "$F/out" > /dev/null
    SIM_US=$(( $(now_us) - start ))
  }
  sim_run
  [ "$(ls "$F/out" | wc -l)" = "$count" ] || echo "many files: the sim installed $(ls "$F/out" | wc -l) of $count"
  tty_run
  [ "$(ls "$F/out" | wc -l)" = "$count" ] || echo "many files: the stub installed $(ls "$F/out" | wc -l) of $count"
  best_tty=0 best_sim=0
  for _ in $(seq "$ROUNDS"); do
    tty_run
    [ "$best_tty" = 0 ] || [ "$TTY_US" -lt "$best_tty" ] && best_tty=$TTY_US
    sim_run
    [ "$best_sim" = 0 ] || [ "$SIM_US" -lt "$best_sim" ] && best_sim=$SIM_US
  done
  echo "installing $count files ($(df -PT "$F" | awk 'NR==2 {print $2}')), best of $ROUNDS interleaved:"
  awk -v t="$best_tty" -v s="$best_sim" 'BEGIN {
    printf "  stub in tmux  %8.1f ms   %.2f x sim (goal <= 1.1)\n", t / 1000, t / s
    printf "  zendrak sim   %8.1f ms\n", s / 1000 }'
  bench_goal "installing $count files, stub in a terminal / zendrak sim" \
    "$(awk -v t="$best_tty" -v s="$best_sim" 'BEGIN { printf "%.2f", t / s }')" "<= 1.10"
  worst=0
  for fraction in 10 30 50 70 90; do
    tty_run $((best_tty * fraction / 100))
    [ "$(ls "$F/out" | wc -l)" = "$count" ] && continue  # the install was over before the key
    [ "$KEY_US" -gt "$worst" ] && worst=$KEY_US
  done
  awk -v w="$worst" 'BEGIN { printf "  key during the install: %.1f ms, worst from sending it to the end (goal <= 50)\n", w / 1000 }'
  if [ "$worst" = 0 ]; then
    bench_goal "key during an install of many files -> stop" "(install too short)" "<= 50 ms"
  else
    bench_goal "key during an install of many files -> stop" "$(awk -v w="$worst" 'BEGIN { printf "%.1f ms", w / 1000 }')" "<= 50 ms"
  fi
  rm -rf "$F/out"
fi

if [ -x "$RENDER" ]; then
  echo "renderer (PlatformShowScreen's work, no terminal):"
  "$RENDER" | sed 's/^/  /'
fi
