// docs/reference.md against the tables the bundles register and the descriptions beside each
// class: every member described once, every description about a registered member, and
// every example in the file run through the console with the output it shows.
#include "reference.h"

#include <gtest/gtest.h>
#include <sim/sim.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "session.h"
#include "simulated_mac.h"

namespace console {
namespace {

std::string CheckedIn() {
  std::ifstream in(QVJ_SOURCE_DIR "/docs/reference.md");
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs the console with `args` (already quoted for the shell); its standard output and error,
// and its exit status.
std::string RunConsole(const std::string& args, int* status) {
  std::string command = std::string("'") + QVJ_CONSOLE + "' " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    *status = -1;
    return {};
  }
  std::string out;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  int raw = pclose(pipe);
  *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

class Reference : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::Reset();
    std::string error;
    ASSERT_TRUE(LoadBundles(host_, QVJ_BUNDLE_DIR, &error)) << error;
    plugin_ = PluginClasses(host_);
    siblings_ = SiblingClasses(host_, plugin_);
  }

  // Every registered member of `c` with its name and declaration, as the generator meets them.
  struct Registered {
    std::string name, declaration;
  };
  static std::vector<Registered> MembersOf(const host::ClassInfo& c) {
    std::vector<Registered> all;
    for (const auto* list : {&c.properties, &c.sharedProperties})
      for (const auto& p : *list) all.push_back({p.name, p.name});
    for (const auto* list : {&c.methods, &c.sharedMethods})
      for (const auto& m : *list) all.push_back({m.signature.name, m.declaration});
    for (const auto& k : c.constants) all.push_back({k.name, k.declaration});
    for (const auto& e : c.events) all.push_back({e.signature.name, e.declaration});
    return all;
  }

  std::vector<const host::ClassInfo*> All() const {
    std::vector<const host::ClassInfo*> all = plugin_;
    all.insert(all.end(), siblings_.begin(), siblings_.end());
    return all;
  }

  host::Host host_;
  std::vector<const host::ClassInfo*> plugin_, siblings_;
};

TEST_F(Reference, TheCheckedInFileIsWhatTheTablesGive) {
  EXPECT_EQ(CheckedIn(), ClassReference(plugin_, siblings_))
      << "docs/reference.md differs from the registered tables or the descriptions; regenerate it with\n"
         "  build/bin/console --reference > docs/reference.md";
}

// Independent of the generator: every member either bundle registered appears in the file by
// its declaration, and none of the host's own classes is taken for one of ours.
TEST_F(Reference, EveryRegisteredMemberIsInTheFile) {
  const std::string doc = CheckedIn();
  ASSERT_FALSE(plugin_.empty());
  ASSERT_FALSE(siblings_.empty());
  for (const host::ClassInfo* c : All()) {
    EXPECT_FALSE(c->builtin) << c->name;
    EXPECT_NE(c->name.find("QVJ"), std::string::npos) << c->name;
    EXPECT_TRUE(doc.find("# " + c->name + "\n") != std::string::npos ||
                doc.find("`" + c->name + "`") != std::string::npos)
        << c->name;
    for (const auto& p : c->properties)
      EXPECT_NE(doc.find("# `" + p.name + " as " + p.type), std::string::npos) << c->name << "." << p.name;
    for (const auto* list : {&c->methods, &c->sharedMethods})
      for (const auto& m : *list)
        EXPECT_NE(doc.find("# `" + m.declaration + "`"), std::string::npos) << m.declaration;
    for (const auto& k : c->constants)
      EXPECT_NE(doc.find("# `" + k.declaration + "`"), std::string::npos) << k.declaration;
    for (const auto& e : c->events)
      EXPECT_NE(doc.find("# `" + e.declaration + "`"), std::string::npos) << e.declaration;
  }
  for (const char* own : {"Dictionary", "RuntimeException", "MemoryBlock"})
    EXPECT_EQ(doc.find("## " + std::string(own) + "\n"), std::string::npos) << own;
  EXPECT_EQ(doc.find("(no description)"), std::string::npos);
}

TEST_F(Reference, EveryRegisteredMemberHasExactlyOneDescription) {
  size_t pluginMembers = 0;
  for (const host::ClassInfo* c : All()) {
    const reference::Class* doc = DescriptionOf(c->name);
    ASSERT_NE(doc, nullptr) << c->name << " has no description table";
    for (const Registered& m : MembersOf(*c)) {
      std::vector<const reference::Member*> found = DescriptionsOf(*doc, m.name, m.declaration);
      ASSERT_EQ(found.size(), 1u) << c->name << ": " << m.declaration
                                  << (found.empty() ? " has no description" : " has several");
      EXPECT_TRUE(found[0]->does && *found[0]->does) << c->name << "." << m.name << ": what it does";
      EXPECT_TRUE(found[0]->answers && *found[0]->answers) << c->name << "." << m.name << ": what it answers";
      EXPECT_EQ(!found[0]->example, !found[0]->prints)
          << c->name << "." << m.name << ": an example with its output";
    }
    if (std::find(plugin_.begin(), plugin_.end(), c) != plugin_.end()) pluginMembers += MembersOf(*c).size();
  }
  size_t described = 0;
  for (const reference::Class* doc : PluginDescriptions()) described += doc->memberCount;
  EXPECT_EQ(described, pluginMembers)
      << "the plug-in's tables describe another number of members than it registers";
}

// A description whose member is not registered (misspelt, removed, renamed) would never be
// shown: every entry of a table must be met in each class it describes.
TEST_F(Reference, EveryDescriptionNamesARegisteredMember) {
  for (const auto* list : {&PluginDescriptions(), &SiblingDescriptions()})
    for (const reference::Class* doc : *list) {
      std::istringstream names(doc->names);
      for (std::string name; names >> name;) {
        const host::ClassInfo* c = nullptr;
        for (const host::ClassInfo* r : All())
          if (r->name == name) c = r;
        ASSERT_NE(c, nullptr) << name << " is described but not registered";
        std::set<const reference::Member*> used;
        for (const Registered& m : MembersOf(*c))
          for (const reference::Member* d : DescriptionsOf(*doc, m.name, m.declaration)) used.insert(d);
        for (unsigned i = 0; i < doc->memberCount; ++i)
          EXPECT_TRUE(used.count(&doc->members[i]))
              << name << ": the description of " << doc->members[i].name << " names no registered member";
      }
      EXPECT_TRUE(doc->about && *doc->about) << doc->names;
      EXPECT_TRUE(doc->example && doc->prints && *doc->prints)
          << doc->names << ": every class has an example";
    }
}

// The descriptions are for the reference alone: the bundle a host loads carries none of them.
TEST_F(Reference, TheBundleCarriesNoDescription) {
  std::ifstream in(QVJ_BUNDLE_DIR "/CGDisplay.bundle/Contents/MacOS/CGDisplay", std::ios::binary);
  ASSERT_TRUE(in);
  std::ostringstream ss;
  ss << in.rdbuf();
  const std::string bundle = ss.str();
  ASSERT_NE(bundle.find("CGDisplayQVJ"), std::string::npos) << "not the bundle";
  for (const reference::Class* doc : PluginDescriptions()) {
    EXPECT_EQ(bundle.find(doc->about), std::string::npos) << doc->names;
    for (unsigned i = 0; i < doc->memberCount; ++i)
      EXPECT_EQ(bundle.find(doc->members[i].does), std::string::npos)
          << doc->names << "." << doc->members[i].name;
  }
}

// The examples as the file shows them: a ```xojo block, then "Prints:" and a ```text block.
struct Example {
  std::string code, prints;
  size_t line;
};

std::vector<Example> Examples(const std::string& doc, size_t* codeBlocks) {
  std::vector<Example> all;
  *codeBlocks = 0;
  std::istringstream in(doc);
  std::string line;
  size_t number = 0;
  auto block = [&](std::string* out) {
    for (; std::getline(in, line) && line != "```"; ++number) *out += line + "\n";
    ++number;
  };
  while (std::getline(in, line)) {
    ++number;
    if (line != "```xojo") continue;
    ++*codeBlocks;
    Example e;
    e.line = number;
    block(&e.code);
    std::string between;
    while (std::getline(in, line) && (++number, line != "```text")) between += line;
    if (between != "Prints:") continue;  // shown without its output: counted, not run
    block(&e.prints);
    all.push_back(e);
  }
  return all;
}

TEST_F(Reference, EveryExampleInTheFileShowsWhatItPrints) {
  size_t codeBlocks = 0;
  const std::vector<Example> examples = Examples(CheckedIn(), &codeBlocks);
  EXPECT_EQ(examples.size(), codeBlocks) << "an example without the output it prints";
  size_t inTables = 1;  // the conventions' own
  for (const auto* list : {&PluginDescriptions(), &SiblingDescriptions()})
    for (const reference::Class* doc : *list) {
      inTables += doc->example != nullptr;
      for (unsigned i = 0; i < doc->memberCount; ++i) inTables += doc->members[i].example != nullptr;
    }
  // A group of classes shows its members once.
  EXPECT_EQ(examples.size(), inTables) << "examples in the tables and in the file differ";
}

// The reference says that no member answers differently on another host version: the
// examples hold on the newest host, the oldest (class records in their old layout, strings
// read from their record), 2013.0 (the last to read strings that way) and one whose arrays
// hide their storage. One test per host, which the test command runs side by side.
class ReferenceExamples : public Reference, public ::testing::WithParamInterface<const char*> {};

TEST_P(ReferenceExamples, EveryExampleInTheFileRunsAndPrintsWhatItShows) {
  size_t codeBlocks = 0;
  const std::vector<Example> examples = Examples(CheckedIn(), &codeBlocks);
  ASSERT_FALSE(examples.empty());
  const std::string host = GetParam();
  const auto dir =
      std::filesystem::temp_directory_path() / ("reference_examples." + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  for (const Example& e : examples) {
    const auto file = dir / ("line" + std::to_string(e.line) + ".rbs");
    std::ofstream(file) << e.code;
    std::string options;
    const std::string marker = "' console: ";
    if (e.code.compare(0, marker.size(), marker) == 0)
      options = e.code.substr(marker.size(), e.code.find('\n') - marker.size());
    int status = 0;
    std::string out = RunConsole(host + options + " '" + file.string() + "'", &status);
    EXPECT_EQ(status, 0) << host << "the example at docs/reference.md line " << e.line << ":\n"
                         << e.code << out;
    EXPECT_EQ(out, e.prints) << host << "the example at docs/reference.md line " << e.line << ":\n" << e.code;
  }
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Hosts, ReferenceExamples,
                         ::testing::Values("", "--host-version 2011.4 ", "--host-version 2013.0 ",
                                           "--host-version 2019.1 "));

TEST(ReferenceOption, OneEntryAtThePrompt) {
  struct Case {
    const char* what;
    int status;
    std::vector<std::string> shows, hides;
  };
  const Case cases[] = {
      // Both overloads, whatever the case of the name.
      {"CGDisplayQVJ.getdisplayswithpoint",
       0,
       {"GetDisplaysWithPoint(x as double, y as double)", "GetDisplaysWithPoint(cgpoint as CGPointQVJ)",
        "`CGGetDisplaysWithPoint`"},
       {"GetDisplaysWithRect", "## Conventions"}},
      {"CGDisplayModeQVJ.PixelWidth",
       0,
       {"PixelWidth as integer", "--built-app"},
       {"PixelHeight as integer"}},
      {"CGDisplayConfigQVJ.Lasterror", 0, {"Lasterror as Integer (read-only)", "-1"}, {"`Handle as"}},
      {"CGDisplayReconfigurationEventQVJ.kCGDisplayAddFlag",
       0,
       {"kCGDisplayAddFlag = 16"},
       {"kCGDisplayMovedFlag"}},
      // A sibling class, and a class in a group.
      {"CGRectQVJ.Width", 0, {"Width as Double"}, {"X as Double"}},
      {"CGColorSpaceQVJ.Handle", 0, {"Handle as Integer"}, {}},
      // A whole class.
      {"CGDisplayTransferFormulaQVJ",
       0,
       {"RedGamma as Double", "Example:"},
       {"CGDisplayQVJ.MainDisplay.Info"}},
      {"CGDisplayQVJ.NoSuchMember", 2, {"no member NoSuchMember in CGDisplayQVJ"}, {"###"}},
      {"NoSuchClass.Width", 2, {"no class NoSuchClass in the reference\n"}, {"###", "did you mean"}},
      // A slip is answered with the name meant.
      {"CGDisplayQVJ.PixelWide",
       2,
       {"no member PixelWide in CGDisplayQVJ; did you mean PixelsWide?"},
       {"###"}},
      {"CGDisplayQV.Handle",
       2,
       {"no class CGDisplayQV in the reference; did you mean CGDisplayQVJ?"},
       {"###"}},
      {"SimulatedMac.Slep", 2, {"no member Slep in SimulatedMac; did you mean Sleep?"}, {"###"}},
      // A member named without its class, or misspelt so.
      {"PixelsWide",
       2,
       {"no class PixelsWide in the reference; did you mean CGDisplayQVJ.PixelsWide?"},
       {"###"}},
      {"unplg", 2, {"no class unplg in the reference; did you mean SimulatedMac.Unplug?"}, {"###"}},
      // The console's own class, every overload of a member, or all of it.
      {"SimulatedMac.PlugIn",
       0,
       {"### `PlugIn(display As String) As Integer`",
        "### `PlugIn(unpluggedID As Integer, newID As Integer) As Integer`", "InvalidArgumentException"},
       {"Unplug", "*(no description)*"}},
      {"simulatedmac",
       0,
       {"A class of the console", "### `LoadWorld(json As String)`"},
       {"*(no description)*"}},
  };
  for (const Case& c : cases) {
    int status = 0;
    const std::string out = RunConsole(std::string("--reference ") + c.what, &status);
    EXPECT_EQ(status, c.status) << c.what << "\n" << out;
    for (const std::string& s : c.shows)
      EXPECT_NE(out.find(s), std::string::npos) << c.what << " shows " << s << ":\n" << out;
    for (const std::string& s : c.hides)
      EXPECT_EQ(out.find(s), std::string::npos) << c.what << " hides " << s << ":\n" << out;
  }
  int status = 0;
  EXPECT_EQ(RunConsole("--reference", &status), CheckedIn());
  EXPECT_EQ(status, 0);
}

// docs/worlds.md's table of SimulatedMac's members is the class's own: each shared method the
// console registers, in its order, with what its description says it does and answers.
TEST_F(Reference, TheWorldsDocumentListsSimulatedMacAsItsDescriptionsTellIt) {
  RegisterSimulatedMac(host_);
  const host::ClassInfo* mac = host_.FindClass("SimulatedMac");
  ASSERT_NE(mac, nullptr);
  std::string expected = "| member | does |\n|---|---|\n";
  for (const auto& m : mac->sharedMethods) {
    std::vector<const reference::Member*> found =
        DescriptionsOf(SimulatedMacDescription(), m.signature.name, m.declaration);
    ASSERT_EQ(found.size(), 1u) << m.declaration;
    const std::string answers = found[0]->answers ? std::string(" Answers ") + found[0]->answers + "." : "";
    expected += "| `" + m.declaration + "` | " + found[0]->does + answers + " |\n";
  }
  std::ifstream in(QVJ_SOURCE_DIR "/docs/worlds.md");
  std::ostringstream doc;
  doc << in.rdbuf();
  const std::string text = doc.str();
  const size_t start = text.find("| member | does |\n", text.find("## SimulatedMac"));
  ASSERT_NE(start, std::string::npos);
  EXPECT_EQ(text.substr(start, text.find("\n\n", start) + 1 - start), expected);
}

}  // namespace
}  // namespace console
