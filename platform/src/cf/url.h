// CFURL internals: file URLs keep their POSIX path; other URLs only their text.
#pragma once

#include <string>

#include "cf/object.h"

namespace platform::cf {

struct UrlParts {
  bool isFile = false;
  std::string path;  // file URLs: absolute POSIX path, no trailing slash but for "/"
  bool isDirectory = false;
  std::string text;  // other URLs
};
const UrlParts& PartsOf(CFURLRef url, const char* caller);
CFURLRef MakeFileURL(std::string path, bool isDirectory);

}  // namespace platform::cf
