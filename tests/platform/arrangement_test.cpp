// The arrangement Quartz keeps after every change: the main display at (0, 0), no gaps and no
// overlaps, mirrors at their master's origin and in a mode that shows its desktop, hardware
// mirrors out of the active list, and the user's modes back when the displays are released.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "fixture.h"

namespace {

struct Spot {
  double x, y;
  bool operator==(const Spot&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Spot& s) { return o << "(" << s.x << ", " << s.y << ")"; }

class ArrangementTest : public PlatformTest {
 protected:
  static const sim::Display& D(CGDirectDisplayID id) {
    for (const sim::Display& d : sim::GetWorld().displays)
      if (d.id == id) return d;
    ADD_FAILURE() << "no display " << id;
    return sim::GetWorld().displays.front();
  }
  static Spot At(CGDirectDisplayID id) {
    CGRect b = CGDisplayBounds(id);
    return {b.origin.x, b.origin.y};
  }

  static CGError Transaction(const std::function<void(CGDisplayConfigRef)>& record,
                             CGConfigureOption option = kCGConfigureForSession) {
    CGDisplayConfigRef config = nullptr;
    EXPECT_EQ(CGBeginDisplayConfiguration(&config), kCGErrorSuccess);
    record(config);
    return CGCompleteDisplayConfiguration(config, option);
  }

  // The display's mode of this size, as a mode object the caller releases.
  static CGDisplayModeRef ModeOfSize(CGDirectDisplayID display, size_t width, size_t height) {
    CFArrayRef modes = CGDisplayCopyAllDisplayModes(display, nullptr);
    CGDisplayModeRef found = nullptr;
    for (CFIndex i = 0; i < CFArrayGetCount(modes) && !found; ++i) {
      auto m = (CGDisplayModeRef)CFArrayGetValueAtIndex(modes, i);
      if (CGDisplayModeGetWidth(m) == width && CGDisplayModeGetHeight(m) == height)
        found = CGDisplayModeRetain(m);
    }
    CFRelease(modes);
    EXPECT_NE(found, nullptr) << width << " x " << height;
    return found;
  }
  static CGError SetMode(CGDirectDisplayID display, size_t width, size_t height) {
    CGDisplayModeRef mode = ModeOfSize(display, width, height);
    CGError e = CGDisplaySetDisplayMode(display, mode, nullptr);
    CGDisplayModeRelease(mode);
    return e;
  }

  // What Quartz promises of every arrangement, checked on the displays it lists as active:
  // the main one at (0, 0), no two overlapping, and every one joined edge to edge to the rest.
  static void ExpectClosedUp() {
    CGDirectDisplayID ids[64];
    uint32_t n = 0;
    ASSERT_EQ(CGGetActiveDisplayList(64, ids, &n), kCGErrorSuccess);
    std::vector<CGRect> rects;
    for (uint32_t i = 0; i < n; ++i) rects.push_back(CGDisplayBounds(ids[i]));
    EXPECT_EQ(At(CGMainDisplayID()), (Spot{0, 0}));
    auto overlap = [](const CGRect& a, const CGRect& b) {
      return a.origin.x < b.origin.x + b.size.width && b.origin.x < a.origin.x + a.size.width &&
             a.origin.y < b.origin.y + b.size.height && b.origin.y < a.origin.y + a.size.height;
    };
    auto touch = [&](const CGRect& a, const CGRect& b) {
      auto shared = [](float a0, float a1, float b0, float b1) {
        return std::min(a1, b1) > std::max(a0, b0);
      };
      const float ax1 = a.origin.x + a.size.width, ay1 = a.origin.y + a.size.height;
      const float bx1 = b.origin.x + b.size.width, by1 = b.origin.y + b.size.height;
      return ((ax1 == b.origin.x || bx1 == a.origin.x) && shared(a.origin.y, ay1, b.origin.y, by1)) ||
             ((ay1 == b.origin.y || by1 == a.origin.y) && shared(a.origin.x, ax1, b.origin.x, bx1));
    };
    for (size_t i = 0; i < rects.size(); ++i)
      for (size_t j = i + 1; j < rects.size(); ++j)
        EXPECT_FALSE(overlap(rects[i], rects[j])) << ids[i] << " overlaps " << ids[j];
    std::vector<bool> reached(rects.size(), false);
    std::vector<size_t> pending = {0};
    reached[0] = !rects.empty();
    while (!pending.empty()) {
      size_t at = pending.back();
      pending.pop_back();
      for (size_t j = 0; j < rects.size(); ++j)
        if (!reached[j] && touch(rects[at], rects[j])) reached[j] = true, pending.push_back(j);
    }
    for (size_t i = 0; i < rects.size(); ++i) EXPECT_TRUE(reached[i]) << ids[i] << " is cut off";
  }
};

// Three 1024 x 768 displays in a row, the first main; the first has a larger mode too.
sim::World Row() {
  sim::World w = sim::MakeWorld(3);
  sim::Mode large = w.displays[0].modes[0];
  large.width = large.pixelWidth = 1280;
  large.height = large.pixelHeight = 1024;
  large.ioModeID = 0x2000;
  w.displays[0].modes.push_back(large);
  sim::Mode small = w.displays[0].modes[0];
  small.width = small.pixelWidth = 800;
  small.height = small.pixelHeight = 600;
  small.ioModeID = 0x2001;
  w.displays[0].modes.push_back(small);
  return w;
}

TEST_F(ArrangementTest, EveryChangeIsClosedUpAroundTheMainDisplay) {
  struct Case {
    const char* name;
    std::function<void()> change;
    std::vector<Spot> expected;  // displays 1, 2, 3
  };
  const std::vector<Case> cases = {
      {"the main display moved: the others move with it",
       [] { Transaction([](CGDisplayConfigRef c) { CGConfigureDisplayOrigin(c, 1, 0, 100); }); },
       {{0, 0}, {1024, -100}, {2048, -100}}},
      {"placed far away: joined at the nearest edge",
       [] { Transaction([](CGDisplayConfigRef c) { CGConfigureDisplayOrigin(c, 3, 0, 2000); }); },
       {{0, 0}, {1024, 0}, {0, 768}}},
      {"placed onto the main display: it keeps clear, and the one cut off joins again",
       [] { Transaction([](CGDisplayConfigRef c) { CGConfigureDisplayOrigin(c, 2, 0, 0); }); },
       {{0, 0}, {0, 768}, {1024, 0}}},
      {"placed onto one not placed: that one makes way, as little as it can",
       [] { Transaction([](CGDisplayConfigRef c) { CGConfigureDisplayOrigin(c, 3, 1024, 0); }); },
       {{0, 0}, {1024, 768}, {1024, 0}}},
      {"two placed side by side, apart from the rest: joined as one",
       [] {
         Transaction([](CGDisplayConfigRef c) {
           CGConfigureDisplayOrigin(c, 2, 5000, 0);
           CGConfigureDisplayOrigin(c, 3, 6024, 0);
         });
       },
       {{0, 0}, {1024, 0}, {2048, 0}}},
      {"a larger mode pushes the neighbours along",
       [] { EXPECT_EQ(SetMode(1, 1280, 1024), kCGErrorSuccess); },
       {{0, 0}, {1280, 0}, {2304, 0}}},
      {"a smaller mode draws them in",
       [] { EXPECT_EQ(SetMode(1, 800, 600), kCGErrorSuccess); },
       {{0, 0}, {800, 0}, {1824, 0}}},
      {"a display unplugged from the middle leaves no gap",
       [] { EXPECT_TRUE(sim::RemoveDisplay(2)); },
       {{0, 0}, {1024, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SetWorld(Row());
    c.change();
    std::vector<Spot> spots;
    for (const sim::Display& d : sim::GetWorld().displays) spots.push_back(At(d.id));
    EXPECT_EQ(spots, c.expected);
    ExpectClosedUp();
  }
}

// The arrangement as first written: every move against every display tried, every round
// from scratch (O(n^4), plainly the rules). The stand-in's quick search must place every
// display exactly where this does, ties included.
namespace reference {

struct Rect {
  double x, y, w, h;
};

bool Overlap(const Rect& a, const Rect& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

bool Touch(const Rect& a, const Rect& b) {
  auto shared = [](double a0, double a1, double b0, double b1) {
    return std::min(a1, b1) - std::max(a0, b0) >= 1;
  };
  if (Overlap(a, b)) return false;
  if (a.x + a.w == b.x || b.x + b.w == a.x) return shared(a.y, a.y + a.h, b.y, b.y + b.h);
  if (a.y + a.h == b.y || b.y + b.h == a.y) return shared(a.x, a.x + a.w, b.x, b.x + b.w);
  return false;
}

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

// `rects` in order of precedence: the main display first.
void CloseUp(std::vector<Rect>& rects) {
  for (size_t i = 1; i < rects.size(); ++i) {
    const std::vector<Rect> settled(rects.begin(), rects.begin() + static_cast<long>(i));
    if (std::none_of(settled.begin(), settled.end(), [&](const Rect& s) { return Overlap(rects[i], s); }))
      continue;
    auto [dx, dy] = Join({rects[i]}, settled);
    rects[i].x += dx;
    rects[i].y += dy;
  }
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
}

}  // namespace reference

// Worlds of up to 20 displays of assorted sizes, strewn on a lattice (so that edges
// meet, overlap and tie often), some at half points and some offline; then one transaction
// moves a few of them. Half the worlds are of tiny displays on a fine lattice, where a move
// that slides a display to within a point of a side's end is often the shortest.
TEST_F(ArrangementTest, TheArrangementIsThatOfTryingEveryMove) {
  const std::pair<uint32_t, uint32_t> large[] = {{1024, 768}, {640, 480}, {1280, 1024},
                                                 {512, 512},  {300, 200}, {1920, 1080}};
  const std::pair<uint32_t, uint32_t> tiny[] = {{10, 7}, {6, 4}, {13, 10}, {1, 1}, {3, 2}, {19, 11}};
  std::mt19937 random(28);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  for (int trial = 0; trial < 400; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const bool fine = trial % 2;
    const auto& sizes = fine ? tiny : large;
    const double step = fine ? 7 : 128;
    const int n = pick(2, 20);
    sim::World w = sim::MakeWorld(n);
    for (sim::Display& d : w.displays) {
      auto [width, height] = sizes[pick(0, 5)];
      d.modes[0].width = d.modes[0].pixelWidth = width;
      d.modes[0].height = d.modes[0].pixelHeight = height;
      d.x = step * pick(-8, 16) + (pick(0, 9) == 0 ? 0.5 : 0);
      d.y = step * pick(-8, 8);
      d.online = pick(0, 9) != 0 || d.id == 1;
    }
    sim::SetWorld(w);
    const sim::World before = sim::GetWorld();
    std::vector<std::pair<CGDirectDisplayID, Spot>> moves;
    for (int k = pick(1, 3); k > 0; --k)
      moves.push_back(
          {static_cast<CGDirectDisplayID>(pick(1, n)), {step * pick(-8, 16), step * pick(-8, 8)}});

    // What the rules give: the moves made, the main display brought to (0, 0), then closed up
    // with the main display first, the moved ones next, the rest after.
    sim::World after = before;
    for (auto [id, at] : moves) {
      after.displays[id - 1].x = at.x;
      after.displays[id - 1].y = at.y;
    }
    const double dx = after.displays[0].x, dy = after.displays[0].y;
    for (sim::Display& d : after.displays) d.x -= dx, d.y -= dy;
    std::vector<size_t> order;
    for (int rank = 0; rank < 3; ++rank)
      for (size_t i = 0; i < after.displays.size(); ++i) {
        const sim::Display& d = after.displays[i];
        const bool placed = d.x + dx != before.displays[i].x || d.y + dy != before.displays[i].y;
        if (d.online && (i == 0 ? 0 : placed ? 1 : 2) == rank) order.push_back(i);
      }
    std::vector<reference::Rect> rects;
    for (size_t i : order) {
      const sim::Display& d = after.displays[i];
      rects.push_back(
          {d.x, d.y, static_cast<double>(d.modes[0].width), static_cast<double>(d.modes[0].height)});
    }
    reference::CloseUp(rects);
    for (size_t k = 0; k < order.size(); ++k) {
      after.displays[order[k]].x = rects[k].x;
      after.displays[order[k]].y = rects[k].y;
    }

    ASSERT_EQ(Transaction([&](CGDisplayConfigRef c) {
                for (auto [id, at] : moves)
                  CGConfigureDisplayOrigin(c, id, static_cast<int32_t>(at.x), static_cast<int32_t>(at.y));
              }),
              kCGErrorSuccess);
    for (const sim::Display& d : after.displays)
      EXPECT_EQ((Spot{D(d.id).x, D(d.id).y}), (Spot{d.x, d.y})) << "display " << d.id;
  }
}

// A display plugged in on top of others makes way for them; they keep their places.
TEST_F(ArrangementTest, ADisplayPluggedInOnTopOfOthersMakesWay) {
  sim::SetWorld(Row());
  sim::Display added = sim::GetWorld().displays[1];
  added.id = 40;
  ASSERT_TRUE(sim::AddDisplay(added));
  EXPECT_EQ(At(1), (Spot{0, 0}));
  EXPECT_EQ(At(2), (Spot{1024, 0}));
  EXPECT_EQ(At(3), (Spot{2048, 0}));
  EXPECT_NE(At(40), (Spot{1024, 0}));
  ExpectClosedUp();
}

// A main display that mirrors another in software shares its master's place, and that place
// is (0, 0) after a change, even one that moves the master.
TEST_F(ArrangementTest, AMainDisplayThatMirrorsKeepsTheOriginWithItsMaster) {
  sim::World w = Row();
  w.displays[0].mirrorOf = 2;
  w.displays[0].x = 1024;
  w.mainDisplay = 1;
  sim::SetWorld(w);
  ASSERT_EQ(Transaction([](CGDisplayConfigRef c) { CGConfigureDisplayOrigin(c, 2, 1024, 100); }),
            kCGErrorSuccess);
  EXPECT_EQ(CGMainDisplayID(), 1u);
  EXPECT_EQ(At(1), (Spot{0, 0}));
  EXPECT_EQ(At(2), (Spot{0, 0}));
  EXPECT_EQ(At(3), (Spot{1024, -100}));
}

// In the default world the external display is mirrored in hardware by a third one.
class MirrorSetTest : public ArrangementTest {
 protected:
  const CGDirectDisplayID main_ = sim::GetWorld().displays.at(0).id;
  const CGDirectDisplayID external_ = sim::GetWorld().displays.at(1).id;
  const CGDirectDisplayID mirror_ = sim::GetWorld().displays.at(2).id;

  std::vector<CGDirectDisplayID> Active() {
    CGDirectDisplayID ids[8];
    uint32_t n = 0;
    EXPECT_EQ(CGGetActiveDisplayList(8, ids, &n), kCGErrorSuccess);
    return {ids, ids + n};
  }
};

TEST_F(MirrorSetTest, AMirrorSharesItsMastersPlaceAndFollowsItsModes) {
  CGDirectDisplayID ids[8];
  uint32_t n = 0;
  const Spot origin = At(external_);
  ASSERT_EQ(CGGetDisplaysWithPoint(CGPointMake(origin.x + 1, origin.y + 1), 8, ids, &n), kCGErrorSuccess);
  EXPECT_EQ(std::vector<CGDirectDisplayID>(ids, ids + n),
            (std::vector<CGDirectDisplayID>{external_, mirror_}));

  struct Case {
    const char* name;
    CGDirectDisplayID switched;
    size_t width, height;
    size_t externalWidth, mirrorWidth;  // what each shows afterwards
  };
  const Case cases[] = {
      {"the master to a size the mirror has", external_, 1920, 1080, 1920, 1920},
      {"the master to a size the mirror lacks: the smallest that encloses it", external_, 1280, 720, 1280,
       1920},
      {"the mirror to a size the master lacks: the master encloses it", mirror_, 1024, 768, 1920, 1024},
      {"the mirror back to the master's size", mirror_, 2560, 1440, 2560, 2560},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(SetMode(c.switched, c.width, c.height), kCGErrorSuccess);
    EXPECT_EQ(CGDisplayPixelsWide(external_), c.externalWidth);
    EXPECT_EQ(CGDisplayPixelsWide(mirror_), c.mirrorWidth);
    EXPECT_EQ(At(mirror_), At(external_));
  }

  // Moving the master moves the whole set.
  ASSERT_EQ(Transaction([&](CGDisplayConfigRef c) { CGConfigureDisplayOrigin(c, external_, -2560, 0); }),
            kCGErrorSuccess);
  EXPECT_EQ(At(external_), (Spot{-2560, 0}));
  EXPECT_EQ(At(mirror_), (Spot{-2560, 0}));
  EXPECT_EQ(CGDisplayMirrorsDisplay(mirror_), external_);
}

// Setting a mirror's origin takes it out of its set; of the two requests for one display the
// later one counts.
TEST_F(MirrorSetTest, PlacingAMirrorTakesItOutOfItsSet) {
  ASSERT_EQ(Transaction([&](CGDisplayConfigRef c) { CGConfigureDisplayOrigin(c, mirror_, -2560, 0); }),
            kCGErrorSuccess);
  EXPECT_EQ(CGDisplayMirrorsDisplay(mirror_), kCGNullDirectDisplay);
  EXPECT_FALSE(CGDisplayIsInMirrorSet(external_));
  EXPECT_EQ(At(mirror_), (Spot{-2560, 0}));
  EXPECT_EQ(Active(), (std::vector<CGDirectDisplayID>{main_, external_, mirror_}));
  ExpectClosedUp();

  ASSERT_EQ(Transaction([&](CGDisplayConfigRef c) {
              CGConfigureDisplayOrigin(c, mirror_, 0, 900);
              CGConfigureDisplayMirrorOfDisplay(c, mirror_, external_);
            }),
            kCGErrorSuccess);
  EXPECT_EQ(CGDisplayMirrorsDisplay(mirror_), external_) << "mirroring asked last";
  EXPECT_EQ(At(mirror_), At(external_));

  ASSERT_EQ(Transaction([&](CGDisplayConfigRef c) {
              CGConfigureDisplayMirrorOfDisplay(c, mirror_, main_);
              CGConfigureDisplayOrigin(c, mirror_, 0, 900);
            }),
            kCGErrorSuccess);
  EXPECT_EQ(CGDisplayMirrorsDisplay(mirror_), kCGNullDirectDisplay) << "placing asked last";
  EXPECT_EQ(At(mirror_), (Spot{0, 900}));
  ExpectClosedUp();

  // A master asked to mirror and then placed stays the master of its own set.
  sim::Reset();
  ASSERT_EQ(Transaction([&](CGDisplayConfigRef c) {
              CGConfigureDisplayMirrorOfDisplay(c, external_, main_);
              CGConfigureDisplayOrigin(c, external_, -2560, 0);
            }),
            kCGErrorSuccess);
  EXPECT_EQ(CGDisplayMirrorsDisplay(external_), kCGNullDirectDisplay);
  EXPECT_EQ(CGDisplayMirrorsDisplay(mirror_), external_);
  EXPECT_EQ(At(external_), (Spot{-2560, 0}));
  EXPECT_EQ(At(mirror_), (Spot{-2560, 0}));
}

// A display always in its mirror set stays there, whether asked to stop mirroring or placed
// on its own.
TEST_F(MirrorSetTest, ADisplayAlwaysInItsMirrorSetStaysThere) {
  sim::GetWorld().displays.at(2).alwaysInMirrorSet = true;
  ASSERT_EQ(Transaction([&](CGDisplayConfigRef c) {
              CGConfigureDisplayMirrorOfDisplay(c, mirror_, kCGNullDirectDisplay);
            }),
            kCGErrorSuccess);
  EXPECT_EQ(CGDisplayMirrorsDisplay(mirror_), external_);
  ASSERT_EQ(Transaction([&](CGDisplayConfigRef c) { CGConfigureDisplayOrigin(c, mirror_, -2560, 0); }),
            kCGErrorSuccess);
  EXPECT_EQ(CGDisplayMirrorsDisplay(mirror_), external_);
  EXPECT_EQ(At(mirror_), At(external_));
}

// A mirror set made by a transaction is a hardware one: its mirrors leave the active list and
// stay online. Mirroring the main display makes the master the main display.
TEST_F(MirrorSetTest, HardwareMirrorsLeaveTheActiveList) {
  ASSERT_EQ(
      Transaction([&](CGDisplayConfigRef c) { CGConfigureDisplayMirrorOfDisplay(c, external_, main_); }),
      kCGErrorSuccess);
  EXPECT_EQ(Active(), (std::vector<CGDirectDisplayID>{main_}));
  uint32_t online = 0;
  ASSERT_EQ(CGGetOnlineDisplayList(0, nullptr, &online), kCGErrorSuccess);
  EXPECT_EQ(online, 3u);
  EXPECT_TRUE(CGDisplayIsInHWMirrorSet(main_));
  EXPECT_EQ(CGDisplayPrimaryDisplay(external_), main_);
  EXPECT_EQ(CGDisplayPrimaryDisplay(mirror_), main_);
  EXPECT_EQ(At(external_), (Spot{0, 0}));
  EXPECT_EQ(At(mirror_), (Spot{0, 0}));

  sim::Reset();
  ASSERT_EQ(
      Transaction([&](CGDisplayConfigRef c) { CGConfigureDisplayMirrorOfDisplay(c, main_, external_); }),
      kCGErrorSuccess);
  EXPECT_EQ(CGMainDisplayID(), external_);
  EXPECT_EQ(Active(), (std::vector<CGDirectDisplayID>{external_}));
  EXPECT_EQ(At(external_), (Spot{0, 0}));
  EXPECT_EQ(At(main_), (Spot{0, 0}));
}

// kCGNullDirectDisplay as master ends a display's mirroring; for the master itself it ends
// its set, whose first mirror goes on as master of the others.
TEST_F(MirrorSetTest, ANullMasterEndsMirroring) {
  ASSERT_EQ(Transaction([&](CGDisplayConfigRef c) {
              CGConfigureDisplayMirrorOfDisplay(c, mirror_, kCGNullDirectDisplay);
            }),
            kCGErrorSuccess);
  EXPECT_FALSE(CGDisplayIsInMirrorSet(mirror_));
  EXPECT_FALSE(CGDisplayIsInMirrorSet(external_));
  EXPECT_EQ(Active().size(), 3u);
  ExpectClosedUp();

  sim::World w = sim::MakeWorld(4);
  for (size_t i : {2u, 3u}) {
    w.displays[i].mirrorOf = 2;
    w.displays[i].hardwareMirror = true;
    w.displays[i].x = w.displays[1].x;
  }
  sim::SetWorld(w);
  ASSERT_EQ(Transaction(
                [&](CGDisplayConfigRef c) { CGConfigureDisplayMirrorOfDisplay(c, 2, kCGNullDirectDisplay); }),
            kCGErrorSuccess);
  EXPECT_FALSE(CGDisplayIsInMirrorSet(2));
  EXPECT_EQ(CGDisplayMirrorsDisplay(3), kCGNullDirectDisplay);
  EXPECT_EQ(CGDisplayMirrorsDisplay(4), 3u);
  EXPECT_EQ(Active(), (std::vector<CGDirectDisplayID>{1, 2, 3}));
  EXPECT_EQ(At(4), At(3));
  ExpectClosedUp();
}

// Releasing all displays puts back the modes the user prefers: those of the session, which a
// configuration completed for the session or permanently sets, and one for the application
// alone does not.
TEST_F(MirrorSetTest, ReleasingAllDisplaysPutsBackTheUsersModes) {
  struct Heard {
    std::vector<std::pair<CGDirectDisplayID, CGDisplayChangeSummaryFlags>> events;
    static void CallBack(CGDirectDisplayID d, CGDisplayChangeSummaryFlags f, void* self) {
      static_cast<Heard*>(self)->events.emplace_back(d, f);
    }
  } heard;
  ASSERT_EQ(CGDisplayRegisterReconfigurationCallback(Heard::CallBack, &heard), kCGErrorSuccess);
  ASSERT_EQ(CGCaptureAllDisplays(), kCGErrorSuccess);
  ASSERT_EQ(SetMode(main_, 1280, 800), kCGErrorSuccess);
  heard.events.clear();
  ASSERT_EQ(CGReleaseAllDisplays(), kCGErrorSuccess);
  EXPECT_EQ(CGDisplayPixelsWide(main_), 1440u);
  EXPECT_FALSE(CGDisplayIsCaptured(main_));
  ASSERT_EQ(heard.events.size(), 6u);
  EXPECT_EQ(heard.events[3],
            std::make_pair(main_, CGDisplayChangeSummaryFlags{kCGDisplaySetModeFlag |
                                                              kCGDisplayDesktopShapeChangedFlag}));
  heard.events.clear();
  ASSERT_EQ(CGReleaseAllDisplays(), kCGErrorSuccess);
  EXPECT_TRUE(heard.events.empty()) << "the modes are the user's already";

  struct Step {
    const char* name;
    size_t width, height;
    CGConfigureOption option;
    size_t afterRelease;
  };
  const Step steps[] = {
      {"for the session", 1680, 1050, kCGConfigureForSession, 1680},
      {"for the application", 1024, 640, kCGConfigureForAppOnly, 1680},
      {"permanently", 1280, 800, kCGConfigurePermanently, 1280},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    CGDisplayModeRef mode = ModeOfSize(main_, s.width, s.height);
    ASSERT_EQ(
        Transaction([&](CGDisplayConfigRef c) { CGConfigureDisplayWithDisplayMode(c, main_, mode, nullptr); },
                    s.option),
        kCGErrorSuccess);
    CGDisplayModeRelease(mode);
    EXPECT_EQ(CGDisplayPixelsWide(main_), s.width);
    ASSERT_EQ(CGReleaseAllDisplays(), kCGErrorSuccess);
    EXPECT_EQ(CGDisplayPixelsWide(main_), s.afterRelease);
  }
  ASSERT_EQ(CGDisplayRemoveReconfigurationCallback(Heard::CallBack, &heard), kCGErrorSuccess);
}

}  // namespace
