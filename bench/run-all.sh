#!/bin/bash
# Runs every benchmark script; each prints its own figures.
set -euo pipefail
BUILD=${1:-build}
cd "$(dirname "$0")/.."
for script in bench/*_bench.sh; do
  echo "== $script"
  bash "$script" "$BUILD"
done
