// CGDisplayQVJ: one object per display, its Quartz display ID in instance data word 0.
// The class definition and its method tables stand in display.cpp; each area's methods
// are declared here and defined in the source of that area.
#pragma once

#include <REALplugin.h>
#include <ApplicationServices/ApplicationServices.h>

// The display ID an object stands for; a nil object stands for display 0.
CGDirectDisplayID DisplayID(REALobject display);
// A new CGDisplayQVJ for `id`, with its creation reference; nil when none can be made.
REALobject NewDisplayObject(CGDirectDisplayID id);

// Display mode objects (modes/modes.cpp).
REALarray rbCGDisplayCopyAllDisplayModes(REALobject display);
REALobject rbCGDisplayCopyDisplayMode(REALobject display);
int32_t rbCGDisplaySetDisplayMode(REALobject display, REALobject mode);
