// CGDisplayQVJ: its class definition, the display lists and the related displays.
#include "display/display.h"

#include "plugin/arrays.h"
#include "plugin/classes.h"
#include "plugin/host.h"
#include "plugin/owned.h"
#include "plugin/records.h"
#include "plugin/siblings.h"

namespace {

// Quartz is asked for at most this many displays.
constexpr uint32_t kMaxDisplays = 32;

// Nothing to release: an instance holds only a display ID, a plain number that owns no Quartz
// resource. Destroying the object leaves the display as it was.
void CGDisplayDestructor(REALobject) {}

// Makes the list query into a cleared buffer and turns its answer into display objects.
// A Quartz error or an empty list leaves the array empty.
template <typename Query>
REALarray DisplayList(Query query) {
  // Made before the query, so every way out has the same array to give: filled, or still empty
  // after an error.
  ObjectArray array;
  // Clearing matters if Quartz counts more displays than it writes: the slots left over then read
  // as 0, the null display, and not as stack garbage.
  CGDirectDisplayID ids[kMaxDisplays] = {};
  CGDisplayCount count = 0;
  // The query must take the capacity, the buffer and the count, in that order, and answer a
  // CGError. Functions that need a further argument first, such as a mask or a point, are wrapped
  // in a lambda that supplies it.
  CGError error = query(kMaxDisplays, ids, &count);
  // The error is looked at before the count, so a count written by a failed call is not used. A
  // missing array also ends here, before anything is appended to it.
  if (error != kCGErrorSuccess || !array || count == 0) return array.Take();
  if (count > kMaxDisplays) count = kMaxDisplays;  // never read past the buffer
  // Keeps Quartz's order: with a count of 2 and the IDs 5 and 9, the script's first element has
  // the handle 5 and its second 9.
  for (CGDisplayCount i = 0; i < count; ++i) array.Append(NewDisplayObject(ids[i]));
  return array.Take();
}

// The script's integer is signed and Quartz's mask unsigned; the cast keeps the bits, so -1
// becomes 0xFFFFFFFF, a mask with every bit set.
REALarray rbCGGetDisplaysWithOpenGLDisplayMask(int32_t mask) {
  return DisplayList([mask](uint32_t max, CGDirectDisplayID* ids, CGDisplayCount* count) {
    return CGGetDisplaysWithOpenGLDisplayMask(static_cast<CGOpenGLDisplayMask>(mask), max, ids, count);
  });
}

// Both script overloads for a point end here, one with two numbers and one with a CGPointQVJ, so
// they answer alike for the same place.
REALarray ListDisplaysWithPoint(CGPoint point) {
  return DisplayList([point](uint32_t max, CGDirectDisplayID* ids, CGDisplayCount* count) {
    return CGGetDisplaysWithPoint(point, max, ids, count);
  });
}

// The rectangle's counterpart of ListDisplaysWithPoint. The rectangle goes to Quartz as given: an
// empty one is not filtered out here, and the answer for it is Quartz's.
REALarray ListDisplaysWithRect(CGRect rect) {
  return DisplayList([rect](uint32_t max, CGDirectDisplayID* ids, CGDisplayCount* count) {
    return CGGetDisplaysWithRect(rect, max, ids, count);
  });
}

// The 2 is only in the C++ name: scripts see this as GetDisplaysWithPoint, told from the
// CGPointQVJ overload by its parameters. CGFloat is a float in 32-bit programs, where the casts
// can lose precision, and a double in 64-bit ones.
REALarray rbCGGetDisplaysWithPoint2(double x, double y) {
  return ListDisplaysWithPoint(CGPoint{static_cast<CGFloat>(x), static_cast<CGFloat>(y)});
}

// The nested braces follow CGRect's layout, origin and then size: 0, 0, 1440, 900 gives {{0, 0},
// {1440, 900}}. The last two numbers are a width and a height, not the opposite corner.
REALarray rbCGGetDisplaysWithRect2(double x, double y, double w, double h) {
  return ListDisplaysWithRect(CGRect{{static_cast<CGFloat>(x), static_cast<CGFloat>(y)},
                                     {static_cast<CGFloat>(w), static_cast<CGFloat>(h)}});
}

// The point is read out of the object before the query starts, so the lambda carries a plain copy
// of the numbers and no host object.
REALarray rbCGGetDisplaysWithPoint(REALobject cgpoint) {
  return ListDisplaysWithPoint(ReadCGPointQVJ(cgpoint));
}

REALarray rbCGGetDisplaysWithRect(REALobject cgrect) { return ListDisplaysWithRect(ReadCGRectQVJ(cgrect)); }

// Quartz's function already has the parameters DisplayList calls with, so it is passed as it
// stands, without a lambda.
REALarray rbCGGetActiveDisplayList() { return DisplayList(CGGetActiveDisplayList); }

// Can be longer than the active list: a display that is asleep or a hardware mirror is online but
// not active.
REALarray rbCGGetOnlineDisplayList() { return DisplayList(CGGetOnlineDisplayList); }

// Makes a new object on each call. Two calls give two objects with the same ID, so a script should
// compare their Handle values to learn whether they mean the same display.
REALobject rbCGMainDisplayID() { return NewDisplayObject(CGMainDisplayID()).Take(); }

REALobject rbCGDisplayPrimaryDisplay(REALobject display) {
  return NewDisplayObject(CGDisplayPrimaryDisplay(DisplayID(display))).Take();
}

// Quartz answers the null display, 0, when this one mirrors nothing. That ID is wrapped like any
// other, so the script gets an object whose ID is 0, not nil, and has to test the ID.
REALobject rbCGDisplayMirrorsDisplay(REALobject display) {
  return NewDisplayObject(CGDisplayMirrorsDisplay(DisplayID(display))).Take();
}

REALproperty CGDisplayProperties[] = {
    QVJ_WORD_PROPERTY("Handle", 0),
};

// The tables below stand in their final order; each area's entries sit under its heading.
REALmethodDefinition CGDisplayMethods[] = {
    // Rotation, stereo, images, shielding window, drawing context.
    QVJ_METHOD(SetRotation, "SetRotation(angle as integer) as integer", 0),
    QVJ_METHOD(
        rbCGDisplaySetStereoOperation,
        "SetStereoOperation(stereo as boolean, forceBlueLine as boolean, option as integer) as integer", 0),
    QVJ_METHOD(rbCGDisplayCreateImageForRect, "CreateImageForRect(rect as CGRectQVJ) as CGImageQVJ", 0),
    QVJ_METHOD(rbCGDisplayCreateImage, "CreateImage as CGImageQVJ", 0),
    QVJ_METHOD(rbCGShieldingWindowID, "ShieldingWindowID as UInt32", 0),
    QVJ_METHOD(rbCGDisplayGetDrawingContext, "DrawingContext as CGContextQVJ", 0),
    // Display mode objects.
    QVJ_METHOD(rbCGDisplayCopyAllDisplayModes, "AllDisplayModes as CGDisplayModeQVJ()", 0),
    QVJ_METHOD(rbCGDisplayCopyDisplayMode, "DisplayMode as CGDisplayModeQVJ", 0),
    QVJ_METHOD(rbCGDisplaySetDisplayMode, "SetDisplayMode(mode as CGDisplayModeQVJ) as integer", 0),
    // OpenGL mask, screen size, acceleration, colour space, rotation.
    QVJ_METHOD(rbCGDisplayIDToOpenGLDisplayMask, "OpenGLDisplayMask as integer", 0),
    QVJ_METHOD(rbCGDisplayScreenSizeW, "ScreenSizeWidth as double", 0),
    QVJ_METHOD(rbCGDisplayScreenSizeH, "ScreenSizeHeight as double", 0),
    QVJ_METHOD(rbCGDisplayUsesOpenGLAcceleration, "UsesOpenGLAcceleration as boolean", 0),
    QVJ_METHOD(rbCGDisplayCopyColorSpace, "ColorSpace as CGColorSpaceQVJ", 0),
    QVJ_METHOD(rbCGDisplayRotation, "Rotation as double", 0),
    // Related displays.
    QVJ_METHOD(rbCGDisplayPrimaryDisplay, "PrimaryDisplay as CGDisplayQVJ", 0),
    QVJ_METHOD(rbCGDisplayMirrorsDisplay, "MirrorsDisplay as CGDisplayQVJ", 0),
    // Numbers and states.
    QVJ_METHOD(rbCGDisplayUnitNumber, "UnitNumber as integer", 0),
    QVJ_METHOD(rbCGDisplayVendorNumber, "VendorNumber as integer", 0),
    QVJ_METHOD(rbCGDisplayModelNumber, "ModelNumber as integer", 0),
    QVJ_METHOD(rbCGDisplaySerialNumber, "SerialNumber as integer", 0),
    QVJ_METHOD(rbCGDisplayIsStereo, "IsStereo as boolean", 0),
    QVJ_METHOD(rbCGDisplayIsInHWMirrorSet, "IsInHWMirrorSet as boolean", 0),
    QVJ_METHOD(rbCGDisplayIsAlwaysInMirrorSet, "IsAlwaysInMirrorSet as boolean", 0),
    QVJ_METHOD(rbCGDisplayIsInMirrorSet, "IsInMirrorSet as boolean", 0),
    QVJ_METHOD(rbCGDisplayIsOnline, "IsOnline as boolean", 0),
    QVJ_METHOD(rbCGDisplayIsMain, "IsMain as boolean", 0),
    QVJ_METHOD(rbCGDisplayIsBuiltin, "IsBuiltin as boolean", 0),
    QVJ_METHOD(rbCGDisplayIsAsleep, "IsAsleep as boolean", 0),
    QVJ_METHOD(rbCGDisplayIsActive, "IsActive as boolean", 0),
    // The information dictionary.
    QVJ_METHOD(GetInfo, "Info as Dictionary", 0),
    // Pixel size and bounds.
    QVJ_METHOD(rbCGDisplayPixelsWide, "PixelsWide as integer", 0),
    QVJ_METHOD(rbCGDisplayPixelsHigh, "PixelsHigh as integer", 0),
    QVJ_METHOD(GetCGDisplayBounds, "Bounds as CGRectQVJ", 0),
    // Mode dictionaries.
    QVJ_METHOD(rbCGDisplayAvailableModes, "AvailableModes as Dictionary()", 0),
    QVJ_METHOD(rbCGDisplayCurrentMode, "CurrentMode as Dictionary", 0),
    QVJ_METHOD(rbCGDisplayBestModeForParameters,
               "BestModeForParameters(BitsPerPixel as integer, Width as integer, Height as integer, "
               "byref ExactMatch as boolean) as Dictionary",
               0),
    QVJ_METHOD(
        rbCGDisplayBestModeForParametersAndRefreshRate,
        "BestModeForParametersAndRefreshRate(BitsPerPixel as integer, Width as integer, Height as integer, "
        "RefreshRate as integer, byref ExactMatch as boolean) as Dictionary",
        0),
    QVJ_METHOD(
        rbCGDisplayBestModeForParametersAndRefreshRateWithProperty,
        "BestModeForParametersAndRefreshRateWithProperty(BitsPerPixel as integer, Width as integer, "
        "Height as integer, RefreshRate as integer, propertyName as string, byref ExactMatch as boolean) "
        "as Dictionary",
        0),
    QVJ_METHOD(rbCGDisplaySwitchToMode, "SwitchToMode(Mode as Dictionary) as integer", 0),
    // Gamma.
    QVJ_METHOD(rbCGSetDisplayTransferByFormula,
               "SetDisplayTransferFormula(formula as CGDisplayTransferFormulaQVJ) as integer", 0),
    QVJ_METHOD(rbCGGetDisplayTransferByFormula,
               "GetDisplayTransferFormula(byref formula as CGDisplayTransferFormulaQVJ) as integer", 0),
    QVJ_METHOD(rbCGSetDisplayTransferByTable,
               "SetDisplayTransferByTable(count as integer, red as memoryblock, green as memoryblock, "
               "blue as memoryblock) as integer",
               0),
    QVJ_METHOD(rbCGGetDisplayTransferByTable,
               "GetDisplayTransferByTable(capacity as integer, red as memoryblock, green as memoryblock, "
               "blue as memoryblock, byref samplecount as integer) as integer",
               0),
    QVJ_METHOD(rbCGSetDisplayTransferByByteTable,
               "SetDisplayTransferByByteTable(count as integer, red as memoryblock, green as memoryblock, "
               "blue as memoryblock) as integer",
               0),
    // Capture and cursor.
    QVJ_METHOD(rbCGDisplayIsCaptured, "IsCaptured as boolean", 0),
    QVJ_METHOD(rbCGDisplayCaptureWithOptions, "CaptureWithOptions(options as integer) as integer", 0),
    QVJ_METHOD(rbCGDisplayCapture, "Capture as integer", 0),
    QVJ_METHOD(rbCGDisplayRelease, "Release as integer", 0),
    QVJ_METHOD(rbCGDisplayHideCursor, "HideCursor as integer", 0),
    QVJ_METHOD(rbCGDisplayShowCursor, "ShowCursor as integer", 0),
    QVJ_METHOD(rbCGDisplayMoveCursorToPoint, "MoveCursorToPoint(x as double, y as double) as integer", 0),
    // Palette, beam position, I/O service port.
    QVJ_METHOD(rbCGDisplayCanSetPalette, "CanSetPalette as boolean", 0),
    QVJ_METHOD(rbCGDisplayWaitForBeamPositionOutsideLines,
               "WaitForBeamPositionOutsideLines(upperScanLine as UInt32, lowerScanLine as UInt32) as integer",
               0),
    QVJ_METHOD(rbCGDisplayBeamPosition, "BeamPosition as UInt32", 0),
    QVJ_METHOD(rbCGDisplayIOServicePort, "IOServicePort as ptr", 0),
    // Beyond the first members: the lasting identity, and the list with the HiDPI duplicates.
    QVJ_METHOD(rbCGDisplayCreateUUIDFromDisplayID, "UUID as string", 0),
    QVJ_METHOD(rbCGDisplayCopyAllDisplayModesIncludingDuplicates,
               "AllDisplayModes(includeDuplicateLowResolution as boolean) as CGDisplayModeQVJ()", 0),
};

// The functions here that this file and its neighbours define take only the declared parameters,
// without the leading display object an instance method receives; moving an entry between the two
// tables therefore means changing its function too. A byref parameter arrives as a pointer, as the
// two deltas do. Each declaration must agree with its function in the order and types of the
// parameters. GetDisplaysWithPoint and GetDisplaysWithRect each appear twice, as overloads.
REALmethodDefinition CGDisplaySharedMethods[] = {
    // Mouse delta, shielding window level.
    QVJ_METHOD(rbCGGetLastMouseDelta, "GetLastMouseDelta(byref deltax as integer, byref deltay as integer)",
               0),
    QVJ_METHOD(rbCGShieldingWindowLevel, "ShieldingWindowLevel as Int32", 0),
    // Display lists and the main display.
    QVJ_METHOD(rbCGGetDisplaysWithOpenGLDisplayMask,
               "GetDisplaysWithOpenGLDisplayMask(mask as integer) as CGDisplayQVJ()", 0),
    QVJ_METHOD(rbCGGetDisplaysWithPoint2, "GetDisplaysWithPoint(x as double, y as double) as CGDisplayQVJ()",
               0),
    QVJ_METHOD(rbCGGetDisplaysWithRect2,
               "GetDisplaysWithRect(x as double, y as double, w as double, h as double) as CGDisplayQVJ()",
               0),
    QVJ_METHOD(rbCGGetDisplaysWithPoint, "GetDisplaysWithPoint(cgpoint as CGPointQVJ) as CGDisplayQVJ()", 0),
    QVJ_METHOD(rbCGGetDisplaysWithRect, "GetDisplaysWithRect(cgrect as CGRectQVJ) as CGDisplayQVJ()", 0),
    QVJ_METHOD(rbCGGetActiveDisplayList, "GetActiveDisplayList as CGDisplayQVJ()", 0),
    QVJ_METHOD(rbCGGetOnlineDisplayList, "GetOnlineDisplayList as CGDisplayQVJ()", 0),
    QVJ_METHOD(rbCGMainDisplayID, "MainDisplay as CGDisplayQVJ", 0),
    // Capture of all displays, colour settings.
    QVJ_METHOD(rbCGCaptureAllDisplaysWithOptions,
               "CaptureAllDisplaysWithOptions(options as integer) as integer", 0),
    QVJ_METHOD(rbCGCaptureAllDisplays, "CaptureAllDisplays as integer", 0),
    QVJ_METHOD(rbCGReleaseAllDisplays, "ReleaseAllDisplays as integer", 0),
    QVJ_METHOD(rbCGDisplayRestoreColorSyncSettings, "RestoreColorSyncSettings", 0),
    // Beyond the first members: the display a lasting identity names.
    QVJ_METHOD(rbCGDisplayGetDisplayIDFromUUID, "DisplayWithUUID(uuid as string) as CGDisplayQVJ", 0),
};

// The texts are the keys of Quartz's mode dictionaries and must match them letter for letter, or a
// lookup finds nothing. Name and value often differ: kCGDisplayWidth stands for "Width", while
// kCGDisplayBytesPerRow stands for its own name. Deriving one from the other would break some of
// them.
REALconstant CGDisplayConstants[] = {
    // Capture options.
    QVJ_CONSTANT("kCGCaptureNoOptions = 0"),
    QVJ_CONSTANT("kCGCaptureNoFill = 1"),
    // Mode-dictionary keys.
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

// The way from a script object to the ID Quartz wants. A nil object gives 0, Quartz's null
// display, so methods that call this need no nil test of their own and let Quartz answer for that
// ID.
CGDirectDisplayID DisplayID(REALobject display) { return display != nullptr ? InstanceWord(display) : 0; }

// Wraps any ID without asking Quartz whether such a display exists, 0 included. The caller owns
// the result: it hands it to the script with Take or puts it into an array.
HostObject NewDisplayObject(CGDirectDisplayID id) {
  HostObject object = HostObject::Adopt(entry::PluginNewInstance("CGDisplayQVJ"));
  // InstanceWord gives the instance's own storage, so this assignment sets what DisplayID later
  // reads. When the host makes no instance nothing is written, and the empty handle goes back to
  // the caller.
  if (object) InstanceWord(object.Get()) = id;
  return object;
}

// The name must stay the same as the one NewDisplayObject asks the host for, since instances are
// made by name. The size reserves the single 32-bit word that InstanceWord reads and writes; a
// further field would need more room here. The record stands last because it refers to the tables
// and the destructor of the unnamed namespace, which must be declared before it.
REALclassDefinition CGDisplayClass = ClassRecord("CGDisplayQVJ", sizeof(uint32_t))  // the display ID
                                         .Destructor(CGDisplayDestructor)
                                         .Properties(CGDisplayProperties)
                                         .Methods(CGDisplayMethods)
                                         .Constants(CGDisplayConstants)
                                         .SharedMethods(CGDisplaySharedMethods)
                                         .ConsoleSafe();
