// The console's options as a person uses them: run the program, read what it wrote.
#include <gtest/gtest.h>
#include <sim/sim.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Runs the built console through the shell and returns its standard output and error as one text,
// so that messages can be checked wherever they were written. The arguments go to the shell as
// they are, so callers put quotes around paths and scripts. The status is the exit code, or -1 if
// the program did not start or was ended by a signal.
std::string RunConsole(const std::string& args, int* status) {
  std::string command = std::string("'") + QVJ_CONSOLE + "' " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  // Reads to the end before closing: otherwise a console with much to say could still be writing
  // when its pipe goes away.
  for (size_t n; pipe && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  // With no pipe, -1 stands in as the raw status; it does not decode as a normal exit, so the
  // caller gets -1 too.
  int raw = pipe ? pclose(pipe) : -1;
  *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

// A file that cannot be opened reads as an empty string, so callers also check for content they
// expect.
std::string Read(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class Options : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id separates test processes that run at the same time.
    dir_ = fs::temp_directory_path() / ("console-options-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

TEST_F(Options, VersionNamesTheConsoleAndThePluginAsItsBundleGivesIt) {
  int status = 0;
  std::string out = RunConsole("--version", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "console " QVJ_VERSION "\nCGDisplay plug-in " QVJ_VERSION "\n");

  // The plug-in's version is read from the bundle, not known to the console.
  fs::create_directories(dir_ / "CGDisplay.bundle/Contents");
  // The stream closes at the end of the statement, so the console finds the complete file.
  std::ofstream(dir_ / "CGDisplay.bundle/Contents/Info.plist")
      << "<plist><dict><key>CFBundleShortVersionString</key>\n\t<string>7.6.5</string></dict></plist>\n";
  out = RunConsole("--bundles '" + dir_.string() + "' --version", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("CGDisplay plug-in 7.6.5\n"), std::string::npos) << out;

  // A folder that does not exist gives an error with status 2, not a version line without a
  // number.
  out = RunConsole("--bundles '" + Path("none") + "' --version", &status);
  EXPECT_EQ(status, 2) << out;
  EXPECT_NE(out.find("no version"), std::string::npos) << out;
}

TEST_F(Options, APictureThatCannotBeWrittenIsRefusedBeforeTheScriptRuns) {
  fs::create_directories(dir_ / "locked");
  // The owner may list and enter the folder but not create files in it.
  chmod((dir_ / "locked").c_str(), 0500);
  struct Case {
    std::string path, says;
  } cases[] = {
      {Path("arrangement.png"), "is no .svg file"},
      {Path("arrangement"), "is no .svg file"},
      {Path("missing/arrangement.svg"), "there is no folder"},
      {Path("locked/arrangement.svg"), "is not writable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    int status = 0;
    std::string out = RunConsole("--picture '" + c.path + "' -e 'Print \"the script ran\"'", &status);
    // Permission bits do not hold root back, so for that user the locked case proves nothing.
    if (getuid() == 0 && c.path.find("locked") != std::string::npos) continue;  // root writes anywhere
    EXPECT_EQ(status, 2) << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
    EXPECT_EQ(out.find("the script ran"), std::string::npos) << out;
    // Testing whether the path can be written must not leave an empty file behind.
    EXPECT_FALSE(fs::exists(c.path));
  }
  int status = 0;
  std::string out = RunConsole("--picture '" + Path("fine.svg") + "' -e 'Print \"the script ran\"'", &status);
  EXPECT_EQ(status, 0) << out;
  // rfind with position 0 can match only at the start, so this checks a prefix.
  EXPECT_EQ(Read(Path("fine.svg")).rfind("<svg ", 0), 0u);
  // Gives the owner back the right to write, so that the teardown can clear the folder.
  chmod((dir_ / "locked").c_str(), 0700);
}

// Two runs trace alike, to the file and not into the script's output.
TEST_F(Options, ATraceToAFileReadsTheSameOnEveryRun) {
  // The pieces build on each other: the last one uses m and all, which the first two declare.
  const std::string script =
      "-e 'Dim m As CGDisplayModeQVJ = CGDisplayQVJ.MainDisplay.DisplayMode' "
      "-e 'Dim all() As CGDisplayModeQVJ = CGDisplayQVJ.MainDisplay.AllDisplayModes' "
      "-e 'Print Str(m.Width) + \" of \" + Str(all.Ubound + 1)'";
  int status = 0;
  std::string first = RunConsole("--trace='" + Path("one.txt") + "' " + script, &status);
  EXPECT_EQ(status, 0) << first;
  std::string second = RunConsole("--trace='" + Path("two.txt") + "' " + script, &status);
  EXPECT_EQ(first, "1440 of 5\n");
  EXPECT_EQ(second, first);
  std::string trace = Read(Path("one.txt"));
  EXPECT_EQ(trace, Read(Path("two.txt")));
  // Raw addresses would differ between runs, so objects must appear under names such as mode# and
  // a number.
  EXPECT_EQ(trace.find("0x"), std::string::npos) << trace;
  EXPECT_NE(trace.find("CGDisplayCopyDisplayMode(69732928) = mode#"), std::string::npos) << trace;
  EXPECT_NE(trace.find("CGDisplayCopyAllDisplayModes(69732928, NULL) = array#"), std::string::npos) << trace;
  EXPECT_NE(trace.find("class records: version 12"), std::string::npos) << trace;
  // The mode copied is the one whose width is asked for, under one name.
  size_t copied = trace.find("CGDisplayCopyDisplayMode(69732928) = ") + 37;
  // The 37 is the length of the searched text, so the name runs from just after it to the end of
  // that line.
  std::string name = trace.substr(copied, trace.find('\n', copied) - copied);
  EXPECT_NE(trace.find("CGDisplayModeGetWidth(" + name + ") = 1440"), std::string::npos) << trace;

  std::string out = RunConsole("--trace='" + Path("missing/trace.txt") + "' " + script, &status);
  EXPECT_EQ(status, 2) << out;
}

TEST_F(Options, AWorldSavedAfterARunLoadsAsTheWorldTheRunLeft) {
  // Single quotes keep the scripts' double quotes from the shell.
  const std::string changes =
      "-e 'Call SimulatedMac.PlugIn(55, \"1920x1080@60, 1280x720\", -1920, 0, \"builtin, serialNumber=9\")' "
      "-e 'SimulatedMac.Sleep(724062272)' "
      "-e 'SimulatedMac.MoveCursor(-100, 20)' "
      "-e 'Dim all() As CGDisplayModeQVJ = CGDisplayQVJ.MainDisplay.AllDisplayModes' "
      "-e 'Call CGDisplayQVJ.MainDisplay.SetDisplayMode(all(1))'";
  int status = 0;
  std::string out = RunConsole("--save-world '" + Path("after.json") + "' " + changes, &status);
  ASSERT_EQ(status, 0) << out;
  sim::World saved;
  std::string error;
  ASSERT_TRUE(sim::ParseWorld(Read(Path("after.json")), &saved, &error)) << error;
  // Returns a copy of the display with this id, which must be among the saved ones.
  auto display = [&](uint32_t id) {
    return *std::find_if(saved.displays.begin(), saved.displays.end(), [id](auto& d) { return d.id == id; });
  };
  EXPECT_EQ(saved.displays.size(), sim::DefaultWorld().displays.size() + 1);
  EXPECT_EQ(display(55).x, -1920);
  EXPECT_EQ(display(55).serialNumber, 9u);
  EXPECT_TRUE(display(724062272).asleep);
  EXPECT_EQ(saved.cursorX, -100);
  // Arrays count from 0, so all(1) is the second mode and is saved as mode 1.
  EXPECT_EQ(display(69732928).currentMode, 1u);

  // Loaded and saved again, it is the same world.
  out = RunConsole("--world '" + Path("after.json") + "' --save-world '" + Path("again.json") + "' -e ''",
                   &status);
  ASSERT_EQ(status, 0) << out;
  sim::World again;
  ASSERT_TRUE(sim::ParseWorld(Read(Path("again.json")), &again, &error)) << error;
  // The empty script changes nothing, so any field lost in saving or loading shows up as a
  // difference.
  EXPECT_EQ(again, saved);

  out = RunConsole("--save-world '" + Path("missing/world.json") + "' -e ''", &status);
  EXPECT_EQ(status, 2) << out;
  EXPECT_NE(out.find("cannot be written"), std::string::npos) << out;
}

// scripts/run is a command like any other: the files it is given are the caller's, found from
// the folder it is started in, and without arguments it runs the tour from wherever it is.
TEST_F(Options, TheRunScriptFindsTheCallersFilesInTheCallersFolder) {
  std::ofstream(dir_ / "mine.json")
      << R"({"displays": [{"id": 5, "modes": [{"width": 640, "height": 480}]}]})";
  std::ofstream(dir_ / "mine.rbs") << "Print \"main \" + Str(CGDisplayQVJ.MainDisplay.Handle)\n";
  auto run = [&](const std::string& arguments, int* status) {
    std::string command = "cd '" + dir_.string() + "' && QVJ_CONSOLE='" + QVJ_CONSOLE + "' '" +
                          QVJ_SOURCE_DIR + "/scripts/run' " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    for (size_t n; pipe && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    int raw = pipe ? pclose(pipe) : -1;
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
  };
  int status = 0;
  std::string out =
      run("--world mine.json --save-world saved.json --picture seen.svg --trace=calls.txt mine.rbs", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "main 5\n");
  sim::World saved;
  std::string error;
  EXPECT_TRUE(sim::ParseWorld(Read(dir_ / "saved.json"), &saved, &error)) << error;
  EXPECT_EQ(saved.displays.at(0).id, 5u);
  EXPECT_NE(Read(dir_ / "seen.svg").find("<svg"), std::string::npos);
  EXPECT_NE(Read(dir_ / "calls.txt").find("CGMainDisplayID"), std::string::npos);

  out = run("", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, Read(fs::path(QVJ_SOURCE_DIR) / "examples/tour.expected"));
}

// Output that cannot be written (a full disk) ends the run with a word on standard error and
// a status of 2, never 0; options that name nothing usable are refused with 2.
TEST_F(Options, OutputThatCannotBeWrittenAndUnusableOptionsEndWithTwoAndAMessage) {
  const std::string cursor =
      "-e 'Call CGDisplayQVJ.MainDisplay.MoveCursorToPoint(1e300, -1e300)' -e 'Print \"done\"'";
  struct Case {
    const char* what;
    std::string args;
    const char* message;
  } cases[] = {
      {"standard output full", "-e 'Print \"x\"' >/dev/full", "cannot write standard output"},
      {"help to a full standard output", "--help >/dev/full", "cannot write standard output"},
      {"trace to a full disk", "--trace=/dev/full " + cursor + " >/dev/null",
       "cannot write the trace to /dev/full"},
      {"a host version that is not a number", "--host-version nan -e ''", "--host-version wants a number"},
      {"an infinite host version", "--host-version inf -e ''", "--host-version wants a number"},
      {"a folder as the world", "--world '" + dir_.string() + "' -e ''", "is a folder, not a world file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Standard error to a file of its own: standard output may be the full disk.
    const std::string command =
        std::string("'") + QVJ_CONSOLE + "' " + c.args + " 2>'" + Path("stderr") + "' </dev/null";
    const int raw = std::system(command.c_str());
    const std::string out = Read(Path("stderr"));
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 2) << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
  }

  // A cursor sent far off the desktop stays on it, and the world saved reads back.
  int status = 0;
  std::string out = RunConsole("--save-world '" + Path("cursor.json") + "' " + cursor, &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(out, "done\n");
  out = RunConsole("--world '" + Path("cursor.json") + "' -e ''", &status);
  EXPECT_EQ(status, 0) << out;
}

// A script's own demand for memory that is not there is an OutOfMemoryException it can
// catch, never a crash: a string doubled without end, an array appended to without end,
// under a memory limit in a child (the address space; where qemu runs the i386 program, the
// guest's reserved address space stands in for it, since qemu keeps RLIMIT_AS to itself).
// Freeing a chain of 100,000 Dictionaries takes no stack for each link, and a script file
// without end is refused with 2.
TEST_F(Options, AScriptsOwnDemandForMemoryIsAnExceptionAndNeverACrash) {
  std::ofstream(Path("chain.rbs")) << "Dim top As New Dictionary\n"
                                      "Dim at As Dictionary = top\n"
                                      "For i As Integer = 1 To 100000\n"
                                      "  Dim d As New Dictionary\n"
                                      "  at.Value(\"next\") = d\n"
                                      "  at = d\n"
                                      "Next\n"
                                      "at = Nil\n"
                                      "top = Nil\n"
                                      "Print \"freed\"\n";
  int status = 0;
  std::string out = RunConsole("'" + Path("chain.rbs") + "'", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "freed\n");

  for (const char* endless : {"/dev/zero", "- </dev/zero"}) {
    SCOPED_TRACE(endless);
    out = RunConsole(std::string(endless) == "/dev/zero" ? "/dev/zero" : "</dev/zero", &status);
    EXPECT_EQ(status, 2) << out;
    EXPECT_NE(out.find("longer than any script"), std::string::npos) << out;
  }

#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit leaves, and "
                  "reports a failed operator new itself";
#else
  std::ofstream(Path("greedy.rbs")) << "Dim s As String = \"x\"\n"
                                       "Try\n"
                                       "  While True\n"
                                       "    s = s + s\n"
                                       "  Wend\n"
                                       "Catch e As OutOfMemoryException\n"
                                       "  Print \"string \" + Str(s.Len > 1000)\n"
                                       "End Try\n"
                                       "Dim a() As Integer\n"
                                       "Try\n"
                                       "  While True\n"
                                       "    a.Append 1\n"
                                       "  Wend\n"
                                       "Catch e As OutOfMemoryException\n"
                                       "  Print \"array \" + Str(a.Ubound > 1000)\n"
                                       "End Try\n"
                                       "s = \"\"\n"
                                       "Redim a(-1)\n"
                                       "Print \"still running\"\n";
  const std::string command = "sh -c \"ulimit -v 1200000; QEMU_RESERVED_VA=0x10000000 exec '" +
                              std::string(QVJ_CONSOLE) + "' '" + Path("greedy.rbs") + "'\"";
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  out.clear();
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int raw = pclose(pipe);
  EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 0) << out;
  EXPECT_EQ(out, "string True\narray True\nstill running\n");
#endif
}

}  // namespace
