#!/usr/bin/env bash
# The bundle as the host finds it: the layout, a 32-bit i386 executable that exports
# REALPluginMain and nothing else, and an Info.plist with the keys the host reads.
set -euo pipefail
bundle=$1
fail() { echo "FAIL: $*" >&2; exit 1; }

exe=$bundle/Contents/MacOS/CGDisplay
plist=$bundle/Contents/Info.plist
[ -f "$exe" ] || fail "no $exe"
[ -f "$plist" ] || fail "no $plist"

file -b "$exe" | grep -q 'ELF 32-bit LSB shared object, Intel 80386' || fail "not a 32-bit i386 shared object: $(file -b "$exe")"

exports=$(nm -D --defined-only "$exe" | awk '{print $3}' | sort -u)
[ "$exports" = "REALPluginMain" ] || fail "exports other than REALPluginMain: $exports"

value() {  # the string after <key>$1</key>
  awk -v key="<key>$1</key>" 'found { gsub(/^[ \t]*<string>|<\/string>[ \t]*$/, ""); print; exit } index($0, key) { found = 1 }' "$plist"
}
[ "$(value CFBundleDevelopmentRegion)" = English ] || fail "development region"
[ "$(value CFBundleInfoDictionaryVersion)" = 6.0 ] || fail "info-dictionary version"
[ "$(value CFBundleSignature)" = '????' ] || fail "signature"
[ "$(value CFBundleExecutable)" = CGDisplay ] || fail "executable name"
version=$(value CFBundleShortVersionString)
[ -n "$version" ] || fail "no short version string"
[ "$(value CFBundleVersion)" = "$version" ] || fail "bundle version differs from the short version string"
case "$(value CFBundleGetInfoString)" in
  "$version, CGDisplay, "*", build "[0-9]*) ;;
  *) fail "get-info string: $(value CFBundleGetInfoString)" ;;
esac
echo "bundle ok: $exe ($version)"
