/* CoreText run delegates, for tests that make one. No Mac SDK of the plug-in's era declares
   them for the Mac, so the framework headers here do not either: the plug-in declares the
   one function it uses itself. CTRunDelegateGetTypeID is absent on systems before 10.7 and
   bound as a weak import is, when the program or bundle that uses it loads. */
#ifndef SIM_CORETEXT_H
#define SIM_CORETEXT_H

#include <CoreFoundation/CoreFoundation.h>

CF_EXTERN_C_BEGIN

typedef const struct __CTRunDelegate* CTRunDelegateRef;
typedef struct CTRunDelegateCallbacks {
  CFIndex version;
  void* dealloc;
  void* getAscent;
  void* getDescent;
  void* getWidth;
} CTRunDelegateCallbacks;

CF_EXPORT CFTypeID CTRunDelegateGetTypeID(void);
CF_EXPORT CTRunDelegateRef CTRunDelegateCreate(const CTRunDelegateCallbacks* callbacks, void* refCon);

CF_EXTERN_C_END

#endif
