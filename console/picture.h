// The display arrangement as an SVG picture: every online display in global coordinates,
// labelled with its ID, size, mode and marks.
#pragma once

#include <sim/sim.h>

#include <string>

namespace console {

std::string ArrangementSVG(const sim::World& world);

}  // namespace console
