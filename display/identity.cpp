// CGDisplayQVJ's lasting identity: the UUID ColorSync keeps for a display, which survives
// the display being plugged back in or the machine restarting where its ID may change.
//
// Both ColorSync functions are newer than 10.5 and imported weakly (plugin/optional.h); where
// the system lacks them, UUID answers "" and DisplayWithUUID answers Nil.
#include "bridge/strings.h"
#include "display/display.h"
#include "plugin/optional.h"
#include "plugin/owned.h"

namespace {

bool IsHexDigit(UniChar c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether the text has a UUID's shape: 8-4-4-4-12 hexadecimal digits joined by hyphens.
// Checked here rather than left to CoreFoundation's parser, which is not documented to
// refuse text of other shapes.
bool HasUUIDShape(CFStringRef text) {
  constexpr CFIndex kLength = 36;
  if (CFStringGetLength(text) != kLength) return false;
  UniChar units[kLength];
  CFStringGetCharacters(text, CFRangeMake(0, kLength), units);
  for (CFIndex i = 0; i < kLength; ++i) {
    bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? units[i] != '-' : !IsHexDigit(units[i])) return false;
  }
  return true;
}

}  // namespace

REALstring rbCGDisplayCreateUUIDFromDisplayID(REALobject display) {
  if (CGDisplayCreateUUIDFromDisplayID == nullptr) return nullptr;
  CFRef<CFUUIDRef> uuid = CFRef<CFUUIDRef>::Adopt(CGDisplayCreateUUIDFromDisplayID(DisplayID(display)));
  if (!uuid) return nullptr;
  CFRef<CFStringRef> text = CFRef<CFStringRef>::Adopt(CFUUIDCreateString(kCFAllocatorDefault, uuid.Get()));
  if (!text) return nullptr;
  return CFString2RBString(text.Get()).Take();
}

REALobject rbCGDisplayGetDisplayIDFromUUID(REALstring uuidText) {
  if (CGDisplayGetDisplayIDFromUUID == nullptr) return nullptr;
  CFRef<CFStringRef> text = RBString2CFString(uuidText);
  if (!text || !HasUUIDShape(text.Get())) return nullptr;
  CFRef<CFUUIDRef> uuid = CFRef<CFUUIDRef>::Adopt(CFUUIDCreateFromString(kCFAllocatorDefault, text.Get()));
  if (!uuid) return nullptr;
  CGDirectDisplayID id = CGDisplayGetDisplayIDFromUUID(uuid.Get());
  return id != kCGNullDirectDisplay ? NewDisplayObject(id).Take() : nullptr;
}
