// The plug-in's classes, registered in this order.
#include "plugin/classes.h"

// Passes each class record to MyREALRegisterClass, which edits it in place to suit
// CurrentREALControlVersion, so that must be set first.
void RegisterPluginClasses() {
  REALclassDefinition* const classes[] = {
      &CGDisplayTransferFormularClass,         &CGDisplayClass, &CGDisplayConfigClass, &CGDisplayModeClass,
      &CGDisplayReconfigurationCallBackeClass,
  };
  for (REALclassDefinition* definition : classes) MyREALRegisterClass(definition);
}
