#!/usr/bin/env bash
# Every optional system function the plug-in declares itself is a weak import of the bundle:
# where a system lacks one, the bundle still loads and finds it null. A strong import fails
# here, from the bundle's own dynamic symbol table, before it fails to load on a Mac.
#   check_weak_imports.sh BUNDLE_EXECUTABLE FUNCTION...
set -euo pipefail
exe=$1
shift
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -f "$exe" ] || fail "no $exe"
[ $# -gt 0 ] || fail "no optional functions named"

symbols=$(readelf -W --dyn-syms "$exe")
for function in "$@"; do
  binding=$(awk -v f="$function" '$7 == "UND" { name = $8; sub(/@.*/, "", name); if (name == f) print $5 }' <<<"$symbols")
  case "$binding" in
    WEAK) ;;
    "") fail "$function is declared optional but $exe does not import it" ;;
    *) fail "$function is imported $binding, not weakly: a system without it would not load the bundle" ;;
  esac
done
echo "weak imports ok: $*"
