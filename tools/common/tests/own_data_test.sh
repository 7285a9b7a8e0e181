#!/usr/bin/env bash
# The README's steps from a person's own elevation model to the installed
# program showing it, run as they stand there: install into a home folder
# of the test's own, build a dataset, draw its start view offscreen, open
# it in the installed program and look at its window. Needs a display for
# the program (the snapshot brings its own with xvfb-run) and ImageMagick.
#
#   own_data_test.sh SOURCE_DIR BUILD_DIR CMAKE SAMPLE_DEM
set -euo pipefail
source_dir=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
cmake=$3
sample_dem=$4
dir=$(mktemp -d)
program=
cleanup() {
  [[ -z "$program" ]] || kill "$program" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
export HOME="$dir/home" XDG_DATA_HOME="$dir/home/.local/share" XDG_CACHE_HOME="$dir/home/.cache"
export XDG_CONFIG_HOME="$dir/home/.config" XDG_RUNTIME_DIR="$dir/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
mkdir "$dir/work" && cd "$dir/work"

# A person's model: a piece of the sample's mountains, in metres, with its
# spatial reference.
gdal_translate -q -srcwin 900 250 500 400 -a_srs EPSG:4326 -ot Float32 -scale 0 1 0 0.3048 \
  "$sample_dem" my-dem.tif

# The README's commands; the install is from this build tree.
sed -n '/<!-- own-data:begin -->/,/<!-- own-data:end -->/p' "$source_dir/README.md" |
  grep '^    ' | sed 's/^    //' > steps
[[ $(wc -l < steps) -ge 4 ]] || { echo "README: no own-data steps"; cat steps; exit 1; }
grep -q '^korvane ' steps || { echo "README: the steps do not open the program"; exit 1; }
sed -i "s|^cmake --install build |\"$cmake\" --install \"$build\" |" steps
# Everything up to the program's start runs to its end.
grep -v '^korvane ' steps > before
grep '^korvane ' steps > start
bash -euo pipefail before > log 2>&1 || { echo "the steps failed:"; cat log; exit 1; }

for tool in korvane korvane-dataset-builder korvane-shape-builder korvane-routing-graph \
            korvane-terrain-snapshot ini-scramble; do
  [[ -x "$HOME/.local/bin/$tool" ]] || { echo "not installed: $tool"; exit 1; }
done
for file in my-region.wb my-region.bb my-region.ini my-region-iso.fld; do
  [[ -s "$HOME/maps/$file" ]] || { echo "not built: ~/maps/$file"; exit 1; }
done
# A drawn view of mountains does not pack into a few kilobytes as a flat
# floor or an empty sky does.
[[ $(stat -c %s my-region.png) -gt 30000 ]] || { echo "the snapshot is flat"; cat log; exit 1; }
left=$(find "$HOME/maps" . -name '.*partial*')
[[ -z "$left" ]] || { echo "left behind: $left"; exit 1; }

if [[ -z "${DISPLAY:-}" ]]; then
  echo "ok (the program's start needs a display; skipped)"
  exit 0
fi
export PATH="$HOME/.local/bin:$PATH"
# shellcheck disable=SC2046 # the README's words
eval "$(cat start)" > program.log 2>&1 &
program=$!
logs="$XDG_DATA_HOME/de.altiplex.viewer2/3D Altiplex Viewer 2"
# The installed program has no test hooks: its log says when the dataset is
# ready, and a grab of the screen shows what it draws (its window stands at
# the screen's corner, there being no window manager).
for _ in $(seq 1 240); do
  grep -qs "viewer: state 4" "$logs/out.log" && break
  kill -0 "$program" 2>/dev/null || break
  sleep 0.5
done
grep -qs "viewer: state 4" "$logs/out.log" ||
  { echo "the program did not open the dataset"; tail -n 20 "$logs/out.log" "$logs/err.log" program.log; exit 1; }
! grep -qs "start-up error" "$logs/out.log" || { grep "start-up error" "$logs/out.log"; exit 1; }
spread=0
for _ in $(seq 1 30); do
  sleep 1
  import -window root -crop 400x300+250+150 "$dir/screen.png" 2>/dev/null || continue
  spread=$(convert "$dir/screen.png" -colorspace gray -format "%[fx:standard_deviation]" info:)
  awk -v s="$spread" 'BEGIN { exit !(s > 0.01) }' && break
done
awk -v s="$spread" 'BEGIN { exit !(s > 0.01) }' ||
  { echo "the program's window shows one flat colour (spread $spread)"; exit 1; }
echo ok
