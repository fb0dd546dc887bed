#!/bin/bash
# Installing many files: the installer (through `zendrak sim`, the same
# engine) against `tar -xzf` of a `gzip -9` tarball and `cp -r` of the plain
# tree, all of the same files into one fresh directory on the same file
# system, warm cache, best of ROUNDS interleaved runs. Prints figures.
#
#   bench/extract_bench.sh BUILD_DIR [SOURCE_DIR]
#
# SOURCE_DIR defaults to /usr/include. EXTRACT_BENCH_DIR chooses where the
# work happens (default: a tmpfs under /dev/shm when there is room, else
# $TMPDIR); EXTRACT_BENCH_ROUNDS the number of rounds (default 7).
# ZENDRAK_BENCH_SIZE=tiny: /usr/include/linux, one round.
set -euo pipefail
source "$(dirname "$0")/goals.sh"
source "$(dirname "$0")/work_dir.sh"
build="$1"
if [ "${ZENDRAK_BENCH_SIZE:-full}" = tiny ]; then
  source_dir="${2:-/usr/include/linux}"
  rounds="${EXTRACT_BENCH_ROUNDS:-1}"
else
  source_dir="${2:-/usr/include}"
  rounds="${EXTRACT_BENCH_ROUNDS:-7}"
fi
zendrak="$build/zendrak"
helper="$build/bench/extract_bench"
[ -x "$helper" ] || helper="$build/extract_bench"
for program in "$zendrak" "$helper"; do
  [ -x "$program" ] || { echo "extract_bench: $program is not built (make bench)"; exit 1; }
done
[ -d "$source_dir" ] || { echo "extract_bench: no $source_dir, nothing to install"; exit 0; }

need_kb=$(( $(du -sk "$source_dir" | cut -f1) * 4 ))
work=$(bench_work_dir "${EXTRACT_BENCH_DIR:-}" "${TMPDIR:-/tmp}" "$need_kb" zendrak-extract-bench)
trap 'rm -rf "$work"' EXIT
echo "source: $source_dir   work: $work ($(df -PT "$work" | awk 'NR==2 {print $2}'))   rounds: $rounds"

"$helper" prepare "$source_dir" "$work"
(cd "$work/flat" && tar -cf - . | gzip -9 >"$work/flat.tar.gz")
awk -v i="$(stat -c %s "$work/bench.installer")" -v t="$(stat -c %s "$work/flat.tar.gz")" \
  'BEGIN { printf "installer %.1f MB, tar.gz %.1f MB\n", i / 1e6, t / 1e6 }'

now() { date +%s.%N; }
# run NAME COMMAND...: one timed run into a fresh $work/out; keeps the best.
declare -A best
run() {
  local name="$1"
  shift
  rm -rf "$work/out"
  mkdir "$work/out"
  sync
  local start end t
  start=$(now)
  "$@" >/dev/null
  end=$(now)
  t=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f", e - s }')
  if [ -z "${best[$name]:-}" ] || awk -v t="$t" -v b="${best[$name]}" 'BEGIN { exit !(t < b) }'; then best[$name]=$t; fi
}

# A first pass untimed, to warm the caches.
run warm "$zendrak" sim "$work/bench.installer" --cwd "$work/out"
cmp <(cd "$work/out" && ls) <(cd "$work/flat" && ls) >/dev/null || { echo "extract_bench: the installer did not install every file"; exit 1; }
diff -r -x .zendrak "$work/out" "$work/flat" >/dev/null || { echo "extract_bench: installed files differ"; exit 1; }
run warm tar -xzf "$work/flat.tar.gz" -C "$work/out"
run warm cp -r "$work/flat" "$work/out/"
unset 'best[warm]'

for ((i = 0; i < rounds; ++i)); do
  run installer "$zendrak" sim "$work/bench.installer" --cwd "$work/out"
  run tar tar -xzf "$work/flat.tar.gz" -C "$work/out"
  run cp cp -r "$work/flat" "$work/out/"
done
rm -rf "$work/out"

inst=${best[installer]} tar=${best[tar]} cp=${best[cp]}
printf 'installer (zendrak sim): %.3f s\n' "$inst"
awk -v i="$inst" -v t="$tar" -v c="$cp" 'BEGIN {
  printf "tar -xzf (gzip -9):      %.3f s   installer/tar = %.2f (target <= 0.80)\n", t, i / t
  printf "cp -r:                   %.3f s   installer/cp  = %.2f (target <= 1.40)\n", c, i / c
}'

# System calls per installed file (strace -c), fresh and over the same files.
if command -v strace >/dev/null; then
  files=$(ls "$work/flat" | wc -l)
  rm -rf "$work/out"
  mkdir "$work/out"
  for pass in "into an empty directory" "over the same files"; do
    strace -f -c -o "$work/strace.txt" "$zendrak" sim "$work/bench.installer" --cwd "$work/out" >/dev/null
    awk -v f="$files" -v p="$pass" '$NF == "total" { printf "system calls per file, %s: %.2f\n", p, $4 / f }' "$work/strace.txt"
  done
  rm -rf "$work/out"
fi

# The safe scheme against the previous one and against writing in place,
# in-process: new files into an empty directory, and the same files again
# over them.
"$helper" schemes "$work/bench.installer" "$work" "$rounds" | tee "$work/schemes.txt"
# The floor under those figures: the bare system calls of each way on the
# same files, decoded beforehand; its microseconds per file over in place
# as a share of the in-place install above.
"$helper" floor "$work/bench.installer" "$work" "$rounds" | tee "$work/floor.txt"
fs=$(df -PT "$work" | awk 'NR==2 {print $2}')
read -r fresh over previous < <(sed -n 's/^percent over in place: //p' "$work/schemes.txt")
read -r base_fresh base_over < <(sed -n 's/^in place us per file: //p' "$work/schemes.txt")
read -r floor_fresh floor_over floor_previous < <(sed -n 's/^floor us per file over in place: //p' "$work/floor.txt")
share() { awk -v f="$1" -v b="$2" 'BEGIN { printf "%+.1f %%", 100 * f / b }'; }
printf 'the floor as a share of the install in place: new files %s (unnamed), over the same files %s (unnamed), %s (previous)\n' \
  "$(share "$floor_fresh" "$base_fresh")" "$(share "$floor_over" "$base_over")" "$(share "$floor_previous" "$base_over")"
bench_goal "many files into an empty directory, safe / in place, $fs" "+$fresh %" "<= +5 %"
bench_goal "  the kernel's floor there: bare unnamed-file calls / in place" "$(share "$floor_fresh" "$base_fresh")" \
  "(the least the row above can be)"
bench_goal "many files over the same files, safe / in place, $fs" "+$over %" "<= +$previous % (previous scheme)"
bench_goal "  the kernel's floor there: bare unnamed / bare previous calls" \
  "$(share "$floor_over" "$base_over") / $(share "$floor_previous" "$base_over")" "(the least the row above can be)"
