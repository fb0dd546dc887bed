#!/bin/bash
# Installs that are planned, logged, checked and undone, by the real stub
# and the tool: --plan (lines and JSON) on a fresh and on an existing target
# against what the install then does; the install log's lines against the
# files (xxhsum); --verify and zendrak verify-install naming what changed;
# --uninstall keeping it and removing the rest; a run killed mid-way (kill
# -9), its partial log, the re-run that finishes the directories it made,
# an uninstall of the stopped install; a script's log-name; hostile logs
# that change nothing.
#
# usage: install_log_test.sh BIN_DIR SOURCE_DIR   (exit 77: skipped)

source "$(dirname "$0")/lib.sh"
zdk_init "$@"
command -v xxhsum >/dev/null || zdk_skip "xxhsum is not installed (scripts/install-deps.sh test)"
command -v python3 >/dev/null || zdk_skip "python3 is not installed (scripts/install-deps.sh test)"

W=$ZDK_WORK
Z=$BIN_DIR/zendrak
mkdir -p "$W/one/sub" "$W/one/keep" "$W/two/ro"
printf 'first\n' > "$W/one/a.txt"
printf 'bee\n' > "$W/one/b.txt"
perl -e 'print "line $_\n" for 1 .. 20000' > "$W/one/sub/big.txt"
printf 'kept\n' > "$W/one/keep/k.txt"
printf 'r\n' > "$W/two/ro/r.txt"
printf '#!/bin/sh\n[ -e stop-once ] || { : > stop-once; kill -9 $PPID; }\n' > "$W/one/stop.sh"
chmod 0755 "$W/one/stop.sh"
ln -s a.txt "$W/one/lnk"
chmod 0555 "$W/one/sub" "$W/two/ro"
touch -d '2001-02-03 04:05:06' "$W/one/sub" "$W/two/ro"
cat > "$W/t.zds" <<'EOF'
text 0 0 7 "T"
tree "one"
EOF
zdk_build "$W/t.zds" "$W/t.installer"
# The same and a program that kills the installer the first time it runs,
# then a second tree: a run that stops half-way.
cat > "$W/k.zds" <<'EOF'
text 0 0 7 "K"
tree "one"
run "stop.sh"
tree "two"
EOF
zdk_build "$W/k.zds" "$W/k.installer"

# The installed tree, for comparisons: kind, bits, size, link target.
tree_of() { (cd "$1" && find . -mindepth 1 ! -path './.zendrak*' -printf '%P|%y|%m|%s|%l\n' | sort); }
# The "path action" pairs of a plan's JSON document.
plan_actions() {
  python3 -c 'import json, sys
d = json.load(sys.stdin)
for e in d["entries"]: print(e["path"], e["action"])
print("runs", d["runs"])' < "$1"
}

zdk_case "--plan of a fresh target: every entry new or made, exit 0, nothing written"
T=$W/fresh
"$W/t.installer" --plan --target "$T" > "$W/plan" 2> "$W/err" || zdk_fail "exit $?: $(cat "$W/err")"
[ ! -e "$T" ] || zdk_fail "the plan wrote $T"
grep -qx "new $T/a.txt (6 bytes)" "$W/plan" || zdk_fail "no new a.txt in: $(cat "$W/plan")"
grep -qx "make directory $T/sub" "$W/plan" || zdk_fail "no directory in: $(cat "$W/plan")"
grep -qx "link $T/lnk -> a.txt" "$W/plan" || zdk_fail "no link in: $(cat "$W/plan")"
grep -q "^runs through: 5 new, 0 replaced, 0 kept, 2 directories made, 1 links" "$W/plan" ||
  zdk_fail "the verdict: $(tail -n 2 "$W/plan")"
"$W/t.installer" --plan --json --target "$T" > "$W/plan.json" || zdk_fail "--json exit $?"
plan_actions "$W/plan.json" > "$W/actions" || zdk_fail "not JSON: $(cat "$W/plan.json")"
[ "$(grep -c ' new$' "$W/actions")" = 5 ] || zdk_fail "new files: $(cat "$W/actions")"
grep -qx "runs True" "$W/actions" || zdk_fail "runs: $(cat "$W/actions")"

zdk_case "the install does what the plan said, and logs each entry with its checksum"
"$W/t.installer" --unattended --quiet --target "$T" || zdk_fail "install exit $?"
made=$(cd "$T" && find . -mindepth 1 ! -path './.zendrak*' -printf '%P\n' | sort)
planned=$(awk '{ print $1 }' "$W/actions" | grep -v '^runs$' | sort)
[ "$made" = "$planned" ] || zdk_fail "made: $made; planned: $planned"
LOG=$T/.zendrak/t.installer.log
[ -f "$LOG" ] && [ ! -e "$LOG.partial" ] || zdk_fail "no complete log: $(ls -a "$T/.zendrak")"
head -c 20 "$LOG" | grep -q '^zendrak-install-log ' || zdk_fail "the log's first line: $(head -n 1 "$LOG")"
tail -n 1 "$LOG" | grep -q '^complete ' || zdk_fail "the log's last line: $(tail -n 1 "$LOG")"
for f in a.txt b.txt sub/big.txt keep/k.txt stop.sh; do
  sum=$(xxhsum -H1 < "$T/$f" | awk '{ print $1 }')
  grep -q "^file [0-7]* $(stat -c %s "$T/$f") $sum new \"$f\"$" "$LOG" || zdk_fail "no line of $f ($sum) in: $(cat "$LOG")"
done
grep -qx 'directory 0555 made "sub"' "$LOG" || zdk_fail "the directory's line: $(cat "$LOG")"
grep -qx 'link new "lnk" -> "a.txt"' "$LOG" || zdk_fail "the link's line: $(cat "$LOG")"

zdk_case "--plan of an existing target: replaced, existing directories, exit 0"
"$W/t.installer" --plan --json --target "$T" > "$W/plan2.json" || zdk_fail "exit $?"
plan_actions "$W/plan2.json" > "$W/actions2"
grep -qx "a.txt replace" "$W/actions2" || zdk_fail "a.txt: $(cat "$W/actions2")"
grep -qx "sub exists" "$W/actions2" || zdk_fail "sub: $(cat "$W/actions2")"
grep -qx "lnk replace" "$W/actions2" || zdk_fail "lnk: $(cat "$W/actions2")"

zdk_case "--verify: all as installed, exit 0; one file changed and one's bits: both named, exit 1"
"$W/t.installer" --verify --target "$T" > "$W/out" || zdk_fail "exit $?: $(cat "$W/out")"
printf 'BEE\n' > "$T/b.txt"  # the same size
chmod 0600 "$T/a.txt"
"$W/t.installer" --verify --target "$T" > "$W/out" && zdk_fail "exit 0 after a change"
grep -qx "changed $T/b.txt (content)" "$W/out" || zdk_fail "b.txt not named: $(cat "$W/out")"
grep -qx "changed $T/a.txt (bits 0600, installed 0644)" "$W/out" || zdk_fail "a.txt: $(cat "$W/out")"
"$Z" verify-install "$T" > "$W/out2" && zdk_fail "zendrak verify-install: exit 0 after a change"
# The same lines; the installer names its target with the '/' it adds.
diff <(sed 's|/: |: |' "$W/out") "$W/out2" >&2 || zdk_fail "zendrak verify-install says otherwise"

zdk_case "--uninstall keeps the changed file and removes the rest, then the log"
"$W/t.installer" --plan --uninstall --target "$T" > "$W/out" || zdk_fail "--plan --uninstall exit $?"
[ -f "$T/sub/big.txt" ] && [ -f "$LOG" ] || zdk_fail "--plan --uninstall removed something"
grep -qx "would keep $T/b.txt (changed since the install: content)" "$W/out" || zdk_fail "plan: $(cat "$W/out")"
"$W/t.installer" --uninstall --target "$T" > "$W/out" || zdk_fail "exit $?: $(cat "$W/out")"
[ "$(cd "$T" && find . -mindepth 1 | sort)" = "./b.txt" ] || zdk_fail "left: $(cd "$T" && find .)"
grep -qx "kept $T/b.txt (changed since the install: content)" "$W/out" || zdk_fail "$(cat "$W/out")"

zdk_case "a run killed mid-way leaves a partial log; --uninstall removes what it made"
T=$W/killed
mkdir -p "$T/keep"
chmod 0700 "$T/keep"
keep_before=$(stat -c '%a' "$T/keep")
# In a subshell: the shell's own "Killed" goes nowhere.
code=$( ("$W/k.installer" --unattended --quiet --target "$T"; echo $?) 2> /dev/null)
[ "$code" = 137 ] || zdk_fail "exit $code, not killed"
[ -f "$T/.zendrak/k.installer.log.partial" ] && [ ! -e "$T/.zendrak/k.installer.log" ] ||
  zdk_fail "the logs: $(ls -a "$T/.zendrak")"
cp -a "$T" "$W/killed.copy"
"$W/k.installer" --uninstall --target "$T" > "$W/out" || zdk_fail "exit $?: $(cat "$W/out")"
# The program's own file stays: no record made it.
[ "$(cd "$T" && find . -mindepth 1 | sort)" = "$(printf './keep\n./stop-once')" ] ||
  zdk_fail "left: $(cd "$T" && find . | sort)"
[ "$(stat -c '%a' "$T/keep")" = "$keep_before" ] || zdk_fail "the directory that was there changed its bits"

zdk_case "zendrak uninstall of the stopped install, from its partial log alone"
T2=$W/killed.copy
"$Z" uninstall "$T2" k.installer > "$W/out"
[ ! -e "$T2/a.txt" ] && [ ! -e "$T2/sub/big.txt" ] || zdk_fail "logged files left: $(cd "$T2" && find . | sort)"
[ -d "$T2/keep" ] || zdk_fail "the directory that was there went"

zdk_case "the re-run finishes the stopped run's directories: their bits and stamps"
T=$W/rerun
code=$( ("$W/k.installer" --unattended --quiet --target "$T"; echo $?) 2> /dev/null)
[ "$code" = 137 ] || zdk_fail "exit $code, not killed"
mkdir -p "$T/ro"  # made by no run of the installer
chmod 0750 "$T/ro"
[ "$(stat -c %a "$T/sub")" = 755 ] || zdk_fail "the stopped run already finished sub: $(stat -c %a "$T/sub")"
"$W/k.installer" --unattended --quiet --target "$T" || zdk_fail "the re-run: exit $?"
[ "$(stat -c '%a %y' "$T/sub")" = "555 2001-02-03 04:05:06.000000000 +0000" ] ||
  zdk_fail "sub: $(stat -c '%a %y' "$T/sub")"
# Its stamp is the time of the file put into it, not the stored one.
[ "$(stat -c '%a' "$T/ro")" = 750 ] && [ "$(stat -c %Y "$T/ro")" != "$(stat -c %Y "$T/sub")" ] ||
  zdk_fail "a directory that was there: $(stat -c '%a %y' "$T/ro")"
[ -f "$T/.zendrak/k.installer.log" ] && [ ! -e "$T/.zendrak/k.installer.log.partial" ] ||
  zdk_fail "the logs: $(ls -a "$T/.zendrak")"
"$W/k.installer" --verify --target "$T" > "$W/out" || zdk_fail "verify after the re-run: $(cat "$W/out")"

zdk_case "a script's log-name: the log under that name, which --verify, --uninstall and the tool find"
cat > "$W/n.zds" <<'EOF'
log-name "product suite"
text 0 0 7 "N"
file "one/a.txt" "a.txt"
file "one/b.txt" "b.txt"
EOF
zdk_build "$W/n.zds" "$W/n.installer"
"$Z" list "$W/n.installer" | grep -q '^Manifest at .*, install log "product suite"$' ||
  zdk_fail "zendrak list: $("$Z" list "$W/n.installer" | head -n 3)"
T=$W/named
"$W/n.installer" --plan --json --target "$T" > "$W/plan.json" || zdk_fail "--plan exit $?"
python3 -c 'import json, sys; print(json.load(sys.stdin)["log"])' < "$W/plan.json" > "$W/log" &&
  [ "$(cat "$W/log")" = "$T/.zendrak/product suite.log" ] || zdk_fail "the plan's log: $(cat "$W/log")"
"$W/n.installer" --unattended --quiet --target "$T" || zdk_fail "install exit $?"
[ "$(ls "$T/.zendrak")" = "product suite.log" ] || zdk_fail "the logs: $(ls -a "$T/.zendrak")"
# Its first line still names the installer that wrote it.
head -n 1 "$T/.zendrak/product suite.log" | grep -q '^zendrak-install-log 1 installer "n.installer" ' ||
  zdk_fail "the log's first line: $(head -n 1 "$T/.zendrak/product suite.log")"
"$W/n.installer" --verify --target "$T" > "$W/out" || zdk_fail "--verify: $(cat "$W/out")"
"$Z" verify-install "$T" "product suite" > "$W/out" || zdk_fail "verify-install: $(cat "$W/out")"
"$W/n.installer" --plan --uninstall --target "$T" > "$W/out" || zdk_fail "--plan --uninstall: $(cat "$W/out")"
grep -qx "$T/: 2 would go, 0 kept, 0 refused" "$W/out" || zdk_fail "plan: $(cat "$W/out")"
"$W/n.installer" --uninstall --target "$T" > "$W/out" || zdk_fail "--uninstall: $(cat "$W/out")"
[ -z "$(cd "$T" && find . -mindepth 1)" ] || zdk_fail "left: $(cd "$T" && find . | sort)"

zdk_case "hostile logs: .., an absolute path, a path through a link; nothing outside changes"
H=$W/hostile
mkdir -p "$H/t/.zendrak" "$H/out"
printf 'first\n' > "$H/out/f"
ln -s ../out "$H/t/evil"
sum=$(xxhsum -H1 < "$H/out/f" | awk '{ print $1 }')
for path in "../out/f" "$H/out/f" "evil/f"; do
  printf 'first\n' > "$H/t/mine"
  {
    echo 'zendrak-install-log 1 installer "x" zendrak "1" started 2026-01-01T00:00:00Z'
    echo "file 0644 6 $sum new \"mine\""
    echo "file 0644 6 $sum new \"$path\""
    echo 'complete 2026-01-01T00:00:01Z'
  } > "$H/t/.zendrak/x.log"
  "$Z" uninstall "$H/t" > "$W/out" 2> "$W/err" && zdk_fail "$path: exit 0"
  [ -f "$H/out/f" ] && [ -L "$H/t/evil" ] || zdk_fail "$path: something outside went"
  [ -f "$H/t/.zendrak/x.log" ] || zdk_fail "$path: the log went"
  "$Z" verify-install "$H/t" > /dev/null 2>&1 && zdk_fail "$path: verify-install exit 0"
done
# A line that does not parse: the log refused whole, nothing removed.
echo 'file 0644 6 nothex new "mine"' >> "$H/t/.zendrak/x.log"
printf 'first\n' > "$H/t/mine"
"$Z" uninstall "$H/t" > /dev/null 2> "$W/err" && zdk_fail "a damaged log: exit 0"
[ -f "$H/t/mine" ] || zdk_fail "a damaged log removed a file"
grep -q "the log is refused, nothing is removed" "$W/err" || zdk_fail "$(cat "$W/err")"

chmod -R u+w "$W"
zdk_done
