# Sourced by the benchmark scripts that write many files: they work on a
# tmpfs when it has room, so that the disk's speed is not what they measure.
#
# bench_tmpfs_has_room NEED_KB: true when /dev/shm has more than NEED_KB
# KiB free.
bench_tmpfs_has_room() {
  [ -d /dev/shm ] && [ "$(df -Pk /dev/shm | awk 'NR==2 {print $4}')" -gt "$1" ]
}
# bench_work_dir CHOSEN FALLBACK NEED_KB NAME: makes and prints a fresh
# directory NAME.XXXXXX under CHOSEN (the user's choice, when not empty),
# else under /dev/shm when it has room, else under FALLBACK.
bench_work_dir() {
  local base=$1
  if [ -z "$base" ]; then
    base=$2
    if bench_tmpfs_has_room "$3"; then base=/dev/shm; fi
  fi
  mktemp -d "$base/$4.XXXXXX"
}
