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
#include <compare>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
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

constexpr size_t kFew = kFewDisplays;

// The master of the set a display belongs to: the end of its chain of mirrors. A chain that
// loops or ends at a display that is gone ends mirroring for the display.
CGDirectDisplayID MasterOf(const ByID& displays, size_t count, sim::Display& d) {
  CGDirectDisplayID at = d.id;
  for (size_t hops = 0; hops <= count; ++hops) {
    const sim::Display* step = displays.Find(at);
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

bool ModeWasSet(const ByID& before, const sim::Display& d) {
  const sim::Display* was = before.Find(d.id);
  return !was || was->currentMode != d.currentMode || was->rotation != d.rotation;
}

// `masters` holds the master of each display's set, in world order.
void MatchMirrorSets(const ByID& before, sim::World& after, const ByID& byID,
                     const std::vector<CGDirectDisplayID>& masters) {
  const size_t n = after.displays.size();
  std::unordered_map<CGDirectDisplayID, std::vector<size_t>> sets;  // members in world order
  for (size_t j = 0; j < n; ++j)
    if (masters[j] != after.displays[j].id) {
      sets[masters[j]].push_back(j);
    }
  for (auto& [master, members] : sets) {
    // The master first, then the mirrors, in world order as the others are.
    const sim::Display* m = byID.Find(master);
    const size_t at = static_cast<size_t>(m - after.displays.data());
    members.insert(std::lower_bound(members.begin(), members.end(), at), at);
  }
  for (size_t i = 0; i < n && !sets.empty(); ++i) {
    const CGDirectDisplayID master = masters[i];
    if (master != after.displays[i].id) continue;
    auto found = sets.find(master);
    if (found == sets.end()) continue;
    const std::vector<size_t>& set = found->second;
    // The largest member the change switched shows what the set shows.
    const sim::Display* shown = nullptr;
    for (size_t j : set) {
      const sim::Display& m = after.displays[j];
      if (ModeWasSet(before, m) && (!shown || Area(m) > Area(*shown))) shown = &m;
    }
    if (!shown) shown = &after.displays[i];
    const auto [w, h] = DesktopSize(*shown);
    const uint32_t depth = shown->modes[shown->currentMode].bitsPerPixel;
    const CGDirectDisplayID shownID = shown->id;
    for (size_t j : set) {
      sim::Display& m = after.displays[j];
      if (m.id == shownID || ModeWasSet(before, m)) continue;
      m.currentMode = MirroringMode(m, w, h, depth);
    }
  }
  // Only the master of a hardware set is drawn: it is the main display when the set is.
  const CGDirectDisplayID main = byID.MainOf();
  for (size_t i = 0; i < n; ++i) {
    const sim::Display& d = after.displays[i];
    if (d.id == main && d.mirrorOf && d.hardwareMirror) {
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

// How far apart two rectangles are, squared (0 when they touch or overlap).
double SquaredDistance(const Rect& a, const Rect& b) {
  const double gx = std::max({0.0, b.x - (a.x + a.w), a.x - (b.x + b.w)});
  const double gy = std::max({0.0, b.y - (a.y + a.h), a.y - (b.y + b.h)});
  return gx * gx + gy * gy;
}

Rect Union(const Rect& a, const Rect& b) {
  const double x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  return {x0, y0, std::max(a.x + a.w, b.x + b.w) - x0, std::max(a.y + a.h, b.y + b.h) - y0};
}

// The displays by place, in square cells at least as large as any display, so that each
// lies in at most four cells and a look-up near one display reads a few cells. Only cells
// that hold a display are kept, row by row; for a few displays, none.
class Grid {
 public:
  Grid(const std::vector<Rect>& rects, double cell) : rects_(rects), cell_(cell) {}

  void Insert(size_t i) {
    if (!seen_.empty()) {
      Place(i);
      return;
    }
    members_.push_back(i);
    if (members_.size() == kFew + 1) {
      seen_.assign(rects_.size(), 0);
      for (size_t m : members_) Place(m);
      members_.clear();  // the cells hold them from now on
    }
  }
  void Remove(size_t i) {
    if (seen_.empty()) {
      std::erase(members_, i);
      return;
    }
    Cells(rects_[i], [&](int64_t cy, int64_t cx) {
      auto row = rows_.find(cy);
      auto cell = row->second.find(cx);
      std::erase(cell->second, i);
      if (cell->second.empty()) row->second.erase(cell);
      if (row->second.empty()) rows_.erase(row);
    });
  }
  // Whether Near visits every display.
  bool Few() const { return seen_.empty(); }
  // Calls visit(i), once each, for every display within `reach` of r, and maybe others.
  template <typename Visit>
  void Near(const Rect& r, double reach, Visit&& visit) {
    if (seen_.empty()) {
      for (size_t i : members_) visit(i);
      return;
    }
    ++query_;
    const int64_t y0 = Cell(r.y - reach), y1 = Cell(r.y + r.h + reach);
    const int64_t x0 = Cell(r.x - reach), x1 = Cell(r.x + r.w + reach);
    for (auto row = rows_.lower_bound(y0); row != rows_.end() && row->first <= y1; ++row)
      for (auto cell = row->second.lower_bound(x0); cell != row->second.end() && cell->first <= x1; ++cell)
        for (size_t i : cell->second)
          if (seen_[i] != query_) {
            seen_[i] = query_;
            visit(i);
          }
  }

 private:
  int64_t Cell(double v) const { return static_cast<int64_t>(std::floor(v / cell_)); }
  template <typename F>
  void Cells(const Rect& r, F&& f) const {
    for (int64_t cy = Cell(r.y); cy <= Cell(r.y + r.h); ++cy)
      for (int64_t cx = Cell(r.x); cx <= Cell(r.x + r.w); ++cx) f(cy, cx);
  }
  void Place(size_t i) {
    Cells(rects_[i], [&](int64_t cy, int64_t cx) { rows_[cy][cx].push_back(i); });
  }

  const std::vector<Rect>& rects_;
  double cell_;
  std::vector<size_t> members_;                                     // while there are a few
  std::map<int64_t, std::map<int64_t, std::vector<size_t>>> rows_;  // once more than a few
  std::vector<uint64_t> seen_;  // by display: the last look-up that visited it
  uint64_t query_ = 0;
};

// The first display (in order of precedence) with an edge at or before a value, along one
// direction of an axis: the displays that no earlier one beats, by edge.
template <typename Before>
class FirstUpTo {
 public:
  void Insert(double edge, size_t i) {
    auto after = front_.upper_bound(edge);
    if (after != front_.begin() && std::prev(after)->second <= i) return;
    for (auto it = front_.lower_bound(edge); it != front_.end() && it->second >= i;) it = front_.erase(it);
    front_.emplace(edge, i);
  }
  // `upTo(edge)` holds for the edges up to some point, and `near` is about there.
  template <typename UpTo>
  std::optional<size_t> Find(double near, UpTo&& upTo) const {
    auto it = front_.upper_bound(near);
    while (it != front_.end() && upTo(it->first)) ++it;
    while (it != front_.begin() && !upTo(std::prev(it)->first)) --it;
    if (it == front_.begin()) return std::nullopt;
    return std::prev(it)->second;
  }

 private:
  std::map<double, size_t, Before> front_;  // by edge; the displays' order falls as edges go on
};

// One kind of edge of the fixed displays (their top edges, say): each distinct edge with the
// first display that has it, and the first display with an edge at or below, or at or above,
// a value.
struct Edges {
  std::map<double, size_t> first;
  FirstUpTo<std::less<>> low;
  FirstUpTo<std::greater<>> high;

  void Insert(double edge, size_t i) {
    auto [it, added] = first.emplace(edge, i);
    if (!added) it->second = std::min(it->second, i);
    low.Insert(edge, i);
    high.Insert(edge, i);
  }
};

// The displays that stay put while others join them, indexed for Join. Their edges are
// indexed only once a Join needs them: most changes need none.
struct Fixed {
  Fixed(const std::vector<Rect>& rects, double cell) : rects(rects), grid(rects, cell) {}
  void Insert(size_t i) {
    grid.Insert(i);
    members.push_back(i);
    bounds = count++ ? Union(bounds, rects[i]) : rects[i];
  }
  void IndexEdges() {
    if (members.size() <= kFew) return;  // Join reads a few displays' edges directly
    for (; indexed < members.size(); ++indexed) {
      const size_t i = members[indexed];
      const Rect& r = rects[i];
      bottom.Insert(r.y + r.h, i);
      top.Insert(r.y, i);
      right.Insert(r.x + r.w, i);
      left.Insert(r.x, i);
    }
  }
  bool Overlaps(const Rect& m) {
    bool hit = false;
    grid.Near(m, 0, [&](size_t i) { hit = hit || Overlap(m, rects[i]); });
    return hit;
  }

  const std::vector<Rect>& rects;
  Grid grid;
  Edges bottom, top, right, left;  // y + h, y, x + w, x
  std::vector<size_t> members;
  size_t indexed = 0;  // members whose edges are indexed
  Rect bounds{0, 0, 0, 0};
  size_t count = 0;
};

// The shortest move (dx, dy) that sets the group `moving` against the group `fixed`, edge
// to edge, without an overlap. There always is one: to the right of the rightmost display.
//
// The moves tried: each display r of the group against each side of each fixed display q,
// sliding along it not at all or until flush with an edge of any fixed display f (or as far
// as the side reaches). Of the shortest, the first in that order (r, q, side, f) wins, so
// that the arrangement does not depend on how the search goes. The search starts with the
// fixed displays near the group and widens until no farther one can give a shorter move:
// every move against q is at least as long as the distance from r to q.
std::pair<double, double> Join(const std::vector<Rect>& rects, const std::vector<size_t>& moving,
                               Fixed& fixed, double cell, double near) {
  struct Order {
    size_t r, q;
    int side;
    long f;  // -1: no slide; else 2 * index of f, + 1 for its second edge
    auto operator<=>(const Order&) const = default;
  };
  bool found = false;
  double bestCost = std::numeric_limits<double>::infinity();
  Order best{};
  std::pair<double, double> move{0, 0};

  auto valid = [&](double dx, double dy) {
    for (size_t m : moving) {
      const Rect& r = rects[m];
      if (fixed.Overlaps({r.x + dx, r.y + dy, r.w, r.h})) return false;
    }
    return true;
  };
  struct Slide {
    double by;
    long f;
  };
  std::vector<Slide> slides;
  // One side of q: across it by `across` (dx for the left and right sides), sliding along
  // it by a slide within [lo, hi]; `ends` and `starts` are the fixed edges along the side
  // (bottom and top, or right and left) with which a slide may end flush.
  auto trySide = [&](size_t r, size_t q, int side, double across, double lo, double hi, Edges& ends,
                     Edges& starts, double origin, double extent, bool horizontal) {
    const double nearest = lo > 0 ? lo : hi < 0 ? hi : 0;
    const double least = across * across + nearest * nearest;
    const Order group{r, q, side, -2};
    if (found && (least > bestCost || (least == bestCost && group > best))) return;
    auto clamp = [&](double v) { return std::max(lo, std::min(hi, v)); };
    slides.clear();
    slides.push_back({clamp(0), -1});
    // Flush with the far edge of f (an end) or its near edge less the display (a start).
    auto endSlide = [&](double e) { return e - origin; };
    auto startSlide = [&](double e) { return e - extent - origin; };
    if (fixed.members.size() <= kFew) {
      for (size_t f : fixed.members) {
        const Rect& e = rects[f];
        const double end = horizontal ? e.x + e.w : e.y + e.h, start = horizontal ? e.x : e.y;
        slides.push_back({clamp(endSlide(end)), 2 * static_cast<long>(f)});
        slides.push_back({clamp(startSlide(start)), 2 * static_cast<long>(f) + 1});
      }
    } else {
      auto atLo = [&](double v) { return v <= lo; };
      auto atHi = [&](double v) { return v >= hi; };
      auto first = [](std::optional<size_t> a, long ka, std::optional<size_t> b, long kb) -> long {
        long x = a ? 2 * static_cast<long>(*a) + ka : -1, y = b ? 2 * static_cast<long>(*b) + kb : -1;
        return x < 0 ? y : y < 0 ? x : std::min(x, y);
      };
      const double room = found ? std::sqrt(std::max(0.0, bestCost - across * across)) + 1
                                : std::numeric_limits<double>::infinity();
      if (!found || across * across + lo * lo <= bestCost) {
        const long k =
            first(ends.low.Find(lo + origin, [&](double e) { return atLo(endSlide(e)); }), 0,
                  starts.low.Find(lo + extent + origin, [&](double e) { return atLo(startSlide(e)); }), 1);
        if (k >= 0) slides.push_back({lo, k});
      }
      if (!found || across * across + hi * hi <= bestCost) {
        const long k =
            first(ends.high.Find(hi + origin, [&](double e) { return atHi(endSlide(e)); }), 0,
                  starts.high.Find(hi + extent + origin, [&](double e) { return atHi(startSlide(e)); }), 1);
        if (k >= 0) slides.push_back({hi, k});
      }
      // Slides strictly inside the side, as far as a shorter move may go.
      const double from = std::max(lo, -room), to = std::min(hi, room);
      for (auto it = ends.first.lower_bound(from + origin - 1);
           it != ends.first.end() && it->first <= to + origin + 1; ++it)
        if (double v = endSlide(it->first); v > lo && v < hi)
          slides.push_back({v, 2 * static_cast<long>(it->second)});
      for (auto it = starts.first.lower_bound(from + extent + origin - 1);
           it != starts.first.end() && it->first <= to + extent + origin + 1; ++it)
        if (double v = startSlide(it->first); v > lo && v < hi)
          slides.push_back({v, 2 * static_cast<long>(it->second) + 1});
    }
    auto cost = [&](const Slide& s) { return across * across + s.by * s.by; };
    std::sort(slides.begin(), slides.end(), [&](const Slide& a, const Slide& b) {
      const double ca = cost(a), cb = cost(b);
      return ca < cb || (ca == cb && a.f < b.f);
    });
    for (const Slide& s : slides) {
      const double c = cost(s);
      const Order at{r, q, side, s.f};
      if (found && !(c < bestCost || (c == bestCost && at < best))) return;
      const double dx = horizontal ? s.by : across, dy = horizontal ? across : s.by;
      if (!valid(dx, dy)) continue;
      found = true;
      bestCost = c;
      best = at;
      move = {dx, dy};
      return;
    }
  };
  auto tryPair = [&](size_t ri, size_t q) {
    const Rect& r = rects[moving[ri]];
    const Rect& s = rects[q];
    // Against the right and left sides of q, sliding up and down; then below and above it,
    // sliding across.
    const double yLo = s.y - r.h + 1 - r.y, yHi = s.y + s.h - 1 - r.y;
    const double xLo = s.x - r.w + 1 - r.x, xHi = s.x + s.w - 1 - r.x;
    trySide(ri, q, 0, s.x + s.w - r.x, yLo, yHi, fixed.bottom, fixed.top, r.y, r.h, false);
    trySide(ri, q, 1, s.x - r.w - r.x, yLo, yHi, fixed.bottom, fixed.top, r.y, r.h, false);
    trySide(ri, q, 2, s.y + s.h - r.y, xLo, xHi, fixed.right, fixed.left, r.x, r.w, true);
    trySide(ri, q, 3, s.y - r.h - r.y, xLo, xHi, fixed.right, fixed.left, r.x, r.w, true);
  };

  fixed.IndexEdges();
  Rect all = fixed.bounds;
  for (size_t m : moving) all = Union(all, rects[m]);
  const double everything = std::hypot(all.w, all.h) + 1;
  std::unordered_set<uint64_t> tried;
  std::vector<size_t> nearby;
  for (double reach = std::max(cell, near);; reach *= 2) {
    for (size_t ri = 0; ri < moving.size(); ++ri) {
      nearby.clear();
      fixed.grid.Near(rects[moving[ri]], reach + 1, [&](size_t q) { nearby.push_back(q); });
      for (size_t q : nearby)
        if (fixed.grid.Few() || tried.insert(static_cast<uint64_t>(ri) << 32 | q).second) tryPair(ri, q);
    }
    if ((found && bestCost <= reach * reach) || reach > everything || fixed.grid.Few()) break;
  }
  return move;
}

// The side of the grid's cells: that of the largest display.
double CellSide(const std::vector<Rect>& rects) {
  double side = 1;
  for (const Rect& r : rects) side = std::max({side, r.w, r.h});
  return side;
}

void Place(const std::vector<sim::Display*>& order, const std::vector<Rect>& rects) {
  for (size_t i = 0; i < order.size(); ++i) {
    order[i]->x = rects[i].x;
    order[i]->y = rects[i].y;
  }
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
  const size_t n = rects.size();
  const double cell = CellSide(rects);

  // No overlaps: each display, in turn, keeps clear of those before it.
  {
    Fixed settled(rects, cell);
    settled.Insert(0);
    for (size_t i = 1; i < n; ++i) {
      if (settled.Overlaps(rects[i])) {
        auto [dx, dy] = Join(rects, {i}, settled, cell, 0);
        rects[i].x += dx;
        rects[i].y += dy;
      }
      settled.Insert(i);
    }
  }

  // No gaps: groups cut off from the main display's join it, the nearest first. A group
  // is named by its root: the display that joining its touching pairs in order (i, j),
  // each time putting i's root under j's, leaves on top. Only the group that moves can
  // touch others, and it ends against the main display's group, so the other groups stay
  // as they are from round to round.
  Grid placedNow(rects, cell);
  for (size_t i = 0; i < n; ++i) placedNow.Insert(i);
  std::vector<std::pair<size_t, size_t>> touching;
  for (size_t i = 0; i < n; ++i)
    placedNow.Near(rects[i], 0, [&](size_t j) {
      if (j > i && Touch(rects[i], rects[j])) touching.emplace_back(i, j);
    });
  std::sort(touching.begin(), touching.end());
  std::vector<size_t> up(n);
  std::iota(up.begin(), up.end(), 0);
  auto root = [&](size_t i) {
    size_t r = i;
    while (up[r] != r) r = up[r];
    while (up[i] != r) i = std::exchange(up[i], r);
    return r;
  };
  for (auto [i, j] : touching) {
    const size_t rj = root(j);
    up[root(i)] = rj;
  }
  struct Group {
    std::vector<size_t> members;  // in order
    Rect bounds;
  };
  std::vector<size_t> groupOf(n);
  for (size_t i = 0; i < n; ++i) groupOf[i] = root(i);
  if (std::all_of(groupOf.begin(), groupOf.end(), [&](size_t g) { return g == groupOf[0]; })) {
    Place(order, rects);
    return;
  }
  std::map<size_t, Group> apart;  // by root
  Fixed joined(rects, cell);
  for (size_t i = 0; i < n; ++i) {
    if (groupOf[i] == groupOf[0]) {
      joined.Insert(i);
      continue;
    }
    Group& g = apart[groupOf[i]];
    g.bounds = g.members.empty() ? rects[i] : Union(g.bounds, rects[i]);
    g.members.push_back(i);
  }
  std::vector<std::pair<double, size_t>> bounds;  // squared distance to the main group, root
  for (size_t round = 0; round < n && !apart.empty(); ++round) {
    // The nearest group, by the length of its move; of two as near, the one of lower root.
    // No group's move is shorter than the distance between its bounds and the main group's,
    // so the group nearest by that goes first, and then only those no farther than the
    // shortest move found.
    bounds.clear();
    for (const auto& [id, g] : apart) bounds.emplace_back(SquaredDistance(g.bounds, joined.bounds), id);
    std::optional<size_t> nearest;
    std::pair<double, double> nearestMove;
    double nearestLength = 0;
    auto consider = [&](double squared, size_t id) {
      if (nearest && squared * (1 - 1e-12) > nearestLength * nearestLength) return;
      auto move = Join(rects, apart[id].members, joined, cell, std::sqrt(squared));
      const double length = std::hypot(move.first, move.second);
      if (!nearest || length < nearestLength || (length == nearestLength && id < *nearest)) {
        nearest = id;
        nearestMove = move;
        nearestLength = length;
      }
    };
    const auto first = std::min_element(bounds.begin(), bounds.end());
    consider(first->first, first->second);
    for (auto it = bounds.begin(); it != bounds.end(); ++it)
      if (it != first) consider(it->first, it->second);
    Group moved = std::move(apart[*nearest]);
    apart.erase(*nearest);
    for (size_t j : moved.members) {
      placedNow.Remove(j);
      rects[j].x += nearestMove.first;
      rects[j].y += nearestMove.second;
      placedNow.Insert(j);
    }
    // It joins the main group, with every group it now touches.
    bool joins = false;
    std::vector<size_t> absorbed;
    for (size_t j : moved.members)
      placedNow.Near(rects[j], 0, [&](size_t k) {
        if (groupOf[k] == *nearest || !Touch(rects[j], rects[k])) return;
        if (groupOf[k] == groupOf[0])
          joins = true;
        else
          absorbed.push_back(groupOf[k]);
      });
    if (!joins) {
      // No move sets it against the main group (none was found): it stays cut off, and so
      // would every later round leave it.
      apart.emplace(*nearest, std::move(moved));
      break;
    }
    for (size_t j : moved.members) {
      groupOf[j] = groupOf[0];
      joined.Insert(j);
    }
    std::sort(absorbed.begin(), absorbed.end());
    absorbed.erase(std::unique(absorbed.begin(), absorbed.end()), absorbed.end());
    for (size_t id : absorbed) {
      for (size_t j : apart[id].members) {
        groupOf[j] = groupOf[0];
        joined.Insert(j);
      }
      apart.erase(id);
    }
  }
  Place(order, rects);
}

}  // namespace

namespace platform::quartz {

void Arrange(const sim::World& before, sim::World& after) {
  const ByID was(before), is(after);
  std::vector<CGDirectDisplayID> masters;
  std::vector<bool> placed;
  for (sim::Display& d : after.displays) {
    masters.push_back(MasterOf(is, after.displays.size(), d));
    const sim::Display* then = was.Find(d.id);
    placed.push_back(then && (then->x != d.x || then->y != d.y));
  }
  MatchMirrorSets(was, after, is, masters);
  // A main display that mirrors another (in software) stands where its master does.
  CGDirectDisplayID anchor = is.MainOf();
  for (size_t i = 0; i < after.displays.size(); ++i)
    if (after.displays[i].id == anchor) anchor = masters[i];
  if (const sim::Display* main = is.Find(anchor); main && (main->x != 0 || main->y != 0)) {
    const double dx = main->x, dy = main->y;
    for (sim::Display& d : after.displays) {
      d.x -= dx;
      d.y -= dy;
    }
  }
  CloseUp(after, placed, anchor);
  for (size_t i = 0; i < after.displays.size(); ++i) {
    sim::Display& d = after.displays[i];
    if (const sim::Display* master = is.Find(masters[i]); master && master != &d) {
      d.x = master->x;
      d.y = master->y;
    }
  }
}

}  // namespace platform::quartz
