#!/bin/bash
# The directory search over real mount points, in a real terminal (tmux):
# in a private mount namespace the installer runs in a world of its own, a
# tmpfs root with two small tmpfs "disks" below it; the field shows the
# directories as the walk goes, Space finds the next directory, Enter
# accepts, and a key during the walk ends the search; keys typed while it
# runs never accept a find nor end the path editor after it. Other file
# systems and other mounts of the same one below a root are not entered.
#
# usage: search_test.sh BIN_DIR SOURCE_DIR   (exit 77: skipped)

source "$(dirname "$0")/lib.sh"
zdk_init "$@"
zdk_require_tmux

WORLD="$ZDK_WORK/world"
zdk_require_mount_namespace "$WORLD"

cat >"$ZDK_WORK/accepted.txt" <<'EOF'
accepted
EOF
cat >"$ZDK_WORK/setup.zds" <<'EOF'
text 0 0 0x1E "Search test: press a key to search"
wait
probe "MAIN.EXE"
mark
text 0 3 7 "Searching, any key stops" pad
search 5 4 0x1E ""
confirm 0 6 0x0E "Enter accepts, Space searches on" pad
text 0 6 7 "" pad
text 0 7 7 "Where to?" pad
ask 0 8 0x1F
file "accepted.txt" "ACCEPTED.TXT"
text 0 10 0x0A "Done"
EOF
zdk_build "$ZDK_WORK/setup.zds" "$ZDK_WORK/setup.installer"

# Inside the namespace: the world and its disks, then the installer with
# the world as its root. Afterwards it notes where the file went.
#   /            tmpfs (the world): run/ holds a tmpfs and a bind mount of the
#                world's own hidden .stash, both with MAIN.EXE, neither a root
#   /disk1/      tmpfs: a tree of 27,000 directories, no MAIN.EXE
#   /disk2/      tmpfs: APPS/MAIN.EXE and APPS/SUB/MAIN.EXE
cat >"$ZDK_WORK/inner.sh" <<EOF
set -e
RUN=\$PWD
PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
W='$WORLD'
mount -t tmpfs zdk-world "\$W"
mkdir -p "\$W/disk1" "\$W/disk2" "\$W/dev" "\$W/proc" "\$W/run/disk3" "\$W/run/stash" "\$W/.stash"
touch "\$W/.stash/MAIN.EXE"
mount -t tmpfs zdk-disk1 "\$W/disk1"
mount -t tmpfs zdk-disk2 "\$W/disk2"
mount -t tmpfs zdk-disk3 "\$W/run/disk3"
touch "\$W/run/disk3/MAIN.EXE"
mount --bind "\$W/.stash" "\$W/run/stash"
for a in \$(seq 1 30); do
  for b in \$(seq 1 30); do
    mkdir -p \$(for c in \$(seq 1 30); do echo "\$W/disk1/big/d\$a/e\$b/f\$c"; done)
  done
done
mkdir -p "\$W/disk2/APPS/SUB"
touch "\$W/disk2/APPS/MAIN.EXE" "\$W/disk2/APPS/SUB/MAIN.EXE"
cp '$ZDK_WORK/setup.installer' "\$W/setup.installer"
# A stub that is not linked statically (the sanitizer build) takes its
# libraries along into the world.
for lib in \$(ldd '$BIN_DIR/zendrak-stub' 2>/dev/null | grep -oE '/[^ ]+'); do
  cp --parents -L "\$lib" "\$W"
done
mount --rbind /dev "\$W/dev"
mount -t proc proc "\$W/proc"
echo ready > "\$RUN/ready"
set +e
chroot "\$W" /setup.installer
code=\$?
find "\$W" -xdev -name ACCEPTED.TXT > "\$RUN/accepted"
find "\$W/disk2" -xdev -name ACCEPTED.TXT >> "\$RUN/accepted"
exit \$code
EOF

zdk_tmux_start 80 30

# Field row 4 (from column 5) as the pane shows it.
field() { zdk_capture | sed -n 5p | sed 's/^     //'; }
_ready() { [ -s "$ZDK_RUN/ready" ]; }
start_search() { zdk_launch "$UNSHARE" --mount --propagation private bash "$ZDK_WORK/inner.sh"; }
# The path editor's field is on the screen once a frame leaves the cursor,
# shown, at its start.
_editor_shown() {
  zdk_capture | grep -q "^Where to?" && [ "$(zdk_cursor)" = "0 8" ] && [ "$(zdk_pane_flag cursor_flag)" = 1 ]
}
wait_editor() { zdk_wait_until "the path editor" -- _editor_shown; }
# A search started and seen walking disk 1: it runs on for a while.
walking_disk1() {
  start_search
  zdk_wait_until "the world to be ready" 60 -- _ready
  zdk_wait_screen "press a key to search" "the title"
  zdk_keys Enter
  local end=$((SECONDS + 60))
  until field | grep -qE '^/disk1/big/'; do
    [ $SECONDS -lt $end ] || zdk_fail "the field never showed the walk through disk 1"
  done
}

zdk_case "a search over the mount points of the world"
start_search
zdk_wait_until "the world to be ready" 60 -- _ready
zdk_wait_screen "press a key to search" "the title"
zdk_keys Enter
seen="$ZDK_WORK/seen"
: >"$seen"
end=$((SECONDS + 60))
until zdk_capture | grep -q "Enter accepts"; do
  [ $SECONDS -lt $end ] || zdk_fail "the search did not end"
  field >>"$seen"
done

zdk_case "other file systems and other mounts below a root are not entered: the first find is on disk 2"
[ "$(field)" = "/disk2/APPS/" ] || zdk_fail "the first find is '$(field)'"

zdk_case "the field showed the directories as the walk went"
walked=$(grep -E '^/disk1/big/d[0-9]+/(e[0-9]+/(f[0-9]+/)?)?$' "$seen" | sort -u | wc -l)
[ "$walked" -ge 2 ] || zdk_fail "the field showed $walked directories of the walk: $(sort -u "$seen" | head -n 5)"
echo "  it showed $walked of them"

zdk_case "Space finds the next one"
zdk_keys Space
_found_sub() { [ "$(field)" = "/disk2/APPS/SUB/" ] && zdk_capture | grep -q "Enter accepts"; }
zdk_wait_until "the second find" -- _found_sub

zdk_case "Enter accepts: the file goes to the directory found"
zdk_keys Enter
zdk_wait_screen "^Done" "the end"
zdk_expect_exit 0
zdk_expect_stty_restored
[ "$(cat "$ZDK_RUN/accepted")" = "$WORLD/disk2/APPS/SUB/ACCEPTED.TXT" ] ||
  zdk_fail "the file went to: $(cat "$ZDK_RUN/accepted")"

zdk_case "a key during the walk ends the search with nothing found"
walking_disk1
zdk_keys x
wait_editor
[ -z "$(field)" ] || zdk_fail "the field shows '$(field)' after the key"
zdk_capture | grep -q "Enter accepts" && zdk_fail "ConfirmDir waited although nothing was found"
zdk_keys Enter
zdk_wait_screen "^Done" "the end"
zdk_expect_exit 0
# Nothing found, nothing typed: the file goes to the current directory, the
# world's root.
[ "$(cat "$ZDK_RUN/accepted")" = "$WORLD/ACCEPTED.TXT" ] || zdk_fail "the file went to: $(cat "$ZDK_RUN/accepted")"

# The first of the two ends the walk (nothing found, nothing to accept) and
# goes with the search; the second was typed before the path editor was on
# the screen and must not end it with an empty path, which would install
# into the current directory.
zdk_case "two more Enters typed while the search runs: nothing accepted, the path editor takes only what is typed at it"
walking_disk1
zdk_keys Enter Enter
wait_editor
zdk_capture | grep -q "^Done" && zdk_fail "the path editor ended on a key typed before it was there"
zdk_type "/disk2/APPS/"
zdk_keys Enter
zdk_wait_screen "^Done" "the end"
zdk_expect_exit 0
zdk_expect_stty_restored
[ "$(cat "$ZDK_RUN/accepted")" = "$WORLD/disk2/APPS/ACCEPTED.TXT" ] ||
  zdk_fail "the file went to: $(cat "$ZDK_RUN/accepted")"

zdk_case "in a chroot whose root is no mount point, the root is searched all the same"
# The chroot's mount table lists only its /proc; the find is the README's tip.
cat >"$ZDK_WORK/jail.zds" <<'EOF'
probe "MAIN.EXE"
search 0 1 7 ""
confirm 0 2 7 "Enter accepts" pad
file "accepted.txt" "ACCEPTED.TXT"
EOF
zdk_build "$ZDK_WORK/jail.zds" "$ZDK_WORK/jail.installer"
JAIL="$ZDK_WORK/jail"
cat >"$ZDK_WORK/jail.sh" <<EOF
set -e
PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
J='$JAIL'
mkdir -p "\$J/proc" "\$J/tmp/demo-host"
touch "\$J/tmp/demo-host/MAIN.EXE"
cp '$ZDK_WORK/jail.installer' "\$J/setup.installer"
for lib in \$(ldd '$BIN_DIR/zendrak-stub' 2>/dev/null | grep -oE '/[^ ]+'); do
  cp --parents -L "\$lib" "\$J"
done
mount -t proc proc "\$J/proc"
exec chroot "\$J" /setup.installer --unattended
EOF
OUT=$("$UNSHARE" --mount --propagation private bash "$ZDK_WORK/jail.sh" 2>&1) || zdk_fail "the run: $OUT"
grep -qx "installed /tmp/demo-host/ACCEPTED.TXT" <<<"$OUT" || zdk_fail "the run said: $OUT"
[ -f "$JAIL/tmp/demo-host/ACCEPTED.TXT" ] || zdk_fail "no ACCEPTED.TXT in the jail's /tmp/demo-host"

zdk_done
