#!/bin/sh
# Draws the demo installer's screens with `zendrak preview`: the pictures
# of docs/screens/ that the README shows. The run types a directory of a
# scratch place and searches an empty root, so the pictures hold no path
# of this machine.
# usage: demo-screens.sh ZENDRAK OUT_DIR
set -eu
zendrak=$(realpath "$1")
out=$2
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/root" "$work/games"
mkdir -p "$out"
rm -f "$out"/screen-*.png "$out"/index.html
# Any key at the title, y to the licence, the proposed directory taken away
# (its ~ a home of no machine: nothing is written there) and one typed, a
# key for the set-up program, whose output is of no interest here unless
# something fails.
erase=$(printf 'Backspace %.0s' $(seq 23))  # /home/user/demo-product
HOME=/home/user "$zendrak" preview examples/demo/demo.zds -o "$out" --root "$work/root" \
  --cwd "$work" --keys "Space y $erase\"games\" Enter Space" 2>"$work/log" ||
  { cat "$work/log" >&2; exit 1; }
