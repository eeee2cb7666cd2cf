// docs/reference.md against the tables the plug-in registers.
#include <gtest/gtest.h>
#include <sim/sim.h>

#include <fstream>
#include <sstream>

#include "reference.h"
#include "session.h"

namespace console {
namespace {

std::string CheckedIn() {
  std::ifstream in(QVJ_SOURCE_DIR "/docs/reference.md");
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class Reference : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::Reset();
    std::string error;
    ASSERT_TRUE(LoadBundles(host_, QVJ_BUNDLE_DIR, &error)) << error;
    classes_ = PluginClasses(host_);
  }
  host::Host host_;
  std::vector<const host::ClassInfo*> classes_;
};

TEST_F(Reference, TheCheckedInFileIsWhatTheTablesGive) {
  EXPECT_EQ(CheckedIn(), ClassReference(classes_))
      << "docs/reference.md differs from the registered tables; regenerate it with\n"
         "  build/bin/console --reference > docs/reference.md";
}

// Independent of the generator: every member the plug-in registered appears in the file
// by its declaration, and no class of the host or the siblings is taken for the plug-in's.
TEST_F(Reference, EveryRegisteredMemberIsInTheFile) {
  const std::string doc = CheckedIn();
  ASSERT_FALSE(classes_.empty());
  for (const host::ClassInfo* c : classes_) {
    EXPECT_FALSE(c->builtin) << c->name;
    EXPECT_NE(c->name.find("QVJ"), std::string::npos) << c->name;
    EXPECT_NE(doc.find("## " + c->name + "\n"), std::string::npos) << c->name;
    for (const auto& p : c->properties) EXPECT_NE(doc.find("| `" + p.name + "` | " + p.type + " |"), std::string::npos) << c->name << "." << p.name;
    for (const auto* list : {&c->methods, &c->sharedMethods})
      for (const auto& m : *list) EXPECT_NE(doc.find("`" + m.declaration + "`"), std::string::npos) << m.declaration;
    for (const auto& k : c->constants) EXPECT_NE(doc.find("`" + k.declaration + "`"), std::string::npos) << k.declaration;
    for (const auto& e : c->events) EXPECT_NE(doc.find("`" + e.declaration + "`"), std::string::npos) << e.declaration;
  }
  for (const char* other : {"CGRectQVJ", "CFObjectQVJ", "Dictionary", "RuntimeException"})
    EXPECT_EQ(doc.find("## " + std::string(other) + "\n"), std::string::npos) << other;
}

}  // namespace
}  // namespace console
