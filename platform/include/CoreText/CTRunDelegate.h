/* CoreText run delegates. Not part of the ApplicationServices umbrella: a source that uses
   them includes this header itself. */
#ifndef PLATFORM_CTRUNDELEGATE_H
#define PLATFORM_CTRUNDELEGATE_H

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
