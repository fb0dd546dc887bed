#!/bin/bash
# Fails when an include goes against the layers of layers.txt or closes a
# cycle between modules (scripts/check-layers.py), when a source strays from
# .clang-format, or when clang-tidy finds one of the slips .clang-tidy names.
#
#   scripts/lint.sh BUILD_DIR    (a configured build with compile_commands.json)
set -euo pipefail
BUILD=${1:?usage: lint.sh BUILD_DIR}
cd "$(dirname "$0")/.."
[ -f "$BUILD/compile_commands.json" ] || { echo "lint: $BUILD/compile_commands.json is missing" >&2; exit 1; }

status=0
./scripts/check-layers.py || status=1

mapfile -t sources < <(git ls-files '*.cc' '*.h')
unformatted=()
for source in "${sources[@]}"; do
  clang-format --dry-run --Werror "$source" >/dev/null 2>&1 || unformatted+=("$source")
done
if [ ${#unformatted[@]} -gt 0 ]; then
  printf '%s\n' "${unformatted[@]}" >&2
  echo "lint: ${#unformatted[@]} files are not formatted as .clang-format says (clang-format -i FILE)" >&2
  status=1
fi
# Every translation unit of the build that is ours; headers through them.
if ! run-clang-tidy -p "$BUILD" -quiet -j "$(nproc)" -extra-arg=-Wno-unknown-warning-option "$PWD/(text|screen|clock|codec|format|engine|console|platform|tools|tests|bench)/" \
    > "$BUILD/clang-tidy.log" 2>&1; then
  grep -E "(warning|error): " "$BUILD/clang-tidy.log" | sort -u >&2 || tail -n 40 "$BUILD/clang-tidy.log" >&2
  echo "lint: clang-tidy found the slips above (all of its output: $BUILD/clang-tidy.log)" >&2
  status=1
fi
exit $status
