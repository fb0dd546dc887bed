#!/bin/bash
# Where the stub's bytes come from: its size as shipped (static, stripped)
# and, from the linker's map of the same stub linked with its symbols
# (zendrak-stub-mapped, which `make bench` builds), the bytes each library
# puts into the file (our objects, glibc, libgcc, the C++ library) and the
# largest single objects, so that a change sees where its bytes go.
#
# usage: stub_size_bench.sh BUILD_DIR   (prints figures; never fails on size)
BIN_DIR=${1:-build}
STUB=$BIN_DIR/zendrak-stub
MAP=$BIN_DIR/zendrak-stub-mapped.map
[ -x "$STUB" ] || { echo "stub size bench: $STUB is not built" >&2; exit 1; }
size=$(stat -c %s "$STUB")
kind=static
grep -q '/ld-linux' "$STUB" && kind=dynamic
echo "stub: $size bytes ($kind, stripped)"
if [ ! -f "$MAP" ]; then
  echo "($MAP missing: \`make bench\` builds zendrak-stub-mapped; the breakdown is left out)"
  exit 0
fi

# The map's input sections: each line names its size and the object it
# comes from (on the section's line, or on the next when the name is
# long). Only sections that are loaded and hold bytes in the file count;
# .bss is zero-filled and costs the file nothing.
breakdown() {
  awk -v fileSize="$size" -v mode="$1" '
function hex(s,    i, c, v) {
  v = 0
  s = tolower(substr(s, 3))
  for (i = 1; i <= length(s); i++) {
    c = index("0123456789abcdef", substr(s, i, 1)) - 1
    v = v * 16 + c
  }
  return v
}
function library(f) {
  if (f ~ /CMakeFiles\//) return "ours"
  if (f ~ /libc\.a\(|\/crt[1in]\.o$|libc_nonshared/) return "glibc"
  if (f ~ /libstdc\+\+|libsupc\+\+/) return "libstdc++"
  if (f ~ /libgcc|crtbegin|crtend/) return "libgcc"
  return "linker"
}
function object(f) {
  if (f ~ /\(/) { sub(/.*\//, "", f); return f }
  sub(/.*CMakeFiles\/[^\/]*\//, "", f)
  return f
}
/^Linker script and memory map/ { on = 1; next }
!on { next }
/^[^ ]/ { out = $1; next }
out ~ /^\.(bss|tbss|comment|debug|note\.GNU-stack|gnu\.attributes)/ { next }
/^ [^ ]/ {
  if (NF == 1) next
  z = $3; f = $4
}
/^  +0x/ { z = $2; f = $3 }
/^ / {
  if (z !~ /^0x/) next
  n = hex(z)
  if (n == 0) next
  if (f == "") f = "(padding between sections)"
  lib = library(f)
  if (f ~ /padding/) lib = "linker"
  bytes[lib] += n
  total += n
  if (lib != "linker") objects[lib "\t" object(f)] += n
  z = ""; f = ""
}
END {
  if (mode == "objects") {
    for (k in objects) print objects[k] "\t" k
    exit
  }
  printf "its sections\047 bytes by library (from the unstripped link):\n"
  split("ours glibc libgcc libstdc++ linker", order, " ")
  for (i = 1; i <= 5; i++)
    printf "  %-12s %9d bytes  %5.1f %%\n", order[i], bytes[order[i]], 100 * bytes[order[i]] / fileSize
  printf "  %-12s %9d bytes  %5.1f %%\n", "the rest", fileSize - total, 100 * (fileSize - total) / fileSize
  printf "  (linker: its own stubs and the padding between sections; the rest: the ELF headers\n  and the padding to whole pages between code, read-only data and data)\n"
}' "$MAP"
}
breakdown libraries
echo "the largest objects:"
breakdown objects | sort -t "$(printf '\t')" -k1,1nr | head -n 15 | awk -F '\t' '{ printf "  %9d  %-10s %s\n", $1, $2, $3 }'
