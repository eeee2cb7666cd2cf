#include "simulated_mac.h"

#include <dlfcn.h>
#include <sim/sim.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace console {
namespace {

using nlohmann::json;

template <typename Proc>
Proc Entry(const char* name) {
  return reinterpret_cast<Proc>(host::Host::Resolve(name));
}

std::string Text(REALstring s) { return host::Value::RetainString(s).AsString(); }
REALstring NewString(const std::string& text) {
  return static_cast<REALstring>(host::Value::Str(text).Detach());
}

// Raises InvalidArgumentException in the calling script; the method returns right after.
void Refuse(const std::string& message) {
  REALobject e = Entry<PluginNewInstanceProc>("PluginNewInstance")("InvalidArgumentException");
  host::Value text = host::Value::Str(message);
  Entry<REALSetPropValueStringProc>("REALSetPropValueString")(e, "Message", text.string());
  Entry<RuntimeRaiseExceptionProc>("RuntimeRaiseException")(e);
  Entry<REALUnlockObjectProc>("REALUnlockObject")(e);
}

std::string NoSuchDisplay(int32_t id) {
  return "no display has the ID " + std::to_string(static_cast<uint32_t>(id));
}

// A world file's place names, as said of the display being plugged in.
std::string AboutTheNewDisplay(std::string message, size_t index) {
  const std::string place = "displays[" + std::to_string(index) + "]";
  for (size_t at; (at = message.find(place)) != std::string::npos;)
    message.replace(at, place.size(), "display");
  return message;
}

// Plugs in the display a world file would describe with `description`, checked by the world
// file's rules against the displays there are (its ID free, a display it mirrors there, an
// OpenGL bit of its own); where it lands is Quartz's business, which makes way for it as for
// any display plugged in. Its ID, or 0 and the reason raised.
uint32_t PlugInDescribed(const json& description) {
  if (!description.is_object()) {
    Refuse("a display is described by a JSON object, not " + description.dump());
    return 0;
  }
  json world = json::parse(sim::WorldJSON(sim::GetWorld()));
  for (json& d : world["displays"]) d["online"] = false;  // none is in the way of the new one
  // What was saved for good may name displays unplugged since; it has no say over a new one.
  world.erase("permanent");
  const size_t index = world["displays"].size();
  world["displays"].push_back(description);
  sim::World checked;
  std::string error;
  if (!sim::ParseWorld(world.dump(), &checked, &error)) {
    Refuse(AboutTheNewDisplay(error, index));
    return 0;
  }
  sim::Display display = checked.displays.back();
  // The port is numbered by its place in the list; displays unplugged earlier may hold it.
  uint32_t highest = 0;
  bool taken = false;
  for (const sim::Display& d : sim::GetWorld().displays) {
    highest = std::max(highest, d.servicePort);
    taken |= d.servicePort == display.servicePort;
  }
  if (taken && !description.contains("servicePort")) display.servicePort = highest + 0x10;
  if (!sim::AddDisplay(display)) {
    Refuse("the display cannot be plugged in");
    return 0;
  }
  return display.id;
}

int32_t PlugInJSON(REALstring description) {
  json parsed = json::parse(Text(description), nullptr, false);
  if (parsed.is_discarded()) {
    Refuse("the display's description is not JSON: " + Text(description));
    return 0;
  }
  return static_cast<int32_t>(PlugInDescribed(parsed));
}

// "1920x1080@60, 1280x720": the modes, the first current.
bool ParseModes(const std::string& text, json* modes) {
  *modes = json::array();
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(start, end - start);
    unsigned width = 0, height = 0;
    double refresh = 0;
    char extra = 0;
    int n = std::sscanf(item.c_str(), " %ux%u @%lf %c", &width, &height, &refresh, &extra);
    if (n == 2 && std::sscanf(item.c_str(), " %ux%u %c", &width, &height, &extra) != 2) return false;
    if (n != 2 && n != 3) return false;
    json mode = {{"width", width}, {"height", height}};
    if (n == 3) mode["refreshRate"] = refresh;
    modes->push_back(mode);
    start = end + 1;
  }
  return !modes->empty();
}

// "builtin, rotation=90, mirrorOf=5": keys of a display in a world file, a bare one true.
bool ParseFlags(const std::string& text, json* display, std::string* bad) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(start, end - start);
    item.erase(0, item.find_first_not_of(" \t"));
    item.erase(item.find_last_not_of(" \t") + 1);
    start = end + 1;
    if (item.empty()) continue;
    size_t eq = item.find('=');
    if (eq == std::string::npos) {
      (*display)[item] = true;
      continue;
    }
    std::string key = item.substr(0, eq), value = item.substr(eq + 1);
    json parsed = json::parse(value, nullptr, false);
    if (parsed.is_discarded()) parsed = value;  // a bare word is a string (productName=Panel)
    if (key.empty()) {
      *bad = item;
      return false;
    }
    (*display)[key] = parsed;
  }
  return true;
}

int32_t PlugInWithFlags(int32_t id, REALstring modes, double x, double y, REALstring flags) {
  json description = {{"id", static_cast<uint32_t>(id)}, {"x", x}, {"y", y}};
  json list;
  if (!ParseModes(Text(modes), &list)) {
    Refuse("modes are given as WIDTHxHEIGHT or WIDTHxHEIGHT@HZ, separated by commas, not \"" + Text(modes) +
           "\"");
    return 0;
  }
  description["modes"] = list;
  std::string bad;
  if (!ParseFlags(Text(flags), &description, &bad)) {
    Refuse("a flag is a key of a display (builtin) or a key and a value (rotation=90), not \"" + bad + "\"");
    return 0;
  }
  return static_cast<int32_t>(PlugInDescribed(description));
}

int32_t PlugIn(int32_t id, REALstring modes, double x, double y) {
  host::Value none = host::Value::Str("");
  return PlugInWithFlags(id, modes, x, y, none.string());
}

// The displays unplugged, as they were when they went, so that one can come back.
std::vector<sim::Display>& Unplugged() {
  static std::vector<sim::Display> displays;
  return displays;
}

void Unplug(int32_t id) {
  const sim::World& world = sim::GetWorld();
  auto it = std::find_if(world.displays.begin(), world.displays.end(),
                         [&](const sim::Display& d) { return d.id == static_cast<uint32_t>(id); });
  sim::Display gone = it != world.displays.end() ? *it : sim::Display{};
  if (!sim::RemoveDisplay(static_cast<uint32_t>(id))) {
    Refuse(NoSuchDisplay(id));
    return;
  }
  std::vector<sim::Display>& unplugged = Unplugged();
  unplugged.erase(
      std::remove_if(unplugged.begin(), unplugged.end(), [&](auto& d) { return d.id == gone.id; }),
      unplugged.end());
  unplugged.push_back(gone);
}

// The same display back under another ID, as after a restart or on another port: its
// vendor, model and serial numbers, and so its UUID, are the same. It comes up in its first
// mode (the stand-in keeps no preferences for a display), with a service port and an OpenGL
// bit of its own. Its new ID, or 0 and the reason raised.
int32_t PlugBackIn(int32_t unpluggedID, int32_t newID) {
  std::vector<sim::Display>& unplugged = Unplugged();
  auto it = std::find_if(unplugged.begin(), unplugged.end(),
                         [&](const sim::Display& d) { return d.id == static_cast<uint32_t>(unpluggedID); });
  if (it == unplugged.end()) {
    Refuse("no display with the ID " + std::to_string(static_cast<uint32_t>(unpluggedID)) +
           " has been unplugged");
    return 0;
  }
  sim::World alone;
  alone.displays.push_back(*it);
  json description = json::parse(sim::WorldJSON(alone))["displays"][0];
  description["id"] = static_cast<uint32_t>(newID);
  for (const char* fresh : {"currentMode", "servicePort", "openGLMask", "mirrorOf", "hardwareMirror"})
    description.erase(fresh);
  uint32_t id = PlugInDescribed(description);
  if (id != 0) unplugged.erase(it);
  return static_cast<int32_t>(id);
}

void Sleep(int32_t id) {
  if (!sim::SetDisplayAsleep(static_cast<uint32_t>(id), true)) Refuse(NoSuchDisplay(id));
}

void Wake(int32_t id) {
  if (!sim::SetDisplayAsleep(static_cast<uint32_t>(id), false)) Refuse(NoSuchDisplay(id));
}

// Where a person moved the mouse: the cursor's place, not a warp by the application.
void MoveCursor(double x, double y) {
  constexpr double kFarthest = 8388608;  // as far as global display space reaches
  if (!(std::fabs(x) <= kFarthest && std::fabs(y) <= kFarthest)) {
    Refuse("the cursor stays within 8388608 points of the origin");
    return;
  }
  sim::GetWorld().cursorX = x;
  sim::GetWorld().cursorY = y;
}

void SetMouseDelta(int32_t dx, int32_t dy) {
  sim::GetWorld().mouseDeltaX = dx;
  sim::GetWorld().mouseDeltaY = dy;
}

// Only the stand-in's own functions can be made to fail; a misspelt name would otherwise
// fail nothing, silently.
bool IsStandInFunction(const std::string& name) {
  bool framework = name.rfind("CG", 0) == 0 || name.rfind("IO", 0) == 0 || name.rfind("FS", 0) == 0;
  return framework && dlsym(RTLD_DEFAULT, name.c_str()) != nullptr;
}

void FailNextWithCode(REALstring function, int32_t times, int32_t code) {
  std::string name = Text(function);
  if (!IsStandInFunction(name)) {
    Refuse("no Quartz, I/O Kit or File Manager function is named " + name);
    return;
  }
  if (times < 1) {
    Refuse("the number of calls to fail is at least 1, not " + std::to_string(times));
    return;
  }
  sim::FailCall(name, code, times);
}

void FailNext(REALstring function, int32_t times) {
  FailNextWithCode(function, times, 1000 /* kCGErrorFailure */);
}

void ClearFailures() { sim::ClearFailures(); }

REALstring SystemVersion() {
  auto [major, minor] = sim::SystemVersion();
  return NewString(std::to_string(major) + "." + std::to_string(minor));
}

void SetSystemVersion(REALstring version) {
  int major = 0, minor = 0;
  if (!sim::ParseSystemVersion(Text(version), &major, &minor)) {
    Refuse("a system version is 10.5 to 10.14, not " + Text(version));
    return;
  }
  sim::SetSystemVersion(major, minor);
}

// As Quartz tells of a change another process made: on a thread of its own.
void DeliverReconfiguration(int32_t display, int32_t flags) {
  sim::DeliverReconfigurationOnAnotherThread(static_cast<uint32_t>(display), static_cast<uint32_t>(flags));
}

REALstring WorldJSON() { return NewString(sim::WorldJSON(sim::GetWorld())); }

// A new world in place of the old, as at the start of a run: nothing is told, and open
// transactions end.
void LoadWorld(REALstring text) {
  sim::World world;
  std::string error;
  if (!sim::ParseWorld(Text(text), &world, &error)) {
    Refuse("bad world: " + error);
    return;
  }
  sim::LoadWorld(std::move(world));
}

template <typename F>
void* Fn(F* f) {
  return reinterpret_cast<void*>(f);
}

REALmethodDefinition gSharedMethods[] = {
    {Fn(PlugInJSON), nullptr, "PlugIn(display As String) As Integer", REALconsoleSafe, 0, nullptr},
    {Fn(PlugIn), nullptr, "PlugIn(id As Integer, modes As String, x As Double, y As Double) As Integer",
     REALconsoleSafe, 0, nullptr},
    {Fn(PlugInWithFlags), nullptr,
     "PlugIn(id As Integer, modes As String, x As Double, y As Double, flags As String) As Integer",
     REALconsoleSafe, 0, nullptr},
    {Fn(PlugBackIn), nullptr, "PlugIn(unpluggedID As Integer, newID As Integer) As Integer", REALconsoleSafe,
     0, nullptr},
    {Fn(Unplug), nullptr, "Unplug(id As Integer)", REALconsoleSafe, 0, nullptr},
    {Fn(Sleep), nullptr, "Sleep(id As Integer)", REALconsoleSafe, 0, nullptr},
    {Fn(Wake), nullptr, "Wake(id As Integer)", REALconsoleSafe, 0, nullptr},
    {Fn(MoveCursor), nullptr, "MoveCursor(x As Double, y As Double)", REALconsoleSafe, 0, nullptr},
    {Fn(SetMouseDelta), nullptr, "SetMouseDelta(dx As Integer, dy As Integer)", REALconsoleSafe, 0, nullptr},
    {Fn(FailNext), nullptr, "FailNext(function As String, times As Integer)", REALconsoleSafe, 0, nullptr},
    {Fn(FailNextWithCode), nullptr, "FailNext(function As String, times As Integer, code As Integer)",
     REALconsoleSafe, 0, nullptr},
    {Fn(ClearFailures), nullptr, "ClearFailures", REALconsoleSafe, 0, nullptr},
    {Fn(SystemVersion), nullptr, "SystemVersion As String", REALconsoleSafe, 0, nullptr},
    {Fn(SetSystemVersion), nullptr, "SetSystemVersion(version As String)", REALconsoleSafe, 0, nullptr},
    {Fn(DeliverReconfiguration), nullptr, "DeliverReconfiguration(display As Integer, flags As Integer)",
     REALconsoleSafe, 0, nullptr},
    {Fn(WorldJSON), nullptr, "WorldJSON As String", REALconsoleSafe, 0, nullptr},
    {Fn(LoadWorld), nullptr, "LoadWorld(json As String)", REALconsoleSafe, 0, nullptr},
};

// Nothing to make: every member is shared.
void NoInstances(REALobject) {}
REALmethodDefinition gMethods[] = {
    {Fn(NoInstances), nullptr, "Constructor", REALconsoleSafe | REALScopePrivate, 0, nullptr},
};

}  // namespace

void RegisterSimulatedMac(host::Host& host) {
  static REALclassDefinition definition = [] {
    REALclassDefinition d{};
    d.version = 12;
    d.name = "SimulatedMac";
    d.methods = gMethods;
    d.methodCount = sizeof gMethods / sizeof gMethods[0];
    d.sharedMethods = gSharedMethods;
    d.sharedMethodCount = sizeof gSharedMethods / sizeof gSharedMethods[0];
    d.mFlags = REALconsoleSafe;
    return d;
  }();
  host.RegisterClass(&definition);
}

}  // namespace console
