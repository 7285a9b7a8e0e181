#!/bin/sh
# Without --verbose no engine information line reaches either stream, so text
# decoded to standard output is the plain file exactly; --verbose is accepted
# and leaves the round trip intact.
set -eu
tool="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
info='^[0-9]{4}-[A-Z][a-z]{2}-[0-9]{2} [0-9:]{8}(\.[0-9]{6})? \[i -?[0-9]+\] '
printf '[S]\nA = 1\n' > "$dir/plain.ini"
for verbose in "" --verbose; do
  "$tool" encode $verbose "$dir/plain.ini" "$dir/file.cfg" > "$dir/out" 2> "$dir/err"
  "$tool" decode $verbose "$dir/file.cfg" - >> "$dir/out" 2>> "$dir/err"
  if [ -z "$verbose" ]; then
    cmp "$dir/out" "$dir/plain.ini"
    if grep -Eq "$info" "$dir/err"; then echo "information line without --verbose"; exit 1; fi
  else
    grep -v -E "$info" "$dir/out" | cmp - "$dir/plain.ini"
  fi
done
"$tool" --help 2>&1 | grep -q -- --verbose
echo ok
