#!/bin/bash
# The pre-flight check of the whole installer (engine/preflight.cc): every
# record's head and stream hashed against the manifest before the first
# record runs. Three installers of about 100 MB, each the worst or a
# usual case of its kind, warm cache:
#   - one file that does not compress (noise): nothing to decode, so the
#     check weighs most against the install;
#   - one file that compresses as text does (tars of the system's headers);
#   - the system's header tree (/usr/include): thousands of small records,
#     with its directories and links;
# for each the check alone (`preflight_bench`, in-process, best and median
# of ROUNDS), and the whole unattended install of the real stub into an
# emptied directory on tmpfs when there is room (median of ROUNDS), so that
# the check's share of an install shows.
#
#   bench/preflight_bench.sh BUILD_DIR   (prints figures; never fails on speed)
#
# PREFLIGHT_BENCH_ROUNDS: rounds (default 7). ZENDRAK_BENCH_SIZE=tiny:
# installers of about 2 MB, /usr/include/linux, one round.
set -euo pipefail
source "$(dirname "$0")/goals.sh"
source "$(dirname "$0")/work_dir.sh"
BUILD=$(cd "${1:-build}" && pwd)
if [ "${ZENDRAK_BENCH_SIZE:-full}" = tiny ]; then
  SIZE=2000000 SOURCE=/usr/include/linux ROUNDS=${PREFLIGHT_BENCH_ROUNDS:-1}
else
  SIZE=100000000 SOURCE=/usr/include ROUNDS=${PREFLIGHT_BENCH_ROUNDS:-7}
fi
HELPER=$BUILD/bench/preflight_bench
[ -x "$HELPER" ] || HELPER=$BUILD/preflight_bench
[ -x "$HELPER" ] || { echo "preflight bench: $HELPER is not built (make bench)"; exit 1; }
[ -d "$SOURCE" ] || { echo "preflight bench skipped: no $SOURCE"; exit 0; }

W=$(bench_work_dir "" "${TMPDIR:-/tmp}" $((SIZE * 7 / 1000)) zendrak-preflight-bench)
trap 'rm -rf "$W"' EXIT
cd "$W"

# An installer of about SIZE bytes, the stub included: LZSS stores noise
# at 9/8 of its size.
STUB_BYTES=$(stat -c %s "$BUILD/zendrak-stub")
head -c $(((SIZE - STUB_BYTES) * 8 / 9)) /dev/urandom > noise.bin
: > text.bin
while [ "$(stat -c %s text.bin)" -lt $((SIZE * 4)) ]; do
  tar -cf - -C "$(dirname "$SOURCE")" "$(basename "$SOURCE")" 2>/dev/null >> text.bin || true
done
echo 'file "noise.bin" "NOISE.BIN"' > noise.zds
echo 'file "text.bin" "TEXT.BIN"' > text.zds
printf 'tree "%s" "inc/"\n' "$SOURCE" > tree.zds
for name in noise text tree; do
  "$BUILD/zendrak" build "$name.zds" -o "$name.installer" > /dev/null
done
# The text installer cut to about SIZE: its tar made shorter until it fits.
text_bytes=$(stat -c %s text.bin)
while [ "$(stat -c %s text.installer)" -gt $((SIZE * 21 / 20)) ]; do
  text_bytes=$((text_bytes * SIZE / $(stat -c %s text.installer)))
  truncate -s "$text_bytes" text.bin
  "$BUILD/zendrak" build text.zds -o text.installer > /dev/null
done
rm -f noise.bin text.bin

TARGET_BASE=$W
if bench_tmpfs_has_room $((SIZE * 5 / 1000)); then TARGET_BASE=$(mktemp -d /dev/shm/zendrak-preflight-bench.XXXXXX); fi
trap 'rm -rf "$W"; [ "$TARGET_BASE" = "$W" ] || rm -rf "$TARGET_BASE"' EXIT
echo "installs into $TARGET_BASE ($(df -PT "$TARGET_BASE" | awk 'NR==2 {print $2}'))   rounds: $ROUNDS"

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
for name in noise text tree; do
  line=$("$HELPER" "$ROUNDS" "$W/$name.installer")
  check_ms=$(sed -E 's/.*best ([0-9.]+) ms.*/\1/' <<< "$line")
  runs=""
  for ((r = 0; r < ROUNDS + 1; ++r)); do
    rm -rf "$TARGET_BASE/out"
    start=${EPOCHREALTIME/./}
    "$W/$name.installer" --unattended --quiet --target "$TARGET_BASE/out"
    end=${EPOCHREALTIME/./}
    # The first run warms the cache.
    [ "$r" = 0 ] || runs="$runs $((end - start))"
  done
  rm -rf "$TARGET_BASE/out"
  install_us=$(tr ' ' '\n' <<< "$runs" | grep . | median)
  share=$(awk -v c="$check_ms" -v i="$install_us" 'BEGIN { printf "%.1f", 100 * c * 1000 / i }')
  echo "$name: ${line#*: }"
  printf "  the unattended install, median: %.1f ms; the check is %s %% of it\n" \
    "$(awk -v us="$install_us" 'BEGIN { print us / 1000 }')" "$share"
  bench_goal "pre-flight check, ~$((SIZE / 1000000)) MB installer ($name): ms (% of the install)" \
    "$check_ms ($share %)" "a few ms per 100 MB"
done
