/*
 * Turns a token list into a Program by recursive descent. Every routine works on one shared
 * cursor, and each sub-parser starts on the first token of its construct and leaves the cursor
 * just past the last one it took. Accept calls try a token and Expect calls demand it, so a
 * mismatch ends in Fail, which throws at the cursor. Parse runs tokens through Preprocess and then
 * Run, which sorts top-level constructs into the Program's lists. Nested parsers reach that same
 * Program through program_, which Run must set first.
 */
#include <algorithm>
#include <cctype>

#include "parser_internal.h"
#include "preprocess.h"

namespace script {
namespace parsing {

// ExpectName looks words up here after lowering them, so an entry must be in lower case to match.
// Words such as class, module, enum, get and set are absent, which lets them serve as names too.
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

// The bound is written out: a sixteenth entry will not compile until it is raised, and removing
// one without lowering it leaves a default-filled entry at the end.
const UnsupportedStatement kUnsupported[15] = {
    {"class", "Class inside a method or a block (a class stands at the top of a script)", true},
    {"module", "Module inside a method or a block (a module stands at the top of a script)", true},
    {"interface", "Interface inside a method or a block (an interface stands at the top of a script)", true},
    {"structure", "Structure", true},
    {"enum", "Enum inside a method or a block (an enum stands at the top of a script, a module or a class)",
     true},
    {"namespace", "Namespace", true},
    {"with", "With", true},
    {"declare", "Declare (there is no system library to call)", false},
    {"soft", "Soft Declare (there is no system library to call)", false},
    {"goto", "GoTo", false},
    {"property", "Property outside a class", false},
    {"event", "Event outside a class", false},
    {"delegate", "Delegate", false},
    {"using", "Using", false},
    {"shared", "Shared outside a class (a method of the script is shared already)", false},
};

Program Parser::Run() {
  Program program;
  // ParseModule and ParseClassMember add their enums through this pointer while deep inside the
  // parse. It points at a local, so it must be used during Run alone.
  program_ = &program;
  SkipNewlines();
  // A scope word is dropped just when Sub or Function follows it; before anything else it stays,
  // and ParseStatement gets to see it.
  while (Cur().kind != Tok::End) {
    // A method's scope says nothing in a script of one part.
    if ((IsWord("public") || IsWord("private") || IsWord("protected") || IsWord("global")) &&
        (IsWordAt(1, "sub") || IsWordAt(1, "function")))
      Next();
    if (IsWord("sub") || IsWord("function")) {
      program.functions.push_back(ParseFunction());
    } else if (IsWord("class") || IsWord("interface")) {
      program.classes.push_back(ParseClass());
    } else if (IsWord("enum")) {
      program.enums.push_back(ParseEnum(""));
    } else if (IsWord("module")) {
      program.modules.push_back(ParseModule());
    } else {
      // Loose statements may stand between methods; they gather in main in the order they are
      // written.
      program.main.push_back(ParseStatement());
    }
    SkipNewlines();
  }
  return program;
}

ExprPtr Parser::RunExpression() {
  SkipNewlines();
  ExprPtr e = ParseExpr();
  SkipNewlines();
  // Without this check, text left over after a complete expression would be silently ignored.
  if (Cur().kind != Tok::End) Fail("end of line");
  return e;
}

// The cursor stops on the End token, so Cur stays valid however often this is called, and loops
// that test for End are sure to see it.
void Parser::Next() {
  if (t_[p_].kind != Tok::End) ++p_;
}

// The kind is tested as well as the text, so a string literal holding "end" does not pass for the
// keyword.
bool Parser::IsWordAt(size_t n, std::string_view w) const {
  return Ahead(n).kind == Tok::Word && SameWord(Ahead(n).text, w);
}

// The cursor moves on a match alone, which lets callers try one alternative after another from the
// same place.
bool Parser::AcceptWord(std::string_view w) {
  if (!IsWord(w)) return false;
  Next();
  return true;
}

bool Parser::AcceptSym(std::string_view s) {
  if (!IsSym(s)) return false;
  Next();
  return true;
}

// A string gets its double quotes back, so the text abc shows as "abc" when it was a literal and
// as 'abc' when it was a word.
std::string Parser::Describe(const Token& t) {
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

// The message names the token under the cursor, so call this before stepping past the offending
// one. The last argument marks input that ended too soon, as opposed to input that is wrong.
[[noreturn]] void Parser::Fail(const std::string& expected) const {
  throw SyntaxError(Cur().line, Cur().column, "expected " + expected + ", found " + Describe(Cur()),
                    Cur().kind == Tok::End);
}

// Height is one more than the tallest child: a leaf gets 1, a + b gets 2, and a + b + c, grouped
// from the left, gets 3. Children must already carry their own heights, since nothing below them
// is visited. A missing base or rhs is skipped, but entries of args must not be null.
ExprPtr Parser::Grown(ExprPtr e) {
  int h = 0;
  for (const Expr* child : {e->base.get(), e->rhs.get()})
    if (child) h = std::max(h, child->height);
  for (const ExprPtr& a : e->args) h = std::max(h, a->height);
  e->height = h + 1;
  // A tree of exactly kMaxHeight passes. The error points at the expression itself, because the
  // cursor has already moved on.
  if (e->height > kMaxHeight)
    throw SyntaxError(e->line, e->column,
                      "expected at most " + std::to_string(kMaxHeight) +
                          " operators chained in one expression; split it with variables");
  return e;
}

// A part of the host's language the console lacks, met where the rest of the line cannot
// be read without it.
[[noreturn]] void Parser::Unsupported(const std::string& what) const {
  throw SyntaxError(Cur().line, Cur().column, "not supported by the console: " + what);
}

// The text in where follows the quoted word directly, so it brings its own leading space: "end"
// with " to close Sub Foo" gives "expected 'End' to close Sub Foo, found ...". The word must not
// be empty, as its first letter is raised.
void Parser::ExpectWord(std::string_view w, const std::string& where) {
  if (AcceptWord(w)) return;
  std::string shown(w);  // keywords are shown as a person writes them
  shown[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(shown[0])));
  Fail("'" + shown + "'" + where);
}

void Parser::ExpectSym(std::string_view s, const std::string& where) {
  if (!AcceptSym(s)) Fail("'" + std::string(s) + "'" + where);
}

std::string Parser::ExpectName(const std::string& what) {
  // Lowering is for the lookup alone, so "Next" is refused like "next". The name is returned as
  // written, and callers that need a lower-case form make it themselves.
  if (Cur().kind != Tok::Word || Reserved().count(Lower(Cur().text))) Fail(what);
  std::string name = Cur().text;
  Next();
  return name;
}

// Demands that the statement is over. The line end itself is stepped over by the SkipNewlines that
// opens the callers' loops.
void Parser::EndStatement() {
  if (!EndOfStatement()) Fail("end of line");
}

void Parser::SkipNewlines() {
  while (Cur().kind == Tok::Newline) Next();
}

std::unique_ptr<Module> Parser::ParseModule() {
  auto m = std::make_unique<Module>();
  m->line = Cur().line;
  Next();
  m->name = ExpectName("a name after Module");
  EndStatement();
  for (;;) {
    SkipNewlines();
    // This test must stay in the loop: Next does not move past End, and the message can name the
    // module left open.
    if (Cur().kind == Tok::End)
      throw SyntaxError(Cur().line, Cur().column,
                        "expected 'End Module' to close Module " + m->name + ", found end of script", true);
    // Both words are needed for a match. The End lines of methods and enums inside the module
    // never get here, as their own parsers consume them.
    if (IsWord("end") && IsWordAt(1, "module")) {
      Next();
      Next();
      EndStatement();
      return m;
    }
    // The flags start afresh for each member. In a module Protected counts as Private, and Public
    // is read without setting anything.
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
      // The owner is kept in lower case, while the module's own name stays as written.
      fn->module = Lower(m->name);
      fn->isPrivate = isPrivate;
      fn->isGlobal = isGlobal;
      m->functions.push_back(std::move(fn));
      continue;
    }
    if (IsWord("enum")) {
      // Enums go into the Program's one list, not into the module; the owner passed here records
      // where each came from.
      program_->enums.push_back(ParseEnum(Lower(m->name)));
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

std::unique_ptr<Function> Parser::ParseFunction(bool bodyless) {
  auto fn = std::make_unique<Function>();
  fn->line = Cur().line;
  fn->isFunction = IsWord("function");
  std::string kw = fn->isFunction ? "Function" : "Sub";
  Next();
  fn->name = ExpectName("a name after " + kw);
  ParseParams(*fn);
  if (fn->isFunction) {
    ExpectWord("as", " and the result type of Function " + fn->name);
    ParseTypeInto(fn->returnType);
  }
  EndStatement();
  // An interface method ends with its header line. Going on would take the following declarations
  // for its body.
  if (bodyless) {
    fn->isDeclaration = true;
    return fn;
  }
  // The block stops in front of End and leaves that word to be checked here, together with the
  // kind: a Function closed by End Sub is refused.
  fn->body = ParseBlock({"end"});
  ExpectWord("end", " to close " + kw + " " + fn->name);
  if (!AcceptWord(kw)) Fail("'" + kw + "' after 'End'");
  EndStatement();
  return fn;
}

// "(a As Integer, Optional b As String = "")", if the method has a list.
void Parser::ParseParams(Function& fn) {
  // A method without parentheses simply has no parameters, just as with an empty pair.
  if (AcceptSym("(")) {
    if (!AcceptSym(")")) {
      do {
        ParamDecl p;
        if (AcceptWord("optional")) p.optional = true;
        // ParamArray stands last, Assigns last, Extends first: the check says where not.
        if (fn.paramArray || fn.assigns)
          Fail("')' after the " + std::string(fn.paramArray ? "ParamArray" : "Assigns") +
               " parameter, which stands last");
        // These flags are set after the check above, so that check sees earlier parameters alone.
        // With "ParamArray a As Integer, b As Integer", a passes and sets the flag, and b then
        // fails.
        bool rest = AcceptWord("paramarray");
        if (rest) fn.paramArray = true;
        if (AcceptWord("assigns")) fn.assigns = true;
        if (AcceptWord("extends")) {
          // A parameter is stored at the end of its round, so the list is empty just while the
          // first one is being read.
          if (!fn.params.empty()) Fail("Extends on the first parameter only");
          fn.extends = true;
        }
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
        // ParseTypeInto can set isArray but does not clear it, so "a() As String" and "a As
        // String()" both come out as arrays.
        ParseTypeInto(p.type);
        if (rest) p.type.isArray = true;  // inside the method, the arguments left as an array
        if (AcceptSym("=")) p.defaultValue = ParseExpr();
        fn.params.push_back(std::move(p));
      } while (AcceptSym(","));
      ExpectSym(")", " or ',' in the parameter list");
    }
  }
}

void Parser::ParseTypeInto(TypeRef& type) {
  // The position is that of the first word, taken before the name is consumed, so it stays with
  // the start of a dotted name.
  type.line = Cur().line;
  type.column = Cur().column;
  type.name = ExpectName("a type name");
  // A dotted name is stored as one string, dots included. A dot with no word after it is left for
  // the caller to deal with.
  while (IsSym(".") && Ahead(1).kind == Tok::Word) {  // Module.Enum, Class.Enum
    Next();
    type.name += "." + ExpectName("a type name after '.'");
  }
  if (AcceptSym("(")) {
    ExpectSym(")", " after '(' of an array type");
    type.isArray = true;
  }
}

}  // namespace parsing

using parsing::Parser;

Program Parse(std::string_view source, const Targets& targets) {
  return Parser(Preprocess(Tokenize(source), targets)).Run();
}

// Preprocess is not run here, so no targets are needed and #If has no handling on this path.
ExprPtr ParseExpression(std::string_view source) { return Parser(Tokenize(source)).RunExpression(); }

}  // namespace script
