#include "picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace console {
namespace {

std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '"')
      out += "&quot;";
    else
      out += c;
  }
  return out;
}

std::string Num(double d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", d);
  std::string s = buf;
  if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
  return s;
}

struct Box {
  const sim::Display* d;
  double x, y, w, h;
};

const sim::Mode* Current(const sim::Display& d) {
  return d.currentMode < d.modes.size() ? &d.modes[d.currentMode] : nullptr;
}

// A display turned a quarter stands portrait: its mode's width is its height on the desktop.
bool Quarter(const sim::Display& d) { return std::fmod(std::fabs(d.rotation), 180) == 90; }

// A label: the display's name, size and place, mode, and marks, one line each.
struct Line {
  std::string text;
  double size;
  const char* style;  // extra attributes
};
struct Label {
  std::vector<Line> lines;
  std::string colour;
};

// Below its first line's baseline, how far a label reaches; and the room a row of them takes.
constexpr double kLabelDepth = 54;
constexpr double kLabelHeight = 74;
constexpr double kLineOffsets[] = {0, 18, 34, 50};

// An upper bound of the width the text takes: no glyph of the fonts named is wider than
// 0.62 em on average over a line, bold ones included.
double TextWidth(const std::string& text, double size) {
  size_t characters = 0;
  for (unsigned char c : text) characters += (c & 0xC0) != 0x80;  // UTF-8 lead bytes
  return 0.62 * size * static_cast<double>(characters);
}

double LabelWidth(const Label& label) {
  double w = 0;
  for (const Line& l : label.lines) w = std::max(w, TextWidth(l.text, l.size));
  return w;
}

Label LabelOf(const sim::Display& d, const sim::World& world, uint32_t mainID) {
  const sim::Mode& m = *Current(d);
  bool isMain = d.id == mainID;
  bool mirror = d.mirrorOf != 0;
  std::vector<std::string> marks;
  if (isMain) marks.push_back("main");
  if (d.builtin) marks.push_back("built-in");
  if (mirror)
    marks.push_back("mirror of #" + std::to_string(d.mirrorOf) + (d.hardwareMirror ? " (hardware)" : ""));
  for (const sim::Display& other : world.displays)
    if (other.online && other.mirrorOf == d.id) marks.push_back("mirrored by #" + std::to_string(other.id));
  if (d.asleep) marks.push_back("asleep");
  if (d.rotation != 0) marks.push_back("rotated " + Num(d.rotation) + "°");
  std::string markText;
  for (const std::string& s : marks) markText += (markText.empty() ? "" : " · ") + s;

  auto across = [&](uint32_t w, uint32_t h) {
    return Quarter(d) ? std::to_string(h) + " × " + std::to_string(w)
                      : std::to_string(w) + " × " + std::to_string(h);
  };
  std::string sizeText = across(m.width, m.height);
  if (m.pixelWidth && (m.pixelWidth != m.width || m.pixelHeight != m.height))
    sizeText += " (" + across(m.pixelWidth, m.pixelHeight) + " pixels)";
  std::string modeText =
      (m.refreshRate > 0 ? Num(m.refreshRate) + " Hz" : std::string("refresh not reported")) + ", " +
      std::to_string(m.bitsPerPixel) + " bits, mode " + std::to_string(d.currentMode + 1) + " of " +
      std::to_string(d.modes.size());
  std::string placeText = "at (" + Num(d.x) + ", " + Num(d.y) + ")";

  Label label;
  label.colour = mirror ? "#6c3483" : "#222";
  label.lines.push_back({"Display " + std::to_string(d.id), 16, " font-weight=\"bold\""});
  label.lines.push_back({sizeText + " " + placeText, 13, ""});
  label.lines.push_back({modeText, 12, ""});
  if (!markText.empty()) label.lines.push_back({markText, 12, " font-style=\"italic\""});
  return label;
}

struct Placed {
  const Box* box;
  Label label;
  double bx, by, bw, bh;  // the box as drawn
  double tx, ty;          // the label's first baseline
  bool inside;            // in its box, or in a row below the drawing
};

struct Rect {
  double x0, y0, x1, y1;
};
bool Overlap(const Rect& a, const Rect& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}
Rect LabelRect(const Placed& p) { return {p.tx, p.ty - 16, p.tx + LabelWidth(p.label), p.ty + kLabelDepth}; }

void WriteLabel(std::ostringstream& o, const Placed& p) {
  for (size_t i = 0; i < p.label.lines.size(); ++i) {
    const Line& l = p.label.lines[i];
    o << "<text x=\"" << Num(p.tx) << "\" y=\"" << Num(p.ty + kLineOffsets[i]) << "\" font-size=\""
      << Num(l.size) << "\"" << l.style << " fill=\"" << p.label.colour << "\">" << Escape(l.text)
      << "</text>\n";
  }
}

}  // namespace

std::string ArrangementSVG(const sim::World& world) {
  uint32_t mainID = world.mainDisplay;
  std::vector<Box> boxes;
  std::vector<const sim::Display*> offline;
  for (const sim::Display& d : world.displays) {
    if (!mainID && d.online && !d.mirrorOf) mainID = d.id;
    const sim::Mode* m = Current(d);
    if (!d.online || !m) {
      offline.push_back(&d);
      continue;
    }
    const double w = m->width, h = m->height;
    boxes.push_back({&d, d.x, d.y, Quarter(d) ? h : w, Quarter(d) ? w : h});
  }

  // Fit the arrangement into a picture about 900 units wide.
  double minX = 0, minY = 0, maxX = 1, maxY = 1;
  if (!boxes.empty()) {
    minX = minY = 1e18;
    maxX = maxY = -1e18;
    for (const Box& b : boxes) {
      minX = std::min(minX, b.x);
      minY = std::min(minY, b.y);
      maxX = std::max(maxX, b.x + b.w);
      maxY = std::max(maxY, b.y + b.h);
    }
  }
  const double margin = 40, width = 900, title = 50;
  double scale = width / std::max(1.0, maxX - minX);
  scale = std::min(scale, 460 / std::max(1.0, maxY - minY));
  auto X = [&](double gx) { return margin + (gx - minX) * scale; };
  auto Y = [&](double gy) { return title + margin + (gy - minY) * scale; };

  // Masters first, mirrors over them, so that a mirror's dashed outline stays visible.
  std::stable_sort(boxes.begin(), boxes.end(),
                   [](const Box& a, const Box& b) { return !a.d->mirrorOf && b.d->mirrorOf; });

  // Each display's label goes inside its box where it fits there; displays do not overlap
  // (mirrors aside), so neither do those labels. The others (mirrors, and displays drawn too
  // small to hold one) are listed below the drawing, a row each, with a line to their box.
  std::vector<Placed> placed;
  int mirrorIndex = 0;
  for (const Box& b : boxes) {
    Placed p{&b, LabelOf(*b.d, world, mainID), 0, 0, 0, 0, 0, 0, false};
    double inset = b.d->mirrorOf ? 8.0 * ++mirrorIndex : 0;  // mirrors share their master's place
    p.bx = X(b.x) + inset;
    p.by = Y(b.y) + inset;
    p.bw = b.w * scale - 2 * inset;
    p.bh = b.h * scale - 2 * inset;
    p.tx = p.bx + 14;
    p.ty = p.by + std::max(34.0, 22 * scale + 28);
    p.inside = !b.d->mirrorOf && p.tx + LabelWidth(p.label) <= p.bx + p.bw - 6 &&
               p.ty + kLabelDepth <= p.by + p.bh - 4;
    placed.push_back(p);
  }
  // A display asleep may lie over an active one: a label stays inside only where no other
  // display is drawn.
  for (Placed& p : placed) {
    for (const Placed& q : placed)
      if (p.inside && &q != &p && Overlap(LabelRect(p), Rect{q.bx, q.by, q.bx + q.bw, q.by + q.bh}))
        p.inside = false;
  }
  const double drawingBottom = title + (maxY - minY) * scale + 2 * margin;
  size_t rows = 0;
  for (Placed& p : placed) {
    if (p.inside) continue;
    p.tx = margin + 24;
    p.ty = drawingBottom + kLabelHeight * static_cast<double>(rows++) + 16;
  }
  double legendTop = drawingBottom + kLabelHeight * static_cast<double>(rows) + (rows ? 10 : 0);
  double height = legendTop + 30 + 18.0 * offline.size();

  std::ostringstream o;
  o << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << Num(width + 2 * margin) << "\" height=\""
    << Num(height) << "\" font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\">\n";
  o << "<rect width=\"100%\" height=\"100%\" fill=\"#f4f4f0\"/>\n";
  o << "<text x=\"" << Num(margin) << "\" y=\"30\" font-size=\"18\" font-weight=\"bold\" fill=\"#222\">"
    << "Display arrangement (global coordinates, origin at the main display's top left)</text>\n";

  for (const Placed& p : placed) {
    const sim::Display& d = *p.box->d;
    bool isMain = d.id == mainID;
    if (d.mirrorOf) {
      o << "<rect x=\"" << Num(p.bx) << "\" y=\"" << Num(p.by) << "\" width=\"" << Num(p.bw) << "\" height=\""
        << Num(p.bh)
        << "\" fill=\"none\" stroke=\"#8e44ad\" stroke-width=\"2.5\" stroke-dasharray=\"10 6\"/>\n";
    } else {
      o << "<rect x=\"" << Num(p.bx) << "\" y=\"" << Num(p.by) << "\" width=\"" << Num(std::max(1.0, p.bw))
        << "\" height=\"" << Num(std::max(1.0, p.bh)) << "\" rx=\"" << Num(std::min(4.0, p.bw / 4))
        << "\" fill=\""
        << (d.asleep ? "#d5d8dc"
            : isMain ? "#d6eaf8"
                     : "#eaf2e3")
        << "\" stroke=\"" << (isMain ? "#1f618d" : "#444") << "\" stroke-width=\"" << (isMain ? 3 : 2)
        << "\"/>\n";
      if (isMain)  // the menu bar lives on the main display
        o << "<rect x=\"" << Num(p.bx + 1.5) << "\" y=\"" << Num(p.by + 1.5) << "\" width=\""
          << Num(std::max(1.0, p.bw - 3)) << "\" height=\""
          << Num(std::min(std::max(4.0, 22 * scale), std::max(1.0, p.bh - 3)))
          << "\" fill=\"#1f618d\" opacity=\"0.55\"/>\n";
    }
  }

  // The origin of global coordinates, named where no label is.
  std::vector<Rect> taken;
  for (const Placed& p : placed) taken.push_back(LabelRect(p));
  if (minX <= 0 && maxX >= 0 && minY <= 0 && maxY >= 0) {
    o << "<circle cx=\"" << Num(X(0)) << "\" cy=\"" << Num(Y(0)) << "\" r=\"4\" fill=\"#c0392b\"/>\n";
    Rect origin{X(0) + 6, Y(0) - 6 - 11, X(0) + 6 + TextWidth("(0, 0)", 11), Y(0) - 6 + 3};
    if (std::none_of(taken.begin(), taken.end(), [&](const Rect& r) { return Overlap(r, origin); }))
      o << "<text x=\"" << Num(X(0) + 6) << "\" y=\"" << Num(Y(0) - 6)
        << "\" font-size=\"11\" fill=\"#c0392b\">(0, 0)</text>\n";
  }

  // Lines from the rows below to their displays first, then the labels over them on a plate
  // of the background, so that no line runs through the text.
  for (const Placed& p : placed) {
    if (p.inside) continue;
    o << "<line x1=\"" << Num(p.tx - 6) << "\" y1=\"" << Num(p.ty - 5) << "\" x2=\"" << Num(p.bx + p.bw / 2)
      << "\" y2=\"" << Num(p.by + p.bh / 2) << "\" stroke=\"#999\" stroke-width=\"1\"/>\n";
  }
  for (const Placed& p : placed) {
    if (!p.inside) {
      Rect r = LabelRect(p);
      o << "<rect x=\"" << Num(r.x0 - 3) << "\" y=\"" << Num(r.y0 - 2) << "\" width=\""
        << Num(r.x1 - r.x0 + 6) << "\" height=\"" << Num(r.y1 - r.y0 + 2)
        << "\" fill=\"#f4f4f0\" opacity=\"0.92\"/>\n";
    }
    WriteLabel(o, p);
  }

  o << "<g font-size=\"12\" fill=\"#333\">\n";
  double lx = margin;
  o << "<rect x=\"" << Num(lx) << "\" y=\"" << Num(legendTop)
    << "\" width=\"22\" height=\"12\" fill=\"#d6eaf8\" stroke=\"#1f618d\" stroke-width=\"2\"/>"
    << "<text x=\"" << Num(lx + 28) << "\" y=\"" << Num(legendTop + 11)
    << "\">main display (menu bar)</text>\n";
  lx += 200;
  o << "<rect x=\"" << Num(lx) << "\" y=\"" << Num(legendTop)
    << "\" width=\"22\" height=\"12\" fill=\"#eaf2e3\" stroke=\"#444\" stroke-width=\"2\"/>"
    << "<text x=\"" << Num(lx + 28) << "\" y=\"" << Num(legendTop + 11) << "\">other active display</text>\n";
  lx += 180;
  o << "<rect x=\"" << Num(lx) << "\" y=\"" << Num(legendTop)
    << "\" width=\"22\" height=\"12\" fill=\"none\" stroke=\"#8e44ad\" stroke-width=\"2\" "
       "stroke-dasharray=\"5 3\"/>"
    << "<text x=\"" << Num(lx + 28) << "\" y=\"" << Num(legendTop + 11)
    << "\">mirror (shows its master's picture)</text>\n";
  double ly = legendTop + 30;
  for (const sim::Display* d : offline) {
    o << "<text x=\"" << Num(margin) << "\" y=\"" << Num(ly + 12) << "\">Display " << d->id
      << ": offline</text>\n";
    ly += 18;
  }
  o << "</g>\n</svg>\n";
  return o.str();
}

}  // namespace console
