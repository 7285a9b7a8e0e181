#!/bin/sh
# Draws a small picture of the sample region: without --verbose no engine
# information line appears, while the summary line does; with --verbose the
# information lines come back. Needs a display.
set -eu
tool="$1"
dataset="$2"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
info='^[0-9]{4}-[A-Z][a-z]{2}-[0-9]{2} [0-9:]{8}(\.[0-9]{6})? \[i -?[0-9]+\] '
snap() {
  "$tool" --dataset "$dataset" --width 160 --height 120 "$@" > "$dir/log" 2>&1 ||
    { echo "snapshot failed:"; cat "$dir/log"; exit 1; }
}

snap -o "$dir/quiet.png"
if grep -Eq "$info" "$dir/log"; then echo "information line without --verbose:"; cat "$dir/log"; exit 1; fi
# The corrections every dataset header gets are information, not warnings.
if grep -Eq "HACK: rounding extent|Forcing datum" "$dir/log"; then
  echo "header corrections without --verbose:"; cat "$dir/log"; exit 1
fi
grep -q "^$dir/quiet.png: 160x120, " "$dir/log" || { echo "no summary line"; cat "$dir/log"; exit 1; }
test -s "$dir/quiet.png"

snap --verbose -o "$dir/verbose.png"
grep -Eq "$info" "$dir/log" || { echo "no information line with --verbose"; cat "$dir/log"; exit 1; }
grep -q "\[i 10\] HACK: rounding extent to tile boundary" "$dir/log" ||
  { echo "no header correction line with --verbose"; cat "$dir/log"; exit 1; }
grep -q "^$dir/verbose.png: 160x120, " "$dir/log"

"$tool" --help | grep -q -- --verbose
echo ok
