// What a CFRef may hold: each case compiles, or fails for the reason its test names.
#include <REALplugin.h>

#include "plugin/cf_ref.h"

#if CASE == 1
// CoreFoundation and CoreGraphics types, and an owner of a particular type handed on as the
// general one.
void Case(CFStringRef text, CGImageRef image) {
  CFRef<CFStringRef> owned = CFRef<CFStringRef>::Retain(text);
  CFRef<CGImageRef> picture = CFRef<CGImageRef>::Retain(image);
  CFRef<CFTypeRef> general = static_cast<CFRef<CFStringRef>&&>(owned);
}
#elif CASE == 2
// A host object is no CoreFoundation reference: CFRelease must never be called on one.
void Case(REALobject object) { CFRef<REALobject> wrong = CFRef<REALobject>::Retain(object); }
#elif CASE == 3
// The general type is not handed on as a particular one without a cast that says so.
void Case(CFTypeRef value) {
  CFRef<CFTypeRef> general = CFRef<CFTypeRef>::Retain(value);
  CFRef<CFStringRef> text = static_cast<CFRef<CFTypeRef>&&>(general);
}
#endif
