#!/bin/sh
# Builds a collection from a GeoJSON file made here: without --verbose only
# the warning about the feature without geometry appears; with --verbose the
# summary line comes too. A missing input fails with status 1 and a reason.
set -eu
tool="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cat > "$dir/in.geojson" <<'JSON'
{"type": "FeatureCollection", "features": [
 {"type": "Feature", "properties": {"name": "Blanca Peak"},
  "geometry": {"type": "Point", "coordinates": [-105.4856, 37.5775, 4372]}},
 {"type": "Feature", "properties": {"name": "nowhere"}, "geometry": null}]}
JSON
"$tool" "$dir/in.geojson" -o "$dir/out" --name name > "$dir/out.log" 2> "$dir/err.log"
test ! -s "$dir/out.log" || { echo "output without --verbose:"; cat "$dir/out.log"; exit 1; }
grep -q "\[w 0\] feature 1 of layer 'in' has no geometry; skipped" "$dir/err.log" ||
  { echo "no warning:"; cat "$dir/err.log"; exit 1; }
test -s "$dir/out.toc" && test -s "$dir/out.idx" && test -s "$dir/out.dat"

"$tool" "$dir/in.geojson" -o "$dir/out" --name name --verbose > "$dir/out.log" 2>&1
grep -q "^Wrote $dir/out.toc, .idx and .dat: 1 shapes, 1 templates, 1 skipped; +proj=utm +zone=13 " "$dir/out.log" ||
  { echo "no summary with --verbose:"; cat "$dir/out.log"; exit 1; }

status=0
"$tool" "$dir/none.geojson" -o "$dir/out" > "$dir/out.log" 2>&1 || status=$?
[ "$status" -eq 1 ] || { echo "missing input: exit status $status"; exit 1; }
grep -q "^korvane-shape-builder: cannot open '$dir/none.geojson' as a vector file$" "$dir/out.log" ||
  { echo "missing input: no reason"; cat "$dir/out.log"; exit 1; }
# A folder as the target: the collection takes the input's name in it.
mkdir "$dir/existing"
for target in "$dir/new/" "$dir/existing"; do
  "$tool" "$dir/in.geojson" -o "$target" --name name 2> /dev/null
  folder=${target%/}
  test -s "$folder/in.toc" && test -s "$folder/in.idx" && test -s "$folder/in.dat" ||
    { echo "$target: no in.toc, .idx, .dat: $(ls -A "$folder")"; exit 1; }
  [ "$(ls -A "$folder" | wc -l)" -eq 3 ] || { echo "$target: $(ls -A "$folder")"; exit 1; }
done
"$tool" --help | grep -q -- --verbose
echo ok
