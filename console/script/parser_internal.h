// What the parts of the parser share: the parser itself, whose parts are the tokens,
// modules and methods (parser.cpp), statements (parser_statements.cpp) and expressions
// (parser_expressions.cpp).
#pragma once

#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "ast.h"
#include "lexer.h"
#include "parser.h"

namespace script::parsing {

// Words that name no variable.
const std::set<std::string>& Reserved();

// Statements of the host's language the console does not have, by their first word: what
// the refusal names, and whether the statement opens a block closed by End and that word.
struct UnsupportedStatement {
  const char* word;
  const char* what;
  bool block;
};
extern const UnsupportedStatement kUnsupported[15];

class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : t_(std::move(tokens)) {}

  Program Run();

  ExprPtr RunExpression();

 private:
  const Token& Cur() const { return t_[p_]; }
  const Token& Ahead(size_t n) const { return t_[std::min(p_ + n, t_.size() - 1)]; }
  void Next();
  bool IsWord(std::string_view w) const { return Cur().kind == Tok::Word && SameWord(Cur().text, w); }
  bool IsWordAt(size_t n, std::string_view w) const;
  bool IsSym(std::string_view s) const { return Cur().kind == Tok::Symbol && Cur().text == s; }
  bool EndOfStatement() const { return Cur().kind == Tok::Newline || Cur().kind == Tok::End; }
  bool AcceptWord(std::string_view w);
  bool AcceptSym(std::string_view s);
  static std::string Describe(const Token& t);
  [[noreturn]] void Fail(const std::string& expected) const;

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
  ExprPtr Grown(ExprPtr e);
  // A part of the host's language the console lacks, met where the rest of the line cannot
  // be read without it.
  [[noreturn]] void Unsupported(const std::string& what) const;
  void ExpectWord(std::string_view w, const std::string& where);
  void ExpectSym(std::string_view s, const std::string& where);
  std::string ExpectName(const std::string& what);
  void EndStatement();
  void SkipNewlines();

  std::unique_ptr<Module> ParseModule();

  // `bodyless`: a declaration of an interface, the line alone.
  std::unique_ptr<Function> ParseFunction(bool bodyless = false);
  // Class ... End Class, Interface ... End Interface, Enum ... End Enum (parser_classes.cpp).
  std::unique_ptr<ClassDecl> ParseClass();
  void ParseClassMember(ClassDecl& c);
  void ParseProperty(ClassDecl& c, PropertyDecl& p);
  std::unique_ptr<Function> ParseAccessor(const PropertyDecl& p, bool setter);
  std::unique_ptr<EnumDecl> ParseEnum(const std::string& owner);

  void ParseParams(Function& fn);
  void ParseTypeInto(TypeRef& type);

  // Statements up to a line that begins with one of the closing words (not consumed).
  Block ParseBlock(std::initializer_list<std::string_view> closers);

  void ExpectEnd(std::string_view what);

  std::unique_ptr<Stmt> Make(Stmt::Kind kind, const Token& at);

  // The rest of a statement the console does not have; a block is skipped through its End.
  std::unique_ptr<Stmt> SkipUnsupported(const Token& at, std::string what, const char* blockWord);

  std::unique_ptr<Stmt> ParseStatement();

  // Assignment or call: "x = 1", "obj.Prop = 2", "Foo 1, 2", "obj.Method(1)".
  std::unique_ptr<Stmt> ParseSimple();

  // The rest of a call statement: the arguments written without parentheses, if any.
  std::unique_ptr<Stmt> ParseCallArgs(const Token& at, ExprPtr target);

  // #Pragma with a name the host knows; the rest of the line is the pragma's own.
  std::unique_ptr<Stmt> ParsePragma(const Token& at);

  // Dim, Var or Static and what they declare; `keyword` false: the declaration alone.
  std::unique_ptr<Stmt> ParseDim(bool keyword = true);

  std::unique_ptr<Stmt> ParseConst();

  std::unique_ptr<Stmt> ParseIf();

  std::unique_ptr<Stmt> ParseFor();

  std::unique_ptr<Stmt> ParseDo();

  std::unique_ptr<Stmt> ParseSelect();

  // A Case value: a value, "Is op value", or "low To high". The last two are kept as
  // Binary nodes whose operator begins with "case " (Is has no left side).
  ExprPtr ParseCaseValue();

  std::unique_ptr<Stmt> ParseTry();

  ExprPtr Node(Expr::Kind kind, const Token& at);
  ExprPtr Binary(const Token& at, std::string op, ExprPtr l, ExprPtr r);

  ExprPtr ParseExpr();

  ExprPtr ParseOr();
  ExprPtr ParseAnd();
  ExprPtr ParseNot();
  ExprPtr ParseCompare();
  ExprPtr ParseAdd();
  ExprPtr ParseMul();
  ExprPtr ParseUnary();
  ExprPtr ParsePow();

  std::vector<ExprPtr> ParseArgs();  // after "(", through ")"

  ExprPtr ParsePostfix();

  ExprPtr ParsePrimary();

  std::vector<Token> t_;
  Program* program_ = nullptr;  // the script being read, which keeps every Enum
  size_t p_ = 0;
  int nesting_ = 0;
  bool inExpression_ = false;  // within a statement's expression
};

}  // namespace script::parsing
