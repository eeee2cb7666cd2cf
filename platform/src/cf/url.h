// CFURL internals shared with CFBundle.
#pragma once

#include <optional>
#include <string>

#include "cf/object.h"

namespace platform::cf {

// The POSIX path of a file URL once resolved against its base (percent escapes decoded, no
// trailing slash but for "/"); nothing for a URL of another scheme or of another host.
std::optional<std::string> FilePathOf(CFURLRef url);
// A file URL for an absolute POSIX path, written as the simulated system writes it.
CFURLRef MakeFileURL(std::string path, bool isDirectory);

}  // namespace platform::cf
