// CGDisplayModeQVJ: one retained Quartz display mode per object, and the display methods
// that list, read and switch a display's modes.
//
// Every Quartz function here is newer than 10.5 and is tested for presence before use; an
// absent function or an object without a mode gives the method's empty value.
#include "modes/modes.h"

#include "bridge/strings.h"
#include "display/display.h"
#include "plugin/arrays.h"
#include "plugin/classes.h"
#include "plugin/host.h"
#include "plugin/owned.h"
#include "plugin/records.h"
#include "plugin/state.h"

namespace {

// A new CGDisplayModeQVJ holding a reference of its own to `mode`, which it borrows; nil
// when none can be made.
HostObject NewModeObject(CGDisplayModeRef mode) {
  HostObject object = HostObject::Adopt(entry::PluginNewInstance("CGDisplayModeQVJ"));
  if (object) {
    CFRef<CGDisplayModeRef> held = CFRef<CGDisplayModeRef>::Retain(mode);
    InstanceWord(object.Get()) = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(held.Take()));
  }
  return object;
}

// Script code cannot call it (private scope): mode objects come only from this file.
void Constructor(REALobject) {}

// The object's reference to its mode, taken back to be given up.
void CGDisplayModeDestructor(REALobject object) {
  CFRef<CGDisplayModeRef> held = CFRef<CGDisplayModeRef>::Adopt(ModeOf(object));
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

REALstring rbCGDisplayModeCopyPixelEncoding(REALobject object) {
  CGDisplayModeRef mode = ModeOf(object);
  if (mode == nullptr || CGDisplayModeCopyPixelEncoding == nullptr) return nullptr;
  return CFString2RBString(CFRef<CFStringRef>::Adopt(CGDisplayModeCopyPixelEncoding(mode)).Get()).Take();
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

REALclassDefinition CGDisplayModeClass = ClassRecord("CGDisplayModeQVJ", sizeof(uint32_t))  // the mode
                                             .Destructor(CGDisplayModeDestructor)
                                             .Properties(CGDisplayModeProperties)
                                             .Methods(CGDisplayModeMethods)
                                             .ConsoleSafe();

namespace {

// The array is made before Quartz is asked, so that a system without mode objects still
// answers an empty array. `options` is borrowed for the call.
REALarray AllModes(REALobject display, CFDictionaryRef options) {
  ObjectArray array;
  if (!array) return nullptr;
  if (CGDisplayCopyAllDisplayModes == nullptr) return array.Take();
  // Each object keeps its mode alive through its own retain once the array is released.
  CFRef<CFArrayRef> modes =
      CFRef<CFArrayRef>::Adopt(CGDisplayCopyAllDisplayModes(DisplayID(display), options));
  if (!modes) return array.Take();
  CFIndex count = CFArrayGetCount(modes.Get());
  for (CFIndex i = 0; i < count; ++i) {
    auto mode = static_cast<CGDisplayModeRef>(const_cast<void*>(CFArrayGetValueAtIndex(modes.Get(), i)));
    if (mode == nullptr) continue;
    array.Append(NewModeObject(mode));
  }
  return array.Take();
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
  if (!options) return ObjectArray().Take();
  return AllModes(display, options.Get());
}

REALobject rbCGDisplayCopyDisplayMode(REALobject display) {
  if (CGDisplayCopyDisplayMode == nullptr) return nullptr;
  CFRef<CGDisplayModeRef> mode = CFRef<CGDisplayModeRef>::Adopt(CGDisplayCopyDisplayMode(DisplayID(display)));
  if (!mode) return nullptr;
  return NewModeObject(mode.Get()).Take();
}

// A nil mode is handed on: Quartz answers it with its own error.
int32_t rbCGDisplaySetDisplayMode(REALobject display, REALobject mode) {
  if (CGDisplaySetDisplayMode == nullptr) return kNoCall;
  return CGDisplaySetDisplayMode(DisplayID(display), ModeOf(mode), nullptr);
}
