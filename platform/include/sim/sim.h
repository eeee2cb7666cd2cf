// Control of the platform stand-in, for tests and the console: the simulated display world,
// the simulated system version, injected failures, the call log and object accounting.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

namespace sim {

// ---------------------------------------------------------------------------------------
// The world.

struct Mode {
  uint32_t width = 0, height = 0;            // in points
  uint32_t pixelWidth = 0, pixelHeight = 0;  // differ from width/height on HiDPI modes
  double refreshRate = 0;
  uint32_t ioFlags = 0;
  int32_t ioModeID = 0;
  std::string pixelEncoding = "--------RRRRRRRRGGGGGGGGBBBBBBBB";
  bool usableForDesktopGUI = true;
  uint32_t bitsPerPixel = 32, bitsPerSample = 8, samplesPerPixel = 3;
  bool operator==(const Mode&) const = default;
};

struct Display {
  uint32_t id = 0;
  double x = 0, y = 0;  // origin in global coordinates; the size is the current mode's
  std::vector<Mode> modes;
  size_t currentMode = 0;
  bool online = true;
  bool asleep = false;
  bool builtin = false;
  bool stereo = false;
  bool usesOpenGL = true;
  uint32_t mirrorOf = 0;  // the display this one mirrors; 0: none
  bool hardwareMirror = false;
  bool alwaysInMirrorSet = false;
  uint32_t unitNumber = 0, vendorNumber = 0, modelNumber = 0, serialNumber = 0;
  uint32_t openGLMask = 0;
  double widthMM = 0, heightMM = 0;
  double rotation = 0;
  uint32_t servicePort = 0;  // the I/O Kit service; 0: assigned when the world loads
  std::string productName;   // in the I/O Kit information; empty: made from the model number
  // The UUID that outlasts the display's ID, as CFUUIDCreateString writes it; empty: the one
  // made from its vendor, model and serial numbers (see DisplayUUID).
  std::string uuid;

  // The options of the last IOServiceRequestProbe on this display's service (0: none yet).
  uint32_t probeOptions = 0;

  // Capture: whether this display is captured, with which options, and the window number
  // of its shielding window while it is (0: assigned on capture).
  bool captured = false;
  uint32_t captureOptions = 0;
  uint32_t shieldingWindowID = 0;

  // Gamma. The formula in Quartz's order: red min, max, gamma, then green, then blue. The
  // tables, when a table was set, hold the samples of each channel, resampled to the
  // display's capacity (empty: they follow the formula, sampled at that capacity). RestoreColorSyncSettings
  // goes back to the ColorSync formula, which is what the world file gives.
  std::array<float, 9> gammaFormula = {0, 1, 1, 0, 1, 1, 0, 1, 1};
  std::array<std::vector<float>, 3> gammaTables;
  uint32_t gammaCapacity = 256;  // entries per channel the hardware table holds
  std::array<float, 9> colorSyncFormula = {0, 1, 1, 0, 1, 1, 0, 1, 1};
  bool operator==(const Display&) const = default;
};

// What a display configuration saved permanently holds for one display.
struct Arrangement {
  uint32_t id = 0;
  size_t mode = 0;
  double x = 0, y = 0;
  uint32_t mirrorOf = 0;
  bool hardwareMirror = false;
  bool stereo = false;
  bool operator==(const Arrangement&) const = default;
};

struct World {
  std::vector<Display> displays;
  uint32_t mainDisplay = 0;  // 0: the first display
  // The permanent arrangement, which CGRestorePermanentDisplayConfiguration goes back to:
  // the world's own when it is set (empty: taken then), and whatever a configuration
  // completed with kCGConfigurePermanently leaves.
  std::vector<Arrangement> permanent;
  // The session's arrangement, which a configuration completed for the session or
  // permanently leaves (empty: the permanent one). Its modes are the ones the user prefers:
  // CGReleaseAllDisplays goes back to them.
  std::vector<Arrangement> session;

  // The cursor, in global coordinates, and how many HideCursor calls no ShowCursor has
  // undone yet (visible at 0).
  double cursorX = 0, cursorY = 0;
  int32_t cursorHideLevel = 0;
  // What CGGetLastMouseDelta answers; tests set it.
  int32_t mouseDeltaX = 0, mouseDeltaY = 0;
  int32_t shieldingWindowLevel = 2147483630;
  bool operator==(const World&) const = default;
};

// A display's gamma tables as Quartz reads them: the tables set, or the formula sampled at
// `samples` entries a channel.
std::array<std::vector<float>, 3> GammaTables(const Display& display);
std::array<std::vector<float>, 3> GammaTables(const std::array<float, 9>& formula, uint32_t samples);

// The UUID Quartz reports for a display: its own, or else one made from its vendor, model
// and serial numbers alone, so the same display plugged back in under another ID has the same.
std::string DisplayUUID(const Display& display);

// The embedded default world (two or more displays, several modes each, a mirror set
// possible), as JSON text and loaded.
std::string_view DefaultWorldJSON();
World DefaultWorld();
// Parses a world file's text. On a fault, `error` names the place and what is wrong.
bool ParseWorld(std::string_view json, World* out, std::string* error);
bool LoadWorldFile(const std::string& path, std::string* error);
// The world as a world file: ParseWorld of the text gives an equal world. What a Mac forgets
// when the application quits is not kept: gamma set since the world loaded (the file gives
// the ColorSync formula), probe options, the session's arrangement (a world starts a new
// session), and permanent arrangements of displays since unplugged.
std::string WorldJSON(const World& world);
// Every key a world file may give, by where it stands: "world.cursorX", "display.rotation",
// "mode.width", "permanent.x".
std::vector<std::string> WorldFileKeys();
// Writes the live world to a file. False, with the reason in `error`, when it cannot.
bool SaveWorldFile(const std::string& path, std::string* error);
void SetWorld(World world);
// A new world in place of the live one, as at a machine's start: nothing is told, open
// configuration transactions end (completing one answers kCGErrorIllegalArgument), and a
// reconfiguration being told goes no further.
void LoadWorld(World world);
World& GetWorld();  // live; changes made here are what Quartz reports from now on
// A world of n plain displays side by side (for list limits: 33 must be possible).
World MakeWorld(int displayCount);

// ---------------------------------------------------------------------------------------
// The simulated system: 10.5 up to 10.14. Functions newer than it answer as absent.

void SetSystemVersion(int major, int minor);
std::pair<int, int> SystemVersion();
bool ParseSystemVersion(std::string_view text, int* major, int* minor);
// Makes one of the functions newer than 10.5 absent, as on a system that lacks it, or present
// again as its version has it ("CGDisplayCreateImage", "CTRunDelegateGetTypeID"). Pointers
// and look-ups by name see the change at once; a weak import is bound when a bundle loads,
// as dyld binds one, so only a bundle loaded afterwards sees it. Reset brings every function
// back. False for a function every system has.
bool WithdrawSystemFunction(std::string_view symbol, bool withdrawn = true);

// Where FSFindFolder finds the Frameworks folder; by default "Frameworks" beside the
// platform library.
void SetFrameworksFolder(const std::string& path);
std::string FrameworksFolder();

// ---------------------------------------------------------------------------------------
// Injected failures: after `skip` calls that still succeed, every later call of the function
// answers as the real one does when it fails (the error code given, or null / 0 where it
// returns no code), `times` times or for good (-1). CoreFoundation's creators fail with NULL,
// as on an allocation failure, without being logged.

void FailCall(std::string_view function, int32_t code = 1000 /* kCGErrorFailure */, int times = -1,
              int skip = 0);
void ClearFailures();
// How many calls of the function answered an injected failure since failures were cleared.
long FailuresAnswered(std::string_view function);

// ---------------------------------------------------------------------------------------
// The call log: every stand-in function of Quartz, the I/O Kit and the File Manager that
// the plug-in reaches records itself with its arguments and answer. CGFloat arguments are
// recorded as float, exactly as they arrived.
//
// The log is kept only while recording is on (off at start; the test fixtures switch it on),
// and then holds the latest calls up to its capacity, so a long session stays in constant
// memory. Reset empties it but leaves the switch and the capacity as they are. A trace sink
// hears every call whether or not the log is kept; failures set with FailCall happen either
// way.

using LogValue =
    std::variant<std::monostate, int64_t, uint64_t, float, double, bool, std::string, const void*>;
struct Call {
  std::string function;
  std::vector<LogValue> args;
  LogValue result;
};
constexpr size_t kDefaultCallLogCapacity = 1 << 16;
void RecordCalls(bool on);
bool RecordingCalls();
void SetCallLogCapacity(size_t calls);  // drops the oldest calls beyond it
std::vector<Call> Calls();              // oldest first
std::vector<Call> CallsTo(std::string_view function);
void ClearCalls();
std::string Format(const Call& call);  // "CGGetDisplaysWithPoint(0.1, 0.1, 32, 0x…) = 0"
void SetTraceSink(std::function<void(const Call&)> sink);  // null: none

// ---------------------------------------------------------------------------------------
// Reconfiguration, as the hardware and other processes cause it. Each change is made as
// Quartz makes one: every registered reconfiguration callback hears, on the calling thread,
// the begin flag for every display online, then what changed on each display added, removed
// or online (0 for one the change left alone). The arrangement is then closed up as after
// any change: the main display at (0, 0), no gaps, no overlaps, mirrors on their masters.

// Connects a display: kCGDisplayAddFlag. It makes way for the displays already there when it
// overlaps them. False (and nothing told) when its ID is 0 or taken or it has no mode.
bool AddDisplay(Display display);
// Disconnects a display: kCGDisplayRemoveFlag, and kCGDisplaySetMainFlag for the display that
// becomes main when it was the main one. False for an unknown ID.
bool RemoveDisplay(uint32_t id);
// Puts a display to sleep (kCGDisplayDisabledFlag) or wakes it (kCGDisplayEnabledFlag). False
// for an unknown ID; true and nothing told when it already is in that state.
bool SetDisplayAsleep(uint32_t id, bool asleep);
// Calls every registered reconfiguration callback once with (display, flags) on a new thread,
// as Quartz does for a change another process made, and waits for that thread. Its ID.
std::thread::id DeliverReconfigurationOnAnotherThread(uint32_t display, uint32_t flags);
// Reconfiguration callbacks registered now, and configuration transactions begun and not
// yet completed or cancelled.
size_t ReconfigurationCallbackCount();
size_t OpenDisplayConfigurations();

// ---------------------------------------------------------------------------------------
// CoreFoundation accounting: objects alive now (constants such as kCFNull and CFSTR
// strings are not counted, nor are the mode dictionaries Quartz keeps for itself).

long LiveObjects();

// The capacity a mutable CFArray was created with, which the framework takes as a hint (0:
// no limit), so a test can see what the caller asked for; -1 for anything else.
long ArrayCapacity(const void* array);

// Back to the start: the default world, the newest system, no failures, an empty log, no
// reconfiguration callbacks and no open configuration transactions.
void Reset();

}  // namespace sim
