// Conditional compilation: #If, #ElseIf, #Else and #EndIf, decided on the tokens before the
// parser sees them, so that lines of the branches not taken never reach it.
#include "preprocess.h"

#include <algorithm>

#include "parser.h"

namespace script {
namespace {

// Turns a token list into a shorter one in a single pass. Preprocess keeps a stack with one entry
// for each #If still open, and copies a token only while the innermost entry is active or when the
// token is a newline. For the condition of an #If or #ElseIf it builds a Conditional over the
// tokens after the directive word and calls Evaluate once. That class reads by recursive descent:
// Or calls And, And calls Not, Not calls Primary, and they share the position p_, which only moves
// forward.
class Conditional {
 public:
  Conditional(const std::vector<Token>& t, size_t begin, size_t end, const Targets& targets)
      : t_(t), p_(begin), end_(end), known_(TargetConstants(targets)) {}

  bool Evaluate() {
    bool v = Or();
    if (p_ < end_) Fail("'Then' or the end of the line");
    return v;
  }

 private:
  [[noreturn]] void Fail(const std::string& expected) const {
    // A condition that stops short leaves p_ at end_, so the position is drawn back to the last
    // token before it. For a bare #If that is the word If itself.
    const Token& at = t_[std::min(p_, end_ > 0 ? end_ - 1 : 0)];
    throw SyntaxError(at.line, at.column, "expected " + expected + " in the #If condition");
  }
  bool Word(std::string_view w) const {
    return p_ < end_ && t_[p_].kind == Tok::Word && SameWord(t_[p_].text, w);
  }
  bool Or() {
    bool v = And();
    for (;;) {
      if (Word("or")) {
        ++p_;
        // And() stands on the left so that it runs even when v is already true. With the operands
        // swapped, "True Or TargetWeb" would leave TargetWeb unread and Evaluate would fail on it.
        v = And() || v;
      } else if (Word("xor")) {
        ++p_;
        // Or and Xor share one level and go left to right: "True Or True Xor True" is (True Or
        // True) Xor True, which is False.
        v = And() != v;
      } else {
        return v;
      }
    }
  }
  bool And() {
    bool v = Not();
    while (Word("and")) {
      ++p_;
      v = Not() && v;
    }
    return v;
  }
  bool Not() {
    if (Word("not")) {
      if (++depth_ > 64) Fail("fewer Not");
      ++p_;
      // Not binds tighter than And: "Not False And False" is (Not False) And False, so False.
      return !Not();
    }
    return Primary();
  }
  bool Primary() {
    if (p_ >= end_) Fail("a target constant such as TargetMacOS");
    const Token& t = t_[p_];
    if (t.kind == Tok::Symbol && t.text == "(") {
      if (++depth_ > 64) Fail("fewer parentheses");
      ++p_;
      bool v = Or();
      if (p_ >= end_ || t_[p_].text != ")") Fail("')'");
      ++p_;
      return v;
    }
    if (t.kind != Tok::Word) Fail("a target constant such as TargetMacOS");
    ++p_;
    if (SameWord(t.text, "true")) return true;
    if (SameWord(t.text, "false")) return false;
    for (const auto& [name, value] : known_)
      if (SameWord(t.text, name)) return value;
    std::string names;
    for (const auto& k : known_) names += (names.empty() ? "" : ", ") + k.first;
    throw SyntaxError(t.line, t.column,
                      "not supported by the console: #If on " + t.text + " (it knows " + names + ")");
  }

  const std::vector<Token>& t_;
  size_t p_, end_;
  std::vector<std::pair<std::string, bool>> known_;
  int depth_ = 0;
};

}  // namespace

std::vector<Token> Preprocess(std::vector<Token> in, const Targets& targets) {
  struct Open {
    bool outerActive, taken, active;
    int line;
  };
  std::vector<Open> open;
  std::vector<Token> out;
  out.reserve(in.size());
  auto active = [&] { return open.empty() || open.back().active; };
  bool lineStart = true;
  for (size_t i = 0; i < in.size(); ++i) {
    const Token& t = in[i];
    // A # that is not the first token of its line, or has no word after it, is copied like other
    // tokens.
    bool directive = lineStart && t.kind == Tok::Symbol && t.text == "#" && i + 1 < in.size() &&
                     in[i + 1].kind == Tok::Word;
    std::string word = directive ? Lower(in[i + 1].text) : "";
    if (word == "end" && i + 2 < in.size() && SameWord(in[i + 2].text, "if")) word = "endif";
    if (directive && (word == "if" || word == "elseif" || word == "else" || word == "endif")) {
      size_t end = i;
      while (end < in.size() && in[end].kind != Tok::Newline && in[end].kind != Tok::End) ++end;
      size_t condEnd = end;
      // Then may be left out. The bound i + 2 protects the directive word, and "#If Then" leaves
      // an empty condition, which Primary refuses.
      if (condEnd > i + 2 && in[condEnd - 1].kind == Tok::Word && SameWord(in[condEnd - 1].text, "then"))
        --condEnd;
      if (word == "if") {
        bool outer = active();
        // Inside a skipped branch the condition is not read at all, so an unknown constant there
        // raises no error. The outer state must be taken before the push, after which active()
        // would ask the new entry.
        bool v = outer && Conditional(in, i + 2, condEnd, targets).Evaluate();
        open.push_back({outer, v, v, t.line});
      } else {
        if (open.empty()) throw SyntaxError(t.line, t.column, "expected #If before #" + in[i + 1].text);
        Open& o = open.back();
        if (word == "elseif") {
          // Once a branch of the chain was taken, later conditions are not evaluated either.
          bool v = o.outerActive && !o.taken && Conditional(in, i + 2, condEnd, targets).Evaluate();
          o.active = v;
          o.taken = o.taken || v;
        } else if (word == "else") {
          o.active = o.outerActive && !o.taken;
          // Set whatever the outcome, so that an #ElseIf after the #Else cannot become active.
          o.taken = true;
        } else {
          open.pop_back();
        }
      }
      i = end - 1;  // the line's newline is kept, so lines keep their numbers
      continue;
    }
    lineStart = t.kind == Tok::Newline;
    if (t.kind == Tok::End) {
      // The innermost open #If is the one reported, since it is at the top of the stack.
      if (!open.empty())
        throw SyntaxError(t.line, t.column,
                          "expected #EndIf to close the #If of line " + std::to_string(open.back().line) +
                              ", found end of script",
                          true);
      out.push_back(t);
    } else if (active() || t.kind == Tok::Newline) {
      out.push_back(t);
    }
  }
  return out;
}

std::vector<std::pair<std::string, bool>> TargetConstants(const Targets& targets) {
  return {{"TargetMacOS", true},        {"TargetMachO", true},
          {"TargetCocoa", true},        {"TargetCarbon", false},
          {"TargetX86", true},          {"Target32Bit", true},
          {"Target64Bit", false},       {"TargetARM", false},
          {"TargetLittleEndian", true}, {"TargetBigEndian", false},
          {"TargetWindows", false},     {"TargetWin32", false},
          {"TargetLinux", false},       {"TargetIOS", false},
          {"TargetAndroid", false},     {"TargetWeb", false},
          {"TargetDesktop", true},      {"TargetConsole", false},
          {"TargetHasGUI", true},       {"DebugBuild", targets.debugBuild}};
}

}  // namespace script
