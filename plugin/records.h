// Shorthands for the static records of a class definition. Groups, editors, enumerations,
// attributes and reserved words are 0 throughout this plug-in.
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
