// The plug-in's five classes and their registration. Each record stands in its class's file,
// beside the functions it lists; the frame names them here and includes no area.
#pragma once

#include <REALplugin.h>
#include <stdint.h>

extern REALclassDefinition CGDisplayClass;
extern REALclassDefinition CGDisplayConfigClass;
extern REALclassDefinition CGDisplayTransferFormularClass;
extern REALclassDefinition CGDisplayModeClass;
extern REALclassDefinition CGDisplayReconfigurationCallBackeClass;

// The result code of a method that made no Quartz call (an argument refused, a function the
// system lacks); Quartz's own codes are 0 and up.
constexpr int32_t kNoCall = -1;

// Registers the plug-in's classes, in the order the host expects them.
void RegisterPluginClasses();

// Hands a class definition to the host in the layout this host reads.
void MyREALRegisterClass(REALclassDefinition* definition);

// Version 9 copies of property records; null for no records.
REALproperty9* FixProperties(const REALproperty* records, uint32_t count);
