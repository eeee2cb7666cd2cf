// The simulated display world and its JSON form. Keys are the field names of sim::Display
// and sim::Mode, plus "currentMode", and those of sim::Arrangement under "permanent"; unknown
// keys are refused so a typo cannot pass unseen.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "cf/object.h"
#include "cf/uuid.h"
#include "default_world.h"
#include "quartz/quartz.h"
#include "quartz/reconfigure.h"

using nlohmann::json;

namespace {

struct ParseError {
  std::string message;
};

[[noreturn]] void Fail(const std::string& path, const std::string& what) {
  throw ParseError{path + ": " + what};
}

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
  if (v < static_cast<int64_t>(L::min()) ||
      (v > 0 && static_cast<uint64_t>(v) > static_cast<uint64_t>(L::max())))
    Fail(path, std::to_string(v) + " is out of range");
  return static_cast<T>(v);
}

double Number(const json& j, const std::string& path) {
  if (!j.is_number()) Fail(path, "expected a number, got " + Shown(j));
  return j.get<double>();
}

// Quartz's global display space as a Mac reports it: origins within 2^23 points of (0, 0)
// and sides of at most 65535, so that every edge is a whole number a 32-bit CGFloat holds
// exactly.
constexpr double kFarthestOrigin = 8388608;
constexpr uint32_t kLongestSide = 65535;

double Coordinate(const json& j, const std::string& path) {
  double v = Number(j, path);
  if (!(std::fabs(v) <= kFarthestOrigin))
    Fail(path, Shown(j) + " is outside the global display space (at most 8388608 from the origin)");
  return v;
}

uint32_t Side(const json& j, const std::string& path) {
  auto v = Integer<uint32_t>(j, path);
  if (v > kLongestSide) Fail(path, std::to_string(v) + " is larger than any display (at most 65535)");
  return v;
}

// Millimetres, as the EDID gives them; 0 when it gives none.
double PhysicalSize(const json& j, const std::string& path) {
  double v = Number(j, path);
  if (v < 0) Fail(path, "a physical size cannot be negative");
  if (v > kLongestSide) Fail(path, Shown(j) + " mm is larger than any display (at most 65535)");
  return v;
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

// The keys of a mode and what each sets.
const std::map<std::string, ModeSetter>& ModeSetters() {
  static const std::map<std::string, ModeSetter> setters = {
      {"width", [](sim::Mode& m, const json& v, const std::string& p) { m.width = Side(v, p); }},
      {"height", [](sim::Mode& m, const json& v, const std::string& p) { m.height = Side(v, p); }},
      {"pixelWidth", [](sim::Mode& m, const json& v, const std::string& p) { m.pixelWidth = Side(v, p); }},
      {"pixelHeight", [](sim::Mode& m, const json& v, const std::string& p) { m.pixelHeight = Side(v, p); }},
      {"refreshRate",
       [](sim::Mode& m, const json& v, const std::string& p) {
         m.refreshRate = Number(v, p);
         if (m.refreshRate < 0) Fail(p, "a refresh rate cannot be negative");
       }},
      {"ioFlags",
       [](sim::Mode& m, const json& v, const std::string& p) { m.ioFlags = Integer<uint32_t>(v, p); }},
      {"ioModeID",
       [](sim::Mode& m, const json& v, const std::string& p) { m.ioModeID = Integer<int32_t>(v, p); }},
      {"pixelEncoding",
       [](sim::Mode& m, const json& v, const std::string& p) { m.pixelEncoding = Text(v, p); }},
      {"usableForDesktopGUI",
       [](sim::Mode& m, const json& v, const std::string& p) { m.usableForDesktopGUI = Flag(v, p); }},
      {"bitsPerPixel",
       [](sim::Mode& m, const json& v, const std::string& p) { m.bitsPerPixel = Integer<uint32_t>(v, p); }},
      {"bitsPerSample",
       [](sim::Mode& m, const json& v, const std::string& p) { m.bitsPerSample = Integer<uint32_t>(v, p); }},
      {"samplesPerPixel", [](sim::Mode& m, const json& v,
                             const std::string& p) { m.samplesPerPixel = Integer<uint32_t>(v, p); }},
  };
  return setters;
}

sim::Mode ParseMode(const json& j, const std::string& path) {
  const auto& setters = ModeSetters();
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

// The keys of a display and what each sets, but for "currentMode" (checked against the modes
// once they are all read).
const std::map<std::string, DisplaySetter>& DisplaySetters() {
  static const std::map<std::string, DisplaySetter> setters = {
      {"id", [](sim::Display& d, const json& v, const std::string& p) { d.id = Integer<uint32_t>(v, p); }},
      {"x", [](sim::Display& d, const json& v, const std::string& p) { d.x = Coordinate(v, p); }},
      {"y", [](sim::Display& d, const json& v, const std::string& p) { d.y = Coordinate(v, p); }},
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
      {"openGLMask", [](sim::Display& d, const json& v, const std::string& p) {
         d.openGLMask = Integer<uint32_t>(v, p);
         if (d.openGLMask & (d.openGLMask - 1)) Fail(p, Shown(v) + " has several bits set; a display has one");
       }},
      {"widthMM", [](sim::Display& d, const json& v, const std::string& p) { d.widthMM = PhysicalSize(v, p); }},
      {"heightMM", [](sim::Display& d, const json& v, const std::string& p) { d.heightMM = PhysicalSize(v, p); }},
      {"rotation", [](sim::Display& d, const json& v, const std::string& p) {
         d.rotation = Number(v, p);
         if (d.rotation != 0 && d.rotation != 90 && d.rotation != 180 && d.rotation != 270)
           Fail(p, Shown(v) + " is no quarter turn (0, 90, 180 or 270)");
       }},
      {"servicePort", [](sim::Display& d, const json& v, const std::string& p) { d.servicePort = Integer<uint32_t>(v, p); }},
      {"productName", [](sim::Display& d, const json& v, const std::string& p) { d.productName = Text(v, p); }},
      {"uuid", [](sim::Display& d, const json& v, const std::string& p) {
         auto bytes = platform::cf::ParseUUID(Text(v, p));
         if (!bytes) Fail(p, Shown(v) + " is no UUID (8-4-4-4-12 hexadecimal digits)");
         d.uuid = platform::cf::UUIDText(*bytes);
       }},
      {"captured", [](sim::Display& d, const json& v, const std::string& p) { d.captured = Flag(v, p); }},
      {"captureOptions", [](sim::Display& d, const json& v, const std::string& p) { d.captureOptions = Integer<uint32_t>(v, p); }},
      {"shieldingWindowID", [](sim::Display& d, const json& v, const std::string& p) { d.shieldingWindowID = Integer<uint32_t>(v, p); }},
      {"gamma", [](sim::Display& d, const json& v, const std::string& p) {
         auto& values = Array(v, p);
         if (values.size() != 9) Fail(p, "a gamma formula has 9 values (min, max, gamma for red, green, blue)");
         double formula[9];
         for (size_t i = 0; i < 9; ++i) formula[i] = Number(values[i], p + "[" + std::to_string(i) + "]");
         // A ColorSync formula is one Quartz would take from CGSetDisplayTransferByFormula.
         static const char* const kChannels[3] = {"red", "green", "blue"};
         for (int c = 0; c < 3; ++c)
           if (const char* fault = platform::quartz::FormulaFault(formula[3 * c], formula[3 * c + 1], formula[3 * c + 2]))
             Fail(p, std::string(kChannels[c]) + ": " + fault);
         for (size_t i = 0; i < 9; ++i) d.gammaFormula[i] = static_cast<float>(formula[i]);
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
  return setters;
}

sim::Display ParseDisplay(const json& j, const std::string& path, size_t* currentMode) {
  const auto& setters = DisplaySetters();
  sim::Display d;
  std::map<std::string, std::function<void(const json&, const std::string&)>> bound;
  for (auto& [k, s] : setters) bound[k] = [&d, &s](const json& v, const std::string& p) { s(d, v, p); };
  bound["currentMode"] = [currentMode](const json& v, const std::string& p) {
    *currentMode = Integer<uint32_t>(v, p);
  };
  Fields(j, path, bound);
  if (!j.contains("id")) Fail(path + ".id", "missing");
  if (!j.contains("modes")) Fail(path + ".modes", "missing");
  if (d.id == 0) Fail(path + ".id", "0 is no display (kCGNullDirectDisplay)");
  if (*currentMode >= d.modes.size())
    Fail(path + ".currentMode",
         std::to_string(*currentMode) + " is past the last of " + std::to_string(d.modes.size()) + " modes");
  d.currentMode = *currentMode;
  return d;
}

using Fieldset = std::map<std::string, std::function<void(const json&, const std::string&)>>;

// The keys of an entry of "permanent" and what each sets in the display's arrangement. The
// setters refer to the arguments (all references), which must outlive them.
Fieldset PermanentFields(sim::Arrangement& a, const sim::Display& d, const uint32_t& id,
                         const std::map<uint32_t, sim::Arrangement>& saved) {
  return Fieldset{
      {"id", [](const json&, const std::string&) {}},
      {"mode",
       [&](const json& v, const std::string& p) {
         a.mode = Integer<uint32_t>(v, p);
         if (a.mode >= d.modes.size())
           Fail(p,
                std::to_string(a.mode) + " is past the last of " + std::to_string(d.modes.size()) + " modes");
       }},
      {"x", [&](const json& v, const std::string& p) { a.x = Coordinate(v, p); }},
      {"y", [&](const json& v, const std::string& p) { a.y = Coordinate(v, p); }},
      {"mirrorOf",
       [&](const json& v, const std::string& p) {
         a.mirrorOf = Integer<uint32_t>(v, p);
         if (a.mirrorOf == id) Fail(p, "a display cannot mirror itself");
         if (a.mirrorOf && !saved.count(a.mirrorOf))
           Fail(p, "no display has the ID " + std::to_string(a.mirrorOf));
       }},
      {"hardwareMirror", [&](const json& v, const std::string& p) { a.hardwareMirror = Flag(v, p); }},
      {"stereo", [&](const json& v, const std::string& p) { a.stereo = Flag(v, p); }},
  };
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
    const sim::Display& d =
        *std::find_if(w.displays.begin(), w.displays.end(), [id](auto& x) { return x.id == id; });
    Fields(entry, path, PermanentFields(a, d, id, saved));
  }
  w.permanent.clear();
  for (const sim::Display& d : w.displays) w.permanent.push_back(saved[d.id]);
}

std::string DisplayPath(size_t i) { return "displays[" + std::to_string(i) + "]"; }

// A mirror set has one master: following mirrorOf from any display ends at a display that
// mirrors nothing.
void CheckMirrorsEndAtAMaster(const sim::World& w, const std::map<uint32_t, size_t>& index) {
  for (size_t i = 0; i < w.displays.size(); ++i) {
    uint32_t id = w.displays[i].mirrorOf;
    for (size_t steps = 0; id != 0; ++steps) {
      if (steps == w.displays.size())
        Fail(DisplayPath(i) + ".mirrorOf", "the displays it leads to mirror each other round in a loop");
      id = w.displays[index.at(id)].mirrorOf;
    }
  }
}

uint32_t MasterOf(const sim::World& w, const std::map<uint32_t, size_t>& index, uint32_t id) {
  while (uint32_t next = w.displays[index.at(id)].mirrorOf) id = next;
  return id;
}

// Each display has its own OpenGL bit (one bit, checked per display); those the file leaves
// out are given free ones when the world is completed.
void CheckOpenGLMasks(const sim::World& w) {
  std::map<uint32_t, size_t> owner;
  for (size_t i = 0; i < w.displays.size(); ++i) {
    uint32_t mask = w.displays[i].openGLMask;
    if (mask == 0) continue;
    auto [it, fresh] = owner.emplace(mask, i);
    if (!fresh)
      Fail(DisplayPath(i) + ".openGLMask",
           std::to_string(mask) + " is the mask of " + DisplayPath(it->second) + " too");
  }
}

struct Box {
  double x0, y0, x1, y1;
};
Box BoxOf(const sim::Display& d) {
  auto [w, h] = platform::quartz::DesktopSize(d);  // a turned panel is portrait
  return Box{d.x, d.y, d.x + w, d.y + h};
}
bool ActiveInPlace(const sim::Display& d) {
  return d.online && !d.asleep && !(d.mirrorOf && d.hardwareMirror);
}

// Whether two active displays of different mirror sets overlap, by a sweep from left to
// right: boxes whose x-range holds the sweep's place are kept by their top edge, and those
// of different sets among them never share a row, so each new box meets only its neighbours
// there (and the members of their sets). Linear but for the sort, where comparing every pair
// would take 50 million comparisons for 10,000 displays.
bool AnyActiveDisplaysOverlap(const sim::World& w, const std::map<uint32_t, size_t>& index) {
  struct Entry {
    Box box;
    uint32_t set;  // the master of its mirror set
  };
  std::vector<Entry> boxes;
  for (const sim::Display& d : w.displays)
    if (ActiveInPlace(d)) boxes.push_back({BoxOf(d), MasterOf(w, index, d.id)});
  std::sort(boxes.begin(), boxes.end(), [](const Entry& a, const Entry& b) { return a.box.x0 < b.box.x0; });
  std::multimap<double, const Entry*> byTop;                 // the boxes under the sweep
  std::multimap<double, decltype(byTop)::iterator> byRight;  // the same, by where they end
  for (const Entry& e : boxes) {
    while (!byRight.empty() && byRight.begin()->first <= e.box.x0) {
      byTop.erase(byRight.begin()->second);
      byRight.erase(byRight.begin());
    }
    auto meets = [&](const Entry& o) { return o.set != e.set && o.box.y0 < e.box.y1 && e.box.y0 < o.box.y1; };
    // Those starting at or below the new box's top, down to its bottom.
    auto at = byTop.lower_bound(e.box.y0);
    for (auto it = at; it != byTop.end() && it->first < e.box.y1; ++it)
      if (meets(*it->second)) return true;
    // Those starting above it: the nearest of another set than the new box's, with its own set.
    uint32_t nearest = 0;
    bool found = false;
    for (auto it = at; it != byTop.begin();) {
      --it;
      const Entry& o = *it->second;
      if (o.set == e.set) continue;
      if (found && o.set != nearest) break;
      found = true;
      nearest = o.set;
      if (meets(o)) return true;
    }
    auto placed = byTop.emplace(e.box.y0, &e);
    byRight.emplace(e.box.x1, placed);
  }
  return false;
}

// Active displays lie side by side; only the displays of one mirror set share their place.
// The first pair in list order is named; it is looked for only once the sweep saw one.
void CheckActiveDisplaysDoNotOverlap(const sim::World& w, const std::map<uint32_t, size_t>& index) {
  if (!AnyActiveDisplaysOverlap(w, index)) return;
  auto box = BoxOf;
  auto active = ActiveInPlace;
  for (size_t i = 0; i < w.displays.size(); ++i) {
    const sim::Display& a = w.displays[i];
    if (!active(a)) continue;
    for (size_t j = i + 1; j < w.displays.size(); ++j) {
      const sim::Display& b = w.displays[j];
      if (!active(b) || MasterOf(w, index, a.id) == MasterOf(w, index, b.id)) continue;
      Box p = box(a), q = box(b);
      if (p.x0 < q.x1 && q.x0 < p.x1 && p.y0 < q.y1 && q.y0 < p.y1)
        Fail(DisplayPath(j), "overlaps " + DisplayPath(i) +
                                 "; active displays that do not mirror one another lie side by side");
    }
  }
}

// A mirror shows its master's picture, so it stands where the master does (the display at the
// end of its chain of mirrors): a mirror that gives no origin takes the master's, and one that
// gives another origin is refused.
void PlaceMirrors(const json& list, sim::World& w, const std::map<uint32_t, size_t>& index) {
  auto number = [](double v) {
    std::ostringstream o;
    o << std::setprecision(15) << v;  // every origin a world may give, in full
    return o.str();
  };
  for (size_t i = 0; i < w.displays.size(); ++i) {
    sim::Display& d = w.displays[i];
    if (d.mirrorOf == 0) continue;
    const size_t master = index.at(MasterOf(w, index, d.id));
    const sim::Display& m = w.displays[master];
    for (const char* key : {"x", "y"}) {
      const double given = key[0] == 'x' ? d.x : d.y, wanted = key[0] == 'x' ? m.x : m.y;
      if (list[i].contains(key) && given != wanted)
        Fail(DisplayPath(i) + "." + key, "a mirror stands at its master's origin (" + number(m.x) + ", " +
                                             number(m.y) + "), " + DisplayPath(master));
    }
    d.x = m.x;
    d.y = m.y;
  }
}

// The keys at the top of a world file and what each sets; "permanent" is read once the
// displays are known. The setters refer to the arguments, which must outlive them.
Fieldset WorldFields(sim::World& w, bool& sawDisplays, const json*& permanent, const json*& displayList) {
  return Fieldset{
      {"mainDisplay",
       [&](const json& v, const std::string&) { w.mainDisplay = Integer<uint32_t>(v, "mainDisplay"); }},
      {"permanent", [&](const json& v, const std::string&) { permanent = &v; }},
      {"cursorX", [&](const json& v, const std::string& p) { w.cursorX = Coordinate(v, p); }},
      {"cursorY", [&](const json& v, const std::string& p) { w.cursorY = Coordinate(v, p); }},
      {"cursorHideLevel",
       [&](const json& v, const std::string& p) {
         w.cursorHideLevel = Integer<int32_t>(v, p);
         if (w.cursorHideLevel < 0) Fail(p, "cannot be negative");
       }},
      {"mouseDeltaX", [&](const json& v, const std::string& p) { w.mouseDeltaX = Integer<int32_t>(v, p); }},
      {"mouseDeltaY", [&](const json& v, const std::string& p) { w.mouseDeltaY = Integer<int32_t>(v, p); }},
      {"shieldingWindowLevel",
       [&](const json& v, const std::string& p) { w.shieldingWindowLevel = Integer<int32_t>(v, p); }},
      {"displays",
       [&](const json& v, const std::string&) {
         sawDisplays = true;
         auto& list = Array(v, "displays");
         displayList = &list;
         if (list.empty()) Fail("displays", "a world needs at least one display");
         for (size_t i = 0; i < list.size(); ++i) {
           size_t current = 0;
           w.displays.push_back(ParseDisplay(list[i], "displays[" + std::to_string(i) + "]", &current));
         }
       }},
  };
}

sim::World ParseWorldJSON(const json& root) {
  sim::World w;
  bool sawDisplays = false;
  const json* permanent = nullptr;
  const json* displayList = nullptr;
  Fields(root, "world", WorldFields(w, sawDisplays, permanent, displayList));
  if (!sawDisplays) Fail("displays", "missing");
  std::map<uint32_t, size_t> index;
  for (size_t i = 0; i < w.displays.size(); ++i) {
    auto [it, fresh] = index.emplace(w.displays[i].id, i);
    if (!fresh)
      Fail("displays[" + std::to_string(i) + "].id", std::to_string(w.displays[i].id) +
                                                         " is the ID of displays[" +
                                                         std::to_string(it->second) + "] too");
  }
  for (size_t i = 0; i < w.displays.size(); ++i) {
    auto& d = w.displays[i];
    std::string path = "displays[" + std::to_string(i) + "].mirrorOf";
    if (d.mirrorOf == 0) continue;
    if (d.mirrorOf == d.id) Fail(path, "a display cannot mirror itself");
    if (!index.count(d.mirrorOf)) Fail(path, "no display has the ID " + std::to_string(d.mirrorOf));
  }
  CheckMirrorsEndAtAMaster(w, index);
  PlaceMirrors(*displayList, w, index);
  CheckOpenGLMasks(w);
  CheckActiveDisplaysDoNotOverlap(w, index);
  if (w.mainDisplay && !index.count(w.mainDisplay))
    Fail("mainDisplay", "no display has the ID " + std::to_string(w.mainDisplay));
  if (permanent) ParsePermanent(*permanent, w);
  return w;
}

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

// A display without an OpenGL bit gets the lowest one no display holds (none when all 32 are
// taken).
void AssignFreeOpenGLBits(sim::World& w) {
  uint32_t taken = 0;
  for (const sim::Display& d : w.displays) taken |= d.openGLMask;
  for (sim::Display& d : w.displays) {
    if (d.openGLMask != 0 || taken == 0xFFFFFFFFu) continue;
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
    if (d.servicePort == 0) d.servicePort = 0x1003 + 0x10 * static_cast<uint32_t>(i);
  }
  AssignFreeOpenGLBits(w);
}

// ---------------------------------------------------------------------------------------
// Writing a world: only what differs from what the parser would fill in, so a saved file
// reads like one written by hand.

// Whole numbers are written without a fraction; every double prints so it reads back exact.
json Numeric(double v) {
  if (v == std::trunc(v) && std::fabs(v) < 9007199254740992.0) return static_cast<int64_t>(v);
  return v;
}

template <class T>
void Put(json& j, const char* key, const T& value, const T& fallback) {
  if (value == fallback) return;
  if constexpr (std::is_floating_point_v<T>)
    j[key] = Numeric(value);
  else
    j[key] = value;
}

json ModeJSON(const sim::Mode& m) {
  const sim::Mode d;
  json j = {{"width", m.width}, {"height", m.height}};
  Put(j, "pixelWidth", m.pixelWidth, m.width);
  Put(j, "pixelHeight", m.pixelHeight, m.height);
  Put(j, "refreshRate", m.refreshRate, d.refreshRate);
  Put(j, "ioFlags", m.ioFlags, d.ioFlags);
  Put(j, "ioModeID", m.ioModeID, d.ioModeID);
  Put(j, "pixelEncoding", m.pixelEncoding, d.pixelEncoding);
  Put(j, "usableForDesktopGUI", m.usableForDesktopGUI, d.usableForDesktopGUI);
  Put(j, "bitsPerPixel", m.bitsPerPixel, d.bitsPerPixel);
  Put(j, "bitsPerSample", m.bitsPerSample, d.bitsPerSample);
  Put(j, "samplesPerPixel", m.samplesPerPixel, d.samplesPerPixel);
  return j;
}

json DisplayJSON(const sim::Display& x, size_t index) {
  const sim::Display d;
  json j = {{"id", x.id}};
  if (!x.mirrorOf) {  // a mirror stands where its master does
    j["x"] = Numeric(x.x);
    j["y"] = Numeric(x.y);
  }
  Put(j, "currentMode", x.currentMode, d.currentMode);
  Put(j, "online", x.online, d.online);
  Put(j, "asleep", x.asleep, d.asleep);
  Put(j, "builtin", x.builtin, d.builtin);
  Put(j, "stereo", x.stereo, d.stereo);
  Put(j, "usesOpenGL", x.usesOpenGL, d.usesOpenGL);
  Put(j, "mirrorOf", x.mirrorOf, d.mirrorOf);
  Put(j, "hardwareMirror", x.hardwareMirror, d.hardwareMirror);
  Put(j, "alwaysInMirrorSet", x.alwaysInMirrorSet, d.alwaysInMirrorSet);
  Put(j, "unitNumber", x.unitNumber, d.unitNumber);
  Put(j, "vendorNumber", x.vendorNumber, d.vendorNumber);
  Put(j, "modelNumber", x.modelNumber, d.modelNumber);
  Put(j, "serialNumber", x.serialNumber, d.serialNumber);
  Put(j, "openGLMask", x.openGLMask, d.openGLMask);
  Put(j, "widthMM", x.widthMM, d.widthMM);
  Put(j, "heightMM", x.heightMM, d.heightMM);
  Put(j, "rotation", x.rotation, d.rotation);
  // The port the world would assign it anyway is left out.
  Put(j, "servicePort", x.servicePort, 0x1003 + 0x10 * static_cast<uint32_t>(index));
  Put(j, "productName", x.productName, d.productName);
  Put(j, "uuid", x.uuid, d.uuid);
  Put(j, "captured", x.captured, d.captured);
  Put(j, "captureOptions", x.captureOptions, d.captureOptions);
  Put(j, "shieldingWindowID", x.shieldingWindowID, d.shieldingWindowID);
  if (x.colorSyncFormula != d.colorSyncFormula) {
    json formula = json::array();
    for (float v : x.colorSyncFormula) formula.push_back(Numeric(v));
    j["gamma"] = formula;
  }
  Put(j, "gammaCapacity", x.gammaCapacity, d.gammaCapacity);
  json modes = json::array();
  for (const sim::Mode& m : x.modes) modes.push_back(ModeJSON(m));
  j["modes"] = modes;
  return j;
}

// The permanent arrangement, for the displays there are, unless it is their arrangement now
// (which a file without one gets).
json PermanentJSON(const sim::World& w) {
  if (w.permanent == platform::quartz::ArrangementOf(w)) return json();
  json list = json::array();
  for (const sim::Display& d : w.displays) {
    auto it = std::find_if(w.permanent.begin(), w.permanent.end(), [&](auto& a) { return a.id == d.id; });
    if (it == w.permanent.end()) continue;
    const sim::Arrangement& a = *it;
    list.push_back({{"id", a.id},
                    {"mode", a.mode},
                    {"x", Numeric(a.x)},
                    {"y", Numeric(a.y)},
                    {"mirrorOf", a.mirrorOf},
                    {"hardwareMirror", a.hardwareMirror},
                    {"stereo", a.stereo}});
  }
  return list;
}

}  // namespace

namespace sim {

std::string_view DefaultWorldJSON() { return kDefaultWorldJSON; }

World DefaultWorld() {
  // The embedded text never changes, and every reset asks for it: parse it once and hand out
  // copies. Never destroyed, like the world itself.
  static const World* parsed = [] {
    auto* w = new World();
    std::string error;
    if (!ParseWorld(DefaultWorldJSON(), w, &error)) platform::cf::Fatal("DefaultWorld", error.c_str());
    return w;
  }();
  return *parsed;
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
    if (error)
      *error = Where(text, e.byte ? e.byte - 1 : 0) + ": " +
               (colon == std::string::npos ? what : what.substr(colon + 2));
  } catch (const json::exception& e) {
    // Faults the parser meets after reading a token (a number too large for a double) leave
    // as other exceptions, without the place; it is found again by reading the text once more.
    FaultFinder finder;
    json::sax_parse(text.begin(), text.end(), &finder);
    std::string what = finder.found ? finder.reason : e.what();
    auto bracket = what.find("] ");
    if (bracket != std::string::npos) what = what.substr(bracket + 2);
    if (error) *error = finder.found ? Where(text, finder.byte ? finder.byte - 1 : 0) + ": " + what : what;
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

std::string WorldJSON(const World& w) {
  const World d;
  json j = json::object();
  Put(j, "mainDisplay", w.mainDisplay, d.mainDisplay);
  Put(j, "cursorX", w.cursorX, d.cursorX);
  Put(j, "cursorY", w.cursorY, d.cursorY);
  Put(j, "cursorHideLevel", w.cursorHideLevel, d.cursorHideLevel);
  Put(j, "mouseDeltaX", w.mouseDeltaX, d.mouseDeltaX);
  Put(j, "mouseDeltaY", w.mouseDeltaY, d.mouseDeltaY);
  Put(j, "shieldingWindowLevel", w.shieldingWindowLevel, d.shieldingWindowLevel);
  json displays = json::array();
  for (size_t i = 0; i < w.displays.size(); ++i) displays.push_back(DisplayJSON(w.displays[i], i));
  j["displays"] = displays;
  json permanent = PermanentJSON(w);
  if (!permanent.is_null()) j["permanent"] = permanent;
  return j.dump(2) + "\n";
}

std::vector<std::string> WorldFileKeys() {
  // The parser's own tables, read with setters that are never called.
  std::vector<std::string> keys;
  World w;
  bool saw = false;
  const json* permanent = nullptr;
  const json* list = nullptr;
  for (auto& [key, set] : WorldFields(w, saw, permanent, list)) keys.push_back("world." + key);
  for (auto& [key, set] : DisplaySetters()) keys.push_back("display." + key);
  keys.push_back("display.currentMode");
  for (auto& [key, set] : ModeSetters()) keys.push_back("mode." + key);
  Arrangement a;
  Display d;
  const uint32_t id = 0;
  const std::map<uint32_t, Arrangement> saved;
  for (auto& [key, set] : PermanentFields(a, d, id, saved)) keys.push_back("permanent." + key);
  return keys;
}

bool SaveWorldFile(const std::string& path, std::string* error) {
  // A world that would not read back is not written at all.
  const std::string text = WorldJSON(GetWorld());
  World back;
  std::string why;
  if (!ParseWorld(text, &back, &why)) {
    if (error) *error = path + ": the world cannot be written in a form that reads back (" + why + ")";
    return false;
  }
  std::ofstream out(path);
  out << text;
  out.close();
  if (!out) {
    if (error) *error = path + ": cannot be written";
    return false;
  }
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
