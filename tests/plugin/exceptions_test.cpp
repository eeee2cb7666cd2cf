// Script exceptions raised by the plug-in: class fall-back, messages, missing entries.
#include "plugin/host.h"
#include "plugin/plugin.h"
#include "plugin_fixture.h"

namespace qvj::test {
namespace {

using host::Value;

struct RaiseCase {
  const char* className;
  const char* message;
  const char* raisedClass;  // null: nothing raised
  const char* raisedMessage;
};

const RaiseCase* gCase = nullptr;

void RaiseTheCase() { RaiseException(gCase->className, gCase->message); }

REALmethodDefinition gRaiserMethods[] = {
    {reinterpret_cast<void*>(RaiseTheCase), nullptr, "Raise", 0, 0, nullptr}};
REALclassDefinition gRaiser = {12, "RaiserQVJ", nullptr, 0, 0, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0,
                               nullptr, 0, nullptr, nullptr, 0, nullptr, 0, 0, nullptr, 0, gRaiserMethods, 1,
                               nullptr, 0, nullptr, 0};

class ExceptionTest : public PluginTest {
 protected:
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

// The message string is ASCII; an empty or nil message leaves Message nil.
TEST_F(ExceptionTest, MessageIsAnAsciiStringOrNil) {
  NewHost();
  h().RegisterClass(&gRaiser);
  RaiseCase c{"RuntimeException", "plain", nullptr, nullptr};
  std::optional<host::ExceptionInfo> e = Raise(c);
  ASSERT_TRUE(e.has_value());
  host::CallResult message = h().Get(e->object, "Message");
  ASSERT_TRUE(message.ok());
  EXPECT_EQ(message.value.AsString(), "plain");

  RaiseCase none{"RuntimeException", nullptr, nullptr, nullptr};
  e = Raise(none);
  ASSERT_TRUE(e.has_value());
  message = h().Get(e->object, "Message");
  EXPECT_TRUE(message.value.IsNil() || message.value.AsString().empty());
}

}  // namespace
}  // namespace qvj::test
