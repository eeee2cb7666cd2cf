// Text and Variants as the host's language has them: each case is a script and what the
// host prints for it (its documented answers).
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "builtins.h"
#include "interpreter.h"

namespace script {
namespace {

// Runs short scripts through an Interpreter joined to a host and compares the text printed, or the
// exception that ends the run, with a fixed answer; a second fixture holds the lists in
// docs/language.md against the names the console and the host report. Each script test gets a
// fresh host, output buffer and interpreter, and its teardown demands that the live handles are
// back at their first count and that the host recorded no fault. Tables of cases feed one test for
// output and one for compile errors. The document tests compare names as sets.
class HostRules : public ::testing::Test {
 protected:
  // Members are built before SetUp runs, so this count is taken with the interpreter already
  // there, while TearDown compares after it is gone. The two agree only if making and destroying
  // an interpreter leaves the count as it was.
  void SetUp() override { baseline_ = host_.Live(); }
  void TearDown() override {
    // The interpreter keeps script variables between runs, so it must go before the count is
    // compared; otherwise objects still held by a variable would look like leaks.
    interp_.reset();
    EXPECT_EQ(host_.Live(), baseline_) << "the script left host handles alive";
    // The text after << is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(host_.Faults().empty()) << host_.Faults().front();
  }
  // Returns what this one run printed. The interpreter stays the same within a test, so variables
  // and modules of an earlier Run are still there. If the script is refused or raises, the
  // exception passes through to the test, and out_ keeps what was printed up to then.
  std::string Run(const std::string& source) {
    // Without this a second Run in the same test would return the first one's text as well.
    out_.str("");
    interp_->Run(source);
    return out_.str();
  }

  host::Host host_;
  host::Counts baseline_;
  std::ostringstream out_;
  // Declared last because its constructor takes host_ and out_: members are built in the order of
  // declaration and destroyed in reverse, so both exist for as long as the interpreter does.
  std::unique_ptr<Interpreter> interp_ = std::make_unique<Interpreter>(host_, out_);
};

// One script and the whole text it must print, final newline included. The unnamed namespace keeps
// this type apart from the Case in language_test.cpp.
struct Case {
  // Becomes part of the test's name, so it has to be unique within its suite and made of letters,
  // digits and underscores, as GoogleTest asks.
  const char* name;
  const char* source;
  const char* output;
};
// Without this GoogleTest would number the cases; with it a failure reads like
// Text/Prints.WhatTheHostPrints/fields_and_replacing.
std::string NameOf(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

// HostRules is already a ::testing::Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class Prints : public HostRules, public ::testing::WithParamInterface<Case> {};
TEST_P(Prints, WhatTheHostPrints) {
  // The script is added to the failure message, since the two outputs alone do not show which
  // expression gave the wrong part.
  EXPECT_EQ(Run(GetParam().source), GetParam().output) << GetParam().source;
}

// A string in Mac Roman, as the plug-in hands one over: 0x8E is é, 0x83 É.
#define MAC_ROMAN "Dim m As String = DefineEncoding(ChrB(&h8E) + \"cran\", Encodings.MacRoman)\n"

// Most answers tell characters from bytes. "Écran" has 5 characters but 6 bytes in UTF-8, as É
// takes two, so Asc gives the code point 201 and AscB the first byte 195; InStrB finds r at byte 4
// where InStr finds it at character 3. InStrB also minds case, hence 0 for "R". In Mac Roman é is
// one byte: AscB gives 142 (0x8E), Asc still 233. In UTF-16 "a€😀" is 3 characters and 2 + 2 + 4 =
// 8 bytes, because the last is a surrogate pair.
INSTANTIATE_TEST_SUITE_P(
    Text, Prints,
    ::testing::Values(
        Case{"utf8_counts_characters",
             "Dim s As String = \"Écran\"\n"
             "Print Str(Len(s)) + \" \" + Str(LenB(s)) + \" \" + Left(s, 1) + \" \" + Right(s, 2) + \" \" + "
             "Mid(s, 2, 3) + \" \" + Str(Asc(s)) + \" \" + Str(AscB(s))\n",
             "5 6 É an cra 201 195\n"},
        Case{"utf8_byte_forms",
             "Dim s As String = \"Écran\"\n"
             "Print Str(LenB(LeftB(s, 2))) + \" \" + RightB(s, 4) + \" \" + MidB(s, 3, 2) + \" \" + "
             "Str(InStrB(s, \"r\")) + \" \" + Str(InStrB(s, \"R\")) + \" \" + Str(InStr(s, \"R\"))\n",
             "2 cran cr 4 0 3\n"},
        Case{"case_follows_unicode",
             "Print Uppercase(\"écran ω\") + \"|\" + Lowercase(\"ÀÉÎ Ω\") + \"|\" + Titlecase(\"élan "
             "vITAL\")\n",
             "ÉCRAN Ω|àéî ω|Élan Vital\n"},
        Case{"comparison_without_case_in_unicode",
             "Print Str(\"ÉCRAN\" = \"écran\") + \" \" + Str(\"Straße\" = \"STRASSE\") + \" \" + Str(\"a\" < "
             "\"B\") "
             "+ \" \" + Str(\"é\" = \"e\")\n",
             "True True True False\n"},
        Case{"mac_roman_from_the_plug_in",
             MAC_ROMAN "Print m + \" \" + Str(Len(m)) + \" \" + Str(LenB(m)) + \" \" + Str(Asc(m)) + \" \" + "
                       "Str(AscB(m)) "
                       "+ \" \" + Str(m = \"ÉCRAN\") + \" \" + m.Encoding.InternetName\n"
                       "Dim u As String = Uppercase(m)\n"
                       "Print u + \" \" + Str(AscB(u)) + \" \" + Str(LenB(ConvertEncoding(m, "
                       "Encodings.UTF8))) + \" \" + "
                       "Left(m, 1) + \" \" + Str(AscB(Left(m, 1)))\n",
             "écran 5 5 233 142 True macintosh\nÉCRAN 131 6 é 142\n"},
        Case{"mac_roman_joined_with_utf8",
             MAC_ROMAN "Dim j As String = m + \" ✓\"\n"
                       "Print j + \" \" + Str(Len(j)) + \" \" + Str(LenB(j)) + \" \" + Str(j.Encoding = "
                       "Encodings.UTF8) + "
                       "\" \" + Str((m + \"s\").Encoding = Encodings.UTF8)\n",
             "écran ✓ 7 10 True True\n"},
        Case{"utf16_counts_characters_and_pairs",
             "Dim u As String = ConvertEncoding(\"a€😀\", Encodings.UTF16)\n"
             "Print Str(Len(u)) + \" \" + Str(LenB(u)) + \" \" + Mid(u, 3, 1) + \" \" + Str(Asc(Mid(u, 2, "
             "1))) + "
             "\" \" + Str(u = \"A€😀\") + \" \" + Str(u.Encoding.Code = Encodings.UTF16.Code)\n",
             "3 8 😀 8364 True True\n"},
        Case{"utf16_big_and_little_endian",
             "Dim b As String = ConvertEncoding(\"é\", Encodings.UTF16BE)\n"
             "Dim l As String = ConvertEncoding(\"é\", Encodings.UTF16LE)\n"
             "Print Str(AscB(b)) + \" \" + Str(AscB(l)) + \" \" + Str(Asc(b)) + \" \" + Str(Asc(l))\n",
             "0 233 233 233\n"},
        Case{"latin_encodings_and_ascii",
             "Dim l As String = ConvertEncoding(\"é\", Encodings.ISOLatin1)\n"
             "Dim w As String = ConvertEncoding(\"€\", Encodings.WindowsLatin1)\n"
             "Dim a As String = ConvertEncoding(\"né\", Encodings.ASCII)\n"
             "Print Str(LenB(l)) + \" \" + Str(AscB(l)) + \" \" + Str(AscB(w)) + \" \" + w + \" \" + a + \" "
             "\" + "
             "Str(Len(DefineEncoding(\"abc\", Encodings.ASCII)))\n",
             "1 233 128 € n? 3\n"},
        Case{"bytes_of_no_encoding",
             "Dim b As String = ChrB(200)\n"
             "Print Str(b.Encoding Is Nil) + \" \" + Str(LenB(b)) + \" \" + Str(Len(b)) + \" \" + "
             "Str(Asc(b)) + "
             "\" \" + Str(Encoding(\"x\") Is Nil)\n",
             "True 1 1 200 False\n"},
        Case{"chr_beyond_the_basic_plane",
             "Print Chr(128512) + \" \" + Str(Len(Chr(128512))) + \" \" + "
             "Str(LenB(Chr(128512))) + \" \" + Str(Asc(Chr(233)))\n",
             "😀 1 4 233\n"},
        Case{"fields_and_replacing",
             "Print NthField(\"a,b,,c\", \",\", 4) + \"|\" + NthField(\"a,b\", \",\", 5) + \"|\" + "
             "Str(CountFields(\"a,b,,c\", \",\")) + \"|\" + NthField(\"1x2X3\", \"X\", 3) + \"|\" + "
             "NthField(\"é·ü·ö\", \"·\", 2)\n"
             "Print ReplaceAll(\"a-b-c\", \"-\", \"+\") + \"|\" + Replace(\"Hello hello\", \"HELLO\", "
             "\"Bye\") + "
             "\"|\" + ReplaceAllB(\"aAa\", \"a\", \"b\") + \"|\" + ReplaceB(\"aAa\", \"A\", \"b\") + \"|\" + "
             "ReplaceAll(\"Écran écran\", \"É\", \"e\")\n",
             "c||4|3|ü\na+b+c|Bye hello|bAb|aba|ecran ecran\n"},
        Case{"trimming_and_comparing",
             "Print \"[\" + LTrim(\"  a  \") + \"][\" + RTrim(\"  a  \") + \"][\" + Trim(\" \" + Chr(160) + "
             "\"a\" + "
             "Chr(9)) + \"]\"\n"
             "Print Str(StrComp(\"abc\", \"ABC\", 0)) + \" \" + Str(StrComp(\"abc\", \"abd\", 1)) + \" \" + "
             "Str(StrComp(\"b\", \"b\", 0)) + \" \" + Str(StrComp(\"B\", \"a\", 1))\n",
             "[a  ][  a][a]\n1 -1 0 1\n"},
        Case{"method_forms",
             "Dim s As String = \"été,hiver\"\n"
             "Print Str(s.Len) + \" \" + Str(s.LenB) + \" \" + s.Left(2) + \" \" + s.Mid(2, 2) + \" \" + "
             "s.NthField(\",\", 2) + \" \" + Str(s.CountFields(\",\")) + \" \" + s.Titlecase + \" \" + "
             "s.ReplaceAll(\"É\", \"e\") + \" \" + Str(s.InStr(\"HIVER\")) + \" \" + Str(s.Asc) + \" \" + "
             "s.Uppercase\n"
             "Dim parts() As String = \"né-là\".Split(\"-\")\n"
             "Print parts(1) + \" \" + Str(\"é\".ConvertEncoding(Encodings.MacRoman).AscB) + \" [\" + "
             "\"  x \".LTrim + \"]\"\n",
             "9 11 ét té hiver 2 Été,Hiver ete,hiver 5 233 ÉTÉ,HIVER\nlà 142 [x ]\n"},
        Case{
            "byte_fields_and_arithmetic",
            "Print NthFieldB(\"aXbxc\", \"x\", 2) + \" \" + Str(CountFieldsB(\"aXbxc\", \"x\")) + \" \" + "
            "Str(Sign(-3)) + Str(Sign(0)) + \" \" + Str(Pow(2, 10)) + \" \" + Str(ATan2(1, 1) * 4) + \" \" + "
            "Str(Exp(Log(5))) + \" \" + Str(Rnd < 1)\n",
            "c 2 -10 1024 3.141593 5 True\n"},
        Case{"split_counts_characters",
             "Dim c() As String = Split(\"aé😀\", \"\")\nPrint Str(c.Ubound) + c(1) + c(2)\n", "2é😀\n"}),
    NameOf);

// The other operand decides how a Variant is read. With v = 5, "value " + v joins text while v + 1
// adds. Two Variants that both hold text join, so "1" and "2" give 12, but "1" and the number 2
// give 3. Text that is no number counts as 0, so "abc" + 1 is 1, and 2.7 put into an Integer is
// cut to 2. An empty Variant reads as "", 0 and Nil. For an array Type adds 4096 to the element's
// code: Integer prints 2, an Integer array 4098.
INSTANTIATE_TEST_SUITE_P(
    Variants, Prints,
    ::testing::Values(
        Case{"concatenation_takes_the_text",
             "Dim v As Variant = 5\nDim w As Variant = \"3\"\n"
             "Print \"value \" + v\nPrint w + \"4\"\nPrint \"n\" & v & w\n",
             "value 5\n34\nn53\n"},
        Case{"arithmetic_takes_the_number",
             "Dim v As Variant = 5\nDim w As Variant = \"3\"\nDim t As Variant = \"abc\"\n"
             "Print Str(v + 1) + \" \" + Str(v * 2.5) + \" \" + Str(w + 4) + \" \" + Str(t + 1) + \" \" + "
             "Str(-w) + \" \" + Str(v + w)\n",
             "6 12.5 7 1 -3 8\n"},
        Case{"two_variants_of_text_join",
             "Dim a As Variant = \"1\"\nDim b As Variant = \"2\"\nDim c As Variant = 2\nPrint a + b\n"
             "Print Str(a + c)\n",
             "12\n3\n"},
        Case{"assignment_converts",
             "Dim v As Variant = 5\nDim w As Variant = \"3\"\nDim t As Variant = \"abc\"\nDim d As Variant = "
             "2.7\n"
             "Dim s As String = v\nDim i As Integer = w\nDim j As Integer = t\nDim k As Integer = d\n"
             "Dim x As Double = w\nDim b As Boolean = v\nDim f As Boolean = t\nDim n As Variant\nDim e As "
             "String = n\n"
             "Print s + \" \" + Str(i * 2) + \" \" + Str(j) + \" \" + Str(k) + \" \" + Str(x / 2) + \" \" + "
             "Str(b) + \" \" + Str(f) + \" [\" + e + \"]\"\n",
             "5 6 0 2 1.5 True False []\n"},
        Case{"comparison_takes_the_other_side",
             "Dim v As Variant = 5\nDim w As Variant = \"3\"\n"
             "Print Str(v = \"5\") + \" \" + Str(v > 4) + \" \" + Str(w < 10) + \" \" + Str(w = 3) + \" \" + "
             "Str(v > w) + \" \" + Str(v = Nil)\n",
             "True True True True True False\n"},
        Case{"parameters_and_returns_convert",
             "Function Twice(s As String) As String\n  Return s + s\nEnd Function\n"
             "Function Back(v As Variant) As Integer\n  Return v\nEnd Function\n"
             "Dim v As Variant = 4\nPrint Twice(v) + \" \" + Str(Back(\"12\") + 1)\n",
             "44 13\n"},
        Case{
            "members_of_every_variant",
            "Dim v As Variant = 5\nDim w As Variant = \"3.5\"\nDim t As Variant = \"abc\"\nDim n As Variant\n"
            "Dim a() As Integer = Array(1, 2)\nDim va As Variant = a\nDim c As Variant = &c102030\n"
            "Print v.StringValue + \" \" + Str(v.IntegerValue + 1) + \" \" + Str(w.DoubleValue * 2) + \" \" "
            "+ "
            "Str(w.IntegerValue) + \" \" + Str(w.Int64Value) + \" \" + Str(w.SingleValue) + \" \" + "
            "Str(t.BooleanValue) + \" \" + Str(v.BooleanValue)\n"
            "Print Str(v.Type) + \" \" + Str(w.Type) + \" \" + Str(n.Type) + \" \" + Str(va.Type) + \" \" + "
            "Str(c.Type) + \" \" + Str(c.ColorValue = &c102030)\n"
            "Print Str(n.IsNull) + \" \" + Str(v.IsNull) + \" \" + Str(v.IsNumeric) + \" \" + "
            "Str(w.IsNumeric) + "
            "\" \" + Str(t.IsNumeric) + \" \" + Str(va.IsArray) + \" \" + Str(v.IsArray) + \" [\" + "
            "n.StringValue + \"] \" + Str(n.IntegerValue)\n",
            "5 6 7 3 3 3.5 False True\n2 8 0 4098 16 True\nTrue False True True False True False [] 0\n"},
        Case{"objects_and_dates_in_variants",
             "Dim d As New Dictionary\nDim v As Variant = d\nDim w As Variant = New Date\nDim n As Variant\n"
             "Print Str(v.ObjectValue Is d) + \" \" + Str(w.DateValue.Year > 2000) + \" \" + "
             "Str(n.ObjectValue Is "
             "Nil) + \" \" + Str(v.Type)\n",
             "True True True 9\n"},
        Case{"dictionary_values_are_variants",
             "Dim d As New Dictionary\nd.Value(\"n\") = 3\nd.Value(\"s\") = \"7\"\n"
             "Print \"n=\" + d.Value(\"n\") + \" \" + Str(d.Value(\"n\") + d.Value(\"s\")) + \" \" + "
             "d.Value(\"s\").StringValue + \" \" + Str(d.Value(\"s\").IntegerValue * 2)\n"
             "Dim total As Integer = d.Value(\"s\")\nIf d.Value(\"n\") > 2 Then Print Str(total)\n",
             "n=3 10 7 14\n7\n"}),
    NameOf);

// Statics live as long as the program, not the call. Counter returns n + seen.Ubound: 101 + 0,
// then 102 + 1 = 103, then 103 + 2 = 105, while Other has an n of its own and gives 5 and 10.
// Tally sums 1 to 3 twice and prints 6, then 12. In Displays, Total is Count 2 + Hidden 42 = 44;
// once Count is 3 the limit makes Add return early, so Count stays 3. Geometry's Grow calls the
// module's own Square, 4 + 9 = 13, although a Square outside returns -1.
INSTANTIATE_TEST_SUITE_P(
    Forms, Prints,
    ::testing::Values(
        Case{
            "static_locals_keep_their_values",
            "Function Counter() As Integer\n  Static n As Integer = 100\n  Static seen() As String\n  n = n "
            "+ 1\n"
            "  seen.Append Str(n)\n  Return n + seen.Ubound\nEnd Function\n"
            "Function Other() As Integer\n  Static n As Integer\n  n = n + 5\n  Return n\nEnd Function\n"
            "Print Str(Counter) + \" \" + Str(Counter) + \" \" + Str(Other) + \" \" + Str(Counter) + \" \" + "
            "Str(Other)\n",
            "101 103 5 105 10\n"},
        Case{"static_in_a_loop_is_made_once",
             "Sub Tally()\n  For i As Integer = 1 To 3\n    Static total As Integer\n    total = total + i\n"
             "    If i = 3 Then Print Str(total)\n  Next\nEnd Sub\nTally\nTally\n",
             "6\n12\n"},
        Case{
            "optional_parameters_take_their_types_default",
            "Sub Greet(name As String, Optional times As Integer, Optional loud As Boolean, Optional tail As "
            "String)\n  Print name + Str(times) + Str(loud) + \"[\" + tail + \"]\"\nEnd Sub\n"
            "Greet \"a\"\nGreet \"b\", 2\nGreet \"c\", 3, True, \"!\"\n",
            "a0False[]\nb2False[]\nc3True[!]\n"},
        Case{
            "a_module_keeps_its_list",
            "Module Displays\n  Const kLimit = 3\n  Private mNames() As String\n  Dim Count As Integer\n"
            "  Global Prefix As String = \"d:\"\n\n  Sub Add(name As String)\n    If Count >= kLimit Then "
            "Return\n"
            "    mNames.Append Prefix + name\n    Count = Count + 1\n  End Sub\n"
            "  Function Names() As String\n    Return Join(mNames, \",\")\n  End Function\n"
            "  Private Function Hidden() As Integer\n    Return 42\n  End Function\n"
            "  Global Function Total() As Integer\n    Return Count + Hidden\n  End Function\nEnd Module\n"
            "Displays.Add \"main\"\nDisplays.Add(\"side\")\n"
            "Print Displays.Names + \" \" + Str(Displays.Count) + \" \" + Str(Displays.kLimit) + \" \" + "
            "Str(Total)\n"
            "Displays.Count = 3\nPrefix = \"x:\"\nDisplays.Add \"more\"\nPrint Str(Displays.Count) + \" \" + "
            "Displays.Prefix\n",
            "d:main,d:side 2 3 44\n3 x:\n"},
        Case{"module_members_by_their_own_names_inside",
             "Module Geometry\n  Area As Double\n  Function Square(x As Double) As Double\n    Return x * x\n"
             "  End Function\n  Sub Grow(by As Double)\n    Area = Area + Square(by)\n  End Sub\nEnd Module\n"
             "Function Square(x As Double) As Double\n  Return -1\nEnd Function\n"
             "Geometry.Grow 2\nGeometry.Grow 3\nPrint Str(Geometry.Area) + \" \" + Str(Square(2)) + \" \" + "
             "Str(Geometry.Square(4))\n",
             "13 -1 16\n"},
        Case{"pragmas_the_host_knows_mean_nothing_here",
             "#Pragma DisableBackgroundTasks\n#pragma BreakOnExceptions False\nSub S(x As Integer)\n"
             "  #Pragma Unused x\n  #Pragma DisableBoundsChecking\n  Print \"ran\"\nEnd Sub\nS 1\n",
             "ran\n"}),
    NameOf);

// The prompt runs one piece at a time: a module declared in one is there for the next.
TEST_F(HostRules, AModuleStaysForLaterRuns) {
  // This piece holds nothing but the declaration, so it prints nothing, and the module's n starts
  // at 0.
  Run("Module Tally\n  Private n As Integer\n  Sub Bump()\n    n = n + 1\n  End Sub\n"
      "  Function Now() As Integer\n    Return n\n  End Function\nEnd Module\n");
  // Both calls change the same n that the earlier run declared, hence 2; a module made anew for
  // each run would not know Tally at all.
  EXPECT_EQ(Run("Tally.Bump\nTally.Bump\nPrint Str(Tally.Now)\n"), "2\n");
  // Private holds across runs too: code outside the module cannot name n, and the refusal comes
  // from the compile step, before anything runs.
  EXPECT_THROW(Run("Print Str(Tally.n)\n"), CompileErrors);
}

TEST_F(HostRules, AnUnknownPragmaIsRefused) {
  try {
    Run("#Pragma Frobnicate\nPrint \"no\"\n");
    // FAIL records the failure and returns from the test, so the check of the output below is not
    // reached in that case.
    FAIL() << "ran";
  } catch (const SyntaxError& e) {
    // Looks for a fragment, so the message may carry more around it, such as a position.
    EXPECT_NE(std::string(e.what()).find("unknown #Pragma Frobnicate"), std::string::npos) << e.what();
  }
  // Run emptied out_ before the script began, so an empty buffer here proves that nothing was
  // printed.
  EXPECT_EQ(out_.str(), "");
}

// What a Variant does not convert to raises as in the host.
TEST_F(HostRules, AVariantHoldingAnObjectIsNoText) {
  // The compile step accepts this script, because a Variant may hold anything; only running it
  // shows that a Dictionary has no text to give.
  try {
    Run("Dim v As Variant = New Dictionary\nDim s As String = v\n");
    FAIL() << "converted";
  } catch (const Thrown& t) {
    EXPECT_EQ(t.className, "TypeMismatchException");
    // Script lines count from 1, so 2 is the Dim of s, where the conversion is asked for, and not
    // the line that filled v.
    EXPECT_EQ(t.line, 2);
  }
  try {
    // The same interpreter accepts a second Dim of v. An Integer gives no date, so reading
    // DateValue raises, though the compile step let it through.
    Run("Dim v As Variant = 3\nPrint Str(v.DateValue.Year)\n");
    FAIL() << "converted";
  } catch (const Thrown& t) {
    EXPECT_EQ(t.className, "TypeMismatchException");
  }
}

// A script that must not compile, with a fragment of the message it is refused with.
struct Refusal {
  const char* source;
  // Searched for within the error's message, so it can leave out whatever surrounds the part that
  // matters.
  const char* message;
};
// A refused script must leave the host as it was too: the checks in the teardown of HostRules
// apply here as they do to scripts that run.
class Refuses : public HostRules, public ::testing::WithParamInterface<Refusal> {};

// The compile step lets a Variant through where the host does, and refuses the rest.
TEST_P(Refuses, AsTheHostsCompilerDoes) {
  // Another kind of exception, such as one raised at run time, is not caught here and fails the
  // test, so each refusal is known to come from the compile step.
  try {
    Run(GetParam().source);
    FAIL() << "ran: " << GetParam().source;
  } catch (const CompileErrors& e) {
    // ASSERT ends the test on a wrong count, which keeps errors[0] below from reading an empty
    // list. It also means that a new case must contain a single mistake.
    ASSERT_EQ(e.errors.size(), 1u) << e.what();
    EXPECT_NE(e.errors[0].message.find(GetParam().message), std::string::npos) << e.errors[0].message;
  }
}

// These mirror what Variants are allowed above. "a" + 5 is refused between a declared String and
// Integer, though a Variant holding 5 joins with text; StringValue belongs to a Variant and not to
// an Integer; and IntegerValue can be read but not assigned. The cases have no names, so
// GoogleTest numbers them from 0 in this order.
INSTANTIATE_TEST_SUITE_P(
    Cases, Refuses,
    ::testing::Values(
        Refusal{"Print \"a\" + 5\n", "cannot use + on String and Integer"},
        Refusal{"Dim s As String = 5\n", "expected String for s, found Integer"},
        Refusal{"Dim i As Integer = \"5\"\n", "expected Integer for i, found String"},
        Refusal{"Dim i As Integer\nPrint i.StringValue\n", "Integer has no member named StringValue"},
        Refusal{"Dim v As Variant\nv.IntegerValue = 3\n", "cannot assign to a Variant's .IntegerValue"},
        Refusal{"Dim v As Variant\nPrint Str(v.IsNull(1))\n", ".IsNull takes no arguments"},
        Refusal{"Print DefineEncoding(\"a\", 5)\n", "DefineEncoding needs a TextEncoding"},
        Refusal{"Dim e As New TextEncoding\n", "its constructor is private"},
        Refusal{"Print Len(Encodings.UTF8)\n", "Len needs a String, a number or a Boolean"}));

// docs/language.md lists what the console has and lacks; each list is the console's own.
class LanguageDocument : public ::testing::Test {
 protected:
  // QVJ_SOURCE_DIR must be a string literal, since it is joined to the path by the compiler. A
  // file that cannot be opened gives an empty text, which Paragraph then reports.
  static std::string Read() {
    std::ifstream in(QVJ_SOURCE_DIR "/docs/language.md");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The text from the line beginning with `start` up to the next empty line.
  static std::string Paragraph(const std::string& doc, const std::string& start) {
    // The newline in front ties the match to the beginning of a line, so the same words in the
    // middle of a sentence are passed over.
    size_t a = doc.find("\n" + start);
    EXPECT_NE(a, std::string::npos) << "no paragraph beginning " << start;
    // ASSERT cannot be used in a function that returns a value, so the failure is recorded with
    // EXPECT and the function leaves by hand with an empty text.
    if (a == std::string::npos) return "";
    size_t b = doc.find("\n\n", a + 1);
    // The result keeps the newline before its first line; the callers below count on that or skip
    // it. Without an empty line after it, the paragraph runs to the end of the document.
    return doc.substr(a, b == std::string::npos ? std::string::npos : b - a);
  }
  // Names in backticks, with what comes before them in the backticks (s. or v.) dropped.
  static std::set<std::string> Names(const std::string& text, const std::string& prefix = "") {
    std::set<std::string> names;
    // The prefix goes into the pattern as it is, so callers escape its dots and may use only
    // groups that do not capture; a capturing one would become group 1 in place of the name. The
    // closing backtick must follow the name at once, so `f(x)` is not taken.
    std::regex name("`" + prefix + "([A-Za-z][A-Za-z0-9_.]*)`");
    // The iterator points into text and name without copying them; both live until the loop ends.
    for (auto it = std::sregex_iterator(text.begin(), text.end(), name); it != std::sregex_iterator(); ++it)
      names.insert((*it)[1]);
    return names;
  }
  // Turning the list into a set drops its order and any repeats, so that it can be compared with
  // the names found in the document.
  static std::set<std::string> Set(const std::vector<std::string>& names) {
    return {names.begin(), names.end()};
  }
  std::string doc_ = Read();
};

TEST_F(LanguageDocument, ItsBuiltinTableIsTheConsolesOwn) {
  std::string table = Paragraph(doc_, "| function | answers |");
  std::set<std::string> documented;
  std::istringstream rows(table);
  // Goes through the table row by row. The first row is empty, because the paragraph begins with a
  // newline.
  for (std::string row; std::getline(rows, row);) {
    // Tests whether the row begins with a bar and a backtick, which leaves out the empty row, the
    // heading and the rule under it.
    if (row.rfind("| `", 0) != 0) continue;
    // Cuts the row at the end of its first cell, so names mentioned in the answers column do not
    // count. A cell with several names gives all of them.
    std::set<std::string> first = Names(row.substr(0, row.find(" |", 2)));
    documented.insert(first.begin(), first.end());
  }
  // Equality works both ways: a builtin without a row fails the test, and so does a row without a
  // builtin.
  EXPECT_EQ(documented, Set(BuiltinNames()));
}

TEST_F(LanguageDocument, ItsMemberListsAreTheConsolesOwn) {
  // With the prefix, `s.Trim` counts as Trim, while a name in backticks without s. before it is
  // left out.
  std::set<std::string> text = Names(Paragraph(doc_, "Text members"), "s\\.");
  EXPECT_EQ(text, Set(ValueMethodNames("string")));
  std::set<std::string> variant = Names(Paragraph(doc_, "Variants convert as in the host"), "v\\.");
  EXPECT_EQ(variant, Set(VariantMemberNames()));
}

TEST_F(LanguageDocument, ItsEncodingsAreTheHostsOwn) {
  std::string para = Paragraph(doc_, "Text is bytes in an encoding");
  // If this phrase leaves the document, find gives npos and substr throws, which fails the test;
  // the wording here and there must change together.
  std::string list = para.substr(para.find("`Encodings` names the encodings"));
  list = list.substr(0, list.find("; a `TextEncoding`"));
  // The optional prefix lets `UTF8` and `Encodings.UTF8` both count as UTF8.
  std::set<std::string> documented = Names(list, "(?:Encodings\\.)?");
  // The phrase that opens the list has the class's own name in backticks, which is not an
  // encoding.
  documented.erase("Encodings");
  host::Host host;
  std::set<std::string> registered;
  // Each encoding is a shared method of the class Encodings, which the host registers by itself;
  // no interpreter is needed to ask for them.
  for (const host::MethodInfo& m : host.FindClass("Encodings")->sharedMethods)
    registered.insert(m.signature.name);
  EXPECT_EQ(documented, registered);
}

TEST_F(LanguageDocument, WhatItSaysIsMissingIsRefusedAsMissing) {
  std::string item = Paragraph(doc_, "- the functions");
  // The item begins with a newline and a dash, so the search for the next item starts at 1; from 0
  // it would find this one and leave nothing. With no further item the whole paragraph is taken.
  std::set<std::string> missing = Names(item.substr(0, item.find("\n-", 1)));
  EXPECT_EQ(missing, Set(NotInConsoleNames()));
  host::Host host;
  for (const std::string& name : missing) {
    // Builds the bare name as an expression by hand, so the check is tested without the parser.
    Expr e{};
    e.kind = Expr::Kind::Name;
    e.line = e.column = 1;
    e.text = name;
    // Known{} holds no declarations, so nothing in a script can lend the name a meaning.
    std::vector<CompileError> errors = CheckExpression(e, host, Known{});
    ASSERT_EQ(errors.size(), 1u) << name;
    // The whole message is compared: a missing function must be told apart from a name the console
    // has never heard of.
    EXPECT_EQ(errors[0].message, "not supported by the console: " + name);
  }
}

}  // namespace
}  // namespace script
