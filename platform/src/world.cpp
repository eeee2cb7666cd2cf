// The simulated display world and its JSON form. Keys are the field names of sim::Display
// and sim::Mode, plus "currentMode", and those of sim::Arrangement under "permanent"; unknown
// keys are refused so a typo cannot pass unseen.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <sstream>

#include "default_world.h"
#include "cf/object.h"
#include "quartz/quartz.h"
#include "quartz/reconfigure.h"

using nlohmann::json;

namespace {

struct ParseError {
  std::string message;
};

[[noreturn]] void Fail(const std::string& path, const std::string& what) { throw ParseError{path + ": " + what}; }

std::string Shown(const json& j) {
  std::string s = j.dump();
  return s.size() > 40 ? s.substr(0, 37) + "..." : s;
}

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
  if (v < static_cast<int64_t>(L::min()) || (v > 0 && static_cast<uint64_t>(v) > static_cast<uint64_t>(L::max())))
    Fail(path, std::to_string(v) + " is out of range");
  return static_cast<T>(v);
}

double Number(const json& j, const std::string& path) {
  if (!j.is_number()) Fail(path, "expected a number, got " + Shown(j));
  return j.get<double>();
}

bool Flag(const json& j, const std::string& path) {
  if (!j.is_boolean()) Fail(path, "expected true or false, got " + Shown(j));
  return j.get<bool>();
}

std::string Text(const json& j, const std::string& path) {
  if (!j.is_string()) Fail(path, "expected a string, got " + Shown(j));
  return j.get<std::string>();
}

const json& Object(const json& j, const std::string& path) {
  if (!j.is_object()) Fail(path, "expected an object, got " + Shown(j));
  return j;
}

const json& Array(const json& j, const std::string& path) {
  if (!j.is_array()) Fail(path, "expected an array, got " + Shown(j));
  return j;
}

template <class Setter>
void Fields(const json& object, const std::string& path, const std::map<std::string, Setter>& setters) {
  for (auto& [key, value] : Object(object, path).items()) {
    auto it = setters.find(key);
    if (it == setters.end()) Fail(path + "." + key, "unknown key");
    it->second(value, path + "." + key);
  }
}

using ModeSetter = std::function<void(sim::Mode&, const json&, const std::string&)>;
using DisplaySetter = std::function<void(sim::Display&, const json&, const std::string&)>;

sim::Mode ParseMode(const json& j, const std::string& path) {
  static const std::map<std::string, ModeSetter> setters = {
      {"width", [](sim::Mode& m, const json& v, const std::string& p) { m.width = Integer<uint32_t>(v, p); }},
      {"height", [](sim::Mode& m, const json& v, const std::string& p) { m.height = Integer<uint32_t>(v, p); }},
      {"pixelWidth", [](sim::Mode& m, const json& v, const std::string& p) { m.pixelWidth = Integer<uint32_t>(v, p); }},
      {"pixelHeight", [](sim::Mode& m, const json& v, const std::string& p) { m.pixelHeight = Integer<uint32_t>(v, p); }},
      {"refreshRate", [](sim::Mode& m, const json& v, const std::string& p) {
         m.refreshRate = Number(v, p);
         if (m.refreshRate < 0) Fail(p, "a refresh rate cannot be negative");
       }},
      {"ioFlags", [](sim::Mode& m, const json& v, const std::string& p) { m.ioFlags = Integer<uint32_t>(v, p); }},
      {"ioModeID", [](sim::Mode& m, const json& v, const std::string& p) { m.ioModeID = Integer<int32_t>(v, p); }},
      {"pixelEncoding", [](sim::Mode& m, const json& v, const std::string& p) { m.pixelEncoding = Text(v, p); }},
      {"usableForDesktopGUI", [](sim::Mode& m, const json& v, const std::string& p) { m.usableForDesktopGUI = Flag(v, p); }},
      {"bitsPerPixel", [](sim::Mode& m, const json& v, const std::string& p) { m.bitsPerPixel = Integer<uint32_t>(v, p); }},
      {"bitsPerSample", [](sim::Mode& m, const json& v, const std::string& p) { m.bitsPerSample = Integer<uint32_t>(v, p); }},
      {"samplesPerPixel", [](sim::Mode& m, const json& v, const std::string& p) { m.samplesPerPixel = Integer<uint32_t>(v, p); }},
  };
  sim::Mode m;
  std::map<std::string, std::function<void(const json&, const std::string&)>> bound;
  for (auto& [k, s] : setters) bound[k] = [&m, &s](const json& v, const std::string& p) { s(m, v, p); };
  Fields(j, path, bound);
  if (!j.contains("width")) Fail(path + ".width", "missing");
  if (!j.contains("height")) Fail(path + ".height", "missing");
  if (m.width == 0) Fail(path + ".width", "must be at least 1");
  if (m.height == 0) Fail(path + ".height", "must be at least 1");
  if (m.pixelWidth == 0) m.pixelWidth = m.width;
  if (m.pixelHeight == 0) m.pixelHeight = m.height;
  return m;
}

sim::Display ParseDisplay(const json& j, const std::string& path, size_t* currentMode) {
  static const std::map<std::string, DisplaySetter> setters = {
      {"id", [](sim::Display& d, const json& v, const std::string& p) { d.id = Integer<uint32_t>(v, p); }},
      {"x", [](sim::Display& d, const json& v, const std::string& p) { d.x = Number(v, p); }},
      {"y", [](sim::Display& d, const json& v, const std::string& p) { d.y = Number(v, p); }},
      {"online", [](sim::Display& d, const json& v, const std::string& p) { d.online = Flag(v, p); }},
      {"asleep", [](sim::Display& d, const json& v, const std::string& p) { d.asleep = Flag(v, p); }},
      {"builtin", [](sim::Display& d, const json& v, const std::string& p) { d.builtin = Flag(v, p); }},
      {"stereo", [](sim::Display& d, const json& v, const std::string& p) { d.stereo = Flag(v, p); }},
      {"usesOpenGL", [](sim::Display& d, const json& v, const std::string& p) { d.usesOpenGL = Flag(v, p); }},
      {"mirrorOf", [](sim::Display& d, const json& v, const std::string& p) { d.mirrorOf = Integer<uint32_t>(v, p); }},
      {"hardwareMirror", [](sim::Display& d, const json& v, const std::string& p) { d.hardwareMirror = Flag(v, p); }},
      {"alwaysInMirrorSet", [](sim::Display& d, const json& v, const std::string& p) { d.alwaysInMirrorSet = Flag(v, p); }},
      {"unitNumber", [](sim::Display& d, const json& v, const std::string& p) { d.unitNumber = Integer<uint32_t>(v, p); }},
      {"vendorNumber", [](sim::Display& d, const json& v, const std::string& p) { d.vendorNumber = Integer<uint32_t>(v, p); }},
      {"modelNumber", [](sim::Display& d, const json& v, const std::string& p) { d.modelNumber = Integer<uint32_t>(v, p); }},
      {"serialNumber", [](sim::Display& d, const json& v, const std::string& p) { d.serialNumber = Integer<uint32_t>(v, p); }},
      {"openGLMask", [](sim::Display& d, const json& v, const std::string& p) { d.openGLMask = Integer<uint32_t>(v, p); }},
      {"widthMM", [](sim::Display& d, const json& v, const std::string& p) { d.widthMM = Number(v, p); }},
      {"heightMM", [](sim::Display& d, const json& v, const std::string& p) { d.heightMM = Number(v, p); }},
      {"rotation", [](sim::Display& d, const json& v, const std::string& p) { d.rotation = Number(v, p); }},
      {"servicePort", [](sim::Display& d, const json& v, const std::string& p) { d.servicePort = Integer<uint32_t>(v, p); }},
      {"productName", [](sim::Display& d, const json& v, const std::string& p) { d.productName = Text(v, p); }},
      {"captured", [](sim::Display& d, const json& v, const std::string& p) { d.captured = Flag(v, p); }},
      {"captureOptions", [](sim::Display& d, const json& v, const std::string& p) { d.captureOptions = Integer<uint32_t>(v, p); }},
      {"shieldingWindowID", [](sim::Display& d, const json& v, const std::string& p) { d.shieldingWindowID = Integer<uint32_t>(v, p); }},
      {"gamma", [](sim::Display& d, const json& v, const std::string& p) {
         auto& values = Array(v, p);
         if (values.size() != 9) Fail(p, "a gamma formula has 9 values (min, max, gamma for red, green, blue)");
         for (size_t i = 0; i < 9; ++i) d.gammaFormula[i] = static_cast<float>(Number(values[i], p + "[" + std::to_string(i) + "]"));
         d.colorSyncFormula = d.gammaFormula;
       }},
      {"gammaCapacity", [](sim::Display& d, const json& v, const std::string& p) {
         d.gammaCapacity = Integer<uint32_t>(v, p);
         if (d.gammaCapacity < 2 || d.gammaCapacity > 65536) Fail(p, "a gamma table holds 2 to 65536 entries");
       }},
      {"modes", [](sim::Display& d, const json& v, const std::string& p) {
         auto& modes = Array(v, p);
         if (modes.empty()) Fail(p, "a display needs at least one mode");
         for (size_t i = 0; i < modes.size(); ++i) d.modes.push_back(ParseMode(modes[i], p + "[" + std::to_string(i) + "]"));
       }},
  };
  sim::Display d;
  std::map<std::string, std::function<void(const json&, const std::string&)>> bound;
  for (auto& [k, s] : setters) bound[k] = [&d, &s](const json& v, const std::string& p) { s(d, v, p); };
  bound["currentMode"] = [currentMode](const json& v, const std::string& p) { *currentMode = Integer<uint32_t>(v, p); };
  Fields(j, path, bound);
  if (!j.contains("id")) Fail(path + ".id", "missing");
  if (!j.contains("modes")) Fail(path + ".modes", "missing");
  if (d.id == 0) Fail(path + ".id", "0 is no display (kCGNullDirectDisplay)");
  if (*currentMode >= d.modes.size())
    Fail(path + ".currentMode", std::to_string(*currentMode) + " is past the last of " +
                                    std::to_string(d.modes.size()) + " modes");
  d.currentMode = *currentMode;
  return d;
}

// The arrangement saved permanently, for the displays a world file lists under "permanent";
// the others keep their own. Keys are the field names of sim::Arrangement.
void ParsePermanent(const json& list, sim::World& w) {
  std::map<uint32_t, sim::Arrangement> saved;
  for (const sim::Arrangement& a : platform::quartz::ArrangementOf(w)) saved[a.id] = a;
  std::set<uint32_t> listed;
  Array(list, "permanent");
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string path = "permanent[" + std::to_string(i) + "]";
    const json& entry = Object(list[i], path);
    if (!entry.contains("id")) Fail(path + ".id", "missing");
    uint32_t id = Integer<uint32_t>(entry["id"], path + ".id");
    auto it = saved.find(id);
    if (it == saved.end()) Fail(path + ".id", "no display has the ID " + std::to_string(id));
    if (!listed.insert(id).second) Fail(path + ".id", std::to_string(id) + " is listed twice");
    sim::Arrangement& a = it->second;
    const sim::Display& d = *std::find_if(w.displays.begin(), w.displays.end(), [id](auto& x) { return x.id == id; });
    Fields(entry, path,
           std::map<std::string, std::function<void(const json&, const std::string&)>>{
               {"id", [](const json&, const std::string&) {}},
               {"mode", [&](const json& v, const std::string& p) {
                  a.mode = Integer<uint32_t>(v, p);
                  if (a.mode >= d.modes.size())
                    Fail(p, std::to_string(a.mode) + " is past the last of " + std::to_string(d.modes.size()) + " modes");
                }},
               {"x", [&](const json& v, const std::string& p) { a.x = Number(v, p); }},
               {"y", [&](const json& v, const std::string& p) { a.y = Number(v, p); }},
               {"mirrorOf", [&](const json& v, const std::string& p) {
                  a.mirrorOf = Integer<uint32_t>(v, p);
                  if (a.mirrorOf == id) Fail(p, "a display cannot mirror itself");
                  if (a.mirrorOf && !saved.count(a.mirrorOf)) Fail(p, "no display has the ID " + std::to_string(a.mirrorOf));
                }},
               {"hardwareMirror", [&](const json& v, const std::string& p) { a.hardwareMirror = Flag(v, p); }},
               {"stereo", [&](const json& v, const std::string& p) { a.stereo = Flag(v, p); }},
           });
  }
  w.permanent.clear();
  for (const sim::Display& d : w.displays) w.permanent.push_back(saved[d.id]);
}

// A mirror shows its master's picture, so it stands where the master does (the display at the
// end of its chain of mirrors): a mirror that gives no origin takes the master's, and one that
// gives another origin is refused, as is a chain of mirrors that comes back to where it began.
void PlaceMirrors(const json& list, sim::World& w) {
  auto at = [&](uint32_t id) -> size_t {
    for (size_t i = 0; i < w.displays.size(); ++i)
      if (w.displays[i].id == id) return i;
    return w.displays.size();
  };
  for (size_t i = 0; i < w.displays.size(); ++i) {
    sim::Display& d = w.displays[i];
    if (d.mirrorOf == 0) continue;
    const std::string path = "displays[" + std::to_string(i) + "]";
    size_t master = at(d.mirrorOf);
    for (size_t hops = 0; w.displays[master].mirrorOf != 0; ++hops) {
      if (hops == w.displays.size() || master == i)
        Fail(path + ".mirrorOf", "its chain of mirrors comes back to displays[" + std::to_string(master) + "]");
      master = at(w.displays[master].mirrorOf);
    }
    const sim::Display& m = w.displays[master];
    auto number = [](double v) {
      std::ostringstream o;
      o << v;
      return o.str();
    };
    for (const char* key : {"x", "y"}) {
      const double given = key[0] == 'x' ? d.x : d.y, wanted = key[0] == 'x' ? m.x : m.y;
      if (list[i].contains(key) && given != wanted)
        Fail(path + "." + key, "a mirror stands at its master's origin (" + number(m.x) + ", " + number(m.y) +
                                   "), displays[" + std::to_string(master) + "]");
    }
    d.x = m.x;
    d.y = m.y;
  }
}

sim::World ParseWorldJSON(const json& root) {
  sim::World w;
  bool sawDisplays = false;
  const json* permanent = nullptr;
  const json* displayList = nullptr;
  Fields(root, "world",
         std::map<std::string, std::function<void(const json&, const std::string&)>>{
             {"mainDisplay", [&](const json& v, const std::string&) { w.mainDisplay = Integer<uint32_t>(v, "mainDisplay"); }},
             {"permanent", [&](const json& v, const std::string&) { permanent = &v; }},
             {"cursorX", [&](const json& v, const std::string& p) { w.cursorX = Number(v, p); }},
             {"cursorY", [&](const json& v, const std::string& p) { w.cursorY = Number(v, p); }},
             {"cursorHideLevel", [&](const json& v, const std::string& p) {
                w.cursorHideLevel = Integer<int32_t>(v, p);
                if (w.cursorHideLevel < 0) Fail(p, "cannot be negative");
              }},
             {"mouseDeltaX", [&](const json& v, const std::string& p) { w.mouseDeltaX = Integer<int32_t>(v, p); }},
             {"mouseDeltaY", [&](const json& v, const std::string& p) { w.mouseDeltaY = Integer<int32_t>(v, p); }},
             {"shieldingWindowLevel", [&](const json& v, const std::string& p) { w.shieldingWindowLevel = Integer<int32_t>(v, p); }},
             {"displays", [&](const json& v, const std::string&) {
                sawDisplays = true;
                auto& list = Array(v, "displays");
                displayList = &list;
                if (list.empty()) Fail("displays", "a world needs at least one display");
                for (size_t i = 0; i < list.size(); ++i) {
                  size_t current = 0;
                  w.displays.push_back(ParseDisplay(list[i], "displays[" + std::to_string(i) + "]", &current));
                }
              }},
         });
  if (!sawDisplays) Fail("displays", "missing");
  std::map<uint32_t, size_t> index;
  for (size_t i = 0; i < w.displays.size(); ++i) {
    auto [it, fresh] = index.emplace(w.displays[i].id, i);
    if (!fresh)
      Fail("displays[" + std::to_string(i) + "].id",
           std::to_string(w.displays[i].id) + " is the ID of displays[" + std::to_string(it->second) + "] too");
  }
  for (size_t i = 0; i < w.displays.size(); ++i) {
    auto& d = w.displays[i];
    std::string path = "displays[" + std::to_string(i) + "].mirrorOf";
    if (d.mirrorOf == 0) continue;
    if (d.mirrorOf == d.id) Fail(path, "a display cannot mirror itself");
    if (!index.count(d.mirrorOf)) Fail(path, "no display has the ID " + std::to_string(d.mirrorOf));
  }
  PlaceMirrors(*displayList, w);
  if (w.mainDisplay && !index.count(w.mainDisplay))
    Fail("mainDisplay", "no display has the ID " + std::to_string(w.mainDisplay));
  if (permanent) ParsePermanent(*permanent, w);
  return w;
}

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

// Fills in what a world may leave out: I/O Kit service ports, OpenGL masks and the
// permanent arrangement (the world's own).
void Complete(sim::World& w) {
  if (w.permanent.empty()) w.permanent = platform::quartz::ArrangementOf(w);
  for (size_t i = 0; i < w.displays.size(); ++i) {
    auto& d = w.displays[i];
    if (d.servicePort == 0) d.servicePort = 0x1003 + 0x10 * static_cast<uint32_t>(i);
    if (d.openGLMask == 0 && i < 32) d.openGLMask = 1u << i;
  }
}

}  // namespace

namespace sim {

std::string_view DefaultWorldJSON() { return kDefaultWorldJSON; }

World DefaultWorld() {
  World w;
  std::string error;
  if (!ParseWorld(DefaultWorldJSON(), &w, &error)) platform::cf::Fatal("DefaultWorld", error.c_str());
  return w;
}

bool ParseWorld(std::string_view text, World* out, std::string* error) {
  try {
    json root = json::parse(text.begin(), text.end());
    World w = ParseWorldJSON(root);
    Complete(w);
    if (out) *out = std::move(w);
    return true;
  } catch (const json::parse_error& e) {
    // nlohmann's own text repeats the position in its terms; give ours and its reason.
    std::string what = e.what();
    auto colon = what.rfind(": ");
    if (error) *error = Where(text, e.byte ? e.byte - 1 : 0) + ": " + (colon == std::string::npos ? what : what.substr(colon + 2));
  } catch (const ParseError& e) {
    if (error) *error = e.message;
  }
  return false;
}

bool LoadWorldFile(const std::string& path, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    if (error) *error = path + ": cannot be read";
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  World w;
  std::string why;
  if (!ParseWorld(text.str(), &w, &why)) {
    if (error) *error = path + ", " + why;
    return false;
  }
  SetWorld(std::move(w));
  return true;
}

namespace {
World& TheWorld() {
  static World* w = new World(DefaultWorld());  // outlives static destructors that might still ask
  return *w;
}
}  // namespace

void SetWorld(World world) {
  Complete(world);
  TheWorld() = std::move(world);
}

World& GetWorld() { return TheWorld(); }

World MakeWorld(int displayCount) {
  World w;
  for (int i = 0; i < displayCount; ++i) {
    Display d;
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
  Complete(w);
  return w;
}

}  // namespace sim
