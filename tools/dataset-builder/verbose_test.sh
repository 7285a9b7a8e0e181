#!/bin/sh
# Builds a dataset from a tiny elevation grid made here: without --verbose no
# engine information line appears, while the tool's own progress and summary
# lines do; with --verbose the information lines come back.
set -eu
tool="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
info='^[0-9]{4}-[A-Z][a-z]{2}-[0-9]{2} [0-9:]{8}(\.[0-9]{6})? \[i -?[0-9]+\] '
# An Esri ASCII grid of 40 x 40 samples: a tilted plane, 0.0005 degrees apart.
awk 'BEGIN { n = 40; printf "ncols %d\nnrows %d\nxllcorner 7.4\nyllcorner 46.58\ncellsize 0.0005\n", n, n
             for (y = 0; y < n; y++) { for (x = 0; x < n; x++) printf "%d ", 1000 + 3 * x + 2 * y; print "" } }' \
  > "$dir/dem.asc"
build() {
  "$tool" --dem "$dir/dem.asc" --source-srs EPSG:4326 --tiles 2 --patch-size 16 \
          --texture-size 16 "$@" -o "$dir/tiny" > "$dir/log" 2>&1
}

build
if grep -Eq "$info" "$dir/log"; then echo "information line without --verbose:"; cat "$dir/log"; exit 1; fi
grep -q '^\[100%\] ' "$dir/log" || { echo "no progress line"; cat "$dir/log"; exit 1; }
grep -q "^Wrote $dir/tiny.wb, .bb and .ini: " "$dir/log" || { echo "no summary line"; cat "$dir/log"; exit 1; }
# Progress goes on to the end: the closing steps and the flush to the disk.
for line in '^Writing the collision ground and the configuration$' '^\[100%\] writing to the disk ('; do
  grep -q "$line" "$dir/log" || { echo "no line $line"; cat "$dir/log"; exit 1; }
done
test -s "$dir/tiny.wb"

build --verbose
grep -Eq "$info" "$dir/log" || { echo "no information line with --verbose"; cat "$dir/log"; exit 1; }
grep -q "^Wrote $dir/tiny.wb, .bb and .ini: " "$dir/log"

"$tool" --help | grep -q -- --verbose
echo ok
