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
HostEntry<RuntimeArrayDirectGetInsertProcProc> gRuntimeArrayDirectGetInsertProc("RuntimeArrayDirectGetInsertProc");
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

void RegisterPluginVersion(int32_t version) {
  if (auto f = gRegisterPluginVersion.Get()) f(version);
}

bool HasREALGetRBVersion() { return gREALGetRBVersion.Get() != nullptr; }

double REALGetRBVersion() {
  auto f = gREALGetRBVersion.Get();
  return f ? f() : 0.0;
}

bool REALinRuntime() {
  auto f = gREALinRuntime.Get();
  return f && f() != 0;
}

void PluginRegisterClass(REALclassDefinition* definition) {
  if (auto f = gPluginRegisterClass.Get()) f(definition);
}

REALobject PluginNewInstance(const char* className) {
  auto f = gPluginNewInstance.Get();
  return f ? f(className) : nullptr;
}

void REALLockObject(REALobject object) {
  if (auto f = gREALLockObject.Get()) f(object);
}

void REALUnlockObject(REALobject object) {
  if (auto f = gREALUnlockObject.Get()) f(object);
}

void REALLockString(REALstring string) {
  if (auto f = gREALLockString.Get()) f(string);
}

void REALUnlockString(REALstring string) {
  if (auto f = gREALUnlockString.Get()) f(string);
}

REALarray RuntimeArrayCreateSingleDimBoundedArray(int32_t elementType, int32_t upperBound) {
  auto f = gRuntimeArrayCreateSingleDimBoundedArray.Get();
  return f ? f(elementType, upperBound) : nullptr;
}

RuntimeArrayInsertProc RuntimeArrayDirectGetInsertProc(REALarray array) {
  auto f = gRuntimeArrayDirectGetInsertProc.Get();
  return f ? f(array) : nullptr;
}

RuntimeArraySetProc RuntimeArrayDirectGetSetProc(REALarray array) {
  auto f = gRuntimeArrayDirectGetSetProc.Get();
  return f ? f(array) : nullptr;
}

void* RuntimeArrayDirectGetGetProc(REALarray array) {
  auto f = gRuntimeArrayDirectGetGetProc.Get();
  return f ? f(array) : nullptr;
}

int32_t RuntimeUBound(REALarray array) {
  auto f = gRuntimeUBound.Get();
  return f ? f(array) : 0;
}

bool REALGetPropValueInt(REALobject object, const char* name, int32_t* value) {
  auto f = gREALGetPropValueInt.Get();
  return f && f(object, name, value) != 0;
}

bool REALSetPropValueInt(REALobject object, const char* name, int32_t value) {
  auto f = gREALSetPropValueInt.Get();
  return f && f(object, name, value) != 0;
}

bool REALSetPropValueString(REALobject object, const char* name, REALstring value) {
  auto f = gREALSetPropValueString.Get();
  return f && f(object, name, value) != 0;
}

REALstring REALBuildString(const char* bytes, int32_t length) {
  auto f = gREALBuildString.Get();
  return f ? f(bytes, length) : nullptr;
}

void REALSetStringEncoding(REALstring string, uint32_t encoding) {
  if (auto f = gREALSetStringEncoding.Get()) f(string, encoding);
}

void* memoryBlockGetPtr(REALobject block) {
  auto f = gmemoryBlockGetPtr.Get();
  return f ? f(block) : nullptr;
}

int32_t memoryBlockGetSize(REALobject block) {
  auto f = gmemoryBlockGetSize.Get();
  return f ? f(block) : 0;
}

bool HasREALGetStringEncoding() { return gREALGetStringEncoding.Get() != nullptr; }

uint32_t REALGetStringEncoding(REALstring string) {
  auto f = gREALGetStringEncoding.Get();
  return f ? f(string) : 0;
}

CFStringRef REALCopyStringCFString(REALstring string, bool flag) {
  auto f = gREALCopyStringCFString.Get();
  return f ? static_cast<CFStringRef>(f(string, flag)) : nullptr;
}

CFStringRef REALGetStringCFString(REALstring string, bool flag) {
  auto f = gREALGetStringCFString.Get();
  return f ? static_cast<CFStringRef>(f(string, flag)) : nullptr;
}

bool HasPluginGetStringData() { return gPluginGetStringData.Get() != nullptr; }

bool PluginGetStringData(REALstring string, uint32_t encoding, REALstringData* data) {
  auto f = gPluginGetStringData.Get();
  return f && f(string, encoding, data) != 0;
}

bool HasPluginDisposeStringData() { return gPluginDisposeStringData.Get() != nullptr; }

void PluginDisposeStringData(REALstringData* data) {
  if (auto f = gPluginDisposeStringData.Get()) f(data);
}

bool HasStringGetCString() { return gStringGetCString.Get() != nullptr; }

const char* StringGetCString(REALstring string) {
  auto f = gStringGetCString.Get();
  return f ? f(string) : nullptr;
}

REALstring REALConvertString(REALstring string, uint32_t encoding) {
  auto f = gREALConvertString.Get();
  return f ? f(string, encoding) : nullptr;
}

void* REALLoadGlobalMethod(const char* module, const char* declaration) {
  auto f = gREALLoadGlobalMethod.Get();
  return f ? f(module, declaration) : nullptr;
}

void RuntimeRaiseException(REALobject exception) {
  if (auto f = gRuntimeRaiseException.Get()) f(exception);
}

void* GetEventInstance(REALobject instance, uintptr_t token) {
  auto f = gGetEventInstance.Get();
  return f ? f(instance, token) : nullptr;
}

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
  auto f = slot.Get();
  return f && f(object, name, value) != 0;
}

}  // namespace

bool HasREALLockObject() { return gREALLockObject.Get() != nullptr; }
bool HasREALLockString() { return gREALLockString.Get() != nullptr; }

REALobject StringToVariant(REALstring value) {
  auto f = gStringToVariant.Get();
  return f ? f(value) : nullptr;
}

REALobject Int32ToVariant(int32_t value) {
  auto f = gInt32ToVariant.Get();
  return f ? f(value) : nullptr;
}

REALobject Int64ToVariant(int64_t value) {
  auto f = gInt64ToVariant.Get();
  return f ? f(value) : nullptr;
}

REALobject DoubleToVariant(double value) {
  auto f = gDoubleToVariant.Get();
  return f ? f(value) : nullptr;
}

REALobject BooleanToVariant(RBBoolean value) {
  auto f = gBooleanToVariant.Get();
  return f ? f(value) : nullptr;
}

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
  auto f = gREALLoadObjectMethod.Get();
  return f ? f(object, declaration) : nullptr;
}

REALclassRef pluginObjectType(const char* className) {
  auto f = gpluginObjectType.Get();
  return f ? f(className) : nullptr;
}

bool RuntimeObjectIsa(REALobject object, REALclassRef classRef) {
  auto f = gRuntimeObjectIsa.Get();
  return f && f(object, classRef) != 0;
}

bool REALFSRefFromFolderItem(REALobject item, FSRef* ref, HFSUniStr255* name) {
  auto f = gREALFSRefFromFolderItem.Get();
  return f && f(item, ref, name) != 0;
}

bool REALFSSpecFromFolderItem(FSSpec* spec, REALobject item) {
  auto f = gREALFSSpecFromFolderItem.Get();
  return f && f(spec, item) != 0;
}

REALobject REALFolderItemFromParentFSRef(const FSRef* parent, const HFSUniStr255* name) {
  auto f = gREALFolderItemFromParentFSRef.Get();
  return f ? f(parent, name) : nullptr;
}

REALobject FolderItemFromFSSpec(const FSSpec* spec) {
  auto f = gFolderItemFromFSSpec.Get();
  return f ? f(spec) : nullptr;
}

}  // namespace entry
