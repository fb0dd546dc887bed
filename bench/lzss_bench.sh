#!/bin/bash
# LZSS codec figures; the program is built by `make bench` (under bench/ of
# the build directory given as $1).
set -euo pipefail
bin="$1/bench/lzss_bench"
[ -x "$bin" ] || bin="$1/lzss_bench"
"$bin"
