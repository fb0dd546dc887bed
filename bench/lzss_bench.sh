#!/bin/bash
# LZSS codec figures; the program is built by `make bench` (under bench/ of
# the build directory given as $1). ZENDRAK_BENCH_SIZE=tiny measures only
# the first megabyte of each input.
set -euo pipefail
bin="$1/bench/lzss_bench"
[ -x "$bin" ] || bin="$1/lzss_bench"
if [ "${ZENDRAK_BENCH_SIZE:-full}" = tiny ]; then
  "$bin" --limit 1000000
else
  "$bin"
fi
