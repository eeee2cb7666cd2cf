// The world file, shared between its sources: how a fault is told, how a JSON value is read
// and checked, and the schema, one table for each kind of object a file holds (the top
// level, a display, a mode, an entry of "permanent"). Reading, writing and the list of keys
// all go by these tables, so a key is defined in one place only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "sim/sim.h"

namespace platform::world {

using nlohmann::json;

struct ParseError {
  std::string message;
};

[[noreturn]] void Fail(const std::string& path, const std::string& what);
// A JSON value as a message shows it, cut short when long.
std::string Shown(const json& j);
std::string DisplayPath(size_t index);

template <class T>
T Integer(const json& j, const std::string& path) {
  using L = std::numeric_limits<T>;
  if (!j.is_number_integer()) Fail(path, "expected an integer, got " + Shown(j));
  if (j.is_number_unsigned()) {
    auto v = j.get<uint64_t>();
    if (v > static_cast<uint64_t>(L::max())) Fail(path, std::to_string(v) + " is out of range");
    return static_cast<T>(v);
  }
  auto v = j.get<int64_t>();
  if (v < static_cast<int64_t>(L::min()) ||
      (v > 0 && static_cast<uint64_t>(v) > static_cast<uint64_t>(L::max())))
    Fail(path, std::to_string(v) + " is out of range");
  return static_cast<T>(v);
}
double Number(const json& j, const std::string& path);
// A place in Quartz's global display space.
double Coordinate(const json& j, const std::string& path);
bool Flag(const json& j, const std::string& path);
const json& Object(const json& j, const std::string& path);
const json& Array(const json& j, const std::string& path);

// One key of one kind of object: how its value is read into the object (and checked), and
// how it is written back, only where it differs from what reading would fill in. `R` and `W`
// are what the object is read and written against.
template <class T, class R, class W>
struct Field {
  using Reading = R;
  using Writing = W;
  const char* key;
  bool required;
  std::function<void(T&, const json& value, const std::string& path, R&)> read;
  std::function<void(const T&, json& out, const W&)> write;
};

struct Nothing {};

// What reading the top level keeps for once every display is read.
struct TopLevel {
  const json* displays = nullptr;
  const json* permanent = nullptr;
};

// What an entry of "permanent" is read against: its display, and the arrangement of every
// display by ID.
struct PermanentReading {
  const sim::Display* display = nullptr;
  uint32_t id = 0;
  const std::map<uint32_t, sim::Arrangement>* saved = nullptr;
};

using WorldField = Field<sim::World, TopLevel, Nothing>;
using DisplayField = Field<sim::Display, Nothing, size_t>;  // written knowing its place in the list
using ModeField = Field<sim::Mode, Nothing, Nothing>;
using PermanentField = Field<sim::Arrangement, PermanentReading, Nothing>;

const std::vector<WorldField>& WorldSchema();
const std::vector<DisplayField>& DisplaySchema();
const std::vector<ModeField>& ModeSchema();
const std::vector<PermanentField>& PermanentSchema();

// The I/O Kit service port a display has when its file gives none.
uint32_t DefaultServicePort(size_t index);

// Why a key is not in the table: "unknown key", with the nearest key there is when one is
// near enough to be a slip.
std::string UnknownKey(const std::string& key, const std::vector<std::string>& known);

template <class T, class R, class W>
void ReadFields(const json& object, const std::string& path, const std::vector<Field<T, R, W>>& schema,
                T& into, R& reading) {
  for (auto& [key, value] : Object(object, path).items()) {
    auto field = std::find_if(schema.begin(), schema.end(), [&](auto& f) { return key == f.key; });
    if (field == schema.end()) {
      std::vector<std::string> known;
      for (auto& f : schema) known.push_back(f.key);
      Fail(path + "." + key, UnknownKey(key, known));
    }
    field->read(into, value, path + "." + key, reading);
  }
  for (auto& f : schema)
    if (f.required && !object.contains(f.key)) Fail(path + "." + f.key, "missing");
}

template <class T, class R, class W>
json WriteFields(const T& from, const std::vector<Field<T, R, W>>& schema, const W& writing) {
  json out = json::object();
  for (auto& f : schema) f.write(from, out, writing);
  return out;
}

// Every key a file may give, by where it stands ("world.cursorX", "display.rotation",
// "mode.width", "permanent.x").
std::vector<std::string> Keys();
// The world a file's JSON describes, checked as a Mac would have it; a fault throws a
// ParseError that names its place.
sim::World ReadWorld(const json& root);
json WriteWorld(const sim::World& w);

// Faults of the text that a parse lets through: a key an object gives twice.
void CheckKeysGivenOnce(std::string_view text);
// "line L, column C" (from 1) of a byte offset into the text.
std::string Where(std::string_view text, size_t byte);

// What the displays of a world read must be together: mirror sets that end at a master, each
// mirror where its master stands (placed there when it gives no origin), OpenGL bits of their
// own, and active displays side by side, with neither overlaps nor gaps.
void CheckDisplaysTogether(const json& list, sim::World& w, const std::map<uint32_t, size_t>& index);

}  // namespace platform::world
