// The script's own classes, interfaces, enums and parameter forms, run in a host that holds
// only its own classes and the C++ Gadget.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "gadget.h"
#include "interpreter.h"

namespace script {
namespace {

// Runs whole script programs through an Interpreter on the fixture's own host and judges them by
// the text they print or the compile errors they raise. SetUp adds Gadget to the host and counts
// the live handles, Run feeds in a piece of source and returns what it printed, and
// ExpectNothingLeft destroys the interpreter and compares the count again. That check therefore
// comes last in a test, since nothing can run after it without a new interpreter. The two
// parameterized suites share this fixture and put the kAnimals classes before each case; one
// expects output, the other a single compile error.
class Classes : public ::testing::Test {
 protected:
  void SetUp() override {
    qvj::test::RegisterGadget(host_);
    // Counted after the registration, so any handle that Gadget's own setup leaves alive belongs
    // to the baseline and is not blamed on the script.
    baseline_ = host_.Live();
  }
  // Every object the script made is gone once the interpreter is, and the host saw no fault.
  void ExpectNothingLeft() {
    // Variables that still hold objects at the end of a script let go of them here. Counting
    // before the reset would report those objects as leaks.
    interp_.reset();
    EXPECT_EQ(host_.Live(), baseline_) << "the script left host handles alive";
    // The streamed part is evaluated only when the expectation fails, so front() is never called
    // on an empty list.
    EXPECT_TRUE(host_.Faults().empty()) << host_.Faults().front();
  }
  // Clears the output first, so the text returned belongs to this call alone. Classes and
  // variables stay in the interpreter for the next call, and CompileErrors passes through to the
  // caller.
  std::string Run(const std::string& source) {
    out_.str("");
    interp_->Run(source);
    return out_.str();
  }

  host::Host host_;
  host::Counts baseline_;
  std::ostringstream out_;
  // Declared last so that it is destroyed first: script destructors may still print into out_ and
  // release handles of host_ while the interpreter goes down.
  std::unique_ptr<Interpreter> interp_ = std::make_unique<Interpreter>(host_, out_);
};

// A class with a little of everything, which several cases use.
const char* const kAnimals = R"(
Class Animal
  Protected mName As String
  Shared Made As Integer
  Const Legs = 4
  Event Spoke(words As String)
  Sub Constructor(name As String)
    mName = name
    Made = Made + 1
  End Sub
  Function Sound() As String
    Return "..."
  End Function
  Function Greet() As String
    Return mName + " says " + Sound()
  End Function
  Sub Speak()
    RaiseEvent Spoke(Sound())
  End Sub
  Property Name As String
    Get
      Return mName
    End Get
    Set(v As String)
      mName = v.Uppercase
    End Set
  End Property
  Shared Function Count() As Integer
    Return Made
  End Function
End Class
Class Dog
  Inherits Animal
  Sub Constructor(name As String)
    Super.Constructor(name + " the dog")
  End Sub
  Function Sound() As String
    Return "woof"
  End Function
  Function Greet() As String
    Return Super.Greet() + "!"
  End Function
End Class
)";

// One program and the complete text it must print. The name becomes the suffix of the generated
// test, so it has to be unique and made of letters, digits and underscores.
struct Case {
  const char* name;
  const char* source;
  const char* output;
};

// Every case gets a fresh fixture and so a fresh interpreter, which is why the shared counter Made
// starts from zero in each of them.
class ClassPrograms : public Classes, public ::testing::WithParamInterface<Case> {};

// Each case's source follows kAnimals.
TEST_P(ClassPrograms, RunAsTheHostRunsThem) {
  // In overriding_and_super the variable is an Animal but holds a Dog: Dog.Greet calls
  // Animal.Greet through Super, which calls Sound and reaches Dog's "woof", and Dog.Greet then
  // adds the "!". The plain Animal answers "..." from the same Greet.
  EXPECT_EQ(Run(std::string(kAnimals) + GetParam().source), GetParam().output);
  ExpectNothingLeft();
}

// Some expected values, worked out: in shared_members Made is 2 because Dog's constructor reaches
// Animal's through Super; in enums High follows Mid = 5 and is 6, while Low is 0; in paramarray 1,
// 2, 3 give "a6/3", and an array passed whole gives 4 + 5 = 9 over 2 elements. Bounds are
// inclusive, so in two_dimensions a(2, 3) is the last element, 2 * 10 + 3 = 23, and after ReDim
// a(4, 5) the first index ends at 4.
INSTANTIATE_TEST_SUITE_P(
    Forms, ClassPrograms,
    ::testing::Values(
        Case{"overriding_and_super",
             "Dim a As Animal = New Dog(\"Rex\")\nPrint a.Greet\nDim c As New Animal(\"Tom\")\nPrint "
             "c.Greet\n",
             "Rex the dog says woof!\nTom says ...\n"},
        Case{"computed_property",
             "Class Named\n  Inherits Animal\n  Function Shout() As String\n    Name = Name + \"!\"\n"
             "    Return Name\n  End Function\nEnd Class\n"
             "Dim a As New Animal(\"tom\")\na.Name = \"felix\"\nPrint a.Name\nDim n As New Named(\"rex\")\n"
             "Print n.Shout\n",
             "FELIX\nREX!\n"},
        Case{"shared_members_and_constants",
             "Dim a As New Animal(\"a\")\nDim b As New Dog(\"b\")\nPrint Str(Animal.Count) + \" \" + "
             "Str(Animal.Made) + \" \" + Str(Animal.Legs) + \" \" + Str(a.Legs)\n",
             "2 2 4 4\n"},
        Case{"shared_computed_property",
             "Class Settings\n  Private Shared mLevel As Integer\n  Shared Property Level As Integer\n    "
             "Get\n"
             "      Return mLevel\n    End Get\n    Set(v As Integer)\n      mLevel = Min(v, 10)\n    End "
             "Set\n"
             "  End Property\nEnd Class\nSettings.Level = 42\nPrint Str(Settings.Level)\n",
             "10\n"},
        Case{"isa_and_nil",
             "Dim d As New Dog(\"d\")\nDim a As Animal\nPrint Str(a Is Nil) + \" \" + Str(a = Nil)\na = d\n"
             "Print Str(a IsA Dog) + \" \" + Str(a IsA Animal) + \" \" + Str(New Animal(\"x\") IsA Dog)\n"
             "Print Str(Dog(a) Is d)\n",
             "True True\nTrue True False\nTrue\n"},
        Case{"events_and_removehandler",
             "Sub Heard(sender As Animal, words As String)\n  Print sender.Name + \" said \" + words\nEnd "
             "Sub\n"
             "Dim d As New Dog(\"Rex\")\nd.Speak\nAddHandler d.Spoke, AddressOf Heard\nd.Speak\n"
             "RemoveHandler d.Spoke, AddressOf Heard\nd.Speak\nPrint \"done\"\n",
             "Rex the dog said woof\ndone\n"},
        Case{"a_method_of_an_object_handles_an_event",
             "Class Ear\n  Heard As Integer\n  Sub Listen(sender As Animal, words As String)\n"
             "    Heard = Heard + 1\n  End Sub\nEnd Class\n"
             "Dim e As New Ear\nDim d As New Dog(\"Rex\")\nAddHandler d.Spoke, AddressOf e.Listen\n"
             "d.Speak\nd.Speak\nPrint Str(e.Heard)\n",
             "2\n"},
        Case{"interfaces",
             "Interface Shape\n  Function Area() As Double\nEnd Interface\n"
             "Class Square\n  Implements Shape\n  Side As Double\n  Function Area() As Double\n"
             "    Return Side * Side\n  End Function\nEnd Class\n"
             "Dim q As New Square\nq.Side = 3\nDim s As Shape = q\nPrint Str(s.Area) + \" \" + Str(q IsA "
             "Shape)\n",
             "9 True\n"},
        Case{"enums",
             "Enum Level\n  Low\n  Mid = 5\n  High\nEnd Enum\nDim v As Level = Level.High\n"
             "Print Str(Integer(v)) + \" \" + Str(CType(Level.Low, Integer)) + \" \" + Str(v > Level.Mid)\n"
             "Dim w As Level\nPrint Str(Integer(w) = 0) + \" \" + Str(w = Level.Low)\n",
             "6 0 True\nTrue True\n"},
        Case{"paramarray",
             "Function Sum(label As String, ParamArray xs As Integer) As String\n  Dim t As Integer\n"
             "  For Each x As Integer In xs\n    t = t + x\n  Next\n  Return label + Str(t) + \"/\" + "
             "Str(xs.Ubound + 1)\nEnd Function\n"
             "Print Sum(\"a\", 1, 2, 3)\nPrint Sum(\"b\")\nDim arr() As Integer = Array(4, 5)\nPrint "
             "Sum(\"c\", arr)\n",
             "a6/3\nb0/0\nc9/2\n"},
        Case{"extends",
             "Module Texts\n  Function Twice(Extends s As String) As String\n    Return s + s\n  End "
             "Function\n"
             "  Function Doubled(Extends g As Gadget) As Integer\n    Return g.Count * 2\n  End "
             "Function\nEnd Module\n"
             "Dim g As New Gadget\ng.Count = 21\nPrint \"ab\".Twice + \" \" + Str(g.Doubled)\n",
             "abab 42\n"},
        Case{"assigns",
             "Dim store As New Dictionary\nSub Put(key As String, Assigns value As Integer)\n"
             "  store.Value(key) = value\nEnd Sub\nPut(\"x\") = 7\nPrint Str(store.Value(\"x\"))\n",
             "7\n"},
        Case{
            "two_dimensions",
            "Dim a(2, 3) As Integer\nFor i As Integer = 0 To Ubound(a, 1)\n  For j As Integer = 0 To "
            "Ubound(a, 2)\n"
            "    a(i, j) = i * 10 + j\n  Next\nNext\nPrint Str(a(2, 3)) + \" \" + Str(a(1, 0)) + \" \" + "
            "Str(Ubound(a)) + \" \" + Str(Ubound(a, 2))\nReDim a(4, 5)\nPrint Str(Ubound(a, 2)) + \" \" + "
            "Str(a(4, 5))\nTry\n  a(5, 0) = 1\nCatch e As OutOfBoundsException\n  Print e.Message\nEnd Try\n",
            "23 10 2 3\n5 0\nindex 5 is outside 0 to 4 in dimension 1\n"},
        Case{"inherits_a_host_class",
             "Class Counter\n  Inherits Gadget\n  Function Next1() As Integer\n    Me.Count = Me.Count + 1\n"
             "    Return Count\n  End Function\nEnd Class\n"
             "Dim c As New Counter\nCall c.Next1\nPrint Str(c.Next1) + \" \" + Str(c.Add(2, 3)) + \" \" + "
             "Str(c IsA Gadget)\n",
             "2 5 True\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Follows one object through each way of losing its last reference: assigning Nil, leaving a Sub,
// emptying an array and clearing the script's variables. The printed order shows that the
// destructor runs at that very moment and not at some later collection.
TEST_F(Classes, DestructorsRunWhenTheLastReferenceGoes) {
  const std::string source = R"(
Class Noisy
  Tag As String
  Sub Constructor(t As String)
    Tag = t
    Print "made " + t
  End Sub
  Sub Destructor()
    Print "gone " + Tag
  End Sub
End Class
Sub Scope()
  Dim inner As New Noisy("inner")
  Print "in Scope"
End Sub
Dim a As New Noisy("a")
Dim b As Noisy = a
a = Nil
Print "a dropped"
b = Nil
Print "b dropped"
Scope
Print "after Scope"
Dim list() As Noisy
list.Append New Noisy("listed")
list.RemoveAll
Print "list emptied"
Dim kept As New Noisy("kept")
)";
  // "gone a" comes after "a dropped" because b still refers to the same object until it is set to
  // Nil as well. Nothing is said of kept being gone, since a top-level variable outlives the Run
  // that declared it.
  EXPECT_EQ(
      Run(source),
      "made a\na dropped\ngone a\nb dropped\nmade inner\nin Scope\ngone inner\nafter Scope\nmade listed\n"
      "gone listed\nlist emptied\nmade kept\n");
  // Run is not called again here, so the earlier text has to be cleared by hand for the next
  // comparison to see only the last destructor.
  out_.str("");
  // Releases the variables while the interpreter is still alive, so the destructor of kept can run
  // as script code and print.
  interp_->ClearVariables();
  EXPECT_EQ(out_.str(), "gone kept\n") << "the script's variables let go of their objects";
  ExpectNothingLeft();
}

// Once rex is Nil, the dictionary holds the only reference to the Dog. Reading it back must give
// the same object with its script class intact, not a copy or a bare host handle.
TEST_F(Classes, AnObjectHandedToTheHostComesBackAsItself) {
  const std::string source = std::string(kAnimals) + R"(
Dim d As New Dictionary
Dim rex As New Dog("Rex")
d.Value("pet") = rex
rex = Nil
Dim back As Animal = d.Value("pet")
Print back.Greet
Print Str(back IsA Dog) + " " + Str(d.Value("pet") Is back)
)";
  // The greeting shows that Dog's overrides still apply through an Animal variable. The second
  // True compares a further read from the dictionary with back, so both reads must give one
  // identity.
  EXPECT_EQ(Run(source), "Rex the dog says woof!\nTrue True\n");
  ExpectNothingLeft();
}

// Each Run is one piece typed at a prompt, and all of them share the interpreter of the fixture.
TEST_F(Classes, ThePromptKeepsClassesFromOnePieceToTheNext) {
  Run("Class Tally\n  Total As Integer\n  Sub Add(n As Integer)\n    Total = Total + n\n  End Sub\nEnd "
      "Class\n"
      "Dim t As New Tally\n");
  // t comes from the first piece and u from this one, both of the class declared earlier. Totals
  // of 5 and 1 show that each object keeps its own Total.
  EXPECT_EQ(Run("t.Add 5\nDim u As New Tally\nu.Add 1\nPrint Str(t.Total) + \" \" + Str(u.Total)\n"),
            "5 1\n");
  // The refusal arrives as an exception out of Run. Without one, FAIL ends the test at once.
  try {
    Run("Class Tally\nEnd Class\n");
    FAIL() << "a class declared again";
  } catch (const CompileErrors& e) {
    // Looks for a part of the message only, so other wording around it does not matter. The part
    // in brackets tells this case from two classes of one name within a single piece.
    EXPECT_NE(e.errors[0].message.find("a second class named Tally (an earlier piece declared it)"),
              std::string::npos)
        << e.errors[0].message;
  }
  // t and u are still alive after the refused piece, and go with the interpreter.
  ExpectNothingLeft();
}

// A host outlives the interpreters run on it: a later one declares the class again.
TEST_F(Classes, AnotherInterpreterOnTheHostDeclaresItsOwnClassOfTheName) {
  const std::string source =
      "Class Box\n  Sub Destructor()\n    Print \"gone\"\n  End Sub\nEnd Class\nDim b As New Box\n";
  Run(source);
  // b still holds the Box here, so destroying the interpreter is what runs the destructor. Its
  // text lands in out_, which belongs to the fixture and lives on.
  interp_.reset();
  EXPECT_EQ(out_.str(), "gone\n");
  // The same host is used again and the baseline is not taken anew, so the final count covers what
  // both interpreters left behind.
  interp_ = std::make_unique<Interpreter>(host_, out_);
  // Run clears the output, so the single "gone" expected next is from the second interpreter's
  // Box. Setting b to Nil puts it before "after".
  Run(source + "b = Nil\nPrint \"after\"\n");
  EXPECT_EQ(out_.str(), "gone\nafter\n");
  ExpectNothingLeft();
}

struct Refusal {
  const char* name;
  const char* source;  // after kAnimals
  int line;            // counted from the case's own first line
  // A part of the expected message, searched for and not compared whole.
  const char* message;
};

class ClassRefusals : public Classes, public ::testing::WithParamInterface<Refusal> {};

TEST_P(ClassRefusals, TheCheckRefusesWhatTheHostsCompilerWould) {
  const std::string prefix = kAnimals;
  const int prefixLines = static_cast<int>(std::count(prefix.begin(), prefix.end(), '\n'));
  try {
    Run(prefix + GetParam().source);
    FAIL() << "ran: " << GetParam().source;
  } catch (const CompileErrors& e) {
    // Stops the test unless there is exactly one error, so errors[0] exists below and one mistake
    // cannot bring follow-up errors with it.
    ASSERT_EQ(e.errors.size(), 1u) << e.what();
    EXPECT_EQ(e.errors[0].line - prefixLines, GetParam().line) << e.errors[0].message;
    EXPECT_NE(e.errors[0].message.find(GetParam().message), std::string::npos) << e.errors[0].message;
  }
  // Nothing may have run, not even statements that stand before the mistake.
  EXPECT_EQ(out_.str(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ClassRefusals,
    ::testing::Values(
        Refusal{"unknown_member", "Dim d As New Dog(\"x\")\nPrint d.Greeet\n", 2,
                "class Dog has no member named Greeet; did you mean Greet?"},
        Refusal{"protected_from_outside", "Dim d As New Dog(\"x\")\nPrint d.mName\n", 2,
                "Animal.mName is protected"},
        Refusal{"private_from_a_subclass",
                "Class Safe\n  Private code As Integer\nEnd Class\nClass Sub1\n  Inherits Safe\n"
                "  Sub Peek()\n    Print Str(code)\n  End Sub\nEnd Class\n",
                7, "unknown name code"},
        Refusal{"wrong_argument_type", "Dim d As New Dog(3)\n", 1, "expected String for parameter name"},
        Refusal{"read_only_property",
                "Class P\n  Property Z As Integer\n    Get\n      Return 1\n    End Get\n  End Property\nEnd "
                "Class\n"
                "Dim p As New P\np.Z = 2\n",
                9, "read-only"},
        Refusal{"missing_interface_method",
                "Interface Shape\n  Function Area() As Double\nEnd Interface\nClass Blob\n  Implements "
                "Shape\nEnd Class\n",
                4, "Class Blob implements Shape but has no Function Area() As Double"},
        Refusal{"super_outside_a_subclass", "Class Lone\n  Sub F()\n    Super.F\n  End Sub\nEnd Class\n", 3,
                "Super is used outside a method of a subclass"},
        Refusal{"me_outside_a_class", "Print Me.Name\n", 1, "Me is used outside a method of a class"},
        Refusal{"raiseevent_of_an_unknown_event",
                "Class Q\n  Sub F()\n    RaiseEvent Spokee\n  End Sub\nEnd Class\n", 3,
                "class Q has no event named Spokee"},
        Refusal{"raiseevent_arguments",
                "Class Q\n  Inherits Animal\n  Sub F()\n    RaiseEvent Spoke(1)\n  End Sub\nEnd Class\n", 4,
                "expected String for parameter words of event Spoke"},
        Refusal{
            "handler_of_the_wrong_shape",
            "Sub H(sender As Animal)\nEnd Sub\nDim d As New Dog(\"x\")\nAddHandler d.Spoke, AddressOf H\n", 4,
            "handler H does not fit the event Dog.Spoke"},
        Refusal{"inherits_an_unknown_class", "Class Cat\n  Inherits Animl\nEnd Class\n", 2,
                "unknown class Animl after Inherits; did you mean Animal?"},
        Refusal{"inherits_a_class_only_the_plugin_makes", "Class Open\n  Inherits Sealed\nEnd Class\n", 2,
                "cannot inherit from Sealed: its constructor is private"},
        Refusal{"new_of_an_interface", "Interface I\n  Sub F()\nEnd Interface\nDim x As New I\n", 4,
                "I is an interface"},
        Refusal{"shared_use_of_an_instance_member", "Print Animal.Greet\n", 1, "belongs to each Animal"},
        Refusal{"enum_into_an_integer", "Enum E\n  A\nEnd Enum\nDim i As Integer = E.A\n", 4,
                "expected Integer for i, found E"},
        Refusal{"unknown_enum_value", "Enum E\n  A\nEnd Enum\nPrint Str(Integer(E.B))\n", 4,
                "Enum E has no value named B"},
        Refusal{"paramarray_element_type", "Sub S(ParamArray xs As Integer)\nEnd Sub\nS 1, \"two\"\n", 3,
                "expected Integer for ParamArray xs of S, found String"},
        Refusal{"extends_in_a_class", "Class W\n  Sub F(Extends s As String)\n  End Sub\nEnd Class\n", 2,
                "Extends belongs to the first parameter of a method of a module"},
        Refusal{"a_second_class_of_one_name", "Class Dog\nEnd Class\n", 1, "a second class named Dog"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace script
