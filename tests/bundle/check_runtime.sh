#!/usr/bin/env bash
# The bundle leans on no C++ runtime: a 10.5 Mac has only GCC 4.2's C++ library. Its
# dynamic dependencies are the frameworks' library and the C library, and each symbol it
# leaves undefined is one of theirs (or a weak reference of the toolchain's start-up code).
# With `sanitized` set, the sanitizer runtimes that build adds are allowed too.
#   check_runtime.sh BUNDLE_EXECUTABLE FRAMEWORKS_LIBRARY C_LIBRARY [sanitized]
set -euo pipefail
exe=$1
frameworks=$2
libc=$3
sanitized=${4:-}
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -f "$exe" ] || fail "no $exe"
[ -f "$frameworks" ] || fail "no $frameworks"
[ -f "$libc" ] || fail "no C library at $libc"

frameworks_name=$(basename "$frameworks")
needed=$(readelf -d "$exe" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ -n "$needed" ] || fail "no dynamic dependencies read from $exe"
for lib in $needed; do
  case "$lib" in
    "$frameworks_name" | libc.so.*) ;;
    libasan.so.* | libubsan.so.*) [ -n "$sanitized" ] || fail "sanitizer runtime $lib in a plain build" ;;
    *) fail "depends on $lib" ;;
  esac
done

defined=$(nm -D --defined-only "$frameworks" "$libc" | awk 'NF == 3 {sub(/@.*/, "", $3); print $3}' | sort -u)
undefined=$(nm -D --undefined-only --with-symbol-versions "$exe" | awk '{print $2}' | sort -u)
[ -n "$undefined" ] || fail "no undefined symbols read from $exe"
bad=()
for sym in $undefined; do
  name=${sym%%@*}
  case "$sym" in
    # Weak references of the toolchain's start-up file, in every shared object.
    # (__cxa_finalize is the C library's own; the sanitizer runtime takes it over unversioned.)
    _ITM_deregisterTMCloneTable | _ITM_registerTMCloneTable | __gmon_start__ | __cxa_finalize | __cxa_finalize@GLIBC_*)
      continue ;;
    # Anything of a C++ runtime: allocation operators, the ABI library, unwinding.
    _Znw* | _Zna* | _Zdl* | _Zda* | __cxa_* | __gxx_personality* | _Unwind_* | *@GLIBCXX_* | *@CXXABI_* | *@GCC_*)
      bad+=("$sym (C++ runtime)"); continue ;;
    __asan_* | __ubsan_* | __sanitizer_* | __lsan_*) [ -n "$sanitized" ] && continue ;;
  esac
  grep -qxF "$name" <<<"$defined" || bad+=("$sym")
done
[ ${#bad[@]} -eq 0 ] || fail "undefined symbols from neither the frameworks nor the C library: ${bad[*]}"
echo "runtime ok: $(wc -w <<<"$undefined") undefined symbols, dependencies: $(echo $needed)"
