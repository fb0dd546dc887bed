#!/bin/bash
# A real tree installed with the real stub on a terminal (tmux): the C
# header tree of this machine, against `tar -xzf` of a `gzip -9` tarball
# and `cp -a` of the same tree, all into fresh directories of one file
# system, warm cache, best of ROUNDS interleaved rounds; and what the
# manifest costs: its checksums (the same installer behind a copy of the
# stub built without them, zendrak-stub-unverified) and all of it (the same
# tree built with --plain); and what the install log costs (the same
# installer behind zendrak-stub-nolog, which keeps none). Prints figures.
#
#   bench/tree_bench.sh BUILD_DIR [SOURCE_DIR]
#
# SOURCE_DIR defaults to /usr/include; TREE_BENCH_DIR chooses where the work
# happens (default: a tmpfs under /dev/shm when there is room);
# TREE_BENCH_ROUNDS the number of rounds (default 7).
# ZENDRAK_BENCH_SIZE=tiny: /usr/include/linux, one round.
source "$(dirname "$0")/../tests/e2e/lib.sh"
source "$(dirname "$0")/goals.sh"
source "$(dirname "$0")/work_dir.sh"
zdk_init "${1:-build}" "$(dirname "$0")/.."
command -v tmux >/dev/null 2>&1 || { echo "tree bench skipped: tmux is not installed"; exit 0; }
if [ "${ZENDRAK_BENCH_SIZE:-full}" = tiny ]; then
  src="${2:-/usr/include/linux}"
  rounds="${TREE_BENCH_ROUNDS:-1}"
else
  src="${2:-/usr/include}"
  rounds="${TREE_BENCH_ROUNDS:-7}"
fi
src=$(cd "$src" && pwd)

need_kb=$(( $(du -sk "$src" | cut -f1) * 6 ))
W=$(bench_work_dir "${TREE_BENCH_DIR:-}" "$ZDK_WORK" "$need_kb" zendrak-tree-bench)
trap 'rm -rf "$W"; zdk_cleanup' EXIT

printf 'tree "%s"\n' "$src" > "$W/t.zds"
"$BIN_DIR/zendrak" build "$W/t.zds" -o "$W/manifest.installer" >/dev/null
"$BIN_DIR/zendrak" build "$W/t.zds" -o "$W/plain.installer" --plain >/dev/null
unverified_stub="$BIN_DIR/zendrak-stub-unverified"
[ -x "$unverified_stub" ] || { echo "tree bench: $unverified_stub is not built (make bench)"; exit 1; }
"$BIN_DIR/zendrak" build "$W/t.zds" -o "$W/unverified.installer" --stub "$unverified_stub" >/dev/null
nolog_stub="$BIN_DIR/zendrak-stub-nolog"
[ -x "$nolog_stub" ] || { echo "tree bench: $nolog_stub is not built (make bench)"; exit 1; }
"$BIN_DIR/zendrak" build "$W/t.zds" -o "$W/nolog.installer" --stub "$nolog_stub" >/dev/null
(cd "$src" && tar -cf - .) | gzip -9 > "$W/tree.tar.gz"
(cd "$src" && find . -type d) > "$W/dirs"
echo "source: $src ($(find "$src" -type f | wc -l) files, $(wc -l < "$W/dirs") directories," \
  "$(du -sk "$src" | cut -f1) KiB)   work: $W ($(df -PT "$W" | awk 'NR==2 {print $2}'))   rounds: $rounds"
echo "installer $(stat -c %s "$W/manifest.installer") bytes ($(stat -c %s "$W/plain.installer") plain)," \
  "tar.gz $(stat -c %s "$W/tree.tar.gz") bytes"

zdk_tmux_start 80 30
# A fresh, empty target; with `laid`, the tree's directories laid out in
# it (untimed), which an installer without a manifest needs.
fresh() {
  rm -rf "$W/out"
  mkdir "$W/out"
  if [ "${1:-}" = laid ]; then (cd "$W/out" && xargs -d '\n' mkdir -p < "$W/dirs"); fi
  sync
}
declare -A best all
keep() {
  if [ -z "${best[$1]:-}" ] || awk -v t="$2" -v b="${best[$1]}" 'BEGIN { exit !(t < b) }'; then best[$1]=$2; fi
  all[$1]="${all[$1]:-} $2"
}
median() { tr ' ' '\n' <<< "${all[$1]}" | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# installer NAME INSTALLER [laid]: the installer in the pane, timed there
# by the shell to the microsecond.
installer() {
  fresh "${3:-}"
  rm -f "$W/$1.time"
  zdk_shell "clear; cd '$W/out'; s=\$EPOCHREALTIME; '$W/$2.installer' < /dev/null > /dev/null; e=\$EPOCHREALTIME; echo \$s \$e > '$W/$1.tmp'; mv '$W/$1.tmp' '$W/$1.time'; cd /"
  zdk_wait_until "$1" 300 -- test -s "$W/$1.time"
  keep "$1" "$(awk '{ printf "%.6f", $2 - $1 }' "$W/$1.time")"
}
outside() {
  local name="$1" start end
  shift
  fresh
  start=$(date +%s.%N)
  "$@"
  end=$(date +%s.%N)
  keep "$name" "$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f", e - s }')"
}

# Warm-up, and the proof that the installer put every file in place.
installer manifest manifest
diff -rq --no-dereference -x .zendrak "$src" "$W/out" > /dev/null || { echo "tree bench: the installed tree differs"; exit 1; }
best=()
all=()

# The three into laid-out directories in a rotating order, so that none
# always follows the same one.
laid=("checked manifest" "unverified unverified" "plain plain")
for ((i = 0; i < rounds; ++i)); do
  if ((i % 2)); then
    installer manifest manifest
    installer nolog nolog
  else
    installer nolog nolog
    installer manifest manifest
  fi
  for ((k = 0; k < 3; ++k)); do
    read -r name file <<< "${laid[(i + k) % 3]}"
    installer "$name" "$file" laid
  done
  outside tar tar -xzf "$W/tree.tar.gz" -C "$W/out"
  outside cp cp -a "$src/." "$W/out/"
done
rm -rf "$W/out"

# What noise cannot reach: the system calls of each (strace -c, run
# --unattended, so without the terminal's own).
if command -v strace >/dev/null 2>&1; then
  calls() {
    fresh "${2:-}"
    (cd "$W/out" && strace -f -c -o "$W/strace.txt" "$W/$1.installer" --unattended --quiet --noexec > /dev/null)
    awk '$NF == "total" { print $4 }' "$W/strace.txt"
  }
  echo "system calls: the whole tree $(calls manifest); into the laid-out directories: manifest $(calls manifest laid)," \
    "unverified $(calls unverified laid), --plain $(calls plain laid)"
  rm -rf "$W/out"
fi

awk -v m="${best[manifest]}" -v k="${best[checked]}" -v u="${best[unverified]}" -v p="${best[plain]}" \
    -v t="${best[tar]}" -v c="${best[cp]}" -v n="${best[nolog]}" 'BEGIN {
  printf "installer, the whole tree:   %.3f s\n", m
  printf "tar -xzf (gzip -9):          %.3f s   installer/tar = %.2f (target <= 0.50)\n", t, m / t
  printf "cp -a:                       %.3f s   installer/cp  = %.2f (target <= 1.10)\n", c, m / c
  printf "into the laid-out directories: manifest %.3f s, the same unverified %.3f s, --plain %.3f s\n", k, u, p
  printf "  the checksums %+.1f %% (target <= 3 %%), the whole manifest %+.1f %%\n", (k - u) * 100 / u, (k - p) * 100 / p
  printf "the whole tree without the install log: %.3f s: the log %+.1f %% (target <= 3 %%)\n", n, (m - n) * 100 / n
}'
awk -v k="$(median checked)" -v u="$(median unverified)" -v p="$(median plain)" 'BEGIN {
  printf "  medians: %.3f, %.3f, %.3f s: the checksums %+.1f %%, the whole manifest %+.1f %%\n", k, u, p,
    (k - u) * 100 / u, (k - p) * 100 / p
}'
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
bench_goal "tree of $(basename "$src"): stub with manifest / the same unverified (the checksums)" \
  "$(ratio "${best[checked]}" "${best[unverified]}")" "<= 1.03"
bench_goal "tree of $(basename "$src"): stub with manifest / --plain (the whole manifest)" \
  "$(ratio "${best[checked]}" "${best[plain]}")" "as low as it gets (1.04 before)"
bench_goal "tree of $(basename "$src"): stub / the same without the install log" \
  "$(ratio "${best[manifest]}" "${best[nolog]}")" "<= 1.03"
bench_goal "tree of $(basename "$src"): stub / tar -xzf (gzip -9)" \
  "$(ratio "${best[manifest]}" "${best[tar]}")" "<= 0.50"
bench_goal "tree of $(basename "$src"): stub / cp -a" \
  "$(ratio "${best[manifest]}" "${best[cp]}")" "<= 1.10"
