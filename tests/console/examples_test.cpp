// The examples as a newcomer finds them: the tour's closing list and the README's table of
// examples name every script in examples/, so that none is left to be stumbled upon.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> Examples() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(fs::path(QVJ_SOURCE_DIR) / "examples"))
    if (e.path().extension() == ".rbs") names.push_back(e.path().filename().string());
  return names;
}

TEST(Examples, TheToursClosingListAndTheReadmeNameEveryExample) {
  const std::vector<std::string> examples = Examples();
  ASSERT_GT(examples.size(), 10u);
  // What the tour prints from its last "Done." on.
  const std::string tour = Read(fs::path(QVJ_SOURCE_DIR) / "examples/tour.expected");
  const size_t done = tour.rfind("\nDone.");
  ASSERT_NE(done, std::string::npos);
  const std::string closing = tour.substr(done);
  const std::string readme = Read(fs::path(QVJ_SOURCE_DIR) / "README.md");
  for (const std::string& name : examples) {
    SCOPED_TRACE(name);
    if (name != "tour.rbs") EXPECT_NE(closing.find(name), std::string::npos) << closing;
    EXPECT_NE(readme.find("| `examples/" + name + "` |"), std::string::npos);
  }
}

}  // namespace
