#!/bin/bash
# The tool installed like any other: `cmake --install` under a prefix of
# our own puts zendrak, its stubs (one per machine, and the old place of the
# stub a link to this machine's), manual pages, completion and the demo in
# place; the installed tool finds its stubs from its own place and builds
# the demo; a copy without a stub says where it looked; the completion
# completes commands, options, machines and scripts.
#
# usage: install_test.sh BIN_DIR SOURCE_DIR

source "$(dirname "$0")/lib.sh"
zdk_init "$@"

PREFIX="$ZDK_WORK/prefix with blank"
cmake --install "$BIN_DIR" --prefix "$PREFIX" >"$ZDK_WORK/install.log" 2>&1 ||
  zdk_fail "cmake --install: $(cat "$ZDK_WORK/install.log")"
for f in bin/zendrak lib/zendrak/x86_64/zendrak-stub share/man/man1/zendrak.1.gz share/man/man5/zendrak-script.5.gz \
  share/bash-completion/completions/zendrak share/doc/zendrak/examples/demo/demo.zds share/doc/zendrak/copyright \
  share/doc/zendrak/changelog.gz; do
  [ -e "$PREFIX/$f" ] || zdk_fail "not installed: $f"
done
cmp -s "$PREFIX/lib/zendrak/x86_64/zendrak-stub" "$BIN_DIR/zendrak-stub" || zdk_fail "lib/zendrak/x86_64/zendrak-stub is not the build's stub"
[ "$(readlink "$PREFIX/lib/zendrak/zendrak-stub")" = x86_64/zendrak-stub ] ||
  zdk_fail "lib/zendrak/zendrak-stub: $(ls -l "$PREFIX/lib/zendrak/zendrak-stub")"
# The aarch64 stub where the build made it (the cross compiler is there).
AARCH64=""
if [ -e "$BIN_DIR/aarch64/zendrak-stub" ]; then
  AARCH64=1
  cmp -s "$PREFIX/lib/zendrak/aarch64/zendrak-stub" "$BIN_DIR/aarch64/zendrak-stub" ||
    zdk_fail "lib/zendrak/aarch64/zendrak-stub is not the build's aarch64 stub"
fi

ZDK_CASE="the installed tool builds the demo, which installs and starts its set-up program"
TOOL="$PREFIX/bin/zendrak"
DEMO="$PREFIX/share/doc/zendrak/examples/demo"
[ "$(stat -c %a "$DEMO/files/setup.sh")" = 755 ] || zdk_fail "setup.sh: $(stat -c %a "$DEMO/files/setup.sh")"
(cd "$ZDK_WORK" && env -u ZENDRAK_STUB "$TOOL" build "$DEMO/demo.zds" -o demo) \
  >"$ZDK_WORK/build.out" 2>"$ZDK_WORK/build.err" || zdk_fail "build: $(cat "$ZDK_WORK/build.err")"
[ ! -s "$ZDK_WORK/build.err" ] || zdk_fail "build warns: $(cat "$ZDK_WORK/build.err")"
[ "$("$TOOL" check "$ZDK_WORK/demo")" = "$ZDK_WORK/demo: sound, 24 records, for x86_64" ] ||
  zdk_fail "check of the installed build: $("$TOOL" check "$ZDK_WORK/demo")"
cmp -s -n "$(stat -c %s "$BIN_DIR/zendrak-stub")" "$ZDK_WORK/demo" "$BIN_DIR/zendrak-stub" ||
  zdk_fail "the installer does not begin with the x86_64 stub"
if [ -n "$AARCH64" ]; then
  (cd "$ZDK_WORK" && env -u ZENDRAK_STUB "$TOOL" build "$DEMO/demo.zds" -o demo-aarch64 --arch aarch64) \
    >"$ZDK_WORK/build.out" 2>"$ZDK_WORK/build.err" || zdk_fail "build --arch aarch64: $(cat "$ZDK_WORK/build.err")"
  [ "$("$TOOL" check "$ZDK_WORK/demo-aarch64")" = "$ZDK_WORK/demo-aarch64: sound, 24 records, for aarch64" ] ||
    zdk_fail "check of the aarch64 build: $("$TOOL" check "$ZDK_WORK/demo-aarch64")"
  cmp -s -n "$(stat -c %s "$BIN_DIR/aarch64/zendrak-stub")" "$ZDK_WORK/demo-aarch64" "$BIN_DIR/aarch64/zendrak-stub" ||
    zdk_fail "the aarch64 installer does not begin with the aarch64 stub"
fi
# The demo asks to accept its licence: unattended, only with --accept.
! "$TOOL" sim "$ZDK_WORK/demo" --unattended --target "$ZDK_WORK/demo-target" </dev/null >"$ZDK_WORK/run.out" 2>&1 &&
  grep -qx 'this installer asks you to accept its licence: read it with --license, then give --accept' "$ZDK_WORK/run.out" &&
  [ ! -e "$ZDK_WORK/demo-target" ] || zdk_fail "the demo without --accept: $(cat "$ZDK_WORK/run.out")"
"$TOOL" sim "$ZDK_WORK/demo" --unattended --accept --target "$ZDK_WORK/demo-target" </dev/null >"$ZDK_WORK/run.out" 2>&1 ||
  zdk_fail "the installed demo: $(cat "$ZDK_WORK/run.out")"
grep -q 'Set-up finished.' "$ZDK_WORK/run.out" || zdk_fail "SETUP did not run: $(cat "$ZDK_WORK/run.out")"
rm -rf "$ZDK_WORK/demo-target"
"$TOOL" --version | grep -Eq '^zendrak [0-9]+\.[0-9]+\.[0-9]+$' || zdk_fail "--version: $("$TOOL" --version)"

ZDK_CASE="a copy without its stub names the places tried"
mkdir -p "$ZDK_WORK/lone/bin"
cp "$BIN_DIR/zendrak" "$ZDK_WORK/lone/bin/"
echo wait >"$ZDK_WORK/w.zds"
err=$(env -u ZENDRAK_STUB "$ZDK_WORK/lone/bin/zendrak" build "$ZDK_WORK/w.zds" -o "$ZDK_WORK/w" 2>&1)
[ $? = 1 ] || zdk_fail "exit status"
expected="cannot find the installer stub zendrak-stub for x86_64; tried $ZDK_WORK/lone/bin/zendrak-stub (No such file or directory), $ZDK_WORK/lone/lib/zendrak/x86_64/zendrak-stub (No such file or directory); give one with --stub FILE or ZENDRAK_STUB"
[ "$err" = "$expected" ] || zdk_fail "got: $err"
err=$(env -u ZENDRAK_STUB "$ZDK_WORK/lone/bin/zendrak" build "$ZDK_WORK/w.zds" -o "$ZDK_WORK/w" --arch aarch64 2>&1)
expected="cannot find the installer stub zendrak-stub for aarch64; tried $ZDK_WORK/lone/bin/aarch64/zendrak-stub (No such file or directory), $ZDK_WORK/lone/lib/zendrak/aarch64/zendrak-stub (No such file or directory); give one with --stub FILE or ZENDRAK_STUB"
[ "$err" = "$expected" ] || zdk_fail "got: $err"
# The old place of the stub, which build scripts may name.
ZENDRAK_STUB="$PREFIX/lib/zendrak/zendrak-stub" "$ZDK_WORK/lone/bin/zendrak" build "$ZDK_WORK/w.zds" -o "$ZDK_WORK/w" \
  >/dev/null 2>&1 || zdk_fail "ZENDRAK_STUB is not used"
err=$(ZENDRAK_STUB="$ZDK_WORK/nothing" "$TOOL" build "$ZDK_WORK/w.zds" -o "$ZDK_WORK/w" 2>&1)
[ "$err" = "$ZDK_WORK/nothing: cannot read the installer stub: No such file or directory" ] ||
  zdk_fail "a ZENDRAK_STUB that is not there: $err"

ZDK_CASE="manual pages"
# Compressed as Debian's policy asks (gzip -9n): the best compression, and
# neither name nor time stamp in the header, so every build gives the same bytes.
for page in share/man/man1/zendrak.1 share/man/man5/zendrak-script.5; do
  gz="$PREFIX/$page.gz"
  cmp -s <(gzip -dc "$gz") "$SOURCE_DIR/docs/man/${page##*/}" || zdk_fail "$page.gz is not the page"
  header=$(od -An -tx1 -N10 "$gz" | tr -d ' \n')
  [ "${header:6:10}" = 0000000000 ] || zdk_fail "$page.gz carries a name or a time stamp: $header"
  [ "${header:16:2}" = 02 ] || zdk_fail "$page.gz is not compressed with -9: $header"
  warnings=$(gzip -dc "$gz" | groff -man -Tutf8 -ww -z 2>&1)
  [ -z "$warnings" ] || zdk_fail "$page: $warnings"
done
zcat "$PREFIX/share/man/man1/zendrak.1.gz" >"$ZDK_WORK/zendrak.1"
zcat "$PREFIX/share/man/man5/zendrak-script.5.gz" >"$ZDK_WORK/zendrak-script.5"
# Every option that `zendrak help` lists is in zendrak(1), every statement
# in zendrak-script(5).
for command in build list check extract sim preview keygen sign verify; do
  for option in $("$TOOL" help "$command" | grep -oE -- '--[a-z0-9-]+' | sort -u); do
    grep -qF -- "\\-\\-${option#--}" "$ZDK_WORK/zendrak.1" || zdk_fail "zendrak(1) lacks $command $option"
  done
done
for statement in screen text wait mark probe search confirm ask file file-if-missing tree tree-if-missing run license progress; do
  grep -Eq "^\.BI? \"?$statement( |\"|\$)" "$ZDK_WORK/zendrak-script.5" ||
    zdk_fail "zendrak-script(5) lacks $statement"
done

ZDK_CASE="bash completion"
cd "$ZDK_WORK" || zdk_fail "cd"
touch a.zds b.zds other.txt
mkdir sub
complete_words() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _zendrak; printf "%s\n" "${COMPREPLY[@]}" | sort' \
    _ "$PREFIX/share/bash-completion/completions/zendrak" "$@"
}
[ "$(complete_words zendrak pr)" = preview ] || zdk_fail "commands: $(complete_words zendrak pr)"
[ "$(complete_words zendrak build --st)" = --stub ] || zdk_fail "options: $(complete_words zendrak build --st)"
[ "$(complete_words zendrak build x.zds --arch a)" = aarch64 ] || zdk_fail "machines: $(complete_words zendrak build x.zds --arch a)"
[ "$(complete_words zendrak build "")" = "$(printf 'a.zds\nb.zds\nlone\nprefix with blank\nsub\nw.zds')" ] ||
  zdk_fail "scripts: $(complete_words zendrak build "")"
[ "$(complete_words zendrak sim x --ro)" = --root ] || zdk_fail "sim options"
# Behind sim's "--" stand the programs' arguments, no options of sim.
[ -z "$(complete_words zendrak sim x -- --ro)" ] || zdk_fail "sim after --: $(complete_words zendrak sim x -- --ro)"
[ "$(complete_words zendrak help ch)" = check ] || zdk_fail "help"
# The lists of the completion are the tool's own.
for command in build list check extract sim preview keygen sign verify; do
  for option in $("$TOOL" help "$command" | grep -oE -- '--[a-z0-9-]+' | sort -u); do
    complete_words zendrak "$command" "$option" | grep -qx -- "$option" || zdk_fail "completion lacks $command $option"
  done
done
zdk_done
