#!/bin/sh
# The snapshot tool does not pass failures off as pictures: nonsense camera
# values are refused with exit status 2 before anything is drawn, and a
# dataset whose cells fail to load still gets its picture written, but with
# a line saying so and exit status 1; a camera that sees no terrain gets no
# picture and exit status 1. Needs a display.
set -eu
tool="$1"
dataset="$2"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

for args in "--fov 0" "--fov 180" "--fov -5" "--fov nan" "--lat 90.5" "--lat -91" "--lat nan" \
            "--lon inf" "--altitude nan" "--heading nan" "--pitch 181" "--pitch -1" "--pitch nan" \
            "--pixel-error 0" \
            "--max-frames 0"; do
  status=0
  # shellcheck disable=SC2086 # one option and its value
  "$tool" --dataset "$dataset" $args -o "$dir/bad.png" > "$dir/log" 2>&1 || status=$?
  [ "$status" -eq 2 ] || { echo "$args: exit status $status, not 2"; cat "$dir/log"; exit 1; }
  grep -q "^korvane-terrain-snapshot: --" "$dir/log" || { echo "$args: no reason"; cat "$dir/log"; exit 1; }
  [ ! -e "$dir/bad.png" ] || { echo "$args: a picture was written"; exit 1; }
done

# A copy of the dataset whose cell records are overwritten from 5% to 95%
# of the file: the header and the index stay, the cells do not decode.
cp "$dataset.wb" "$dataset.bb" "$dataset.ini" "$dir/"
broken="$dir/$(basename "$dataset")"
size=$(wc -c < "$broken.wb")
from=$((size / 20))
count=$((size * 9 / 10 - from))
head -c "$count" /dev/zero | tr '\000' '\245' |
  dd of="$broken.wb" bs=65536 seek="$from" oflag=seek_bytes conv=notrunc status=none
status=0
"$tool" --dataset "$broken" --width 160 --height 120 -o "$dir/broken.png" > "$dir/log" 2>&1 || status=$?
[ "$status" -eq 1 ] || { echo "broken dataset: exit status $status, not 1"; cat "$dir/log"; exit 1; }
grep -Eq "^korvane-terrain-snapshot: [0-9]+ of [0-9]+ cells in view failed to load" "$dir/log" ||
  { echo "broken dataset: no line about the failed cells"; cat "$dir/log"; exit 1; }
test -s "$dir/broken.png"

# A camera far from the region sees no terrain: no picture of one colour
# passes for a view, but a line saying so and exit status 1.
status=0
"$tool" --dataset "$dataset" --lat 10 --lon 10 --altitude 3000 --width 160 --height 120 \
  -o "$dir/nothing.png" > "$dir/log" 2>&1 || status=$?
[ "$status" -eq 1 ] || { echo "far camera: exit status $status, not 1"; cat "$dir/log"; exit 1; }
grep -q "^korvane-terrain-snapshot: the camera at 10.00000, 10.00000 at 3000 m sees no terrain of $dataset" "$dir/log" ||
  { echo "far camera: no reason"; cat "$dir/log"; exit 1; }
[ ! -e "$dir/nothing.png" ] || { echo "far camera: a picture was written"; exit 1; }

# Without --lat and --lon the dataset's own start camera is used; a dataset
# without a configuration has none, and the tool says so rather than guess.
mkdir "$dir/bare"
cp "$dataset.wb" "$dataset.bb" "$dir/bare/"
bare="$dir/bare/$(basename "$dataset")"
status=0
"$tool" --dataset "$bare" --width 160 --height 120 -o "$dir/bare.png" > "$dir/log" 2>&1 || status=$?
[ "$status" -eq 1 ] || { echo "no start camera: exit status $status, not 1"; cat "$dir/log"; exit 1; }
grep -q "^korvane-terrain-snapshot: the dataset has no configuration $bare.ini with a start camera; give --lat and --lon$" "$dir/log" ||
  { echo "no start camera: no reason"; cat "$dir/log"; exit 1; }
"$tool" --dataset "$bare" --lat 37.49 --lon -105.6 --altitude 6200 --heading 45 --pitch 81 \
  --width 160 --height 120 -o "$dir/bare.png" > "$dir/log" 2>&1 ||
  { echo "a place given: failed"; cat "$dir/log"; exit 1; }

# A copy of the tool outside its build tree (as an installed one is) has no
# sample region to fall back on: without --dataset it says so and draws
# nothing; the tool in the build tree draws its sample.
mkdir "$dir/bin"
cp "$tool" "$dir/bin/"
status=0
"$dir/bin/$(basename "$tool")" --width 160 --height 120 -o "$dir/none.png" > "$dir/log" 2>&1 || status=$?
[ "$status" -eq 2 ] || { echo "no dataset outside the build tree: exit status $status, not 2"; cat "$dir/log"; exit 1; }
grep -q "^korvane-terrain-snapshot: --dataset: none given, and outside its build tree" "$dir/log" ||
  { echo "no dataset outside the build tree: no reason"; cat "$dir/log"; exit 1; }
[ ! -e "$dir/none.png" ] || { echo "no dataset outside the build tree: a picture was written"; exit 1; }
"$tool" --width 160 --height 120 -o "$dir/sample.png" > "$dir/log" 2>&1 ||
  { echo "the build tree's tool without --dataset failed:"; cat "$dir/log"; exit 1; }

# The intact dataset draws completely.
"$tool" --dataset "$dataset" --width 160 --height 120 --pitch 0 -o "$dir/whole.png" > "$dir/log" 2>&1 ||
  { echo "intact dataset failed:"; cat "$dir/log"; exit 1; }
if grep -q "failed to load" "$dir/log"; then cat "$dir/log"; exit 1; fi
echo ok
