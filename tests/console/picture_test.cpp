// The arrangement picture of a world built here: what it labels and how it draws mirrors.
#include "picture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace console {
namespace {

sim::Display Make(uint32_t id, double x, double y, uint32_t w, uint32_t h) {
  sim::Display d;
  d.id = id;
  d.x = x;
  d.y = y;
  sim::Mode m;
  m.width = w;
  m.height = h;
  m.refreshRate = 60;
  d.modes = {m, m};
  d.currentMode = 1;
  return d;
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

TEST(Picture, LabelsEachDisplayAndDrawsMirrorsDashed) {
  sim::World w;
  w.displays.push_back(Make(11, 0, 0, 1440, 900));
  w.displays.back().builtin = true;
  w.displays.push_back(Make(22, -1920, 100, 1920, 1080));
  w.displays.push_back(Make(33, -1920, 100, 1920, 1080));
  w.displays.back().mirrorOf = 22;
  w.displays.push_back(Make(44, 5000, 0, 800, 600));
  w.displays.back().online = false;
  w.mainDisplay = 11;
  std::string svg = ArrangementSVG(w);

  EXPECT_EQ(svg.rfind("<svg ", 0), 0u);
  EXPECT_NE(svg.find("</svg>"), std::string::npos);
  EXPECT_NE(svg.find(">Display 11<"), std::string::npos);
  EXPECT_NE(svg.find("1440 × 900 at (0, 0)"), std::string::npos);
  EXPECT_NE(svg.find("1920 × 1080 at (-1920, 100)"), std::string::npos);
  EXPECT_NE(svg.find("60 Hz, 32 bits, mode 2 of 2"), std::string::npos);
  EXPECT_NE(svg.find("main · built-in"), std::string::npos);
  EXPECT_NE(svg.find("mirror of #22"), std::string::npos);
  EXPECT_NE(svg.find("mirrored by #33"), std::string::npos);
  EXPECT_NE(svg.find("Display 44: offline"), std::string::npos);
  EXPECT_EQ(Count(svg, ">Display 44<"), 0);               // an offline display has no place to be drawn
  EXPECT_EQ(Count(svg, "stroke-dasharray=\"10 6\""), 1);  // the one mirror

  // Global coordinates: the display left of the main one is drawn left of it.
  auto left = [&](const std::string& label) {  // x of the <text> element holding the label
    size_t at = svg.find(">" + label + "<");
    size_t start = svg.rfind("<text x=\"", at);
    EXPECT_TRUE(at != std::string::npos && start != std::string::npos) << label;
    return std::stod(svg.substr(start + 9));
  };
  EXPECT_LT(left("Display 22"), left("Display 11"));
}

// A display turned a quarter is drawn portrait and labelled with the size it shows; turned
// half way round it keeps its shape.
TEST(Picture, ARotatedDisplayIsDrawnPortrait) {
  sim::World w;
  w.displays.push_back(Make(11, 0, 0, 1600, 900));
  w.displays.push_back(Make(22, 1600, 0, 1600, 900));
  w.displays.push_back(Make(33, 3200, 0, 1600, 900));
  w.displays[0].rotation = 90;
  w.displays[1].rotation = 180;
  w.displays[2].rotation = 270;
  std::string svg = ArrangementSVG(w);
  EXPECT_NE(svg.find("900 × 1600 at (0, 0)"), std::string::npos);
  EXPECT_NE(svg.find("1600 × 900 at (1600, 0)"), std::string::npos);
  EXPECT_NE(svg.find("900 × 1600 at (3200, 0)"), std::string::npos);
  EXPECT_NE(svg.find("rotated 270°"), std::string::npos);

  // The outline of each display: taller than wide for the quarter turns only.
  std::vector<std::pair<double, double>> outlines;  // width, height of each solid rect
  for (size_t p = svg.find("rx=\"4\""); p != std::string::npos; p = svg.find("rx=\"4\"", p + 1)) {
    size_t start = svg.rfind("<rect ", p);
    auto attr = [&](const std::string& name) {
      size_t at = svg.find(" " + name + "=\"", start);
      return std::stod(svg.substr(at + name.size() + 3));
    };
    outlines.emplace_back(attr("width"), attr("height"));
  }
  ASSERT_EQ(outlines.size(), 3u);
  EXPECT_GT(outlines[0].second, outlines[0].first);
  EXPECT_LT(outlines[1].second, outlines[1].first);
  EXPECT_GT(outlines[2].second, outlines[2].first);
}

}  // namespace
}  // namespace console

namespace console {
namespace {

struct TextBox {
  std::string text;
  double x0, y0, x1, y1;
};

// Every <text> of the picture, with the least room its glyphs take: half an em a character
// across, from the cap height to the baseline.
std::vector<TextBox> Texts(const std::string& svg) {
  std::vector<TextBox> out;
  for (size_t at = svg.find("<text "); at != std::string::npos; at = svg.find("<text ", at + 1)) {
    size_t close = svg.find('>', at), end = svg.find("</text>", at);
    std::string tag = svg.substr(at, close - at), text = svg.substr(close + 1, end - close - 1);
    auto number = [&](const std::string& name, double inherited) {
      size_t p = tag.find(" " + name + "=\"");
      return p == std::string::npos ? inherited : std::stod(tag.substr(p + name.size() + 3));
    };
    const double none = -1e9;
    double x = number("x", none), y = number("y", none), size = number("font-size", 12);  // the legend's 12
    EXPECT_TRUE(x != none && y != none) << tag;
    size_t characters = 0;
    for (unsigned char c : text) characters += (c & 0xC0) != 0x80;
    out.push_back({text, x, y - 0.7 * size, x + 0.5 * size * static_cast<double>(characters), y});
  }
  return out;
}

std::string Overlaps(const std::vector<TextBox>& texts) {
  std::string found;
  for (size_t i = 0; i < texts.size(); ++i)
    for (size_t j = i + 1; j < texts.size(); ++j) {
      const TextBox &a = texts[i], &b = texts[j];
      if (a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1)
        found += "\"" + a.text + "\" over \"" + b.text + "\"\n";
    }
  return found;
}

sim::World WorldFile(const std::string& name) {
  sim::World w;
  std::string error;
  std::ifstream in(std::string(QVJ_SOURCE_DIR) + "/tests/console/worlds/" + name);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_TRUE(sim::ParseWorld(text.str(), &w, &error)) << name << ": " << error;
  return w;
}

TEST(Picture, LabelsNeverOverlapHoweverManyOrFarApartTheDisplaysAre) {
  sim::World asleepOver = WorldFile("spread_world.json");
  asleepOver.displays[1].asleep = true;  // asleep, it may lie over the main display
  asleepOver.displays[1].x = 200;
  struct Case {
    const char* name;
    sim::World world;
  } cases[] = {
      {"twelve displays", WorldFile("twelve_displays.json")},
      {"displays spread over 100000 points", WorldFile("spread_world.json")},
      {"a display asleep over another", asleepOver},
      {"the default world, with its mirror", sim::DefaultWorld()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string svg = ArrangementSVG(c.world);
    std::vector<TextBox> texts = Texts(svg);
    EXPECT_EQ(Overlaps(texts), "");
    for (const sim::Display& d : c.world.displays)
      EXPECT_EQ(Count(svg, ">Display " + std::to_string(d.id) + (d.online ? "<" : ": offline<")), 1) << d.id;
    // Everything lies within the picture.
    double width = std::stod(svg.substr(svg.find("width=\"") + 7)),
           height = std::stod(svg.substr(svg.find("height=\"") + 8));
    for (const TextBox& t : texts) {
      EXPECT_GE(t.x0, 0) << t.text;
      EXPECT_LE(t.x1, width) << t.text;
      EXPECT_LE(t.y1, height) << t.text;
    }
  }
}

}  // namespace
}  // namespace console
