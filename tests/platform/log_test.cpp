/*
 * Drives display, I/O Kit and URL calls and reads back how the simulator reports them, through
 * three channels: the stored log, injected failures and the trace sink. A call's arguments and
 * result are kept as typed variants, which sim::Format turns into one line of text for the sink or
 * a test. The tests count on the fixture, which empties the world and turns recording on first, so
 * exact call counts hold. Failures, sink and log capacity are shared by the whole simulator, so a
 * test that sets one ends it itself or leaves it to Reset.
 */
#include <IOKit/graphics/IOGraphicsLib.h>

#include "fixture.h"

using LogTest = PlatformTest;

// A point is logged as its two coordinates, so four parameters give five arguments. std::get
// throws on the wrong alternative, so these lines check the stored type as well as the value.
TEST_F(LogTest, FloatArgumentsAreRecordedExactly) {
  uint32_t n = 0;
  CGDirectDisplayID ids[4];
  CGGetDisplaysWithPoint(CGPointMake(0.1f, 2.5f), 4, ids, &n);
  auto calls = sim::CallsTo("CGGetDisplaysWithPoint");
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].args.size(), 5u);
  EXPECT_EQ(std::get<float>(calls[0].args[0]), 0.1f);
  EXPECT_EQ(std::get<float>(calls[0].args[1]), 2.5f);
  EXPECT_EQ(std::get<uint64_t>(calls[0].args[2]), 4u);
  EXPECT_EQ(std::get<int64_t>(calls[0].result), kCGErrorSuccess);
  std::string text = sim::Format(calls[0]);
  // The 36 characters end just after "4, ", before the two pointer arguments, whose text is not
  // compared.
  EXPECT_EQ(text.substr(0, 36), "CGGetDisplaysWithPoint(0.1, 2.5, 4, ");
  EXPECT_EQ(text.substr(text.size() - 5), ") = 0");
}

TEST_F(LogTest, AFailedCallAnswersItsFailureAndIsStillLogged) {
  // The last argument limits the failure to one call; left out, as further down, the failure lasts
  // until it is cleared. The 77 shows whether the failed call touched its output.
  sim::FailCall("CGGetActiveDisplayList", kCGErrorCannotComplete, 1);
  uint32_t n = 77;
  CGDirectDisplayID ids[4];
  EXPECT_EQ(CGGetActiveDisplayList(4, ids, &n), kCGErrorCannotComplete);
  EXPECT_EQ(n, 77u) << "a failed call writes nothing";
  EXPECT_EQ(CGGetActiveDisplayList(4, ids, &n), kCGErrorSuccess) << "failure was for one call only";
  auto calls = sim::CallsTo("CGGetActiveDisplayList");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(std::get<int64_t>(calls[0].result), kCGErrorCannotComplete);

  // Functions without a result code answer zero or null.
  sim::FailCall("CGMainDisplayID");
  sim::FailCall("CGDisplayCopyDisplayMode");
  EXPECT_EQ(CGMainDisplayID(), 0u);
  EXPECT_EQ(CGMainDisplayID(), 0u);  // for good
  EXPECT_EQ(CGDisplayCopyDisplayMode(sim::GetWorld().displays[0].id), nullptr);
  sim::ClearFailures();
  EXPECT_NE(CGMainDisplayID(), 0u);
}

TEST_F(LogTest, TheTraceSinkSeesEveryCall) {
  std::vector<std::string> seen;
  sim::SetTraceSink([&](const sim::Call& c) { seen.push_back(sim::Format(c)); });
  CGDirectDisplayID main = CGMainDisplayID();
  CGDisplayBounds(main);
  // The sink holds a reference to a local vector, so it is removed before that vector goes away.
  // The call after it is therefore unseen, and two lines remain.
  sim::SetTraceSink(nullptr);
  CGMainDisplayID();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "CGMainDisplayID() = " + std::to_string(main));
  EXPECT_EQ(seen[1], "CGDisplayBounds(" + std::to_string(main) + ") = {0, 0, 1440, 900}");
}

TEST_F(LogTest, ResetClearsTheLogAndFailures) {
  sim::FailCall("CGMainDisplayID");
  CGMainDisplayID();
  sim::Reset();
  // Looked at before the next call, which could add an entry of its own.
  EXPECT_TRUE(sim::Calls().empty());
  EXPECT_NE(CGMainDisplayID(), 0u);
}

TEST_F(LogTest, ProbesAreRecordedWithTheirOptions) {
  io_service_t service = CGDisplayIOServicePort(CGMainDisplayID());
  ASSERT_NE(service, 0u);
  EXPECT_EQ(IOServiceRequestProbe(service, 0x00300400), kIOReturnSuccess);
  // Refused for its zero service, yet logged, which makes two probes.
  EXPECT_EQ(IOServiceRequestProbe(0, 0x400), kIOReturnBadArgument);
  auto probes = sim::CallsTo("IOServiceRequestProbe");
  ASSERT_EQ(probes.size(), 2u);
  EXPECT_EQ(std::get<uint64_t>(probes[0].args[0]), service);
  EXPECT_EQ(std::get<uint64_t>(probes[0].args[1]), 0x00300400u);
}

// Off, nothing is kept; failures and the trace sink work all the same.
TEST_F(LogTest, WithRecordingOffNothingIsKeptButFailuresAndTheSinkStillWork) {
  sim::RecordCalls(false);
  EXPECT_FALSE(sim::RecordingCalls());
  sim::FailCall("CGMainDisplayID", 0, 1);
  EXPECT_EQ(CGMainDisplayID(), 0u);
  EXPECT_NE(CGMainDisplayID(), 0u);
  std::vector<std::string> seen;
  sim::SetTraceSink([&](const sim::Call& c) { seen.push_back(sim::Format(c)); });
  // The inner call runs first, so the bounds call is the second line the sink sees.
  CGDisplayBounds(CGMainDisplayID());
  sim::SetTraceSink(nullptr);
  EXPECT_TRUE(sim::Calls().empty());
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].substr(0, 16), "CGDisplayBounds(");
  sim::RecordCalls(true);
  CGMainDisplayID();
  // Recording resumes from here; the calls made while it was off do not come back.
  EXPECT_EQ(sim::Calls().size(), 1u);
}

// The log keeps the latest calls up to its capacity, oldest first.
TEST_F(LogTest, TheLogKeepsOnlyTheLatestCalls) {
  sim::SetCallLogCapacity(3);
  // Five calls into a log of three leave n = 3, 4 and 5, so entry i holds i + 3.
  for (uint32_t n = 1; n <= 5; ++n) CGGetActiveDisplayList(n, nullptr, nullptr);
  auto calls = sim::Calls();
  ASSERT_EQ(calls.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(std::get<uint64_t>(calls[i].args[0]), i + 3) << i;
  // Shrinking trims the log at once and keeps the newest entry, n = 5.
  sim::SetCallLogCapacity(1);
  ASSERT_EQ(sim::Calls().size(), 1u);
  EXPECT_EQ(std::get<uint64_t>(sim::Calls()[0].args[0]), 5u);
  sim::SetCallLogCapacity(sim::kDefaultCallLogCapacity);
}

// A CFString argument is recorded as its text, so a name looked up can be read in the log.
TEST_F(LogTest, AStringArgumentIsRecordedAsItsText) {
  FSRef folder;
  ASSERT_EQ(FSFindFolder(kOnAppropriateDisk, kFrameworksFolderType, true, &folder), noErr);
  CFURLRef url = CFURLCreateFromFSRef(kCFAllocatorDefault, &folder);
  ASSERT_NE(url, nullptr);
  // The two escaped bytes are one accented letter in UTF-8; the full stop after them ends the hex
  // escape.
  CFStringRef name = CFStringCreateWithCString(nullptr, "Caf\xC3\xA9.framework", kCFStringEncodingUTF8);
  CFURLRef appended = CFURLCreateCopyAppendingPathComponent(kCFAllocatorDefault, url, name, false);
  CFRelease(name);
  CFRelease(url);
  if (appended) CFRelease(appended);
  // The name has been released by now, so the log must hold its own text, quotation marks
  // included.
  auto calls = sim::CallsTo("CFURLCreateCopyAppendingPathComponent");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(std::get<std::string>(calls[0].args[1]), "\"Caf\xC3\xA9.framework\"");
  EXPECT_EQ(std::get<uint64_t>(calls[0].args[2]), 0u);
}
