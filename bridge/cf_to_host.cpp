// CoreFoundation values to host values.
#include <ApplicationServices/ApplicationServices.h>
#include <stdint.h>

#include "bridge/collections.h"
#include "bridge/strings.h"
#include "bridge/values.h"
#include "plugin/host.h"
#include "plugin/optional.h"
#include "plugin/owned.h"
#include "plugin/plugin.h"
#include "plugin/siblings.h"

using namespace bridge;

namespace {

constexpr uint32_t kASCIIEncoding = 0x600;
constexpr uint32_t kUnknownEncoding = 0xFFFF;

const ReferenceRules kToHostRules = {RetainCFObject, ReleaseCFObject, LockHostObject, UnlockHostObject,
                                     HostReferencesBalance};
SharedCollections gConvertedToHost(kToHostRules);
NestingPath gToHost;

// A host string made into a Variant; the string's own reference is given up. Nil for a nil string.
REALobject StringVariant(HostString string) {
  return string ? entry::StringToVariant(string.Get()) : nullptr;
}

REALobject StringAsVariant(CFStringRef value) {
  return StringVariant(HostString::Adopt(CFString2RBString(value)));
}

REALobject DataAsVariant(CFDataRef value) {
  const UInt8* bytes = CFDataGetBytePtr(value);
  CFIndex length = CFDataGetLength(value);
  if (bytes == nullptr || length <= 0) return nullptr;
  uint32_t encoding = kASCIIEncoding;
  for (CFIndex i = 0; i < length; ++i) {
    if (bytes[i] >= 0x80) {
      encoding = kUnknownEncoding;
      break;
    }
  }
  REALstring string =
      entry::REALBuildString(reinterpret_cast<const char*>(bytes), static_cast<int32_t>(length));
  if (string != nullptr) entry::REALSetStringEncoding(string, encoding);
  return StringVariant(HostString::Adopt(string));
}

// A time that is not a number or is infinite has no calendar date, and a seconds field an
// integer cannot hold (NaN, as the calendar gives for such a time) has no host form: both
// give nil rather than a Date with made-up fields.
REALobject DateAsVariant(CFDateRef value) {
  CFAbsoluteTime at = CFDateGetAbsoluteTime(value);
  if (!(at - at == 0.0)) return nullptr;  // NaN or infinite: the difference is NaN
  CFGregorianDate fields = CFAbsoluteTimeGetGregorianDate(at, nullptr);
  if (!(fields.second > -2147483649.0 && fields.second < 2147483648.0)) return nullptr;
  REALobject date = entry::PluginNewInstance("Date");
  if (date == nullptr) return nullptr;
  entry::REALSetPropValueInt(date, "Year", fields.year);
  entry::REALSetPropValueInt(date, "Month", fields.month);
  entry::REALSetPropValueInt(date, "Day", fields.day);
  entry::REALSetPropValueInt(date, "Hour", fields.hour);
  entry::REALSetPropValueInt(date, "Minute", fields.minute);
  entry::REALSetPropValueInt(date, "Second", static_cast<int32_t>(fields.second));
  return date;
}

REALobject NumberAsVariant(CFNumberRef value) {
  double real;
  if (CFNumberIsFloatType(value) && CFNumberGetValue(value, kCFNumberDoubleType, &real)) {
    return entry::DoubleToVariant(real);
  }
  int32_t small;
  if (CFNumberGetByteSize(value) <= 4 && CFNumberGetValue(value, kCFNumberLongType, &small)) {
    return entry::Int32ToVariant(small);
  }
  int64_t large;
  if (CFNumberGetValue(value, kCFNumberLongLongType, &large)) return entry::Int64ToVariant(large);
  return nullptr;
}

REALobject ArrayOnPathAsVariant(CFArrayRef value) {
  CFIndex count = CFArrayGetCount(value);
  REALarray array =
      entry::RuntimeArrayCreateSingleDimBoundedArray(REALArrayObjects, static_cast<int32_t>(count - 1));
  if (array == nullptr) return nullptr;
  bool direct = ReadsArrayStorage(array);
  RuntimeArraySetProc set = nullptr;
  if (!direct && count > 0) set = entry::RuntimeArrayDirectGetSetProc(array);
  for (CFIndex i = 0; i < count; ++i) {
    HostObject element = HostObject::Adopt(GetCFTypeAsVariant(CFArrayGetValueAtIndex(value, i)));
    if (!direct) {
      // The host's set procedure takes a reference of its own.
      if (set != nullptr) set(array, element.Get(), static_cast<int32_t>(i));
    } else {
      // The slot takes over the conversion's reference, and gives up the one it held.
      REALobject* slots = static_cast<REALobject*>(ArrayStorage(array));
      HostObject previous = HostObject::Adopt(slots[i]);
      slots[i] = element.Release();
    }
  }
  return reinterpret_cast<REALobject>(array);
}

REALobject ArrayAsVariant(CFArrayRef value) {
  return ConvertCollectionOnce<REALobject>(gToHost, gConvertedToHost, value,
                                           [value] { return ArrayOnPathAsVariant(value); });
}

// A FolderItem for a URL that names a file, else the absolute URL's text.
REALobject URLAsVariant(CFURLRef value) {
  if (REALobject folderItem = FolderItemOfURL(value)) return folderItem;
  CFRef<CFURLRef> absolute = CFRef<CFURLRef>::Adopt(CFURLCopyAbsoluteURL(value));
  if (!absolute) return nullptr;
  return StringVariant(HostString::Adopt(CFString2RBString(CFURLGetString(absolute.Get()))));
}

enum class Conversion { Dictionary, String, Data, Date, Wrapper, Image, URL, Boolean, Number, Array };

struct TypeRule {
  CFTypeID (*typeID)();  // null where the system lacks it: the rule is skipped
  Conversion conversion;
  const char* wrapperClass;
};

// In the order the types are tried; anything else becomes a CFObjectQVJ.
const TypeRule kTypeRules[] = {
    {CFDictionaryGetTypeID, Conversion::Dictionary, nullptr},
    {CFStringGetTypeID, Conversion::String, nullptr},
    {CFDataGetTypeID, Conversion::Data, nullptr},
    {CFDateGetTypeID, Conversion::Date, nullptr},
    {CGColorSpaceGetTypeID, Conversion::Wrapper, "CGColorSpaceQVJ"},
    {CGColorGetTypeID, Conversion::Wrapper, "CGColorQVJ"},
    {CGImageGetTypeID, Conversion::Image, "CGImageQVJ"},
    {CGLayerGetTypeID, Conversion::Wrapper, "CGLayerQVJ"},
    {CGFontGetTypeID, Conversion::Wrapper, "CGFontQVJ"},
    {CGDataConsumerGetTypeID, Conversion::Wrapper, "CGDataConsumerQVJ"},
    {CGDataProviderGetTypeID, Conversion::Wrapper, "CGDataProviderQVJ"},
    {CGPSConverterGetTypeID, Conversion::Wrapper, "CGPSConverterQVJ"},
    {CGContextGetTypeID, Conversion::Wrapper, "CGContextQVJ"},
    {CGEventGetTypeID, Conversion::Wrapper, "CGEventQVJ"},
    {CGEventSourceGetTypeID, Conversion::Wrapper, "CGEventSourceQVJ"},
    {CFURLGetTypeID, Conversion::URL, nullptr},
    {CFBooleanGetTypeID, Conversion::Boolean, nullptr},
    {CFNumberGetTypeID, Conversion::Number, nullptr},
    {CFArrayGetTypeID, Conversion::Array, nullptr},
    {CFAttributedStringGetTypeID, Conversion::Wrapper, "CFAttributedStringQVJ"},
    {CTFontGetTypeID, Conversion::Wrapper, "CTFontQVJ"},
    {CTFontCollectionGetTypeID, Conversion::Wrapper, "CTFontCollectionQVJ"},
    {CTFrameGetTypeID, Conversion::Wrapper, "CTFrameQVJ"},
    {CTFramesetterGetTypeID, Conversion::Wrapper, "CTFramesetterQVJ"},
    {CTGlyphInfoGetTypeID, Conversion::Wrapper, "CTGlyphInfoQVJ"},
    {CTLineGetTypeID, Conversion::Wrapper, "CTLineQVJ"},
    {CTParagraphStyleGetTypeID, Conversion::Wrapper, "CTParagraphStyleQVJ"},
    {CTRunGetTypeID, Conversion::Wrapper, "CTRunQVJ"},
    {CTRunDelegateGetTypeID, Conversion::Wrapper, "CTRunDelegateQVJ"},
    {CTTypesetterGetTypeID, Conversion::Wrapper, "CTTypesetterQVJ"},
    {CFCharacterSetGetTypeID, Conversion::Wrapper, "CFCharacterSetQVJ"},
    {CFBundleGetTypeID, Conversion::Wrapper, "CFBundleQVJ"},
    {CFSetGetTypeID, Conversion::Wrapper, "CFSetQVJ"},
    {CFBagGetTypeID, Conversion::Wrapper, "CFBagQVJ"},
    {CFUUIDGetTypeID, Conversion::Wrapper, "CFUUIDQVJ"},
    {CFTimeZoneGetTypeID, Conversion::Wrapper, "CFTimeZoneQVJ"},
    {CFErrorGetTypeID, Conversion::Wrapper, "CFErrorQVJ"},
};

}  // namespace

REALobject GetCFTypeAsVariant(CFTypeRef value) {
  if (value == nullptr || value == kCFNull) return nullptr;
  CFTypeID type = CFGetTypeID(value);
  if (type == CFNullGetTypeID()) return nullptr;
  for (const TypeRule& rule : kTypeRules) {
    if (rule.typeID == nullptr || type != rule.typeID()) continue;
    switch (rule.conversion) {
      case Conversion::Dictionary:
        return NewHostDictionary(static_cast<CFDictionaryRef>(value));
      case Conversion::String:
        return StringAsVariant(static_cast<CFStringRef>(value));
      case Conversion::Data:
        return DataAsVariant(static_cast<CFDataRef>(value));
      case Conversion::Date:
        return DateAsVariant(static_cast<CFDateRef>(value));
      case Conversion::Wrapper:
        return NewCFWrapper(rule.wrapperClass, value);
      case Conversion::Image:
        return NewCGImageQVJ(static_cast<CGImageRef>(const_cast<void*>(value)));
      case Conversion::URL:
        return URLAsVariant(static_cast<CFURLRef>(value));
      case Conversion::Boolean:
        return entry::BooleanToVariant(CFBooleanGetValue(static_cast<CFBooleanRef>(value)) ? 1 : 0);
      case Conversion::Number:
        return NumberAsVariant(static_cast<CFNumberRef>(value));
      case Conversion::Array:
        return ArrayAsVariant(static_cast<CFArrayRef>(value));
    }
  }
  return NewCFWrapper("CFObjectQVJ", value);
}

void MyCFDictionaryApplierFunction(const void* key, const void* value, void* context) {
  if (key == nullptr || context == nullptr) return;
  REALobject dictionary = static_cast<REALobject>(context);
  // Both conversions run before the cache is consulted: a nested walk may empty it.
  HostObject hostValue = HostObject::Adopt(GetCFTypeAsVariant(value));
  HostObject hostKey = HostObject::Adopt(GetCFTypeAsVariant(key));
  UseDictionary(dictionary);
  if (LastDictionarySetter != nullptr) LastDictionarySetter(dictionary, hostKey.Get(), hostValue.Get());
}

REALobject NewHostDictionary(CFDictionaryRef dictionary) {
  if (dictionary == nullptr) return nullptr;
  return ConvertCollectionOnce<REALobject>(
      gToHost, gConvertedToHost, dictionary, [dictionary]() -> REALobject {
        REALobject result = entry::PluginNewInstance("Dictionary");
        if (result == nullptr) return nullptr;
        CFDictionaryApplyFunction(dictionary, MyCFDictionaryApplierFunction, result);
        LastDictionary = nullptr;
        return result;
      });
}
