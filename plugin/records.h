// The records of a class definition: a row of each table by a shorthand, and the definition
// itself by a builder that names each field it sets. Groups, editors, enumerations,
// attributes, reserved words, interfaces, bindings and delegates are 0 throughout.
#pragma once

#include <REALplugin.h>
#include <stddef.h>
#include <stdint.h>

#define QVJ_METHOD(function, declaration, flags) \
  { reinterpret_cast<void*>(function), nullptr, declaration, flags, 0, nullptr }

// A read-only Integer property read by the host's standard getter at `offset`.
#define QVJ_WORD_PROPERTY(name, offset) \
  { nullptr, name, "Integer", 0, REALstandardGetter, nullptr, offset, nullptr, 0, nullptr, 0, nullptr }

#define QVJ_PROPERTY(name, type, getter, setter)                                                             \
  {                                                                                                          \
    nullptr, name, type, 0, reinterpret_cast<void*>(getter), reinterpret_cast<void*>(setter), 0, nullptr, 0, \
        nullptr, 0, nullptr                                                                                  \
  }

#define QVJ_CONSTANT(declaration) \
  { declaration, 0, 0, 0, nullptr }

#define QVJ_EVENT(declaration) \
  { declaration, 0, 0, nullptr }

template <typename T, size_t N>
constexpr uint32_t CountOf(T (&)[N]) {
  return N;
}

// A class definition, each field set by name and each count taken from its table. Every
// field not set is 0. The version is the newest layout; registration sets the host's.
class ClassRecord {
 public:
  ClassRecord(const char* name, uint32_t dataSize) : d_() {
    d_.version = 12;
    d_.name = name;
    d_.dataSize = dataSize;
  }
  template <typename F>
  ClassRecord& Constructor(F* function) {
    d_.constructor = reinterpret_cast<void*>(function);
    return *this;
  }
  template <typename F>
  ClassRecord& Destructor(F* function) {
    d_.destructor = reinterpret_cast<void*>(function);
    return *this;
  }
  template <size_t N>
  ClassRecord& Properties(REALproperty (&table)[N]) {
    d_.properties = table;
    d_.propertyCount = N;
    return *this;
  }
  template <size_t N>
  ClassRecord& Methods(REALmethodDefinition (&table)[N]) {
    d_.methods = table;
    d_.methodCount = N;
    return *this;
  }
  template <size_t N>
  ClassRecord& Events(REALevent (&table)[N]) {
    d_.events = table;
    d_.eventCount = N;
    return *this;
  }
  template <size_t N>
  ClassRecord& Constants(REALconstant (&table)[N]) {
    d_.constants = table;
    d_.constantCount = N;
    return *this;
  }
  template <size_t N>
  ClassRecord& SharedMethods(REALmethodDefinition (&table)[N]) {
    d_.sharedMethods = table;
    d_.sharedMethodCount = N;
    return *this;
  }
  // Usable from console applications.
  ClassRecord& ConsoleSafe() {
    d_.mFlags |= REALconsoleSafe;
    return *this;
  }
  operator REALclassDefinition() const { return d_; }

 private:
  REALclassDefinition d_;
};
