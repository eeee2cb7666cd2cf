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
