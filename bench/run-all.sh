#!/bin/bash
# Runs every benchmark script; each prints its own figures, and at the end
# the goals they measured come as one table. ZENDRAK_BENCH_SIZE=tiny runs
# each at a tiny size (CI does, so that none can rot).
set -euo pipefail
BUILD=${1:-build}
cd "$(dirname "$0")/.."
ZENDRAK_BENCH_GOALS=$(mktemp "${TMPDIR:-/tmp}/zendrak-bench-goals.XXXXXX")
export ZENDRAK_BENCH_GOALS
trap 'rm -f "$ZENDRAK_BENCH_GOALS"' EXIT
for script in bench/*_bench.sh; do
  echo "== $script"
  bash "$script" "$BUILD"
done
echo
echo "== goals (${ZENDRAK_BENCH_SIZE:-full} size)"
awk -F '\t' '{ printf "  %-64s %14s   goal %s\n", $1, $2, $3 }' "$ZENDRAK_BENCH_GOALS"
