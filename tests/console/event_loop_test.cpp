// The console turns the host's event loop between statements: what waits on the main run
// loop (events a plug-in queued from another thread) runs after the statement under way.
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "interpreter.h"

namespace script {
namespace {

// A source on the main run loop that writes a mark into the script's output each time it
// is performed, and signals itself again while it has marks left.
struct Marker {
  std::ostream* out = nullptr;
  int left = 0;
  CFRunLoopSourceRef source = nullptr;

  static void Perform(void* info) {
    auto* m = static_cast<Marker*>(info);
    *m->out << "[turn]\n";
    if (--m->left > 0) CFRunLoopSourceSignal(m->source);
  }
  explicit Marker(std::ostream* o) : out(o) {
    CFRunLoopSourceContext context = {};
    context.info = this;
    context.perform = Perform;
    source = CFRunLoopSourceCreate(nullptr, 0, &context);
    CFRunLoopAddSource(CFRunLoopGetMain(), source, kCFRunLoopCommonModes);
  }
  ~Marker() {
    CFRunLoopSourceInvalidate(source);
    CFRelease(source);
  }
};

TEST(EventLoop, TurnsAfterEveryStatement) {
  host::Host h;
  std::ostringstream out;
  Interpreter interp(h, out);
  Marker marker(&out);
  marker.left = 3;
  // Signalled from another thread, as a plug-in's callback would.
  std::thread([&] { CFRunLoopSourceSignal(marker.source); }).join();
  interp.Run("Print 1\nFor i As Integer = 2 To 3\n  Print i\nNext\nPrint 4\n");
  // After Print 1, after the body's Print 2, then after Print 3; none left for the rest.
  EXPECT_EQ(out.str(), "1\n[turn]\n2\n[turn]\n3\n[turn]\n4\n");
  EXPECT_TRUE(h.Faults().empty());
}

}  // namespace
}  // namespace script
