#!/bin/bash
# zstd installers against the archives publishers compare them with, in one
# run, side by side, on two real trees (the C headers of /usr/include and a
# Python standard library), all on tmpfs when there is room, warm cache:
#   - sizes: the installer less its stub, built with --codec zstd (level 19)
#     and --codec zstd:max, against `tar -cf - | zstd -19` and
#     `tar -cf - | xz -9`; makeself's --zstd and --xz beside them;
#   - build time at the default level against `tar -cf - | zstd -19 -T0`;
#   - install times, unattended, into fresh directories, best and median of
#     ROUNDS interleaved rounds: the stub against `tar -I zstd -xf` and
#     `tar -xJf` of those tarballs, and makeself's installers (--noexec
#     --target);
#   - 8,000 flat files from an LZSS installer against `tar -I zstd -xf`;
#   - one file of 1 GB: the stub against `zstd -dc F.zst > out` (both
#     zstd -3, so that the bench builds in seconds);
#   - the stub's size, and the decode memory above the LZSS stub's (peak
#     resident size, /usr/bin/time) against the window + 1 MiB.
#
#   bench/zstd_bench.sh BUILD_DIR
#
# ZSTD_BENCH_DIR: where the work happens (default: a tmpfs under /dev/shm
# when there is room); ZSTD_BENCH_ROUNDS (default 5); ZSTD_BENCH_CPUS: a
# taskset CPU list every command runs on (default: all; the development
# machine is shared, so its figures below were taken on 0-3);
# ZSTD_BENCH_PYTHON: the Python tree (default /usr/lib/python3.N).
# ZENDRAK_BENCH_SIZE=tiny: /usr/include/linux and a slice of the Python
# tree, a 20 MB file, one round.
source "$(dirname "$0")/../tests/e2e/lib.sh"
source "$(dirname "$0")/goals.sh"
source "$(dirname "$0")/work_dir.sh"
zdk_init "${1:-build}" "$(dirname "$0")/.."
set -eo pipefail

for tool in zstd xz tar /usr/bin/time; do
  command -v "$tool" >/dev/null 2>&1 || { echo "zstd bench skipped: $tool is not installed"; exit 0; }
done
PYTHON=${ZSTD_BENCH_PYTHON:-$(ls -d /usr/lib/python3.[0-9]* 2>/dev/null | sort -V | tail -1)}
if [ "${ZENDRAK_BENCH_SIZE:-full}" = tiny ]; then
  TREES="inc:/usr/include/linux"
  [ -d "$PYTHON/json" ] && TREES="$TREES py:$PYTHON/json"
  BIG_MB=20 ROUNDS=${ZSTD_BENCH_ROUNDS:-1} FLAT=/usr/include/linux
else
  TREES="inc:/usr/include"
  [ -d "$PYTHON" ] && TREES="$TREES py:$PYTHON"
  BIG_MB=1000 ROUNDS=${ZSTD_BENCH_ROUNDS:-5} FLAT=/usr/include
fi
RUN=()
[ -n "${ZSTD_BENCH_CPUS:-}" ] && RUN=(taskset -c "$ZSTD_BENCH_CPUS")
need_kb=$(( (BIG_MB * 3 + 600) * 1024 ))
W=$(bench_work_dir "${ZSTD_BENCH_DIR:-}" "$ZDK_WORK" "$need_kb" zendrak-zstd-bench)
trap 'rm -rf "$W"; zdk_cleanup' EXIT
STUB=$BIN_DIR/zendrak-stub
STUB_SIZE=$(stat -c %s "$STUB")
HELPER=$BIN_DIR/bench/extract_bench
[ -x "$HELPER" ] || HELPER=$BIN_DIR/extract_bench
echo "work: $W ($(df -PT "$W" | awk 'NR==2 {print $2}'))   rounds: $ROUNDS   cpus: ${ZSTD_BENCH_CPUS:-all ($(nproc))}"

now() { date +%s.%N; }
elapsed() { awk -v s="$1" -v e="$2" 'BEGIN { printf "%.3f", e - s }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
mb() { awk -v b="$1" 'BEGIN { printf "%.2f MB", b / 1e6 }'; }
# timed NAME COMMAND...: the seconds it took, into the array `times`.
declare -A times all
timed() {
  local name=$1 start end
  shift
  start=$(now)
  "${RUN[@]}" "$@"
  end=$(now)
  times[$name]=$(elapsed "$start" "$end")
}
keep() {
  all[$1]="${all[$1]:-} $2"
}
best() { tr ' ' '\n' <<< "${all[$1]}" | grep . | sort -n | head -1; }
median() { tr ' ' '\n' <<< "${all[$1]}" | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
fresh() { rm -rf "$W/out"; mkdir "$W/out"; }
# measure NAME COMMAND...: one round into a fresh $W/out.
measure() {
  local name=$1
  shift
  fresh
  timed "$name" "$@"
  keep "$name" "${times[$name]}"
}
# The group's window, as zendrak list shows it.
window_bytes() {
  "$BIN_DIR/zendrak" list "$1" | sed -n 's/.*window \([0-9]*\) bytes.*/\1/p' | sort -n | tail -1
}
peak_kb() {
  fresh
  /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1
}

for t in $TREES; do
  name=${t%%:*} src=$(cd "${t#*:}" && pwd)
  files=$(find "$src" -type f | wc -l)
  echo
  echo "== $name: $src ($files files, $(du -sk "$src" | cut -f1) KiB)"
  printf 'tree "%s"\n' "$src" > "$W/$name.zds"
  tar -C "$src" --sort=name -cf "$W/$name.tar" .
  timed tarzstd sh -c "tar -C '$src' --sort=name -cf - . | zstd -q -19 -T0 > '$W/$name.tar.zst'"
  tar_zstd_time=${times[tarzstd]}
  xz -9 -c < "$W/$name.tar" > "$W/$name.tar.xz"
  timed zstd "$BIN_DIR/zendrak" build "$W/$name.zds" -o "$W/$name.zstd" --codec zstd
  build_time=${times[zstd]}
  timed zstdmax "$BIN_DIR/zendrak" build "$W/$name.zds" -o "$W/$name.max" --codec zstd:max
  max_time=${times[zstdmax]}
  "$BIN_DIR/zendrak" build "$W/$name.zds" -o "$W/$name.lzss" >/dev/null
  have_makeself=0
  if command -v makeself >/dev/null 2>&1; then
    have_makeself=1
    for c in zstd xz; do
      timed "ms$c" makeself --quiet --nox11 "--$c" "$src" "$W/$name.ms$c.run" bench true >/dev/null
      eval "ms_${c}_build=${times[ms$c]}"
    done
  fi
  z=$(( $(stat -c %s "$W/$name.zstd") - STUB_SIZE ))
  m=$(( $(stat -c %s "$W/$name.max") - STUB_SIZE ))
  l=$(( $(stat -c %s "$W/$name.lzss") - STUB_SIZE ))
  tz=$(stat -c %s "$W/$name.tar.zst")
  tx=$(stat -c %s "$W/$name.tar.xz")
  echo "sizes (installer less its stub of $STUB_SIZE bytes):"
  echo "  zstd (19)      $(mb $z)   tar | zstd -19  $(mb $tz)   ratio $(ratio $z $tz)"
  echo "  zstd:max       $(mb $m)   tar | xz -9     $(mb $tx)   ratio $(ratio $m $tx)"
  echo "  lzss           $(mb $l)"
  if [ $have_makeself = 1 ]; then
    echo "  makeself --zstd $(mb "$(stat -c %s "$W/$name.mszstd.run")")   --xz $(mb "$(stat -c %s "$W/$name.msxz.run")")" \
      "(whole files; built in ${ms_zstd_build} s and ${ms_xz_build} s)"
  fi
  echo "build: zendrak --codec zstd ${build_time} s, zstd:max ${max_time} s; tar | zstd -19 -T0 ${tar_zstd_time} s" \
    "ratio $(ratio "$build_time" "$tar_zstd_time")"
  bench_goal "$name: installer less stub, zstd / tar | zstd -19" "$(ratio $z $tz)" "<= 1.05"
  bench_goal "$name: installer less stub, zstd:max / tar | xz -9" "$(ratio $m $tx)" "<= 1.10"
  bench_goal "$name: build at zstd:19 / tar | zstd -19 -T0" "$(ratio "$build_time" "$tar_zstd_time")" "<= 1.00"

  all=()
  for round in $(seq "$ROUNDS"); do
    measure stub "$W/$name.zstd" --unattended --quiet --target "$W/out"
    measure stubmax "$W/$name.max" --unattended --quiet --target "$W/out"
    measure tarzstd tar -I zstd -xf "$W/$name.tar.zst" -C "$W/out"
    measure tarxz tar -xJf "$W/$name.tar.xz" -C "$W/out"
    if [ $have_makeself = 1 ]; then
      measure mszstd "$W/$name.mszstd.run" --quiet --noexec --target "$W/out"
      measure msxz "$W/$name.msxz.run" --quiet --noexec --target "$W/out"
    fi
  done
  # The tree the stub installed is the tree.
  fresh
  "$W/$name.zstd" --unattended --quiet --target "$W/out"
  diff -r --no-dereference -x .zendrak "$src" "$W/out" >/dev/null || { echo "zstd bench: $name: the installed tree differs"; exit 1; }
  echo "install, unattended, best / median of $ROUNDS (s):"
  for k in stub stubmax tarzstd tarxz mszstd msxz; do
    [ -n "${all[$k]:-}" ] || continue
    printf '  %-10s %s / %s\n' "$k" "$(best $k)" "$(median $k)"
  done
  bench_goal "$name: stub installs the tree / tar -I zstd -xf" "$(ratio "$(median stub)" "$(median tarzstd)")" "<= 0.80"
  bench_goal "$name: stub installs the tree / tar -xJf" "$(ratio "$(median stub)" "$(median tarxz)")" "<= 0.45"

  win=$(window_bytes "$W/$name.zstd")
  zk=$(peak_kb "$W/$name.zstd" --unattended --quiet --target "$W/out")
  lk=$(peak_kb "$W/$name.lzss" --unattended --quiet --target "$W/out")
  echo "decode memory: peak resident $zk KiB (zstd, window ${win:-?} bytes) against $lk KiB (LZSS)"
  bench_goal "$name: decode memory above the LZSS stub's (KiB)" "$((zk - lk))" "<= $(( (${win:-0} + 1048576) / 1024 ))"
done

echo
echo "== flat files from an LZSS installer"
if [ -x "$HELPER" ]; then
  "$HELPER" prepare "$FLAT" "$W/many" "$STUB" | sed 's/^/  /'
  chmod +x "$W/many/bench.installer"
  n=$(find "$W/many/flat" -type f | wc -l)
  tar -C "$W/many/flat" -cf - . | zstd -q -19 -T0 > "$W/many.tar.zst"
  all=()
  for round in $(seq "$ROUNDS"); do
    measure stub "$W/many/bench.installer" --unattended --quiet --target "$W/out"
    measure tarzstd tar -I zstd -xf "$W/many.tar.zst" -C "$W/out"
  done
  echo "  $n files: stub $(best stub) / $(median stub) s, tar -I zstd -xf $(best tarzstd) / $(median tarzstd) s"
  bench_goal "stub installs $n flat files (LZSS) / tar -I zstd -xf" "$(ratio "$(median stub)" "$(median tarzstd)")" "<= 0.80"
else
  echo "  skipped: $HELPER is not built (make bench)"
fi

echo
echo "== one file of $BIG_MB MB"
# Compressible bytes as a program's tree holds them: the libraries of the
# machine, cut.
tar -C /usr/lib -cf - . 2>/dev/null | head -c $((BIG_MB * 1000000)) > "$W/big" || true
echo 'file "big" "BIG"' > "$W/big.zds"
"$BIN_DIR/zendrak" build "$W/big.zds" -o "$W/big.installer" --codec zstd:3 >/dev/null
zstd -q -3 -T0 -c "$W/big" > "$W/big.zst"
rm -f "$W/big"
all=()
for round in $(seq "$ROUNDS"); do
  measure stub "$W/big.installer" --unattended --quiet --target "$W/out"
  measure zstd sh -c "zstd -q -dc '$W/big.zst' > '$W/out/big'"
done
echo "  installer $(mb "$(stat -c %s "$W/big.installer")"), zstd -3 $(mb "$(stat -c %s "$W/big.zst")");" \
  "stub $(best stub) / $(median stub) s, zstd -dc $(best zstd) / $(median zstd) s"
bench_goal "one file of $BIG_MB MB: stub / zstd -dc F.zst > out" "$(ratio "$(median stub)" "$(median zstd)")" "<= 1.00"

echo
echo "stub: $STUB_SIZE bytes"
bench_goal "stub size with the zstd decoder (bytes)" "$STUB_SIZE" "<= 1000000"
