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
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '"') out += "&quot;";
    else out += c;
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
  double legendTop = title + (maxY - minY) * scale + 2 * margin;
  double height = legendTop + 30 + 18.0 * offline.size();
  auto X = [&](double gx) { return margin + (gx - minX) * scale; };
  auto Y = [&](double gy) { return title + margin + (gy - minY) * scale; };

  std::ostringstream o;
  o << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << Num(width + 2 * margin) << "\" height=\""
    << Num(height) << "\" font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\">\n";
  o << "<rect width=\"100%\" height=\"100%\" fill=\"#f4f4f0\"/>\n";
  o << "<text x=\"" << Num(margin) << "\" y=\"30\" font-size=\"18\" font-weight=\"bold\" fill=\"#222\">"
    << "Display arrangement (global coordinates, origin at the main display's top left)</text>\n";

  // The origin of global coordinates.
  if (minX <= 0 && maxX >= 0 && minY <= 0 && maxY >= 0) {
    o << "<circle cx=\"" << Num(X(0)) << "\" cy=\"" << Num(Y(0)) << "\" r=\"4\" fill=\"#c0392b\"/>\n";
    o << "<text x=\"" << Num(X(0) + 6) << "\" y=\"" << Num(Y(0) - 6) << "\" font-size=\"11\" fill=\"#c0392b\">(0, 0)</text>\n";
  }

  // Masters first, mirrors over them, so that a mirror's dashed outline stays visible.
  std::stable_sort(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) { return !a.d->mirrorOf && b.d->mirrorOf; });
  int mirrorIndex = 0;
  for (const Box& b : boxes) {
    const sim::Display& d = *b.d;
    const sim::Mode& m = *Current(d);
    bool isMain = d.id == mainID;
    bool mirror = d.mirrorOf != 0;
    double inset = mirror ? 8.0 * ++mirrorIndex : 0;  // mirrors share their master's place
    double x = X(b.x) + inset, y = Y(b.y) + inset, w = b.w * scale - 2 * inset, h = b.h * scale - 2 * inset;
    if (mirror) {
      o << "<rect x=\"" << Num(x) << "\" y=\"" << Num(y) << "\" width=\"" << Num(w) << "\" height=\"" << Num(h)
        << "\" fill=\"none\" stroke=\"#8e44ad\" stroke-width=\"2.5\" stroke-dasharray=\"10 6\"/>\n";
    } else {
      o << "<rect x=\"" << Num(x) << "\" y=\"" << Num(y) << "\" width=\"" << Num(w) << "\" height=\"" << Num(h)
        << "\" rx=\"4\" fill=\"" << (d.asleep ? "#d5d8dc" : isMain ? "#d6eaf8" : "#eaf2e3") << "\" stroke=\""
        << (isMain ? "#1f618d" : "#444") << "\" stroke-width=\"" << (isMain ? 3 : 2) << "\"/>\n";
      if (isMain)  // the menu bar lives on the main display
        o << "<rect x=\"" << Num(x + 1.5) << "\" y=\"" << Num(y + 1.5) << "\" width=\"" << Num(w - 3)
          << "\" height=\"" << Num(std::max(4.0, 22 * scale)) << "\" fill=\"#1f618d\" opacity=\"0.55\"/>\n";
    }
    std::vector<std::string> marks;
    if (isMain) marks.push_back("main");
    if (d.builtin) marks.push_back("built-in");
    if (mirror) marks.push_back("mirror of #" + std::to_string(d.mirrorOf) + (d.hardwareMirror ? " (hardware)" : ""));
    for (const sim::Display& other : world.displays)
      if (other.online && other.mirrorOf == d.id) marks.push_back("mirrored by #" + std::to_string(other.id));
    if (d.asleep) marks.push_back("asleep");
    if (d.rotation != 0) marks.push_back("rotated " + Num(d.rotation) + "°");
    std::string markText;
    for (const std::string& s : marks) markText += (markText.empty() ? "" : " · ") + s;

    auto across = [&](uint32_t w, uint32_t h) {
      return Quarter(d) ? std::to_string(h) + " × " + std::to_string(w) : std::to_string(w) + " × " + std::to_string(h);
    };
    std::string sizeText = across(m.width, m.height);
    if (m.pixelWidth && (m.pixelWidth != m.width || m.pixelHeight != m.height))
      sizeText += " (" + across(m.pixelWidth, m.pixelHeight) + " pixels)";
    std::string modeText = (m.refreshRate > 0 ? Num(m.refreshRate) + " Hz" : std::string("refresh not reported")) + ", " + std::to_string(m.bitsPerPixel) + " bits, mode " +
                           std::to_string(d.currentMode + 1) + " of " + std::to_string(d.modes.size());
    std::string placeText = "at (" + Num(d.x) + ", " + Num(d.y) + ")";

    const char* colour = mirror ? "#6c3483" : "#222";
    double tx = x + 14, ty = mirror ? y + h - 56 : y + std::max(34.0, 22 * scale + 28);
    o << "<text x=\"" << Num(tx) << "\" y=\"" << Num(ty) << "\" font-size=\"16\" font-weight=\"bold\" fill=\""
      << colour << "\">Display " << d.id << "</text>\n";
    o << "<text x=\"" << Num(tx) << "\" y=\"" << Num(ty + 18) << "\" font-size=\"13\" fill=\"" << colour << "\">"
      << Escape(sizeText) << " " << Escape(placeText) << "</text>\n";
    o << "<text x=\"" << Num(tx) << "\" y=\"" << Num(ty + 34) << "\" font-size=\"12\" fill=\"" << colour << "\">"
      << Escape(modeText) << "</text>\n";
    if (!markText.empty())
      o << "<text x=\"" << Num(tx) << "\" y=\"" << Num(ty + 50) << "\" font-size=\"12\" font-style=\"italic\" fill=\""
        << (isMain ? "#1f618d" : colour) << "\">" << Escape(markText) << "</text>\n";
  }

  o << "<g font-size=\"12\" fill=\"#333\">\n";
  double lx = margin;
  o << "<rect x=\"" << Num(lx) << "\" y=\"" << Num(legendTop) << "\" width=\"22\" height=\"12\" fill=\"#d6eaf8\" stroke=\"#1f618d\" stroke-width=\"2\"/>"
    << "<text x=\"" << Num(lx + 28) << "\" y=\"" << Num(legendTop + 11) << "\">main display (menu bar)</text>\n";
  lx += 200;
  o << "<rect x=\"" << Num(lx) << "\" y=\"" << Num(legendTop) << "\" width=\"22\" height=\"12\" fill=\"#eaf2e3\" stroke=\"#444\" stroke-width=\"2\"/>"
    << "<text x=\"" << Num(lx + 28) << "\" y=\"" << Num(legendTop + 11) << "\">other active display</text>\n";
  lx += 180;
  o << "<rect x=\"" << Num(lx) << "\" y=\"" << Num(legendTop) << "\" width=\"22\" height=\"12\" fill=\"none\" stroke=\"#8e44ad\" stroke-width=\"2\" stroke-dasharray=\"5 3\"/>"
    << "<text x=\"" << Num(lx + 28) << "\" y=\"" << Num(legendTop + 11) << "\">mirror (shows its master's picture)</text>\n";
  double ly = legendTop + 30;
  for (const sim::Display* d : offline) {
    o << "<text x=\"" << Num(margin) << "\" y=\"" << Num(ly + 12) << "\">Display " << d->id << ": offline</text>\n";
    ly += 18;
  }
  o << "</g>\n</svg>\n";
  return o.str();
}

}  // namespace console
