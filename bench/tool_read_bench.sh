#!/bin/bash
# `zendrak check`, `list` and `extract` on a large installer: one file of
# incompressible bytes (the installer a little larger than the file), warm
# cache, median of ROUNDS runs; their time, rate and peak resident size
# (/usr/bin/time). The tool reads the installer through a bounded buffer, so
# the resident size does not grow with the installer.
#
# usage: tool_read_bench.sh BUILD_DIR   (prints figures; never fails on speed)
# TOOL_READ_BENCH_MB: the file's size (default 1000). TOOL_READ_BENCH_ROUNDS:
# rounds (default 3). ZENDRAK_BENCH_SIZE=tiny: 4 MB, one round.
source "$(dirname "$0")/../tests/e2e/lib.sh"
source "$(dirname "$0")/goals.sh"
zdk_init "${1:-build}" "$(dirname "$0")/.."
set -eo pipefail

if [ "${ZENDRAK_BENCH_SIZE:-full}" = tiny ]; then
  MB=4 ROUNDS=${TOOL_READ_BENCH_ROUNDS:-1}
else
  MB=${TOOL_READ_BENCH_MB:-1000} ROUNDS=${TOOL_READ_BENCH_ROUNDS:-3}
fi
[ -x /usr/bin/time ] || { echo "tool read bench skipped: /usr/bin/time is not installed"; exit 0; }
W=$ZDK_WORK
head -c $((MB * 1000000)) /dev/urandom > "$W/big.bin"
echo 'file "big.bin" "BIG.BIN" stamp="2001-01-01 00:00:00"' > "$W/big.zds"
"$BIN_DIR/zendrak" build "$W/big.zds" -o "$W/big.installer" >/dev/null
rm "$W/big.bin"
SIZE=$(stat -c %s "$W/big.installer")
echo "installer: $(awk -v s="$SIZE" 'BEGIN { printf "%.1f MB", s / 1e6 }'), rounds: $ROUNDS"

# measure NAME COMMAND...: one run; its seconds and peak resident KB are
# added to $W/NAME.all.
measure() {
  local name=$1
  shift
  /usr/bin/time -f '%e %M' -o "$W/time.txt" "$@" >/dev/null 2>"$W/err.txt" ||
    { echo "  $name failed: $(cat "$W/err.txt")"; exit 1; }
  cat "$W/time.txt" >> "$W/$name.all"
}
median() {  # NAME COLUMN
  sort -n -k "$2" "$W/$1.all" | awk -v c="$2" '{ v[NR] = $c } END { print v[int((NR + 1) / 2)] }'
}

"$BIN_DIR/zendrak" check "$W/big.installer" >/dev/null  # the cache warm
for ((r = 0; r < ROUNDS; ++r)); do
  measure check "$BIN_DIR/zendrak" check "$W/big.installer"
  measure list "$BIN_DIR/zendrak" list "$W/big.installer"
  rm -rf "$W/out"
  measure extract "$BIN_DIR/zendrak" extract "$W/big.installer" -C "$W/out"
done
rm -rf "$W/out"
for name in check list extract; do
  s=$(median "$name" 1) kb=$(median "$name" 2)
  awk -v n="$name" -v s="$s" -v kb="$kb" -v size="$SIZE" 'BEGIN {
    printf "  zendrak %-8s %7.2f s  %7.0f MB/s  peak resident %6.1f MB\n", n, s, (s > 0 ? size / 1e6 / s : 0), kb / 1000 }'
  [ "$name" = list ] && continue
  bench_goal "zendrak $name of a $MB MB installer: peak resident" \
    "$(awk -v kb="$kb" 'BEGIN { printf "%.1f MB", kb / 1000 }')" "<= 16 MB"
done
