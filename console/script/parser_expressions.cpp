// The parser: expressions, by precedence.
#include <algorithm>
#include <cctype>

#include "parser_internal.h"

namespace script::parsing {

// Stamps the node with the line and column of the token passed in. For operators that is the
// operator itself, so a message about "a + b" points at the "+".
ExprPtr Parser::Node(Expr::Kind kind, const Token& at) {
  auto e = std::make_unique<Expr>();
  e->kind = kind;
  e->line = at.line;
  e->column = at.column;
  return e;
}

// Takes ownership of both operands. The left one may be null: ParseCaseValue passes nullptr for
// "Is > 5". The operator is looked up from the stored text, so callers must pass words already in
// lower case.
ExprPtr Parser::Binary(const Token& at, std::string op, ExprPtr l, ExprPtr r) {
  auto e = Node(Expr::Kind::Binary, at);
  e->text = std::move(op);
  e->op = OpOf(e->text);
  e->base = std::move(l);
  e->rhs = std::move(r);
  return Grown(std::move(e));
}

// A statement's own expression is no level of nesting; one inside it (in parentheses, an
// argument list) is.
ExprPtr Parser::ParseExpr() {
  if (!inExpression_) {
    inExpression_ = true;
    // The flag is cleared by a destructor, so a SyntaxError thrown deep inside the expression
    // clears it too.
    struct Reset {
      bool& flag;
      ~Reset() { flag = false; }
    } reset{inExpression_};
    return ParseOr();
  }
  Nest nest(*this);
  return ParseOr();
}

// Each level reads its operands from the next tighter level and folds to the left: "a or b xor c"
// becomes "(a or b) xor c", since both words share this level.
ExprPtr Parser::ParseOr() {
  ExprPtr l = ParseAnd();
  while (IsWord("or") || IsWord("xor")) {
    Token at = Cur();
    Next();
    l = Binary(at, Lower(at.text), std::move(l), ParseAnd());
  }
  return l;
}

ExprPtr Parser::ParseAnd() {
  ExprPtr l = ParseNot();
  while (IsWord("and")) {
    Token at = Cur();
    Next();
    l = Binary(at, "and", std::move(l), ParseNot());
  }
  return l;
}

// Looser than the comparisons: "not a = b" is "not (a = b)". The operand is read by recursion, so
// every "not" holds a Nest until its operand is complete.
ExprPtr Parser::ParseNot() {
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

// Comparisons, Is and IsA share one level and chain to the left: "a = b = c" compares the result
// of "a = b" with c.
ExprPtr Parser::ParseCompare() {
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
      // The right side of IsA is a bare class name kept in text, not an expression, so rhs stays
      // unset.
      auto e = Node(Expr::Kind::IsA, at);
      e->base = std::move(l);
      e->text = ExpectName("a class name after IsA");
      l = Grown(std::move(e));
    } else {
      return l;
    }
  }
}

ExprPtr Parser::ParseAdd() {
  ExprPtr l = ParseMul();
  while (IsSym("+") || IsSym("-") || IsSym("&")) {
    Token at = Cur();
    Next();
    l = Binary(at, at.text, std::move(l), ParseMul());
  }
  return l;
}

// The text goes through Lower because "mod" is a word and may be written in any case; the symbols
// come out unchanged.
ExprPtr Parser::ParseMul() {
  ExprPtr l = ParseUnary();
  while (IsSym("*") || IsSym("/") || IsSym("\\") || IsWord("mod")) {
    Token at = Cur();
    Next();
    l = Binary(at, Lower(at.text), std::move(l), ParseUnary());
  }
  return l;
}

ExprPtr Parser::ParseUnary() {
  if (IsSym("-") || IsSym("+")) {
    Nest nest(*this);
    Token at = Cur();
    Next();
    auto e = Node(Expr::Kind::Unary, at);
    e->text = at.text;
    // ParseAdd and Binary look up the same "-" and "+" without the second argument; true marks the
    // prefix form.
    e->op = OpOf(e->text, true);
    e->base = ParseUnary();
    return Grown(std::move(e));
  }
  return ParsePow();
}

// The right operand comes from ParseUnary, which allows a sign there, as in "2 ^ -1", and makes
// powers group to the right: "2 ^ 3 ^ 2" is 2 ^ 9. A sign in front stays outside: "-2 ^ 2" is -(2
// ^ 2).
ExprPtr Parser::ParsePow() {
  ExprPtr l = ParsePostfix();
  if (IsSym("^")) {
    Token at = Cur();
    Next();
    l = Binary(at, "^", std::move(l), ParseUnary());
  }
  return l;
}

std::vector<ExprPtr> Parser::ParseArgs() {
  std::vector<ExprPtr> args;
  if (AcceptSym(")")) return args;
  // A comma must be followed by a value: in "f(1,)" the next ParseExpr meets ")" and fails.
  do args.push_back(ParseExpr());
  while (AcceptSym(","));
  ExpectSym(")", " or ',' in the argument list");
  return args;
}

// Wraps what was read so far in a new node at each step, so "a.b(1).c" becomes Member c over Call
// (1) over Member b over Name a. Array elements have the same shape as calls; ParseStatement
// relies on this for ReDim.
ExprPtr Parser::ParsePostfix() {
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

ExprPtr Parser::ParsePrimary() {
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
        // The parentheses leave no node of their own; grouping shows only in the shape of the
        // tree.
        ExprPtr e = ParseExpr();
        ExpectSym(")", " to close '('");
        return e;
      }
      // Fail does not return, so control cannot run on into the Word case.
      Fail("a value");
    case Tok::Word: {
      std::string w = Lower(at.text);
      if (w == "true" || w == "false") {
        Next();
        auto e = Node(Expr::Kind::Boolean, at);
        // Booleans travel in the integer field, as 1 or 0.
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
        // New takes its own argument list here, before ParsePostfix can see the "(". In "New
        // Foo(1).Bar" the member is therefore read from the finished New node.
        if (AcceptSym("(")) e->args = ParseArgs();
        return Grown(std::move(e));
      }
      if (w == "addressof") {
        Next();
        auto e = Node(Expr::Kind::AddressOf, at);
        e->text = ExpectName("a method name after AddressOf");
        if (IsSym(".")) {  // AddressOf obj.Method
          // The name just read turns out to be the object. Its token is the one before the dot,
          // which gives the node the right position.
          auto obj = Node(Expr::Kind::Name, t_[p_ - 1]);
          obj->text = e->text;
          e->base = std::move(obj);
          Next();
          e->text = ExpectName("a method name after '.'");
        }
        return e;
      }
      // "If" is a value only when "(" follows at once. Both tokens are stepped over because
      // ParseArgs starts after the parenthesis.
      if (w == "if" && Ahead(1).kind == Tok::Symbol && Ahead(1).text == "(") {
        Next();
        Next();
        auto e = Node(Expr::Kind::Choose, at);
        e->args = ParseArgs();
        if (e->args.size() != 3)
          throw SyntaxError(at.line, at.column, "expected If(condition, value, otherwise)");
        return Grown(std::move(e));
      }
      // Tested after the words above, which have a meaning as values whether or not they are
      // reserved.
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

}  // namespace script::parsing
