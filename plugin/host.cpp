#include "plugin/host.h"

REALResolver gResolver = nullptr;

namespace entry {
namespace {

HostEntry<RegisterPluginVersionProc> gRegisterPluginVersion("RegisterPluginVersion");
HostEntry<REALGetRBVersionProc> gREALGetRBVersion("REALGetRBVersion");
HostEntry<REALinRuntimeProc> gREALinRuntime("REALinRuntime");
HostEntry<PluginRegisterClassProc> gPluginRegisterClass("PluginRegisterClass");
HostEntry<PluginNewInstanceProc> gPluginNewInstance("PluginNewInstance");
HostEntry<REALLockObjectProc> gREALLockObject("REALLockObject");
HostEntry<REALUnlockObjectProc> gREALUnlockObject("REALUnlockObject");
HostEntry<REALLockStringProc> gREALLockString("REALLockString");
HostEntry<REALUnlockStringProc> gREALUnlockString("REALUnlockString");
HostEntry<RuntimeArrayCreateSingleDimBoundedArrayProc> gRuntimeArrayCreateSingleDimBoundedArray(
    "RuntimeArrayCreateSingleDimBoundedArray");
HostEntry<RuntimeArrayDirectGetInsertProcProc> gRuntimeArrayDirectGetInsertProc(
    "RuntimeArrayDirectGetInsertProc");
HostEntry<RuntimeArrayDirectGetSetProcProc> gRuntimeArrayDirectGetSetProc("RuntimeArrayDirectGetSetProc");
HostEntry<RuntimeArrayDirectGetGetProcProc> gRuntimeArrayDirectGetGetProc("RuntimeArrayDirectGetGetProc");
HostEntry<RuntimeUBoundProc> gRuntimeUBound("RuntimeUBound");
HostEntry<REALGetPropValueIntProc> gREALGetPropValueInt("REALGetPropValueInt");
HostEntry<REALSetPropValueIntProc> gREALSetPropValueInt("REALSetPropValueInt");
HostEntry<REALSetPropValueStringProc> gREALSetPropValueString("REALSetPropValueString");
HostEntry<REALBuildStringProc> gREALBuildString("REALBuildString");
HostEntry<REALSetStringEncodingProc> gREALSetStringEncoding("REALSetStringEncoding");
HostEntry<memoryBlockGetPtrProc> gmemoryBlockGetPtr("memoryBlockGetPtr");
HostEntry<memoryBlockGetSizeProc> gmemoryBlockGetSize("memoryBlockGetSize");
HostEntry<REALGetStringEncodingProc> gREALGetStringEncoding("REALGetStringEncoding");
HostEntry<REALGetStringCFStringProc> gREALCopyStringCFString("REALGetStringCFString");
HostEntry<REALGetStringCFStringProc> gREALGetStringCFString("REALGetStringCFString");
HostEntry<PluginGetStringDataProc> gPluginGetStringData("PluginGetStringData");
HostEntry<PluginDisposeStringDataProc> gPluginDisposeStringData("PluginDisposeStringData");
HostEntry<StringGetCStringProc> gStringGetCString("StringGetCString");
HostEntry<REALConvertStringProc> gREALConvertString("REALConvertString");
HostEntry<REALLoadGlobalMethodProc> gREALLoadGlobalMethod("REALLoadGlobalMethod");
HostEntry<RuntimeRaiseExceptionProc> gRuntimeRaiseException("RuntimeRaiseException");
HostEntry<GetEventInstanceProc> gGetEventInstance("GetEventInstance");

}  // namespace

bool HasRegisterPluginVersion() { return gRegisterPluginVersion.Get() != nullptr; }

void RegisterPluginVersion(int32_t version) { gRegisterPluginVersion(version); }

bool HasREALGetRBVersion() { return gREALGetRBVersion.Get() != nullptr; }

double REALGetRBVersion() { return gREALGetRBVersion(); }

bool REALinRuntime() { return gREALinRuntime() != 0; }

void PluginRegisterClass(REALclassDefinition* definition) { gPluginRegisterClass(definition); }

REALobject PluginNewInstance(const char* className) { return gPluginNewInstance(className); }

void REALLockObject(REALobject object) { gREALLockObject(object); }

void REALUnlockObject(REALobject object) { gREALUnlockObject(object); }

void REALLockString(REALstring string) { gREALLockString(string); }

void REALUnlockString(REALstring string) { gREALUnlockString(string); }

REALarray RuntimeArrayCreateSingleDimBoundedArray(int32_t elementType, int32_t upperBound) {
  return gRuntimeArrayCreateSingleDimBoundedArray(elementType, upperBound);
}

RuntimeArrayInsertProc RuntimeArrayDirectGetInsertProc(REALarray array) {
  return gRuntimeArrayDirectGetInsertProc(array);
}

RuntimeArraySetProc RuntimeArrayDirectGetSetProc(REALarray array) {
  return gRuntimeArrayDirectGetSetProc(array);
}

void* RuntimeArrayDirectGetGetProc(REALarray array) { return gRuntimeArrayDirectGetGetProc(array); }

int32_t RuntimeUBound(REALarray array) { return gRuntimeUBound(array); }

bool REALGetPropValueInt(REALobject object, const char* name, int32_t* value) {
  return gREALGetPropValueInt(object, name, value) != 0;
}

bool REALSetPropValueInt(REALobject object, const char* name, int32_t value) {
  return gREALSetPropValueInt(object, name, value) != 0;
}

bool REALSetPropValueString(REALobject object, const char* name, REALstring value) {
  return gREALSetPropValueString(object, name, value) != 0;
}

REALstring REALBuildString(const char* bytes, int32_t length) { return gREALBuildString(bytes, length); }

void REALSetStringEncoding(REALstring string, uint32_t encoding) { gREALSetStringEncoding(string, encoding); }

void* memoryBlockGetPtr(REALobject block) { return gmemoryBlockGetPtr(block); }

int32_t memoryBlockGetSize(REALobject block) { return gmemoryBlockGetSize(block); }

bool HasREALGetStringEncoding() { return gREALGetStringEncoding.Get() != nullptr; }

uint32_t REALGetStringEncoding(REALstring string) { return gREALGetStringEncoding(string); }

CFStringRef REALCopyStringCFString(REALstring string, bool flag) {
  return static_cast<CFStringRef>(gREALCopyStringCFString(string, flag));
}

CFStringRef REALGetStringCFString(REALstring string, bool flag) {
  return static_cast<CFStringRef>(gREALGetStringCFString(string, flag));
}

bool HasPluginGetStringData() { return gPluginGetStringData.Get() != nullptr; }

bool PluginGetStringData(REALstring string, uint32_t encoding, REALstringData* data) {
  return gPluginGetStringData(string, encoding, data) != 0;
}

bool HasPluginDisposeStringData() { return gPluginDisposeStringData.Get() != nullptr; }

void PluginDisposeStringData(REALstringData* data) { gPluginDisposeStringData(data); }

bool HasStringGetCString() { return gStringGetCString.Get() != nullptr; }

const char* StringGetCString(REALstring string) { return gStringGetCString(string); }

REALstring REALConvertString(REALstring string, uint32_t encoding) {
  return gREALConvertString(string, encoding);
}

void* REALLoadGlobalMethod(const char* module, const char* declaration) {
  return gREALLoadGlobalMethod(module, declaration);
}

void RuntimeRaiseException(REALobject exception) { gRuntimeRaiseException(exception); }

void* GetEventInstance(REALobject instance, uintptr_t token) { return gGetEventInstance(instance, token); }

}  // namespace entry

// Values: Variants, classes by name, MemoryBlocks, object methods and FolderItems.
namespace entry {
namespace {

HostEntry<StringToVariantProc> gStringToVariant("StringToVariant");
HostEntry<Int32ToVariantProc> gInt32ToVariant("Int32ToVariant");
HostEntry<Int64ToVariantProc> gInt64ToVariant("Int64ToVariant");
HostEntry<DoubleToVariantProc> gDoubleToVariant("DoubleToVariant");
HostEntry<BooleanToVariantProc> gBooleanToVariant("BooleanToVariant");
HostEntry<VariantToInt32Proc> gVariantToInt32("VariantToInt32");
HostEntry<VariantToInt64Proc> gVariantToInt64("VariantToInt64");
HostEntry<VariantToSingleProc> gVariantToSingle("VariantToSingle");
HostEntry<VariantToDoubleProc> gVariantToDouble("VariantToDouble");
HostEntry<VariantToStringProc> gVariantToString("VariantToString");
HostEntry<REALGetPropValueInt64Proc> gREALGetPropValueInt64("REALGetPropValueInt64");
HostEntry<REALGetPropValueSingleProc> gREALGetPropValueSingle("REALGetPropValueSingle");
HostEntry<REALGetPropValueDoubleProc> gREALGetPropValueDouble("REALGetPropValueDouble");
HostEntry<REALGetPropValueStringProc> gREALGetPropValueString("REALGetPropValueString");
HostEntry<REALLoadObjectMethodProc> gREALLoadObjectMethod("REALLoadObjectMethod");
HostEntry<pluginObjectTypeProc> gpluginObjectType("pluginObjectType");
HostEntry<RuntimeObjectIsaProc> gRuntimeObjectIsa("RuntimeObjectIsa");
HostEntry<REALFSRefFromFolderItemProc> gREALFSRefFromFolderItem("REALFSRefFromFolderItem");
HostEntry<REALFSSpecFromFolderItemProc> gREALFSSpecFromFolderItem("REALFSSpecFromFolderItem");
HostEntry<REALFolderItemFromParentFSRefProc> gREALFolderItemFromParentFSRef("REALFolderItemFromParentFSRef");
HostEntry<FolderItemFromFSSpecProc> gFolderItemFromFSSpec("FolderItemFromFSSpec");

template <typename Proc, typename T>
bool Read(HostEntry<Proc>& slot, REALobject variant, T* value) {
  auto f = slot.Get();
  if (!f) return false;
  *value = f(variant);
  return true;
}

template <typename Proc, typename T>
bool ReadProperty(HostEntry<Proc>& slot, REALobject object, const char* name, T* value) {
  return slot(object, name, value) != 0;
}

}  // namespace

bool HasREALLockObject() { return gREALLockObject.Get() != nullptr; }
bool HasREALUnlockObject() { return gREALUnlockObject.Get() != nullptr; }
bool HasREALLockString() { return gREALLockString.Get() != nullptr; }
bool HasREALUnlockString() { return gREALUnlockString.Get() != nullptr; }

REALobject StringToVariant(REALstring value) { return gStringToVariant(value); }

REALobject Int32ToVariant(int32_t value) { return gInt32ToVariant(value); }

REALobject Int64ToVariant(int64_t value) { return gInt64ToVariant(value); }

REALobject DoubleToVariant(double value) { return gDoubleToVariant(value); }

REALobject BooleanToVariant(RBBoolean value) { return gBooleanToVariant(value); }

bool VariantToInt32(REALobject variant, int32_t* value) { return Read(gVariantToInt32, variant, value); }
bool VariantToInt64(REALobject variant, int64_t* value) { return Read(gVariantToInt64, variant, value); }
bool VariantToSingle(REALobject variant, float* value) { return Read(gVariantToSingle, variant, value); }
bool VariantToDouble(REALobject variant, double* value) { return Read(gVariantToDouble, variant, value); }
bool VariantToString(REALobject variant, REALstring* value) { return Read(gVariantToString, variant, value); }

bool REALGetPropValueInt64(REALobject object, const char* name, int64_t* value) {
  return ReadProperty(gREALGetPropValueInt64, object, name, value);
}
bool REALGetPropValueSingle(REALobject object, const char* name, float* value) {
  return ReadProperty(gREALGetPropValueSingle, object, name, value);
}
bool REALGetPropValueDouble(REALobject object, const char* name, double* value) {
  return ReadProperty(gREALGetPropValueDouble, object, name, value);
}
bool REALGetPropValueString(REALobject object, const char* name, REALstring* value) {
  return ReadProperty(gREALGetPropValueString, object, name, value);
}

void* REALLoadObjectMethod(REALobject object, const char* declaration) {
  return gREALLoadObjectMethod(object, declaration);
}

REALclassRef pluginObjectType(const char* className) { return gpluginObjectType(className); }

bool RuntimeObjectIsa(REALobject object, REALclassRef classRef) {
  return gRuntimeObjectIsa(object, classRef) != 0;
}

bool REALFSRefFromFolderItem(REALobject item, FSRef* ref, HFSUniStr255* name) {
  return gREALFSRefFromFolderItem(item, ref, name) != 0;
}

bool REALFSSpecFromFolderItem(FSSpec* spec, REALobject item) {
  return gREALFSSpecFromFolderItem(spec, item) != 0;
}

REALobject REALFolderItemFromParentFSRef(const FSRef* parent, const HFSUniStr255* name) {
  return gREALFolderItemFromParentFSRef(parent, name);
}

REALobject FolderItemFromFSSpec(const FSSpec* spec) { return gFolderItemFromFSSpec(spec); }

}  // namespace entry
