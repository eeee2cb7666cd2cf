// The platform floor of the value bridge: the CoreFoundation calls a conversion makes, made
// directly, without any host values.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <string>
#include <vector>

namespace bench {

// Reads a value as the conversion to host values does, making the same stand-in calls: its
// type ID against the conversion's types in the conversion's order, then string characters,
// number value, boolean, data bytes or date, and into dictionaries (each value before its
// key) and arrays, each collection inside the outermost one kept while it is read.
void WalkAsBridge(CFTypeRef value);
// The same for a dictionary whose type is known, as a member that answers one converts it.
void WalkDictionaryAsBridge(CFDictionaryRef dictionary);

// A dictionary's pairs as plain data, and a new CFDictionary made of them as the conversion
// from host values makes it (keys from UTF-8 bytes, numbers as doubles or 32-bit integers,
// nested dictionaries likewise, each nested one kept while the conversion runs).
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
