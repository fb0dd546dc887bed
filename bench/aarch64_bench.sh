#!/bin/bash
# The aarch64 stub: its size beside the x86-64 one's, and the install of a
# real tree (the C header tree of this machine, about 8,000 files) under
# qemu-aarch64 against `tar -xzf` of a `gzip -9` tarball of the same tree
# under the same qemu, with Debian's arm64 tar and gzip (downloaded with
# `apt-get download` into the work directory, run from there by
# `qemu-aarch64 -L`, gzip too: tar starts it through a wrapper that runs it
# under qemu). Each unattended (--quiet --noexec) into a fresh directory,
# warm cache, best and median of ROUNDS interleaved rounds; the same pair
# natively (the x86-64 stub, the machine's tar) beside it. Prints figures:
# an emulated ratio, for the record, not a speed of arm64 machines.
#
#   bench/aarch64_bench.sh BUILD_DIR [SOURCE_DIR]
#
# SOURCE_DIR defaults to /usr/include; AARCH64_BENCH_DIR chooses where the
# work happens (default: a tmpfs under /dev/shm when there is room);
# AARCH64_BENCH_ROUNDS the number of rounds (default 5).
# ZENDRAK_BENCH_SIZE=tiny: /usr/include/linux, one round.
# Skipped, with a line that says why, without the aarch64 stub, qemu-aarch64
# or the arm64 packages (./scripts/install-deps.sh cross brings all three).
source "$(dirname "$0")/../tests/e2e/lib.sh"
source "$(dirname "$0")/goals.sh"
source "$(dirname "$0")/work_dir.sh"
zdk_init "${1:-build}" "$(dirname "$0")/.."
set -eo pipefail
if [ "${ZENDRAK_BENCH_SIZE:-full}" = tiny ]; then
  src="${2:-/usr/include/linux}"
  rounds="${AARCH64_BENCH_ROUNDS:-1}"
else
  src="${2:-/usr/include}"
  rounds="${AARCH64_BENCH_ROUNDS:-5}"
fi
src=$(cd "$src" && pwd)
STUB=$BIN_DIR/aarch64/zendrak-stub

skip() {
  echo "aarch64 bench skipped: $1"
  bench_goal "aarch64: $2" "skipped" "-"
  exit 0
}
[ -e "$STUB" ] || skip "no aarch64 stub in $BIN_DIR (./scripts/install-deps.sh cross installs the cross compiler)" "stub size"
echo "stub: aarch64 $(stat -c %s "$STUB") bytes, x86-64 $(stat -c %s "$BIN_DIR/zendrak-stub") bytes" \
  "($(file -b "$STUB" 2>/dev/null | cut -d, -f1-2,4 || echo static))"
bench_goal "stub size, aarch64 (static)" "$(stat -c %s "$STUB") bytes" "as the x86-64 one's, or less"
QEMU=$(command -v qemu-aarch64) ||
  skip "qemu-aarch64 is not installed (./scripts/install-deps.sh cross installs qemu-user)" "tree under qemu"

need_kb=$(($(du -sk "$src" | cut -f1) * 6))
W=$(bench_work_dir "${AARCH64_BENCH_DIR:-}" "$ZDK_WORK" "$need_kb" zendrak-aarch64-bench)
trap 'rm -rf "$W"; zdk_cleanup' EXIT

# Debian's arm64 tar and gzip with the libraries they load, as a root of
# their own for qemu's -L.
ARM=$W/arm64
mkdir -p "$ARM/debs" "$ARM/root"
if ! (cd "$ARM/debs" && apt-get download tar:arm64 gzip:arm64 libc6:arm64 libacl1:arm64 libselinux1:arm64 \
  libpcre2-8-0:arm64) >"$ARM/download.log" 2>&1; then
  skip "apt-get download of the arm64 tar failed (dpkg needs arm64 as a foreign architecture:" \
    "./scripts/install-deps.sh cross): $(grep -m1 '^E:' "$ARM/download.log" || tail -n 1 "$ARM/download.log")" \
    "tree under qemu"
fi
for deb in "$ARM"/debs/*.deb; do dpkg-deb -x "$deb" "$ARM/root"; done
mkdir -p "$ARM/bin"
# tar -z starts `gzip -d` through PATH: the arm64 one, under qemu too.
printf '#!/bin/sh\nexec "%s" -L "%s" "%s/bin/gzip" "$@"\n' "$QEMU" "$ARM/root" "$ARM/root" > "$ARM/bin/gzip"
chmod +x "$ARM/bin/gzip"
arm_tar() { "$QEMU" -L "$ARM/root" -E PATH="$ARM/bin:/usr/bin:/bin" "$ARM/root/bin/tar" "$@"; }
arm_tar --version | head -n 1 | sed 's/^/arm64 /'

printf 'tree "%s"\n' "$src" > "$W/t.zds"
for machine in aarch64 x86_64; do
  "$BIN_DIR/zendrak" build "$W/t.zds" -o "$W/$machine.installer" --arch "$machine" >/dev/null
done
(cd "$src" && tar -cf - .) | gzip -9 > "$W/tree.tar.gz"
echo "source: $src ($(find "$src" -type f | wc -l) files, $(find "$src" -type d | wc -l) directories," \
  "$(du -sk "$src" | cut -f1) KiB)   work: $W ($(df -PT "$W" | awk 'NR==2 {print $2}'))   rounds: $rounds"
echo "installer $(stat -c %s "$W/aarch64.installer") bytes (aarch64), tar.gz $(stat -c %s "$W/tree.tar.gz") bytes"

declare -A all
# timed NAME COMMAND...: into a fresh $W/out, the seconds it took added to NAME's.
timed() {
  local name=$1 start end
  shift
  rm -rf "$W/out"
  mkdir "$W/out"
  sync
  start=$EPOCHREALTIME
  "$@" > /dev/null
  end=$EPOCHREALTIME
  all[$name]="${all[$name]:-} $(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f", e - s }')"
}
stat_of() {  # NAME best|median
  tr ' ' '\n' <<< "${all[$1]}" | grep . | sort -n |
    awk -v w="$2" '{ v[NR] = $1 } END { print (w == "best" ? v[1] : v[int((NR + 1) / 2)]) }'
}
stub_aarch64() { "$QEMU" "$W/aarch64.installer" --unattended --quiet --noexec --target "$W/out"; }
stub_x86_64() { "$W/x86_64.installer" --unattended --quiet --noexec --target "$W/out"; }

# Warm-up, and the proof that each put every file in place.
timed warm stub_aarch64
diff -rq --no-dereference -x .zendrak "$src" "$W/out" > /dev/null || { echo "aarch64 bench: the installed tree differs"; exit 1; }
timed warm arm_tar -xzf "$W/tree.tar.gz" -C "$W/out"
diff -rq --no-dereference -x .zendrak "$src" "$W/out" > /dev/null || { echo "aarch64 bench: the arm64 tar's tree differs"; exit 1; }
for ((i = 0; i < rounds; ++i)); do
  timed stub_aarch64 stub_aarch64
  timed tar_aarch64 arm_tar -xzf "$W/tree.tar.gz" -C "$W/out"
  timed stub_x86_64 stub_x86_64
  timed tar_x86_64 tar -xzf "$W/tree.tar.gz" -C "$W/out"
done
rm -rf "$W/out"

awk -v s="$(stat_of stub_aarch64 best)" -v t="$(stat_of tar_aarch64 best)" \
    -v sm="$(stat_of stub_aarch64 median)" -v tm="$(stat_of tar_aarch64 median)" \
    -v n="$(stat_of stub_x86_64 best)" -v m="$(stat_of tar_x86_64 best)" 'BEGIN {
  printf "under qemu-aarch64: installer %.3f s, tar -xzf (gzip -9) %.3f s   installer/tar = %.2f (median %.2f)\n", s, t, s / t, sm / tm
  printf "natively (x86-64):  installer %.3f s, tar -xzf (gzip -9) %.3f s   installer/tar = %.2f\n", n, m, n / m
  printf "qemu slows the installer %.1f x, tar and gzip %.1f x\n", s / n, t / m
}'
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
bench_goal "tree of $(basename "$src") under qemu-aarch64: stub / arm64 tar -xzf (emulated)" \
  "$(ratio "$(stat_of stub_aarch64 best)" "$(stat_of tar_aarch64 best)")" "for the record"
bench_goal "the same natively: x86-64 stub / tar -xzf, unattended" \
  "$(ratio "$(stat_of stub_x86_64 best)" "$(stat_of tar_x86_64 best)")" "for the record"
