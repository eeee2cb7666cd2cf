// The host's plug-in interface: the records a plug-in hands the host, the handles it
// receives, and the shape of every host entry it looks up by name through the resolver.
//
// Everything here is laid out for a 32-bit process: pointers and words are 4 bytes, and
// the static_asserts below pin the sizes the host reads.
#ifndef REALPLUGIN_H
#define REALPLUGIN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned char RBBoolean;  // crosses the boundary as one byte

// Handles owned by the host and counted through its lock and unlock entries.
typedef struct REALobjectStruct* REALobject;
typedef struct REALstringStruct* REALstring;
typedef struct REALarrayStruct* REALarray;
typedef struct REALclassRefStruct* REALclassRef;

// ---------------------------------------------------------------------------------------
// Records of a class definition. The current layouts come first; the version 9 layout of
// each record is its leading words.

typedef struct REALproperty {
  const char* group;
  const char* name;
  const char* type;
  uint32_t flags;
  void* getter;  // (void*)-1: the host's standard getter, reading the word at `param`
  void* setter;  // null: read-only
  uintptr_t param;
  const char* editor;
  uint32_t enumCount;
  const char** enumEntries;
  uint32_t attributeCount;
  const void* attributes;
} REALproperty;

typedef struct REALproperty9 {
  const char* group;
  const char* name;
  const char* type;
  uint32_t flags;
  void* getter;
  void* setter;
  uintptr_t param;
  const char* editor;
  uint32_t enumCount;
  const char** enumEntries;
} REALproperty9;

typedef struct REALmethodDefinition {
  void* function;
  void* setterFunction;
  const char* declaration;
  uint32_t mFlags;
  uint32_t attributeCount;
  const void* attributes;
} REALmethodDefinition;

typedef struct REALmethodDefinition9 {
  void* function;
  void* setterFunction;
  const char* declaration;
  uint32_t mFlags;
} REALmethodDefinition9;

typedef struct REALevent {
  const char* declaration;
  uintptr_t forSystemUse;  // the event token, written by the host at registration
  uint32_t attributeCount;
  const void* attributes;
} REALevent;

typedef struct REALevent9 {
  const char* declaration;
  uintptr_t forSystemUse;
} REALevent9;

typedef struct REALconstant {
  const char* declaration;
  uintptr_t reserved1;
  uintptr_t reserved2;
  uint32_t attributeCount;
  const void* attributes;
} REALconstant;

typedef struct REALconstant9 {
  const char* declaration;
  uintptr_t reserved1;
  uintptr_t reserved2;
} REALconstant9;

typedef struct REALeventInstance {
  const char* name;
  void* function;
} REALeventInstance;

typedef struct REALclassDefinition {
  uint32_t version;
  const char* name;
  const char* superName;
  uint32_t dataSize;
  uint32_t forSystemUse;  // host data offset, written by the host at registration
  void* constructor;
  void* destructor;
  REALproperty* properties;
  uint32_t propertyCount;
  REALmethodDefinition* methods;
  uint32_t methodCount;
  REALevent* events;
  uint32_t eventCount;
  REALeventInstance* eventInstances;
  uint32_t eventInstanceCount;
  const char* interfaces;
  void* bindDescriptions;
  uint32_t bindDescriptionCount;
  REALconstant* constants;
  uint32_t constantCount;
  uint32_t mFlags;
  REALproperty* sharedProperties;
  uint32_t sharedPropertyCount;
  REALmethodDefinition* sharedMethods;
  uint32_t sharedMethodCount;
  // Not present in the version 9 layout:
  void* delegates;
  uint32_t delegateCount;
  void* enums;
  uint32_t enumCount;
} REALclassDefinition;

// The version 9 layout: the first 25 words of the current one.
typedef struct REALclassDefinition9 {
  uint32_t version;
  const char* name;
  const char* superName;
  uint32_t dataSize;
  uint32_t forSystemUse;
  void* constructor;
  void* destructor;
  REALproperty9* properties;
  uint32_t propertyCount;
  REALmethodDefinition9* methods;
  uint32_t methodCount;
  REALevent9* events;
  uint32_t eventCount;
  REALeventInstance* eventInstances;
  uint32_t eventInstanceCount;
  const char* interfaces;
  void* bindDescriptions;
  uint32_t bindDescriptionCount;
  REALconstant9* constants;
  uint32_t constantCount;
  uint32_t mFlags;
  REALproperty9* sharedProperties;
  uint32_t sharedPropertyCount;
  REALmethodDefinition9* sharedMethods;
  uint32_t sharedMethodCount;
} REALclassDefinition9;

// Standard getter marker for REALproperty.getter.
#define REALstandardGetter ((void*)(intptr_t)-1)

// Method flags.
enum {
  REALconsoleSafe = 4,    // usable in console applications
  REALScopePrivate = 128  // not callable from script code
};

// Where a plug-in object's own instance data begins, for classes without a host data offset.
enum { REALInstanceDataOffset = 24 };

// Array element types for RuntimeArrayCreateSingleDimBoundedArray.
enum { REALArrayObjects = 4 };

// Variant type codes, as VarType and a Variant's "Type" property answer them; an array's
// code is kVarArray | the code of its element.
enum {
  kVarNil = 0,
  kVarInt32 = 2,
  kVarInt64 = 3,
  kVarSingle = 4,
  kVarDouble = 5,
  kVarCurrency = 6,
  kVarDate = 7,
  kVarString = 8,
  kVarObject = 9,
  kVarBoolean = 11,
  kVarColor = 16,
  kVarPtr = 21,
  kVarArray = 0x1000,
  kVarInt32Array = kVarArray | kVarInt32,
  kVarInt64Array = kVarArray | kVarInt64,
  kVarSingleArray = kVarArray | kVarSingle,
  kVarDoubleArray = kVarArray | kVarDouble,
  kVarDateArray = kVarArray | kVarDate,
  kVarStringArray = kVarArray | kVarString,
  kVarObjectArray = kVarArray | kVarObject,
  kVarBooleanArray = kVarArray | kVarBoolean
};

// A private copy of a host string's bytes in a wanted encoding.
typedef struct REALstringData {
  const void* data;
  uint32_t length;    // bytes of text, without the terminator
  uint32_t encoding;  // the encoding that was asked for
} REALstringData;

// The record of a host string, as far as plug-ins of old hosts read it: the storage block
// (text from its second byte) at byte 4 and the length in bytes at byte 12.
typedef struct REALstringStruct {
  int32_t refCount;
  unsigned char* storage;
  uint32_t reserved;
  int32_t length;
} REALstringStruct;

// Every host object (arrays and Variants included) begins with a 24-byte header; for an
// array, the word at byte 8 of that header holds the element storage, or null when the
// storage cannot be written directly.
enum { REALArrayStorageOffset = 8 };

// ---------------------------------------------------------------------------------------
// Host entries, by the shape the plug-in calls them with.

typedef void* (*REALResolver)(const char* entryName);

typedef void (*RegisterPluginVersionProc)(int32_t version);
typedef double (*REALGetRBVersionProc)(void);
typedef RBBoolean (*REALinRuntimeProc)(void);
typedef void (*PluginRegisterClassProc)(REALclassDefinition* definition);

typedef REALobject (*PluginNewInstanceProc)(const char* className);
typedef void (*REALLockObjectProc)(REALobject object);
typedef void (*REALUnlockObjectProc)(REALobject object);
typedef void (*REALLockStringProc)(REALstring string);
typedef void (*REALUnlockStringProc)(REALstring string);

typedef void (*RuntimeArrayInsertProc)(REALarray array, int32_t index, REALobject value);
typedef void (*RuntimeArraySetProc)(REALarray array, REALobject value, int32_t index);
typedef REALobject (*RuntimeArrayGetProc)(REALarray array, int32_t index);
typedef REALarray (*RuntimeArrayCreateSingleDimBoundedArrayProc)(int32_t elementType, int32_t upperBound);
typedef RuntimeArrayInsertProc (*RuntimeArrayDirectGetInsertProcProc)(REALarray array);
typedef RuntimeArraySetProc (*RuntimeArrayDirectGetSetProcProc)(REALarray array);
// The get procedure answered depends on the element kind: it returns the element's own
// type (int32_t, int64_t, float, double, RBBoolean, REALstring or REALobject).
typedef void* (*RuntimeArrayDirectGetGetProcProc)(REALarray array);
typedef int32_t (*RuntimeUBoundProc)(REALarray array);

typedef RBBoolean (*REALGetPropValueIntProc)(REALobject object, const char* name, int32_t* value);
typedef RBBoolean (*REALGetPropValueInt64Proc)(REALobject object, const char* name, int64_t* value);
typedef RBBoolean (*REALGetPropValueSingleProc)(REALobject object, const char* name, float* value);
typedef RBBoolean (*REALGetPropValueDoubleProc)(REALobject object, const char* name, double* value);
typedef RBBoolean (*REALGetPropValueStringProc)(REALobject object, const char* name, REALstring* value);
typedef RBBoolean (*REALSetPropValueIntProc)(REALobject object, const char* name, int32_t value);
typedef RBBoolean (*REALSetPropValueInt64Proc)(REALobject object, const char* name, int64_t value);
typedef RBBoolean (*REALSetPropValueDoubleProc)(REALobject object, const char* name, double value);
typedef RBBoolean (*REALSetPropValueStringProc)(REALobject object, const char* name, REALstring value);

typedef REALobject (*StringToVariantProc)(REALstring value);
typedef REALobject (*Int32ToVariantProc)(int32_t value);
typedef REALobject (*Int64ToVariantProc)(int64_t value);
typedef REALobject (*DoubleToVariantProc)(double value);
typedef REALobject (*BooleanToVariantProc)(RBBoolean value);
typedef REALobject (*SingleToVariantProc)(float value);
typedef REALobject (*ColorToVariantProc)(uint32_t value);
typedef int32_t (*VariantToInt32Proc)(REALobject variant);
typedef int64_t (*VariantToInt64Proc)(REALobject variant);
typedef float (*VariantToSingleProc)(REALobject variant);
typedef double (*VariantToDoubleProc)(REALobject variant);
typedef REALstring (*VariantToStringProc)(REALobject variant);  // a new reference

typedef void* (*REALLoadGlobalMethodProc)(const char* module, const char* declaration);
// Global methods of the host's language, loaded by declaration through REALLoadGlobalMethod.
typedef int32_t (*LenBProc)(REALstring s);         // "LenB(s as string) as integer"
typedef int32_t (*VarTypeProc)(REALobject value);  // "VarType(value As Variant) As Int32"
typedef void* (*REALLoadObjectMethodProc)(REALobject object, const char* declaration);
typedef REALclassRef (*pluginObjectTypeProc)(const char* className);
typedef RBBoolean (*RuntimeObjectIsaProc)(REALobject object, REALclassRef classRef);
typedef void* (*memoryBlockGetPtrProc)(REALobject block);
typedef int32_t (*memoryBlockGetSizeProc)(REALobject block);
typedef void (*RuntimeRaiseExceptionProc)(REALobject exception);
typedef void* (*GetEventInstanceProc)(REALobject instance, uintptr_t token);

// Strings. Encodings are CoreFoundation's encoding numbers.
typedef REALstring (*REALBuildStringProc)(const char* bytes, int32_t length);
typedef void (*REALSetStringEncodingProc)(REALstring string, uint32_t encoding);
typedef uint32_t (*REALGetStringEncodingProc)(REALstring string);
typedef const void* (*REALGetStringCFStringProc)(REALstring string, RBBoolean flag);  // CFStringRef, owned
typedef RBBoolean (*PluginGetStringDataProc)(REALstring string, uint32_t encoding, REALstringData* data);
typedef void (*PluginDisposeStringDataProc)(REALstringData* data);
typedef const char* (*StringGetCStringProc)(REALstring string);
typedef REALstring (*REALConvertStringProc)(REALstring string, uint32_t encoding);  // a new reference

// Files. The File Manager records are opaque here.
struct FSRef;
struct FSSpec;
struct HFSUniStr255;
typedef RBBoolean (*REALFSRefFromFolderItemProc)(REALobject item, struct FSRef* ref,
                                                 struct HFSUniStr255* name);
typedef RBBoolean (*REALFSSpecFromFolderItemProc)(struct FSSpec* spec, REALobject item);
typedef REALobject (*REALFolderItemFromParentFSRefProc)(const struct FSRef* parent,
                                                        const struct HFSUniStr255* name);
typedef REALobject (*FolderItemFromFSSpecProc)(const struct FSSpec* spec);

// The one function a plug-in exports.
typedef void (*REALPluginMainProc)(REALResolver resolver);

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(void*) == 4, "the host interface is 32-bit");
static_assert(sizeof(REALclassDefinition) == 116, "class definition, current layout");
static_assert(sizeof(REALclassDefinition9) == 100, "class definition, version 9 layout");
static_assert(offsetof(REALclassDefinition, delegates) == 100, "version 9 layout is the leading words");
static_assert(sizeof(REALproperty) == 48 && sizeof(REALproperty9) == 40, "property records");
static_assert(sizeof(REALmethodDefinition) == 24 && sizeof(REALmethodDefinition9) == 16, "method records");
static_assert(sizeof(REALevent) == 16 && sizeof(REALevent9) == 8, "event records");
static_assert(sizeof(REALconstant) == 20 && sizeof(REALconstant9) == 12, "constant records");
static_assert(sizeof(REALstringData) == 12, "string-data record");
static_assert(offsetof(REALstringStruct, storage) == 4 && offsetof(REALstringStruct, length) == 12,
              "string record words read by old plug-ins");
#endif

#endif  // REALPLUGIN_H
