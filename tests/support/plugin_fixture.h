// The shared fixture of the plug-in tests: a fresh host with the sibling bundle and the
// CGDisplay bundle loaded, over the default world, checked at the end of every test for
// CoreFoundation leaks, host handle leaks and unbalanced locks.
#pragma once

#include <ApplicationServices/ApplicationServices.h>
#include <gtest/gtest.h>
#include <host/host.h>
#include <sim/sim.h>

#include <memory>
#include <string>
#include <vector>

namespace qvj::test {

std::string BundlePath(const std::string& name);  // a built bundle, by name ("CGDisplay")

// Host options in one line.
host::Options HostVersion(std::optional<double> version);
host::Options BuiltApp(bool inRuntime = true);

// A console-safe class of 16 bytes of data, without a constructor but with a destructor,
// whose one property is the read-only Handle the host's standard getter reads at 0.
void ExpectHandleClass(const host::ClassInfo& info);

class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override { CheckAndEndHost(); }

  // Checks that the host's handles, string locks and string data copies and the live
  // CoreFoundation objects are back at their baselines and that the host saw no faults, then
  // ends the host; each leak is reported once. A test that makes several hosts in turn calls
  // it before the next one, so that each host answers for its own.
  void CheckAndEndHost();

  // A fresh host with these options and without the `withdrawn` entries, the siblings and
  // the plug-in loaded into it.
  host::Host& Load(host::Options options = {}, const std::vector<std::string>& withdrawn = {});
  // A fresh host with nothing loaded.
  host::Host& NewHost(host::Options options = {});
  // Takes the leak baselines again: after the test's own set-up that keeps objects alive.
  void Rebaseline();

  host::Host& h() { return *host_; }
  // A call of a shared method of CGDisplayQVJ, expected to succeed.
  host::Value Shared(const std::string& method, std::vector<host::Arg> args = {});
  // A call of an instance method, expected to succeed.
  host::Value Call(const host::Value& self, const std::string& method, std::vector<host::Arg> args = {});
  // The Handle property of a plug-in object.
  int64_t Handle(const host::Value& object);
  // The Handles of an object array's elements, in order.
  std::vector<uint32_t> Handles(const host::Value& array);

  std::unique_ptr<host::Host> host_;

 private:
  long cfBaseline_ = 0;
  host::Counts hostBaseline_;
};

}  // namespace qvj::test
