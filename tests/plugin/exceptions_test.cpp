// Script exceptions raised by the plug-in: class fall-back, messages, missing entries.
#include "plugin/exceptions.h"

#include "plugin/host.h"
#include "plugin_fixture.h"

namespace qvj::test {
namespace {

using host::Value;

// One row of a raise test: the class name and message handed to RaiseException, then the class and
// message the host should report. Rows that leave the last two null belong to a test that inspects
// the exception object itself.
struct RaiseCase {
  const char* className;
  const char* message;
  const char* raisedClass;  // null: nothing raised
  const char* raisedMessage;
};

// Raise takes no parameters, so the case travels through this pointer. It borrows the caller's
// case, which must outlive the call, and it is dereferenced without a null check.
const RaiseCase* gCase = nullptr;

// Runs as the body of RaiserQVJ.Raise, so the exception is raised while the host is inside a
// method call and comes back in that call's result.
void RaiseTheCase() { RaiseException(gCase->className, gCase->message); }

REALmethodDefinition gRaiserMethods[] = {
    {reinterpret_cast<void*>(RaiseTheCase), nullptr, "Raise", 0, 0, nullptr}};
REALclassDefinition gRaiser = {12,      "RaiserQVJ", nullptr, 0,       0, nullptr, nullptr, nullptr,
                               0,       nullptr,     0,       nullptr, 0, nullptr, 0,       nullptr,
                               nullptr, 0,           nullptr, 0,       0, nullptr, 0,       gRaiserMethods,
                               1,       nullptr,     0,       nullptr, 0};

class ExceptionTest : public PluginTest {
 protected:
  // Sets the case and the resolver before calling, since these tests start a bare host with
  // NewHost and not Load. An empty optional means that the call returned without raising.
  std::optional<host::ExceptionInfo> Raise(const RaiseCase& c) {
    gCase = &c;
    gResolver = &host::Host::Resolve;
    host::CallResult r = h().CallShared("RaiserQVJ", "Raise");
    EXPECT_TRUE(r.error.empty()) << r.error;
    return r.exception;
  }
};

TEST_F(ExceptionTest, ClassesAndMessages) {
  const RaiseCase cases[] = {
      {"NilObjectException", "Rectangle is nil", "NilObjectException", "Rectangle is nil"},
      {"PlatformNotSupportedException", "needs 10.6", "PlatformNotSupportedException", "needs 10.6"},
      {"NoSuchExceptionQVJ", "kept", "RuntimeException", "kept"},
      {"", "empty class name", "RuntimeException", "empty class name"},
      {nullptr, "nil class name", "RuntimeException", "nil class name"},
      {"NilObjectException", "", "NilObjectException", ""},
      {"NilObjectException", nullptr, "NilObjectException", ""},
  };
  // The raiser class must be registered with the new host before Raise can call it by name.
  NewHost();
  h().RegisterClass(&gRaiser);
  for (const RaiseCase& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.className ? c.className : "(nil)") << " / "
                                    << (c.message ? c.message : "(nil)"));
    std::optional<host::ExceptionInfo> e = Raise(c);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->className, c.raisedClass);
    EXPECT_EQ(e->message, c.raisedMessage);
    EXPECT_EQ(e->errorNumber, 0);
  }
}

// The message is a host string in ASCII (0x600); an empty or nil message leaves Message nil,
// not an empty string.
TEST_F(ExceptionTest, MessageIsAnAsciiStringOrNil) {
  NewHost();
  h().RegisterClass(&gRaiser);
  // The expected fields stay null because this test reads Message from the raised object and
  // compares nothing with the case.
  RaiseCase plain{"RuntimeException", "plain", nullptr, nullptr};
  std::optional<host::ExceptionInfo> e = Raise(plain);
  ASSERT_TRUE(e.has_value());
  host::CallResult message = h().Get(e->object, "Message");
  ASSERT_TRUE(message.ok()) << message.error;
  ASSERT_EQ(message.value.kind(), Value::Kind::String);
  ASSERT_FALSE(message.value.IsNil());
  EXPECT_EQ(h().StringBytes(message.value), "plain");
  EXPECT_EQ(h().StringEncoding(message.value), 0x600u);

  // The cast makes both elements const char*, so that the braced list has a single type to loop
  // over.
  for (const char* text : {"", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(text ? "empty message" : "nil message");
    RaiseCase c{"RuntimeException", text, nullptr, nullptr};
    e = Raise(c);
    ASSERT_TRUE(e.has_value());
    message = h().Get(e->object, "Message");
    ASSERT_TRUE(message.ok()) << message.error;
    EXPECT_TRUE(message.value.IsNil()) << "an empty string, where nil was due";
  }
}

}  // namespace
}  // namespace qvj::test
