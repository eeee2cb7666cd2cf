// The framework headers hold the traps and limits of the Mac's, so that plug-in code that
// would not compile on the Mac does not compile here either. Each case is compiled on its
// own (-DCASE=...); tests/bundle/CMakeLists.txt says which must compile and which must fail
// with which message. Include order matters here, so the formatter leaves this file alone.
// clang-format off
#if CASE == 1  // The I/O Kit's graphics types before MacTypes.h: two Points.
#include <IOKit/graphics/IOGraphicsTypes.h>
#include <CoreFoundation/CoreFoundation.h>
#elif CASE == 2  // MacTypes.h first: one Point, QuickDraw's.
#include <CoreFoundation/CoreFoundation.h>
#include <IOKit/graphics/IOGraphicsTypes.h>
static_assert(sizeof(Point) == 4 && sizeof(IOGPoint) == 4, "both points");
Point p = {1, 2};
short v = p.v;
#elif CASE == 3  // Run delegates are not declared by the umbrella ...
#include <ApplicationServices/ApplicationServices.h>
CFTypeID id = CTRunDelegateGetTypeID();
#elif CASE == 4  // ... nor by a header of their own, as in the Mac SDKs of the era.
#include <ApplicationServices/ApplicationServices.h>
#include <CoreText/CTRunDelegate.h>
#elif CASE == 5  // The set-transform request is IOGraphics' private business.
#include <IOKit/graphics/IOGraphicsTypes.h>
unsigned options = kIOFBSetTransform;
#elif CASE == 6  // Number types and normalisation forms are CFIndex values, as in 10.5 to 10.8.
#include <CoreFoundation/CoreFoundation.h>
template <typename A, typename B>
constexpr bool kSame = false;
template <typename A>
constexpr bool kSame<A, A> = true;
static_assert(kSame<CFNumberType, CFIndex> && kSame<CFStringNormalizationForm, CFIndex>, "CFIndex-based");
static_assert(kSame<UInt32, unsigned long> && kSame<SInt32, long>, "the Mac's 32-bit types");
#elif CASE == 7  // FSpMakeFSRef is deprecated from a 10.5 target on.
#include <CoreServices/CoreServices.h>
OSErr Make(const FSSpec* spec, FSRef* ref) { return FSpMakeFSRef(spec, ref); }
#elif CASE == 8  // The mode dictionaries are current on 10.5 ...
#include <ApplicationServices/ApplicationServices.h>
CFArrayRef Modes() { return CGDisplayAvailableModes(1); }
#elif CASE == 9  // ... and the File Manager on 10.7.
#include <CoreServices/CoreServices.h>
OSErr Find(FSRef* ref) { return FSFindFolder(kOnAppropriateDisk, kFrameworksFolderType, kCreateFolder, ref); }
#endif
