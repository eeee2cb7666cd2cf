// Names inside the methods of the script's classes, where what a name means depends on Me:
// its properties before the script's variables, its class's override of a method called
// by its name alone, and frames lent from call to call that keep no Me of an earlier call.
// Each program calls the same code on several objects, so that anything one call found and
// kept for the next would answer for the wrong object or the wrong class.
#include <gtest/gtest.h>

#include <sstream>

#include "gadget.h"
#include "interpreter.h"

namespace script {
namespace {

class ClassNames : public ::testing::Test {
 protected:
  void SetUp() override {
    qvj::test::RegisterGadget(host_);
    baseline_ = host_.Live();
  }
  void TearDown() override {
    interp_.reset();
    EXPECT_EQ(host_.Live(), baseline_) << "the script left host handles alive";
    EXPECT_TRUE(host_.Faults().empty()) << host_.Faults().front();
  }
  std::string Run(const std::string& source) {
    out_.str("");
    interp_->Run(source);
    return out_.str();
  }

  host::Host host_;
  host::Counts baseline_;
  std::ostringstream out_;
  std::unique_ptr<Interpreter> interp_ = std::make_unique<Interpreter>(host_, out_);
};

struct Case {
  const char* name;
  const char* source;
  const char* output;
};

class ClassNamePrograms : public ClassNames, public ::testing::WithParamInterface<Case> {};

TEST_P(ClassNamePrograms, FindWhatMeHas) { EXPECT_EQ(Run(GetParam().source), GetParam().output); }

INSTANTIATE_TEST_SUITE_P(
    ClassNames, ClassNamePrograms,
    ::testing::Values(
        // Each object's own property, never the script's variable of the same name, and never
        // the object the method ran on before.
        Case{"property_before_global",
             "Dim count As Integer = 100\n"
             "Class Box\n  count As Integer\n  Sub Bump()\n    count = count + 1\n  End Sub\n"
             "  Function Current() As Integer\n    Return count\n  End Function\nEnd Class\n"
             "Sub Touch()\n  count = count + 1\nEnd Sub\n"
             "Dim a As New Box\nDim b As New Box\n"
             "For i As Integer = 1 To 3\n  a.Bump\nNext\nb.Bump\nTouch\n"
             "Print Str(a.Current) + \" \" + Str(b.Current) + \" \" + Str(count)\n",
             "3 1 101\n"},
        // A shared property answers its class's methods; the script's variable of the same
        // name answers everywhere else.
        Case{"shared_before_global",
             "Dim made As Integer = 50\n"
             "Class Counter\n  Shared made As Integer\n  Sub Constructor()\n    made = made + 1\n  End Sub\n"
             "End Class\n"
             "Dim a As New Counter\nDim b As New Counter\nmade = made + 1\n"
             "Print Str(Counter.made) + \" \" + Str(made)\n",
             "2 51\n"},
        // A method of Me's called by its name alone is the one Me's class has, call after
        // call through the same code, whichever class Me had the time before; the script's
        // method of the same name answers outside the classes.
        Case{"bare_name_keeps_overriding",
             "Function Kind() As String\n  Return \"script\"\nEnd Function\n"
             "Class Shape\n  Function Kind() As String\n    Return \"shape\"\n  End Function\n"
             "  Function Describe() As String\n    Return Kind + \"/\" + Kind()\n  End Function\nEnd Class\n"
             "Class Circle\n  Inherits Shape\n  Function Kind() As String\n    Return \"circle\"\n"
             "  End Function\nEnd Class\n"
             "Dim s As New Shape\nDim c As New Circle\n"
             "For i As Integer = 1 To 2\n  Print s.Describe + \" \" + c.Describe\nNext\nPrint Kind\n",
             "shape/shape circle/circle\nshape/shape circle/circle\nscript\n"},
        // Every call down a chain of objects has its own Me.
        Case{"recursion_through_objects",
             "Class Link\n  Value As Integer\n  Rest As Link\n  Function Total() As Integer\n"
             "    Dim mine As Integer = Value\n    If Rest Is Nil Then Return mine\n"
             "    Return mine + Rest.Total\n  End Function\nEnd Class\n"
             "Dim head As Link\nFor i As Integer = 1 To 4\n  Dim l As New Link\n  l.Value = i * 10\n"
             "  l.Rest = head\n  head = l\nNext\nPrint Str(head.Total) + \" \" + Str(head.Rest.Total)\n",
             "100 60\n"},
        // ParamArray's array is the last parameter, each of the method's own variables after it.
        Case{"paramarray_and_locals",
             "Function Joined(sep As String, ParamArray parts As String) As String\n"
             "  Dim text As String\n  For Each p As String In parts\n"
             "    If text <> \"\" Then text = text + sep\n    text = text + p\n  Next\n"
             "  Return text + \"|\" + sep\nEnd Function\n"
             "Print Joined(\"-\", \"a\", \"b\", \"c\")\nPrint Joined(\"+\")\n",
             "a-b-c|-\n|+\n"},
        // Assigns: the value after '=' is the last parameter of a method of Me's.
        Case{"assigns_on_an_object",
             "Class Grid\n  Cells(3) As Integer\n"
             "  Sub Cell(i As Integer, Assigns v As Integer)\n    Dim at As Integer = i\n"
             "    Cells(at) = v\n  End Sub\n"
             "  Function Sum() As Integer\n    Dim t As Integer\n    For Each c As Integer In Cells\n"
             "      t = t + c\n    Next\n    Return t\n  End Function\nEnd Class\n"
             "Dim g As New Grid\nDim h As New Grid\ng.Cell(1) = 5\ng.Cell(3) = 7\nh.Cell(0) = 1\n"
             "Print Str(g.Sum) + \" \" + Str(h.Sum)\n",
             "12 1\n"},
        // A method's own variables name the object whose method handles an event.
        Case{"handler_object_in_a_method",
             "Class Bell\n  Event Rang(times As Integer)\n  Sub Ring(n As Integer)\n"
             "    RaiseEvent Rang(n)\n  End Sub\nEnd Class\n"
             "Class Ear\n  Heard As Integer\n  Sub Listen(sender As Bell, times As Integer)\n"
             "    Heard = Heard + times\n  End Sub\nEnd Class\n"
             "Sub Wire()\n  Dim b As New Bell\n  Dim e As New Ear\n  AddHandler b.Rang, AddressOf e.Listen\n"
             "  b.Ring(2)\n  b.Ring(3)\n  Print Str(e.Heard)\nEnd Sub\nWire\nWire\n",
             "5\n5\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A frame handed back after a method of an object keeps no reference to the object: its
// Destructor runs when the script lets go of it, not when the frame is lent again.
TEST_F(ClassNames, AFrameLentAgainKeepsNoMe) {
  const std::string source = R"(
Class Noisy
  Tag As String
  Sub Constructor(t As String)
    Tag = t
  End Sub
  Function Shout() As String
    Return Echo() + "!"
  End Function
  Function Echo() As String
    Return Tag
  End Function
  Sub Destructor()
    Print "gone " + Tag
  End Sub
End Class
Dim n As New Noisy("x")
Print n.Shout
n = Nil
Print "dropped x"
Dim m As New Noisy("y")
Print m.Echo
m = Nil
Print "dropped y"
)";
  EXPECT_EQ(Run(source), "x!\ngone x\ndropped x\ny\ngone y\ndropped y\n");
}

}  // namespace
}  // namespace script
