// Classes the script's own code registered with the host. A host outlives the interpreters
// that run on it (a fuzzer's, a test's), and keeps the classes their scripts declared: those
// are not the host's own, and a later script may declare its own class of the name again.
#pragma once

#include <host/host.h>

namespace script {

bool RegisteredByScript(const host::ClassInfo& cls);

}  // namespace script
