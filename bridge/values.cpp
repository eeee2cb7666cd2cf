// CoreFoundation values to host values and back.
#include "bridge/values.h"

#include <ApplicationServices/ApplicationServices.h>
#include <CoreServices/CoreServices.h>
// Run delegates are not reached by the umbrella.
#include <CoreText/CTRunDelegate.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "bridge/strings.h"
#include "plugin/deprecated.h"
#include "plugin/host.h"
#include "plugin/plugin.h"
#include "plugin/siblings.h"

REALobject LastDictionary = nullptr;
DictionarySetterProc LastDictionarySetter = nullptr;
DictionaryGetterProc LastDictionaryGetter = nullptr;
DictionaryKeyGetterProc LastDictionaryKeyGetter = nullptr;

namespace {

// Hosts after 2013.9 no longer show their arrays' element storage.
constexpr double kLastHostWithArrayStorage = 2013.9;

constexpr uint32_t kASCIIEncoding = 0x600;
constexpr uint32_t kUnknownEncoding = 0xFFFF;

const char kDictionarySetter[] = "Value(key As Variant, Assigns _value As Variant)";
const char kDictionaryGetter[] = "Value(key As Variant) As Variant";
const char kDictionaryKeyGetter[] = "Key(index As Integer) As Variant";
const char kTrueItem[] = "TrueItem(Index as integer) as Folderitem";

// ---------------------------------------------------------------------------------------
// Nesting. A host Dictionary or array may hold itself, directly or through others, and a
// CoreFoundation collection may nest deeper than any stack allows. Each direction keeps the
// path of the collections it is converting; a collection already on the path, or one that
// would go deeper than any mode or information dictionary ever does, converts as a value
// without a form on the other side does (nil or null).

constexpr int kMaxNesting = 128;

class NestingPath {
 public:
  bool Enter(const void* collection) {
    if (depth_ >= kMaxNesting) {
      ++cutsByDepth_;
      return false;
    }
    for (int i = 0; i < depth_; ++i) {
      if (path_[i] == collection) return false;
    }
    path_[depth_++] = collection;
    return true;
  }
  void Leave() { --depth_; }
  int depth() const { return depth_; }
  // How often the depth bound has cut a conversion short so far.
  unsigned cutsByDepth() const { return cutsByDepth_; }

 private:
  const void* path_[kMaxNesting] = {};
  int depth_ = 0;
  unsigned cutsByDepth_ = 0;
};

// Sharing. A collection met again within one conversion, such as one Dictionary held twice
// by an array, is not converted again: its first result is handed out once more, with a
// reference of its own. So the work is linear in the distinct collections, where a chain of
// Dictionaries each holding the next one twice would otherwise cost 2^depth, while [y, y]
// still gives two entries. A result the depth bound cut short is reused only as deep as it
// was made or deeper, where a fresh conversion would be cut at least as short.
//
// The table holds a reference to each collection (so that no other one can take its address
// meanwhile) and to each result, given up when the outermost conversion ends.
struct ReferenceRules {
  void (*keepCollection)(const void*);
  void (*dropCollection)(const void*);
  void (*keepResult)(const void*);
  void (*dropResult)(const void*);
  bool (*usable)();  // whether the references can be taken and given back
};

class SharedCollections {
 public:
  explicit SharedCollections(const ReferenceRules& rules) : rules_(rules) {}

  void Begin() { ++open_; }
  void End() {
    if (--open_ == 0) Forget();
  }

  // The earlier result for `collection` met at `depth`, with a new reference for the
  // caller; null when it is to be converted.
  const void* Reuse(const void* collection, int depth) {
    const Entry* e = Find(collection);
    if (e == nullptr || e->collection == nullptr || (e->cut && depth < e->depth)) return nullptr;
    rules_.keepResult(e->result);
    return e->result;
  }

  void Remember(const void* collection, const void* result, int depth, bool cut) {
    if (result == nullptr || open_ == 0 || !rules_.usable()) return;
    if (count_ + 1 > capacity_ / 2 && !Grow()) return;
    Entry* e = Find(collection);
    if (e->collection != nullptr) {
      rules_.dropResult(e->result);  // a shallower conversion replaces one cut shorter
    } else {
      rules_.keepCollection(collection);
      e->collection = collection;
      ++count_;
    }
    rules_.keepResult(result);
    e->result = result;
    e->depth = depth;
    e->cut = cut;
  }

 private:
  struct Entry {
    const void* collection;
    const void* result;
    int depth;
    bool cut;
  };

  // The entry of `collection`, or the free one where it would go; null while there is no table.
  Entry* Find(const void* collection) const {
    if (capacity_ == 0) return nullptr;
    uint32_t mask = capacity_ - 1;
    uint32_t i = (static_cast<uint32_t>(reinterpret_cast<uintptr_t>(collection)) >> 3) * 2654435761u & mask;
    while (entries_[i].collection != nullptr && entries_[i].collection != collection) i = (i + 1) & mask;
    return &entries_[i];
  }

  bool Grow() {
    uint32_t capacity = capacity_ == 0 ? 64 : capacity_ * 2;
    if (capacity < capacity_) return false;
    Entry* old = entries_;
    uint32_t oldCapacity = capacity_;
    entries_ = static_cast<Entry*>(calloc(capacity, sizeof(Entry)));
    if (entries_ == nullptr) {
      entries_ = old;
      return false;
    }
    capacity_ = capacity;
    for (uint32_t i = 0; i < oldCapacity; ++i) {
      if (old[i].collection != nullptr) *Find(old[i].collection) = old[i];
    }
    free(old);
    return true;
  }

  void Forget() {
    for (uint32_t i = 0; i < capacity_; ++i) {
      if (entries_[i].collection == nullptr) continue;
      rules_.dropResult(entries_[i].result);
      rules_.dropCollection(entries_[i].collection);
    }
    free(entries_);
    entries_ = nullptr;
    capacity_ = count_ = 0;
  }

  const ReferenceRules& rules_;
  Entry* entries_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t count_ = 0;
  int open_ = 0;
};

void LockHostObject(const void* object) { entry::REALLockObject(static_cast<REALobject>(const_cast<void*>(object))); }
void UnlockHostObject(const void* object) {
  entry::REALUnlockObject(static_cast<REALobject>(const_cast<void*>(object)));
}
void RetainCFObject(const void* object) { CFRetain(object); }
void ReleaseCFObject(const void* object) { CFRelease(object); }
bool HostReferencesBalance() { return entry::HasREALLockObject() && entry::HasREALUnlockObject(); }

const ReferenceRules kToHostRules = {RetainCFObject, ReleaseCFObject, LockHostObject, UnlockHostObject,
                                     HostReferencesBalance};
const ReferenceRules kToCoreFoundationRules = {LockHostObject, UnlockHostObject, RetainCFObject, ReleaseCFObject,
                                               HostReferencesBalance};
SharedCollections gConvertedToHost(kToHostRules);
SharedCollections gConvertedToCoreFoundation(kToCoreFoundationRules);

// One conversion, from its outermost call on: what it met is reused until it ends.
class OneConversion {
 public:
  explicit OneConversion(SharedCollections& shared) : shared_(shared) { shared_.Begin(); }
  OneConversion(const OneConversion&) = delete;
  OneConversion& operator=(const OneConversion&) = delete;
  ~OneConversion() { shared_.End(); }

 private:
  SharedCollections& shared_;
};

NestingPath gToHost;
NestingPath gToCoreFoundation;

// On the path for as long as it lives, when it could enter.
class Nested {
 public:
  Nested(NestingPath& path, const void* collection) : path_(path), entered_(path.Enter(collection)) {}
  Nested(const Nested&) = delete;
  Nested& operator=(const Nested&) = delete;
  ~Nested() {
    if (entered_) path_.Leave();
  }
  explicit operator bool() const { return entered_; }

 private:
  NestingPath& path_;
  bool entered_;
};

// A collection converted once per conversion: `convert` runs on the path, unless the
// collection is on it already or too deep (null), or was converted before (its result again).
template <typename Result, typename Convert>
Result ConvertCollectionOnce(NestingPath& path, SharedCollections& shared, const void* collection, Convert convert) {
  OneConversion conversion(shared);
  const int depth = path.depth();
  if (const void* earlier = shared.Reuse(collection, depth)) return static_cast<Result>(const_cast<void*>(earlier));
  const unsigned cutsBefore = path.cutsByDepth();
  Result result = nullptr;
  {
    Nested nested(path, collection);
    if (!nested) return nullptr;
    result = convert();
  }
  shared.Remember(collection, result, depth, path.cutsByDepth() != cutsBefore);
  return result;
}

// ---------------------------------------------------------------------------------------
// The Dictionary method cache.

void UseDictionary(REALobject dictionary) {
  if (dictionary == LastDictionary) return;
  LastDictionary = dictionary;
  LastDictionarySetter =
      reinterpret_cast<DictionarySetterProc>(entry::REALLoadObjectMethod(dictionary, kDictionarySetter));
  LastDictionaryGetter =
      reinterpret_cast<DictionaryGetterProc>(entry::REALLoadObjectMethod(dictionary, kDictionaryGetter));
  LastDictionaryKeyGetter = reinterpret_cast<DictionaryKeyGetterProc>(
      entry::REALLoadObjectMethod(dictionary, kDictionaryKeyGetter));
}

// The element storage a host array shows at its header word 2, or null.
void* ArrayStorage(REALarray array) {
  void* storage;
  memcpy(&storage, reinterpret_cast<const unsigned char*>(array) + REALArrayStorageOffset, sizeof storage);
  return storage;
}

bool ReadsArrayStorage(REALarray array) {
  return !(rbversion > kLastHostWithArrayStorage) && ArrayStorage(array) != nullptr;
}

// A host string made into a Variant; the string's own reference is given up.
REALobject StringVariant(REALstring string) {
  REALobject variant = entry::StringToVariant(string);
  entry::REALUnlockString(string);
  return variant;
}

// ---------------------------------------------------------------------------------------
// CoreFoundation to host.

REALobject StringAsVariant(CFStringRef value) {
  REALstring string = CFString2RBString(value);
  return string != nullptr ? StringVariant(string) : nullptr;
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
  if (string == nullptr) return nullptr;
  entry::REALSetStringEncoding(string, encoding);
  return StringVariant(string);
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
    REALobject element = GetCFTypeAsVariant(CFArrayGetValueAtIndex(value, i));
    bool keepsConversionReference = false;
    if (!direct) {
      if (set != nullptr) set(array, element, static_cast<int32_t>(i));
    } else {
      REALobject* slots = static_cast<REALobject*>(ArrayStorage(array));
      // The slot holds a reference of its own. Without a lock entry the conversion's
      // reference becomes the slot's, so nothing is given up twice.
      if (element != nullptr) {
        if (entry::HasREALLockObject())
          entry::REALLockObject(element);
        else
          keepsConversionReference = true;
      }
      if (slots[i] != nullptr) {
        entry::REALUnlockObject(slots[i]);
        slots[i] = nullptr;
      }
      slots[i] = element;
    }
    if (element != nullptr && !keepsConversionReference) entry::REALUnlockObject(element);
  }
  return reinterpret_cast<REALobject>(array);
}

REALobject ArrayAsVariant(CFArrayRef value) {
  return ConvertCollectionOnce<REALobject>(gToHost, gConvertedToHost, value,
                                           [value] { return ArrayOnPathAsVariant(value); });
}

// A FolderItem for an existing item, or nil.
QVJ_DEPRECATED_USE_BEGIN
REALobject FolderItemOfExisting(const FSRef& item) {
  FSCatalogInfo info;
  FSRef parent;
  if (FSGetCatalogInfo(&item, kFSCatInfoNodeID, &info, nullptr, nullptr, &parent) == noErr) {
    // A volume's root has no parent folder: its parent reference is no reference at all.
    if (info.nodeID == fsRtDirID) memset(&parent, 0, sizeof parent);
    HFSUniStr255 name;
    if (FSGetCatalogInfo(&item, kFSCatInfoNone, nullptr, &name, nullptr, nullptr) == noErr &&
        FSGetCatalogInfo(&parent, kFSCatInfoNone, nullptr, nullptr, nullptr, nullptr) == noErr) {
      return entry::REALFolderItemFromParentFSRef(&parent, &name);
    }
  }
  FSSpec spec;
  if (FSGetCatalogInfo(&item, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr) != noErr) return nullptr;
  return entry::FolderItemFromFSSpec(&spec);
}
QVJ_DEPRECATED_USE_END

// A FolderItem for an item not there yet, named by the URL's last component, in an existing
// folder; nil when there is no such folder.
REALobject FolderItemOfMissing(CFURLRef url) {
  CFURLRef parentURL = CFURLCreateCopyDeletingLastPathComponent(kCFAllocatorDefault, url);
  if (parentURL == nullptr) return nullptr;
  FSRef parent;
  CFStringRef component = nullptr;
  if (!CFURLGetFSRef(parentURL, &parent) || (component = CFURLCopyLastPathComponent(url)) == nullptr) {
    CFRelease(parentURL);
    return nullptr;
  }
  // File names go to the File Manager decomposed.
  CFMutableStringRef decomposed = CFStringCreateMutableCopy(kCFAllocatorDefault, 0, component);
  if (decomposed != nullptr) CFStringNormalize(decomposed, kCFStringNormalizationFormD);
  CFStringRef name = decomposed != nullptr ? decomposed : component;
  HFSUniStr255 record;
  memset(&record, 0, sizeof record);
  CFIndex length = CFStringGetLength(name);
  if (length < 0) length = 0;
  if (length > 255) length = 255;
  record.length = static_cast<UInt16>(length);
  CFStringGetCharacters(name, CFRangeMake(0, length), record.unicode);
  REALobject item = entry::REALFolderItemFromParentFSRef(&parent, &record);
  if (decomposed != nullptr) CFRelease(decomposed);
  CFRelease(component);
  CFRelease(parentURL);
  return item;
}

REALobject URLAsVariant(CFURLRef value) {
  FSRef item;
  REALobject folderItem =
      CFURLGetFSRef(value, &item) ? FolderItemOfExisting(item) : FolderItemOfMissing(value);
  if (folderItem != nullptr) return folderItem;
  CFURLRef absolute = CFURLCopyAbsoluteURL(value);
  if (absolute == nullptr) return nullptr;
  REALstring string = CFString2RBString(CFURLGetString(absolute));
  CFRelease(absolute);
  return string != nullptr ? StringVariant(string) : nullptr;
}

enum class Conversion { Dictionary, String, Data, Date, Wrapper, Image, URL, Boolean, Number, Array };

struct TypeRule {
  CFTypeID (*typeID)();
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

// ---------------------------------------------------------------------------------------
// Host to CoreFoundation.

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

REALstring StringOf(REALobject variant) {
  REALstring value = nullptr;
  if (!entry::VariantToString(variant, &value)) entry::REALGetPropValueString(variant, "StringValue", &value);
  return value;
}

template <typename T>
CFNumberRef NewNumber(CFNumberType type, T value) {
  return CFNumberCreate(kCFAllocatorDefault, type, &value);
}

CFTypeRef RetainedBoolean(bool value) { return CFRetain(value ? kCFBooleanTrue : kCFBooleanFalse); }

// The empty CFString stands in for every string without a CoreFoundation form.
CFStringRef CopyStringOrEmpty(REALstring string) {
  CFStringRef result = RBString2CFString(string);
  return result != nullptr ? result : static_cast<CFStringRef>(CFRetain(CFSTR("")));
}

CFTypeRef StringAsCFType(REALobject variant) {
  REALstring string = StringOf(variant);
  CFStringRef result = CopyStringOrEmpty(string);
  if (string != nullptr) entry::REALUnlockString(string);
  return result;
}

CFTypeRef ColorAsCFType(REALobject variant) {
  uint32_t rgb = static_cast<uint32_t>(Int32Of(variant));
  auto component = [rgb](int shift) { return static_cast<CGFloat>(((rgb >> shift) & 0xFF) / 255.0); };
  return CGColorCreateGenericRGB(component(16), component(8), component(0), 1.0f);
}

// Holds a MemoryBlock locked, and unlocks it on every way out. A host without the lock entry
// has it read unlocked: giving up a reference never taken would free the caller's block.
class LockedObject {
 public:
  explicit LockedObject(REALobject object) : object_(object), locked_(entry::HasREALLockObject()) {
    if (locked_) entry::REALLockObject(object_);
  }
  LockedObject(const LockedObject&) = delete;
  LockedObject& operator=(const LockedObject&) = delete;
  ~LockedObject() {
    if (locked_) entry::REALUnlockObject(object_);
  }

 private:
  REALobject object_;
  bool locked_;
};

bool IsA(REALobject object, const char* className) {
  REALclassRef cls = entry::pluginObjectType(className);
  return cls != nullptr && entry::RuntimeObjectIsa(object, cls);
}

CFTypeRef MemoryBlockAsCFType(REALobject block) {
  LockedObject locked(block);
  int32_t size = entry::memoryBlockGetSize(block);
  if (size < 0) size = 0;
  const UInt8* bytes = static_cast<const UInt8*>(entry::memoryBlockGetPtr(block));
  CFIndex length = bytes != nullptr ? size : 0;
  return CFDataCreate(kCFAllocatorDefault, bytes, length);
}

CFTypeRef FolderItemAsCFType(REALobject item) {
  HFSUniStr255 name;
  memset(&name, 0, sizeof name);
  FSRef ref;
  if (entry::REALFSRefFromFolderItem(item, &ref, nullptr)) {
    if (CFURLRef url = CFURLCreateFromFSRef(kCFAllocatorDefault, &ref)) return url;
  }
  // An item not there yet: the host names its parent folder and the item's own name.
  if (entry::REALFSRefFromFolderItem(item, &ref, &name)) {
    if (CFURLRef parent = CFURLCreateFromFSRef(kCFAllocatorDefault, &ref)) {
      // The record holds 255 units whatever length the host writes into it.
      const CFIndex units = name.length < 255 ? name.length : 255;
      CFStringRef component =
          units != 0 ? CFStringCreateWithCharacters(kCFAllocatorDefault, name.unicode, units) : nullptr;
      if (component != nullptr) {
        if (CFMutableStringRef decomposed = CFStringCreateMutableCopy(kCFAllocatorDefault, 0, component)) {
          CFStringNormalize(decomposed, kCFStringNormalizationFormD);
          CFRelease(component);
          component = decomposed;
        }
        CFURLRef url = CFURLCreateCopyAppendingPathComponent(kCFAllocatorDefault, parent, component, false);
        CFRelease(parent);
        CFRelease(component);
        return url;
      }
      CFRelease(parent);
    }
  }
  FSSpec spec;
  QVJ_DEPRECATED_USE_BEGIN
  if (entry::REALFSSpecFromFolderItem(&spec, item) && FSpMakeFSRef(&spec, &ref) == noErr) {
    return CFURLCreateFromFSRef(kCFAllocatorDefault, &ref);
  }
  QVJ_DEPRECATED_USE_END
  return nullptr;
}

// The doubles at the given instance-data offsets, narrowed to CGFloat, as the bytes of the
// CoreGraphics structure they make.
CFTypeRef GeometryAsCFType(REALobject object, int count) {
  CGFloat values[4];
  for (int i = 0; i < count; ++i) values[i] = static_cast<CGFloat>(ReadDouble(object, 8 * i));
  return CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(values), count * sizeof(CGFloat));
}

template <typename Ref>
CFTypeRef RetainWord(REALobject object, Ref (*retain)(Ref)) {
  uint32_t word = InstanceWord(object);
  if (word == 0) return nullptr;
  return retain(reinterpret_cast<Ref>(word));
}

CFTypeRef RetainCF(CFTypeRef value) { return CFRetain(value); }

// Sibling classes whose word 0 is handed out retained, in the order they are tried.
const char* const kRetainedClasses[] = {
    "CGFontQVJ",        "CGContextQVJ",  "CGEventQVJ",        "CGEventSourceQVJ", "CGLayerQVJ",
    "CGPSConverterQVJ", "KeychainQVJ",   "KeychainItemQVJ",   "CFObjectQVJ",      "NSAttributedStringQVJ",
    "NSTimerQVJ",       "NSCalendarQVJ", "NSCharacterSetQVJ", "NSErrorQVJ",       "NSLocaleQVJ",
    "NSTimeZoneQVJ",
};

CFTypeRef ObjectAsCFType(REALobject object) {
  if (IsA(object, "MemoryBlock")) return MemoryBlockAsCFType(object);
  if (entry::REALLoadObjectMethod(object, kTrueItem) != nullptr) return FolderItemAsCFType(object);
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
  return nullptr;
}

// Element readers: from the storage on hosts that show it, else through the host's get
// procedure. A reference read from the storage is taken like one the procedure answers.
class ArrayReader {
 public:
  explicit ArrayReader(REALarray array)
      : array_(array),
        storage_(ReadsArrayStorage(array) ? static_cast<unsigned char*>(ArrayStorage(array)) : nullptr),
        get_(storage_ == nullptr ? entry::RuntimeArrayDirectGetGetProc(array) : nullptr) {}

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

  // An object or Date element with a reference the caller gives up, when `taken` says so.
  REALobject Object(int32_t i, bool* taken) const {
    REALobject object = Value<REALobject>(i);
    *taken = object != nullptr;
    if (object != nullptr && storage_ != nullptr) {
      if (entry::HasREALLockObject())
        entry::REALLockObject(object);
      else
        *taken = false;
    }
    return object;
  }

  REALstring String(int32_t i, bool* taken) const {
    REALstring string = Value<REALstring>(i);
    *taken = string != nullptr;
    if (string != nullptr && storage_ != nullptr) {
      // Read unlocked when the lock could not be given back, or not be taken.
      if (entry::HasREALLockString() && entry::HasREALUnlockString())
        entry::REALLockString(string);
      else
        *taken = false;
    }
    return string;
  }

 private:
  REALarray array_;
  unsigned char* storage_;
  void* get_;
};

void AppendOwned(CFMutableArrayRef array, CFTypeRef value) {
  if (value == nullptr) return;
  CFArrayAppendValue(array, value);
  CFRelease(value);
}

CFTypeRef ArrayOnPathAsCFType(REALarray array, int32_t code) {
  int32_t ub = entry::RuntimeUBound(array);
  CFMutableArrayRef result = CFArrayCreateMutable(kCFAllocatorDefault, ub + 1, &kCFTypeArrayCallBacks);
  if (result == nullptr || ub < 0) return result;
  ArrayReader reader(array);
  for (int32_t i = 0; i <= ub; ++i) {
    switch (code) {
      case kVarInt32Array:
        AppendOwned(result, NewNumber(kCFNumberSInt32Type, reader.Value<int32_t>(i)));
        break;
      case kVarInt64Array:
        AppendOwned(result, NewNumber(kCFNumberSInt64Type, reader.Value<int64_t>(i)));
        break;
      case kVarSingleArray:
        AppendOwned(result, NewNumber(kCFNumberFloat32Type, reader.Value<float>(i)));
        break;
      case kVarDoubleArray:
        AppendOwned(result, NewNumber(kCFNumberFloat64Type, reader.Value<double>(i)));
        break;
      case kVarBooleanArray:
        AppendOwned(result, RetainedBoolean(reader.Value<RBBoolean>(i) != 0));
        break;
      case kVarDateArray: {
        bool taken;
        REALobject date = reader.Object(i, &taken);
        AppendOwned(result, RBDate2CFDate(date));
        if (taken) entry::REALUnlockObject(date);
        break;
      }
      case kVarStringArray: {
        bool taken;
        REALstring string = reader.String(i, &taken);
        AppendOwned(result, CopyStringOrEmpty(string));
        if (taken) entry::REALUnlockString(string);
        break;
      }
      default: {
        bool taken;
        REALobject object = reader.Object(i, &taken);
        AppendOwned(result, CopyVariantAsCFType(object));
        if (taken) entry::REALUnlockObject(object);
        break;
      }
    }
  }
  return result;
}

CFTypeRef ArrayAsCFType(REALarray array, int32_t code) {
  return ConvertCollectionOnce<CFTypeRef>(gToCoreFoundation, gConvertedToCoreFoundation, array,
                                          [array, code] { return ArrayOnPathAsCFType(array, code); });
}

}  // namespace

// ---------------------------------------------------------------------------------------

REALobject GetCFTypeAsVariant(CFTypeRef value) {
  if (value == nullptr || value == kCFNull) return nullptr;
  CFTypeID type = CFGetTypeID(value);
  if (type == CFNullGetTypeID()) return nullptr;
  for (const TypeRule& rule : kTypeRules) {
    if (type != rule.typeID()) continue;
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
  REALobject hostValue = GetCFTypeAsVariant(value);
  REALobject hostKey = GetCFTypeAsVariant(key);
  UseDictionary(dictionary);
  if (LastDictionarySetter != nullptr) LastDictionarySetter(dictionary, hostKey, hostValue);
  if (hostKey != nullptr) entry::REALUnlockObject(hostKey);
  if (hostValue != nullptr) entry::REALUnlockObject(hostValue);
}

REALobject NewHostDictionary(CFDictionaryRef dictionary) {
  if (dictionary == nullptr) return nullptr;
  return ConvertCollectionOnce<REALobject>(gToHost, gConvertedToHost, dictionary, [dictionary]() -> REALobject {
    REALobject result = entry::PluginNewInstance("Dictionary");
    if (result == nullptr) return nullptr;
    CFDictionaryApplyFunction(dictionary, MyCFDictionaryApplierFunction, result);
    LastDictionary = nullptr;
    return result;
  });
}

CFTypeRef CopyVariantAsCFType(REALobject variant) {
  if (variant == nullptr) return nullptr;
  int32_t code = VariantTypeCode(variant);
  switch (code) {
    case kVarNil:
      return nullptr;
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
      return RetainedBoolean((Int32Of(variant) & 0xFF) != 0);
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

namespace {

CFMutableDictionaryRef DictionaryOnPathAsCFType(REALobject dictionary) {
  int32_t count = 0;
  entry::REALGetPropValueInt(dictionary, "Count", &count);
  CFMutableDictionaryRef result = CFDictionaryCreateMutable(
      kCFAllocatorDefault, count, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  if (result == nullptr) return nullptr;
  for (int32_t i = 0; i < count; ++i) {
    UseDictionary(dictionary);
    REALobject key = LastDictionaryKeyGetter != nullptr ? LastDictionaryKeyGetter(dictionary, i) : nullptr;
    // The key getter may have walked another Dictionary meanwhile.
    UseDictionary(dictionary);
    REALobject value = LastDictionaryGetter != nullptr ? LastDictionaryGetter(dictionary, key) : nullptr;
    if (key != nullptr) {
      CFTypeRef k = CopyVariantAsCFType(key);
      CFTypeRef v = CopyVariantAsCFType(value);
      CFDictionarySetValue(result, k != nullptr ? k : kCFNull, v != nullptr ? v : kCFNull);
      if (k != nullptr) CFRelease(k);
      if (v != nullptr) CFRelease(v);
      entry::REALUnlockObject(key);
    }
    if (value != nullptr) entry::REALUnlockObject(value);
  }
  LastDictionary = nullptr;
  return result;
}

}  // namespace

CFMutableDictionaryRef NewCFDictionary(REALobject dictionary) {
  if (dictionary == nullptr) return nullptr;
  return ConvertCollectionOnce<CFMutableDictionaryRef>(gToCoreFoundation, gConvertedToCoreFoundation, dictionary,
                                                       [dictionary] { return DictionaryOnPathAsCFType(dictionary); });
}
