#include "session.h"

#include <fcntl.h>
#include <poll.h>
#include <readline/history.h>
#include <readline/readline.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>

#include "parser.h"

namespace console {
namespace {

// Class names registered before the plug-in, per host.
std::map<const host::Host*, std::vector<std::string>>& EarlierClasses() {
  static std::map<const host::Host*, std::vector<std::string>> names;
  return names;
}

std::string Place(const std::string& name, int line, int column = 0) {
  std::string s = name + ":" + std::to_string(line);
  if (column > 0) s += ":" + std::to_string(column);
  return s;
}

// The prompt waits on standard input and on this pipe, so that Ctrl-C wakes the wait even
// when it arrives just before it (a self-pipe: write is safe in a signal handler).
int gWakeUp[2] = {-1, -1};

void OnInterrupt(int) {
  gInterruptRequested = 1;
  if (gWakeUp[1] >= 0) {
    int saved = errno;
    // A static byte, not one on the handler's stack: under an emulator the handler's frame
    // can land where AddressSanitizer still marks the interrupted code's stack as unusable.
    static const char kWake = 1;
    ssize_t n = write(gWakeUp[1], &kWake, 1);
    (void)n;  // a full pipe already wakes the wait
    errno = saved;
  }
}

}  // namespace

volatile std::sig_atomic_t gInterruptRequested = 0;

std::string DefaultBundleDir() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "bundles";
  std::string exe(buf, static_cast<size_t>(n));
  return exe.substr(0, exe.find_last_of('/')) + "/../bundles";
}

bool LoadBundles(host::Host& host, const std::string& dir, std::string* error) {
  std::string path = dir + "/CGSiblings.bundle";
  if (!host.LoadBundle(path, error)) return false;
  std::vector<std::string>& earlier = EarlierClasses()[&host];
  earlier.clear();
  for (const host::ClassInfo* c : host.Classes()) earlier.push_back(c->name);
  return host.LoadBundle(dir + "/CGDisplay.bundle", error);
}

std::vector<const host::ClassInfo*> PluginClasses(const host::Host& host) {
  const std::vector<std::string>& earlier = EarlierClasses()[&host];
  std::vector<const host::ClassInfo*> own;
  for (const host::ClassInfo* c : host.Classes())
    if (!c->builtin && std::find(earlier.begin(), earlier.end(), c->name) == earlier.end()) own.push_back(c);
  return own;
}

int RunReported(const std::string& name, const std::function<void()>& body, std::ostream& err) {
  try {
    body();
    return kDone;
  } catch (const script::SyntaxError& e) {
    err << Place(name, e.line, e.column) << ": syntax error: " << e.what() << "\n";
    return kRefused;
  } catch (const script::CompileErrors& e) {
    for (const script::CompileError& c : e.errors)
      err << Place(name, c.line, c.column) << ": error: " << c.message << "\n";
    return kRefused;
  } catch (const script::Thrown& t) {
    err << Place(name, t.line) << ": unhandled " << t.className;
    if (!t.message.empty()) err << ": " << t.message;
    err << "\n";
    return kFailed;
  } catch (const script::RuntimeError& e) {
    err << Place(name, e.line) << ": error: " << e.what() << "\n";
    return kFailed;
  } catch (const script::Interrupted& i) {
    err << Place(name, i.line) << ": stopped (Ctrl-C)\n";
    return kInterrupted;
  }
}

void InstallInterruptHandler() {
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a wait for input wakes up
  sigaction(SIGINT, &sa, nullptr);
}

bool NeedsMore(std::string_view text, const script::Targets& targets) {
  try {
    script::Parse(text, targets);
    return false;
  } catch (const script::SyntaxError& e) {
    return e.incomplete;
  }
}

void RunPromptPiece(script::Interpreter& interp, std::string_view text) {
  script::Program probe;
  try {
    probe = script::Parse(text, interp.targets());
  } catch (const script::SyntaxError& statementError) {
    // Not a statement; perhaps an expression whose value is wanted ("d.Handle * 2").
    script::ExprPtr e;
    try {
      e = script::ParseExpression(text);
    } catch (const script::SyntaxError&) {
      throw statementError;  // what was wrong with it as a statement says more
    }
    interp.Show(*e);
    return;
  }
  bool oneCall =
      probe.functions.empty() && probe.main.size() == 1 && probe.main[0]->kind == script::Stmt::Kind::Call;
  if (!oneCall) {
    interp.Run(text);
    return;
  }
  const script::Stmt& s = *probe.main[0];
  const script::Expr& target = *s.target;
  bool callsMethod = target.kind == script::Expr::Kind::Name &&
                     (interp.IsSub(target.text) || script::SameWord(target.text, "print"));
  if (callsMethod) {
    interp.Run(text);  // "MySub", "Print -1": calls, not values
    return;
  }
  if (s.args.empty()) {
    interp.Show(target);
    return;
  }
  // "d.Handle + 1" reads as a call of d.Handle with +1, but at the prompt it is an expression.
  const script::Expr& first = *s.args[0];
  bool signedFirst = first.kind == script::Expr::Kind::Unary && (first.text == "-" || first.text == "+");
  if (signedFirst) {
    script::ExprPtr e;
    try {
      e = script::ParseExpression(text);
    } catch (const script::SyntaxError&) {
    }
    if (e) {
      interp.Show(*e);
      return;
    }
  }
  interp.Run(text);
}

// ---- the prompt

namespace {

// Readline reads through this: it waits on the terminal and on the wake-up pipe together,
// so that Ctrl-C ends the wait at once, and answers kCancelKey for it. The terminal is read
// through a descriptor of its own, opened non-blocking, so that no read can hang on input
// the terminal flushed when it sent the interrupt.
constexpr int kCancelKey = 3;
int gTerminal = -1;
bool gCancelled = false;

int ReadKey(FILE*) {
  for (;;) {
    if (gInterruptRequested) {
      gInterruptRequested = 0;
      return kCancelKey;
    }
    pollfd fds[2] = {{gTerminal, POLLIN, 0}, {gWakeUp[0], POLLIN, 0}};
    int ready = poll(fds, gWakeUp[0] >= 0 ? 2 : 1, -1);
    if (ready < 0 && errno != EINTR) return EOF;
    if (gWakeUp[0] >= 0 && (fds[1].revents & POLLIN)) {
      char drain[64];
      while (read(gWakeUp[0], drain, sizeof drain) > 0) {
      }
    }
    if (ready <= 0 || !(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    unsigned char c;
    ssize_t n = read(gTerminal, &c, 1);
    if (n == 1) return c;
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) return EOF;
  }
}

int Cancel(int, int) {
  gCancelled = true;
  rl_done = 1;  // readline hands back the line, which is then dropped
  return 0;
}

}  // namespace

int Prompt(script::Interpreter& interp) {
  std::cout << "CGDisplay console. Script code runs as typed; a bare expression prints its value.\n"
               "Try: Print CGDisplayQVJ.MainDisplay.Handle   (Ctrl-C stops or cancels, Ctrl-D leaves)\n";
  std::cout.flush();
  if (gWakeUp[0] < 0 && pipe2(gWakeUp, O_NONBLOCK | O_CLOEXEC) != 0) gWakeUp[0] = gWakeUp[1] = -1;
  const char* device = ttyname(STDIN_FILENO);
  gTerminal = device ? open(device, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
  if (gTerminal < 0) gTerminal = STDIN_FILENO;
  InstallInterruptHandler();
  interp.SetInterruptFlag(&gInterruptRequested);
  rl_catch_signals = 0;  // Ctrl-C is ours: it cancels or stops, it does not quit
  rl_getc_function = ReadKey;
  rl_bind_key(kCancelKey, Cancel);
  std::string pending;
  int status = kDone;
  for (;;) {
    gCancelled = false;
    gInterruptRequested = 0;
    char* raw = readline(pending.empty() ? "> " : ". ");
    if (!raw) {
      std::cout << "\n";
      break;
    }
    std::string line = raw;
    std::free(raw);
    if (gCancelled) {
      // Ctrl-C while typing: the line and any unfinished block are dropped.
      if (!pending.empty()) std::cout << "(block cancelled)\n";
      std::cout.flush();
      pending.clear();
      continue;
    }
    if (line.find_first_not_of(" \t") != std::string::npos) add_history(line.c_str());
    pending += line + "\n";
    if (NeedsMore(pending, interp.targets())) continue;
    RunReported(
        "prompt", [&] { RunPromptPiece(interp, pending); }, std::cerr);
    std::cout.flush();
    pending.clear();
  }
  if (gTerminal != STDIN_FILENO) close(gTerminal);
  gTerminal = -1;
  return status;
}

}  // namespace console
