// The keys of a world file, one table for each kind of object: what each key is read into,
// what it must hold, and how it is written back. A key the file leaves out keeps the value
// the object is made with, and a saved world gives only the keys that differ from what
// reading would fill in, so it reads like one written by hand.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>
#include <type_traits>

#include "cf/uuid.h"
#include "quartz/quartz.h"
#include "quartz/reconfigure.h"
#include "world_file.h"

namespace platform::world {

// Ends the reading at the first fault: nothing in this file catches the ParseError, which
// sim::ParseWorld turns into its error text, leaving its output world untouched.
void Fail(const std::string& path, const std::string& what) { throw ParseError{path + ": " + what}; }

// A text of 41 characters or more becomes its first 37 and three dots, 40 in all, so one huge
// value cannot swamp a message.
std::string Shown(const json& j) {
  std::string s = j.dump();
  return s.size() > 40 ? s.substr(0, 37) + "..." : s;
}

std::string DisplayPath(size_t index) { return "displays[" + std::to_string(index) + "]"; }

// Takes whole numbers as well as fractions, so 60 and 60.0 read alike, whereas Integer refuses
// 60.0. Numeric counts on this when it writes a double as an integer.
double Number(const json& j, const std::string& path) {
  if (!j.is_number()) Fail(path, "expected a number, got " + Shown(j));
  return j.get<double>();
}

// Quartz's global display space as a Mac reports it: origins within 2^23 points of (0, 0)
// and sides of at most 65535, so that every edge is a whole number a 32-bit CGFloat holds
// exactly.
constexpr double kFarthestOrigin = 8388608;
// With both limits reached the farthest edge is 8388608 + 65535 = 8454143, below 2^24 = 16777216,
// up to which a 32-bit float holds whole numbers exactly. Raising either limit means doing this
// sum again.
constexpr uint32_t kLongestSide = 65535;

double Coordinate(const json& j, const std::string& path) {
  double v = Number(j, path);
  // Written as "not within" rather than "beyond" so that a NaN, which fails any comparison, would
  // be refused too. The limit itself is accepted.
  if (!(std::fabs(v) <= kFarthestOrigin))
    Fail(path, Shown(j) + " is outside the global display space (at most 8388608 from the origin)");
  return v;
}

bool Flag(const json& j, const std::string& path) {
  if (!j.is_boolean()) Fail(path, "expected true or false, got " + Shown(j));
  return j.get<bool>();
}

const json& Object(const json& j, const std::string& path) {
  if (!j.is_object()) Fail(path, "expected an object, got " + Shown(j));
  return j;
}

const json& Array(const json& j, const std::string& path) {
  if (!j.is_array()) Fail(path, "expected an array, got " + Shown(j));
  return j;
}

// Display 0 gets 0x1003, display 1 gets 0x1013, display 2 gets 0x1023. Complete in world.cpp fills
// ports from here and the servicePort writer leaves out a port equal to it; both must use the same
// formula, or a saved world would read back with other ports.
uint32_t DefaultServicePort(size_t index) { return 0x1003 + 0x10 * static_cast<uint32_t>(index); }

namespace {

// Lets 0 through: ParseMode refuses it for a side in points and takes it as "not given" for a side
// in pixels.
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

std::string Text(const json& j, const std::string& path) {
  if (!j.is_string()) Fail(path, "expected a string, got " + Shown(j));
  return j.get<std::string>();
}

std::string Modes(size_t count) { return std::to_string(count) + " modes"; }

// Whole numbers are written without a fraction; every double prints so it reads back exact.
json Numeric(double v) {
  // 60.0 is written as 60, while 59.94 stays as it is. The bound is 2^53, well inside int64_t, so
  // the cast cannot overflow; an infinity equals its own trunc but fails the bound.
  if (v == std::trunc(v) && std::fabs(v) < 9007199254740992.0) return static_cast<int64_t>(v);
  return v;
}

template <class V>
json Written(const V& value) {
  // Decided at compile time by the member's type: only floating-point members go through Numeric,
  // while integers, flags and strings take the JSON library's own conversion.
  if constexpr (std::is_floating_point_v<V>)
    return Numeric(value);
  else
    return value;
}

// A key read into a member by `read`; written always, or only when it holds anything but the
// value the object is made with.
enum WhenWritten { kWhenChanged, kAlways };

// F appears only in the result, so a caller must name it, as in Key<ModeField>; the other types
// follow from the arguments. The two functions returned capture by copy, as they outlive this call
// in the static tables.
template <class F, class T, class V, class Read>
F Key(const char* key, V T::*member, Read read, WhenWritten when = kWhenChanged, bool required = false) {
  // Taken from a freshly made T, the same start reading has, so a key left out on writing comes
  // back with the same value. Changing a member's default therefore also changes what existing
  // files without that key mean.
  const V fallback = T{}.*member;
  return {key, required,
          [member, read](T& t, const json& v, const std::string& p, typename F::Reading&) {
            // The value is read and checked before the assignment; a refused one throws and leaves
            // the member as it was.
            t.*member = read(v, p);
          },
          [key, member, fallback, when](const T& t, json& out, const typename F::Writing&) {
            if (when == kAlways || t.*member != fallback) out[key] = Written(t.*member);
          }};
}

// A mode's pixel side: the side in points unless the file gives another.
ModeField PixelSide(const char* key, uint32_t sim::Mode::*pixels, uint32_t sim::Mode::*points) {
  // The comparison is with the side in points, not with a fixed default: 3840 pixels for 1920
  // points is written, 1920 for 1920 is not, and ParseMode fills the latter in again.
  return {key, false,
          [pixels](sim::Mode& m, const json& v, const std::string& p, Nothing&) { m.*pixels = Side(v, p); },
          [key, pixels, points](const sim::Mode& m, json& out, const Nothing&) {
            if (m.*pixels != m.*points) out[key] = m.*pixels;
          }};
}

sim::Mode ParseMode(const json& j, const std::string& path) {
  sim::Mode m;
  Nothing nothing;
  // The JSON library hands out an object's keys in sorted order, so pixelWidth is read before
  // width. That is why the pixel sides can take over the sides in points only after this call, not
  // in their own readers.
  ReadFields(j, path, ModeSchema(), m, nothing);
  // Being required only makes sure that the key is there; a width or height given as 0 gets this
  // far and is refused here.
  if (m.width == 0) Fail(path + ".width", "must be at least 1");
  if (m.height == 0) Fail(path + ".height", "must be at least 1");
  if (m.pixelWidth == 0) m.pixelWidth = m.width;
  if (m.pixelHeight == 0) m.pixelHeight = m.height;
  return m;
}

}  // namespace

const std::vector<ModeField>& ModeSchema() {
  // Built at the first call and then shared. The order of the entries decides the order of Keys(),
  // which missing key is told first and which of two equally near names UnknownKey suggests, but
  // not the order in a written file, where the keys are sorted.
  static const std::vector<ModeField> fields = {
      Key<ModeField>("width", &sim::Mode::width, Side, kAlways, true),
      Key<ModeField>("height", &sim::Mode::height, Side, kAlways, true),
      PixelSide("pixelWidth", &sim::Mode::pixelWidth, &sim::Mode::width),
      PixelSide("pixelHeight", &sim::Mode::pixelHeight, &sim::Mode::height),
      Key<ModeField>("refreshRate", &sim::Mode::refreshRate,
                     [](const json& v, const std::string& p) {
                       double rate = Number(v, p);
                       if (rate < 0) Fail(p, "a refresh rate cannot be negative");
                       return rate;
                     }),
      Key<ModeField>("ioFlags", &sim::Mode::ioFlags, Integer<uint32_t>),
      Key<ModeField>("ioModeID", &sim::Mode::ioModeID, Integer<int32_t>),
      Key<ModeField>("pixelEncoding", &sim::Mode::pixelEncoding, Text),
      Key<ModeField>("usableForDesktopGUI", &sim::Mode::usableForDesktopGUI, Flag),
      Key<ModeField>("bitsPerPixel", &sim::Mode::bitsPerPixel, Integer<uint32_t>),
      Key<ModeField>("bitsPerSample", &sim::Mode::bitsPerSample, Integer<uint32_t>),
      Key<ModeField>("samplesPerPixel", &sim::Mode::samplesPerPixel, Integer<uint32_t>),
  };
  return fields;
}

const std::vector<DisplayField>& DisplaySchema() {
  using D = sim::Display;
  // An origin; a mirror stands where its master does, so its own is not written.
  auto origin = [](const char* key, double D::*member) {
    // Reading accepts an origin for a mirror as well, since the master may not be read yet;
    // PlaceMirrors later compares it with the master's.
    return DisplayField{
        key, false,
        [member](D& d, const json& v, const std::string& p, Nothing&) { d.*member = Coordinate(v, p); },
        [key, member](const D& d, json& out, const size_t&) {
          // Written even at 0 for a display that mirrors nothing. For a mirror, PlaceMirrors fills
          // the origin in again from the master when the file is read.
          if (!d.mirrorOf) out[key] = Numeric(d.*member);
        }};
  };
  // A reader here sees one key at a time, in sorted order and not in this one, so it cannot rely
  // on another member being set. Checks across keys belong in ParseDisplay, and those across
  // displays in ReadWorld.
  static const std::vector<DisplayField> fields = {
      Key<DisplayField>("id", &D::id, Integer<uint32_t>, kAlways, true),
      origin("x", &D::x),
      origin("y", &D::y),
      // Checked against the modes once they are all read.
      Key<DisplayField>("currentMode", &D::currentMode, Integer<uint32_t>),
      Key<DisplayField>("online", &D::online, Flag),
      Key<DisplayField>("asleep", &D::asleep, Flag),
      Key<DisplayField>("builtin", &D::builtin, Flag),
      Key<DisplayField>("stereo", &D::stereo, Flag),
      Key<DisplayField>("usesOpenGL", &D::usesOpenGL, Flag),
      Key<DisplayField>("mirrorOf", &D::mirrorOf, Integer<uint32_t>),
      Key<DisplayField>("hardwareMirror", &D::hardwareMirror, Flag),
      Key<DisplayField>("alwaysInMirrorSet", &D::alwaysInMirrorSet, Flag),
      Key<DisplayField>("unitNumber", &D::unitNumber, Integer<uint32_t>),
      Key<DisplayField>("vendorNumber", &D::vendorNumber, Integer<uint32_t>),
      Key<DisplayField>("modelNumber", &D::modelNumber, Integer<uint32_t>),
      Key<DisplayField>("serialNumber", &D::serialNumber, Integer<uint32_t>),
      Key<DisplayField>("openGLMask", &D::openGLMask,
                        [](const json& v, const std::string& p) {
                          auto mask = Integer<uint32_t>(v, p);
                          // mask & (mask - 1) clears the lowest set bit, so anything left means a
                          // second one: 6 & 5 = 4 is refused, 4 & 3 = 0 passes. 0 passes too and
                          // counts as not given; Complete then looks for a free bit.
                          if (mask & (mask - 1))
                            Fail(p, Shown(v) + " has several bits set; a display has one");
                          return mask;
                        }),
      Key<DisplayField>("widthMM", &D::widthMM, PhysicalSize),
      Key<DisplayField>("heightMM", &D::heightMM, PhysicalSize),
      Key<DisplayField>("rotation", &D::rotation,
                        [](const json& v, const std::string& p) {
                          double turn = Number(v, p);
                          // Exact comparison is enough, as these four values are exact doubles. An
                          // equivalent turn such as -90 or 360 is refused, not converted.
                          if (turn != 0 && turn != 90 && turn != 180 && turn != 270)
                            Fail(p, Shown(v) + " is no quarter turn (0, 90, 180 or 270)");
                          return turn;
                        }),
      // The port the world would give it anyway is not written.
      DisplayField{"servicePort", false,
                   [](D& d, const json& v, const std::string& p, Nothing&) {
                     // A port given as 0 counts as not given: Complete replaces it with the
                     // default for the display's place.
                     d.servicePort = Integer<uint32_t>(v, p);
                   },
                   [](const D& d, json& out, const size_t& index) {
                     // The default depends on the place in the list: 0x1013 is left out for the
                     // second display but written for the first, whose default is 0x1003.
                     if (d.servicePort != DefaultServicePort(index)) out["servicePort"] = d.servicePort;
                   }},
      Key<DisplayField>("productName", &D::productName, Text),
      Key<DisplayField>("uuid", &D::uuid,
                        [](const json& v, const std::string& p) {
                          auto bytes = platform::cf::ParseUUID(Text(v, p));
                          if (!bytes) Fail(p, Shown(v) + " is no UUID (8-4-4-4-12 hexadecimal digits)");
                          // Keeps the text made from the parsed bytes instead of the file's own
                          // spelling, so one UUID has one form in the world however it was typed.
                          return platform::cf::UUIDText(*bytes);
                        }),
      Key<DisplayField>("captured", &D::captured, Flag),
      Key<DisplayField>("captureOptions", &D::captureOptions, Integer<uint32_t>),
      Key<DisplayField>("shieldingWindowID", &D::shieldingWindowID, Integer<uint32_t>),
      // The ColorSync formula, which Quartz goes back to; gamma set during a run is forgotten.
      DisplayField{"gamma", false,
                   [](D& d, const json& v, const std::string& p, Nothing&) {
                     auto& values = Array(v, p);
                     if (values.size() != 9)
                       Fail(p, "a gamma formula has 9 values (min, max, gamma for red, green, blue)");
                     // The nine values are collected as doubles first, so that the whole formula
                     // is checked before any of it reaches the display.
                     double formula[9];
                     for (size_t i = 0; i < 9; ++i)
                       formula[i] = Number(values[i], p + "[" + std::to_string(i) + "]");
                     // A ColorSync formula is one Quartz would take from CGSetDisplayTransferByFormula.
                     static const char* const kChannels[3] = {"red", "green", "blue"};
                     // Channel c owns the values 3c to 3c + 2, so green is checked with 3, 4 and
                     // 5. FormulaFault gives a null pointer for a formula it accepts.
                     for (int c = 0; c < 3; ++c)
                       if (const char* fault = platform::quartz::FormulaFault(
                               formula[3 * c], formula[3 * c + 1], formula[3 * c + 2]))
                         Fail(p, std::string(kChannels[c]) + ": " + fault);
                     for (size_t i = 0; i < 9; ++i) d.gammaFormula[i] = static_cast<float>(formula[i]);
                     // The formula in use and the one to go back to start out equal. Only the
                     // second is written below, so both must be set here.
                     d.colorSyncFormula = d.gammaFormula;
                   },
                   [](const D& d, json& out, const size_t&) {
                     if (d.colorSyncFormula == D{}.colorSyncFormula) return;
                     json formula = json::array();
                     // The float is widened exactly, so 0.1 comes out as 0.10000000149011612;
                     // narrowing that on reading gives the same float again.
                     for (float v : d.colorSyncFormula) formula.push_back(Numeric(v));
                     out["gamma"] = formula;
                   }},
      Key<DisplayField>("gammaCapacity", &D::gammaCapacity,
                        [](const json& v, const std::string& p) {
                          auto capacity = Integer<uint32_t>(v, p);
                          if (capacity < 2 || capacity > 65536)
                            Fail(p, "a gamma table holds 2 to 65536 entries");
                          return capacity;
                        }),
      DisplayField{"modes", true,
                   [](D& d, const json& v, const std::string& p, Nothing&) {
                     auto& modes = Array(v, p);
                     // With one mode at least, a currentMode or a permanent mode of 0 is in range
                     // for any display read from a file.
                     if (modes.empty()) Fail(p, "a display needs at least one mode");
                     for (size_t i = 0; i < modes.size(); ++i)
                       d.modes.push_back(ParseMode(modes[i], p + "[" + std::to_string(i) + "]"));
                   },
                   [](const D& d, json& out, const size_t&) {
                     json modes = json::array();
                     for (const sim::Mode& m : d.modes)
                       modes.push_back(WriteFields(m, ModeSchema(), Nothing{}));
                     out["modes"] = modes;
                   }},
  };
  return fields;
}

const std::vector<PermanentField>& PermanentSchema() {
  using A = sim::Arrangement;
  // Entries are written in full, unlike the other objects: a key left out of an entry takes the
  // display's present arrangement on reading, not a fixed default, so omitting defaults could
  // change the value. The id reader does nothing, but its row must stay, or ReadFields would
  // refuse the key as unknown.
  static const std::vector<PermanentField> fields = {
      // Read before the others, to find the display the entry is for.
      PermanentField{"id", true, [](A&, const json&, const std::string&, PermanentReading&) {},
                     [](const A& a, json& out, const Nothing&) { out["id"] = a.id; }},
      PermanentField{"mode", false,
                     [](A& a, const json& v, const std::string& p, PermanentReading& r) {
                       a.mode = Integer<uint32_t>(v, p);
                       // Modes count from 0: with 3 modes, 2 is the last accepted. The display's
                       // modes must be read by now, which ReadWorld sees to by leaving "permanent"
                       // until the end.
                       if (a.mode >= r.display->modes.size())
                         Fail(p, std::to_string(a.mode) + " is past the last of " +
                                     Modes(r.display->modes.size()));
                     },
                     [](const A& a, json& out, const Nothing&) { out["mode"] = a.mode; }},
      Key<PermanentField>("x", &A::x, Coordinate, kAlways),
      Key<PermanentField>("y", &A::y, Coordinate, kAlways),
      PermanentField{"mirrorOf", false,
                     [](A& a, const json& v, const std::string& p, PermanentReading& r) {
                       a.mirrorOf = Integer<uint32_t>(v, p);
                       if (a.mirrorOf == r.id) Fail(p, "a display cannot mirror itself");
                       // 0 means no mirror and needs no display. Any other ID must be a key of
                       // `saved`, which ParsePermanent fills before it reads the first entry.
                       if (a.mirrorOf && !r.saved->count(a.mirrorOf))
                         Fail(p, "no display has the ID " + std::to_string(a.mirrorOf));
                     },
                     [](const A& a, json& out, const Nothing&) { out["mirrorOf"] = a.mirrorOf; }},
      Key<PermanentField>("hardwareMirror", &A::hardwareMirror, Flag, kAlways),
      Key<PermanentField>("stereo", &A::stereo, Flag, kAlways),
  };
  return fields;
}

namespace {

// The arrangement saved permanently, for the displays a world file lists under "permanent";
// the others keep their own.
void ParsePermanent(const json& list, sim::World& w) {
  std::map<uint32_t, sim::Arrangement> saved;
  // Starting from the present arrangement is what gives unlisted displays, and keys missing from
  // an entry, their values. ReadWorld has already put mirrors at their masters' origins by then.
  for (const sim::Arrangement& a : platform::quartz::ArrangementOf(w)) saved[a.id] = a;
  std::set<uint32_t> listed;
  // Called for its check alone: the loop below indexes the list by number, which only an array
  // allows.
  Array(list, "permanent");
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string path = "permanent[" + std::to_string(i) + "]";
    const json& entry = Object(list[i], path);
    // Must come before entry["id"]: on a const object the JSON library does not allow looking up a
    // key that is absent. ReadFields would report it too, but only after the ID has been needed to
    // find the display.
    if (!entry.contains("id")) Fail(path + ".id", "missing");
    uint32_t id = Integer<uint32_t>(entry["id"], path + ".id");
    auto it = saved.find(id);
    if (it == saved.end()) Fail(path + ".id", "no display has the ID " + std::to_string(id));
    if (!listed.insert(id).second) Fail(path + ".id", std::to_string(id) + " is listed twice");
    // The result is dereferenced without a check, which relies on each ID in `saved` belonging to
    // a display of w.
    const sim::Display& d =
        *std::find_if(w.displays.begin(), w.displays.end(), [id](auto& x) { return x.id == id; });
    PermanentReading reading{&d, id, &saved};
    // Reads straight into the saved arrangement, so only the keys present in the entry replace
    // what was there.
    ReadFields(entry, path, PermanentSchema(), it->second, reading);
  }
  w.permanent.clear();
  // Rebuilt in the order of the displays, whatever order the file lists them in. As the result is
  // not empty, Complete leaves it alone.
  for (const sim::Display& d : w.displays) w.permanent.push_back(saved[d.id]);
}

// The permanent arrangement, for the displays there are, unless it is their arrangement now
// (which a file without one gets).
json PermanentJSON(const sim::World& w) {
  // A null value is the sign for the "permanent" writer in WorldSchema to leave the key out
  // altogether.
  if (w.permanent == platform::quartz::ArrangementOf(w)) return json();
  json list = json::array();
  for (const sim::Display& d : w.displays) {
    // Going by the displays drops entries for displays that are gone, whose IDs would be refused
    // on reading. A display without an entry is skipped and gets its present arrangement when
    // read.
    auto it = std::find_if(w.permanent.begin(), w.permanent.end(), [&](auto& a) { return a.id == d.id; });
    if (it != w.permanent.end()) list.push_back(WriteFields(*it, PermanentSchema(), Nothing{}));
  }
  return list;
}

sim::Display ParseDisplay(const json& j, const std::string& path) {
  sim::Display d;
  Nothing nothing;
  ReadFields(j, path, DisplaySchema(), d, nothing);
  // 0 has to stay free, as mirrorOf and mainDisplay use it for "none".
  if (d.id == 0) Fail(path + ".id", "0 is no display (kCGNullDirectDisplay)");
  // Checked here and not in the key's reader because "currentMode" sorts before "modes" and so is
  // read while the list is still empty.
  if (d.currentMode >= d.modes.size())
    Fail(path + ".currentMode",
         std::to_string(d.currentMode) + " is past the last of " + Modes(d.modes.size()));
  return d;
}

}  // namespace

const std::vector<WorldField>& WorldSchema() {
  using W = sim::World;
  // The readers of mainDisplay and displays ignore the path they are handed, so their faults read
  // "mainDisplay: ..." without the "world." that other top-level keys carry.
  static const std::vector<WorldField> fields = {
      Key<WorldField>("mainDisplay", &W::mainDisplay,
                      [](const json& v, const std::string&) { return Integer<uint32_t>(v, "mainDisplay"); }),
      // Read once the displays are known.
      WorldField{"permanent", false,
                 [](W&, const json& v, const std::string&, TopLevel& t) { t.permanent = &v; },
                 [](const W& w, json& out, const Nothing&) {
                   json permanent = PermanentJSON(w);
                   if (!permanent.is_null()) out["permanent"] = permanent;
                 }},
      Key<WorldField>("cursorX", &W::cursorX, Coordinate),
      Key<WorldField>("cursorY", &W::cursorY, Coordinate),
      Key<WorldField>("cursorHideLevel", &W::cursorHideLevel,
                      [](const json& v, const std::string& p) {
                        auto level = Integer<int32_t>(v, p);
                        if (level < 0) Fail(p, "cannot be negative");
                        return level;
                      }),
      Key<WorldField>("mouseDeltaX", &W::mouseDeltaX, Integer<int32_t>),
      Key<WorldField>("mouseDeltaY", &W::mouseDeltaY, Integer<int32_t>),
      Key<WorldField>("shieldingWindowLevel", &W::shieldingWindowLevel, Integer<int32_t>),
      // Required, but told as "displays: missing", the place a person looks for it.
      WorldField{"displays", false,
                 [](W& w, const json& v, const std::string&, TopLevel& t) {
                   auto& list = Array(v, "displays");
                   // Points into the JSON root, which must outlive the reading. PlaceMirrors needs
                   // the raw list because the parsed display no longer shows whether a mirror gave
                   // an origin or merely kept the default.
                   t.displays = &list;
                   if (list.empty()) Fail("displays", "a world needs at least one display");
                   for (size_t i = 0; i < list.size(); ++i)
                     w.displays.push_back(ParseDisplay(list[i], DisplayPath(i)));
                 },
                 [](const W& w, json& out, const Nothing&) {
                   json displays = json::array();
                   // The index goes along as what the display is written against; the servicePort
                   // writer works out the default port from it.
                   for (size_t i = 0; i < w.displays.size(); ++i)
                     displays.push_back(WriteFields(w.displays[i], DisplaySchema(), i));
                   out["displays"] = displays;
                 }},
  };
  return fields;
}

// Whether a key is so near one of the table's that it is likely a slip: the same but for
// case, or within a few edits (one for a short key).
std::string UnknownKey(const std::string& key, const std::vector<std::string>& known) {
  auto lower = [](std::string s) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes outside ASCII have where char is signed.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  const std::string a = lower(key);
  // One edit up to 7 letters, two from 8, three from 12, so a short key is not matched to an
  // unrelated one.
  const size_t allowed = std::max<size_t>(1, a.size() / 4);
  std::string nearest;
  // One more than allowed, so a candidate is taken only within the limit. The comparison below is
  // strict, so the first in the table wins a tie.
  size_t best = allowed + 1;
  for (const std::string& candidate : known) {
    const std::string b = lower(candidate);
    // Edits between a and b (insertions, deletions, changes, and swaps of two neighbouring
    // letters), by rows of the table: the one two back, the last and the current.
    std::vector<size_t> before(b.size() + 1), last(b.size() + 1), row(b.size() + 1);
    // The row for an empty a: reaching the first j letters of b takes j insertions.
    for (size_t j = 0; j <= b.size(); ++j) last[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
      row[0] = i;
      for (size_t j = 1; j <= b.size(); ++j) {
        // The cheapest of dropping a letter of a, inserting one of b, or keeping or changing the
        // letter at hand.
        row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        // A swap of neighbours costs one edit on top of the row two back. "widht" is thus 1 from
        // "width" and gets suggested; as two changes it would cost 2, over the 1 allowed for five
        // letters.
        if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
          row[j] = std::min(row[j], before[j - 2] + 1);
      }
      // Moves the rows on without copying: last becomes before, row becomes last, and the oldest
      // is left in row to be overwritten. The finished distance is therefore in last, not in row.
      std::swap(before, last);
      std::swap(last, row);
    }
    if (last[b.size()] < best) {
      best = last[b.size()];
      nearest = candidate;
    }
  }
  return nearest.empty() ? "unknown key" : "unknown key; did you mean \"" + nearest + "\"?";
}

std::vector<std::string> Keys() {
  std::vector<std::string> keys;
  for (auto& f : WorldSchema()) keys.push_back(std::string("world.") + f.key);
  for (auto& f : DisplaySchema()) keys.push_back(std::string("display.") + f.key);
  for (auto& f : ModeSchema()) keys.push_back(std::string("mode.") + f.key);
  for (auto& f : PermanentSchema()) keys.push_back(std::string("permanent.") + f.key);
  return keys;
}

// The steps build on each other: the tables fill the world, the index finds displays by ID, the
// mirrors' targets are checked, and only then are the displays checked together. The result may
// still lack ports, OpenGL bits and a permanent arrangement, which ParseWorld adds with Complete.
sim::World ReadWorld(const json& root) {
  sim::World w;
  TopLevel top;
  ReadFields(root, "world", WorldSchema(), w, top);
  if (!top.displays) Fail("displays", "missing");
  std::map<uint32_t, size_t> index;
  for (size_t i = 0; i < w.displays.size(); ++i) {
    // emplace keeps the entry already there, so on a repeated ID `it` leads to the first display
    // that has it, for the message to name.
    auto [it, fresh] = index.emplace(w.displays[i].id, i);
    if (!fresh)
      Fail(DisplayPath(i) + ".id",
           std::to_string(w.displays[i].id) + " is the ID of " + DisplayPath(it->second) + " too");
  }
  for (size_t i = 0; i < w.displays.size(); ++i) {
    auto& d = w.displays[i];
    std::string path = DisplayPath(i) + ".mirrorOf";
    if (d.mirrorOf == 0) continue;
    if (d.mirrorOf == d.id) Fail(path, "a display cannot mirror itself");
    // This must hold before CheckDisplaysTogether, which follows mirrorOf with index.at and would
    // throw std::out_of_range, not a ParseError, for an unknown ID.
    if (!index.count(d.mirrorOf)) Fail(path, "no display has the ID " + std::to_string(d.mirrorOf));
  }
  CheckDisplaysTogether(*top.displays, w, index);
  // 0 passes as no choice of main display.
  if (w.mainDisplay && !index.count(w.mainDisplay))
    Fail("mainDisplay", "no display has the ID " + std::to_string(w.mainDisplay));
  // Left until last because its entries are checked against the displays' modes and IDs and start
  // from their final places.
  if (top.permanent) ParsePermanent(*top.permanent, w);
  return w;
}

json WriteWorld(const sim::World& w) { return WriteFields(w, WorldSchema(), Nothing{}); }

}  // namespace platform::world
