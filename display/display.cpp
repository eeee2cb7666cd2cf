// CGDisplayQVJ: its class definition, the display lists and the related displays.
#include "display/display.h"

#include "plugin/arrays.h"
#include "plugin/host.h"
#include "plugin/plugin.h"
#include "plugin/records.h"
#include "plugin/siblings.h"

namespace {

// Quartz is asked for at most this many displays.
constexpr uint32_t kMaxDisplays = 32;

void CGDisplayDestructor(REALobject) {}

// Makes the list query into a cleared buffer and turns its answer into display objects.
// A Quartz error or an empty list leaves the array empty.
template <typename Query>
REALarray DisplayList(Query query) {
  ObjectArray array;
  CGDirectDisplayID ids[kMaxDisplays] = {};
  CGDisplayCount count = 0;
  CGError error = query(kMaxDisplays, ids, &count);
  if (error != kCGErrorSuccess || !array || count == 0) return array.Release();
  if (count > kMaxDisplays) count = kMaxDisplays;  // never read past the buffer
  for (CGDisplayCount i = 0; i < count; ++i) array.Append(NewDisplayObject(ids[i]));
  return array.Release();
}

REALarray rbCGGetDisplaysWithOpenGLDisplayMask(int32_t mask) {
  return DisplayList([mask](uint32_t max, CGDirectDisplayID* ids, CGDisplayCount* count) {
    return CGGetDisplaysWithOpenGLDisplayMask(static_cast<CGOpenGLDisplayMask>(mask), max, ids, count);
  });
}

REALarray ListDisplaysWithPoint(CGPoint point) {
  return DisplayList([point](uint32_t max, CGDirectDisplayID* ids, CGDisplayCount* count) {
    return CGGetDisplaysWithPoint(point, max, ids, count);
  });
}

REALarray ListDisplaysWithRect(CGRect rect) {
  return DisplayList([rect](uint32_t max, CGDirectDisplayID* ids, CGDisplayCount* count) {
    return CGGetDisplaysWithRect(rect, max, ids, count);
  });
}

REALarray rbCGGetDisplaysWithPoint2(double x, double y) {
  return ListDisplaysWithPoint(CGPoint{static_cast<CGFloat>(x), static_cast<CGFloat>(y)});
}

REALarray rbCGGetDisplaysWithRect2(double x, double y, double w, double h) {
  return ListDisplaysWithRect(CGRect{{static_cast<CGFloat>(x), static_cast<CGFloat>(y)},
                                     {static_cast<CGFloat>(w), static_cast<CGFloat>(h)}});
}

REALarray rbCGGetDisplaysWithPoint(REALobject cgpoint) { return ListDisplaysWithPoint(ReadCGPointQVJ(cgpoint)); }

REALarray rbCGGetDisplaysWithRect(REALobject cgrect) { return ListDisplaysWithRect(ReadCGRectQVJ(cgrect)); }

REALarray rbCGGetActiveDisplayList() { return DisplayList(CGGetActiveDisplayList); }

REALarray rbCGGetOnlineDisplayList() { return DisplayList(CGGetOnlineDisplayList); }

REALobject rbCGMainDisplayID() { return NewDisplayObject(CGMainDisplayID()); }

REALobject rbCGDisplayPrimaryDisplay(REALobject display) {
  return NewDisplayObject(CGDisplayPrimaryDisplay(DisplayID(display)));
}

REALobject rbCGDisplayMirrorsDisplay(REALobject display) {
  return NewDisplayObject(CGDisplayMirrorsDisplay(DisplayID(display)));
}

REALproperty CGDisplayProperties[] = {
    QVJ_WORD_PROPERTY("Handle", 0),
};

// The tables below stand in their final order; each area's entries sit under its heading.
REALmethodDefinition CGDisplayMethods[] = {
    // 1 to 6: rotation, stereo, images, shielding window, drawing context.
    // 7 to 9: display mode objects.
    QVJ_METHOD(rbCGDisplayCopyAllDisplayModes, "AllDisplayModes as CGDisplayModeQVJ()", 0),
    QVJ_METHOD(rbCGDisplayCopyDisplayMode, "DisplayMode as CGDisplayModeQVJ", 0),
    QVJ_METHOD(rbCGDisplaySetDisplayMode, "SetDisplayMode(mode as CGDisplayModeQVJ) as integer", 0),
    // 10 to 15: OpenGL mask, screen size, acceleration, colour space, rotation.
    // 16, 17: related displays.
    QVJ_METHOD(rbCGDisplayPrimaryDisplay, "PrimaryDisplay as CGDisplayQVJ", 0),
    QVJ_METHOD(rbCGDisplayMirrorsDisplay, "MirrorsDisplay as CGDisplayQVJ", 0),
    // 18 to 30: numbers and states.
    // 31: the information dictionary.
    QVJ_METHOD(GetInfo, "Info as Dictionary", 0),
    // 32 to 34: pixel size and bounds.
    // 35 to 40: mode dictionaries.
    QVJ_METHOD(rbCGDisplayAvailableModes, "AvailableModes as Dictionary()", 0),
    QVJ_METHOD(rbCGDisplayCurrentMode, "CurrentMode as Dictionary", 0),
    QVJ_METHOD(rbCGDisplayBestModeForParameters,
               "BestModeForParameters(BitsPerPixel as integer, Width as integer, Height as integer, "
               "byref ExactMatch as boolean) as Dictionary",
               0),
    QVJ_METHOD(rbCGDisplayBestModeForParametersAndRefreshRate,
               "BestModeForParametersAndRefreshRate(BitsPerPixel as integer, Width as integer, Height as integer, "
               "RefreshRate as integer, byref ExactMatch as boolean) as Dictionary",
               0),
    QVJ_METHOD(rbCGDisplayBestModeForParametersAndRefreshRateWithProperty,
               "BestModeForParametersAndRefreshRateWithProperty(BitsPerPixel as integer, Width as integer, "
               "Height as integer, RefreshRate as integer, propertyName as string, byref ExactMatch as boolean) "
               "as Dictionary",
               0),
    QVJ_METHOD(rbCGDisplaySwitchToMode, "SwitchToMode(Mode as Dictionary) as integer", 0),
    // 41 to 45: gamma.
    // 46 to 52: capture and cursor.
    // 53 to 56: palette, beam position, I/O service port.
};

REALmethodDefinition CGDisplaySharedMethods[] = {
    // 1, 2: mouse delta, shielding window level.
    // 3 to 10: display lists and the main display.
    QVJ_METHOD(rbCGGetDisplaysWithOpenGLDisplayMask,
               "GetDisplaysWithOpenGLDisplayMask(mask as integer) as CGDisplayQVJ()", 0),
    QVJ_METHOD(rbCGGetDisplaysWithPoint2, "GetDisplaysWithPoint(x as double, y as double) as CGDisplayQVJ()", 0),
    QVJ_METHOD(rbCGGetDisplaysWithRect2,
               "GetDisplaysWithRect(x as double, y as double, w as double, h as double) as CGDisplayQVJ()", 0),
    QVJ_METHOD(rbCGGetDisplaysWithPoint, "GetDisplaysWithPoint(cgpoint as CGPointQVJ) as CGDisplayQVJ()", 0),
    QVJ_METHOD(rbCGGetDisplaysWithRect, "GetDisplaysWithRect(cgrect as CGRectQVJ) as CGDisplayQVJ()", 0),
    QVJ_METHOD(rbCGGetActiveDisplayList, "GetActiveDisplayList as CGDisplayQVJ()", 0),
    QVJ_METHOD(rbCGGetOnlineDisplayList, "GetOnlineDisplayList as CGDisplayQVJ()", 0),
    QVJ_METHOD(rbCGMainDisplayID, "MainDisplay as CGDisplayQVJ", 0),
    // 11 to 14: capture of all displays, colour settings.
};

REALconstant CGDisplayConstants[] = {
    // 1, 2: capture options.
    // 3 to 17: mode-dictionary keys.
    QVJ_CONSTANT("kCGDisplayWidth = \"Width\""),
    QVJ_CONSTANT("kCGDisplayHeight = \"Height\""),
    QVJ_CONSTANT("kCGDisplayMode = \"Mode\""),
    QVJ_CONSTANT("kCGDisplayBitsPerPixel = \"BitsPerPixel\""),
    QVJ_CONSTANT("kCGDisplayBitsPerSample = \"BitsPerSample\""),
    QVJ_CONSTANT("kCGDisplaySamplesPerPixel = \"SamplesPerPixel\""),
    QVJ_CONSTANT("kCGDisplayRefreshRate = \"RefreshRate\""),
    QVJ_CONSTANT("kCGDisplayModeUsableForDesktopGUI = \"UsableForDesktopGUI\""),
    QVJ_CONSTANT("kCGDisplayIOFlags = \"IOFlags\""),
    QVJ_CONSTANT("kCGDisplayBytesPerRow = \"kCGDisplayBytesPerRow\""),
    QVJ_CONSTANT("kCGIODisplayModeID = \"IODisplayModeID\""),
    QVJ_CONSTANT("kCGDisplayModeIsSafeForHardware = \"kCGDisplayModeIsSafeForHardware\""),
    QVJ_CONSTANT("kCGDisplayModeIsInterlaced = \"kCGDisplayModeIsInterlaced\""),
    QVJ_CONSTANT("kCGDisplayModeIsStretched = \"kCGDisplayModeIsStretched\""),
    QVJ_CONSTANT("kCGDisplayModeIsTelevisionOutput = \"kCGDisplayModeIsTelevisionOutput\""),
};

}  // namespace

CGDirectDisplayID DisplayID(REALobject display) { return display != nullptr ? InstanceWord(display) : 0; }

REALobject NewDisplayObject(CGDirectDisplayID id) {
  REALobject object = entry::PluginNewInstance("CGDisplayQVJ");
  if (object != nullptr) InstanceWord(object) = id;
  return object;
}

REALclassDefinition CGDisplayClass = {
    12,                     // version
    "CGDisplayQVJ",         // name
    nullptr,                // superclass
    sizeof(uint32_t),       // instance data: the display ID
    0,                      // host data offset
    nullptr,                // constructor
    reinterpret_cast<void*>(CGDisplayDestructor),
    CGDisplayProperties, CountOf(CGDisplayProperties),
    CGDisplayMethods, CountOf(CGDisplayMethods),
    nullptr, 0,             // events
    nullptr, 0,             // event instances
    nullptr,                // interfaces
    nullptr, 0,             // bindings
    CGDisplayConstants, CountOf(CGDisplayConstants),
    REALconsoleSafe,        // class flags
    nullptr, 0,             // shared properties
    CGDisplaySharedMethods, CountOf(CGDisplaySharedMethods),
    nullptr, 0,             // delegates
    nullptr, 0,             // enumerations
};
