#include "plugin_fixture.h"

#include "host_balance.h"

namespace qvj::test {

std::string BundlePath(const std::string& name) {
  return std::string(QVJ_BUNDLE_DIR) + "/" + name + ".bundle";
}

host::Options HostVersion(std::optional<double> version) {
  host::Options options;
  options.version = version;
  return options;
}

host::Options BuiltApp(bool inRuntime) {
  host::Options options;
  options.inRuntime = inRuntime;
  return options;
}

void ExpectHandleClass(const host::ClassInfo& info) {
  EXPECT_EQ(info.flags, 4u);
  EXPECT_EQ(info.dataSize, 16u);
  EXPECT_EQ(info.constructor, nullptr);
  EXPECT_NE(info.destructor, nullptr);
  // The assertion leaves this helper at once on a wrong count, so properties[0] is not read from
  // an empty list; the calling test still carries on.
  ASSERT_EQ(info.properties.size(), 1u);
  EXPECT_EQ(info.properties[0].name, "Handle");
  EXPECT_EQ(info.properties[0].getter, REALstandardGetter);
  EXPECT_EQ(info.properties[0].param, 0u);
  EXPECT_EQ(info.properties[0].setter, nullptr);
}

void PluginTest::SetUp() {
  sim::Reset();
  sim::RecordCalls(true);
}

host::Host& PluginTest::NewHost(host::Options options) {
  // The old host goes first: assigning alone would construct the new one while the old was still
  // alive.
  host_.reset();
  host_ = std::make_unique<host::Host>(options);
  host_->RecordLookups(true);
  Rebaseline();
  return *host_;
}

namespace {

// How many framework bundles the calls logged from `first` on loaded: a built application's
// plug-in keeps the one it loads for good.
long LoadedFrameworkBundles(size_t first) {
  // Only calls from index `first` on count, and a load that returned zero does not. With `first`
  // 10 and 14 calls logged, indexes 10 to 13 are examined.
  std::vector<sim::Call> calls = sim::Calls();
  long loaded = 0;
  for (size_t i = first; i < calls.size(); ++i) {
    // A Boolean answer is logged as the unsigned number it is.
    if (calls[i].function == "CFBundleLoadExecutable" && calls[i].result != sim::LogValue(uint64_t{0}))
      ++loaded;
  }
  return loaded;
}

}  // namespace

host::Host& PluginTest::Load(host::Options options, const std::vector<std::string>& withdrawn) {
  NewHost(options);
  for (const std::string& name : withdrawn) host_->Withdraw(name);
  // Marks the end of the log before loading. If the baseline is 5 and one framework bundle loads,
  // it becomes 6; another object left alive by start-up then makes TearDown see 7 and fail.
  const size_t logged = sim::Calls().size();
  const host::Counts before = host_->Live();
  std::string error;
  EXPECT_TRUE(host_->LoadBundle(BundlePath("CGSiblings"), &error)) << error;
  EXPECT_TRUE(host_->LoadBundle(BundlePath("CGDisplay"), &error)) << error;
  // The CoreFoundation baseline stays where it was before the bundles loaded, so whatever
  // start-up leaves alive shows at the end, but for the framework bundle it keeps.
  cfBaseline_ += LoadedFrameworkBundles(logged);
  // The host keeps the classes' constants; locks and string data copies stay as they were.
  const host::Counts after = host_->Live();
  EXPECT_EQ(after.stringLocks, before.stringLocks) << "string locks left by start-up";
  EXPECT_EQ(after.stringData, before.stringData) << "string data copies left by start-up";
  // Unlike the CoreFoundation baseline, this one takes in everything start-up left in the host.
  hostBaseline_ = after;
  return *host_;
}

void PluginTest::Rebaseline() {
  cfBaseline_ = sim::LiveObjects();
  // Without a host only the CoreFoundation baseline moves.
  if (host_) hostBaseline_ = host_->Live();
}

void PluginTest::CheckAndEndHost() {
  if (host_) ExpectBalanced(*host_, hostBaseline_);
  EXPECT_EQ(sim::LiveObjects(), cfBaseline_) << "CoreFoundation objects leaked or over-released";
  host_.reset();
  // What was reported stays reported: the next check counts from here.
  Rebaseline();
}

host::Value PluginTest::Shared(const std::string& method, std::vector<host::Arg> args) {
  host::CallResult r = host_->CallShared("CGDisplayQVJ", method, std::move(args));
  EXPECT_TRUE(r.ok()) << method << ": " << r.error
                      << (r.exception ? " raised " + r.exception->className : "");
  return r.value;
}

host::Value PluginTest::Call(const host::Value& self, const std::string& method,
                             std::vector<host::Arg> args) {
  host::CallResult r = host_->Call(self, method, std::move(args));
  EXPECT_TRUE(r.ok()) << method << ": " << r.error
                      << (r.exception ? " raised " + r.exception->className : "");
  return r.value;
}

int64_t PluginTest::Handle(const host::Value& object) {
  host::CallResult r = host_->Get(object, "Handle");
  EXPECT_TRUE(r.ok()) << r.error;
  return r.value.AsInt64();
}

std::vector<uint32_t> PluginTest::Handles(const host::Value& array) {
  std::vector<uint32_t> ids;
  // The upper bound is inclusive: 2 reads elements 0, 1 and 2, and -1 reads none.
  for (int32_t i = 0; i <= host_->UBound(array); ++i) {
    ids.push_back(static_cast<uint32_t>(Handle(host_->ArrayElement(array, i))));
  }
  return ids;
}

}  // namespace qvj::test
