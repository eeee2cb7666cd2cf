// Each area's representative members, three ways: the whole host call (a), the same call
// into the do-nothing floor class (b), and the stand-in calls the member makes, made
// directly (c).
#include <ApplicationServices/ApplicationServices.h>
#include <IOKit/graphics/IOGraphicsLib.h>

#include <string>
#include <vector>

#include "harness.h"
#include "walk.h"

namespace bench {
namespace {

using host::Arg;
using host::Value;

host::Host& H() { return TheHost(); }

// The objects the cases call on, made again by each case's preparation.
struct Objects {
  Value display, floorDisplay;
  Value mode;                   // a mode Dictionary, for SwitchToMode
  Value formula, floorFormula;  // CGDisplayTransferFormulaQVJ
  Value red, green, blue;       // MemoryBlocks of 256 floats
  Value events;                 // a CGDisplayReconfigurationEventQVJ with a handler
  CGDirectDisplayID id = 0;
};
// Made on first use and never deleted, so no static destructor releases the host values in it at
// exit. The cases read it when they run, not when they are registered, and so see what the latest
// preparation put there.
Objects& O() {
  static Objects* o = new Objects;
  return *o;
}

// A world of `displays` displays; the main one has `modes` modes.
sim::World WorldOf(int displays, int modes) {
  // The world must come with at least one display that has at least one mode, because list[0] is
  // the pattern for the added ones.
  sim::World w = sim::MakeWorld(displays);
  std::vector<sim::Mode>& list = w.displays[0].modes;
  // Starts at 1 because the mode already in the list counts as the first: with `modes` at 4, three
  // are added.
  for (int i = 1; i < modes; ++i) {
    // A copy, not a reference: push_back may move the list's storage.
    sim::Mode m = list[0];
    // Sizes grow with i so that no two added modes are alike: i = 1 gives 648 by 486 with ID
    // 0x2001, i = 999 gives 8632 by 6474.
    m.width = m.pixelWidth = 640 + 8 * static_cast<uint32_t>(i);
    m.height = m.pixelHeight = 480 + 6 * static_cast<uint32_t>(i);
    m.ioModeID = 0x2000 + i;
    list.push_back(m);
  }
  return w;
}

// What the plug-in's reconfiguration callback asks of the platform before it delivers an
// event: whether it runs on the main thread.
void MainThreadCallback(CGDirectDisplayID, CGDisplayChangeSummaryFlags, void*) {
  // The volatile keeps the compiler from dropping a comparison whose result nobody reads.
  [[maybe_unused]] volatile bool onMain = CFRunLoopGetCurrent() == CFRunLoopGetMain();
}

// The order matters. The old objects are let go while the world they came from still stands, then
// the world is replaced, and only then are the ID and the display objects taken, so that they
// belong to the new world.
void Prepare(int displays = 2, int modes = 4) {
  O() = Objects{};
  sim::SetWorld(WorldOf(displays, modes));
  O().id = CGMainDisplayID();
  O().display = Must(H().CallShared("CGDisplayQVJ", "MainDisplay"), "MainDisplay");
  O().floorDisplay = H().NewInstance(FloorOf("CGDisplayQVJ"));
}

Value Shared(const std::string& cls, const char* method, std::vector<Arg> args = {}) {
  return Must(H().CallShared(cls, method, std::move(args)), method);
}
Value Call(const Value& self, const char* method, std::vector<Arg> args = {}) {
  return Must(H().Call(self, method, std::move(args)), method);
}

// The three figures of a shared method of CGDisplayQVJ. Both class names are made once, so
// that a and b do the same work to name their class.
void AddShared(const std::string& member, const char* method, std::function<void()> prepare,
               std::function<void()> direct) {
  static const std::string plugin = "CGDisplayQVJ";
  static std::string floor;
  Add({member, "a", 0, prepare, [method] { Shared(plugin, method); }});
  Add({member, "b", 0,
       [prepare] {
         prepare();
         if (floor.empty()) floor = FloorOf(plugin);
       },
       [method] { Shared(floor, method); }});
  Add({member, "c", 0, prepare, std::move(direct)});
}

// The three figures of an instance method of CGDisplayQVJ; `args` are made after `prepare`.
void AddMethod(const std::string& member, const char* method, std::function<void()> prepare,
               std::function<std::vector<Arg>()> args, std::function<void()> direct) {
  // The arguments are built inside each call, so their cost falls in a and b alike and cancels out
  // of the comparison between them.
  Add({member, "a", 0, prepare, [method, args] { Call(O().display, method, args()); }});
  Add({member, "b", 0, prepare, [method, args] { Call(O().floorDisplay, method, args()); }});
  Add({member, "c", 0, prepare, std::move(direct)});
}
std::vector<Arg> None() { return {}; }

// The number of objects a list member answers, for its floor to make as many.
void ListFloorOfOnlineDisplays() {
  uint32_t count = 0;
  CGGetOnlineDisplayList(0, nullptr, &count);
  SetListFloorLength(count);
}
void ListFloorOfModes() {
  CFArrayRef all = CGDisplayCopyAllDisplayModes(O().id, nullptr);
  SetListFloorLength(CFArrayGetCount(all));
  CFRelease(all);
}

// What each run of every b and c holds beside its own work: the harness calling a case.
void Harness() {
  Add({kHarness, "h", 0, [] {}, [] {}});
}

void DisplayLists() {
  for (int n : {2, 32}) {
    AddShared(
        "GetOnlineDisplayList/" + std::to_string(n), "GetOnlineDisplayList",
        [n] {
          Prepare(n);
          ListFloorOfOnlineDisplays();
        },
        [] {
          CGDirectDisplayID ids[32];
          uint32_t count = 0;
          CGGetOnlineDisplayList(32, ids, &count);
        });
  }
  AddShared(
      "MainDisplay", "MainDisplay", [] { Prepare(); }, [] { CGMainDisplayID(); });
}

// The direct calls use the ID stored by the preparation, so finding the main display is not part
// of their figure.
void Attributes() {
  AddMethod(
      "PixelsWide", "PixelsWide", [] { Prepare(); }, None, [] { CGDisplayPixelsWide(O().id); });
  AddMethod(
      "IsMain", "IsMain", [] { Prepare(); }, None, [] { CGDisplayIsMain(O().id); });
  AddMethod(
      "Rotation", "Rotation", [] { Prepare(); }, None, [] { CGDisplayRotation(O().id); });
  AddMethod(
      "Bounds", "Bounds", [] { Prepare(); }, None, [] { CGDisplayBounds(O().id); });
}

void Modes() {
  AddMethod(
      "DisplayMode", "DisplayMode", [] { Prepare(); }, None,
      [] {
        CGDisplayModeRef m = CGDisplayCopyDisplayMode(O().id);
        CGDisplayModeRetain(m);  // the mode object's own reference
        CGDisplayModeRelease(m);
        CGDisplayModeRelease(m);  // the object dropped
      });
  for (int n : {10, 100, 1000}) {
    AddMethod(
        "AllDisplayModes/" + std::to_string(n), "AllDisplayModes",
        [n] {
          Prepare(2, n);
          ListFloorOfModes();
        },
        None,
        [] {
          CFArrayRef all = CGDisplayCopyAllDisplayModes(O().id, nullptr);
          CFIndex count = CFArrayGetCount(all);
          std::vector<CGDisplayModeRef> kept;
          kept.reserve(static_cast<size_t>(count));
          for (CFIndex i = 0; i < count; ++i) {
            kept.push_back(CGDisplayModeRetain((CGDisplayModeRef)CFArrayGetValueAtIndex(all, i)));
          }
          CFRelease(all);
          for (CGDisplayModeRef m : kept) CGDisplayModeRelease(m);
        });
  }
}

void Dictionaries() {
  AddMethod(
      "Info", "Info", [] { Prepare(); }, None,
      [] {
        CFDictionaryRef info =
            IODisplayCreateInfoDictionary(CGDisplayIOServicePort(O().id), 0);  // all keys, as Info asks
        WalkDictionaryAsBridge(info);
        CFRelease(info);
      });
  // CGDisplayCurrentMode lends its dictionary, so it is walked but not released, unlike the
  // created one of Info.
  AddMethod(
      "CurrentMode", "CurrentMode", [] { Prepare(); }, None,
      [] { WalkDictionaryAsBridge(CGDisplayCurrentMode(O().id)); });
  AddMethod(
      "AvailableModes", "AvailableModes", [] { Prepare(); }, None,
      [] {
        // The count is asked again before each mode, as the member asks it.
        CFArrayRef modes = CGDisplayAvailableModes(O().id);
        if (!modes) return;
        for (CFIndex i = 0; i < CFArrayGetCount(modes); ++i) {
          auto mode = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(modes, i));
          if (mode) WalkDictionaryAsBridge(mode);
        }
      });
  // Static because the preparation fills it and the direct call reads it after this function has
  // returned; a local would be gone by then.
  static Pairs pairs;
  AddMethod(
      "SwitchToMode", "SwitchToMode",
      [] {
        Prepare();
        O().mode = Call(O().display, "CurrentMode");
        // Read out here, before timing, so that the direct figure covers making the dictionary and
        // switching, not taking the old one apart. The mode is the current one, so every run asks
        // for the same state again.
        pairs = PairsOf(CGDisplayCurrentMode(O().id));
      },
      [] { return std::vector<Arg>{O().mode}; },
      [] {
        CFDictionaryRef mode = MakeAsBridge(pairs);
        CGDisplaySwitchToMode(O().id, mode);
        CFRelease(mode);
      });
}

void Gamma() {
  auto prepare = [] {
    Prepare();
    O().formula = H().NewInstance("CGDisplayTransferFormulaQVJ");
    O().floorFormula = H().NewInstance(FloorOf("CGDisplayTransferFormulaQVJ"));
    // Each block has 1024 bytes, 256 entries of four bytes, which is what the table calls below
    // ask for with their count of 256.
    for (Value* block : {&O().red, &O().green, &O().blue}) {
      *block = Must(H().New("MemoryBlock", {Value::Int(256 * 4)}), "MemoryBlock");
    }
  };
  Add({"GetDisplayTransferFormula", "a", 0, prepare, [] {
         // The member is given a reference to this local, so whatever it assigns there cannot
         // replace O().formula, from which the next run starts.
         Value f = O().formula;
         Call(O().display, "GetDisplayTransferFormula", {Arg::ByRef(f)});
       }});
  Add({"GetDisplayTransferFormula", "b", 0, prepare, [] {
         Value f = O().formula;
         Call(O().floorDisplay, "GetDisplayTransferFormula", {Arg::ByRef(f)});
       }});
  Add({"GetDisplayTransferFormula", "c", 0, prepare, [] {
         // Minimum, maximum and gamma for red, then green, then blue.
         CGGammaValue v[9];
         CGGetDisplayTransferByFormula(O().id, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8]);
       }});
  // The direct call passes minimum 0, maximum 1 and gamma 1 for each colour, a straight ramp.
  AddMethod(
      "SetDisplayTransferFormula", "SetDisplayTransferFormula", prepare,
      [] { return std::vector<Arg>{O().formula}; },
      [] { CGSetDisplayTransferByFormula(O().id, 0, 1, 1, 0, 1, 1, 0, 1, 1); });
  AddMethod(
      "SetDisplayTransferByTable", "SetDisplayTransferByTable", prepare,
      [] {
        return std::vector<Arg>{Value::Int(256), O().red, O().green, O().blue};
      },
      [] {
        // Static, so its 3072 bytes are zeroed once at start and not in every timed call.
        static CGGammaValue table[3][256];
        CGSetDisplayTransferByTable(O().id, 256, table[0], table[1], table[2]);
      });
  Add({"GetDisplayTransferByTable", "a", 0, prepare, [] {
         // Set to 0 anew for each run, since the member may write to it through the reference.
         Value count = Value::Int(0);
         Call(O().display, "GetDisplayTransferByTable",
              {Value::Int(256), O().red, O().green, O().blue, Arg::ByRef(count)});
       }});
  Add({"GetDisplayTransferByTable", "b", 0, prepare, [] {
         Value count = Value::Int(0);
         Call(O().floorDisplay, "GetDisplayTransferByTable",
              {Value::Int(256), O().red, O().green, O().blue, Arg::ByRef(count)});
       }});
  Add({"GetDisplayTransferByTable", "c", 0, prepare, [] {
         static CGGammaValue table[3][256];
         uint32_t count = 0;
         CGGetDisplayTransferByTable(O().id, 256, table[0], table[1], table[2], &count);
       }});
}

// A transaction that moves the main display to where it is: begun, configured, completed.
void Transactions() {
  static std::string names[2] = {"CGDisplayConfigQVJ", ""};  // the plug-in's class, its floor
  auto prepare = [] {
    Prepare();
    if (names[1].empty()) names[1] = FloorOf(names[0]);
  };
  auto whole = [](bool floor) {
    return [floor] {
      Value config = Must(H().New(names[floor ? 1 : 0]), "New CGDisplayConfigQVJ");
      Call(config, "Origin", {O().display, Value::Int(0), Value::Int(0)});
      Call(config, "Complete", {Value::Int(kCGConfigureForAppOnly)});
    };
  };
  Add({"Transaction", "a", 0, prepare, whole(false)});
  Add({"Transaction", "b", 0, prepare, whole(true)});
  Add({"Transaction", "c", 0, prepare, [] {
         CGDisplayConfigRef config = nullptr;
         CGBeginDisplayConfiguration(&config);
         CGConfigureDisplayOrigin(config, O().id, 0, 0);
         CGCompleteDisplayConfiguration(config, kCGConfigureForAppOnly);
         CGCancelDisplayConfiguration(nullptr);  // what the object's destructor hands Quartz then
       }});
}

// One display put to sleep and woken: four deliveries (a begin and a change, twice).
long gDelivered = 0;
using EventHandler = void (*)(REALobject, int32_t, int32_t);
// Set by the preparation with the object and used by b. It was looked up for that object, so it
// must be fetched again whenever the object is made anew.
EventHandler gHandler = nullptr;

void SleepAndWake() {
  // Needs a world of at least two displays, as Prepare makes by default. The display ends awake,
  // so each run starts from the same state.
  uint32_t second = sim::GetWorld().displays[1].id;
  sim::SetDisplayAsleep(second, true);
  sim::SetDisplayAsleep(second, false);
}

void Events() {
  auto withObject = [] {
    Prepare();
    O().events = Must(H().New("CGDisplayReconfigurationEventQVJ"), "New CGDisplayReconfigurationEventQVJ");
    H().AddHandler(O().events, "DisplayReconfiguration", [](const std::vector<Value>&) { ++gDelivered; });
    // Takes the token of the class's first event, so DisplayReconfiguration, the event handled
    // above, must stay first in its table; otherwise b would raise another one.
    auto get = reinterpret_cast<void* (*)(REALobject, uintptr_t)>(host::Host::Resolve("GetEventInstance"));
    gHandler = reinterpret_cast<EventHandler>(
        get(O().events.object(), H().FindClass("CGDisplayReconfigurationEventQVJ")->events[0].token));
  };
  // The object hears every later change until it goes, and the floor's callback likewise.
  auto dropObject = [] { O().events = Value{}; };
  Case a{"EventDelivery", "a", 0, withObject, SleepAndWake};
  a.finish = dropObject;
  Add(a);
  Case b{"EventDelivery", "b", 0, withObject, [] {
           uint32_t second = sim::GetWorld().displays[1].id;
           // Sleep is the first begin and disabled, wake the second begin and enabled: four calls,
           // to match the four deliveries of a.
           for (int32_t flags : {kCGDisplayBeginConfigurationFlag, kCGDisplayDisabledFlag,
                                 kCGDisplayBeginConfigurationFlag, kCGDisplayEnabledFlag}) {
             gHandler(O().events.object(), static_cast<int32_t>(second), flags);
           }
         }};
  b.checkCalls = false;
  b.finish = dropObject;
  Add(b);
  Case c{"EventDelivery", "c", 0,
         [] {
           Prepare();
           // Prepare has dropped any event object by now, so this callback takes the place of the
           // plug-in's and is not added to it.
           CGDisplayRegisterReconfigurationCallback(MainThreadCallback, nullptr);
         },
         SleepAndWake};
  // Removal matches on both the function and the pointer, so they must be the same pair as at
  // registration.
  c.finish = [] { CGDisplayRemoveReconfigurationCallback(MainThreadCallback, nullptr); };
  Add(c);
}

[[maybe_unused]] const bool registered = [] {
  Harness();
  DisplayLists();
  Attributes();
  Modes();
  Dictionaries();
  Gamma();
  Transactions();
  Events();
  return true;
}();

}  // namespace
}  // namespace bench
