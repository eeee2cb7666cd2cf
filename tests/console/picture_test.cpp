// The arrangement picture of a world built here: what it labels and how it draws mirrors.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "picture.h"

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
  EXPECT_EQ(Count(svg, ">Display 44<"), 0);  // an offline display has no place to be drawn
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
