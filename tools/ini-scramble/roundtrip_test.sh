#!/bin/sh
# Encodes a small INI file, checks that the result is not plain text, decodes
# it back and compares; a wrong identification line must be refused.
set -eu
tool="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf '[S]\r\nA = 1\nB=${A}/x\n' > "$dir/plain.ini"
"$tool" encode "$dir/plain.ini" "$dir/file.cfg"
if grep -q 'A = 1' "$dir/file.cfg"; then echo "encoded file holds plain text"; exit 1; fi
"$tool" decode "$dir/file.cfg" "$dir/back.ini"
cmp "$dir/plain.ini" "$dir/back.ini"
if "$tool" decode --id OTHER "$dir/file.cfg" "$dir/x.ini" 2>/dev/null; then echo "wrong id accepted"; exit 1; fi
if "$tool" decode "$dir/plain.ini" "$dir/x.ini" 2>"$dir/err"; then echo "plain text accepted"; exit 1; fi
grep -qx "ini-scramble: $dir/plain.ini: not an enciphered INI file but plain text; nothing to decode" "$dir/err" ||
  { echo "plain text: $(cat "$dir/err")"; exit 1; }
"$tool" encode --id OWN - - < "$dir/plain.ini" | "$tool" decode --id OWN - - | cmp - "$dir/plain.ini"
echo ok
