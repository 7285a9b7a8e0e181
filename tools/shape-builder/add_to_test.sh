#!/usr/bin/env bash
# --add-to as people run it: eight builders adding to one configuration at
# once all land, each collection with its own number; a --collection that
# another collection of the configuration uses is refused with the file as
# it was; what is no configuration file is refused at once.
set -euo pipefail
tool="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/maps"
printf 'PACKAGENAME = r\n\n[FLASH_BUTTONS]\nNAME_EN_0 = r\n' > "$dir/maps/r.ini"
chmod 600 "$dir/maps/r.ini"
for i in 1 2 3 4 5 6 7 8; do
  cat > "$dir/set$i.geojson" <<JSON
{"type": "FeatureCollection", "features": [
 {"type": "Feature", "properties": {"name": "place $i"},
  "geometry": {"type": "Point", "coordinates": [-105.4$i, 37.5$i, 4000]}}]}
JSON
done
pids=()
for i in 1 2 3 4 5 6 7 8; do
  "$tool" "$dir/set$i.geojson" -o "$dir/maps/" --name name --add-to "$dir/maps/r.ini" > "$dir/log$i" 2>&1 &
  pids+=($!)
done
for i in 0 1 2 3 4 5 6 7; do
  wait "${pids[$i]}" || { echo "builder $((i + 1)) failed:"; cat "$dir/log$((i + 1))"; exit 1; }
done
for i in 1 2 3 4 5 6 7 8; do
  grep -q "^LOCAL_SHAPE_TOC_BASENAME_[0-7] = set$i$" "$dir/maps/r.ini" ||
    { echo "set$i is not registered:"; cat "$dir/maps/r.ini"; exit 1; }
done
[[ $(stat -c %a "$dir/maps/r.ini") == 600 ]] || { echo "the configuration's mode changed"; exit 1; }
left=$(find "$dir/maps" -name '.*partial*')
[[ -z "$left" ]] || { echo "left behind: $left"; exit 1; }

# Every number is taken by one collection: the TOCs' ids tell (upper 16
# bits), so a ninth with a taken one is refused.
cp "$dir/maps/r.ini" "$dir/before.ini"
status=0
"$tool" "$dir/set1.geojson" -o "$dir/maps/nine" --group nine --collection 3 --add-to "$dir/maps/r.ini" \
  > "$dir/log" 2>&1 || status=$?
[[ $status -eq 2 ]] || { echo "a taken --collection: status $status"; cat "$dir/log"; exit 1; }
grep -q "^korvane-shape-builder: --collection: the collection 'set[1-8]' of the dataset configuration .* numbers its shapes with 3 already" "$dir/log" ||
  { echo "a taken --collection: no reason"; cat "$dir/log"; exit 1; }
cmp -s "$dir/maps/r.ini" "$dir/before.ini" || { echo "the refused builder changed the configuration"; exit 1; }
[[ ! -e "$dir/maps/nine.toc" ]] || { echo "the refused builder built"; exit 1; }

# An input whose name (the default group) holds line feeds would write a
# section header into the configuration: refused, the file as it was.
odd="$dir/places"$'\n'"[FLASH_BUTTONS]"$'\n'"x.geojson"
cp "$dir/set1.geojson" "$odd"
status=0
"$tool" "$odd" -o "$dir/maps/odd" --name name --add-to "$dir/maps/r.ini" > "$dir/log" 2>&1 || status=$?
[[ $status -eq 1 ]] || { echo "a group with line feeds: status $status"; cat "$dir/log"; exit 1; }
grep -qF "the group 'places\\n[FLASH_BUTTONS]\\nx' cannot name a layer" "$dir/log" ||
  { echo "a group with line feeds: no reason"; cat "$dir/log"; exit 1; }
[[ $(wc -l < "$dir/log") -eq 1 ]] || { echo "a group with line feeds: more than one line"; cat "$dir/log"; exit 1; }
cmp -s "$dir/maps/r.ini" "$dir/before.ini" || { echo "a group with line feeds changed the configuration"; exit 1; }

# The groups --group-field makes are groups too: a layer "Italy" of one
# collection would take the Italian places of another, in either order.
# Refused before anything is built, the configuration as it was; so are
# values that become layers and cannot name one.
cat > "$dir/rivers.geojson" <<JSON
{"type": "FeatureCollection", "features": [
 {"type": "Feature", "properties": {"name": "Po"},
  "geometry": {"type": "Point", "coordinates": [-105.41, 37.51, 4000]}}]}
JSON
cat > "$dir/countries.geojson" <<JSON
{"type": "FeatureCollection", "features": [
 {"type": "Feature", "properties": {"name": "Rome", "adm0name": "Italy"},
  "geometry": {"type": "Point", "coordinates": [-105.42, 37.52, 4000]}},
 {"type": "Feature", "properties": {"name": "Lyon", "adm0name": "France"},
  "geometry": {"type": "Point", "coordinates": [-105.43, 37.53, 4000]}},
 {"type": "Feature", "properties": {"name": "Odd", "adm0name": "a:b"},
  "geometry": {"type": "Point", "coordinates": [-105.44, 37.54, 4000]}}]}
JSON
refused() { # what, expected text, built file that must not be there, configuration, arguments...
  local what=$1 text=$2 built=$3 ini=$4
  shift 4
  cp "$ini" "$dir/before.ini"
  status=0
  "$tool" "$@" --add-to "$ini" > "$dir/log" 2>&1 || status=$?
  [[ $status -eq 1 ]] || { echo "$what: status $status"; cat "$dir/log"; exit 1; }
  grep -qF "$text" "$dir/log" || { echo "$what: no reason"; cat "$dir/log"; exit 1; }
  [[ $(wc -l < "$dir/log") -eq 1 ]] || { echo "$what: more than one line"; cat "$dir/log"; exit 1; }
  cmp -s "$ini" "$dir/before.ini" || { echo "$what: the configuration changed"; exit 1; }
  [[ ! -e "$built" ]] || { echo "$what: built"; exit 1; }
}
for order in rivers-first countries-first; do
  mkdir "$dir/$order"
  printf 'PACKAGENAME = r\n' > "$dir/$order/r.ini"
  if [[ $order == rivers-first ]]; then
    "$tool" "$dir/rivers.geojson" -o "$dir/$order/rivers" --name name --group Italy --add-to "$dir/$order/r.ini" \
      > "$dir/log" 2>&1 || { echo "$order: the rivers failed"; cat "$dir/log"; exit 1; }
    refused "$order" "the layer 'Italy' of the dataset configuration" "$dir/$order/countries.toc" "$dir/$order/r.ini" \
      "$dir/countries.geojson" -o "$dir/$order/countries" --name name --group-field adm0name
  else
    "$tool" "$dir/countries.geojson" -o "$dir/$order/countries" --name name --group-field adm0name \
      --add-to "$dir/$order/r.ini" > "$dir/log" 2>&1 || { echo "$order: the countries failed"; cat "$dir/log"; exit 1; }
    refused "$order" "the group 'Italy' is part of the group 'countries/Italy'" "$dir/$order/rivers.toc" \
      "$dir/$order/r.ini" "$dir/rivers.geojson" -o "$dir/$order/rivers" --name name --group Italy
  fi
done
refused "values as layers" "the group 'a:b' cannot name a layer" "$dir/maps/values.toc" "$dir/maps/r.ini" \
  "$dir/countries.geojson" -o "$dir/maps/values" --name name --group "" --group-field adm0name

# A FIFO and a device are refused before any work, without waiting.
mkfifo "$dir/pipe.ini"
for target in "$dir/pipe.ini" /dev/null; do
  status=0
  timeout 60 "$tool" "$dir/set1.geojson" -o "$dir/other" --add-to "$target" > "$dir/log" 2>&1 || status=$?
  [[ $status -eq 1 ]] || { echo "$target: status $status"; cat "$dir/log"; exit 1; }
  grep -q "is a \(FIFO\|device\), not a configuration file" "$dir/log" || { echo "$target: no reason"; cat "$dir/log"; exit 1; }
  [[ ! -e "$dir/other.toc" ]] || { echo "$target: built"; exit 1; }
done
echo ok
