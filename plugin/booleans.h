// Booleans across the boundary: the host's is one byte, Quartz's boolean_t a 32-bit word.
#pragma once

#include <ApplicationServices/ApplicationServices.h>
#include <REALplugin.h>
#include <stdint.h>

// Quartz's answer as the host reads it: its low byte.
inline RBBoolean HostBoolean(boolean_t value) { return static_cast<RBBoolean>(value & 0xFF); }

// The host's byte as Quartz takes it: widened as a signed byte.
inline boolean_t QuartzBoolean(RBBoolean value) { return static_cast<boolean_t>(static_cast<int8_t>(value)); }
