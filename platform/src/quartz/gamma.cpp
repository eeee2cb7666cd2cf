// Gamma transfer per display: a formula, or tables set in float or byte samples, and the
// ColorSync formula that RestoreColorSyncSettings goes back to.
#include <algorithm>
#include <cmath>
#include <limits>

#include "log.h"
#include "quartz/quartz.h"

using namespace platform;
using namespace platform::quartz;

namespace sim {

// Keeps each display's gamma in two forms, a nine-value formula and three channel tables, of which
// a non-empty table wins. Setting a formula clears the tables, while setting a table leaves the
// formula as it was. Table readers get the stored samples, or samples computed here from the
// formula when no table is set. The formula holds minimum, maximum and gamma for red, then green,
// then blue, and a sample is min + (max - min) * x^gamma with x running from 0 to 1. With 0, 1, 2
// and three samples, a channel becomes 0, 0.25, 1.
std::array<std::vector<float>, 3> GammaTables(const std::array<float, 9>& formula, uint32_t samples) {
  std::array<std::vector<float>, 3> tables;
  for (int c = 0; c < 3; ++c) {
    const float min = formula[3 * c], max = formula[3 * c + 1], gamma = formula[3 * c + 2];
    tables[c].resize(samples);
    for (uint32_t i = 0; i < samples; ++i) {
      // A single sample has no span to divide by, so x stays 0 and the entry is the channel's
      // minimum. The cast comes before the division, which would otherwise be an integer one.
      double x = samples > 1 ? static_cast<double>(i) / (samples - 1) : 0.0;
      tables[c][i] = static_cast<float>(min + (max - min) * std::pow(x, static_cast<double>(gamma)));
    }
  }
  return tables;
}

std::array<std::vector<float>, 3> GammaTables(const Display& display) {
  // Red alone is tested because the code here fills or clears the three channels together.
  if (!display.gammaTables[0].empty()) return display.gammaTables;
  return GammaTables(display.gammaFormula, display.gammaCapacity);
}

}  // namespace sim

namespace {

// The hardware holds gammaCapacity samples a channel, so a table of any other length is
// resampled to it, linearly between the two nearest given entries. An empty table is refused.
// Samples are stored as floats: byte samples over their full scale of 255.
template <class Sample>
CGError SetTables(CGDirectDisplayID display, uint32_t size, const Sample* red, const Sample* green,
                  const Sample* blue, float fullScale) {
  sim::Display* d = FindDisplay(display);
  // All refusals come before the first write, so a refused call leaves the old tables in place. A
  // size of 0 would also wrap in size - 1 below, and a capacity of 0 would store empty tables,
  // which read as no table set.
  if (d == nullptr || red == nullptr || green == nullptr || blue == nullptr || size == 0 ||
      d->gammaCapacity == 0)
    return kCGErrorIllegalArgument;
  const uint32_t samples = d->gammaCapacity;
  const Sample* sources[3] = {red, green, blue};
  for (int c = 0; c < 3; ++c) {
    const Sample* from = sources[c];
    std::vector<float>& to = d->gammaTables[c];
    to.resize(samples);
    for (uint32_t i = 0; i < samples; ++i) {
      // Maps the first sample to the first given entry and the last to the last. With 3 entries
      // given and 5 samples held, sample 1 falls at 1 * 2 / 4 = 0.5, halfway between entries 0 and
      // 1.
      const double at = samples > 1 ? static_cast<double>(i) * (size - 1) / (samples - 1) : 0.0;
      // The last sample falls on entry size - 1, so the upper neighbour is capped there to keep
      // the read inside the table. A table of one entry uses that entry for every sample.
      const uint32_t below = static_cast<uint32_t>(at), above = std::min(below + 1, size - 1);
      const double share = at - below;
      const double value = from[below] + (static_cast<double>(from[above]) - from[below]) * share;
      to[i] = static_cast<float>(value / fullScale);
    }
  }
  return kCGErrorSuccess;
}

}  // namespace

namespace platform::quartz {

// Returns the text of the first rule broken, or null when the channel is valid, so callers can use
// the pointer as a yes or no. The comparisons are written negated so that a NaN, which compares
// false with everything, is refused as well.
const char* FormulaFault(double min, double max, double gamma) {
  // The upper bound shuts out infinity and also doubles too large for the float that the formula
  // is stored in.
  if (!(gamma > 0 && gamma <= std::numeric_limits<float>::max()))
    return "the gamma must be a finite number above 0";
  if (!(min >= 0 && min < 1)) return "the minimum must lie in [0, 1)";
  if (!(max > 0 && max <= 1)) return "the maximum must lie in (0, 1]";
  // The two ranges alone would let through a minimum of 0.6 with a maximum of 0.4.
  if (!(min < max)) return "the minimum must lie below the maximum";
  return nullptr;
}

}  // namespace platform::quartz

extern "C" {

CGError CGSetDisplayTransferByFormula(CGDirectDisplayID display, CGGammaValue redMin, CGGammaValue redMax,
                                      CGGammaValue redGamma, CGGammaValue greenMin, CGGammaValue greenMax,
                                      CGGammaValue greenGamma, CGGammaValue blueMin, CGGammaValue blueMax,
                                      CGGammaValue blueGamma) {
  return LoggedCode("CGSetDisplayTransferByFormula",
                    {Arg(display), Arg(redMin), Arg(redMax), Arg(redGamma), Arg(greenMin), Arg(greenMax),
                     Arg(greenGamma), Arg(blueMin), Arg(blueMax), Arg(blueGamma)},
                    [&] {
                      sim::Display* d = FindDisplay(display);
                      if (d == nullptr) return kCGErrorIllegalArgument;
                      // All three channels are checked before anything is stored, so one bad
                      // channel leaves the whole formula unchanged.
                      if (FormulaFault(redMin, redMax, redGamma) ||
                          FormulaFault(greenMin, greenMax, greenGamma) ||
                          FormulaFault(blueMin, blueMax, blueGamma))
                        return kCGErrorRangeCheck;
                      d->gammaFormula = {redMin,     redMax,  redGamma, greenMin, greenMax,
                                         greenGamma, blueMin, blueMax,  blueGamma};
                      // A table left in place would take precedence and hide the new formula.
                      for (auto& table : d->gammaTables) table.clear();
                      return kCGErrorSuccess;
                    });
}

// The formula last set (or the ColorSync one), also after a table was set.
CGError CGGetDisplayTransferByFormula(CGDirectDisplayID display, CGGammaValue* redMin, CGGammaValue* redMax,
                                      CGGammaValue* redGamma, CGGammaValue* greenMin, CGGammaValue* greenMax,
                                      CGGammaValue* greenGamma, CGGammaValue* blueMin, CGGammaValue* blueMax,
                                      CGGammaValue* blueGamma) {
  // The order must match the layout of gammaFormula, since the copy below goes by index.
  CGGammaValue* out[9] = {redMin,     redMax,  redGamma, greenMin, greenMax,
                          greenGamma, blueMin, blueMax,  blueGamma};
  return LoggedCode("CGGetDisplayTransferByFormula", {Arg(display)}, [&] {
    sim::Display* d = FindDisplay(display);
    if (d == nullptr) return kCGErrorIllegalArgument;
    // Every pointer is checked before the first write, so a failing call fills none of the
    // outputs.
    for (CGGammaValue* p : out)
      if (p == nullptr) return kCGErrorIllegalArgument;
    for (int i = 0; i < 9; ++i) *out[i] = d->gammaFormula[i];
    return kCGErrorSuccess;
  });
}

CGError CGSetDisplayTransferByTable(CGDirectDisplayID display, uint32_t tableSize,
                                    const CGGammaValue* redTable, const CGGammaValue* greenTable,
                                    const CGGammaValue* blueTable) {
  return LoggedCode("CGSetDisplayTransferByTable",
                    {Arg(display), Arg(tableSize), Arg(redTable), Arg(greenTable), Arg(blueTable)},
                    [&] { return SetTables(display, tableSize, redTable, greenTable, blueTable, 1.0f); });
}

CGError CGSetDisplayTransferByByteTable(CGDirectDisplayID display, uint32_t tableSize,
                                        const uint8_t* redTable, const uint8_t* greenTable,
                                        const uint8_t* blueTable) {
  return LoggedCode("CGSetDisplayTransferByByteTable",
                    {Arg(display), Arg(tableSize), Arg(redTable), Arg(greenTable), Arg(blueTable)},
                    [&] { return SetTables(display, tableSize, redTable, greenTable, blueTable, 255.0f); });
}

// Writes at most `capacity` entries a channel: the whole table when it fits, else the
// table sampled down to `capacity` entries.
CGError CGGetDisplayTransferByTable(CGDirectDisplayID display, uint32_t capacity, CGGammaValue* redTable,
                                    CGGammaValue* greenTable, CGGammaValue* blueTable,
                                    uint32_t* sampleCount) {
  return LoggedCode(
      "CGGetDisplayTransferByTable",
      {Arg(display), Arg(capacity), Arg(redTable), Arg(greenTable), Arg(blueTable), Arg(sampleCount)}, [&] {
        sim::Display* d = FindDisplay(display);
        if (d == nullptr || sampleCount == nullptr) return kCGErrorIllegalArgument;
        CGGammaValue* out[3] = {redTable, greenTable, blueTable};
        // Null tables are accepted with a capacity of 0: nothing is copied then and the count
        // comes back as 0, not as the table's size.
        if (capacity > 0 && (!redTable || !greenTable || !blueTable)) return kCGErrorIllegalArgument;
        auto tables = sim::GammaTables(*d);
        const size_t size = tables[0].size();
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(capacity, size));
        for (int c = 0; c < 3; ++c) {
          for (uint32_t i = 0; i < n; ++i) {
            // Equal sizes copy one to one, and n < 2 avoids dividing by n - 1 = 0. Otherwise the
            // entries are spread evenly with both ends kept: 256 samples read into 4 come from 0,
            // 85, 170 and 255.
            size_t from =
                n == size || n < 2
                    ? i
                    : static_cast<size_t>(std::lround(static_cast<double>(i) * (size - 1) / (n - 1)));
            out[c][i] = tables[c][from];
          }
        }
        *sampleCount = n;
        return kCGErrorSuccess;
      });
}

// Every display back to the ColorSync formula, set tables dropped.
void CGDisplayRestoreColorSyncSettings(void) {
  LoggedVoid("CGDisplayRestoreColorSyncSettings", {}, [] {
    for (sim::Display& d : sim::GetWorld().displays) {
      // Both steps are needed, because a table that stayed set would still override the restored
      // formula.
      d.gammaFormula = d.colorSyncFormula;
      for (auto& table : d.gammaTables) table.clear();
    }
  });
}

}  // extern "C"
