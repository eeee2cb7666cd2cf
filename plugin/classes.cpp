// The plug-in's classes, registered in this order.
#include "plugin/plugin.h"

void RegisterPluginClasses() {
  REALclassDefinition* const classes[] = {
      &CGDisplayTransferFormularClass,
      &CGDisplayClass,
      // CGDisplayConfigQVJ
      &CGDisplayModeClass,
      // CGDisplayReconfigurationEventQVJ
  };
  for (REALclassDefinition* definition : classes) MyREALRegisterClass(definition);
}
