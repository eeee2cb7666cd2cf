// The host's services, as the plug-in reaches them.
//
// Every host entry has one cache slot, filled from the resolver on first use; a null
// answer is not kept, so a later call asks again. Each entry has a typed wrapper here, in
// namespace `entry`, named after the entry: callers never cast a resolver answer. A wrapper
// whose entry is missing skips its step and answers the empty value (0, false, nil).
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <REALplugin.h>
#include <stdint.h>
#include <string.h>

extern REALResolver gResolver;

// Whether an entry answers nothing: all the wrappers need of a traits library, which the
// plug-in does without. Inline, so that clang (the Mac's compiler) emits one definition for
// all the sources that include this.
template <typename T>
inline constexpr bool kIsVoid = false;
template <>
inline constexpr bool kIsVoid<void> = true;

// One cache slot for one named entry.
template <typename Proc>
class HostEntry {
 public:
  explicit constexpr HostEntry(const char* name) : name_(name) {}
  Proc Get() {
    if (slot_ == nullptr && gResolver != nullptr) slot_ = reinterpret_cast<Proc>(gResolver(name_));
    return slot_;
  }

  // Calls the entry; when it is missing, answers the empty value of its result (0, false,
  // nil) and does nothing else.
  template <typename... Args>
  auto operator()(Args... args) -> decltype(static_cast<Proc>(nullptr)(args...)) {
    using Result = decltype(static_cast<Proc>(nullptr)(args...));
    Proc f = Get();
    if constexpr (kIsVoid<Result>) {
      if (f != nullptr) f(args...);
    } else {
      return f != nullptr ? f(args...) : Result{};
    }
  }

 private:
  const char* name_;
  Proc slot_ = nullptr;
};

namespace entry {

// Entry and registration.
bool HasRegisterPluginVersion();
void RegisterPluginVersion(int32_t version);
bool HasREALGetRBVersion();
double REALGetRBVersion();
bool REALinRuntime();
void PluginRegisterClass(REALclassDefinition* definition);

// Objects. PluginNewInstance's non-nil answer carries the creation reference.
REALobject PluginNewInstance(const char* className);
void REALLockObject(REALobject object);
void REALUnlockObject(REALobject object);
void REALLockString(REALstring string);
void REALUnlockString(REALstring string);

// Arrays.
REALarray RuntimeArrayCreateSingleDimBoundedArray(int32_t elementType, int32_t upperBound);
RuntimeArrayInsertProc RuntimeArrayDirectGetInsertProc(REALarray array);
RuntimeArraySetProc RuntimeArrayDirectGetSetProc(REALarray array);
void* RuntimeArrayDirectGetGetProc(REALarray array);
int32_t RuntimeUBound(REALarray array);

// Properties by name. The getters answer false when the entry is missing.
bool REALGetPropValueInt(REALobject object, const char* name, int32_t* value);
bool REALSetPropValueInt(REALobject object, const char* name, int32_t value);
bool REALSetPropValueString(REALobject object, const char* name, REALstring value);

// Strings.
REALstring REALBuildString(const char* bytes, int32_t length);
void REALSetStringEncoding(REALstring string, uint32_t encoding);
bool HasREALGetStringEncoding();
uint32_t REALGetStringEncoding(REALstring string);  // 0 when the entry is missing
// "REALGetStringCFString" through two slots of its own: the first is the look-up newer
// hosts are asked first, the second the one every host is asked. An owned CFString or null.
CFStringRef REALCopyStringCFString(REALstring string, bool flag);
CFStringRef REALGetStringCFString(REALstring string, bool flag);
bool HasPluginGetStringData();
bool PluginGetStringData(REALstring string, uint32_t encoding, REALstringData* data);
bool HasPluginDisposeStringData();
void PluginDisposeStringData(REALstringData* data);
bool HasStringGetCString();
const char* StringGetCString(REALstring string);                     // the string's bytes, or null
REALstring REALConvertString(REALstring string, uint32_t encoding);  // a new reference, or nil

// Framework functions by declaration; null when the host cannot load one.
void* REALLoadGlobalMethod(const char* module, const char* declaration);

// MemoryBlocks: their bytes and their size in bytes (negative when the host does not know
// it). Null and 0 when the entry is missing.
void* memoryBlockGetPtr(REALobject block);
int32_t memoryBlockGetSize(REALobject block);

// Exceptions and events.
void RuntimeRaiseException(REALobject exception);
void* GetEventInstance(REALobject instance, uintptr_t token);

// Values: Variants, classes by name, MemoryBlocks, object methods and FolderItems.
bool HasREALLockObject();
bool HasREALUnlockObject();
bool HasREALLockString();
bool HasREALUnlockString();
// New Variants (the caller's reference), or nil.
REALobject StringToVariant(REALstring value);
REALobject Int32ToVariant(int32_t value);
REALobject Int64ToVariant(int64_t value);
REALobject DoubleToVariant(double value);
REALobject BooleanToVariant(RBBoolean value);
// The Variant readers answer false, leaving *value as it was, when the entry is missing.
bool VariantToInt32(REALobject variant, int32_t* value);
bool VariantToInt64(REALobject variant, int64_t* value);
bool VariantToSingle(REALobject variant, float* value);
bool VariantToDouble(REALobject variant, double* value);
bool VariantToString(REALobject variant, REALstring* value);  // a new reference, or nil
bool REALGetPropValueInt64(REALobject object, const char* name, int64_t* value);
bool REALGetPropValueSingle(REALobject object, const char* name, float* value);
bool REALGetPropValueDouble(REALobject object, const char* name, double* value);
bool REALGetPropValueString(REALobject object, const char* name, REALstring* value);  // a new reference
// A method of the object's class by declaration, or null.
void* REALLoadObjectMethod(REALobject object, const char* declaration);
REALclassRef pluginObjectType(const char* className);  // null for a class the host does not know
bool RuntimeObjectIsa(REALobject object, REALclassRef classRef);
bool REALFSRefFromFolderItem(REALobject item, FSRef* ref, HFSUniStr255* name);
bool REALFSSpecFromFolderItem(FSSpec* spec, REALobject item);
// New FolderItems (the caller's reference), or nil.
REALobject REALFolderItemFromParentFSRef(const FSRef* parent, const HFSUniStr255* name);
REALobject FolderItemFromFSSpec(const FSSpec* spec);

}  // namespace entry

// Instance data of a plug-in object: REALInstanceDataOffset bytes into the host object,
// or the host data offset the host wrote into a class definition for classes that use it.
template <typename T = unsigned char>
inline T* InstanceData(REALobject object, uint32_t offset = REALInstanceDataOffset) {
  return reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(object) + offset);
}

// The 32-bit word `index` of an object's instance data.
inline uint32_t& InstanceWord(REALobject object, int index = 0) {
  return InstanceData<uint32_t>(object)[index];
}

// Doubles in instance data, read and written bytewise so alignment never matters.
inline double ReadDouble(REALobject object, uint32_t byteOffset,
                         uint32_t dataOffset = REALInstanceDataOffset) {
  double value;
  memcpy(&value, InstanceData(object, dataOffset) + byteOffset, sizeof value);
  return value;
}
inline void WriteDouble(REALobject object, uint32_t byteOffset, double value,
                        uint32_t dataOffset = REALInstanceDataOffset) {
  memcpy(InstanceData(object, dataOffset) + byteOffset, &value, sizeof value);
}
