// The simulated display world and its JSON form: a world file read, checked and written by
// the tables of world_schema.cpp, and the live world Quartz reports.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cf/object.h"
#include "default_world.h"
#include "quartz/quartz.h"
#include "quartz/reconfigure.h"
#include "world_file.h"

using nlohmann::json;
using platform::world::ParseError;

namespace {

// Reads a JSON text without keeping it, to learn where and why it is refused.
struct FaultFinder : json::json_sax_t {
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  // The other callbacks return true to keep the reading going; this one notes the first fault and
  // returns false to stop it. The reason is copied as text, so it does not depend on the exception
  // staying alive.
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
    found = true;
    byte = position;
    reason = ex.what();
    return false;
  }
  bool found = false;
  size_t byte = 0;
  std::string reason;
};

// The whole file; false, with the system's reason, when it cannot be read.
bool ReadFile(const std::string& path, std::string* text, std::string* why) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    *why = std::strerror(errno);
    return false;
  }
  char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text->append(buffer, n);
  const bool failed = std::ferror(f);
  if (failed) *why = std::strerror(errno);
  std::fclose(f);
  return !failed;
}

// A display without an OpenGL bit gets the lowest one no display holds (none when all 32 are
// taken).
void AssignFreeOpenGLBits(sim::World& w) {
  uint32_t taken = 0;
  // All given masks are gathered before any bit is handed out; otherwise an early display could
  // take a bit that a later one names.
  for (const sim::Display& d : w.displays) taken |= d.openGLMask;
  for (sim::Display& d : w.displays) {
    if (d.openGLMask != 0 || taken == 0xFFFFFFFFu) continue;
    // Adding 1 carries up to the lowest clear bit, and the complement keeps just that one: for
    // taken = 1011 in binary the sum is 1100 and the result 0100. With all 32 bits taken the sum
    // would wrap to 0, which the test above has already dealt with.
    d.openGLMask = ~taken & (taken + 1);
    taken |= d.openGLMask;
  }
}

// Fills in what a world may leave out: I/O Kit service ports, OpenGL masks and the
// permanent arrangement (the world's own).
void Complete(sim::World& w) {
  if (w.permanent.empty()) w.permanent = platform::quartz::ArrangementOf(w);
  for (size_t i = 0; i < w.displays.size(); ++i) {
    auto& d = w.displays[i];
    if (d.servicePort == 0) d.servicePort = platform::world::DefaultServicePort(i);
  }
  AssignFreeOpenGLBits(w);
}

}  // namespace

namespace platform::world {

// Line and column (from 1) of a byte offset into the text.
std::string Where(std::string_view text, size_t byte) {
  size_t line = 1, column = 1;
  for (size_t i = 0; i < byte && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Reads a text the JSON parser took, for a key an object gives twice (which the parser lets
// the last one win): each object's keys, with where each began, by the path of the object.
void CheckKeysGivenOnce(std::string_view text) {
  struct Open {
    bool object = false;
    std::string path;
    std::map<std::string, size_t> keys;  // where each key's text begins
    size_t index = 0;                    // of the element being read, in an array
    bool keyNext = true;                 // in an object: the next string is a key
    std::string key;                     // in an object: the key being read
  };
  std::vector<Open> open;
  auto childPath = [&]() -> std::string {
    if (open.empty()) return "world";
    const Open& o = open.back();
    if (o.object) return o.path == "world" ? o.key : o.path + "." + o.key;
    return (o.path == "world" ? "" : o.path) + "[" + std::to_string(o.index) + "]";
  };
  // The parser ends the text at a NUL byte; so does this reading.
  text = text.substr(0, text.find('\0'));
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '{' || c == '[') {
      Open o;
      o.object = c == '{';
      o.path = childPath();
      open.push_back(std::move(o));
    } else if (c == '}' || c == ']') {
      if (open.empty()) return;
      open.pop_back();
    } else if (c == ',' && !open.empty()) {
      open.back().keyNext = true;
      ++open.back().index;
    } else if (c == '"') {
      const size_t start = i;
      for (++i; i < text.size() && text[i] != '"'; ++i)
        if (text[i] == '\\') ++i;
      if (open.empty() || !open.back().object || !open.back().keyNext) continue;
      Open& o = open.back();
      o.keyNext = false;
      o.key = json::parse(text.substr(start, i + 1 - start)).get<std::string>();
      auto [given, fresh] = o.keys.emplace(o.key, start);
      if (!fresh)
        Fail((o.path == "world" ? "" : o.path + ".") + o.key,
             "given twice, at " + Where(text, given->second) + " and at " + Where(text, start));
    }
  }
}

}  // namespace platform::world

namespace sim {

std::string_view DefaultWorldJSON() { return kDefaultWorldJSON; }

World DefaultWorld() {
  // The embedded text never changes, and every reset asks for it: parse it once and hand out
  // copies. Never destroyed, like the world itself.
  static const World* parsed = [] {
    auto* w = new World();
    std::string error;
    // The embedded text passes through the same checks as a file. DefaultWorld has no way to
    // return an error, so a fault goes to Fatal with its message.
    if (!ParseWorld(DefaultWorldJSON(), w, &error)) platform::cf::Fatal("DefaultWorld", error.c_str());
    return w;
  }();
  return *parsed;
}

bool ParseWorld(std::string_view text, World* out, std::string* error) {
  try {
    json root = json::parse(text.begin(), text.end());
    platform::world::CheckKeysGivenOnce(text);
    World w = platform::world::ReadWorld(root);
    Complete(w);
    if (out) *out = std::move(w);
    return true;
  } catch (const json::parse_error& e) {
    // nlohmann's own text repeats the position in its terms; give ours and its reason.
    std::string what = e.what();
    auto colon = what.rfind(": ");
    if (error)
      *error = platform::world::Where(text, e.byte ? e.byte - 1 : 0) + ": " +
               (colon == std::string::npos ? what : what.substr(colon + 2));
  } catch (const json::exception& e) {
    // Faults the parser meets after reading a token (a number too large for a double) leave
    // as other exceptions, without the place; it is found again by reading the text once more.
    FaultFinder finder;
    json::sax_parse(text.begin(), text.end(), &finder);
    std::string what = finder.found ? finder.reason : e.what();
    auto bracket = what.find("] ");
    if (bracket != std::string::npos) what = what.substr(bracket + 2);
    if (error)
      *error =
          finder.found ? platform::world::Where(text, finder.byte ? finder.byte - 1 : 0) + ": " + what : what;
  } catch (const ParseError& e) {
    if (error) *error = e.message;
  }
  return false;
}

bool LoadWorldFile(const std::string& path, std::string* error) {
  std::error_code folderError;
  if (std::filesystem::is_directory(path, folderError)) {
    if (error) *error = path + ": is a folder, not a world file";
    return false;
  }
  std::string text, why;
  if (!ReadFile(path, &text, &why)) {
    if (error) *error = path + ": cannot be read: " + why;
    return false;
  }
  World w;
  if (!ParseWorld(text, &w, &why)) {
    if (error) *error = path + ", " + why;
    return false;
  }
  SetWorld(std::move(w));
  return true;
}

std::string WorldJSON(const World& w) { return platform::world::WriteWorld(w).dump(2) + "\n"; }

std::vector<std::string> WorldFileKeys() { return platform::world::Keys(); }

bool SaveWorldFile(const std::string& path, std::string* error) {
  // A world that would not read back is not written at all.
  const std::string text = WorldJSON(GetWorld());
  World back;
  std::string why;
  if (!ParseWorld(text, &back, &why)) {
    if (error) *error = path + ": the world cannot be written in a form that reads back (" + why + ")";
    return false;
  }
  std::FILE* f = std::fopen(path.c_str(), "w");
  int reason = errno;
  bool written = f != nullptr;
  if (f) {
    written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (!written) reason = errno;
    if (std::fclose(f) != 0 && written) {
      written = false;
      reason = errno;
    }
  }
  if (!written) {
    if (error) *error = path + ": cannot be written: " + std::strerror(reason);
    return false;
  }
  return true;
}

namespace {
// The first call builds the world from the default; later calls give the same object.
World& TheWorld() {
  static World* w = new World(DefaultWorld());  // outlives static destructors that might still ask
  return *w;
}
}  // namespace

void SetWorld(World world) {
  Complete(world);
  // Assigns into the same object, so a reference from GetWorld stays good and sees the new world.
  // References to displays inside it may not survive.
  TheWorld() = std::move(world);
}

World& GetWorld() { return TheWorld(); }

// Lays the displays in a row with touching edges: three of them start at x = 0, 1024 and 2048. A
// count of zero or less gives a world without displays, which ParseWorld would refuse in a file.
World MakeWorld(int displayCount) {
  World w;
  for (int i = 0; i < displayCount; ++i) {
    Display d;
    // IDs start at 1 because 0 stands for no display; unit numbers start at 0.
    d.id = static_cast<uint32_t>(i + 1);
    d.x = 1024.0 * i;
    d.unitNumber = static_cast<uint32_t>(i);
    Mode m;
    m.width = m.pixelWidth = 1024;
    m.height = m.pixelHeight = 768;
    m.refreshRate = 60;
    m.ioFlags = 0x7;
    m.ioModeID = 0x1000 + i;
    d.modes.push_back(m);
    w.displays.push_back(std::move(d));
  }
  // Gives the displays their service ports, any OpenGL bits still free and a permanent
  // arrangement, so the world can be used without going through SetWorld.
  Complete(w);
  return w;
}

}  // namespace sim
