#!/bin/bash
# An installer past 2 GiB: one file of incompressible bytes (/dev/urandom),
# built with --codec zstd (the file probed, and compressed alone at level 1),
# checked by `zendrak check`, installed by the stub unattended and compared
# byte for byte with its source. Prints the sizes and times; fails only when
# the installed file differs.
#
#   bench/large_bench.sh BUILD_DIR
#
# LARGE_BENCH_MB: the file's size (default 2300, past 2,147 MB); the work
# happens in LARGE_BENCH_DIR, by default the scratch directory on the disk
# (three copies of the bytes: a tmpfs would hold them in memory).
# ZENDRAK_BENCH_SIZE=tiny: 8 MB.
source "$(dirname "$0")/../tests/e2e/lib.sh"
source "$(dirname "$0")/goals.sh"
zdk_init "${1:-build}" "$(dirname "$0")/.."
set -eo pipefail

if [ "${ZENDRAK_BENCH_SIZE:-full}" = tiny ]; then MB=8; else MB=${LARGE_BENCH_MB:-2300}; fi
W=$(mktemp -d "${LARGE_BENCH_DIR:-$ZDK_WORK}/zendrak-large-bench.XXXXXX")
trap 'rm -rf "$W"; zdk_cleanup' EXIT
free_mb=$(df -Pm "$W" | awk 'NR==2 {print $4}')
if [ "$free_mb" -lt $((MB * 3 + 100)) ]; then
  echo "large bench skipped: $W has $free_mb MB free, needs $((MB * 3 + 100))"
  exit 0
fi
now() { date +%s.%N; }
elapsed() { awk -v s="$1" -v e="$2" 'BEGIN { printf "%.2f", e - s }'; }

head -c $((MB * 1000000)) /dev/urandom > "$W/big"
echo 'file "big" "BIG"' > "$W/big.zds"
s=$(now)
"$BIN_DIR/zendrak" build "$W/big.zds" -o "$W/big.installer" --codec zstd >/dev/null
e=$(now)
build=$(elapsed "$s" "$e")
size=$(stat -c %s "$W/big.installer")
s=$(now)
"$BIN_DIR/zendrak" check "$W/big.installer" >/dev/null
e=$(now)
check=$(elapsed "$s" "$e")
mkdir "$W/out"
s=$(now)
"$W/big.installer" --unattended --quiet --target "$W/out"
e=$(now)
inst=$(elapsed "$s" "$e")
cmp "$W/big" "$W/out/BIG" || { echo "large bench: the installed file differs from its source"; exit 1; }
echo "one file of $MB MB of /dev/urandom on $(df -PT "$W" | awk 'NR==2 {print $2}'): installer $size bytes" \
  "($(awk -v s="$size" -v b=$((MB * 1000000)) 'BEGIN { printf "%+.3f %%", 100 * (s - b) / b }'))"
echo "  build ${build} s, zendrak check ${check} s, install ${inst} s; the installed file is its source"
bench_goal "an installer of $MB MB of noise: built, checked, installed exactly (bytes)" "$size" "> 2147483647 (full size)"
