#!/bin/bash
# What the progress bar costs an install: the same installers built with
# and without a `progress` statement, run by the real stub in a real
# terminal (tmux, 80 x 30), interleaved, median of ROUNDS runs each into an
# emptied directory on tmpfs: one file of 100 MB (a tar of /usr/include,
# cut), and the header tree of /usr/include as a `tree` (about 8,000
# files). The bar is drawn only when its percentage or a cell changes, in
# the terminal's coalesced frames: goal at most 1 % more.
#
# usage: progress_bench.sh BUILD_DIR   (prints figures; never fails on speed)
# PROGRESS_BENCH_ROUNDS: rounds (default 9). ZENDRAK_BENCH_SIZE=tiny: 2 MB,
# /usr/include/linux, one round.
source "$(dirname "$0")/../tests/e2e/lib.sh"
source "$(dirname "$0")/goals.sh"
source "$(dirname "$0")/work_dir.sh"
zdk_init "${1:-build}" "$(dirname "$0")/.."
set -eo pipefail
command -v tmux >/dev/null 2>&1 || { echo "progress bench skipped: tmux is not installed"; exit 0; }

if [ "${ZENDRAK_BENCH_SIZE:-full}" = tiny ]; then
  BIG_BYTES=2000000 SOURCE=/usr/include/linux ROUNDS=${PROGRESS_BENCH_ROUNDS:-1}
else
  BIG_BYTES=100000000 SOURCE=/usr/include ROUNDS=${PROGRESS_BENCH_ROUNDS:-9}
fi
W=$ZDK_WORK
OUT=$(bench_work_dir "" "$W" $((BIG_BYTES / 256)) zendrak-progress-bench)
trap 'rm -rf "$OUT"; zdk_cleanup' EXIT

tar -cf - -C "$(dirname /usr/include)" include 2>/dev/null | head -c "$BIG_BYTES" > "$W/big.tar" || true
for kind in big tree; do
  if [ $kind = big ]; then body='file "big.tar" "BIG.TAR"'; else body="tree \"$SOURCE\" \"inc/\""; fi
  printf 'text 2 22 0x0F "Installing"\ntext 2 23 0x07 ""\n%s\n' "$body" > "$W/$kind-plain.zds"
  printf 'text 2 22 0x0F "Installing"\nprogress 2 24 0x1E 60\ntext 2 23 0x07 ""\n%s\n' "$body" \
    > "$W/$kind-bar.zds"
  for bar in plain bar; do zdk_build "$W/$kind-$bar.zds" "$W/$kind-$bar.installer"; done
done
FILES=$(find "$SOURCE" -type f | wc -l)

cat > "$W/timed.sh" <<'EOS'
name=$1 dir=$2 command=$3
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir" || exit 1
start=${EPOCHREALTIME/./}
"$command" > /dev/null
end=${EPOCHREALTIME/./}
echo $((end - start)) > "$name.us.tmp"
mv "$name.us.tmp" "$name.us"
EOS

zdk_tmux_start 80 30
run() {  # NAME INSTALLER
  rm -f "$W/$1.us"
  zdk_shell "clear; bash '$W/timed.sh' '$W/$1' '$OUT/out' '$2'"
  zdk_wait_until "$1 to end" 600 -- test -s "$W/$1.us"
  cat "$W/$1.us" >> "$W/$1.all"
}
median() { sort -n "$W/$1.all" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

for kind in big tree; do
  run warm "$W/$kind-plain.installer"
  run warm "$W/$kind-bar.installer"
  for ((r = 0; r < ROUNDS; ++r)); do
    run "$kind-plain" "$W/$kind-plain.installer"
    run "$kind-bar" "$W/$kind-bar.installer"
  done
  p=$(median "$kind-plain") b=$(median "$kind-bar")
  label="one file of $((BIG_BYTES / 1000000)) MB"
  [ $kind = big ] || label="$FILES files of a tree"
  awk -v p="$p" -v b="$b" -v l="$label" -v n="$ROUNDS" 'BEGIN {
    printf "%s, median of %d: without the bar %.1f ms, with it %.1f ms: %+.2f %%\n", l, n, p / 1000, b / 1000, (b / p - 1) * 100 }'
  bench_goal "progress bar's cost, $label, tmux" \
    "$(awk -v p="$p" -v b="$b" 'BEGIN { printf "%+.2f %%", (b / p - 1) * 100 }')" "<= +1 %"
done
