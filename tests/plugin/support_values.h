// What the value-bridge tests share: owned CoreFoundation references, host Dictionaries
// built and read by script calls, and the two script paths that carry arbitrary values
// across: SwitchToMode (host to CoreFoundation, seen where Quartz receives the dictionary)
// and Info (CoreFoundation to host, with entries of the test's own in the display's
// information dictionary).
#pragma once

#include <ApplicationServices/ApplicationServices.h>
#include <sim/info.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "plugin_fixture.h"

namespace qvj::test {

struct CFReleaser {
  void operator()(const void* ref) const {
    if (ref != nullptr) CFRelease(ref);
  }
};
using CFHolder = std::unique_ptr<const void, CFReleaser>;

inline CFStringRef Str(const char* utf8) {
  return CFStringCreateWithCString(nullptr, utf8, kCFStringEncodingUTF8);
}

template <typename T>
CFNumberRef Num(CFNumberType type, T value) {
  return CFNumberCreate(nullptr, type, &value);
}

// A new mutable CFDictionary taking over the given owned values under string keys.
inline CFMutableDictionaryRef Dict(std::vector<std::pair<const char*, CFTypeRef>> pairs) {
  CFMutableDictionaryRef d =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  for (auto& [key, value] : pairs) {
    CFHolder k(Str(key));
    CFDictionarySetValue(d, k.get(), value);
    CFRelease(value);
  }
  return d;
}

class ValuesTest : public PluginTest {
 protected:
  host::Value Main() { return Shared("MainDisplay"); }

  host::Value NewDictionary(const std::vector<std::pair<host::Value, host::Value>>& pairs = {}) {
    host::CallResult made = h().New("Dictionary");
    EXPECT_TRUE(made.ok()) << made.error;
    for (auto& [key, value] : pairs) Put(made.value, key, value);
    return made.value;
  }
  void Put(const host::Value& dictionary, const host::Value& key, const host::Value& value) {
    host::CallResult r = h().Call(dictionary, "Value", {key, value});
    EXPECT_TRUE(r.ok()) << r.error;
  }
  // The value under `key`; nil when the Dictionary has none.
  host::Value Item(const host::Value& dictionary, const host::Value& key) {
    host::CallResult has = h().Call(dictionary, "HasKey", {key});
    if (!has.ok() || !has.value.AsBool()) return host::Value();
    return h().Call(dictionary, "Value", {key}).value;
  }
  host::Value Item(const host::Value& dictionary, const char* key) {
    return Item(dictionary, host::Value::Str(key));
  }
  int32_t Count(const host::Value& dictionary) { return h().Get(dictionary, "Count").value.AsInt(); }

  // The dictionary Quartz is handed when SwitchToMode gets `dictionary`, retained for the
  // test; null when Quartz was not called.
  CFHolder Handed(const host::Value& dictionary, int32_t* result = nullptr) {
    CFTypeRef seen = nullptr;
    sim::SetTraceSink([&seen](const sim::Call& call) {
      if (call.function != "CGDisplaySwitchToMode" || seen != nullptr) return;
      if (auto* p = std::get_if<const void*>(&call.args.at(1)); p != nullptr && *p != nullptr)
        seen = CFRetain(*p);
    });
    host::Value code = Call(Main(), "SwitchToMode", {dictionary});
    sim::SetTraceSink(nullptr);
    if (result != nullptr) *result = code.AsInt();
    return CFHolder(seen);
  }
  // The CoreFoundation form of one host value, as Quartz sees it under the key "v".
  CFHolder Converted(const host::Value& value) {
    CFHolder handed = Handed(NewDictionary({{host::Value::Str("v"), value}}));
    if (!handed) return nullptr;
    CFStringRef key = CFSTR("v");
    const void* v = CFDictionaryGetValue(static_cast<CFDictionaryRef>(handed.get()), key);
    return CFHolder(v != nullptr ? CFRetain(v) : nullptr);
  }

  // The main display's Info with `extras` among its entries.
  host::Value InfoWith(CFDictionaryRef extras) {
    sim::SetInfoExtras(CGMainDisplayID(), extras);
    host::Value info = Call(Main(), "Info");
    sim::SetInfoExtras(CGMainDisplayID(), nullptr);
    return info;
  }
  // The host form of one CoreFoundation value (taken over), as Info gives it under "v".
  host::Value HostForm(CFTypeRef value) {
    CFHolder extras(Dict({{"v", value}}));
    host::Value info = InfoWith(static_cast<CFDictionaryRef>(extras.get()));
    EXPECT_FALSE(info.IsNil());
    return Item(info, "v");
  }

  // REALLoadObjectMethod calls for the three Dictionary methods since `from`.
  size_t DictionaryMethodLoads(size_t from = 0) {
    size_t n = 0;
    const auto& loads = h().MethodLoads();
    for (size_t i = from; i < loads.size(); ++i) {
      if (loads[i] == "Value(key As Variant, Assigns _value As Variant)" ||
          loads[i] == "Value(key As Variant) As Variant" || loads[i] == "Key(index As Integer) As Variant") {
        ++n;
      }
    }
    return n;
  }
};

}  // namespace qvj::test
