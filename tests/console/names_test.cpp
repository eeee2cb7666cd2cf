// Where the interpreter finds a name: a method's own variables in its frame's slots, any
// other name through what its node kept of the last look-up. Each case would print something
// else if a slot, a kept look-up or a lent frame answered for the wrong place.
#include <gtest/gtest.h>

#include <sstream>

#include "gadget.h"
#include "interpreter.h"

namespace script {
namespace {

class Names : public ::testing::Test {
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

class NamedPlaces : public Names, public ::testing::WithParamInterface<Case> {};

TEST_P(NamedPlaces, AreTheOnesTheNameMeans) { EXPECT_EQ(Run(GetParam().source), GetParam().output); }

INSTANTIATE_TEST_SUITE_P(
    Names, NamedPlaces,
    ::testing::Values(
        // A method's own x hides the script's x, which the method then leaves as it was.
        Case{"local_hides_global",
             "Dim x As Integer = 1\nSub Set()\n  Dim x As Integer = 2\n  x = x + 40\n  Print x\nEnd Sub\n"
             "Set\nSet\nPrint x\n",
             "42\n42\n1\n"},
        // Every call of a recursive method has its own slots: a value set after the inner
        // calls return is the outer call's own.
        Case{"recursion_keeps_each_frame",
             "Function Depth(n As Integer) As String\n  Dim mine As String = \"<\" + Str(n)\n"
             "  If n > 0 Then mine = mine + Depth(n - 1)\n  Return mine + Str(n) + \">\"\nEnd Function\n"
             "Print Depth(3)\n",
             "<3<2<1<00>1>2>3>\n"},
        // A Static variable is one place for every call; a Dim beside it starts again.
        Case{"static_outlives_calls",
             "Sub Count()\n  Static calls As Integer\n  Dim fresh As Integer\n  calls = calls + 1\n"
             "  fresh = fresh + 1\n  Print Str(calls) + \" \" + Str(fresh)\nEnd Sub\nCount\nCount\nCount\n",
             "1 1\n2 1\n3 1\n"},
        // ByRef writes back into the caller's slot, ByVal does not.
        Case{"byref_writes_back",
             "Sub Bump(ByRef a As Integer, b As Integer)\n  a = a + 1\n  b = b + 1\nEnd Sub\n"
             "Sub Outer()\n  Dim p As Integer = 10\n  Dim q As Integer = 20\n  Bump p, q\n  Bump p, q\n"
             "  Print Str(p) + \" \" + Str(q)\nEnd Sub\nOuter\n",
             "12 20\n"},
        // Two blocks of one method may each declare a variable of one name, of two types:
        // each Dim makes the variable anew, with its own type.
        Case{"sibling_blocks_share_a_name",
             "Function Both() As String\n  Dim out As String\n  For i As Integer = 1 To 2\n"
             "    Dim v As String = \"s\" + Str(i)\n    out = out + v\n  Next\n"
             "  For j As Integer = 1 To 2\n    Dim v As Integer = j * 10\n    v = v + 1\n"
             "    out = out + \" \" + Str(v)\n  Next\n  Return out\nEnd Function\nPrint Both\nPrint Both\n",
             "s1s2 11 21\ns1s2 11 21\n"},
        // A handler run while a method is inside a host call gets a frame of its own: the
        // method's variables are as it left them when the call returns.
        Case{"handler_inside_a_method",
             "Sub OnPing(sender As Gadget, a As Integer, b As Integer)\n  Dim k As Integer = a + b\n"
             "  Print \"handler \" + Str(k)\nEnd Sub\n"
             "Sub Outer()\n  Dim k As Integer = 7\n  Dim g As New Gadget\n  AddHandler g.Ping, AddressOf "
             "OnPing\n"
             "  g.Fire 2\n  Print \"outer \" + Str(k)\n  RemoveHandler g.Ping, AddressOf OnPing\nEnd Sub\n"
             "Outer\nOuter\n",
             "handler 6\nouter 7\nhandler 6\nouter 7\n"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A method made in one run reads the script's variables of later runs; what its node kept of
// the first look-up does not outlive the variables it found.
TEST_F(Names, AMethodSeesTheVariablesOfLaterRuns) {
  EXPECT_EQ(Run("Dim x As Integer = 1\nSub Show()\n  Print x\nEnd Sub\nShow\n"), "1\n");
  EXPECT_EQ(Run("x = 5\nShow\n"), "5\n");
  interp_->ClearVariables();
  EXPECT_EQ(Run("Dim x As Integer = 7\nShow\n"), "7\n");
}

// A loop at the script's own level adds to a variable it reads through the same nodes on
// every pass; a Dim in its body makes the variable anew each time.
TEST_F(Names, ALoopAtTheTopLevelReadsAndWritesItsVariables) {
  EXPECT_EQ(Run("Dim total As Int64\nFor i As Integer = 1 To 100\n  Dim twice As Integer = i * 2\n"
                "  total = total + twice\nNext\nPrint total\n"),
            "10100\n");
}

}  // namespace
}  // namespace script
