// What each member of SimulatedMac does, for `console --reference SimulatedMac` and the table
// of docs/worlds.md (a test keeps the two the same).
#include "simulated_mac.h"

namespace console {
namespace {

// Shared by the four PlugIn entries, so that one refusal is worded once. Like the other raises
// texts it opens with the exception's name in backquotes and runs on without a full stop, while
// the does texts are whole sentences that end with one.
const char kRefused[] =
    "`InvalidArgumentException`, with what is wrong, when the world file's rules or Quartz's refuse it";

// Overloads carry their whole signature as the name, because a bare `PlugIn` or `FailNext` would
// stand for several entries; the other members go by the bare name. A field left out of an entry
// keeps its default, so Sleep, for one, has no answers text. The designated initializers must keep
// the order name, does, answers, raises, or the compiler refuses them. Adjacent literals join with
// nothing between them, so each broken line needs its own space at the end. The doubled quotes in
// the first PlugIn are deliberate: the example is a string literal of the script language, not
// bare JSON.
const reference::Member kMembers[] = {
    {.name = "Constructor",
     .does = "Private: script code cannot call it, so `New SimulatedMac` is refused. Every other member is "
             "shared, called on the class: `SimulatedMac.Sleep(id)`.",
     .answers = "nothing."},
    {.name = "PlugIn(display As String) As Integer",
     .does =
         "Connects a display described as a world file's display (`\"{\"\"id\"\": 9, \"\"x\"\": 1440, "
         "\"\"modes\"\": [{\"\"width\"\": 1920, \"\"height\"\": 1080}]}\"`); Quartz makes way for it as for "
         "any display plugged in.",
     .answers = "its ID; 0 when it is refused",
     .raises = kRefused},
    {.name = "PlugIn(id As Integer, modes As String, x As Double, y As Double) As Integer",
     .does = "Connects a display with the modes `\"1920x1080@60, 1280x720\"` (the first current) at (x, y).",
     .answers = "its ID; 0 when it is refused",
     .raises = kRefused},
    {.name = "PlugIn(id As Integer, modes As String, x As Double, y As Double, flags As String) As Integer",
     .does = "The same, with display keys set: `\"builtin, rotation=90, productName=Side panel\"` (a bare "
             "key is true).",
     .answers = "its ID; 0 when it is refused",
     .raises = kRefused},
    {.name = "PlugIn(unpluggedID As Integer, newID As Integer) As Integer",
     .does = "Connects again the display unplugged as `unpluggedID`, under the ID `newID`, as after a "
             "restart: the same vendor, model and serial numbers, so the same UUID; it comes up in its first "
             "mode, with a service port and an OpenGL bit of its own, mirroring nothing.",
     .answers = "its ID; 0 when it is refused",
     .raises = kRefused},
    {.name = "Unplug",
     .does = "Disconnects the display (`kCGDisplayRemoveFlag`; another display becomes main when it was).",
     .raises = "`InvalidArgumentException` when no display has the ID"},
    {.name = "Sleep",
     .does = "Puts the display to sleep (`kCGDisplayDisabledFlag`).",
     .raises = "`InvalidArgumentException` when no display has the ID"},
    {.name = "Wake",
     .does = "Wakes the display (`kCGDisplayEnabledFlag`).",
     .raises = "`InvalidArgumentException` when no display has the ID"},
    {.name = "MoveCursor",
     .does = "Moves the cursor, as a person moves the mouse.",
     .raises = "`InvalidArgumentException` when the place is more than 8388608 points from the origin"},
    {.name = "SetMouseDelta", .does = "Sets what `CGGetLastMouseDelta` answers from now on."},
    {.name = "FailNext(function As String, times As Integer)",
     .does = "Makes the next `times` calls of the Quartz, I/O Kit or File Manager function fail with "
             "`kCGErrorFailure` (1000), or answer nothing where the function gives no code.",
     .raises = "`InvalidArgumentException` when no function of the stand-in has the name, or `times` is "
               "less than 1"},
    {.name = "FailNext(function As String, times As Integer, code As Integer)",
     .does = "The same, with the error code given.",
     .raises = "`InvalidArgumentException` when no function of the stand-in has the name, or `times` is "
               "less than 1"},
    {.name = "ClearFailures", .does = "Makes no call fail any longer."},
    {.name = "SystemVersion",
     .does = "The simulated Mac OS X version, `10.5` to `10.14`.",
     .answers = "the version, as `10.14`"},
    {.name = "SetSystemVersion",
     .does = "Changes the simulated Mac OS X version, `10.5` to `10.14`; the functions newer than it "
             "answer as absent.",
     .raises = "`InvalidArgumentException` for any other version"},
    {.name = "DeliverReconfiguration",
     .does = "Tells every registered callback of a change, on a thread of its own, as Quartz tells of a "
             "change another process made."},
    {.name = "WorldJSON", .does = "The whole world, as a world file.", .answers = "the world file's text"},
    {.name = "LoadWorld",
     .does = "Replaces the whole world, as at the start of a run: nothing is told.",
     .raises = "`InvalidArgumentException`, with the fault and its place, for a world file that is refused"},
};

}  // namespace

// Hands out a reference to one description that lasts as long as the program, so a caller may keep
// it and must not free it. The member texts it leads to are constants of this file and last as
// long.
const reference::Class& SimulatedMacDescription() {
  // Built on the first call, which the language makes safe even when threads arrive together, and
  // then reused. The members and their count both come from kMembers, so an entry added to the
  // table is counted without a change here; a number written by hand could fall out of step.
  static const reference::Class description = {
      .names = "SimulatedMac",
      .about =
          "A class of the console, not of the plug-in: a script uses it to do to the simulated machine "
          "what a person or another program does to a real one, and so to rehearse how its code copes. "
          "Every change reaches the plug-in as Quartz would tell of it, reconfiguration events included. "
          "Its members are shared; `docs/worlds.md` describes the world they change.",
      .members = kMembers,
      .memberCount = reference::Count(kMembers),
  };
  return description;
}

}  // namespace console
