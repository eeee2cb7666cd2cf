// console: runs script code against the CGDisplay plug-in inside the simulated host, over a
// simulated display world.
#include <fcntl.h>
#include <host/host.h>
#include <sim/sim.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "interpreter.h"
#include "options.h"
#include "parser.h"
#include "picture.h"
#include "reference.h"
#include "session.h"
#include "simulated_mac.h"

namespace {

// Printed as it stands by --help. ParseArguments and the statuses returned by Run have to be kept
// in step with this text by hand.
const char kUsage[] =
    "usage: console [options] [script]\n"
    "\n"
    "Runs script code (a file, -e CODE, standard input, or an interactive prompt) against the\n"
    "CGDisplay plug-in, loaded into a simulated host over a simulated display world.\n"
    "\n"
    "options:\n"
    "  -e CODE              run CODE (may be given more than once: one line each)\n"
    "  --world FILE         the display world, as JSON (default: the embedded world)\n"
    "  --system VERSION     the simulated Mac OS X version, 10.5 to 10.14 (default: 10.14)\n"
    "  --host-version V     the host's version (default 2013.03; 'none': no version entry). It\n"
    "                       decides the plug-in's ways: class records in the old layout (9)\n"
    "                       before 2012.0, event handlers then found through its copy of the\n"
    "                       event record; layout 10 from 2012.0, 11 from 2013.0, 12 from 2013.03;\n"
    "                       strings copied by REALCopyStringCFString from 2012.0, their text read\n"
    "                       through REALGetStringData after 2013.0; array storage read directly\n"
    "                       up to 2013.9. --trace shows the ways taken\n"
    "  --built-app          run as a built application (the host reports it is in its runtime)\n"
    "  --picture FILE.svg   after the run, draw the display arrangement into FILE.svg\n"
    "  --save-world FILE    after the run, write the world as it stands (a world file)\n"
    "  --trace[=FILE]       write each Quartz call with its arguments and answer to standard\n"
    "                       error (or FILE), objects named by order of appearance (mode#1)\n"
    "  --bundles DIR        where CGDisplay.bundle and CGSiblings.bundle are (default: ../bundles\n"
    "                       beside this program)\n"
    "  --reference [CLASS[.MEMBER]]\n"
    "                       print the reference of the script classes (or of one class, or one\n"
    "                       member: --reference CGDisplayQVJ.SetRotation, SimulatedMac.PlugIn)\n"
    "                       and exit\n"
    "  --check              check the script as the host's compiler would, and run none of it\n"
    "  --version            the console's and the plug-in's versions\n"
    "  -h, --help           this text\n"
    "\n"
    "Every script is checked whole before any of it runs: names, members, argument counts and\n"
    "types, handlers. A script with errors runs nothing. Ctrl-C stops a running script; at the\n"
    "prompt it cancels the line or block being typed, and Ctrl-D leaves.\n"
    "\n"
    "Scripts also reach the class SimulatedMac, the console's own and no part of the plug-in,\n"
    "to change the simulated machine: plug displays in and out, sleep and wake them, make a\n"
    "Quartz call fail, change the system version (see docs/worlds.md).\n"
    "\n"
    "exit status: 0 done; 1 an unhandled exception or a runtime error; 2 a syntax or compile\n"
    "error, a bad world file, a bundle that does not load, an unreadable script, bad options,\n"
    "or output that cannot be written;\n"
    "130 stopped with Ctrl-C.\n";

// Filled by ParseArguments and then only read by Run. An empty optional means the option was not
// given, which differs from one given with an empty value.
struct Settings {
  std::optional<std::string> scriptFile;
  std::string code;
  bool haveCode = false;
  std::optional<std::string> world;
  std::optional<std::string> system;
  std::optional<std::string> hostVersion;
  bool builtApp = false;
  std::optional<std::string> picture;
  // True for both forms of the option. With traceFile unset the trace goes to standard error;
  // traceFile is never set without this flag.
  bool trace = false;
  std::optional<std::string> traceFile;
  std::optional<std::string> saveWorld;
  bool version = false;
  std::optional<std::string> bundles;
  bool reference = false;
  std::string referenceEntry;  // empty: the whole reference
  bool check = false;
};

// A write that failed (a full disk, a closed pipe): said on standard error, the run's status.
int WriteFailed(const std::string& what) {
  std::cerr << "console: cannot write " << what << "\n";
  return 2;
}

// Leaves through std::exit, which does not destroy the locals of the functions still running. Run
// therefore calls it only before the host is built.
[[noreturn]] void UsageError(const std::string& message) {
  std::cerr << "console: " << message << "\n(run console --help for the options)\n";
  std::exit(2);
}

Settings ParseArguments(int argc, char** argv) {
  Settings s;
  // Takes the index by reference, so the loop goes on after the value. The next argument is taken
  // whatever it looks like: `--world -e` names a world file called -e.
  auto value = [&](int& i, const char* option) -> std::string {
    if (i + 1 >= argc) UsageError(std::string(option) + " needs a value");
    return argv[++i];
  };
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      std::cout << kUsage << std::flush;
      // The stream is tested after the flush, so help that could not be written ends with status 2
      // instead of 0.
      std::exit(std::cout ? 0 : WriteFailed("standard output"));
    } else if (a == "-e") {
      // The line break keeps several pieces apart: `-e A -e B` gives the two lines A and B, in the
      // order typed.
      s.code += value(i, "-e") + "\n";
      s.haveCode = true;
    } else if (a == "--world") {
      s.world = value(i, "--world");
    } else if (a == "--system") {
      s.system = value(i, "--system");
    } else if (a == "--host-version") {
      s.hostVersion = value(i, "--host-version");
    } else if (a == "--built-app") {
      s.builtApp = true;
    } else if (a == "--picture") {
      s.picture = value(i, "--picture");
    } else if (a == "--trace") {
      s.trace = true;
    } else if (a.rfind("--trace=", 0) == 0) {
      s.trace = true;
      // Eight is the length of `--trace=`, so `--trace=out.txt` leaves out.txt. The plain form
      // takes no following word, which leaves `--trace script` free to name a script.
      s.traceFile = a.substr(8);
      if (s.traceFile->empty()) UsageError("--trace= needs a file name");
    } else if (a == "--save-world") {
      s.saveWorld = value(i, "--save-world");
    } else if (a == "--version") {
      s.version = true;
    } else if (a == "--bundles") {
      s.bundles = value(i, "--bundles");
    } else if (a == "--reference") {
      s.reference = true;
      // The entry is optional, so the next argument is taken only when it does not begin with a
      // dash: `--reference CGDisplayQVJ` prints one class, `--reference --built-app` prints them
      // all. A script name placed right after the option would be read as an entry.
      if (i + 1 < argc && argv[i + 1][0] != '-') s.referenceEntry = argv[++i];
    } else if (a == "--check") {
      s.check = true;
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      UsageError("unknown option " + a);
    } else if (!s.scriptFile) {
      s.scriptFile = a;
    } else {
      UsageError("one script at a time (got " + *s.scriptFile + " and " + a + ")");
    }
  }
  // Tested after the loop, so the order in which the two were typed makes no difference.
  if (s.scriptFile && s.haveCode) UsageError("give a script file or -e, not both");
  // With no script and a terminal as input, Run would open the prompt, and that path does not look
  // at `check`.
  if (s.check && !s.scriptFile && !s.haveCode && isatty(STDIN_FILENO))
    UsageError("--check needs a script: a file, -e or standard input");
  return s;
}

// No script is this long: a file that goes on past it (/dev/zero) is refused, not read until
// memory runs out.
constexpr size_t kLongestScript = size_t{64} << 20;

// Reads a whole script from `fd`; false, with the reason, when it cannot be read or goes on
// past kLongestScript.
bool ReadScript(int fd, std::string* out, std::string* error) {
  out->clear();
  char buf[65536];
  // One read may return less than the buffer holds, as a pipe often does, so reading goes on until
  // a read returns 0, the end of the input.
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n == 0) return true;
    if (n < 0) {
      // A signal broke the read off before a byte arrived; nothing is lost by trying again.
      if (errno == EINTR) continue;
      *error = std::strerror(errno);
      return false;
    }
    // Tested before appending, so `out` never grows past the limit. Exactly 67108864 bytes pass;
    // one more is refused.
    if (out->size() + static_cast<size_t>(n) > kLongestScript) {
      *error = "longer than any script (more than 64 MB)";
      return false;
    }
    out->append(buf, static_cast<size_t>(n));
  }
}

// The whole file; false, with the reason in `error`, when it cannot be read.
bool ReadFile(const std::string& path, std::string* out, std::string* error) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  struct stat st {};
  // Opening a directory for reading succeeds, so it is told apart here. If fstat itself fails, the
  // read below decides.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    *error = std::strerror(EISDIR);
    return false;
  }
  // The result is held so that the descriptor is closed on success and failure alike.
  const bool read = ReadScript(fd, out, error);
  close(fd);
  return read;
}

}  // namespace

int Run(const Settings& s);

int main(int argc, char** argv) {
  int status = Run(ParseArguments(argc, argv));
  // Whatever was written to standard output has to have reached it.
  std::cout.flush();
  // Output is buffered, so a full disk or closed pipe may show only at this flush. The stream also
  // remembers failures from earlier writes.
  if (!std::cout) {
    int failed = WriteFailed("standard output");
    // A failed script keeps its own status; the write failure decides only when the run had ended
    // with 0.
    return status ? status : failed;
  }
  return status;
}

int Run(const Settings& s) {
  host::KeepFreedMemory();

  // The version is set before the world and the bundles are loaded, so both are loaded under the
  // system asked for.
  if (s.system) {
    int major = 0, minor = 0;
    if (!sim::ParseSystemVersion(*s.system, &major, &minor))
      UsageError("--system wants a version from 10.5 to 10.14, not " + *s.system);
    sim::SetSystemVersion(major, minor);
  }
  host::Options options;
  if (s.hostVersion) {
    // Clearing the version stands for a host without a version entry. Without the option, the
    // default in host::Options is left alone.
    if (*s.hostVersion == "none") {
      options.version.reset();
    } else {
      char* end = nullptr;
      double v = std::strtod(s.hostVersion->c_str(), &end);
      // Three refusals: no number at the start, text left after it (`2013.03x` stops at the x),
      // and the words strtod accepts as infinity or not-a-number.
      if (end == s.hostVersion->c_str() || *end || !std::isfinite(v))
        UsageError("--host-version wants a number such as 2013.03, not " + *s.hostVersion);
      options.version = v;
    }
  }
  options.inRuntime = s.builtApp;

  // The world first: a bad file stops us before anything is loaded.
  if (s.world) {
    std::string error;
    if (!sim::LoadWorldFile(*s.world, &error)) {
      // The file's name is put in front only when the message lacks it, so that it is not said
      // twice.
      if (error.find(*s.world) == std::string::npos) error = *s.world + ": " + error;
      std::cerr << "console: bad world file: " << error << "\n";
      return 2;
    }
  } else {
    sim::SetWorld(sim::DefaultWorld());
  }

  // What is to be written after the run must be writable before it.
  if (s.picture) {
    // A bad path is reported before the script runs, not after a long run whose drawing would then
    // be lost.
    if (auto problem = console::PictureProblem(*s.picture)) UsageError("--picture: " + *problem);
  }
  // Declared outside the block below, so the stream outlives the trace sink that writes to it.
  // Opening it empties an existing file, even if the run then stops early.
  std::ofstream traceFile;
  if (s.traceFile) {
    traceFile.open(*s.traceFile);
    if (!traceFile) UsageError("--trace: cannot write " + *s.traceFile);
  }

  // The block that follows bounds the life of the host and the interpreter: both are gone before
  // the world is saved or drawn.
  int status = 0;
  {
    std::string bundleDir = s.bundles ? *s.bundles : console::DefaultBundleDir();
    // Answered from the bundle's Info.plist alone, so neither a host nor a loadable plug-in is
    // needed. Without a version there, the status is 2.
    if (s.version) {
      std::string plugin = console::BundleVersion(bundleDir);
      std::cout << "console " << QVJ_CONSOLE_VERSION << "\nCGDisplay plug-in "
                << (plugin.empty()
                        ? "(no version: " + bundleDir + "/CGDisplay.bundle has no Info.plist that gives one)"
                        : plugin)
                << "\n";
      return plugin.empty() ? 2 : 0;
    }
    host::Host host(options);
    std::string error;
    if (!console::LoadBundles(host, bundleDir, &error)) {
      std::cerr << "console: cannot load the bundles from " << bundleDir << ": " << error << "\n";
      return 2;
    }
    if (s.reference) {
      // Both lists are gathered before SimulatedMac is registered, which keeps the console's own
      // class out of the whole reference.
      const auto plugin = console::PluginClasses(host);
      const auto siblings = console::SiblingClasses(host, plugin);
      if (s.referenceEntry.empty()) {
        std::cout << console::ClassReference(plugin, siblings);
        return 0;
      }
      // One entry may also be of the console's own class.
      console::RegisterSimulatedMac(host);
      // A joined list is made for the lookup: the plug-in's classes, then the siblings, then
      // SimulatedMac, which can be found only now that it is registered.
      std::vector<const host::ClassInfo*> classes = plugin;
      classes.insert(classes.end(), siblings.begin(), siblings.end());
      classes.push_back(host.FindClass("SimulatedMac"));
      std::string text;
      // `text` carries the entry on success and the reason on failure, hence the two streams.
      if (!console::ReferenceEntry(classes, s.referenceEntry, &text)) {
        std::cerr << "console: " << text << "\n";
        return 2;
      }
      std::cout << text;
      return 0;
    }

    // The console's own class, after the reference: it is none of the plug-in family's.
    console::RegisterSimulatedMac(host);

    // The order of declarations matters from here on. Locals are destroyed in reverse, so the
    // guard below removes the sink while the names it uses still exist.
    console::TraceNames names;
    std::ostream& trace = s.traceFile ? static_cast<std::ostream&>(traceFile) : std::cerr;
    // The sink refers to the names and the stream: gone with them, whichever way out.
    struct SinkGuard {
      ~SinkGuard() { sim::SetTraceSink(nullptr); }
    } sinkGuard;
    if (s.trace) {
      // The trace opens with the ways the plug-in takes for this host version. The record version
      // comes from the loaded host and the rest is worked out from the option.
      trace << console::HostVersionPaths(options.version, host.PluginVersion());
      // The script's own output first, so that on one terminal the two keep their order.
      sim::SetTraceSink([&](const sim::Call& c) {
        std::cout.flush();
        trace << "  [quartz] " << names.Line(c) << "\n";
        trace.flush();
        // Output that cannot be written ends the run, as Ctrl-C would.
        if (!trace || !std::cout) console::gInterruptRequested = 1;
      });
    }

    // Made after the host and the sink guard, so it is destroyed before them on each way out of
    // the block, early returns included.
    script::Interpreter interp(host, std::cout);
    // The same switch, inverted, that set options.inRuntime above: the script's compile targets
    // and the host's answer have to agree on whether this is a built application.
    interp.SetTargets(script::Targets{!s.builtApp});
    console::InstallInterruptHandler();
    // The trace sink sets this same flag when output fails, so the interpreter has one thing to
    // watch for both reasons to stop.
    interp.SetInterruptFlag(&console::gInterruptRequested);
    // Shared by the three ways a whole script arrives. `name` says where the source came from, and
    // the result becomes the exit status.
    auto run = [&](const std::string& name, const std::string& source) {
      return console::RunReported(
          name,
          [&] {
            if (s.check)
              interp.Check(source);
            else
              interp.Run(source);
          },
          std::cerr);
    };
    if (s.haveCode) {
      status = run("-e", s.code);
    } else if (s.scriptFile) {
      std::string source, error;
      if (!ReadFile(*s.scriptFile, &source, &error)) {
        std::cerr << "console: cannot read " << *s.scriptFile << ": " << error << "\n";
        // This return leaves Run altogether, so after an unreadable script no world is saved and
        // no picture is drawn.
        return 2;
      }
      status = run(*s.scriptFile, source);
    } else if (!isatty(STDIN_FILENO)) {
      std::string source, error;
      if (!ReadScript(STDIN_FILENO, &source, &error)) {
        std::cerr << "console: cannot read the script from standard input: " << error << "\n";
        return 2;
      }
      status = run("stdin", source);
    } else {
      status = console::Prompt(interp);
    }
    // Cleared while the sink is still set, so that Quartz calls made as the script's objects go
    // are traced too. A configuration left open, for one, is cancelled by its destructor.
    interp.ClearVariables();
    sim::SetTraceSink(nullptr);
    // The sink is off by now and adds no more lines, so this flush covers the whole trace.
    if (s.trace && !trace.flush()) {
      // The trace to standard error cannot be reported there.
      status = s.traceFile ? WriteFailed("the trace to " + *s.traceFile) : 2;
    }
  }

  // The host has been torn down by this point, so the file shows the world after the script's
  // objects are gone. A failure here does not keep the picture from being drawn.
  if (s.saveWorld) {
    std::string error;
    if (!sim::SaveWorldFile(*s.saveWorld, &error)) {
      std::cerr << "console: --save-world: " << error << "\n";
      // An earlier status is kept: a script that ended with 1 still reports 1 when saving fails as
      // well.
      if (!status) status = 2;
    }
  }
  if (s.picture) {
    std::ofstream out(*s.picture);
    out << console::ArrangementSVG(sim::GetWorld());
    // Closed by hand, since the last buffered bytes may fail only here and the destructor would
    // not report it.
    out.close();
    if (!out) {
      std::cerr << "console: cannot write " << *s.picture << "\n";
      return status ? status : 2;
    }
  }
  return status;
}
