// The plug-in's classes, registered in this order.
#include "plugin/plugin.h"

// Run this once, after CurrentREALControlVersion is settled: at version 9, registering overwrites
// each definition with the older layout.
void RegisterPluginClasses() {
  REALclassDefinition* const classes[] = {
      &CGDisplayTransferFormularClass,         &CGDisplayClass, &CGDisplayConfigClass, &CGDisplayModeClass,
      &CGDisplayReconfigurationCallBackeClass,
  };
  for (REALclassDefinition* definition : classes) MyREALRegisterClass(definition);
}
