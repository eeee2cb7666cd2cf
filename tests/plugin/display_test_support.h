// Helpers the display-method tests share: display objects for any ID, the log of one
// Quartz function, MemoryBlocks and sibling classes a test stands in itself.
#pragma once

#include <ApplicationServices/ApplicationServices.h>

#include <cstring>
#include <string>
#include <vector>

#include "plugin_fixture.h"

namespace qvj::test {

// A CGDisplayQVJ whose Handle is `id` (0 included), as script code gets one from a list.
inline host::Value DisplayObject(host::Host& h, uint32_t id) {
  host::Value d = h.NewInstance("CGDisplayQVJ");
  std::memcpy(host::Host::InstanceData(d.object()), &id, sizeof id);
  return d;
}

// The arguments of the only call of `function` since the log was cleared.
inline std::vector<sim::LogValue> OnlyCall(const char* function) {
  std::vector<sim::Call> calls = sim::CallsTo(function);
  EXPECT_EQ(calls.size(), 1u) << function;
  return calls.empty() ? std::vector<sim::LogValue>{} : calls[0].args;
}

inline uint32_t Word(const host::Value& object, size_t byte) {
  uint32_t w;
  std::memcpy(&w, host::Host::InstanceData(object.object()) + byte, sizeof w);
  return w;
}

inline double DoubleAt(const host::Value& object, size_t byte) {
  double v;
  std::memcpy(&v, host::Host::InstanceData(object.object()) + byte, sizeof v);
  return v;
}

// A MemoryBlock of `size` bytes, as script code's New MemoryBlock(size) makes it.
inline host::Value NewBlock(host::Host& h, int32_t size) {
  host::CallResult r = h.New("MemoryBlock", {host::Value::Int(size)});
  EXPECT_TRUE(r.ok()) << r.error;
  return r.value;
}

inline unsigned char* BlockBytes(const host::Value& block) {
  auto get = reinterpret_cast<memoryBlockGetPtrProc>(host::Host::Resolve("memoryBlockGetPtr"));
  return static_cast<unsigned char*>(get(block.object()));
}

// Sibling classes a test registers itself, on a host without the sibling bundle: a
// CoreFoundation wrapper that does or does not set its tag, and releases its word 0.
inline void TagWrapper(REALobject o) {
  const uint32_t tag = 0x52424346;
  std::memcpy(host::Host::InstanceData(o) + 8, &tag, sizeof tag);
}
inline void ReleaseWrapped(REALobject o) {
  CFTypeRef value;
  std::memcpy(&value, host::Host::InstanceData(o), sizeof value);
  if (value != nullptr) CFRelease(value);
}
inline REALclassDefinition StandInWrapper(const char* name, bool tagged) {
  REALclassDefinition d{};
  d.version = 12;
  d.name = name;
  d.dataSize = 16;
  d.constructor = tagged ? reinterpret_cast<void*>(TagWrapper) : nullptr;
  d.destructor = reinterpret_cast<void*>(ReleaseWrapped);
  return d;
}

}  // namespace qvj::test
