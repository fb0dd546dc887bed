#!/bin/bash
# The installer in a real terminal (tmux): start-up to the first painted
# screen, the time to paint a screen image, each next to `cat` of the same
# bytes; the stub's size and memory; the renderer's cost per field update.
#
# usage: terminal_bench.sh BUILD_DIR   (prints figures; never fails on speed)
# ZENDRAK_BENCH_SIZE=tiny: 2 start-ups and 10 paints instead of 20 and 200.
source "$(dirname "$0")/../tests/e2e/lib.sh"
source "$(dirname "$0")/goals.sh"
zdk_init "${1:-build}" "$(dirname "$0")/.."
command -v tmux >/dev/null 2>&1 || { echo "terminal bench skipped: tmux is not installed"; exit 0; }

W=$ZDK_WORK
if [ "${ZENDRAK_BENCH_SIZE:-full}" = tiny ]; then RUNS=2 PAIRS=5; else RUNS=20 PAIRS=100; fi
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
bench_goal "stub size, x86-64 ($(grep -q "/ld-linux" "$BIN_DIR/zendrak-stub" && echo dynamic || echo static))" "$(stat -c %s "$BIN_DIR/zendrak-stub") bytes" "<= 860000 (static, glibc)"
echo "installer with one screen image: $(stat -c %s "$W/one.installer") bytes"

if [ -x "$RENDER" ]; then
  "$RENDER" --ansi "$W/a.bin" "$W/a.ans"
  "$RENDER" --ansi "$W/b.bin" "$W/b.ans"
  for i in $(seq $PAIRS); do cat "$W/a.ans" "$W/b.ans"; done > "$W/many.ans"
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
  timed catmany "cat '$W/many.ans'"
  echo "  cat of the same screen's bytes ($(stat -c %s "$W/a.ans") bytes as ANSI): $(ms cat1 $RUNS) ms per run"
fi
paint=$(awk -v a="$(cat "$W/many.time")" -v b="$(cat "$W/one.time")" -v n=$RUNS -v p=$((2 * PAIRS - 1)) \
  'BEGIN { printf "%.3f", (a - b / n) * 1000 / p }')
echo "painting a screen image (every cell changed): $paint ms each ($((2 * PAIRS)) images in $(cat "$W/many.time") s)"
[ -e "$W/a.ans" ] && echo "  cat of the same $((2 * PAIRS)) paints: $(ms catmany $((2 * PAIRS))) ms each"

# Memory: read from /proc while the installer waits for a key.
zdk_launch "$W/wait.installer"
zdk_wait_screen 'ÇüéâäàåçêëèïîìÄÅ'
echo "memory while waiting: $(grep -E '^Vm(HWM|Peak)' "/proc/$ZDK_PID/status" | tr -s ' \t' ' ' | paste -sd, -)"
zdk_keys Escape
zdk_wait_exit

if [ -x "$RENDER" ]; then
  echo "renderer (PlatformShowScreen's work, no terminal):"
  "$RENDER" | sed 's/^/  /'
fi
