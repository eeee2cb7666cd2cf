#include "parser.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <set>

namespace script {
namespace {

const std::set<std::string>& Reserved() {
  static const std::set<std::string> words = {
      "addhandler", "addressof",     "and",     "as",     "byref",    "byval", "case",   "catch",
      "const",      "continue",      "dim",     "do",     "each",     "else",  "elseif", "end",
      "exit",       "false",         "finally", "for",    "function", "if",    "in",     "is",
      "isa",        "loop",          "mod",     "new",    "next",     "nil",   "not",    "or",
      "raise",      "removehandler", "return",  "select", "step",     "sub",   "then",   "to",
      "true",       "try",           "until",   "var",    "wend",     "while", "xor",    "redim"};
  return words;
}

// ---- #If, #ElseIf, #Else, #EndIf: lines of the branches not taken never reach the parser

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
        v = And() || v;
      } else if (Word("xor")) {
        ++p_;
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
    bool directive = lineStart && t.kind == Tok::Symbol && t.text == "#" && i + 1 < in.size() &&
                     in[i + 1].kind == Tok::Word;
    std::string word = directive ? Lower(in[i + 1].text) : "";
    if (word == "end" && i + 2 < in.size() && SameWord(in[i + 2].text, "if")) word = "endif";
    if (directive && (word == "if" || word == "elseif" || word == "else" || word == "endif")) {
      size_t end = i;
      while (end < in.size() && in[end].kind != Tok::Newline && in[end].kind != Tok::End) ++end;
      size_t condEnd = end;
      if (condEnd > i + 2 && in[condEnd - 1].kind == Tok::Word && SameWord(in[condEnd - 1].text, "then"))
        --condEnd;
      if (word == "if") {
        bool outer = active();
        bool v = outer && Conditional(in, i + 2, condEnd, targets).Evaluate();
        open.push_back({outer, v, v, t.line});
      } else {
        if (open.empty()) throw SyntaxError(t.line, t.column, "expected #If before #" + in[i + 1].text);
        Open& o = open.back();
        if (word == "elseif") {
          bool v = o.outerActive && !o.taken && Conditional(in, i + 2, condEnd, targets).Evaluate();
          o.active = v;
          o.taken = o.taken || v;
        } else if (word == "else") {
          o.active = o.outerActive && !o.taken;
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

// Statements of the host's language the console does not have, by their first word: what
// the refusal names, and whether the statement opens a block closed by End and that word.
struct UnsupportedStatement {
  const char* word;
  const char* what;
  bool block;
};
const UnsupportedStatement kUnsupported[] = {
    {"class", "Class (a script holds Subs, Functions and statements)", true},
    {"module", "Module inside a method or a block (a module stands at the top of a script)", true},
    {"interface", "Interface", true},
    {"structure", "Structure", true},
    {"enum", "Enum", true},
    {"namespace", "Namespace", true},
    {"with", "With", true},
    {"declare", "Declare (there is no system library to call)", false},
    {"soft", "Soft Declare (there is no system library to call)", false},
    {"goto", "GoTo", false},
    {"property", "Property", false},
    {"event", "Event", false},
    {"raiseevent", "RaiseEvent", false},
    {"delegate", "Delegate", false},
    {"using", "Using", false},
    {"shared", "Shared methods and properties (a script is not a class)", false},
};

class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : t_(std::move(tokens)) {}

  Program Run() {
    Program program;
    SkipNewlines();
    while (Cur().kind != Tok::End) {
      // A method's scope says nothing in a script of one part.
      if ((IsWord("public") || IsWord("private") || IsWord("protected") || IsWord("global")) &&
          (IsWordAt(1, "sub") || IsWordAt(1, "function")))
        Next();
      if (IsWord("sub") || IsWord("function")) {
        program.functions.push_back(ParseFunction());
      } else if (IsWord("module")) {
        program.modules.push_back(ParseModule());
      } else {
        program.main.push_back(ParseStatement());
      }
      SkipNewlines();
    }
    return program;
  }

  ExprPtr RunExpression() {
    SkipNewlines();
    ExprPtr e = ParseExpr();
    SkipNewlines();
    if (Cur().kind != Tok::End) Fail("end of line");
    return e;
  }

 private:
  // ---- tokens
  const Token& Cur() const { return t_[p_]; }
  const Token& Ahead(size_t n) const { return t_[std::min(p_ + n, t_.size() - 1)]; }
  void Next() {
    if (t_[p_].kind != Tok::End) ++p_;
  }
  bool IsWord(std::string_view w) const { return Cur().kind == Tok::Word && SameWord(Cur().text, w); }
  bool IsWordAt(size_t n, std::string_view w) const {
    return Ahead(n).kind == Tok::Word && SameWord(Ahead(n).text, w);
  }
  bool IsSym(std::string_view s) const { return Cur().kind == Tok::Symbol && Cur().text == s; }
  bool EndOfStatement() const { return Cur().kind == Tok::Newline || Cur().kind == Tok::End; }
  bool AcceptWord(std::string_view w) {
    if (!IsWord(w)) return false;
    Next();
    return true;
  }
  bool AcceptSym(std::string_view s) {
    if (!IsSym(s)) return false;
    Next();
    return true;
  }
  static std::string Describe(const Token& t) {
    switch (t.kind) {
      case Tok::Newline:
        return "end of line";
      case Tok::End:
        return "end of script";
      case Tok::String:
        return "\"" + t.text + "\"";
      default:
        return "'" + t.text + "'";
    }
  }
  [[noreturn]] void Fail(const std::string& expected) const {
    throw SyntaxError(Cur().line, Cur().column, "expected " + expected + ", found " + Describe(Cur()),
                      Cur().kind == Tok::End);
  }

  // The parser, the checker and the interpreter all walk the tree recursively, so its depth
  // is bounded here, where the text is still at hand to point at.
  static constexpr int kMaxNesting = 256;  // open blocks, parentheses, prefix operators
  static constexpr int kMaxHeight = 1024;  // operators chained in one expression
  struct Nest {
    explicit Nest(Parser& p) : p(p) {
      if (++p.nesting_ > kMaxNesting) {
        --p.nesting_;
        throw SyntaxError(p.Cur().line, p.Cur().column,
                          "expected at most " + std::to_string(kMaxNesting) +
                              " levels of nesting; split the code with variables or Subs");
      }
    }
    ~Nest() { --p.nesting_; }
    Parser& p;
  };
  ExprPtr Grown(ExprPtr e) {
    int h = 0;
    for (const Expr* child : {e->base.get(), e->rhs.get()})
      if (child) h = std::max(h, child->height);
    for (const ExprPtr& a : e->args) h = std::max(h, a->height);
    e->height = h + 1;
    if (e->height > kMaxHeight)
      throw SyntaxError(e->line, e->column,
                        "expected at most " + std::to_string(kMaxHeight) +
                            " operators chained in one expression; split it with variables");
    return e;
  }
  // A part of the host's language the console lacks, met where the rest of the line cannot
  // be read without it.
  [[noreturn]] void Unsupported(const std::string& what) const {
    throw SyntaxError(Cur().line, Cur().column, "not supported by the console: " + what);
  }
  void ExpectWord(std::string_view w, const std::string& where) {
    if (AcceptWord(w)) return;
    std::string shown(w);  // keywords are shown as a person writes them
    shown[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(shown[0])));
    Fail("'" + shown + "'" + where);
  }
  void ExpectSym(std::string_view s, const std::string& where) {
    if (!AcceptSym(s)) Fail("'" + std::string(s) + "'" + where);
  }
  std::string ExpectName(const std::string& what) {
    if (Cur().kind != Tok::Word || Reserved().count(Lower(Cur().text))) Fail(what);
    std::string name = Cur().text;
    Next();
    return name;
  }
  void EndStatement() {
    if (!EndOfStatement()) Fail("end of line");
  }
  void SkipNewlines() {
    while (Cur().kind == Tok::Newline) Next();
  }

  // ---- modules
  std::unique_ptr<Module> ParseModule() {
    auto m = std::make_unique<Module>();
    m->line = Cur().line;
    Next();
    m->name = ExpectName("a name after Module");
    EndStatement();
    for (;;) {
      SkipNewlines();
      if (Cur().kind == Tok::End)
        throw SyntaxError(Cur().line, Cur().column,
                          "expected 'End Module' to close Module " + m->name + ", found end of script", true);
      if (IsWord("end") && IsWordAt(1, "module")) {
        Next();
        Next();
        EndStatement();
        return m;
      }
      bool isPrivate = false, isGlobal = false;
      if (IsWord("private") || IsWord("protected")) {
        isPrivate = true;
        Next();
      } else if (IsWord("global")) {
        isGlobal = true;
        Next();
      } else {
        AcceptWord("public");
      }
      if (IsWord("sub") || IsWord("function")) {
        std::unique_ptr<Function> fn = ParseFunction();
        fn->module = Lower(m->name);
        fn->isPrivate = isPrivate;
        fn->isGlobal = isGlobal;
        m->functions.push_back(std::move(fn));
        continue;
      }
      Module::Declaration d;
      d.isPrivate = isPrivate;
      d.isGlobal = isGlobal;
      if (IsWord("dim") || IsWord("var")) {
        d.stmt = ParseDim();
      } else if (IsWord("const")) {
        d.stmt = ParseConst();
      } else if (Cur().kind == Tok::Word &&
                 (IsWordAt(1, "as") || (Ahead(1).kind == Tok::Symbol && Ahead(1).text == "("))) {
        // a property: "Count As Integer", "Names() As String"
        d.stmt = ParseDim(false);
      } else {
        Fail("a method, a property or a constant of Module " + m->name);
      }
      EndStatement();
      m->declarations.push_back(std::move(d));
    }
  }

  // ---- functions
  std::unique_ptr<Function> ParseFunction() {
    auto fn = std::make_unique<Function>();
    fn->line = Cur().line;
    fn->isFunction = IsWord("function");
    std::string kw = fn->isFunction ? "Function" : "Sub";
    Next();
    fn->name = ExpectName("a name after " + kw);
    if (AcceptSym("(")) {
      if (!AcceptSym(")")) {
        do {
          ParamDecl p;
          if (AcceptWord("optional")) p.optional = true;
          for (const char* word : {"paramarray", "extends", "assigns"})
            if (IsWord(word)) Unsupported(Cur().text + " parameters");
          if (AcceptWord("byref"))
            p.byRef = true;
          else
            AcceptWord("byval");
          p.name = ExpectName("a parameter name");
          if (AcceptSym("(")) {
            ExpectSym(")", " after '(' of an array parameter");
            p.type.isArray = true;
          }
          ExpectWord("as", " and a type after parameter " + p.name);
          ParseTypeInto(p.type);
          if (AcceptSym("=")) p.defaultValue = ParseExpr();
          fn->params.push_back(std::move(p));
        } while (AcceptSym(","));
        ExpectSym(")", " or ',' in the parameter list");
      }
    }
    if (fn->isFunction) {
      ExpectWord("as", " and the result type of Function " + fn->name);
      ParseTypeInto(fn->returnType);
    }
    EndStatement();
    fn->body = ParseBlock({"end"});
    ExpectWord("end", " to close " + kw + " " + fn->name);
    if (!AcceptWord(kw)) Fail("'" + kw + "' after 'End'");
    EndStatement();
    return fn;
  }

  void ParseTypeInto(TypeRef& type) {
    type.line = Cur().line;
    type.column = Cur().column;
    type.name = ExpectName("a type name");
    if (AcceptSym("(")) {
      ExpectSym(")", " after '(' of an array type");
      type.isArray = true;
    }
  }

  // ---- blocks
  // Statements up to a line that begins with one of the closing words (not consumed).
  Block ParseBlock(std::initializer_list<std::string_view> closers) {
    Block block;
    for (;;) {
      SkipNewlines();
      if (Cur().kind == Tok::End) return block;
      for (std::string_view c : closers)
        if (IsWord(c)) return block;
      if (IsWord("sub") || IsWord("function")) Fail("'End' before a new " + Cur().text);
      block.push_back(ParseStatement());
    }
  }

  void ExpectEnd(std::string_view what) {
    ExpectWord("end", " to close " + std::string(what));
    if (!AcceptWord(what)) Fail("'" + std::string(what) + "' after 'End'");
  }

  std::unique_ptr<Stmt> Make(Stmt::Kind kind, const Token& at) {
    auto s = std::make_unique<Stmt>();
    s->kind = kind;
    s->line = at.line;
    s->column = at.column;
    return s;
  }

  // The rest of a statement the console does not have; a block is skipped through its End.
  std::unique_ptr<Stmt> SkipUnsupported(const Token& at, std::string what, const char* blockWord) {
    auto s = Make(Stmt::Kind::Unsupported, at);
    s->name = std::move(what);
    auto skipLine = [&] {
      while (!EndOfStatement()) Next();
    };
    skipLine();
    if (blockWord) {
      int depth = 1;
      for (;;) {
        if (Cur().kind == Tok::End) {
          std::string shown(blockWord);
          shown[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(shown[0])));
          throw SyntaxError(Cur().line, Cur().column,
                            "expected 'End " + shown + "' to close the " + shown + " of line " +
                                std::to_string(at.line) + ", found end of script",
                            true);
        }
        Next();
        if (IsWord("end") && IsWordAt(1, blockWord)) {
          if (--depth == 0) {
            Next();
            Next();
            break;
          }
        } else if (IsWord(blockWord)) {  // the first word of a line: a block of the same kind inside
          ++depth;
        }
        skipLine();
      }
    }
    return s;
  }

  std::unique_ptr<Stmt> ParseStatement() {
    Nest nest(*this);
    const Token at = Cur();
    std::unique_ptr<Stmt> s;
    if (IsSym("#") && IsWordAt(1, "pragma")) return ParsePragma(at);
    if (IsSym("#")) {
      std::string what = "#" + (Ahead(1).kind == Tok::Word ? Ahead(1).text : std::string());
      return SkipUnsupported(at, what + " (the console knows #If, #ElseIf, #Else, #EndIf and #Pragma)",
                             nullptr);
    }
    if (Cur().kind == Tok::Word) {
      for (const UnsupportedStatement& u : kUnsupported)
        if (IsWord(u.word)) return SkipUnsupported(at, u.what, u.block ? u.word : nullptr);
    }
    if (IsWord("redim")) {
      Next();
      s = Make(Stmt::Kind::ReDim, at);
      s->target = ParsePostfix();
      if (s->target->kind != Expr::Kind::Call || s->target->args.empty())
        Fail("an array and its new upper bound, as in ReDim list(10)");
      EndStatement();
      return s;
    }
    if (IsWord("dim") || IsWord("var") || IsWord("static")) {
      s = ParseDim();
    } else if (IsWord("const")) {
      s = ParseConst();
    } else if (IsWord("if")) {
      s = ParseIf();
      return s;  // the If reads its own end of line
    } else if (IsWord("for")) {
      s = ParseFor();
    } else if (IsWord("while")) {
      Next();
      s = Make(Stmt::Kind::While, at);
      s->cond = ParseExpr();
      EndStatement();
      s->body = ParseBlock({"wend", "end"});
      if (!AcceptWord("wend")) ExpectEnd("While");
    } else if (IsWord("do")) {
      s = ParseDo();
    } else if (IsWord("select")) {
      s = ParseSelect();
    } else if (IsWord("try")) {
      s = ParseTry();
    } else if (IsWord("raise")) {
      Next();
      s = Make(Stmt::Kind::Raise, at);
      s->value = ParseExpr();
    } else if (IsWord("return")) {
      Next();
      s = Make(Stmt::Kind::Return, at);
      if (!EndOfStatement() && !IsWord("else")) s->value = ParseExpr();
    } else if (IsWord("exit") || IsWord("continue")) {
      bool exit = IsWord("exit");
      Next();
      s = Make(exit ? Stmt::Kind::Exit : Stmt::Kind::Continue, at);
      for (const char* w : {"for", "while", "do", "sub", "function"})
        if (IsWord(w)) {
          s->name = w;
          Next();
          break;
        }
    } else if (IsWord("addhandler") || IsWord("removehandler")) {
      s = Make(Stmt::Kind::AddHandler, at);
      s->remove = IsWord("removehandler");
      Next();
      s->target = ParsePostfix();
      if (s->target->kind != Expr::Kind::Member) Fail("an object's event, as in obj.EventName");
      ExpectSym(",", " after the event");
      ExpectWord("addressof", " before the handler's name");
      s->nameColumn = Cur().column;
      s->name = ExpectName("the handler's name");
    } else if (IsWord("call") && Ahead(1).kind == Tok::Word) {
      Next();  // "Call f(x)": a call whose answer is not wanted
      ExprPtr target = ParsePostfix();
      s = ParseCallArgs(at, std::move(target));
    } else {
      s = ParseSimple();
    }
    if (!IsWord("else")) EndStatement();  // a one-line If's Then part ends at its Else
    return s;
  }

  // Assignment or call: "x = 1", "obj.Prop = 2", "Foo 1, 2", "obj.Method(1)".
  std::unique_ptr<Stmt> ParseSimple() {
    const Token at = Cur();
    if (Cur().kind != Tok::Word || Reserved().count(Lower(Cur().text))) Fail("a statement");
    ExprPtr target = ParsePostfix();
    if (AcceptSym("=")) {
      auto s = Make(Stmt::Kind::Assign, at);
      s->target = std::move(target);
      s->value = ParseExpr();
      return s;
    }
    return ParseCallArgs(at, std::move(target));
  }

  // The rest of a call statement: the arguments written without parentheses, if any.
  std::unique_ptr<Stmt> ParseCallArgs(const Token& at, ExprPtr target) {
    auto s = Make(Stmt::Kind::Call, at);
    s->target = std::move(target);
    if (!EndOfStatement() && !IsWord("else")) {
      do s->args.push_back(ParseExpr());
      while (AcceptSym(","));
    }
    return s;
  }

  // #Pragma with a name the host knows; the rest of the line is the pragma's own.
  std::unique_ptr<Stmt> ParsePragma(const Token& at) {
    static const char* const kPragmas[] = {"BackgroundTasks",
                                           "BoundsChecking",
                                           "BreakOnExceptions",
                                           "DisableAutoWaitCursor",
                                           "DisableBackgroundTasks",
                                           "DisableBoundsChecking",
                                           "NilObjectChecking",
                                           "StackOverflowChecking",
                                           "Unused",
                                           "Warning",
                                           "X86CallingConvention"};
    Next();
    Next();
    if (Cur().kind != Tok::Word) Fail("a pragma name after #Pragma");
    const char* known = nullptr;
    for (const char* p : kPragmas)
      if (SameWord(p, Cur().text)) known = p;
    if (!known)
      throw SyntaxError(Cur().line, Cur().column,
                        "unknown #Pragma " + Cur().text +
                            " (the host knows DisableBackgroundTasks, "
                            "BreakOnExceptions, Unused and the like)");
    auto s = Make(Stmt::Kind::Pragma, at);
    s->name = known;
    while (!EndOfStatement()) Next();
    return s;
  }

  // Dim, Var or Static and what they declare; `keyword` false: the declaration alone.
  std::unique_ptr<Stmt> ParseDim(bool keyword = true) {
    const Token at = Cur();
    bool isStatic = IsWord("static");
    if (keyword) Next();
    auto s = Make(Stmt::Kind::Dim, at);
    s->isStatic = isStatic;
    size_t typed = 0;  // items before this one already have their type
    for (;;) {
      DimItem item;
      item.name = ExpectName("a variable name");
      if (AcceptSym("(")) {
        item.type.isArray = true;
        if (!AcceptSym(")")) {
          do item.bounds.push_back(ParseExpr());
          while (AcceptSym(","));
          ExpectSym(")", " after the array's bounds");
        }
      }
      s->items.push_back(std::move(item));
      if (AcceptSym(",")) continue;  // "Dim a, b As Integer": b's type is a's too
      ExpectWord("as", " and a type after the variable name");
      DimItem& last = s->items.back();
      TypeRef written;
      if (AcceptWord("new")) {
        last.isNew = true;
        written.line = Cur().line;
        written.column = Cur().column;
        written.name = ExpectName("a class name after New");
        if (AcceptSym("(")) last.newArgs = ParseArgs();
      } else {
        ParseTypeInto(written);
      }
      if (AcceptSym("=")) last.init = ParseExpr();
      for (size_t i = typed; i < s->items.size(); ++i) {
        s->items[i].type.name = written.name;
        s->items[i].type.line = written.line;
        s->items[i].type.column = written.column;
        s->items[i].type.isArray = s->items[i].type.isArray || written.isArray;
        if (i + 1 < s->items.size() && last.isNew) s->items[i].isNew = true;
      }
      typed = s->items.size();
      if (!AcceptSym(",")) break;
    }
    return s;
  }

  std::unique_ptr<Stmt> ParseConst() {
    const Token at = Cur();
    Next();
    auto s = Make(Stmt::Kind::Const, at);
    s->name = ExpectName("a constant name");
    if (AcceptWord("as")) ParseTypeInto(s->type);
    ExpectSym("=", " and the constant's value");
    s->value = ParseExpr();
    return s;
  }

  std::unique_ptr<Stmt> ParseIf() {
    const Token at = Cur();
    Next();
    auto s = Make(Stmt::Kind::If, at);
    s->conds.push_back(ParseExpr());
    ExpectWord("then", " after the If condition");
    if (!EndOfStatement()) {
      // One line: If c Then stmt [Else stmt]
      Block then;
      then.push_back(ParseStatement());
      s->blocks.push_back(std::move(then));
      if (AcceptWord("else")) {
        s->hasElse = true;
        s->elseBlock.push_back(ParseStatement());
      }
      return s;
    }
    s->blocks.push_back(ParseBlock({"elseif", "else", "end"}));
    for (;;) {
      if (AcceptWord("elseif")) {
        s->conds.push_back(ParseExpr());
        ExpectWord("then", " after the ElseIf condition");
        EndStatement();
        s->blocks.push_back(ParseBlock({"elseif", "else", "end"}));
      } else if (IsWord("else") && IsWordAt(1, "if")) {
        Next();
        Next();
        s->conds.push_back(ParseExpr());
        ExpectWord("then", " after the Else If condition");
        EndStatement();
        s->blocks.push_back(ParseBlock({"elseif", "else", "end"}));
      } else if (AcceptWord("else")) {
        s->hasElse = true;
        EndStatement();
        s->elseBlock = ParseBlock({"end"});
        ExpectEnd("If");
        break;
      } else {
        ExpectEnd("If");
        break;
      }
    }
    EndStatement();
    return s;
  }

  std::unique_ptr<Stmt> ParseFor() {
    const Token at = Cur();
    Next();
    std::unique_ptr<Stmt> s;
    if (AcceptWord("each")) {
      s = Make(Stmt::Kind::ForEach, at);
      s->nameColumn = Cur().column;
      s->name = ExpectName("the loop variable after For Each");
      if (AcceptWord("as")) ParseTypeInto(s->type);
      ExpectWord("in", " after the loop variable");
      s->value = ParseExpr();
    } else {
      s = Make(Stmt::Kind::For, at);
      s->nameColumn = Cur().column;
      s->name = ExpectName("the loop variable after For");
      if (AcceptWord("as")) ParseTypeInto(s->type);
      ExpectSym("=", " after the loop variable");
      s->from = ParseExpr();
      if (AcceptWord("downto")) {
        s->until = true;  // counts down
      } else {
        ExpectWord("to", " after the start value");
      }
      s->to = ParseExpr();
      if (AcceptWord("step")) s->step = ParseExpr();
    }
    EndStatement();
    s->body = ParseBlock({"next"});
    ExpectWord("next", " to close the For loop of line " + std::to_string(at.line));
    if (Cur().kind == Tok::Word && !IsWord("else")) {
      std::string name = ExpectName("the loop variable after Next");
      if (!SameWord(name, s->name)) {
        p_--;
        Fail("'Next " + s->name + "'");
      }
    }
    return s;
  }

  std::unique_ptr<Stmt> ParseDo() {
    const Token at = Cur();
    Next();
    auto s = Make(Stmt::Kind::Do, at);
    if (IsWord("while") || IsWord("until")) {
      s->until = IsWord("until");
      Next();
      s->cond = ParseExpr();
    }
    EndStatement();
    s->body = ParseBlock({"loop"});
    ExpectWord("loop", " to close the Do of line " + std::to_string(at.line));
    if (IsWord("while") || IsWord("until")) {
      if (s->cond) Fail("end of line: a Do loop has one condition");
      s->condAtTop = false;
      s->until = IsWord("until");
      Next();
      s->cond = ParseExpr();
    }
    return s;
  }

  std::unique_ptr<Stmt> ParseSelect() {
    const Token at = Cur();
    Next();
    ExpectWord("case", " after Select");
    auto s = Make(Stmt::Kind::Select, at);
    s->value = ParseExpr();
    EndStatement();
    SkipNewlines();
    while (AcceptWord("case")) {
      if (AcceptWord("else")) {
        s->hasElse = true;
        EndStatement();
        s->elseBlock = ParseBlock({"end"});
        break;
      }
      std::vector<ExprPtr> values;
      do {
        values.push_back(ParseCaseValue());
      } while (AcceptSym(","));
      EndStatement();
      s->cases.push_back(std::move(values));
      s->blocks.push_back(ParseBlock({"case", "end"}));
    }
    ExpectEnd("Select");
    return s;
  }

  // A Case value: a value, "Is op value", or "low To high". The last two are kept as
  // Binary nodes whose operator begins with "case " (Is has no left side).
  ExprPtr ParseCaseValue() {
    Token at = Cur();
    if (AcceptWord("is")) {
      const Token& op = Cur();
      bool comparison = op.kind == Tok::Symbol && (op.text == "=" || op.text == "<>" || op.text == "<" ||
                                                   op.text == ">" || op.text == "<=" || op.text == ">=");
      if (!comparison) Fail("a comparison after Case Is");
      std::string text = "case " + op.text;
      Next();
      return Binary(at, text, nullptr, ParseExpr());
    }
    ExprPtr low = ParseExpr();
    if (IsWord("to")) {
      Token to = Cur();
      Next();
      return Binary(to, "case to", std::move(low), ParseExpr());
    }
    return low;
  }

  std::unique_ptr<Stmt> ParseTry() {
    const Token at = Cur();
    Next();
    EndStatement();
    auto s = Make(Stmt::Kind::Try, at);
    s->body = ParseBlock({"catch", "finally", "end"});
    while (IsWord("catch")) {
      CatchClause c;
      c.line = Cur().line;
      Next();
      if (!EndOfStatement()) {
        c.var = ExpectName("the exception variable after Catch");
        if (AcceptWord("as")) {
          c.typeColumn = Cur().column;
          c.type = ExpectName("an exception class after As");
        }
      }
      EndStatement();
      c.body = ParseBlock({"catch", "finally", "end"});
      s->catches.push_back(std::move(c));
    }
    if (AcceptWord("finally")) {
      EndStatement();
      s->finallyBlock = ParseBlock({"end"});
    }
    ExpectWord("end", " to close the Try of line " + std::to_string(at.line));
    AcceptWord("try");
    return s;
  }

  // ---- expressions
  ExprPtr Node(Expr::Kind kind, const Token& at) {
    auto e = std::make_unique<Expr>();
    e->kind = kind;
    e->line = at.line;
    e->column = at.column;
    return e;
  }
  ExprPtr Binary(const Token& at, std::string op, ExprPtr l, ExprPtr r) {
    auto e = Node(Expr::Kind::Binary, at);
    e->text = std::move(op);
    e->op = OpOf(e->text);
    e->base = std::move(l);
    e->rhs = std::move(r);
    return Grown(std::move(e));
  }

  ExprPtr ParseExpr() {
    Nest nest(*this);
    return ParseOr();
  }

  ExprPtr ParseOr() {
    ExprPtr l = ParseAnd();
    while (IsWord("or") || IsWord("xor")) {
      Token at = Cur();
      Next();
      l = Binary(at, Lower(at.text), std::move(l), ParseAnd());
    }
    return l;
  }
  ExprPtr ParseAnd() {
    ExprPtr l = ParseNot();
    while (IsWord("and")) {
      Token at = Cur();
      Next();
      l = Binary(at, "and", std::move(l), ParseNot());
    }
    return l;
  }
  ExprPtr ParseNot() {
    if (IsWord("not")) {
      Nest nest(*this);
      Token at = Cur();
      Next();
      auto e = Node(Expr::Kind::Unary, at);
      e->text = "not";
      e->op = Op::Not;
      e->base = ParseNot();
      return Grown(std::move(e));
    }
    return ParseCompare();
  }
  ExprPtr ParseCompare() {
    ExprPtr l = ParseAdd();
    for (;;) {
      Token at = Cur();
      if (at.kind == Tok::Symbol && (at.text == "=" || at.text == "<>" || at.text == "<" || at.text == ">" ||
                                     at.text == "<=" || at.text == ">=")) {
        Next();
        l = Binary(at, at.text, std::move(l), ParseAdd());
      } else if (IsWord("is")) {
        Next();
        l = Binary(at, "is", std::move(l), ParseAdd());
      } else if (IsWord("isa")) {
        Next();
        auto e = Node(Expr::Kind::IsA, at);
        e->base = std::move(l);
        e->text = ExpectName("a class name after IsA");
        l = Grown(std::move(e));
      } else {
        return l;
      }
    }
  }
  ExprPtr ParseAdd() {
    ExprPtr l = ParseMul();
    while (IsSym("+") || IsSym("-") || IsSym("&")) {
      Token at = Cur();
      Next();
      l = Binary(at, at.text, std::move(l), ParseMul());
    }
    return l;
  }
  ExprPtr ParseMul() {
    ExprPtr l = ParseUnary();
    while (IsSym("*") || IsSym("/") || IsSym("\\") || IsWord("mod")) {
      Token at = Cur();
      Next();
      l = Binary(at, Lower(at.text), std::move(l), ParseUnary());
    }
    return l;
  }
  ExprPtr ParseUnary() {
    if (IsSym("-") || IsSym("+")) {
      Nest nest(*this);
      Token at = Cur();
      Next();
      auto e = Node(Expr::Kind::Unary, at);
      e->text = at.text;
      e->op = OpOf(e->text, true);
      e->base = ParseUnary();
      return Grown(std::move(e));
    }
    return ParsePow();
  }
  ExprPtr ParsePow() {
    ExprPtr l = ParsePostfix();
    if (IsSym("^")) {
      Token at = Cur();
      Next();
      l = Binary(at, "^", std::move(l), ParseUnary());
    }
    return l;
  }

  std::vector<ExprPtr> ParseArgs() {  // after "(", through ")"
    std::vector<ExprPtr> args;
    if (AcceptSym(")")) return args;
    do args.push_back(ParseExpr());
    while (AcceptSym(","));
    ExpectSym(")", " or ',' in the argument list");
    return args;
  }

  ExprPtr ParsePostfix() {
    ExprPtr e = ParsePrimary();
    for (;;) {
      if (IsSym(".")) {
        Token at = Cur();
        Next();
        if (Cur().kind != Tok::Word) Fail("a member name after '.'");
        auto m = Node(Expr::Kind::Member, at);
        m->text = Cur().text;  // members may share a name with a keyword (e.g. .Value, .End)
        Next();
        m->base = std::move(e);
        e = Grown(std::move(m));
      } else if (IsSym("(")) {
        Token at = Cur();
        Next();
        auto c = Node(Expr::Kind::Call, at);
        c->base = std::move(e);
        c->args = ParseArgs();
        e = Grown(std::move(c));
      } else {
        return e;
      }
    }
  }

  ExprPtr ParsePrimary() {
    Token at = Cur();
    switch (at.kind) {
      case Tok::Integer: {
        Next();
        auto e = Node(Expr::Kind::Integer, at);
        e->integer = at.integer;
        e->hexLiteral = at.hexLiteral;
        e->colorLiteral = at.colorLiteral;
        return e;
      }
      case Tok::Double: {
        Next();
        auto e = Node(Expr::Kind::Double, at);
        e->number = at.number;
        return e;
      }
      case Tok::String: {
        Next();
        auto e = Node(Expr::Kind::String, at);
        e->text = at.text;
        return e;
      }
      case Tok::Symbol:
        if (at.text == "(") {
          Next();
          ExprPtr e = ParseExpr();
          ExpectSym(")", " to close '('");
          return e;
        }
        Fail("a value");
      case Tok::Word: {
        std::string w = Lower(at.text);
        if (w == "true" || w == "false") {
          Next();
          auto e = Node(Expr::Kind::Boolean, at);
          e->integer = w == "true";
          return e;
        }
        if (w == "nil") {
          Next();
          return Node(Expr::Kind::Nil, at);
        }
        if (w == "new") {
          Next();
          auto e = Node(Expr::Kind::New, at);
          e->text = ExpectName("a class name after New");
          if (AcceptSym("(")) e->args = ParseArgs();
          return Grown(std::move(e));
        }
        if (w == "addressof") {
          Next();
          auto e = Node(Expr::Kind::AddressOf, at);
          e->text = ExpectName("a method name after AddressOf");
          return e;
        }
        if (w == "if" && Ahead(1).kind == Tok::Symbol && Ahead(1).text == "(") {
          Next();
          Next();
          auto e = Node(Expr::Kind::Choose, at);
          e->args = ParseArgs();
          if (e->args.size() != 3)
            throw SyntaxError(at.line, at.column, "expected If(condition, value, otherwise)");
          return Grown(std::move(e));
        }
        if (Reserved().count(w)) Fail("a value");
        Next();
        auto e = Node(Expr::Kind::Name, at);
        e->text = at.text;
        return e;
      }
      default:
        Fail("a value");
    }
  }

  std::vector<Token> t_;
  size_t p_ = 0;
  int nesting_ = 0;
};

}  // namespace

Program Parse(std::string_view source, const Targets& targets) {
  return Parser(Preprocess(Tokenize(source), targets)).Run();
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

ExprPtr ParseExpression(std::string_view source) { return Parser(Tokenize(source)).RunExpression(); }

}  // namespace script
