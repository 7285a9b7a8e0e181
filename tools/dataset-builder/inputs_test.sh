#!/bin/sh
# The tool's own lines and exit status on awkward inputs made here: a DEM in
# longitudes from 0 to 360, smaller than a patch and with a no-data hole,
# builds whole, with lines saying what was fitted, padded and filled; an image beside the
# region is refused with a reason and exit status 1.
set -eu
tool="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# 40 x 40 samples 0.0005 degrees apart, east of 180 degrees, a tilted plane
# with a hole of 4 x 4 samples near the middle.
awk 'BEGIN { n = 40; printf "ncols %d\nnrows %d\nxllcorner 189.99\nyllcorner 20\ncellsize 0.0005\nNODATA_value -9999\n", n, n
             for (y = 0; y < n; y++) { for (x = 0; x < n; x++)
               printf "%d ", (x >= 18 && x < 22 && y >= 18 && y < 22) ? -9999 : 1000 + 3 * x + 2 * y; print "" } }' \
  > "$dir/dem.asc"
# An image far from it.
awk 'BEGIN { n = 8; printf "ncols %d\nnrows %d\nxllcorner 100\nyllcorner 10\ncellsize 0.001\n", n, n
             for (y = 0; y < n; y++) { for (x = 0; x < n; x++) printf "200 "; print "" } }' \
  > "$dir/far.asc"
build() {
  "$tool" --dem "$dir/dem.asc" --source-srs EPSG:4326 --texture-size 16 "$@" -o "$dir/out" \
    > "$dir/log" 2>&1
}

build || { echo "the build failed:"; cat "$dir/log"; exit 1; }
for line in '^Patch size 32: the elevation model spans only 4[0-9] x 4[0-9] samples$' \
            '^The region holds the whole elevation model \(4[0-9] x 4[0-9] samples\) in whole patches of 32 \(64 x 64\)' \
            '^Region: 2 x 2 patches of 32 samples, .* UTM zone 2$' \
            '^Filled [0-9]+ height samples past the elevation model.s edges and in its no-data holes from their neighbourhood$'; do
  grep -Eq "$line" "$dir/log" || { echo "no line $line"; cat "$dir/log"; exit 1; }
done

status=0
build --image "$dir/far.asc" || status=$?
[ "$status" -eq 1 ] || { echo "image beside the region: exit status $status, not 1"; cat "$dir/log"; exit 1; }
reason="the image $dir/far.asc does not overlap the region (it names no spatial reference"
reason="$reason and was taken to share the elevation model.s)"
grep -q "^korvane-dataset-builder: $reason\$" "$dir/log" ||
  { echo "image beside the region: no reason"; cat "$dir/log"; exit 1; }

status=0
build --patch-size 64 || status=$?
[ "$status" -eq 1 ] || { echo "patch size 64: exit status $status, not 1"; cat "$dir/log"; exit 1; }
grep -q "choose --patch-size 32 or less" "$dir/log" || { echo "patch size 64: no reason"; cat "$dir/log"; exit 1; }

# A model GDAL cannot read: one line, the builder's, with GDAL's reason in
# it, not GDAL's own line before it.
printf 'not a raster\n' > "$dir/text.tif"
for dem in "$dir/none.tif" "$dir/text.tif"; do
  status=0
  "$tool" -q --dem "$dem" -o "$dir/out" > "$dir/log" 2>&1 || status=$?
  [ "$status" -eq 1 ] || { echo "$dem: exit status $status, not 1"; cat "$dir/log"; exit 1; }
  [ "$(wc -l < "$dir/log")" -eq 1 ] || { echo "$dem: not one line:"; cat "$dir/log"; exit 1; }
  grep -q "^korvane-dataset-builder: cannot open the elevation model $dem: ." "$dir/log" ||
    { echo "$dem: $(cat "$dir/log")"; exit 1; }
done
echo ok
