// The value bridge both ways. The input describes a tree of CoreFoundation values (numbers of
// every kind, NaN and infinities included, strings in several encodings, data, dates, nulls,
// arrays and dictionaries, collections shared by reference); it goes to the host and back.
// Nothing may crash, leak, or take more than linear work; what the host can hold exactly
// comes back equal.
#include <ApplicationServices/ApplicationServices.h>
#include <host/host.h>
#include <sim/sim.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bridge/values.h"

// Each input goes through one pass: Reader hands out bytes, Builder turns them into an owned value
// tree, and the entry point sends the root through GetCFTypeAsVariant and CopyVariantAsCFType and
// compares the result with the root. One host, made on the first run, serves all later ones, so
// the object counts are taken before and after each input and must match. Ownership carries the
// design: a Built value belongs to whoever receives it, and Builder's extra references must be
// gone before the counts are read.
extern REALResolver gResolver;
extern "C" void REALPluginMain(REALResolver resolver);

namespace {

// Reading past the end never fails: it yields zeros or shorter strings, so any input, even an
// empty one, describes a complete value.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool empty() const { return p_ == end_; }
  uint8_t Byte() { return p_ < end_ ? *p_++ : 0; }
  template <class T>
  T Take() {
    // Zeroed first, because fewer bytes than T needs may be left: with two bytes remaining, an
    // int32_t gets those two and zeros for the rest. The copy also avoids an unaligned read.
    T v{};
    size_t n = std::min(sizeof v, static_cast<size_t>(end_ - p_));
    std::memcpy(&v, p_, n);
    p_ += n;
    return v;
  }
  std::string Bytes(size_t n) {
    n = std::min(n, static_cast<size_t>(end_ - p_));
    std::string s(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    return s;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

struct Built {
  CFTypeRef value = nullptr;  // owned
  bool exact = false;         // whether the host holds it exactly, so it must come back equal
};

class Builder {
 public:
  explicit Builder(Reader& r) : r_(r) {}
  ~Builder() {
    for (CFTypeRef c : collections_) CFRelease(c);
  }

  // The caller owns the result and must release it unless it is null. Inexact values make the same
  // trip; only the equality check is waived for them.
  Built Value(int depth) {
    uint8_t tag = r_.Byte() % 12;
    // Bounds the recursion: containers are built at depths 0 to 5, and at depth 6 their tags
    // become a plain int32. Shared collections can still nest the finished graph deeper than that.
    if (depth >= 6 && (tag == 7 || tag == 8 || tag == 10)) tag = 0;
    switch (tag) {
      case 0: {
        int32_t v = r_.Take<int32_t>();
        return {CFNumberCreate(nullptr, kCFNumberSInt32Type, &v), true};
      }
      case 1: {
        double v = r_.Take<double>();
        return {CFNumberCreate(nullptr, kCFNumberFloat64Type, &v), std::isfinite(v)};
      }
      case 2: {
        int64_t v = r_.Take<int64_t>();
        return {CFNumberCreate(nullptr, kCFNumberSInt64Type, &v), false};
      }
      case 3:
        // The constants are retained so that the caller can release them like any created value.
        return {CFRetain(r_.Byte() & 1 ? kCFBooleanTrue : kCFBooleanFalse), true};
      case 4: {
        static const CFStringEncoding kEncodings[] = {kCFStringEncodingUTF8, kCFStringEncodingMacRoman,
                                                      kCFStringEncodingUnicode, kCFStringEncodingASCII};
        CFStringEncoding e = kEncodings[r_.Byte() % 4];
        // One byte gives the length, 0 to 31, then the text follows. Bytes that are invalid in the
        // chosen encoding can make the string null, which the containers skip.
        std::string bytes = r_.Bytes(r_.Byte() % 32);
        CFStringRef s = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(bytes.data()),
                                                static_cast<CFIndex>(bytes.size()), e, false);
        return {s, false};
      }
      case 5: {
        std::string bytes = r_.Bytes(r_.Byte() % 32);
        return {CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()),
                             static_cast<CFIndex>(bytes.size())),
                false};
      }
      case 6:
        return {CFDateCreate(nullptr, r_.Take<double>()), false};
      case 7: {
        CFMutableArrayRef a = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
        for (int n = r_.Byte() % 6; n > 0 && !r_.empty(); --n) {
          Built b = Value(depth + 1);
          // The array takes its own reference, so the one from Value is given up here.
          if (b.value) CFArrayAppendValue(a, b.value), CFRelease(b.value);
        }
        // Kept only once filled, so tag 10 can never pick a collection that is still being built.
        // This keeps the graph free of cycles, which reference counting could not free.
        Keep(a);
        return {a, false};
      }
      case 8: {
        CFMutableDictionaryRef d = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                             &kCFTypeDictionaryValueCallBacks);
        bool exact = true;
        std::set<std::string> foldedKeys;
        for (int n = r_.Byte() % 6; n > 0 && !r_.empty(); --n) {
          std::string key = r_.Bytes(r_.Byte() % 8);
          CFStringRef k =
              CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(key.data()),
                                      static_cast<CFIndex>(key.size()), kCFStringEncodingASCII, false);
          Built b = Value(depth + 1);
          if (k && b.value) {
            // The host has no empty string (it is nil), and its Dictionary compares text keys
            // without regard to case: only printable keys that differ in more than case must
            // come back as they went.
            bool printable = !key.empty();
            std::string folded;
            // Unsigned, since std::tolower is undefined for negative values other than EOF.
            for (unsigned char ch : key) {
              printable = printable && ch >= 0x20 && ch < 0x7F;
              folded += static_cast<char>(std::tolower(ch));
            }
            // Exactness, once lost, stays lost. Keys "Ab" and "aB" both fold to "ab", so the
            // second insert fails and the dictionary need not come back equal.
            exact = exact && b.exact && printable && foldedKeys.insert(folded).second;
            CFDictionarySetValue(d, k, b.value);
          } else {
            exact = false;
          }
          if (k) CFRelease(k);
          if (b.value) CFRelease(b.value);
        }
        Keep(d);
        return {d, exact};
      }
      case 9:
        return {CFRetain(kCFNull), false};
      case 10:  // a collection met before, again: the tree becomes a graph
        // The byte wraps round the list: 7 with three collections kept picks index 1.
        if (!collections_.empty()) return {CFRetain(collections_[r_.Byte() % collections_.size()]), false};
        return {nullptr, false};
      default: {
        float v = r_.Take<float>();
        return {CFNumberCreate(nullptr, kCFNumberFloat32Type, &v), false};
      }
    }
  }

 private:
  // Takes a second reference, given up in the destructor; the first goes to the caller.
  void Keep(CFTypeRef collection) { collections_.push_back(CFRetain(collection)); }
  Reader& r_;
  std::vector<CFTypeRef> collections_;
};

// A value in a line of text, for the report of a failing input.
std::string Describe(CFTypeRef v) {
  if (!v) return "NULL";
  CFTypeID t = CFGetTypeID(v);
  if (t == CFNumberGetTypeID()) {
    double d = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(v), kCFNumberFloat64Type, &d);
    // The number's type is printed beside its value, so that two numbers that look alike can still
    // be told apart.
    return "number(" + std::to_string(CFNumberGetType(static_cast<CFNumberRef>(v))) + ":" +
           std::to_string(d) + ")";
  }
  if (t == CFBooleanGetTypeID()) return CFBooleanGetValue(static_cast<CFBooleanRef>(v)) ? "true" : "false";
  if (t == CFStringGetTypeID()) {
    char buf[256] = "?";
    CFStringGetCString(static_cast<CFStringRef>(v), buf, sizeof buf, kCFStringEncodingUTF8);
    return "\"" + std::string(buf) + "\"";
  }
  if (t == CFDictionaryGetTypeID()) {
    CFIndex n = CFDictionaryGetCount(static_cast<CFDictionaryRef>(v));
    std::vector<const void*> keys(n), values(n);
    CFDictionaryGetKeysAndValues(static_cast<CFDictionaryRef>(v), keys.data(), values.data());
    std::string out = "{";
    // Entries come in the dictionary's own order, so equal dictionaries may print differently.
    for (CFIndex i = 0; i < n; ++i) out += (i ? ", " : "") + Describe(keys[i]) + ": " + Describe(values[i]);
    return out + "}";
  }
  return "(type " + std::to_string(t) + ")";
}

[[noreturn]] void Fail(const char* why) {
  std::fprintf(stderr, "bridge round trip: %s\n", why);
  std::abort();
}

host::Host& TheHost() {
  static host::Host* h = [] {
    auto* h = new host::Host();
    std::string error;
    if (!h->LoadBundle(std::string(QVJ_BUNDLE_DIR) + "/CGSiblings.bundle", &error)) std::abort();
    // LoadBundle starts the bundle's own copy of the plug-in. The bridge functions called below
    // are linked into this program, so that copy is given the same host's resolver here.
    gResolver = &host::Host::Resolve;
    REALPluginMain(&host::Host::Resolve);
    return h;
  }();
  return *h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Must come before the counts are taken, or what the host and bundle create on the first run
  // would look like a leak.
  host::Host& h = TheHost();
  const long cfBefore = sim::LiveObjects();
  const host::Counts hostBefore = h.Live();
  {
    Reader r(data, size);
    Built root;
    {
      // The inner block destroys the Builder before the conversion, leaving the root's reference
      // to hold the whole graph.
      Builder b(r);
      root = b.Value(0);
    }
    if (root.value) {
      REALobject variant = GetCFTypeAsVariant(root.value).Take();
      if (variant) {
        CFTypeRef back = CopyVariantAsCFType(variant).Take();
        // A null result also fails when the value was exact.
        if (root.exact && (!back || !CFEqual(back, root.value))) {
          std::fprintf(stderr, "sent %s\ngot  %s\n", Describe(root.value).c_str(), Describe(back).c_str());
          Fail("an exact value came back different");
        }
        if (back) CFRelease(back);
        // Takes over the variant's reference and releases it at the end of this block, after the
        // comparison.
        host::Value adopt = host::Value::AdoptObject(variant);
      }
      CFRelease(root.value);
    }
  }
  // Checked only after the blocks above have closed, when every reference taken for this input
  // should be gone.
  if (sim::LiveObjects() != cfBefore) Fail("CoreFoundation objects leaked or over-released");
  if (!(h.Live() == hostBefore)) Fail("host objects, strings or locks left unbalanced");
  // The fault list is not cleared between inputs; it need not be, since the first entry ends the
  // run.
  if (!h.Faults().empty()) Fail(h.Faults()[0].c_str());
  return 0;
}
