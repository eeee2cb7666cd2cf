// CoreFoundation values to host values.
#include <ApplicationServices/ApplicationServices.h>
#include <stdint.h>

#include "bridge/collections.h"
#include "bridge/strings.h"
#include "bridge/values.h"
#include "plugin/host.h"
#include "plugin/optional.h"
#include "plugin/owned.h"
#include "plugin/siblings.h"

using namespace bridge;

namespace {

constexpr uint32_t kASCIIEncoding = 0x600;

// The table keeps each CoreFoundation collection by a retain of its own, and each result by
// the conversion's own reference once the converter is done with it (HostValue).
const ReferenceRules kToHostRules = {RetainCFObject, ReleaseCFObject, nullptr, UnlockHostObject, nullptr};
SharedCollections gConvertedToHost(kToHostRules);
NestingPath gToHost;

// A converted value: the conversion's own reference, or one the table of converted
// collections lends for the rest of the conversion (a collection met again). A collection's
// own result, once its converter is done with it, goes to the table, which may hand it out
// again; anything else is given up.
class HostValue {
 public:
  HostValue() = default;
  HostValue(HostObject made) : made_(static_cast<HostObject&&>(made)) {}
  HostValue(HostValue&&) = default;
  ~HostValue() {
    if (made_ && from_ != nullptr && gConvertedToHost.HandOverResult(from_, made_.Get())) made_.Take();
  }

  static HostValue OfCollection(CollectionResult<HostObject> result, const void* collection) {
    HostValue value(static_cast<HostObject&&>(result.made));
    value.lent_ = result.lent;
    value.from_ = collection;
    return value;
  }

  REALobject Get() const { return made_ ? made_.Get() : lent_; }
  bool IsLent() const { return lent_ != nullptr; }
  // The conversion's own reference, for a holder that takes it over. A collection's result
  // stays known to the table: its new holder keeps it for as long as the conversion lasts.
  HostObject TakeMade() { return static_cast<HostObject&&>(made_); }

 private:
  HostObject made_;
  REALobject lent_ = nullptr;
  const void* from_ = nullptr;
};

HostValue ValueOf(CFTypeRef value);

// A host string made into a Variant; the string's own reference is given up. Nil for a nil string.
HostObject StringVariant(HostString string) {
  return HostObject::Adopt(string ? entry::StringToVariant(string.Get()) : nullptr);
}

HostObject StringAsVariant(CFStringRef value) { return StringVariant(CFString2RBString(value)); }

HostObject DataAsVariant(CFDataRef value) {
  const UInt8* bytes = CFDataGetBytePtr(value);
  CFIndex length = CFDataGetLength(value);
  if (bytes == nullptr || length <= 0) return HostObject();
  uint32_t encoding = kASCIIEncoding;
  for (CFIndex i = 0; i < length; ++i) {
    if (bytes[i] >= 0x80) {
      encoding = kUnknownEncoding;
      break;
    }
  }
  HostString string = HostString::Adopt(
      entry::REALBuildString(reinterpret_cast<const char*>(bytes), static_cast<int32_t>(length)));
  if (string) entry::REALSetStringEncoding(string.Get(), encoding);
  return StringVariant(static_cast<HostString&&>(string));
}

// A time that is not a number or is infinite has no calendar date, and a seconds field an
// integer cannot hold (NaN, as the calendar gives for such a time) has no host form: both
// give nil rather than a Date with made-up fields.
HostObject DateAsVariant(CFDateRef value) {
  CFAbsoluteTime at = CFDateGetAbsoluteTime(value);
  if (!(at - at == 0.0)) return HostObject();  // NaN or infinite: the difference is NaN
  CFGregorianDate fields = CFAbsoluteTimeGetGregorianDate(at, nullptr);
  if (!(fields.second > -2147483649.0 && fields.second < 2147483648.0)) return HostObject();
  HostObject date = HostObject::Adopt(entry::PluginNewInstance("Date"));
  if (!date) return date;
  entry::REALSetPropValueInt(date.Get(), "Year", fields.year);
  entry::REALSetPropValueInt(date.Get(), "Month", fields.month);
  entry::REALSetPropValueInt(date.Get(), "Day", fields.day);
  entry::REALSetPropValueInt(date.Get(), "Hour", fields.hour);
  entry::REALSetPropValueInt(date.Get(), "Minute", fields.minute);
  entry::REALSetPropValueInt(date.Get(), "Second", static_cast<int32_t>(fields.second));
  return date;
}

HostObject NumberAsVariant(CFNumberRef value) {
  double real;
  if (CFNumberIsFloatType(value) && CFNumberGetValue(value, kCFNumberDoubleType, &real)) {
    return HostObject::Adopt(entry::DoubleToVariant(real));
  }
  int32_t small;
  if (CFNumberGetByteSize(value) <= 4 && CFNumberGetValue(value, kCFNumberLongType, &small)) {
    return HostObject::Adopt(entry::Int32ToVariant(small));
  }
  int64_t large;
  if (CFNumberGetValue(value, kCFNumberLongLongType, &large))
    return HostObject::Adopt(entry::Int64ToVariant(large));
  return HostObject();
}

// Each element goes into the storage where the host shows it, taking over the conversion's
// reference and giving up the one the slot held; a lent element, and every element where the
// storage is not shown, goes through the host's set procedure, which takes a reference of
// its own.
HostObject ArrayOnPathAsVariant(CFArrayRef value) {
  CFIndex count = CFArrayGetCount(value);
  HostArray array = HostArray::Adopt(
      entry::RuntimeArrayCreateSingleDimBoundedArray(REALArrayObjects, static_cast<int32_t>(count - 1)));
  if (!array) return HostObject();
  const bool direct = ReadsArrayStorage(array.Get());
  RuntimeArraySetProc set = nullptr;
  bool setAsked = false;
  if (!direct && count > 0) {
    set = entry::RuntimeArrayDirectGetSetProc(array.Get());
    setAsked = true;
  }
  for (CFIndex i = 0; i < count; ++i) {
    HostValue element = ValueOf(CFArrayGetValueAtIndex(value, i));
    if (direct && !element.IsLent()) {
      REALobject* slots = static_cast<REALobject*>(ArrayStorage(array.Get()));
      HostObject previous = HostObject::Adopt(slots[i]);
      slots[i] = element.TakeMade().Take();
      continue;
    }
    if (!setAsked) {
      set = entry::RuntimeArrayDirectGetSetProc(array.Get());
      setAsked = true;
    }
    if (set != nullptr) set(array.Get(), element.Get(), static_cast<int32_t>(i));
  }
  return HostObject::Adopt(reinterpret_cast<REALobject>(array.Take()));
}

HostValue ArrayAsVariant(CFArrayRef value) {
  return HostValue::OfCollection(
      ConvertCollectionOnce<HostObject>(gToHost, gConvertedToHost, value,
                                        [value] { return ArrayOnPathAsVariant(value); }),
      value);
}

// A host Dictionary filled by the three steps every walker of a CFDictionary takes.
HostObject DictionaryOnPathAsVariant(CFDictionaryRef dictionary) {
  HostObject result = HostObject::Adopt(entry::PluginNewInstance("Dictionary"));
  if (!result) return result;
  CFDictionaryApplyFunction(dictionary, MyCFDictionaryApplierFunction, result.Get());
  LastDictionary = nullptr;
  return result;
}

HostValue DictionaryAsVariant(CFDictionaryRef dictionary) {
  return HostValue::OfCollection(
      ConvertCollectionOnce<HostObject>(gToHost, gConvertedToHost, dictionary,
                                        [dictionary] { return DictionaryOnPathAsVariant(dictionary); }),
      dictionary);
}

// A FolderItem for a URL that names a file, else the absolute URL's text.
HostObject URLAsVariant(CFURLRef value) {
  if (HostObject folderItem = FolderItemOfURL(value)) return folderItem;
  CFRef<CFURLRef> absolute = CFRef<CFURLRef>::Adopt(CFURLCopyAbsoluteURL(value));
  if (!absolute) return HostObject();
  return StringVariant(CFString2RBString(CFURLGetString(absolute.Get())));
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

HostValue ValueOf(CFTypeRef value) {
  if (value == nullptr || value == kCFNull) return HostValue();
  CFTypeID type = CFGetTypeID(value);
  if (type == CFNullGetTypeID()) return HostValue();
  for (const TypeRule& rule : kTypeRules) {
    if (rule.typeID == nullptr || type != rule.typeID()) continue;
    switch (rule.conversion) {
      case Conversion::Dictionary:
        return DictionaryAsVariant(static_cast<CFDictionaryRef>(value));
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
        return HostObject::Adopt(
            entry::BooleanToVariant(CFBooleanGetValue(static_cast<CFBooleanRef>(value)) ? 1 : 0));
      case Conversion::Number:
        return NumberAsVariant(static_cast<CFNumberRef>(value));
      case Conversion::Array:
        return ArrayAsVariant(static_cast<CFArrayRef>(value));
    }
  }
  return NewCFWrapper("CFObjectQVJ", value);
}

}  // namespace

// Outside a conversion nothing is lent: the result is the caller's.
HostObject GetCFTypeAsVariant(CFTypeRef value) { return ValueOf(value).TakeMade(); }

void MyCFDictionaryApplierFunction(const void* key, const void* value, void* context) {
  if (key == nullptr || context == nullptr) return;
  REALobject dictionary = static_cast<REALobject>(context);
  // Both conversions run before the cache is consulted: a nested walk may empty it. The
  // setter takes references of its own; the key's, then the value's are given up.
  HostValue hostValue = ValueOf(value);
  HostValue hostKey = ValueOf(key);
  UseDictionary(dictionary);
  if (LastDictionarySetter != nullptr) LastDictionarySetter(dictionary, hostKey.Get(), hostValue.Get());
}

HostObject NewHostDictionary(CFDictionaryRef dictionary) {
  if (dictionary == nullptr) return HostObject();
  return DictionaryAsVariant(dictionary).TakeMade();
}
