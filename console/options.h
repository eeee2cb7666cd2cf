// What the console's options need beyond parsing: a trace that reads the same on every run,
// the checks made on --picture before a script runs, and the versions --version and
// --host-version speak of.
#pragma once

#include <sim/sim.h>

#include <map>
#include <optional>
#include <string>

namespace console {

// Trace lines with the addresses of objects and buffers replaced by names that depend only
// on the order they first appear in (mode#1, array#2, buffer#3), so two runs' traces compare.
class TraceNames {
 public:
  std::string Line(const sim::Call& call);

 private:
  std::string Name(const void* address, const std::string& kind);
  std::map<const void*, std::string> names_;
  int next_ = 0;
};

// Why the picture cannot be written to `path`, or nothing when it can.
std::optional<std::string> PictureProblem(const std::string& path);

// The plug-in's version as its bundle's Info.plist gives it; empty when it gives none.
std::string BundleVersion(const std::string& bundleDir);

// What the plug-in does differently on a host of this version (none: a host without a
// version entry), one line each.
std::string HostVersionPaths(std::optional<double> version, int classRecordVersion);

}  // namespace console
