#!/bin/bash
# Runs every libFuzzer target of build-fuzz/ for a fixed time, starting from
# its saved inputs; fails on the first crash, leak, assertion or hang.
#
#   scripts/fuzz-run.sh [SECONDS]    (default 12 per target)
#
# CI runs it with the default: the targets one after the other, about 3
# minutes in all, which its 20 minutes can afford beside the builds.
#
# New inputs and crash reproducers go to a scratch directory, never into
# tests/fuzz/corpus; a failure names the reproducer to save there.
set -euo pipefail
SECONDS_EACH=${1:-12}
cd "$(dirname "$0")/.."
BUILD=build-fuzz
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zendrak-fuzz-run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

status=0
count=0
started=$(date +%s)
for source in tests/fuzz/*_fuzzer.cc; do
  name=$(basename "$source" .cc)
  target="$BUILD/tests/$name"
  [ -x "$target" ] || { echo "fuzz-run: $target is missing (make fuzz builds it)" >&2; exit 1; }
  mkdir -p "$scratch/$name/new" "$scratch/$name/found"
  echo "== $name, ${SECONDS_EACH}s"
  count=$((count + 1))
  # A single input that takes 60 s is a hang, not a slow machine.
  if "$target" -max_total_time="$SECONDS_EACH" -timeout=60 \
      -artifact_prefix="$scratch/$name/found/" "$scratch/$name/new" "tests/fuzz/corpus/$name" \
      > "$scratch/$name/log" 2>&1; then
    grep -E "^Done" "$scratch/$name/log" || true
  else
    status=1
    tail -n 60 "$scratch/$name/log" >&2
    for found in "$scratch/$name/found"/*; do
      [ -e "$found" ] || continue
      echo "fuzz-run: $name failed on this input (base64; save it under tests/fuzz/corpus/$name/):" >&2
      base64 "$found" >&2
    done
  fi
done
echo "fuzz-run: $count targets in $(( $(date +%s) - started ))s"
exit $status
