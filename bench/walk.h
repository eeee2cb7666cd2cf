// The platform floor of the value bridge: the CoreFoundation calls a conversion makes, made
// directly, without any host values.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <string>
#include <vector>

namespace bench {

// Reads every value as the conversion to host values does: type, then string characters,
// number value or boolean, and into dictionaries and arrays.
void WalkAsBridge(CFTypeRef value);

// A dictionary's pairs as plain data, and a new CFDictionary made of them as the conversion
// from host values makes it (keys from UTF-8 text, numbers as doubles or 32-bit integers,
// nested dictionaries likewise).
struct Pair {
  std::string key;
  enum Kind { Integer, Real, Boolean, Dictionary } kind = Integer;
  double number = 0;
  std::vector<Pair> nested;
};
using Pairs = std::vector<Pair>;
Pairs PairsOf(CFDictionaryRef dictionary);
CFDictionaryRef MakeAsBridge(const Pairs& pairs);

}  // namespace bench
