// The script parser and the compile step: any text is either refused with a syntax or
// compile error naming its place, or accepted; never a crash, a hang or a stack overflow.
#include <host/host.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "interpreter.h"
#include "parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static host::Host* host = [] {
    auto* h = new host::Host();
    for (const char* name : {"CGSiblings", "CGDisplay"}) {
      if (!h->LoadBundle(std::string(QVJ_BUNDLE_DIR) + "/" + name + ".bundle")) std::abort();
    }
    return h;
  }();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    script::Parse(text);
  } catch (const script::SyntaxError& e) {
    if (e.line < 1 || e.column < 1) std::abort();  // every refusal has a place
    return 0;
  }
  std::ostringstream out;
  script::Interpreter interpreter(*host, out, &out);
  try {
    interpreter.Check(text);
  } catch (const script::SyntaxError&) {
  } catch (const script::CompileErrors&) {
  }
  return 0;
}
