#!/usr/bin/env bash
# Every variable the bundle can write (its .data and .bss objects) is named in the list of
# process-wide state at the top of plugin/state.h. The toolchain's own objects (names with
# a leading underscore or a dot) are not the plug-in's.
set -euo pipefail
exe=$1
list=$2

names=$(objdump -t -C "$exe" |
  awk -F'\t' '$1 ~ / O \.(data|bss)$/ { sub(/^[0-9a-f]+ +/, "", $2); print $2 }' |
  sed -e 's/.*:://' | grep -v -e '^_' -e '\.' | sort -u)
[ -n "$names" ] || { echo "FAIL: no writable objects found in $exe" >&2; exit 1; }

missing=()
for name in $names; do
  grep -qw -- "$name" "$list" || missing+=("$name")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "FAIL: process-wide state not listed in $list: ${missing[*]}" >&2
  exit 1
fi
echo "state ok: $(echo "$names" | wc -l) variables, each listed"
