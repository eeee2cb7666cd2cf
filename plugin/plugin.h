// Process-wide state of the plug-in, written once while the host loads it, and the frame's
// shared functions.
#pragma once

#include <REALplugin.h>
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

// The result code of a method that made no Quartz call (an argument refused, a function the
// system lacks); Quartz's own codes are 0 and up.
constexpr int32_t kNoCall = -1;

// Registers the plug-in's classes, in the order the host expects them.
void RegisterPluginClasses();

// Hands a class definition to the host in the layout this host reads.
void MyREALRegisterClass(REALclassDefinition* definition);

// Version 9 copies of property records; null for no records.
REALproperty9* FixProperties(const REALproperty* records, uint32_t count);

// Raises a script exception of `className` (a RuntimeException when the host does not know
// that class) with `message`, which may be null. The calling method returns its empty value
// afterwards.
void RaiseException(const char* className, const char* message);

// The class definitions, each beside its class's functions.
extern REALclassDefinition CGDisplayClass;
extern REALclassDefinition CGDisplayConfigClass;
extern REALclassDefinition CGDisplayTransferFormularClass;
extern REALclassDefinition CGDisplayModeClass;
extern REALclassDefinition CGDisplayReconfigurationCallBackeClass;
