// Unicode normalisation through libutf8proc, over the string's UTF-8 form.
#include <utf8proc.h>

#include <cstdlib>

#include "cf/string.h"

using namespace platform::cf;

// Rewrites a mutable string in place in the chosen normalisation form. Its units go out to UTF-8,
// through utf8proc_map and back, and the result replaces them only once each step has succeeded.
// An immutable string or an unknown form ends the process.
extern "C" void CFStringNormalize(CFMutableStringRef theString, CFStringNormalizationForm theForm) {
  auto* s = AsMutable<__CFString>(theString, CFStringGetTypeID(), "CFStringNormalize");
  if (!s->mutable_) Fatal("CFStringNormalize", "string is immutable");
  int options = UTF8PROC_STABLE;
  switch (theForm) {
    case kCFStringNormalizationFormD:
      options |= UTF8PROC_DECOMPOSE;
      break;
    case kCFStringNormalizationFormKD:
      // COMPAT also replaces compatibility characters: U+FB01 becomes "fi" here but stays whole
      // under form D.
      options |= UTF8PROC_DECOMPOSE | UTF8PROC_COMPAT;
      break;
    case kCFStringNormalizationFormC:
      options |= UTF8PROC_COMPOSE;
      break;
    case kCFStringNormalizationFormKC:
      options |= UTF8PROC_COMPOSE | UTF8PROC_COMPAT;
      break;
    default:
      Fatal("CFStringNormalize", "unknown normalisation form");
  }
  // Lone surrogates have no UTF-8 form; such a string is left as it is.
  auto utf8 = Encode(s->chars, kCFStringEncodingUTF8);
  if (!utf8) return;
  utf8proc_uint8_t* out = nullptr;
  // The length is passed and NULLTERM is not set, so an embedded U+0000 does not end the input.
  utf8proc_ssize_t n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(utf8->data()),
                                    static_cast<utf8proc_ssize_t>(utf8->size()), &out,
                                    static_cast<utf8proc_option_t>(options));
  if (n >= 0) {
    if (auto chars = Decode(std::string_view(reinterpret_cast<const char*>(out), static_cast<size_t>(n)),
                            kCFStringEncodingUTF8)) {
      s->chars = std::move(*chars);
    }
  }
  // The result is malloc memory owned by the caller; after a failure it is null, which free
  // ignores.
  std::free(out);
}
