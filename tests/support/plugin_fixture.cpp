#include "plugin_fixture.h"

namespace qvj::test {

std::string BundlePath(const std::string& name) { return std::string(QVJ_BUNDLE_DIR) + "/" + name + ".bundle"; }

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

void PluginTest::SetUp() {
  sim::Reset();
  sim::RecordCalls(true);
}

host::Host& PluginTest::NewHost(host::Options options) {
  host_.reset();
  host_ = std::make_unique<host::Host>(options);
  host_->RecordLookups(true);
  Rebaseline();
  return *host_;
}

host::Host& PluginTest::Load(host::Options options, const std::vector<std::string>& withdrawn) {
  NewHost(options);
  for (const std::string& name : withdrawn) host_->Withdraw(name);
  std::string error;
  EXPECT_TRUE(host_->LoadBundle(BundlePath("CGSiblings"), &error)) << error;
  EXPECT_TRUE(host_->LoadBundle(BundlePath("CGDisplay"), &error)) << error;
  Rebaseline();
  return *host_;
}

void PluginTest::Rebaseline() {
  cfBaseline_ = sim::LiveObjects();
  if (host_) hostBaseline_ = host_->Live();
}

void PluginTest::TearDown() {
  if (host_) {
    host::Counts now = host_->Live();
    EXPECT_EQ(now.objects, hostBaseline_.objects) << "host objects leaked or over-released";
    EXPECT_EQ(now.strings, hostBaseline_.strings) << "host strings leaked or over-released";
    EXPECT_EQ(now.stringLocks, hostBaseline_.stringLocks) << "string locks unbalanced";
    for (const std::string& fault : host_->Faults()) ADD_FAILURE() << "host fault: " << fault;
  }
  EXPECT_EQ(sim::LiveObjects(), cfBaseline_) << "CoreFoundation objects leaked or over-released";
  host_.reset();
}

host::Value PluginTest::Shared(const std::string& method, std::vector<host::Arg> args) {
  host::CallResult r = host_->CallShared("CGDisplayQVJ", method, std::move(args));
  EXPECT_TRUE(r.ok()) << method << ": " << r.error << (r.exception ? " raised " + r.exception->className : "");
  return r.value;
}

host::Value PluginTest::Call(const host::Value& self, const std::string& method, std::vector<host::Arg> args) {
  host::CallResult r = host_->Call(self, method, std::move(args));
  EXPECT_TRUE(r.ok()) << method << ": " << r.error << (r.exception ? " raised " + r.exception->className : "");
  return r.value;
}

int64_t PluginTest::Handle(const host::Value& object) {
  host::CallResult r = host_->Get(object, "Handle");
  EXPECT_TRUE(r.ok()) << r.error;
  return r.value.AsInt64();
}

std::vector<uint32_t> PluginTest::Handles(const host::Value& array) {
  std::vector<uint32_t> ids;
  for (int32_t i = 0; i <= host_->UBound(array); ++i) {
    ids.push_back(static_cast<uint32_t>(Handle(host_->ArrayElement(array, i))));
  }
  return ids;
}

}  // namespace qvj::test
