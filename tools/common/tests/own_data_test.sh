#!/usr/bin/env bash
# The README's steps from a person's own elevation model and places to the
# installed program showing them, run as they stand there: install into a
# home folder of the test's own, build a dataset and two collections of
# places added to it one after the other (the first with more shapes than
# the second), draw its start view offscreen, open it in the installed
# program and drive that as a person does (own-data-person): both
# collections' places are drawn, listed as layers of their own in the
# Layers panel and found by the search.
# Needs a display for the program's start (the snapshot takes the display
# there is, or brings its own with xvfb-run; the person brings its own X
# server).
#
#   own_data_test.sh SOURCE_DIR BUILD_DIR CMAKE SAMPLE_DEM PERSON_DRIVER
set -euo pipefail
source_dir=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
cmake=$3
sample_dem=$4
person=$5
dir=$(mktemp -d)
cleanup() {
  if [[ -n "${KORVANE_TEST_PNG_DIR:-}" && -d "$dir/png" ]]; then
    mkdir -p "$KORVANE_TEST_PNG_DIR/own-data" && cp "$dir"/png/* "$KORVANE_TEST_PNG_DIR/own-data/" || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
export HOME="$dir/home" XDG_DATA_HOME="$dir/home/.local/share" XDG_CACHE_HOME="$dir/home/.cache"
export XDG_CONFIG_HOME="$dir/home/.config" XDG_RUNTIME_DIR="$dir/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$dir/png" && chmod 700 "$XDG_RUNTIME_DIR"
mkdir "$dir/work" && cd "$dir/work"

# A person's model: a piece of the sample's mountains, in metres, with its
# spatial reference.
gdal_translate -q -srcwin 900 250 500 400 -a_srs EPSG:4326 -ot Float32 -scale 0 1 0 0.3048 \
  "$sample_dem" my-dem.tif

# A person's places: two points near the model's middle and a creek that
# runs from 0.04 degrees west of the model (past its edge) east through the
# middle, all without heights, each named in "name".
read -r west north dx dy width height < <(gdalinfo my-dem.tif | awk -F'[(),]' '
  /^Origin/ { x = $2; y = $3 }
  /^Pixel Size/ { px = $2; py = $3 }
  /^Size is/ { split($0, s, /[ ,]+/); w = s[3]; h = s[4] }
  END { print x, y, px, py, w, h }')
coordinates=$(awk -v w="$west" -v n="$north" -v dx="$dx" -v dy="$dy" -v c="$width" -v r="$height" 'BEGIN {
  cx = w + c * dx / 2; cy = n + r * dy / 2
  printf "%.5f %.5f %.5f %.5f %.5f %.5f %.5f %.5f %.5f %.5f %.5f %.5f %.5f %.5f\n", cx, cy, cx + 0.02, cy + 0.015,
         w - 0.04, cy - 0.01, cx - 0.05, cy + 0.005, cx + 0.1, cy + 0.02, cx - 0.01, cy + 0.008, cx + 0.012, cy + 0.004 }')
read -r hut_x hut_y look_x look_y creek0_x creek0_y creek1_x creek1_y creek2_x creek2_y \
  shelter_x shelter_y pass_x pass_y <<< "$coordinates"
cat > my-places.geojson <<JSON
{"type": "FeatureCollection", "features": [
 {"type": "Feature", "properties": {"name": "Alpine Hut"},
  "geometry": {"type": "Point", "coordinates": [$hut_x, $hut_y]}},
 {"type": "Feature", "properties": {"name": "Lookout"},
  "geometry": {"type": "Point", "coordinates": [$look_x, $look_y]}},
 {"type": "Feature", "properties": {"name": "Long Creek"},
  "geometry": {"type": "LineString", "coordinates": [[$creek0_x, $creek0_y], [$creek1_x, $creek1_y],
                                                     [$creek2_x, $creek2_y]]}}]}
JSON
# A second file of the person's: two huts.
cat > my-huts.geojson <<JSON
{"type": "FeatureCollection", "features": [
 {"type": "Feature", "properties": {"name": "Stone Shelter"},
  "geometry": {"type": "Point", "coordinates": [$shelter_x, $shelter_y]}},
 {"type": "Feature", "properties": {"name": "Pass Hut"},
  "geometry": {"type": "Point", "coordinates": [$pass_x, $pass_y]}}]}
JSON

# The README's commands; the install is from this build tree.
sed -n '/<!-- own-data:begin -->/,/<!-- own-data:end -->/p' "$source_dir/README.md" |
  grep '^    ' | sed 's/^    //' > steps
[[ $(wc -l < steps) -ge 4 ]] || { echo "README: no own-data steps"; cat steps; exit 1; }
grep -q '^korvane ' steps || { echo "README: the steps do not open the program"; exit 1; }
grep -q '^cmake --install build-run ' steps ||
  { echo "README: the install does not name build-run, the folder scripts/run builds"; cat steps; exit 1; }
sed -i "s|^cmake --install build-run |\"$cmake\" --install \"$build\" |" steps
# Everything up to the program's start runs to its end.
grep -v '^korvane ' steps > before
# On a display the snapshot needs no X server of its own, as the README
# says of a desktop session: the suite's display serves it. A second
# server started by xvfb-run beside the suite's parallel X sessions was
# now and then gone or refusing by the time the snapshot connected.
if [[ -n "${DISPLAY:-}" ]]; then
  sed -i 's/^xvfb-run -a //' before
fi
grep '^korvane ' steps > start
bash -euo pipefail before > log 2>&1 || { echo "the steps failed:"; cat log; exit 1; }

for tool in korvane korvane-dataset-builder korvane-shape-builder korvane-routing-graph \
            korvane-terrain-snapshot ini-scramble; do
  [[ -x "$HOME/.local/bin/$tool" ]] || { echo "not installed: $tool"; exit 1; }
done
for file in my-region.wb my-region.bb my-region.ini my-region-iso.fld my-places.toc my-places.idx my-places.dat \
            my-huts.toc my-huts.idx my-huts.dat; do
  [[ -s "$HOME/maps/$file" ]] || { echo "not built: ~/maps/$file"; exit 1; }
done
# The configuration loads both collections with their layers in every
# language, and names the program's sky, whose pictures were installed.
for line in "LOCAL_SHAPE_TOC_BASENAME_0 = my-places" "LOCAL_SHAPE_TOC_BASENAME_1 = my-huts" \
            "SHAPETREE_SHAPELAYER/ENABLE_LAYERS_DE = my-places,my-huts" \
            "SHAPETREE_SHAPELAYER/ENABLE_LAYERS_EN = my-places,my-huts" \
            "SHAPETREE_SHAPELAYER/ENABLE_LAYERS_IT = my-places,my-huts" \
            "SKYBOX_IMAGE_0 = skybox_summer_dn.png"; do
  grep -qxF "$line" "$HOME/maps/my-region.ini" || { echo "my-region.ini lacks: $line"; cat "$HOME/maps/my-region.ini"; exit 1; }
done
for image in place.png skybox_summer_dn.png skybox_summer_rt.png; do
  [[ -s "$HOME/.local/share/korvane/images/$image" ]] || { echo "not installed: $image"; exit 1; }
done
# The creek runs past the model's edge: it is cut there, not dropped.
grep -q "vertices of 1 lines of my-places.geojson lie off the elevation model my-dem.tif; the lines are cut" log ||
  { echo "no word of the creek's cut:"; cat log; exit 1; }
! grep -q "skipped" log || { echo "a place was left out:"; cat log; exit 1; }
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
logs="$XDG_DATA_HOME/de.altiplex.viewer2/3D Altiplex Viewer 2"
# The README's start, word for word, as the person's command.
eval "set -- $(cat start)"
"$person" "$logs" "Alpine Hut|Stone Shelter" "$dir/png" -- "$@"
echo ok
