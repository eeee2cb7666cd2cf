// The plug-in's classes, registered in this order.
#include "plugin/plugin.h"

void RegisterPluginClasses() {
  REALclassDefinition* const classes[] = {
      // CGDisplayTransferFormulaQVJ
      &CGDisplayClass,
      // CGDisplayConfigQVJ
      &CGDisplayModeClass,
      // CGDisplayReconfigurationEventQVJ
  };
  for (REALclassDefinition* definition : classes) MyREALRegisterClass(definition);
}
