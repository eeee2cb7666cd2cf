// CGDisplayModeQVJ: one retained Quartz display mode per object, and the display methods
// that list, read and switch a display's modes.
//
// Every Quartz function here is newer than 10.5 and is tested for presence before use; an
// absent function or an object without a mode gives the method's empty value.
#include "bridge/strings.h"
#include "display/display.h"
#include "plugin/arrays.h"
#include "plugin/host.h"
#include "plugin/owned.h"
#include "plugin/plugin.h"
#include "plugin/records.h"

namespace {

// The mode an object holds; borrowed, never retained or released here.
CGDisplayModeRef ModeOf(REALobject object) {
  return object != nullptr ? reinterpret_cast<CGDisplayModeRef>(static_cast<uintptr_t>(InstanceWord(object)))
                           : nullptr;
}

// A new CGDisplayModeQVJ holding its own retain of `mode`; nil when none can be made.
REALobject NewModeObject(CGDisplayModeRef mode) {
  REALobject object = entry::PluginNewInstance("CGDisplayModeQVJ");
  if (object != nullptr)
    InstanceWord(object) = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(CGDisplayModeRetain(mode)));
  return object;
}

// Script code cannot call it (private scope): mode objects come only from this file.
void Constructor(REALobject) {}

void CGDisplayModeDestructor(REALobject object) {
  CGDisplayModeRef mode = ModeOf(object);
  // A mode object outlives a system that has lost the function (the tests switch versions
  // under it): its retain is still owed, and a mode is a CoreFoundation object.
  if (mode != nullptr) {
    if (CGDisplayModeRelease != nullptr)
      CGDisplayModeRelease(mode);
    else
      CFRelease(mode);
  }
  InstanceWord(object) = 0;
}

int32_t rbCGDisplayModeGetWidth(REALobject object) {
  CGDisplayModeRef mode = ModeOf(object);
  if (mode == nullptr || CGDisplayModeGetWidth == nullptr) return 0;
  return static_cast<int32_t>(CGDisplayModeGetWidth(mode));
}

int32_t rbCGDisplayModeGetHeight(REALobject object) {
  CGDisplayModeRef mode = ModeOf(object);
  if (mode == nullptr || CGDisplayModeGetHeight == nullptr) return 0;
  return static_cast<int32_t>(CGDisplayModeGetHeight(mode));
}

// Where the system has no pixel-size functions, a mode's size is its size in pixels.
int32_t rbCGDisplayModeGetPixelWidth(REALobject object) {
  CGDisplayModeRef mode = ModeOf(object);
  if (mode == nullptr) return 0;
  if (myCGDisplayModeGetPixelWidth != nullptr)
    return static_cast<int32_t>(myCGDisplayModeGetPixelWidth(mode));
  return rbCGDisplayModeGetWidth(object);
}

int32_t rbCGDisplayModeGetPixelHeight(REALobject object) {
  CGDisplayModeRef mode = ModeOf(object);
  if (mode == nullptr) return 0;
  if (myCGDisplayModeGetPixelHeight != nullptr)
    return static_cast<int32_t>(myCGDisplayModeGetPixelHeight(mode));
  return rbCGDisplayModeGetHeight(object);
}

RBBoolean rbCGDisplayModeIsUsableForDesktopGUI(REALobject object) {
  CGDisplayModeRef mode = ModeOf(object);
  if (mode == nullptr || CGDisplayModeIsUsableForDesktopGUI == nullptr) return false;
  return static_cast<RBBoolean>(CGDisplayModeIsUsableForDesktopGUI(mode));
}

double rbCGDisplayModeGetRefreshRate(REALobject object) {
  CGDisplayModeRef mode = ModeOf(object);
  if (mode == nullptr || CGDisplayModeGetRefreshRate == nullptr) return 0.0;
  return CGDisplayModeGetRefreshRate(mode);
}

// The encoding string is copied under the create rule: released once it is converted.
REALstring rbCGDisplayModeCopyPixelEncoding(REALobject object) {
  CGDisplayModeRef mode = ModeOf(object);
  if (mode == nullptr || CGDisplayModeCopyPixelEncoding == nullptr) return nullptr;
  return CFString2RBString(CFRef<CFStringRef>::Adopt(CGDisplayModeCopyPixelEncoding(mode)).Get());
}

uint32_t rbCGDisplayModeGetIOFlags(REALobject object) {
  CGDisplayModeRef mode = ModeOf(object);
  if (mode == nullptr || CGDisplayModeGetIOFlags == nullptr) return 0;
  return CGDisplayModeGetIOFlags(mode);
}

// Where the pixel size cannot be read, no mode counts as HiDPI.
RBBoolean rbCGDisplayModeIsHiDPI(REALobject object) {
  CGDisplayModeRef mode = ModeOf(object);
  if (mode == nullptr || myCGDisplayModeGetPixelWidth == nullptr || CGDisplayModeGetWidth == nullptr)
    return false;
  return static_cast<RBBoolean>(myCGDisplayModeGetPixelWidth(mode) > CGDisplayModeGetWidth(mode));
}

int32_t rbCGDisplayModeGetIODisplayModeID(REALobject object) {
  CGDisplayModeRef mode = ModeOf(object);
  if (mode == nullptr || CGDisplayModeGetIODisplayModeID == nullptr) return 0;
  return CGDisplayModeGetIODisplayModeID(mode);
}

REALproperty CGDisplayModeProperties[] = {
    QVJ_WORD_PROPERTY("Handle", 0),
};

REALmethodDefinition CGDisplayModeMethods[] = {
    QVJ_METHOD(rbCGDisplayModeGetPixelWidth, "PixelWidth as integer", REALconsoleSafe),
    QVJ_METHOD(rbCGDisplayModeGetPixelHeight, "PixelHeight as integer", REALconsoleSafe),
    QVJ_METHOD(rbCGDisplayModeIsUsableForDesktopGUI, "IsUsableForDesktopGUI as boolean", REALconsoleSafe),
    QVJ_METHOD(rbCGDisplayModeGetWidth, "Width as integer", REALconsoleSafe),
    QVJ_METHOD(rbCGDisplayModeGetHeight, "Height as integer", REALconsoleSafe),
    QVJ_METHOD(rbCGDisplayModeGetRefreshRate, "RefreshRate as double", REALconsoleSafe),
    QVJ_METHOD(rbCGDisplayModeCopyPixelEncoding, "PixelEncoding as string", REALconsoleSafe),
    QVJ_METHOD(rbCGDisplayModeGetIOFlags, "IOFlags as UInt32", REALconsoleSafe),
    QVJ_METHOD(rbCGDisplayModeGetIODisplayModeID, "IODisplayModeID as Int32", REALconsoleSafe),
    QVJ_METHOD(rbCGDisplayModeIsHiDPI, "IsHiDPI as boolean", REALconsoleSafe),
    QVJ_METHOD(Constructor, "Constructor", REALconsoleSafe | REALScopePrivate),
};

static_assert((REALconsoleSafe | REALScopePrivate) == 132, "the private constructor's flags");

}  // namespace

// clang-format off
REALclassDefinition CGDisplayModeClass = {
    12,                      // version
    "CGDisplayModeQVJ",      // name
    nullptr,                 // superclass
    sizeof(uint32_t),        // instance data: the mode reference
    0,                       // host data offset
    nullptr,                 // constructor
    reinterpret_cast<void*>(CGDisplayModeDestructor),
    CGDisplayModeProperties, CountOf(CGDisplayModeProperties),
    CGDisplayModeMethods, CountOf(CGDisplayModeMethods),
    nullptr, 0,              // events
    nullptr, 0,              // event instances
    nullptr,                 // interfaces
    nullptr, 0,              // bindings
    nullptr, 0,              // constants
    REALconsoleSafe,         // class flags
    nullptr, 0,              // shared properties
    nullptr, 0,              // shared methods
    nullptr, 0,              // delegates
    nullptr, 0,              // enumerations
};
// clang-format on

namespace {

// The array is made before Quartz is asked, so that a system without mode objects still
// answers an empty array. `options` is borrowed for the call.
REALarray AllModes(REALobject display, CFDictionaryRef options) {
  ObjectArray array;
  if (!array) return nullptr;
  if (CGDisplayCopyAllDisplayModes == nullptr) return array.Release();
  // Each object keeps its mode alive through its own retain once the array is released.
  CFRef<CFArrayRef> modes =
      CFRef<CFArrayRef>::Adopt(CGDisplayCopyAllDisplayModes(DisplayID(display), options));
  if (!modes) return array.Release();
  CFIndex count = CFArrayGetCount(modes.Get());
  for (CFIndex i = 0; i < count; ++i) {
    auto mode = static_cast<CGDisplayModeRef>(const_cast<void*>(CFArrayGetValueAtIndex(modes.Get(), i)));
    if (mode == nullptr) continue;
    array.Append(HostObject::Adopt(NewModeObject(mode)));
  }
  return array.Release();
}

}  // namespace

REALarray rbCGDisplayCopyAllDisplayModes(REALobject display) { return AllModes(display, nullptr); }

// Where the system has no key to ask with, the plain list. When the options cannot be made,
// no list: one without the modes asked for would pass for the whole.
REALarray rbCGDisplayCopyAllDisplayModesIncludingDuplicates(REALobject display,
                                                            RBBoolean includeDuplicateLowResolution) {
  if (!includeDuplicateLowResolution || myCGDisplayShowDuplicateLowResolutionModes == nullptr)
    return AllModes(display, nullptr);
  const void* keys[] = {myCGDisplayShowDuplicateLowResolutionModes};
  const void* values[] = {kCFBooleanTrue};
  CFRef<CFDictionaryRef> options = CFRef<CFDictionaryRef>::Adopt(
      CFDictionaryCreate(kCFAllocatorDefault, keys, values, 1, &kCFTypeDictionaryKeyCallBacks,
                         &kCFTypeDictionaryValueCallBacks));
  if (!options) return ObjectArray().Release();
  return AllModes(display, options.Get());
}

REALobject rbCGDisplayCopyDisplayMode(REALobject display) {
  if (CGDisplayCopyDisplayMode == nullptr) return nullptr;
  CGDisplayModeRef mode = CGDisplayCopyDisplayMode(DisplayID(display));
  if (mode == nullptr) return nullptr;
  REALobject object = NewModeObject(mode);  // the object holds a retain of its own
  CGDisplayModeRelease(mode);               // the copy's reference, made or not
  return object;
}

// A nil mode is handed on: Quartz answers it with its own error.
int32_t rbCGDisplaySetDisplayMode(REALobject display, REALobject mode) {
  if (CGDisplaySetDisplayMode == nullptr) return kNoCall;
  return CGDisplaySetDisplayMode(DisplayID(display), ModeOf(mode), nullptr);
}
