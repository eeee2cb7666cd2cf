// Changing the world as Quartz does: every change goes through ReconfigureWorld, which
// applies it and tells the registered reconfiguration callbacks what it changed.
#pragma once

#include <ApplicationServices/ApplicationServices.h>

#include <functional>
#include <vector>

#include "sim/sim.h"

namespace platform::quartz {

// Applies `change` to the world, brings the result in line with the arrangement rules (see
// Arrange), then lets `settle` (if any) write what follows from the arranged result, and
// reports it as Quartz does. Before the change every callback hears, once for each online
// display, only the begin flag, while the world is still as it was; after it, once for each
// display added, removed or online, the flags of what changed on it (moved, set main, set
// mode, add, remove, enabled, disabled, mirror, unmirror, desktop shape changed), 0 for a
// display the change left as it was. The callbacks run on the calling thread with no lock
// held, so they may ask Quartz anything, and what they change outside the arrangement
// stays. A change they make, in either round, is queued and takes effect after the change
// being told, with rounds of its own, on the world as it stands then: so both functions are
// kept until then, and must own what they use. A change that alters nothing Quartz reports
// calls nobody.
void ReconfigureWorld(std::function<void(sim::World&)> change, std::function<void(sim::World&)> settle = {});
// A new world in place of the live one, as at a machine's start: nothing is told, open
// transactions end (completing one then answers kCGErrorIllegalArgument), and a change being
// told, with those queued after it, goes no further.
void ReplaceWorld(sim::World world);
// The same for a change of one display, found by ID in the world being changed (nothing
// happens for an unknown ID). Edit only the display handed in: it is the one that counts.
//   ReconfigureDisplay(display, [index](sim::Display& d) { d.currentMode = index; });
void ReconfigureDisplay(CGDirectDisplayID display, std::function<void(sim::Display&)> change);

// Brings `after`, the world as a change left it, in line with the rules Quartz keeps for an
// arrangement (arrange.cpp); `before` tells which displays the change moved or switched.
void Arrange(const sim::World& before, sim::World& after);

// The arrangement CGRestorePermanentDisplayConfiguration goes back to, as `world` stands.
std::vector<sim::Arrangement> ArrangementOf(const sim::World& world);

// Back to no callbacks and no open transactions (sim::Reset).
void ResetReconfiguration();
// Forgets every open transaction (config.cpp).
void DiscardOpenConfigurations();

}  // namespace platform::quartz
