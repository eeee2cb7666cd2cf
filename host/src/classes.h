// A registered class as the host keeps it: the record's contents, and what calls by
// declaration need of it, worked out once at registration.
#pragma once

#include <ffi.h>
#include <host/host.h>
#include <host/names.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "declarations.h"
#include "records.h"

namespace host {

struct Class {
  ClassInfo info;
  Class* super = nullptr;
  uint32_t objectSize = REALInstanceDataOffset;
  Special special = Special::None;
  // The constructors to run, the root class's first; the destructors, this class's first.
  std::vector<void*> constructors;
  std::vector<void*> destructors;
  // The functions REALLoadObjectMethod finds, by normalised declaration.
  std::unordered_map<std::string, void*> loadable;
  // The methods a call by name weighs, by name as the language compares names: this class's
  // and then each superclass's, instance methods before shared ones at each level, each with
  // its parameter types read once from its declaration.
  struct Candidate {
    const MethodInfo* method;
    bool instance;
    std::vector<TypeSpec> params;  // each parameter's type (byref or not: as its value is read)
    TypeSpec result;
    // The call's interface: self first for an instance method.
    std::vector<ffi_type*> types;
    mutable ffi_cif cif{};
    bool prepared = false;
  };
  std::unordered_map<std::string, std::vector<Candidate>, NameHash, NameEqual> methodsNamed;
  std::vector<TypeSpec> propertyTypes;  // the type of each of info.properties
  // The call interfaces of each of info.properties' getter, (instance, param), and setter,
  // (instance, param, value).
  struct Accessors {
    ffi_type* types[3];
    mutable ffi_cif get{}, set{};
  };
  std::vector<Accessors> propertyCalls;
  // What REALLoadObjectMethod answered for an object of this class, by the declaration as
  // asked: a plug-in asks again and again in the same words, which saves normalising them.
  // Bounded: a plug-in that makes up its words empties it now and then.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  static constexpr size_t kAnsweredBound = 1024;
  mutable std::unordered_map<std::string, void*, TextHash, std::equal_to<>> answered;
};

// For the host's own class records: a function as the records hold it, and a record of the
// current layout, console-safe, with no members yet.
template <typename F>
void* Fn(F* f) {
  return reinterpret_cast<void*>(f);
}
inline REALclassDefinition BuiltinDefinition(const char* name, const char* super, uint32_t dataSize) {
  REALclassDefinition d{};
  d.version = 12;
  d.name = name;
  d.superName = super;
  d.dataSize = dataSize;
  d.mFlags = REALconsoleSafe;
  return d;
}

}  // namespace host
