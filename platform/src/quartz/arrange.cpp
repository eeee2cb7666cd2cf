// The arrangement rules Quartz applies after every change of the display world:
//  - a mirror set is drawn as one: every mirror stands at the origin of its set's master, and
//    the members whose mode the change did not set are switched to a mode that can mirror
//    the largest member that was set (the master when none was);
//  - a hardware mirror cannot be the main display: the master of its set takes over;
//  - the main display stands at (0, 0): when a change moves it, every display moves with it;
//  - the desktop is closed up: no two displays overlap and none is left apart. A display the
//    change placed wins over one it did not, which is moved as little as possible; a group of
//    displays cut off from the main one moves as one, by the shortest way that joins it.
// Online displays take part, asleep or not (a sleeping display keeps its place); a display
// that is offline keeps its origin and is passed over.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <optional>
#include <vector>

#include "quartz/quartz.h"
#include "quartz/reconfigure.h"

namespace platform::quartz {

std::pair<double, double> DesktopSize(const sim::Display& d) {
  if (d.currentMode >= d.modes.size()) return {0, 0};
  const sim::Mode& m = d.modes[d.currentMode];
  const bool quarter = std::fmod(std::fabs(d.rotation), 180) == 90;
  return quarter ? std::pair<double, double>(m.height, m.width)
                 : std::pair<double, double>(m.width, m.height);
}

}  // namespace platform::quartz

using namespace platform::quartz;

namespace {

sim::Display* Find(sim::World& world, CGDirectDisplayID id) {
  for (sim::Display& d : world.displays)
    if (d.id == id) return &d;
  return nullptr;
}

const sim::Display* Find(const sim::World& world, CGDirectDisplayID id) {
  return Find(const_cast<sim::World&>(world), id);
}

CGDirectDisplayID MainOf(const sim::World& world) {
  if (world.mainDisplay && Find(world, world.mainDisplay)) return world.mainDisplay;
  return world.displays.empty() ? kCGNullDirectDisplay : world.displays.front().id;
}

// The master of the set a display belongs to: the end of its chain of mirrors. A chain that
// loops or ends at a display that is gone ends mirroring for the display.
CGDirectDisplayID MasterOf(sim::World& world, sim::Display& d) {
  CGDirectDisplayID at = d.id;
  for (size_t hops = 0; hops <= world.displays.size(); ++hops) {
    const sim::Display* step = Find(world, at);
    if (!step) break;
    if (step->mirrorOf == 0) return at;
    at = step->mirrorOf;
  }
  d.mirrorOf = 0;
  d.hardwareMirror = false;
  return d.id;
}

double Area(const sim::Display& d) {
  auto [w, h] = DesktopSize(d);
  return w * h;
}

// The mode of `d` that shows a desktop of w x h: the current one when it is of that size and
// depth, else one of that size and depth, else one of that size, else the smallest usable
// mode that encloses it; when there is none, the current mode stays.
size_t MirroringMode(const sim::Display& d, double w, double h, uint32_t depth) {
  auto sameSize = [&](const sim::Mode& m) { return m.width == w && m.height == h; };
  const sim::Mode& current = d.modes[d.currentMode];
  if (sameSize(current) && current.bitsPerPixel == depth) return d.currentMode;
  std::optional<size_t> exact, sized, enclosing;
  for (size_t i = 0; i < d.modes.size(); ++i) {
    const sim::Mode& m = d.modes[i];
    if (!m.usableForDesktopGUI) continue;
    if (sameSize(m)) {
      if (m.bitsPerPixel == depth && !exact) exact = i;
      if (!sized) sized = i;
    } else if (m.width >= w && m.height >= h) {
      const double area = static_cast<double>(m.width) * m.height;
      if (!enclosing || area < static_cast<double>(d.modes[*enclosing].width) * d.modes[*enclosing].height)
        enclosing = i;
    }
  }
  return exact ? *exact : sized ? *sized : enclosing ? *enclosing : d.currentMode;
}

bool ModeWasSet(const sim::World& before, const sim::Display& d) {
  const sim::Display* was = Find(before, d.id);
  return !was || was->currentMode != d.currentMode || was->rotation != d.rotation;
}

// `masters` holds the master of each display's set, in world order.
void MatchMirrorSets(const sim::World& before, sim::World& after,
                     const std::vector<CGDirectDisplayID>& masters) {
  const size_t n = after.displays.size();
  for (size_t i = 0; i < n; ++i) {
    const CGDirectDisplayID master = masters[i];
    if (master != after.displays[i].id) continue;
    // The largest member the change switched shows what the set shows.
    const sim::Display* shown = nullptr;
    size_t members = 0;
    for (size_t j = 0; j < n; ++j) {
      const sim::Display& m = after.displays[j];
      if (masters[j] != master) continue;
      ++members;
      if (ModeWasSet(before, m) && (!shown || Area(m) > Area(*shown))) shown = &m;
    }
    if (members < 2) continue;
    if (!shown) shown = &after.displays[i];
    const auto [w, h] = DesktopSize(*shown);
    const uint32_t depth = shown->modes[shown->currentMode].bitsPerPixel;
    const CGDirectDisplayID shownID = shown->id;
    for (size_t j = 0; j < n; ++j) {
      sim::Display& m = after.displays[j];
      if (masters[j] != master || m.id == shownID || ModeWasSet(before, m)) continue;
      m.currentMode = MirroringMode(m, w, h, depth);
    }
  }
  // Only the master of a hardware set is drawn: it is the main display when the set is.
  for (size_t i = 0; i < n; ++i) {
    const sim::Display& d = after.displays[i];
    if (d.id == MainOf(after) && d.mirrorOf && d.hardwareMirror) {
      after.mainDisplay = masters[i];
      break;
    }
  }
}

struct Rect {
  double x, y, w, h;
};

bool Overlap(const Rect& a, const Rect& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// Side by side, sharing at least one point of edge.
bool Touch(const Rect& a, const Rect& b) {
  auto shared = [](double a0, double a1, double b0, double b1) {
    return std::min(a1, b1) - std::max(a0, b0) >= 1;
  };
  if (Overlap(a, b)) return false;
  if (a.x + a.w == b.x || b.x + b.w == a.x) return shared(a.y, a.y + a.h, b.y, b.y + b.h);
  if (a.y + a.h == b.y || b.y + b.h == a.y) return shared(a.x, a.x + a.w, b.x, b.x + b.w);
  return false;
}

// The shortest move (dx, dy) that sets the group `moving` against the group `fixed`, edge
// to edge, without an overlap. There always is one: to the right of the rightmost display.
std::pair<double, double> Join(const std::vector<Rect>& moving, const std::vector<Rect>& fixed) {
  std::pair<double, double> best{0, 0};
  double bestCost = std::numeric_limits<double>::infinity();
  auto tryMove = [&](double dx, double dy) {
    const double cost = dx * dx + dy * dy;
    if (cost >= bestCost) return;
    for (const Rect& m : moving)
      for (const Rect& f : fixed)
        if (Overlap({m.x + dx, m.y + dy, m.w, m.h}, f)) return;
    best = {dx, dy};
    bestCost = cost;
  };
  auto clamp = [](double v, double lo, double hi) { return std::max(lo, std::min(hi, v)); };
  for (const Rect& r : moving) {
    for (const Rect& q : fixed) {
      // Against each side of q, sliding along it: no slide, or flush with an edge of fixed.
      const double yLo = q.y - r.h + 1 - r.y, yHi = q.y + q.h - 1 - r.y;
      const double xLo = q.x - r.w + 1 - r.x, xHi = q.x + q.w - 1 - r.x;
      for (double dx : {q.x + q.w - r.x, q.x - r.w - r.x}) {
        tryMove(dx, clamp(0, yLo, yHi));
        for (const Rect& f : fixed) {
          tryMove(dx, clamp(f.y + f.h - r.y, yLo, yHi));
          tryMove(dx, clamp(f.y - r.h - r.y, yLo, yHi));
        }
      }
      for (double dy : {q.y + q.h - r.y, q.y - r.h - r.y}) {
        tryMove(clamp(0, xLo, xHi), dy);
        for (const Rect& f : fixed) {
          tryMove(clamp(f.x + f.w - r.x, xLo, xHi), dy);
          tryMove(clamp(f.x - r.w - r.x, xLo, xHi), dy);
        }
      }
    }
  }
  return best;
}

// `placed`: the displays the change gave an origin, in world order; `main`: the display that
// stays where it is, the main one or, when that mirrors another, the master of its set.
void CloseUp(sim::World& after, const std::vector<bool>& placed, CGDirectDisplayID main) {
  // In order of precedence: the main display, the displays the change placed, the others.
  std::vector<sim::Display*> order;
  for (int rank = 0; rank < 3; ++rank) {
    for (size_t i = 0; i < after.displays.size(); ++i) {
      sim::Display& d = after.displays[i];
      if (!d.online || d.mirrorOf || d.modes.empty()) continue;
      const int r = d.id == main ? 0 : placed[i] ? 1 : 2;
      if (r == rank) order.push_back(&d);
    }
  }
  if (order.empty()) return;
  std::vector<Rect> rects;
  for (const sim::Display* d : order) {
    auto [w, h] = DesktopSize(*d);
    rects.push_back({d->x, d->y, w, h});
  }

  // No overlaps: each display, in turn, keeps clear of those before it.
  for (size_t i = 1; i < rects.size(); ++i) {
    const std::vector<Rect> settled(rects.begin(), rects.begin() + static_cast<long>(i));
    if (std::none_of(settled.begin(), settled.end(), [&](const Rect& s) { return Overlap(rects[i], s); }))
      continue;
    auto [dx, dy] = Join({rects[i]}, settled);
    rects[i].x += dx;
    rects[i].y += dy;
  }

  // No gaps: groups cut off from the main display's join it, the nearest first. Each round
  // joins one group, so there are never more rounds than displays.
  for (size_t round = 0; round < rects.size(); ++round) {
    std::vector<size_t> group(rects.size());
    std::iota(group.begin(), group.end(), 0);
    std::function<size_t(size_t)> root = [&](size_t i) {
      return group[i] == i ? i : group[i] = root(group[i]);
    };
    for (size_t i = 0; i < rects.size(); ++i)
      for (size_t j = i + 1; j < rects.size(); ++j)
        if (Touch(rects[i], rects[j])) group[root(i)] = root(j);
    std::vector<Rect> joined;
    for (size_t i = 0; i < rects.size(); ++i)
      if (root(i) == root(0)) joined.push_back(rects[i]);
    if (joined.size() == rects.size()) break;
    std::optional<size_t> nearest;
    std::pair<double, double> nearestMove;
    for (size_t i = 0; i < rects.size(); ++i) {
      if (root(i) == root(0) || root(i) != i) continue;
      std::vector<Rect> apart;
      for (size_t j = 0; j < rects.size(); ++j)
        if (root(j) == i) apart.push_back(rects[j]);
      auto move = Join(apart, joined);
      if (!nearest ||
          std::hypot(move.first, move.second) < std::hypot(nearestMove.first, nearestMove.second)) {
        nearest = i;
        nearestMove = move;
      }
    }
    for (size_t j = 0; j < rects.size(); ++j) {
      if (root(j) != *nearest) continue;
      rects[j].x += nearestMove.first;
      rects[j].y += nearestMove.second;
    }
  }
  for (size_t i = 0; i < order.size(); ++i) {
    order[i]->x = rects[i].x;
    order[i]->y = rects[i].y;
  }
}

}  // namespace

namespace platform::quartz {

void Arrange(const sim::World& before, sim::World& after) {
  std::vector<CGDirectDisplayID> masters;
  std::vector<bool> placed;
  for (sim::Display& d : after.displays) {
    masters.push_back(MasterOf(after, d));
    const sim::Display* was = Find(before, d.id);
    placed.push_back(was && (was->x != d.x || was->y != d.y));
  }
  MatchMirrorSets(before, after, masters);
  // A main display that mirrors another (in software) stands where its master does.
  CGDirectDisplayID anchor = MainOf(after);
  for (size_t i = 0; i < after.displays.size(); ++i)
    if (after.displays[i].id == anchor) anchor = masters[i];
  if (const sim::Display* main = Find(after, anchor); main && (main->x != 0 || main->y != 0)) {
    const double dx = main->x, dy = main->y;
    for (sim::Display& d : after.displays) {
      d.x -= dx;
      d.y -= dy;
    }
  }
  CloseUp(after, placed, anchor);
  for (size_t i = 0; i < after.displays.size(); ++i) {
    sim::Display& d = after.displays[i];
    if (const sim::Display* master = Find(after, masters[i]); master && master != &d) {
      d.x = master->x;
      d.y = master->y;
    }
  }
}

}  // namespace platform::quartz
