#!/usr/bin/env bash
# The conventions every tool shares, as a table: --help and --version on
# standard output with exit 0; a bad option or value gives one line on
# standard error that starts with the tool's name, names the option and
# points to --help, with exit 2; on a full disk (a file size limit that
# makes writes fail) a tool says why, exits 1 and leaves no file behind.
#
#   conventions_test.sh BIN_DIR SAMPLE_DIR DEM
set -euo pipefail
bin=$(cd "$1" && pwd)
sample=$(cd "$2" && pwd)
dem="$3"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

dataset="$bin/dataset-builder/korvane-dataset-builder"
shapes="$bin/shape-builder/korvane-shape-builder"
routing="$bin/routing-graph/korvane-routing-graph"
snapshot="$bin/terrain-snapshot/korvane-terrain-snapshot"
scramble="$bin/ini-scramble/ini-scramble"
images="$bin/stage-images/korvane-stage-images"

{
  echo '{"type": "FeatureCollection", "features": ['
  for i in $(seq 1 199); do
    echo "{\"type\": \"Feature\", \"properties\": {\"name\": \"P$i\", \"ele\": $((3000 + i))},"
    echo " \"geometry\": {\"type\": \"Point\", \"coordinates\": [-105.5, 37.$i]}},"
  done
  echo '{"type": "Feature", "properties": {"name": "Q", "ele": 3000},'
  echo ' "geometry": {"type": "Point", "coordinates": [-105.5, 37.5]}}]}'
} > "$dir/points.geojson"
printf '[S]\nA = 1\n' > "$dir/plain.ini"

# run NAME EXPECTED_STATUS COMMAND...: output in $dir/out and $dir/err.
run() {
  local name=$1 expected=$2
  shift 2
  local status=0
  (cd "$dir/cwd" && "$@") > "$dir/out" 2> "$dir/err" || status=$?
  if [[ "$status" -ne "$expected" ]]; then
    fail "$name: exit status $status, not $expected"
    sed 's/^/    /' "$dir/out" "$dir/err" | head -5
    return 1
  fi
}
mkdir -p "$dir/cwd"

for tool in "$dataset" "$shapes" "$routing" "$snapshot" "$scramble" "$images"; do
  name=$(basename "$tool")
  if run "$name --help" 0 "$tool" --help; then
    grep -q "^Usage: $name " "$dir/out" || fail "$name --help: no usage line on standard output"
    [[ ! -s "$dir/err" ]] || fail "$name --help: wrote to standard error"
  fi
  if run "$name --version" 0 "$tool" --version; then
    grep -Eq "^$name [0-9]+\.[0-9]+\.[0-9]+$" "$dir/out" || fail "$name --version: $(cat "$dir/out")"
  fi
  if run "$name --no-such-option" 2 "$tool" --no-such-option; then
    [[ $(wc -l < "$dir/err") -eq 1 ]] || fail "$name --no-such-option: not one line: $(cat "$dir/err")"
    grep -q "^$name: .*--no-such-option.*--help" "$dir/err" ||
      fail "$name --no-such-option: $(cat "$dir/err")"
    [[ ! -s "$dir/out" ]] || fail "$name --no-such-option: wrote to standard output"
  fi
  # Words no option takes are refused, not dropped.
  if run "$name x y z" 2 "$tool" x y z; then
    [[ $(wc -l < "$dir/err") -eq 1 ]] || fail "$name x y z: not one line: $(cat "$dir/err")"
    grep -q "^$name: " "$dir/err" || fail "$name x y z: $(cat "$dir/err")"
  fi
  [[ -z "$(ls -A "$dir/cwd")" ]] || fail "$name: left $(ls -A "$dir/cwd") in the working folder"
  rm -rf "${dir:?}/cwd" && mkdir -p "$dir/cwd"
done

# Nonsense values: refused with one line naming the option, exit 2, and
# nothing written.
out="$dir/refused/x"
while IFS='|' read -r option args; do
  [[ -n "$option" ]] || continue
  # shellcheck disable=SC2086 # the arguments of one case
  if run "$args" 2 $args; then
    [[ $(wc -l < "$dir/err") -eq 1 ]] || fail "$args: not one line: $(cat "$dir/err")"
    grep -q -- "^[a-z-]*: .*$option" "$dir/err" || fail "$args: does not name $option: $(cat "$dir/err")"
  fi
  [[ ! -e "$dir/refused" ]] || fail "$args: wrote output"
  rm -rf "$dir/refused"
done <<CASES
--size|$dataset --dem $dem -o $out --size -5000
--spacing|$dataset --dem $dem -o $out --spacing 0
--tiles|$dataset --dem $dem -o $out --tiles 0
--patch-size|$dataset --dem $dem -o $out --patch-size 48
--first-id|$shapes $dir/points.geojson -o $out --first-id -5
--field|$shapes $dir/points.geojson -o $out --field HEIGHT=ele:float
--layer|$shapes $dir/points.geojson -o $out --layer nowhere
--edges|$routing -o $out --edges -5
--edges|$routing -o $out --edges 0
--altitude|$snapshot -d $sample/blanca -o $out.png --altitude 1e30
--altitude|$snapshot -d $sample/blanca -o $out.png --lat 37.5775 --lon -105.4856 --altitude 3000
--fov|$snapshot -d $sample/blanca -o $out.png --fov 0
STYLE|$images $dir/refused autumn
CASES

# A full disk: writes beyond a few KiB fail ("File too large"); the tool
# says so, exits 1 and leaves no partial file under any name.
full() {
  local name=$1 target=$2
  shift 2
  mkdir -p "$dir/full"
  local status=0
  (ulimit -f 2; trap '' XFSZ; exec "$@") > "$dir/out" 2> "$dir/err" || status=$?
  [[ "$status" -eq 1 ]] || fail "$name on a full disk: exit status $status, not 1"
  grep -q "^$name: .*File too large" "$dir/err" || fail "$name on a full disk: $(grep -v '\] ' "$dir/err")"
  local left
  left=$(find "$dir/full" -mindepth 1 | sed "s|$dir/full/||" | tr '\n' ' ')
  [[ -z "$left" || "$left" == "$target " ]] || fail "$name on a full disk left: $left"
  rm -rf "$dir/full"
}
full korvane-routing-graph "" "$routing" -o "$dir/full" --edges 20000 --plain
full korvane-dataset-builder "" "$dataset" --quiet --dem "$dem" --source-srs EPSG:4326 --z-scale 0.3048 \
  --tiles 4 --patch-size 64 -o "$dir/full/d"
full korvane-shape-builder "" "$shapes" "$dir/points.geojson" -o "$dir/full/s" --copy-fields
head -c 200000 /dev/urandom | base64 > "$dir/big.ini"
full ini-scramble "" "$scramble" encode "$dir/big.ini" "$dir/full/big.cfg"
full korvane-stage-images "" "$images" "$dir/full"
if [[ -n "${DISPLAY:-}" ]]; then
  full korvane-terrain-snapshot "" "$snapshot" -d "$sample/blanca" --width 400 --height 300 -o "$dir/full/p.png"
fi

# Without a display the snapshot says so in one line, exits 1 and leaves
# nothing beside its target or in the working folder.
mkdir -p "$dir/nodisplay"
for display in "" ":9999"; do
  if run "snapshot with DISPLAY='$display'" 1 env DISPLAY="$display" QT_QPA_PLATFORM= \
      "$snapshot" -d "$sample/blanca" -o "$dir/nodisplay/p.png"; then
    [[ $(wc -l < "$dir/err") -eq 1 ]] || fail "no display: not one line: $(cat "$dir/err")"
    grep -q "^korvane-terrain-snapshot: needs a display .*xvfb-run -a" "$dir/err" ||
      fail "no display: $(cat "$dir/err")"
  fi
  left=$(find "$dir/nodisplay" "$dir/cwd" -mindepth 1)
  [[ -z "$left" ]] || fail "no display: left $left"
done

# Stopped by a signal, a tool leaves nothing staged behind; the long graph
# shows its progress meanwhile: a line that counts lines already written,
# while it still runs and its staged graph holds bytes. Judged by what it
# wrote, not by how soon: a sanitizer build or a loaded machine takes many
# times as long for each line.
mkdir -p "$dir/stopped"
"$routing" -o "$dir/stopped" --edges 50000000 > "$dir/out" 2> "$dir/err" &
pid=$!
progress='^\[ *[0-9]+%\] writing the graph \(([0-9]+) of ([0-9]+) lines\)$'
written() {
  local line
  [[ -f "$dir/out" ]] || return 1
  while IFS= read -r line; do
    if [[ "$line" =~ $progress ]] && ((BASH_REMATCH[1] > 0 && BASH_REMATCH[1] < BASH_REMATCH[2])); then
      return 0
    fi
  done < "$dir/out"
  return 1
}
staged() { [[ -n $(find "$dir/stopped" -name 'routing_graph.csv*' -size +0 2> /dev/null) ]]; }
while kill -0 "$pid" 2> /dev/null && ! written; do
  sleep 0.1
done
if written && staged && kill -0 "$pid" 2> /dev/null; then
  kill -TERM "$pid"
else
  fail "routing graph: no progress while it ran: $(cat "$dir/out" "$dir/err")"
  kill -TERM "$pid" 2> /dev/null || true
fi
status=0
wait "$pid" || status=$?
[[ "$status" -eq 143 ]] || fail "routing graph stopped: exit status $status, not 143"
left=$(find "$dir/stopped" -mindepth 1)
[[ -z "$left" ]] || fail "routing graph stopped: left $left"

# What a run killed outright (SIGKILL, the out-of-memory killer) left staged
# goes at the next run into that folder; the staging of a run still going
# (here the test's own shell) stays.
mkdir -p "$dir/killed/.korvane-routing-graph.999999999.partial" "$dir/killed/.korvane-routing-graph.$$.partial"
touch "$dir/killed/.korvane-routing-graph.999999999.partial/routing_graph.csv"
run "after a killed run" 0 "$routing" -o "$dir/killed" --edges 10 || true
[[ ! -e "$dir/killed/.korvane-routing-graph.999999999.partial" ]] || fail "a killed run's staging was left"
[[ -d "$dir/killed/.korvane-routing-graph.$$.partial" ]] || fail "a running tool's staging was taken"

# An output that cannot be written is found before the work starts.
mkdir -p "$dir/locked" && chmod 555 "$dir/locked"
if [[ $(id -u) -ne 0 ]]; then
  run "unwritable output" 1 "$routing" -o "$dir/locked" || true
  grep -q "^korvane-routing-graph: cannot write into $dir/locked: Permission denied" "$dir/err" ||
    fail "unwritable output: $(cat "$dir/err")"
fi
run "output under a file" 1 "$dataset" --dem "$dem" --source-srs EPSG:4326 -o "$dir/plain.ini/x" || true
grep -q "^korvane-dataset-builder: .*Not a directory" "$dir/err" || fail "output under a file: $(cat "$dir/err")"

if [[ "$failures" -ne 0 ]]; then
  echo "$failures failure(s)"
  exit 1
fi
echo ok
