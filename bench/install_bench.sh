#!/bin/bash
# The real stub installing, in a real terminal (tmux, 80 x 30), against the
# usual tools doing the same work, warm cache, median of ROUNDS interleaved
# runs, each into an emptied directory:
#   - one file of 100 MB (a tar of /usr/include, cut), on tmpfs and on the
#     disk: the stub and `zendrak extract` against `lz4 -dc` of an `lz4 -12`
#     file;
#   - a key sent during that decode: the time from sending it to the stub's
#     end;
#   - the files of /usr/include, flattened (about 8,000), on tmpfs: the stub
#     against `tar -I zstd -xf` of a `zstd -19` tarball and `cp -r` of the
#     plain files;
#   - the system calls per installed file (strace -f -c), the same for tar
#     and cp;
#   - the heap allocations while the records of both installers run (the
#     same engine in-process, bench/alloc_bench.cc).
#
# usage: install_bench.sh BUILD_DIR   (prints figures; never fails on speed)
# INSTALL_BENCH_ROUNDS: rounds (default 5). ZENDRAK_BENCH_SIZE=tiny: 2 MB,
# /usr/include/linux, one round. INSTALL_BENCH_BASELINE_STUB=FILE: the one
# file is also installed by an installer made with that stub (an earlier
# build, say), for a before and after.
source "$(dirname "$0")/../tests/e2e/lib.sh"
source "$(dirname "$0")/goals.sh"
source "$(dirname "$0")/work_dir.sh"
zdk_init "${1:-build}" "$(dirname "$0")/.."
set -eo pipefail

if [ "${ZENDRAK_BENCH_SIZE:-full}" = tiny ]; then
  BIG_BYTES=2000000 SOURCE=/usr/include/linux ROUNDS=${INSTALL_BENCH_ROUNDS:-1}
else
  BIG_BYTES=100000000 SOURCE=/usr/include ROUNDS=${INSTALL_BENCH_ROUNDS:-5}
fi
W=$ZDK_WORK
HELPER=$BIN_DIR/bench/extract_bench
[ -x "$HELPER" ] || HELPER=$BIN_DIR/extract_bench

skip_row() {  # WORK REASON
  echo "  $1: skipped ($2)"
  bench_goal "$1" "skipped" "-"
}
for tool in tmux lz4 zstd strace; do
  command -v "$tool" >/dev/null 2>&1 || { echo "install bench skipped: $tool is not installed"; exit 0; }
done
[ -x "$HELPER" ] || { echo "install bench: $HELPER is not built (make bench)"; exit 1; }

# Where the files go: tmpfs, and the disk the work directory is on.
TMPFS_DIR=""
if bench_tmpfs_has_room $((BIG_BYTES / 256)); then
  TMPFS_DIR=$(mktemp -d /dev/shm/zendrak-install-bench.XXXXXX)
fi
DISK_DIR=$W/disk
DISK_FS=$(df -PT "$W" | awk 'NR == 2 { print $2 }')
cleanup_dirs() { [ -n "$TMPFS_DIR" ] && rm -rf "$TMPFS_DIR"; }
trap 'cleanup_dirs; zdk_cleanup' EXIT

# ------------------------------------------------------------ the inputs

tar -cf - -C "$(dirname /usr/include)" include 2>/dev/null | head -c "$BIG_BYTES" > "$W/big.tar" || true
echo 'file "big.tar" "BIG.TAR"' > "$W/big.zds"
zdk_build "$W/big.zds" "$W/big.installer"
BASELINE=${INSTALL_BENCH_BASELINE_STUB:-}
if [ -n "$BASELINE" ]; then
  "$BIN_DIR/zendrak" build "$W/big.zds" -o "$W/baseline.installer" --stub "$BASELINE" >/dev/null
fi
lz4 -q -12 -f "$W/big.tar" "$W/big.lz4"
"$HELPER" prepare "$SOURCE" "$W/many" "$BIN_DIR/zendrak-stub" | sed 's/^/many files: /'
chmod +x "$W/many/bench.installer"
FILES=$(find "$W/many/flat" -type f | wc -l)
tar -cf - -C "$W/many/flat" . | zstd -q -19 -T0 > "$W/many.tar.zst"
awk -v b="$(stat -c %s "$W/big.tar")" -v i="$(stat -c %s "$W/big.installer")" -v l="$(stat -c %s "$W/big.lz4")" \
  -v m="$(stat -c %s "$W/many/bench.installer")" -v z="$(stat -c %s "$W/many.tar.zst")" -v f="$FILES" 'BEGIN {
  printf "one file: %.1f MB; installer %.1f MB, lz4 -12 %.1f MB\n", b / 1e6, i / 1e6, l / 1e6
  printf "%d files: installer %.1f MB, tar.zst (zstd -19) %.1f MB\n", f, m / 1e6, z / 1e6 }'
echo "tmpfs: ${TMPFS_DIR:-none}   disk: $DISK_DIR ($DISK_FS)   rounds: $ROUNDS"

ALLOC=$BIN_DIR/bench/alloc_bench
[ -x "$ALLOC" ] || ALLOC=$BIN_DIR/alloc_bench
if "$ALLOC" "$W/big.installer" "$W/many/bench.installer" > "$W/alloc.txt"; then
  sed 's/^/heap: /' "$W/alloc.txt"
  bench_goal "heap allocations while records run (both installers)" \
    "$(awk '{ n += $(NF - 3) } END { print n }' "$W/alloc.txt")" "0"
else
  skip_row "heap allocations while records run" "$(cat "$W/alloc.txt")"
fi

# ------------------------------------------------------------ timing

# timed.sh NAME DIR COMMAND: empties DIR, runs COMMAND there (standard output
# to /dev/null), then writes the microseconds it took to NAME.us and its end
# (microseconds since the epoch) to NAME.end.
cat > "$W/timed.sh" <<'EOF'
name=$1 dir=$2 command=$3
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir" || exit 1
echo "${EPOCHREALTIME/./}" > "$name.start.tmp"
start=${EPOCHREALTIME/./}
eval "$command" > /dev/null
end=${EPOCHREALTIME/./}
echo $((end - start)) > "$name.us.tmp"
echo "$end" > "$name.end"
mv "$name.us.tmp" "$name.us"
EOF

zdk_tmux_start 80 30
# run NAME DIR COMMAND: one timed run in the pane; its microseconds are
# added to $W/NAME.all.
run() {
  rm -f "$W/$1.us" "$W/$1.start.tmp"
  zdk_shell "clear; bash '$W/timed.sh' '$W/$1' '$2' \"$3\""
  zdk_wait_until "$1 to end" 600 -- test -s "$W/$1.us"
  cat "$W/$1.us" >> "$W/$1.all"
}
median() { sort -n "$W/$1.all" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ms() { awk -v us="$1" 'BEGIN { printf "%.1f", us / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# ------------------------------------------------------------ one file

one_file() {  # LABEL DIR
  local label=$1 dir=$2 r
  local stub="'$W/big.installer'" extract="'$BIN_DIR/zendrak' extract '$W/big.installer' -C ." lz4="lz4 -dc '$W/big.lz4' > BIG.TAR"
  rm -f "$W"/one-*.all
  run one-warm "$dir/out" "$stub"
  cmp -s "$dir/out/BIG.TAR" "$W/big.tar" || { echo "  the stub did not install the file"; return; }
  run one-warm "$dir/out" "$extract"
  run one-warm "$dir/out" "$lz4"
  [ -z "$BASELINE" ] || run one-warm "$dir/out" "'$W/baseline.installer'"
  for ((r = 0; r < ROUNDS; ++r)); do
    run one-stub "$dir/out" "$stub"
    run one-extract "$dir/out" "$extract"
    run one-lz4 "$dir/out" "$lz4"
    [ -z "$BASELINE" ] || run one-baseline "$dir/out" "'$W/baseline.installer'"
  done
  rm -rf "$dir/out"
  local s e l
  s=$(median one-stub) e=$(median one-extract) l=$(median one-lz4)
  echo "one file of $((BIG_BYTES / 1000000)) MB on $label, median of $ROUNDS:"
  printf "  stub                   %8s ms   %s x lz4\n" "$(ms "$s")" "$(ratio "$s" "$l")"
  printf "  zendrak extract        %8s ms   %s x lz4\n" "$(ms "$e")" "$(ratio "$e" "$l")"
  printf "  lz4 -dc (lz4 -12)      %8s ms\n" "$(ms "$l")"
  if [ -n "$BASELINE" ]; then
    local b
    b=$(median one-baseline)
    printf "  baseline stub          %8s ms   %s x lz4; this stub takes %s x its time\n" "$(ms "$b")" \
      "$(ratio "$b" "$l")" "$(ratio "$s" "$b")"
  fi
  local goal="<= 0.95"
  [ "$label" = tmpfs ] || goal="<= 0.75"
  bench_goal "stub installing one file / lz4 -dc, $label" "$(ratio "$s" "$l")" "$goal"
  bench_goal "zendrak extract of the same / lz4 -dc, $label" "$(ratio "$e" "$l")" "<= 0.90"
  STUB_US=$s
}

if [ -n "$TMPFS_DIR" ]; then one_file tmpfs "$TMPFS_DIR"; else skip_row "stub installing one file / lz4 -dc, tmpfs" "no tmpfs with room"; fi
one_file "$DISK_FS" "$DISK_DIR"

# A key at a few points of the decode, sent from the pane itself so that
# the moment is exact; from sending it to the stub's end.
worst=0 sent=0
for fraction in 20 50 80; do
  rm -f "$W/key.us" "$W/key.sent"
  delay=$(awk -v us="$STUB_US" -v f="$fraction" 'BEGIN { printf "%.3f", us * f / 100 / 1e6 }')
  run key "$DISK_DIR/out" "(sleep $delay; echo \\\${EPOCHREALTIME/./} > '$W/key.sent'; tmux -L $ZDK_SOCKET send-keys x) & '$W/big.installer'"
  zdk_wait_until "the key to be sent" 60 -- test -s "$W/key.sent"
  zdk_keys C-u  # a key after the stub's end went to the shell's line
  ! cmp -s "$DISK_DIR/out/BIG.TAR" "$W/big.tar" || continue  # it ended before the key
  latency=$(($(cat "$W/key.end") - $(cat "$W/key.sent")))
  sent=$((sent + 1))
  [ "$latency" -gt "$worst" ] && worst=$latency
done
rm -rf "$DISK_DIR/out"
if [ "$sent" = 0 ]; then
  echo "key during the decode: the decode always ended before the key"
  bench_goal "key during a decode -> stop" "(decode too short)" "<= 50 ms"
else
  printf "key during the decode    %6s ms   worst of %d, from sending it to the stub's end\n" "$(ms "$worst")" "$sent"
  bench_goal "key during a decode -> stop (worst of $sent)" "$(ms "$worst") ms" "<= 50 ms"
fi

# ------------------------------------------------------------ many files

if [ -n "$TMPFS_DIR" ]; then
  many="$TMPFS_DIR/out" stub="'$W/many/bench.installer'"
  tar="tar -I zstd -xf '$W/many.tar.zst'" cp="cp -r '$W/many/flat/.' ."
  run many-warm "$many" "$stub"
  diff -r -x .zendrak "$many" "$W/many/flat" >/dev/null || echo "  (the stub's files differ from the plain ones)"
  run many-warm "$many" "$tar"
  run many-warm "$many" "$cp"
  for ((r = 0; r < ROUNDS; ++r)); do
    run many-stub "$many" "$stub"
    run many-tar "$many" "$tar"
    run many-cp "$many" "$cp"
  done
  s=$(median many-stub) t=$(median many-tar) c=$(median many-cp)
  echo "$FILES files on tmpfs, median of $ROUNDS:"
  printf "  stub                   %8s ms   %s x tar, %s x cp\n" "$(ms "$s")" "$(ratio "$s" "$t")" "$(ratio "$s" "$c")"
  printf "  tar -I zstd -xf        %8s ms\n" "$(ms "$t")"
  printf "  cp -r                  %8s ms\n" "$(ms "$c")"
  bench_goal "stub installing $FILES files / tar -I zstd -xf (zstd -19), tmpfs" "$(ratio "$s" "$t")" "<= 1.05"
  bench_goal "stub installing $FILES files / cp -r of the plain files, tmpfs" "$(ratio "$s" "$c")" "<= 1.10"

  # System calls: strace counts them all, start-up and screen included.
  calls() {  # NAME COMMAND
    rm -f "$W/$1.strace"
    run "$1" "$many" "strace -f -c -o '$W/$1.strace' $2"
    awk '$NF == "total" { print $4 }' "$W/$1.strace"
  }
  sc=$(calls calls-stub "$stub") tc=$(calls calls-tar "$tar") cc=$(calls calls-cp "$cp")
  per() { awk -v n="$1" -v f="$FILES" 'BEGIN { printf "%.1f", n / f }'; }
  echo "system calls per file: stub $(per "$sc"), tar $(per "$tc"), cp $(per "$cc")"
  bench_goal "system calls per installed small file (tar $(per "$tc"), cp $(per "$cc"))" "$(per "$sc")" "<= 7"
  rm -rf "$many"
else
  skip_row "stub installing $FILES files / tar -I zstd -xf (zstd -19), tmpfs" "no tmpfs with room"
fi
