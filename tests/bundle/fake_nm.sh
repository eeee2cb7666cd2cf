#!/usr/bin/env bash
# Stands in for a Mac's `nm -m`, to try the Mac bundle check on listings of known faults:
# the listing of the bundle named QVJ_NM_CASE (good, extra_export, strong_optional, cxx).
set -euo pipefail
[ "${1:-}" = "-m" ] || { echo "fake nm: expected -m" >&2; exit 2; }
echo "(for architecture i386):"
echo "000012a0 (__TEXT,__text) external _REALPluginMain"
echo "00001300 (__TEXT,__text) non-external (was a private external) _GetCFTypeAsVariant"
echo "         (undefined) external _CFRelease (from CoreFoundation)"
echo "         (undefined) weak external _CGDisplayCreateImage (from ApplicationServices)"
echo "         (undefined) external dyld_stub_binder (from libSystem)"
case "${QVJ_NM_CASE:-good}" in
  good) echo "         (undefined) weak external _CTRunDelegateGetTypeID (dynamically looked up)" ;;
  extra_export)
    echo "         (undefined) weak external _CTRunDelegateGetTypeID (dynamically looked up)"
    echo "00001400 (__TEXT,__text) external _RBString2CFString" ;;
  strong_optional) echo "         (undefined) external _CTRunDelegateGetTypeID (from CoreText)" ;;
  cxx)
    echo "         (undefined) weak external _CTRunDelegateGetTypeID (dynamically looked up)"
    echo "         (undefined) external __Znwm (from libstdc++)" ;;
esac
