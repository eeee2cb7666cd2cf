// The parser: blocks and statements.
#include <algorithm>
#include <cctype>
#include <optional>

#include "parser_internal.h"

namespace script::parsing {

// Statements up to a line that begins with one of the closing words (not consumed).
Block Parser::ParseBlock(std::initializer_list<std::string_view> closers) {
  Block block;
  for (;;) {
    SkipNewlines();
    // The end of the script also ends the block without complaint. The caller then asks for its
    // closing word and reports what is missing.
    if (Cur().kind == Tok::End) return block;
    // Only the first word is compared. A block closed by "end" stops at any End, and it is
    // ExpectEnd that finds out whether the word after it fits.
    for (std::string_view c : closers)
      if (IsWord(c)) return block;
    // A new method inside an open block means an End was left out, so reading stops here instead
    // of taking the next method for part of this body.
    if (IsWord("sub") || IsWord("function")) Fail("'End' before a new " + Cur().text);
    block.push_back(ParseStatement());
  }
}

// Reads the two words only; the end of the line is left to the caller.
void Parser::ExpectEnd(std::string_view what) {
  ExpectWord("end", " to close " + std::string(what));
  if (!AcceptWord(what)) Fail("'" + std::string(what) + "' after 'End'");
}

std::unique_ptr<Stmt> Parser::Make(Stmt::Kind kind, const Token& at) {
  auto s = std::make_unique<Stmt>();
  s->kind = kind;
  s->line = at.line;
  s->column = at.column;
  return s;
}

// The rest of a statement the console does not have; a block is skipped through its End.
std::unique_ptr<Stmt> Parser::SkipUnsupported(const Token& at, std::string what, const char* blockWord) {
  auto s = Make(Stmt::Kind::Unsupported, at);
  s->name = std::move(what);
  auto skipLine = [&] {
    while (!EndOfStatement()) Next();
  };
  skipLine();
  if (blockWord) {
    // Counts blocks of the same kind, starting with the one just entered. An inner opening line
    // makes the depth 2, its End brings it back to 1, and the next matching End reaches 0 and
    // stops the skipping.
    int depth = 1;
    for (;;) {
      if (Cur().kind == Tok::End) {
        std::string shown(blockWord);
        // The cast matters: toupper is undefined for a negative char.
        shown[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(shown[0])));
        throw SyntaxError(Cur().line, Cur().column,
                          "expected 'End " + shown + "' to close the " + shown + " of line " +
                              std::to_string(at.line) + ", found end of script",
                          true);
      }
      // The current token is a line end at this point, so this step lands on the first token of
      // the next line. The tests below depend on that, as a block word further along a line must
      // not count.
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

// Chooses by the first word. Most branches stop before the end of the line and share the
// EndStatement at the bottom; those that return early have dealt with their line themselves or
// leave its end to SkipNewlines in ParseBlock.
std::unique_ptr<Stmt> Parser::ParseStatement() {
  // Each block open around a statement is a level; the statement itself is none.
  bool opens =
      IsWord("if") || IsWord("for") || IsWord("while") || IsWord("do") || IsWord("select") || IsWord("try");
  // Lives until the function returns, so the level stays counted while the body is read. It is
  // built in place, since a copied Nest would decrement the count twice for one increment.
  std::optional<Nest> nest;
  if (opens) nest.emplace(*this);
  const Token at = Cur();
  std::unique_ptr<Stmt> s;
  if (IsSym("#") && IsWordAt(1, "pragma")) return ParsePragma(at);
  if (IsSym("#")) {
    std::string what = "#" + (Ahead(1).kind == Tok::Word ? Ahead(1).text : std::string());
    return SkipUnsupported(at, what + " (the console knows #If, #ElseIf, #Else, #EndIf and #Pragma)",
                           nullptr);
  }
  if (Cur().kind == Tok::Word) {
    // Looked up before the console's own statements, so a word listed in this table takes
    // precedence over the branches below.
    for (const UnsupportedStatement& u : kUnsupported)
      if (IsWord(u.word)) return SkipUnsupported(at, u.what, u.block ? u.word : nullptr);
  }
  if (IsWord("redim")) {
    Next();
    s = Make(Stmt::Kind::ReDim, at);
    // "list(10)" is read as a call whose arguments are the bounds. A plain "list" is no Call, and
    // "list()" has no arguments; both are refused.
    s->target = ParsePostfix();
    if (s->target->kind != Expr::Kind::Call || s->target->args.empty())
      Fail("an array and its new upper bound, as in ReDim list(10)");
    EndStatement();
    return s;
  }
  if (IsWord("raiseevent")) {
    Next();
    s = Make(Stmt::Kind::RaiseEvent, at);
    s->nameColumn = Cur().column;
    s->name = ExpectName("an event name after RaiseEvent");
    if (AcceptSym("(")) s->args = ParseArgs();
  } else if (IsWord("dim") || IsWord("var") || IsWord("static")) {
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
    // Either "Wend" or "End While" closes the loop, so the block stops at both words.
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
    // A bare Return leaves value null. The test for "else" covers "If a Then Return Else b = 1",
    // where Else belongs to the If.
    if (!EndOfStatement() && !IsWord("else")) s->value = ParseExpr();
  } else if (IsWord("exit") || IsWord("continue")) {
    // Noted before Next moves past the word, because the kind of the statement depends on it.
    bool exit = IsWord("exit");
    Next();
    s = Make(exit ? Stmt::Kind::Exit : Stmt::Kind::Continue, at);
    for (const char* w : {"for", "while", "do", "sub", "function"})
      if (IsWord(w)) {
        // Takes the lower-case spelling from the list, so "Exit FOR" stores "for". With no such
        // word the name stays empty.
        s->name = w;
        Next();
        break;
      }
  } else if (IsWord("addhandler") || IsWord("removehandler")) {
    s = Make(Stmt::Kind::AddHandler, at);
    // Both statements share one kind, and this flag alone tells them apart. It has to be read
    // before Next.
    s->remove = IsWord("removehandler");
    Next();
    s->target = ParsePostfix();
    // The last step of the target must be a member: "obj.EventName" passes, while a plain name or
    // a call does not.
    if (s->target->kind != Expr::Kind::Member) Fail("an object's event, as in obj.EventName");
    ExpectSym(",", " after the event");
    ExpectWord("addressof", " before the handler's name");
    s->nameColumn = Cur().column;
    s->name = ExpectName("the handler's name");
    if (IsSym(".")) {  // AddressOf obj.Method: a method of that object handles it
      // The name read above was the object, not the method. It moves into handlerObject before
      // name and nameColumn are overwritten with those of the method.
      Token objAt = t_[p_ - 1];
      s->handlerObject = std::make_unique<Expr>();
      s->handlerObject->kind = Expr::Kind::Name;
      s->handlerObject->line = objAt.line;
      s->handlerObject->column = objAt.column;
      s->handlerObject->text = s->name;
      Next();
      s->nameColumn = Cur().column;
      s->name = ExpectName("the handler's method name after '.'");
    }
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
std::unique_ptr<Stmt> Parser::ParseSimple() {
  const Token at = Cur();
  if (Cur().kind != Tok::Word || Reserved().count(Lower(Cur().text))) Fail("a statement");
  // Read with ParsePostfix because ParseExpr would take the "=" of "x = 1" for a comparison, and
  // "Foo -1" for a subtraction.
  ExprPtr target = ParsePostfix();
  if (AcceptSym("=")) {
    auto s = Make(Stmt::Kind::Assign, at);
    s->target = std::move(target);
    // Past the first "=", any further one compares: "a = b = c" assigns the result of "b = c" to
    // a.
    s->value = ParseExpr();
    return s;
  }
  return ParseCallArgs(at, std::move(target));
}

// The rest of a call statement: the arguments written without parentheses, if any.
std::unique_ptr<Stmt> Parser::ParseCallArgs(const Token& at, ExprPtr target) {
  // Arguments in parentheses were already taken by ParsePostfix and sit in the target's Call node.
  // This args list holds just those written without them, as in "Foo 1, 2".
  auto s = Make(Stmt::Kind::Call, at);
  s->target = std::move(target);
  if (!EndOfStatement() && !IsWord("else")) {
    do s->args.push_back(ParseExpr());
    while (AcceptSym(","));
  }
  return s;
}

// #Pragma with a name the host knows; the rest of the line is the pragma's own.
std::unique_ptr<Stmt> Parser::ParsePragma(const Token& at) {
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
std::unique_ptr<Stmt> Parser::ParseDim(bool keyword) {
  const Token at = Cur();
  // Read while the keyword is still the current token.
  bool isStatic = IsWord("static");
  if (keyword) Next();
  auto s = Make(Stmt::Kind::Dim, at);
  s->isStatic = isStatic;
  size_t typed = 0;  // items before this one already have their type
  // One pass per name. In "Dim a, b As Integer, c As String" the name a waits without a type, b
  // brings Integer for items 0 and 1, typed becomes 2, and String then goes to item 2 alone.
  for (;;) {
    DimItem item;
    item.name = ExpectName("a variable name");
    if (AcceptSym("(")) {
      // Marks this name only. "Dim a(5), b As Integer" makes a an array and leaves b a single
      // value. Empty parentheses give an array with no bounds.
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
    // A reference into the vector, valid because nothing is added to items until the next pass.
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
      // An array may be declared at the name or in the type; either one is enough.
      s->items[i].type.isArray = s->items[i].type.isArray || written.isArray;
      if (i + 1 < s->items.size() && last.isNew) s->items[i].isNew = true;
    }
    typed = s->items.size();
    if (!AcceptSym(",")) break;
  }
  return s;
}

std::unique_ptr<Stmt> Parser::ParseConst() {
  const Token at = Cur();
  Next();
  auto s = Make(Stmt::Kind::Const, at);
  s->name = ExpectName("a constant name");
  // The type is optional, the value is not.
  if (AcceptWord("as")) ParseTypeInto(s->type);
  ExpectSym("=", " and the constant's value");
  s->value = ParseExpr();
  return s;
}

// conds[i] guards blocks[i], so each branch must add one to both. The Else part is kept apart in
// elseBlock.
std::unique_ptr<Stmt> Parser::ParseIf() {
  const Token at = Cur();
  Next();
  auto s = Make(Stmt::Kind::If, at);
  s->conds.push_back(ParseExpr());
  ExpectWord("then", " after the If condition");
  // Anything after Then on the same line makes this the one-line form, which has no End If.
  if (!EndOfStatement()) {
    // One line: If c Then stmt [Else stmt]
    Block then;
    // This statement may itself be an If. In "If a Then If b Then x = 1 Else x = 2" the inner If
    // meets the Else first and keeps it.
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
      // "Else If" on one line is another branch of this If and needs no End If of its own. It has
      // to be tested before the plain Else, which would consume the word. With a line break
      // between the two words, the If is a nested statement.
      Next();
      Next();
      s->conds.push_back(ParseExpr());
      ExpectWord("then", " after the Else If condition");
      EndStatement();
      s->blocks.push_back(ParseBlock({"elseif", "else", "end"}));
    } else if (AcceptWord("else")) {
      s->hasElse = true;
      EndStatement();
      // Only End stops this block, so no further branch can follow the Else.
      s->elseBlock = ParseBlock({"end"});
      ExpectEnd("If");
      break;
    } else {
      ExpectEnd("If");
      break;
    }
  }
  // ParseStatement returns straight after ParseIf, so the line of the End If is finished here.
  EndStatement();
  return s;
}

std::unique_ptr<Stmt> Parser::ParseFor() {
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
    // The name is kept for the check after Next, and its column for pointing at it.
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
    // Without a Step clause, step stays null.
    if (AcceptWord("step")) s->step = ParseExpr();
  }
  EndStatement();
  s->body = ParseBlock({"next"});
  ExpectWord("next", " to close the For loop of line " + std::to_string(at.line));
  // The name after Next is optional. An Else here belongs to a one-line If around the loop and is
  // not a name.
  if (Cur().kind == Tok::Word && !IsWord("else")) {
    std::string name = ExpectName("the loop variable after Next");
    if (!SameWord(name, s->name)) {
      // Steps back onto the name just read, so that the failure is raised there: "For i = 1 To 3"
      // closed by "Next j" asks for 'Next i'.
      p_--;
      Fail("'Next " + s->name + "'");
    }
  }
  return s;
}

// The condition may stand after Do or after Loop, but not both. With neither, cond stays null.
std::unique_ptr<Stmt> Parser::ParseDo() {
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
    // A condition already set can only have come from the Do line.
    if (s->cond) Fail("end of line: a Do loop has one condition");
    s->condAtTop = false;
    s->until = IsWord("until");
    Next();
    s->cond = ParseExpr();
  }
  return s;
}

// cases[i] lists the values that select blocks[i]. A line such as "Case 1, 3 To 5, Is > 10" adds
// three values to one entry.
std::unique_ptr<Stmt> Parser::ParseSelect() {
  const Token at = Cur();
  Next();
  ExpectWord("case", " after Select");
  auto s = Make(Stmt::Kind::Select, at);
  s->value = ParseExpr();
  EndStatement();
  // Blank lines may come before the first Case, but a statement there ends the loop at once and
  // fails in ExpectEnd.
  SkipNewlines();
  while (AcceptWord("case")) {
    if (AcceptWord("else")) {
      s->hasElse = true;
      EndStatement();
      s->elseBlock = ParseBlock({"end"});
      // Case Else is the last branch: its block runs up to End, so a Case after it is not read as
      // a branch.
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
ExprPtr Parser::ParseCaseValue() {
  Token at = Cur();
  if (AcceptWord("is")) {
    const Token& op = Cur();
    bool comparison = op.kind == Tok::Symbol && (op.text == "=" || op.text == "<>" || op.text == "<" ||
                                                 op.text == ">" || op.text == "<=" || op.text == ">=");
    if (!comparison) Fail("a comparison after Case Is");
    // The prefix keeps these apart from ordinary comparisons: "Is >= 10" becomes "case >=" with no
    // left side and 10 on the right.
    std::string text = "case " + op.text;
    Next();
    return Binary(at, text, nullptr, ParseExpr());
  }
  ExprPtr low = ParseExpr();
  // "To" is no operator at any level of ParseExpr, so the low value ends just before it. "1 To 5"
  // becomes "case to" with 1 on the left and 5 on the right.
  if (IsWord("to")) {
    Token to = Cur();
    Next();
    return Binary(to, "case to", std::move(low), ParseExpr());
  }
  return low;
}

// Any number of Catch clauses may follow the body, including none, and then at most one Finally.
std::unique_ptr<Stmt> Parser::ParseTry() {
  const Token at = Cur();
  Next();
  EndStatement();
  auto s = Make(Stmt::Kind::Try, at);
  s->body = ParseBlock({"catch", "finally", "end"});
  while (IsWord("catch")) {
    CatchClause c;
    c.line = Cur().line;
    Next();
    // A bare Catch leaves both var and type empty; "Catch e" sets the variable and leaves the type
    // empty.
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
    // Closed by End alone, so a Catch cannot come after Finally.
    s->finallyBlock = ParseBlock({"end"});
  }
  ExpectWord("end", " to close the Try of line " + std::to_string(at.line));
  // The word Try is optional after End, which is why ExpectEnd is not used here.
  AcceptWord("try");
  return s;
}

}  // namespace script::parsing
