// The script language, run in a host that holds only its own classes and the C++ Gadget.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "gadget.h"
#include "interpreter.h"
#include "session.h"

namespace script {
namespace {

// Runs script programs in a host that also holds the Gadget classes, and checks their output, the
// exceptions that leave them, the refusals of the compile step and the way the prompt shows
// values. The fixture registers the classes, counts the live handles, and after each test destroys
// the interpreter and expects the same count and no faults. Run returns the output of one script,
// and Uncaught the exception that ends one; both use the same interpreter, so variables carry over
// within a test. Tests of the log and of stopping make an interpreter of their own on the same
// host, in an inner scope so that it is gone before the handles are counted.
class Language : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before the count, so whatever the registration keeps alive belongs to the baseline.
    // The interpreter exists by now, so it has to find classes that were registered after it was
    // made.
    qvj::test::RegisterGadget(host_);
    baseline_ = host_.Live();
  }
  void TearDown() override {
    // Lets go of the variables the scripts left behind; a Gadget still held by one of them would
    // otherwise count as a leak.
    interp_.reset();
    EXPECT_EQ(host_.Live(), baseline_) << "the script left host handles alive";
    EXPECT_TRUE(host_.Faults().empty()) << host_.Faults().front();
  }
  // An exception from the script goes on to the caller, with the output so far left in out_. Tests
  // that run twice rely on the buffer being emptied first.
  std::string Run(const std::string& source) {
    out_.str("");
    interp_->Run(source);
    return out_.str();
  }
  // The script exception that ends `source`, unhandled.
  Thrown Uncaught(const std::string& source) {
    // The output is of no interest here, so out_ is left as it is. An error that is not a Thrown,
    // such as a refusal to compile, passes on and fails the test.
    try {
      interp_->Run(source);
    } catch (const Thrown& t) {
      return t;
    }
    // ADD_FAILURE does not return, unlike FAIL, so it can stand in a function that gives a value.
    // The empty Thrown after it lets the caller's own checks go on.
    ADD_FAILURE() << "nothing was raised by:\n" << source;
    return {};
  }

  host::Host host_;
  host::Counts baseline_;
  std::ostringstream out_;
  // Needs host_ and out_ to be built before it and destroyed after it, so it has to stay below
  // them.
  std::unique_ptr<Interpreter> interp_ = std::make_unique<Interpreter>(host_, out_);
};

// A program with its complete output; the name tells the failing case.
struct Case {
  const char* name;
  const char* source;
  const char* output;
};

// Each case gets its own host and interpreter, so no program sees another's variables or
// functions.
class Programs : public Language, public ::testing::WithParamInterface<Case> {};

TEST_P(Programs, PrintWhatTheHostsLanguageWould) { EXPECT_EQ(Run(GetParam().source), GetParam().output); }

// In while_and_do i goes 3, 6, 12, 24, and Do Until i < 30 tests before its first pass, so 24
// stays. The end of a For is read on each pass: an Append in the first moves Ubound from 2 to 3
// and gives 4 passes. In byref_in_script_subs x becomes 1, y stays 0 as m is a copy, and a(1)
// becomes 3, hence 103. And stops at a false left side, or a(0) on an empty array would raise. In
// byte_order_mark the P ends the escape \xBF; a letter from A to F there would be read as part of
// it.
INSTANTIATE_TEST_SUITE_P(
    Cases, Programs,
    ::testing::Values(
        Case{"precedence", "Print Str(1 + 2 * 3 - 4 / 2)\nPrint Str(-2 ^ 2) + \" \" + Str(2 ^ 10)\n",
             "5\n-4 1024\n"},
        Case{"integer_division_and_mod",
             "Print Str(7 \\ 2) + \" \" + Str(-7 \\ 2) + \" \" + Str(7 Mod 3) + \" \" + Str(7 / 2)\n",
             "3 -3 1 3.5\n"},
        Case{"hex_and_bitwise",
             "Print Hex(&hFF + 1) + \" \" + Hex(-1) + \" \" + Str(6 And 3) + Str(6 Or 3) + \" \" + Str(Not "
             "0)\n",
             "100 FFFFFFFF 27 -1\n"},
        Case{"hex_literal_above_int32", "Dim u As UInt32 = &hFFFFFFFF\nPrint Str(u) + \" \" + Hex(u)\n",
             "4294967295 FFFFFFFF\n"},
        Case{"ptr_into_integers_as_its_address",
             "Dim p As Ptr = &h1000\nDim i As Integer = p\nDim u As UInt32 = p\nPrint Str(i + 1) + \" \" + "
             "Hex(u)\n",
             "4097 1000\n"},
        Case{"vartype_codes",
             "Dim a() As String\nDim d As New Date\nDim v As Variant = 1.5\n"
             "Print Str(VarType(Nil)) + \" \" + Str(VarType(7)) + \" \" + Str(VarType(&h7FFFFFFFFF)) + \" \" "
             "+ Str(VarType(v)) + \" \" + "
             "Str(VarType(\"x\")) + \" \" + Str(VarType(True)) + \" \" + Str(VarType(d)) + \" \" + "
             "Str(VarType(a))\n",
             "0 2 3 5 8 11 7 4104\n"},
        Case{"doubles", "Print Str(0.1 + 0.2)\nPrint Str(60.0)\nPrint Str(1.0e7)\nPrint Str(1 / 3)\n",
             "0.3\n60\n1e+7\n0.3333333\n"},
        Case{"integer_declared_truncates",
             "Dim i As Integer = 7.9\nDim j As Integer = -7.9\nPrint Str(i) + \" \" + Str(j)\n", "7 -7\n"},
        Case{"strings_compare_without_case",
             "If \"Apple\" = \"aPPLE\" Then Print \"same\"\nIf \"a\" < \"B\" Then Print \"before\"\n",
             "same\nbefore\n"},
        Case{"string_functions",
             "Dim s As String = \"Display\"\nPrint Left(s, 3) + \"|\" + Right(s, 3) + \"|\" + Mid(s, 2, 3) + "
             "\"|\" + Str(Len(s)) + \"|\" + Str(InStr(s, \"play\"))\n",
             "Dis|lay|isp|7|4\n"},
        Case{"and_or_short_circuit",
             "Dim a() As Integer\nIf a.Ubound >= 0 And a(0) = 1 Then Print \"no\"\nIf a.Ubound < 0 Or a(0) = "
             "1 Then Print \"yes\"\n",
             "yes\n"},
        Case{"for_step_and_down",
             "Dim s As String\nFor i As Integer = 10 To 1 Step -3\n  s = s + Str(i) + \" \"\nNext\nFor x As "
             "Double = 0 To 1 Step 0.5\n  s = s + Str(x) + \" \"\nNext x\nPrint s\n",
             "10 7 4 1 0 0.5 1 \n"},
        Case{"for_reads_its_end_every_pass",
             "Dim a() As Integer = Array(1, 2, 3)\nDim n As Integer\nFor i As Integer = 0 To a.Ubound\n  If "
             "i = 0 Then a.Append 4\n  n = n + 1\nNext\nPrint Str(n)\n",
             "4\n"},
        Case{"for_each_exit_continue",
             "Dim names() As String = Array(\"a\", \"b\", \"c\", \"d\")\nFor Each n As String In names\n  If "
             "n = \"b\" Then Continue\n  If n = \"d\" Then Exit For\n  Print n\nNext\n",
             "a\nc\n"},
        Case{"while_and_do",
             "Dim i As Integer\nWhile i < 3\n  i = i + 1\nWend\nDo\n  i = i * 2\nLoop Until i > 20\nDo Until "
             "i < 30\n  i = i - 5\nLoop\nPrint Str(i)\n",
             "24\n"},
        Case{"nested_exit_leaves_the_named_loop",
             "Dim found As String\nFor i As Integer = 1 To 3\n  For j As Integer = 1 To 3\n    If i * j = 4 "
             "Then\n      found = Str(i) + \"x\" + Str(j)\n      Exit For\n    End If\n  Next\nNext\nPrint "
             "found\n",
             "2x2\n"},
        Case{"if_elseif_else",
             "For Each n As Integer In Array(1, 2, 3)\n  If n = 1 Then\n    Print \"one\"\n  ElseIf n = 2 "
             "Then\n    Print \"two\"\n  Else\n    Print \"many\"\n  End If\nNext\n",
             "one\ntwo\nmany\n"},
        Case{"select_case",
             "For Each n As Integer In Array(1, 5, 9)\n  Select Case n\n  Case 1, 2\n    Print \"small\"\n  "
             "Case 5\n    Print \"five\"\n  Case Else\n    Print \"other\"\n  End Select\nNext\n",
             "small\nfive\nother\n"},
        Case{"color_literals_and_the_text_operator",
             "Dim c As Color = &c00FF80\nDim count As Integer = 3\nPrint Str(VarType(c)) + \" \" + Str(c = "
             "&c00FF80) + \" \" + "
             "Str(c = &c00FF81) + \" \" + \"n\" &count\n",
             "16 True False n3\n"},
        Case{"if_operator_evaluates_one_side",
             "Function Loud(s As String) As String\n  Print \"evaluated \" + s\n  Return s\nEnd Function\n"
             "Dim n As Integer = 3\nPrint If(n > 2, Loud(\"big\"), Loud(\"small\"))\nPrint Str(If(n = 0, 1, "
             "2.5))\n",
             "evaluated big\nbig\n2.5\n"},
        Case{"select_case_is_and_ranges",
             "For Each n As Integer In Array(-3, 0, 4, 7, 12)\n  Select Case n\n  Case Is < 0\n    Print "
             "\"negative\"\n"
             "  Case 0, 10 To 20\n    Print \"zero or teens\"\n  Case 1 To 5, Is = 7\n    Print \"small\"\n  "
             "End Select\nNext\n"
             "Select Case \"m\"\nCase \"a\" To \"k\"\n  Print \"early\"\nCase Is >= \"l\"\n  Print "
             "\"late\"\nEnd Select\n",
             "negative\nzero or teens\nsmall\nsmall\nzero or teens\nlate\n"},
        Case{"functions_recursion_defaults",
             "Function Fact(n As Integer) As Integer\n  If n <= 1 Then Return 1\n  Return n * Fact(n - "
             "1)\nEnd Function\n"
             "Function Greet(name As String, greeting As String = \"Hello\") As String\n  Return greeting + "
             "\", \" + name\nEnd Function\n"
             "Print Str(Fact(10))\nPrint Greet(\"you\")\nPrint Greet(\"you\", \"Hi\")\n",
             "3628800\nHello, you\nHi, you\n"},
        Case{"call_lets_the_answer_go",
             "Function Noisy(n As Integer) As Integer\n  Print \"called with \" + Str(n)\n  Return n\nEnd "
             "Function\n"
             "Call Noisy(2)\nDim call As Integer = 3\ncall = call + 1\nPrint Str(call)\n",
             "called with 2\n4\n"},
        Case{"byref_in_script_subs",
             "Sub Bump(ByRef n As Integer, m As Integer)\n  n = n + 1\n  m = m + 1\nEnd Sub\nDim a() As "
             "Integer = Array(1, 2)\nDim x, y As Integer\nBump x, y\nBump a(1), y\nPrint Str(x) + Str(y) + "
             "Str(a(1))\n",
             "103\n"},
        Case{"arrays_grow_and_shrink",
             "Dim a(2) As Integer\na(0) = 5\na.Append 7\na.Insert 1, 6\na.Remove 0\nPrint Str(a.Ubound) + "
             "\":\" + Join(Array(Str(a(0)), Str(a(1)), Str(a(2)), Str(a(3))), \",\") + \" \" + "
             "Str(a.IndexOf(7)) + \" \" + Str(Ubound(a))\n",
             "3:6,0,0,7 3 3\n"},
        Case{"arrays_are_shared_by_assignment",
             "Dim a() As Integer = Array(1)\nDim b() As Integer = a\nb.Append 2\nPrint Str(a.Ubound)\n",
             "1\n"},
        Case{"try_catch_by_class_and_finally",
             "Try\n  Dim a() As Integer\n  Print Str(a(3))\nCatch e As NilObjectException\n  Print "
             "\"nil\"\nCatch e As OutOfBoundsException\n  Print \"bounds: \" + e.Message\nFinally\n  Print "
             "\"done\"\nEnd Try\n",
             "bounds: index 3 is outside 0 to -1\ndone\n"},
        Case{"raise_and_catch_own_exception",
             "Try\n  Dim e As New RuntimeException\n  e.Message = \"mine\"\n  Raise e\nCatch err As "
             "RuntimeException\n  Print err.Message\nEnd Try\n",
             "mine\n"},
        Case{"byte_order_mark", "\xEF\xBB\xBFPrint \"first line\"\n", "first line\n"},
        Case{"if_directives_see_a_mac",
             "#If TargetMacOS And Not TargetWindows Then\n  Print \"mac\"\n#ElseIf TargetLinux\n  Print "
             "\"linux\"\n#Else\n"
             "  Declare Sub Never Lib \"none\" ()\n#EndIf\n#If Target64Bit Or TargetARM\n  Print "
             "\"wide\"\n#ElseIf DebugBuild\n"
             "  Print \"debug, 32-bit Intel\"\n#End If\n",
             "mac\ndebug, 32-bit Intel\n"},
        Case{"redim_keeps_what_fits",
             "Dim a() As Integer = Array(1, 2, 3)\nReDim a(4)\nPrint Str(a.Ubound) + \" \" + Str(a(2)) + \" "
             "\" + Str(a(4))\n"
             "ReDim a(0)\nPrint Str(a.Ubound) + \" \" + Str(a(0))\nReDim a(-1)\nPrint Str(a.Ubound)\n",
             "4 3 0\n0 1\n-1\n"},
        Case{"format_patterns",
             "Print Format(1234.5, \"#,##0.00\") + \"|\" + Format(-3.14159, \"0.0\") + \"|\" + Format(0.256, "
             "\"0%\") + \"|\" + "
             "Format(5, \"000\") + \"|\" + Format(0.5, \"#.##\") + \"|\" + Format(12345.678, \"0.00e+00\") + "
             "\"|\" + "
             "Format(-2, \"#;(#)\") + \"|\" + Format(0, \"#;(#);zero\") + \"|\" + Format(7, \"+#\") + \"|\" "
             "+ Format(42, \"\\$#\")\n",
             "1,234.50|-3.1|26%|005|.5|1.23e+04|(2)|zero|+7|$42\n"},
        Case{"dictionary_keys_values_count",
             "Dim d As New Dictionary\nd.Value(\"a\") = 1\nd.Value(\"b\") = \"two\"\n"
             "Dim keys() As Variant = d.Keys\nPrint Str(d.Count) + \" \" + keys(0) + keys(1) + \" \" + "
             "Str(d.Values(0)) + d.Values(1)\n",
             "2 ab 1two\n"},
        Case{"array_sort_indexof_remove",
             "Dim s() As String = Array(\"pear\", \"Apple\", \"fig\")\ns.Sort\nPrint Join(s, \",\")\n"
             "Dim n() As Integer = Array(3, 1, 2, 1)\nn.Sort\nPrint Join(Split(Str(n(0)) + Str(n(1)) + "
             "Str(n(2)) + Str(n(3)), \"\"), \"\")"
             " + \" \" + Str(n.IndexOf(2)) + \" \" + Str(n.IndexOf(9)) + \" \" + Str(n.IndexOf(1, "
             "2))\nn.Remove 0\nPrint Str(n.Ubound)\n",
             "Apple,fig,pear\n1123 2 -1 -1\n2\n"},
        Case{"conversions",
             "Dim n As Integer = 42\nDim x As Double = 2.5\nDim s As String = \" 12.5abc\"\n"
             "Print n.ToString + \" \" + x.ToString + \" \" + True.ToString + \" \" + CStr(7) + \" \" + "
             "Str(Val(s) * 2) + \" \" + "
             "Str(Val(\"&hFF\")) + \" \" + Str(s.Val) + \" \" + Str(s.Length)\n",
             "42 2.5 True 7 25 255 12.5 8\n"},
        Case{"text_members",
             "Dim s As String = \"  Display Two \"\nDim t As String = s.Trim\n"
             "Print t.Left(3) + \"|\" + t.Right(3) + \"|\" + t.Uppercase + \"|\" + t.Lowercase + \"|\" + "
             "Str(t.IndexOf(\"two\")) + "
             "\"|\" + Str(t.IndexOf(\"three\")) + \"|\" + Str(\" 12 \".ToInteger + 1)\n",
             "Dis|Two|DISPLAY TWO|display two|8|-1|13\n"},
        Case{"nil_object_is_raised_and_caught",
             "Dim g As Gadget\nTry\n  Print Str(g.Count)\nCatch e As NilObjectException\n  Print "
             "\"caught\"\nEnd Try\n",
             "caught\n"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Goes through properties, methods, shared constants and a shared method that gives an object.
// With Count at 4, Scale(1.5) answers 6 and Label "gadget 4". Make(9) gives a new object, so m Is
// g is False although both are Gadgets.
TEST_F(Language, HostClassMembersByTheirDeclarations) {
  EXPECT_EQ(Run("Dim g As New Gadget\n"
                "g.Count = 4\n"
                "g.Level = 0.5\n"
                "Print Str(g.Count) + \" \" + Str(g.Level)\n"
                "Print Str(g.Add(2, 3)) + \" \" + Str(g.Scale(1.5)) + \" \" + g.Label\n"
                "Print Str(Gadget.kAnswer) + \" \" + Gadget.kWord\n"
                "Dim m As Gadget = Gadget.Make(9)\n"
                "Print Str(m.Count) + \" \" + Str(m IsA Gadget) + \" \" + Str(m Is g)\n"),
            "4 0.5\n5 6 gadget 4\n42 hello\n9 True False\n");
}

// The constant is found through an instance and through the subclass's name. IsA asks about the
// object itself, not about the type of its variable, so g, declared as Gadget, is still a Gizmo.
TEST_F(Language, ASubclassHasWhatItsSuperclassDeclares) {
  EXPECT_EQ(Run("Dim z As New Gizmo\nz.Count = 2\nDim g As Gadget = z\n"
                "Print Str(z.kAnswer) + \" \" + Str(Gizmo.kAnswer) + \" \" + Str(z.Add(z.Count, 1)) + \" \" "
                "+ Str(g IsA Gizmo)\n"),
            "42 42 3 True\n");
}

// The variable is declared as G and read as g, and the constant kAnswer is found as KANSWER: 2 +
// 42 = 44.
TEST_F(Language, KeywordsAndNamesInAnyCase) {
  EXPECT_EQ(Run("DIM G AS NEW gadget\nG.COUNT = 2\nPRINT STR(g.count + GADGET.KANSWER)\n"), "44\n");
}

// Swap changes its parameters inside the host, so the new values must travel back to where the
// arguments came from. a = 1 and Count = 2 come out as 2 and 1; the elements 7 and 0 as 0 and 7.
// The method is called once without and once with parentheses, as both forms have to pass places
// and not just values.
TEST_F(Language, ByRefArgumentsOfHostMethodsUpdateTheirPlaces) {
  EXPECT_EQ(Run("Dim g As New Gadget\n"
                "Dim a As Integer = 1\n"
                "g.Count = 2\n"
                "g.Swap a, g.Count\n"  // a variable and a property, each written back
                "Print Str(a) + \" \" + Str(g.Count)\n"
                "Dim list(1) As Integer\n"
                "list(0) = 7\n"
                "g.Swap(list(0), list(1))\n"
                "Print Str(list(0)) + \" \" + Str(list(1))\n"),
            "2 1\n0 7\n");
}

// Many(3) numbers its objects from 1, so the counts read 123 and Ubound is 2. Many(0) gives an
// empty array with Ubound -1, not Nil, so a loop over it needs no test first.
TEST_F(Language, ObjectArraysFromTheHost) {
  EXPECT_EQ(Run("Dim all() As Gadget = Gadget.Many(3)\n"
                "Dim s As String\n"
                "For Each g As Gadget In all\n  s = s + Str(g.Count)\nNext\n"
                "Print Str(all.Ubound) + \" \" + s + \" \" + Str(Gadget.Many(0).Ubound)\n"),
            "2 123 -1\n");
}

// The codes show that the element type survives the way into a Variant: 4096 plus 2 for Integer, 8
// for String and 12 for Variant. v also holds an array inside an array, and w(2) gives it back
// whole, with inner(1) = 2. After the Append n has three elements, but the stored copy still ends
// at 1.
TEST_F(Language, ScriptArraysHandedToTheHostKeepTheirElementsAndType) {
  EXPECT_EQ(Run("Dim d As New Dictionary\n"
                "Dim n() As Integer = Array(1, 2)\n"
                "Dim s() As String = Array(\"p\", \"q\", \"r\")\n"
                "Dim v() As Variant\n"
                "v.Append \"x\"\n"
                "v.Append 2.5\n"
                "v.Append n\n"
                "d.Value(\"n\") = n\n"
                "d.Value(\"s\") = s\n"
                "d.Value(\"v\") = v\n"
                "Print Str(VarType(d.Value(\"n\"))) + \" \" + Str(VarType(d.Value(\"s\"))) + \" \" + "
                "Str(VarType(d.Value(\"v\")))\n"
                "Dim back() As String = d.Value(\"s\")\n"
                "Dim w() As Variant = d.Value(\"v\")\n"
                "Dim inner() As Integer = w(2)\n"
                "Print Join(back, \",\") + \" \" + w(0) + \" \" + Str(w(1)) + \" \" + Str(inner(1))\n"
                // The host got a copy: the script's later changes are not in it.
                "n.Append 3\n"
                "Dim again() As Integer = d.Value(\"n\")\n"
                "Print Str(again.Ubound)\n"),
            "4098 4104 4108\np,q,r x 2.5 2\n1\n");
  // v contains itself, so a copy element by element would never end. It has to become a script
  // exception at the line that hands the array over, not a crash of the process.
  Thrown t = Uncaught("Dim d As New Dictionary\nDim v() As Variant\nv.Append v\nd.Value(\"v\") = v\n");
  EXPECT_EQ(t.className, "StackOverflowException");
  EXPECT_EQ(t.line, 4);
  // The variable v outlives the run that raised, so a later run can still name it.
  Run("v.RemoveAll\n");  // arrays are counted references, as in the host: the cycle is the script's to break
}

// Fire 5 reaches the handler as 5 and 10, after the object the event came from, whose Count is 3.
// Once the handler is removed Fire 6 prints nothing, so the single line of output covers the time
// before, during and after.
TEST_F(Language, HandlersGetTheInstanceFirst) {
  EXPECT_EQ(Run("Sub OnPing(sender As Gadget, a As Integer, b As Integer)\n"
                "  Print \"ping from \" + Str(sender.Count) + \": \" + Str(a) + \", \" + Str(b)\n"
                "End Sub\n"
                "Dim g As New Gadget\n"
                "g.Count = 3\n"
                "g.Fire 1\n"  // no handler yet: nothing happens
                "AddHandler g.Ping, AddressOf OnPing\n"
                "g.Fire 5\n"
                "RemoveHandler g.Ping, AddressOf OnPing\n"
                "g.Fire 6\n"),
            "ping from 3: 5, 10\n");
}

TEST_F(Language, AHandlerForAnObjectInAVariantIsCheckedAtItsAddHandler) {
  try {
    Run("Sub OnPing(sender As Gadget)\nEnd Sub\nDim v As Variant = New Gadget\nAddHandler v.Ping, AddressOf "
        "OnPing\n"
        "v.Fire 1\n");
    FAIL() << "the handler was attached";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.line, 4);
    // The whole message is compared. The sender counts as a parameter, which is why the event
    // gives 3 although it declares only a and b.
    EXPECT_EQ(std::string(e.what()),
              "handler OnPing does not fit the event Gadget.Ping: it takes 1 parameter, the event "
              "gives 3; expected Sub OnPing(sender As Gadget, a As integer, b As integer)");
  }
}

// The handler runs while the host is still inside Fire. Its exception has to be carried through
// that call and raised again at the statement that made it: there the Try around g.Fire catches
// it, and the Print after the call is skipped.
TEST_F(Language, AnExceptionInAHandlerReachesTheScriptAfterTheCall) {
  EXPECT_EQ(Run("Sub OnPing(sender As Gadget, a As Integer, b As Integer)\n"
                "  Raise New NilObjectException\n"
                "End Sub\n"
                "Dim g As New Gadget\n"
                "AddHandler g.Ping, AddressOf OnPing\n"
                "Try\n  g.Fire 1\n  Print \"not here\"\nCatch e As NilObjectException\n  Print \"from the "
                "handler\"\nEnd Try\n"),
            "from the handler\n");
}

// An exception raised in C++ must look to the script like its own: Catch finds it by class, and
// e.Message has the text the method gave.
TEST_F(Language, ExceptionsRaisedByHostMethods) {
  EXPECT_EQ(Run("Dim g As New Gadget\nTry\n  g.Fail \"broken\"\nCatch e As NilObjectException\n  Print "
                "e.Message\nEnd Try\n"),
            "broken\n");
  Thrown t = Uncaught("Dim g As New Gadget\n\ng.Fail \"again\"\n");
  EXPECT_EQ(t.className, "NilObjectException");
  EXPECT_EQ(t.message, "again");
  EXPECT_EQ(t.line, 3);
}

TEST_F(Language, UnhandledExceptionsKeepClassMessageAndLine) {
  Thrown t = Uncaught("Dim a(1) As Integer\nPrint \"x\"\nPrint Str(a(5))\n");
  EXPECT_EQ(t.className, "OutOfBoundsException");
  EXPECT_EQ(t.line, 3);
  // The second script raises inside a sub, to show which line is kept when the exception passes
  // through a call.
  Thrown inner =
      Uncaught("Sub Deep()\n  Dim v As Variant = New Dictionary\n  Dim i As Integer = v\nEnd Sub\nDeep\n");
  EXPECT_EQ(inner.className, "TypeMismatchException");
  EXPECT_EQ(inner.line, 3);  // where it was raised, not where Deep was called
}

TEST_F(Language, FolderItemsOverRealPaths) {
  namespace fs = std::filesystem;
  // The process number keeps test runs that go on at the same time out of each other's directory.
  fs::path dir = fs::temp_directory_path() / ("console-folderitem-" + std::to_string(::getpid()));
  // Makes the directory and the one inside it in a single call.
  fs::create_directories(dir / "inner");
  // The unnamed stream is closed at the end of this statement, so the file is complete on disk
  // before the script looks for it.
  std::ofstream(dir / "b.txt") << "x";
  std::string out =
      Run("Dim f As New FolderItem(\"" + dir.string() +
          "\")\n"
          "Dim c As FolderItem = f.Child(\"b.txt\")\n"
          "Dim later As FolderItem = f.Child(\"later.txt\")\n"
          "Print c.Name + \" \" + Str(c.Exists) + \" \" + Str(later.Exists) + \" \" + Str(c.Parent.Name = "
          "f.Name)\n"
          "Print f.TrueItem(1).Name + \" \" + f.TrueItem(2).Name + \" \" + Str(f.TrueItem(3) = Nil)\n"
          "Print Str(c.NativePath = f.NativePath + \"/b.txt\")\n");
  // Removed before the comparison, so a wrong answer does not leave the directory behind.
  fs::remove_all(dir);
  EXPECT_EQ(out, "b.txt True False True\nb.txt inner True\nTrue\n");
}

TEST_F(Language, ANewDateIsNowAndKeepsWhatIsWritten) {
  // The script asks for the time a moment later, so only year, month and day are compared.
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // A new Date is in local time; comparing with UTC would fail near midnight in most time zones.
  localtime_r(&now, &local);
  std::string out =
      Run("Dim d As New Date\nPrint Str(d.Year) + \" \" + Str(d.Month) + \" \" + Str(d.Day)\n"
          "d.Year = 1999\nd.Second = 61\nPrint Str(d.Year) + \" \" + Str(d.Second)\n");
  // tm_year counts from 1900 and tm_mon from 0, unlike the Date's Year and Month.
  EXPECT_EQ(out, std::to_string(local.tm_year + 1900) + " " + std::to_string(local.tm_mon + 1) + " " +
                     std::to_string(local.tm_mday) + "\n1999 61\n");
}

TEST_F(Language, ThePrivateConstructorIsRefusedWithTheHostsError) {
  try {
    Run("Print \"before\"\nDim s As New Sealed\n");
    FAIL() << "New Sealed was allowed";
  } catch (const CompileErrors& e) {
    ASSERT_EQ(e.errors.size(), 1u);
    // The expected text comes from the host's own function, so the console cannot drift into a
    // wording of its own.
    EXPECT_EQ(e.errors[0].message, host::PrivateConstructorMessage("Sealed"));
    EXPECT_EQ(e.errors[0].line, 2);
  }
  EXPECT_EQ(out_.str(), "") << "a script that does not compile runs nothing";
}

// A script that must not compile, the line the error has to name, counted from 1, and a fragment
// of its message.
struct Refusal {
  const char* source;
  int line;
  const char* message;
};

// Runs on the Language fixture because most of these scripts need the Gadget's declarations to be
// refused against.
class Refusals : public Language, public ::testing::WithParamInterface<Refusal> {};

TEST_P(Refusals, WhatTheHostsCompilerWouldRefuse) {
  try {
    Run(GetParam().source);
    FAIL() << "ran: " << GetParam().source;
  } catch (const CompileErrors& e) {
    // Ends the test when the count is wrong, so errors[0] is there to be read. Each script
    // therefore holds exactly one mistake.
    ASSERT_EQ(e.errors.size(), 1u) << e.what();
    EXPECT_EQ(e.errors[0].line, GetParam().line);
    EXPECT_NE(e.errors[0].message.find(GetParam().message), std::string::npos) << e.errors[0].message;
  }
}

// An assignment does not declare its variable, hence the refusal of x = 1. With g declared as a
// Gadget a missing event is found here, at compile time; the same object in a Variant would pass
// this step and be checked only when the AddHandler runs.
INSTANTIATE_TEST_SUITE_P(
    Cases, Refusals,
    ::testing::Values(
        Refusal{"Dim g As New Gadget\ng.Missing\n", 2, "Gadget has no member named Missing"},
        Refusal{"x = 1\n", 1, "unknown name x"},
        Refusal{"Print Gadget.Nope\n", 1, "Gadget has no shared member named Nope"},
        Refusal{"Dim w As Widget\n", 1, "unknown type Widget"},
        Refusal{"Dim g As New Gadget\ng.Fixed = 3\n", 2, "property Fixed is read-only"},
        Refusal{
            "Sub Nowhere(g As Gadget)\nEnd Sub\nDim g As New Gadget\nAddHandler g.Pong, AddressOf Nowhere\n",
            4, "no event named Pong"}));

// Uses its own interpreter, because the fixture's is made without a log. Two separate streams show
// both halves of the rule: each text arrives in its own stream and is absent from the other.
TEST_F(Language, DebugLogWritesToTheLogNotToTheOutput) {
  std::ostringstream out, log;
  {
    // Lives in an inner scope, so it has let go of the host before the fixture counts the handles.
    Interpreter own(host_, out, &log);
    own.Run("System.DebugLog \"to the log \" + Str(1)\nPrint \"printed\"\n");
  }
  EXPECT_EQ(out.str(), "printed\n");
  EXPECT_EQ(log.str(), "to the log 1\n");
}

// A stream that asks for a stop, as Ctrl-C does, when a script prints "stop".
class StopOnPrint : public std::stringbuf {
 public:
  // Keeps the pointer without owning it, so the flag has to outlive the buffer.
  explicit StopOnPrint(volatile std::sig_atomic_t* flag) : flag_(flag) {}
  // Called when the stream is flushed, so the flag goes up only if the interpreter flushes after a
  // Print. It searches all the text so far: once "stop" is in the buffer, each later flush raises
  // the flag again until the buffer is emptied.
  int sync() override {
    if (str().find("stop") != std::string::npos) *flag_ = 1;
    // 0 tells the stream that the flush went well; -1 would put it into a failed state.
    return 0;
  }

 private:
  // The type C++ allows a signal handler to write, as the interpreter expects for a real Ctrl-C.
  volatile std::sig_atomic_t* flag_;
};

TEST_F(Language, AStopInsideAnEventHandlerEndsTheRunAfterTheHostsCall) {
  volatile std::sig_atomic_t flag = 0;
  StopOnPrint buffer(&flag);
  std::ostream out(&buffer);
  {
    Interpreter own(host_, out);
    // The interpreter reads the flag through this pointer while it runs, so flag is declared
    // outside the scope and outlives it.
    own.SetInterruptFlag(&flag);
    try {
      own.Run(
          "Sub OnPing(sender As Gadget, a As Integer, b As Integer)\n"
          "  Print \"stop\"\n"
          "  Print \"not after the stop\"\n"
          "End Sub\n"
          "Dim g As New Gadget\n"
          "AddHandler g.Ping, AddressOf OnPing\n"
          "g.Fire 1\n"
          "Print \"not after the call\"\n");
      FAIL() << "the script ran to its end";
    } catch (const Interrupted& i) {
      EXPECT_EQ(i.line, 7);  // the statement that called the host
    }
    // Script code cannot catch the stop.
    flag = 0;
    // The first script's "stop" must go, or the next flush would find it and raise the flag before
    // the second script has printed its own.
    buffer.str("");
    // A stop is no script exception: a Catch for RuntimeException, the class that takes any of
    // them, must not see it. The same interpreter is used again, which shows that a stopped run
    // leaves it usable.
    EXPECT_THROW(own.Run("Try\n  Print \"stop\"\n  Print \"not caught\"\nCatch e As RuntimeException\n  "
                         "Print \"caught\"\nEnd Try\n"),
                 Interrupted);
    EXPECT_EQ(buffer.str(), "stop\n");
    // The interpreter lowers the flag when it acts on it; otherwise the next run would stop at
    // once.
    EXPECT_EQ(flag, 0) << "the stop was taken";
  }
  EXPECT_EQ(buffer.str().find("not "), std::string::npos) << buffer.str();
}

TEST_F(Language, AFailedCallAtRunTimeListsTheDeclarations) {
  // A Variant passes the checker; what it holds is known only when the line runs.
  try {
    Run("Dim g As New Gadget\nDim v As Variant = \"one\"\nPrint Str(g.Add(v, 2))\n");
    FAIL() << "the call was made";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.line, 3);
    // The argument types are those of the values at hand, so v appears as String and not as
    // Variant. All declarations of the method follow, to show what would fit.
    EXPECT_EQ(std::string(e.what()),
              "no declaration of Gadget.Add takes (String, Integer); declared: Add(a as integer, b as "
              "integer) as integer");
  }
}

TEST_F(Language, VariablesPersistAcrossRunsAndLetGoWhenCleared) {
  // One object and one function are left behind for the next run; neither prints anything.
  Run("Dim g As Gadget = Gadget.Make(1)\nFunction Twice(n As Integer) As Integer\n  Return 2 * n\nEnd "
      "Function\n");
  // Shows that the count does react to a living object. Without this the last comparison could
  // hold for the wrong reason.
  EXPECT_NE(host_.Live(), baseline_);  // g is alive
  // The later script uses both the variable and the function of the earlier one: Count is 1, so
  // Twice gives 2.
  EXPECT_EQ(Run("Print Str(Twice(g.Count))\n"), "2\n");
  // Lets go of the variables while the interpreter lives on, so the count has to return to the
  // baseline now and not just in TearDown.
  interp_->ClearVariables();
  EXPECT_EQ(host_.Live(), baseline_);
}

TEST_F(Language, ThePromptPrintsBareExpressions) {
  // RunPromptPiece does not go through the fixture's Run, so the buffer is emptied by hand once
  // and then collects the output of all the pieces.
  out_.str("");
  console::RunPromptPiece(*interp_, "Dim g As Gadget = Gadget.Make(5)\n");
  // A bare expression is no statement, yet the prompt shows its value: 5 * 2 = 10.
  console::RunPromptPiece(*interp_, "g.Count * 2\n");
  console::RunPromptPiece(*interp_, "g.Count + 1\n");  // not a call of g.Count with +1
  // The opposite trap: this is a Print of -1 and not a subtraction of 1 from something named
  // Print.
  console::RunPromptPiece(*interp_, "Print -1\n");
  console::RunPromptPiece(*interp_, "g\n");
  console::RunPromptPiece(*interp_, "Gadget.Many(2)\n");
  // An object shows as its class and its reference (Gadget declares no Handle).
  const std::string object = "Gadget &h[0-9A-F]+";
  // The references differ from run to run, so a pattern stands in for them. It has to match the
  // whole text, which also shows that the Dim at the start printed nothing.
  EXPECT_THAT(out_.str(), ::testing::MatchesRegex("10\n6\n-1\n" + object + "\nArray\\(2 elements\\): " +
                                                  object + ", " + object + "\n"));
}

// The small integer types hold what their width holds and wrap past it, as in the host's
// language; Integer stays 32-bit.
TEST_F(Language, SmallIntegerTypesWrapAtTheirWidth) {
  // Hides the outer Case within this test; the values are text because they are pasted into a
  // script.
  struct Case {
    const char* type;
    const char* start;
    const char* step;  // added once
    const char* printed;
  } cases[] = {
      {"UInt8", "255", "1", "0"},
      {"Byte", "0", "-1", "255"},
      {"Int8", "127", "1", "-128"},
      {"Int8", "-128", "-1", "127"},
      {"Int16", "32767", "1", "-32768"},
      {"Short", "-32768", "-1", "32767"},
      {"UInt16", "65535", "1", "0"},
      {"UInt16", "0", "-1", "65535"},
      {"Integer", "2147483647", "1", "-2147483648"},
      {"UInt8", "200", "100", "44"},
  };
  for (const Case& c : cases) {
    // All rows share one test, so the trace tells which of them failed.
    SCOPED_TRACE(std::string(c.type) + " " + c.start + " + " + c.step);
    // The sum is made first and wraps when it is stored back in v. Each script declares v again
    // with another type in the same interpreter, and the new declaration replaces the old one.
    EXPECT_EQ(
        Run(std::string("Dim v As ") + c.type + " = " + c.start + "\nv = v + " + c.step + "\nPrint Str(v)\n"),
        std::string(c.printed) + "\n");
  }
}

// The exceptions the console itself raises are classes a script can name in a Catch.
TEST_F(Language, TheConsolesOwnExceptionsCanBeCaughtByName) {
  // Raises each class by hand, since running out of memory for real cannot be arranged in a test.
  for (const char* name : {"StackOverflowException", "OutOfMemoryException"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Run(std::string("Try\n  Raise New ") + name + "\nCatch e As " + name +
                  "\n  Print \"caught\"\nEnd Try\n"),
              "caught\n");
  }
  // The recursion has no end, so the interpreter must limit the depth itself and raise before the
  // C++ stack underneath runs out, which no Catch could handle. The exception then unwinds all the
  // calls of Deep to the Try outside.
  EXPECT_EQ(Run("Function Deep(n As Integer) As Integer\n  Return Deep(n + 1)\nEnd Function\n"
                "Try\n  Call Deep(0)\nCatch e As StackOverflowException\n  Print \"too deep\"\nEnd Try\n"),
            "too deep\n");
}

}  // namespace
}  // namespace script
