/* Compiled once for each CoreFoundation header, as C and as C++ (tests/platform/CMakeLists.txt):
   the header alone declares what its area names, and brings true and false as the Mac's
   CFBase.h does. */
#include HEADER

static const bool kTrue = true;

void Probe(void) {
  (void)kTrue;
  (void)sizeof(&(SYMBOL));
}

#ifdef CFINDEX_TYPES
/* Comparison results and path styles are CFIndex values: the prototypes take and give CFIndex,
   so these assignments compile without a conversion. */
CFIndex (*const compareStrings)(CFStringRef, CFStringRef, CFStringCompareFlags) = CFStringCompare;
CFIndex (*const compareDates)(CFDateRef, CFDateRef, void*) = CFDateCompare;
CFURLRef (*const urlOfPath)(CFAllocatorRef, CFStringRef, CFIndex, Boolean) = CFURLCreateWithFileSystemPath;
CFStringRef (*const pathOfURL)(CFURLRef, CFIndex) = CFURLCopyFileSystemPath;
static const CFComparisonResult kFromLong = 1L;
static const CFURLPathStyle kStyleFromLong = 2L;
void ProbeTypes(void) {
  (void)kFromLong;
  (void)kStyleFromLong;
}
#endif
