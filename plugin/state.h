// The plug-in's process-wide state.
//
// Every variable of the bundle that is written after load is named below, with where it
// lives and what resets it; tests/bundle/check_state.sh holds the built bundle to this list.
// Nothing is reset when the host lets the bundle go: a fresh copy of the bundle starts from
// the values its sources give, which is how each test gets fresh state.
//
// Written by REALPluginMain while the host loads the plug-in; never reset:
//   gResolver                           plugin/host.cpp
//   rbversion, CurrentREALControlVersion, ApplicationServicesFramework,
//   myCGDisplayModeGetPixelWidth, myCGDisplayModeGetPixelHeight,
//   myCGDisplayShowDuplicateLowResolutionModes   declared below; plugin/entry.cpp
// The class records, each in its class's file; at registration the plug-in rounds the data
// size and sets the version (for a version 9 host, copies the leading words of each record
// into arrays kept for good), and the host writes host data offsets and event tokens into
// them; never reset:
//   CGDisplayClass, CGDisplayModeClass, CGDisplayConfigClass, CGDisplayTransferFormularClass,
//   CGDisplayReconfigurationCallBackeClass   plugin/classes.h
//   Events                              events/events.cpp, the event records
// Their tables, which nothing writes (they are not const, as the records' fields are not):
//   CGDisplayMethods, CGDisplaySharedMethods, CGDisplayProperties, CGDisplayConstants,
//   CGDisplayModeMethods, CGDisplayModeProperties, CGDisplayConfigMethods,
//   CGDisplayConfigSharedMethods, CGDisplayConfigProperties, CGDisplayConfigConstants,
//   CGDisplayTransferFormularProperties, CGDisplayReconfigurationConstants
// Filled on first use (a null answer is asked again next time); never reset:
//   gHostEntries                        plugin/host.cpp, one slot per host entry
// The value bridge (bridge/collections.h; the paths and tables in bridge/cf_to_host.cpp and
// bridge/host_to_cf.cpp):
//   LastDictionary, LastDictionarySetter, LastDictionaryGetter, LastDictionaryKeyGetter
//                                       the Dictionary method cache; LastDictionary goes back
//                                       to null when a walk ends
//   gToHost, gToCoreFoundation          the path of the conversion under way, empty between
//                                       conversions; their count of depth cuts never resets
//   gConvertedToHost, gConvertedToCoreFoundation
//                                       collections met within one conversion, let go when
//                                       the outermost conversion ends
//   gWalkIncomplete                     whether a Dictionary walk of the conversion to
//                                       CoreFoundation under way could not read a key; reset
//                                       when the outermost Dictionary conversion begins
// Reconfiguration events (events/events.cpp), under gEventsLock:
//   gListeners                          one per instance; forgotten once Quartz no longer
//                                       holds its registration
//   gFirstPending, gLastPending         events waiting for the main thread; emptied as they
//                                       are delivered or their instance goes
//   gDeliverySource                     the run-loop source, made with the first living
//                                       instance, removed with the last
#pragma once

#include <ApplicationServices/ApplicationServices.h>
#include <stdint.h>

// The host version as a double (2013.03, ...); 0.0 until the host says otherwise.
extern double rbversion;
// The class-definition version used with this host: 9, 10, 11 or 12.
extern int32_t CurrentREALControlVersion;
// The ApplicationServices framework, loaded in a built application and kept for good.
extern CFBundleRef ApplicationServicesFramework;

// Looked up by name in ApplicationServices: older systems lack them. Null when absent.
typedef size_t (*CGDisplayModeGetPixelSizeProc)(CGDisplayModeRef mode);
extern CGDisplayModeGetPixelSizeProc myCGDisplayModeGetPixelWidth;
extern CGDisplayModeGetPixelSizeProc myCGDisplayModeGetPixelHeight;
// The option key that lists a display's HiDPI duplicates too (10.8), read from the constant
// of that name in ApplicationServices; null where the system has none.
extern CFStringRef myCGDisplayShowDuplicateLowResolutionModes;
