// The tables, from one figure per case: the members' (a, b, c and what the plug-in adds over
// its floors) and the bridge's (per entry, each beside its platform floor).
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "frame.h"

namespace bench {
namespace {

// Per entry, over the same call with no entries.
using BySize = std::map<long, double>;
// Subtracts the figure at size 0 from each larger size and divides by the size: {0: 50, 10: 250}
// gives {10: 20}. Size 0 gets no result of its own, and without a figure for it the fixed cost
// stays in the quotient.
BySize PerEntry(const BySize& bySize) {
  BySize out;
  auto empty = bySize.find(0);
  for (auto& [n, v] : bySize) {
    if (n > 0) out[n] = (v - (empty == bySize.end() ? 0 : empty->second)) / static_cast<double>(n);
  }
  return out;
}

// Walks the table's sizes, not the row's own, so cells stay under their headings; a size the row
// lacks leaves a blank cell and no mark on the spread.
void PrintRow(const std::string& name, const BySize& perEntry, const std::set<long>& sizes) {
  double lo = 0, hi = 0;
  bool first = true;
  std::printf("| %s |", name.c_str());
  for (long n : sizes) {
    auto it = perEntry.find(n);
    if (it == perEntry.end()) {
      std::printf(" |");
      continue;
    }
    // The first figure seeds both bounds; starting from 0 would pin lo there for positive figures.
    lo = first ? it->second : std::min(lo, it->second);
    hi = first ? it->second : std::max(hi, it->second);
    first = false;
    std::printf(" %.0f |", it->second);
  }
  // Figures 20 and 25 print +25%. A row without figures also ends up in the other branch, as lo is
  // still 0.
  if (lo > 0)
    std::printf(" %+.0f%% |\n", (hi / lo - 1) * 100);
  else
    std::printf(" n/a |\n");  // a figure at or below zero: noise larger than the entries' cost
}

// Each conversion's row, then its platform floor's and what the bridge adds to that floor.
void PrintBridge(const std::vector<Figure>& figures, const char* unit,
                 const std::set<std::string>& mismatched) {
  std::map<std::string, BySize> bridge;
  std::vector<std::string> order;
  std::map<std::string, std::string> floorOf;  // bridge member -> its floor's member
  std::set<long> sizes;
  for (const Figure& f : figures) {
    const Case& c = *f.c;
    if (c.figure == "a" || c.figure == "b" || c.figure == "c" || c.member == kHarness) continue;
    // Must run before the insertion below, which makes the member known; this way each conversion
    // is listed once, in order of first appearance.
    if (c.floorOf.empty() && !bridge.count(c.member)) order.push_back(c.member);
    if (!c.floorOf.empty()) floorOf[c.floorOf] = c.member;
    bridge[c.member][c.entries] = f.value;
    // Size 0 serves only as the baseline, so it gets no column.
    if (c.entries > 0) sizes.insert(c.entries);
  }
  std::printf("\n| conversion |");
  for (long n : sizes) std::printf(" %ld |", n);
  std::printf(" spread |\n|---|");
  for (size_t i = 0; i < sizes.size(); ++i) std::printf("---:|");
  std::printf("---:|\n");
  for (const std::string& m : order) {
    BySize whole = PerEntry(bridge[m]);
    PrintRow(m, whole, sizes);
    auto f = floorOf.find(m);
    if (f == floorOf.end()) continue;
    BySize floor = PerEntry(bridge[f->second]), own;
    for (auto& [n, v] : whole) {
      // Only sizes measured on both sides are compared: 30 per entry over a floor of 20 leaves 10.
      // The count also stops floor[n] from inserting a zero.
      if (floor.count(n)) own[n] = v - floor[n];
    }
    PrintRow(f->second + (mismatched.count(f->second) ? " (calls differ)" : ""), floor, sizes);
    PrintRow(m + " (the bridge's own part)", own, sizes);
  }
  for (auto& [of, floor] : floorOf) {  // floors measured without their conversion
    if (!bridge.count(of)) PrintRow(floor, PerEntry(bridge[floor]), sizes);
  }
  std::printf(
      "\n(%s per entry, over the same call with no entries; the bridge's own part: the conversion "
      "less its platform floor; spread: the largest over the smallest)\n",
      unit);
}

}  // namespace

void PrintTables(const std::vector<Figure>& figures, const char* unit,
                 const std::set<std::string>& mismatched, const std::map<std::string, double>& ownPlugin) {
  std::map<std::string, std::map<std::string, double>> members;
  std::vector<std::string> order;
  bool anyBridge = false;
  double harness = 0;
  for (const Figure& f : figures) {
    // Tested first, so the harness's figure never becomes a row; h stays 0 when there is none.
    if (f.c->member == kHarness) {
      harness = f.value;
    } else if (f.c->figure == "a" || f.c->figure == "b" || f.c->figure == "c") {
      // The map sorts by name, so the order of first appearance is kept apart.
      if (!members.count(f.c->member)) order.push_back(f.c->member);
      members[f.c->member][f.c->figure] = f.value;
    } else {
      anyBridge = true;
    }
  }
  if (!order.empty()) {
    // Heading, rule line and rows all test this flag, which keeps their column counts equal.
    const bool own = !ownPlugin.empty();
    std::printf("\n| member |%s a: host call | b: harness floor | c: platform floor | a / (b + c - h) |\n",
                own ? " plug-in's own |" : "");
    std::printf("|---|%s---:|---:|---:|---:|\n", own ? "---:|" : "");
    for (const std::string& m : order) {
      auto& v = members[m];
      // With b = 30, c = 40 and h = 10 the floor is 60, so a = 120 prints 2.00. A figure that was
      // not measured reads as 0.
      const double floor = v["b"] + v["c"] - harness;
      std::printf("| %s%s |", m.c_str(), mismatched.count(m) ? " (calls differ)" : "");
      if (own) {
        auto it = ownPlugin.find(m);
        std::printf(" %.0f |", it == ownPlugin.end() ? 0.0 : it->second);
      }
      std::printf(" %.0f | %.0f | %.0f | %.2f |\n", v["a"], v["b"], v["c"], floor > 0 ? v["a"] / floor : 0.0);
    }
    std::printf(
        "\n(%s per call; h = %.0f, the harness's own part of one call (its loop and the call of the case), "
        "which b and c both hold, is counted once)\n",
        unit, harness);
  }
  if (anyBridge) PrintBridge(figures, unit, mismatched);
}

}  // namespace bench
