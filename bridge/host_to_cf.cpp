// Host values to CoreFoundation values.
#include <ApplicationServices/ApplicationServices.h>
#include <stdint.h>
#include <string.h>

#include "bridge/collections.h"
#include "bridge/strings.h"
#include "bridge/values.h"
#include "plugin/host.h"
#include "plugin/owned.h"
#include "plugin/siblings.h"

using namespace bridge;

namespace {

// Turns a host Variant into a new CoreFoundation value that the caller releases.
// CopyVariantAsCFType switches on the Variant's type code: scalars become numbers, booleans,
// dates, colors or strings, objects are matched by class, and arrays and Dictionaries call back
// into it for their members. Both collections share one nesting path and one result table, which
// ends cycles and reuses shared members. A null result means no CoreFoundation form, and the
// containers treat it differently: an array leaves the element out, while a dictionary stores
// kCFNull.
const char kTrueItem[] = "TrueItem(Index as integer) as Folderitem";

// The table locks no host collection: it keeps the walkers' own references (HandOverCollection).
const ReferenceRules kToCoreFoundationRules = {nullptr, UnlockHostObject, RetainCFObject, ReleaseCFObject,
                                               HostReferencesGiveBack};
SharedCollections gConvertedToCoreFoundation(kToCoreFoundationRules);
NestingPath gToCoreFoundation;

// Set when a Dictionary walk could not read a key: the outermost conversion then fails as a
// whole, so that no half-read mode reaches Quartz.
bool gWalkIncomplete = false;

// The code starts as nil, so if neither the reader nor the property answers, the Variant converts
// to null.
int32_t VariantTypeCode(REALobject variant) {
  if (entry::HasVarType()) return entry::VarType(variant);
  int32_t code = kVarNil;
  entry::REALGetPropValueInt(variant, "Type", &code);
  return code;
}

// Scalars come through the host's readers, or from the Variant's properties when a reader
// is missing; 0 (or nil) when neither is there.
int32_t Int32Of(REALobject variant) {
  int32_t value = 0;
  if (!entry::VariantToInt32(variant, &value)) entry::REALGetPropValueInt(variant, "Int32Value", &value);
  return value;
}

int64_t Int64Of(REALobject variant) {
  int64_t value = 0;
  if (!entry::VariantToInt64(variant, &value)) entry::REALGetPropValueInt64(variant, "LongValue", &value);
  return value;
}

float SingleOf(REALobject variant) {
  float value = 0;
  if (!entry::VariantToSingle(variant, &value)) entry::REALGetPropValueSingle(variant, "SingleValue", &value);
  return value;
}

double DoubleOf(REALobject variant) {
  double value = 0;
  if (!entry::VariantToDouble(variant, &value)) entry::REALGetPropValueDouble(variant, "DoubleValue", &value);
  return value;
}

HostString StringOf(REALobject variant) {
  REALstring value = nullptr;
  if (!entry::VariantToString(variant, &value)) entry::REALGetPropValueString(variant, "StringValue", &value);
  return HostString::Adopt(value);
}

typedef CFRef<CFTypeRef> CFValue;

template <typename T>
CFValue NewNumber(CFNumberType type, T value) {
  return CFValue::Adopt(CFNumberCreate(kCFAllocatorDefault, type, &value));
}

CFValue BooleanValue(bool value) { return CFValue::Retain(value ? kCFBooleanTrue : kCFBooleanFalse); }

// The empty CFString stands in for every string without a CoreFoundation form.
CFValue StringOrEmpty(REALstring string) {
  CFRef<CFStringRef> result = RBString2CFString(string);
  return result ? CFValue(static_cast<CFRef<CFStringRef>&&>(result)) : CFValue::Retain(CFSTR(""));
}

CFValue StringAsCFType(REALobject variant) { return StringOrEmpty(StringOf(variant).Get()); }

CFValue ColorAsCFType(REALobject variant) {
  uint32_t rgb = static_cast<uint32_t>(Int32Of(variant));
  auto component = [rgb](int shift) { return static_cast<CGFloat>(((rgb >> shift) & 0xFF) / 255.0); };
  return CFValue::Adopt(CGColorCreateGenericRGB(component(16), component(8), component(0), 1.0f));
}

// A class the host does not know counts as no match, so the chain of tests simply goes on.
bool IsA(REALobject object, const char* className) {
  REALclassRef cls = entry::pluginObjectType(className);
  return cls != nullptr && entry::RuntimeObjectIsa(object, cls);
}

// The caller holds the block while it is read: no lock of the plug-in's own, which a host
// whose lock takes nothing would turn into a release of the caller's reference.
CFValue MemoryBlockAsCFType(REALobject block) {
  int32_t size = entry::memoryBlockGetSize(block);
  if (size < 0) size = 0;
  const UInt8* bytes = static_cast<const UInt8*>(entry::memoryBlockGetPtr(block));
  CFIndex length = bytes != nullptr ? size : 0;
  return CFValue::Adopt(CFDataCreate(kCFAllocatorDefault, bytes, length));
}

// The doubles at the given instance-data offsets, narrowed to CGFloat, as the bytes of the
// CoreGraphics structure they make.
CFValue GeometryAsCFType(REALobject object, int count) {
  CGFloat values[4];
  for (int i = 0; i < count; ++i) values[i] = static_cast<CGFloat>(ReadDouble(object, 8 * i));
  return CFValue::Adopt(
      CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(values), count * sizeof(CGFloat)));
}

// What a sibling's word 0 holds, with a reference of its own taken through `retain`.
template <typename Ref>
CFValue RetainWord(REALobject object, Ref (*retain)(Ref)) {
  uint32_t word = InstanceWord(object);
  if (word == 0) return CFValue();
  return CFValue::Adopt(retain(reinterpret_cast<Ref>(word)));
}

CFTypeRef RetainCF(CFTypeRef value) { return CFRetain(value); }

// Sibling classes whose word 0 is handed out retained, in the order they are tried.
const char* const kRetainedClasses[] = {
    "CGFontQVJ",        "CGContextQVJ",  "CGEventQVJ",        "CGEventSourceQVJ", "CGLayerQVJ",
    "CGPSConverterQVJ", "KeychainQVJ",   "KeychainItemQVJ",   "CFObjectQVJ",      "NSAttributedStringQVJ",
    "NSTimerQVJ",       "NSCalendarQVJ", "NSCharacterSetQVJ", "NSErrorQVJ",       "NSLocaleQVJ",
    "NSTimeZoneQVJ",
};

CFValue ObjectAsCFType(REALobject object) {
  if (IsA(object, "MemoryBlock")) return MemoryBlockAsCFType(object);
  if (entry::REALLoadObjectMethod(object, kTrueItem) != nullptr) return CopyFolderItemURL(object);
  if (IsA(object, "Dictionary")) return NewCFDictionary(object);
  if (IsA(object, "CGRectQVJ")) return GeometryAsCFType(object, 4);
  if (IsA(object, "CGSizeQVJ")) return GeometryAsCFType(object, 2);
  if (IsA(object, "CGPointQVJ")) return GeometryAsCFType(object, 2);
  if (IsA(object, "CGImageQVJ")) return RetainWord(object, CGImageRetain);
  if (IsA(object, "CGColorSpaceQVJ")) return RetainWord(object, CGColorSpaceRetain);
  if (IsA(object, "CGColorQVJ")) return RetainWord(object, CGColorRetain);
  if (IsA(object, "CGDataProviderQVJ")) return RetainWord(object, CGDataProviderRetain);
  if (IsA(object, "CGDataConsumerQVJ")) return RetainWord(object, CGDataConsumerRetain);
  for (const char* className : kRetainedClasses) {
    if (IsA(object, className)) return RetainWord(object, RetainCF);
  }
  return CFValue();
}

// Element readers: from the storage on hosts that show it, else through the host's get
// procedure. A reference read from the storage is borrowed from the array, which outlives
// the conversion, and is taken no lock of its own (a lock may take nothing while its unlock
// still releases); one the procedure answers is the plug-in's own.
class ArrayReader {
 public:
  explicit ArrayReader(REALarray array)
      : array_(array),
        storage_(ReadsArrayStorage(array) ? static_cast<unsigned char*>(ArrayStorage(array)) : nullptr),
        get_(storage_ == nullptr ? entry::RuntimeArrayDirectGetGetProc(array) : nullptr) {}

  // T must be the array's real element type, since it sets the stride and the signature the get
  // procedure is called with. Element 3 of a double array is read from byte 24 of the storage.
  // With neither storage nor procedure the result is zero or null.
  template <typename T>
  T Value(int32_t i) const {
    T value{};
    if (storage_ != nullptr) {
      memcpy(&value, storage_ + sizeof(T) * static_cast<size_t>(i), sizeof value);
    } else if (get_ != nullptr) {
      value = reinterpret_cast<T (*)(REALarray, int32_t)>(get_)(array_, i);
    }
    return value;
  }

  // An object, Date or string element converted: the procedure's answer is adopted, and
  // handed to the table of converted collections when the element was one.
  template <typename Ref, typename Convert>
  CFValue Converted(int32_t i, Convert convert) const {
    Ref ref = Value<Ref>(i);
    HostRef<Ref> held = storage_ != nullptr ? HostRef<Ref>() : HostRef<Ref>::Adopt(ref);
    CFValue result = convert(ref);
    if (held && gConvertedToCoreFoundation.HandOverCollection(ref)) held.Take();
    return result;
  }

 private:
  REALarray array_;
  // Has to stay declared before get_, whose initializer tests it: members are initialized in the
  // order of their declaration.
  unsigned char* storage_;
  void* get_;
};

CFValue ArrayOnPathAsCFType(REALarray array, int32_t code) {
  int32_t ub = entry::RuntimeUBound(array);
  CFRef<CFMutableArrayRef> result = CFRef<CFMutableArrayRef>::Adopt(
      CFArrayCreateMutable(kCFAllocatorDefault, ub + 1, &kCFTypeArrayCallBacks));
  if (!result || ub < 0) return result;
  ArrayReader reader(array);
  for (int32_t i = 0; i <= ub && !gWalkIncomplete; ++i) {
    CFValue element;
    switch (code) {
      case kVarInt32Array:
        element = NewNumber(kCFNumberSInt32Type, reader.Value<int32_t>(i));
        break;
      case kVarInt64Array:
        element = NewNumber(kCFNumberSInt64Type, reader.Value<int64_t>(i));
        break;
      case kVarSingleArray:
        element = NewNumber(kCFNumberFloat32Type, reader.Value<float>(i));
        break;
      case kVarDoubleArray:
        element = NewNumber(kCFNumberFloat64Type, reader.Value<double>(i));
        break;
      case kVarBooleanArray:
        element = BooleanValue(reader.Value<RBBoolean>(i) != 0);
        break;
      case kVarDateArray:
        element = reader.Converted<REALobject>(i, RBDate2CFDate);
        break;
      case kVarStringArray:
        element = reader.Converted<REALstring>(i, StringOrEmpty);
        break;
      default:
        element = reader.Converted<REALobject>(i, CopyVariantAsCFType);
        break;
    }
    if (element) CFArrayAppendValue(result.Get(), element.Get());
  }
  return result;
}

CFValue ArrayAsCFType(REALarray array, int32_t code) {
  return ConvertCollectionOnce<CFValue>(gToCoreFoundation, gConvertedToCoreFoundation, array,
                                        [array, code] { return ArrayOnPathAsCFType(array, code); })
      .made;
}

// A getter's answer converted: handed to the table of converted collections when it was
// one (the table keeps it to the conversion's end), else given up here.
CFValue ConvertedAnswer(HostObject answer) {
  CFValue result = CopyVariantAsCFType(answer.Get());
  if (answer && gConvertedToCoreFoundation.HandOverCollection(answer.Get())) answer.Take();
  return result;
}

// Whether a nil answer of Key(index) is the Dictionary's own Nil key, rather than a key the
// host could not give (it raised for the index). A host that cannot tell has it taken as a
// Nil key.
bool HasNilKey(REALobject dictionary) {
  typedef RBBoolean (*HasKeyProc)(REALobject dictionary, REALobject key);
  HasKeyProc hasKey = reinterpret_cast<HasKeyProc>(
      entry::REALLoadObjectMethod(dictionary, "HasKey(key As Variant) As Boolean"));
  return hasKey == nullptr || hasKey(dictionary, nullptr) != 0;
}

// The key is read and checked before its value is asked for, so the value of a nil key is
// never asked. The pair of a Nil key is skipped; a key the host could not give ends the walk,
// and the conversion fails as a whole.
CFRef<CFMutableDictionaryRef> DictionaryOnPathAsCFType(REALobject dictionary) {
  int32_t count = 0;
  entry::REALGetPropValueInt(dictionary, "Count", &count);
  CFRef<CFMutableDictionaryRef> result = CFRef<CFMutableDictionaryRef>::Adopt(CFDictionaryCreateMutable(
      kCFAllocatorDefault, count, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  if (!result) return result;
  for (int32_t i = 0; i < count && !gWalkIncomplete; ++i) {
    UseDictionary(dictionary);
    HostObject key = HostObject::Adopt(
        LastDictionaryKeyGetter != nullptr ? LastDictionaryKeyGetter(dictionary, i) : nullptr);
    if (!key) {
      if (!HasNilKey(dictionary)) gWalkIncomplete = true;
      continue;
    }
    // The key getter may have walked another Dictionary meanwhile.
    UseDictionary(dictionary);
    HostObject value = HostObject::Adopt(
        LastDictionaryGetter != nullptr ? LastDictionaryGetter(dictionary, key.Get()) : nullptr);
    CFValue k = ConvertedAnswer(static_cast<HostObject&&>(key));
    CFValue v = ConvertedAnswer(static_cast<HostObject&&>(value));
    CFDictionarySetValue(result.Get(), k ? k.Get() : kCFNull, v ? v.Get() : kCFNull);
  }
  LastDictionary = nullptr;
  return gWalkIncomplete ? CFRef<CFMutableDictionaryRef>()
                         : static_cast<CFRef<CFMutableDictionaryRef>&&>(result);
}

}  // namespace

CFRef<CFTypeRef> CopyVariantAsCFType(REALobject variant) {
  if (variant == nullptr) return CFValue();
  int32_t code = VariantTypeCode(variant);
  switch (code) {
    case kVarNil:
      return CFValue();
    case kVarInt32:
      return NewNumber(kCFNumberSInt32Type, Int32Of(variant));
    case kVarInt64:
      return NewNumber(kCFNumberSInt64Type, Int64Of(variant));
    case kVarSingle:
      return NewNumber(kCFNumberFloat32Type, SingleOf(variant));
    case kVarDouble:
    case kVarCurrency:
      return NewNumber(kCFNumberFloat64Type, DoubleOf(variant));
    case kVarDate:
      return RBDate2CFDate(variant);
    case kVarObject:
      return ObjectAsCFType(variant);
    case kVarBoolean:
      return BooleanValue((Int32Of(variant) & 0xFF) != 0);
    case kVarColor:
      return ColorAsCFType(variant);
    case kVarInt32Array:
    case kVarInt64Array:
    case kVarSingleArray:
    case kVarDoubleArray:
    case kVarDateArray:
    case kVarStringArray:
    case kVarObjectArray:
    case kVarBooleanArray:
      return ArrayAsCFType(reinterpret_cast<REALarray>(variant), code);
    default:
      return StringAsCFType(variant);
  }
}

CFRef<CFMutableDictionaryRef> NewCFDictionary(REALobject dictionary) {
  if (dictionary == nullptr) return CFRef<CFMutableDictionaryRef>();
  const bool outermost = gToCoreFoundation.depth() == 0;
  if (outermost) gWalkIncomplete = false;
  CFRef<CFMutableDictionaryRef> result = ConvertCollectionOnce<CFRef<CFMutableDictionaryRef>>(
                                             gToCoreFoundation, gConvertedToCoreFoundation, dictionary,
                                             [dictionary] { return DictionaryOnPathAsCFType(dictionary); })
                                             .made;
  if (outermost && gWalkIncomplete) return CFRef<CFMutableDictionaryRef>();
  return result;
}
