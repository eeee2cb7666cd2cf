// The keys of the dictionary-based mode interface. Five of them are spelled as their own
// constant names, as Quartz has them.
#include <ApplicationServices/ApplicationServices.h>

extern "C" {
// Defines the string keys under which a display mode's properties are stored and looked up in its
// dictionary. CFString keys in such dictionaries are compared by content, so the spelling matters:
// a caller's dictionary made with the same text matches too.
const CFStringRef kCGDisplayWidth = CFSTR("Width");
const CFStringRef kCGDisplayHeight = CFSTR("Height");
// The value under this key is the mode's position in the display's list, unlike the I/O Kit ID
// kept under kCGIODisplayModeID.
const CFStringRef kCGDisplayMode = CFSTR("Mode");
const CFStringRef kCGDisplayBitsPerPixel = CFSTR("BitsPerPixel");
const CFStringRef kCGDisplayBitsPerSample = CFSTR("BitsPerSample");
const CFStringRef kCGDisplaySamplesPerPixel = CFSTR("SamplesPerPixel");
const CFStringRef kCGDisplayRefreshRate = CFSTR("RefreshRate");
const CFStringRef kCGDisplayModeUsableForDesktopGUI = CFSTR("UsableForDesktopGUI");
const CFStringRef kCGDisplayIOFlags = CFSTR("IOFlags");
const CFStringRef kCGDisplayBytesPerRow = CFSTR("kCGDisplayBytesPerRow");
const CFStringRef kCGIODisplayModeID = CFSTR("IODisplayModeID");
const CFStringRef kCGDisplayModeIsSafeForHardware = CFSTR("kCGDisplayModeIsSafeForHardware");
const CFStringRef kCGDisplayModeIsInterlaced = CFSTR("kCGDisplayModeIsInterlaced");
const CFStringRef kCGDisplayModeIsStretched = CFSTR("kCGDisplayModeIsStretched");
const CFStringRef kCGDisplayModeIsTelevisionOutput = CFSTR("kCGDisplayModeIsTelevisionOutput");
}
