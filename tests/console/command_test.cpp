// The console as a command: what it says about a script it cannot read, --check, and
// Ctrl-C on a running script file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Outcome {
  std::string output;  // standard output and error
  // Stays -1 when the command could not be started or did not exit normally, so it matches no real
  // exit code.
  int status = -1;
};

// The arguments go to the shell as they are, so a path with spaces or shell characters would need
// quoting by the caller. Both streams share one pipe, which keeps messages and script output in
// one string.
Outcome RunConsole(const std::string& arguments) {
  Outcome o;
  std::string command = std::string(QVJ_CONSOLE) + " " + arguments + " 2>&1";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return o;
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) o.output.append(buf.data(), n);
  // Called only after the read loop has met the end of the output, so the command is not cut off
  // while still writing.
  int status = pclose(p);
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return o;
}

class Command : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folder.
    dir_ = fs::temp_directory_path() / ("console-command-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Write(const std::string& name, const std::string& text) {
    fs::path p = dir_ / name;
    // The temporary stream closes at the end of this statement, so the text is on disk before a
    // console opens the file.
    std::ofstream(p) << text;
    return p.string();
  }
  fs::path dir_;
};

TEST_F(Command, AScriptThatCannotBeReadSaysWhy) {
  struct Case {
    std::string path;
    const char* reason;
  };
  fs::create_directories(dir_ / "folder.rbs");
  std::string locked = Write("locked.rbs", "Print 1\n");
  fs::permissions(locked, fs::perms::none);
  std::vector<Case> cases = {{(dir_ / "missing.rbs").string(), "No such file or directory"},
                             {(dir_ / "folder.rbs").string(), "Is a directory"}};
  if (geteuid() != 0) cases.push_back({locked, "Permission denied"});  // root reads anything
  for (const Case& c : cases) {
    Outcome o = RunConsole(c.path);
    EXPECT_EQ(o.status, 2) << c.path;
    EXPECT_EQ(o.output, "console: cannot read " + c.path + ": " + c.reason + "\n");
  }
}

TEST_F(Command, CheckCompilesAndRunsNothing) {
  std::string good = Write("good.rbs", "Print \"ran\"\n");
  Outcome ok = RunConsole("--check " + good);
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.output, "");
  std::string bad = Write("bad.rbs", "Print \"ran\"\nPrint Str(CGDisplayQVJ.MainDisplay.PixelWide)\n");
  Outcome refused = RunConsole("--check " + bad);
  EXPECT_EQ(refused.status, 2);
  // Column 36 is where PixelWide starts: "Print Str(" takes 10 columns, "CGDisplayQVJ." 13 and
  // "MainDisplay." 12.
  EXPECT_EQ(refused.output,
            bad + ":2:36: error: CGDisplayQVJ has no member named PixelWide; did you mean PixelsWide?\n");
  Outcome run = RunConsole(bad);  // a run checks the same way first, and runs nothing
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output, refused.output);
}

TEST_F(Command, CtrlCStopsARunningScriptAtItsLine) {
  // It says it has started from inside the loop, so the signal can only find it there.
  std::string path = Write(
      "forever.rbs", "Dim n As Integer\nWhile True\n  n = n + 1\n  If n = 1 Then Print \"started\"\nWend\n");
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    execl(QVJ_CONSOLE, QVJ_CONSOLE, path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string output;
  char buf[256];
  while (output.find("started\n") == std::string::npos) {
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    output.append(buf, static_cast<size_t>(n));
  }
  kill(pid, SIGINT);
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) output.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "the console did not exit by itself";
  EXPECT_EQ(WEXITSTATUS(status), 130);
  // Stopped in the loop: at its While line or at a line of its body.
  bool inLoop = false;
  for (int line = 2; line <= 4; ++line)
    inLoop |= output == "started\n" + path + ":" + std::to_string(line) + ": stopped (Ctrl-C)\n";
  EXPECT_TRUE(inLoop) << output;
}

}  // namespace
