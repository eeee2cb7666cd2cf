// What the displays of a world file must be together, as a Mac would report them: mirror
// sets that end at a master, each mirror at its master's origin, an OpenGL bit of each
// display's own, and the active displays side by side, neither overlapping nor apart.
#include <algorithm>
#include <iomanip>
#include <map>
#include <numeric>
#include <sstream>
#include <vector>

#include "quartz/quartz.h"
#include "world_file.h"

namespace platform::world {
namespace {

// A mirror set has one master: following mirrorOf from any display ends at a display that
// mirrors nothing.
void CheckMirrorsEndAtAMaster(const sim::World& w, const std::map<uint32_t, size_t>& index) {
  for (size_t i = 0; i < w.displays.size(); ++i) {
    uint32_t id = w.displays[i].mirrorOf;
    for (size_t steps = 0; id != 0; ++steps) {
      if (steps == w.displays.size())
        Fail(DisplayPath(i) + ".mirrorOf", "the displays it leads to mirror each other round in a loop");
      id = w.displays[index.at(id)].mirrorOf;
    }
  }
}

uint32_t MasterOf(const sim::World& w, const std::map<uint32_t, size_t>& index, uint32_t id) {
  while (uint32_t next = w.displays[index.at(id)].mirrorOf) id = next;
  return id;
}

// Each display has its own OpenGL bit (one bit, checked per display); those the file leaves
// out are given free ones when the world is completed.
void CheckOpenGLMasks(const sim::World& w) {
  std::map<uint32_t, size_t> owner;
  for (size_t i = 0; i < w.displays.size(); ++i) {
    uint32_t mask = w.displays[i].openGLMask;
    if (mask == 0) continue;
    auto [it, fresh] = owner.emplace(mask, i);
    if (!fresh)
      Fail(DisplayPath(i) + ".openGLMask",
           std::to_string(mask) + " is the mask of " + DisplayPath(it->second) + " too");
  }
}

struct Box {
  double x0, y0, x1, y1;
};
Box BoxOf(const sim::Display& d) {
  auto [w, h] = platform::quartz::DesktopSize(d);  // a turned panel is portrait
  return Box{d.x, d.y, d.x + w, d.y + h};
}
bool ActiveInPlace(const sim::Display& d) {
  return d.online && !d.asleep && !(d.mirrorOf && d.hardwareMirror);
}

// Whether two active displays of different mirror sets overlap, by a sweep from left to
// right: boxes whose x-range holds the sweep's place are kept by their top edge, and those
// of different sets among them never share a row, so each new box meets only its neighbours
// there (and the members of their sets). Linear but for the sort, where comparing every pair
// would take 50 million comparisons for 10,000 displays.
bool AnyActiveDisplaysOverlap(const sim::World& w, const std::map<uint32_t, size_t>& index) {
  struct Entry {
    Box box;
    uint32_t set;  // the master of its mirror set
  };
  std::vector<Entry> boxes;
  for (const sim::Display& d : w.displays)
    if (ActiveInPlace(d)) boxes.push_back({BoxOf(d), MasterOf(w, index, d.id)});
  std::sort(boxes.begin(), boxes.end(), [](const Entry& a, const Entry& b) { return a.box.x0 < b.box.x0; });
  std::multimap<double, const Entry*> byTop;                 // the boxes under the sweep
  std::multimap<double, decltype(byTop)::iterator> byRight;  // the same, by where they end
  for (const Entry& e : boxes) {
    while (!byRight.empty() && byRight.begin()->first <= e.box.x0) {
      byTop.erase(byRight.begin()->second);
      byRight.erase(byRight.begin());
    }
    auto meets = [&](const Entry& o) { return o.set != e.set && o.box.y0 < e.box.y1 && e.box.y0 < o.box.y1; };
    // Those starting at or below the new box's top, down to its bottom.
    auto at = byTop.lower_bound(e.box.y0);
    for (auto it = at; it != byTop.end() && it->first < e.box.y1; ++it)
      if (meets(*it->second)) return true;
    // Those starting above it: the nearest of another set than the new box's, with its own set.
    uint32_t nearest = 0;
    bool found = false;
    for (auto it = at; it != byTop.begin();) {
      --it;
      const Entry& o = *it->second;
      if (o.set == e.set) continue;
      if (found && o.set != nearest) break;
      found = true;
      nearest = o.set;
      if (meets(o)) return true;
    }
    auto placed = byTop.emplace(e.box.y0, &e);
    byRight.emplace(e.box.x1, placed);
  }
  return false;
}

// Active displays lie side by side; only the displays of one mirror set share their place.
// The first pair in list order is named; it is looked for only once the sweep saw one.
void CheckActiveDisplaysDoNotOverlap(const sim::World& w, const std::map<uint32_t, size_t>& index) {
  if (!AnyActiveDisplaysOverlap(w, index)) return;
  auto box = BoxOf;
  auto active = ActiveInPlace;
  for (size_t i = 0; i < w.displays.size(); ++i) {
    const sim::Display& a = w.displays[i];
    if (!active(a)) continue;
    for (size_t j = i + 1; j < w.displays.size(); ++j) {
      const sim::Display& b = w.displays[j];
      if (!active(b) || MasterOf(w, index, a.id) == MasterOf(w, index, b.id)) continue;
      Box p = box(a), q = box(b);
      if (p.x0 < q.x1 && q.x0 < p.x1 && p.y0 < q.y1 && q.y0 < p.y1)
        Fail(DisplayPath(j), "overlaps " + DisplayPath(i) +
                                 "; active displays that do not mirror one another lie side by side");
    }
  }
}

// A mirror shows its master's picture, so it stands where the master does (the display at the
// end of its chain of mirrors): a mirror that gives no origin takes the master's, and one that
// gives another origin is refused.
void PlaceMirrors(const json& list, sim::World& w, const std::map<uint32_t, size_t>& index) {
  auto number = [](double v) {
    std::ostringstream o;
    o << std::setprecision(15) << v;  // every origin a world may give, in full
    return o.str();
  };
  for (size_t i = 0; i < w.displays.size(); ++i) {
    sim::Display& d = w.displays[i];
    if (d.mirrorOf == 0) continue;
    const size_t master = index.at(MasterOf(w, index, d.id));
    const sim::Display& m = w.displays[master];
    for (const char* key : {"x", "y"}) {
      const double given = key[0] == 'x' ? d.x : d.y, wanted = key[0] == 'x' ? m.x : m.y;
      if (list[i].contains(key) && given != wanted)
        Fail(DisplayPath(i) + "." + key, "a mirror stands at its master's origin (" + number(m.x) + ", " +
                                             number(m.y) + "), " + DisplayPath(master));
    }
    d.x = m.x;
    d.y = m.y;
  }
}

// Which active displays are joined, edge to edge or by sharing a mirror set's place.
class Joins {
 public:
  explicit Joins(size_t n) : up_(n) { std::iota(up_.begin(), up_.end(), size_t{0}); }
  size_t Top(size_t i) {
    while (up_[i] != i) i = up_[i] = up_[up_[i]];
    return i;
  }
  void Join(size_t a, size_t b) { up_[Top(a)] = Top(b); }

 private:
  std::vector<size_t> up_;
};

// An edge of a display's box on a line of the desktop (x = line for a left or right edge, y =
// line for a top or bottom one), reaching from `from` to `to` along it.
struct Edge {
  double line, from, to;
  bool near;  // the left or top edge
  size_t entry;
};

// Joins the displays whose edges meet on a line, sharing a point's length of it at least:
// along each line, by where the edges begin, each edge meets the edge of the other side that
// reaches farthest among those begun before it. Any other such edge overlapping it overlaps
// that one too, and so belongs to a display that overlaps it: one of its own mirror set, which
// is joined already (displays of different sets do not overlap, as checked before).
void JoinAlong(std::vector<Edge>& edges, Joins& joins) {
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) {
    return a.line != b.line ? a.line < b.line : a.from < b.from;
  });
  for (size_t start = 0; start < edges.size();) {
    size_t end = start;
    const Edge* farthest[2] = {nullptr, nullptr};  // of far edges, of near edges
    for (; end < edges.size() && edges[end].line == edges[start].line; ++end) {
      const Edge& e = edges[end];
      const Edge* other = farthest[!e.near];
      if (other && std::min(e.to, other->to) - e.from >= 1) joins.Join(e.entry, other->entry);
      const Edge*& mine = farthest[e.near];
      if (!mine || e.to > mine->to) mine = &e;
    }
    start = end;
  }
}

// The active displays lie together, as Quartz arranges them: each shares an edge with
// another, or a place with its mirror set, so that none stands apart with a gap between.
void CheckActiveDisplaysTouch(const sim::World& w, const std::map<uint32_t, size_t>& index) {
  std::vector<size_t> active;
  for (size_t i = 0; i < w.displays.size(); ++i)
    if (ActiveInPlace(w.displays[i])) active.push_back(i);
  if (active.size() < 2) return;
  Joins joins(active.size());
  std::map<uint32_t, size_t> firstOfSet;
  std::vector<Edge> upright, level;
  for (size_t e = 0; e < active.size(); ++e) {
    const sim::Display& d = w.displays[active[e]];
    auto [set, fresh] = firstOfSet.emplace(MasterOf(w, index, d.id), e);
    if (!fresh) joins.Join(e, set->second);
    const Box b = BoxOf(d);
    upright.push_back({b.x0, b.y0, b.y1, true, e});
    upright.push_back({b.x1, b.y0, b.y1, false, e});
    level.push_back({b.y0, b.x0, b.x1, true, e});
    level.push_back({b.y1, b.x0, b.x1, false, e});
  }
  JoinAlong(upright, joins);
  JoinAlong(level, joins);
  const size_t group = joins.Top(0);
  for (size_t e = 1; e < active.size(); ++e)
    if (joins.Top(e) != group)
      Fail(DisplayPath(active[e]), "stands apart from " + DisplayPath(active[0]) +
                                       " and the displays beside it; active displays lie side by side, "
                                       "edge to edge, with no gap between them");
}

}  // namespace

void CheckDisplaysTogether(const json& list, sim::World& w, const std::map<uint32_t, size_t>& index) {
  CheckMirrorsEndAtAMaster(w, index);
  PlaceMirrors(list, w, index);
  CheckOpenGLMasks(w);
  CheckActiveDisplaysDoNotOverlap(w, index);
  CheckActiveDisplaysTouch(w, index);
}

}  // namespace platform::world
