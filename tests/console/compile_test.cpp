// The compile step: what a script is refused for before any of it runs, where, and what the
// person is told; and what it must not refuse.
#include <gtest/gtest.h>

#include <sstream>

#include "gadget.h"
#include "interpreter.h"

namespace script {
namespace {

// Feeds scripts to an Interpreter and checks what its compile step reports before anything runs.
// Errors turns the CompileErrors exception of a refused script into a list; an empty list means
// that the script compiled and also ran, so its output is then in out_. The parameterized suite
// compares line, column and full message of one mistake per script, and the other tests cover
// several errors at once, overloads, later pieces on the same interpreter and scripts that must
// pass. Calls within one test share the interpreter and the output, which is never cleared in
// between. NearestName is tested by itself, without the fixture.
class Compile : public ::testing::Test {
 protected:
  // The member initializers have already built the interpreter on host_ by now. Gadget has to be
  // there before the first script is checked, since the checks look its members up.
  void SetUp() override { qvj::test::RegisterGadget(host_); }
  // The errors of `source`; none when it compiled (and then ran).
  std::vector<CompileError> Errors(const std::string& source) {
    // Only compile errors become a result. An exception of another kind, such as one from the
    // running script, leaves this method and fails the test.
    try {
      interp_.Run(source);
    } catch (const CompileErrors& e) {
      return e.errors;
    }
    // Reached only after the script has run to its end, so a caller expecting no errors can go on
    // to look at the output.
    return {};
  }

  host::Host host_;
  std::ostringstream out_;
  // Has to stand after host_ and out_: members are built in the order of declaration, and this one
  // takes both. It is also destroyed before them.
  Interpreter interp_{host_, out_};
};

struct Refused {
  const char* name;
  const char* source;
  // Both count from 1. In "Print Str(g.Cuont)" the name Cuont starts at column 13, after ten
  // characters up to the bracket and the two of "g.".
  int line, column;
  const char* message;  // the whole message
};

// Each case has an interpreter of its own, so names declared by one script cannot help or hinder
// another.
class Refusal : public Compile, public ::testing::WithParamInterface<Refused> {};

TEST_P(Refusal, NamesThePlaceAndWhatWasExpected) {
  const Refused& c = GetParam();
  std::vector<CompileError> errors = Errors(c.source);
  // The streamed text is built only on failure. With no error it says that the script compiled;
  // otherwise there are at least two errors, so errors[1] exists and shows the unexpected one.
  ASSERT_EQ(errors.size(), 1u) << (errors.empty() ? "compiled" : errors[1].message);
  EXPECT_EQ(errors[0].line, c.line);
  EXPECT_EQ(errors[0].column, c.column);
  // Compared whole, so the suggestion after "did you mean" and the list of declarations are part
  // of what is fixed here. A change of wording in the checker needs the same change in the table.
  EXPECT_EQ(errors[0].message, c.message);
  // In the first case a Print stands on the line before the mistake. It would show here if the
  // script ran up to the error.
  EXPECT_EQ(out_.str(), "") << "a script that does not compile runs nothing";
}

const char kGadget[] = "Dim g As New Gadget\n";

// The column marks the part to blame, and the rule differs by kind of mistake. A wrong argument is
// marked itself, as in g.Swap a, 2 at column 11, but a call that fits no declaration is marked at
// the method name. A wrong value for a property is marked at the property, column 3 in g.Count =
// "many", while one for a variable in a Dim is marked at the value. Handler mistakes point at the
// name after AddressOf: column 30 after AddHandler, 33 after the three letters longer
// RemoveHandler.
INSTANTIATE_TEST_SUITE_P(
    Cases, Refusal,
    ::testing::Values(
        Refused{"unknown_member", "Dim g As New Gadget\nPrint \"x\"\nPrint Str(g.Cuont)\n", 3, 13,
                "Gadget has no member named Cuont; did you mean Count?"},
        Refused{"unknown_shared_member", "Dim m As Gadget = Gadget.Mak(1)\n", 1, 26,
                "Gadget has no shared member named Mak; did you mean Make?"},
        Refused{"shared_member_on_an_object",
                "Dim g As Gadget = Gadget.Make(1)\nDim h As Gadget = g.Make(2)\n", 2, 21,
                "Gadget has no member named Make (Make is shared: use Gadget.Make)"},
        Refused{"index_into_a_scalar", "Dim n As Integer\nPrint Str(n(1))\n", 2, 11,
                "n is a variable of type Integer, not an array or a method"},
        Refused{
            "instance_member_on_the_class", "Print Str(Gadget.Count)\n", 1, 18,
            "Gadget has no shared member named Count (Count belongs to each Gadget; call it on an object)"},
        Refused{"unknown_name", "Dim count As Integer\ncuont = 2\n", 2, 1,
                "unknown name cuont (declare it with Dim or Var); did you mean count?"},
        Refused{"unknown_name_far_from_any", "Print Str(zzzzqqq)\n", 1, 11,
                "unknown name zzzzqqq (expected a variable, a constant, a method or a class)"},
        Refused{"unknown_class", "Dim w As New Gadgett\n", 1, 14,
                "unknown class Gadgett; did you mean Gadget?"},
        Refused{"unknown_type", "Dim w As Widget\n", 1, 10,
                "unknown type Widget (expected a class or a type such as Integer or String)"},
        Refused{"unknown_catch_class", "Try\nCatch e As NilObjectExeption\nEnd Try\n", 2, 12,
                "unknown class NilObjectExeption; did you mean NilObjectException?"},
        Refused{"wrong_arity_host", "Dim g As New Gadget\nPrint Str(g.Add(1))\n", 2, 13,
                "Gadget.Add does not take 1 argument; declared: Add(a as integer, b as integer) as integer"},
        Refused{"wrong_type_host", "Dim g As New Gadget\nPrint Str(g.Add(\"one\", 2))\n", 2, 13,
                "no declaration of Gadget.Add takes (String, Integer); declared: Add(a as integer, b as "
                "integer) as integer"},
        Refused{"wrong_type_object", "Dim g As New Gadget\nDim d As New Dictionary\nDim m As Gadget = d\n", 3,
                19, "expected Gadget for m, found Dictionary"},
        Refused{"downcast_without_a_cast", "Dim g As New Gadget\nDim z As Gizmo = g\n", 2, 18,
                "expected Gizmo for z, found Gadget"},
        Refused{"wrong_arity_script", "Sub Two(a As Integer, b As Integer)\nEnd Sub\nTwo 1\n", 3, 1,
                "Two takes 2 arguments, not 1: Sub Two(a As Integer, b As Integer)"},
        Refused{"wrong_type_script", "Sub Named(s As String)\nEnd Sub\nNamed 5\n", 3, 7,
                "expected String for parameter s of Named, found Integer"},
        Refused{"wrong_arity_builtin", "Print Left(\"abc\")\n", 1, 7, "Left takes 2 arguments, not 1"},
        Refused{"builtin_argument", "Dim g As New Gadget\nPrint Str(g)\n", 2, 11,
                "Str needs a String, a number or a Boolean, found Gadget"},
        Refused{"builtin_argument_by_position", "Print Left(\"abc\", \"2\")\n", 1, 19,
                "Left needs a number as argument 2, found String"},
        Refused{"print_an_object", "Dim d As New Dictionary\nPrint d\n", 2, 7,
                "Print needs a String, a number or a Boolean, found Dictionary"},
        Refused{"byref_host", "Dim g As New Gadget\nDim a As Integer\ng.Swap a, 2\n", 3, 11,
                "expected a variable, a property or an element for ByRef parameter b of Gadget.Swap, found a "
                "value"},
        Refused{"byref_script", "Sub Bump(ByRef n As Integer)\n  n = n + 1\nEnd Sub\nConst k = 1\nBump k\n",
                5, 6,
                "expected a variable, a property or an element for ByRef parameter n of Bump, found a value"},
        Refused{"case_of_another_type", "Dim n As Integer\nSelect Case n\nCase 1 To \"z\"\nEnd Select\n", 3,
                11, "expected a Case value that compares with Integer, found String"},
        Refused{"if_operator_condition", "Print If(1, \"a\", \"b\")\n", 1, 10,
                "expected a Boolean condition, found Integer"},
        Refused{"operator_types", "Dim n As Integer = \"a\" + 1\n", 1, 24,
                "cannot use + on String and Integer"},
        Refused{"condition_not_boolean", "Dim n As Integer\nIf n Then Print \"x\"\n", 2, 4,
                "expected a Boolean condition, found Integer"},
        Refused{"read_only_property", "Dim g As New Gadget\ng.Fixed = 1\n", 2, 3,
                "property Fixed is read-only"},
        Refused{"property_of_the_wrong_type", "Dim g As New Gadget\ng.Count = \"many\"\n", 2, 3,
                "expected Integer for property Count, found String"},
        Refused{"constant_assigned", "Const k = 1\nk = 2\n", 2, 1, "k is a constant"},
        Refused{"sub_used_as_a_value", "Sub Nothing()\nEnd Sub\nDim n As Integer = Nothing\n", 3, 20,
                "expected a value, found a call of a method that answers nothing"},
        Refused{"sub_returns_a_value", "Sub S()\n  Return 1\nEnd Sub\n", 2, 10, "Sub S returns no value"},
        Refused{"function_returns_the_wrong_type",
                "Function F() As Boolean\n  Return \"yes\"\nEnd Function\n", 2, 10,
                "expected Boolean as the result of F, found String"},
        Refused{"handler_without_its_parameters",
                "Sub OnPing(sender As Gadget)\nEnd Sub\nDim g As New Gadget\nAddHandler g.Ping, AddressOf "
                "OnPing\n",
                4, 30,
                "handler OnPing does not fit the event Gadget.Ping: it takes 1 parameter, the event gives 3; "
                "expected Sub "
                "OnPing(sender As Gadget, a As integer, b As integer)"},
        Refused{"handler_of_the_wrong_types",
                "Sub OnPing(sender As Gadget, a As String, b As Integer)\nEnd Sub\nDim g As New Gadget\n"
                "AddHandler g.Ping, AddressOf OnPing\n",
                4, 30,
                "handler OnPing does not fit the event Gadget.Ping: its parameter a is a String where the "
                "event gives a "
                "integer; expected Sub OnPing(sender As Gadget, a As integer, b As integer)"},
        Refused{
            "handler_for_another_sender",
            "Sub OnPing(sender As Dictionary, a As Integer, b As Integer)\nEnd Sub\nDim g As New Gadget\n"
            "RemoveHandler g.Ping, AddressOf OnPing\n",
            4, 33,
            "handler OnPing does not fit the event Gadget.Ping: its first parameter, sender, is a "
            "Dictionary, not the "
            "Gadget that sends the event; expected Sub OnPing(sender As Gadget, a As integer, b As integer)"},
        Refused{"handler_unknown", "Dim g As New Gadget\nAddHandler g.Ping, AddressOf OnPong\n", 2, 30,
                "no Sub named OnPong for AddressOf"},
        Refused{"event_unknown",
                "Sub OnPing(sender As Gadget, a As Integer, b As Integer)\nEnd Sub\nDim g As New Gadget\n"
                "AddHandler g.Pnig, AddressOf OnPing\n",
                4, 14, "Gadget has no event named Pnig; did you mean Ping?"},
        Refused{"private_constructor", "Dim s As New Sealed\n", 1, 14,
                "Cannot create an instance of Sealed: its constructor is private"},
        Refused{"constructor_arguments", "Dim g As New Gadget(1)\n", 1, 14,
                "Gadget has no constructor taking 1 arguments"},
        Refused{"unsupported_structure",
                "Structure Point\n  Dim x As Integer\nEnd Structure\nPrint \"after\"\n", 1, 1,
                "not supported by the console: Structure"},
        Refused{
            "class_inside_a_block", "If True Then\n  Class Point\n  End Class\nEnd If\n", 2, 3,
            "not supported by the console: Class inside a method or a block (a class stands at the top of a "
            "script)"},
        Refused{"unsupported_declare", "Declare Function getpid Lib \"libc\" () As Integer\n", 1, 1,
                "not supported by the console: Declare (there is no system library to call)"},
        Refused{
            "unsupported_directive", "#tag Method, Flags = &h0\n", 1, 1,
            "not supported by the console: #tag (the console knows #If, #ElseIf, #Else, #EndIf and #Pragma)"},
        Refused{"me_outside_a_class", "Print Str(Me.Count)\n", 1, 11,
                "Me is used outside a method of a class"},
        Refused{"array_member", "Dim a() As Integer\na.Apend 1\n", 2, 3,
                "arrays have no member named Apend; did you mean Append?"},
        Refused{"array_element_type", "Dim a() As Integer\na.Append \"x\"\n", 2, 10,
                "expected Integer to append, found String"},
        Refused{"for_each_over_a_number", "For Each x As Integer In 5\nNext\n", 1, 26,
                "For Each needs an array, found Integer"},
        Refused{"variable_out_of_its_block",
                "If True Then\n  Dim inner As Integer = 1\nEnd If\nPrint Str(inner)\n", 4, 11,
                "unknown name inner (expected a variable, a constant, a method or a class)"},
        Refused{"second_method", "Sub A()\nEnd Sub\nSub a()\nEnd Sub\n", 3, 1, "a second method named a"},
        Refused{"system_member", "System.DebugLg \"x\"\n", 1, 8,
                "System has no member named DebugLg in the console; did you mean DebugLog?"}),
    [](const ::testing::TestParamInfo<Refused>& info) { return std::string(info.param.name); });

// One mistake must not hide the next. The four here do not depend on each other, so each gives one
// error: a misspelled member, an unknown type, a read-only property and an unknown name inside a
// Sub.
TEST_F(Compile, EveryErrorOfAScriptAtOnceInOrder) {
  std::vector<CompileError> errors = Errors(
      "Dim g As New Gadget\n"
      "Print Str(g.Cuont)\n"
      "Dim w As Widget\n"
      "g.Fixed = 2\n"
      "Sub Later()\n"
      "  Print Str(nope)\n"
      "End Sub\n");
  // Checked with ASSERT because the lines below index up to errors[3].
  ASSERT_EQ(errors.size(), 4u);
  EXPECT_EQ(errors[0].line, 2);
  EXPECT_EQ(errors[1].line, 3);
  EXPECT_EQ(errors[2].line, 4);
  EXPECT_EQ(errors[3].line, 6);  // a Sub never called is checked as well
}

// The same name with the same key means the setter when something is assigned and the getter when
// a value is wanted, so the choice takes in the assigned value as well as the arguments.
TEST_F(Compile, OverloadsAreChosenByTheirArguments) {
  // Dictionary.Value has a getter with one parameter and an Assigns setter with two; a
  // MemoryBlock's constructor wants a size.
  EXPECT_TRUE(Errors("Dim d As New Dictionary\nd.Value(\"k\") = 1\nDim v As Variant = d.Value(\"k\")\n"
                     "Dim m As New MemoryBlock(4)\nm.Byte(0) = 255\nPrint Str(m.Byte(0))\n")
                  .empty());
  // Shows that the chosen overloads also work when run: the byte written through the setter comes
  // back through the getter.
  EXPECT_EQ(out_.str(), "255\n");
  // Declares d a second time on the same interpreter. The single error expected below is about the
  // overload, so a later piece may declare a variable again.
  std::vector<CompileError> errors = Errors("Dim d As New Dictionary\nd.Value(\"a\", \"b\") = 1\n");
  ASSERT_EQ(errors.size(), 1u);
  // Two arguments and an assigned value fit neither form: the setter takes one key besides the
  // assigned value, the getter one key and no assignment. The message gives the types found and
  // then both declarations, so the reader can compare them.
  EXPECT_EQ(errors[0].message,
            "no declaration of Dictionary.Value takes (String, String) and an assigned Integer; declared: "
            "Value(key As "
            "Variant, Assigns _value As Variant); Value(key As Variant) As Variant");
}

TEST_F(Compile, WhatRunsIsNotRefused) {
  // Variants go anywhere and are checked when they run; numbers convert; Nil fits objects
  // and strings; Subs see the script's top-level variables; casts and IsA name classes.
  EXPECT_TRUE(
      Errors("Dim total As Integer\n"
             "Sub Add(n As Double)\n  total = total + n\nEnd Sub\n"
             "Dim v As Variant = 2\n"
             "Add v\nAdd 1.5\n"
             "Dim s As String = Nil\n"
             "Dim g As Gadget = Nil\n"
             "Dim o As Variant = Gadget.Make(3)\n"
             "If o IsA Gadget Then g = Gadget(o)\n"
             "Dim d As New Dictionary\n"
             "d.Value(\"g\") = g\n"
             "For Each k As Variant In d.Keys\n  Print k + \" \" + Str(total) + \" \" + Str(g.Count)\nNext\n")
          .empty());
  // The key is "g". The first 3 is total: 0 + 2 gives 2, then 2 + 1.5 is 3.5, which loses its
  // fraction when stored in an Integer. The second 3 is the Count of the Gadget made with 3,
  // reached through a Variant, an IsA test and a cast.
  EXPECT_EQ(out_.str(), "g 3 3\n");
}

// Every call of Errors is one more piece for the same interpreter. The checker must remember the
// declared types and signatures, not just the values.
TEST_F(Compile, ThePromptKeepsWhatEarlierPiecesDeclared) {
  EXPECT_TRUE(
      Errors("Dim g As New Gadget\nFunction Twice(n As Integer) As Integer\n  Return 2 * n\nEnd Function\n")
          .empty());
  // Uses a function and a variable that only the first piece declared.
  EXPECT_TRUE(Errors("Print Str(Twice(g.Count))\n").empty());
  std::vector<CompileError> errors = Errors("Print Str(g.Cuont)\n");
  ASSERT_EQ(errors.size(), 1u);
  // The suggestion comes from the members of Gadget, so the type of g was still known when this
  // piece was checked.
  EXPECT_EQ(errors[0].message, "Gadget has no member named Cuont; did you mean Count?");
  // Lets go of the Gadget in g, which would otherwise stay alive until the interpreter is
  // destroyed with the fixture.
  interp_.ClearVariables();
}

// Check does the compile step of Run alone: a correct script returns without a word, and a wrong
// one throws the same CompileErrors.
TEST_F(Compile, CheckingRunsNothing) {
  interp_.Check("Print \"not now\"\n");
  EXPECT_EQ(out_.str(), "");
  // A refusal from Check reaches the caller as an exception, not as a return value, so callers
  // need a handler for it.
  EXPECT_THROW(interp_.Check("Print Str(nope)\n"), CompileErrors);
}

TEST(NearestName, ASlipOfTheFingersAndNothingFurther) {
  // The first two names differ only in their last four letters, so a good answer has to be the
  // nearest name and not merely the first one that resembles the input.
  std::vector<std::string> names = {"PixelsWide", "PixelsHigh", "Release", "Handle", "Bounds"};
  EXPECT_EQ(NearestName("PixelWide", names), "PixelsWide");
  // One letter is missing, and the different case of the R does not count as a further slip. The
  // answer has the spelling of the list, not that of the input.
  EXPECT_EQ(NearestName("relase", names), "Release");
  EXPECT_EQ(NearestName("Hnadle", names), "Handle");  // two letters swapped
  // Shares letters with PixelsWide but is too many changes away from it, so nothing is suggested.
  EXPECT_EQ(NearestName("Width", names), "");
  EXPECT_EQ(NearestName("handle", names), "");                // the same name in another case is no slip
  EXPECT_EQ(NearestName("PxielsWdie", names), "PixelsWide");  // two swaps: as far as ten letters allow
  // The two swaps of the case above plus an extra e at the end.
  EXPECT_EQ(NearestName("PxielsWdiee", names), "");           // three slips are too many
}

}  // namespace
}  // namespace script
