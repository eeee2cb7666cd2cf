// The host's services, as the plug-in reaches them.
//
// Every host entry has one cache slot, filled from the resolver on first use; a null
// answer is not kept, so a later call asks again. Each entry has a typed wrapper here, in
// namespace `entry`, named after the entry: callers never cast a resolver answer. A wrapper
// whose entry is missing skips its step and answers the empty value (0, false, nil).
// QVJ_HOST_ENTRIES below lists them all.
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

// What a slot holds, whatever its entry's type: one out-of-line look-up serves them all.
class HostEntrySlot {
 public:
  explicit constexpr HostEntrySlot(const char* name) : name_(name) {}

 protected:
  // The cached answer; else the resolver's for the name or (`global`) REALLoadGlobalMethod's
  // for the declaration, kept when not null.
  void* Resolve(bool global);

 private:
  const char* name_;
  void* slot_ = nullptr;
};

// One cache slot for one entry: the resolver's answer for its name or, for a global method
// of the host's language (kGlobal), REALLoadGlobalMethod's for its declaration.
template <typename Proc, bool kGlobal = false>
class HostEntry : public HostEntrySlot {
 public:
  using HostEntrySlot::HostEntrySlot;
  Proc Get() { return reinterpret_cast<Proc>(Resolve(kGlobal)); }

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
};

// Every host entry the plug-in reaches, in one list; each has a slot in gHostEntries, a typed
// wrapper in namespace `entry` named after it, and Has<name>() beside it.
//   ENTRY(name, result, parameters, arguments): looked up by its name; the wrapper forwards
//     its arguments and answers the entry's result as `result` (an RBBoolean as a bool).
//   ENTRY_AS(name, entry, ...): the same, a slot of its own for the entry named `entry`.
//   READER(name, type): a Variant reader; the wrapper answers false, leaving *value as it
//     was, when the entry is missing.
//   GLOBAL(name, declaration, ...): a global method the host loads by declaration.
#define QVJ_HOST_ENTRIES(ENTRY, ENTRY_AS, READER, GLOBAL)                                                  \
  /* Entry and registration. */                                                                            \
  ENTRY(RegisterPluginVersion, void, (int32_t version), (version))                                         \
  ENTRY(REALGetRBVersion, double, (), ())                                                                  \
  ENTRY(REALinRuntime, bool, (), ())                                                                       \
  ENTRY(PluginRegisterClass, void, (REALclassDefinition * definition), (definition))                       \
  /* Objects. PluginNewInstance's non-nil answer carries the creation reference. The plug-in */            \
  /* gives references back but takes no lock of its own. */                                                \
  ENTRY(PluginNewInstance, REALobject, (const char* className), (className))                               \
  ENTRY(REALUnlockObject, void, (REALobject object), (object))                                             \
  ENTRY(REALUnlockString, void, (REALstring string), (string))                                             \
  /* Null for a class the host does not know. */                                                           \
  ENTRY(pluginObjectType, REALclassRef, (const char* className), (className))                              \
  ENTRY(RuntimeObjectIsa, bool, (REALobject object, REALclassRef classRef), (object, classRef))            \
  /* A method of the object's class by declaration, or null. */                                            \
  ENTRY(REALLoadObjectMethod, void*, (REALobject object, const char* declaration), (object, declaration))  \
  /* Framework functions by declaration; null when the host cannot load one. */                            \
  ENTRY(REALLoadGlobalMethod, void*, (const char* module, const char* declaration), (module, declaration)) \
  /* Arrays. */                                                                                            \
  ENTRY(RuntimeArrayCreateSingleDimBoundedArray, REALarray, (int32_t elementType, int32_t upperBound),     \
        (elementType, upperBound))                                                                         \
  ENTRY(RuntimeArrayDirectGetInsertProc, RuntimeArrayInsertProc, (REALarray array), (array))               \
  ENTRY(RuntimeArrayDirectGetSetProc, RuntimeArraySetProc, (REALarray array), (array))                     \
  ENTRY(RuntimeArrayDirectGetGetProc, void*, (REALarray array), (array))                                   \
  ENTRY(RuntimeUBound, int32_t, (REALarray array), (array))                                                \
  /* Properties by name. The getters answer false when the entry is missing; a string is a */              \
  /* new reference. */                                                                                     \
  ENTRY(REALGetPropValueInt, bool, (REALobject object, const char* name, int32_t* value),                  \
        (object, name, value))                                                                             \
  ENTRY(REALGetPropValueInt64, bool, (REALobject object, const char* name, int64_t* value),                \
        (object, name, value))                                                                             \
  ENTRY(REALGetPropValueSingle, bool, (REALobject object, const char* name, float* value),                 \
        (object, name, value))                                                                             \
  ENTRY(REALGetPropValueDouble, bool, (REALobject object, const char* name, double* value),                \
        (object, name, value))                                                                             \
  ENTRY(REALGetPropValueString, bool, (REALobject object, const char* name, REALstring* value),            \
        (object, name, value))                                                                             \
  ENTRY(REALSetPropValueInt, bool, (REALobject object, const char* name, int32_t value),                   \
        (object, name, value))                                                                             \
  ENTRY(REALSetPropValueString, bool, (REALobject object, const char* name, REALstring value),             \
        (object, name, value))                                                                             \
  /* Strings. REALGetStringEncoding answers 0 when the entry is missing. */                                \
  ENTRY(REALBuildString, REALstring, (const char* bytes, int32_t length), (bytes, length))                 \
  ENTRY(REALSetStringEncoding, void, (REALstring string, uint32_t encoding), (string, encoding))           \
  ENTRY(REALGetStringEncoding, uint32_t, (REALstring string), (string))                                    \
  /* "REALGetStringCFString" through two slots: the first is the look-up newer hosts are */                \
  /* asked first, the second the one every host is asked. An owned CFString or null. */                    \
  ENTRY_AS(REALCopyStringCFString, REALGetStringCFString, CFStringRef, (REALstring string, bool flag),     \
           (string, flag))                                                                                 \
  ENTRY(REALGetStringCFString, CFStringRef, (REALstring string, bool flag), (string, flag))                \
  ENTRY(PluginGetStringData, bool, (REALstring string, uint32_t encoding, REALstringData * data),          \
        (string, encoding, data))                                                                          \
  ENTRY(PluginDisposeStringData, void, (REALstringData * data), (data))                                    \
  /* The string's bytes, or null. */                                                                       \
  ENTRY(StringGetCString, const char*, (REALstring string), (string))                                      \
  /* A new reference, or nil. */                                                                           \
  ENTRY(REALConvertString, REALstring, (REALstring string, uint32_t encoding), (string, encoding))         \
  /* The string's length in bytes; 0 when the method is missing. */                                        \
  GLOBAL(LenB, "LenB( s as string ) as integer", int32_t, (REALstring string), (string))                   \
  /* Variants. New ones are the caller's reference, or nil; VarType answers 0 when the */                  \
  /* method is missing. */                                                                                 \
  ENTRY(StringToVariant, REALobject, (REALstring value), (value))                                          \
  ENTRY(Int32ToVariant, REALobject, (int32_t value), (value))                                              \
  ENTRY(Int64ToVariant, REALobject, (int64_t value), (value))                                              \
  ENTRY(DoubleToVariant, REALobject, (double value), (value))                                              \
  ENTRY(BooleanToVariant, REALobject, (RBBoolean value), (value))                                          \
  READER(VariantToInt32, int32_t)                                                                          \
  READER(VariantToInt64, int64_t)                                                                          \
  READER(VariantToSingle, float)                                                                           \
  READER(VariantToDouble, double)                                                                          \
  READER(VariantToString, REALstring) /* a new reference, or nil */                                        \
  GLOBAL(VarType, "VarType(value As Variant) As Int32", int32_t, (REALobject variant), (variant))          \
  /* MemoryBlocks: their bytes and their size in bytes (negative when the host does not */                 \
  /* know it). Null and 0 when the entry is missing. */                                                    \
  ENTRY(memoryBlockGetPtr, void*, (REALobject block), (block))                                             \
  ENTRY(memoryBlockGetSize, int32_t, (REALobject block), (block))                                          \
  /* FolderItems; new ones are the caller's reference, or nil. */                                          \
  ENTRY(REALFSRefFromFolderItem, bool, (REALobject item, FSRef * ref, HFSUniStr255 * name),                \
        (item, ref, name))                                                                                 \
  ENTRY(REALFSSpecFromFolderItem, bool, (FSSpec * spec, REALobject item), (spec, item))                    \
  ENTRY(REALFolderItemFromParentFSRef, REALobject, (const FSRef* parent, const HFSUniStr255* name),        \
        (parent, name))                                                                                    \
  ENTRY(FolderItemFromFSSpec, REALobject, (const FSSpec* spec), (spec))                                    \
  /* Exceptions and events. */                                                                             \
  ENTRY(RuntimeRaiseException, void, (REALobject exception), (exception))                                  \
  ENTRY(GetEventInstance, void*, (REALobject instance, uintptr_t token), (instance, token))

// The slots, in the list's order.
struct HostEntries {
#define QVJ_SLOT(name, ...) HostEntry<name##Proc> name{#name};
#define QVJ_SLOT_AS(name, entry, ...) HostEntry<entry##Proc> name{#entry};
#define QVJ_SLOT_READER(name, type) HostEntry<name##Proc> name{#name};
#define QVJ_SLOT_GLOBAL(name, declaration, ...) HostEntry<name##Proc, true> name{declaration};
  QVJ_HOST_ENTRIES(QVJ_SLOT, QVJ_SLOT_AS, QVJ_SLOT_READER, QVJ_SLOT_GLOBAL)
#undef QVJ_SLOT
#undef QVJ_SLOT_AS
#undef QVJ_SLOT_READER
#undef QVJ_SLOT_GLOBAL
};
extern HostEntries gHostEntries;

namespace entry {

#define QVJ_WRAPPER(name, result, parameters, arguments) \
  result name parameters;                                \
  inline bool Has##name() { return gHostEntries.name.Get() != nullptr; }
#define QVJ_WRAPPER_AS(name, entry, result, parameters, arguments) \
  QVJ_WRAPPER(name, result, parameters, arguments)
#define QVJ_WRAPPER_READER(name, type) QVJ_WRAPPER(name, bool, (REALobject variant, type * value), ())
#define QVJ_WRAPPER_GLOBAL(name, declaration, result, parameters, arguments) \
  QVJ_WRAPPER(name, result, parameters, arguments)
QVJ_HOST_ENTRIES(QVJ_WRAPPER, QVJ_WRAPPER_AS, QVJ_WRAPPER_READER, QVJ_WRAPPER_GLOBAL)
#undef QVJ_WRAPPER
#undef QVJ_WRAPPER_AS
#undef QVJ_WRAPPER_READER
#undef QVJ_WRAPPER_GLOBAL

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
