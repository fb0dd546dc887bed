# Sourced by the benchmark scripts. bench_goal WORK FIGURE GOAL adds one row
# to the table of goals that run-all.sh prints after all the figures (a
# script run alone prints its figures only).
bench_goal() {
  if [ -n "${ZENDRAK_BENCH_GOALS:-}" ]; then printf '%s\t%s\t%s\n' "$1" "$2" "$3" >> "$ZENDRAK_BENCH_GOALS"; fi
  return 0
}
