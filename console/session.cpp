#include "session.h"

#include <poll.h>
#include <readline/history.h>
#include <readline/readline.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <map>
#include <optional>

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

void OnInterrupt(int) { gInterruptRequested = 1; }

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
    for (const script::CompileError& c : e.errors) err << Place(name, c.line, c.column) << ": error: " << c.message << "\n";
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

bool NeedsMore(std::string_view text) {
  try {
    script::Parse(text);
    return false;
  } catch (const script::SyntaxError& e) {
    return e.incomplete;
  }
}

void RunPromptPiece(script::Interpreter& interp, std::string_view text) {
  script::Program probe;
  try {
    probe = script::Parse(text);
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

// Lines readline has finished, taken from its callback; nullopt stands for Ctrl-D.
std::deque<std::optional<std::string>>& Finished() {
  static std::deque<std::optional<std::string>> lines;
  return lines;
}

void OnLine(char* raw) {
  // Removed at once, so that readline shows no new prompt before the piece has run.
  rl_callback_handler_remove();
  if (!raw) {
    Finished().push_back(std::nullopt);
    return;
  }
  Finished().push_back(std::string(raw));
  std::free(raw);
}

}  // namespace

int Prompt(script::Interpreter& interp) {
  std::cout << "CGDisplay console. Script code runs as typed; a bare expression prints its value.\n"
               "Try: Print CGDisplayQVJ.MainDisplay.Handle   (Ctrl-C stops or cancels, Ctrl-D leaves)\n";
  std::cout.flush();
  InstallInterruptHandler();
  interp.SetInterruptFlag(&gInterruptRequested);
  rl_catch_signals = 0;  // Ctrl-C is ours: it cancels, it does not quit
  rl_catch_sigwinch = 1;
  std::string pending;
  auto install = [&] { rl_callback_handler_install(pending.empty() ? "> " : ". ", OnLine); };
  gInterruptRequested = 0;
  install();
  for (;;) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    int ready = poll(&p, 1, -1);
    if (gInterruptRequested) {
      // Ctrl-C while typing: the line and any unfinished block are dropped.
      gInterruptRequested = 0;
      rl_replace_line("", 0);
      rl_callback_handler_remove();
      std::cout << (pending.empty() ? "\n" : "\n(block cancelled)\n");
      pending.clear();
      install();
      continue;
    }
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL) && !(p.revents & POLLIN)) break;
    rl_callback_read_char();
    while (!Finished().empty()) {
      std::optional<std::string> line = std::move(Finished().front());
      Finished().pop_front();
      if (!line) {
        std::cout << "\n";
        return kDone;
      }
      if (line->find_first_not_of(" \t") != std::string::npos) add_history(line->c_str());
      pending += *line + "\n";
      if (!NeedsMore(pending)) {
        gInterruptRequested = 0;
        RunReported("prompt", [&] { RunPromptPiece(interp, pending); }, std::cerr);
        std::cout.flush();
        gInterruptRequested = 0;
        pending.clear();
      }
      install();
    }
  }
  rl_callback_handler_remove();
  return kDone;
}

}  // namespace console
