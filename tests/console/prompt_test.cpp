// The interactive prompt, driven through a pseudo-terminal as a person at a terminal drives
// it: line editing, history, blocks over several lines, a fault that does not end the
// session, Ctrl-C to stop a script or drop what is half typed, and Ctrl-D to leave.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace {

class Prompt : public ::testing::Test {
 protected:
  void SetUp() override {
    pid_ = forkpty(&fd_, nullptr, nullptr, nullptr);
    ASSERT_GE(pid_, 0) << "forkpty failed";
    if (pid_ == 0) {
      setenv("TERM", "dumb", 1);
      execl(QVJ_CONSOLE, QVJ_CONSOLE, static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  void TearDown() override {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) close(fd_);
  }

  // Reads until `text` has appeared in what the console wrote since the last call (or the
  // console closed the terminal, or ten seconds passed). What was read, up to and with it.
  // After a first failure the rest of the session is skipped rather than waited for.
  std::string ReadUntil(const std::string& text) {
    if (HasFailure()) return "";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pending_.find(text) == std::string::npos) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buf[512];
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) break;  // the console is gone
      pending_.append(buf, static_cast<size_t>(n));
      transcript_.append(buf, static_cast<size_t>(n));
    }
    size_t at = pending_.find(text);
    if (at == std::string::npos) {
      ADD_FAILURE() << "never saw \"" << text << "\"; the console wrote:\n"
                    << pending_ << "\nthe whole session:\n"
                    << transcript_;
      std::string all = pending_;
      pending_.clear();
      return all;
    }
    std::string upTo = pending_.substr(0, at + text.size());
    pending_.erase(0, at + text.size());
    return upTo;
  }
  // Waits for a prompt, then types `keys`.
  void Type(const std::string& prompt, const std::string& keys) {
    ReadUntil(prompt);
    if (HasFailure()) return;
    ASSERT_EQ(write(fd_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  int ExitStatus() {
    int status = 0;
    waitpid(pid_, &status, 0);
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  bool exited_ = false;
  std::string pending_;
  std::string transcript_;
};

TEST_F(Prompt, EditsRecallsContinuesAndLeaves) {
  ReadUntil("CGDisplay console.");
  // A bare expression prints its value; a variable stays for the next line. (The terminal
  // ends lines with \r\n; what is typed is echoed before it.)
  Type("> ", "Dim n As Integer = 20\r");
  Type("> ", "n * 2\r");
  ReadUntil("\r\n40\r\n");
  // Ctrl-P recalls the line before, Backspace edits it.
  Type("> ",
       "\x10\x7f"
       "3\r");
  ReadUntil("\r\n60\r\n");
  // Ctrl-B moves back over the 5; Backspace takes the 4 before it.
  Type("> ", "Print 45\x02\x7f\r");
  ReadUntil("\r\n5\r\n");
  // A block continues at the ". " prompt until it is complete, then runs.
  Type("> ", "For i As Integer = 1 To 2\r");
  Type(". ", "Print Str(i * 10)\r");
  Type(". ", "Next\r");
  ReadUntil("\r\n10\r\n20\r\n");
  // An object shows as its class and its handle.
  Type("> ", "CGDisplayQVJ.MainDisplay\r");
  ReadUntil("\r\nCGDisplayQVJ 69732928\r\n");
  // A fault is reported and the session goes on with what it had.
  Type("> ", "Print Str(nothing)\r");
  ReadUntil("prompt:1:11: error: unknown name nothing");
  Type("> ", "n\r");
  ReadUntil("\r\n20\r\n");
  // Ctrl-D on an empty line leaves.
  Type("> ", "\x04");
  if (!HasFailure()) {
    EXPECT_EQ(ExitStatus(), 0);
  }
}

TEST_F(Prompt, CtrlCStopsALoopAndCancelsABlockButTheSessionGoesOn) {
  ReadUntil("CGDisplay console.");
  Type("> ", "Dim n As Integer\r");
  Type("> ", "Sub Count()\r");
  Type(". ", "n = n + 1\r");
  Type(". ", "End Sub\r");
  // A runaway loop: Ctrl-C stops it at the line it was on, and the prompt comes back.
  Type("> ", "While True\r");
  Type(". ", "Count\r");
  // Once it is running it says so (in words its echo does not hold), and goes on.
  Type(". ", "If n = 1 Then\r");
  Type(". ", "Print \"run\" + \"ning\"\r");
  Type(". ", "End If\r");
  Type(". ", "Wend\r");
  ReadUntil("running\r\n");
  Type("", "\x03");
  std::string stopped = ReadUntil("stopped (Ctrl-C)");
  EXPECT_NE(stopped.find("prompt:"), std::string::npos) << stopped;
  // The variable and the Sub are still there, and the loop did run.
  Type("> ", "n > 0\r");
  ReadUntil("\r\nTrue\r\n");
  Type("> ", "Count\r");
  Type("> ", "Dim before As Integer = n\r");
  // Ctrl-C in a half-typed block drops the block; nothing of it runs.
  Type("> ", "If True Then\r");
  Type(". ", "n = 0\r");
  Type(". ", "\x03");
  ReadUntil("(block cancelled)");
  Type("> ", "n - before\r");
  ReadUntil("\r\n0\r\n");
  // Ctrl-C on a half-typed line drops the line.
  Type("> ", "Print \"never\"");
  Type("", "\x03");
  Type("> ", "Print \"still here\"\r");
  std::string last = ReadUntil("still here\r\n");
  EXPECT_EQ(last.find("never"), std::string::npos) << "the cancelled line ran: " << last;
  // A stopped script and a cancelled block leave the prompt in the normal state: Ctrl-D leaves.
  Type("> ", "\x04");
  if (!HasFailure()) {
    EXPECT_EQ(ExitStatus(), 0);
  }
}

}  // namespace
