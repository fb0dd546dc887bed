#!/bin/bash
# A licence and a progress bar in a real terminal: the pager's keys, both
# answers, the bar's cells at 0 %, halfway and 100 %, and unattended the
# refusal without --accept, --license and the progress line on standard
# error.
source "$(dirname "$0")/lib.sh"
zdk_init "$@"
zdk_require_tmux

W=$ZDK_WORK
for i in $(seq 1 60); do echo "line $i of the licence"; done > "$W/LICENSE.TXT"
head -c 100000 /dev/zero > "$W/half.bin"
printf '#!/bin/sh\ntouch "$0.started"\nwhile [ ! -e "$0.go" ]; do sleep 0.05; done\n' > "$W/wait.sh"
chmod +x "$W/wait.sh"
cat > "$W/t.zds" <<'EOF'
text 2 2 0x07 "behind the licence"
license "LICENSE.TXT"
ask 2 5 0x1F default="~/into"
progress 2 20 0x1E 40
text 2 22 0x07 "at the start"
wait
file "half.bin" "ONE.BIN"
text 2 22 0x07 "halfway     "
wait
file "half.bin" "TWO.BIN"
text 2 22 0x07 "at the end  "
wait
EOF
zdk_build "$W/t.zds" "$W/t.installer"
zdk_tmux_start 80 30

bar() {  # FILLED: the bar's row as drawn, then the percentage
  local full=$1 percent=$2
  printf '  %s%s %s%%\n' "$(printf '█%.0s' $(seq 1 "$full") | head -c $((3 * full)))" \
    "$(printf '░%.0s' $(seq 1 $((40 - full))) | head -c $((3 * (40 - full))))" "$percent"
}
row() { zdk_capture | sed -n "$(($1 + 1))p"; }

zdk_case "the pager: the first page, Down, PgDn, End, Home, PgUp, a key it has no use for"
zdk_launch "$W/t.installer"
zdk_wait_screen '^line 1 of the licence$'
zdk_wait_screen 'Enter or y: accept +Esc or n: decline.*  1-24/60$'
[ "$(row 23)" = "line 24 of the licence" ] || zdk_fail "row 23: $(row 23)"
for step in "Down:2-25/60:line 2 " "NPage:26-49/60:line 26 " "End:37-60/60:line 37 " \
  "Up:36-59/60:line 36 " "Home:1-24/60:line 1 " "PPage:1-24/60:line 1 " "x:1-24/60:line 1 "; do
  IFS=: read -r key where first <<< "$step"
  zdk_keys "$key"
  zdk_wait_screen " $where\$" "$key to show $where"
  [[ "$(row 0)" == "$first"* ]] || zdk_fail "$key: row 0 is $(row 0)"
done
zdk_keys End
zdk_wait_screen ' 37-60/60$'
[ "$(row 23)" = "line 60 of the licence" ] || zdk_fail "End: the last row is $(row 23)"

zdk_case "n declines: Installation aborted!, exit 2, nothing installed"
zdk_keys n
zdk_expect_exit 2
zdk_expect_stty_restored
zdk_wait_screen '^Installation aborted!$'
[ ! -e "$W/into" ] || zdk_fail "a declined licence left $W/into"

zdk_case "Esc declines too"
zdk_launch "$W/t.installer"
zdk_wait_screen '  1-24/60$'
zdk_keys Escape
zdk_expect_exit 2
zdk_wait_screen '^Installation aborted!$'

zdk_case "y accepts: the screen behind is back, the default directory in the editor, the bar at 0 %"
zdk_launch "$W/t.installer"
zdk_wait_screen '  1-24/60$'
zdk_keys y
zdk_wait_screen '^  behind the licence$'
zdk_wait_screen "^  $W/into\$" "the default directory in the path editor"
zdk_wait_cursor $((2 + ${#W} + 5)) 5 "the cursor behind the default"
zdk_keys Enter
zdk_wait_screen '^  at the start$'
[ "$(row 20)" = "$(bar 0 '  0')" ] || zdk_fail "at 0 %: $(row 20)"
grep -q 'line 1 of' <<< "$(zdk_capture)" && zdk_fail "the licence is still on the screen"

zdk_case "halfway: half the cells and 50 %, then 100 %"
zdk_keys Enter
zdk_wait_screen '^  halfway$'
[ "$(row 20)" = "$(bar 20 ' 50')" ] || zdk_fail "halfway: $(row 20)"
zdk_keys Enter
zdk_wait_screen '^  at the end$'
[ "$(row 20)" = "$(bar 40 100)" ] || zdk_fail "at 100 %: $(row 20)"
zdk_keys Enter
zdk_expect_exit 0
cmp -s "$W/half.bin" "$W/into/TWO.BIN" || zdk_fail "TWO.BIN not installed"

zdk_case "unattended without --accept: the refusal, exit 1, nothing written"
rm -rf "$W/into" "$W/u"
set +e
"$W/t.installer" --unattended --target "$W/u" > "$W/out" 2> "$W/err"
status=$?
set -e
[ "$status" = 1 ] || zdk_fail "exit $status"
[ "$(cat "$W/err")" = "this installer asks you to accept its licence: read it with --license, then give --accept" ] ||
  zdk_fail "stderr: $(cat "$W/err")"
[ ! -s "$W/out" ] && [ ! -e "$W/u" ] || zdk_fail "something was written: $(cat "$W/out")"

zdk_case "--license prints the text, --accept installs"
"$W/t.installer" --license > "$W/printed" || zdk_fail "--license failed"
cmp -s "$W/LICENSE.TXT" "$W/printed" || zdk_fail "--license: $(diff "$W/LICENSE.TXT" "$W/printed" | head -3)"
"$W/t.installer" --unattended --accept --target "$W/u" > "$W/out" 2> "$W/err" || zdk_fail "--accept: $(cat "$W/err")"
[ -e "$W/u/TWO.BIN" ] || zdk_fail "--accept installed nothing"
[ ! -s "$W/err" ] || zdk_fail "a progress line on standard error that is no terminal: $(cat "$W/err")"

zdk_case "unattended on a terminal: the progress line is gone before a program starts, and at the end"
# (tests/licence_run_test.cc has the bytes of the line itself.)
printf 'license "LICENSE.TXT"\nfile "half.bin" "ONE.BIN"\nfile "wait.sh" "WAIT.SH"\nrun "WAIT.SH"\n' > "$W/line.zds"
zdk_build "$W/line.zds" "$W/line.installer"
zdk_launch "$W/line.installer" --unattended --accept --target "$W/l"
zdk_wait_until "WAIT.SH to start" -- test -e "$W/l/WAIT.SH.started"
grep -q installing <<< "$(zdk_capture)" && zdk_fail "the progress line stayed into the program: $(zdk_capture)"
touch "$W/l/WAIT.SH.go"
zdk_expect_exit 0
grep -q installing <<< "$(zdk_capture)" && zdk_fail "the progress line stayed: $(zdk_capture)"
grep -q 'installed .*ONE.BIN' "$ZDK_RUN/stdout" || zdk_fail "stdout: $(cat "$ZDK_RUN/stdout")"

zdk_done
