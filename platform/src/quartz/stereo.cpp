// The stereo operation of a display.
#include "log.h"
#include "quartz/quartz.h"

using namespace platform;
using namespace platform::quartz;

extern "C" {

// The flag is written straight into the display, so no reconfiguration callback runs.
// forceBlueLine is only logged.
CGError CGDisplaySetStereoOperation(CGDirectDisplayID display, boolean_t stereo, boolean_t forceBlueLine,
                                    CGConfigureOption option) {
  return LoggedCode("CGDisplaySetStereoOperation",
                    {Arg(display), Arg(stereo), Arg(forceBlueLine), Arg(option)}, [&] {
                      sim::Display* d = FindDisplay(display);
                      // The options run from 0 (this app only) to 2 (permanently), so 3 is refused
                      // and nothing is changed.
                      if (d == nullptr || option > kCGConfigurePermanently) return kCGErrorIllegalArgument;
                      d->stereo = stereo != 0;
                      return kCGErrorSuccess;
                    });
}

}  // extern "C"
