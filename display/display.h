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

// The information dictionary and the dictionary-based modes (display/dictionaries.cpp).
REALobject GetInfo(REALobject display);
REALarray rbCGDisplayAvailableModes(REALobject display);
REALobject rbCGDisplayCurrentMode(REALobject display);
REALobject rbCGDisplayBestModeForParameters(REALobject display, int32_t bitsPerPixel, int32_t width, int32_t height,
                                            RBBoolean* exactMatch);
REALobject rbCGDisplayBestModeForParametersAndRefreshRate(REALobject display, int32_t bitsPerPixel, int32_t width,
                                                          int32_t height, int32_t refreshRate, RBBoolean* exactMatch);
REALobject rbCGDisplayBestModeForParametersAndRefreshRateWithProperty(REALobject display, int32_t bitsPerPixel,
                                                                      int32_t width, int32_t height,
                                                                      int32_t refreshRate, REALstring propertyName,
                                                                      RBBoolean* exactMatch);
int32_t rbCGDisplaySwitchToMode(REALobject display, REALobject mode);
