// A frame source that reaches into an area: the layering check refuses it.
#include "display/display.h"
#include "plugin/host.h"
