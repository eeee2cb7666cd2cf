// The script syntax: what parses into what, and what a person is told when it does not.
#include "parser.h"

#include <gtest/gtest.h>

#include <functional>

#include "lexer.h"

namespace script {
namespace {

// Feeds short scripts to Tokenize and Parse, then checks the tokens, the shape of the returned
// Program, or the place, message and incomplete flag of the SyntaxError thrown. Three tables of
// rows each drive one parameterized test body, which parses the row's source and fails if no error
// comes. The plain tests walk p.main, the statements outside any Sub or Function, and p.functions.
// No state passes between tests, so each can run alone.
struct SyntaxCase {
  const char* source;
  // Both count from 1: in "Dim 3x As Integer" the 3 stands at column 5.
  int line, column;
  const char* message;  // a part of the message
};

class SyntaxErrors : public ::testing::TestWithParam<SyntaxCase> {};

TEST_P(SyntaxErrors, NameLineColumnAndWhatWasExpected) {
  const SyntaxCase& c = GetParam();
  try {
    Parse(c.source);
    // FAIL ends the test here; without it a source that parses would pass with nothing checked.
    FAIL() << "parsed: " << c.source;
  } catch (const SyntaxError& e) {
    EXPECT_EQ(e.line, c.line) << e.what();
    EXPECT_EQ(e.column, c.column) << e.what();
    EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
  }
}

// When something is missing at the end of a line, the column is one past its last character: "x =
// (1 + 2" has 10 characters, so the missing ')' is reported at 11, not at the '(' in column 5.
// When the script runs out inside a block, the place is column 1 of the line after the last
// newline, so a two-line For without Next gives 3, 1. An unclosed string is reported at its
// opening quote instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, SyntaxErrors,
    ::testing::Values(
        SyntaxCase{"If x > 1\n  Print x\nEnd If\n", 1, 9,
                   "expected 'Then' after the If condition, found end of line"},
        SyntaxCase{"Dim x As Integer\nx = (1 + 2\n", 2, 11, "expected ')' to close '('"},
        SyntaxCase{"For i As Integer = 0 To 3\n  Print i\n", 3, 1,
                   "expected 'Next' to close the For loop of line 1"},
        SyntaxCase{"For i = 0 To 3\nNext j\n", 2, 6, "expected 'Next i'"},
        SyntaxCase{"Dim s As String = \"open\n", 1, 19, "closing \""},
        SyntaxCase{"Dim 3x As Integer\n", 1, 5, "expected a variable name, found '3'"},
        SyntaxCase{"Dim d As\n", 1, 9, "expected a type name, found end of line"},
        SyntaxCase{"x = 1 +\n", 1, 8, "expected a value, found end of line"},
        SyntaxCase{"Sub A()\n  Print 1\n", 3, 1, "expected 'End' to close Sub A"},
        SyntaxCase{"Function F() \n  Return 1\nEnd Function\n", 1, 14, "result type of Function F"},
        SyntaxCase{"While True\n  Print 1\nLoop\n", 3, 1, "a statement, found 'Loop'"},
        SyntaxCase{"Try\n  Print 1\nCatch e As\nEnd Try\n", 3, 11, "an exception class after As"},
        SyntaxCase{"AddHandler ev, AddressOf H\n", 1, 14, "an object's event"},
        SyntaxCase{"Print 1 2\n", 1, 9, "expected end of line, found '2'"},
        SyntaxCase{"x = 5 $ 3\n", 1, 7, "unexpected character '$'"},
        SyntaxCase{"Dim h As Integer = &hZZ\n", 1, 20, "expected digits after &h"},
        // What the console lacks, where the line cannot be read on without it, is named.
        SyntaxCase{"Select Case n\nCase Is 5\nEnd Select\n", 2, 9, "expected a comparison after Case Is"},
        SyntaxCase{"x = If(a, 1)\n", 1, 5, "expected If(condition, value, otherwise)"},
        SyntaxCase{"Sub S(ParamArray v As Integer, w As Integer)\nEnd Sub\n", 1, 32,
                   "expected ')' after the ParamArray parameter, which stands last"}));

TEST(Lexer, NumbersStringsCommentsAndContinuation) {
  std::vector<Token> t = Tokenize(
      "x = &hFF + 1.5e3 ' a comment\n"
      "s = \"say \"\"hi\"\"\" // another\n"
      "y = 1 + _\n"
      "  2 REM the rest\n");
  std::vector<std::string> texts;
  // Newline and End get fixed labels, so the comparison does not depend on what text those tokens
  // carry.
  for (const Token& k : t)
    texts.push_back(k.kind == Tok::Newline ? "NL" : k.kind == Tok::End ? "END" : k.text);
  // The continued line adds no NL between + and 2, and comments leave no token. The source ends in
  // one newline, yet two NL stand before END: the lexer adds a Newline of its own at the end of
  // the script.
  std::vector<std::string> expected = {"x",  "=", "&hFF", "+", "1.5e3", "NL", "s",  "=",  "say \"hi\"",
                                       "NL", "y", "=",    "1", "+",     "2",  "NL", "NL", "END"};
  EXPECT_EQ(texts, expected);
  // The token keeps its source spelling, &hFF, as text and carries the value beside it: 15 * 16 +
  // 15 = 255.
  EXPECT_EQ(t[2].integer, 255);
  EXPECT_TRUE(t[2].hexLiteral);
  EXPECT_DOUBLE_EQ(t[4].number, 1500.0);
  EXPECT_EQ(t[14].line, 4);  // the continued line keeps its own line number
  EXPECT_EQ(t[14].column, 3);
}

TEST(Parser, KeywordsInAnyCaseAndMembersNamedLikeKeywords) {
  Program p = Parse(
      "DIM d AS Dictionary = NEW Dictionary\n"
      "d.Value(\"End\") = d.End\n"
      "iF TRUE tHeN print 1 eLsE print 2\n");
  // ASSERT rather than EXPECT, because the lines below index p.main and would read out of range if
  // a statement were lost.
  ASSERT_EQ(p.main.size(), 3u);
  EXPECT_EQ(p.main[0]->kind, Stmt::Kind::Dim);
  EXPECT_EQ(p.main[0]->items[0].init->kind, Expr::Kind::New);
  const Stmt& assign = *p.main[1];
  ASSERT_EQ(assign.kind, Stmt::Kind::Assign);
  EXPECT_EQ(assign.target->kind, Expr::Kind::Call);  // d.Value(key) = ...: an Assigns call
  // After a dot, End is a member name and keeps its spelling; it must not be taken as the start of
  // a block's End.
  EXPECT_EQ(assign.value->kind, Expr::Kind::Member);
  EXPECT_EQ(assign.value->text, "End");
  const Stmt& oneLineIf = *p.main[2];
  ASSERT_EQ(oneLineIf.kind, Stmt::Kind::If);
  EXPECT_TRUE(oneLineIf.hasElse);
  // blocks[0] is the Then branch; a lower-case print in it is an ordinary Call statement.
  EXPECT_EQ(oneLineIf.blocks[0][0]->kind, Stmt::Kind::Call);
}

// The variable a has no As of its own and takes Integer from the As that follows b(). The array
// mark is not shared: b is an array and a is not.
TEST(Parser, DimListsShareTheirTypeAndArraysKeepTheirBounds) {
  Program p = Parse("Dim a, b() As Integer, s As String = \"x\", m(3) As Double\n");
  ASSERT_EQ(p.main.size(), 1u);
  const auto& items = p.main[0]->items;
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].type.name, "Integer");
  EXPECT_FALSE(items[0].type.isArray);
  EXPECT_EQ(items[1].type.name, "Integer");
  EXPECT_TRUE(items[1].type.isArray);
  // b() has no bounds but is still an array, so empty bounds alone do not tell a plain variable
  // from an array.
  EXPECT_TRUE(items[1].bounds.empty());
  EXPECT_EQ(items[2].type.name, "String");
  ASSERT_TRUE(items[2].init);
  EXPECT_TRUE(items[3].type.isArray);
  ASSERT_EQ(items[3].bounds.size(), 1u);
  EXPECT_EQ(items[3].bounds[0]->integer, 3);
}

TEST(Parser, CallsWithoutParenthesesTakeTheRestOfTheLine) {
  Program p = Parse("d.MoveCursorToPoint 10, 20 + 1\nlist.Append x\n");
  ASSERT_EQ(p.main.size(), 2u);
  const Stmt& s = *p.main[0];
  ASSERT_EQ(s.kind, Stmt::Kind::Call);
  EXPECT_EQ(s.target->kind, Expr::Kind::Member);
  // The comma splits arguments and the + does not: 10 is the first argument and 20 + 1, as one
  // Binary, the second.
  ASSERT_EQ(s.args.size(), 2u);
  EXPECT_EQ(s.args[1]->kind, Expr::Kind::Binary);
}

TEST(Parser, SubsFunctionsAndTheirParameters) {
  Program p = Parse(
      "Sub Handler(sender As CGDisplayReconfigurationEventQVJ, DisplayID As Integer, flags As Integer)\n"
      "End Sub\n"
      "Function Twice(ByRef n As Integer, Optional_ As Integer = 2) As Integer\n"
      "  Return n * 2\n"
      "End Function\n"
      "Print Twice(3)\n");
  // Declarations go to p.functions in source order, leaving only the Print statement in p.main.
  ASSERT_EQ(p.functions.size(), 2u);
  EXPECT_FALSE(p.functions[0]->isFunction);
  EXPECT_EQ(p.functions[0]->params.size(), 3u);
  EXPECT_TRUE(p.functions[1]->isFunction);
  EXPECT_TRUE(p.functions[1]->params[0].byRef);
  EXPECT_TRUE(p.functions[1]->params[1].defaultValue);
  EXPECT_EQ(p.functions[1]->returnType.name, "Integer");
  EXPECT_EQ(p.main.size(), 1u);
}

TEST(Lexer, AContinuationBeforeACommentMayEndTheScript) {
  // Held in a buffer of exactly its own length, so that a read past the end shows under ASan.
  const std::string text = "Print 1 _ 'comment";
  // A std::string keeps a terminating null after its text, which would hide a read one past the
  // end; the vector has no such byte.
  std::vector<char> exact(text.begin(), text.end());
  std::vector<Token> t = Tokenize(std::string_view(exact.data(), exact.size()));
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0].text, "Print");
  EXPECT_EQ(t[1].integer, 1);
  EXPECT_EQ(t[2].kind, Tok::Newline);
  EXPECT_EQ(t[3].kind, Tok::End);
}

TEST(Lexer, AByteOrderMarkIsNotText) {
  // A \x escape takes every hex digit that follows it. The P of Print is not one, so \xBF ends
  // where it should; a script starting with a letter from A to F would need a split literal.
  Program p = Parse("\xEF\xBB\xBFPrint \"x\"\n");
  ASSERT_EQ(p.main.size(), 1u);
  EXPECT_EQ(p.main[0]->target->text, "Print");
  // Column 1 shows that the three bytes of the mark are not counted as columns.
  EXPECT_EQ(p.main[0]->column, 1);
}

// Deep nesting is refused with a clear error instead of overflowing the stack.
struct DeepCase {
  // Becomes part of the test's name, so it must be unique among the rows and hold only letters,
  // digits and underscores.
  const char* name;
  std::string source;
  const char* message;
};

class DeepNesting : public ::testing::TestWithParam<DeepCase> {};

TEST_P(DeepNesting, IsRefusedWithAPlace) {
  try {
    Parse(GetParam().source);
    FAIL() << "parsed";
  } catch (const SyntaxError& e) {
    EXPECT_EQ(e.line, 1);
    // The error must point to where the limit is passed, not to the start of the expression: after
    // "x = " the 257th parenthesis stands at column 261.
    EXPECT_GT(e.column, 200);
    EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    // More text cannot cure excessive depth, so the prompt must not ask for any.
    EXPECT_FALSE(e.incomplete);
  }
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeepNesting,
    ::testing::Values(
        DeepCase{"parentheses", "x = " + Repeat("(", 8000) + "1" + Repeat(")", 8000) + "\n",
                 "levels of nesting"},
        DeepCase{"unary_minus", "x = " + Repeat("-", 100000) + "1\n", "levels of nesting"},
        DeepCase{"not", "x = " + Repeat("Not ", 20000) + "True\n", "levels of nesting"},
        DeepCase{"one_line_ifs", Repeat("If True Then ", 5000) + "x = 1\n", "levels of nesting"},
        DeepCase{"operator_chain", "x = 1" + Repeat(" + 1", 100000) + "\n", "operators chained"},
        DeepCase{"member_chain", "x = a" + Repeat(".b", 100000) + "\n", "operators chained"},
        DeepCase{"calls_in_a_chain", "x = " + Repeat("f(", 300) + "1" + Repeat(")", 300) + "\n",
                 "levels of nesting"}),
    [](const ::testing::TestParamInfo<DeepCase>& info) { return std::string(info.param.name); });

// Exactly 256 levels are taken, of blocks or of parentheses; the 257th is refused where it
// opens.
TEST(Parser, NestingIsBoundedAtExactly256Levels) {
  auto blocks = [](int n) { return Repeat("If True Then\n", n) + "x = 1\n" + Repeat("End If\n", n); };
  auto parens = [](int n) { return "x = " + Repeat("(", n) + "1" + Repeat(")", n) + "\n"; };
  // The two lambdas have different types; std::function gives the list one element type.
  for (const auto& make :
       {std::function<std::string(int)>(blocks), std::function<std::string(int)>(parens)}) {
    EXPECT_NO_THROW(Parse(make(256)));
    try {
      Parse(make(257));
      FAIL() << "257 levels were taken";
    } catch (const SyntaxError& e) {
      EXPECT_NE(std::string(e.what()).find("at most 256 levels"), std::string::npos) << e.what();
    }
  }
  // Needs no FAIL of its own, since the loop above has already shown that this source throws.
  try {
    Parse(blocks(257));
  } catch (const SyntaxError& e) {
    // blocks puts one If on each line, so the line number equals the level.
    EXPECT_EQ(e.line, 257) << "the If that opens the 257th level";
  }
}

TEST(Parser, WhatTheConsoleLacksIsKeptForTheCheckToRefuse) {
  // Skipped whole, through its End, so that the statements after it still parse.
  Program p = Parse("Structure Point\n  Sub Move()\n  End Sub\nEnd Structure\nGoTo there\nPrint 1\n");
  // The four lines of the Structure become one statement; the inner End Sub must not end the
  // skipping early.
  ASSERT_EQ(p.main.size(), 3u);
  EXPECT_EQ(p.main[0]->kind, Stmt::Kind::Unsupported);
  EXPECT_NE(p.main[0]->name.find("Structure"), std::string::npos);
  EXPECT_EQ(p.main[1]->kind, Stmt::Kind::Unsupported);
  EXPECT_EQ(p.main[1]->line, 5);
  EXPECT_EQ(p.main[2]->kind, Stmt::Kind::Call);
}

TEST(Parser, BranchesOfIfDirectivesNotTakenAreNotRead) {
  // The Windows branch would not parse; it is never read.
  Program mac = Parse("#If TargetWindows Then\n  Print 1 2 3\n#Else\n  Print 4\n#EndIf\nPrint 5\n");
  ASSERT_EQ(mac.main.size(), 2u);
  EXPECT_EQ(mac.main[0]->line, 4);
  // Targets{false} makes DebugBuild false, which selects the #Else branch. This #If also shows
  // that Then may be left out.
  Program built = Parse("#If DebugBuild\nPrint 1\n#Else\nPrint 2\n#EndIf\n", Targets{false});
  ASSERT_EQ(built.main.size(), 1u);
  EXPECT_EQ(built.main[0]->line, 4);
  try {
    Parse("#If TargetAmiga Then\n#EndIf\n");
    FAIL() << "an unknown target was taken";
  } catch (const SyntaxError& e) {
    EXPECT_EQ(e.column, 5);
    EXPECT_NE(std::string(e.what()).find("not supported by the console: #If on TargetAmiga"),
              std::string::npos)
        << e.what();
  }
  EXPECT_THROW(Parse("#EndIf\n"), SyntaxError);
}

TEST(Parser, NestingWithinTheLimitsParses) {
  Program p = Parse("x = " + Repeat("(", 100) + "1" + Repeat(")", 100) + " + " + Repeat("-", 100) + "1" +
                    Repeat(" + 1", 900) + "\n");
  ASSERT_EQ(p.main.size(), 1u);
  // Each addition takes the sum so far as its left side, so the 900 repeated ones alone stack 900
  // levels, still within the chain limit.
  EXPECT_GT(p.main[0]->value->height, 900);
}

// The prompt asks for more text exactly when the parser ran out of script inside a block.
struct Unfinished {
  const char* source;
  bool incomplete;
};

class Incomplete : public ::testing::TestWithParam<Unfinished> {};

TEST_P(Incomplete, OnlyWhenTheScriptEndsInsideABlock) {
  try {
    Parse(GetParam().source);
    FAIL() << "parsed: " << GetParam().source;
  } catch (const SyntaxError& e) {
    EXPECT_EQ(e.incomplete, GetParam().incomplete) << GetParam().source << ": " << e.what();
  }
}

// Running out of text is not enough: "x = (1 +" ends inside an expression and gives false. Nor is
// an open block: in "If x Then" the parser meets a wrong Next before the script ends. An open #If
// counts as a block.
INSTANTIATE_TEST_SUITE_P(
    Cases, Incomplete,
    ::testing::Values(Unfinished{"For i As Integer = 1 To 2\n", true},
                      Unfinished{"If True Then\n  Print 1\nElse\n", true}, Unfinished{"Sub A()\n", true},
                      Unfinished{"Try\n  Print 1\nCatch e\n", true},
                      Unfinished{"Class Point\n  Dim x As Integer\n", true},
                      Unfinished{"#If TargetMacOS\nPrint 1\n", true}, Unfinished{"x = (1 +\n", false},
                      Unfinished{"If x Then\nNext\n", false}, Unfinished{"Print 1 2\n", false}));

}  // namespace
}  // namespace script
