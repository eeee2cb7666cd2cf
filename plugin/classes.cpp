// The plug-in's classes, registered in this order.
#include "plugin/plugin.h"

void RegisterPluginClasses() {
  REALclassDefinition* const classes[] = {
      // CGDisplayTransferFormulaQVJ
      &CGDisplayClass,
      &CGDisplayConfigClass,
      &CGDisplayModeClass,
      &CGDisplayReconfigurationCallBackeClass,
  };
  for (REALclassDefinition* definition : classes) MyREALRegisterClass(definition);
}
