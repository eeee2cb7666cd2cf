// REALPluginMain: version negotiation, the optional Quartz look-ups and class registration.
#include <CoreFoundation/CoreFoundation.h>
#include <CoreServices/CoreServices.h>
#include <stdlib.h>
#include <string.h>

#include "plugin/classes.h"
#include "plugin/deprecated.h"
#include "plugin/host.h"
#include "plugin/owned.h"
#include "plugin/state.h"
#include "plugin/versions.h"

double rbversion = 0.0;
int32_t CurrentREALControlVersion = 9;
CFBundleRef ApplicationServicesFramework = nullptr;
CGDisplayModeGetPixelSizeProc myCGDisplayModeGetPixelWidth = nullptr;
CGDisplayModeGetPixelSizeProc myCGDisplayModeGetPixelHeight = nullptr;
CFStringRef myCGDisplayShowDuplicateLowResolutionModes = nullptr;

namespace {

int32_t ControlVersionFor(double version) {
  if (version >= host_version::kFirstWithClassVersion12) return 12;
  if (version >= host_version::kFirstWithClassVersion11) return 11;
  if (version >= host_version::kFirstWithClassVersion10) return 10;
  return 9;
}

// Loads ApplicationServices from the Frameworks folder; null when it cannot be found or
// does not load. The bundle is kept for good.
CFRef<CFBundleRef> LoadApplicationServices() {
  FSRef folder;
  QVJ_DEPRECATED_USE_BEGIN
  if (FSFindFolder(kOnAppropriateDisk, kFrameworksFolderType, kCreateFolder, &folder) != noErr)
    return CFRef<CFBundleRef>();
  QVJ_DEPRECATED_USE_END
  CFRef<CFURLRef> folderURL =
      CFRef<CFURLRef>::Adopt(CFURLCreateFromFSRef(kCFAllocatorSystemDefault, &folder));
  if (!folderURL) return CFRef<CFBundleRef>();
  CFRef<CFURLRef> frameworkURL = CFRef<CFURLRef>::Adopt(CFURLCreateCopyAppendingPathComponent(
      kCFAllocatorDefault, folderURL.Get(), CFSTR("ApplicationServices.framework"), false));
  if (!frameworkURL) return CFRef<CFBundleRef>();
  CFRef<CFBundleRef> bundle =
      CFRef<CFBundleRef>::Adopt(CFBundleCreate(kCFAllocatorDefault, frameworkURL.Get()));
  if (!bundle || !CFBundleLoadExecutable(bundle.Get())) return CFRef<CFBundleRef>();
  return bundle;
}

template <typename Record>
Record* NewZeroed(uint32_t count) {
  return static_cast<Record*>(calloc(count, sizeof(Record)));
}

// The leading words of each record, in a new zero-filled array of the shorter record.
// Null when there is nothing to copy; `failed` is set when memory ran out.
template <typename Short, typename Long>
Short* CopyLeading(const Long* records, uint32_t count, bool* failed) {
  static_assert(sizeof(Short) < sizeof(Long), "the short form is a prefix");
  if (records == nullptr || count == 0) return nullptr;
  Short* copy = NewZeroed<Short>(count);
  if (copy == nullptr) {
    *failed = true;
    return nullptr;
  }
  for (uint32_t i = 0; i < count; ++i) memcpy(&copy[i], &records[i], sizeof(Short));
  return copy;
}

// Builds the version 9 form of `def` and copies it over the record's first 25 words. The new
// arrays stay for the life of the process: the host keeps using them. False, with the
// record untouched, when memory for a copy could not be had.
bool ConvertToVersion9(REALclassDefinition* def) {
  bool failed = false;
  REALclassDefinition9 old;
  memset(&old, 0, sizeof old);
  old.version = 9;
  old.name = def->name;
  old.superName = def->superName;
  old.dataSize = def->dataSize;
  old.forSystemUse = def->forSystemUse;
  old.constructor = def->constructor;
  old.destructor = def->destructor;

  if (def->properties != nullptr && def->propertyCount != 0) {
    old.properties = FixProperties(def->properties, def->propertyCount);
    failed |= old.properties == nullptr;
  }
  old.propertyCount = def->propertyCount;
  old.methods = CopyLeading<REALmethodDefinition9>(def->methods, def->methodCount, &failed);
  old.methodCount = def->methodCount;
  old.events = CopyLeading<REALevent9>(def->events, def->eventCount, &failed);
  old.eventCount = def->eventCount;
  old.eventInstances = def->eventInstances;
  old.eventInstanceCount = def->eventInstanceCount;
  old.interfaces = def->interfaces;
  old.bindDescriptions = nullptr;
  old.bindDescriptionCount = 0;
  old.constants = CopyLeading<REALconstant9>(def->constants, def->constantCount, &failed);
  old.constantCount = def->constantCount;
  old.mFlags = def->mFlags;
  if (def->sharedProperties != nullptr && def->sharedPropertyCount != 0) {
    old.sharedProperties = FixProperties(def->sharedProperties, def->sharedPropertyCount);
    failed |= old.sharedProperties == nullptr;
  }
  old.sharedPropertyCount = def->sharedPropertyCount;
  old.sharedMethods = CopyLeading<REALmethodDefinition9>(def->sharedMethods, def->sharedMethodCount, &failed);
  old.sharedMethodCount = def->sharedMethodCount;

  if (failed) {
    free(old.properties);
    free(old.methods);
    free(old.events);
    free(old.constants);
    free(old.sharedProperties);
    free(old.sharedMethods);
    return false;
  }
  // The event records now point at their copies, where the host writes the tokens.
  for (uint32_t i = 0; i < old.eventCount && old.events != nullptr; ++i) {
    def->events[i].forSystemUse = reinterpret_cast<uintptr_t>(&old.events[i]);
  }
  static_assert(sizeof old == 100, "version 9 class definition");
  memcpy(def, &old, sizeof old);
  return true;
}

}  // namespace

REALproperty9* FixProperties(const REALproperty* records, uint32_t count) {
  bool failed = false;
  return CopyLeading<REALproperty9>(records, count, &failed);
}

void MyREALRegisterClass(REALclassDefinition* definition) {
  definition->dataSize = (definition->dataSize + 15u) & ~15u;
  if (CurrentREALControlVersion > 9) {
    definition->version = static_cast<uint32_t>(CurrentREALControlVersion);
    entry::PluginRegisterClass(definition);
    return;
  }
  if (ConvertToVersion9(definition)) entry::PluginRegisterClass(definition);
}

extern "C" __attribute__((visibility("default"))) void REALPluginMain(REALResolver resolver) {
  gResolver = resolver;
  entry::HasRegisterPluginVersion();
  if (entry::HasREALGetRBVersion()) rbversion = entry::REALGetRBVersion();
  CurrentREALControlVersion = ControlVersionFor(rbversion);
  entry::RegisterPluginVersion(CurrentREALControlVersion);

  if (entry::REALinRuntime()) {
    ApplicationServicesFramework = LoadApplicationServices().Take();
    if (ApplicationServicesFramework != nullptr) {
      myCGDisplayModeGetPixelWidth =
          reinterpret_cast<CGDisplayModeGetPixelSizeProc>(CFBundleGetFunctionPointerForName(
              ApplicationServicesFramework, CFSTR("CGDisplayModeGetPixelWidth")));
      myCGDisplayModeGetPixelHeight =
          reinterpret_cast<CGDisplayModeGetPixelSizeProc>(CFBundleGetFunctionPointerForName(
              ApplicationServicesFramework, CFSTR("CGDisplayModeGetPixelHeight")));
      // A constant: the look-up answers where it is kept.
      const CFStringRef* key = static_cast<const CFStringRef*>(CFBundleGetDataPointerForName(
          ApplicationServicesFramework, CFSTR("kCGDisplayShowDuplicateLowResolutionModes")));
      if (key != nullptr) myCGDisplayShowDuplicateLowResolutionModes = *key;
    }
  }

  RegisterPluginClasses();
}
