#include <atomic>
#include <cstdint>

#include "quartz/quartz.h"

using namespace platform::quartz;

extern "C" {
// Constant-initialised to the newest system, so they are right before any code runs.
CFTypeID (*CGDisplayModeGetTypeID)(void) = DisplayModeGetTypeID;
CFArrayRef (*CGDisplayCopyAllDisplayModes)(CGDirectDisplayID, CFDictionaryRef) = DisplayCopyAllDisplayModes;
CGDisplayModeRef (*CGDisplayCopyDisplayMode)(CGDirectDisplayID) = DisplayCopyDisplayMode;
CGError (*CGDisplaySetDisplayMode)(CGDirectDisplayID, CGDisplayModeRef,
                                   CFDictionaryRef) = DisplaySetDisplayMode;
size_t (*CGDisplayModeGetWidth)(CGDisplayModeRef) = DisplayModeGetWidth;
size_t (*CGDisplayModeGetHeight)(CGDisplayModeRef) = DisplayModeGetHeight;
CFStringRef (*CGDisplayModeCopyPixelEncoding)(CGDisplayModeRef) = DisplayModeCopyPixelEncoding;
double (*CGDisplayModeGetRefreshRate)(CGDisplayModeRef) = DisplayModeGetRefreshRate;
uint32_t (*CGDisplayModeGetIOFlags)(CGDisplayModeRef) = DisplayModeGetIOFlags;
int32_t (*CGDisplayModeGetIODisplayModeID)(CGDisplayModeRef) = DisplayModeGetIODisplayModeID;
bool (*CGDisplayModeIsUsableForDesktopGUI)(CGDisplayModeRef) = DisplayModeIsUsableForDesktopGUI;
CGDisplayModeRef (*CGDisplayModeRetain)(CGDisplayModeRef) = DisplayModeRetain;
void (*CGDisplayModeRelease)(CGDisplayModeRef) = DisplayModeRelease;
CGError (*CGConfigureDisplayWithDisplayMode)(CGDisplayConfigRef, CGDirectDisplayID, CGDisplayModeRef,
                                             CFDictionaryRef) = ConfigureDisplayWithDisplayMode;
CGImageRef (*CGDisplayCreateImage)(CGDirectDisplayID) = DisplayCreateImage;
CGImageRef (*CGDisplayCreateImageForRect)(CGDirectDisplayID, CGRect) = DisplayCreateImageForRect;
}

namespace platform::quartz {
namespace {

// F is deduced from both arguments, so a pointer paired with an implementation of another
// signature does not compile. The pointer is taken by reference because the global itself must
// change.
template <class F>
void Set(F*& pointer, F* implementation, bool present) {
  pointer = present ? implementation : nullptr;
}

struct Introduced {
  const char* symbol;
  int minor;
};
constexpr Introduced kIntroduced[] = {
    {"CGDisplayModeGetTypeID", 6},
    {"CGDisplayCopyAllDisplayModes", 6},
    {"CGDisplayCopyDisplayMode", 6},
    {"CGDisplaySetDisplayMode", 6},
    {"CGDisplayModeGetWidth", 6},
    {"CGDisplayModeGetHeight", 6},
    {"CGDisplayModeCopyPixelEncoding", 6},
    {"CGDisplayModeGetRefreshRate", 6},
    {"CGDisplayModeGetIOFlags", 6},
    {"CGDisplayModeGetIODisplayModeID", 6},
    {"CGDisplayModeIsUsableForDesktopGUI", 6},
    {"CGDisplayModeRetain", 6},
    {"CGDisplayModeRelease", 6},
    {"CGConfigureDisplayWithDisplayMode", 6},
    {"CGDisplayCreateImage", 6},
    {"CGDisplayCreateImageForRect", 6},
    // 10.7 is our assumption: 10.6's CoreText (10A190) exports CTRunDelegateCreate and
    // CTRunDelegateGetRefCon but not the type ID, and the documentation's 10.5 does not hold.
    {"CTRunDelegateGetTypeID", 7},
    // ColorSync's display UUIDs: 10.7 is our assumption (neither 10.5 nor 10.6 has them, and
    // the 10.6 SDK does not declare them).
    {"CGDisplayCreateUUIDFromDisplayID", 7},
    {"CGDisplayGetDisplayIDFromUUID", 7},
    {"CGDisplayModeGetPixelWidth", 8},
    {"CGDisplayModeGetPixelHeight", 8},
    // A data symbol, reached through the framework bundle; 10.8 is our assumption, the system
    // that lists HiDPI modes only when asked.
    {"kCGDisplayShowDuplicateLowResolutionModes", 8},
};
constexpr size_t kIntroducedCount = sizeof kIntroduced / sizeof kIntroduced[0];
static_assert(kIntroducedCount <= 32, "one bit of gWithdrawn each");

constexpr bool Same(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) ++a, ++b;
  return *a == *b;
}
constexpr size_t IndexOf(const char* symbol) {
  for (size_t i = 0; i < kIntroducedCount; ++i)
    if (Same(kIntroduced[i].symbol, symbol)) return i;
  return kIntroducedCount;
}
constexpr size_t kRunDelegateGetTypeID = IndexOf("CTRunDelegateGetTypeID");
constexpr size_t kCreateUUIDFromDisplayID = IndexOf("CGDisplayCreateUUIDFromDisplayID");
constexpr size_t kGetDisplayIDFromUUID = IndexOf("CGDisplayGetDisplayIDFromUUID");

// What the system exports, kept as constant-initialised atomics: a weak import's resolver
// reads them while the dynamic loader relocates, perhaps before any constructor has run.
std::atomic<int> gMinor{14};
std::atomic<uint32_t> gWithdrawn{0};  // a bit per entry of kIntroduced

// No sanitizer checks: the resolver can run before the sanitizers' runtime is set up.
__attribute__((no_sanitize("address", "undefined"))) bool ExportsAt(size_t i) {
  return gMinor.load(std::memory_order_relaxed) >= kIntroduced[i].minor &&
         (gWithdrawn.load(std::memory_order_relaxed) & (uint32_t{1} << i)) == 0;
}

}  // namespace

bool SystemExports(const char* symbol) {
  size_t i = IndexOf(symbol);
  return i == kIntroducedCount || ExportsAt(i);
}

bool WithdrawSystemFunction(const char* symbol, bool withdrawn) {
  size_t i = IndexOf(symbol);
  if (i == kIntroducedCount) return false;
  if (withdrawn)
    gWithdrawn.fetch_or(uint32_t{1} << i);
  else
    gWithdrawn.fetch_and(~(uint32_t{1} << i));
  UpdateWeakImports();
  return true;
}

void RestoreSystemFunctions() {
  gWithdrawn.store(0);
  UpdateWeakImports();
}

void UpdateWeakImports() {
  gMinor.store(sim::SystemVersion().second);
#define QVJ_BIND(name, implementation) Set(name, implementation, SystemExports(#name))
  QVJ_BIND(CGDisplayModeGetTypeID, DisplayModeGetTypeID);
  QVJ_BIND(CGDisplayCopyAllDisplayModes, DisplayCopyAllDisplayModes);
  QVJ_BIND(CGDisplayCopyDisplayMode, DisplayCopyDisplayMode);
  QVJ_BIND(CGDisplaySetDisplayMode, DisplaySetDisplayMode);
  QVJ_BIND(CGDisplayModeGetWidth, DisplayModeGetWidth);
  QVJ_BIND(CGDisplayModeGetHeight, DisplayModeGetHeight);
  QVJ_BIND(CGDisplayModeCopyPixelEncoding, DisplayModeCopyPixelEncoding);
  QVJ_BIND(CGDisplayModeGetRefreshRate, DisplayModeGetRefreshRate);
  QVJ_BIND(CGDisplayModeGetIOFlags, DisplayModeGetIOFlags);
  QVJ_BIND(CGDisplayModeGetIODisplayModeID, DisplayModeGetIODisplayModeID);
  QVJ_BIND(CGDisplayModeIsUsableForDesktopGUI, DisplayModeIsUsableForDesktopGUI);
  QVJ_BIND(CGDisplayModeRetain, DisplayModeRetain);
  QVJ_BIND(CGDisplayModeRelease, DisplayModeRelease);
  QVJ_BIND(CGConfigureDisplayWithDisplayMode, ConfigureDisplayWithDisplayMode);
  QVJ_BIND(CGDisplayCreateImage, DisplayCreateImage);
  QVJ_BIND(CGDisplayCreateImageForRect, DisplayCreateImageForRect);
#undef QVJ_BIND
}

}  // namespace platform::quartz

// CTRunDelegateGetTypeID is a function, not a pointer, as the plug-in declares it, and it is
// bound as dyld binds a weak import: when the program or bundle that imports it is loaded.
// The loader asks this resolver, which answers the function, or null where the simulated
// system lacks it; a bundle loaded after a change of system sees the change, one loaded
// before keeps its binding. The resolvers have C names (an ifunc names its resolver as the
// object file does) and stay inside the library.
extern "C" {
using TypeIDFunction = CFTypeID (*)(void);
__attribute__((no_sanitize("address", "undefined"), visibility("hidden"))) TypeIDFunction
ResolveRunDelegateGetTypeID() {
  return platform::quartz::ExportsAt(platform::quartz::kRunDelegateGetTypeID) ? PlatformRunDelegateGetTypeID
                                                                              : nullptr;
}
CFTypeID CTRunDelegateGetTypeID(void) __attribute__((ifunc("ResolveRunDelegateGetTypeID")));

// The display UUID functions, bound the same way.
using CreateUUIDFunction = CFUUIDRef (*)(uint32_t);
using GetDisplayIDFunction = uint32_t (*)(CFUUIDRef);
__attribute__((no_sanitize("address", "undefined"), visibility("hidden"))) CreateUUIDFunction
ResolveCreateUUIDFromDisplayID() {
  return platform::quartz::ExportsAt(platform::quartz::kCreateUUIDFromDisplayID)
             ? PlatformDisplayCreateUUIDFromDisplayID
             : nullptr;
}
__attribute__((no_sanitize("address", "undefined"), visibility("hidden"))) GetDisplayIDFunction
ResolveGetDisplayIDFromUUID() {
  return platform::quartz::ExportsAt(platform::quartz::kGetDisplayIDFromUUID)
             ? PlatformDisplayGetDisplayIDFromUUID
             : nullptr;
}
CFUUIDRef CGDisplayCreateUUIDFromDisplayID(uint32_t display)
    __attribute__((ifunc("ResolveCreateUUIDFromDisplayID")));
uint32_t CGDisplayGetDisplayIDFromUUID(CFUUIDRef uuid) __attribute__((ifunc("ResolveGetDisplayIDFromUUID")));
}
